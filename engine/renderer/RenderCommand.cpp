/*
 * Carries a command's type and order through copies but leaves the queue marks behind, and spares
 * a command that was never queued the call to the renderer on destruction.
 */
#include "renderer/RenderCommand.h"

#include "renderer/Renderer.h"

namespace lyra {

RenderCommand::RenderCommand() : _type(Type::UNKNOWN_COMMAND), _globalOrder(0.0f) {}

RenderCommand::RenderCommand(const RenderCommand& other) : _type(other._type), _globalOrder(other._globalOrder) {}

RenderCommand& RenderCommand::operator=(const RenderCommand& other)
{
    _type = other._type;
    _globalOrder = other._globalOrder;
    return *this;
}

RenderCommand::~RenderCommand()
{
    if (_queuedStamp != 0) {
        Renderer::forgetDestroyedCommand(this);
    }
}

} // namespace lyra
