/*
 * Carries one location request from the scripts to a Lua callback. LocationRequest notes the
 * callback's name, reads a fix from the device settings and queues its delivery on the main
 * thread; one of the two update callbacks then hands it to NewFix, which stores the coordinates
 * and has CoordinateToAddress fill in the city and address. The Lua function is called only at the
 * end of that path, so a missing fix or failed geocoding stays silent. All state sits in one
 * shared instance.
 */
#include "services/CDeviceLocation.h"

#include "services/DeviceStandIns.h"
#include "util/CallLuaFun.h"

#include "base/Log.h"
#include "base/Scheduler.h"

#include <cstdio>
#include <cstdlib>

namespace device_location_detail {

CDeviceLocation* s_devicelocation = nullptr;

} // namespace device_location_detail

CDeviceLocation* CDeviceLocation::GetInstance()
{
    if (!device_location_detail::s_devicelocation) {
        device_location_detail::s_devicelocation = new CDeviceLocation();
        device_location_detail::s_devicelocation->Init();
    }
    return device_location_detail::s_devicelocation;
}

void CDeviceLocation::Init()
{
    m_cityname.clear();
    m_myAddress.clear();
    m_latitude = 0;
    m_longitude = 0;
    // strtod stops at the second dot, so "7.1.2" becomes 7.1; text without a leading number gives
    // 0.
    m_deviceVersion = std::strtod(device_services::SystemVersion().c_str(), nullptr);
    // Anything but the exact word "disabled" enables the service. The setting is read here and not
    // again by a request.
    m_enable = device_services::ConfigValue("location", "enabled") != "disabled";
    if (m_enable) {
        device_services::Log("location manager: accuracy 1000 m, distance filter 1000 m");
    }
}

void CDeviceLocation::LocationRequest(const std::string& functionName)
{
    if (!m_enable) {
        return;
    }
    if (m_deviceVersion >= 8.0) {
        device_services::Log("location: request when-in-use authorization");
    }
    // A second request before the first fix arrives replaces this name; the first fix then reports
    // to the new name, and the second finds m_updating false and is dropped.
    m_callbackfunname = functionName;
    m_updating = true;
    device_services::Log("location: start updating");
    // The stand-in's fix, read now and delivered on the main thread a frame later.
    const std::string fix = device_services::ConfigValue("fix", "none");
    double latitude = 0;
    double longitude = 0;
    // "31.2 121.5" converts two numbers and counts as a location; the default "none" converts
    // nothing.
    const bool hasLocation = std::sscanf(fix.c_str(), "%lf %lf", &latitude, &longitude) == 2;
    const double version = m_deviceVersion;
    // On whichever director then runs: a fix posted in a director's last frame is the next
    // one's to deliver. The service is looked up when the fix is due, never held.
    lyra::Scheduler::performFunctionInMainThread([hasLocation, latitude, longitude, version]() {
        CDeviceLocation* location = GetInstance();
        if (version < 6.0) {
            location->didUpdateToLocation(hasLocation, latitude, longitude);
        } else {
            location->didUpdateLocations(hasLocation, latitude, longitude);
        }
    });
}

void CDeviceLocation::didUpdateToLocation(bool hasLocation, double latitude, double longitude)
{
    if (m_deviceVersion < 6.0) {
        NewFix(hasLocation, latitude, longitude);
    }
}

void CDeviceLocation::didUpdateLocations(bool hasLocation, double latitude, double longitude)
{
    if (m_deviceVersion >= 6.0) {
        NewFix(hasLocation, latitude, longitude);
    }
}

void CDeviceLocation::NewFix(bool hasLocation, double latitude, double longitude)
{
    if (!m_updating) {
        return;
    }
    // Cleared before geocoding, because a new request made from the Lua callback sets the flag
    // again and must not have it wiped afterwards.
    m_updating = false;
    m_latitude = hasLocation ? latitude : 0;
    m_longitude = hasLocation ? longitude : 0;
    CoordinateToAddress();
    device_services::Log("location: stop updating");
}

void CDeviceLocation::CoordinateToAddress()
{
    if (!m_enable) {
        lyra::log("location was not allowen!");
        return;
    }
    // Zero in either coordinate counts as no location: the earlier city and address stay, and the
    // callback is not run.
    if (m_longitude == 0 || m_latitude == 0) {
        return;
    }
    if (device_services::ConfigValue("geocode", "ok") == "fail") {
        lyra::log("failed with error:%s", "geocoding failed");
        return;
    }
    const std::map<std::string, std::string> place = device_services::PlaceMark();
    if (place.empty()) {
        return;
    }
    std::string address;
    const auto lines = place.find("FormattedAddressLines");
    if (lines != place.end()) {
        const std::string& text = lines->second;
        size_t start = 0;
        // The test is <= so that an empty last piece is still taken: "a|b" gives "a,b" and "a|"
        // gives "a,".
        while (start <= text.size()) {
            size_t bar = text.find('|', start);
            if (bar == std::string::npos) {
                bar = text.size();
            }
            address += (start == 0 ? "" : ",") + text.substr(start, bar - start);
            start = bar + 1;
        }
    }
    std::string city;
    // The first key present wins, even with an empty value, so the country is used only when both
    // narrower names are absent.
    for (const char* key : {"SubAdministrativeArea", "City", "Country"}) {
        const auto it = place.find(key);
        if (it != place.end()) {
            city = it->second;
            break;
        }
    }
    // Both results are stored before the callback, so that the Lua function can read them through
    // the getters.
    m_cityname = city;
    m_myAddress = address;
    if (!m_callbackfunname.empty()) {
        CallLuaFun(m_callbackfunname, LUA_RETURN_NONE);
    }
}
