// The base, file and sprite services as a bundle's scripts call them, played by the runner.
#include <gtest/gtest.h>

#include "RunnerSupport.h"

#include <sstream>
#include <string>
#include <vector>

using namespace game::test;

namespace {

// Keeps, in order, what follows the prefix on each output line that starts with it, so the test
// can compare the script's reports as one list and the runner's own lines drop out.
std::vector<std::string> serviceLines(const std::string& text)
{
    const std::string prefix = "services: ";
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // The prefix has to open the line: "services: new ok" gives "new ok", while "lyra:
        // services-logged 100%" is passed over. A line shorter than the prefix just compares
        // unequal.
        if (line.compare(0, prefix.size(), prefix) == 0) {
            found.push_back(line.substr(prefix.size()));
        }
    }
    return found;
}

TEST(ScriptServicesRunner, TheBundlesChecksHoldAndTheCaptureArrivesAfterItsFrame)
{
    lyra::test::ScratchDir scratch;
    const RunResult run = runRunner(scratch, std::string(LYRA_TEST_BUNDLES) + "/services", 4);
    // It passes nil objects on purpose.
    game::test::expectOnlyEngineMessagesCounted(run.status, run.out + run.err);
    // Compared whole, so a check that is missing, extra, repeated or out of order fails the test.
    // The capture stands last, after "frames done", because its function runs only once a later
    // frame begins.
    const std::vector<std::string> expected = {
        "setD getD ok", "setD text ok", "setI truncates ok", "getI of text ok", "missing getS ok",
        "missing getI ok", "missing getD ok", "cleared ok", "setI without value ok",
        "six digits ok", "empty random ok", "long random ok", "time in 32 bits ok", "utoa ok", "atou ok",
        "u2a a2u ok", "u2g g2u ok", "invalid a2u ok", "IsChinese B0 A1 ok", "IsChinese 80 A1 ok",
        "IsChinese B0 41 ok", "IsChinese letter ok", "IsChinese at the end ok", "IsChinese past the end ok",
        "platform ok", "new ok", "new without the class ok",
        "getFileData one argument ok", "getFileData ok", "getFileData missing ok",
        "isFileAccess search path only ok", "loadXmlFile ok", "loadXmlFile missing ok",
        "isFileAccess full path ok", "removeFile ok", "removed ok",
        "getSpriteFrame missing ok", "frames done", "captured ly.Sprite 104x64"};
    EXPECT_EQ(expected, serviceLines(run.out)) << run.out;
    // The newline in the searched text pins the percent sign as the line's last character.
    EXPECT_NE(std::string::npos, run.out.find("lyra: services-logged 100%\n")) << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("services-never-logged")) << run.out;
}

} // namespace
