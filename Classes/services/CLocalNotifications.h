// Local notifications that the scripts schedule by a numeric id, one per id: 100 to 199
// after a number of seconds, 200 to 299 daily at a time of day. They go to the device's
// notification scheduler (our stand-in keeps them in device/notifications.txt, so a later run
// still knows them).
#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <vector>

// The platform's local notification.
struct LocalNotification
{
    std::string alertBody;
    // Seconds since the epoch; 0 when not set.
    std::time_t fireDate = 0;
    // Calendar-unit code; 0 when not set.
    int repeatInterval = 0;
    std::string timeZone = "default";
};

class CNotificationsInfo
{
public:
    int m_notifiID() const { return m_id; }
    void setM_notifiID(int id) { m_id = id; }
    const std::shared_ptr<LocalNotification>& m_notifi() const { return m_notification; }
    void setM_notifi(const std::shared_ptr<LocalNotification>& notification) { m_notification = notification; }

private:
    int m_id = 0;
    std::shared_ptr<LocalNotification> m_notification;
};

class CLocalNotifications
{
public:
    static CLocalNotifications* GetSharedLocalNotifi();
    void InitParam();
    void SetNotifications(int id, const std::string& message, const std::string& timeText);
    void CancelNotiifications(int id);
    void ClearIconBadegNmber();
    void ClearAllNotifi();
    const std::vector<CNotificationsInfo>& m_notifiList() const { return m_list; }
    void setM_notifiList(const std::vector<CNotificationsInfo>& list) { m_list = list; }

    // The device's scheduler: what is scheduled now (this run's and earlier runs'), and the
    // application's badge number.
    static std::vector<LocalNotification> ScheduledNotifications();
    static int BadgeNumber();

private:
    std::vector<CNotificationsInfo> m_list;
};
