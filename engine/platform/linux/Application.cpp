/*
 * Runs the application's life on Linux and works out the user's language from the environment. run
 * starts the director caller's main loop once launching has succeeded, and the protocol's
 * destructor takes down scenes, scripts and pools in that order. Language queries read the
 * environment afresh at each call: preferredLanguage picks an identifier, languageCodeOf reduces
 * it to a code, and languageTypeOf looks that up in a table.
 */
#include "platform/linux/Application.h"

#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "base/ScriptSupport.h"
#include "platform/linux/LYDirectorCaller.h"
#include "platform/linux/MainScreen.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace lyra {

namespace {

Application* s_sharedApplication = nullptr;

// Three bytes: two characters of the code and the terminating zero.
char s_languageCode[3] = {0, 0, 0};

struct LanguageEntry
{
    const char* code;
    LanguageType type;
};

constexpr LanguageEntry kLanguages[] = {
    {"en", LanguageType::ENGLISH},    {"zh", LanguageType::CHINESE},    {"fr", LanguageType::FRENCH},
    {"it", LanguageType::ITALIAN},    {"de", LanguageType::GERMAN},     {"es", LanguageType::SPANISH},
    {"nl", LanguageType::DUTCH},      {"ru", LanguageType::RUSSIAN},    {"ko", LanguageType::KOREAN},
    {"ja", LanguageType::JAPANESE},   {"hu", LanguageType::HUNGARIAN},  {"pt", LanguageType::PORTUGUESE},
    {"ar", LanguageType::ARABIC},     {"nb", LanguageType::NORWEGIAN},  {"pl", LanguageType::POLISH},
};

// A variable set to an empty string counts as unset, so callers move on to their next choice.
const char* nonEmptyEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value && value[0] ? value : nullptr;
}

} // namespace

ApplicationProtocol::~ApplicationProtocol()
{
    // The scenes leave for good while the scripts can still hear it: their "exit" and
    // "cleanup" handlers are where a script lets go of what it kept for the game's life.
    if (Director* director = Director::peekInstance()) {
        director->endScenes();
    }
    ScriptEngineManager::destroyInstance();
    PoolManager::destroyInstance();
}

Application::Application()
{
    // The latest instance constructed becomes the shared one.
    s_sharedApplication = this;
}

Application::~Application()
{
    // Destroying an older instance must not clear the pointer to a newer one.
    if (s_sharedApplication == this) {
        s_sharedApplication = nullptr;
    }
}

Application* Application::getInstance()
{
    return s_sharedApplication;
}

int Application::run()
{
    // When launching fails the loop is never entered; the result is 0 either way.
    if (applicationDidFinishLaunching()) {
        LYDirectorCaller::sharedDirectorCaller()->startMainLoop();
    }
    return 0;
}

void Application::setAnimationInterval(double interval)
{
    // A refused interval leaves the current one in place.
    if (!acceptPositiveFinite("Application::setAnimationInterval", interval)) {
        return;
    }
    LYDirectorCaller::sharedDirectorCaller()->setAnimationInterval(interval);
}

std::string Application::preferredLanguage()
{
    // LANGUAGE is a list in order of preference; the locale variables hold one identifier.
    if (const char* list = nonEmptyEnv("LANGUAGE")) {
        // "de_AT:de:en" gives "de_AT". A list starting with a colon gives an empty first entry and
        // falls through to the locale variables.
        const char* colon = std::strchr(list, ':');
        std::string first = colon ? std::string(list, colon) : std::string(list);
        if (!first.empty()) {
            return first;
        }
    }
    // Ordered as POSIX ranks them: LC_ALL overrides LC_MESSAGES, which overrides LANG.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = nonEmptyEnv(name)) {
            return value;
        }
    }
    return std::string();
}

std::string Application::languageCodeOf(const std::string& identifier)
{
    std::string code;
    // Cuts off territory, encoding and modifier: "pt_BR.UTF-8" becomes "pt". The unsigned char
    // cast matters because tolower is undefined for negative values other than EOF.
    for (char c : identifier) {
        if (c == '_' || c == '-' || c == '.' || c == '@') {
            break;
        }
        code.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    // "C.UTF-8" has become "c" here; it names no language, so it counts as English, as does an
    // empty identifier.
    if (code.empty() || code == "c" || code == "posix") {
        return "en";
    }
    return code;
}

LanguageType Application::languageTypeOf(const std::string& code)
{
    for (const LanguageEntry& entry : kLanguages) {
        if (code == entry.code) {
            return entry.type;
        }
    }
    // A language outside the table, such as "sv", counts as English here, while
    // getCurrentLanguageCode still reports "sv".
    return LanguageType::ENGLISH;
}

LanguageType Application::getCurrentLanguage()
{
    return languageTypeOf(languageCodeOf(preferredLanguage()));
}

const char* Application::getCurrentLanguageCode()
{
    // The result points to one static buffer that the next call overwrites, so callers should copy
    // it to keep it. Codes longer than two characters are cut.
    const std::string code = languageCodeOf(preferredLanguage());
    s_languageCode[0] = code.size() > 0 ? code[0] : '\0';
    s_languageCode[1] = code.size() > 1 ? code[1] : '\0';
    s_languageCode[2] = '\0';
    return s_languageCode;
}

int Application::getTargetPlatform()
{
    return MainScreen::getIdiom() == InterfaceIdiom::Pad ? kPlatformTablet : kPlatformPhone;
}

void Application::applicationScreenSizeChanged(int newWidth, int newHeight)
{
    (void)newWidth;
    (void)newHeight;
}

} // namespace lyra
