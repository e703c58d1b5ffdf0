// Entry point of the network module's test executable.
#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv)
{
    // A peer that hangs up mid-write must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
