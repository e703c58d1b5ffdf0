// A session drives one connection through connecting, exchanging data and failing, one
// step per Run, and reports what happens as session events to its listeners (the direct
// proxy). It owns the connection and the queue of outgoing messages. Every call comes from
// the thread that calls Run; a step never blocks.
//
// Each failure is reported once, as the event raised when it is detected (a failed send
// too); the error step that follows only cleans up and leaves the session idle.
//
// Outgoing messages wait in a bounded queue: kMaxQueuedMessages messages or kMaxQueuedBytes
// bytes. A peer that takes them slower than they are queued (one that never reads) reaches a
// limit, and the connection ends there: the message that would pass it and every later one
// are refused, and the next step, sending nothing more, reports an input/output error (code
// ENOBUFS). The messages queued before stay in order until the connection goes.
#pragma once

#include "ByteBuffer.h"
#include "Mutex.h"
#include "NetEventDispatcher.h"
#include "ThreadSafeSwapQueue.h"

#include <cstddef>
#include <cstdint>

namespace VTBaseLib {

class VTXConnect;

struct _Session_Property
{
    _Session_Property() = default;
    _Session_Property(const char* host, unsigned short port, int socketType, int reserved = 0);
    _Session_Property(const _Session_Property& other);
    _Session_Property& operator=(const _Session_Property& other);
    ~_Session_Property();

    char* host = nullptr;
    unsigned short port = 0;
    int socketType = 0;
    int reserved = 0;
};

enum SessionState
{
    SESSION_IDLE = 0,
    SESSION_INIT = 1,
    SESSION_ACTIVE = 2,
    SESSION_ERROR = 3
};

enum SessionEventType
{
    SESSION_EVENT_CONNECT_SUCCESS = 0,
    SESSION_EVENT_IO_ERROR = 1,
    SESSION_EVENT_DISCONNECT = 2,
    SESSION_EVENT_SEND_COMPLETE = 3,
    SESSION_EVENT_DATA_RECV = 4
};

class VTXSessionEvent : public VTXEvent
{
public:
    VTXSessionEvent(int type, int code = 0) : VTXEvent(type), m_code(code) {}
    int GetCode() const { return m_code; }

private:
    int m_code;
};

class VTXSessionEventConnectSuccess : public VTXSessionEvent
{
public:
    VTXSessionEventConnectSuccess() : VTXSessionEvent(SESSION_EVENT_CONNECT_SUCCESS) {}
};

class VTXSessionEventIoError : public VTXSessionEvent
{
public:
    explicit VTXSessionEventIoError(int code) : VTXSessionEvent(SESSION_EVENT_IO_ERROR, code) {}
};

class VTXSessionEventDisconnect : public VTXSessionEvent
{
public:
    VTXSessionEventDisconnect() : VTXSessionEvent(SESSION_EVENT_DISCONNECT) {}
};

class VTXSessionEventSendComplete : public VTXSessionEvent
{
public:
    VTXSessionEventSendComplete() : VTXSessionEvent(SESSION_EVENT_SEND_COMPLETE) {}
};

class VTXSessionEventDataRecv : public VTXSessionEvent
{
public:
    VTXSessionEventDataRecv() : VTXSessionEvent(SESSION_EVENT_DATA_RECV) {}
    ByteBuffer& GetBuffer() { return m_buffer; }

private:
    ByteBuffer m_buffer;
};

class VTXSession : public NetEventDispatcher
{
public:
    // The outgoing messages that may wait, and their bytes (room for 64 messages of the
    // largest size): past either the connection ends with an input/output error.
    static constexpr size_t kMaxQueuedMessages = 4096;
    static constexpr size_t kMaxQueuedBytes = 4u * 1024u * 1024u;

    explicit VTXSession(const _Session_Property& property);
    ~VTXSession() override;

    virtual void Start() {}
    virtual void Stop() {}
    // One step of the current state; false (nothing done) for a session whose connection
    // could not be made.
    virtual bool Run();
    virtual int InitConnection() = 0;
    virtual int SendPacket() = 0;
    virtual int RecvPacket() = 0;
    virtual void handleStatusIdle() {}
    virtual void handleStatusInit() {}
    virtual void handleStatusActive() {}
    virtual void handleStatusError();

    // Queues one outgoing message, which the queue then owns. Refused (the buffer deleted,
    // false) once the queue is at a limit: from then on until the queue is emptied (the
    // connection stopped or failed) every message is refused.
    bool QueueSend(ByteBuffer* buffer);
    // Consumer side: the front message, taken out of the queue and its counts; false when none.
    bool TakeSend(ByteBuffer*& buffer);
    // Empties the queue (the refusal with it).
    int ClearSendQueue();
    int ClearRecvQueue();

    int GetState();
    void SetState(int state);
    void SetProperty(const _Session_Property& property) { m_property = property; }
    const _Session_Property& GetProperty() const { return m_property; }
    ThreadSafeSwapQueue<ByteBuffer*>& GetSendQueue() { return m_sendQueue; }
    VTXConnect* GetConnection() { return m_connect; }

protected:
    _Session_Property m_property;
    int m_state = SESSION_IDLE;
    Mutex m_mutex;
    int m_initialised = 0;
    VTXConnect* m_connect = nullptr;
    ThreadSafeSwapQueue<ByteBuffer*> m_sendQueue;
    ThreadSafeSwapQueue<ByteBuffer*> m_recvQueue;
    // Under the send queue's mutex: the messages it holds, their bytes, and whether a message
    // was refused since it was last emptied.
    size_t m_queuedMessages = 0;
    size_t m_queuedBytes = 0;
    bool m_sendRefused = false;
};

// An active step reads once, at most the connection's receive buffer (102,400 bytes), as one
// data event, and sends once: a new message is taken from the queue only when the previous one
// has gone out completely, so at most one message moves into the connection per step, and a
// message the socket takes only in part keeps its remainder for the next step, ahead of the
// messages after it. This is the game server's pace: at the tick's 0.1 s, about 1 MB/s in and
// ten messages a second out, and a tick's work bounded by one read whatever the server sends
// (bench/GameConnectionBench.cpp measures it against the raw socket).
class VTXSessionTcp : public VTXSession
{
public:
    explicit VTXSessionTcp(const _Session_Property& property);
    ~VTXSessionTcp() override;

    void Start() override;
    void Stop() override;
    int InitConnection() override;
    int SendPacket() override;
    int RecvPacket() override;
    void handleStatusInit() override;
    void handleStatusActive() override;

private:
    void RaiseIoError(int code);
};

} // namespace VTBaseLib
