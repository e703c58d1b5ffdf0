// The device services over our stand-ins: local notifications by id, one location lookup
// turned into a city, the keychain-kept identifier, and file and folder sizes.
#include "UpdateTestSupport.h"

#include "services/CDeviceLocation.h"
#include "services/CLocalNotifications.h"
#include "services/CUDID.h"
#include "services/Util.h"
#include "game/Interface/StoreKit.h"
#include "base/UserDefault.h"
#include "platform/linux/FileUtilsLinux.h"

#include <sys/stat.h>

using namespace game::test;

namespace {

// Fixture for the service tests. It starts with no notifications left over and gives Lua a
// callback, city_known, which a location request can name. The callback fetches the city back from
// C++ through CITY and records it, so a test sees both that the callback ran and what the city was
// at that moment.
class DeviceServicesTest : public UpdateTest
{
protected:
    void SetUp() override
    {
        UpdateTest::SetUp();
        // The notification object is shared by the whole process, so entries left by an earlier
        // test would upset the exact counts below.
        CLocalNotifications::GetSharedLocalNotifi()->ClearAllNotifi();
        runLua("function city_known() record('city ' .. CITY()) end");
        // Lua looks CITY up when city_known runs, so registering it after the function is defined
        // is fine. The lambda captures nothing, as a plain Lua C function requires, and returns 1
        // for the one string it pushed.
        lua_register(luaState(), "CITY", [](lua_State* L) {
            lua_pushstring(L, CDeviceLocation::GetInstance()->GetCityName().c_str());
            return 1;
        });
    }
};

TEST_F(DeviceServicesTest, OneNotificationPerId)
{
    CLocalNotifications* notifications = CLocalNotifications::GetSharedLocalNotifi();
    const std::time_t now = std::time(nullptr);
    // For id 150 the last argument is a number of seconds from now. The second call uses the same
    // id, so it replaces the first: one entry remains, due at now + 120, with five seconds of
    // slack for the time the calls take.
    CCrossPlatform::SetNotifications(150, "first", "60");
    CCrossPlatform::SetNotifications(150, "second", "120");
    ASSERT_EQ(1u, notifications->m_notifiList().size());
    auto scheduled = CLocalNotifications::ScheduledNotifications();
    ASSERT_EQ(1u, scheduled.size());
    EXPECT_EQ("second", scheduled[0].alertBody);
    EXPECT_NEAR(static_cast<double>(now + 120), static_cast<double>(scheduled[0].fireDate), 5);
    EXPECT_EQ(1, scheduled[0].repeatInterval);

    // For id 250 the same argument is a time of day. The fire date is checked in local time and
    // the day is left open, so the test holds at whatever hour it runs.
    CCrossPlatform::SetNotifications(250, "daily\nline", "08:30:00");
    scheduled = CLocalNotifications::ScheduledNotifications();
    ASSERT_EQ(2u, scheduled.size());
    EXPECT_EQ("daily\nline", scheduled[1].alertBody);
    EXPECT_EQ(16, scheduled[1].repeatInterval);
    std::tm local{};
    localtime_r(&scheduled[1].fireDate, &local);
    EXPECT_EQ(8, local.tm_hour);
    EXPECT_EQ(30, local.tm_min);
    EXPECT_EQ(0, local.tm_sec);

    // Outside the ranges: no time; a bad time of day: none either.
    CCrossPlatform::SetNotifications(7, "whenever", "10");
    // Id 260 reads its text as a time of day, but hour 25 does not exist. The notification is
    // still scheduled, which makes four, with a fire date of 0.
    CCrossPlatform::SetNotifications(260, "bad", "25:00:00");
    scheduled = CLocalNotifications::ScheduledNotifications();
    ASSERT_EQ(4u, scheduled.size());
    EXPECT_EQ(0, scheduled[2].fireDate);
    EXPECT_EQ(0, scheduled[2].repeatInterval);
    EXPECT_EQ(0, scheduled[3].fireDate);

    // Cancelling an id nobody used changes nothing. Cancelling 150 must take it out of the
    // device's schedule and the object's own list alike.
    CCrossPlatform::CancelNotifications(999);
    EXPECT_EQ(4u, CLocalNotifications::ScheduledNotifications().size());
    CCrossPlatform::CancelNotifications(150);
    EXPECT_EQ(3u, CLocalNotifications::ScheduledNotifications().size());
    EXPECT_EQ(3u, notifications->m_notifiList().size());

    // A notification of an earlier run (only the device knows it) goes too.
    notifications->setM_notifiList({});
    // The object's list was just emptied, so clearing by that list would leave three notifications
    // on the device.
    CCrossPlatform::ClearAllNotifi();
    EXPECT_TRUE(CLocalNotifications::ScheduledNotifications().empty());
    EXPECT_TRUE(notifications->m_notifiList().empty());
    EXPECT_EQ(0, CLocalNotifications::BadgeNumber());
}

TEST_F(DeviceServicesTest, LocationLookupGivesTheCity)
{
    // An empty recorded means the callback must not run at all: had it run without a city, it
    // would have recorded "city ".
    struct Case
    {
        const char* conf;
        const char* recorded;
        const char* address;
    };
    // The most local name wins: SubAdministrativeArea, then City, then Country. The address lines,
    // split at "|", come back joined by commas. A latitude of 0, no fix, a failed geocode or
    // disabled location gives no callback.
    const Case cases[] = {
        {"fix = 39.9 116.4\nplace.SubAdministrativeArea = 海淀\nplace.City = 北京\nplace.FormattedAddressLines = 中国|北京市",
         "city 海淀", "中国,北京市"},
        {"fix = 39.9 116.4\nplace.City = 北京\nplace.Country = 中国", "city 北京", ""},
        {"fix = 39.9 116.4\nplace.Country = 中国", "city 中国", ""},
        {"fix = 0 116.4\nplace.City = 北京", "", ""},
        {"fix = none\nplace.City = 北京", "", ""},
        {"fix = 39.9 116.4\ngeocode = fail\nplace.City = 北京", "", ""},
        {"fix = 39.9 116.4\nsystem_version = 5.1\nplace.City = 上海", "city 上海", ""},
        {"fix = 39.9 116.4\nlocation = disabled\nplace.City = 北京", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.conf);
        setDevice(std::string("network = wifi\n") + c.conf + "\n");
        runLua("calls = {}");
        CDeviceLocation* location = CDeviceLocation::GetInstance();
        location->Init();
        CCrossPlatform::RequestLocation("city_known");
        // The condition never becomes true, because the cases that expect silence have no event to
        // wait for.
        pump([] { return false; }, 0.1);
        EXPECT_EQ(c.recorded, recorded());
        if (*c.recorded) {
            EXPECT_EQ(c.address, location->GetMyAddress());
        }
    }
    // A second fix without a request counts for nothing.
    runLua("calls = {}");
    // Both coordinates are non-zero, so the zero-latitude rule tested above cannot be what keeps
    // this fix silent.
    CDeviceLocation::GetInstance()->didUpdateLocations(true, 1, 1);
    EXPECT_EQ("", recorded());
}

TEST_F(DeviceServicesTest, TheKeychainIdentifierStays)
{
    // With the stored item gone, the first call has to make an identifier. Its 36 characters are a
    // UUID in text form, where index 14, after 8 digits, a hyphen, 4 digits and a hyphen, holds
    // the version: 4 for a random one.
    KeychainHelper::deleteData(CUDID::kKey);
    const std::string first = CUDID::GetUDID();
    EXPECT_EQ(36u, first.size());
    EXPECT_EQ('4', first[14]);
    EXPECT_EQ(first, CUDID::GetUDID());
    EXPECT_NE(first, CUDID::uuid());
    KeychainHelper::deleteData(CUDID::kKey);
    EXPECT_FALSE(KeychainHelper::load(CUDID::kKey).has_value());
    EXPECT_NE(first, CUDID::GetUDID());
}

// An identifier the keychain cannot store (a folder that is not empty stands at its item's
// name, so nothing can be renamed over it) is the one every later call of the run answers;
// stored once the storage takes it, and kept for the run when another process stores its own
// after.
TEST_F(DeviceServicesTest, AnIdentifierGivenOutStaysForTheRunWhenItCannotBeStored)
{
    KeychainHelper::deleteData(CUDID::kKey);
    const std::string item = device_services::Folder() + "keychain/" + CUDID::kKey;
    lyra::test::makeDirs(item + "/in the way");
    const std::string first = CUDID::GetUDID();
    EXPECT_EQ(36u, first.size());
    EXPECT_FALSE(KeychainHelper::load(CUDID::kKey).has_value());
    EXPECT_EQ(first, CUDID::GetUDID());
    EXPECT_EQ(first, CUDID::GetUDID());

    // rmdir removes empty folders only, so the inner one goes first. The next GetUDID call then
    // finds the name free and stores the identifier it has been answering.
    ASSERT_EQ(0, ::rmdir((item + "/in the way").c_str()));
    ASSERT_EQ(0, ::rmdir(item.c_str()));
    EXPECT_EQ(first, CUDID::GetUDID());
    const auto stored = KeychainHelper::load(CUDID::kKey);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(first, stored->at(CUDID::kKey));

    // Saving directly stands in for the other process. The run keeps its own answer and also
    // leaves the other value in the keychain, as the last check shows.
    KeychainHelper::save(CUDID::kKey, {{CUDID::kKey, "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0"}});
    EXPECT_EQ(first, CUDID::GetUDID());
    EXPECT_EQ("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F0", KeychainHelper::load(CUDID::kKey)->at(CUDID::kKey));
}

// The writable directory holds the player's accounts, the signing key, tokens and receipts:
// nothing there is readable by another user of the machine, also when an older run made a
// folder open.
TEST_F(DeviceServicesTest, AccountFilesAreTheOwnersOnly)
{
    // The mask drops the file type bits and keeps the permissions. A path that cannot be read
    // gives -1, which matches no expected mode.
    const auto modeOf = [](const std::string& path) {
        struct stat info;
        return ::stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 0777) : -1;
    };
    const std::string fresh = dirs.writable + "/fresh/writable";
    lyra::FileUtilsLinux::setWritableDirectory(fresh);
    EXPECT_EQ(fresh + "/", lyra::FileUtils::getInstance()->getWritablePath());
    EXPECT_EQ(0700, modeOf(fresh));

    // These folders are made open before the keychain and the store use them, so the 0700 checks
    // below prove that existing folders are tightened, not just that new ones start closed.
    ASSERT_EQ(0, ::mkdir((fresh + "/device").c_str(), 0755));
    ASSERT_EQ(0, ::mkdir((fresh + "/storekit").c_str(), 0755));
    lyra::UserDefault::getInstance()->setStringForKey("login_token", "T0KEN");
    lyra::UserDefault::getInstance()->flush();
    const std::string store = fresh + "/UserDefault.plist";
    EXPECT_EQ(0600, modeOf(store));
    // A second flush writes over an existing file, and the owner-only mode has to survive that
    // too.
    lyra::UserDefault::getInstance()->setStringForKey("login_token", "T0KEN2");
    lyra::UserDefault::getInstance()->flush();
    EXPECT_EQ(0600, modeOf(store));

    KeychainHelper::deleteData(CUDID::kKey);
    EXPECT_EQ(36u, CUDID::GetUDID().size());
    EXPECT_EQ(0700, modeOf(fresh + "/device"));
    EXPECT_EQ(0600, modeOf(fresh + "/device/keychain/" + CUDID::kKey));
    EXPECT_EQ(0700, modeOf(store_kit::storeDirectory().substr(0, store_kit::storeDirectory().size() - 1)));
    // The writable directory is process-wide, so it goes back to the fixture's own.
    lyra::FileUtilsLinux::setWritableDirectory(dirs.writable);
}

TEST_F(DeviceServicesTest, FileAndFolderSizes)
{
    const std::string folder = doc("sizes");
    lyra::test::makeDirs(folder + "/sub");
    lyra::test::writeFile(folder + "/ten.bin", "0123456789");
    lyra::test::writeFile(folder + "/x.DS_Store", "hidden");
    struct stat sub;
    ASSERT_EQ(0, ::stat((folder + "/sub").c_str(), &sub));
    EXPECT_EQ(10, Util::fileSizeAtPath2(folder + "/ten.bin"));
    EXPECT_EQ(0, Util::fileSizeAtPath2(folder + "/x.DS_Store"));
    EXPECT_EQ(0, Util::fileSizeAtPath2(folder + "/missing"));
    // A name ending in .DS_Store counts as 0 when asked for alone, yet its 6 bytes are in the
    // folder's total. The subfolder adds its own entry size, which depends on the file system and
    // is therefore read with stat. The folder asked about does not count itself, so an empty one
    // gives 0.
    EXPECT_EQ(10 + 6 + sub.st_size, Util::folderSizeAtPath3(folder));
    EXPECT_EQ(10 + 6 + sub.st_size, Util::_folderSizeAtPath((folder + "/").c_str()));
    EXPECT_EQ(0, Util::folderSizeAtPath3(folder + "/sub"));
    EXPECT_EQ(0, Util::folderSizeAtPath3(folder + "/missing"));
    setDevice("system_version = 8.1.3\n");
    EXPECT_FLOAT_EQ(8.1f, Util::GetDevVersion());
}

} // namespace
