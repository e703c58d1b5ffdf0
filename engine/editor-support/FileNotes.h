// What an editor reader left out of one file, or read otherwise than the file wrote it,
// gathered while that file is read and said once when the read is over, in the line
// "file read in part: <name> (<what>; <what>)" (FileUtils::noteFileReadInPart). A file the
// reader refuses whole says its own "file not read" line instead and drops what was gathered:
// a refused file gives nothing.
//
// Each reader keeps one per file it is reading (a nested file has its own). Any thread: the
// notes of a file are its reader's alone.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "editor-support/StudioJson.h"

namespace lystudio {

class FileNotes
{
public:
    // A hostile file may break the same way thousands of times: the line names the first few
    // kinds of fault and counts the rest.
    static constexpr std::size_t kMaxNotes = 8;

    // Keeps a fault, once per text, in the order met.
    void note(const std::string& what);
    bool empty() const { return _notes.empty(); }
    // Says the line for the file when anything was noted, then forgets.
    void sayReadInPart(const std::string& fileName);
    void clear();

    // The kind a JSON value holds, as the lines name it ("an array", "a string", …).
    static const char* kindOf(const rapidjson::Value& value);
    // The kind the member key of json holds when it is there (not null) but is not an array
    // (with object true: not an object); null when it is fine or absent.
    static const char* wrongKind(const rapidjson::Value& json, const char* key, bool object);

private:
    std::vector<std::string> _notes;
    std::size_t _more = 0;
};

} // namespace lystudio
