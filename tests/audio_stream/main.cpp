// Entry point of the audio streaming tests (music players run threads).
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Whatever device a test opens without asking for a loopback one has no sound card to
    // find here: the null backend stands in, whatever configuration file lies around.
    setenv("ALSOFT_DRIVERS", "null", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
