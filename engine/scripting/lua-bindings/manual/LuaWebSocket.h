// The scripts' WebSocket ("ly.WebSocket"): the engine's WebSocket client that is at the same
// time its own delegate and hands the connection's events to the Lua handlers bound to it
// (open 16, message 17, close 18, error 19; the scripts name them 0 to 3).
//
// Ownership: the Lua value owns the socket (tolua++'s collection), and the handlers it holds
// may hold that value: they go once the connection has ended (its close handler called, or
// close() called), so that nothing keeps an ended socket but the scripts. Collecting a socket
// ends its connection without waiting (network::WebSocket::closeAndDeleteLater): what was
// waiting for the handlers is dropped, the close handler of a connection that opened is called
// in a later frame, then the handlers go and the socket is deleted once its service thread has
// ended. The events arrive on the main thread (see network/WebSocket.h).
#pragma once

#include "network/WebSocket.h"

struct lua_State;

namespace lyra {

class LuaWebSocket : public network::WebSocket, public network::WebSocket::Delegate
{
public:
    ~LuaWebSocket() override;

    void onOpen(network::WebSocket* ws) override;
    void onMessage(network::WebSocket* ws, const network::WebSocket::Data& data) override;
    void onClose(network::WebSocket* ws) override;
    // Calls the error handler with the error code (0 time-out, 1 connection failure, 2 other).
    void onError(network::WebSocket* ws, const network::WebSocket::ErrorCode& error) override;

    // Drops the socket's handlers for good: the connection has ended and calls none again.
    void letHandlersGo();
    bool handlersLetGo() const { return _handlersLetGo; }

private:
    bool _handlersLetGo = false;
};

// Registers "ly.WebSocket" with create, createByAProtocol, createByProtocolArray,
// getReadyState, close and sendString; 1.
int tolua_web_socket_open(lua_State* L);
// Adds registerScriptHandler and unregisterScriptHandler to the class; 1 (0 for a null state).
int register_web_socket_manual(lua_State* L);

} // namespace lyra
