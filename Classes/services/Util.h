// File and folder sizes and the system version as a number.
#pragma once

#include <string>

class Util
{
public:
    // Size of the file in bytes, not following a final symbolic link; 0 when it cannot be
    // examined or when the path contains "DS_Store".
    static long long fileSizeAtPath2(const std::string& path);
    static long long folderSizeAtPath3(const std::string& path);
    // Total size of the folder's contents: files and links by their own size, folders by
    // their contents plus their own entry's size; 0 when it cannot be opened.
    static long long _folderSizeAtPath(const char* path);
    // The system version read as a float (7.1 for "7.1.2").
    static float GetDevVersion();
};
