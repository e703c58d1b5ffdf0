// The unit of drawing work that nodes queue with the renderer during a frame's visit.
//
// A command belongs to the node that queues it; the renderer only points at it, so it must
// stay alive and unchanged until the frame has been drawn. Each concrete kind sets its type
// in its constructor; the global order picks the list of the render queue the command joins
// (negative, zero, positive) and its place there.
#pragma once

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

    RenderCommand(const RenderCommand&) = default;
    RenderCommand& operator=(const RenderCommand&) = default;

    Type getType() const { return _type; }
    float getGlobalOrder() const { return _globalOrder; }

protected:
    Type _type;
    float _globalOrder;
};

} // namespace lyra
