// The scripts' WebSocket ("ly.WebSocket"): the engine's WebSocket client that is at the same
// time its own delegate and hands the connection's events to the Lua handlers bound to it
// (open 16, message 17, close 18, error 19; the scripts name them 0 to 3).
//
// Ownership: the Lua value owns the socket (tolua++'s collection); collecting it deletes the
// socket, whose handlers go first, so nothing pending reaches a script afterwards. The events
// arrive on the main thread (see network/WebSocket.h).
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
};

// Registers "ly.WebSocket" with create, createByAProtocol, createByProtocolArray,
// getReadyState, close and sendString; 1.
int tolua_web_socket_open(lua_State* L);
// Adds registerScriptHandler and unregisterScriptHandler to the class; 1 (0 for a null state).
int register_web_socket_manual(lua_State* L);

} // namespace lyra
