/*
 * Keeps a sequence's two channels by reference count; both setters and the destructor go through
 * one swap helper.
 */
#include "editor-support/builder/LYBSequence.h"

namespace lyra::lybuilder {

namespace {

void replaceChannel(LYBSequenceProperty*& slot, LYBSequenceProperty* channel)
{
    // Retaining first keeps a channel alive when it replaces itself and the slot holds its last
    // reference.
    if (channel != nullptr) {
        channel->retain();
    }
    LYBSequenceProperty* old = slot;
    slot = channel;
    if (old != nullptr) {
        old->release();
    }
}

} // namespace

LYBSequence::~LYBSequence()
{
    replaceChannel(_callbackChannel, nullptr);
    replaceChannel(_soundChannel, nullptr);
}

void LYBSequence::setCallbackChannel(LYBSequenceProperty* channel)
{
    replaceChannel(_callbackChannel, channel);
}

void LYBSequence::setSoundChannel(LYBSequenceProperty* channel)
{
    replaceChannel(_soundChannel, channel);
}

} // namespace lyra::lybuilder
