/*
 * Sends a purchase receipt to the payment server as a POST form and settles it when the answer
 * comes. The request is the record of what was sent: the completion handler reads the receipt back
 * out of the answered request's body, so no member has to remember it between the two calls. An
 * accepted receipt is removed from its stored copies, and another code becomes a dialog with a
 * text from the scripts.
 */
#include "network/CHttpAppPay.h"

#include "base/RefGuard.h"
#include "base/UserDefault.h"
#include "crypto/MD5.h"
#include "network/HttpClient.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "network/InAppPurchaseManager.h"
#include "network/ScriptText.h"

#include <json/json.h>

using lyra::network::HttpClient;
using lyra::network::HttpRequest;
using lyra::network::HttpResponse;

namespace app_pay_detail {

CHttpAppPay* g_appPay = nullptr;

// The "receipt" field of a verification body as sent (the text between "receipt=" and the
// next '&').
std::string receiptOf(HttpRequest* request)
{
    if (!request || !request->getRequestData()) {
        return std::string();
    }
    const std::string body(request->getRequestData(), static_cast<size_t>(request->getRequestDataSize()));
    const std::string prefix = "receipt=";
    // The receipt must stay the first field of the body that sendAppPayRequest builds; behind
    // another field it would not be found here, and the stored copy would never be cleared.
    if (body.compare(0, prefix.size(), prefix) != 0) {
        return std::string();
    }
    // For "receipt=AB&appid=7" the '&' is at 10 and the prefix is 8 long, so two characters, "AB",
    // are taken.
    const size_t end = body.find('&', prefix.size());
    return body.substr(prefix.size(), end == std::string::npos ? std::string::npos : end - prefix.size());
}

} // namespace app_pay_detail

CHttpAppPay* CHttpAppPay::GetHttpAppPay()
{
    if (!app_pay_detail::g_appPay) {
        app_pay_detail::g_appPay = new CHttpAppPay();
    }
    return app_pay_detail::g_appPay;
}

void CHttpAppPay::sendAppPayRequest(std::string serial, std::string server, std::string user, std::string verify,
                                    std::string receipt)
{
    const std::string url = script_text::callOrEmpty("G_GetConfig", "payaddres");
    const std::string appid = script_text::callOrEmpty("G_Get_AppID");
    const std::string key = MD5(appid + serial + server + user + verify).md5();
    // Built to its full length: a long receipt is never cut.
    const std::string body = "receipt=" + receipt + "&appid=" + appid + "&ordersn=" + serial + "&server=" + server +
                             "&user=" + user + "&sandbox=0&key=" + key;
    auto* request = new HttpRequest();
    request->setUrl(url);
    request->setRequestType(HttpRequest::Type::POST);
    request->setResponseCallback(this, lyhttpresponse_selector(CHttpAppPay::RequestAppPayCompleted));
    request->setRequestData(body.data(), body.size());
    HttpClient::getInstance()->send(request);
    request->release();
}

void CHttpAppPay::RequestAppPayCompleted(HttpClient*, HttpResponse* response)
{
    if (!response || !response->isSucceed() || response->getResponseData()->empty()) {
        return;
    }
    lyra::RefGuard guard(this);
    const std::vector<char>* data = response->getResponseData();
    const std::string body(data->begin(), data->end());
    // -1 also goes to GetErrorString, for a body that is no JSON object or an errorcode that is no
    // integer. A missing errorcode counts as 0, which is not an accepted code either.
    int errorcode = -1;
    Json::Value root;
    Json::Reader reader;
    try {
        if (reader.parse(body, root, true) && root.isObject()) {
            const Json::Value& value = root["errorcode"];
            if (value.isNull()) {
                errorcode = 0;
            } else if (value.isNumeric() && value.isInt()) {
                errorcode = value.asInt();
            }
        }
    } catch (const std::exception&) {
        errorcode = -1;
    }
    if (errorcode == 1 || errorcode == 100201) {
        // The server has the purchase: the stored copy of this receipt has done its work.
        const std::string receipt = app_pay_detail::receiptOf(response->getHttpRequest());
        iapReceiptTaken(receipt);
        lyra::UserDefault* defaults = lyra::UserDefault::getInstance();
        // Another purchase may have stored its own receipt while this request was under way;
        // comparing first keeps that one.
        if (!receipt.empty() && defaults->getStringForKey("iap_last_receipt") == receipt) {
            defaults->setStringForKey("iap_last_receipt", "");
            defaults->flush();
        }
        return;
    }
    const std::string text = script_text::callOrEmpty("GetErrorString", errorcode);
    if (!text.empty()) {
        script_text::callNoResult("msg_confirm_dialog", text.c_str());
    }
}
