// A second process for the tests of what two processes do to one file: forked, and driven
// step by step through two pipes without any timing (the child says a byte when it has
// reached a step, and waits for one from the parent to go on).
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

namespace lyra::test {

// A second process driven step by step through two pipes, without any timing: the child
// says a byte when it has reached a step, and waits for one from the parent to go on.
class SecondProcess
{
public:
    explicit SecondProcess(const std::function<void(SecondProcess&)>& body)
    {
        if (::pipe(_toChild) != 0 || ::pipe(_toParent) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        _pid = ::fork();
        if (_pid == 0) {
            ::close(_toChild[1]);
            ::close(_toParent[0]);
            _inChild = true;
            body(*this);
            // No exit handlers, no destructors of the parent's objects: the child ends here.
            ::_exit(0);
        }
        ::close(_toChild[0]);
        ::close(_toParent[1]);
    }
    ~SecondProcess()
    {
        if (_pid > 0 && !_reaped) {
            ::kill(_pid, SIGKILL);
            wait();
        }
        ::close(_inChild ? _toChild[0] : _toChild[1]);
        ::close(_inChild ? _toParent[1] : _toParent[0]);
    }
    SecondProcess(const SecondProcess&) = delete;
    SecondProcess& operator=(const SecondProcess&) = delete;

    // Either side: send a byte to the other, or wait for one: hear() gives the byte heard, or
    // 0 when the other side is gone.
    void say(char c) { (void)!::write(_inChild ? _toParent[1] : _toChild[1], &c, 1); }
    char hear()
    {
        char c = 0;
        return ::read(_inChild ? _toChild[0] : _toParent[0], &c, 1) == 1 ? c : 0;
    }

    void kill() { ::kill(_pid, SIGKILL); }
    pid_t pid() const { return _pid; }
    // Waits until the child has stopped itself (raise(SIGSTOP)): true when it has, false when
    // it ended instead.
    bool waitStopped()
    {
        int status = 0;
        while (::waitpid(_pid, &status, WUNTRACED) < 0) {
            if (errno != EINTR) {
                return false;
            }
        }
        if (!WIFSTOPPED(status)) {
            _reaped = true;
            return false;
        }
        return true;
    }
    // Lets a stopped child go on.
    void resume() { ::kill(_pid, SIGCONT); }
    // The child's wait status.
    int wait()
    {
        int status = 0;
        while (::waitpid(_pid, &status, 0) < 0 && errno == EINTR) {
        }
        _reaped = true;
        return status;
    }

private:
    int _toChild[2] = {-1, -1};
    int _toParent[2] = {-1, -1};
    pid_t _pid = -1;
    bool _inChild = false;
    bool _reaped = false;
};

} // namespace lyra::test
