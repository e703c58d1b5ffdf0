/*
 * Schedules local notifications under script ids and keeps the icon badge number. There are two
 * records: m_list ties ids to notifications in memory and starts empty, while the schedule file
 * outlives the run but holds no ids. An entry is therefore found in the file by comparing its
 * contents with the notification kept in m_list, and the two must change together. Edits of the
 * schedule go through changeSchedule, which parses the text, applies the change and writes it out
 * again.
 */
#include "services/CLocalNotifications.h"

#include "services/DeviceStandIns.h"
#include "update/UpdateRules.h"

#include "base/RegularFile.h"
#include "platform/FileReplace.h"
#include "platform/KeptFileChanges.h"

#include <cstdio>
#include <functional>
#include <sstream>

namespace local_notifications_detail {

CLocalNotifications* s_shared = nullptr;

std::string schedulePath()
{
    return device_services::Folder() + "notifications.txt";
}

std::string badgePath()
{
    return device_services::Folder() + "badge.txt";
}

// "fireDate repeat message" lines; the message runs to the end of the line (line feeds kept
// as "\n").
std::vector<LocalNotification> parseSchedule(const std::string& text)
{
    std::vector<LocalNotification> scheduled;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        LocalNotification notification;
        long long fire = 0;
        // A line that does not start with two numbers is skipped, and so disappears at the next
        // change, when the file is rebuilt from the parsed entries.
        if (!(fields >> fire >> notification.repeatInterval)) {
            continue;
        }
        notification.fireDate = static_cast<std::time_t>(fire);
        std::string body;
        std::getline(fields, body);
        // Only the one separating space is removed; further leading spaces belong to the message.
        if (!body.empty() && body[0] == ' ') {
            body.erase(0, 1);
        }
        std::string decoded;
        // A backslash takes the next character with it, so an escaped backslash followed by "n"
        // decodes to a backslash and an "n", not to a line feed. A lone backslash at the end is
        // kept.
        for (size_t i = 0; i < body.size(); ++i) {
            if (body[i] == '\\' && i + 1 < body.size()) {
                decoded += body[i + 1] == 'n' ? '\n' : body[i + 1];
                ++i;
            } else {
                decoded += body[i];
            }
        }
        notification.alertBody = decoded;
        scheduled.push_back(notification);
    }
    return scheduled;
}

std::vector<LocalNotification> readSchedule()
{
    std::string text;
    bool exists = false;
    lyra::readChangedFile(schedulePath(), text, exists);
    return parseSchedule(text);
}

// The inverse of parseSchedule; the two must change together. The time zone is not written, so a
// notification read back has the default one.
std::string scheduleText(const std::vector<LocalNotification>& scheduled)
{
    std::ostringstream out;
    for (const LocalNotification& notification : scheduled) {
        std::string body;
        for (char c : notification.alertBody) {
            if (c == '\n') {
                body += "\\n";
            } else if (c == '\\') {
                // Doubled so that a message containing a real backslash and "n" stays distinct
                // from one with a line feed.
                body += "\\\\";
            } else {
                body += c;
            }
        }
        out << static_cast<long long>(notification.fireDate) << " " << notification.repeatInterval << " " << body
            << "\n";
    }
    return out.str();
}

// Another process of the client (a second window, a relaunch) schedules into the same file:
// the schedule is read afresh, changed and replaced whole under the file's lock, never emptied
// and written again in place, so neither loses the other's entries, and a kill leaves the old
// schedule or the new. A change made while another process holds the lock is kept and written
// later, in order (KeptFileChanges.h).
void changeSchedule(const std::function<void(std::vector<LocalNotification>&)>& change)
{
    std::string why;
    bool kept = false;
    // The edit may run after this call has returned, so it holds its own copy of change. For the
    // same reason, the changes passed in must capture by value and not refer to a caller's locals.
    if (!lyra::changeFile(
            schedulePath(),
            [change](std::string& text, bool& exists) {
                std::vector<LocalNotification> scheduled = parseSchedule(text);
                change(scheduled);
                text = scheduleText(scheduled);
                // Creates the file at the first change; a schedule that becomes empty stays as an
                // empty file.
                exists = true;
            },
            lyra::EditReads::CONTENTS, lyra::FileLock::kKeepMode, &why, &kept)) {
        device_services::Log(std::string("notifications.txt cannot be written") +
                             (kept ? ", the change is kept for a later write: " : ": ") + why);
    }
}

// Compares just the fields the file stores, since one side comes from parsing it.
bool sameNotification(const LocalNotification& a, const LocalNotification& b)
{
    return a.alertBody == b.alertBody && a.fireDate == b.fireDate && a.repeatInterval == b.repeatInterval;
}

void scheduleNotification(const LocalNotification& notification)
{
    changeSchedule([notification](std::vector<LocalNotification>& scheduled) { scheduled.push_back(notification); });
    device_services::Log("schedule notification at " + std::to_string(static_cast<long long>(notification.fireDate)) +
                         " repeat " + std::to_string(notification.repeatInterval) + ": " + notification.alertBody);
}

void cancelNotification(const LocalNotification& notification)
{
    changeSchedule([notification](std::vector<LocalNotification>& scheduled) {
        for (auto it = scheduled.begin(); it != scheduled.end(); ++it) {
            if (sameNotification(*it, notification)) {
                scheduled.erase(it);
                // Two ids may have scheduled equal notifications, so one cancel takes out one
                // copy. Stopping here also avoids using the iterator that erase has invalidated.
                break;
            }
        }
    });
    device_services::Log("cancel notification: " + notification.alertBody);
}

// "HH:mm:ss" today, local time; false when the text is not such a time.
bool timeOfDayToday(const std::string& text, std::time_t* out)
{
    int hours = 0, minutes = 0, seconds = 0;
    char tail = 0;
    // The extra %c catches trailing text: "08:30:00" converts three fields and passes, "08:30:00x"
    // converts four and "08:30" two, and both are refused.
    if (std::sscanf(text.c_str(), "%2d:%2d:%2d%c", &hours, &minutes, &seconds, &tail) != 3 || hours < 0 ||
        hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59) {
        return false;
    }
    // Today's date is kept and just the time replaced, so the result may already lie in the past.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = hours;
    local.tm_min = minutes;
    local.tm_sec = seconds;
    // Lets mktime work out whether daylight saving applies at the requested time, which can differ
    // from now on a changeover day.
    local.tm_isdst = -1;
    *out = std::mktime(&local);
    return *out != static_cast<std::time_t>(-1);
}

} // namespace local_notifications_detail

CLocalNotifications* CLocalNotifications::GetSharedLocalNotifi()
{
    if (!local_notifications_detail::s_shared) {
        local_notifications_detail::s_shared = new CLocalNotifications();
        local_notifications_detail::s_shared->InitParam();
    }
    return local_notifications_detail::s_shared;
}

void CLocalNotifications::InitParam()
{
    m_list.clear();
}

void CLocalNotifications::SetNotifications(int id, const std::string& message, const std::string& timeText)
{
    auto notification = std::make_shared<LocalNotification>();
    notification->alertBody = message;
    // An id outside both ranges gets no fire date and no repeat, yet is still listed and
    // scheduled.
    if (id >= 100 && id <= 199) {
        notification->fireDate = std::time(nullptr) + update_rules::LeadingInt(timeText);
        notification->repeatInterval = 1;
    } else if (id >= 200 && id <= 299) {
        std::time_t fire = 0;
        // On text that is not a time the fire date stays 0, while the repeat code is set all the
        // same.
        if (local_notifications_detail::timeOfDayToday(timeText, &fire)) {
            notification->fireDate = fire;
        }
        notification->repeatInterval = 16;
    }
    bool found = false;
    // Runs through the whole list without stopping, as a list given to setM_notifiList may hold an
    // id twice.
    for (CNotificationsInfo& info : m_list) {
        if (info.m_notifiID() != id) {
            continue;
        }
        if (info.m_notifi()) {
            // Must come before setM_notifi: the old contents are the only means of finding the old
            // entry in the file.
            local_notifications_detail::cancelNotification(*info.m_notifi());
        }
        info.setM_notifiID(id);
        info.setM_notifi(notification);
        found = true;
    }
    if (!found) {
        CNotificationsInfo info;
        info.setM_notifiID(id);
        info.setM_notifi(notification);
        m_list.push_back(info);
    }
    local_notifications_detail::scheduleNotification(*notification);
}

void CLocalNotifications::CancelNotiifications(int id)
{
    for (auto it = m_list.begin(); it != m_list.end(); ++it) {
        if (it->m_notifiID() == id) {
            // A copy, not a reference: m_notifi() refers into the list element that the next line
            // destroys.
            const std::shared_ptr<LocalNotification> notification = it->m_notifi();
            m_list.erase(it);
            if (notification) {
                local_notifications_detail::cancelNotification(*notification);
            }
            return;
        }
    }
}

void CLocalNotifications::ClearIconBadegNmber()
{
    std::string why;
    bool kept = false;
    if (!lyra::replaceFileKeeping(local_notifications_detail::badgePath(), "0\n", lyra::FileLock::kKeepMode, &why,
                                  &kept)) {
        device_services::Log(std::string("badge.txt cannot be written") +
                             (kept ? ", the badge is kept for a later write: " : ": ") + why);
    }
    device_services::Log("badge 0");
}

void CLocalNotifications::ClearAllNotifi()
{
    ClearIconBadegNmber();
    // Empties the whole schedule, including entries from earlier runs that m_list does not know.
    local_notifications_detail::changeSchedule([](std::vector<LocalNotification>& scheduled) { scheduled.clear(); });
    device_services::Log("cancel all notifications");
    m_list.clear();
}

std::vector<LocalNotification> CLocalNotifications::ScheduledNotifications()
{
    return local_notifications_detail::readSchedule();
}

int CLocalNotifications::BadgeNumber()
{
    std::string text;
    bool exists = false;
    lyra::readChangedFile(local_notifications_detail::badgePath(), text, exists);
    // Empty text or text without a number makes the extraction fail and the badge 0.
    std::istringstream in(text);
    int badge = 0;
    in >> badge;
    return badge;
}
