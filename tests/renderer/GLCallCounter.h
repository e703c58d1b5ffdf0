// Counts the GL calls the engine makes, for tests that check that redundant state changes
// and unchanged uniform values never reach the driver.
//
// The test executable defines the counted GL entry points itself (GLCallCounter.cpp); the
// linker binds the engine's calls to those definitions, which record the call while a
// GLCallRecorder is alive and then pass it on to the real driver entry point. Extension
// entry points the engine asks EGL for are wrapped the same way. Production code carries no
// counting at all.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lyra::test {

struct GLCall
{
    std::string name;
    // Integer and enum arguments exactly; floats as given. Pointers are not recorded.
    std::vector<double> args;
};

// Records the counted calls made during its lifetime. One at a time.
class GLCallRecorder
{
public:
    GLCallRecorder();
    ~GLCallRecorder();
    GLCallRecorder(const GLCallRecorder&) = delete;
    GLCallRecorder& operator=(const GLCallRecorder&) = delete;

    // Calls of that entry point so far.
    int count(const std::string& name) const;
    // Calls of that entry point whose first argument was arg0 (glEnable(GL_BLEND) and so on).
    int count(const std::string& name, double arg0) const;
    // All counted calls so far.
    size_t total() const { return _calls.size(); }
    const std::vector<GLCall>& calls() const { return _calls; }
    // The calls as "name(a, b)" lines, for failure messages.
    std::string describe() const;
    void clear() { _calls.clear(); }

    // Used by the wrappers.
    static void record(const char* name, std::vector<double> args);

private:
    std::vector<GLCall> _calls;
};

} // namespace lyra::test
