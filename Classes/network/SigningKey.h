// The secret the client shares with the account and payment servers. It is appended to every
// signed text and never sent itself. The local account server (tools/accountserver) reads it
// from this file, so it is written here once and only here.
#pragma once

namespace account_signing {

// 32 mixed-case alphanumeric characters, the same in every installation.
inline constexpr char kSigningKey[] = "Qv7rTn2LxP9mWc4ZbH6kYd1FsJ8gNa3E";

} // namespace account_signing
