// The socket layer: one abstract socket object and its BSD-socket implementation.
//
// A connection owns one socket object and polls it once per tick. Connecting is a small
// state machine (0 idle, 1 connecting, 2 connected, 3 error) stepped by ConnectTo (dotted
// address) or ConnectByName (host name resolved in the background by SockUtility); every
// failure ends in state 3 with the descriptor closed. Polling never waits. Only the thread
// that drives the connection touches a socket object.
#pragma once

#include <cstdint>
#include <netdb.h>

namespace VTBaseLib {

enum SelectFlag
{
    SELECT_READ = 0,
    SELECT_WRITE = 1
};

enum SockKind
{
    SOCK_KIND_STREAM = 0,
    SOCK_KIND_DATAGRAM = 2
};

enum ConnectState
{
    CONNECT_IDLE = 0,
    CONNECT_CONNECTING = 1,
    CONNECT_CONNECTED = 2,
    CONNECT_ERROR = 3
};

class VTXSockImp
{
public:
    // Limits of the connect step, in library-clock milliseconds.
    static constexpr uint64_t kResolveGiveUpMs = 10000;
    static constexpr uint64_t kConnectTimeoutMs = 30001;

    VTXSockImp() = default;
    virtual ~VTXSockImp() = default;
    VTXSockImp(const VTXSockImp&) = delete;
    VTXSockImp& operator=(const VTXSockImp&) = delete;

    // 1 with a new descriptor of the kind (0 stream, 2 datagram); 0 on failure.
    virtual int CreateSocket(int kind) = 0;
    virtual int Connect() = 0;
    // One step of the non-blocking connect; 1 once connected, 0 otherwise.
    virtual int ConnectByName(char* name, unsigned short port) = 0;
    virtual int ConnectTo(char* address, int port) = 0;
    // Closes the descriptor (the connect state is kept); 1.
    virtual int CloseSocket() = 0;
    // 1 ready, 0 not ready, -1 failure, no descriptor or a bad flag. Never waits.
    virtual int Select(int flag) = 0;
    virtual int Send(char* data, int n) = 0;
    virtual int Recv(char* buffer, int size, int flags) = 0;
    virtual VTXSockImp* Accept(char** address, int* port) = 0;
    virtual int Bind(char* address, unsigned short port) = 0;
    virtual int SendTo(const char* data, int n, const char* address, int port) = 0;
    virtual int RecvFrom(char* buffer, int size, char** address, int* port) = 0;
    virtual int Listen(int n) = 0;
    virtual int GetLastError() = 0;

    int GetSocket() const { return m_socket; }
    int GetConnectState() const { return m_connectState; }
    void SetConnectState(int state) { m_connectState = state; }
    // Switches the descriptor's blocking mode; false (descriptor kept) on failure.
    bool SetNonBlocking(bool nonBlocking);
    // Ends every transfer on the descriptor at once (a thread blocked on it returns); the
    // descriptor stays open until CloseSocket.
    void ShutdownSocket();

    static int m_refCount;

protected:
    int m_socket = -1;
    int m_kind = -1;
    int m_connectState = CONNECT_IDLE;
    uint64_t m_connectStart = 0;
    hostent* m_hostEntry = nullptr;
};

class VTXSockIPhoneImp : public VTXSockImp
{
public:
    VTXSockIPhoneImp();
    ~VTXSockIPhoneImp() override;

    int CreateSocket(int kind) override;
    int Connect() override { return 0; }
    int ConnectByName(char* name, unsigned short port) override;
    int ConnectTo(char* address, int port) override;
    int CloseSocket() override;
    int Select(int flag) override;
    int Send(char* data, int n) override;
    int Recv(char* buffer, int size, int flags) override;
    VTXSockImp* Accept(char** address, int* port) override { return nullptr; }
    int Bind(char* address, unsigned short port) override;
    int SendTo(const char* data, int n, const char* address, int port) override;
    int RecvFrom(char* buffer, int size, char** address, int* port) override;
    int Listen(int n) override { return 1; }
    int GetLastError() override;

private:
    // Steps 3 and 4 of the connect: non-blocking mode, then connect to the stored address.
    int StartConnect();
    // The step while connecting (state 1).
    int ContinueConnect();
    void Fail();

    unsigned char m_address[16] = {};
    int m_lastError = 0;
};

class VTXSockImpFactory
{
public:
    // A new socket object owned by the caller.
    static VTXSockImp* GetSockImp();
};

} // namespace VTBaseLib
