// Our stand-ins for the device's own services that the update flow and the device services
// use: network reachability, the system version, alert views, the URL opener, the local
// notification scheduler, the location service and geocoder, and the keychain.
//
// Like the store's stand-in, what they answer is set by "device/device.conf" in the writable
// directory, read at every call ("key = value" lines, '#' starts a comment):
//     network = wifi | cellular | none | unknown | unreadable
//                                     reachability: Wi-Fi (default), a cellular network, no
//                                     network, reachable by an unnamed way, flags unreadable
//     system_version = 7.1.2          the system version text (default 7.1.2)
//     location = enabled | disabled   location services (default enabled)
//     fix = LAT LON | none            the fix the next request gets (default none: no location)
//     geocode = ok | fail             the reverse geocoder's answer (default ok)
//     place.KEY = VALUE               the place mark's address dictionary; the value of
//                                     place.FormattedAddressLines is split at "|"
// Every call is logged ("[device] ...", and one line each in "device/device.log"). State that
// the device keeps across runs lives there too: "device/notifications.txt" (scheduled local
// notifications), "device/keychain/<service>" (keychain items), "device/openedurls.txt".
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class DeviceView;

namespace device_services {

// The writable directory's "device/" folder, with its trailing slash (created on demand).
std::string Folder();
// A value of device.conf, or the fallback when the key is not there.
std::string ConfigValue(const std::string& key, const std::string& fallback);
// The place-mark keys of device.conf (place.KEY), without their prefix.
std::map<std::string, std::string> PlaceMark();
void Log(const std::string& line);

// Reachability of the zero address: false when the flags cannot be read; otherwise the
// flags (2 reachable, 4 connection required) in *flags.
bool ReachabilityFlags(int* flags);
// Reachability of a named host: 0 not reachable, 1 Wi-Fi, 2 cellular, 3 unnamed.
int HostReachability(const std::string& host);
std::string SystemVersion();

// An alert view: a title, an optional message and its buttons; a press hands the button's
// index to the alert's handler once and takes the alert off the screen.
//
// An alert may carry a text field (the plain-text-input style) or an accessory view under its
// message (a small table of fields or rows); the player reaches them like the views on
// screen. keepOpen, when set and true for a button, lets the press reach clicked while the
// alert stays on screen.
struct Alert
{
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    std::function<void(int)> clicked;
    std::shared_ptr<DeviceView> textField;
    std::shared_ptr<DeviceView> accessory;
    std::function<bool(int)> keepOpen;
};
// Shows an alert (logged "[device] alert <title>").
void ShowAlert(const std::shared_ptr<Alert>& alert);
// The alerts on screen, oldest first.
std::vector<std::shared_ptr<Alert>> Alerts();
// Presses a button of the newest alert on screen; false when none is shown or the index is
// not one of its buttons.
bool PressAlert(int button);
// Closes that alert, if shown, as if the button had been pressed (its handler gets the index
// even when the alert has no such button); false when it is not on screen.
bool DismissAlert(const std::shared_ptr<Alert>& alert, int button);
// Forgets every alert on screen without pressing (tests).
void ClearAlerts();

// The platform application's URL opener: records the address (in memory and in
// device/openedurls.txt).
void OpenURL(const std::string& url);
const std::vector<std::string>& OpenedURLs();

} // namespace device_services
