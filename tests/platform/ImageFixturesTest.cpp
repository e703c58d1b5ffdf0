// The fixture writer as the tests lean on it: cases of one executable may run side by side
// and write the same fixed names, so a file another process is rewriting must read back
// whole, as one of its versions, never cut short.
#include <gtest/gtest.h>

#include "common/ImageFixtures.h"
#include "platform/GLTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace lyra::test {
namespace {

TEST(ImageFixtures, AFileRewrittenByAnotherProcessReadsWhole)
{
    const std::string path = testWorkDir() + "/rewritten.bin";
    const Bytes small(64 * 1024, 'a');
    const Bytes large(256 * 1024, 'b');
    ASSERT_TRUE(writeFileBytes(path, small));

    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        bool ok = true;
        for (int i = 0; i < 400 && ok; ++i) {
            ok = writeFileBytes(path, i % 2 == 0 ? large : small);
        }
        _exit(ok ? 0 : 1);
    }

    int reads = 0;
    int partial = 0;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        const Bytes bytes = readFileBytes(path);
        ++reads;
        if (bytes != small && bytes != large) {
            ++partial;
        }
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(partial, 0) << "of " << reads << " reads";
}

} // namespace
} // namespace lyra::test
