// The one way the editor readers include RapidJSON.
//
// Editor files are untrusted: a member of an unexpected kind must never stop the process.
// RapidJSON's own assertion would abort on such a read, so it is turned off here, and every
// read goes through DictionaryHelper, which checks the kind first and gives the caller's
// default. Include this header, never RapidJSON's directly, in every editor reader.
#pragma once

#ifndef RAPIDJSON_ASSERT
#define RAPIDJSON_ASSERT(x) ((void)0)
#endif
#ifndef RAPIDJSON_HAS_STDSTRING
#define RAPIDJSON_HAS_STDSTRING 1
#endif

#include <rapidjson/document.h>

#include <cstddef>
#include <string>

namespace lystudio {

// Deeper nesting is refused whole: no editor file comes near it, and what the readers build
// from a document they walk recursively.
constexpr int kMaxJsonDepth = 512;

// Parses length bytes of text into the document without recursion (a crafted file cannot
// exhaust the stack), refusing text nested deeper than kMaxJsonDepth. Whether the text is
// one well-formed JSON value; on failure the document is null. Every editor reader parses
// through here.
bool parseJson(rapidjson::Document& document, const char* text, std::size_t length);
// The same; on failure whatWasWrong (when given) says why, for a line naming the file: "the
// JSON does not parse (<the parser's words> at byte <n> of <length>)", "the file is empty",
// or "the JSON nests deeper than 512 levels".
bool parseJson(rapidjson::Document& document, const char* text, std::size_t length, std::string* whatWasWrong);

// The text up to its first zero byte (none for null), as some readers have always taken it.
inline bool parseJson(rapidjson::Document& document, const char* text)
{
    if (text == nullptr) {
        document.SetNull();
        return false;
    }
    return parseJson(document, text, std::char_traits<char>::length(text));
}

} // namespace lystudio
