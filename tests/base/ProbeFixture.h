// A fixture for the container tests: three probes "a", "b" and "c" made before each test,
// with the test's own reference on each, and the list their deaths are written to.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RefProbe.h"

namespace lyra::test {

class ProbeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"a", "b", "c"}) {
            probes.push_back(new RefProbe(&deaths, name));
        }
        a = probes[0];
        b = probes[1];
        c = probes[2];
    }
    // Drops the test's references; derived fixtures first let go of whatever else holds the
    // probes.
    void TearDown() override
    {
        for (RefProbe* p : probes) {
            p->release();
        }
    }

    std::vector<std::string> deaths;
    std::vector<RefProbe*> probes; // the test's own reference on each
    RefProbe* a = nullptr;
    RefProbe* b = nullptr;
    RefProbe* c = nullptr;
};

} // namespace lyra::test
