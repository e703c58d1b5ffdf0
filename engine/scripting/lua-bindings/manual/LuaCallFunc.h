// The call-function action whose callback is a Lua function. The core bindings make it with
// a native function object and bind the Lua function's handler id to the action under
// ScriptHandlerMgr::HandlerType::CALLFUNC; executing the action calls the function object
// with the action itself and its target node.
//
// Ownership: the binding belongs to the action. A clone binds a new id of the same Lua
// function, so source and copy release theirs independently; the destructor drops every
// binding of the action, also for a clone that never reached Lua (whose dying Ref would not
// report itself to the script engine), so no later object at the same address inherits it.
#pragma once

#include <functional>

#include "actions/ActionInstants.h"

namespace lyra {

class LuaCallFunc : public CallFuncN
{
public:
    using Function = std::function<void(void*, Node*)>;

    // A new, autoreleased action calling the function.
    static LuaCallFunc* create(const Function& func);

    // Stores the function; true.
    bool initWithFunction(const Function& func);

    // The stored function with (this action, its target); without one, the base behaviour.
    void execute() override;

    // Null when the action has no CALLFUNC handler, when no script engine is installed, or
    // when the engine cannot give the Lua function a new id.
    LuaCallFunc* clone() const override;

protected:
    LuaCallFunc() = default;
    ~LuaCallFunc() override;

    Function _functionLua;
};

} // namespace lyra
