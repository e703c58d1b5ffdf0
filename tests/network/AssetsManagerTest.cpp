// The package updater against the local update server: version files and zip packages are
// written by the tests into the served directory.
#include "NetTestSupport.h"
#include "UpdateServerProcess.h"

#include "common/HangWatchdog.h"

#include "base/AutoreleasePool.h"
#include "base/UserDefault.h"
#include "network/AssetsManager.h"
#include "network/UpdateFiles.h"
#include "platform/FileUtils.h"
#include "platform/linux/FileUtilsLinux.h"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <map>
#include <memory>

namespace lyra::extension {
namespace {

using test::pumpUntil;
using test::servers;
using Code = AssetsManager::ErrorCode;

struct Recorder : AssetsManagerDelegateProtocol
{
    void onError(Code code) override { events.push_back("error " + std::to_string(static_cast<int>(code))); }
    void onProgress(int percent) override
    {
        progress.push_back(percent);
        if (events.empty() || events.back() != "progress") {
            events.push_back("progress");
        }
    }
    void onSuccess() override { events.push_back("success"); }
    bool finished() const
    {
        return std::any_of(events.begin(), events.end(), [](const std::string& e) { return e != "progress"; });
    }
    std::vector<std::string> events;
    std::vector<int> progress;
};

bool isDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

class AssetsManagerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        servers();
        // Per process, so that parallel test processes never share the user defaults file.
        static const std::string writable = test::workDir() + "/writable-" + std::to_string(getpid());
        std::system(("rm -rf '" + writable + "' && mkdir -p '" + writable + "'").c_str());
        std::atexit([] { std::system(("rm -rf '" + writable + "'").c_str()); });
        FileUtilsLinux::setWritableDirectory(writable);
    }

    void SetUp() override
    {
        ASSERT_GT(servers().http, 0) << "the local servers did not start";
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        name = info->name();
        storage = test::workDir() + "/storage-" + name;
        std::system(("rm -rf '" + storage + "'").c_str());
        versionName = name + "-version.txt";
        packageName = name + "-package.zip";
        savedSearchPaths = FileUtils::getInstance()->getSearchPaths();
    }

    void TearDown() override
    {
        FileUtils::getInstance()->setSearchPaths(savedSearchPaths);
        PoolManager::getInstance()->getCurrentPool()->clear();
    }

    void serve(const std::string& file, const std::string& data) { test::writeFile(servers().root + "/" + file, data); }
    std::string versionUrl() const { return servers().httpUrl("/files/" + versionName); }
    std::string packageUrl() const { return servers().httpUrl("/files/" + packageName); }

    // A manager (of the class given) with a recording delegate, run once to the end; into the
    // fixture's storage path unless another is given.
    template <typename Manager = AssetsManager>
    void runUpdate(Recorder& r, const std::string& package, const std::string& version, double seconds = 5.0,
                   const char* storagePath = nullptr)
    {
        Manager manager(package.c_str(), version.c_str(), storagePath ? storagePath : storage.c_str());
        manager.setDelegate(&r);
        manager.update();
        EXPECT_TRUE(pumpUntil([&] { return r.finished(); }, seconds));
        // Any later posted call would arrive here.
        test::pumpFor(0.05);
    }

    int storageEntriesInSearchPaths() const
    {
        const auto& paths = FileUtils::getInstance()->getSearchPaths();
        return static_cast<int>(std::count(paths.begin(), paths.end(), storage + "/"));
    }

    std::string name;
    std::string storage;
    std::string versionName;
    std::string packageName;
    std::vector<std::string> savedSearchPaths;
};

TEST(AssetsManagerKeyTest, KeysAreThePrefixAndTheSignedMurmurHashOfThePackageUrl)
{
    // Reference values computed independently of the engine.
    struct Case
    {
        std::string url;
        std::string key;
    };
    const std::vector<Case> cases = {
        {"", "current-version-code0"},
        {"a", "current-version-code-1838653602"},
        {"abc", "current-version-code324500635"},
        {"abcd", "current-version-code646393889"},
        {"http://127.0.0.1/pkg.zip", "current-version-code-23293571"},
        {"http://update.example.com/res/package.zip", "current-version-code-1658425184"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AssetsManager::keyWithHash("current-version-code", c.url), c.key) << c.url;
    }
}

TEST(AssetsManagerFieldsTest, ConstructionAndSetters)
{
    AssetsManager empty;
    EXPECT_STREQ(empty.getPackageUrl(), "");
    EXPECT_STREQ(empty.getVersionFileUrl(), "");
    EXPECT_STREQ(empty.getStoragePath(), "");
    EXPECT_EQ(empty.getConnectionTimeout(), 0u);
    EXPECT_EQ(empty.getDelegate(), nullptr);

    AssetsManager manager("http://h/p.zip", "http://h/v", "/tmp/store");
    EXPECT_STREQ(manager.getStoragePath(), "/tmp/store/");
    manager.setStoragePath("/tmp/other");
    EXPECT_STREQ(manager.getStoragePath(), "/tmp/other/");
    manager.setStoragePath("/tmp/kept/");
    EXPECT_STREQ(manager.getStoragePath(), "/tmp/kept/");
    manager.setStoragePath(nullptr);
    EXPECT_STREQ(manager.getStoragePath(), "");
    manager.setConnectionTimeout(3);
    EXPECT_EQ(manager.getConnectionTimeout(), 3u);
}

TEST(AssetsManagerFieldsTest, OwnedDelegateIsDeletedWhenReplacedOrWithTheManager)
{
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    AssetsManager* manager = AssetsManager::create(
        "http://h/p.zip", "http://h/v", "/tmp/s", [token](int) {}, nullptr, nullptr);
    manager->retain();
    token.reset();
    EXPECT_FALSE(watch.expired());
    Recorder mine;
    manager->setDelegate(&mine);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(manager->getDelegate(), &mine);
    manager->release();
    PoolManager::getInstance()->getCurrentPool()->clear();
    // `mine` was not owned: still usable here.
    mine.onSuccess();

    auto token2 = std::make_shared<int>(0);
    std::weak_ptr<int> watch2 = token2;
    AssetsManager::create("http://h/p.zip", "http://h/v", "/tmp/s", nullptr, [token2](int) {}, nullptr);
    token2.reset();
    EXPECT_FALSE(watch2.expired());
    PoolManager::getInstance()->getCurrentPool()->clear();
    EXPECT_TRUE(watch2.expired());
}

TEST(AssetsManagerFieldsTest, CreateDirectory)
{
    AssetsManager manager;
    const std::string base = test::workDir() + "/mkdir-test";
    std::system(("rm -rf '" + base + "'").c_str());
    // Writable by the owner only, whatever the mask allows.
    const mode_t mask = umask(0);
    EXPECT_TRUE(manager.createDirectory(base.c_str()));
    umask(mask);
    EXPECT_TRUE(manager.createDirectory(base.c_str())); // already there
    struct stat st;
    ASSERT_EQ(stat(base.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(manager.createDirectory((base + "/missing/child").c_str()));
    test::writeFile(base + "/file", "x");
    EXPECT_FALSE(manager.createDirectory((base + "/file").c_str()));
    EXPECT_FALSE(manager.createDirectory(nullptr));
}

TEST_F(AssetsManagerTest, InstallsAPackageThenReportsNoNewVersion)
{
    test::ZipWriter zip;
    zip.add("a/b/c.png", "deep file");
    zip.add("top.txt", "top");
    zip.add("empty/", "");
    // Enough bytes to see several progress steps.
    std::string filler(600000, '\0');
    for (size_t i = 0; i < filler.size(); ++i) {
        filler[i] = static_cast<char>(i * 7919 % 256);
    }
    zip.add("filler.bin", filler);
    serve(packageName, zip.bytes());
    serve(versionName, "1.0\n");
    std::system(("mkdir -p '" + storage + "' && chmod 0777 '" + storage + "'").c_str());

    Recorder r;
    runUpdate(r, packageUrl(), versionUrl());
    EXPECT_EQ(r.events, (std::vector<std::string>{"progress", "success"}));
    ASSERT_FALSE(r.progress.empty());
    EXPECT_TRUE(std::is_sorted(r.progress.begin(), r.progress.end()));
    EXPECT_EQ(std::adjacent_find(r.progress.begin(), r.progress.end()), r.progress.end());
    EXPECT_EQ(r.progress.back(), 100);

    EXPECT_TRUE(isDirectory(storage + "/a/b"));
    EXPECT_TRUE(isDirectory(storage + "/empty"));
    EXPECT_EQ(test::readFile(storage + "/a/b/c.png"), "deep file");
    EXPECT_EQ(test::readFile(storage + "/top.txt"), "top");
    EXPECT_EQ(test::readFile(storage + "/filler.bin"), filler);
    EXPECT_FALSE(exists(storage + "-package.zip"));
    EXPECT_EQ(FileUtils::getInstance()->getSearchPaths().front(), storage + "/");
    EXPECT_EQ(FileUtils::getInstance()->fullPathForFilename("top.txt"), storage + "/top.txt");

    AssetsManager probe(packageUrl().c_str(), versionUrl().c_str(), storage.c_str());
    EXPECT_EQ(probe.getVersion(), "1.0\n");
    EXPECT_EQ(UserDefault::getInstance()->getStringForKey(
                  AssetsManager::keyWithHash("downloaded-version-code", packageUrl()).c_str()),
              "");

    // The next run finds the same version text: no transfer, the storage path stays first once.
    const int packageHits = test::hits("/files/" + packageName);
    Recorder again;
    runUpdate(again, packageUrl(), versionUrl());
    EXPECT_EQ(again.events, std::vector<std::string>{"error 2"});
    EXPECT_EQ(test::hits("/files/" + packageName), packageHits);
    EXPECT_EQ(storageEntriesInSearchPaths(), 1);
    EXPECT_EQ(FileUtils::getInstance()->getSearchPaths().front(), storage + "/");

    // A changed version text installs again, still with one search path entry.
    serve(versionName, "1.1\n");
    Recorder third;
    runUpdate(third, packageUrl(), versionUrl());
    EXPECT_EQ(third.events.back(), "success");
    EXPECT_EQ(probe.getVersion(), "1.1\n");
    EXPECT_EQ(storageEntriesInSearchPaths(), 1);

    // deleteVersion forgets the installed version.
    probe.deleteVersion();
    EXPECT_EQ(probe.getVersion(), "");
}

TEST_F(AssetsManagerTest, MissingStorageDirectoryIsCreated)
{
    storage += "/nested/deeper";
    test::ZipWriter zip;
    zip.add("x.txt", "x");
    serve(packageName, zip.bytes());
    serve(versionName, "7");
    Recorder r;
    runUpdate(r, packageUrl(), versionUrl());
    EXPECT_EQ(r.events.back(), "success");
    EXPECT_EQ(test::readFile(storage + "/x.txt"), "x");
}

TEST_F(AssetsManagerTest, SilentCasesReportNothingAndTransferNothing)
{
    serve(versionName, "1");
    struct Case
    {
        const char* name;
        std::string package;
        std::string version;
    };
    const std::vector<Case> cases = {
        {"package not a zip", servers().httpUrl("/files/" + name + ".tar"), versionUrl()},
        {"empty package url", "", versionUrl()},
        {"empty version url", packageUrl(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        AssetsManager manager(c.package.c_str(), c.version.c_str(), storage.c_str());
        manager.setDelegate(&r);
        manager.update();
        test::pumpFor(0.1);
        EXPECT_TRUE(r.events.empty());
    }
    EXPECT_EQ(test::hits("/files/" + versionName), 0);
}

TEST_F(AssetsManagerTest, VersionCheckFailuresAreNetworkErrorsWithoutADownload)
{
    serve(packageName, "never fetched");
    struct Case
    {
        const char* name;
        std::string version;
    };
    const std::vector<Case> cases = {
        {"404 version page", servers().httpUrl("/files/" + name + "-absent.txt")},
        {"refused", "http://127.0.0.1:1/v.txt"},
        {"unresolvable", "http://no-such-host.invalid/v.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        AssetsManager manager(packageUrl().c_str(), c.version.c_str(), storage.c_str());
        manager.setDelegate(&r);
        manager.setConnectionTimeout(2);
        EXPECT_FALSE(manager.checkUpdate());
        // Posted even from the main thread: it arrives after checkUpdate returned.
        EXPECT_TRUE(r.events.empty());
        ASSERT_TRUE(pumpUntil([&] { return r.finished(); }));
        EXPECT_EQ(r.events, std::vector<std::string>{"error 1"});

        Recorder viaUpdate;
        runUpdate(viaUpdate, packageUrl(), c.version);
        EXPECT_EQ(viaUpdate.events, std::vector<std::string>{"error 1"});
    }
    EXPECT_EQ(test::hits("/files/" + packageName), 0);
    EXPECT_EQ(UserDefault::getInstance()->getStringForKey(
                  AssetsManager::keyWithHash("downloaded-version-code", packageUrl()).c_str()),
              "");
}

// The version check trusts what the HTTP client trusts: an unknown certificate is a network
// error with nothing downloaded, the certificate the environment names is accepted.
TEST_F(AssetsManagerTest, VersionFilesComeOnlyFromVerifiedServers)
{
    serve(versionName, "7.0\n");
    serve(packageName, "never fetched");
    const std::string version = "https://127.0.0.1:" + std::to_string(servers().https) + "/files/" + versionName;
    {
        Recorder r;
        AssetsManager manager(packageUrl().c_str(), version.c_str(), storage.c_str());
        manager.setDelegate(&r);
        EXPECT_FALSE(manager.checkUpdate());
        ASSERT_TRUE(pumpUntil([&] { return r.finished(); }));
        EXPECT_EQ(r.events, std::vector<std::string>{"error 1"});
    }
    setenv("LYRA_TRUSTED_CERTIFICATES", servers().certificate.c_str(), 1);
    AssetsManager manager(packageUrl().c_str(), version.c_str(), storage.c_str());
    const bool found = manager.checkUpdate();
    unsetenv("LYRA_TRUSTED_CERTIFICATES");
    EXPECT_TRUE(found);
    EXPECT_EQ(test::hits("/files/" + packageName), 0);
}

TEST_F(AssetsManagerTest, PackagesThatLeaveTheStorageDirectoryAreRefusedWhole)
{
    const std::vector<std::string> badNames = {"../escape.txt", "sub/../../escape.txt", "/tmp/lyra-abs-escape.txt",
                                               "sub\\..\\..\\escape.txt", ".."};
    int round = 0;
    for (const std::string& bad : badNames) {
        SCOPED_TRACE(bad);
        test::ZipWriter zip;
        zip.add("good.txt", "good");
        zip.add(bad, "evil");
        serve(packageName, zip.bytes());
        serve(versionName, "v" + std::to_string(++round));
        const int before = test::hits("/files/" + packageName);
        Recorder r;
        runUpdate(r, packageUrl(), versionUrl());
        EXPECT_EQ(r.events.back(), "error 3");
        // Nothing was written, inside or outside.
        EXPECT_FALSE(exists(storage + "/good.txt"));
        EXPECT_FALSE(exists(test::workDir() + "/escape.txt"));
        EXPECT_FALSE(exists(storage + "/../escape.txt"));
        EXPECT_FALSE(exists("/tmp/lyra-abs-escape.txt"));
        EXPECT_EQ(test::hits("/files/" + packageName), before + 1);
        AssetsManager probe(packageUrl().c_str(), versionUrl().c_str(), storage.c_str());
        EXPECT_EQ(probe.getVersion(), "");
    }

    // The next clean package of the same address installs its entries.
    test::ZipWriter clean;
    clean.add("good.txt", "good");
    clean.add("dir/inner.txt", "inner");
    serve(packageName, clean.bytes());
    Recorder r;
    runUpdate(r, packageUrl(), versionUrl());
    EXPECT_EQ(r.events.back(), "success");
    EXPECT_EQ(test::readFile(storage + "/good.txt"), "good");
    EXPECT_EQ(test::readFile(storage + "/dir/inner.txt"), "inner");
}

// A package whose entries together unpack to more than the limit is refused before anything
// is written; one just inside it is unpacked.
TEST_F(AssetsManagerTest, PackagesUnpackingPastTheLimitAreRefusedWhole)
{
    const uint32_t half = static_cast<uint32_t>(AssetsManager::kMaxUnpackedSize / 2);
    test::ZipWriter zip;
    zip.add("good.txt", "good");
    zip.add("big-1.bin", "b", half);
    zip.add("big-2.bin", "b", half);
    serve(packageName, zip.bytes());
    serve(versionName, "1");
    Recorder r;
    runUpdate(r, packageUrl(), versionUrl());
    EXPECT_EQ(r.events.back(), "error 3");
    EXPECT_FALSE(exists(storage + "/good.txt")) << "nothing is written";
    EXPECT_FALSE(exists(storage + "/big-1.bin"));

    test::ZipWriter fits;
    fits.add("good.txt", "good");
    fits.add("small.bin", std::string(1000, 's'));
    serve(packageName, fits.bytes());
    serve(versionName, "2");
    Recorder second;
    runUpdate(second, packageUrl(), versionUrl());
    EXPECT_EQ(second.events.back(), "success");
    EXPECT_EQ(test::readFile(storage + "/good.txt"), "good");
}

// A manager with a smaller unpacking limit, so that a package past it stays small.
struct SmallUnpackLimitManager : AssetsManager
{
    SmallUnpackLimitManager(const char* p, const char* v, const char* s) : AssetsManager(p, v, s)
    {
        _maxUnpackedSize = 64 * 1024;
    }
};

// A package whose central records all point at one local header: a "bzip2" entry of `size`
// bytes whose sizes are left to a data descriptor, every record declaring that it unpacks to
// nothing.
std::string sharedDataPackage(int records, size_t size)
{
    std::string out;
    auto put = [&out](uint32_t value, int width) {
        for (int i = 0; i < width; ++i) {
            out += static_cast<char>((value >> (8 * i)) & 0xff);
        }
    };
    const uint16_t descriptorFlag = 0x8;
    const uint16_t bzip2 = 12;
    put(0x04034b50, 4);
    put(20, 2);
    put(descriptorFlag, 2);
    put(bzip2, 2);
    put(0, 2);
    put(0x21, 2);
    put(0, 4);
    put(0, 4);
    put(0, 4);
    put(5, 2);
    put(0, 2);
    out += "bomb0";
    out += "BZh9";
    out += std::string(size - 4, 'x');
    put(0x08074b50, 4);
    put(0, 4);
    put(static_cast<uint32_t>(size), 4);
    put(0, 4);
    const auto directory = static_cast<uint32_t>(out.size());
    for (int i = 0; i < records; ++i) {
        put(0x02014b50, 4);
        put(20, 2);
        put(20, 2);
        put(descriptorFlag, 2);
        put(bzip2, 2);
        put(0, 2);
        put(0x21, 2);
        put(0, 4);
        put(static_cast<uint32_t>(size), 4);
        put(0, 4);
        put(5, 2);
        put(0, 2);
        put(0, 2);
        put(0, 2);
        put(0, 2);
        put(0, 4);
        put(0, 4);
        out += "bomb" + std::to_string(i);
    }
    const auto directorySize = static_cast<uint32_t>(out.size()) - directory;
    put(0x06054b50, 4);
    put(0, 2);
    put(0, 2);
    put(static_cast<uint32_t>(records), 2);
    put(static_cast<uint32_t>(records), 2);
    put(directorySize, 4);
    put(directory, 4);
    put(0, 2);
    return out;
}

// Records sharing one entry's data, each declaring nothing, would pass a limit on the declared
// sizes and unpack the same bytes once per record: such a package is refused, nothing of it is
// installed, and the next clean package of the same address installs.
TEST_F(AssetsManagerTest, PackagesWhoseRecordsShareDataAreRefused)
{
    serve(packageName, sharedDataPackage(4, 40000));
    serve(versionName, "1");
    Recorder r;
    runUpdate<SmallUnpackLimitManager>(r, packageUrl(), versionUrl());
    EXPECT_EQ(r.events.back(), "error 3");
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(exists(storage + "/bomb" + std::to_string(i))) << i;
    }
    AssetsManager probe(packageUrl().c_str(), versionUrl().c_str(), storage.c_str());
    EXPECT_EQ(probe.getVersion(), "");

    test::ZipWriter clean;
    clean.add("clean.txt", "clean");
    serve(packageName, clean.bytes());
    serve(versionName, "2");
    Recorder second;
    runUpdate<SmallUnpackLimitManager>(second, packageUrl(), versionUrl());
    EXPECT_EQ(second.events.back(), "success");
    EXPECT_EQ(test::readFile(storage + "/clean.txt"), "clean");
}

// A check while an update's worker is downloading leaves the worker's transfer alone.
TEST_F(AssetsManagerTest, CheckWhileTheWorkerDownloadsFetchesNothing)
{
    serve(versionName, "1");
    // The package answers slowly: the worker is surely inside its transfer during the check.
    const std::string slowPackage = servers().httpUrl("/slow?ms=700&name=.zip");
    const int slowHits = test::hits("/slow");
    Recorder r;
    AssetsManager manager(slowPackage.c_str(), versionUrl().c_str(), storage.c_str());
    manager.setDelegate(&r);
    manager.update();
    // The worker fetches the version file first.
    ASSERT_TRUE(pumpUntil([&] { return test::hits("/slow") == slowHits + 1; }));
    const int versionHits = test::hits("/files/" + versionName);
    EXPECT_FALSE(manager.checkUpdate());
    EXPECT_EQ(test::hits("/files/" + versionName), versionHits) << "the check fetched nothing";
    EXPECT_TRUE(pumpUntil([&] { return r.finished(); }, 10.0));
    test::pumpFor(0.05);
    // The package was no zip archive: the worker went on to its end with its own handle.
    EXPECT_EQ(r.events.back(), "error 3");
    EXPECT_EQ(test::hits("/slow"), slowHits + 1);
    // Once the worker is done, checks run again.
    EXPECT_TRUE(manager.checkUpdate());
}

// A child process of the game must not keep the package download's connection open.
TEST_F(AssetsManagerTest, ChildProcessesDoNotInheritTheDownload)
{
    serve(versionName, "1");
    const auto before = test::openSockets();
    const std::string slowPackage = servers().httpUrl("/slow?ms=1500&name=.zip");
    Recorder r;
    AssetsManager manager(slowPackage.c_str(), versionUrl().c_str(), storage.c_str());
    manager.setDelegate(&r);
    manager.update();
    std::vector<int> added;
    std::vector<int> inheritedOnes;
    pumpUntil([&] {
        for (const auto& [fd, inherited] : test::openSockets()) {
            if (std::find(before.begin(), before.end(), std::make_pair(fd, inherited)) == before.end()) {
                added.push_back(fd);
                if (inherited) {
                    inheritedOnes.push_back(fd);
                }
            }
        }
        return !added.empty() || r.finished();
    });
    EXPECT_FALSE(added.empty());
    EXPECT_TRUE(inheritedOnes.empty()) << inheritedOnes.size();
    EXPECT_TRUE(pumpUntil([&] { return r.finished(); }, 10.0));
    test::pumpFor(0.05);
}

TEST_F(AssetsManagerTest, BrokenPackagesLeaveTheInstalledVersionAndAreFetchedAgain)
{
    test::ZipWriter good;
    good.add("data.txt", "version one");
    serve(packageName, good.bytes());
    serve(versionName, "1");
    Recorder first;
    runUpdate(first, packageUrl(), versionUrl());
    ASSERT_EQ(first.events.back(), "success");

    test::ZipWriter next;
    next.add("data.txt", "version two");
    next.add("more.txt", std::string(5000, 'm'));
    const std::string bytes = next.bytes();
    std::string corruptCrc = bytes;
    corruptCrc[30 + 8 + 3] ^= 0x55; // a byte of data.txt's contents: its checksum no longer matches

    struct Case
    {
        const char* name;
        std::string url;
        std::string served;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"truncated file", packageUrl(), bytes.substr(0, bytes.size() / 2), "error 3"},
        {"garbage", packageUrl(), "<html>not a zip</html>", "error 3"},
        {"404 package", servers().httpUrl("/files/" + name + "-absent.zip"), "", "error 1"},
        {"connection lost halfway", servers().httpUrl("/halfway/" + packageName), bytes, "error 1"},
        // Its entry is read whole before the checksum shows the damage.
        {"damaged entry", packageUrl(), corruptCrc, "error 3"},
    };
    int round = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serve(packageName, c.served);
        serve(versionName, std::to_string(++round));
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int before = test::hits(c.url.substr(c.url.find("/", 8)));
            Recorder r;
            runUpdate(r, c.url, versionUrl());
            EXPECT_EQ(r.events.back(), c.error);
            // Fetched again on every check: no kept record makes it unpack the same file forever.
            EXPECT_EQ(test::hits(c.url.substr(c.url.find("/", 8))), before + 1);
            // The installed version stays as it was, and nothing is kept as downloaded.
            AssetsManager probe(packageUrl().c_str(), versionUrl().c_str(), storage.c_str());
            EXPECT_EQ(probe.getVersion(), "1");
            EXPECT_EQ(UserDefault::getInstance()->getStringForKey(
                          AssetsManager::keyWithHash("downloaded-version-code", c.url).c_str()),
                      "");
        }
        EXPECT_EQ(test::readFile(storage + "/data.txt"), "version one");
        EXPECT_FALSE(exists(storage + "/more.txt"));
    }
}

TEST_F(AssetsManagerTest, AnInterruptedInstallResumesWithoutATransfer)
{
    test::ZipWriter zip;
    zip.add("resumed.txt", "from the kept file");
    serve(versionName, "5");
    serve(packageName, "the server copy is never fetched");
    // What a run that ended after downloading leaves behind.
    std::system(("mkdir -p '" + storage + "'").c_str());
    test::writeFile(storage + "-package.zip", zip.bytes());
    UserDefault::getInstance()->setStringForKey(
        AssetsManager::keyWithHash("downloaded-version-code", packageUrl()).c_str(), "5");

    Recorder r;
    runUpdate(r, packageUrl(), versionUrl());
    EXPECT_EQ(r.events, std::vector<std::string>{"success"});
    EXPECT_EQ(test::hits("/files/" + packageName), 0);
    EXPECT_EQ(test::readFile(storage + "/resumed.txt"), "from the kept file");
    EXPECT_FALSE(exists(storage + "-package.zip"));

    // Recorded as downloaded, but the file is gone: it is fetched again.
    test::ZipWriter again;
    again.add("fetched.txt", "from the server");
    serve(packageName, again.bytes());
    serve(versionName, "6");
    UserDefault::getInstance()->setStringForKey(
        AssetsManager::keyWithHash("downloaded-version-code", packageUrl()).c_str(), "6");
    Recorder second;
    runUpdate(second, packageUrl(), versionUrl());
    EXPECT_EQ(second.events.back(), "success");
    EXPECT_EQ(test::hits("/files/" + packageName), 1);
    EXPECT_EQ(test::readFile(storage + "/fetched.txt"), "from the server");
}

// A manager whose n-th rename of an installation fails (0: none), as a full or broken
// directory would make it, whoever runs the test.
struct FailingMoveManager : AssetsManager
{
    FailingMoveManager(const char* p, const char* v, const char* s) : AssetsManager(p, v, s) {}
    bool moveFile(const std::string& fromRoot, const std::string& from, const std::string& toRoot,
                  const std::string& to) override
    {
        return ++moves != failAt && AssetsManager::moveFile(fromRoot, from, toRoot, to);
    }
    static int failAt;
    int moves = 0;
};
int FailingMoveManager::failAt = 0;

// An installation that fails at any of its moves (setting an installed file aside, or putting
// a new one in) leaves every installed file as it was, in this run and at the next start;
// nothing of it stays beside the storage directory.
TEST_F(AssetsManagerTest, AnInstallThatFailsAtAnyFileLeavesEveryOldFile)
{
    test::ZipWriter first;
    first.add("a.txt", "old a");
    first.add("sub/b.txt", "old b");
    first.add("c.txt", "old c");
    serve(packageName, first.bytes());
    serve(versionName, "1");
    Recorder installed;
    runUpdate(installed, packageUrl(), versionUrl());
    ASSERT_EQ(installed.events.back(), "success");

    test::ZipWriter next;
    next.add("a.txt", "new a");
    next.add("sub/b.txt", "new b");
    next.add("c.txt", "new c");
    next.add("sub/d.txt", "new d");
    serve(packageName, next.bytes());
    const auto oldFilesOnly = [&] {
        EXPECT_EQ(test::readFile(storage + "/a.txt"), "old a");
        EXPECT_EQ(test::readFile(storage + "/sub/b.txt"), "old b");
        EXPECT_EQ(test::readFile(storage + "/c.txt"), "old c");
        EXPECT_FALSE(exists(storage + "/sub/d.txt"));
        EXPECT_FALSE(exists(storage + "-kept"));
        EXPECT_FALSE(exists(storage + "-install.txt"));
        EXPECT_FALSE(exists(storage + "-unpacking"));
    };
    // Three files set aside and put in, one new put in: seven moves.
    for (int failAt = 1; failAt <= 7; ++failAt) {
        SCOPED_TRACE(failAt);
        serve(versionName, "2-" + std::to_string(failAt));
        FailingMoveManager::failAt = failAt;
        Recorder r;
        runUpdate<FailingMoveManager>(r, packageUrl(), versionUrl());
        EXPECT_EQ(r.events.back(), "error 3");
        oldFilesOnly();
        // The next start finds nothing to finish or undo.
        AssetsManager restarted(packageUrl().c_str(), versionUrl().c_str(), storage.c_str());
        oldFilesOnly();
        EXPECT_EQ(restarted.getVersion(), "1");
    }
    FailingMoveManager::failAt = 0;
    Recorder r;
    runUpdate<FailingMoveManager>(r, packageUrl(), versionUrl());
    EXPECT_EQ(r.events.back(), "success");
    EXPECT_EQ(test::readFile(storage + "/a.txt"), "new a");
    EXPECT_EQ(test::readFile(storage + "/sub/d.txt"), "new d");
    EXPECT_FALSE(exists(storage + "-kept"));
    EXPECT_FALSE(exists(storage + "-install.txt"));
}

// A process killed at any step of an installation: the next start (a manager of the storage
// directory) rolls back one that had not committed and finishes one that had, so the
// installed files are all old or all new.
TEST_F(AssetsManagerTest, AnInstallKilledAtAnyStepIsFinishedOrUndoneAtTheNextStart)
{
    const std::string kept = storage + "-kept";
    const std::string staging = storage + "-unpacking";
    const std::string journal = storage + "-install.txt";
    const std::string steps = "+ a.txt\n+ sub/b.txt\n* sub/d.txt\n";
    // The moves in order: a aside, a in, b aside, b in, d in.
    struct Move
    {
        std::string from, to;
    };
    const std::vector<Move> moves = {{storage + "/a.txt", kept + "/a.txt"},
                                     {staging + "/a.txt", storage + "/a.txt"},
                                     {storage + "/sub/b.txt", kept + "/sub/b.txt"},
                                     {staging + "/sub/b.txt", storage + "/sub/b.txt"},
                                     {staging + "/sub/d.txt", storage + "/sub/d.txt"}};
    struct Case
    {
        const char* name;
        size_t movesDone;
        const char* journalText; // null: none
        bool keptRemoved;
        bool newFiles;
    };
    const std::string installing = "installing\n" + steps;
    const std::string installed = "installed\n" + steps;
    const std::vector<Case> cases = {
        {"killed writing the journal", 0, nullptr, false, false},
        {"journal written", 0, installing.c_str(), false, false},
        {"first file aside", 1, installing.c_str(), false, false},
        {"first file in", 2, installing.c_str(), false, false},
        {"second file aside", 3, installing.c_str(), false, false},
        {"second file in", 4, installing.c_str(), false, false},
        {"every file in", 5, installing.c_str(), false, false},
        {"committed", 5, installed.c_str(), false, true},
        {"committed, kept files gone", 5, installed.c_str(), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::system(("rm -rf '" + storage + "' '" + kept + "' '" + staging + "' '" + journal + "'").c_str());
        std::system(("mkdir -p '" + storage + "/sub' '" + kept + "/sub' '" + staging + "/sub'").c_str());
        test::writeFile(storage + "/a.txt", "old a");
        test::writeFile(storage + "/sub/b.txt", "old b");
        test::writeFile(staging + "/a.txt", "new a");
        test::writeFile(staging + "/sub/b.txt", "new b");
        test::writeFile(staging + "/sub/d.txt", "new d");
        for (size_t i = 0; i < c.movesDone; ++i) {
            ASSERT_EQ(std::rename(moves[i].from.c_str(), moves[i].to.c_str()), 0);
        }
        if (c.keptRemoved) {
            std::system(("rm -rf '" + kept + "'").c_str());
        }
        if (c.journalText) {
            test::writeFile(journal, c.journalText);
        }
        AssetsManager restarted(packageUrl().c_str(), versionUrl().c_str(), storage.c_str());
        EXPECT_EQ(test::readFile(storage + "/a.txt"), c.newFiles ? "new a" : "old a");
        EXPECT_EQ(test::readFile(storage + "/sub/b.txt"), c.newFiles ? "new b" : "old b");
        EXPECT_EQ(exists(storage + "/sub/d.txt"), c.newFiles);
        EXPECT_FALSE(exists(journal));
        EXPECT_FALSE(exists(kept + "/a.txt"));
        EXPECT_FALSE(exists(kept + "/sub/b.txt"));
    }
    std::system(("rm -rf '" + kept + "' '" + staging + "'").c_str());
}

// A client killed in the middle of unpacking an entry (after the first piece of the second
// entry is written) leaves every installed file as it was, and no file of the package, whole
// or cut, among them; the next start installs the package whole.
TEST_F(AssetsManagerTest, AClientKilledWhileUnpackingLeavesTheOldFilesAndTheNextStartInstalls)
{
    const std::string big(3 * 8192 + 100, 'b');
    test::ZipWriter zip;
    zip.add("a.txt", "new a");
    zip.add("sub/b.txt", big);
    zip.add("c.txt", "new c");
    serve(packageName, zip.bytes());
    serve(versionName, "2");
    std::system(("mkdir -p '" + storage + "/sub'").c_str());
    test::writeFile(storage + "/a.txt", "old a");
    test::writeFile(storage + "/sub/b.txt", "old b");
    auto installed = [this] {
        std::map<std::string, std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(storage)) {
            if (entry.is_regular_file()) {
                files[entry.path().string().substr(storage.size() + 1)] =
                    test::readFile(entry.path().string());
            }
        }
        return files;
    };

    struct KilledWhileUnpacking : AssetsManager
    {
        using AssetsManager::AssetsManager;
        void entryUnpacking(const std::string& name, uint64_t bytes) override
        {
            if (name == "sub/b.txt" && bytes > 0) {
                ::raise(SIGKILL);
            }
        }
    };
    const pid_t child = fork();
    if (child == 0) {
        KilledWhileUnpacking manager(packageUrl().c_str(), versionUrl().c_str(), storage.c_str());
        Recorder r;
        manager.setDelegate(&r);
        manager.update();
        pumpUntil([&] { return r.finished(); }, 20.0);
        _exit(r.finished() ? 1 : 2);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    EXPECT_EQ(installed(), (std::map<std::string, std::string>{{"a.txt", "old a"}, {"sub/b.txt", "old b"}}));
    EXPECT_EQ(AssetsManager(packageUrl().c_str(), versionUrl().c_str(), storage.c_str()).getVersion(), "");

    Recorder r;
    runUpdate(r, packageUrl(), versionUrl());
    EXPECT_EQ(r.events.back(), "success");
    EXPECT_EQ(installed(), (std::map<std::string, std::string>{
                               {"a.txt", "new a"}, {"sub/b.txt", big}, {"c.txt", "new c"}}));
    EXPECT_FALSE(exists(storage + "-unpacking"));
    for (const auto& entry : std::filesystem::directory_iterator(test::workDir())) {
        const std::string leaf = entry.path().filename().string();
        EXPECT_TRUE(leaf.rfind("storage-" + name, 0) != 0 || leaf == "storage-" + name ||
                    leaf == "storage-" + name + "-lock")
            << leaf << " is left beside the storage directory";
    }
}

// Another client of the storage directory, in a process of its own (the game started twice on
// one writable directory): a manager that updates from the served files and stops before the
// n-th move of its installation until it is told to go on, or killed there.
class InstallingClient
{
public:
    InstallingClient(const std::string& package, const std::string& version, const std::string& storage,
                     int holdAt)
    {
        int up[2];
        int down[2];
        if (pipe(up) != 0 || pipe(down) != 0) {
            ADD_FAILURE() << "pipe";
            return;
        }
        _pid = fork();
        if (_pid == 0) {
            ::close(up[0]);
            ::close(down[1]);
            HoldingManager manager(package.c_str(), version.c_str(), storage.c_str());
            manager.holdAt = holdAt;
            manager.toParent = up[1];
            manager.fromParent = down[0];
            Recorder r;
            manager.setDelegate(&r);
            manager.update();
            const bool ended = pumpUntil([&] { return r.finished(); }, 20.0);
            _exit(!ended ? 99 : r.events.back() == "success" ? 0 : 10 + (r.events.back().back() - '0'));
        }
        ::close(up[1]);
        ::close(down[0]);
        _fromChild = up[0];
        _toChild = down[1];
    }
    ~InstallingClient()
    {
        if (_pid > 0) {
            kill();
        }
        ::close(_fromChild);
        ::close(_toChild);
    }

    // True once the client stands before the move it holds at; false when it ended before.
    bool held()
    {
        pollfd waiting = {_fromChild, POLLIN, 0};
        char byte = 0;
        return ::poll(&waiting, 1, 20000) == 1 && ::read(_fromChild, &byte, 1) == 1;
    }
    // Lets it go on; its exit status: 0 installed, 10 + the error code, 99 no outcome.
    int finish()
    {
        // Nobody reads it when the client ended before the move it held at.
        const char go = 'g';
        (void)!::write(_toChild, &go, 1);
        int status = -1;
        ::waitpid(_pid, &status, 0);
        _pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    }
    void kill()
    {
        ::kill(_pid, SIGKILL);
        ::waitpid(_pid, nullptr, 0);
        _pid = -1;
    }

private:
    struct HoldingManager : AssetsManager
    {
        using AssetsManager::AssetsManager;
        bool moveFile(const std::string& fromRoot, const std::string& from, const std::string& toRoot,
                      const std::string& to) override
        {
            if (++moves == holdAt) {
                char byte = 'h';
                if (::write(toParent, &byte, 1) != 1 || ::read(fromParent, &byte, 1) != 1) {
                    _exit(98);
                }
            }
            return AssetsManager::moveFile(fromRoot, from, toRoot, to);
        }
        int holdAt = 0;
        int moves = 0;
        int toParent = -1;
        int fromParent = -1;
    };

    pid_t _pid = -1;
    int _fromChild = -1;
    int _toChild = -1;
};

// How many of the files hold each text ("missing" for those that are not there).
std::map<std::string, int> census(const std::string& storage, const std::vector<std::string>& names)
{
    std::map<std::string, int> counts;
    for (const std::string& name : names) {
        ++counts[exists(storage + "/" + name) ? test::readFile(storage + "/" + name) : "missing"];
    }
    return counts;
}

// Two clients on one storage directory: while one installs, another one's start (a manager
// made) or update leaves that installation alone, which then ends all new; killed, its holder
// leaves no lock behind, and the next start rolls it back to all old.
TEST_F(AssetsManagerTest, ASecondClientNeverTouchesARunningInstall)
{
    std::vector<std::string> names;
    test::ZipWriter next;
    for (int i = 0; i < 6; ++i) {
        names.push_back("f" + std::to_string(i) + ".txt");
        next.add(names.back(), "v2");
    }
    for (int i = 0; i < 2; ++i) {
        names.push_back("sub/n" + std::to_string(i) + ".txt");
        next.add(names.back(), "v2");
    }
    serve(packageName, next.bytes());
    const std::map<std::string, int> allOld = {{"v1", 6}, {"missing", 2}};
    const std::map<std::string, int> allNew = {{"v2", 8}};
    enum class Second
    {
        Starts,
        Updates,
    };
    struct Case
    {
        const char* name;
        Second second;
        bool killed; // the first is killed, then the second starts
    };
    const Case cases[] = {
        {"the second client starts", Second::Starts, false},
        {"the second client updates", Second::Updates, false},
        {"the first client is killed", Second::Starts, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::system(
            ("rm -rf '" + storage + "' '" + storage + "-kept' && mkdir -p '" + storage + "'").c_str());
        for (int i = 0; i < 6; ++i) {
            test::writeFile(storage + "/" + names[i], "v1");
        }
        serve(versionName, "2-" + std::to_string(++round));
        // Held with three files in and the fourth set aside.
        InstallingClient first(packageUrl(), versionUrl(), storage, 8);
        ASSERT_TRUE(first.held());
        if (c.killed) {
            first.kill();
        }
        if (c.second == Second::Starts) {
            AssetsManager second(packageUrl().c_str(), versionUrl().c_str(), storage.c_str());
        } else {
            Recorder refused;
            runUpdate(refused, packageUrl(), versionUrl());
            EXPECT_EQ(refused.events, std::vector<std::string>{"error 0"});
        }
        if (c.killed) {
            EXPECT_EQ(census(storage, names), allOld);
        } else {
            EXPECT_EQ(census(storage, names),
                      (std::map<std::string, int>{{"v1", 2}, {"v2", 3}, {"missing", 3}}));
            EXPECT_TRUE(exists(storage + "-install.txt"));
            EXPECT_EQ(first.finish(), 0);
            EXPECT_EQ(census(storage, names), allNew);
        }
        EXPECT_FALSE(exists(storage + "-install.txt"));
        EXPECT_FALSE(exists(storage + "-kept"));
    }
}

// The journal, by which the next start finishes or rolls back, is written durably at the start
// of an installation and at its commit: synced before it is renamed in, and the directory
// holding it after.
TEST_F(AssetsManagerTest, TheJournalIsWrittenDurably)
{
    test::ZipWriter zip;
    zip.add("a.txt", "new a");
    serve(packageName, zip.bytes());
    serve(versionName, "1");
    std::system(("mkdir -p '" + storage + "'").c_str());
    test::writeFile(storage + "/a.txt", "old a");
    std::vector<std::string> synced;
    network::update_files::setSyncForTesting([&synced](int fd) {
        char path[PATH_MAX] = {};
        const ssize_t length =
            ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path - 1);
        synced.push_back(length > 0 ? std::string(path, static_cast<size_t>(length)) : "?");
        return ::fsync(fd);
    });
    Recorder r;
    runUpdate(r, packageUrl(), versionUrl());
    network::update_files::setSyncForTesting(nullptr);
    EXPECT_EQ(r.events.back(), "success");
    EXPECT_EQ(test::readFile(storage + "/a.txt"), "new a");
    const std::string directory = std::filesystem::canonical(test::workDir()).string();
    // The journal's copy beside it has a name of this writer's own.
    const std::string journal = directory + "/storage-" + name + "-install.txt.part." + std::to_string(::getpid()) + ".";
    const std::string storageDirectory = directory + "/storage-" + name;
    // The unpacked file, on the disk before the journal is written and it is renamed in; the
    // journal, then its directory; the directories its files were renamed into and the old
    // ones kept in; then the committed journal and its directory.
    // Before that, the package downloaded beside its place, and the directory it is renamed in.
    const std::vector<std::string> expected = {"package",
                                               directory,
                                               storageDirectory + "-unpacking/a.txt",
                                               "journal",
                                               directory,
                                               storageDirectory,
                                               storageDirectory + "-kept",
                                               "journal",
                                               directory};
    ASSERT_EQ(synced.size(), expected.size()) << ::testing::PrintToString(synced);
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == "package") {
            const std::string aside =
                storageDirectory + "-package.zip.part." + std::to_string(::getpid()) + ".";
            EXPECT_EQ(synced[i].substr(0, aside.size()), aside) << synced[i];
        } else if (expected[i] == "journal") {
            EXPECT_EQ(synced[i].substr(0, journal.size()), journal) << synced[i];
            EXPECT_EQ(synced[i].find_first_not_of("0123456789", journal.size()), std::string::npos)
                << synced[i];
        } else {
            EXPECT_EQ(synced[i], expected[i]);
        }
    }
}

// An entry whose name holds a line break (or another control character) would stand on two
// lines of the journal: such a package is refused whole before anything moves, so that an
// installation killed at any move is finished or undone at the next start.
TEST_F(AssetsManagerTest, EntryNamesWithControlCharactersNeverReachTheJournal)
{
    const std::vector<std::string> names = {"f0.txt", "f1.txt", "f2.txt", "f3.txt"};
    struct Case
    {
        const char* name;
        std::string entry;
    };
    const Case cases[] = {
        {"a line break", "new\nline.txt"},
        {"a carriage return", "sub/new\rline.txt"},
        {"a tab", "new\tname.txt"},
        {"a delete", std::string("new\x7f.txt")},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::system(
            ("rm -rf '" + storage + "' '" + storage + "-kept' && mkdir -p '" + storage + "'").c_str());
        for (const std::string& name : names) {
            test::writeFile(storage + "/" + name, "v1");
        }
        test::ZipWriter zip;
        for (const std::string& name : names) {
            zip.add(name, "v2");
        }
        zip.add(c.entry, "v2");
        serve(packageName, zip.bytes());
        serve(versionName, "2-" + std::to_string(++round));
        // Killed with the first file in and the second set aside, had it got that far.
        InstallingClient client(packageUrl(), versionUrl(), storage, 4);
        if (client.held()) {
            client.kill();
        } else {
            EXPECT_EQ(client.finish(), 13);
        }
        AssetsManager restarted(packageUrl().c_str(), versionUrl().c_str(), storage.c_str());
        EXPECT_EQ(census(storage, names), (std::map<std::string, int>{{"v1", 4}}));
        EXPECT_FALSE(exists(storage + "/" + c.entry));
        EXPECT_FALSE(exists(storage + "-install.txt"));
    }
}

// A link standing at the storage directory itself is not entered, as none below it is: an
// interrupted installation's journal beside it is left as it is, and an update is refused,
// with the directory the link points to as it was.
TEST_F(AssetsManagerTest, ALinkAtTheStorageDirectoryIsRefused)
{
    const std::string beside = test::workDir() + "/beside-" + name;
    storage = beside + "/pkg";
    const std::string victim = beside + "/victim";
    const auto victimAsItWas = [&] {
        std::system(("cd '" + victim + "' && ls -A > '" + beside + "/listing'").c_str());
        EXPECT_EQ(test::readFile(beside + "/listing"), "added.txt\nreplaced.txt\n");
        EXPECT_EQ(test::readFile(victim + "/added.txt"), "the user's");
        EXPECT_EQ(test::readFile(victim + "/replaced.txt"), "the user's");
    };
    struct Case
    {
        const char* name;
        const char* journal; // beside the storage directory, with a kept copy of replaced.txt
        const char* outcome; // of an update, when there is no journal
    };
    const Case cases[] = {
        {"an installation cut short", "installing\n* added.txt\n+ replaced.txt\n", nullptr},
        {"a committed installation", "installed\n* added.txt\n+ replaced.txt\n", nullptr},
        {"an update", nullptr, "error 0"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::system(("rm -rf '" + beside + "' && mkdir -p '" + victim + "' '" + storage + "-kept'").c_str());
        test::writeFile(victim + "/added.txt", "the user's");
        test::writeFile(victim + "/replaced.txt", "the user's");
        ASSERT_EQ(symlink(victim.c_str(), storage.c_str()), 0);
        if (c.journal) {
            test::writeFile(storage + "-kept/replaced.txt", "a kept copy");
            test::writeFile(storage + "-install.txt", c.journal);
            AssetsManager restarted(packageUrl().c_str(), versionUrl().c_str(), storage.c_str());
        } else {
            test::ZipWriter zip;
            zip.add("added.txt", "the package's");
            zip.add("replaced.txt", "the package's");
            serve(packageName, zip.bytes());
            serve(versionName, "3-" + std::to_string(++round));
            Recorder r;
            runUpdate(r, packageUrl(), versionUrl());
            EXPECT_EQ(r.events.back(), c.outcome);
        }
        victimAsItWas();
    }
    std::system(("rm -rf '" + beside + "'").c_str());
}

// The updater's own files are never where a package's entries go: an entry named like its
// download is installed and kept like any other, through the next update too. Without a
// storage path the package unpacks into the current directory, where the updater's files
// also are: entries naming them are refused.
TEST_F(AssetsManagerTest, EntriesNamedLikeTheUpdatersOwnFilesNeverMeetThem)
{
    test::ZipWriter zip;
    zip.add("lyra-update-temp-package.zip", "an entry of the package");
    zip.add("lyra-update-package.zip", "another entry");
    zip.add("lyra-update-unpacking/inner.txt", "inner");
    serve(packageName, zip.bytes());
    serve(versionName, "1");
    Recorder r;
    runUpdate(r, packageUrl(), versionUrl());
    EXPECT_EQ(r.events.back(), "success");
    test::ZipWriter next;
    next.add("next.txt", "next");
    serve(packageName, next.bytes());
    serve(versionName, "2");
    Recorder second;
    runUpdate(second, packageUrl(), versionUrl());
    EXPECT_EQ(second.events.back(), "success");
    EXPECT_EQ(test::readFile(storage + "/lyra-update-temp-package.zip"), "an entry of the package");
    EXPECT_EQ(test::readFile(storage + "/lyra-update-package.zip"), "another entry");
    EXPECT_EQ(test::readFile(storage + "/lyra-update-unpacking/inner.txt"), "inner");
    EXPECT_EQ(test::readFile(storage + "/next.txt"), "next");

    const std::string current = test::workDir() + "/current-" + name;
    std::system(("rm -rf '" + current + "' && mkdir -p '" + current + "'").c_str());
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(current.c_str()), 0);
    // However the name is spelled: the file system resolves them all to the updater's files.
    const std::vector<std::string> refused = {"lyra-update-package.zip",
                                              "lyra-update-unpacking/inner.txt",
                                              "lyra-update-unpacking",
                                              "./lyra-update-package.zip",
                                              "./lyra-update-unpacking/x.txt",
                                              ".//lyra-update-unpacking/"};
    int round = 2;
    for (const std::string& entry : refused) {
        SCOPED_TRACE(entry);
        test::ZipWriter own;
        own.add("ok.txt", "ok");
        own.add(entry, "the package's");
        serve(packageName, own.bytes());
        serve(versionName, std::to_string(++round));
        Recorder inCurrent;
        runUpdate(inCurrent, packageUrl(), versionUrl(), 5.0, "");
        EXPECT_EQ(inCurrent.events.back(), "error 3");
        EXPECT_FALSE(exists("ok.txt"));
    }
    test::ZipWriter plain;
    plain.add("ok.txt", "ok");
    serve(packageName, plain.bytes());
    serve(versionName, std::to_string(++round));
    Recorder inCurrent;
    runUpdate(inCurrent, packageUrl(), versionUrl(), 5.0, "");
    const bool installed = test::readFile("ok.txt") == "ok";
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_EQ(inCurrent.events.back(), "success");
    EXPECT_TRUE(installed);
}

// Two entries naming one file in two spellings unpack to one file, the later entry's.
TEST_F(AssetsManagerTest, TwoSpellingsOfOneEntryAreOneFile)
{
    test::ZipWriter zip;
    zip.add("ok.txt", "ok");
    zip.add("./dir//a.txt", "first");
    zip.add("dir/a.txt", "second");
    serve(packageName, zip.bytes());
    serve(versionName, "1");
    Recorder r;
    runUpdate(r, packageUrl(), versionUrl());
    EXPECT_EQ(r.events.back(), "success");
    EXPECT_EQ(test::readFile(storage + "/dir/a.txt"), "second");
    EXPECT_EQ(test::readFile(storage + "/ok.txt"), "ok");
}

// What the updater keeps beside the storage directory is its own: a link planted there by
// someone else is never entered, emptied, read or written through, and the directory it
// points to keeps what it held.
TEST_F(AssetsManagerTest, LinksBesideTheStorageDirectoryAreNeverFollowed)
{
    const std::string beside = test::workDir() + "/beside-" + name;
    storage = beside + "/pkg";
    const std::string victim = beside + "/victim";
    test::ZipWriter outsidePackage;
    outsidePackage.add("outside.txt", "read from outside");
    struct Case
    {
        const char* name;
        const char* linkAt;      // beside the storage directory
        const char* linkTarget;  // in the victim directory
        bool recordedDownloaded; // the package counts as downloaded, not yet installed
        const char* outcome;
    };
    const Case cases[] = {
        // Removed as a link; the update goes on in a staging directory of its own.
        {"staging directory", "pkg-unpacking", "", false, "success"},
        {"downloaded package", "pkg-package.zip", "notes.txt", false, "error 0"},
        {"package kept from an earlier run", "pkg-package.zip", "kept.zip", true, "error 0"},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::system(("rm -rf '" + beside + "' && mkdir -p '" + storage + "' '" + victim + "'").c_str());
        test::writeFile(victim + "/notes.txt", "the user's notes");
        test::writeFile(victim + "/kept.zip", outsidePackage.bytes());
        ASSERT_EQ(symlink((victim + "/" + c.linkTarget).c_str(), (beside + "/" + c.linkAt).c_str()), 0);
        test::ZipWriter zip;
        zip.add("good.txt", "good");
        serve(packageName, zip.bytes());
        const std::string version = std::to_string(++round);
        serve(versionName, version);
        UserDefault::getInstance()->setStringForKey(
            AssetsManager::keyWithHash("downloaded-version-code", packageUrl()).c_str(),
            c.recordedDownloaded ? version : "");
        Recorder r;
        runUpdate(r, packageUrl(), versionUrl());
        EXPECT_EQ(r.events.back(), c.outcome);
        std::system(("cd '" + victim + "' && ls -A > '" + beside + "/listing'").c_str());
        EXPECT_EQ(test::readFile(beside + "/listing"), "kept.zip\nnotes.txt\n");
        EXPECT_EQ(test::readFile(victim + "/notes.txt"), "the user's notes");
        EXPECT_EQ(test::readFile(victim + "/kept.zip"), outsidePackage.bytes());
        EXPECT_FALSE(exists(storage + "/outside.txt"));
        EXPECT_EQ(exists(storage + "/good.txt"), std::string(c.outcome) == "success");
    }
    std::system(("rm -rf '" + beside + "'").c_str());
}

// The store keeps well-formed UTF-8 up to a zero byte only: a version text it could not keep
// whole is refused as malformed, before any download, rather than recorded as another
// version than the one compared at the next start. A text it keeps is installed once.
TEST_F(AssetsManagerTest, AVersionIsInstalledOnceAcrossStartsOrRefused)
{
    const std::string writable = FileUtils::getInstance()->getWritablePath();
    const std::string elsewhere = test::workDir() + "/elsewhere-" + name;
    // The store read afresh from its file, as at the next start of the program.
    const auto restart = [&] {
        UserDefault::getInstance()->flush();
        FileUtilsLinux::setWritableDirectory(elsewhere);
        UserDefault::getInstance()->getStringForKey("any");
        FileUtilsLinux::setWritableDirectory(writable);
    };
    struct Case
    {
        const char* name;
        std::string version;
        const char* firstOutcome;
    };
    const Case cases[] = {
        {"a zero byte", std::string("v5\0tail", 7), "error 1"},
        {"a byte that is no UTF-8", "v5\xff", "error 1"},
        {"line ends", "v6\r\n", "success"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ZipWriter zip;
        zip.add("data.txt", c.name);
        serve(packageName, zip.bytes());
        serve(versionName, c.version);
        const int hitsBefore = test::hits("/files/" + packageName);
        Recorder first;
        runUpdate(first, packageUrl(), versionUrl());
        EXPECT_EQ(first.events.back(), c.firstOutcome);
        restart();
        Recorder second;
        runUpdate(second, packageUrl(), versionUrl());
        const bool installed = c.firstOutcome == std::string("success");
        EXPECT_EQ(second.events, std::vector<std::string>{installed ? "error 2" : "error 1"});
        EXPECT_EQ(test::hits("/files/" + packageName), hitsBefore + (installed ? 1 : 0));
        AssetsManager probe(packageUrl().c_str(), versionUrl().c_str(), storage.c_str());
        EXPECT_EQ(probe.getVersion(), installed ? c.version : "");
        EXPECT_EQ(test::readFile(storage + "/data.txt"), installed ? c.name : "");
    }
}

TEST_F(AssetsManagerTest, StorageThatCannotHoldTheTemporaryFileIsACreateFileError)
{
    test::writeFile(test::workDir() + "/not-a-dir-" + name, "file");
    storage = test::workDir() + "/not-a-dir-" + name + "/store";
    serve(versionName, "1");
    serve(packageName, "x");
    Recorder r;
    runUpdate(r, packageUrl(), versionUrl());
    EXPECT_EQ(r.events, std::vector<std::string>{"error 0"});
    EXPECT_EQ(test::hits("/files/" + packageName), 0);
}

struct DyingManager : AssetsManager
{
    DyingManager(const char* p, const char* v, const char* s, std::vector<std::string>* trace)
        : AssetsManager(p, v, s), trace(trace)
    {
    }
    ~DyingManager() override { trace->push_back("destroyed"); }
    std::vector<std::string>* trace;
};

struct TracingDelegate : AssetsManagerDelegateProtocol
{
    std::vector<std::string>* trace;
    void onError(AssetsManager::ErrorCode code) override { trace->push_back("error " + std::to_string(int(code))); }
    void onSuccess() override { trace->push_back("success"); }
};

TEST_F(AssetsManagerTest, AManagerReleasedWhileItsWorkerRunsLivesUntilItsLastCall)
{
    test::ZipWriter zip;
    zip.add("late.txt", "late");
    serve(packageName, zip.bytes());
    for (const char* version : {"a", "b"}) {
        serve(versionName, version);
        std::vector<std::string> trace;
        TracingDelegate delegate;
        delegate.trace = &trace;
        auto* manager = new DyingManager(packageUrl().c_str(), versionUrl().c_str(), storage.c_str(), &trace);
        manager->setDelegate(&delegate);
        manager->update();
        manager->update(); // already downloading: returns at once
        manager->release();
        EXPECT_TRUE(trace.empty());
        ASSERT_TRUE(pumpUntil([&] { return !trace.empty() && trace.back() == "destroyed"; }));
        EXPECT_EQ(trace, (std::vector<std::string>{"success", "destroyed"}));
    }
    EXPECT_EQ(test::hits("/files/" + versionName), 2);
}

TEST_F(AssetsManagerTest, CreatedManagerWithEmptyCallbacksRunsToTheEnd)
{
    test::ZipWriter zip;
    zip.add("quiet.txt", "quiet");
    serve(packageName, zip.bytes());
    serve(versionName, "q");
    AssetsManager* manager =
        AssetsManager::create(packageUrl().c_str(), versionUrl().c_str(), storage.c_str(), nullptr, nullptr, nullptr);
    manager->update();
    PoolManager::getInstance()->getCurrentPool()->clear();
    ASSERT_TRUE(pumpUntil([&] { return exists(storage + "/quiet.txt") && !exists(storage + "-package.zip"); }));
    test::pumpFor(0.05);
    EXPECT_EQ(test::readFile(storage + "/quiet.txt"), "quiet");
}

// The same updater against the game's update server (tools/updateserver), whose answers are
// steered per path: endless, larger than announced, a zip with a damaged entry, slow.
class AssetsManagerUpdateServerTest : public AssetsManagerTest
{
protected:
    void SetUp() override
    {
        AssetsManagerTest::SetUp();
        server = std::make_unique<test::UpdateServerProcess>(test::workDir() + "/update-server-" + name);
    }
    void TearDown() override
    {
        server.reset();
        AssetsManagerTest::TearDown();
    }
    std::string version() const { return server->url("version.txt"); }
    std::string package() const { return server->url("update.zip"); }
    // Every file under the directory, "/" joined, in name order.
    static std::vector<std::string> filesUnder(const std::string& dir)
    {
        std::vector<std::string> found;
        const std::string listing = dir + "/.listing";
        const std::string find = "find . -mindepth 1 ! -name .listing | sort > '" + listing + "'";
        std::system(("cd '" + dir + "' 2>/dev/null && " + find).c_str());
        std::string text = test::readFile(listing);
        std::remove(listing.c_str());
        for (size_t start = 0; start < text.size();) {
            const size_t end = text.find('\n', start);
            found.push_back(text.substr(start + 2, end - start - 2));
            start = end + 1;
        }
        return found;
    }
    std::unique_ptr<test::UpdateServerProcess> server;
};

// A manager with a smaller package limit, so that the counted stop is seen without writing the
// real limit to disk.
struct SmallLimitManager : AssetsManager
{
    SmallLimitManager(const char* p, const char* v, const char* s) : AssetsManager(p, v, s)
    {
        _maxPackageSize = 1 << 20;
    }
};

TEST_F(AssetsManagerUpdateServerTest, TransfersPastTheirLimitStopAndLeaveNothing)
{
    test::ZipWriter zip;
    zip.add("data.txt", "data");
    server->put("update.zip", zip.bytes());
    server->put("version.txt", "1");
    struct Case
    {
        const char* name;
        const char* file;
        std::string behaviour;
        bool smallLimit;
    };
    const std::vector<Case> cases = {
        {"version file larger than the limit", "version.txt",
         "huge:" + std::to_string(AssetsManager::kMaxVersionFileSize + 1), false},
        {"endless version file", "version.txt", "endless", false},
        {"package announced larger than the limit", "update.zip",
         "huge:" + std::to_string(AssetsManager::kMaxPackageSize + 1), false},
        {"endless package", "update.zip", "endless", true},
        {"package larger than the limit, unannounced", "update.zip", "huge:3000000", true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->put("version.txt", std::to_string(++round));
        server->always(c.behaviour, c.file);
        Recorder r;
        {
            std::unique_ptr<AssetsManager> manager;
            if (c.smallLimit) {
                manager = std::make_unique<SmallLimitManager>(package().c_str(), version().c_str(), storage.c_str());
            } else {
                manager = std::make_unique<AssetsManager>(package().c_str(), version().c_str(), storage.c_str());
            }
            manager->setDelegate(&r);
            manager->update();
            EXPECT_TRUE(pumpUntil([&] { return r.finished(); }, 20.0));
            test::pumpFor(0.05);
        }
        EXPECT_EQ(r.events.back(), "error 1");
        EXPECT_EQ(filesUnder(storage), std::vector<std::string>{});
        AssetsManager probe(package().c_str(), version().c_str(), storage.c_str());
        EXPECT_EQ(probe.getVersion(), "");
        server->always("none", c.file);
    }
}

TEST_F(AssetsManagerUpdateServerTest, APackageWithADamagedEntryChangesNothingInstalled)
{
    test::ZipWriter good;
    good.add("data.txt", "version one");
    good.add("kept.txt", "kept");
    server->put("update.zip", good.bytes());
    server->put("version.txt", "1");
    Recorder first;
    runUpdate(first, package(), version());
    ASSERT_EQ(first.events.back(), "success");

    test::ZipWriter next;
    next.add("data.txt", "version two");
    next.add("more.txt", std::string(5000, 'm'));
    next.add("last.txt", "last");
    server->put("update.zip", next.bytes());
    for (int damaged : {1, 2, 3}) {
        SCOPED_TRACE(damaged);
        server->put("version.txt", "2-" + std::to_string(damaged));
        server->always("corrupt:" + std::to_string(damaged), "update.zip");
        Recorder r;
        runUpdate(r, package(), version());
        EXPECT_EQ(r.events.back(), "error 3");
        EXPECT_EQ(filesUnder(storage), (std::vector<std::string>{"data.txt", "kept.txt"}));
        EXPECT_EQ(test::readFile(storage + "/data.txt"), "version one");
        EXPECT_FALSE(exists(storage + "-unpacking"));
        AssetsManager probe(package().c_str(), version().c_str(), storage.c_str());
        EXPECT_EQ(probe.getVersion(), "1");
    }
    // The whole package checks out: all of it is moved in.
    server->always("none", "update.zip");
    Recorder last;
    runUpdate(last, package(), version());
    EXPECT_EQ(last.events.back(), "success");
    EXPECT_EQ(filesUnder(storage), (std::vector<std::string>{"data.txt", "kept.txt", "last.txt", "more.txt"}));
    EXPECT_EQ(test::readFile(storage + "/data.txt"), "version two");
    EXPECT_FALSE(exists(storage + "-unpacking"));
}

TEST_F(AssetsManagerUpdateServerTest, SymbolicLinksInTheStorageDirectoryAreNeverWrittenThrough)
{
    const std::string outside = test::workDir() + "/outside-" + name;
    std::system(("rm -rf '" + outside + "' && mkdir -p '" + outside + "' '" + storage + "'").c_str());
    test::writeFile(outside + "/secret.txt", "secret");
    ASSERT_EQ(symlink(outside.c_str(), (storage + "/ui").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/secret.txt").c_str(), (storage + "/top.txt").c_str()), 0);

    test::ZipWriter zip;
    zip.add("good.txt", "good");
    zip.add("ui/", "");
    zip.add("ui/evil.txt", "evil");
    server->put("update.zip", zip.bytes());
    server->put("version.txt", "1");
    Recorder r;
    runUpdate(r, package(), version());
    EXPECT_EQ(r.events.back(), "error 3");
    EXPECT_EQ(filesUnder(outside), std::vector<std::string>{"secret.txt"});
    EXPECT_FALSE(exists(storage + "/good.txt")) << "a refused package installs nothing";

    // A link where a file of the package goes is replaced, not written through.
    test::ZipWriter plain;
    plain.add("top.txt", "top");
    plain.add("sub/inner.txt", "inner");
    server->put("update.zip", plain.bytes());
    server->put("version.txt", "2");
    Recorder second;
    runUpdate(second, package(), version());
    EXPECT_EQ(second.events.back(), "success");
    EXPECT_EQ(test::readFile(outside + "/secret.txt"), "secret");
    EXPECT_EQ(test::readFile(storage + "/top.txt"), "top");
    struct stat st;
    ASSERT_EQ(lstat((storage + "/top.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    ASSERT_EQ(stat((storage + "/sub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0022, 0u) << "directories are writable by the owner only";
}

// A manager whose version check gives up sooner, so that its limit shows quickly.
struct ShortCheckManager : AssetsManager
{
    ShortCheckManager(const char* p, const char* v, const char* s) : AssetsManager(p, v, s)
    {
        _versionCheckLimitMs = 1000;
    }
};

// A version server trickling its answer (fast enough for the speed limit) never holds the
// frames: update checks on its worker and returns at once; checkUpdate, which answers with the
// result and so waits on the caller's thread, gives up at its limit with a network error.
TEST_F(AssetsManagerUpdateServerTest, ASlowVersionServerNeverHoldsTheMainThread)
{
    test::ZipWriter zip;
    zip.add("data.txt", "data");
    server->put("update.zip", zip.bytes());
    const std::string slowVersion = "version " + std::string(32, '1'); // 20 s at 2 bytes a second
    server->put("version.txt", slowVersion);
    server->always("trickle:2", "version.txt");

    Recorder r;
    AssetsManager manager(package().c_str(), version().c_str(), storage.c_str());
    manager.setDelegate(&r);
    manager.update();
    // The check is still receiving while the frames go on.
    EXPECT_TRUE(pumpUntil([&] { return server->trickling("version.txt") == 1; }));
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(server->trickling("version.txt", true), 1);
    EXPECT_TRUE(pumpUntil([&] { return r.finished(); }, 10.0));
    test::pumpFor(0.05);
    EXPECT_EQ(r.events.back(), "success");
    EXPECT_EQ(test::readFile(storage + "/data.txt"), "data");
    EXPECT_EQ(manager.getVersion(), slowVersion);

    server->put("version.txt", slowVersion + "2");
    Recorder check;
    ShortCheckManager checker(package().c_str(), version().c_str(), storage.c_str());
    checker.setDelegate(&check);
    EXPECT_FALSE(checker.checkUpdate());
    EXPECT_TRUE(pumpUntil([&] { return check.finished(); }));
    EXPECT_EQ(check.events, std::vector<std::string>{"error 1"});
    server->trickling("version.txt", true);
}

// The package is unpacked from the very file it was downloaded into: a link put at its name
// while it downloads (here while the server holds the last byte) is never followed, and the
// files installed are the downloaded package's.
TEST_F(AssetsManagerUpdateServerTest, APackageIsUnpackedFromTheFileItWasDownloadedInto)
{
    test::ZipWriter downloaded;
    downloaded.add("data.txt", "downloaded");
    server->put("update.zip", downloaded.bytes());
    server->put("version.txt", "1");
    server->always("trickle:200", "update.zip");
    test::ZipWriter planted;
    planted.add("planted.txt", "from the link's target");
    const std::string target = test::workDir() + "/planted-" + name + ".zip";
    test::writeFile(target, planted.bytes());
    const std::string packagePath = storage + "-package.zip";

    Recorder r;
    AssetsManager manager(package().c_str(), version().c_str(), storage.c_str());
    manager.setDelegate(&r);
    manager.update();
    // The download goes to a name of the writer's own beside the package's place.
    std::string beingWritten;
    ASSERT_TRUE(pumpUntil([&] {
        for (const auto& entry : std::filesystem::directory_iterator(test::workDir())) {
            if (entry.path().string().rfind(packagePath + ".part.", 0) == 0) {
                beingWritten = entry.path().string();
            }
        }
        return server->trickling("update.zip") == 1 && !beingWritten.empty();
    }));
    ASSERT_EQ(::unlink(beingWritten.c_str()), 0);
    ASSERT_EQ(::symlink(target.c_str(), beingWritten.c_str()), 0);
    EXPECT_EQ(server->trickling("update.zip", true), 1);
    EXPECT_TRUE(pumpUntil([&] { return r.finished(); }, 10.0));
    test::pumpFor(0.05);
    EXPECT_EQ(r.events.back(), "success");
    EXPECT_EQ(filesUnder(storage), std::vector<std::string>{"data.txt"});
    EXPECT_EQ(test::readFile(storage + "/data.txt"), "downloaded");
    EXPECT_EQ(test::readFile(target), planted.bytes());
    std::remove(target.c_str());
}

// A FIFO where the package goes (downloaded now, or kept from an earlier run) is refused at
// once: the worker reports CREATE_FILE, as for a file it cannot write, and the next check is
// not refused as though a worker still ran. The watchdog ends the process if an open waits.
TEST_F(AssetsManagerUpdateServerTest, AFifoWhereThePackageGoesIsRefusedWithoutWaiting)
{
    test::ZipWriter zip;
    zip.add("data.txt", "data");
    server->put("update.zip", zip.bytes());
    const std::string packagePath = storage + "-package.zip";
    for (const bool recordedDownloaded : {false, true}) {
        SCOPED_TRACE(recordedDownloaded);
        const std::string round = recordedDownloaded ? "2" : "1";
        server->put("version.txt", round);
        std::system(("mkdir -p '" + storage + "'").c_str());
        ASSERT_EQ(::mkfifo(packagePath.c_str(), 0600), 0);
        UserDefault::getInstance()->setStringForKey(
            AssetsManager::keyWithHash("downloaded-version-code", package()).c_str(), recordedDownloaded ? round : "");
        test::HangWatchdog watchdog(60);
        Recorder r;
        AssetsManager manager(package().c_str(), version().c_str(), storage.c_str());
        manager.setDelegate(&r);
        manager.update();
        EXPECT_TRUE(pumpUntil([&] { return r.finished(); }, 10.0));
        test::pumpFor(0.05);
        EXPECT_EQ(r.events, std::vector<std::string>{"error 0"});
        EXPECT_FALSE(exists(storage + "/data.txt"));
        EXPECT_TRUE(manager.checkUpdate());
        struct stat info;
        ASSERT_EQ(::lstat(packagePath.c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        ::unlink(packagePath.c_str());
    }
}

// A script may change the settings while an update runs: that update goes on with those it
// started with, to the end (where it installs, what it records, the search path it adds), and
// the next one takes the new ones.
TEST_F(AssetsManagerUpdateServerTest, SettingsChangedDuringAnUpdateApplyFromTheNextOne)
{
    test::ZipWriter zip;
    zip.add("data.txt", "data");
    server->put("update.zip", zip.bytes());
    server->put("version.txt", "1");
    server->always("trickle:20", "update.zip");
    const std::string later = storage + "-later";
    std::system(("rm -rf '" + later + "'").c_str());

    Recorder r;
    AssetsManager manager(package().c_str(), version().c_str(), storage.c_str());
    manager.setDelegate(&r);
    manager.update();
    ASSERT_TRUE(pumpUntil([&] { return server->trickling("update.zip") == 1; }));
    const std::string laterPackage = server->url("later.zip");
    manager.setStoragePath(later.c_str());
    manager.setPackageUrl(laterPackage.c_str());
    manager.setVersionFileUrl(server->url("later-version.txt").c_str());
    manager.setConnectionTimeout(7);
    server->trickling("update.zip", true);
    ASSERT_TRUE(pumpUntil([&] { return r.finished(); }, 10.0));
    test::pumpFor(0.05);
    EXPECT_EQ(r.events.back(), "success");
    EXPECT_EQ(test::readFile(storage + "/data.txt"), "data");
    EXPECT_FALSE(exists(later));
    EXPECT_FALSE(exists(storage + "-package.zip"));
    EXPECT_EQ(FileUtils::getInstance()->getSearchPaths().front(), storage + "/");
    UserDefault* defaults = UserDefault::getInstance();
    EXPECT_EQ(defaults->getStringForKey(AssetsManager::keyWithHash("current-version-code", package()).c_str()), "1");
    EXPECT_EQ(manager.getVersion(), "");
    EXPECT_EQ(manager.getStoragePath(), later + "/");
    EXPECT_EQ(manager.getPackageUrl(), laterPackage);
}

// Results reach whichever director runs when they are posted; the one that ran at the start
// may be long gone, and the updater's own reference may be gone too.
TEST_F(AssetsManagerUpdateServerTest, ResultsReachTheDirectorRunningWhenTheTransferEnds)
{
    test::ZipWriter zip;
    zip.add("late.txt", "late");
    server->put("update.zip", zip.bytes());
    for (bool releasedMidway : {false, true}) {
        SCOPED_TRACE(releasedMidway);
        server->put("version.txt", releasedMidway ? "b" : "a");
        server->always("slow:0.5", "update.zip");
        std::vector<std::string> trace;
        TracingDelegate delegate;
        delegate.trace = &trace;
        auto* manager = new DyingManager(package().c_str(), version().c_str(), storage.c_str(), &trace);
        manager->setDelegate(&delegate);
        manager->update();
        if (releasedMidway) {
            manager->release();
        }
        Director::getInstance()->end();
        Director::getInstance()->mainLoop();
        ASSERT_EQ(Director::peekInstance(), nullptr);
        // The next director (made by the pump) delivers the result.
        ASSERT_TRUE(pumpUntil([&] { return !trace.empty() && trace.front() == "success"; }, 10.0));
        test::pumpFor(0.05);
        EXPECT_EQ(test::readFile(storage + "/late.txt"), "late");
        if (releasedMidway) {
            EXPECT_EQ(trace, (std::vector<std::string>{"success", "destroyed"}));
        } else {
            EXPECT_EQ(trace, std::vector<std::string>{"success"});
            manager->release();
            EXPECT_EQ(trace, (std::vector<std::string>{"success", "destroyed"}));
        }
    }
}

} // namespace
} // namespace lyra::extension
