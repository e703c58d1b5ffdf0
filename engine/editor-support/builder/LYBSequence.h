// A timeline of a builder document: its duration, name and id, the sequence it chains to
// (-1 none), and its callback and sound channels (retained, null when the file has none).
#pragma once

#include <string>

#include "base/Ref.h"
#include "editor-support/builder/LYBSequenceProperty.h"

namespace lyra::lybuilder {

class LYBSequence : public Ref
{
public:
    LYBSequence() = default;
    ~LYBSequence() override;

    float getDuration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }
    const char* getName() const { return _name.c_str(); }
    void setName(const char* name) { _name = name != nullptr ? name : ""; }
    int getSequenceId() const { return _sequenceId; }
    void setSequenceId(int sequenceId) { _sequenceId = sequenceId; }
    int getChainedSequenceId() const { return _chainedSequenceId; }
    void setChainedSequenceId(int chainedSequenceId) { _chainedSequenceId = chainedSequenceId; }
    LYBSequenceProperty* getCallbackChannel() const { return _callbackChannel; }
    void setCallbackChannel(LYBSequenceProperty* channel);
    LYBSequenceProperty* getSoundChannel() const { return _soundChannel; }
    void setSoundChannel(LYBSequenceProperty* channel);

private:
    float _duration = 0.0f;
    std::string _name;
    int _sequenceId = 0;
    int _chainedSequenceId = 0;
    LYBSequenceProperty* _callbackChannel = nullptr;
    LYBSequenceProperty* _soundChannel = nullptr;
};

} // namespace lyra::lybuilder
