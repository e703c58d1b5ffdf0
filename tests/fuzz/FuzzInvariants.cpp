// Linked into every fuzz target and corpus replay: a broken engine invariant (base/Macros.h,
// LYINVARIANT) stops the process as a finding (libFuzzer keeps the input as a crash; a replay
// test fails), and the record of live nodes is kept from the first node on, so that the
// director checks their running state at the end of every frame (2d/NodeLifeCheck.h).
#include <cstdio>
#include <cstdlib>

#include "2d/NodeLifeCheck.h"
#include "base/Macros.h"

namespace {

void stopOnBrokenInvariant(const char* message)
{
    std::fprintf(stderr, "fuzz: engine invariant broken: %s\n", message);
    std::fflush(stderr);
    std::abort();
}

struct FuzzInvariantsOn
{
    FuzzInvariantsOn()
    {
        lyra::setInvariantHandler(stopOnBrokenInvariant);
        lyra::node_life::enable();
    }
};

const FuzzInvariantsOn fuzzInvariantsOn;

} // namespace
