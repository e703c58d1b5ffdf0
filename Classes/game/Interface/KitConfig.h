// The device kits we stand in for (payments, sharing, the PP channel) are steered by small text
// files of "key = value" lines, "#" starting a comment; the tests and the runner write them.
#pragma once

#include "base/RegularFile.h"

#include <string>
#include <utility>
#include <vector>

namespace kit_config {

inline std::string trim(const std::string& text)
{
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) {
        return std::string();
    }
    const size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// Every "key = value" line of the file, in order; a missing file has none, nor has anything
// but a regular file (a FIFO there is refused rather than waited on).
inline std::vector<std::pair<std::string, std::string>> read(const std::string& path)
{
    std::vector<std::pair<std::string, std::string>> entries;
    lyra::regular_file::Stream in(path, std::ios::in);
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line.substr(0, line.find('#')));
        const size_t eq = line.find('=');
        if (eq != std::string::npos) {
            entries.emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
        }
    }
    return entries;
}

// The value of the file's last line naming key, or fallback.
inline std::string value(const std::string& path, const std::string& key, const std::string& fallback = "")
{
    std::string found = fallback;
    for (const auto& [name, text] : read(path)) {
        if (name == key) {
            found = text;
        }
    }
    return found;
}

} // namespace kit_config
