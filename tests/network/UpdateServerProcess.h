// The game's local update server (tools/updateserver) for the package updater's tests: one
// run over a directory under the scratch directory, steered per path (an endless answer, an
// oversized one, a damaged zip entry...). Needs LYRA_PYTHON3 and LYRA_UPDATE_SERVER.
#pragma once

#include "network/NetTestSupport.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace lyra::test {

class UpdateServerProcess
{
public:
    explicit UpdateServerProcess(const std::string& root) : _root(root)
    {
        std::system(("rm -rf '" + root + "' && mkdir -p '" + root + "'").c_str());
        int out[2];
        if (pipe(out) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        _pid = fork();
        if (_pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            execl(LYRA_PYTHON3, LYRA_PYTHON3, "-u", LYRA_UPDATE_SERVER, "--root", root.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        _out = fdopen(out[0], "r");
        char line[128] = {};
        if (!(_out && std::fgets(line, sizeof line, _out) &&
              std::sscanf(line, "port %d %d", &_port, &_reserve) == 2)) {
            ADD_FAILURE() << "the update server did not start";
        }
    }
    ~UpdateServerProcess()
    {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
        if (_out) {
            std::fclose(_out);
        }
    }
    UpdateServerProcess(const UpdateServerProcess&) = delete;
    UpdateServerProcess& operator=(const UpdateServerProcess&) = delete;

    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(_port) + "/" + path;
    }
    void put(const std::string& path, const std::string& bytes) const
    {
        writeFile(_root + "/" + path, bytes);
    }
    // A behaviour for every request of /path (see the server's own description).
    void always(const std::string& behaviour, const std::string& path) const
    {
        fetch(url("control?always=" + behaviour + "&path=/" + path));
    }
    // How many answers for /path are trickling (behaviour trickle:RATE); with release set they
    // then send the rest of their file at once.
    int trickling(const std::string& path, bool release = false) const
    {
        const std::string answer = fetch(url(std::string("control?") + (release ? "release" : "held") + "=/" + path));
        int held = -1;
        std::sscanf(answer.c_str(), "held %d", &held);
        return held;
    }
    int requests(const std::string& path) const
    {
        const std::string log = fetch(url("requests"));
        const std::string line = " /" + path + "\n";
        int count = 0;
        for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
            ++count;
        }
        return count;
    }

private:
    std::string _root;
    pid_t _pid = -1;
    FILE* _out = nullptr;
    int _port = 0;
    int _reserve = 0;
};

} // namespace lyra::test
