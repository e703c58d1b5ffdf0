/*
 * Collects the fault texts of one file and joins them into a single message. note fills the list
 * and counts what no longer fits, sayReadInPart hands the joined text to FileUtils and empties the
 * list, and the static helpers supply the kind names used in the texts.
 */
#include "editor-support/FileNotes.h"

#include <algorithm>

#include "platform/FileUtils.h"

namespace lystudio {

void FileNotes::note(const std::string& what)
{
    if (std::find(_notes.begin(), _notes.end(), what) != _notes.end()) {
        return;
    }
    if (_notes.size() < kMaxNotes) {
        _notes.push_back(what);
    } else {
        // Texts past the limit are not stored, so the same one met twice there is counted twice.
        ++_more;
    }
}

void FileNotes::sayReadInPart(const std::string& fileName)
{
    if (_notes.empty()) {
        return;
    }
    std::string what;
    for (const std::string& note : _notes) {
        // Notes "a" and "b" with _more at 3 give "a; b; and 3 more".
        what += (what.empty() ? "" : "; ") + note;
    }
    if (_more > 0) {
        what += "; and " + std::to_string(_more) + " more";
    }
    clear();
    lyra::FileUtils::noteFileReadInPart(fileName, what);
}

void FileNotes::clear()
{
    _notes.clear();
    _more = 0;
}

const char* FileNotes::kindOf(const rapidjson::Value& value)
{
    if (value.IsObject()) {
        return "an object";
    }
    if (value.IsArray()) {
        return "an array";
    }
    if (value.IsString()) {
        return "a string";
    }
    if (value.IsNumber()) {
        return "a number";
    }
    if (value.IsBool()) {
        return "a flag";
    }
    return "null";
}

const char* FileNotes::wrongKind(const rapidjson::Value& json, const char* key, bool object)
{
    // A value that is no object has no members, and FindMember must not be called on it.
    if (!json.IsObject()) {
        return nullptr;
    }
    auto member = json.FindMember(key);
    if (member == json.MemberEnd() || member->value.IsNull()) {
        return nullptr;
    }
    if (object ? member->value.IsObject() : member->value.IsArray()) {
        return nullptr;
    }
    return kindOf(member->value);
}

} // namespace lystudio
