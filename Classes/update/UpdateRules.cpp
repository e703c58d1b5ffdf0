/*
 * Turns version texts, list paths and log lines from outside into checked values.
 * VersionComponents splits a text and LeadingInt reads each part; LocalVersion, VersionRule and
 * InstalledVersionText then work on those integers, so "1.10" ranks above "1.9". The log reader
 * puts its paths through IsSafeListPath. No state is kept between calls.
 */
#include "update/UpdateRules.h"

#include <climits>
#include <cstdio>

namespace update_rules {

int LeadingInt(const std::string& text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Digits stop being added once the value exceeds INT_MAX, so a long run of them cannot
        // overflow the long long; the clamps below then settle the result.
        if (value < static_cast<long long>(INT_MAX) + 1) {
            value = value * 10 + (text[i] - '0');
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

std::vector<int> VersionComponents(const std::string& text)
{
    std::vector<int> components;
    if (text.empty()) {
        return components;
    }
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        // Empty parts count as 0: "1..3" gives 1, 0, 3 and "1.2." gives 1, 2, 0.
        components.push_back(LeadingInt(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start)));
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    return components;
}

int VersionComponent(const std::vector<int>& components, size_t i)
{
    return i < components.size() ? components[i] : 0;
}

std::string LocalVersion(const std::string& bundle, bool hasFile, const std::string& file, bool* deleteInstalled)
{
    *deleteInstalled = false;
    if (!hasFile) {
        return bundle;
    }
    const std::vector<int> f = VersionComponents(file);
    if (f.empty()) {
        *deleteInstalled = true;
        return bundle;
    }
    const std::vector<int> b = VersionComponents(bundle);
    // The first two components must agree before the file's version can count. With bundle
    // "1.2.0", file "1.1.9" gives the bundle and asks for deletion, "1.3.0" gives the bundle
    // without deletion, and "1.2.5" is itself in force.
    for (size_t i = 0; i < 2; ++i) {
        const int bi = VersionComponent(b, i);
        const int fi = VersionComponent(f, i);
        if (bi != fi) {
            *deleteInstalled = fi < bi;
            return bundle;
        }
    }
    return VersionComponent(f, 2) >= VersionComponent(b, 2) ? file : bundle;
}

// Server component 2 is compared with local component 1, and components 3 and 4 with local
// component 2. For server "1.2.3.5.8", local "1.3.4" gives 4 because 5 > 4, while "1.3.6" gives 3
// because only 8 > 6. InstalledVersionText then yields "1.3.8", for which the rule gives 0.
int VersionRule(const std::string& server, const std::string& local)
{
    const std::vector<int> s = VersionComponents(server);
    if (s.size() < 5) {
        return -1;
    }
    const std::vector<int> l = VersionComponents(local);
    const int l0 = VersionComponent(l, 0);
    const int l1 = VersionComponent(l, 1);
    const int l2 = VersionComponent(l, 2);
    if (s[0] > l0 || s[1] > l1) {
        return 2;
    }
    if (s[2] > l1) {
        return 1;
    }
    // Tested before the optional case, so a local version behind both numbers gets the forced
    // update.
    if (s[2] == l1 && s[0] == l0 && s[3] > l2) {
        return 4;
    }
    if (s[2] == l1 && s[0] == l0 && s[4] > l2) {
        return 3;
    }
    return 0;
}

bool IsSafeListPath(const std::string& path)
{
    if (path.empty() || path[0] == '/') {
        return false;
    }
    size_t start = 0;
    // "<=" lets a trailing slash be seen: for "a/" the last round starts at 2, the size, and finds
    // an empty part.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        const std::string part = path.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        start = slash + 1;
    }
    // Unsigned, so that the bytes of UTF-8 names, 0x80 and above, do not read as negative and fall
    // below 0x20.
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7f || c == ' ' || c == '\\') {
            return false;
        }
    }
    return true;
}

std::vector<CUpdatePackInfo> ParseLoadedLog(const std::string& text, std::vector<std::string>* skipped)
{
    std::vector<CUpdatePackInfo> entries;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const bool whole = end != std::string::npos;
        if (!whole) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        std::vector<std::string> parts;
        size_t from = 0;
        while (true) {
            const size_t space = line.find(' ', from);
            // Each single space separates, so two in a row make an empty part and the line fails
            // the count of three.
            parts.push_back(line.substr(from, space == std::string::npos ? std::string::npos : space - from));
            if (space == std::string::npos) {
                break;
            }
            from = space + 1;
        }
        // A last line without its line feed was cut by a kill: it may read as three parts of
        // which the last is short.
        if (!whole || parts.size() != 3) {
            if (skipped) {
                skipped->push_back(line);
            }
            continue;
        }
        if (IsSafeListPath(parts[0])) {
            CUpdatePackInfo info;
            info.m_updateFilePath = parts[0];
            info.m_size = LeadingInt(parts[1]);
            info.m_version = parts[2];
            entries.push_back(info);
        }
    }
    return entries;
}

std::string LoadedLogLine(const CUpdatePackInfo& info)
{
    return info.m_updateFilePath + " " + std::to_string(info.m_size) + " " + info.m_version + "\n";
}

std::string InstalledVersionText(const std::string& server)
{
    const std::vector<int> s = VersionComponents(server);
    char text[64];
    // Three ints of at most 11 characters, two dots and the zero byte need 36 bytes, so 64 always
    // suffice.
    std::snprintf(text, sizeof text, "%d.%d.%d", VersionComponent(s, 0), VersionComponent(s, 2),
                  VersionComponent(s, 4));
    return text;
}

bool ReadListChecksum(const std::string& text, std::string* md5)
{
    if (text.size() != 32) {
        return false;
    }
    std::string lower;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            lower += c;
        } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
            // Setting bit 0x20 lowers an ASCII letter: 'A' (0x41) becomes 'a' (0x61). The caller's
            // md5 is written only after all 32 characters have passed.
            lower += static_cast<char>(c | 0x20);
        } else {
            return false;
        }
    }
    *md5 = lower;
    return true;
}

} // namespace update_rules
