// Helpers shared by the fuzz targets.
//
// A fuzz target states what must hold for every input with FUZZ_CHECK: a broken promise
// aborts with the failed expression on stderr, so libFuzzer saves the input as a crash and
// the corpus replay fails. Targets that need real files use one private scratch directory
// per process, made on first use and removed when the process exits normally.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdlib.h>
#include <string>
#include <system_error>

#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);              \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

namespace lyra::fuzz {

// The process's scratch directory, with a trailing "/". Aborts when it cannot be made:
// a target that cannot write its input file would otherwise pass without testing anything.
inline const std::string& scratchDirectory()
{
    static const std::string directory = [] {
        std::error_code ec;
        std::string pattern = (std::filesystem::temp_directory_path(ec) / "lyra-fuzz-XXXXXX").string();
        if (ec || !::mkdtemp(&pattern[0])) {
            std::fprintf(stderr, "fuzz: cannot make a scratch directory\n");
            std::abort();
        }
        static std::string removeAtExit;
        removeAtExit = pattern;
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return pattern + "/";
    }();
    return directory;
}

// Replaces the file's contents with the bytes; aborts when it cannot (see above).
inline void writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    FUZZ_CHECK(out.good());
}

} // namespace lyra::fuzz
