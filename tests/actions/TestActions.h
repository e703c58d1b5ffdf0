// Actions for the tests of the action bases and the action manager. They record what the
// manager asks of them and can run a hook from inside their step or stop, which is how the
// tests re-enter the manager while it is walking its entries.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "actions/Action.h"

namespace lyra::test {

// Shared record of what happened, in order, across several actions.
using EventLog = std::vector<std::string>;

class ProbeInterval : public ActionInterval
{
public:
    static ProbeInterval* create(float duration, EventLog* log = nullptr, std::string name = "")
    {
        auto* action = new ProbeInterval(log, std::move(name));
        action->initWithDuration(duration);
        action->autorelease();
        return action;
    }
    ~ProbeInterval() override { record("died"); }

    ProbeInterval* clone() const override { return create(_duration, _log, _name); }
    ProbeInterval* reverse() const override { return create(_duration, _log, _name + "'"); }

    void step(float dt) override
    {
        record("step");
        ActionInterval::step(dt);
        if (onStep) {
            onStep(this);
        }
    }
    void startWithTarget(Node* target) override
    {
        startedOn = target;
        ActionInterval::startWithTarget(target);
    }
    void update(float time) override { updates.push_back(time); }
    bool isDone() const override
    {
        ++isDoneCalls;
        return ActionInterval::isDone();
    }
    void stop() override
    {
        ++stops;
        record("stop");
        ActionInterval::stop();
        if (onStop) {
            onStop(this);
        }
    }

    std::vector<float> updates;
    // Only compared, never used: the node may be gone.
    const Node* startedOn = nullptr;
    mutable int isDoneCalls = 0;
    int stops = 0;
    std::function<void(ProbeInterval*)> onStep;
    std::function<void(ProbeInterval*)> onStop;

private:
    ProbeInterval(EventLog* log, std::string name) : _log(log), _name(std::move(name)) {}

    void record(const char* what)
    {
        if (_log) {
            _log->push_back(_name + "." + what);
        }
    }

    EventLog* _log;
    std::string _name;
};

class ProbeInstant : public ActionInstant
{
public:
    static ProbeInstant* create()
    {
        auto* action = new ProbeInstant();
        action->autorelease();
        return action;
    }

    ProbeInstant* clone() const override { return create(); }
    ProbeInstant* reverse() const override { return create(); }
    void update(float time) override { updates.push_back(time); }

    std::vector<float> updates;
};

} // namespace lyra::test
