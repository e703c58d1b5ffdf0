// The HTTP client against the local servers: requests on the worker, callbacks on the main
// thread in send order, one per posted call.
#include "NetTestSupport.h"

#include "network/CurlTlsTrust.h"
#include "network/HttpClient.h"

#include <algorithm>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace lyra::network {
namespace {

using test::pumpUntil;
using test::servers;

struct Result
{
    bool done = false;
    bool succeeded = false;
    int code = 0;
    std::string body;
    std::string headers;
    std::string error;
    std::string tag;
    std::thread::id thread;
};

class HttpClientTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        servers();
        // Short limits so that silent peers fail within seconds.
        HttpClient::setTimeoutsForTesting(1, 2);
    }

    void SetUp() override { ASSERT_GT(servers().http, 0) << "the local servers did not start"; }

    // The callback shares the result: a request still under way when its test gives up must not
    // write into a finished test's stack when it ends during a later one.
    HttpRequest* makeRequest(HttpRequest::Type type, const std::string& url, const std::shared_ptr<Result>& result)
    {
        auto* request = new HttpRequest();
        request->setRequestType(type);
        request->setUrl(url);
        request->setResponseCallback([result](HttpClient*, HttpResponse* response) {
            result->done = true;
            result->succeeded = response->isSucceed();
            result->code = response->getResponseCode();
            result->body.assign(response->getResponseData()->begin(), response->getResponseData()->end());
            result->headers.assign(response->getResponseHeader()->begin(), response->getResponseHeader()->end());
            result->error = response->getErrorBuffer();
            result->tag = response->getHttpRequest()->getTag();
            result->thread = std::this_thread::get_id();
        });
        return request;
    }

    // Sends one request, releases the caller's reference at once and waits for the answer.
    Result perform(HttpRequest::Type type, const std::string& url, const std::string& body = "",
                   std::vector<std::string> headers = {}, double seconds = 5.0)
    {
        auto result = std::make_shared<Result>();
        HttpRequest* request = makeRequest(type, url, result);
        request->setRequestData(body.data(), body.size());
        request->setHeaders(headers);
        HttpClient::getInstance()->send(request);
        request->release();
        EXPECT_TRUE(pumpUntil([&] { return result->done; }, seconds)) << url;
        return *result;
    }
};

TEST_F(HttpClientTest, AnswersByStatusAndMethod)
{
    struct Case
    {
        const char* name;
        HttpRequest::Type type;
        std::string url;
        std::string body;
        bool succeeded;
        int code;
        std::string expectedBody;
    };
    const auto& s = servers();
    const std::vector<Case> cases = {
        {"GET 200", HttpRequest::Type::GET, s.httpUrl("/ok"), "", true, 200, "hello"},
        {"GET 404 keeps the error page", HttpRequest::Type::GET, s.httpUrl("/missing"), "", false, 404, "not here"},
        {"GET follows a redirect", HttpRequest::Type::GET, s.httpUrl("/redirect"), "", true, 200, "hello"},
        {"DELETE follows a redirect", HttpRequest::Type::DELETE, s.httpUrl("/redirect"), "", true, 200, "hello"},
        {"POST does not follow a redirect", HttpRequest::Type::POST, s.httpUrl("/redirect"), "x", false, 302, "moved"},
        {"POST sends its body", HttpRequest::Type::POST, s.httpUrl("/echo"), std::string("a\0b", 3), true, 200,
         "POST 3 |\n" + std::string("a\0b", 3)},
        {"POST with an empty body posts zero bytes", HttpRequest::Type::POST, s.httpUrl("/echo"), "", true, 200,
         "POST 0 |\n"},
        {"PUT sends its body", HttpRequest::Type::PUT, s.httpUrl("/echo"), "put-data", true, 200, "PUT 8 |\nput-data"},
        {"DELETE", HttpRequest::Type::DELETE, s.httpUrl("/echo"), "", true, 200, "DELETE 0 |\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = perform(c.type, c.url, c.body);
        EXPECT_EQ(r.succeeded, c.succeeded);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.body, c.expectedBody);
        // A status outside 2xx writes no error text; only transport failures do.
        EXPECT_EQ(r.error, "");
        EXPECT_EQ(r.thread, std::this_thread::get_id());
    }
}

// A server is trusted only when its certificate chains to a trusted one and names the host
// asked for; a development server's own certificate only when the environment names it.
TEST_F(HttpClientTest, TlsPeersAndHostNamesAreVerified)
{
    const test::LocalServers& s = servers();
    ASSERT_FALSE(s.certificate.empty());
    const std::string byName = "https://localhost:" + std::to_string(s.https) + "/ok";
    struct Case
    {
        const char* name;
        const char* trusted; // the key's value, or null for unset
        std::string url;
        bool succeeded;
    } cases[] = {
        {"an unknown certificate is refused", nullptr, s.httpsUrl("/ok"), false},
        {"an empty key trusts nothing more", "", s.httpsUrl("/ok"), false},
        {"a missing certificate file trusts nothing", "no-such-certificate.pem", s.httpsUrl("/ok"), false},
        {"the named certificate is trusted", s.certificate.c_str(), s.httpsUrl("/ok"), true},
        {"but only for the host it names", s.certificate.c_str(), byName, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.trusted) {
            setenv("LYRA_TRUSTED_CERTIFICATES", c.trusted, 1);
        } else {
            unsetenv("LYRA_TRUSTED_CERTIFICATES");
        }
        const Result r = perform(HttpRequest::Type::GET, c.url);
        unsetenv("LYRA_TRUSTED_CERTIFICATES");
        EXPECT_EQ(c.succeeded, r.succeeded) << r.error;
        EXPECT_EQ(c.succeeded ? "hello" : "", r.body);
        EXPECT_EQ(c.succeeded ? 200 : -1, r.code);
        EXPECT_EQ(c.succeeded, r.error.empty()) << r.error;
    }
}

// A request that began over TLS follows redirects only to TLS addresses: one to a plain
// address fails with nothing sent there, so neither the query nor the answer travels in the
// clear. A plain request may still move to either.
TEST_F(HttpClientTest, RedirectsFromTlsStayOnTls)
{
    const test::LocalServers& s = servers();
    ASSERT_FALSE(s.certificate.empty());
    const auto hits = [&](const std::string& path) { return test::fetch(s.httpUrl("/hits?path=" + path)); };
    const auto via = [](const std::string& from, const std::string& to) {
        char* escaped = curl_easy_escape(nullptr, to.c_str(), static_cast<int>(to.size()));
        const std::string url = from + "?url=" + escaped;
        curl_free(escaped);
        return url;
    };
    struct Case
    {
        const char* name;
        HttpRequest::Type type;
        std::string url;
        bool succeeded;
    };
    const std::string plainTarget = s.httpUrl("/echo?a=login&pwd=x");
    const std::vector<Case> cases = {
        {"GET from TLS to plain", HttpRequest::Type::GET, via(s.httpsUrl("/redirect-to"), plainTarget), false},
        {"DELETE from TLS to plain", HttpRequest::Type::DELETE, via(s.httpsUrl("/redirect-to"), plainTarget), false},
        {"GET from TLS to TLS", HttpRequest::Type::GET, via(s.httpsUrl("/redirect-to"), s.httpsUrl("/echo")), true},
        {"GET from plain to TLS", HttpRequest::Type::GET, via(s.httpUrl("/redirect-to"), s.httpsUrl("/echo")), true},
        {"GET from plain to plain", HttpRequest::Type::GET, via(s.httpUrl("/redirect-to"), plainTarget), true},
    };
    setenv("LYRA_TRUSTED_CERTIFICATES", s.certificate.c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = hits("/echo");
        const Result r = perform(c.type, c.url);
        EXPECT_EQ(c.succeeded, r.succeeded) << r.error;
        if (c.succeeded) {
            EXPECT_EQ(200, r.code);
            EXPECT_EQ(std::to_string(std::stoi(before) + 1), hits("/echo"));
        } else {
            EXPECT_EQ(-1, r.code);
            EXPECT_FALSE(r.error.empty());
            EXPECT_EQ("", r.body);
            EXPECT_EQ(before, hits("/echo"));
        }
    }
    unsetenv("LYRA_TRUSTED_CERTIFICATES");
}

// A server that redirects to itself: the request gives up after a few hops, instead of asking
// again as fast as the server answers until the time-out.
TEST_F(HttpClientTest, RedirectLoopsEndAfterAFewHops)
{
    const test::LocalServers& s = servers();
    const auto hits = [&] { return std::stoi(test::fetch(s.httpUrl("/hits?path=/loop"))); };
    // Time enough for many more hops than the limit allows.
    HttpClient::setTimeoutsForTesting(1, 30);
    for (HttpRequest::Type type : {HttpRequest::Type::GET, HttpRequest::Type::DELETE}) {
        SCOPED_TRACE(static_cast<int>(type));
        const int before = hits();
        const Result r = perform(type, s.httpUrl("/loop"), "", {}, 40.0);
        EXPECT_FALSE(r.succeeded);
        EXPECT_EQ(-1, r.code);
        EXPECT_FALSE(r.error.empty());
        EXPECT_EQ("", r.body);
        EXPECT_LE(hits() - before, detail::kMaxRedirects + 1);
    }
    HttpClient::setTimeoutsForTesting(1, 2);
}

TEST_F(HttpClientTest, HeaderLinesAreSentInOrderAndHeaderBytesComeBack)
{
    const Result r = perform(HttpRequest::Type::GET, servers().httpUrl("/echo"), "",
                             {"X-Lyra: first", "X-Second: second"});
    EXPECT_TRUE(r.succeeded);
    EXPECT_EQ(r.body, "GET 0 first|second\n");
    EXPECT_EQ(r.headers.rfind("HTTP/1.", 0), 0u) << r.headers;
    EXPECT_NE(r.headers.find("\r\nContent-Length: 19\r\n"), std::string::npos) << r.headers;

    // A redirect reports both header blocks, in order of arrival.
    const Result moved = perform(HttpRequest::Type::GET, servers().httpUrl("/redirect"));
    const size_t first = moved.headers.find(" 302 ");
    const size_t second = moved.headers.find(" 200 ");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
}

TEST_F(HttpClientTest, LargeBodiesArriveWhole)
{
    constexpr int kSize = 5 * 1024 * 1024 + 7;
    // Room for a slow (sanitized) build; the short limit comes back for the other cases.
    HttpClient::setTimeoutsForTesting(1, 30);
    const Result r =
        perform(HttpRequest::Type::GET, servers().httpUrl("/large?n=" + std::to_string(kSize)), "", {}, 30.0);
    HttpClient::setTimeoutsForTesting(1, 2);
    ASSERT_TRUE(r.succeeded);
    ASSERT_EQ(r.body.size(), static_cast<size_t>(kSize));
    for (size_t i = 0; i < r.body.size(); i += 4099) {
        ASSERT_EQ(static_cast<unsigned char>(r.body[i]), i % 251) << i;
    }
}

// A server that keeps sending: the request ends at the client's limit instead of holding
// everything for its whole time.
TEST_F(HttpClientTest, ResponsesEndAtTheSizeLimit)
{
    // Generous bounds: 64 MB through a sanitized client on a busy machine takes a while.
    HttpClient::setTimeoutsForTesting(1, 150);
    const Result r = perform(HttpRequest::Type::GET, servers().httpUrl("/endless"), "", {}, 150.0);
    HttpClient::setTimeoutsForTesting(1, 2);
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.error, "response body larger than 67108864 bytes");
    EXPECT_TRUE(r.body.empty()) << r.body.size();
}

// A child process of the game must not keep a request's connection open.
TEST_F(HttpClientTest, ChildProcessesDoNotInheritTheConnection)
{
    const auto before = test::openSockets();
    auto result = std::make_shared<Result>();
    HttpRequest* request = makeRequest(HttpRequest::Type::GET, servers().httpUrl("/slow?ms=1500"), result);
    HttpClient::getInstance()->send(request);
    request->release();
    std::vector<int> added;
    std::vector<int> inheritedOnes;
    pumpUntil([&] {
        for (const auto& [fd, inherited] : test::openSockets()) {
            if (std::find(before.begin(), before.end(), std::make_pair(fd, inherited)) == before.end()) {
                added.push_back(fd);
                if (inherited) {
                    inheritedOnes.push_back(fd);
                }
            }
        }
        return !added.empty() || result->done;
    });
    EXPECT_FALSE(added.empty());
    EXPECT_TRUE(inheritedOnes.empty()) << inheritedOnes.size();
    EXPECT_TRUE(pumpUntil([&] { return result->done; }, 5.0));
}

TEST_F(HttpClientTest, TransportFailuresCarryCodeMinusOneAndLibcurlsText)
{
    // A port that was just free: nobody listens there.
    int port;
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        socklen_t len = sizeof(addr);
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        close(fd);
    }
    struct Case
    {
        const char* name;
        std::string url;
    };
    const std::vector<Case> cases = {
        {"refused", "http://127.0.0.1:" + std::to_string(port) + "/"},
        {"unresolvable host", "http://no-such-host.invalid/"},
        {"silent server (total limit)", servers().httpUrl("/silent")},
        {"not a URL", "::not a url::"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const Result r = perform(HttpRequest::Type::GET, c.url, "", {}, 10.0);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(r.done);
        EXPECT_FALSE(r.succeeded);
        EXPECT_EQ(r.code, -1);
        EXPECT_NE(r.error, "");
        // Limits of 1 s (connect) and 2 s (whole transfer) in this test.
        EXPECT_LT(took, 4.0);
    }
}

TEST_F(HttpClientTest, RequestsRunInSendOrderWithOneCallbackPerPostedCall)
{
    Scheduler* scheduler = Director::getInstance()->getScheduler();
    std::vector<std::string> order;
    std::vector<int> updateOfCallback;
    int updates = 0;
    const auto& s = servers();
    // The slow one first: later requests wait for it.
    const std::vector<std::string> urls = {s.httpUrl("/slow?ms=300"), s.httpUrl("/ok"), s.httpUrl("/missing")};
    for (size_t i = 0; i < urls.size(); ++i) {
        auto* request = new HttpRequest();
        request->setRequestType(HttpRequest::Type::GET);
        request->setUrl(urls[i]);
        request->setTag("r" + std::to_string(i));
        request->setResponseCallback([&](HttpClient*, HttpResponse* response) {
            order.push_back(response->getHttpRequest()->getTag());
            updateOfCallback.push_back(updates);
        });
        HttpClient::getInstance()->send(request);
        request->release();
    }
    // Let all three finish before the main thread looks: every response is queued by then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (test::hits("/missing") == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    while (order.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        ++updates;
        scheduler->update(1.0f / 60);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"r0", "r1", "r2"}));
    // Each posted call delivers one response; all three were posted before the first update
    // ran, so they all run in that update, one after the other.
    ASSERT_EQ(updateOfCallback.size(), 3u);
}

struct SelectorTarget : Ref
{
    std::vector<std::string>* calls;
    std::vector<std::string>* deaths;
    void onResponse(HttpClient*, HttpResponse* response) { calls->push_back("selector " + response->getHttpRequest()->getTag()); }
    ~SelectorTarget() override { deaths->push_back("target"); }
};

TEST_F(HttpClientTest, FunctionCallbackWinsOverTargetAndSelectorWhichIsReleasedWithTheRequest)
{
    std::vector<std::string> calls;
    std::vector<std::string> deaths;
    auto* target = new SelectorTarget();
    target->calls = &calls;
    target->deaths = &deaths;

    auto* both = new HttpRequest();
    both->setRequestType(HttpRequest::Type::GET);
    both->setUrl(servers().httpUrl("/ok"));
    both->setTag("both");
    both->setResponseCallback(target, lyhttpresponse_selector(SelectorTarget::onResponse));
    both->setResponseCallback([&](HttpClient*, HttpResponse*) { calls.push_back("function"); });

    auto* selectorOnly = new HttpRequest();
    selectorOnly->setRequestType(HttpRequest::Type::GET);
    selectorOnly->setUrl(servers().httpUrl("/ok"));
    selectorOnly->setTag("selector-only");
    selectorOnly->setResponseCallback(target, lyhttpresponse_selector(SelectorTarget::onResponse));
    target->release(); // the requests hold it now

    auto* none = new HttpRequest();
    none->setRequestType(HttpRequest::Type::GET);
    none->setUrl(servers().httpUrl("/ok"));

    for (HttpRequest* r : {both, selectorOnly, none}) {
        HttpClient::getInstance()->send(r);
        r->release();
    }
    HttpClient::getInstance()->send(nullptr); // ignored

    auto* marker = new HttpRequest();
    bool markerDone = false;
    marker->setRequestType(HttpRequest::Type::GET);
    marker->setUrl(servers().httpUrl("/ok"));
    marker->setResponseCallback([&](HttpClient*, HttpResponse*) { markerDone = true; });
    HttpClient::getInstance()->send(marker);
    marker->release();

    ASSERT_TRUE(pumpUntil([&] { return markerDone; }));
    EXPECT_EQ(calls, (std::vector<std::string>{"function", "selector selector-only"}));
    // Both requests were released after delivery, and with them the target.
    EXPECT_EQ(deaths, std::vector<std::string>{"target"});
}

TEST_F(HttpClientTest, UnknownTypeIsNotPerformed)
{
    const int before = test::hits("/ok");
    Result r = perform(HttpRequest::Type::UNKNOWN, servers().httpUrl("/ok"));
    EXPECT_TRUE(r.done);
    EXPECT_FALSE(r.succeeded);
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.headers, "");
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(test::hits("/ok"), before);
}

TEST_F(HttpClientTest, CallbackThatSendsAndReleasesReentersSafely)
{
    // The callback sends a follow-up request and drops everything it was given.
    std::vector<std::string> seen;
    auto* first = new HttpRequest();
    first->setRequestType(HttpRequest::Type::GET);
    first->setUrl(servers().httpUrl("/ok"));
    first->setResponseCallback([&](HttpClient* client, HttpResponse* response) {
        seen.push_back("first " + std::to_string(response->getResponseCode()));
        auto* second = new HttpRequest();
        second->setRequestType(HttpRequest::Type::GET);
        second->setUrl(servers().httpUrl("/missing"));
        second->setResponseCallback(
            [&](HttpClient*, HttpResponse* r) { seen.push_back("second " + std::to_string(r->getResponseCode())); });
        client->send(second);
        second->release();
    });
    HttpClient::getInstance()->send(first);
    first->release();
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector<std::string>{"first 200", "second 404"}));
}

TEST_F(HttpClientTest, AnAnswerArrivingBetweenDirectorsGoesToTheNextOne)
{
    const int slowHits = test::hits("/slow");
    auto result = std::make_shared<Result>();
    HttpRequest* request = makeRequest(HttpRequest::Type::GET, servers().httpUrl("/slow?ms=300"), result);
    HttpClient::getInstance()->send(request);
    request->release();
    // The director that was running at the send ends (its scheduler with it) while the
    // transfer is under way: the answer must not be posted to that scheduler.
    Director::getInstance()->end();
    Director::getInstance()->mainLoop();
    ASSERT_EQ(Director::peekInstance(), nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (test::hits("/slow") == slowHits && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(result->done);
    // The next director delivers it on the main thread.
    ASSERT_TRUE(pumpUntil([&] { return result->done; }));
    EXPECT_EQ(result->code, 200);
    EXPECT_EQ(result->thread, std::this_thread::get_id());
}

// The client may be deleted while its worker is inside a transfer (the worker is never
// joined): a request sent to the next client is still served, by that worker if it has not
// left yet, or else by a new one.
TEST_F(HttpClientTest, TheNextClientServesItsRequestsWhenTheLastWentMidTransfer)
{
    const int slowHits = test::hits("/slow");
    auto slow = std::make_shared<Result>();
    HttpRequest* first = makeRequest(HttpRequest::Type::GET, servers().httpUrl("/slow?ms=500"), slow);
    HttpClient::getInstance()->send(first);
    first->release();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (test::hits("/slow") == slowHits && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    delete HttpClient::getInstance();
    // The next client, with the suite's limits.
    HttpClient::setTimeoutsForTesting(1, 2);
    auto next = std::make_shared<Result>();
    HttpRequest* second = makeRequest(HttpRequest::Type::GET, servers().httpUrl("/ok"), next);
    HttpClient::getInstance()->send(second);
    second->release();
    ASSERT_TRUE(pumpUntil([&] { return next->done; }));
    EXPECT_EQ(next->code, 200);
}

// A process may end as soon as the answer it waited for arrives, while the worker is already on
// the next request: what the cryptographic library keeps for the worker alone (its error queue,
// its random generators) must be gone by then, not only when the worker next sleeps, or the end
// of the process finds it unreachable (the leak check of the sanitizer build says so).
TEST_F(HttpClientTest, AProcessEndingAtAnAnswerFindsNothingLeftOfTheWorkersState)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("LYRA_TRUSTED_CERTIFICATES", servers().certificate.c_str(), 1);
            auto result = std::make_shared<Result>();
            auto busy = std::make_shared<Result>();
            HttpRequest* secure = makeRequest(HttpRequest::Type::GET, servers().httpsUrl("/ok"), result);
            HttpRequest* slow = makeRequest(HttpRequest::Type::GET, servers().httpUrl("/slow?ms=1500"), busy);
            HttpClient::getInstance()->send(secure);
            HttpClient::getInstance()->send(slow);
            secure->release();
            slow->release();
            if (!pumpUntil([&] { return result->done; }, 5.0) || !result->succeeded) {
                _exit(4);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(HttpRequestTest, FieldsAndBody)
{
    HttpRequest request;
    EXPECT_EQ(request.getRequestType(), HttpRequest::Type::UNKNOWN);
    EXPECT_EQ(request.getRequestData(), nullptr);
    request.setRequestData("a\0b", 3);
    ASSERT_NE(request.getRequestData(), nullptr);
    EXPECT_EQ(std::string(request.getRequestData(), 3), std::string("a\0b", 3));
    EXPECT_EQ(request.getRequestDataSize(), 3);
    request.setRequestData(nullptr, 10);
    EXPECT_EQ(request.getRequestData(), nullptr);
    int data = 0;
    request.setUserData(&data);
    EXPECT_EQ(request.getUserData(), &data);

    HttpResponse response(&request);
    EXPECT_EQ(request.getReferenceCount(), 2u);
    EXPECT_FALSE(response.isSucceed());
    EXPECT_EQ(response.getResponseCode(), -1);
    EXPECT_STREQ(response.getErrorBuffer(), "");
}

} // namespace
} // namespace lyra::network
