// The device side of the game's start-up, for Linux in place of the phone's application
// controller: it makes the device GL view, hands the device identifiers to the facade,
// gives the view to the director and runs the application.
#pragma once

#include <functional>
#include <string>

namespace lyra {
class LYEAGLView;
}

namespace AppController {

// The launch sequence; false when no GL surface could be made (nothing was started).
// `viewMade`, when given, is called with the device view before the game's scripts run, so
// that a host that goes on using the view can hold it across them (a script may end it).
bool didFinishLaunching(const std::function<void(lyra::LYEAGLView*)>& viewMade = {});

// The hardware address of the network interface ($LYRA_NET_INTERFACE, else the first
// interface that is up, not the loopback and has one) as "XX:XX:XX:XX:XX:XX", or the empty
// text (with the failure line printed).
std::string macString();
// There is no advertising identifier on Linux: the empty text.
std::string idfaString();
// The machine identifier (/etc/machine-id) in UUID form, or the empty text.
std::string idfvString();
// The host name, percent-escaped as UTF-8.
std::string deviceName();

} // namespace AppController
