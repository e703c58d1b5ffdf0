// The device side's notification centre, standing in for the platform's: observers ask for
// a notification name from one object (or from any, with a null object) and are called in
// the order they were added, on the main thread, by whoever posts.
//
// Observers are keys (usually the observing object's address), never dereferenced here. An
// observer removed while a post is under way is not called after its removal, so a handler
// may remove observers (itself included), add others (called from the next post on) or
// post again. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace lyra {

struct LYNotification
{
    std::string name;
    // The posting object; compared, never dereferenced by the centre.
    const void* object = nullptr;
    // The movie player's finish reason (its MPMovieFinishReason); 0 for other notifications.
    int reason = 0;
};

class LYNotificationCenter
{
public:
    using Handler = std::function<void(const LYNotification&)>;

    static LYNotificationCenter* defaultCenter();

    void addObserver(const void* observer, const std::string& name, const void* object, Handler handler);
    // Every registration of the observer for that name and object; an empty name stands for
    // every name, a null object for every object.
    void removeObserver(const void* observer, const std::string& name = std::string(),
                        const void* object = nullptr);
    void postNotification(const LYNotification& notification);
    // How many registrations wait for that name from that object (or from any object).
    size_t observerCount(const std::string& name, const void* object) const;

private:
    struct Observer
    {
        unsigned long id;
        const void* observer;
        std::string name;
        const void* object;
        Handler handler;
    };

    std::vector<Observer> _observers;
    unsigned long _nextId = 1;
};

} // namespace lyra
