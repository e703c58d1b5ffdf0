/*
 * Resolves a relative path to a regular file in the application bundle, handing back the input
 * when there is none.
 */
#include "audio/linux/CDUtilities.h"

#include "platform/linux/FileUtilsLinux.h"

#include <sys/stat.h>

namespace LyraAudio {

std::string CDUtilities::fullPathFromRelativePath(const std::string& relPath)
{
    if (!relPath.empty() && relPath[0] == '/') {
        return relPath;
    }
    // "sfx/hit.wav" splits into "sfx/" and "hit.wav"; the directory keeps its slash for joining.
    // An empty name means an empty path or a trailing slash.
    size_t slash = relPath.rfind('/');
    std::string directory = slash == std::string::npos ? std::string() : relPath.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? relPath : relPath.substr(slash + 1);
    if (name.empty()) {
        return relPath;
    }
    std::string candidate = lyra::FileUtilsLinux::getBundleDirectory() + directory + name;
    struct stat info;
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        return candidate;
    }
    return relPath;
}

} // namespace LyraAudio
