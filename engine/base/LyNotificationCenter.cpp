/*
 * Records which target listens to which notification name, with at most one observer per pair.
 * Each name's entry keeps its observers by registration number, plus an index from target to that
 * number, while _namesByTarget leads from a target to its names. addObserverEntry and takeObserver
 * change these three records together. A static death watcher clears a dying target out of the
 * live centres. Removals settle the records first and release the observers afterwards.
 */
#include "base/LyNotificationCenter.h"

#include "base/Macros.h"

#include <algorithm>

namespace lyra {

NotificationObserver::NotificationObserver(Ref* target, SEL_CallFuncO selector, const std::string& name,
                                           Ref* sender, int handler)
    : _target(target), _selector(selector), _name(name), _sender(sender), _handler(handler)
{
}

__NotificationCenter* __NotificationCenter::s_sharedNotifCenter = nullptr;

namespace {

// Every centre alive, so that a target's death reaches each that names it. Never destroyed:
// targets die during the program's exit too.
std::vector<__NotificationCenter*>& liveCenters()
{
    static auto* centers = new std::vector<__NotificationCenter*>();
    return *centers;
}

} // namespace

// The dying target serves only as a lookup key during the removal; its members are not read here.
void __NotificationCenter::targetDied(Ref* target)
{
    // A copy, each centre looked up again before its turn: releasing observers runs
    // destructors, which may make or drop a centre.
    const std::vector<__NotificationCenter*> centers = liveCenters();
    for (__NotificationCenter* center : centers) {
        const std::vector<__NotificationCenter*>& live = liveCenters();
        if (std::find(live.begin(), live.end(), center) != live.end()) {
            center->removeAllObservers(target);
        }
    }
}

__NotificationCenter* __NotificationCenter::getInstance()
{
    if (!s_sharedNotifCenter) {
        s_sharedNotifCenter = new __NotificationCenter();
    }
    return s_sharedNotifCenter;
}

void __NotificationCenter::destroyInstance()
{
    delete s_sharedNotifCenter;
    s_sharedNotifCenter = nullptr;
}

__NotificationCenter::__NotificationCenter()
{
    // The watcher is a static function tied to no centre, so it finds this one through
    // liveCenters.
    addRefDeathWatcher(&__NotificationCenter::targetDied);
    liveCenters().push_back(this);
}

__NotificationCenter::~__NotificationCenter()
{
    std::vector<__NotificationCenter*>& centers = liveCenters();
    // Off the list first, so a target that dies during the releases below cannot lead targetDied
    // back into a centre being destroyed.
    centers.erase(std::remove(centers.begin(), centers.end(), this), centers.end());
    // Out of the records before any release.
    std::vector<NotificationObserver*> observers;
    for (auto& entry : _observersByName) {
        for (auto& ordered : entry.second.inOrder) {
            observers.push_back(ordered.second);
        }
    }
    _observersByName.clear();
    _namesByTarget.clear();
    for (NotificationObserver* observer : observers) {
        observer->release();
    }
}

// Selector, sender and handler play no part, so a second registration of the same target and name
// is dropped, even between addObserver and registerScriptObserver.
bool __NotificationCenter::observerExisted(Ref* target, const std::string& name) const
{
    auto found = _observersByName.find(name);
    return found != _observersByName.end() && found->second.byTarget.count(target) != 0;
}

// Takes over the observer's creation reference; callers must have ruled out a duplicate pair with
// observerExisted. Numbers only grow: if A gets 5 and B gets 6, and A is removed and added again,
// A gets 7 and so ranks after B.
void __NotificationCenter::addObserverEntry(NotificationObserver* observer)
{
    NameObservers& observers = _observersByName[observer->getName()];
    const uint64_t order = _nextObserverOrder++;
    observers.inOrder.emplace(order, observer);
    observers.byTarget.emplace(observer->getTarget(), order);
    _namesByTarget[observer->getTarget()].push_back(observer->getName());
    // The target is named by its address and not held: its death must take its observers
    // out before the address can name another object.
    if (observer->getTarget() != nullptr) {
        // A null target is recorded under the null key but has no death to watch, so its observers
        // stay until they are removed by a call or the centre goes.
        observer->getTarget()->watchDeath();
    }
}

void __NotificationCenter::addObserver(Ref* target, SEL_CallFuncO selector, const std::string& name,
                                       Ref* sender)
{
    if (observerExisted(target, name)) {
        return;
    }
    addObserverEntry(new NotificationObserver(target, selector, name, sender));
}

void __NotificationCenter::registerScriptObserver(Ref* target, int handler, const std::string& name)
{
    if (observerExisted(target, name)) {
        return;
    }
    addObserverEntry(new NotificationObserver(target, nullptr, name, nullptr, handler));
}

// Unlinks the observer from all three records and hands its reference to the caller, who must
// release it. Null, with the records unchanged, when the pair is not registered.
NotificationObserver* __NotificationCenter::takeObserver(Ref* target, const std::string& name)
{
    auto byName = _observersByName.find(name);
    if (byName == _observersByName.end()) {
        return nullptr;
    }
    NameObservers& observers = byName->second;
    auto place = observers.byTarget.find(target);
    if (place == observers.byTarget.end()) {
        return nullptr;
    }
    auto ordered = observers.inOrder.find(place->second);
    NotificationObserver* observer = ordered->second;
    observers.inOrder.erase(ordered);
    observers.byTarget.erase(place);
    if (observers.inOrder.empty()) {
        // byName and observers are invalid after this erase, so nothing below may use them.
        _observersByName.erase(byName);
    }
    auto names = _namesByTarget.find(target);
    if (names != _namesByTarget.end()) {
        auto& list = names->second;
        auto at = std::find(list.begin(), list.end(), name);
        if (at != list.end()) {
            list.erase(at);
        }
        if (list.empty()) {
            _namesByTarget.erase(names);
        }
    }
    return observer;
}

void __NotificationCenter::removeObserver(Ref* target, const std::string& name)
{
    // A release may run destructors that reach back here: the records are settled first.
    if (NotificationObserver* observer = takeObserver(target, name)) {
        observer->release();
    }
}

void __NotificationCenter::removeAllObservers(Ref* target)
{
    auto names = _namesByTarget.find(target);
    if (names == _namesByTarget.end()) {
        return;
    }
    // A copy, since takeObserver erases from names->second and drops the whole entry with the last
    // name.
    const std::vector<std::string> taken = names->second;
    std::vector<NotificationObserver*> observers;
    for (const std::string& name : taken) {
        if (NotificationObserver* observer = takeObserver(target, name)) {
            observers.push_back(observer);
        }
    }
    for (NotificationObserver* observer : observers) {
        observer->release();
    }
}

// Answers with the handler of the first observer in the name's inOrder, and 0 for an empty or
// unregistered name. Using find rather than the index operator keeps a query from creating an
// entry.
int __NotificationCenter::getObserverHandlerByName(const std::string& name) const
{
    if (name.empty()) {
        return 0;
    }
    auto found = _observersByName.find(name);
    if (found == _observersByName.end() || found->second.inOrder.empty()) {
        return 0;
    }
    return found->second.inOrder.begin()->second->getHandler();
}

} // namespace lyra
