/*
 * Plays the part of the device: settings come from device.conf, while alerts and opened URLs are
 * kept in process-wide vectors. The file is parsed again for each lookup, so an edit during a run
 * shows at the next call. Alerts form a stack, where a press goes to the newest one, and their
 * handlers run inside PressAlert or DismissAlert. Paths are built through Folder, which also
 * creates the directory.
 */
#include "services/DeviceStandIns.h"

#include "base/Log.h"
#include "base/RegularFile.h"
#include "platform/AppendLog.h"
#include "platform/FileUtils.h"

#include <algorithm>
#include <sstream>
#include <sys/stat.h>

namespace device_services {

namespace {

std::string trimmedDeviceText(const std::string& text)
{
    // Carriage return is in the set so that a file with Windows line ends gives the same values.
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) {
        return std::string();
    }
    const size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// "location = disabled # test" gives the key "location" and the value "disabled". A "#" cuts the
// line wherever it stands, so a value cannot contain one; when a key is repeated, the last line
// wins.
std::map<std::string, std::string> readDeviceConf()
{
    std::map<std::string, std::string> values;
    lyra::regular_file::Stream in(Folder() + "device.conf", std::ios::in);
    std::string line;
    while (std::getline(in, line)) {
        const size_t hash = line.find('#');
        if (hash != std::string::npos) {
            line.erase(hash);
        }
        // The split is at the first "=", so a value may contain more of them.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        values[trimmedDeviceText(line.substr(0, eq))] = trimmedDeviceText(line.substr(eq + 1));
    }
    return values;
}

std::vector<std::shared_ptr<Alert>>& alertsOnScreen()
{
    static std::vector<std::shared_ptr<Alert>> alerts;
    return alerts;
}

std::vector<std::string>& openedURLs()
{
    static std::vector<std::string> urls;
    return urls;
}

} // namespace

std::string Folder()
{
    std::string folder = lyra::FileUtils::getInstance()->getWritablePath() + "device/";
    // The keychain's items live here: the owner's only, also when an older run made it open.
    ::mkdir(folder.c_str(), 0700);
    ::chmod(folder.c_str(), 0700);
    return folder;
}

std::string ConfigValue(const std::string& key, const std::string& fallback)
{
    const std::map<std::string, std::string> values = readDeviceConf();
    const auto it = values.find(key);
    // A key that is present with nothing after the "=" gives an empty string, not the fallback.
    return it == values.end() ? fallback : it->second;
}

std::map<std::string, std::string> PlaceMark()
{
    std::map<std::string, std::string> place;
    for (const auto& entry : readDeviceConf()) {
        // "place.City" is stored as "City"; the size test drops a bare "place.", which has no name
        // left.
        if (entry.first.compare(0, 6, "place.") == 0 && entry.first.size() > 6) {
            place[entry.first.substr(6)] = entry.second;
        }
    }
    return place;
}

void Log(const std::string& line)
{
    lyra::log("[device] %s", line.c_str());
    lyra::append_log::appendBounded(Folder() + "device.log", line);
}

// When it returns false, *flags is left untouched, so the caller must check the result before
// reading it.
bool ReachabilityFlags(int* flags)
{
    const std::string network = ConfigValue("network", "wifi");
    Log("reachability flags: " + network);
    if (network == "unreadable") {
        return false;
    }
    *flags = network == "none" ? 0 : 2;
    return true;
}

// Any network value not tested here, including the default "wifi", answers 1. An "unreadable"
// network counts as none, whereas ReachabilityFlags reports it as a failure.
int HostReachability(const std::string& host)
{
    const std::string network = ConfigValue("network", "wifi");
    Log("reachability of " + host + ": " + network);
    if (network == "none" || network == "unreadable") {
        return 0;
    }
    if (network == "cellular") {
        return 2;
    }
    if (network == "unknown") {
        return 3;
    }
    return 1;
}

std::string SystemVersion()
{
    return ConfigValue("system_version", "7.1.2");
}

void ShowAlert(const std::shared_ptr<Alert>& alert)
{
    if (!alert) {
        return;
    }
    std::string line = "alert " + alert->title;
    if (!alert->message.empty()) {
        line += ": " + alert->message;
    }
    for (const std::string& button : alert->buttons) {
        line += " [" + button + "]";
    }
    Log(line);
    alertsOnScreen().push_back(alert);
}

// Returns a copy, so a caller can walk through it while handlers show or remove alerts.
std::vector<std::shared_ptr<Alert>> Alerts()
{
    return alertsOnScreen();
}

bool PressAlert(int button)
{
    std::vector<std::shared_ptr<Alert>>& alerts = alertsOnScreen();
    if (alerts.empty()) {
        return false;
    }
    // Off the screen before its handler runs: the handler may show the next alert.
    std::shared_ptr<Alert> alert = alerts.back();
    // A button the alert does not have changes nothing: the alert stays on screen and no handler
    // runs.
    if (button < 0 || button >= static_cast<int>(alert->buttons.size())) {
        return false;
    }
    Log("alert pressed " + alert->title + " [" + alert->buttons[static_cast<size_t>(button)] + "]");
    // Copied out of the alert, so that the function stays alive while it runs even if it replaces
    // the alert's own. Answering true leaves the alert on screen, but clicked is still called.
    std::function<bool(int)> keepOpen = alert->keepOpen;
    if (!(keepOpen && keepOpen(button))) {
        alerts.erase(std::find(alerts.begin(), alerts.end(), alert));
    }
    std::function<void(int)> clicked = alert->clicked;
    if (clicked) {
        clicked(button);
    }
    return true;
}

// Unlike PressAlert, this takes an alert at any depth, does not ask keepOpen and passes the button
// number on unchecked, so a number outside the button list reaches the handler.
bool DismissAlert(const std::shared_ptr<Alert>& alert, int button)
{
    std::vector<std::shared_ptr<Alert>>& alerts = alertsOnScreen();
    auto it = std::find(alerts.begin(), alerts.end(), alert);
    if (!alert || it == alerts.end()) {
        return false;
    }
    // Kept alive by this call while it leaves the screen and its handler runs.
    std::shared_ptr<Alert> keep = alert;
    alerts.erase(it);
    Log("alert dismissed " + keep->title + " (" + std::to_string(button) + ")");
    std::function<void(int)> clicked = keep->clicked;
    if (clicked) {
        clicked(button);
    }
    return true;
}

void ClearAlerts()
{
    std::vector<std::shared_ptr<Alert>> gone;
    // Swapped out first, so the shared list is already empty when the alerts are released. No
    // clicked handler is called.
    gone.swap(alertsOnScreen());
}

void OpenURL(const std::string& url)
{
    Log("open url " + url);
    openedURLs().push_back(url);
    lyra::append_log::appendBounded(Folder() + "openedurls.txt", url);
}

const std::vector<std::string>& OpenedURLs()
{
    return openedURLs();
}

} // namespace device_services
