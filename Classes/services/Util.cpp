/*
 * Measures files and folders with lstat, so a symbolic link counts by its own size and is not
 * followed, and reads the system version as a number. The folder total is built by recursion.
 */
#include "services/Util.h"

#include "services/DeviceStandIns.h"

#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

long long Util::fileSizeAtPath2(const std::string& path)
{
    if (path.find("DS_Store") != std::string::npos) {
        return 0;
    }
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) {
        return 0;
    }
    return static_cast<long long>(info.st_size);
}

// Passes straight to the recursive walk, so a path that is not a folder gives 0.
long long Util::folderSizeAtPath3(const std::string& path)
{
    return _folderSizeAtPath(path.c_str());
}

long long Util::_folderSizeAtPath(const char* path)
{
    if (!path) {
        return 0;
    }
    DIR* folder = ::opendir(path);
    if (!folder) {
        return 0;
    }
    const std::string base = path;
    long long total = 0;
    while (struct dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        // Without this skip the recursion would enter the folder itself and its parent without
        // end.
        if (name == "." || name == "..") {
            continue;
        }
        const std::string child = base + (!base.empty() && base.back() == '/' ? "" : "/") + name;
        struct stat info;
        if (::lstat(child.c_str(), &info) != 0) {
            continue;
        }
        if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) {
            total += static_cast<long long>(info.st_size);
        } else if (S_ISDIR(info.st_mode)) {
            // A subfolder that cannot be opened still adds its own entry's size.
            total += _folderSizeAtPath(child.c_str()) + static_cast<long long>(info.st_size);
        }
    }
    ::closedir(folder);
    return total;
}

// strtof stops at the second dot, and text that does not begin with a number gives 0.
float Util::GetDevVersion()
{
    return std::strtof(device_services::SystemVersion().c_str(), nullptr);
}
