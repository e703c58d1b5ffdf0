// Sockets of libcurl transfers opened close-on-exec: libcurl's own are not, and a child
// process started while a transfer runs would otherwise keep its connection open.
#pragma once

#include <curl/curl.h>

#include <sys/socket.h>

namespace lyra::network::detail {

inline curl_socket_t openCloseOnExecSocket(void*, curlsocktype, curl_sockaddr* address)
{
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    return fd < 0 ? CURL_SOCKET_BAD : fd;
}

// Makes every connection of the handle's transfers close-on-exec.
inline void openSocketsCloseOnExec(CURL* curl)
{
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, openCloseOnExecSocket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, nullptr);
}

} // namespace lyra::network::detail
