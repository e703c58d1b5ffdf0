// Reads how much memory the test process has reserved, for tests that show a forged size
// or length is refused before anything near it is allocated.
#pragma once

#include <fstream>
#include <string>

namespace lyra {
namespace test {

// The process's peak virtual size in kB ("VmPeak"), which any reservation raises; -1 when
// /proc/self/status cannot be read or has no such line.
inline long peakVirtualKB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long value = 0;
        if (key == "VmPeak:" && status >> value) {
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

} // namespace test
} // namespace lyra
