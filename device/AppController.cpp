/*
 * Gathers strings that identify the device and brings the application up on its GL view. The
 * launch creates the view first, then hands the strings to CCrossPlatform, gives the wrapped view
 * to the director and enters the application's run, so the strings are set before the application
 * runs. A string that can't be obtained comes back empty and does not stop the launch; only a
 * failure to make either view does.
 */
#include "AppController.h"

#include "game/Interface/CCrossPlatform.h"

#include "base/Director.h"
#include "platform/Application.h"
#include "platform/linux/GLViewImpl.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <unistd.h>

using namespace lyra;

namespace AppController {

namespace {

// GL_DEPTH24_STENCIL8_OES: 24-bit depth with 8-bit stencil.
constexpr unsigned int kDepthFormat = 0x88F0;

// Keeps ASCII letters, digits and - . _ ~ and turns other bytes into % and two hex digits: "My PC"
// becomes "My%20PC", since a space is 0x20.
std::string percentEscape(const std::string& text)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string escaped;
    // The unsigned type matters: a negative char would be invalid for isalnum and would give a
    // negative index into kHex.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 0xF];
        }
    }
    return escaped;
}

// The first interface that is up, is not the loopback and carries a hardware address.
std::string defaultInterface()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return std::string();
    }
    std::string name;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // An interface is listed once per address, and ifa_addr may be null; only AF_PACKET
        // entries hold the hardware address.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || (entry->ifa_flags & IFF_LOOPBACK) ||
            !(entry->ifa_flags & IFF_UP)) {
            continue;
        }
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_halen == 6) {
            name = entry->ifa_name;
            break;
        }
    }
    freeifaddrs(list);
    return name;
}

} // namespace

// A non-empty LYRA_NET_INTERFACE takes precedence over the search. The result is six uppercase hex
// pairs joined by colons, or empty on failure.
std::string macString()
{
    const char* configured = std::getenv("LYRA_NET_INTERFACE");
    const std::string name = configured && configured[0] ? configured : defaultInterface();
    // if_nametoindex returns 0 for an unknown name, so 0 covers both that case and having no
    // interface at all.
    const unsigned int index = name.empty() ? 0 : if_nametoindex(name.c_str());
    if (index == 0) {
        std::printf("Error: if_nametoindex error\n");
        return std::string();
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        std::printf("Error: sysctl, take 1\n");
        return std::string();
    }
    std::string text;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET) {
            continue;
        }
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (static_cast<unsigned int>(link->sll_ifindex) != index || link->sll_halen < 6) {
            continue;
        }
        // Six pairs, five colons and the terminator make 12 + 5 + 1 = 18.
        char buffer[18] = {};
        std::snprintf(buffer, sizeof buffer, "%02X:%02X:%02X:%02X:%02X:%02X", link->sll_addr[0], link->sll_addr[1],
                      link->sll_addr[2], link->sll_addr[3], link->sll_addr[4], link->sll_addr[5]);
        text = buffer;
        break;
    }
    freeifaddrs(list);
    if (text.empty()) {
        std::printf("Error: sysctl, take 2\n");
    }
    return text;
}

std::string idfaString()
{
    return std::string();
}

// Formats the machine id as uppercase 8-4-4-4-12 groups: 0123456789abcdef0123456789abcdef gives
// 01234567-89AB-CDEF-0123-456789ABCDEF. Anything but 32 hex digits gives an empty string.
std::string idfvString()
{
    std::ifstream file("/etc/machine-id");
    std::string id;
    if (!(file >> id) || id.size() != 32) {
        return std::string();
    }
    for (char& c : id) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::string();
        }
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return id.substr(0, 8) + "-" + id.substr(8, 4) + "-" + id.substr(12, 4) + "-" + id.substr(16, 4) + "-" +
           id.substr(20);
}

std::string deviceName()
{
    // The zeroed last byte is never offered to gethostname, so the name stays terminated even if
    // it is cut short.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) {
        return std::string();
    }
    return percentEscape(host);
}

bool didFinishLaunching(const std::function<void(LYEAGLView*)>& viewMade)
{
    const Rect bounds = MainScreen::getBounds();
    LYEAGLView* view = LYEAGLView::viewWithFrame(bounds, LYEAGLView::kEAGLColorFormatRGB565, kDepthFormat, false,
                                                 nullptr, false, 0);
    if (!view) {
        return false;
    }
    CCrossPlatform::SetGDeviceName(deviceName().c_str());
    CCrossPlatform::SetGMac(macString().c_str());
    CCrossPlatform::SetGIDFA(idfaString().c_str());
    CCrossPlatform::SetGIDFV(idfvString().c_str());

    GLView* glview = GLView::createWithEAGLView(view);
    if (!glview) {
        return false;
    }
    Director::getInstance()->setOpenGLView(glview);
    // The callback is optional, and calling an empty std::function would throw. It runs once the
    // director has the view but before the application runs.
    if (viewMade) {
        viewMade(view);
    }
    Application::getInstance()->run();
    return true;
}

} // namespace AppController
