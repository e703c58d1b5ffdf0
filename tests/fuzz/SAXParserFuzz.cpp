// XML from untrusted bytes through SAXParser, with a delegator that records every event.
//
// What must hold: events nest (each end names the innermost open element and every element
// that starts also ends), attribute lists are name/value pairs ending with a null pointer,
// text lengths are the lengths of the texts, and parsing the same bytes twice reports the
// same events.
#include "FuzzSupport.h"

#include "platform/SAXParser.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

class RecordingDelegator : public lyra::SAXDelegator
{
public:
    explicit RecordingDelegator(lyra::SAXParser* parser) : _parser(parser) {}

    void startElement(void* ctx, const char* name, const char** atts) override
    {
        FUZZ_CHECK(ctx == _parser && name != nullptr && atts != nullptr);
        std::string event = "<" + std::string(name);
        size_t i = 0;
        for (; atts[i] != nullptr; i += 2) {
            FUZZ_CHECK(atts[i + 1] != nullptr);
            event += " " + std::string(atts[i]) + "=" + atts[i + 1];
        }
        _open.emplace_back(name);
        events.push_back(event);
    }

    void endElement(void* ctx, const char* name) override
    {
        FUZZ_CHECK(ctx == _parser && name != nullptr);
        FUZZ_CHECK(!_open.empty() && _open.back() == name);
        _open.pop_back();
        events.push_back("</" + std::string(name));
    }

    void textHandler(void* ctx, const char* s, int len) override
    {
        FUZZ_CHECK(ctx == _parser && s != nullptr && len >= 0);
        FUZZ_CHECK(std::strlen(s) == static_cast<size_t>(len));
        events.push_back("text " + std::string(s, static_cast<size_t>(len)));
    }

    bool balanced() const { return _open.empty(); }

    std::vector<std::string> events;

private:
    lyra::SAXParser* _parser;
    std::vector<std::string> _open;
};

std::vector<std::string> record(const uint8_t* data, size_t size)
{
    lyra::SAXParser parser;
    FUZZ_CHECK(parser.init("UTF-8"));
    RecordingDelegator delegator(&parser);
    parser.setDelegator(&delegator);
    FUZZ_CHECK(parser.parse(reinterpret_cast<const char*>(data), size));
    FUZZ_CHECK(delegator.balanced());
    return delegator.events;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::string> first = record(data, size);
    FUZZ_CHECK(record(data, size) == first);

    // Without a delegator the walk still runs and reports nothing.
    lyra::SAXParser silent;
    FUZZ_CHECK(silent.parse(reinterpret_cast<const char*>(data), size));
    return 0;
}
