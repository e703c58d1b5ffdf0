/*
 * Drives one IPv4 socket for a caller that must not wait. After CreateSocket the caller repeats
 * ConnectByName or ConnectTo; StartConnect begins the attempt, and ContinueConnect finishes it on
 * a later call, which returns 1. The progress between calls is kept in m_connectState, which has
 * to be CONNECT_IDLE for a new attempt to begin. A failed attempt also closes the socket. The
 * instances share m_refCount, which ties process-wide setup and cleanup to the first and last of
 * them.
 */
#include "VTXSockImp.h"

#include "Log.h"
#include "SockUtility.h"
#include "VTApi.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace VTBaseLib {

int VTXSockImp::m_refCount = 0;

namespace {
// Sends and receives shorter than this are logged with their content.
constexpr int kLoggedContentLimit = 2048;
} // namespace

bool VTXSockImp::SetNonBlocking(bool nonBlocking)
{
    if (m_socket < 0) {
        return false;
    }
    const int flags = fcntl(m_socket, F_GETFL, 0);
    if (flags < 0) {
        return false;
    }
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(m_socket, F_SETFL, wanted) == 0;
}

// Ends both directions but keeps the descriptor; CloseSocket is still needed to release it.
void VTXSockImp::ShutdownSocket()
{
    if (m_socket >= 0) {
        shutdown(m_socket, SHUT_RDWR);
    }
}

VTXSockIPhoneImp::VTXSockIPhoneImp()
{
    if (m_refCount == 0) {
        // A write to a peer that has gone fails with an error instead of ending the process.
        std::signal(SIGPIPE, SIG_IGN);
    }
    ++m_refCount;
}

VTXSockIPhoneImp::~VTXSockIPhoneImp()
{
    if (m_socket >= 0) {
        close(m_socket);
        m_socket = -1;
    }
    --m_refCount;
    if (m_refCount == 0) {
        SockUtility::ClearHostTable();
    }
}

int VTXSockIPhoneImp::CreateSocket(int kind)
{
    int fd = -1;
    if (kind == SOCK_KIND_STREAM) {
        // Close-on-exec: a child process started by the game must not keep the connection
        // to the server open (the server would then never see the client go away).
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) {
            m_lastError = errno;
            VT_LOG(1, "tcp socket fail. GetLastError(%d)", m_lastError);
            return 0;
        }
    } else if (kind == SOCK_KIND_DATAGRAM) {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd < 0) {
            m_lastError = errno;
            VT_LOG(1, "error");
            return 0;
        }
    } else {
        return 0;
    }
    // The old descriptor is closed only after the new one exists, so a failed call leaves the
    // current socket in place. m_connectState is not reset here.
    if (m_socket >= 0) {
        close(m_socket);
    }
    m_socket = fd;
    m_kind = kind;
    return 1;
}

// Gives up the attempt: later connect calls return 0 until the state is set back to CONNECT_IDLE,
// and they then need a new socket.
void VTXSockIPhoneImp::Fail()
{
    CloseSocket();
    m_connectState = CONNECT_ERROR;
}

// Returns 1 only on the call that completes the connect. A 0 means still waiting or failed, and
// m_connectState tells which.
int VTXSockIPhoneImp::ConnectByName(char* name, unsigned short port)
{
    if (m_connectState == CONNECT_CONNECTING) {
        return ContinueConnect();
    }
    if (m_connectState != CONNECT_IDLE) {
        return 0;
    }
    m_hostEntry = SockUtility::GetHostByName(name);
    if (!m_hostEntry) {
        // No entry yet may just mean that the lookup is still running. It is given up once
        // kResolveGiveUpMs have passed, or at once when no start time is recorded (0).
        const uint64_t started = SockUtility::GetLookupStartTime();
        if (started != 0 && VT_API_ELAPSED(started, VT_API_GET_TIME()) < kResolveGiveUpMs) {
            VT_LOG(5, "Waiting...");
            return 0;
        }
        VT_LOG(1, "Time out.");
        Fail();
        SockUtility::AbandonLookup();
        return 0;
    }
    VT_LOG(1, "GetHostByName Success.");
    SockUtility::AbandonLookup();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    const size_t length = std::min(sizeof(address.sin_addr), static_cast<size_t>(m_hostEntry->h_length));
    std::memcpy(&address.sin_addr, m_hostEntry->h_addr_list[0], length);
    std::memcpy(m_address, &address, sizeof address);
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, dotted, sizeof dotted);
    VT_LOG(5, "start connect to %s[%s]:%d.", name ? name : "", dotted, port);
    return StartConnect();
}

// Takes a dotted IPv4 address and makes no lookup, so a host name fails at once with EINVAL.
int VTXSockIPhoneImp::ConnectTo(char* address, int port)
{
    if (m_connectState == CONNECT_CONNECTING) {
        return ContinueConnect();
    }
    if (m_connectState != CONNECT_IDLE) {
        return 0;
    }
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    if (!address || inet_pton(AF_INET, address, &target.sin_addr) != 1) {
        // Not a dotted address: nothing to connect to.
        m_lastError = EINVAL;
        VT_LOG(1, "connect fail[%d]", m_lastError);
        Fail();
        return 0;
    }
    std::memcpy(m_address, &target, sizeof target);
    return StartConnect();
}

int VTXSockIPhoneImp::StartConnect()
{
    if (!SetNonBlocking(true)) {
        m_lastError = errno;
        VT_LOG(1, "error [%d]", m_lastError);
        CloseSocket();
        VT_LOG(1, "SetNonBlocking() err : can not set unblock!!!");
        Fail();
        return 0;
    }
    sockaddr_in target{};
    std::memcpy(&target, m_address, sizeof target);
    const int result = connect(m_socket, reinterpret_cast<sockaddr*>(&target), sizeof target);
    // Even a connect that succeeds at once goes through CONNECT_CONNECTING: the socket is then
    // writable, and the next connect call completes it in ContinueConnect.
    if (result == 0 || errno == EINPROGRESS) {
        m_connectState = CONNECT_CONNECTING;
        m_connectStart = VT_API_GET_TIME();
        return 0;
    }
    m_lastError = errno;
    VT_LOG(1, "connect fail[%d]", m_lastError);
    Fail();
    return 0;
}

int VTXSockIPhoneImp::ContinueConnect()
{
    const int ready = Select(SELECT_WRITE);
    if (ready < 0) {
        m_lastError = errno;
        Fail();
        return 0;
    }
    if (ready == 0) {
        if (VT_API_ELAPSED(m_connectStart, VT_API_GET_TIME()) >= kConnectTimeoutMs) {
            m_lastError = ETIMEDOUT;
            Fail();
        }
        return 0;
    }
    // Writable does not mean connected: a refused connect also makes the socket ready, and
    // SO_ERROR then holds the reason, such as ECONNREFUSED. A pending value of 0 means the connect
    // succeeded.
    int pending = 0;
    socklen_t length = sizeof pending;
    if (getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &pending, &length) != 0 || pending != 0) {
        m_lastError = pending != 0 ? pending : errno;
        Fail();
        return 0;
    }
    // Undoes the mode StartConnect set for the connect; a caller that needs non-blocking reads and
    // writes has to turn it on again.
    if (!SetNonBlocking(false)) {
        m_lastError = errno;
        Fail();
        return 0;
    }
    VT_LOG(5, "connect Success");
    m_connectState = CONNECT_CONNECTED;
    return 1;
}

int VTXSockIPhoneImp::CloseSocket()
{
    if (m_socket >= 0) {
        close(m_socket);
        // Marks the socket as closed, so a second call does nothing; otherwise it could close an
        // unrelated descriptor that was given the same number.
        m_socket = -1;
    }
    return 1;
}

// Asks without waiting (timeout 0): 1 for ready, 0 for not ready, -1 for no socket, an unknown
// flag or a failed poll.
int VTXSockIPhoneImp::Select(int flag)
{
    if (m_socket < 0 || (flag != SELECT_READ && flag != SELECT_WRITE)) {
        return -1;
    }
    // poll on the one descriptor: unlike a select set it has no descriptor-number limit.
    pollfd entry{};
    entry.fd = m_socket;
    entry.events = flag == SELECT_READ ? POLLIN : POLLOUT;
    const int result = poll(&entry, 1, 0);
    if (result < 0) {
        m_lastError = errno;
        return -1;
    }
    if (result == 0) {
        return 0;
    }
    // poll reports a closed descriptor here and not by returning -1; without this test it would
    // fall through as 0, not ready.
    if (entry.revents & POLLNVAL) {
        m_lastError = EBADF;
        return -1;
    }
    // Hang-up and error count as ready, so that the read or write reports them.
    return (entry.revents & (entry.events | POLLERR | POLLHUP)) ? 1 : 0;
}

int VTXSockIPhoneImp::Send(char* data, int n)
{
    if (m_socket < 0 || !data || n < 0) {
        m_lastError = m_socket < 0 ? EBADF : EINVAL;
        errno = m_lastError;
        return -1;
    }
    const ssize_t sent = send(m_socket, data, static_cast<size_t>(n), MSG_NOSIGNAL);
    if (sent < 0) {
        m_lastError = errno;
    }
    if (n < kLoggedContentLimit) {
        VT_LOG(5, "[time: %llu][Len: %d][Content: %.*s]", static_cast<unsigned long long>(VT_API_GET_TIME()),
               static_cast<int>(sent), n, data);
    }
    // Logging may have changed errno, and the caller needs it intact to tell a full socket
    // (EAGAIN) from a failure.
    if (sent < 0) {
        errno = m_lastError;
    }
    return static_cast<int>(sent);
}

int VTXSockIPhoneImp::Recv(char* buffer, int size, int flags)
{
    if (m_socket < 0 || !buffer || size < 0) {
        m_lastError = m_socket < 0 ? EBADF : EINVAL;
        errno = m_lastError;
        return -1;
    }
    const ssize_t got = recv(m_socket, buffer, static_cast<size_t>(size), flags);
    if (got < 0) {
        m_lastError = errno;
        VT_LOG(1, " error: %d.\n", m_lastError);
        // Restored after the log call, because a reader such as RecvPacket decides by errno
        // whether to try again.
        errno = m_lastError;
    } else if (got == 0) {
        VT_LOG(5, "[time: %llu][Len: %d].\n", static_cast<unsigned long long>(VT_API_GET_TIME()), 0);
    } else {
        VT_LOG(5, "[time: %llu][Len: %d][Content: %.*s].\n", static_cast<unsigned long long>(VT_API_GET_TIME()),
               static_cast<int>(got), static_cast<int>(std::min<ssize_t>(got, kLoggedContentLimit)), buffer);
    }
    return static_cast<int>(got);
}

int VTXSockIPhoneImp::Bind(char* address, unsigned short port)
{
    if (m_socket < 0) {
        VT_LOG(1, "error [%d].", -1);
        return -1;
    }
    int reuse = 1;
    setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (address) {
        if (inet_pton(AF_INET, address, &local.sin_addr) != 1) {
            m_lastError = EINVAL;
            VT_LOG(1, "error [%d].", -1);
            return -1;
        }
    } else {
        local.sin_addr.s_addr = htonl(INADDR_ANY);
    }
    const int result = bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local);
    if (result != 0) {
        m_lastError = errno;
        VT_LOG(1, "error [%d].", result);
        return result;
    }
    VT_LOG(5, "success: [port: %d].", port);
    // This is the port asked for, so a successful Bind to port 0 returns 0; failure is -1.
    return port;
}

int VTXSockIPhoneImp::SendTo(const char* data, int n, const char* address, int port)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(port));
    // inet_pton stands last because it also fills the target address and must not run on a null
    // text.
    if (m_socket < 0 || !data || n < 0 || !address || inet_pton(AF_INET, address, &target.sin_addr) != 1) {
        m_lastError = EINVAL;
        VT_LOG(1, "[%s: %d] error: [%d].\n", address ? address : "", port, m_lastError);
        return -1;
    }
    const ssize_t sent =
        sendto(m_socket, data, static_cast<size_t>(n), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&target), sizeof target);
    if (sent < 0) {
        m_lastError = errno;
        VT_LOG(1, "[%s: %d] error: [%d].\n", address, port, m_lastError);
        return -1;
    }
    VT_LOG(5, "[%s: %d][Len: %d][Content: %.*s].\n", address, port, static_cast<int>(sent), n, data);
    return static_cast<int>(sent);
}

// Reports the sender through address and port, each of them optional. The address is a new text
// that the caller must free; both are left untouched on failure. A datagram longer than size is
// cut and the rest is lost.
int VTXSockIPhoneImp::RecvFrom(char* buffer, int size, char** address, int* port)
{
    if (m_socket < 0 || !buffer || size < 0) {
        m_lastError = EINVAL;
        return -1;
    }
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got = recvfrom(m_socket, buffer, static_cast<size_t>(size), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0) {
        m_lastError = errno;
        return -1;
    }
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, dotted, sizeof dotted);
    if (address) {
        *address = VT_API_STRNEW(dotted);
    }
    if (port) {
        *port = ntohs(from.sin_port);
    }
    return static_cast<int>(got);
}

// m_lastError is not cleared by a later success, so the value is meaningful only right after a
// failed call.
int VTXSockIPhoneImp::GetLastError()
{
    return m_lastError != 0 ? m_lastError : errno;
}

// Makes a new object at each call; the caller owns it.
VTXSockImp* VTXSockImpFactory::GetSockImp()
{
    return new VTXSockIPhoneImp();
}

} // namespace VTBaseLib
