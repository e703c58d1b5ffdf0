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
    // Called when a renderer lets the command go without running it (a render without a GL
    // view, or the renderer destroyed), after its queues are empty. For owners that promised
    // someone an answer.
    std::function<void()> dropped;
};

} // namespace lyra
