#include "SSLConnectUtility.h"

#include "VTApi.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace VTBaseLib {

SSLConnectUtility::~SSLConnectUtility()
{
    // Stop joins a worker still in SSL_connect and one that has finished alike.
    Stop();
}

int SSLConnectUtility::Prepare()
{
    m_startTime = VT_API_GET_TIME();
    m_state = kRunning;
    return 0;
}

int SSLConnectUtility::Kernel()
{
    for (;;) {
        const int result = SSL_connect(m_ssl);
        if (result == 1) {
            m_state = kSucceeded;
            return -1;
        }
        const int error = SSL_get_error(m_ssl, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            // This thread's error queue is not read by anyone; leave it empty.
            ERR_clear_error();
            m_state = kFailed;
            return -1;
        }
    }
}

} // namespace VTBaseLib
