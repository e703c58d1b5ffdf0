#include "base/Macros.h"

#include "base/Log.h"

namespace lyra {

void assertFailed(const char* message)
{
    if (!ly_assert_script_compatible(message ? message : "") && message && message[0] != '\0') {
        log("Assert failed: %s", message);
    }
}

void assertFailedNoScript(const char* message)
{
    if (message && message[0] != '\0') {
        log("Assert failed: %s", message);
    }
}

} // namespace lyra
