// The start and end both layer fixtures share: an autorelease pool for the test's objects
// and a director whose frames read their time from a clock that moves 1/60 s per read, so
// that frame deltas never depend on the machine. The fixtures make the director and its
// scene themselves, each with its own set-up around it.
#pragma once

#include <gtest/gtest.h>

#include <sys/time.h>

#include <string>

#include "2d/Scene.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"

namespace lyra::test {

class ClockedDirectorTest : public ::testing::Test
{
protected:
    explicit ClockedDirectorTest(std::string poolName) : _poolName(std::move(poolName)) {}

    // The pool and the clock, before anything else of the test is made.
    void SetUp() override
    {
        _pool = new AutoreleasePool(_poolName);
        Director::setTimeSource([this](struct timeval* tv) {
            _clockMicros += 16667;
            tv->tv_sec = static_cast<time_t>(_clockMicros / 1000000);
            tv->tv_usec = static_cast<suseconds_t>(_clockMicros % 1000000);
            return 0;
        });
    }

    // Ends the director, when the test got one, with a last frame so that it lets go of the
    // scene; then drops the pool and the clock.
    void TearDown() override
    {
        if (director) {
            director->end();
            director->mainLoop();
        }
        delete _pool;
        Director::setTimeSource(nullptr);
    }

    Director* director = nullptr;
    Scene* scene = nullptr;

private:
    std::string _poolName;
    AutoreleasePool* _pool = nullptr;
    long long _clockMicros = 1000000;
};

} // namespace lyra::test
