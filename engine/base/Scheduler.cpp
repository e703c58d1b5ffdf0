#include "base/Scheduler.h"

#include "base/ScriptSupport.h"

namespace lyra {

namespace {
constexpr float kClockNotStarted = -1.0f;
}

Timer::Timer()
    : _scheduler(nullptr), _elapsed(kClockNotStarted), _runForever(false), _useDelay(false),
      _timesExecuted(0), _repeat(0), _delay(0.0f), _interval(0.0f)
{
}

void Timer::setupTimerWithInterval(float seconds, unsigned int repeat, float delay)
{
    _elapsed = kClockNotStarted;
    _interval = seconds;
    _delay = delay;
    _useDelay = _delay > 0.0f;
    _repeat = repeat;
    _runForever = _repeat == kRepeatForever;
}

void Timer::update(float dt)
{
    if (_elapsed == kClockNotStarted) {
        _elapsed = 0.0f;
        _timesExecuted = 0;
        return;
    }

    _elapsed += dt;

    if (_runForever && !_useDelay) {
        if (_elapsed >= _interval) {
            trigger();
            _elapsed = 0.0f;
        }
        return;
    }

    if (_useDelay) {
        if (_elapsed >= _delay) {
            trigger();
            // The time beyond the delay counts towards the first interval.
            _elapsed -= _delay;
            _timesExecuted += 1;
            _useDelay = false;
        }
    } else if (_elapsed >= _interval) {
        trigger();
        _elapsed = 0.0f;
        _timesExecuted += 1;
    }

    if (!_runForever && _timesExecuted > _repeat) {
        cancel();
    }
}

TimerScriptHandler::TimerScriptHandler() : _scriptHandler(0) {}

bool TimerScriptHandler::initWithScriptHandler(int handler, float seconds)
{
    _scriptHandler = handler;
    _elapsed = kClockNotStarted;
    _interval = seconds;
    return true;
}

void TimerScriptHandler::trigger()
{
    if (_scriptHandler == 0) {
        return;
    }
    ScriptEngineProtocol* engine = ScriptEngineManager::getInstance()->getScriptEngine();
    if (!engine) {
        return;
    }
    ScheduleScriptRecord record(_scriptHandler, _elapsed);
    ScriptEvent event(SCHEDULE_EVENT, &record);
    engine->sendEvent(&event);
}

void TimerScriptHandler::cancel() {}

} // namespace lyra
