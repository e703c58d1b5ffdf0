// Fixture for tests that check which engine assertions a call raises. It installs a fake
// script engine that declines every assertion, so the messages are recorded (and non-empty
// ones are still logged as in production) while the call carries on.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeScriptEngine.h"
#include "base/ScriptSupport.h"

namespace lyra::test {

class AssertRecorder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&_scriptLog));
    }
    void TearDown() override { ScriptEngineManager::getInstance()->setScriptEngine(nullptr); }

    const std::vector<std::string>& asserts() const { return _scriptLog.offeredAsserts; }
    void clearAsserts() { _scriptLog.offeredAsserts.clear(); }

private:
    FakeScriptLog _scriptLog;
};

} // namespace lyra::test
