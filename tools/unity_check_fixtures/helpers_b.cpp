// Fixture of tools/unity_check_test.py: the other half, with another signature.
namespace lyra {
namespace {
float clampIndex(float value) { return value < 0.0f ? 0.0f : value; }
using Index = int;
static const char* kName = "b";
} // namespace
static int counter(int step) { return step; }
namespace detail {
int shared(int v) { return v; }
} // namespace detail
struct Holder {
    static int counter();
};
float lastIndex(float value) { return clampIndex(value) + counter(1); }
} // namespace lyra
