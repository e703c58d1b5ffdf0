// What the engine asks of the application object: its life cycle, the frame rate and the
// device's language and kind.
//
// The game's application class (its AppDelegate) implements the three life-cycle
// operations; Application implements the rest for this device.
#pragma once

namespace lyra {

enum class LanguageType
{
    ENGLISH = 0,
    CHINESE,
    FRENCH,
    ITALIAN,
    GERMAN,
    SPANISH,
    DUTCH,
    RUSSIAN,
    KOREAN,
    JAPANESE,
    HUNGARIAN,
    PORTUGUESE,
    ARABIC,
    NORWEGIAN,
    POLISH,
};

class ApplicationProtocol
{
public:
    // Platform codes getTargetPlatform answers.
    static constexpr int kPlatformPhone = 4;
    static constexpr int kPlatformTablet = 5;

    // Destroys the script engine manager and then the autorelease pool manager.
    virtual ~ApplicationProtocol();

    // Called once by run; true lets the frame clock start.
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;
    virtual void setAnimationInterval(double interval) = 0;
    virtual LanguageType getCurrentLanguage() = 0;
    virtual const char* getCurrentLanguageCode() = 0;
    virtual int getTargetPlatform() = 0;
};

} // namespace lyra
