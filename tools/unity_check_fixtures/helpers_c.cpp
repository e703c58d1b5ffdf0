// Fixture of tools/unity_check_test.py: file-static and class members, strings and comments.
#define LOCAL_MACRO(x) static int x = 0
namespace lyra {
// namespace { int clampIndex(int); }
static const char* kText = "namespace { int clampIndex(int); }";
static int counter(int step, int more) { return step + more; }
struct Box {
    static int shared();
    int clampIndex(int) const;
};
template <class T> static T twice(T v) { return v + v; }
namespace {
struct Probe { int value = 0; };
} // namespace
} // namespace lyra
#define HELPER_SCALE 3
#define HELPER_TEMP 1
#undef HELPER_TEMP
