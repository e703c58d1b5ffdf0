// Linked into every test executable of the engine: a broken engine invariant (base/Macros.h,
// LYINVARIANT) fails the test case under way, a Lua test script's case included, and the
// record of live nodes is kept from the first node on, so that the director checks their
// running state at the end of every frame (2d/NodeLifeCheck.h). A test that breaks an
// invariant on purpose says so with ExpectedInvariants (InvariantExpectation.h).
#include <gtest/gtest.h>

#include "2d/NodeLifeCheck.h"
#include "base/Macros.h"

namespace {

void failTheTest(const char* message)
{
    ADD_FAILURE() << "Engine invariant broken: " << message;
}

struct InvariantChecksOn
{
    InvariantChecksOn()
    {
        lyra::setInvariantHandler(failTheTest);
        lyra::node_life::enable();
    }
};

const InvariantChecksOn invariantChecksOn;

} // namespace
