// Entry point of the builder module's test executable.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Sounds of the timelines go to OpenAL Soft's loopback device in the tests that listen;
    // any other device opened here finds no sound card.
    setenv("ALSOFT_DRIVERS", "null", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
