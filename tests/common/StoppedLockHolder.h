// A second process that takes a file's lock and stops itself holding it (SIGSTOP), as a process
// stopped by a debugger or the shell does: for the tests of what another process does then.
#pragma once

#include "SecondProcess.h"
#include "platform/FileReplace.h"

#include <signal.h>

#include <string>

namespace lyra::test {

class StoppedLockHolder
{
public:
    // Returns once the child holds the lock and has stopped; ready() says whether it got that far.
    explicit StoppedLockHolder(const std::string& path)
        : _process([path](SecondProcess& self) {
              const FileLock lock(path);
              self.say(lock.isHeld() ? 'y' : 'n');
              ::raise(SIGSTOP);
          })
    {
        _ready = _process.hear() == 'y' && _process.waitStopped();
    }

    bool ready() const { return _ready; }
    // Lets the child go on; it lets the lock go and ends.
    void resume() { _process.resume(); }
    void kill() { _process.kill(); }
    // The child's wait status.
    int wait() { return _process.wait(); }

private:
    SecondProcess _process;
    bool _ready = false;
};

} // namespace lyra::test
