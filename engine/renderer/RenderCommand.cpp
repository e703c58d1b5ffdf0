#include "renderer/RenderCommand.h"

namespace lyra {

RenderCommand::RenderCommand() : _type(Type::UNKNOWN_COMMAND), _globalOrder(0.0f) {}

RenderCommand::~RenderCommand() = default;

} // namespace lyra
