// The pure rules of the resource update: version texts, the version rule, the file list's
// entries, the loaded-files log and which list paths may be written. No files, no network:
// the update manager and the fuzz targets share them.
#pragma once

#include <string>
#include <vector>

// One file of the update list.
struct CUpdatePackInfo
{
    // The resource number at which the file last changed (compared as an integer).
    std::string m_version;
    // Path under Resources/, "/" separated.
    std::string m_updateFilePath;
    int m_size = 0;
    // The MD5 of the file's bytes, 32 lower-case hexadecimal digits, when the list gives one
    // (attribute "md5"); empty otherwise, and then the size alone is checked.
    std::string m_md5;
};

namespace update_rules {

// Splits at every "." and reads each part's leading signed decimal digits (0 when there are
// none; values beyond int are clamped). The empty text has no components.
std::vector<int> VersionComponents(const std::string& text);
// Component i, 0 when the text has fewer.
int VersionComponent(const std::vector<int>& components, size_t i);
// A leading signed decimal integer (clamped, 0 when there is none), as the list's sizes and
// versions are read.
int LeadingInt(const std::string& text);

// The local version in force given the bundle's version b and the text f of
// localversion.txt (hasFile false when there is none); *deleteInstalled tells whether the
// installed resources belong to an older client build and must go.
std::string LocalVersion(const std::string& bundle, bool hasFile, const std::string& file, bool* deleteInstalled);

// The version rule: 0 go on, 1 optional package, 2 forced package, 3 optional resources,
// 4 forced resources. The server version needs five components and the local three (missing
// local ones read as 0); -1 when the server's has fewer than five.
int VersionRule(const std::string& server, const std::string& local);

// The list's checksum in its one form (lower case) when it is 32 hexadecimal digits; false
// otherwise.
bool ReadListChecksum(const std::string& text, std::string* md5);

// Whether a path from the server may name a file under Resources_tmp/ and Resources/: not
// empty, relative, no "." or ".." or empty component, no backslash, space, line feed,
// carriage return, NUL or other control character.
bool IsSafeListPath(const std::string& path);

// The loaded-files log: one "path size version" line per file, appended one at a time, so a
// writer killed in the middle of a line leaves it without its line feed (and the next writer
// starts on a line of its own after it). A line that is not whole (the last one without a
// line feed) or does not split into exactly three parts is skipped, and given in `skipped`
// when asked; the reading goes on with the next one. Lines whose path is not safe are skipped
// too (they were never written by us).
std::vector<CUpdatePackInfo> ParseLoadedLog(const std::string& text,
                                            std::vector<std::string>* skipped = nullptr);
std::string LoadedLogLine(const CUpdatePackInfo& info);

// The suffix of a file being written beside its final place. It holds a space, which list
// paths may not, so no listed file is ever named like another one's unfinished copy.
constexpr char kPartSuffix[] = " .part";
// The suffix of an installed file kept aside while an installation replaces or removes it,
// until the installation is complete or rolled back; a space too, for the same reason.
constexpr char kKeptSuffix[] = " .old";

// The lock file, in the writable directory, that every client holds while it puts a file of
// the update in place (an installation, a fetched file renamed in) or deletes the resources.
constexpr char kInstallLockName[] = "update_install.lock";

// "%d.%d.%d" of the server's components 0, 2 and 4.
std::string InstalledVersionText(const std::string& server);

} // namespace update_rules
