// The payment server's client: sends a purchase receipt, signed, for verification and
// crediting. A layer only to be a reference-counted target: each request holds a reference
// until its reply has been handled. One process-wide instance, never destroyed.
#pragma once

#include "2d/Layer.h"

#include <string>

namespace lyra::network {
class HttpClient;
class HttpResponse;
} // namespace lyra::network

class CHttpAppPay : public lyra::Layer
{
public:
    static CHttpAppPay* GetHttpAppPay();

    // POSTs receipt, appid (G_Get_AppID), order serial, server, user, sandbox 0 and the key
    // (the digest of appid, serial, server, user and verify) to G_GetConfig("payaddres").
    void sendAppPayRequest(std::string serial, std::string server, std::string user, std::string verify,
                           std::string receipt);

    // errorcode 1 or 100201: accepted, and the stored receipt it carried (the user defaults'
    // and its own kept copy) is no longer needed.
    // Another code: the scripts' text for it in msg_confirm_dialog. No reply: nothing, and the
    // stored receipt stays for a later re-send.
    void RequestAppPayCompleted(lyra::network::HttpClient* client, lyra::network::HttpResponse* response);

    CHttpAppPay() = default;
};
