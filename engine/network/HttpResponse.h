// The answer to one HttpRequest, filled on the client's worker and read on the main thread.
#pragma once

#include "base/Ref.h"
#include "network/HttpRequest.h"

#include <string>
#include <vector>

namespace lyra::network {

class HttpResponse : public Ref
{
public:
    // Retains the request.
    explicit HttpResponse(HttpRequest* request);
    // Releases the request.
    ~HttpResponse() override;

    HttpRequest* getHttpRequest() const { return _pHttpRequest; }
    bool isSucceed() const { return _succeed; }
    std::vector<char>* getResponseData() { return &_responseData; }
    std::vector<char>* getResponseHeader() { return &_responseHeader; }
    int getResponseCode() const { return _responseCode; }
    const char* getErrorBuffer() const { return _errorBuffer.c_str(); }

    void setSucceed(bool value) { _succeed = value; }
    void setResponseData(const std::vector<char>& data) { _responseData = data; }
    void setResponseHeader(const std::vector<char>& data) { _responseHeader = data; }
    void setResponseCode(int value) { _responseCode = value; }
    void setErrorBuffer(const char* value) { _errorBuffer = value ? value : ""; }

private:
    friend class HttpClient;
    struct AdoptRequest
    {
    };
    // Takes over a reference the caller already holds, without touching the count: the
    // client's worker must not change counts the main thread may change at the same time.
    HttpResponse(HttpRequest* request, AdoptRequest);

    HttpRequest* _pHttpRequest;
    bool _succeed = false;
    std::vector<char> _responseData;
    std::vector<char> _responseHeader;
    int _responseCode = -1;
    std::string _errorBuffer;
};

} // namespace lyra::network
