// The game-server stream: bytes cut into frames by the connection's frame cutter (received
// in as many writes as the first input byte says), each frame delivered to a
// PressNetWorkMsg that reads the message with widths, lengths and moves taken from the
// frame's own bytes, inflating it when it is marked compressed.
//
// What must hold: the delivered frames, one after another, are exactly the input stream up
// to what is still buffered; each is two bytes longer than its length field says; no read
// of a message leaves its 512,000-byte buffer, and its cursor and size stay inside it.
#include "FuzzSupport.h"

#include "game/Global.h"
#include "network/CMsg.h"
#include "network/CNetWork.h"
#include "network/sNetWork.h"

#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

#include <string>
#include <vector>

namespace {

std::string g_delivered;
size_t g_frames = 0;

void readMessage(CMsg* msg)
{
    const unsigned char* bytes = msg->GetBuffer();
    const uint32_t size = msg->GetSize();
    FUZZ_CHECK(size >= 2 && size <= 65537);
    const unsigned n = (static_cast<unsigned>(bytes[0]) << 8) | bytes[1];
    FUZZ_CHECK(n + 2 == size);
    g_delivered.append(reinterpret_cast<const char*>(bytes), size);
    ++g_frames;

    sNetWork::DecodeMsg();
    // The operations come from the message's own bytes (after any inflation).
    const std::string ops(reinterpret_cast<const char*>(msg->GetBuffer()), msg->GetSize() < 64 ? msg->GetSize() : 64);
    for (size_t i = 0; i + 1 < ops.size(); i += 2) {
        const int arg = static_cast<signed char>(ops[i + 1]);
        switch (static_cast<unsigned char>(ops[i]) % 5) {
        case 0:
            msg->ReadInt(arg % 12);
            break;
        case 1: {
            const char* text = msg->ReadStr(arg * 977);
            if (text && arg > 0) {
                volatile char last = text[arg * 977 - 1];
                (void)last;
            }
            break;
        }
        case 2:
            msg->Jump(arg * 4099, false);
            break;
        case 3:
            msg->unzip(arg < 0 ? -arg : arg);
            break;
        default:
            msg->GetMode();
            msg->needunzip();
            break;
        }
        FUZZ_CHECK(msg->GetCursor() >= 0 && msg->GetCursor() <= CMsg::kBufferSize);
        FUZZ_CHECK(msg->GetSize() <= static_cast<uint32_t>(CMsg::kBufferSize));
    }
}

int pressNetWorkMsg(lua_State*)
{
    CMsg* msg = sNetWork::GetMsgInterface();
    FUZZ_CHECK(msg != nullptr);
    readMessage(msg);
    return 0;
}

CNetWork* connection()
{
    static CNetWork* net = [] {
        lua_State* L = lyra::LuaEngine::getInstance()->getStack()->getState();
        lua_register(L, "PressNetWorkMsg", pressNetWorkMsg);
        return sGlobal()->GetNetWork();
    }();
    return net;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CNetWork* net = connection();
    net->Disconnect();
    g_delivered.clear();
    g_frames = 0;
    if (size == 0) {
        net->Update();
        FUZZ_CHECK(g_frames == 0);
        return 0;
    }
    const size_t writes = 1 + data[0] % 8;
    const uint8_t* stream = data + 1;
    const size_t length = size - 1;
    size_t at = 0;
    for (size_t w = 0; w < writes; ++w) {
        const size_t end = w + 1 == writes ? length : length * (w + 1) / writes;
        net->ReceiveBytes(stream + at, static_cast<int>(end - at));
        at = end;
        net->Update();
    }
    const size_t buffered = static_cast<size_t>(net->GetBufferedSize());
    FUZZ_CHECK(g_delivered.size() + buffered == length);
    FUZZ_CHECK(g_delivered == std::string(reinterpret_cast<const char*>(stream), g_delivered.size()));
    FUZZ_CHECK(sNetWork::GetMsgInterface() == nullptr);
    return 0;
}
