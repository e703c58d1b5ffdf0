// Running the runner itself (the `lyra` executable) on a bundle, headless, from a test.
#pragma once

#include <gtest/gtest.h>

#include "platform/FileFixtures.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace game::test {

// The runner's exit status, standard output and standard error.
struct RunResult
{
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the runner on a bundle with its writable directory and output under the scratch
// directory ("writable", "out"). With a limit, a run still going after that many seconds is
// killed (status 137), for a case whose fault is a run that never ends. The environment, as
// NAME=value words, is added to the runner's.
inline RunResult runRunner(const lyra::test::ScratchDir& scratch, const std::string& bundle, int frames = 3,
                           const std::string& extraArguments = "", int limitSeconds = 0,
                           const std::string& environment = "")
{
    const std::string outFile = scratch / "stdout.txt";
    const std::string errFile = scratch / "stderr.txt";
    const std::string limit = limitSeconds > 0 ? "timeout -s KILL " + std::to_string(limitSeconds) + " " : "";
    const std::string command = limit + "'" + LYRA_RUNNER + "' --bundle '" + bundle + "' --writable '" +
                                (scratch / "writable") + "' --out '" + (scratch / "out") + "' --frames " +
                                std::to_string(frames) + " " + extraArguments + " > '" + outFile + "' 2> '" +
                                errFile + "' < /dev/null";
    RunResult result;
    // The runner draws headless whatever the environment of the test says.
    const int raw = std::system(("env -u DISPLAY " + environment + " " + command).c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = lyra::test::readFile(outFile);
    result.err = lyra::test::readFile(errFile);
    return result;
}

// Runs the runner on a bundle without --writable, with $XDG_DATA_HOME set to dataHome, so
// that the runner picks its default writable directory there; output under the scratch
// directory ("out").
inline RunResult runRunnerWithDefaultWritable(const lyra::test::ScratchDir& scratch, const std::string& bundle,
                                              const std::string& dataHome, int frames = 3)
{
    const std::string outFile = scratch / "stdout.txt";
    const std::string errFile = scratch / "stderr.txt";
    const std::string command = std::string("env -u DISPLAY XDG_DATA_HOME='") + dataHome + "' '" + LYRA_RUNNER +
                                "' --bundle '" + bundle + "' --out '" + (scratch / "out") + "' --frames " +
                                std::to_string(frames) + " > '" + outFile + "' 2> '" + errFile + "' < /dev/null";
    RunResult result;
    const int raw = std::system(command.c_str());
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = lyra::test::readFile(outFile);
    result.err = lyra::test::readFile(errFile);
    return result;
}

// For a bundle that hands the engine what it refuses on purpose (nil objects, wrong values):
// the engine's messages of those calls count as the run's errors, so the run ends with
// status 4 although no Lua error was raised, and every counted message names its script line.
inline void expectOnlyEngineMessagesCounted(int status, const std::string& log)
{
    EXPECT_EQ(4, status) << log;
    EXPECT_EQ(std::string::npos, log.find("lyra: Lua error:")) << log;
    std::istringstream lines(log);
    std::string line;
    int counted = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("lyra:   ", 0) == 0) {
            ++counted;
            EXPECT_NE(std::string::npos, line.find(" (at [string \"")) << line;
        }
    }
    EXPECT_GT(counted, 0) << log;
}

// For a bundle that passes nil where the functions take none (a script's "no object"): a
// correct script, so the run ends with status 0 and counts no script error.
inline void expectNoScriptErrorsCounted(int status, const std::string& log)
{
    EXPECT_EQ(0, status) << log;
    EXPECT_EQ(std::string::npos, log.find("lyra: Lua error:")) << log;
    EXPECT_EQ(std::string::npos, log.find("script error(s) in this run")) << log;
}

} // namespace game::test
