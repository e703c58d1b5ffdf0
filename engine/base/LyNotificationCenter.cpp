#include "base/LyNotificationCenter.h"

#include "base/LyArray.h"
#include "base/Macros.h"

namespace lyra {

NotificationObserver::NotificationObserver(Ref* target, SEL_CallFuncO selector, const std::string& name,
                                           Ref* sender, int handler)
    : _target(target), _selector(selector), _name(name), _sender(sender), _handler(handler)
{
}

__NotificationCenter* __NotificationCenter::s_sharedNotifCenter = nullptr;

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

__NotificationCenter::__NotificationCenter() : _observers(nullptr) {}

__NotificationCenter::~__NotificationCenter()
{
    LY_SAFE_RELEASE_NULL(_observers);
}

bool __NotificationCenter::observerExisted(Ref* target, const std::string& name) const
{
    if (_observers == nullptr) {
        return false;
    }
    for (Ref* element : *_observers) {
        auto* observer = static_cast<NotificationObserver*>(element);
        if (observer->getTarget() == target && observer->getName() == name) {
            return true;
        }
    }
    return false;
}

void __NotificationCenter::addObserverEntry(NotificationObserver* observer)
{
    if (_observers == nullptr) {
        _observers = new __Array();
        _observers->init();
    }
    _observers->addObject(observer);
    observer->release();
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

void __NotificationCenter::removeObserver(Ref* target, const std::string& name)
{
    if (_observers == nullptr) {
        return;
    }
    // From the back, so removals do not shift the slots still to be looked at. A release may
    // run destructors that remove further observers: the index is checked again each time.
    for (ssize_t i = _observers->count() - 1; i >= 0; --i) {
        if (i >= _observers->count()) {
            continue;
        }
        auto* observer = static_cast<NotificationObserver*>(_observers->getObjectAtIndex(i));
        if (observer->getTarget() == target && observer->getName() == name) {
            _observers->removeObjectAtIndex(i);
        }
    }
}

void __NotificationCenter::removeAllObservers(Ref* target)
{
    if (_observers == nullptr) {
        return;
    }
    for (ssize_t i = _observers->count() - 1; i >= 0; --i) {
        if (i >= _observers->count()) {
            continue;
        }
        auto* observer = static_cast<NotificationObserver*>(_observers->getObjectAtIndex(i));
        if (observer->getTarget() == target) {
            _observers->removeObjectAtIndex(i);
        }
    }
}

int __NotificationCenter::getObserverHandlerByName(const std::string& name) const
{
    if (name.empty() || _observers == nullptr) {
        return 0;
    }
    for (Ref* element : *_observers) {
        auto* observer = static_cast<NotificationObserver*>(element);
        if (observer->getName() == name) {
            return observer->getHandler();
        }
    }
    return 0;
}

} // namespace lyra
