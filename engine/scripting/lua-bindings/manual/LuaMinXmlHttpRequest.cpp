/*
 * Gives Lua scripts an XMLHttpRequest-style object on top of the engine's HttpClient. A script
 * creates the object, registers a handler, calls open and then send. The client later calls
 * onResponse, which stores status line, headers and body in the object and raises a COMMON_EVENT
 * for the handler. The result does not travel with the event: the handler reads it back through
 * the object's properties. The object owns one HttpRequest, swaps it for a fresh one once it has
 * been sent, and holds a reference to itself from send until the completion.
 */
#include "scripting/lua-bindings/manual/LuaMinXmlHttpRequest.h"

#include "base/ScriptSupport.h"
#include "network/HttpClient.h"
#include "network/HttpRequest.h"
#include "network/HttpResponse.h"
#include "scripting/lua-bindings/auto/lua_binding_frame.h"
#include "scripting/lua-bindings/manual/LuaBasicConversions.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "scripting/lua-bindings/manual/LuaValue.h"
#include "scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "scripting/lua-bindings/manual/tolua_fix.h"

#include <algorithm>
#include <typeinfo>
#include <vector>

namespace lyra {

namespace xhr_detail {

// Just these two spellings count: "Post" makes open choose GET and makes send leave the body out.
bool isPostMethod(const std::string& method)
{
    return method == "post" || method == "POST";
}

// The text of a string or number argument; empty for anything else or a missing one.
std::string textArgument(lua_State* L, int index)
{
    // The top is checked first because an index above it is not a valid stack slot to convert.
    // lua_isstring also accepts numbers, so 42 comes out as "42".
    if (index > lua_gettop(L) || !lua_isstring(L, index)) {
        return std::string();
    }
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    // Built with the length, so zero bytes inside a Lua string are kept.
    return std::string(text, length);
}

// The object a binding was called on. Callers must test for null before they use it: property
// accessors then return no value, methods refuse the call.
LuaMinXmlHttpRequest* self(lua_State* L)
{
    return lyra_binding_self<LuaMinXmlHttpRequest>(L, "ly.XMLHttpRequest");
}

} // namespace xhr_detail

// The new request comes with one reference, which this object owns until takeFreshRequest or the
// destructor releases it.
LuaMinXmlHttpRequest::LuaMinXmlHttpRequest() : _httpRequest(new network::HttpRequest())
{
}

LuaMinXmlHttpRequest::~LuaMinXmlHttpRequest()
{
    if (_httpRequest) {
        _httpRequest->release();
        _httpRequest = nullptr;
    }
}

// Makes sure that _httpRequest is one the client has not been given yet. open and send both call
// this before they change the request, so an exchange still under way keeps the type, URL and body
// it was sent with. Before the first send it does nothing.
void LuaMinXmlHttpRequest::takeFreshRequest()
{
    if (!_requestSent) {
        return;
    }
    // Type and URL are carried over so that a second send without a new open repeats the same
    // address. Body and headers are not: send supplies both again.
    auto* fresh = new network::HttpRequest();
    fresh->setRequestType(_httpRequest->getRequestType());
    fresh->setUrl(_httpRequest->getUrl());
    network::HttpRequest* old = _httpRequest;
    _httpRequest = fresh;
    _requestSent = false;
    // Drops this object's reference last, after the type and URL have been read from the old
    // request.
    old->release();
}

// Prepares an exchange without starting it. Request headers set earlier stay in place; what the
// previous answer left behind is cleared. Any method other than the two POST spellings becomes
// GET.
void LuaMinXmlHttpRequest::open(const std::string& method, const std::string& url, bool async)
{
    takeFreshRequest();
    _url = url;
    _meth = method;
    _readyState = 1;
    _isAsync = async;
    // A new exchange starts empty: what the last one brought must not leak into this one.
    _data.clear();
    _dataSize = 0;
    _status = 0;
    _statusText.clear();
    _httpHeader.clear();
    const std::string suffix = ".json";
    // The URL must end in ".json" and be longer than that: "a.json" (6 characters, compared from
    // position 1) matches, "a.json?v=1" does not. Without a match the response type keeps its
    // earlier value.
    if (_url.size() > suffix.size() && _url.compare(_url.size() - suffix.size(), suffix.size(), suffix) == 0) {
        _responseType = kResponseTypeJson;
    }
    _httpRequest->setRequestType(xhr_detail::isPostMethod(_meth) ? network::HttpRequest::Type::POST
                                                                 : network::HttpRequest::Type::GET);
    _httpRequest->setUrl(_url);
}

// Completes the request and hands it to the client; the answer arrives later in onResponse. data
// may be null or empty for no body, and is ignored unless the method is POST.
void LuaMinXmlHttpRequest::send(const std::string* data)
{
    takeFreshRequest();
    if (data != nullptr && !data->empty() && xhr_detail::isPostMethod(_meth)) {
        _httpRequest->setRequestData(data->data(), data->size());
    }
    // Applied at each send, since a fresh request starts without the headers collected in
    // _requestHeader. A pair such as Accept and text/plain becomes the line "Accept: text/plain".
    if (!_requestHeader.empty()) {
        std::vector<std::string> lines;
        lines.reserve(_requestHeader.size());
        for (const auto& header : _requestHeader) {
            lines.push_back(header.first + ": " + header.second);
        }
        _httpRequest->setHeaders(lines);
    }
    // The callback captures a bare this, so it depends on the retain below: without it, Lua could
    // collect the object before the answer comes and the callback would run on a destroyed one.
    _httpRequest->setResponseCallback(
        [this](network::HttpClient* client, network::HttpResponse* response) { onResponse(client, response); });
    // Held until the completion, which releases it whatever the outcome.
    retain();
    // Set before the hand-over, so that a later open or send takes a new request instead of
    // changing this one.
    _requestSent = true;
    network::HttpClient::getInstance()->send(_httpRequest);
}

// A repeated field is joined, not replaced: "a" and then "b" for the same field gives "a,b". The
// field must be spelled exactly the same to be found.
void LuaMinXmlHttpRequest::setRequestHeader(const std::string& field, const std::string& value)
{
    auto found = _requestHeader.find(field);
    if (found != _requestHeader.end()) {
        found->second += "," + value;
    } else {
        _requestHeader[field] = value;
    }
}

// One line per header, in the map's sorted order of field names rather than the order of arrival.
// Empty when no headers came.
std::string LuaMinXmlHttpRequest::getAllResponseHeaders() const
{
    std::string all;
    for (const auto& header : _httpHeader) {
        all += header.first + ": " + header.second + "\n";
    }
    return all;
}

// The field must match the received spelling, upper and lower case included. When it is missing,
// value is left untouched.
bool LuaMinXmlHttpRequest::getResponseHeader(const std::string& field, std::string* value) const
{
    auto found = _httpHeader.find(field);
    if (found == _httpHeader.end()) {
        return false;
    }
    *value = found->second;
    return true;
}

// Splits the raw header block at line feeds. A line with a colon becomes a header, cut at the
// first colon; any other line is searched for a status. Entries are added to what the map holds,
// and a repeated field keeps its last value, as statusText keeps the last status line.
void LuaMinXmlHttpRequest::parseResponseHeaders(const char* bytes, size_t len,
                                                std::map<std::string, std::string>* headers,
                                                std::string* statusText)
{
    if (bytes == nullptr) {
        return;
    }
    size_t start = 0;
    while (start < len) {
        size_t end = start;
        while (end < len && bytes[end] != '\n') {
            ++end;
        }
        const std::string line(bytes + start, end - start);
        // Steps over the line feed. For a last line without one, end equals len, so start passes
        // len and the loop stops.
        start = end + 1;
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            (*headers)[line.substr(0, colon)] = line.substr(colon + 1);
            continue;
        }
        std::vector<std::string> pieces;
        size_t from = 0;
        // The comparison includes size() so that an empty line, or one ending in a blank, still
        // gives a final empty piece. After it, from is size() + 1 and the loop ends.
        while (from <= line.size()) {
            size_t blank = line.find(' ', from);
            if (blank == std::string::npos) {
                blank = line.size();
            }
            pieces.push_back(line.substr(from, blank - from));
            from = blank + 1;
        }
        // The text is made of up to two pieces after the one containing "HTTP": "HTTP/1.1 200 OK"
        // gives "200 OK", "HTTP/1.1 204" gives "204", and "HTTP/1.1" alone gives an empty text.
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (pieces[i].find("HTTP") == std::string::npos) {
                continue;
            }
            // A status line cut short gives what it has, never a piece past its end.
            std::string text;
            if (i + 1 < pieces.size()) {
                text = pieces[i + 1];
            }
            if (i + 2 < pieces.size()) {
                text += " " + pieces[i + 2];
            }
            *statusText = text;
        }
    }
}

// Runs once for each completed send. The fields are filled before the handler is called, because
// the handler reads them from the object.
void LuaMinXmlHttpRequest::onResponse(network::HttpClient*, network::HttpResponse* response)
{
    // Whatever the outcome, the status line and headers that came are the scripts' to read: the
    // client counts an answer outside 200 to 299 (a 404) as a failed transfer, yet it is an
    // answer, with a status line like any other.
    const std::vector<char>* header = response != nullptr ? response->getResponseHeader() : nullptr;
    if (header != nullptr && !header->empty()) {
        parseResponseHeaders(header->data(), header->size(), &_httpHeader, &_statusText);
    }
    // Success means exactly code 200. With any other outcome, a null response included, _status
    // becomes 0 while _readyState and the body stay as they were; the status text still shows what
    // the server answered.
    if (response != nullptr && response->isSucceed() && response->getResponseCode() == 200) {
        _readyState = 4;
        _status = 200;
        const std::vector<char>* body = response->getResponseData();
        // Copied by length, so binary bodies with zero bytes survive and the text outlives the
        // response.
        _data.assign(body->data(), body->size());
        _dataSize = body->size();
    } else {
        // A transfer that failed is reported like any answer other than 200, and the request
        // is let go: the scripts hear of the failure and nothing stays alive for ever.
        _status = 0;
    }
    // Looked up at completion, not at send, so a handler registered after send but before the
    // answer is still called. 0 means none is registered.
    const int handler = ScriptHandlerMgr::getInstance()->getObjectHandler(
        static_cast<void*>(this), ScriptHandlerMgr::HandlerType::XMLHTTPREQUEST_READY_STATE_CHANGE);
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (handler != 0 && engine != nullptr) {
        CommonScriptRecord record(handler, "");
        ScriptEvent event(ScriptEventType::COMMON_EVENT, &record);
        engine->sendEvent(&event);
    }
    // Gives back the reference taken by send and must stay the last statement: it may destroy this
    // object. A handler that sends again during its call adds a reference of its own, so the new
    // exchange is not cut short.
    release();
}

// The Lua interface.

int lua_lyra_XMLHttpRequest_collect(lua_State* L)
{
    // The collector for the Lua value: gives back one reference. An object whose request is still
    // under way has another from send and lives on until onResponse.
    auto* object = static_cast<Ref*>(tolua_tousertype(L, 1, nullptr));
    if (object) {
        object->release();
    }
    return 0;
}

int lua_lyra_XMLHttpRequest_get_responseType(lua_State* L)
{
    auto* request = xhr_detail::self(L);
    if (request == nullptr) {
        return 0;
    }
    lua_pushnumber(L, request->getResponseType());
    return 1;
}

int lua_lyra_XMLHttpRequest_set_responseType(lua_State* L)
{
    auto* request = xhr_detail::self(L);
    double value = 0;
    if (request == nullptr || !lyra_binding_number(L, 2, &value)) {
        return 0;
    }
    // The type is a kind (1 an array buffer): 1.5 would be taken as 1 without a word.
    const int32_t type = truncateSaturating<int32_t>(value);
    if (!lyra_binding_whole_fits(value, type)) {
        return luaval_refuse_whole<int32_t>(L, "ly.XMLHttpRequest.responseType", "ly.XMLHttpRequest response type",
                                            value);
    }
    // Any whole number that fits is stored. Of these, the response property treats just the array
    // buffer type specially.
    request->setResponseType(type);
    return 0;
}

int lua_lyra_XMLHttpRequest_get_withCredentials(lua_State* L)
{
    auto* request = xhr_detail::self(L);
    if (request == nullptr) {
        return 0;
    }
    lua_pushboolean(L, request->getWithCredentials());
    return 1;
}

int lua_lyra_XMLHttpRequest_set_withCredentials(lua_State* L)
{
    auto* request = xhr_detail::self(L);
    if (request != nullptr) {
        // Lua's own truth rule applies: nil and false switch it off, while 0 and an empty string
        // count as true.
        request->setWithCredentials(lua_toboolean(L, 2) != 0);
    }
    return 0;
}

int lua_lyra_XMLHttpRequest_get_timeout(lua_State* L)
{
    auto* request = xhr_detail::self(L);
    if (request == nullptr) {
        return 0;
    }
    lua_pushnumber(L, request->getTimeout());
    return 1;
}

int lua_lyra_XMLHttpRequest_set_timeout(lua_State* L)
{
    auto* request = xhr_detail::self(L);
    unsigned int value = 0;
    // A value that does not convert leaves the earlier timeout in place.
    if (request != nullptr && lyra_binding_uint32(L, 2, &value)) {
        request->setTimeout(value);
    }
    return 0;
}

int lua_lyra_XMLHttpRequest_get_readyState(lua_State* L)
{
    auto* request = xhr_detail::self(L);
    if (request == nullptr) {
        return 0;
    }
    lua_pushinteger(L, request->getReadyState());
    return 1;
}

int lua_lyra_XMLHttpRequest_get_status(lua_State* L)
{
    auto* request = xhr_detail::self(L);
    if (request == nullptr) {
        return 0;
    }
    lua_pushinteger(L, request->getStatus());
    return 1;
}

int lua_lyra_XMLHttpRequest_get_statusText(lua_State* L)
{
    auto* request = xhr_detail::self(L);
    if (request == nullptr) {
        return 0;
    }
    const std::string& status = request->getStatusText();
    // Pushed with its length, unlike the body text below, so the whole string reaches the script.
    lua_pushlstring(L, status.data(), status.size());
    return 1;
}

int lua_lyra_XMLHttpRequest_get_responseText(lua_State* L)
{
    auto* request = xhr_detail::self(L);
    if (request == nullptr) {
        return 0;
    }
    // Up to the first zero byte, as documented; every byte comes as an array with type 1.
    lua_pushstring(L, request->getDataStr().c_str());
    return 1;
}

int lua_lyra_XMLHttpRequest_get_response(lua_State* L)
{
    auto* request = xhr_detail::self(L);
    if (request == nullptr) {
        return 0;
    }
    // Every type but the array buffer gives the text, again up to the first zero byte. JSON is
    // included: the script receives the text and decodes it itself.
    if (request->getResponseType() != LuaMinXmlHttpRequest::kResponseTypeArrayBuffer) {
        lua_pushstring(L, request->getDataStr().c_str());
        return 1;
    }
    LuaEngine* engine = LuaEngine::getInstanceIfExists();
    LuaStack* stack = engine ? engine->getStack() : nullptr;
    if (stack == nullptr) {
        return 0;
    }
    const std::string& data = request->getDataStr();
    // The smaller of the two sizes is used, so the read cannot run past the end of the stored
    // string.
    stack->pushByteArray(reinterpret_cast<const unsigned char*>(data.data()),
                         std::min(static_cast<size_t>(request->getDataSize()), data.size()));
    return 1;
}

int lua_lyra_XMLHttpRequest_constructor(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 ly.XMLHttpRequest";
    // new must be called with a colon, so that the class table is argument 1 and the count below
    // can leave it out.
    if (!luaval_called_on_class(L, "ly.XMLHttpRequest")) {
        return luaval_refuse_dot_call(L, "ly.XMLHttpRequest:new", kLuaForms);
    }
    if (lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    auto* request = new LuaMinXmlHttpRequest();
    // Hands the reference from new to the autorelease pool, so the object must be pushed to Lua
    // within this same call, before the pool is drained.
    request->autorelease();
    object_to_luaval<LuaMinXmlHttpRequest>(L, "ly.XMLHttpRequest", request);
    return 1;
}

int lua_lyra_XMLHttpRequest_open(lua_State* L)
{
    static const char kLuaForms[] = "(method: string, url: string) \u2192 nothing | "
                                    "(method: string, url: string, async: bool) \u2192 nothing";
    auto* request = xhr_detail::self(L);
    // The object itself is stack index 1 and is not counted; method, url and async are therefore
    // at 2, 3 and 4.
    const int argc = lua_gettop(L) - 1;
    if (request == nullptr || argc < 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const std::string method = xhr_detail::textArgument(L, 2);
    const std::string url = xhr_detail::textArgument(L, 3);
    // Asynchronous when the third argument is left out. An explicit nil counts as given and means
    // false.
    const bool async = argc >= 3 ? lua_toboolean(L, 4) != 0 : true;
    request->open(method, url, async);
    return 0;
}

int lua_lyra_XMLHttpRequest_send(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 nothing | (data: string) \u2192 nothing";
    auto* request = xhr_detail::self(L);
    if (request == nullptr) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    // A body is taken from exactly one string or number. No argument, nil, a table or several
    // arguments all send without a body, and no error is raised.
    if (lua_gettop(L) - 1 == 1 && lua_isstring(L, 2)) {
        size_t length = 0;
        const char* bytes = lua_tolstring(L, 2, &length);
        const std::string data(bytes, length);
        request->send(&data);
    } else {
        request->send(nullptr);
    }
    return 0;
}

int lua_lyra_XMLHttpRequest_abort(lua_State*)
{
    // A request runs to its end; there is nothing to stop.
    [[maybe_unused]] static const char kLuaForms[] = "() \u2192 nothing";
    return 0;
}

int lua_lyra_XMLHttpRequest_setRequestHeader(lua_State* L)
{
    static const char kLuaForms[] = "(field: string, value: string) \u2192 nothing";
    auto* request = xhr_detail::self(L);
    if (request == nullptr || lua_gettop(L) - 1 != 2) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    request->setRequestHeader(xhr_detail::textArgument(L, 2), xhr_detail::textArgument(L, 3));
    return 0;
}

int lua_lyra_XMLHttpRequest_getAllResponseHeaders(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 string";
    auto* request = xhr_detail::self(L);
    if (request == nullptr || lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const std::string all = request->getAllResponseHeaders();
    lua_pushlstring(L, all.data(), all.size());
    return 1;
}

int lua_lyra_XMLHttpRequest_getResponseHeader(lua_State* L)
{
    static const char kLuaForms[] = "(field: string) \u2192 string or nil";
    auto* request = xhr_detail::self(L);
    if (request == nullptr || lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    std::string value;
    if (!request->getResponseHeader(xhr_detail::textArgument(L, 2), &value)) {
        // No value is returned for a header that did not come, which a script sees as nil when it
        // assigns the result.
        return 0;
    }
    lua_pushlstring(L, value.data(), value.size());
    return 1;
}

int lua_lyra_XMLHttpRequest_registerScriptHandler(lua_State* L)
{
    static const char kLuaForms[] = "(handler: function) \u2192 nothing";
    auto* request = xhr_detail::self(L);
    if (request == nullptr || lua_gettop(L) - 1 != 1) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    const int handler = luaval_to_handler(L, 2, kLuaForms);
    // No handler id was obtained, so nothing is registered.
    if (handler == 0) {
        return 0;
    }
    // Keyed by the object's address and the event kind. onResponse and unregisterScriptHandler
    // must use the same pair, or the handler is not found.
    ScriptHandlerMgr::getInstance()->addObjectHandler(static_cast<void*>(request), handler,
                                                      ScriptHandlerMgr::HandlerType::XMLHTTPREQUEST_READY_STATE_CHANGE);
    return 0;
}

int lua_lyra_XMLHttpRequest_unregisterScriptHandler(lua_State* L)
{
    static const char kLuaForms[] = "() \u2192 nothing";
    auto* request = xhr_detail::self(L);
    if (request == nullptr || lua_gettop(L) - 1 != 0) {
        return luaval_refuse_manual(L, kLuaForms);
    }
    ScriptHandlerMgr::getInstance()->removeObjectHandler(static_cast<void*>(request),
                                                         ScriptHandlerMgr::HandlerType::XMLHTTPREQUEST_READY_STATE_CHANGE);
    return 0;
}

// Binds the class into the ly module. Needed before a script can name ly.XMLHttpRequest; each
// tolua_beginmodule must be matched by a tolua_endmodule, since they nest on the Lua stack.
int register_xml_http_request(lua_State* L)
{
    tolua_open(L);
    tolua_usertype(L, "ly.XMLHttpRequest");
    tolua_module(L, "ly", 0);
    tolua_beginmodule(L, "ly");
    // Declared with ly.Ref as its base, so scripts can use it where a ly.Ref is accepted, and with
    // the collector that releases it.
    tolua_cclass(L, "XMLHttpRequest", "ly.XMLHttpRequest", "ly.Ref", lua_lyra_XMLHttpRequest_collect);
    tolua_beginmodule(L, "XMLHttpRequest");
    tolua_variable(L, "responseType", lua_lyra_XMLHttpRequest_get_responseType, lua_lyra_XMLHttpRequest_set_responseType);
    tolua_variable(L, "withCredentials", lua_lyra_XMLHttpRequest_get_withCredentials,
                   lua_lyra_XMLHttpRequest_set_withCredentials);
    tolua_variable(L, "timeout", lua_lyra_XMLHttpRequest_get_timeout, lua_lyra_XMLHttpRequest_set_timeout);
    // A null setter makes the property read-only; the same holds for the four that follow.
    tolua_variable(L, "readyState", lua_lyra_XMLHttpRequest_get_readyState, nullptr);
    tolua_variable(L, "status", lua_lyra_XMLHttpRequest_get_status, nullptr);
    tolua_variable(L, "statusText", lua_lyra_XMLHttpRequest_get_statusText, nullptr);
    tolua_variable(L, "responseText", lua_lyra_XMLHttpRequest_get_responseText, nullptr);
    tolua_variable(L, "response", lua_lyra_XMLHttpRequest_get_response, nullptr);
    tolua_function(L, "new", lua_lyra_XMLHttpRequest_constructor);
    tolua_function(L, "open", lua_lyra_XMLHttpRequest_open);
    tolua_function(L, "send", lua_lyra_XMLHttpRequest_send);
    tolua_function(L, "abort", lua_lyra_XMLHttpRequest_abort);
    tolua_function(L, "setRequestHeader", lua_lyra_XMLHttpRequest_setRequestHeader);
    tolua_function(L, "getAllResponseHeaders", lua_lyra_XMLHttpRequest_getAllResponseHeaders);
    tolua_function(L, "getResponseHeader", lua_lyra_XMLHttpRequest_getResponseHeader);
    tolua_function(L, "registerScriptHandler", lua_lyra_XMLHttpRequest_registerScriptHandler);
    tolua_function(L, "unregisterScriptHandler", lua_lyra_XMLHttpRequest_unregisterScriptHandler);
    tolua_endmodule(L);
    tolua_endmodule(L);
    // Links the native class name to its Lua type name, which the engine's class tests look up for
    // an object.
    g_luaType[typeid(LuaMinXmlHttpRequest).name()] = "ly.XMLHttpRequest";
    // Lets tolua.cast accept the short name. An old "LYXMLHttpRequest" loses its "LY" there, is
    // found here as "XMLHttpRequest" and becomes "ly.XMLHttpRequest".
    g_typeCast["XMLHttpRequest"] = "ly.XMLHttpRequest";
    return 1;
}

} // namespace lyra
