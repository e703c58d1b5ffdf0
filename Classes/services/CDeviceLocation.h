// One location fix at a time, turned into a city and an address line by reverse geocoding,
// reported to a Lua function the scripts name. The location service and the geocoder are the
// device's stand-ins (device.conf: location, fix, geocode, place.*); a fix arrives on a
// later frame, on the main thread.
#pragma once

#include <string>

class CDeviceLocation
{
public:
    static CDeviceLocation* GetInstance();
    void Init();
    void LocationRequest(const std::string& functionName);
    void CoordinateToAddress();
    std::string GetCityName() const { return m_cityname; }
    std::string GetMyAddress() const { return m_myAddress; }

    // The location manager's callbacks: one location (systems below 6.0) or a list whose
    // last is the newest (from 6.0 on); each does nothing on the other kind of system.
    // hasLocation false: the fix carries no location.
    void didUpdateToLocation(bool hasLocation, double latitude, double longitude);
    void didUpdateLocations(bool hasLocation, double latitude, double longitude);

    double m_latitude = 0;
    double m_longitude = 0;
    bool m_enable = false;

private:
    void NewFix(bool hasLocation, double latitude, double longitude);

    std::string m_cityname;
    std::string m_myAddress;
    double m_deviceVersion = 0;
    bool m_updating = false;
    std::string m_callbackfunname;
};
