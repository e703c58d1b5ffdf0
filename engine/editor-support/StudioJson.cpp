#include "editor-support/StudioJson.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/reader.h>

namespace lystudio {

namespace {

// Passes every event on to the document, ending the parse at the first container that would
// nest deeper than the limit.
class DepthLimiter
{
public:
    explicit DepthLimiter(rapidjson::Document& document) : _document(document) {}

    bool Null() { return _document.Null(); }
    bool Bool(bool b) { return _document.Bool(b); }
    bool Int(int i) { return _document.Int(i); }
    bool Uint(unsigned u) { return _document.Uint(u); }
    bool Int64(int64_t i) { return _document.Int64(i); }
    bool Uint64(uint64_t u) { return _document.Uint64(u); }
    bool Double(double d) { return _document.Double(d); }
    bool RawNumber(const char* str, rapidjson::SizeType length, bool copy)
    {
        return _document.RawNumber(str, length, copy);
    }
    bool String(const char* str, rapidjson::SizeType length, bool copy) { return _document.String(str, length, copy); }
    bool Key(const char* str, rapidjson::SizeType length, bool copy) { return _document.Key(str, length, copy); }
    bool StartObject() { return enter() && _document.StartObject(); }
    bool EndObject(rapidjson::SizeType count)
    {
        --_depth;
        return _document.EndObject(count);
    }
    bool StartArray() { return enter() && _document.StartArray(); }
    bool EndArray(rapidjson::SizeType count)
    {
        --_depth;
        return _document.EndArray(count);
    }

private:
    bool enter() { return ++_depth <= kMaxJsonDepth; }

    rapidjson::Document& _document;
    int _depth = 0;
};

} // namespace

bool parseJson(rapidjson::Document& document, const char* text, std::size_t length)
{
    bool parsed = false;
    auto generator = [&](rapidjson::Document& target) {
        DepthLimiter limiter(target);
        rapidjson::MemoryStream memory(text, length);
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
        rapidjson::Reader reader;
        parsed = !reader.Parse<rapidjson::kParseIterativeFlag>(input, limiter).IsError();
        return parsed;
    };
    document.SetNull();
    document.Populate(generator);
    if (!parsed) {
        document.SetNull();
    }
    return parsed;
}

} // namespace lystudio
