/*
 * Runs a node's drawing in Lua in two steps: draw only records the transform and flags and queues
 * a command, and the command's callback later passes the recorded values to onDraw, which calls
 * the script.
 */
#include "scripting/lua-bindings/manual/GLNode.h"

#include "renderer/Renderer.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"

extern "C" {
#include <lua.h>
}

namespace lyra {

GLNode::GLNode() : _drawFlags(0)
{
    _renderCmd.func = [this]() { onDraw(_drawTransform, _drawFlags); };
}

GLNode::~GLNode() = default;

void GLNode::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    _renderCmd.init(_globalZOrder);
    // Copied into the node because the callback reads it when the command runs, after this call
    // has returned; a second draw before then replaces both values.
    _drawTransform = transform;
    _drawFlags = flags;
    if (renderer) {
        renderer->addCommand(&_renderCmd);
    }
}

void GLNode::onDraw(const Mat4& transform, uint32_t flags)
{
    const int handler = ScriptHandlerMgr::getInstance()->getObjectHandler(
        static_cast<void*>(this), ScriptHandlerMgr::HandlerType::GL_NODE_DRAW);
    if (handler == 0) {
        return;
    }
    LuaEngine* engine = LuaEngine::getInstanceIfExists();
    LuaStack* stack = engine ? engine->getStack() : nullptr;
    if (stack == nullptr) {
        return;
    }
    // The handler may remove or release this node; its command is running, so the node is
    // kept until the frame's autorelease pool drains.
    retain();
    autorelease();
    lua_State* L = stack->getState();
    lua_newtable(L);
    // Lua tables count from 1, so m[0] becomes entry 1 and m[12] entry 13.
    for (int i = 0; i < 16; ++i) {
        stack->pushFloat(transform.m[i]);
        lua_rawseti(L, -2, i + 1);
    }
    stack->pushInt(static_cast<int>(flags));
    stack->executeFunctionByHandler(handler, 2);
    stack->clean();
}

} // namespace lyra
