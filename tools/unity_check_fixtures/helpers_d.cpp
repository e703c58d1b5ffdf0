// Fixture of tools/unity_check_test.py: names of its own only, beside helpers_a.cpp.
namespace lyra {
namespace {
int clampCount(int value) { return value < 0 ? 0 : value; }
using Index = int;
} // namespace
int firstCount(int value) { return clampCount(value); }
} // namespace lyra
