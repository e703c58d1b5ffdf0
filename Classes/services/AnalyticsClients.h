// Our stand-ins for the two analytics clients the facade reports to: the game-analytics
// client (an account handle with its setters; virtual currency, items and missions) and the
// usage-analytics client (sessions, page views, events with labels and attributes). Neither
// sends anything anywhere: every report is one line, logged ("[analytics] ...") and appended
// to "analytics/analytics.log" in the writable directory, so a run can be checked afterwards.
// Main thread only.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace analytics {

// One recorded report ("tdga ..." or "ym ..."): logged and appended to the file.
void Report(const std::string& line);
// The reports of this process, oldest first (tests).
const std::vector<std::string>& Reports();
void ClearReports();
// "<writable>/analytics/analytics.log".
std::string LogPath();

// The game-analytics client's account: the handle TDGA_setAccount keeps.
class TDGAccount
{
public:
    // The handle for that account id (one per id, kept for the whole process).
    static TDGAccount* setAccount(const std::string& accountId);
    const std::string& accountId() const { return m_accountId; }

    void setAccountType(int type);
    void setAccountName(const std::string& name);
    void setLevel(int level);
    // 1 and 2: the client's own gender codes.
    void setGender(int code);
    void setAge(int age);
    void setGameServer(const std::string& server);

private:
    explicit TDGAccount(std::string accountId) : m_accountId(std::move(accountId)) {}
    std::string m_accountId;
};

// The usage-analytics client's attribute dictionary (key to value).
using Attributes = std::map<std::string, std::string>;

} // namespace analytics
