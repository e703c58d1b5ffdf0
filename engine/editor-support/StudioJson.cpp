/*
 * Builds a document from a byte range by running RapidJSON's event reader with a depth counter in
 * between. The reader reports each event to DepthLimiter, which forwards it to the document, and a
 * refused container ends the parse. The document stays null unless the whole text was accepted,
 * and a reason is worded only when the caller asks for one.
 */
#include "editor-support/StudioJson.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <string>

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
        // Closing a container gives its level back, so siblings do not add up: [[],[]] reaches
        // depth 2, not 3.
        --_depth;
        return _document.EndObject(count);
    }
    bool StartArray() { return enter() && _document.StartArray(); }
    bool EndArray(rapidjson::SizeType count)
    {
        --_depth;
        return _document.EndArray(count);
    }

    bool tooDeep() const { return _tooDeep; }

private:
    bool enter()
    {
        // The flag is tested first, so once it is set the count stops moving and the answer stays
        // no. With the limit at 512, the 512th open container is accepted and the 513th is
        // refused.
        _tooDeep = _tooDeep || ++_depth > kMaxJsonDepth;
        return !_tooDeep;
    }

    rapidjson::Document& _document;
    int _depth = 0;
    bool _tooDeep = false;
};

} // namespace

bool parseJson(rapidjson::Document& document, const char* text, std::size_t length)
{
    return parseJson(document, text, length, nullptr);
}

bool parseJson(rapidjson::Document& document, const char* text, std::size_t length, std::string* whatWasWrong)
{
    bool parsed = false;
    bool tooDeep = false;
    rapidjson::ParseResult result;
    auto generator = [&](rapidjson::Document& target) {
        DepthLimiter limiter(target);
        rapidjson::MemoryStream memory(text, length);
        // The encoded stream skips a UTF-8 byte order mark, and the memory stream ends at length,
        // so the text needs no zero at its end.
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(memory);
        rapidjson::Reader reader;
        result = reader.Parse<rapidjson::kParseIterativeFlag>(input, limiter);
        parsed = !result.IsError();
        // The parser reports a refused container merely as a parse ended by its handler, so the
        // flag is copied out before the limiter goes away, to word the message.
        tooDeep = limiter.tooDeep();
        return parsed;
    };
    document.SetNull();
    // Populate takes over the built value only when the generator returns true, and it returns the
    // document, which is why the outcome travels through the captured locals.
    document.Populate(generator);
    if (!parsed) {
        document.SetNull();
        if (whatWasWrong) {
            if (length == 0 || text == nullptr) {
                *whatWasWrong = "the file is empty";
            } else if (tooDeep) {
                *whatWasWrong = "the JSON nests deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            } else {
                *whatWasWrong = std::string("the JSON does not parse (") + rapidjson::GetParseError_En(result.Code()) +
                                " at byte " + std::to_string(result.Offset()) + " of " + std::to_string(length) + ")";
            }
        }
    }
    return parsed;
}

} // namespace lystudio
