// The in-process notification centre of the audio layer, standing in for the platform's:
// the sound engine posts "kCDN_BadAlContext", the audio manager "kCDN_AudioManagerInitialised",
// asynchronous loading "kCDN_AsynchLoadComplete"; the application's activity changes arrive
// under the names below.
//
// Observers are called in the order they were added, on the posting thread, outside the
// centre's lock, so a handler may add or remove observers (itself included) or post again.
// An observer removed while a post is under way is not called after its removal.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace LyraAudio {

extern const char* const kCDN_BadAlContext;
extern const char* const kCDN_AsynchLoadComplete;
extern const char* const kCDN_AudioManagerInitialised;
extern const char* const kCDN_ApplicationWillResignActive;
extern const char* const kCDN_ApplicationDidBecomeActive;
extern const char* const kCDN_ApplicationWillTerminate;

class CDNotificationCenter
{
public:
    using Handler = std::function<void(const std::string& name)>;

    static CDNotificationCenter* getInstance();

    // Returns a token (never 0) for removeObserver.
    int addObserver(const std::string& name, Handler handler);
    // Unknown tokens are ignored.
    void removeObserver(int token);
    void postNotification(const std::string& name);
    // How many observers wait for that name.
    size_t observerCount(const std::string& name) const;

private:
    struct Observer
    {
        int token;
        std::string name;
        Handler handler;
    };

    bool isRegistered(int token) const;

    mutable std::mutex _mutex;
    std::vector<Observer> _observers;
    int _nextToken = 1;
};

} // namespace LyraAudio
