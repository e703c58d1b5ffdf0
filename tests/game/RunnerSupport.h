// Running the runner itself (the `lyra` executable) on a bundle, headless, from a test.
#pragma once

#include <gtest/gtest.h>

#include "platform/FileFixtures.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// The runner started as a process of its own, for a case that signals it or limits it while it
// runs: headless, its writable directory and output under the scratch directory, its standard
// output and error in "stdout.txt" and "stderr.txt" there. `inChild` runs in the child just
// before the runner replaces it (a resource limit).
class RunnerProcess
{
public:
    RunnerProcess(const lyra::test::ScratchDir& scratch, const std::string& bundle, long frames,
                  const std::function<void()>& inChild = {})
        : _outFile(scratch / "stdout.txt"), _errFile(scratch / "stderr.txt")
    {
        const std::vector<std::string> arguments = {LYRA_RUNNER, "--bundle", bundle, "--writable",
                                                    scratch / "writable", "--out", scratch / "out", "--frames",
                                                    std::to_string(frames)};
        _pid = ::fork();
        if (_pid == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int out = ::open(_outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = ::open(_errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(err, 2);
            ::unsetenv("DISPLAY");
            // As a shell starts it: every signal at its default, none blocked.
            for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGXFSZ, SIGPIPE}) {
                ::signal(signal, SIG_DFL);
            }
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (inChild) {
                inChild();
            }
            std::vector<char*> argv;
            for (const std::string& argument : arguments) {
                argv.push_back(const_cast<char*>(argument.c_str()));
            }
            argv.push_back(nullptr);
            ::execv(LYRA_RUNNER, argv.data());
            ::_exit(127);
        }
    }
    ~RunnerProcess()
    {
        if (_pid > 0 && !_reaped) {
            ::kill(_pid, SIGKILL);
            wait();
        }
    }
    RunnerProcess(const RunnerProcess&) = delete;
    RunnerProcess& operator=(const RunnerProcess&) = delete;

    void signal(int signal) const { ::kill(_pid, signal); }

    // Waits until the runner's standard output holds `text` (true), or it ended first (false);
    // a minute at most.
    bool waitForOutput(const std::string& text) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < end) {
            if (lyra::test::readFile(_outFile).find(text) != std::string::npos) {
                return true;
            }
            siginfo_t info = {};
            if (::waitid(P_PID, static_cast<id_t>(_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == _pid) {
                return lyra::test::readFile(_outFile).find(text) != std::string::npos;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // The runner's wait status, once it ended.
    int wait()
    {
        int status = 0;
        while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
        }
        _reaped = true;
        return status;
    }

    std::string out() const { return lyra::test::readFile(_outFile); }
    std::string err() const { return lyra::test::readFile(_errFile); }

private:
    std::string _outFile;
    std::string _errFile;
    pid_t _pid = -1;
    bool _reaped = false;
};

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
