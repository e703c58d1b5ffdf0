// The unit of drawing work that nodes queue with the renderer during a frame's visit.
//
// A command belongs to the node that queues it; the renderer only points at it, so it should
// stay alive and unchanged until the frame has been drawn. Each concrete kind sets its type
// in its constructor; the global order picks the list of the render queue the command joins
// (negative, zero, positive) and its place there.
//
// One destroyed while still queued (its node freed after a visit outside the frame, or by a
// listener between the visit and the render) takes itself out of the queue, so the render
// never reads freed memory.
#pragma once

#include <cstdint>

namespace lyra {

class RenderCommand
{
public:
    enum class Type
    {
        UNKNOWN_COMMAND = 0,
        QUAD_COMMAND = 1,
        CUSTOM_COMMAND = 2,
        BATCH_COMMAND = 3,
        GROUP_COMMAND = 4,
        MESH_COMMAND = 5,
    };

    RenderCommand();
    virtual ~RenderCommand();

    // A copy is not in any queue, whatever its original is; an assigned-to command stays
    // wherever it was queued.
    RenderCommand(const RenderCommand& other);
    RenderCommand& operator=(const RenderCommand& other);

    Type getType() const { return _type; }
    float getGlobalOrder() const { return _globalOrder; }

protected:
    Type _type;
    float _globalOrder;

private:
    friend class Renderer;
    // The queueing period of the renderer that last took the command (0: never queued).
    uint64_t _queuedStamp = 0;
    // Its last place in that renderer's place list (1-based; 0: none recorded).
    uint32_t _lastPlace = 0;
};

} // namespace lyra
