// The TLS handshake worker: runs SSL_connect on its own thread over the blocking
// descriptor. The driving thread reads only the state and the start time. Deleting a
// running worker joins it; shut the descriptor down first so that the handshake returns.
#pragma once

#include "Thread.h"

#include <atomic>
#include <cstdint>

typedef struct ssl_st SSL;

namespace VTBaseLib {

class SSLConnectUtility : public Thread
{
public:
    enum State
    {
        kNotStarted = 0,
        kRunning = 1,
        kSucceeded = 2,
        kFailed = 3
    };

    explicit SSLConnectUtility(SSL* ssl) : m_ssl(ssl) {}
    ~SSLConnectUtility() override;

    int Prepare() override;
    int Kernel() override;
    int Finish() override { return 0; }

    int GetState() const { return m_state.load(); }
    uint64_t GetStartTime() const { return m_startTime.load(); }

private:
    std::atomic<uint64_t> m_startTime{0};
    std::atomic<int> m_state{kNotStarted};
    SSL* m_ssl;
};

} // namespace VTBaseLib
