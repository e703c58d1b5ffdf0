/*
 * Keeps one flat list of registrations, each with its own id, and calls the matching ones when a
 * notification is posted. Adding appends and removing erases in place, so list order is call
 * order. Posting works from ids and not from positions, because handlers may change the list while
 * it runs.
 */
#include "platform/linux/LYNotificationCenter.h"

#include <algorithm>

namespace lyra {

LYNotificationCenter* LYNotificationCenter::defaultCenter()
{
    static LYNotificationCenter center;
    return &center;
}

void LYNotificationCenter::addObserver(const void* observer, const std::string& name, const void* object,
                                       Handler handler)
{
    // A null observer or an empty handler is ignored without notice. Registering the same observer
    // twice gives two entries, and a post calls both.
    if (observer == nullptr || !handler) {
        return;
    }
    _observers.push_back(Observer{_nextId++, observer, name, object, std::move(handler)});
}

void LYNotificationCenter::removeObserver(const void* observer, const std::string& name, const void* object)
{
    _observers.erase(std::remove_if(_observers.begin(), _observers.end(),
                                    [&](const Observer& entry) {
                                        return entry.observer == observer && (name.empty() || entry.name == name) &&
                                               (object == nullptr || entry.object == object);
                                    }),
                     _observers.end());
}

void LYNotificationCenter::postNotification(const LYNotification& notification)
{
    // Who is to hear it is settled now; each is looked up again before its call, so one
    // removed by an earlier handler is skipped.
    std::vector<unsigned long> ids;
    // Names must match exactly here; an empty name is a wildcard only in removeObserver.
    for (const Observer& entry : _observers) {
        if (entry.name == notification.name && (entry.object == nullptr || entry.object == notification.object)) {
            ids.push_back(entry.id);
        }
    }
    for (unsigned long id : ids) {
        auto it = std::find_if(_observers.begin(), _observers.end(), [id](const Observer& entry) { return entry.id == id; });
        if (it == _observers.end()) {
            continue;
        }
        // Our own copy: the handler may remove its registration while it runs.
        Handler handler = it->handler;
        handler(notification);
    }
}

size_t LYNotificationCenter::observerCount(const std::string& name, const void* object) const
{
    return static_cast<size_t>(std::count_if(_observers.begin(), _observers.end(), [&](const Observer& entry) {
        // Broader than the match in postNotification: asking with a null object counts
        // registrations for any object.
        return entry.name == name && (object == nullptr || entry.object == nullptr || entry.object == object);
    }));
}

} // namespace lyra
