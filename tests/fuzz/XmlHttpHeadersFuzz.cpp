// Response header blocks as the scripts' XMLHttpRequest reads them: any bytes, zero bytes,
// lines without a status or a colon, and lines of any length.
//
// What must hold: every field and value is a piece of one input line (no line feed in
// either, no colon in a field), a value is exactly the rest of its line after the first
// colon, the status text is at most two pieces of one line joined by one blank, there are
// no more headers than lines, and reading the same block again gives the same result.
#include "FuzzSupport.h"

#include "scripting/lua-bindings/manual/LuaMinXmlHttpRequest.h"

#include <map>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    const std::string input(bytes, size);
    std::map<std::string, std::string> headers;
    std::string statusText;
    lyra::LuaMinXmlHttpRequest::parseResponseHeaders(bytes, size, &headers, &statusText);

    size_t lines = 1;
    for (char c : input) {
        lines += c == '\n' ? 1 : 0;
    }
    FUZZ_CHECK(headers.size() <= lines);
    for (const auto& header : headers) {
        FUZZ_CHECK(header.first.find('\n') == std::string::npos);
        FUZZ_CHECK(header.first.find(':') == std::string::npos);
        FUZZ_CHECK(header.second.find('\n') == std::string::npos);
        FUZZ_CHECK(input.find(header.first + ":" + header.second) != std::string::npos);
    }
    FUZZ_CHECK(statusText.find('\n') == std::string::npos);
    FUZZ_CHECK(statusText.size() <= size);
    if (!statusText.empty()) {
        FUZZ_CHECK(input.find(statusText) != std::string::npos);
    }

    std::map<std::string, std::string> again;
    std::string againStatus;
    lyra::LuaMinXmlHttpRequest::parseResponseHeaders(bytes, size, &again, &againStatus);
    FUZZ_CHECK(again == headers);
    FUZZ_CHECK(againStatus == statusText);

    // Nothing at all for a null block.
    std::map<std::string, std::string> none;
    lyra::LuaMinXmlHttpRequest::parseResponseHeaders(nullptr, size, &none, &againStatus);
    FUZZ_CHECK(none.empty());
    return 0;
}
