// The game-server connection, owned by Global and made on first use. It owns the network
// library's proxy (which owns the session doing the socket work), cuts the received byte
// stream into frames (a 2-byte big-endian length n, then n bytes), hands each frame as a
// CMsg to the Lua function PressNetWorkMsg, turns connection events into host events 1000
// (connected), 1004 (input/output error) and 1005 (remote close), sends what the scripts
// build, and keeps the message layouts of "network/Protocol.xml".
//
// Everything runs on the main thread inside Global::MainLoop; the game loop calls Update
// once per tick, which never waits.
#pragma once

#include "BaseLib/NetEventDispatcher.h"
#include "BaseLib/ThreadSafeBlockQueue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace VTBaseLib {
class VTXProxy;
class VTXTimer;
} // namespace VTBaseLib

class CMsg;

typedef int32_t NetCode;

// One cut frame waiting for delivery: n + 2 frame bytes and a zero byte after them.
struct CNetData
{
    unsigned char* data = nullptr;
    int32_t length = 0;
};

// The two layout texts of one protocol entry.
struct NetParser
{
    std::string send;
    std::string receive;
};

class CNetWorkBaseEvent : public VTBaseLib::VTXEvent
{
public:
    static constexpr int kConnected = 1000;
    static constexpr int kRequestTimeOut = 1003;
    static constexpr int kIoError = 1004;
    static constexpr int kRemoteDisconnect = 1005;

    explicit CNetWorkBaseEvent(int type, NetCode code = 0) : VTXEvent(type), m_code(code) {}
    VTXEvent* Clone() const override { return new CNetWorkBaseEvent(m_eventType, m_code); }
    NetCode GetCode() const { return m_code; }

private:
    NetCode m_code;
};

class CNetWork : public VTBaseLib::NetEventDispatcher
{
public:
    static constexpr int kReceiveBufferSize = 512000;
    static constexpr unsigned long kRequestTimeoutMs = 30000;
    static constexpr size_t kProtocolSizeHint = 0x400000;

    CNetWork();
    ~CNetWork() override;

    bool Dispatch(VTBaseLib::VTXEvent& event) override;
    virtual bool SendToCreateConnection(const std::string& host, unsigned short port);

    bool Disconnect();
    void Update();
    // Queues one frame: the bytes must be a whole frame, its length field counting the rest
    // (2 + n bytes, n at most 65,535); anything else is refused in a line and nothing is sent.
    int SendReuqest(const char* bytes, int length, NetCode code);
    void SetCurrentReqOpcode(int code) { m_currentCode = code; }
    int GetCurrentReqOpcode() const { return m_currentCode; }
    CMsg* GetMsgInterface() const { return m_currentMsg; }

    void LoadNetConf();
    // The layout as received (true) or as sent (false); null without such an entry.
    const char* GetNetProtocol(unsigned char mode, unsigned char action, bool received);

    // Appends received bytes to the receive buffer and cuts every complete frame; more bytes
    // than the buffer has room for are taken in pieces, cutting in between.
    void ReceiveBytes(const unsigned char* bytes, int size);
    int GetBufferedSize() const { return m_bufferedSize; }
    size_t GetQueuedFrameCount() { return m_frames.Size(); }

private:
    void CutFrames();
    // Drops the queued connection events and the partial frame being gathered, and with
    // frames true the complete frames waiting for delivery too.
    void DropPending(bool frames);
    // What an input/output error or a remote close does: the proxy stops, the complete frames
    // stay for this tick's delivery.
    void CloseAfterFailure();
    void DeliverMessage(CMsg* msg);

    void HandleConnected(VTBaseLib::NetEventDispatcher& sender, VTBaseLib::VTXEvent& event);
    void HandleData(VTBaseLib::NetEventDispatcher& sender, VTBaseLib::VTXEvent& event);
    void HandleSocketIoError(VTBaseLib::NetEventDispatcher& sender, VTBaseLib::VTXEvent& event);
    void HandleDisconnect(VTBaseLib::NetEventDispatcher& sender, VTBaseLib::VTXEvent& event);
    void HandleRequestTimeOut(VTBaseLib::NetEventDispatcher& sender, VTBaseLib::VTXEvent& event);

    std::map<std::string, NetParser> m_protocols;
    VTBaseLib::VTXProxy* m_proxy = nullptr;
    CNetData m_currentFrame;
    std::string m_host;
    unsigned short m_port = 0;
    VTBaseLib::VTXTimer* m_timer = nullptr;
    VTBaseLib::ThreadSafeBlockQueue<CNetData> m_frames;
    NetCode m_currentCode = 0;
    VTBaseLib::ThreadSafeBlockQueue<VTBaseLib::VTXEvent*> m_events;
    unsigned char m_buffer[kReceiveBufferSize];
    int32_t m_bufferedSize = 0;
    CMsg* m_currentMsg = nullptr;
};

// Normalises a layout text (separators dropped, quoted tokens joined by single spaces) into
// one static 1,024-byte buffer, overwritten by the next call; a longer result is cut.
const char* DecodeNetConfStr(const char* text);
// The network library's log listener: one time-stamped line on standard output.
void PrintfLog(VTBaseLib::NetEventDispatcher& sender, VTBaseLib::VTXEvent& event);
