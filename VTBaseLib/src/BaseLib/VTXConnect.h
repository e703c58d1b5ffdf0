// A connection: one socket object, the fixed buffers of one stream and the optional TLS
// layer. VTXTcpConnect connects without blocking (stepped once per tick by its session),
// runs a TLS handshake on a worker thread when asked to, sends the message in its send
// buffer in as many steps as the socket takes and reads at most 102,400 bytes at a time.
//
// Once the connection carries data its descriptor is non-blocking, so a send or a read
// never stalls the thread that drives it; "would block" is reported as -2 and retried.
#pragma once

#include "ByteBuffer.h"

#include <cstdint>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_store_st X509_STORE;

namespace VTBaseLib {

class VTXSockImp;
class SSLConnectUtility;

typedef int SOCKET_TYPE;
enum
{
    SOCKET_TYPE_TCP = 0,
    SOCKET_TYPE_TLS = 1
};

enum NetErrorType
{
    NET_ERROR_EOF = 0,
    NET_ERROR_FAILED = 1,
    NET_ERROR_WOULD_BLOCK = 2
};

// True for null-free texts made only of decimal digits and "." (the empty text too).
bool IsIpAddress(const char* text);

class VTXConnect
{
public:
    static constexpr int kRecvBufferSize = 102400;
    // The longest frame of the game's stream: a 2-byte big-endian length n of at most 65,535,
    // then n bytes. A message is sent as one such frame, its length field included.
    static constexpr int kMaxFrameLength = 2 + 65535;
    // Holds the longest frame whole: a message is moved into it in one piece, never cut.
    static constexpr int kSendBufferSize = kMaxFrameLength;

    VTXConnect();
    VTXConnect(const char* host, int port);
    virtual ~VTXConnect();
    VTXConnect(const VTXConnect&) = delete;
    VTXConnect& operator=(const VTXConnect&) = delete;

    virtual int CreateSocket() = 0;
    virtual int CloseSocket();
    virtual int Connect() { return 1; }
    virtual int Listen(int n) { return 1; }
    virtual VTXConnect* Accept(char** address, int* port) { return nullptr; }
    virtual int SendData() = 0;
    virtual int RecvData(char** out) = 0;
    virtual int GetNonBlockConnectState();
    // Bytes already received and decoded but not yet read (TLS records); 0 otherwise.
    virtual int PendingData() { return 0; }

    void SetConnectAddr(const char* host, int port);
    void SetSocketType(SOCKET_TYPE type) { m_socketType = type; }
    SOCKET_TYPE GetSocketType() const { return m_socketType; }
    // Copies b's bytes into the send buffer; 0. A message longer than the send buffer is
    // refused (-1, level-1 log, buffer unchanged): cutting it would corrupt the stream.
    int Packet2SendBuf(const ByteBuffer* b);
    // -2 would block, -1 failure, -3 end of stream.
    int HandleError(NetErrorType type);

    const char* GetHost() const { return m_host; }
    unsigned short GetPort() const { return m_port; }
    VTXSockImp* GetSockImp() { return m_sock; }
    bool IsSendIdle() const { return m_sendIdle; }
    int GetSendTotal() const { return static_cast<int>(m_sendTotal); }
    int GetSendRemaining() const { return static_cast<int>(m_sendRemaining); }

protected:
    char* m_host = nullptr;
    unsigned short m_port = 0;
    VTXSockImp* m_sock = nullptr;
    char m_recvBuffer[kRecvBufferSize];
    unsigned int m_sendTotal = 0;
    unsigned int m_sendRemaining = 0;
    char m_sendBuffer[kSendBufferSize];
    bool m_sendIdle = true;
    SOCKET_TYPE m_socketType = SOCKET_TYPE_TCP;
};

class VTXTcpConnect : public VTXConnect
{
public:
    static constexpr uint64_t kHandshakeTimeoutMs = 30001;

    VTXTcpConnect();
    VTXTcpConnect(const char* host, int port);
    ~VTXTcpConnect() override;

    int CreateSocket() override;
    int CloseSocket() override;
    int Connect() override;
    int Listen(int n) override;
    VTXConnect* Accept(char** address, int* port) override;
    int SendData() override;
    int RecvData(char** out) override;
    int GetNonBlockConnectState() override;
    int PendingData() override;

private:
    int ConnectBySSL();
    void TearDownTLS();
    // The connection now carries data: switch the descriptor to non-blocking.
    int Established();

    SSL* m_ssl = nullptr;
    SSL_CTX* m_ctx = nullptr;
    X509_STORE* m_store = nullptr;
    SSLConnectUtility* m_worker = nullptr;
    bool m_verifyFailed = false;
    bool m_tcpConnected = false;
};

} // namespace VTBaseLib
