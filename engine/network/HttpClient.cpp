#include "network/HttpClient.h"

#include "network/CurlCloseOnExec.h"
#include "network/CurlTlsTrust.h"
#include "network/WorkerThreadState.h"

#include "base/Director.h"
#include "base/Scheduler.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace lyra::network {

namespace {

constexpr size_t kErrorBufferSize = 256;

// The client-wide state. It is never destroyed: the detached worker may still sleep on the
// condition variable while the process exits.
//
// The queues hold one reference per request, but as plain containers rather than retaining
// ones: reference counts are not atomic, so the worker never changes a count. `send` takes
// the queue's reference on the main thread, the worker hands it on to the response, and every
// release happens on the main thread during delivery.
struct ClientState
{
    std::mutex requestMutex;
    std::mutex responseMutex;
    std::mutex sleepMutex;
    std::condition_variable sleepCondition;
    bool queuesExist = false; // under both queue locks
    std::deque<HttpRequest*> requestQueue;
    std::deque<HttpResponse*> responseQueue;
    bool needQuit = false; // s_need_quit, under the request lock
    char errorBuffer[kErrorBufferSize] = {};
    std::atomic<int> connectLimit{0};
    std::atomic<int> totalLimit{0};
};

ClientState& state()
{
    static ClientState* s = new ClientState();
    return *s;
}

std::atomic<HttpClient*> s_pHttpClient{nullptr};

// The bytes of one response's body, with the most they may hold: a server that keeps sending
// ends the transfer at the limit instead of filling the memory.
struct HttpResponseSink
{
    std::vector<char>* bytes;
    size_t limit;
    bool overflowed = false;
};

size_t writeData(void* ptr, size_t size, size_t nmemb, void* stream)
{
    auto* sink = static_cast<HttpResponseSink*>(stream);
    const size_t sizes = size * nmemb;
    if (sizes > sink->limit - std::min(sink->limit, sink->bytes->size())) {
        // Any count other than the one offered makes libcurl end the transfer.
        sink->overflowed = true;
        return 0;
    }
    sink->bytes->insert(sink->bytes->end(), static_cast<char*>(ptr), static_cast<char*>(ptr) + sizes);
    return sizes;
}

size_t writeHeaderData(void* ptr, size_t size, size_t nmemb, void* stream)
{
    // libcurl itself ends a response whose header lines pass a few hundred kilobytes.
    auto* recv = static_cast<std::vector<char>*>(stream);
    const size_t sizes = size * nmemb;
    recv->insert(recv->end(), static_cast<char*>(ptr), static_cast<char*>(ptr) + sizes);
    return sizes;
}

// One easy handle and one header list, both freed whatever happens.
class CURLRaii
{
public:
    CURLRaii() : _curl(curl_easy_init()) {}
    ~CURLRaii()
    {
        if (_curl) {
            curl_easy_cleanup(_curl);
        }
        if (_headers) {
            curl_slist_free_all(_headers);
        }
    }
    CURLRaii(const CURLRaii&) = delete;
    CURLRaii& operator=(const CURLRaii&) = delete;

    template <class T> bool setOption(CURLoption option, T data)
    {
        return curl_easy_setopt(_curl, option, data) == CURLE_OK;
    }

    // The common set of options, in the order that decides which refusal ends the attempt.
    bool init(HttpRequest* request, HttpResponseSink* body, std::vector<char>* headers, char* errorBuffer,
              long connectTimeout, long totalTimeout)
    {
        if (!_curl) {
            return false;
        }
        _errorBuffer = errorBuffer;
        if (!setOption(CURLOPT_ERRORBUFFER, errorBuffer)) {
            return false;
        }
        if (!setOption(CURLOPT_TIMEOUT, totalTimeout)) {
            return false;
        }
        if (!setOption(CURLOPT_CONNECTTIMEOUT, connectTimeout)) {
            return false;
        }
        detail::verifyTlsPeers(_curl);
        // Time-outs must not raise signals in other threads.
        setOption(CURLOPT_NOSIGNAL, 1L);
        detail::openSocketsCloseOnExec(_curl);

        const std::vector<std::string>& lines = request->getHeaders();
        if (!lines.empty()) {
            for (const std::string& line : lines) {
                curl_slist* next = curl_slist_append(_headers, line.c_str());
                if (!next) {
                    return false;
                }
                _headers = next;
            }
            if (!setOption(CURLOPT_HTTPHEADER, _headers)) {
                return false;
            }
        }
        return setOption(CURLOPT_URL, request->getUrl().c_str()) &&
               setOption(CURLOPT_WRITEFUNCTION, writeData) && setOption(CURLOPT_WRITEDATA, body) &&
               setOption(CURLOPT_HEADERFUNCTION, writeHeaderData) && setOption(CURLOPT_HEADERDATA, headers);
    }

    bool followRedirects(const char* url) { return detail::followRedirectsKeepingTls(_curl, url); }

    // Performs the transfer and reads the status into `responseCode`.
    bool perform(long* responseCode)
    {
        const CURLcode code = curl_easy_perform(_curl);
        if (code != CURLE_OK) {
            // Some failures (a malformed URL) leave the buffer empty; the caller still gets a text.
            if (_errorBuffer && !_errorBuffer[0]) {
                std::snprintf(_errorBuffer, kErrorBufferSize, "%s", curl_easy_strerror(code));
            }
            return false;
        }
        if (curl_easy_getinfo(_curl, CURLINFO_RESPONSE_CODE, responseCode) != CURLE_OK) {
            return false;
        }
        return *responseCode >= 200 && *responseCode < 300;
    }

private:
    CURL* _curl;
    curl_slist* _headers = nullptr;
    char* _errorBuffer = nullptr;
};

// The client outlives directors: answers go to the director running when they are posted,
// or wait for the next one, and never to a scheduler a director has let go of.
void postDispatch()
{
    // Bound to whichever client exists when the call runs, so it never reaches a dead one.
    Scheduler::performFunctionInMainThread([] {
        if (HttpClient* client = s_pHttpClient.load()) {
            client->dispatchResponseCallbacks();
        }
    });
}

} // namespace

HttpClient* HttpClient::getInstance()
{
    HttpClient* client = s_pHttpClient.load();
    if (!client) {
        static std::once_flag curlInit;
        std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        client = new HttpClient();
        s_pHttpClient.store(client);
    }
    return client;
}

HttpClient::HttpClient() : _timeoutForConnect(30), _timeoutForRead(60)
{
    state().connectLimit = _timeoutForConnect;
    state().totalLimit = _timeoutForRead;
}

HttpClient::~HttpClient()
{
    ClientState& s = state();
    bool wake;
    {
        std::lock_guard<std::mutex> lock(s.requestMutex);
        s.needQuit = true;
        wake = s.queuesExist;
    }
    if (wake) {
        std::lock_guard<std::mutex> lock(s.sleepMutex);
        s.sleepCondition.notify_one();
    }
    s_pHttpClient.store(nullptr);
}

void HttpClient::setTimeoutsForTesting(int connectSeconds, int totalSeconds)
{
    HttpClient* client = getInstance();
    client->_timeoutForConnect = connectSeconds;
    client->_timeoutForRead = totalSeconds;
    state().connectLimit = connectSeconds;
    state().totalLimit = totalSeconds;
}

bool HttpClient::lazyInitThreadSemphore()
{
    ClientState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.requestMutex);
        if (s.queuesExist) {
            // The worker of a deleted client may still be inside a transfer: it has not seen
            // the quit flag (it leaves in the same step that sees it), so it stays for this one.
            s.needQuit = false;
            return true;
        }
        std::lock_guard<std::mutex> responseLock(s.responseMutex);
        s.queuesExist = true;
        s.needQuit = false;
    }
    // Made here on the main thread, so that there is a director to answer to: making it from
    // the worker would not be safe.
    Director::getInstance();
    std::thread(&HttpClient::networkThread).detach();
    return true;
}

void HttpClient::send(HttpRequest* request)
{
    if (!lazyInitThreadSemphore()) {
        return;
    }
    if (!request) {
        return;
    }
    ClientState& s = state();
    request->retain();
    {
        std::lock_guard<std::mutex> lock(s.requestMutex);
        s.requestQueue.push_back(request);
    }
    std::lock_guard<std::mutex> lock(s.sleepMutex);
    s.sleepCondition.notify_one();
}

void HttpClient::networkThread()
{
    ClientState& s = state();
    // Taken out in the step that sees the quit flag, so that a send after it finds no queues
    // and starts a worker of its own rather than handing its request to one that is leaving.
    std::deque<HttpRequest*> requests;
    std::deque<HttpResponse*> responses;
    for (;;) {
        HttpRequest* request = nullptr;
        {
            // The sleep lock is taken before the request lock by both this loop and the
            // wakers' notify, so a request queued between the check and the wait always wakes us.
            std::unique_lock<std::mutex> sleepLock(s.sleepMutex);
            std::unique_lock<std::mutex> lock(s.requestMutex);
            if (s.needQuit) {
                std::lock_guard<std::mutex> responseLock(s.responseMutex);
                requests.swap(s.requestQueue);
                responses.swap(s.responseQueue);
                s.queuesExist = false;
                break;
            }
            if (s.requestQueue.empty()) {
                lock.unlock();
                s.sleepCondition.wait(sleepLock);
                continue;
            }
            request = s.requestQueue.front();
            s.requestQueue.pop_front();
        }

        // The queue's reference moves to the response.
        auto* response = new HttpResponse(request, HttpResponse::AdoptRequest{});
        processResponse(response, s.errorBuffer);
        // The worker is never joined, and the process may end as soon as this answer is read.
        detail::releaseWorkerCryptoState();
        {
            std::lock_guard<std::mutex> lock(s.responseMutex);
            s.responseQueue.push_back(response);
        }
        if (s_pHttpClient.load()) {
            postDispatch();
        }
    }

    // Leaving: the references of what the queues held are dropped on the main thread.
    if (!requests.empty() || !responses.empty()) {
        Scheduler::performFunctionInMainThread([requests, responses] {
            for (HttpRequest* r : requests) {
                r->release();
            }
            for (HttpResponse* r : responses) {
                r->release();
            }
        });
    }
}

void HttpClient::processResponse(HttpResponse* response, char* errorBuffer)
{
    HttpRequest* request = response->getHttpRequest();
    errorBuffer[0] = '\0';
    long responseCode = -1;
    bool ok = false;

    const HttpRequest::Type type = request->getRequestType();
    if (type == HttpRequest::Type::UNKNOWN || static_cast<int>(type) > 3 || static_cast<int>(type) < 0) {
        // Not performed: no HTTP answer, code -1, no error text.
        response->setSucceed(false);
        response->setResponseCode(-1);
        return;
    }

    HttpResponseSink body{response->getResponseData(), HttpClient::kMaxResponseBodySize};
    {
        CURLRaii curl;
        ok = curl.init(request, &body, response->getResponseHeader(), errorBuffer, state().connectLimit.load(), state().totalLimit.load());
        if (ok) {
            switch (type) {
            case HttpRequest::Type::GET:
                ok = curl.followRedirects(request->getUrl().c_str());
                break;
            case HttpRequest::Type::POST:
                ok = curl.setOption(CURLOPT_POST, 1L) &&
                     curl.setOption(CURLOPT_POSTFIELDS, request->getRequestData()) &&
                     curl.setOption(CURLOPT_POSTFIELDSIZE, static_cast<long>(request->getRequestDataSize()));
                break;
            case HttpRequest::Type::PUT:
                ok = curl.setOption(CURLOPT_CUSTOMREQUEST, "PUT") &&
                     curl.setOption(CURLOPT_POSTFIELDS, request->getRequestData()) &&
                     curl.setOption(CURLOPT_POSTFIELDSIZE, static_cast<long>(request->getRequestDataSize()));
                break;
            case HttpRequest::Type::DELETE:
                ok = curl.setOption(CURLOPT_CUSTOMREQUEST, "DELETE") &&
                     curl.followRedirects(request->getUrl().c_str());
                break;
            default:
                ok = false;
                break;
            }
        }
        long code = -1;
        if (ok) {
            ok = curl.perform(&code);
            responseCode = code;
        }
    }

    if (body.overflowed) {
        ok = false;
        responseCode = -1;
        std::vector<char>().swap(*body.bytes);
        std::snprintf(errorBuffer, kErrorBufferSize, "response body larger than %zu bytes", body.limit);
    }
    response->setResponseCode(static_cast<int>(responseCode));
    if (ok) {
        response->setSucceed(true);
    } else {
        response->setSucceed(false);
        response->setErrorBuffer(errorBuffer);
    }
}

void HttpClient::dispatchResponseCallbacks()
{
    ClientState& s = state();
    HttpResponse* response = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.responseMutex);
        if (!s.queuesExist || s.responseQueue.empty()) {
            return;
        }
        response = s.responseQueue.front();
        s.responseQueue.pop_front();
    }
    HttpRequest* request = response->getHttpRequest();
    if (const ccHttpRequestCallback& callback = request->getCallback()) {
        callback(this, response);
    } else if (request->getTarget() && request->getSelector()) {
        (request->getTarget()->*request->getSelector())(this, response);
    }
    // The response holds the reference `send` took; releasing it releases the request too.
    response->release();
}

} // namespace lyra::network
