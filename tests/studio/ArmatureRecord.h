// The armature runs kept as text records: one line per bone or event and frame, compared with a
// record file made by an earlier runtime from the same script, so a faster path that changes a
// number shows up as the line where it does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lyra::test {

// Whether two record lines agree: the same words, and numbers within `tolerance` relative to
// their size above 1 (with 0: the same numbers, a zero's sign aside; a NaN never agrees).
inline bool recordLinesAgree(const std::string& expected, const std::string& actual, double tolerance)
{
    std::istringstream a(expected);
    std::istringstream b(actual);
    std::string x;
    std::string y;
    while (true) {
        const bool moreA = static_cast<bool>(a >> x);
        const bool moreB = static_cast<bool>(b >> y);
        if (moreA != moreB) {
            return false;
        }
        if (!moreA) {
            return true;
        }
        if (x == y) {
            continue;
        }
        char* endX = nullptr;
        char* endY = nullptr;
        const double vx = std::strtod(x.c_str(), &endX);
        const double vy = std::strtod(y.c_str(), &endY);
        if (*endX != '\0' || *endY != '\0' || endX == x.c_str() || endY == y.c_str()) {
            return false;
        }
        if (!(std::fabs(vx - vy) <= tolerance * std::max(1.0, std::fabs(vx)))) {
            return false;
        }
    }
}

// The lines against the record file, the first ten disagreeing lines reported; with the
// environment variable `outVariable` set, the lines are written to the path it names instead
// and the test is skipped (how a record is made from a runtime known to be right).
inline void compareWithRecord(const std::vector<std::string>& lines, const std::string& recordPath,
                              const char* outVariable, double tolerance)
{
    if (const char* out = std::getenv(outVariable)) {
        std::ofstream file(out);
        for (const std::string& line : lines) {
            file << line << '\n';
        }
        GTEST_SKIP() << "record written to " << out;
    }
    std::ifstream file(recordPath);
    ASSERT_TRUE(file.good()) << recordPath;
    std::vector<std::string> expected;
    for (std::string line; std::getline(file, line);) {
        expected.push_back(line);
    }
    ASSERT_EQ(lines.size(), expected.size());
    int mismatches = 0;
    for (size_t i = 0; i < lines.size() && mismatches < 10; ++i) {
        if (!recordLinesAgree(expected[i], lines[i], tolerance)) {
            ++mismatches;
            ADD_FAILURE() << "line " << i + 1 << "\n  expected: " << expected[i] << "\n  actual:   " << lines[i];
        }
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace lyra::test
