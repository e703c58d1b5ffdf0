// Bytes that arrive from the game server: the network library's byte buffer driven by
// lengths and positions taken from the input, the received-data event that copies them,
// and the text converters the game applies to server texts (GBK and GB2312 to UTF-8 and
// back).
//
// What must hold: a read past the buffer's size throws and moves nothing, a read inside it
// returns exactly the bytes written there; copyFrom appends the same bytes a reference
// slice gives; the event holds a copy of every byte followed by a zero; a converter's
// result never holds more than its 2n + 1 output bytes and never a zero byte.
#include "FuzzSupport.h"

#include "BaseLib/ByteBuffer.h"
#include "BaseLib/VTXProxy.h"
#include "util/CallLuaFun.h"

#include <cstring>
#include <string>

namespace {

void checkConverter(std::string (*convert)(const char*), const std::string& text)
{
    const std::string out = convert(text.c_str());
    FUZZ_CHECK(out.size() <= 2 * text.size() + 1);
    FUZZ_CHECK(out.find('\0') == std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VTBaseLib::ByteBuffer buffer;
    buffer._Write(data, size);
    FUZZ_CHECK(buffer.size() == size);

    // Reads whose lengths come from the input itself.
    size_t cursor = 0;
    for (size_t i = 0; i + 1 < size && i < 64; i += 2) {
        const unsigned long n = static_cast<unsigned long>(data[i]) * 256u + data[i + 1];
        uint8_t out[65536];
        const size_t before = buffer.rpos();
        bool threw = false;
        try {
            buffer._Read(out, n);
        } catch (const VTBaseLib::BufferException&) {
            threw = true;
        }
        if (before + n > size) {
            FUZZ_CHECK(threw);
            FUZZ_CHECK(buffer.rpos() == before);
        } else {
            FUZZ_CHECK(!threw);
            FUZZ_CHECK(n == 0 || std::memcmp(out, data + before, n) == 0);
            cursor = before + n;
            FUZZ_CHECK(buffer.rpos() == cursor);
        }
    }

    // copyFrom from a position named by the input (or the read position).
    if (size >= 2) {
        const int pos = static_cast<int>(data[0]) - 16;
        const int n = data[1];
        VTBaseLib::ByteBuffer target;
        const size_t start = (pos >= 0 && static_cast<size_t>(pos) < size) ? static_cast<size_t>(pos) : buffer.rpos();
        bool threw = false;
        try {
            target.copyFrom(&buffer, pos, n);
        } catch (const VTBaseLib::BufferException&) {
            threw = true;
        }
        if (start + static_cast<size_t>(n) > size) {
            FUZZ_CHECK(threw);
            FUZZ_CHECK(target.size() == 0);
        } else if (n > 0) {
            FUZZ_CHECK(!threw);
            FUZZ_CHECK(target.size() == static_cast<size_t>(n));
            FUZZ_CHECK(std::memcmp(target.contents(), data + start, static_cast<size_t>(n)) == 0);
        }
    }

    VTBaseLib::VTXProxyEventReceiveData event(data, static_cast<int>(size));
    if (size == 0) {
        FUZZ_CHECK(event.GetData() == nullptr);
        FUZZ_CHECK(event.GetSize() == 0);
    } else {
        FUZZ_CHECK(event.GetSize() == static_cast<int>(size));
        FUZZ_CHECK(std::memcmp(event.GetData(), data, size) == 0);
        FUZZ_CHECK(event.GetData()[size] == 0);
    }

    const std::string text(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
    checkConverter(g2u, text);
    checkConverter(a2u, text);
    checkConverter(u2g, text);
    checkConverter(u2a, text);
    return 0;
}
