#include "base/Scheduler.h"

#include <uthash.h>
#include <utlist.h>

#include <cfloat>
#include <cmath>
#include <iterator>

#include "base/Log.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/ScriptSupport.h"
#include "base/lyCArray.h"

namespace lyra {

namespace {
constexpr float kClockNotStarted = -1.0f;
constexpr ssize_t kTimerArrayCapacity = 10;
constexpr ssize_t kScriptEntriesReserve = 20;
constexpr std::size_t kFunctionsToPerformReserve = 30;
} // namespace

// One per target with a per-frame update, linked into one of the three priority lists.
struct _listEntry
{
    _listEntry* prev;
    _listEntry* next;
    SchedulerFunc callback;
    void* target;
    int priority;
    bool paused;
    bool markedForDeletion;
    // A priority asked for while the lists were being walked, applied once the walk is over.
    bool priorityPending;
    int pendingPriority;
};

// The update index record: finds a target's list entry without walking the lists.
struct _hashUpdateEntry
{
    _listEntry** list;
    _listEntry* entry;
    void* target;
    UT_hash_handle hh;
};

// One per target with timers. The index keeps insertion order, which is the order update()
// visits the targets in.
struct _hashSelectorEntry
{
    _lyArray* timers;
    void* target;
    int timerIndex;
    Timer* currentTimer;
    bool currentTimerSalvaged;
    bool paused;
    UT_hash_handle hh;
};

namespace {

_listEntry* newListEntry(const SchedulerFunc& callback, void* target, int priority, bool paused)
{
    auto* entry = new _listEntry();
    entry->callback = callback;
    entry->target = target;
    entry->priority = priority;
    entry->paused = paused;
    entry->markedForDeletion = false;
    entry->priorityPending = false;
    entry->pendingPriority = priority;
    return entry;
}

// Pauses or resumes a target's timers and per-frame update, whichever it has.
void setTargetPaused(_hashSelectorEntry* hashForTimers, _hashUpdateEntry* hashForUpdates, void* target,
                     bool paused)
{
    if (!target) {
        LYASSERT(false, "Scheduler: refused to pause or resume a null target");
        return;
    }

    _hashSelectorEntry* element = nullptr;
    HASH_FIND_PTR(hashForTimers, &target, element);
    if (element) {
        element->paused = paused;
    }
    _hashUpdateEntry* record = nullptr;
    HASH_FIND_PTR(hashForUpdates, &target, record);
    if (record) {
        record->entry->paused = paused;
    }
}

} // namespace

// Timer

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

    // A step that is no finite time would stay in the clock for good (a clock that is not a
    // number never reaches an interval again); it counts as no time.
    if (!std::isfinite(dt)) {
        return;
    }
    _elapsed += dt;
    if (!std::isfinite(_elapsed)) {
        _elapsed = _elapsed > 0.0f ? FLT_MAX : 0.0f;
    }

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

// TimerTargetSelector

TimerTargetSelector::TimerTargetSelector() : _target(nullptr), _selector(nullptr) {}

bool TimerTargetSelector::initWithSelector(Scheduler* scheduler, SEL_SCHEDULE selector, Ref* target,
                                           float seconds, unsigned int repeat, float delay)
{
    _scheduler = scheduler;
    _target = target;
    _selector = selector;
    setupTimerWithInterval(seconds, repeat, delay);
    return true;
}

void TimerTargetSelector::trigger()
{
    if (_target && _selector) {
        (_target->*_selector)(_elapsed);
    }
}

void TimerTargetSelector::cancel()
{
    if (_scheduler) {
        _scheduler->unschedule(_selector, _target);
    }
}

// TimerScriptHandler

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

// Scheduler

Scheduler::Scheduler()
    : _timeScale(1.0f), _updatesNegList(nullptr), _updates0List(nullptr), _updatesPosList(nullptr),
      _hashForUpdates(nullptr), _hashForTimers(nullptr), _currentTarget(nullptr),
      _currentTargetSalvaged(false), _updateHashLocked(false), _scriptEntriesGeneration(0),
      _hasFunctionsToPerform(false)
{
    _scriptHandlerEntries.reserve(kScriptEntriesReserve);
    _functionsToPerform.reserve(kFunctionsToPerformReserve);
}

Scheduler::~Scheduler()
{
    DeletionHold hold(this);
    // Whatever the scheduler still holds goes with it, even when destroyed mid-update.
    _updateHashLocked = false;
    _currentTarget = nullptr;
    unscheduleAllWithMinPriority(PRIORITY_SYSTEM);

    _listEntry* entry;
    _listEntry* tmp;
    for (_listEntry** list : {&_updatesNegList, &_updates0List, &_updatesPosList}) {
        DL_FOREACH_SAFE(*list, entry, tmp)
        {
            removeUpdateFromHash(entry);
        }
    }
    _hashSelectorEntry* element;
    _hashSelectorEntry* next;
    HASH_ITER(hh, _hashForTimers, element, next)
    {
        removeHashElement(element);
    }
}

void Scheduler::removeHashElement(_hashSelectorEntry* element)
{
    lyArrayFree(element->timers);
    HASH_DEL(_hashForTimers, element);
    delete element;
}

void Scheduler::schedule(SEL_SCHEDULE selector, Ref* target, float interval, bool paused)
{
    schedule(selector, target, interval, kRepeatForever, 0.0f, paused);
}

void Scheduler::schedule(SEL_SCHEDULE selector, Ref* target, float interval, unsigned int repeat, float delay,
                         bool paused)
{
    if (!target) {
        LYASSERT(false, "Argument target must be non-nullptr");
        return;
    }

    void* key = target;
    _hashSelectorEntry* element = nullptr;
    HASH_FIND_PTR(_hashForTimers, &key, element);
    if (!element) {
        element = new _hashSelectorEntry();
        element->timers = nullptr;
        element->target = key;
        element->timerIndex = 0;
        element->currentTimer = nullptr;
        element->currentTimerSalvaged = false;
        element->paused = paused;
        HASH_ADD_PTR(_hashForTimers, target, element);
    } else {
        // A target is paused or running as a whole; a mismatch is a caller error.
        LYASSERT(element->paused == paused, "Scheduler::schedule: a timer asked to start paused (or running) joins a target whose timers are the other way, and takes their state");
    }

    if (!element->timers) {
        element->timers = lyArrayNew(kTimerArrayCapacity);
    } else {
        for (ssize_t i = 0; i < element->timers->num; ++i) {
            auto* timer = static_cast<TimerTargetSelector*>(element->timers->arr[i]);
            if (timer && selector == timer->getSelector()) {
                timer->setInterval(interval);
                return;
            }
        }
        lyArrayEnsureExtraCapacity(element->timers, 1);
    }

    auto* timer = new TimerTargetSelector();
    timer->initWithSelector(this, selector, target, interval, repeat, delay);
    lyArrayAppendObject(element->timers, timer);
    timer->release();
}

void Scheduler::unschedule(SEL_SCHEDULE selector, Ref* target)
{
    if (!target || !selector) {
        return;
    }

    void* key = target;
    _hashSelectorEntry* element = nullptr;
    HASH_FIND_PTR(_hashForTimers, &key, element);
    if (!element || !element->timers) {
        return;
    }

    for (ssize_t i = 0; i < element->timers->num; ++i) {
        auto* timer = static_cast<TimerTargetSelector*>(element->timers->arr[i]);
        if (selector != timer->getSelector()) {
            continue;
        }

        if (timer == element->currentTimer && !element->currentTimerSalvaged) {
            // Keeps the running timer alive until its own update returns.
            element->currentTimer->retain();
            element->currentTimerSalvaged = true;
        }

        lyArrayRemoveObjectAtIndex(element->timers, i, false);
        if (element->timerIndex >= i) {
            element->timerIndex--;
        }

        if (element->timers->num == 0) {
            if (_currentTarget == element) {
                _currentTargetSalvaged = true;
            } else {
                removeHashElement(element);
            }
        }
        // Released last: by now nothing refers to the timer any more.
        timer->release();
        return;
    }
}

void Scheduler::appendIn(_listEntry** list, const SchedulerFunc& callback, void* target, bool paused)
{
    _listEntry* entry = newListEntry(callback, target, 0, paused);
    DL_APPEND(*list, entry);
    addUpdateRecord(list, entry, target);
}

void Scheduler::priorityIn(_listEntry** list, const SchedulerFunc& callback, void* target, int priority,
                           bool paused)
{
    _listEntry* entry = newListEntry(callback, target, priority, paused);

    // Before the first entry of a greater priority: after the last entry of the greatest
    // priority not above this one in the same list, or first when there is none. The lists
    // hold only negative or only positive priorities, so the sign tells which list it is in.
    const auto greater = _lastOfPriority.upper_bound(priority);
    _listEntry* after = nullptr;
    if (greater != _lastOfPriority.begin()) {
        const auto lower = std::prev(greater);
        if ((lower->first < 0) == (priority < 0)) {
            after = lower->second;
        }
    }
    if (!after) {
        DL_PREPEND(*list, entry);
    } else if (after->next) {
        DL_PREPEND_ELEM(*list, after->next, entry);
    } else {
        DL_APPEND(*list, entry);
    }
    _lastOfPriority[priority] = entry;
    addUpdateRecord(list, entry, target);
}

void Scheduler::forgetLastOfPriority(_listEntry* list, _listEntry* entry)
{
    const auto last = _lastOfPriority.find(entry->priority);
    if (last == _lastOfPriority.end() || last->second != entry) {
        return;
    }
    // The head's prev is the list's tail, not an entry before it.
    _listEntry* previous = entry == list ? nullptr : entry->prev;
    if (previous && previous->priority == entry->priority) {
        last->second = previous;
    } else {
        _lastOfPriority.erase(last);
    }
}

void Scheduler::addUpdateRecord(_listEntry** list, _listEntry* entry, void* target)
{
    auto* record = new _hashUpdateEntry();
    record->list = list;
    record->entry = entry;
    record->target = target;
    HASH_ADD_PTR(_hashForUpdates, target, record);
}

void Scheduler::schedulePerFrame(const SchedulerFunc& callback, void* target, int priority, bool paused)
{
    DeletionHold hold(this);
    _hashUpdateEntry* record = nullptr;
    HASH_FIND_PTR(_hashForUpdates, &target, record);
    if (record) {
        // A priority change requested while the lists are being walked waits for the walk's
        // end: moving the entry now could make the walk skip or repeat callbacks.
        if (record->entry->priority == priority || _updateHashLocked) {
            record->entry->markedForDeletion = false;
            record->entry->paused = paused;
            record->entry->priorityPending = record->entry->priority != priority;
            record->entry->pendingPriority = priority;
            return;
        }
        unscheduleUpdate(target);
    }

    if (priority == 0) {
        appendIn(&_updates0List, callback, target, paused);
    } else if (priority < 0) {
        priorityIn(&_updatesNegList, callback, target, priority, paused);
    } else {
        priorityIn(&_updatesPosList, callback, target, priority, paused);
    }
}

void Scheduler::removeUpdateFromHash(_listEntry* entry)
{
    _hashUpdateEntry* record = nullptr;
    void* key = entry->target;
    HASH_FIND_PTR(_hashForUpdates, &key, record);
    if (record) {
        // Out of the list and the index before anything can come back to look for it.
        _listEntry* removed = record->entry;
        forgetLastOfPriority(*record->list, removed);
        DL_DELETE(*record->list, removed);
        HASH_DEL(_hashForUpdates, record);
        delete record;
        _removedEntries.push_back(removed);
    }
}

Scheduler::DeletionHold::DeletionHold(Scheduler* scheduler) : _scheduler(scheduler)
{
    ++_scheduler->_deletionHolds;
}

Scheduler::DeletionHold::~DeletionHold()
{
    Scheduler* scheduler = _scheduler;
    if (--scheduler->_deletionHolds > 0 || scheduler->_removedEntries.empty()) {
        return;
    }
    // A dying callback may release the last node that holds this scheduler: it stays alive
    // until the queue is empty (unless it is being destroyed already).
    const bool keepAlive = scheduler->getReferenceCount() > 0;
    if (keepAlive) {
        scheduler->retain();
    }
    while (!scheduler->_removedEntries.empty()) {
        std::vector<_listEntry*> removed;
        removed.swap(scheduler->_removedEntries);
        for (_listEntry* entry : removed) {
            delete entry;
        }
    }
    if (keepAlive) {
        scheduler->release();
    }
}

void Scheduler::unscheduleUpdate(void* target)
{
    DeletionHold hold(this);
    if (!target) {
        return;
    }
    _hashUpdateEntry* record = nullptr;
    HASH_FIND_PTR(_hashForUpdates, &target, record);
    if (!record) {
        return;
    }
    if (_updateHashLocked) {
        record->entry->markedForDeletion = true;
    } else {
        removeUpdateFromHash(record->entry);
    }
}

void Scheduler::unscheduleAllForTarget(void* target)
{
    DeletionHold hold(this);
    if (!target) {
        return;
    }

    _hashSelectorEntry* element = nullptr;
    HASH_FIND_PTR(_hashForTimers, &target, element);
    if (element) {
        if (element->timers) {
            if (element->currentTimer && !element->currentTimerSalvaged &&
                lyArrayContainsObject(element->timers, element->currentTimer)) {
                element->currentTimer->retain();
                element->currentTimerSalvaged = true;
            }
            lyArrayRemoveAllObjects(element->timers);
        }
        if (_currentTarget == element) {
            _currentTargetSalvaged = true;
        } else {
            removeHashElement(element);
        }
    }

    unscheduleUpdate(target);
}

void Scheduler::unscheduleAll()
{
    unscheduleAllWithMinPriority(PRIORITY_SYSTEM);
}

void Scheduler::unscheduleAllWithMinPriority(int minPriority)
{
    DeletionHold hold(this);
    _hashSelectorEntry* element = _hashForTimers;
    while (element) {
        _hashSelectorEntry* next = static_cast<_hashSelectorEntry*>(element->hh.next);
        unscheduleAllForTarget(element->target);
        element = next;
    }

    _listEntry* entry;
    _listEntry* tmp;
    if (minPriority < 0) {
        DL_FOREACH_SAFE(_updatesNegList, entry, tmp)
        {
            if (entry->priority >= minPriority) {
                unscheduleUpdate(entry->target);
            }
        }
    }
    if (minPriority <= 0) {
        DL_FOREACH_SAFE(_updates0List, entry, tmp)
        {
            unscheduleUpdate(entry->target);
        }
    }
    DL_FOREACH_SAFE(_updatesPosList, entry, tmp)
    {
        if (entry->priority >= minPriority) {
            unscheduleUpdate(entry->target);
        }
    }

    if (!_scriptHandlerEntries.empty()) {
        // Emptied before the entries die, so a handler release that re-enters sees no stale
        // entries.
        Vector<SchedulerScriptHandlerEntry*> dropped(std::move(_scriptHandlerEntries));
        _scriptEntriesById.clear();
        _scriptHandlerEntries.reserve(kScriptEntriesReserve);
        ++_scriptEntriesGeneration;
    }
}

void Scheduler::pauseTarget(void* target)
{
    setTargetPaused(_hashForTimers, _hashForUpdates, target, true);
}

void Scheduler::resumeTarget(void* target)
{
    setTargetPaused(_hashForTimers, _hashForUpdates, target, false);
}

unsigned int Scheduler::scheduleScriptFunc(unsigned int handler, float interval, bool paused)
{
    SchedulerScriptHandlerEntry* entry =
        SchedulerScriptHandlerEntry::create(static_cast<int>(handler), interval, paused);
    _scriptHandlerEntries.pushBack(entry);
    const auto id = static_cast<unsigned int>(entry->getEntryId());
    _scriptEntriesById[id] = entry;
    return id;
}

void Scheduler::unscheduleScriptEntry(unsigned int scheduleScriptEntryID)
{
    auto found = _scriptEntriesById.find(scheduleScriptEntryID);
    if (found != _scriptEntriesById.end()) {
        found->second->markedForDeletion();
    }
}

void Scheduler::dropScriptEntries(const std::unordered_set<SchedulerScriptHandlerEntry*>& leaving)
{
    // One pass however many leave; the leavers are out of the vector and the index before the
    // first of them is released, in case its handler's release re-enters. They are released
    // last first, the order of the walk that met them.
    Vector<SchedulerScriptHandlerEntry*> kept;
    Vector<SchedulerScriptHandlerEntry*> gone;
    kept.reserve(_scriptHandlerEntries.size());
    for (SchedulerScriptHandlerEntry* entry : _scriptHandlerEntries) {
        if (leaving.count(entry) == 0) {
            kept.pushBack(entry);
        }
    }
    for (ssize_t i = _scriptHandlerEntries.size() - 1; i >= 0; --i) {
        if (leaving.count(_scriptHandlerEntries.at(i)) != 0) {
            gone.pushBack(_scriptHandlerEntries.at(i));
        }
    }
    _scriptHandlerEntries = std::move(kept);
    for (SchedulerScriptHandlerEntry* entry : gone) {
        auto found = _scriptEntriesById.find(static_cast<unsigned int>(entry->getEntryId()));
        if (found != _scriptEntriesById.end() && found->second == entry) {
            _scriptEntriesById.erase(found);
        }
    }
}

void Scheduler::performFunctionInLyraThread(const std::function<void()>& function)
{
    queueFunction(function, false);
}

void Scheduler::queueFunction(std::function<void()> function, bool forMainThread)
{
    std::lock_guard<std::mutex> lock(_performMutex);
    _functionsToPerform.push_back({std::move(function), forMainThread});
    _hasFunctionsToPerform.store(true, std::memory_order_release);
}

std::vector<std::function<void()>> Scheduler::takeMainThreadFunctions()
{
    std::vector<std::function<void()>> taken;
    std::lock_guard<std::mutex> lock(_performMutex);
    std::vector<FunctionToPerform> kept;
    for (FunctionToPerform& queued : _functionsToPerform) {
        if (queued.forMainThread) {
            taken.push_back(std::move(queued.function));
        } else {
            kept.push_back(std::move(queued));
        }
    }
    _functionsToPerform.swap(kept);
    _hasFunctionsToPerform.store(!_functionsToPerform.empty(), std::memory_order_release);
    return taken;
}

namespace scheduler_main_thread {
// Never destroyed: threads may still post while the process exits.
struct Post
{
    std::mutex mutex;
    Scheduler* scheduler = nullptr;
    std::vector<std::function<void()>> waiting;
};
Post& post()
{
    static Post* shared = new Post();
    return *shared;
}
} // namespace scheduler_main_thread

void Scheduler::performFunctionInMainThread(const std::function<void()>& function)
{
    scheduler_main_thread::Post& post = scheduler_main_thread::post();
    // Held while posting, so the director cannot let the scheduler go in between.
    std::lock_guard<std::mutex> lock(post.mutex);
    if (post.scheduler) {
        post.scheduler->queueFunction(function, true);
    } else {
        post.waiting.push_back(function);
    }
}

void Scheduler::setMainThreadScheduler(Scheduler* scheduler)
{
    scheduler_main_thread::Post& post = scheduler_main_thread::post();
    std::lock_guard<std::mutex> lock(post.mutex);
    Scheduler* previous = post.scheduler;
    post.scheduler = scheduler;
    if (previous && previous != scheduler) {
        // Posted before anything that waits (nothing waits while a scheduler is set), and
        // taken out of the old queue, so that they run once even if it updates again.
        std::vector<std::function<void()>> carried = previous->takeMainThreadFunctions();
        post.waiting.insert(post.waiting.begin(), std::make_move_iterator(carried.begin()),
                            std::make_move_iterator(carried.end()));
    }
    if (scheduler) {
        // Handed over in the order they were posted, before anything posted later, and still
        // for the main thread: should this director end before running them, they go on again.
        std::vector<std::function<void()>> waiting;
        waiting.swap(post.waiting);
        for (auto& function : waiting) {
            scheduler->queueFunction(std::move(function), true);
        }
    }
}

// MainThreadUpdate

namespace scheduler_main_thread {
Scheduler* current()
{
    Post& shared = post();
    std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.scheduler;
}
} // namespace scheduler_main_thread

namespace {
// Fires an interval update as the scheduler's own timers fire.
class CallbackTimer : public Timer
{
public:
    CallbackTimer(const SchedulerFunc* callback, float interval) : _callback(callback)
    {
        setupTimerWithInterval(interval, kRepeatForever, 0.0f);
    }
    void trigger() override { (*_callback)(_elapsed); }
    void cancel() override {}

private:
    const SchedulerFunc* _callback;
};
} // namespace

struct MainThreadUpdate::State : std::enable_shared_from_this<State>
{
    SchedulerFunc callback;
    std::function<bool()> stillNeeded;
    bool timed = false;
    float interval = 0.0f;
    int priority = 0;
    bool started = false;
    bool paused = false;
    // A resumption posted for the main thread has not run yet.
    bool resumePosted = false;
    // The entry the update runs under and the scheduler holding it; both null while none
    // does. The scheduler outlives the entry (it deletes its entries), so it is alive while
    // set.
    Entry* entry = nullptr;
    Scheduler* scheduler = nullptr;

    bool needed() const { return !stillNeeded || stillNeeded(); }
    void scheduleOn(Scheduler* target);
    void postResume();
    void resume();
    void dropped(Entry* gone);
};

// Goes with the update's entry in a scheduler: its end is how the update learns that the
// scheduler let go of it.
struct MainThreadUpdate::Entry
{
    std::shared_ptr<State> state;
    // Each scheduler the update goes to starts the clock afresh, as a new timer would.
    Timer* clock = nullptr;

    explicit Entry(std::shared_ptr<State> s) : state(std::move(s))
    {
        if (state->timed) {
            clock = new CallbackTimer(&state->callback, state->interval);
        }
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry()
    {
        state->dropped(this);
        if (clock) {
            clock->release();
        }
    }

    void fire(float dt)
    {
        // An entry stopped earlier in the frame may still be called by a scheduler that
        // only marks it until its walk ends.
        if (state->entry != this) {
            return;
        }
        if (clock) {
            clock->update(dt);
        } else {
            state->callback(dt);
        }
    }
};

void MainThreadUpdate::State::scheduleOn(Scheduler* target)
{
    auto held = std::make_shared<Entry>(shared_from_this());
    entry = held.get();
    scheduler = target;
    // Keyed by the entry, which lives as long as the scheduler's record of it: no later
    // update can meet a record still marked for removal under its key.
    target->schedulePerFrame([held](float dt) { held->fire(dt); }, held.get(), priority, paused);
}

void MainThreadUpdate::State::postResume()
{
    if (resumePosted) {
        return;
    }
    resumePosted = true;
    std::weak_ptr<State> weak = shared_from_this();
    Scheduler::performFunctionInMainThread([weak] {
        if (std::shared_ptr<State> state = weak.lock()) {
            state->resumePosted = false;
            state->resume();
        }
    });
}

void MainThreadUpdate::State::resume()
{
    if (!started || entry) {
        return;
    }
    if (!needed()) {
        started = false;
        return;
    }
    if (Scheduler* current = scheduler_main_thread::current()) {
        scheduleOn(current);
    } else {
        postResume();
    }
}

void MainThreadUpdate::State::dropped(Entry* gone)
{
    if (entry != gone) {
        return;
    }
    entry = nullptr;
    scheduler = nullptr;
    if (!started) {
        return;
    }
    if (!needed()) {
        started = false;
        return;
    }
    // The director that let it go is ending: the next one takes it up.
    postResume();
}

MainThreadUpdate::MainThreadUpdate(SchedulerFunc callback, int priority) : _state(std::make_shared<State>())
{
    _state->callback = std::move(callback);
    _state->priority = priority;
}

MainThreadUpdate::MainThreadUpdate(float interval, SchedulerFunc callback, int priority)
    : MainThreadUpdate(std::move(callback), priority)
{
    _state->timed = true;
    _state->interval = interval;
}

MainThreadUpdate::~MainThreadUpdate()
{
    stop();
}

void MainThreadUpdate::setStillNeeded(std::function<bool()> stillNeeded)
{
    _state->stillNeeded = std::move(stillNeeded);
}

void MainThreadUpdate::start()
{
    State& state = *_state;
    state.started = true;
    if (state.entry) {
        return;
    }
    // Asked for now, so not subject to the owner's condition (which may only hold once the
    // caller has gone on).
    if (Scheduler* current = scheduler_main_thread::current()) {
        state.scheduleOn(current);
    } else {
        state.postResume();
    }
}

void MainThreadUpdate::stop()
{
    State& state = *_state;
    state.started = false;
    if (Scheduler* scheduler = state.scheduler) {
        void* key = state.entry;
        // Forgotten first: the removal may end the entry right away.
        state.entry = nullptr;
        state.scheduler = nullptr;
        scheduler->unscheduleUpdate(key);
    }
}

bool MainThreadUpdate::isStarted() const
{
    return _state->started;
}

void MainThreadUpdate::setPaused(bool paused)
{
    State& state = *_state;
    state.paused = paused;
    if (state.scheduler) {
        if (paused) {
            state.scheduler->pauseTarget(state.entry);
        } else {
            state.scheduler->resumeTarget(state.entry);
        }
    }
}

bool MainThreadUpdate::isPaused() const
{
    return _state->paused;
}

bool Scheduler::acceptTimeScale(const char* setter, float value, float kept)
{
    if (std::isfinite(value) && value >= 0.0f) {
        return true;
    }
    log("%s: %g is not a time scale (finite, not negative); %g is kept", setter, static_cast<double>(value),
        static_cast<double>(kept));
    return false;
}

void Scheduler::setTimeScale(float timeScale)
{
    if (acceptTimeScale("Scheduler::setTimeScale", timeScale, _timeScale)) {
        _timeScale = timeScale;
    }
}

void Scheduler::update(float dt)
{
    // A callback may let go of the last reference to this scheduler (close the node that
    // holds it): the walks go on over it, and it goes once they are over.
    RefGuard keep(this);
    DeletionHold hold(this);
    _updateHashLocked = true;

    if (_timeScale != 1.0f) {
        dt *= _timeScale;
    }

    // Per-frame callbacks. Entries are only marked while the lists are locked, so the
    // successor read before each call is still linked when the walk moves on. Each head is
    // read when its list's turn comes, so an entry scheduled by an earlier callback into a
    // list not yet walked runs in this update.
    _listEntry* entry;
    _listEntry* tmp;
    for (_listEntry** list : {&_updatesNegList, &_updates0List, &_updatesPosList}) {
        DL_FOREACH_SAFE(*list, entry, tmp)
        {
            if (!entry->paused && !entry->markedForDeletion) {
                entry->callback(dt);
            }
        }
    }

    // Timers. Removal of the running timer or target is deferred through the salvaged flags;
    // other targets may come and go, so the successor is read only after the timers ran.
    for (_hashSelectorEntry* element = _hashForTimers; element;) {
        _currentTarget = element;
        _currentTargetSalvaged = false;

        if (!_currentTarget->paused) {
            // A timer that pauses its target (or takes it out of the running tree) ends the
            // target's turn: its later timers wait for the resume.
            for (element->timerIndex = 0;
                 element->timers && element->timerIndex < element->timers->num && !element->paused;
                 ++element->timerIndex) {
                element->currentTimer = static_cast<Timer*>(element->timers->arr[element->timerIndex]);
                element->currentTimerSalvaged = false;

                element->currentTimer->update(dt);

                if (element->currentTimerSalvaged) {
                    element->currentTimer->release();
                }
                element->currentTimer = nullptr;
            }
        }

        element = static_cast<_hashSelectorEntry*>(element->hh.next);

        if (_currentTargetSalvaged && (!_currentTarget->timers || _currentTarget->timers->num == 0)) {
            removeHashElement(_currentTarget);
        }
    }
    // The walk is over: nothing is the current target any more, even for the element that
    // was visited last (and may be gone).
    _currentTarget = nullptr;
    _currentTargetSalvaged = false;

    // Entries unscheduled during the walks.
    for (_listEntry** list : {&_updatesNegList, &_updates0List, &_updatesPosList}) {
        DL_FOREACH_SAFE(*list, entry, tmp)
        {
            if (entry->markedForDeletion) {
                removeUpdateFromHash(entry);
            }
        }
    }

    _updateHashLocked = false;
    _currentTarget = nullptr;

    // Priorities asked for during the walks: each entry moves to its new place now.
    std::vector<void*> moved;
    for (_listEntry** list : {&_updatesNegList, &_updates0List, &_updatesPosList}) {
        DL_FOREACH(*list, entry)
        {
            if (entry->priorityPending) {
                moved.push_back(entry->target);
            }
        }
    }
    for (void* target : moved) {
        _hashUpdateEntry* record = nullptr;
        HASH_FIND_PTR(_hashForUpdates, &target, record);
        if (record && record->entry->priorityPending) {
            const SchedulerFunc callback = record->entry->callback;
            const bool paused = record->entry->paused;
            const int priority = record->entry->pendingPriority;
            removeUpdateFromHash(record->entry);
            schedulePerFrame(callback, target, priority, paused);
        }
    }

    // Script timers, last first, so that entries appended by a callback wait for the next
    // update. If a callback drops every entry, the walk stops: its slots are gone. The
    // unscheduled entries the walk meets leave together once it is over (one by one, each
    // would shift the rest); one unscheduled after the walk passed it waits for the next.
    const uint32_t generation = _scriptEntriesGeneration;
    std::unordered_set<SchedulerScriptHandlerEntry*> leaving;
    for (ssize_t i = _scriptHandlerEntries.size() - 1; i >= 0; --i) {
        if (generation != _scriptEntriesGeneration || i >= _scriptHandlerEntries.size()) {
            break;
        }
        SchedulerScriptHandlerEntry* scriptEntry = _scriptHandlerEntries.at(i);
        if (scriptEntry->isMarkedForDeletion()) {
            leaving.insert(scriptEntry);
        } else if (!scriptEntry->isPaused()) {
            // The callback may drop every entry, this one included, while its timer runs.
            scriptEntry->retain();
            scriptEntry->getTimer()->update(dt);
            scriptEntry->release();
        }
    }
    if (!leaving.empty() && generation == _scriptEntriesGeneration) {
        dropScriptEntries(leaving);
    }

    // Functions posted from other threads. They run without the lock, so they may post more
    // (which wait for the next update).
    if (_hasFunctionsToPerform.load(std::memory_order_acquire)) {
        std::vector<FunctionToPerform> functions;
        {
            std::lock_guard<std::mutex> lock(_performMutex);
            functions.swap(_functionsToPerform);
            _functionsToPerform.reserve(kFunctionsToPerformReserve);
            _hasFunctionsToPerform.store(false, std::memory_order_release);
        }
        for (const auto& queued : functions) {
            queued.function();
        }
    }
}

} // namespace lyra
