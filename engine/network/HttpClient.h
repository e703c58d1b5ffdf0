// Performs HTTP requests for the main thread without blocking it.
//
// One client per process and one worker thread: requests run one after the other in the
// order of `send`, each with a fresh libcurl easy handle, and their callbacks run on the main
// thread in the same order, one per call the worker posts to the director's scheduler.
// TLS peers and host names are verified against the system's certificate store (see
// CurlTlsTrust.h for the one key that trusts a development server's own certificate).
#pragma once

#include "network/HttpRequest.h"
#include "network/HttpResponse.h"

namespace lyra::network {

class HttpClient
{
public:
    // The most a response body may bring: a request whose body would grow past it ends there
    // and fails with code -1, the error text "response body larger than N bytes" and no body.
    static constexpr size_t kMaxResponseBodySize = 64u * 1024u * 1024u;

    // Created by the first call with the time-outs 30 s (connect) and 60 s (whole transfer);
    // starts no thread.
    static HttpClient* getInstance();

    // Queues the request (retaining it) and returns at once; the caller may release its own
    // reference right away. Starts the worker on the first call. Null is ignored.
    void send(HttpRequest* request);

    // Sets the quit flag and wakes the worker. Nothing in the engine destroys the client.
    virtual ~HttpClient();

    int getTimeoutForConnect() const { return _timeoutForConnect; }
    int getTimeoutForRead() const { return _timeoutForRead; }

    // Shorter limits for tests that must not wait the full time-outs; takes effect with the
    // next request the worker starts.
    static void setTimeoutsForTesting(int connectSeconds, int totalSeconds);

    // Main thread, once per call the worker posts: delivers the first queued response to its
    // request's callback and drops both.
    void dispatchResponseCallbacks();

private:
    HttpClient();

    // Makes sure both queues and the worker exist; always true. A worker that a deleted client
    // asked to quit and that has not yet left serves this client instead.
    bool lazyInitThreadSemphore();
    // The worker holds no client: a client may be deleted while it runs (it is never joined),
    // and the next client's requests go through the same queues.
    static void networkThread();
    static void processResponse(HttpResponse* response, char* errorBuffer);

    int _timeoutForConnect;
    int _timeoutForRead;
};

} // namespace lyra::network
