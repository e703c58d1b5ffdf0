/*
 * Gives the command its type tag and order, and runs its callback when one is set.
 */
#include "renderer/CustomCommand.h"

namespace lyra {

CustomCommand::CustomCommand()
{
    _type = Type::CUSTOM_COMMAND;
}

CustomCommand::~CustomCommand() = default;

void CustomCommand::init(float globalOrder)
{
    _globalOrder = globalOrder;
}

void CustomCommand::execute()
{
    if (func) {
        func();
    }
}

} // namespace lyra
