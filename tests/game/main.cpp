// Entry point of the game host's test executable.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // The tests mix sound on loopback devices and the runners they start have no sound card
    // to find: OpenAL Soft gets its null backend only, whatever configuration file lies
    // around, and loads none of the system's sound servers (their client libraries start
    // threads of their own). Set before any thread starts; the runners inherit it.
    setenv("ALSOFT_DRIVERS", "null", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
