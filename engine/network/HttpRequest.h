// One HTTP request for HttpClient: what to send and whom to call with the answer.
#pragma once

#include "base/Ref.h"

#include <functional>
#include <string>
#include <vector>

namespace lyra::network {

class HttpClient;
class HttpResponse;

using SEL_HttpResponse = void (Ref::*)(HttpClient* client, HttpResponse* response);
#define lyhttpresponse_selector(_SELECTOR) static_cast<::lyra::network::SEL_HttpResponse>(&_SELECTOR)
using ccHttpRequestCallback = std::function<void(HttpClient* client, HttpResponse* response)>;

class HttpRequest : public Ref
{
public:
    enum class Type
    {
        GET = 0,
        POST = 1,
        PUT = 2,
        DELETE = 3,
        UNKNOWN = 4,
    };

    HttpRequest() = default;
    // Releases the callback target.
    ~HttpRequest() override;

    void setRequestType(Type type) { _requestType = type; }
    Type getRequestType() const { return _requestType; }

    void setUrl(const std::string& url) { _url = url; }
    const std::string& getUrl() const { return _url; }

    // Copies `len` bytes; a null pointer or zero length empties the body.
    void setRequestData(const char* buffer, size_t len);
    // Null when the body is empty.
    char* getRequestData();
    ssize_t getRequestDataSize() const { return static_cast<ssize_t>(_requestData.size()); }

    void setTag(const std::string& tag) { _tag = tag; }
    const std::string& getTag() const { return _tag; }

    void setUserData(void* userData) { _userData = userData; }
    void* getUserData() const { return _userData; }

    // Retains the new target (and releases the old one).
    void setResponseCallback(Ref* target, SEL_HttpResponse selector);
    // Used instead of target and selector when set.
    void setResponseCallback(const ccHttpRequestCallback& callback) { _callback = callback; }
    Ref* getTarget() const { return _pTarget; }
    SEL_HttpResponse getSelector() const { return _pSelector; }
    const ccHttpRequestCallback& getCallback() const { return _callback; }

    // Each a whole header line ("Name: value"), sent in this order.
    void setHeaders(const std::vector<std::string>& headers) { _headers = headers; }
    const std::vector<std::string>& getHeaders() const { return _headers; }

protected:
    Type _requestType = Type::UNKNOWN;
    std::string _url;
    std::vector<char> _requestData;
    std::string _tag;
    Ref* _pTarget = nullptr;
    SEL_HttpResponse _pSelector = nullptr;
    ccHttpRequestCallback _callback;
    void* _userData = nullptr;
    std::vector<std::string> _headers;
};

} // namespace lyra::network
