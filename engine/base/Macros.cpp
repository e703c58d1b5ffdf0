#include "base/Macros.h"

#include "base/Log.h"

#include <atomic>

namespace lyra {

namespace {

// Stands in for a message made at run time that came out empty, after the defect is told.
const char* sayingSomething(const char* message)
{
    if (message != nullptr && message[0] != '\0') {
        return message;
    }
    invariantBroken("a call was refused with an empty message");
    return "a call was refused (its message came out empty)";
}

} // namespace

void assertFailed(const char* message)
{
    message = sayingSomething(message);
    if (!ly_assert_script_compatible(message)) {
        log("Assert failed: %s", message);
    }
}

void assertFailedNoScript(const char* message)
{
    log("Assert failed: %s", sayingSomething(message));
}

namespace {
// Atomic: a worker thread may find an invariant broken while the main thread installs a handler.
std::atomic<InvariantHandler> s_invariantHandler{nullptr};
std::atomic<unsigned long> s_brokenInvariants{0};
} // namespace

void invariantBroken(const char* message)
{
    const char* text = message && message[0] != '\0' ? message : "(no message)";
    s_brokenInvariants.fetch_add(1);
    log("Engine invariant broken: %s", text);
    if (InvariantHandler handler = s_invariantHandler.load()) {
        handler(text);
    }
}

InvariantHandler setInvariantHandler(InvariantHandler handler)
{
    return s_invariantHandler.exchange(handler);
}

unsigned long brokenInvariantCount()
{
    return s_brokenInvariants.load();
}

} // namespace lyra
