#include "audio/linux/CDAudioInterruptTargetGroup.h"

#include <algorithm>

namespace LyraAudio {

namespace {
constexpr size_t kInitialGroupCapacity = 32;

// The members at this moment, each retained until the walk is over, so a member's handler
// may change the group (or drop the last other reference to a member) safely. Members
// removed during the walk are skipped.
std::vector<CDAudioInterruptTarget*> retainedSnapshot(const std::vector<CDAudioInterruptTarget*>& children)
{
    std::vector<CDAudioInterruptTarget*> snapshot = children;
    for (CDAudioInterruptTarget* child : snapshot) {
        child->retain();
    }
    return snapshot;
}

void releaseAll(const std::vector<CDAudioInterruptTarget*>& targets)
{
    for (CDAudioInterruptTarget* target : targets) {
        target->release();
    }
}
} // namespace

bool CDAudioInterruptTargetGroup::contains(CDAudioInterruptTarget* target) const
{
    return std::find(children_.begin(), children_.end(), target) != children_.end();
}

CDAudioInterruptTargetGroup::CDAudioInterruptTargetGroup() { children_.reserve(kInitialGroupCapacity); }

CDAudioInterruptTargetGroup::~CDAudioInterruptTargetGroup()
{
    // Taken out before they are released: a member's destructor may reach this group.
    std::vector<CDAudioInterruptTarget*> children;
    children.swap(children_);
    releaseAll(children);
}

void CDAudioInterruptTargetGroup::addAudioInterruptTarget(CDAudioInterruptTarget* interruptibleTarget)
{
    if (!interruptibleTarget) {
        return;
    }
    interruptibleTarget->retain();
    children_.push_back(interruptibleTarget);
    interruptibleTarget->setMute(mute_);
    interruptibleTarget->setEnabled(enabled_);
}

void CDAudioInterruptTargetGroup::removeAudioInterruptTarget(CDAudioInterruptTarget* interruptibleTarget)
{
    std::vector<CDAudioInterruptTarget*> removed;
    for (auto it = children_.begin(); it != children_.end();) {
        if (*it == interruptibleTarget) {
            removed.push_back(*it);
            it = children_.erase(it);
        } else {
            ++it;
        }
    }
    releaseAll(removed);
}

void CDAudioInterruptTargetGroup::setMute(bool newMuteValue)
{
    if (newMuteValue == mute_) {
        return;
    }
    mute_ = newMuteValue;
    std::vector<CDAudioInterruptTarget*> snapshot = retainedSnapshot(children_);
    for (CDAudioInterruptTarget* child : snapshot) {
        if (contains(child)) {
            child->setMute(newMuteValue);
        }
    }
    releaseAll(snapshot);
}

void CDAudioInterruptTargetGroup::setEnabled(bool newEnabledValue)
{
    if (newEnabledValue == enabled_) {
        return;
    }
    enabled_ = newEnabledValue;
    std::vector<CDAudioInterruptTarget*> snapshot = retainedSnapshot(children_);
    for (CDAudioInterruptTarget* child : snapshot) {
        if (contains(child)) {
            child->setEnabled(newEnabledValue);
        }
    }
    releaseAll(snapshot);
}

} // namespace LyraAudio
