// Helpers for the file tests: a scratch directory tree that removes itself, small file
// writers and readers, and a guard that points the device's bundle and writable
// directories at a scratch tree for the length of one test.
#pragma once

#include <gtest/gtest.h>

#include "platform/FileUtils.h"
#include "platform/linux/FileUtilsLinux.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace lyra::test {

// A fresh directory under the test's work directory (or /tmp), removed with its contents.
class ScratchDir
{
public:
    ScratchDir()
    {
        const char* work = std::getenv("LYRA_TEST_WORK");
        std::string pattern = std::string(work && work[0] ? work : "/tmp") + "/files-XXXXXX";
        if (::mkdtemp(&pattern[0])) {
            _path = pattern;
        }
    }
    ~ScratchDir()
    {
        if (!_path.empty()) {
            std::string command = "rm -rf '" + _path + "'";
            int ignored = std::system(command.c_str());
            (void)ignored;
        }
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // No trailing slash.
    const std::string& path() const { return _path; }
    std::string operator/(const std::string& relative) const { return _path + "/" + relative; }

private:
    std::string _path;
};

inline void makeDirs(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    }
    ::mkdir(path.c_str(), 0755);
}

// Writes bytes to a file, creating its directories.
inline void writeFile(const std::string& path, const std::string& bytes)
{
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0) {
        makeDirs(path.substr(0, slash));
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline bool fileExists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Points the bundle at <scratch>/bundle and the writable directory at <scratch>/writable,
// with a fresh FileUtils singleton; restores the defaults afterwards.
class DeviceDirs
{
public:
    DeviceDirs() : bundle(_scratch / "bundle"), writable(_scratch / "writable")
    {
        makeDirs(bundle);
        makeDirs(writable);
        FileUtils::destroyInstance();
        FileUtilsLinux::setBundleDirectory(bundle);
        FileUtilsLinux::setWritableDirectory(writable);
    }
    ~DeviceDirs()
    {
        FileUtils::destroyInstance();
        FileUtilsLinux::setBundleDirectory("");
        FileUtilsLinux::setWritableDirectory("");
    }
    DeviceDirs(const DeviceDirs&) = delete;
    DeviceDirs& operator=(const DeviceDirs&) = delete;

    const ScratchDir& scratch() const { return _scratch; }

private:
    ScratchDir _scratch;

public:
    const std::string bundle;   // no trailing slash
    const std::string writable; // no trailing slash
};

} // namespace lyra::test
