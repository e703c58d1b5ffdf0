// The game-server connection, owned by Global and made on first use. The game loop calls
// Update once per tick; with no connection opened there is no socket work, no message and
// no event to deliver. Connecting, framing and the script face belong to the game-server
// connection and are added with it.
#pragma once

class CNetWork
{
public:
    CNetWork() = default;
    virtual ~CNetWork() = default;

    // One tick of the connection's work; never waits.
    virtual void Update() {}
};
