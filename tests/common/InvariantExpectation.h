// For a test that breaks an engine invariant on purpose (to see it reported): while an
// ExpectedInvariants lives, broken invariants are collected instead of failing the test.
#pragma once

#include <string>
#include <vector>

#include "base/Macros.h"

namespace lyra_test {

class ExpectedInvariants
{
public:
    ExpectedInvariants() : _previous(lyra::setInvariantHandler(collect)) { collected().clear(); }
    ~ExpectedInvariants() { lyra::setInvariantHandler(_previous); }
    ExpectedInvariants(const ExpectedInvariants&) = delete;
    ExpectedInvariants& operator=(const ExpectedInvariants&) = delete;

    // The messages of the invariants broken since this object was made, in order.
    const std::vector<std::string>& messages() const { return collected(); }

private:
    static std::vector<std::string>& collected()
    {
        static std::vector<std::string> messages;
        return messages;
    }
    static void collect(const char* message) { collected().push_back(message); }

    lyra::InvariantHandler _previous;
};

} // namespace lyra_test
