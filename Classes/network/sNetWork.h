// The scripts' way to the game-server connection: every operation reaches the one
// connection through sGlobal()->GetNetWork().
#pragma once

#include <string>

class CMsg;

class sNetWork
{
public:
    // True when connecting has started; an empty host reconnects to the last address.
    static bool connect(const std::string& host, unsigned short port);
    static bool disconnect();
    // Sends the message's size bytes as one frame; answers false in every case. A message with
    // a write refused (CMsg::IsSpoilt), or whose length field does not count its bytes, is
    // refused in a line and nothing of it is sent. The message stays the caller's; code 0 keeps
    // the current request code.
    static bool SendMsg(CMsg* msg, int code);
    static CMsg* GetMsgInterface();
    static void SetNetCode(int code);
    static int GetNetCode();
    static void SetNetLogLev(int level);
    static const char* GetNetProtocol(unsigned char mode, unsigned char action, bool receive = true);
    // Inflates the message being delivered when its mode and action bytes mark it compressed.
    static int DecodeMsg();
    static void EncodeMsg();
    static void LoadNetConf();
};
