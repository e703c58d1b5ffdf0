// The 91 channel's glue. No 91 kit exists on this system: its operations keep their names
// for the facade and do nothing.
#pragma once

#include <string>

class C91Interface
{
public:
    // The shared instance, made on the first call and never destroyed.
    static C91Interface* GetShared91Interface();

    // Would tell the kit to log the player out; there is no kit.
    void Logout91() {}

    bool IsInit = false;
    std::string uin;
    std::string nickname;
    std::string session;
};
