/*
 * Signs a player in over HTTP in two steps: an account request, then a game-server request built
 * from the account reply. The logins store the account's data in members, form an address from a
 * stored template or a script's answer, and send it as a GET whose handler depends on the
 * platform. The handlers parse the JSON reply into the same members, report to the scripts and, on
 * errorcode 1, can go on to LoginGameServer. initAddress has to run before a login that fills a
 * stored template. The 360 exchange turns a code into a token and the token into user data, which
 * can then start an ordinary channel login.
 */
#include "network/CHttpLoginAndRegist.h"

#include "base/Log.h"
#include "base/RefGuard.h"
#include "base/UserDefault.h"
#include "crypto/MD5.h"
#include "game/Interface/CCrossPlatform.h"
#include "network/HttpClient.h"
#include "network/CredentialLog.h"
#include "network/HttpResponse.h"
#include "network/ScriptText.h"
#include "network/SigningKey.h"

#include <json/json.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

using lyra::network::HttpClient;
using lyra::network::HttpRequest;
using lyra::network::HttpResponse;

namespace account_client_detail {

// The shared client: GetLARObj creates it on first use, and ReleaseLARObj or the destructor sets
// it back to null.
CHttpLoginAndRegist* g_client = nullptr;
// Null means the system time; see now().
std::time_t (*g_clock)() = nullptr;

std::string digest(const std::string& text)
{
    return MD5(text).md5();
}

// A template filled like printf, in a buffer as large as the result: a long user name or
// token makes a longer query, never a cut one (a cut query would carry a broken signature).
std::string fill(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fill(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // Measuring uses up an argument list, so the first pass gets a copy and the second pass reads
    // the original.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        // vsnprintf also writes a terminating zero, so a result of 12 characters needs 13 places;
        // the last resize takes the zero off again. A formatting error (negative length) or an
        // empty result leaves the text empty.
        text.resize(static_cast<size_t>(length) + 1);
        std::vsnprintf(&text[0], text.size(), format, args);
        text.resize(static_cast<size_t>(length));
    }
    va_end(args);
    return text;
}

// A stored template is the configured address followed by one of the parameter formats, and
// only the format is one: the address is text, so a '%' in it ("my%20server") stays as it is
// and never takes an argument. A template that does not end with the format (none stored for
// an inactive channel) gives what it holds.
template <typename... Args>
std::string fillAfterAddress(const std::string& url, const char* format, Args... args)
{
    const size_t length = std::strlen(format);
    // The length test has to come first: for a url shorter than the format the subtraction would
    // wrap around and compare would throw.
    if (url.size() < length || url.compare(url.size() - length, length, format) != 0) {
        return url;
    }
    // With "my%20server?a=%s" and the format "?a=%s" (5 of 16 characters), the first 11 are copied
    // as they are and just the rest goes through fill.
    return url.substr(0, url.size() - length) + fill(format, args...);
}

// The query parameters that let whoever reads them act as the player: passwords, codes,
// tokens, signatures and session keys.
const char* const kCredentialParameters[] = {"pwd",   "key",       "appkey",    "code",         "token",
                                             "access_token", "refresh_token", "usertoken", "token_key",
                                             "sessionid",    "session_key",   "hash",      "hashcode",
                                             "sign",         "signature"};

// The address as the log shows it: what was asked for and in which order, with the value of
// every credential parameter that has one replaced by "***".
std::string withCredentialsMasked(const std::string& url)
{
    const size_t query = url.find('?');
    if (query == std::string::npos) {
        return url;
    }
    std::string shown = url.substr(0, query + 1);
    size_t start = query + 1;
    // start may equal the size: after a trailing '&' one empty field is still handled, and the
    // break below then ends the loop.
    while (start <= url.size()) {
        size_t end = url.find('&', start);
        if (end == std::string::npos) {
            end = url.size();
        }
        const std::string field = url.substr(start, end - start);
        const size_t equals = field.find('=');
        bool secret = false;
        if (equals != std::string::npos) {
            const std::string name = field.substr(0, equals);
            for (const char* credential : kCredentialParameters) {
                // Names are compared whole and case-sensitively, so "key" does not match "monkey".
                // A new credential parameter in a request has to be added to the list above, or
                // its value appears in the log.
                secret = secret || name == credential;
            }
        }
        // The name and its '=' stay readable and just the value goes through the masking; a field
        // without '=' is shown unchanged.
        shown += secret ? field.substr(0, equals + 1) + credential_log::masked(field.substr(equals + 1)) : field;
        if (end == url.size()) {
            break;
        }
        shown += '&';
        start = end + 1;
    }
    return shown;
}

std::string config(const char* key)
{
    return script_text::callOrEmpty("G_GetConfig", key);
}

std::string failureText(const char* key)
{
    return script_text::callOrEmpty("GetString", key);
}

// Tells the login window that signing in failed, with the script's text for key.
void reportLoginFailure(const char* key)
{
    const std::string text = failureText(key);
    script_text::callNoResult("LoginFrame_LoginFailed_WithErrorStr", text.c_str());
}

// The body of a reply that arrived whole: empty for no response, a failed transfer or an
// empty body.
std::string bodyOf(HttpResponse* response)
{
    if (!response || !response->isSucceed()) {
        return std::string();
    }
    const std::vector<char>* data = response->getResponseData();
    return std::string(data->begin(), data->end());
}

// The leading decimal digits of a text as a number (0 when it starts with none), saturated.
long long leadingNumber(const std::string& text)
{
    long long value = 0;
    for (char c : text) {
        // "3600s" gives 3600, while "-5" gives 0 because a sign is not a digit.
        if (c < '0' || c > '9') {
            break;
        }
        // Tested before the multiplication, because signed overflow is undefined: up to this
        // limit, value * 10 plus a digit of at most 9 still fits.
        if (value > (std::numeric_limits<long long>::max() - 9) / 10) {
            return std::numeric_limits<long long>::max();
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

std::int32_t clampTime(long long value)
{
    // Expiry times are kept in 32 bits. One beyond the range stays at the limit; a wrapped one
    // could turn negative and look long expired.
    if (value > INT32_MAX) {
        return INT32_MAX;
    }
    if (value < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<std::int32_t>(value);
}

// One JSON object; false for anything else.
bool parseObject(const std::string& body, Json::Value& root)
{
    Json::Reader reader;
    // The reader can fail by return value or by exception, for example on nesting that is too
    // deep; the callers see false for both.
    try {
        if (!reader.parse(body, root, true)) {
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    // An array can be valid JSON too, but looking up a member by name needs an object.
    return root.isObject();
}

// A member as text: missing or null gives "", a number its decimal form, true/false their
// names. An array or object cannot be read as text (false).
bool memberText(const Json::Value& root, const char* key, std::string& out)
{
    // root is const, so looking up a missing key yields a null value and adds nothing to the
    // object.
    const Json::Value& value = root[key];
    switch (value.type()) {
    case Json::nullValue:
        // The caller cannot tell a missing member from an empty text; both are a success with "".
        out.clear();
        return true;
    case Json::intValue:
        out = std::to_string(value.asLargestInt());
        return true;
    case Json::uintValue:
        out = std::to_string(value.asLargestUInt());
        return true;
    case Json::realValue:
    case Json::stringValue:
    case Json::booleanValue:
        out = value.asString();
        return true;
    default:
        return false;
    }
}

// "errorcode" as an integer: missing gives 0; text, arrays, objects and numbers outside the
// integers cannot be read (false).
bool memberErrorcode(const Json::Value& root, int& out)
{
    const Json::Value& value = root["errorcode"];
    if (value.isNull()) {
        out = 0;
        return true;
    }
    // 1 and 1.0 are accepted; 1.5, a quoted "1" and a number too large for int are not.
    if (value.isNumeric() && value.isInt()) {
        out = value.asInt();
        return true;
    }
    return false;
}

// The game-server reply's "errorcode": -1 when the body cannot be read.
int replyErrorcode(const std::string& body)
{
    Json::Value root;
    int errorcode = -1;
    // "{}" gives 0, because a missing code is readable, whereas "[]" gives -1.
    if (!parseObject(body, root) || !memberErrorcode(root, errorcode)) {
        return -1;
    }
    return errorcode;
}

} // namespace account_client_detail

namespace acd = account_client_detail;

// These formats are used twice: initAddress appends one to the configured address, and
// fillAfterAddress looks for the same text at the end before filling it. Both places must use the
// same constant, and the arguments at the call must follow the placeholders in order and type, %d
// taking an int.
const char* const CHttpLoginAndRegist::logon_par_format = "?a=%s&hashcode=%s&user=%s&pwd=%s&time=%d&key=%s";
const char* const CHttpLoginAndRegist::logon_91_par_format = "?a=login&hashcode=%s&appid=%s&user=%s&sessionid=%s&key=%s";
const char* const CHttpLoginAndRegist::logon_jy_par_format = "?a=login&hashcode=%s&user=%s&sessionid=%s&key=%s";
const char* const CHttpLoginAndRegist::logon_yd_par_format = "?a=login&hashcode=%s&appid=%s&user=%s&usertoken=%s&key=%s";
const char* const CHttpLoginAndRegist::logon_pp_par_format = "?a=login&hashcode=%s&appid=%s&user=%s&token_key=%s&key=%s";
const char* const CHttpLoginAndRegist::logon_tbt_par_format = "?a=login&hashcode=%s&user=%s&token=%s&time=%d&key=%s";
const char* const CHttpLoginAndRegist::logon_server_par_format = "?a=loginserver&platform=%s&server=%s&user=%s&hash=%s&key=%s";
const char* const CHttpLoginAndRegist::logon_get_default_name = "?a=quickreg&time=%d&key=%s";

std::time_t CHttpLoginAndRegist::now()
{
    // The times put into signed requests and the code and token expiries are read here, so a
    // replaced clock moves them together.
    return acd::g_clock ? acd::g_clock() : std::time(nullptr);
}

void CHttpLoginAndRegist::setClockForTesting(std::time_t (*clock)())
{
    // Null brings back the system time.
    acd::g_clock = clock;
}

CHttpLoginAndRegist* CHttpLoginAndRegist::GetLARObj()
{
    if (!acd::g_client) {
        acd::g_client = new CHttpLoginAndRegist();
    }
    return acd::g_client;
}

void CHttpLoginAndRegist::ReleaseLARObj()
{
    CHttpLoginAndRegist* client = acd::g_client;
    // The pointer is cleared before the release, so code that runs during destruction and asks for
    // the client gets a new one and not the dying one. Requests still under way can keep the old
    // object alive after this.
    acd::g_client = nullptr;
    if (client) {
        client->release();
    }
}

CHttpLoginAndRegist::CHttpLoginAndRegist() = default;

CHttpLoginAndRegist::~CHttpLoginAndRegist()
{
    // The check matters when an old client, kept alive by a request, dies after GetLARObj has made
    // a new one: the new one's pointer must stay.
    if (acd::g_client == this) {
        acd::g_client = nullptr;
    }
}

void CHttpLoginAndRegist::initAddress()
{
    const bool is91 = script_text::callBool("G_Is91Platform");
    const bool isPP = script_text::callBool("G_IsPPPlatform");
    const bool isTBT = script_text::callBool("G_IsTBTPlatform");
    const bool isJY = script_text::callBool("G_IsJYPlatform");
    const bool isYD = script_text::callBool("G_IsYDPlatform");
    const bool isYDApp = script_text::callBool("G_IsYDAPPPlatform");

    // The first platform that answers yes decides, and just its template is set. The plain account
    // template is built when none of the six flags is set. A login whose template was not set
    // sends what the member holds, since fillAfterAddress finds no format to fill.
    if (is91) {
        m_91LoginUrl = acd::config("91loginsvraddres") + logon_91_par_format;
    } else if (isJY) {
        m_jyLoginUrl = acd::config("loginsvraddres") + logon_jy_par_format;
    } else if (isPP) {
        m_ppLoginUrl = acd::config("pploginsvraddres") + logon_pp_par_format;
    } else if (isTBT) {
        m_tbtLoginUrl = acd::config("loginsvraddres") + logon_tbt_par_format;
    } else if (!isYD && !isYDApp) {
        m_loginUrl = acd::config("loginsvraddres") + logon_par_format;
    } else {
        m_ydLoginUrl = acd::config("loginsvraddres") + logon_yd_par_format;
    }
    // Built on each platform, because the channel logins and the plain one meet in
    // LoginGameServer.
    m_gameServerUrl = acd::config("gamesvraddres") + logon_server_par_format;
}

void CHttpLoginAndRegist::Regist(const std::string& user, const std::string& password)
{
    ProAction(ACTION_REGIST, user, password, false);
}

void CHttpLoginAndRegist::Login(const std::string& user, const std::string& password, bool startGame)
{
    // The last argument says the password is still plain text, so ProAction digests it.
    ProAction(ACTION_LOGIN, user, password, false);
    // Read by the reply handlers: true continues from the account sign-in to the game server,
    // false stops after the account.
    m_startGameBtnClick = startGame;
}

void CHttpLoginAndRegist::LoginMD5(const std::string& user, const std::string& hashedPassword, bool startGame)
{
    // The password is a digest already; digesting it again would give a value the account server
    // does not expect.
    ProAction(ACTION_LOGIN, user, hashedPassword, true);
    m_startGameBtnClick = startGame;
}

void CHttpLoginAndRegist::ProAction(ActionType type, const std::string& user, const std::string& password, bool hashed)
{
    // The references may point at m_username or m_password, which are assigned below, so the
    // values are copied before anything changes.
    const std::string userText = user;
    const std::string passwordText = password;
    m_actionType = type;
    // Read once, because the same number goes into the key and into the query; two readings could
    // fall into different seconds and the key would no longer match.
    const int t = static_cast<int>(now());
    const std::string pwd = hashed ? passwordText : acd::digest(passwordText);
    const char* action = type == ACTION_LOGIN ? "login" : "reg";
    // The parts are joined without separators: user "bo" at time 5 gives "bo", the password
    // digest, "5" and the signing key, in that order. The server must form the same text, so order
    // and spelling are part of the protocol.
    const std::string key = acd::digest(userText + pwd + std::to_string(t) + account_signing::kSigningKey);
    const bool savePasswordFlag = lyra::UserDefault::getInstance()->getBoolForKey("login_save_password_flag", false);
    m_username = userText;
    m_password = savePasswordFlag ? std::string() : pwd;
    const std::string hashcode = script_text::callOrEmpty("UDK_Get_HashCode", userText.c_str());
    const std::string url = acd::fillAfterAddress(m_loginUrl, logon_par_format, action, hashcode.c_str(), userText.c_str(), pwd.c_str(),
                                      t, key.c_str());
    httpGet(url);
}

void CHttpLoginAndRegist::sendGet(const std::string& url, lyra::network::SEL_HttpResponse handler, const char* tag)
{
    // Just the log line is masked; the request below carries the full address.
    const std::string shown = acd::withCredentialsMasked(url);
    lyra::log("[account] %s %s", tag, shown.c_str());
    auto* request = new HttpRequest();
    request->setUrl(url);
    request->setRequestType(HttpRequest::Type::GET);
    request->setResponseCallback(this, handler);
    request->setTag(tag);
    HttpClient::getInstance()->send(request);
    // Gives up the reference that came with new, now that the request has been handed to the
    // client.
    request->release();
}

void CHttpLoginAndRegist::httpGet(std::string url)
{
    const bool is91 = script_text::callBool("G_Is91Platform");
    const bool isPP = script_text::callBool("G_IsPPPlatform");
    const bool isTBT = script_text::callBool("G_IsTBTPlatform");
    const bool isJY = script_text::callBool("G_IsJYPlatform");
    const bool isYD = script_text::callBool("G_IsYDPlatform");
    const bool isYDApp = script_text::callBool("G_IsYDAPPPlatform");

    // The handler follows from the platform flags and not from the login that called, so a login
    // has to match the platform it runs on: the handlers differ in which members they take from
    // the reply.
    lyra::network::SEL_HttpResponse handler;
    if (is91) {
        handler = lyhttpresponse_selector(CHttpLoginAndRegist::Request91LoginCompleted);
    } else if (isYD || isYDApp) {
        handler = lyhttpresponse_selector(CHttpLoginAndRegist::RequestYDLoginCompleted);
    } else if (isJY) {
        handler = lyhttpresponse_selector(CHttpLoginAndRegist::RequestjyLoginCompleted);
    } else if (isPP) {
        handler = lyhttpresponse_selector(CHttpLoginAndRegist::RequestPPLoginCompleted);
    } else if (isTBT) {
        handler = lyhttpresponse_selector(CHttpLoginAndRegist::RequestTBTLoginCompleted);
    } else {
        handler = lyhttpresponse_selector(CHttpLoginAndRegist::RequestLoginRegCompleted);
    }
    sendGet(url, handler, "GET Regist");
    // RequestLoginRegCompleted and RequestLoginGameCompleted end the loading state on their
    // failure paths.
    CCrossPlatform::StartLoading();
}

void CHttpLoginAndRegist::httpGetEx(std::string url)
{
    // Used by the common logins: the handler is fixed, whatever the platform flags say, and no
    // loading state is started.
    sendGet(url, lyhttpresponse_selector(CHttpLoginAndRegist::RequestCommonLoginCompleted), "GET Regist");
}

bool CHttpLoginAndRegist::ParseResponse(std::string body, std::string& hashcode, int& errorcode,
                                        std::string& platform, std::string& uid)
{
    Json::Value root;
    std::string guidText;
    std::string platformText;
    std::string uidText;
    int code = 0;
    // The values are read into locals first, so a reply that fails halfway changes no output. This
    // matters because the handlers pass the client's own members. A missing guid, platform or uid
    // is no failure; it arrives as "".
    if (!acd::parseObject(body, root) || !acd::memberText(root, "guid", guidText) ||
        !acd::memberErrorcode(root, code) || !acd::memberText(root, "platform", platformText) ||
        !acd::memberText(root, "uid", uidText)) {
        return false;
    }
    hashcode = guidText;
    errorcode = code;
    platform = platformText;
    uid = uidText;
    return true;
}

bool CHttpLoginAndRegist::ParseResponse(std::string body, std::string& hashcode, int& errorcode,
                                        std::string& platform)
{
    // For replies whose uid is not used: the caller's uid, set when the login began, stays in
    // force. The outputs are again written just on full success.
    Json::Value root;
    std::string guidText;
    std::string platformText;
    int code = 0;
    if (!acd::parseObject(body, root) || !acd::memberText(root, "guid", guidText) ||
        !acd::memberErrorcode(root, code) || !acd::memberText(root, "platform", platformText)) {
        return false;
    }
    hashcode = guidText;
    errorcode = code;
    platform = platformText;
    return true;
}

bool CHttpLoginAndRegist::ParseResponse(std::string body, int count, const char* const* keys, std::string* values)
{
    Json::Value root;
    if (!acd::parseObject(body, root)) {
        return false;
    }
    // values must have room for count texts. A count of 0 or less reads nothing and succeeds for
    // any JSON object.
    std::vector<std::string> texts(count > 0 ? static_cast<size_t>(count) : 0);
    for (int i = 0; i < count; ++i) {
        // A null key fails the whole call; a key missing from the reply gives "".
        if (!keys[i] || !acd::memberText(root, keys[i], texts[static_cast<size_t>(i)])) {
            return false;
        }
    }
    // Copied in a second pass, so a failure at a later key leaves the caller's array as it was.
    for (int i = 0; i < count; ++i) {
        values[i] = texts[static_cast<size_t>(i)];
    }
    return true;
}

void CHttpLoginAndRegist::RequestLoginRegCompleted(HttpClient*, HttpResponse* response)
{
    // Everything this handler calls may reach the scripts, which may release the client.
    lyra::RefGuard guard(this);
    const std::string body = acd::bodyOf(response);
    if (body.empty()) {
        script_text::callNoResult("LoginFrame_stop_loading");
        const std::string text = acd::failureText("ConnectLoginServerFailed");
        script_text::callNoResult("LoginFrame_LoginGameFailed_WithErrorStr", text.c_str());
        CCrossPlatform::StopLoading();
        return;
    }
    int errorcode = 0;
    // On success this replaces the hashcode, platform and uid members, which LoginGameServer then
    // signs and sends.
    if (!ParseResponse(body, m_hashcode, errorcode, m_platform, m_uid)) {
        script_text::callNoResult("LoginFrame_stop_loading");
        const std::string text = acd::failureText("ConnectLoginServerFailed");
        script_text::callNoResult("LoginFrame_LoginGameFailed_WithErrorStr", text.c_str());
        script_text::callNoResult("G_brimoak_log_Error", text.c_str());
        CCrossPlatform::StopLoading();
        return;
    }
    if (errorcode == 1) {
        script_text::callNoResult("UDK_Set_Hashcode", m_hashcode.c_str(), m_uid.c_str());
        script_text::callNoResult("LoginFrame_LoginSuccess");
        if (m_startGameBtnClick) {
            const std::optional<std::string> name = script_text::call("G_Get_CurServerName");
            if (name) {
                m_server = *name;
                LoginGameServer(m_server.c_str());
            }
        } else {
            // No second request follows, so loading ends here. In the branch above it stays up
            // while the game server is asked.
            CCrossPlatform::StopLoading();
        }
        return;
    }
    CCrossPlatform::StopLoading();
    script_text::callNoResult("LoginFrame_stop_loading");
    const std::optional<std::string> text = script_text::call("GetErrorString", errorcode);
    // No value means the scripts gave no answer, which ends the handling here. An empty answer is
    // different: it opens no dialog, but the login window is still told below.
    if (!text) {
        return;
    }
    if (!text->empty()) {
        // The type was stored by ProAction when the request was made and selects the window that
        // shows the text.
        if (m_actionType == ACTION_LOGIN) {
            CCrossPlatform::OpenLoginMsgDlg(*text);
        } else {
            CCrossPlatform::OpenRegistMsgDlg(*text);
        }
    }
    script_text::callNoResult("LoginFrame_LoginGameFailed_WithErrorStr", text->c_str());
}

void CHttpLoginAndRegist::GetAvailableUserName()
{
    // Cleared first, so a failed request does not leave an earlier proposal behind.
    m_availableName = "";
    const int t = static_cast<int>(now());
    const std::string key = acd::digest(std::to_string(t) + account_signing::kSigningKey);
    // The template is built on the spot, so this works before initAddress has run.
    m_quickRegUrl = acd::config("loginsvraddres") + logon_get_default_name;
    const std::string url = acd::fillAfterAddress(m_quickRegUrl, logon_get_default_name, t, key.c_str());
    sendGet(url, lyhttpresponse_selector(CHttpLoginAndRegist::RequestAvaiableUserNameCompleted), "GET Regist");
}

void CHttpLoginAndRegist::RequestAvaiableUserNameCompleted(HttpClient*, HttpResponse* response)
{
    lyra::RefGuard guard(this);
    const std::string body = acd::bodyOf(response);
    // Null tells the dialog there is no proposal. A readable reply without "uname" is a different
    // case: it passes an empty name.
    const char* proposed = nullptr;
    std::string name;
    const char* const keys[] = {"uname"};
    if (!body.empty() && ParseResponse(body, 1, keys, &name)) {
        m_availableName = name;
        proposed = m_availableName.c_str();
    }
    // The dialog gets a local copy, which stays valid even if the call leads to a change of
    // m_availableName.
    const std::string copy = proposed ? m_availableName : std::string();
    CCrossPlatform::OpenRegistDialog(proposed ? copy.c_str() : nullptr, nullptr);
}

void CHttpLoginAndRegist::LoginGameServer(const std::string& server)
{
    // server may refer to m_server, so it is copied before use.
    const std::string serverText = server;
    const std::string uid = m_uid;
    // Platform, uid and hashcode come from the account step, so this is to be called after an
    // account reply has been accepted. The key joins its parts in the order platform, server, uid,
    // hashcode, signing key, which is not the order of the query.
    const std::string key = acd::digest(m_platform + serverText + uid + m_hashcode + account_signing::kSigningKey);
    const std::string url = acd::fillAfterAddress(m_gameServerUrl, logon_server_par_format, m_platform.c_str(), serverText.c_str(), uid.c_str(),
                                      m_hashcode.c_str(), key.c_str());
    sendGet(url, lyhttpresponse_selector(CHttpLoginAndRegist::RequestLoginGameCompleted), "GET Regist");
}

void CHttpLoginAndRegist::RequestLoginGameCompleted(HttpClient*, HttpResponse* response)
{
    lyra::RefGuard guard(this);
    if (!response) {
        acd::reportLoginFailure("LoginGameServerFailed");
        CCrossPlatform::StopLoading();
        return;
    }
    const std::string body = acd::bodyOf(response);
    if (body.empty()) {
        const std::string text = acd::failureText("LoginGameServerFailed");
        script_text::callNoResult("LoginFrame_LoginGameFailed_WithErrorStr", text.c_str());
        CCrossPlatform::StopLoading();
        return;
    }
    // An unreadable body becomes -1 and takes the same path as a refusal, with the scripts asked
    // for its text.
    const int errorcode = acd::replyErrorcode(body);
    if (errorcode == 1) {
        script_text::callNoResult("LoginFrame_OpenLoginSuc_Brodcast_Dlg");
        return;
    }
    CCrossPlatform::StopLoading();
    const std::optional<std::string> text = script_text::call("GetErrorString", errorcode);
    // No answer from the scripts falls back to the general failure text; an empty answer shows
    // nothing.
    if (!text) {
        const std::string failure = acd::failureText("LoginGameServerFailed");
        script_text::callNoResult("LoginFrame_LoginGameFailed_WithErrorStr", failure.c_str());
        return;
    }
    if (!text->empty()) {
        script_text::callNoResult("msg_brodcast_login_failed_dialg", text->c_str());
    }
}

std::string CHttpLoginAndRegist::GetStringMD5(std::string text)
{
    // Going through c_str() ends the text at its first zero byte: "ab", a zero and "cd" give the
    // digest of "ab".
    return acd::digest(std::string(text.c_str()));
}

void CHttpLoginAndRegist::SetUserAndPwd(const std::string& user, const std::string& password)
{
    m_username = user;
    m_password = password;
}

void CHttpLoginAndRegist::ResetUserAndPwd()
{
    m_username.clear();
    m_password.clear();
}

// Channel logins ------------------------------------------------------------------------

namespace account_client_detail {
inline const std::string& text(const std::string& value)
{
    // Returns the same object; the channel logins make their copies by initialising local strings
    // from it.
    return value;
}
} // namespace account_client_detail

std::string CHttpLoginAndRegist::channelHashcode()
{
    // Looks the hashcode up by m_uid, so rememberChannelAccount has to run first; otherwise the
    // previous account's uid would be used.
    return script_text::callOrEmpty("UDK_Get_HashCode", m_uid.c_str());
}

void CHttpLoginAndRegist::rememberChannelAccount(const std::string& uid, const std::string& name,
                                                 const std::string& server)
{
    // Channel logins bring no password of their own, so a fixed word stands in the member; it is
    // not part of their requests.
    m_password = "default";
    m_server = server;
    m_uid = uid;
    m_username = name;
}

void CHttpLoginAndRegist::Login91(const std::string& a1, const std::string& a2, const std::string& a3, const std::string& a4)
{
    const std::string s1 = acd::text(a1), s2 = acd::text(a2), s3 = acd::text(a3), s4 = acd::text(a4);
    rememberChannelAccount(s1, s2, s4);
    // The scripts build the whole address from the uid, the third argument and the signing key.
    // Without an answer nothing is sent, though the account members have already changed.
    const std::optional<std::string> url =
        script_text::call("G_GetLoginURL", s1.c_str(), s3.c_str(), account_signing::kSigningKey);
    if (url) {
        httpGet(*url);
    }
}

void CHttpLoginAndRegist::LoginPP(const std::string& a1, const std::string& a2, const std::string& a3, const std::string& a4)
{
    const std::string s2 = acd::text(a2), s3 = acd::text(a3), s4 = acd::text(a4);
    m_server = s4;
    // The second argument serves as both uid and user name until the reply, which for this channel
    // carries a uid of its own, replaces the first.
    m_uid = s2;
    m_username = s2;
    const std::optional<std::string> url =
        script_text::call("G_GetLoginURL", s2.c_str(), s3.c_str(), account_signing::kSigningKey);
    if (url) {
        httpGet(*url);
    }
}

void CHttpLoginAndRegist::LoginTBT(const std::string& a1, const std::string& a2, const std::string& a3, const std::string& a4)
{
    const std::string s1 = acd::text(a1), s2 = acd::text(a2), s3 = acd::text(a3), s4 = acd::text(a4);
    rememberChannelAccount(s1, s2, s4);
    const std::string hashcode = channelHashcode();
    // One reading for both the key and the query, as in ProAction.
    const int t = static_cast<int>(now());
    // Signs the uid and the time; the token in s3 is sent but is not part of this key.
    const std::string key = acd::digest(s1 + std::to_string(t) + account_signing::kSigningKey);
    httpGet(acd::fillAfterAddress(m_tbtLoginUrl, logon_tbt_par_format, hashcode.c_str(), s1.c_str(), s3.c_str(), t, key.c_str()));
}

void CHttpLoginAndRegist::LoginYD(const std::string& a1, const std::string& a2, const std::string& a3, const std::string& a4)
{
    const std::string s1 = acd::text(a1), s2 = acd::text(a2), s3 = acd::text(a3), s4 = acd::text(a4);
    rememberChannelAccount(s1, s2, s4);
    const std::string hashcode = channelHashcode();
    // "0" stands in when the scripts give no id. The same value is signed and sent, so the two
    // always agree.
    const std::string appid = script_text::call("G_GetConfig", "ydappid").value_or("0");
    const std::string key = acd::digest(appid + s1 + s3 + account_signing::kSigningKey);
    httpGet(acd::fillAfterAddress(m_ydLoginUrl, logon_yd_par_format, hashcode.c_str(), appid.c_str(), s1.c_str(), s3.c_str(), key.c_str()));
}

void CHttpLoginAndRegist::Loginjy(const std::string& a1, const std::string& a2, const std::string& a3, const std::string& a4)
{
    const std::string s1 = acd::text(a1), s2 = acd::text(a2), s3 = acd::text(a3), s4 = acd::text(a4);
    rememberChannelAccount(s1, s2, s4);
    const std::string hashcode = channelHashcode();
    // Signs the uid and the session id, without a time.
    const std::string key = acd::digest(s1 + s3 + account_signing::kSigningKey);
    httpGet(acd::fillAfterAddress(m_jyLoginUrl, logon_jy_par_format, hashcode.c_str(), s1.c_str(), s3.c_str(), key.c_str()));
}

void CHttpLoginAndRegist::LoginCommon(const std::string& a1, const std::string& a2, const std::string& a3, const std::string& a4)
{
    const std::string s1 = acd::text(a1), s2 = acd::text(a2), s3 = acd::text(a3), s4 = acd::text(a4);
    // Provisional: it remains when the scripts name no current server and the login ends below.
    // Otherwise the second argument replaces it.
    m_username = s4;
    m_password = "default";
    const std::optional<std::string> server = script_text::call("G_Get_CurServerName");
    if (!server) {
        return;
    }
    m_server = *server;
    m_uid = s1;
    m_username = s2;
    const std::optional<std::string> url =
        script_text::call("G_GetLoginURL", s1.c_str(), s3.c_str(), account_signing::kSigningKey);
    if (url) {
        httpGetEx(*url);
    }
}

void CHttpLoginAndRegist::LoginCommonEx(std::vector<std::string> list)
{
    // Positions 0, 1 and 3 are read below, hence at least four entries. The script receives the
    // whole list, including entries past the fourth.
    if (list.size() < 4) {
        return;
    }
    m_username = list[3];
    m_password = "default";
    const std::optional<std::string> server = script_text::call("G_Get_CurServerName");
    if (!server) {
        return;
    }
    m_server = *server;
    m_uid = list[0];
    m_username = list[1];
    const std::optional<std::string> url = script_text::call("G_GetLoginURL_EX", list);
    if (url) {
        httpGetEx(*url);
    }
}

// The shared end of the channel logins. kind decides whether the uid is taken from the reply,
// which failure texts are used and whether a code starts a new platform login.
void CHttpLoginAndRegist::handleChannelReply(ChannelReply kind, HttpResponse* response)
{
    if (!response) {
        return;
    }
    lyra::RefGuard guard(this);
    const bool tbt = kind == ChannelReply::TBT;
    const std::string body = acd::bodyOf(response);
    int errorcode = 0;
    bool parsed = false;
    if (!body.empty()) {
        // These two take the uid from the reply; the other channels keep the one stored when the
        // login began.
        if (kind == ChannelReply::PP || kind == ChannelReply::COMMON) {
            parsed = ParseResponse(body, m_hashcode, errorcode, m_platform, m_uid);
        } else {
            parsed = ParseResponse(body, m_hashcode, errorcode, m_platform);
        }
    }
    if (!parsed) {
        std::string text;
        if (!tbt) {
            text = acd::failureText("ConnectLoginServerFailed");
        } else if (!response->isSucceed()) {
            text = "无法连接账号服务器";
        } else if (body.empty()) {
            text = "账号服务器返回参数为空";
        } else {
            text = "账号服务器返回参数错误";
        }
        script_text::callNoResult("LoginFrame_LoginFailed_WithErrorStr", text.c_str());
        return;
    }
    // For these two kinds the code starts a new platform login and reports no failure. For the
    // other kinds the same code goes through the text lookup below.
    if (errorcode == 100104 && kind == ChannelReply::ND91) {
        CCrossPlatform::AccountLogin91Nd();
        return;
    }
    if (errorcode == 100104 && kind == ChannelReply::COMMON) {
        script_text::callNoResult("G_Platform_Re_Login");
        return;
    }
    if (errorcode == 1) {
        script_text::callNoResult("LoginFrame_LoginSuccess");
        script_text::callNoResult("UDK_Set_Hashcode", m_hashcode.c_str(), m_uid.c_str());
        // A local copy, so the argument does not depend on the member during the call.
        const std::string server = m_server;
        LoginGameServer(server.c_str());
        return;
    }
    const std::optional<std::string> text = script_text::call("GetErrorString", errorcode);
    // An empty text is taken as an answer and ends without a message; just a lookup without a
    // value leads to the fallback.
    if (text) {
        if (!text->empty()) {
            script_text::callNoResult("LoginFrame_LoginFailed_WithErrorStr", text->c_str());
        }
        return;
    }
    const std::string fallback = tbt ? std::string("账号服务器出错了") : acd::failureText("ConnectLoginServerFailed");
    script_text::callNoResult("LoginFrame_LoginFailed_WithErrorStr", fallback.c_str());
}

void CHttpLoginAndRegist::Request91LoginCompleted(HttpClient*, HttpResponse* response)
{
    // This handler and the five after it add nothing but their kind; a rule for one channel
    // belongs in handleChannelReply.
    handleChannelReply(ChannelReply::ND91, response);
}

void CHttpLoginAndRegist::RequestYDLoginCompleted(HttpClient*, HttpResponse* response)
{
    handleChannelReply(ChannelReply::YD, response);
}

void CHttpLoginAndRegist::RequestjyLoginCompleted(HttpClient*, HttpResponse* response)
{
    handleChannelReply(ChannelReply::JY, response);
}

void CHttpLoginAndRegist::RequestPPLoginCompleted(HttpClient*, HttpResponse* response)
{
    handleChannelReply(ChannelReply::PP, response);
}

void CHttpLoginAndRegist::RequestTBTLoginCompleted(HttpClient*, HttpResponse* response)
{
    handleChannelReply(ChannelReply::TBT, response);
}

void CHttpLoginAndRegist::RequestCommonLoginCompleted(HttpClient*, HttpResponse* response)
{
    handleChannelReply(ChannelReply::COMMON, response);
}

// The 360 token exchange ------------------------------------------------------------------

void CHttpLoginAndRegist::Get360AccessToken(const std::string& code)
{
    const std::string codeText = acd::text(code);
    // The old token is dropped before the exchange, so if that fails, no token from an earlier
    // code remains.
    m_360token = "";
    m_360code = codeText;
    // The code is held for 30 seconds: stored at 1000, it counts up to and including 1030 in
    // Logined360.
    m_codeExpire = acd::clampTime(static_cast<long long>(now()) + 30);
    // The address is joined on outside fill, so a '%' in it is never read as a placeholder.
    const std::string url = acd::config("loginsvraddres") +
                            acd::fill("?a=get_token&appkey=%s&code=%s", acd::config("appkey").c_str(), codeText.c_str());
    sendGet(url, lyhttpresponse_selector(CHttpLoginAndRegist::Request360AccessTokenCompleted), "GET 360Access Token");
}

void CHttpLoginAndRegist::Get360AccessToken()
{
    // Without a code that is still valid nothing is sent. A repeat goes through the full exchange,
    // which also starts the 30 seconds anew.
    if (Logined360()) {
        const std::string code = m_360code;
        Get360AccessToken(code.c_str());
    }
}

bool CHttpLoginAndRegist::Logined360()
{
    return !m_360code.empty() && static_cast<long long>(now()) <= m_codeExpire;
}

void CHttpLoginAndRegist::Get360UserInfo(const std::string& token)
{
    const std::string url = acd::config("loginsvraddres") +
                            acd::fill("?a=get_user&appkey=%s&token=%s", acd::config("appkey").c_str(), acd::text(token).c_str());
    // The reply handler overwrites the uid and user name with the data belonging to this token.
    sendGet(url, lyhttpresponse_selector(CHttpLoginAndRegist::Request360UserInfoComplete), "GET 360 Userinfo");
}

void CHttpLoginAndRegist::Change360AToken()
{
    const std::string url = acd::config("loginsvraddres") +
                            acd::fill("?a=refresh_token&appkey=%s&token=%s", acd::config("appkey").c_str(), m_360token.c_str());
    // The answer goes to handleTokenReply as a refresh, which stores the new token and expiry and
    // then runs the waiting callback.
    sendGet(url, lyhttpresponse_selector(CHttpLoginAndRegist::RequestChange360Token), "Change 360 accesstoken");
}

std::string CHttpLoginAndRegist::Get360AccessTokenByLua(const std::string& name)
{
    // A token counts as usable with more than 100 seconds left: at time 1000 an expiry of 1101
    // returns it, and 1100 asks for a new one.
    if (static_cast<long long>(now()) + 100 < m_tokenExpire) {
        return m_360token;
    }
    Change360AToken();
    // The empty result below tells the script to wait. The callback is run without the token, so
    // the script has to ask again. The name is kept after use, so a later refresh runs it too.
    m_tokenCallback = acd::text(name);
    return std::string();
}

bool CHttpLoginAndRegist::Is360TokenOverdue()
{
    // The exact opposite of the test in Get360AccessTokenByLua; the margin of 100 has to be
    // changed in both.
    return m_tokenExpire <= static_cast<long long>(now()) + 100;
}

void CHttpLoginAndRegist::handleTokenReply(bool refresh, HttpResponse* response)
{
    if (!response) {
        return;
    }
    lyra::RefGuard guard(this);
    const char* failureKey = refresh ? "ChangeTokenFailed" : "Login360Failed";
    const std::string body = acd::bodyOf(response);
    const char* const keys[] = {"errorcode", "access_token", "expires_in"};
    // The reply is read as texts, so numbers may arrive quoted or plain; leadingNumber turns them
    // back.
    std::string values[3];
    if (body.empty() || !ParseResponse(body, 3, keys, values)) {
        acd::reportLoginFailure(failureKey);
        return;
    }
    const long long errorcode = acd::leadingNumber(values[0]);
    m_360token = values[1];
    // The lifetime is capped before the addition, because leadingNumber can return the largest
    // long long and the sum would overflow. At time 1000, "3600" gives 4600; a missing lifetime
    // counts as 0, and the token is overdue at once.
    m_tokenExpire = acd::clampTime(static_cast<long long>(now()) + std::min<long long>(acd::leadingNumber(values[2]), INT32_MAX));
    if (errorcode != 1) {
        acd::reportLoginFailure(failureKey);
        return;
    }
    // A first exchange goes on to fetch the user data; a refresh just wakes the script that waits
    // for the token, if one has been named.
    if (!refresh) {
        const std::string token = m_360token;
        Get360UserInfo(token.c_str());
    } else if (!m_tokenCallback.empty()) {
        // Copied because the script may ask for a token again during the call and so assign
        // m_tokenCallback.
        const std::string callback = m_tokenCallback;
        script_text::callNoResult(callback);
    }
}

void CHttpLoginAndRegist::Request360AccessTokenCompleted(HttpClient*, HttpResponse* response)
{
    handleTokenReply(false, response);
}

void CHttpLoginAndRegist::RequestChange360Token(HttpClient*, HttpResponse* response)
{
    handleTokenReply(true, response);
}

void CHttpLoginAndRegist::Request360UserInfoComplete(HttpClient*, HttpResponse* response)
{
    if (!response) {
        return;
    }
    lyra::RefGuard guard(this);
    const std::string body = acd::bodyOf(response);
    const char* const keys[] = {"id", "name"};
    std::string values[2];
    if (body.empty() || !ParseResponse(body, 2, keys, values)) {
        acd::reportLoginFailure("GetUserinfoFailed");
        return;
    }
    m_uid = values[0];
    m_username = values[1];
    // Outside the login window the player is not signed in directly: the name is handed over with
    // an empty password, and the session is logged out.
    if (!script_text::callBool("G_Get_Is_In_Login_Win")) {
        const std::string name = m_username;
        script_text::callNoResult("LoginFrame_SetLastNamePwd", name.c_str(), "");
        script_text::callNoResult("G_log_out");
        return;
    }
    const std::string name = m_username;
    script_text::callNoResult("Login_2_Set_User_Name", name.c_str());
    if (m_startGameBtnClick) {
        // LoginCommon assigns these members, so it is given copies. The user name is passed twice,
        // as second and fourth argument, so the stored name is the same even when no server is
        // named.
        const std::string uid = m_uid, user = m_username, token = m_360token;
        LoginCommon(uid.c_str(), user.c_str(), token.c_str(), user.c_str());
    }
}
