// The scripts' XMLHttpRequest ("ly.XMLHttpRequest"): open with a method and a URL, set request
// headers, send with an optional body, and hear once, on the main thread, when the answer is
// complete.
//
// Ownership: scripts make requests with `new` (autoreleased). Sending retains the request until
// its completion, so a request in flight outlives the frame; the completion releases it again,
// also when the transfer failed. Every send hands the HTTP client a request of its own (the
// client keeps its own reference), so a second open or send never touches one in flight.
// Main thread only; the transfer itself runs on the HTTP client's worker.
#pragma once

#include "base/Ref.h"

#include <cstddef>
#include <map>
#include <string>

struct lua_State;

namespace lyra {

namespace network {
class HttpClient;
class HttpRequest;
class HttpResponse;
} // namespace network

class LuaMinXmlHttpRequest : public Ref
{
public:
    // Response type 1: the body as a byte array; 4: set by open for ".json" URLs (text).
    static constexpr int kResponseTypeArrayBuffer = 1;
    static constexpr int kResponseTypeJson = 4;

    LuaMinXmlHttpRequest();
    ~LuaMinXmlHttpRequest() override;

    void open(const std::string& method, const std::string& url, bool async);
    // data: the body bytes (null: none); a body goes out only with the method "post"/"POST".
    void send(const std::string* data);
    // A second value for a field joins the first with a comma.
    void setRequestHeader(const std::string& field, const std::string& value);
    // Every response header as "field: value\n", in field order.
    std::string getAllResponseHeaders() const;
    // False when no response header has exactly that field.
    bool getResponseHeader(const std::string& field, std::string* value) const;

    int getResponseType() const { return _responseType; }
    void setResponseType(int type) { _responseType = type; }
    bool getWithCredentials() const { return _withCredentialsValue; }
    void setWithCredentials(bool value) { _withCredentialsValue = value; }
    unsigned int getTimeout() const { return _timeout; }
    void setTimeout(unsigned int timeout) { _timeout = timeout; }
    int getReadyState() const { return _readyState; }
    int getStatus() const { return _status; }
    const std::string& getStatusText() const { return _statusText; }
    // The body bytes of the last answer with code 200, zero bytes included.
    const std::string& getDataStr() const { return _data; }
    size_t getDataSize() const { return _dataSize; }
    const std::string& getUrl() const { return _url; }
    const std::string& getMethod() const { return _meth; }
    bool isAsync() const { return _isAsync; }
    network::HttpRequest* getHttpRequest() const { return _httpRequest; }

    // Reads a block of response header lines (separated by line feeds) into headers and the
    // status text: "field: value" lines replace earlier values of their field (value with its
    // leading blank and trailing carriage return); in other lines, a piece containing "HTTP"
    // makes the status text of the (at most two) pieces after it. Reads exactly len bytes,
    // zero bytes included.
    static void parseResponseHeaders(const char* bytes, size_t len, std::map<std::string, std::string>* headers,
                                     std::string* statusText);

private:
    // Puts a new HTTP request of the same type and URL in place of one already handed to
    // the client.
    void takeFreshRequest();
    void onResponse(network::HttpClient* client, network::HttpResponse* response);

    std::string _url;
    std::string _meth;
    std::string _data;
    size_t _dataSize = 0;
    int _readyState = 0;
    int _status = 0;
    std::string _statusText;
    int _responseType = 0;
    unsigned int _timeout = 0;
    bool _isAsync = true;
    network::HttpRequest* _httpRequest = nullptr;
    bool _requestSent = false;
    bool _withCredentialsValue = true;
    std::map<std::string, std::string> _httpHeader;
    std::map<std::string, std::string> _requestHeader;
};

// Registers "ly.XMLHttpRequest" (base "ly.Ref") with its properties and functions; 1.
int register_xml_http_request(lua_State* L);

} // namespace lyra
