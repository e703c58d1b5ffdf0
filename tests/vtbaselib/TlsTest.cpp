// TLS sessions against a server on 127.0.0.1 that the test runs with a self-signed
// certificate it makes itself: the handshake on its worker, data both ways, the force-trust
// setting, a server that is not speaking TLS, and a handshake that stalls past its limit
// while the driving thread keeps going and closing stays bounded.
#include <gtest/gtest.h>

#include "BaseLib/Configuration.h"
#include "BaseLib/VTXProxy.h"
#include "BaseLib/VTXSession.h"
#include "NetTestSupport.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <string>
#include <thread>

using namespace VTBaseLib;
using namespace vtbaselib::test;

namespace {

// A P-256 key and a self-signed certificate for CN=lyra-test-server, valid for a day.
struct SelfSigned
{
    SelfSigned()
    {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        // The version field counts from zero, so 2 means X.509 version 3.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        // Both times are offsets in seconds from now: valid at once, and for 86,400 s.
        X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
        X509_set_pubkey(cert, key);
        // This pointer belongs to the certificate and must not be freed; the entry is added to the
        // subject in place.
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("lyra-test-server"),
                                   -1, -1, 0);
        // Issuer and subject are the same name, which makes the certificate self-signed.
        X509_set_issuer_name(cert, name);
        // Signing comes last because the signature covers the fields set above; a later change
        // would invalidate it.
        X509_sign(cert, key, EVP_sha256());
    }
    ~SelfSigned()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
};

// Accepts one connection and serves it on its own thread as the scenario says.
class TlsServer
{
public:
    enum class Mode
    {
        Echo,     // TLS: answers each read with "pong:" + the bytes
        Garbage,  // plain text instead of a handshake, then close
        Silent    // accepts TCP and never answers
    };

    explicit TlsServer(Mode mode) : m_mode(mode)
    {
        m_ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate(m_ctx, m_certificate.cert);
        SSL_CTX_use_PrivateKey(m_ctx, m_certificate.key);
        // Started last, since serve() uses the listener and the context with its certificate and
        // key.
        m_thread = std::thread([this] { serve(); });
    }
    ~TlsServer()
    {
        // The order matters: the flag ends the serving loops, the join waits for the thread to
        // leave them, and only then may the context it uses be freed.
        m_stop = true;
        m_thread.join();
        SSL_CTX_free(m_ctx);
    }
    unsigned short port() const { return m_listener.port(); }

private:
    void serve()
    {
        // Waits 10,000 ms at most, so the destructor's join also ends when no client connects.
        const int fd = m_listener.accept(10000);
        if (fd < 0) {
            return;
        }
        if (m_mode == Mode::Garbage) {
            writeAll(fd, "HTTP/1.1 400 Bad Request\r\n\r\n");
            close(fd);
            return;
        }
        if (m_mode == Mode::Silent) {
            // Holds the connection open without a byte until the server is destroyed, so the
            // client sees neither an answer nor a close.
            while (!m_stop) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            close(fd);
            return;
        }
        SSL* ssl = SSL_new(m_ctx);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1) {
            // 50,000 microseconds: SSL_read returns at least that often when no data comes, and
            // the loop can look at m_stop. It is set after SSL_accept so that it does not cut the
            // handshake short.
            timeval timeout{0, 50000};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
            char buffer[4096];
            while (!m_stop) {
                const int got = SSL_read(ssl, buffer, sizeof buffer);
                if (got > 0) {
                    // The prefix goes before each read, not each message: a long message arrives
                    // in several reads of at most 4,096 bytes and gets several prefixes.
                    const std::string reply = "pong:" + std::string(buffer, static_cast<size_t>(got));
                    SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
                } else if (SSL_get_error(ssl, got) != SSL_ERROR_WANT_READ && errno != EAGAIN) {
                    break;
                }
            }
            SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        close(fd);
    }

    Mode m_mode;
    SelfSigned m_certificate;
    Listener m_listener;
    SSL_CTX* m_ctx = nullptr;
    // Written by the destructor's thread and read by the serving thread, hence atomic.
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct Events
{
    // Records the type of each event in order of arrival. The cast to the data event is valid only
    // after the type check, and the bytes are appended, so a reply split over several events still
    // reads as one string.
    void onEvent(NetEventDispatcher&, VTXEvent& event)
    {
        types.push_back(event.GetEventType());
        if (event.GetEventType() == PROXY_EVENT_DATA_RECEIVED) {
            auto& data = static_cast<VTXProxyEventReceiveData&>(event);
            received.append(reinterpret_cast<const char*>(data.GetData()), static_cast<size_t>(data.GetSize()));
        }
        if (event.GetEventType() == PROXY_EVENT_IO_ERROR) {
            ++errors;
        }
    }
    int count(int type) const
    {
        int n = 0;
        for (int t : types) {
            n += t == type ? 1 : 0;
        }
        return n;
    }
    std::vector<int> types;
    std::string received;
    int errors = 0;
};

class TlsTest : public ::testing::Test
{
protected:
    void SetUp() override { LogRecorder::instance().clear(); }
    // The setting belongs to a shared instance and would otherwise carry over into the next test.
    void TearDown() override { Configuration::Instance().SetForceTrust(0); }

    void connect(unsigned short port)
    {
        proxy.reset(VTXProxy::GetSocketProxy("127.0.0.1", port, true));
        // Listeners are added before BeginConnect so that no early event is missed. A type left
        // out of this list would not show up in the recorded events.
        for (int type : {0, 1, 2, 4, 5}) {
            proxy->AddListener(type, Delegate::FromMember(&events, &Events::onEvent));
        }
        ASSERT_TRUE(proxy->BeginConnect());
    }
    bool updateUntil(const std::function<bool()>& done, int timeoutMs = 10000)
    {
        // The connection advances, and its events are delivered, through Update on the test's own
        // thread, so a condition on the events needs this pump to come true.
        return pumpUntil([this] { proxy->Update(); }, done, timeoutMs);
    }

    // Declared before the proxy and so destroyed after it: the proxy's delegates point to this
    // object.
    Events events;
    std::unique_ptr<VTXProxy> proxy;
};

TEST_F(TlsTest, HandshakeAcceptsTheUnverifiedCertificateAndCarriesData)
{
    TlsServer server(TlsServer::Mode::Echo);
    connect(server.port());
    ASSERT_TRUE(updateUntil([&] { return !events.types.empty(); }));
    ASSERT_EQ(PROXY_EVENT_CONNECTED, events.types[0]);
    EXPECT_TRUE(LogRecorder::instance().contains(" connect successed"));
    EXPECT_TRUE(LogRecorder::instance().contains("Cert info:\nSubject:\nCN=lyra-test-server\nissuer:\nCN=lyra-test-server"));

    proxy->BeginSend("ping", 4);
    // The whole reply must match, so the wait goes on if only part of "pong:ping" has arrived.
    ASSERT_TRUE(updateUntil([&] { return events.received == "pong:ping"; }));
    EXPECT_EQ(1, events.count(PROXY_EVENT_SEND_COMPLETE));

    const std::string big(50000, 'q');
    proxy->BeginSend(big.data(), static_cast<unsigned int>(big.size()));
    // 9 bytes are the earlier "pong:ping" and 5 the first new prefix. The server needs at least 13
    // reads for 50,000 bytes, each adding a prefix, so the exact total depends on the reads and
    // only a lower bound is tested.
    ASSERT_TRUE(updateUntil([&] { return events.received.size() >= 9 + 5 + big.size(); }));
    EXPECT_EQ(0, events.errors);
}

TEST_F(TlsTest, ForceTrustRefusesTheUnverifiedCertificate)
{
    // Set before the connection starts, so it is in force when the certificate is judged.
    Configuration::Instance().SetForceTrust(1);
    TlsServer server(TlsServer::Mode::Echo);
    connect(server.port());
    ASSERT_TRUE(updateUntil([&] { return !events.types.empty(); }));
    // The comparison of the whole list also shows that no connected event came before the error.
    EXPECT_EQ(std::vector<int>{PROXY_EVENT_IO_ERROR}, events.types);
    EXPECT_TRUE(LogRecorder::instance().contains("CSSLSocket::ConnectBySSL connect error, please modify CA file"));
}

TEST_F(TlsTest, ServerThatDoesNotSpeakTlsFailsTheHandshake)
{
    TlsServer server(TlsServer::Mode::Garbage);
    connect(server.port());
    ASSERT_TRUE(updateUntil([&] { return !events.types.empty(); }));
    EXPECT_EQ(std::vector<int>{PROXY_EVENT_IO_ERROR}, events.types);
    EXPECT_TRUE(LogRecorder::instance().contains(" connect failed socketerror:"));
    // The error was reported by an earlier Update; this further step closes the session and takes
    // it back to idle.
    proxy->Update();
    EXPECT_EQ(SESSION_IDLE, static_cast<VTXProxyNone*>(proxy.get())->GetSession()->GetState());
}

TEST_F(TlsTest, StalledHandshakeEndsAfterItsLimitAndClosingIsBounded)
{
    // Created before the connection starts, so the handshake limit is measured on the clock the
    // test moves.
    FakeClock clock;
    TlsServer server(TlsServer::Mode::Silent);
    connect(server.port());
    // Connected over TCP, the worker waits for the server's answer.
    ASSERT_TRUE(updateUntil([&] {
        return LogRecorder::instance().contains("connect Success") &&
               static_cast<VTXProxyNone*>(proxy.get())->GetSession()->GetState() == SESSION_INIT;
    }));
    // Further steps with the server silent: the handshake must stay pending without any event
    // while Update keeps returning.
    for (int i = 0; i < 5; ++i) {
        proxy->Update();
    }
    EXPECT_TRUE(events.types.empty());
    clock.advance(30000);
    proxy->Update();
    EXPECT_TRUE(events.types.empty()) << "30,000 ms are not yet the limit";
    // The limit is exclusive, as for the TCP connect: 30,000 ms pass and 30,001 give the error.
    clock.advance(1);
    // Real time, not the fake clock, because the question is how long the calls below truly hold
    // up the caller.
    const auto start = std::chrono::steady_clock::now();
    proxy->Update();
    EXPECT_EQ(std::vector<int>{PROXY_EVENT_IO_ERROR}, events.types);
    EXPECT_TRUE(LogRecorder::instance().contains(" timeout"));
    // The error step closes the connection with the worker still blocked in the handshake.
    proxy->Update();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(SESSION_IDLE, static_cast<VTXProxyNone*>(proxy.get())->GetSession()->GetState());
}

TEST_F(TlsTest, DestroyingTheProxyDuringTheHandshakeIsBounded)
{
    TlsServer server(TlsServer::Mode::Silent);
    connect(server.port());
    ASSERT_TRUE(updateUntil([&] { return LogRecorder::instance().contains("connect Success"); }));
    // Steps past the TCP connect, so that the handshake is under way when the proxy is destroyed.
    for (int i = 0; i < 3; ++i) {
        proxy->Update();
    }
    const auto start = std::chrono::steady_clock::now();
    // The silent server lives until the end of the test, so the peer does nothing to end the
    // handshake; the proxy's own closing must finish within the 3 seconds.
    proxy.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

} // namespace
