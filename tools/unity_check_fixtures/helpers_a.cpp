// Fixture of tools/unity_check_test.py: one half of a silent overload in a unity batch.
namespace lyra {
namespace {
int clampIndex(int value) { return value < 0 ? 0 : value; }
using Index = int;
} // namespace
int firstIndex(int value) { return clampIndex(value); }
} // namespace lyra
#define HELPER_SCALE 2
#define HELPER_TEMP 1
#undef HELPER_TEMP
