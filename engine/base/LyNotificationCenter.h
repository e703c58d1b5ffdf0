// The legacy notification centre, as far as the script engine reaches into it.
//
// The centre keeps a list of observers in the order they were added; each observer names the
// notification it waits for and carries either a native target and selector or a script
// handler id. The list is kept per name and found by target, so that adding, finding and
// removing one costs the same however many there are. The list retains the observers; an
// observer retains neither its target nor its sender. A target that dies without removing its
// observers has them removed by its death, from every centre: no observer outlives its target,
// and an object later made at the same address starts with none. The script engine asks only
// for the handler registered under a notification name. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Ref.h"

namespace lyra {

using SEL_CallFuncO = void (Ref::*)(Ref*);

class NotificationObserver : public Ref
{
public:
    // sender may be null (any sender); handler is 0 for a native observer.
    NotificationObserver(Ref* target, SEL_CallFuncO selector, const std::string& name, Ref* sender,
                         int handler = 0);

    Ref* getTarget() const { return _target; }
    SEL_CallFuncO getSelector() const { return _selector; }
    const std::string& getName() const { return _name; }
    Ref* getSender() const { return _sender; }
    int getHandler() const { return _handler; }

private:
    Ref* _target;
    SEL_CallFuncO _selector;
    std::string _name;
    Ref* _sender;
    int _handler;
};

class __NotificationCenter
{
public:
    static __NotificationCenter* getInstance();
    static void destroyInstance();

    __NotificationCenter();
    ~__NotificationCenter();

    // Registers target's selector for notifications of that name; an observer with the same
    // target and name is kept once.
    void addObserver(Ref* target, SEL_CallFuncO selector, const std::string& name, Ref* sender);
    // Registers a script handler id for notifications of that name on behalf of target; an
    // observer with the same target and name is kept once.
    void registerScriptObserver(Ref* target, int handler, const std::string& name);
    // Removes every observer of that target and name.
    void removeObserver(Ref* target, const std::string& name);
    // Removes every observer of that target.
    void removeAllObservers(Ref* target);

    // The handler of the first observer, in list order, whose name is exactly name; 0 for an
    // empty name, when no observer was ever added, or when none matches.
    int getObserverHandlerByName(const std::string& name) const;

private:
    __NotificationCenter(const __NotificationCenter&) = delete;
    __NotificationCenter& operator=(const __NotificationCenter&) = delete;

    // Told of the death of every object that was ever a target here.
    static void targetDied(Ref* target);

    bool observerExisted(Ref* target, const std::string& name) const;
    // Takes over the caller's reference.
    void addObserverEntry(NotificationObserver* observer);
    // Takes the observer of that target and name out of the records; null when none. The
    // caller releases it.
    NotificationObserver* takeObserver(Ref* target, const std::string& name);

    static __NotificationCenter* s_sharedNotifCenter;

    // The observers of one name, in the order they were added, and the place of each target's.
    struct NameObservers
    {
        std::map<uint64_t, NotificationObserver*> inOrder;
        std::unordered_map<Ref*, uint64_t> byTarget;
    };
    std::unordered_map<std::string, NameObservers> _observersByName;
    // The names each target observes.
    std::unordered_map<Ref*, std::vector<std::string>> _namesByTarget;
    uint64_t _nextObserverOrder = 0;
};

} // namespace lyra
