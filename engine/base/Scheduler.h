// The engine's clock-driven dispatcher and the timers it runs.
//
// The director owns one Scheduler and calls update(dt) once per drawn frame. Each update runs,
// in this order: the per-frame callbacks (one per target, by priority), the timers of every
// target (member functions called at an interval, with an optional delay and repeat count),
// the script timers, and finally the functions other threads posted through
// performFunctionInLyraThread.
//
// Ownership: the scheduler never retains targets; callers unschedule a target before it dies
// (nodes do so in cleanup). Timers are owned by the scheduler through each target's timer
// array; a script timer is owned by its SchedulerScriptHandlerEntry, which the scheduler
// retains. Everything except performFunctionInLyraThread is main-thread only.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/Ref.h"
#include "base/Vector.h"

namespace lyra {

class Scheduler;
class SchedulerScriptHandlerEntry;

struct _listEntry;
struct _hashUpdateEntry;
struct _hashSelectorEntry;

// Repeat count meaning "never stop" (deliberately one below the largest unsigned value).
constexpr uint32_t kRepeatForever = 0xFFFFFFFEu;

// A member function of a Ref taking the elapsed seconds.
using SEL_SCHEDULE = void (Ref::*)(float);
#define LY_SCHEDULE_SELECTOR(_SELECTOR) static_cast<::lyra::SEL_SCHEDULE>(&_SELECTOR)

// A per-frame callback taking the scaled time step.
using SchedulerFunc = std::function<void(float)>;

class Timer : public Ref
{
public:
    // Restarts the clock: the next update only starts counting.
    void setupTimerWithInterval(float seconds, unsigned int repeat, float delay);

    virtual void trigger() = 0;
    virtual void cancel() = 0;

    // Adds dt and fires at most once; the first update after set-up only starts the clock.
    void update(float dt);

    float getInterval() const { return _interval; }
    void setInterval(float interval) { _interval = interval; }

protected:
    Timer();

    Scheduler* _scheduler;
    float _elapsed;
    bool _runForever;
    bool _useDelay;
    uint32_t _timesExecuted;
    uint32_t _repeat;
    float _delay;
    float _interval;
};

// Calls a member function of a target; the target is not retained.
class TimerTargetSelector : public Timer
{
public:
    TimerTargetSelector();

    // Always returns true.
    bool initWithSelector(Scheduler* scheduler, SEL_SCHEDULE selector, Ref* target, float seconds,
                          unsigned int repeat, float delay);

    SEL_SCHEDULE getSelector() const { return _selector; }
    Ref* getTarget() const { return _target; }

    // Hands the selector the time accumulated since the previous firing.
    void trigger() override;
    // Removes this timer from its scheduler.
    void cancel() override;

private:
    Ref* _target;
    SEL_SCHEDULE _selector;
};

// Fires a script function: each firing sends a SCHEDULE_EVENT for its handler id.
class TimerScriptHandler : public Timer
{
public:
    TimerScriptHandler();

    // Sets only the handler and the interval: a script timer repeats until its entry goes.
    // Always returns true.
    bool initWithScriptHandler(int handler, float seconds);
    int getScriptHandler() const { return _scriptHandler; }

    void trigger() override;
    // Script timers are stopped by removing their entry, never by their own count.
    void cancel() override;

private:
    int32_t _scriptHandler;
};

class Scheduler : public Ref
{
public:
    // The priority of the action manager's update; every other priority runs after it.
    static constexpr int PRIORITY_SYSTEM = INT_MIN;

    Scheduler();
    ~Scheduler() override;

    // Whether value may scale time, as setTimeScale takes it: a finite number of 0 or more.
    // Otherwise logs that setter refused it and kept `kept`. Every speed and time-scale setter
    // of the engine answers through this, so that no step of one reaches a clock.
    static bool acceptTimeScale(const char* setter, float value, float kept);

    float getTimeScale() const { return _timeScale; }
    // Multiplies every later time step; 0 freezes interval timers, 1 is real time. A scale
    // that is not a number, infinite or negative is refused (logged; the old one stays).
    void setTimeScale(float timeScale);

    // Runs one frame of scheduled work. Main thread only.
    void update(float dt);

    // Calls selector on target every interval seconds, repeat + 1 times (forever for
    // kRepeatForever), the first time after delay. A null target is reported and nothing is
    // scheduled; scheduling a selector the target already has only changes its interval.
    void schedule(SEL_SCHEDULE selector, Ref* target, float interval, unsigned int repeat, float delay,
                  bool paused);
    // The same, repeating forever without delay.
    void schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused);

    // Calls target->update(dt) once per frame. Lower priorities run first; equal priorities
    // run in scheduling order.
    template <class T> void scheduleUpdate(T* target, int priority, bool paused)
    {
        schedulePerFrame([target](float dt) { target->update(dt); }, target, priority, paused);
    }

    // One callback per target: scheduling a target again replaces its priority (unless the
    // priority is unchanged or update() is running, when only the paused flag changes).
    void schedulePerFrame(const SchedulerFunc& callback, void* target, int priority, bool paused);

    // Ignored for a null target, selector or unknown timer.
    void unschedule(SEL_SCHEDULE selector, Ref* target);
    // Ignored for a null target or a target without a per-frame update.
    void unscheduleUpdate(void* target);
    // Every timer and the per-frame update of the target; ignored for null.
    void unscheduleAllForTarget(void* target);
    // Everything, the system priority included.
    void unscheduleAll();
    // Every timer, every script entry, and the per-frame updates of priority >= minPriority.
    void unscheduleAllWithMinPriority(int minPriority);

    // Returns the id of the new script entry, for unscheduleScriptEntry.
    unsigned int scheduleScriptFunc(unsigned int handler, float interval, bool paused);
    // Marks the entry; the next update removes it. Unknown ids are ignored.
    void unscheduleScriptEntry(unsigned int scheduleScriptEntryID);

    // Pauses or resumes the timers and the per-frame update of the target. A null target is
    // reported and ignored.
    void pauseTarget(void* target);
    void resumeTarget(void* target);

    // Queues a function for the end of the next update. Callable from any thread.
    void performFunctionInLyraThread(const std::function<void()>& function);

    // Queues a function on the scheduler of whichever director runs the main thread when the
    // function is posted, from any thread. A thread that outlives a director (a music player,
    // a loader) posts here rather than to a scheduler it kept: the one it kept stops running
    // when its director is purged. Posted while no director runs, the function waits for the
    // next director's scheduler.
    static void performFunctionInMainThread(const std::function<void()>& function);
    // The scheduler performFunctionInMainThread posts to; the shared director sets its own,
    // and null before it lets that one go. Main thread. What was posted for the main thread
    // to the scheduler let go of and has not run yet goes on, in order, with the new one (or
    // waits for the next director): the scheduler let go of may never update again.
    // Functions queued on it with performFunctionInLyraThread stay there.
    static void setMainThreadScheduler(Scheduler* scheduler);

private:
    void priorityIn(_listEntry** list, const SchedulerFunc& callback, void* target, int priority,
                    bool paused);
    void appendIn(_listEntry** list, const SchedulerFunc& callback, void* target, bool paused);
    void addUpdateRecord(_listEntry** list, _listEntry* entry, void* target);
    // Called before the entry leaves its list: the entry before it of the same priority, if
    // any, becomes the last of that priority.
    void forgetLastOfPriority(_listEntry* list, _listEntry* entry);
    // Unlinks the entry and its index record; the entry itself (and with it the callback and
    // whatever the callback owns) is deleted when the outermost scheduler call is done.
    void removeUpdateFromHash(_listEntry* entry);
    void removeHashElement(_hashSelectorEntry* element);
    // Takes those script entries out of the vector and the index, then releases them.
    void dropScriptEntries(const std::unordered_set<SchedulerScriptHandlerEntry*>& leaving);

    // Deleting an entry destroys its callback, whose captures may be the last owners of nodes
    // that unschedule themselves in their destructors. No entry dies while the lists or the
    // index are walked: removed entries wait here until the outermost call that holds the
    // scheduler (a DeletionHold) returns.
    class DeletionHold
    {
    public:
        explicit DeletionHold(Scheduler* scheduler);
        ~DeletionHold();
        DeletionHold(const DeletionHold&) = delete;
        DeletionHold& operator=(const DeletionHold&) = delete;

    private:
        Scheduler* _scheduler;
    };
    std::vector<_listEntry*> _removedEntries;
    int _deletionHolds = 0;

    float _timeScale;

    _listEntry* _updatesNegList;
    _listEntry* _updates0List;
    _listEntry* _updatesPosList;
    // The last entry of each priority in the negative and positive lists, so that a new entry
    // goes in after the last of its priority without walking past every entry before it.
    std::map<int, _listEntry*> _lastOfPriority;
    _hashUpdateEntry* _hashForUpdates;
    _hashSelectorEntry* _hashForTimers;
    _hashSelectorEntry* _currentTarget;
    bool _currentTargetSalvaged;
    bool _updateHashLocked;

    Vector<SchedulerScriptHandlerEntry*> _scriptHandlerEntries;
    // Each entry of the vector by its id, so that unscheduling one costs the same however many
    // are scheduled. Not counted: the vector holds the entries.
    std::unordered_map<unsigned int, SchedulerScriptHandlerEntry*> _scriptEntriesById;
    // Bumped whenever every script entry is dropped at once, so that a walk over the entries
    // started before notices that its slots are gone.
    uint32_t _scriptEntriesGeneration;

    // A function queued to run at the end of the next update, and whether it was posted for
    // the main thread (performFunctionInMainThread) rather than to this scheduler by name.
    struct FunctionToPerform
    {
        std::function<void()> function;
        bool forMainThread;
    };
    void queueFunction(std::function<void()> function, bool forMainThread);
    // Takes out, in order, the functions posted for the main thread that have not run yet;
    // those queued on this scheduler by name stay.
    std::vector<std::function<void()>> takeMainThreadFunctions();

    std::vector<FunctionToPerform> _functionsToPerform;
    std::mutex _performMutex;
    // Lets update() skip the lock when nothing was posted, without a racy read of the vector.
    std::atomic<bool> _hasFunctionsToPerform;
};

// A callback on the scheduler of whichever director runs the main thread, for work that
// outlives directors (a socket's deliveries, the download poll, the game host's loop). A
// director that ends lets go of its scheduler's entries: the update then goes on with the
// next director (waiting while none runs), unless it was stopped or its owner's condition
// says it is no longer needed. Destroying it stops it, so an owner that holds it as a member
// is never reached once gone. Main thread only.
//
// Ownership: the scheduler holds the entry, the entry holds the shared state (the callback
// and the condition), so that a scheduler dropping the entry never reaches a dead owner.
class MainThreadUpdate
{
public:
    // Where interval updates go among the per-frame updates: after them, as the timers they
    // stand in for.
    static constexpr int kAfterPerFrameUpdates = INT_MAX;

    // Calls callback once per frame with the time step, at priority among the per-frame
    // updates.
    explicit MainThreadUpdate(SchedulerFunc callback, int priority = 0);
    // Calls callback as a timer of interval seconds repeating forever would: the first frame
    // on each scheduler only starts the clock, and the callback gets the seconds since it ran.
    MainThreadUpdate(float interval, SchedulerFunc callback, int priority = kAfterPerFrameUpdates);
    ~MainThreadUpdate();
    MainThreadUpdate(const MainThreadUpdate&) = delete;
    MainThreadUpdate& operator=(const MainThreadUpdate&) = delete;

    // Asked when a director lets the update go, and again before the next one takes it:
    // false ends the update there, as stop() would. Empty (the default): always needed.
    void setStillNeeded(std::function<bool()> stillNeeded);

    // Schedules the update on the running director's scheduler, or, while none runs, on the
    // next director's. Nothing more when it is scheduled already.
    void start();
    // Unschedules it; no later director takes it up. Callable from inside the callback.
    void stop();
    bool isStarted() const;

    // A paused update keeps its place (and keeps following directors) but is not called.
    void setPaused(bool paused);
    bool isPaused() const;

private:
    struct State;
    struct Entry;
    std::shared_ptr<State> _state;
};

} // namespace lyra
