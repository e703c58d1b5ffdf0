// Whom the game's HTTP transfers trust: a server whose certificate chains to the system's
// certificate store and names the host asked for. Anyone on the network path could otherwise
// hand the client other resources and scripts.
//
// A development server with a certificate of its own is trusted only when the environment
// names that certificate (a PEM file) under kTrustedCertificatesKey; the system's store stays
// trusted beside it. Nothing else turns the checks off.
#pragma once

#include <curl/curl.h>

#include <cstdlib>

namespace lyra::network::detail {

constexpr char kTrustedCertificatesKey[] = "LYRA_TRUSTED_CERTIFICATES";

// Sets peer and host-name verification on the handle, and the extra certificates the
// environment names at this moment.
inline void verifyTlsPeers(CURL* curl)
{
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    const char* extra = std::getenv(kTrustedCertificatesKey);
    if (extra && *extra) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, extra);
    }
}

} // namespace lyra::network::detail
