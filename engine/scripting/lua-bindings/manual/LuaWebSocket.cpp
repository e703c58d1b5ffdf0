#include "scripting/lua-bindings/manual/LuaWebSocket.h"

#include "base/Director.h"
#include "base/LyArray.h"
#include "base/LyString.h"
#include "base/NumericCasts.h"
#include "base/ScriptSupport.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/LuaValue.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"

#include <cstring>
#include <string>
#include <vector>

namespace lyra {

namespace websocket_detail {

constexpr int kFirstWebSocketHandler = static_cast<int>(ScriptHandlerMgr::HandlerType::WEBSOCKET_OPEN);

LuaStack* engineStack()
{
    LuaEngine* engine = LuaEngine::getInstanceIfExists();
    return engine ? engine->getStack() : nullptr;
}

// An open or close event: the handler hears the empty event name.
void sendCommonEvent(void* socket, ScriptHandlerMgr::HandlerType kind)
{
    const int handler = ScriptHandlerMgr::getInstance()->getObjectHandler(socket, kind);
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (handler == 0 || engine == nullptr) {
        return;
    }
    CommonScriptRecord record(handler, "");
    ScriptEvent event(ScriptEventType::COMMON_EVENT, &record);
    engine->sendEvent(&event);
}

LuaWebSocket* create(const std::string& url, const std::vector<std::string>* protocols)
{
    auto* socket = new LuaWebSocket();
    socket->init(*socket, url, protocols);
    return socket;
}

// The socket goes to Lua unrooted and owned by the Lua value.
void pushOwned(lua_State* L, LuaWebSocket* socket)
{
    tolua_pushusertype(L, static_cast<void*>(socket), "ly.WebSocket");
    tolua_register_gc(L, lua_gettop(L));
}

LuaWebSocket* self(lua_State* L)
{
    return static_cast<LuaWebSocket*>(tolua_tousertype(L, 1, nullptr));
}

// The kinds a socket hears, counted from its first, as the script reference lists them under
// its registerScriptHandler.
const LyraBindingEnum& handlerKinds()
{
    using Type = ScriptHandlerMgr::HandlerType;
    static constexpr long long values[] = {
        static_cast<long long>(Type::WEBSOCKET_OPEN) - kFirstWebSocketHandler,
        static_cast<long long>(Type::WEBSOCKET_MESSAGE) - kFirstWebSocketHandler,
        static_cast<long long>(Type::WEBSOCKET_CLOSE) - kFirstWebSocketHandler,
        static_cast<long long>(Type::WEBSOCKET_ERROR) - kFirstWebSocketHandler};
    static const LyraBindingEnum kinds = {
        "ly.WebSocket handler kind",
        "0 WEBSOCKET_OPEN, 1 WEBSOCKET_MESSAGE, 2 WEBSOCKET_CLOSE, 3 WEBSOCKET_ERROR", values, 4, 0};
    return kinds;
}

// The registry's kind for the socket's kind at index, or false after refusing a number that is
// none of the socket's (a fraction among them: 0.5 would have been the open handler's), so that
// no function is filed under a kind of another object's.
bool handlerKind(lua_State* L, int index, const char* function, ScriptHandlerMgr::HandlerType* kind)
{
    const double given = tolua_tonumber(L, index, 0);
    const int number = truncateSaturating<int>(given);
    LyraBindingRefusedEnum refused;
    if (!lyra_binding_enum_fits(given, number, handlerKinds(), &refused)) {
        luaval_refuse_enum(L, function, refused);
        return false;
    }
    *kind = static_cast<ScriptHandlerMgr::HandlerType>(kFirstWebSocketHandler + number);
    return true;
}

} // namespace websocket_detail

LuaWebSocket::~LuaWebSocket()
{
    // The handlers go first: closing below reports to this delegate, and nothing may reach a
    // script once the socket is being deleted. Closing here, while this object is still
    // whole, keeps the client's own destructor from calling a delegate that is half gone, and
    // the service thread calls this object's operations until it is over. (A collected socket
    // is deleted once that thread has ended, so this waits for nothing then.)
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(static_cast<void*>(this));
    close();
    waitForServiceThread();
}

void LuaWebSocket::letHandlersGo()
{
    _handlersLetGo = true;
    ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(static_cast<void*>(this));
}

void LuaWebSocket::onOpen(network::WebSocket* ws)
{
    auto* socket = dynamic_cast<LuaWebSocket*>(ws);
    if (socket == nullptr) {
        return;
    }
    websocket_detail::sendCommonEvent(static_cast<void*>(socket), ScriptHandlerMgr::HandlerType::WEBSOCKET_OPEN);
}

void LuaWebSocket::onMessage(network::WebSocket* ws, const network::WebSocket::Data& data)
{
    auto* socket = dynamic_cast<LuaWebSocket*>(ws);
    if (socket == nullptr) {
        return;
    }
    const int handler = ScriptHandlerMgr::getInstance()->getObjectHandler(
        static_cast<void*>(socket), ScriptHandlerMgr::HandlerType::WEBSOCKET_MESSAGE);
    LuaStack* stack = websocket_detail::engineStack();
    if (handler == 0 || stack == nullptr || ScriptEngineManager::getInstance()->getScriptEngine() == nullptr) {
        return;
    }
    const int length = data.len > 0 ? data.len : 0;
    if (data.isBinary) {
        if (data.bytes == nullptr) {
            return;
        }
        stack->pushByteArray(reinterpret_cast<const unsigned char*>(data.bytes), static_cast<size_t>(length));
    } else {
        stack->pushString(data.bytes ? data.bytes : "", data.bytes ? length : 0);
    }
    // The handler may let the socket be collected: nothing of it is used after the call.
    stack->executeFunctionByHandler(handler, 1);
    stack->clean();
}

void LuaWebSocket::onClose(network::WebSocket* ws)
{
    auto* socket = dynamic_cast<LuaWebSocket*>(ws);
    if (socket == nullptr) {
        return;
    }
    websocket_detail::sendCommonEvent(static_cast<void*>(socket), ScriptHandlerMgr::HandlerType::WEBSOCKET_CLOSE);
    // Nothing is called after the close: the handlers go, and with them what they hold (the
    // socket itself, often), so that an ended socket the script no longer holds is collected.
    socket->letHandlersGo();
}

void LuaWebSocket::onError(network::WebSocket* ws, const network::WebSocket::ErrorCode& error)
{
    auto* socket = dynamic_cast<LuaWebSocket*>(ws);
    if (socket == nullptr) {
        return;
    }
    // A failed connection is reported to the scripts instead of passing unnoticed.
    const int handler = ScriptHandlerMgr::getInstance()->getObjectHandler(
        static_cast<void*>(socket), ScriptHandlerMgr::HandlerType::WEBSOCKET_ERROR);
    LuaStack* stack = websocket_detail::engineStack();
    if (handler == 0 || stack == nullptr) {
        return;
    }
    stack->pushInt(static_cast<int>(error));
    stack->executeFunctionByHandler(handler, 1);
    stack->clean();
}

// The Lua interface.

int lua_lyra_WebSocket_collect(lua_State* L)
{
    LuaWebSocket* socket = websocket_detail::self(L);
    if (socket == nullptr) {
        return 0;
    }
    // A collection never waits for the socket's thread, nor calls a script from inside the
    // collector: the connection ends now, its close handler (for one that opened) is called in
    // a later frame, and the socket goes once its thread has ended. With no director to run
    // that frame (the scripts themselves are ending) it goes at once, telling nothing.
    if (Director::peekInstance() != nullptr) {
        network::WebSocket::closeAndDeleteLater(socket);
    } else {
        delete socket;
    }
    return 0;
}

// The creators take text or a number for each text (nil gives no socket, as a failed create
// does, and says nothing); a call no form takes is refused at the script's line, as every
// binding's is.
namespace websocket_detail {

// A text argument: false for a value that is none (nil among them).
bool textArgument(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER || type == LUA_TNIL;
}

// The socket at index 1, or null after the call was refused (no live socket there, or
// another argument count than count).
LuaWebSocket* receiver(lua_State* L, int count, const char* forms)
{
    tolua_Error err;
    LuaWebSocket* socket = tolua_isusertype(L, 1, "ly.WebSocket", 0, &err) ? self(L) : nullptr;
    if (socket == nullptr || lua_gettop(L) - 1 != count) {
        luaval_refuse_manual(L, forms);
        return nullptr;
    }
    return socket;
}

} // namespace websocket_detail

int lua_lyra_WebSocket_create(lua_State* L)
{
    static const char kLuaForms[] = "(url: string) \u2192 ly.WebSocket";
    if (!luaval_called_on_class(L, "ly.WebSocket")) {
        return luaval_refuse_dot_call(L, "ly.WebSocket:create", kLuaForms);
    }
    if (lua_gettop(L) - 1 != 1 || !websocket_detail::textArgument(L, 2)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    if (lua_isnil(L, 2)) {
        return 0;
    }
    const std::string url = luaval_whole_text(L, 2);
    websocket_detail::pushOwned(L, websocket_detail::create(url, nullptr));
    return 1;
}

int lua_lyra_WebSocket_createByAProtocol(lua_State* L)
{
    static const char kLuaForms[] = "(url: string, protocol: string) \u2192 ly.WebSocket";
    if (!luaval_called_on_class(L, "ly.WebSocket")) {
        return luaval_refuse_dot_call(L, "ly.WebSocket:createByAProtocol", kLuaForms);
    }
    if (lua_gettop(L) - 1 != 2 || !websocket_detail::textArgument(L, 2) || !websocket_detail::textArgument(L, 3)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    if (lua_isnil(L, 2) || lua_isnil(L, 3)) {
        return 0;
    }
    const std::string url = luaval_whole_text(L, 2);
    const std::vector<std::string> protocols{luaval_whole_text(L, 3)};
    websocket_detail::pushOwned(L, websocket_detail::create(url, &protocols));
    return 1;
}

int lua_lyra_WebSocket_createByProtocolArray(lua_State* L)
{
    static const char kLuaForms[] = "(url: string, protocols: LYArray) \u2192 ly.WebSocket";
    if (!luaval_called_on_class(L, "ly.WebSocket")) {
        return luaval_refuse_dot_call(L, "ly.WebSocket:createByProtocolArray", kLuaForms);
    }
    tolua_Error err;
    if (lua_gettop(L) - 1 != 2 || !websocket_detail::textArgument(L, 2) ||
        !tolua_isusertype(L, 3, "LYArray", 0, &err)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    if (lua_isnil(L, 2)) {
        return 0;
    }
    const std::string url = luaval_whole_text(L, 2);
    void* address = tolua_tousertype(L, 3, nullptr);
    auto* array = address ? static_cast<__Array*>(static_cast<Ref*>(address)) : nullptr;
    std::vector<std::string> protocols;
    if (array != nullptr) {
        for (Ref* element : *array) {
            auto* text = dynamic_cast<__String*>(element);
            if (text == nullptr) {
                break;
            }
            protocols.push_back(text->getString());
        }
    }
    websocket_detail::pushOwned(L, websocket_detail::create(url, protocols.empty() ? nullptr : &protocols));
    return 1;
}

int lua_lyra_WebSocket_getReadyState(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 int";
    tolua_Error err;
    if (!tolua_isusertype(L, 1, "ly.WebSocket", 0, &err) || lua_gettop(L) != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // -1 for a socket value whose native socket is gone.
    LuaWebSocket* socket = websocket_detail::self(L);
    lua_pushnumber(L, socket ? static_cast<int>(socket->getReadyState()) : -1);
    return 1;
}

int lua_lyra_WebSocket_close(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 nothing";
    if (LuaWebSocket* socket = websocket_detail::receiver(L, 0, kLuaForms)) {
        socket->close();
        // A connection that failed before opening tells no close from here: its handlers go
        // all the same, since none of them can be called again.
        socket->letHandlersGo();
    }
    return 0;
}

int lua_lyra_WebSocket_sendString(lua_State* L)
{
    static const char kLuaForms[] = "(message: string) \u2192 nothing";
    LuaWebSocket* socket = websocket_detail::receiver(L, 1, kLuaForms);
    if (socket == nullptr) {
        return 0;
    }
    if (!websocket_detail::textArgument(L, 2)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    if (lua_isnil(L, 2)) {
        return 0;
    }
    size_t length = 0;
    const char* bytes = lua_tolstring(L, 2, &length);
    if (bytes == nullptr) {
        return 0;
    }
    if (std::memchr(bytes, 0, length) == nullptr) {
        socket->send(std::string(bytes, length));
    } else {
        socket->send(reinterpret_cast<const unsigned char*>(bytes), static_cast<unsigned int>(length));
    }
    return 0;
}

int lua_lyra_WebSocket_registerScriptHandler(lua_State* L)
{
    static const char kLuaForms[] = "(handler: function, handlerType: int) \u2192 nothing";
    LuaWebSocket* socket = websocket_detail::receiver(L, 2, kLuaForms);
    if (socket == nullptr) {
        return 0;
    }
    tolua_Error err;
    if (!tolua_isnumber(L, 3, 0, &err)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    ScriptHandlerMgr::HandlerType kind{};
    // Checked before the function is held: a refused call keeps nothing.
    if (!websocket_detail::handlerKind(L, 3, "ly.WebSocket:registerScriptHandler", &kind)) {
        return 0;
    }
    // An ended socket calls no handler again, so it keeps none (a kept one could hold the
    // socket for ever).
    if (socket->handlersLetGo()) {
        return 0;
    }
    const int handler = luaval_to_handler(L, 2, kLuaForms);
    if (handler == 0) {
        return 0;
    }
    ScriptHandlerMgr::getInstance()->addObjectHandler(static_cast<void*>(socket), handler, kind);
    return 0;
}

int lua_lyra_WebSocket_unregisterScriptHandler(lua_State* L)
{
    static const char kLuaForms[] = "(handlerType: int) \u2192 nothing";
    LuaWebSocket* socket = websocket_detail::receiver(L, 1, kLuaForms);
    if (socket == nullptr) {
        return 0;
    }
    tolua_Error err;
    if (!tolua_isnumber(L, 2, 0, &err)) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    ScriptHandlerMgr::HandlerType kind{};
    if (!websocket_detail::handlerKind(L, 2, "ly.WebSocket:unregisterScriptHandler", &kind)) {
        return 0;
    }
    ScriptHandlerMgr::getInstance()->removeObjectHandler(static_cast<void*>(socket), kind);
    return 0;
}

int tolua_web_socket_open(lua_State* L)
{
    tolua_open(L);
    tolua_usertype(L, "ly.WebSocket");
    tolua_module(L, "ly", 0);
    tolua_beginmodule(L, "ly");
    tolua_cclass(L, "WebSocket", "ly.WebSocket", "", lua_lyra_WebSocket_collect);
    tolua_beginmodule(L, "WebSocket");
    tolua_function(L, "create", lua_lyra_WebSocket_create);
    tolua_function(L, "createByAProtocol", lua_lyra_WebSocket_createByAProtocol);
    tolua_function(L, "createByProtocolArray", lua_lyra_WebSocket_createByProtocolArray);
    tolua_function(L, "getReadyState", lua_lyra_WebSocket_getReadyState);
    tolua_function(L, "close", lua_lyra_WebSocket_close);
    tolua_function(L, "sendString", lua_lyra_WebSocket_sendString);
    tolua_endmodule(L);
    tolua_endmodule(L);
    return 1;
}

int register_web_socket_manual(lua_State* L)
{
    if (L == nullptr) {
        return 0;
    }
    lua_pushstring(L, "ly.WebSocket");
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        lua_pushstring(L, "registerScriptHandler");
        lua_pushcfunction(L, lua_lyra_WebSocket_registerScriptHandler);
        lua_rawset(L, -3);
        lua_pushstring(L, "unregisterScriptHandler");
        lua_pushcfunction(L, lua_lyra_WebSocket_unregisterScriptHandler);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    return 1;
}

} // namespace lyra
