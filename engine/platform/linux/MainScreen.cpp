/*
 * Keeps two process-wide records, one for the screen's size and scale and one for the idiom and
 * orientation, each behind an accessor that returns a reference to a function-local static. The
 * first call to an accessor builds its record from the environment. Getters and setters share that
 * reference, so a setter's value replaces the environment's for later reads.
 */
#include "platform/linux/MainScreen.h"

#include "base/Log.h"

#include <cstdio>
#include <cstdlib>

namespace lyra {

namespace {

struct ScreenSettings
{
    float width = 960.0f;
    float height = 640.0f;
    float scale = 1.0f;
};

struct DeviceFacts
{
    InterfaceIdiom idiom = InterfaceIdiom::Phone;
    InterfaceOrientation orientation = InterfaceOrientation::LandscapeRight;
};

DeviceFacts& facts()
{
    // Runs once, on the first call; changes to the environment after that are not seen. Unset or
    // empty variables keep the defaults silently, while unknown words keep them with a log line.
    static DeviceFacts f = [] {
        DeviceFacts initial;
        if (const char* idiom = std::getenv("LYRA_IDIOM")) {
            const std::string text = idiom;
            if (text == "tablet") {
                initial.idiom = InterfaceIdiom::Pad;
            } else if (text == "other") {
                initial.idiom = InterfaceIdiom::Unspecified;
            } else if (!text.empty() && text != "phone") {
                log("LYRA_IDIOM=\"%s\" is not phone, tablet or other; using phone", idiom);
            }
        }
        if (const char* orientation = std::getenv("LYRA_ORIENTATION")) {
            const std::string text = orientation;
            if (text == "portrait") {
                initial.orientation = InterfaceOrientation::Portrait;
            } else if (text == "portrait-upside-down") {
                initial.orientation = InterfaceOrientation::PortraitUpsideDown;
            } else if (text == "landscape-left") {
                initial.orientation = InterfaceOrientation::LandscapeLeft;
            } else if (!text.empty() && text != "landscape-right") {
                log("LYRA_ORIENTATION=\"%s\" is not a known orientation; using landscape-right", orientation);
            }
        }
        return initial;
    }();
    return f;
}

bool parse(const std::string& text, ScreenSettings* out)
{
    float w = 0;
    float h = 0;
    float s = 1;
    int used = 0;
    // %n stores the characters consumed so far and is not counted in the result. "480x320" gives 2
    // fields and used = 7; "480x320@2" gives 3 and 9. "480x320@" stops with used = 7 against a
    // size of 8, so trailing text is refused.
    const int fields = std::sscanf(text.c_str(), "%fx%f%n@%f%n", &w, &h, &used, &s, &used);
    // Written as !(w > 0) rather than w <= 0 so that NaN, which %f can read, is refused too.
    if (fields < 2 || static_cast<size_t>(used) != text.size() || !(w > 0) || !(h > 0) || !(s > 0)) {
        return false;
    }
    out->width = w;
    out->height = h;
    out->scale = s;
    return true;
}

ScreenSettings& settings()
{
    static ScreenSettings s = [] {
        ScreenSettings initial;
        const char* env = std::getenv("LYRA_SCREEN");
        if (env && env[0] && !parse(env, &initial)) {
            log("LYRA_SCREEN=\"%s\" is not WIDTHxHEIGHT or WIDTHxHEIGHT@SCALE; using 960x640@1", env);
            initial = ScreenSettings();
        }
        return initial;
    }();
    return s;
}

} // namespace

Rect MainScreen::getBounds()
{
    return Rect(0, 0, settings().width, settings().height);
}

float MainScreen::getScale()
{
    return settings().scale;
}

bool MainScreen::setBounds(float width, float height)
{
    // Both sides are checked before either is stored, so a bad height cannot leave a new width
    // behind.
    if (!(width > 0) || !(height > 0)) {
        return false;
    }
    settings().width = width;
    settings().height = height;
    return true;
}

bool MainScreen::setScale(float scale)
{
    if (!(scale > 0)) {
        return false;
    }
    settings().scale = scale;
    return true;
}

bool MainScreen::configure(const std::string& text)
{
    ScreenSettings parsed;
    if (!parse(text, &parsed)) {
        return false;
    }
    // Replaces the scale as well: "800x600" after setScale(2) brings the scale back to 1.
    settings() = parsed;
    return true;
}

InterfaceIdiom MainScreen::getIdiom()
{
    return facts().idiom;
}

void MainScreen::setIdiom(InterfaceIdiom idiom)
{
    facts().idiom = idiom;
}

InterfaceOrientation MainScreen::getStatusBarOrientation()
{
    return facts().orientation;
}

void MainScreen::setStatusBarOrientation(InterfaceOrientation orientation)
{
    facts().orientation = orientation;
}

} // namespace lyra
