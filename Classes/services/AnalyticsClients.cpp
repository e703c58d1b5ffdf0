/*
 * Turns analytics calls into text lines, and Report puts each line in a process-wide vector, the
 * log and a file. The account setters store nothing on the handle; they combine its id with the
 * new value into a line. Clearing the reports empties the vector and leaves the file as it is.
 */
#include "services/AnalyticsClients.h"

#include "base/Log.h"
#include "base/RegularFile.h"
#include "platform/AppendLog.h"
#include "platform/FileUtils.h"

#include <memory>
#include <sys/stat.h>

namespace analytics {

namespace {

// Built on first use, so a report made during static initialisation still finds a constructed
// vector.
std::vector<std::string>& reports()
{
    static std::vector<std::string> lines;
    return lines;
}

} // namespace

std::string LogPath()
{
    std::string dir = lyra::FileUtils::getInstance()->getWritablePath();
    // "/data" becomes "/data/", while an empty path stays empty and gives a relative "analytics/"
    // folder.
    if (!dir.empty() && dir.back() != '/') {
        dir += '/';
    }
    dir += "analytics/";
    ::mkdir(dir.c_str(), 0755);
    return dir + "analytics.log";
}

void Report(const std::string& line)
{
    reports().push_back(line);
    lyra::log("[analytics] %s", line.c_str());
    lyra::append_log::appendBounded(LogPath(), line);
}

const std::vector<std::string>& Reports()
{
    return reports();
}

void ClearReports()
{
    reports().clear();
}

TDGAccount* TDGAccount::setAccount(const std::string& accountId)
{
    static std::map<std::string, std::unique_ptr<TDGAccount>> accounts;
    // A new id inserts an empty slot; the reference lets reset fill that slot in the map itself.
    std::unique_ptr<TDGAccount>& account = accounts[accountId];
    if (!account) {
        // The constructor is private, so std::make_unique could not call it.
        account.reset(new TDGAccount(accountId));
    }
    Report("tdga account " + accountId);
    return account.get();
}

void TDGAccount::setAccountType(int type)
{
    Report("tdga account " + m_accountId + " type " + std::to_string(type));
}

void TDGAccount::setAccountName(const std::string& name)
{
    Report("tdga account " + m_accountId + " name " + name);
}

void TDGAccount::setLevel(int level)
{
    Report("tdga account " + m_accountId + " level " + std::to_string(level));
}

void TDGAccount::setGender(int code)
{
    Report("tdga account " + m_accountId + " gender " + std::to_string(code));
}

void TDGAccount::setAge(int age)
{
    Report("tdga account " + m_accountId + " age " + std::to_string(age));
}

void TDGAccount::setGameServer(const std::string& server)
{
    Report("tdga account " + m_accountId + " game server " + server);
}

} // namespace analytics
