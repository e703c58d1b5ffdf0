#include "network/CNetWork.h"

#include "game/Global.h"
#include "network/CMsg.h"

#include "BaseLib/Log.h"
#include "BaseLib/VTXProxy.h"
#include "BaseLib/VTXTimer.h"

#include "base/Data.h"
#include "base/Log.h"
#include "platform/FileUtils.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"

#include <tinyxml2.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace VTBaseLib;

namespace {

constexpr size_t kDecodeBufferSize = 1024;
constexpr const char* kProtocolFile = "network/Protocol.xml";

} // namespace

const char* DecodeNetConfStr(const char* text)
{
    static char result[kDecodeBufferSize];
    size_t length = 0;
    bool cut = false;
    auto emit = [&](const char* token, size_t n) {
        if (cut) {
            return;
        }
        const size_t needed = (length > 0 ? 1 : 0) + n;
        if (length + needed > kDecodeBufferSize - 1) {
            // The longest prefix that fits, then nothing more.
            if (length > 0 && length < kDecodeBufferSize - 1) {
                result[length++] = ' ';
            }
            const size_t room = kDecodeBufferSize - 1 - length;
            std::memcpy(result + length, token, n < room ? n : room);
            length += n < room ? n : room;
            cut = true;
            return;
        }
        if (length > 0) {
            result[length++] = ' ';
        }
        std::memcpy(result + length, token, n);
        length += n;
    };
    const char* p = text ? text : "";
    while (*p && !cut) {
        const char c = *p;
        if (c == ' ' || c == '\t' || c == ',' || c == '\'') {
            ++p;
        } else if (c == '[' || c == ']') {
            emit(p, 1);
            ++p;
        } else {
            const char* quote = std::strchr(p, '\'');
            if (!quote) {
                break;
            }
            emit(p, static_cast<size_t>(quote - p));
            p = quote;
        }
    }
    result[length] = '\0';
    return result;
}

void PrintfLog(NetEventDispatcher&, VTXEvent& event)
{
    auto* log = dynamic_cast<LogEvent*>(&event);
    if (!log) {
        return;
    }
    char when[64] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    std::printf("[%s] %s\tmsg[%d]:%s\r\n", when, log->GetSender().c_str(), log->GetLevel(),
                log->GetErrorMsg().c_str());
    std::fflush(stdout);
}

CNetWork::CNetWork()
{
    m_timer = new VTXTimer(kRequestTimeoutMs);
    m_timer->AddListener(VTXTimer::kTimerEvent, Delegate::FromMember(this, &CNetWork::HandleRequestTimeOut));
    Log::SetLogLevel(0);
    Log::AddLogListener(&PrintfLog);
    LoadNetConf();
}

CNetWork::~CNetWork()
{
    Disconnect();
    m_protocols.clear();
    VTXProxy* proxy = m_proxy;
    m_proxy = nullptr;
    delete proxy;
    VTXTimer* timer = m_timer;
    m_timer = nullptr;
    delete timer;
}

bool CNetWork::Dispatch(VTXEvent& event)
{
    m_events.Enqueue(event.Clone());
    return true;
}

void CNetWork::LoadNetConf()
{
    lyra::FileUtils* files = lyra::FileUtils::getInstance();
    const std::string path = files->fullPathForFilename(kProtocolFile);
    const lyra::Data data = files->getDataFromFile(path, true, static_cast<ssize_t>(kProtocolSizeHint));
    m_protocols.clear();
    if (data.isNull()) {
        return;
    }
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize())) !=
        tinyxml2::XML_SUCCESS) {
        return;
    }
    const tinyxml2::XMLElement* root = document.RootElement();
    if (!root) {
        return;
    }
    for (const tinyxml2::XMLElement* entry = root->FirstChildElement(); entry; entry = entry->NextSiblingElement()) {
        const tinyxml2::XMLElement* received = entry->FirstChildElement();
        if (!received) {
            continue;
        }
        const tinyxml2::XMLElement* sent = received->NextSiblingElement();
        NetParser parser;
        // An element without text gives an empty layout.
        parser.receive = DecodeNetConfStr(received->GetText());
        parser.send = sent ? DecodeNetConfStr(sent->GetText()) : "";
        m_protocols[entry->Name()] = parser;
    }
}

const char* CNetWork::GetNetProtocol(unsigned char mode, unsigned char action, bool received)
{
    char key[32] = {};
    std::snprintf(key, sizeof key, "_%u_%u", static_cast<unsigned>(mode), static_cast<unsigned>(action));
    auto it = m_protocols.find(key);
    if (it == m_protocols.end()) {
        return nullptr;
    }
    return received ? it->second.receive.c_str() : it->second.send.c_str();
}

bool CNetWork::SendToCreateConnection(const std::string& host, unsigned short port)
{
    if (m_proxy) {
        Disconnect();
        VTXProxy* old = m_proxy;
        m_proxy = nullptr;
        delete old;
    }
    if (!host.empty()) {
        m_host = host;
        m_port = port;
    }
    VTXProxy* proxy = VTXProxy::GetSocketProxy(m_host.c_str(), m_port, false);
    if (!proxy) {
        return false;
    }
    m_proxy = proxy;
    proxy->AddListener(PROXY_EVENT_CONNECTED, Delegate::FromMember(this, &CNetWork::HandleConnected));
    proxy->AddListener(PROXY_EVENT_DATA_RECEIVED, Delegate::FromMember(this, &CNetWork::HandleData));
    proxy->AddListener(PROXY_EVENT_IO_ERROR, Delegate::FromMember(this, &CNetWork::HandleSocketIoError));
    proxy->AddListener(PROXY_EVENT_VERIFICATION_FAILED, Delegate::FromMember(this, &CNetWork::HandleSocketIoError));
    proxy->AddListener(PROXY_EVENT_DISCONNECTED, Delegate::FromMember(this, &CNetWork::HandleDisconnect));
    return proxy->BeginConnect();
}

void CNetWork::HandleConnected(NetEventDispatcher&, VTXEvent&)
{
    CNetWorkBaseEvent event(CNetWorkBaseEvent::kConnected);
    Dispatch(event);
}

void CNetWork::HandleData(NetEventDispatcher&, VTXEvent& event)
{
    auto* data = dynamic_cast<VTXProxyEventReceiveData*>(&event);
    if (!data) {
        return;
    }
    ReceiveBytes(data->GetData(), data->GetSize());
}

void CNetWork::HandleSocketIoError(NetEventDispatcher&, VTXEvent&)
{
    Log::trace(__FILE__, "HandleSocketIoError", __LINE__, 4, "Socket IO error.");
    CloseAfterFailure();
    CNetWorkBaseEvent event(CNetWorkBaseEvent::kIoError);
    Dispatch(event);
}

void CNetWork::HandleDisconnect(NetEventDispatcher&, VTXEvent&)
{
    CloseAfterFailure();
    CNetWorkBaseEvent event(CNetWorkBaseEvent::kRemoteDisconnect);
    Dispatch(event);
}

void CNetWork::CloseAfterFailure()
{
    // The frames the server completed before the failure are still delivered, in this tick and
    // before its event; only the partial frame and the connection events still queued go.
    if (m_proxy) {
        m_proxy->BeginDisconnect();
    }
    DropPending(false);
}

void CNetWork::HandleRequestTimeOut(NetEventDispatcher&, VTXEvent&)
{
    const NetCode code = m_currentCode;
    m_currentCode = 0;
    m_timer->Stop();
    CNetWorkBaseEvent event(CNetWorkBaseEvent::kRequestTimeOut, code);
    Dispatch(event);
}

void CNetWork::ReceiveBytes(const unsigned char* bytes, int size)
{
    if (!bytes || size <= 0) {
        return;
    }
    while (size > 0) {
        const int room = kReceiveBufferSize - m_bufferedSize;
        const int take = size < room ? size : room;
        std::memcpy(m_buffer + m_bufferedSize, bytes, static_cast<size_t>(take));
        m_bufferedSize += take;
        bytes += take;
        size -= take;
        CutFrames();
    }
}

void CNetWork::CutFrames()
{
    int position = 0;
    while (m_bufferedSize - position > 4) {
        const int n = (m_buffer[position] << 8) | m_buffer[position + 1];
        if (m_bufferedSize - position < n + 2) {
            break;
        }
        CNetData frame;
        frame.length = n + 2;
        frame.data = new unsigned char[static_cast<size_t>(n) + 3];
        std::memcpy(frame.data, m_buffer + position, static_cast<size_t>(n) + 2);
        frame.data[n + 2] = 0;
        m_frames.Enqueue(frame);
        position += n + 2;
    }
    if (position > 0) {
        std::memmove(m_buffer, m_buffer + position, static_cast<size_t>(m_bufferedSize - position));
        m_bufferedSize -= position;
    }
}

void CNetWork::Update()
{
    m_timer->Update();
    if (m_proxy) {
        m_proxy->Update();
    }
    CNetData frame;
    while (m_frames.Dequeue(frame, 0) == 0) {
        m_currentFrame = frame;
        CMsg* msg = CMsg::CreateMsg(frame.data, frame.length);
        if (msg) {
            DeliverMessage(msg);
        }
        // The scripts may have connected or disconnected inside the call: the frame was taken
        // out of everything they reach, so it is ours to free.
        m_currentFrame = CNetData();
        delete[] frame.data;
    }
    VTXEvent* event = nullptr;
    if (m_events.Dequeue(event, 0) == 0) {
        const int type = event->GetEventType();
        delete event;
        sGlobal()->AddEvent(type, 0);
    }
}

void CNetWork::DeliverMessage(CMsg* msg)
{
    // The message's own reference is the delivery's; the call holds a second one, so that a
    // script's stray release (the Ref one, easily taken for Release) cannot end it while the
    // scripts still read it. Should the scripts release it to its end all the same, its
    // destructor clears m_currentMsg.
    msg->retain();
    m_currentMsg = msg;
    CMsg::SetDelivering(msg, &m_currentMsg);
    sGlobal()->GetLuaEngine()->executeGlobalFunction("PressNetWorkMsg");
    CMsg* alive = m_currentMsg;
    CMsg::SetDelivering(nullptr);
    m_currentMsg = nullptr;
    // Both references are dropped, as far as the scripts left them; a reference a script took
    // with retain keeps the message for that script.
    for (int held = 2; alive && held > 0; --held) {
        const bool last = alive->getReferenceCount() == 1;
        alive->release();
        if (last) {
            alive = nullptr;
        }
    }
}

int CNetWork::SendReuqest(const char* bytes, int length, NetCode code)
{
    if (code != 0) {
        m_currentCode = code;
    }
    if (!m_proxy) {
        Log::trace(__FILE__, "SendReuqest", __LINE__, 1, "SendRequest error: session is NULL!!!");
        return 0;
    }
    if (!bytes || length < 0) {
        Log::trace(__FILE__, "SendReuqest", __LINE__, 1, "SendRequest error: no bytes to send");
        return 0;
    }
    // A longer message has no frame to go in: its length field would wrap and the server
    // would read the rest of it as further frames.
    if (length > VTXConnect::kMaxFrameLength) {
        lyra::log("SendMsg: a message of %d bytes is longer than the longest frame (%d bytes); nothing of it is sent",
                  length, VTXConnect::kMaxFrameLength);
        return 0;
    }
    // The server cuts the stream by the length field: bytes it does not count would be read as
    // the start of another frame, and a field counting more would swallow the next message.
    const unsigned char* frame = reinterpret_cast<const unsigned char*>(bytes);
    const int counted = length >= 2 ? ((frame[0] << 8) | frame[1]) + 2 : -1;
    if (counted != length) {
        lyra::log("SendMsg: a message of %d bytes whose length field does not count them (%s) is no frame; nothing "
                  "of it is sent",
                  length, length >= 2 ? ("it says " + std::to_string(counted) + " bytes").c_str() : "it has none");
        return 0;
    }
    return m_proxy->BeginSend(bytes, static_cast<unsigned int>(length));
}

void CNetWork::DropPending(bool frames)
{
    // Take everything out first: deleting an event runs its destructor.
    std::vector<VTXEvent*> events;
    VTXEvent* event = nullptr;
    while (m_events.Dequeue(event, 0) == 0) {
        events.push_back(event);
    }
    std::vector<CNetData> cut;
    if (frames) {
        CNetData frame;
        while (m_frames.Dequeue(frame, 0) == 0) {
            cut.push_back(frame);
        }
        // The frame being delivered belongs to the delivery, which frees it when the call
        // returns.
        m_currentFrame = CNetData();
    }
    m_bufferedSize = 0;
    for (VTXEvent* e : events) {
        delete e;
    }
    for (CNetData& f : cut) {
        delete[] f.data;
    }
}

bool CNetWork::Disconnect()
{
    if (m_proxy) {
        m_proxy->BeginDisconnect();
    }
    DropPending(true);
    return true;
}
