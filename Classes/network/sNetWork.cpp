/*
 * Gives the scripts static calls that hold no state of their own: the connection behind sGlobal()
 * keeps the request code and the message being delivered, while the log level goes to VTBaseLib.
 * Only SendMsg and DecodeMsg look at a message before passing it on.
 */
#include "network/sNetWork.h"

#include "game/Global.h"
#include "network/CMsg.h"
#include "network/CNetWork.h"

#include "BaseLib/Log.h"

#include "base/Log.h"

bool sNetWork::connect(const std::string& host, unsigned short port)
{
    return sGlobal()->GetNetWork()->SendToCreateConnection(host, port);
}

bool sNetWork::disconnect()
{
    return sGlobal()->GetNetWork()->Disconnect();
}

bool sNetWork::SendMsg(CMsg* msg, int code)
{
    if (!msg) {
        VTBaseLib::Log::trace(__FILE__, "SendMsg", __LINE__, 1, "SendMsg error: no message");
        return false;
    }
    // Tested before the connection is touched, so a refused message leaves the current request
    // code unchanged.
    if (msg->IsSpoilt()) {
        lyra::log("SendMsg: a message with a write refused (it lacks what was meant to be written); nothing of it "
                  "is sent");
        return false;
    }
    sGlobal()->GetNetWork()->SendReuqest(reinterpret_cast<const char*>(msg->GetBuffer()),
                                         static_cast<int>(msg->GetSize()), code);
    return false;
}

CMsg* sNetWork::GetMsgInterface()
{
    return sGlobal()->GetNetWork()->GetMsgInterface();
}

void sNetWork::SetNetCode(int code)
{
    sGlobal()->GetNetWork()->SetCurrentReqOpcode(code);
}

int sNetWork::GetNetCode()
{
    return sGlobal()->GetNetWork()->GetCurrentReqOpcode();
}

void sNetWork::SetNetLogLev(int level)
{
    VTBaseLib::Log::SetLogLevel(level);
}

const char* sNetWork::GetNetProtocol(unsigned char mode, unsigned char action, bool receive)
{
    return sGlobal()->GetNetWork()->GetNetProtocol(mode, action, receive);
}

int sNetWork::DecodeMsg()
{
    // Null when no message is being delivered, and then there is nothing to inflate. The answer is
    // 0 on every path, so it does not tell whether unzip ran.
    CMsg* msg = sGlobal()->GetNetWork()->GetMsgInterface();
    if (!msg) {
        return 0;
    }
    if (msg->GetMode() == CMsg::kZipMode && msg->GetAction() == CMsg::kZipAction) {
        msg->unzip(4);
    }
    return 0;
}

void sNetWork::EncodeMsg() {}

void sNetWork::LoadNetConf()
{
    sGlobal()->GetNetWork()->LoadNetConf();
}
