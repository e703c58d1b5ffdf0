// A group that mutes and enables its members together. Members are retained while they
// belong to the group; a member added to a muted or disabled group takes the group's values.
#pragma once

#include "audio/linux/CDAudioInterruptTarget.h"

#include <vector>

namespace LyraAudio {

class CDAudioInterruptTargetGroup : public CDAudioInterruptTarget
{
public:
    CDAudioInterruptTargetGroup();
    ~CDAudioInterruptTargetGroup() override;

    // Null targets are ignored.
    void addAudioInterruptTarget(CDAudioInterruptTarget* interruptibleTarget);
    // Removes that very object (every time it was added).
    void removeAudioInterruptTarget(CDAudioInterruptTarget* interruptibleTarget);

    bool mute() const override { return mute_; }
    void setMute(bool newMuteValue) override;
    bool enabled() const override { return enabled_; }
    void setEnabled(bool newEnabledValue) override;

    const std::vector<CDAudioInterruptTarget*>& children() const { return children_; }

private:
    bool contains(CDAudioInterruptTarget* target) const;

    bool mute_ = false;
    bool enabled_ = true;
    std::vector<CDAudioInterruptTarget*> children_;
};

} // namespace LyraAudio
