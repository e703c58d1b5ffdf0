// A render command that runs a callback issuing its own GL calls, in its place in the
// frame's order. The command owns the callback; the owner assigns `func` directly.
#pragma once

#include "renderer/RenderCommand.h"

#include <functional>

namespace lyra {

class CustomCommand : public RenderCommand
{
public:
    CustomCommand();
    ~CustomCommand() override;

    // Sets the global order only.
    void init(float globalOrder);
    // Calls func when it is set; nothing otherwise.
    void execute();

    std::function<void()> func;
};

} // namespace lyra
