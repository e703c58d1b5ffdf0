// Path helpers of the audio layer.
#pragma once

#include <string>

namespace LyraAudio {

class CDUtilities
{
public:
    // A non-empty path starting with "/" comes back unchanged. Otherwise the last component
    // is looked up in the application bundle, in the directory the other components name;
    // the bundle's path is returned when the file is there, else the path unchanged.
    static std::string fullPathFromRelativePath(const std::string& relPath);
};

} // namespace LyraAudio
