// What the log shows of a value that lets whoever reads it act as the player (a password, a
// token, a signature, a purchase receipt): never the value itself.
#pragma once

#include <string>

namespace credential_log {

// "***" in place of the value; an empty value hides nothing, and showing it empty tells the
// reader none was there.
inline std::string masked(const std::string& value)
{
    return value.empty() ? std::string() : std::string("***");
}

} // namespace credential_log
