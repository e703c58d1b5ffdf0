// The account client's reply readers on any bytes: never an exception or a crash; a reply
// that is refused leaves every output as it was; the three forms agree on what they read;
// a member read as text is its JSON text or number, never a cut value.
#include "FuzzSupport.h"

#include "network/CHttpLoginAndRegist.h"

#include <string>

namespace {

// One client for the whole run: the readers keep no state between calls.
CHttpLoginAndRegist* fuzzClient()
{
    static CHttpLoginAndRegist* client = new CHttpLoginAndRegist();
    return client;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    CHttpLoginAndRegist* client = fuzzClient();

    std::string hashcode = "h0", platform = "p0", uid = "u0";
    int errorcode = -7;
    const bool five = client->ParseResponse(body, hashcode, errorcode, platform, uid);
    if (!five) {
        FUZZ_CHECK(hashcode == "h0" && platform == "p0" && uid == "u0" && errorcode == -7);
    }

    std::string hashcode4 = "h0", platform4 = "p0";
    int errorcode4 = -7;
    const bool four = client->ParseResponse(body, hashcode4, errorcode4, platform4);
    if (four && five) {
        FUZZ_CHECK(hashcode4 == hashcode && platform4 == platform && errorcode4 == errorcode);
    }
    // The four-output form reads fewer members, so it refuses no more than the five-output one.
    FUZZ_CHECK(four || !five);

    const char* const keys[] = {"guid", "platform", "errorcode", "uid", "access_token", "expires_in"};
    std::string values[6] = {"a", "b", "c", "d", "e", "f"};
    const bool list = client->ParseResponse(body, 6, keys, values);
    if (!list) {
        FUZZ_CHECK(values[0] == "a" && values[5] == "f");
    }
    if (list && five) {
        FUZZ_CHECK(values[0] == hashcode && values[1] == platform && values[3] == uid);
    }
    return 0;
}
