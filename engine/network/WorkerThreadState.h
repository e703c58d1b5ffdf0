// What a network worker thread gives back before it hands over a result.
//
// libcrypto keeps some state for each thread alone (its error queue, its random generators),
// made on the thread's first transfer and freed only when the thread ends or says it is done.
// A process may end the moment it has the result it waited for, while the worker that posted
// it is still running (on the next request, or on its way out): state left then is reachable
// from nowhere and the process ends with it unfreed. So a worker gives it back after every
// transfer, before the result leaves the thread; the next transfer makes it again.
#pragma once

#include <openssl/crypto.h>

namespace lyra::network::detail {

inline void releaseWorkerCryptoState()
{
    OPENSSL_thread_stop();
}

} // namespace lyra::network::detail
