// The application object of this device: the base of the game's AppDelegate.
//
// Its constructor makes it the process's one instance (getInstance) and its destructor
// clears that. `run` lets the game launch and then starts the frame driver; the process's
// run loop (LYDirectorCaller::run) is the shell's to call. The user's preferred language
// comes from the environment as a locale identifier: the first entry of LANGUAGE, else
// LC_ALL, LC_MESSAGES or LANG ("zh_CN.UTF-8", "pt-BR", "sv"); the C and POSIX locales and an
// empty environment stand for English. Main thread only.
#pragma once

#include "platform/ApplicationProtocol.h"

#include <string>

namespace lyra {

class Application : public ApplicationProtocol
{
public:
    Application();
    ~Application() override;

    // The instance; null before construction and after destruction.
    static Application* getInstance();

    // Calls applicationDidFinishLaunching; when it answers true, starts the frame driver.
    // Returns 0 either way.
    int run();

    // Forwards to the frame driver (interval = (int)(seconds × 60) refreshes).
    void setAnimationInterval(double interval) override;
    // The preferred language by the language table; English for any code it does not list.
    LanguageType getCurrentLanguage() override;
    // The preferred language's code, its first two characters in a process-wide buffer
    // that each call overwrites.
    const char* getCurrentLanguageCode() override;
    // kPlatformTablet on a tablet idiom, else kPlatformPhone.
    int getTargetPlatform() override;

    // A new screen size, in pixels; does nothing here.
    virtual void applicationScreenSizeChanged(int newWidth, int newHeight);

    // The user's preferred-language identifier as the environment gives it.
    static std::string preferredLanguage();
    // The language code of a locale identifier: the lower-cased letters before its first
    // "_", "-", "." or "@"; "en" for the C and POSIX locales and an empty identifier.
    static std::string languageCodeOf(const std::string& identifier);
    // The table's language for a language code; ENGLISH for codes it does not list.
    static LanguageType languageTypeOf(const std::string& code);
};

} // namespace lyra
