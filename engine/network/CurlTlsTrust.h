// Whom the game's HTTP transfers trust: a server whose certificate chains to the system's
// certificate store and names the host asked for. Anyone on the network path could otherwise
// hand the client other resources and scripts.
//
// Redirects never leave TLS: a transfer that began on https:// follows them only to https://
// addresses, so what was asked over TLS (a password in a query) is never sent in the clear and
// a plain answer never passes for one that came over TLS.
//
// A development server with a certificate of its own is trusted only when the environment
// names that certificate (a PEM file) under kTrustedCertificatesKey; the system's store stays
// trusted beside it. Nothing else turns the checks off.
#pragma once

#include <curl/curl.h>

#include <cstdlib>
#include <string>

namespace lyra::network::detail {

constexpr char kTrustedCertificatesKey[] = "LYRA_TRUSTED_CERTIFICATES";

// The most redirects one transfer follows.
constexpr long kMaxRedirects = 20;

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

// The scheme curl will use for the address (lower case), or empty when it cannot tell.
inline std::string schemeOf(const char* url)
{
    std::string scheme;
    CURLU* parsed = curl_url();
    if (!parsed) {
        return scheme;
    }
    // An address without a scheme is guessed the way a transfer of it would be.
    if (curl_url_set(parsed, CURLUPART_URL, url ? url : "", CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
        char* text = nullptr;
        if (curl_url_get(parsed, CURLUPART_SCHEME, &text, 0) == CURLUE_OK && text) {
            scheme = text;
            for (char& c : scheme) {
                if (c >= 'A' && c <= 'Z') {
                    c = static_cast<char>(c - 'A' + 'a');
                }
            }
        }
        curl_free(text);
    }
    curl_url_cleanup(parsed);
    return scheme;
}

// Lets the handle follow at most kMaxRedirects redirects, to HTTPS only when `url` (the
// handle's address) is not plain HTTP; false when the handle refuses the options. libcurl
// would otherwise follow a server that redirects to itself until the time-out, asking again
// as fast as it answers.
inline bool followRedirectsKeepingTls(CURL* curl, const char* url)
{
    const bool plain = schemeOf(url) == "http";
#if LIBCURL_VERSION_NUM >= 0x075500
    const CURLcode limited = curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, plain ? "http,https" : "https");
#else
    const CURLcode limited = curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS,
                                              plain ? (CURLPROTO_HTTP | CURLPROTO_HTTPS) : CURLPROTO_HTTPS);
#endif
    return limited == CURLE_OK && curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
}

} // namespace lyra::network::detail
