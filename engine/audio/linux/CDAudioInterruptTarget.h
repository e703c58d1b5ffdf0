// Anything the audio layer can mute and disable as a whole: the sound engine, sound
// sources, long audio sources and groups of these.
#pragma once

#include "base/Ref.h"

namespace LyraAudio {

class CDAudioInterruptTarget : public lyra::Ref
{
public:
    virtual bool mute() const = 0;
    virtual void setMute(bool muteValue) = 0;
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabledValue) = 0;
};

} // namespace LyraAudio
