/*
 * Delivers named notifications to registered handlers, synchronously on the thread that posts
 * them. Observers sit in one list guarded by _mutex, and the token from addObserver is what
 * removes one later. Posting works on a copy of the matching entries with the lock released, so
 * handlers may add, remove or post themselves.
 */
#include "audio/linux/CDNotificationCenter.h"

namespace LyraAudio {

const char* const kCDN_BadAlContext = "kCDN_BadAlContext";
const char* const kCDN_AsynchLoadComplete = "kCDN_AsynchLoadComplete";
const char* const kCDN_AudioManagerInitialised = "kCDN_AudioManagerInitialised";
const char* const kCDN_ApplicationWillResignActive = "UIApplicationWillResignActiveNotification";
const char* const kCDN_ApplicationDidBecomeActive = "UIApplicationDidBecomeActiveNotification";
const char* const kCDN_ApplicationWillTerminate = "UIApplicationWillTerminateNotification";

CDNotificationCenter* CDNotificationCenter::getInstance()
{
    // Never destroyed: observers may still be removed from destructors run at exit.
    static CDNotificationCenter* instance = new CDNotificationCenter();
    return instance;
}

int CDNotificationCenter::addObserver(const std::string& name, Handler handler)
{
    std::lock_guard<std::mutex> lock(_mutex);
    int token = _nextToken++;
    if (_nextToken <= 0) {
        _nextToken = 1;
    }
    _observers.push_back(Observer{token, name, std::move(handler)});
    return token;
}

void CDNotificationCenter::removeObserver(int token)
{
    // Declared before the locked block so that it is destroyed after the unlock: a capture whose
    // destructor calls back in here would otherwise block on _mutex.
    Handler dropped;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (auto it = _observers.begin(); it != _observers.end(); ++it) {
            if (it->token == token) {
                // The handler's captures are destroyed outside the lock.
                dropped = std::move(it->handler);
                _observers.erase(it);
                break;
            }
        }
    }
}

bool CDNotificationCenter::isRegistered(int token) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    for (const Observer& observer : _observers) {
        if (observer.token == token) {
            return true;
        }
    }
    return false;
}

void CDNotificationCenter::postNotification(const std::string& name)
{
    // A handler added while this post is running is not in the copy and first hears the next one.
    std::vector<Observer> matching;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (const Observer& observer : _observers) {
            if (observer.name == name) {
                matching.push_back(observer);
            }
        }
    }
    for (const Observer& observer : matching) {
        // Asked again before each call: if the first handler removes the second, the second is
        // skipped although it was copied.
        if (isRegistered(observer.token)) {
            observer.handler(name);
        }
    }
}

size_t CDNotificationCenter::observerCount(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(_mutex);
    size_t count = 0;
    for (const Observer& observer : _observers) {
        count += observer.name == name ? 1 : 0;
    }
    return count;
}

} // namespace LyraAudio
