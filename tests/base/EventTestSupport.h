// Shared helpers of the event and dispatcher tests: a fixture with its own enabled dispatcher,
// its own autorelease pool and recorded assertions, and listeners that write what they hear
// into a call log.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AssertRecorder.h"
#include "base/AutoreleasePool.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"

namespace lyra::test {

class EventDispatcherFixture : public AssertRecorder
{
protected:
    void SetUp() override
    {
        AssertRecorder::SetUp();
        _pool = new AutoreleasePool("event tests");
        _dispatcher = new EventDispatcher();
        _dispatcher->setEnabled(true);
    }

    void TearDown() override
    {
        _dispatcher->release();
        delete _pool;
        AssertRecorder::TearDown();
    }

    EventDispatcher* dispatcher() { return _dispatcher; }

    // A custom listener for `name` that appends `tag` to the call log.
    EventListenerCustom* logging(const std::string& name, const std::string& tag)
    {
        return EventListenerCustom::create(name, [this, tag](EventCustom*) { calls.push_back(tag); });
    }

    // Registers a logging listener with a fixed priority and returns it.
    EventListenerCustom* addLogging(const std::string& name, const std::string& tag, int priority)
    {
        EventListenerCustom* listener = logging(name, tag);
        _dispatcher->addEventListenerWithFixedPriority(listener, priority);
        return listener;
    }

    std::vector<std::string> takeCalls()
    {
        std::vector<std::string> taken;
        taken.swap(calls);
        return taken;
    }

    std::vector<std::string> calls;

private:
    AutoreleasePool* _pool = nullptr;
    EventDispatcher* _dispatcher = nullptr;
};

using Calls = std::vector<std::string>;

} // namespace lyra::test
