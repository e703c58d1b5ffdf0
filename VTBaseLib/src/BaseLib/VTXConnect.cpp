/*
 * Carries one stream connection from socket creation through the TCP connect and an optional TLS
 * handshake to buffered sending and receiving. CreateSocket comes first, then Connect is called
 * repeatedly: a plain connection finishes with the TCP connect, while a TLS one starts a handshake
 * worker and polls its state on later calls. Established switches the descriptor to non-blocking
 * only when that is over. Packet2SendBuf loads one message and SendData drains it over as many
 * calls as needed. The TLS objects belong to one descriptor and are torn down before it is closed
 * or replaced.
 */
#include "VTXConnect.h"

#include "Configuration.h"
#include "Log.h"
#include "SSLConnectUtility.h"
#include "VTApi.h"
#include "VTXSockImp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <string>

namespace VTBaseLib {

namespace {

std::string lastSSLError()
{
    // ERR_get_error removes the oldest entry from the calling thread's error queue, so a second
    // call reports the next error, not the same one.
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return text;
}

// A certificate name in the RFC 2253 form, read back in chunks of up to 128 bytes.
std::string nameText(X509_NAME* name)
{
    std::string text;
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) {
        return text;
    }
    if (name) {
        X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253);
    }
    char chunk[128];
    int got = 0;
    while ((got = BIO_read(bio, chunk, sizeof chunk)) > 0) {
        text.append(chunk, static_cast<size_t>(got));
    }
    BIO_free(bio);
    return text;
}

} // namespace

bool IsIpAddress(const char* text)
{
    if (!text) {
        return false;
    }
    // Only the characters are tested, not the number or range of the parts. Connect uses the
    // answer to choose between ConnectTo and ConnectByName, and ConnectBySSL to decide whether to
    // send a server name.
    for (const char* p = text; *p; ++p) {
        if (!((*p >= '0' && *p <= '9') || *p == '.')) {
            return false;
        }
    }
    return true;
}

VTXConnect::VTXConnect()
{
    std::memset(m_recvBuffer, 0, sizeof m_recvBuffer);
    std::memset(m_sendBuffer, 0, sizeof m_sendBuffer);
}

VTXConnect::VTXConnect(const char* host, int port) : VTXConnect()
{
    // A null host or a port out of range leaves the address unset, and Connect then refuses to
    // run. Port 0 is stored here but refused there too.
    if (host && port >= 0 && port < 65536) {
        m_host = VT_API_STRNEW(host);
        m_port = static_cast<unsigned short>(port);
    }
}

VTXConnect::~VTXConnect()
{
    delete[] m_host;
}

void VTXConnect::SetConnectAddr(const char* host, int port)
{
    if (!host || port > 65535 || port < 0) {
        return;
    }
    if (!m_host || VT_API_STRCASECMP(m_host, host) != 0) {
        // Copied before the old text is freed, so host may point into m_host. A host that differs
        // only in case keeps the stored spelling.
        char* copy = VT_API_STRNEW(host);
        delete[] m_host;
        m_host = copy;
    }
    m_port = static_cast<unsigned short>(port);
}

int VTXConnect::Packet2SendBuf(const ByteBuffer* b)
{
    const size_t length = b ? b->size() : 0;
    if (length > static_cast<size_t>(kSendBufferSize)) {
        VT_LOG(1, "message of %zu bytes is longer than the send buffer (%d bytes); dropped", length, kSendBufferSize);
        return -1;
    }
    // Whatever is left unsent of the previous message is overwritten here, so load a new one only
    // once IsSendIdle answers true.
    std::memset(m_sendBuffer, 0, sizeof m_sendBuffer);
    if (length > 0) {
        std::memcpy(m_sendBuffer, b->contents(), length);
    }
    m_sendTotal = static_cast<unsigned int>(length);
    m_sendRemaining = m_sendTotal;
    m_sendIdle = false;
    return 0;
}

int VTXConnect::HandleError(NetErrorType type)
{
    switch (type) {
    case NET_ERROR_WOULD_BLOCK:
        VT_LOG(1, " got EAGAIN form [%s:%d].\n", m_host ? m_host : "", m_port);
        return -2;
    case NET_ERROR_FAILED:
        VT_LOG(1, "failed [%s] [%s:%d].\n", std::strerror(m_sock ? m_sock->GetLastError() : errno),
               m_host ? m_host : "", m_port);
        std::memset(m_recvBuffer, 0, sizeof m_recvBuffer);
        return -1;
    case NET_ERROR_EOF:
    default:
        VT_LOG(1, "returned EOF from [%s: %d].\n", m_host ? m_host : "", m_port);
        std::memset(m_recvBuffer, 0, sizeof m_recvBuffer);
        return -3;
    }
}

int VTXConnect::CloseSocket()
{
    VT_LOG(5, "Success");
    if (m_sock) {
        m_sock->CloseSocket();
    }
    return 1;
}

int VTXConnect::GetNonBlockConnectState()
{
    return m_sock ? m_sock->GetConnectState() : CONNECT_ERROR;
}

VTXTcpConnect::VTXTcpConnect() : VTXConnect()
{
    m_sock = VTXSockImpFactory::GetSockImp();
}

VTXTcpConnect::VTXTcpConnect(const char* host, int port) : VTXConnect(host, port)
{
    m_sock = VTXSockImpFactory::GetSockImp();
}

VTXTcpConnect::~VTXTcpConnect()
{
    // Must precede the deletion of m_sock, because ending a running handshake needs the socket
    // object to shut the descriptor down.
    TearDownTLS();
    delete m_sock;
    m_sock = nullptr;
}

int VTXTcpConnect::CreateSocket()
{
    // A TLS layer left from an attempt that was not closed goes before the new descriptor.
    TearDownTLS();
    if (!m_sock || !m_sock->CreateSocket(SOCK_KIND_STREAM)) {
        VT_LOG(1, "error");
        return 0;
    }
    VT_LOG(5, "Success");
    // Each new socket starts as plain TCP, so a caller that wants TLS has to call SetSocketType
    // after CreateSocket and before Connect.
    m_socketType = SOCKET_TYPE_TCP;
    // The OpenSSL set-up is process-wide; call_once keeps connections created on different threads
    // from running it twice or using it half done.
    static std::once_flag sslInit;
    std::call_once(sslInit, [] {
        SSL_library_init();
        SSL_load_error_strings();
    });
    // Both flags describe the previous descriptor. A stale m_tcpConnected would make Connect skip
    // the TCP step on the new one.
    m_verifyFailed = false;
    m_tcpConnected = false;
    return 1;
}

void VTXTcpConnect::TearDownTLS()
{
    // The worker goes first: its thread uses m_ssl, so freeing that object before the join would
    // pull it away from a handshake still in progress.
    if (m_worker) {
        // A handshake blocked in SSL_connect returns once the descriptor is shut down, so
        // the join below is bounded.
        if (m_worker->GetState() == SSLConnectUtility::kRunning && m_sock) {
            m_sock->ShutdownSocket();
        }
        delete m_worker;
        m_worker = nullptr;
    }
    if (m_ssl) {
        SSL_shutdown(m_ssl);
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_ctx) {
        SSL_CTX_free(m_ctx);
        m_ctx = nullptr;
    }
    m_store = nullptr;
    // OpenSSL keeps its error queue per thread, not per connection. Entries left here could be
    // taken for a failure of the next connection driven by this thread.
    ERR_clear_error();
}

int VTXTcpConnect::CloseSocket()
{
    m_tcpConnected = false;
    // Runs while the descriptor is still open, since SSL_shutdown may write a closing alert to it.
    TearDownTLS();
    VT_LOG(5, "Success");
    if (m_sock) {
        m_sock->CloseSocket();
    }
    return 1;
}

int VTXTcpConnect::Established()
{
    // When the switch fails, the socket is closed and the connect state set to error, so that a
    // caller polling the state also learns of it and not only one that checks the return value.
    if (!m_sock->SetNonBlocking(true)) {
        VT_LOG(1, "SetNonBlocking() err : can not set unblock!!!");
        m_sock->CloseSocket();
        m_sock->SetConnectState(CONNECT_ERROR);
        return 0;
    }
    return 1;
}

// Answers 1 once the connection can carry data. For TLS, 0 covers both a handshake still running
// and one that failed; GetNonBlockConnectState tells these apart.
int VTXTcpConnect::Connect()
{
    if (!m_host || m_port == 0) {
        VT_LOG(1, "server name(%s) or port(%d) error", m_host ? m_host : "(null)", m_port);
        return 0;
    }
    // Remembers the finished TCP step, so that the repeated calls during a TLS handshake go
    // straight to ConnectBySSL instead of connecting the same descriptor again.
    if (!m_tcpConnected) {
        const int connected = IsIpAddress(m_host) ? m_sock->ConnectTo(m_host, m_port) : m_sock->ConnectByName(m_host, m_port);
        m_tcpConnected = connected != 0;
        if (!m_tcpConnected) {
            return 0;
        }
        if (m_socketType != SOCKET_TYPE_TLS) {
            return Established();
        }
    }
    if (m_socketType != SOCKET_TYPE_TLS) {
        return 1;
    }
    if (m_verifyFailed) {
        return 0;
    }
    return ConnectBySSL();
}

int VTXTcpConnect::ConnectBySSL()
{
    // Without a worker the handshake has either not begun or is past, and m_ssl, which outlives
    // the worker, tells which. A further Connect after a TLS attempt has answered 1 therefore ends
    // here and marks the connection failed.
    if (!m_worker) {
        if (m_ssl) {
            // The handshake of this descriptor is over; never start a second one on it.
            m_sock->SetConnectState(CONNECT_ERROR);
            return 0;
        }
        // A TLS layer that cannot be set up fails the attempt (connect state 3): without a
        // worker the connection would otherwise wait for a handshake that never starts.
        m_ctx = SSL_CTX_new(SSLv23_client_method());
        if (!m_ctx) {
            VT_LOG(1, " SSL_CTX_new error:%s\n", lastSSLError().c_str());
            m_sock->SetConnectState(CONNECT_ERROR);
            return 0;
        }
        if (m_store) {
            SSL_CTX_set_cert_store(m_ctx, m_store);
        }
        m_ssl = SSL_new(m_ctx);
        if (!m_ssl) {
            VT_LOG(1, " SSL_new error:%s\n", lastSSLError().c_str());
            m_sock->SetConnectState(CONNECT_ERROR);
            return 0;
        }
        if (SSL_set_fd(m_ssl, m_sock->GetSocket()) != 1) {
            VT_LOG(1, " SSL_set_fd error:%s\n", lastSSLError().c_str());
            m_sock->SetConnectState(CONNECT_ERROR);
            return 0;
        }
        // Lets SSL_write return after part of the message has gone out, which SendData accounts
        // for through m_sendRemaining.
        SSL_set_mode(m_ssl, SSL_MODE_ENABLE_PARTIAL_WRITE);
        // The server name extension carries host names only, not literal addresses.
        if (m_host && !IsIpAddress(m_host)) {
            SSL_set_tlsext_host_name(m_ssl, m_host);
        }
        RAND_poll();
        while (RAND_status() == 0) {
            const unsigned short noise = static_cast<unsigned short>(std::rand());
            RAND_seed(&noise, sizeof noise);
        }
        // From here until the worker reports an end, its thread is the one using m_ssl; the calls
        // in between look only at the worker's state and start time.
        m_worker = new SSLConnectUtility(m_ssl);
        m_worker->Start();
        return 0;
    }
    switch (m_worker->GetState()) {
    case SSLConnectUtility::kRunning:
        // At 30,000 ms the handshake may still go on, at 30,001 it has timed out. Only the connect
        // state changes here: the worker keeps running until TearDownTLS shuts the descriptor down
        // and joins it.
        if (VT_API_ELAPSED(m_worker->GetStartTime(), VT_API_GET_TIME()) >= kHandshakeTimeoutMs) {
            VT_LOG(1, " timeout\n");
            m_sock->SetConnectState(CONNECT_ERROR);
        }
        return 0;
    case SSLConnectUtility::kFailed:
        m_sock->SetConnectState(CONNECT_ERROR);
        VT_LOG(1, " connect failed socketerror:%d\n", m_sock->GetLastError());
        return 0;
    case SSLConnectUtility::kSucceeded:
        break;
    default:
        return 0;
    }
    VT_LOG(5, " connect successed\n");
    // Ends the worker before m_ssl is read below, so that from now on this thread alone uses it.
    delete m_worker;
    m_worker = nullptr;
    if (SSL_get_verify_result(m_ssl) == X509_V_OK) {
        m_sock->SetConnectState(CONNECT_CONNECTED);
        return Established();
    }
    if (Configuration::Instance().GetForceTrust() == 1) {
        VT_LOG(4, "CSSLSocket::ConnectBySSL connect error, please modify CA file");
        // The refusal is held in this flag rather than in the socket's connect state.
        // GetNonBlockConnectState turns it into CONNECT_ERROR, and it lasts until the next
        // CreateSocket.
        m_verifyFailed = true;
        return 0;
    }
    // This call adds a reference, which X509_free gives back once the names are copied into
    // strings. Without a certificate both texts stay empty.
    X509* certificate = SSL_get1_peer_certificate(m_ssl);
    const std::string subject = certificate ? nameText(X509_get_subject_name(certificate)) : std::string();
    const std::string issuer = certificate ? nameText(X509_get_issuer_name(certificate)) : std::string();
    if (certificate) {
        X509_free(certificate);
    }
    VT_LOG(4, "Cert info:\nSubject:\n%s\nissuer:\n%s\n", subject.c_str(), issuer.c_str());
    m_sock->SetConnectState(CONNECT_CONNECTED);
    return Established();
}

int VTXTcpConnect::SendData()
{
    VT_LOG(5, "%.*s", static_cast<int>(m_sendTotal), m_sendBuffer);
    // The bytes already sent: with a total of 40,000 and 23,616 remaining, sending resumes at
    // offset 16,384.
    const unsigned int offset = m_sendTotal - m_sendRemaining;
    int sent = 0;
    if (m_socketType == SOCKET_TYPE_TLS) {
        if (!m_ssl) {
            sent = -1;
        } else {
            // SSL_get_error also looks at the thread's error queue, so an old entry would turn a
            // mere "would block" into a failure.
            ERR_clear_error();
            sent = SSL_write(m_ssl, m_sendBuffer + offset, static_cast<int>(m_sendRemaining));
            if (sent <= 0) {
                const int error = SSL_get_error(m_ssl, sent);
                if (error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_READ) {
                    VT_LOG(1, "got EAGAIN form [%s:%d]", m_host ? m_host : "", m_port);
                    // The counters and buffer stay untouched, so the next call repeats the write
                    // with the same bytes and length, as OpenSSL requires after such a result.
                    return -2;
                }
                VT_LOG(1, " failed [%s] [%s:%d]", lastSSLError().c_str(), m_host ? m_host : "", m_port);
            }
        }
    } else {
        sent = m_sock->Send(m_sendBuffer + offset, static_cast<int>(m_sendRemaining));
        if (sent < 0) {
            const int error = m_sock->GetLastError();
            if (error == EAGAIN || error == EWOULDBLOCK) {
                VT_LOG(1, "got EAGAIN form [%s:%d]", m_host ? m_host : "", m_port);
                return -2;
            }
            VT_LOG(1, " failed [%s] [%s:%d]", std::strerror(error), m_host ? m_host : "", m_port);
        }
    }
    // On failure, or when nothing was accepted, the rest of the message is discarded and the
    // buffer counts as idle again.
    if (sent <= 0) {
        m_sendTotal = 0;
        m_sendRemaining = 0;
        m_sendIdle = true;
        std::memset(m_sendBuffer, 0, sizeof m_sendBuffer);
        return -1;
    }
    // A step may take only part: of 40,000 bytes, 16,384 sent leave 23,616 and the buffer stays
    // busy. The return value counts this step alone, so IsSendIdle is what shows that the message
    // is complete.
    m_sendRemaining -= static_cast<unsigned int>(sent);
    if (m_sendRemaining > 0) {
        VT_LOG(5, "Sending...");
        m_sendIdle = false;
    } else {
        VT_LOG(5, "Send Complete");
        m_sendTotal = 0;
        m_sendRemaining = 0;
        m_sendIdle = true;
        std::memset(m_sendBuffer, 0, sizeof m_sendBuffer);
    }
    return sent;
}

int VTXTcpConnect::RecvData(char** out)
{
    // The pointer handed out refers to this buffer, so its bytes last only until the next RecvData
    // or a HandleError that clears it. A full read leaves no terminating zero; go by the returned
    // count.
    std::memset(m_recvBuffer, 0, sizeof m_recvBuffer);
    int got = 0;
    if (m_socketType == SOCKET_TYPE_TLS) {
        if (!m_ssl) {
            errno = EBADF;
            got = -1;
        } else {
            // The TLS outcomes below are mapped to the conventions of recv: a count, 0 at the end
            // of the stream, or -1 with errno set.
            ERR_clear_error();
            got = SSL_read(m_ssl, m_recvBuffer, kRecvBufferSize);
            if (got <= 0) {
                const int error = SSL_get_error(m_ssl, got);
                if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
                    // Only some of a record: nothing to hand out yet.
                    errno = EAGAIN;
                    got = -1;
                } else if (error == SSL_ERROR_ZERO_RETURN || (error == SSL_ERROR_SYSCALL && errno == 0)) {
                    got = 0;
                } else {
                    // An errno of 0 or EAGAIN would make a broken TLS stream look like no error or
                    // a retry, so it is replaced by one that reads as a failure.
                    if (errno == 0 || errno == EAGAIN) {
                        errno = ECONNRESET;
                    }
                    got = -1;
                }
            }
        }
    } else {
        got = m_sock->Recv(m_recvBuffer, kRecvBufferSize, 0);
    }
    if (got > 0) {
        VT_LOG(5, "Received [%d] bytes.", got);
        if (out) {
            *out = m_recvBuffer;
        }
    } else {
        // Logging may change errno, which is part of this method's answer, so it is put back
        // afterwards.
        const int savedErrno = errno;
        if (got == 0) {
            VT_LOG(5, "half close.");
        } else {
            VT_LOG(1, "error");
        }
        if (out) {
            *out = nullptr;
        }
        errno = savedErrno;
    }
    return got;
}

int VTXTcpConnect::GetNonBlockConnectState()
{
    // The socket itself may still count as connected after a refused certificate, so the flag
    // takes precedence.
    if (m_verifyFailed) {
        return CONNECT_ERROR;
    }
    return VTXConnect::GetNonBlockConnectState();
}

int VTXTcpConnect::PendingData()
{
    // These bytes sit decrypted inside the SSL object and no longer make the descriptor readable,
    // so a caller that waits on the descriptor alone would leave them unread.
    return (m_socketType == SOCKET_TYPE_TLS && m_ssl) ? SSL_pending(m_ssl) : 0;
}

int VTXTcpConnect::Listen(int n)
{
    return m_sock ? m_sock->Listen(n) : 0;
}

VTXConnect* VTXTcpConnect::Accept(char** address, int* port)
{
    VTXSockImp* accepted = m_sock ? m_sock->Accept(address, port) : nullptr;
    if (!accepted) {
        return nullptr;
    }
    // The socket layer has no server side; an accepted socket is never handed out.
    delete accepted;
    return nullptr;
}

} // namespace VTBaseLib
