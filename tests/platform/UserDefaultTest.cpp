#include <gtest/gtest.h>

#include "FileFixtures.h"
#include "base/UserDefault.h"
#include "common/HangWatchdog.h"
#include "common/SecondProcess.h"
#include "common/StoppedLockHolder.h"
#include "platform/FileReplace.h"
#include "platform/KeptFileChanges.h"
#include "platform/FileUtils.h"
#include "platform/LYFileLog.h"
#include "platform/linux/FrameCapture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace lyra::test {
namespace {

// Each test gets its own writable directory (so its own store file) and caches directory.
class UserDefaultTest : public ::testing::Test
{
protected:
    DeviceDirs dirs;
    const std::string caches = dirs.scratch() / "caches";
    const std::string storeFile = dirs.writable + "/UserDefault.plist";
    const std::string legacyFile = caches + "/UserDefault.xml";

    void SetUp() override
    {
        makeDirs(caches);
        UserDefault::destroyInstance();
        UserDefault::setCachesDirectory(caches);
    }
    void TearDown() override
    {
        UserDefault::destroyInstance();
        UserDefault::setCachesDirectory("");
        file_replace_detail::setLongestLockWait(-1);
    }

    UserDefault* defaults() { return UserDefault::getInstance(); }
    void writeLegacy(const std::string& entries)
    {
        writeFile(legacyFile, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<userDefaultRoot>" + entries +
                                  "</userDefaultRoot>\n");
    }
    // A read as a fresh process would see it: the store is reloaded from its file.
    void reloadStore()
    {
        ScratchDir elsewhere;
        FileUtilsLinux::setWritableDirectory(elsewhere.path());
        defaults()->getBoolForKey("switch to the other store");
        FileUtilsLinux::setWritableDirectory(dirs.writable);
    }
};

TEST_F(UserDefaultTest, MissingKeysGiveTheDefaults)
{
    EXPECT_EQ(defaults(), UserDefault::sharedUserDefault());
    EXPECT_EQ(defaults()->getIntegerForKey("missing", 5), 5);
    EXPECT_EQ(defaults()->getIntegerForKey("missing"), 0);
    EXPECT_FALSE(defaults()->getBoolForKey("missing"));
    EXPECT_TRUE(defaults()->getBoolForKey("missing", true));
    EXPECT_EQ(defaults()->getFloatForKey("missing", 1.5f), 1.5f);
    EXPECT_EQ(defaults()->getDoubleForKey("missing"), 0.0);
    EXPECT_EQ(defaults()->getStringForKey("missing"), "");
    EXPECT_EQ(defaults()->getStringForKey("missing", "dflt"), "dflt");
    EXPECT_EQ(defaults()->getStringForKey(nullptr, "dflt"), "dflt");
    defaults()->setIntegerForKey(nullptr, 3);
}

TEST_F(UserDefaultTest, ValuesAreVisibleAtOnceAndReachTheDiskOnFlush)
{
    defaults()->setIntegerForKey("level", 12);
    defaults()->setStringForKey("name", "player");
    EXPECT_EQ(defaults()->getIntegerForKey("level"), 12);
    EXPECT_EQ(defaults()->getStringForKey("name"), "player");
    EXPECT_FALSE(fileExists(storeFile));

    defaults()->flush();
    EXPECT_TRUE(fileExists(storeFile));
    defaults()->setIntegerForKey("level", 13);
    EXPECT_EQ(defaults()->getIntegerForKey("level"), 13);
}

TEST_F(UserDefaultTest, FlushedValuesSurviveARestartWithTheirTypes)
{
    const std::string text = "  <a&b> \"q\"\n登录  ";
    defaults()->setBoolForKey("music", true);
    defaults()->setIntegerForKey("min", -2147483647 - 1);
    defaults()->setFloatForKey("volume", 0.1f);
    defaults()->setDoubleForKey("third", 1.0 / 3.0);
    defaults()->setStringForKey("text", text);
    defaults()->setStringForKey("empty", "");
    defaults()->flush();

    UserDefault::destroyInstance();
    FileUtils::destroyInstance();
    reloadStore();

    EXPECT_TRUE(defaults()->getBoolForKey("music"));
    EXPECT_EQ(defaults()->getIntegerForKey("min"), -2147483647 - 1);
    EXPECT_EQ(defaults()->getFloatForKey("volume"), 0.1f);
    EXPECT_EQ(defaults()->getDoubleForKey("third"), 1.0 / 3.0);
    EXPECT_EQ(defaults()->getStringForKey("text"), text);
    EXPECT_EQ(defaults()->getStringForKey("empty", "dflt"), "");
}

TEST_F(UserDefaultTest, AnotherProcessReadsWhatThisOneFlushed)
{
    // The child writes into a store this process has never loaded.
    const std::string shared = dirs.scratch() / "shared";
    EXPECT_EXIT(
        {
            FileUtilsLinux::setWritableDirectory(shared);
            UserDefault::getInstance()->setStringForKey("iap_last_serial", "S-42");
            UserDefault::getInstance()->setIntegerForKey("current-version", 7);
            UserDefault::getInstance()->flush();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    FileUtilsLinux::setWritableDirectory(shared);
    EXPECT_EQ(defaults()->getStringForKey("iap_last_serial"), "S-42");
    EXPECT_EQ(defaults()->getIntegerForKey("current-version"), 7);
    FileUtilsLinux::setWritableDirectory(dirs.writable);
}

TEST_F(UserDefaultTest, ChangingTheWritableDirectoryKeepsPendingValues)
{
    defaults()->setIntegerForKey("unflushed", 9);
    reloadStore();
    EXPECT_EQ(defaults()->getIntegerForKey("unflushed"), 9);
    EXPECT_TRUE(fileExists(storeFile));
}

TEST_F(UserDefaultTest, StoredValuesConvertBetweenKinds)
{
    defaults()->setStringForKey("digits", "12abc");
    defaults()->setStringForKey("yes", "YES");
    defaults()->setStringForKey("zero", "0");
    defaults()->setStringForKey("real", " 2.5");
    defaults()->setIntegerForKey("int", 12);
    defaults()->setBoolForKey("flag", true);
    defaults()->setDoubleForKey("big", 1e12);
    defaults()->setFloatForKey("quarter", 0.25f);

    EXPECT_EQ(defaults()->getIntegerForKey("digits"), 12);
    EXPECT_TRUE(defaults()->getBoolForKey("yes"));
    EXPECT_FALSE(defaults()->getBoolForKey("zero", true));
    EXPECT_EQ(defaults()->getDoubleForKey("real"), 2.5);
    EXPECT_EQ(defaults()->getStringForKey("int"), "12");
    EXPECT_EQ(defaults()->getStringForKey("flag"), "1");
    EXPECT_EQ(defaults()->getIntegerForKey("flag"), 1);
    EXPECT_EQ(defaults()->getIntegerForKey("big"), 2147483647);
    EXPECT_EQ(defaults()->getStringForKey("quarter"), "0.25");
    EXPECT_EQ(defaults()->getDoubleForKey("int"), 12.0);
}

TEST_F(UserDefaultTest, LegacyValuesMigrateOnceIntoTheStore)
{
    writeLegacy("<music>true</music><level>12abc</level><speed>1.5</speed><ratio>0.25</ratio>"
                "<name>bob</name><keep>x</keep>");
    EXPECT_TRUE(fileExists(legacyFile));

    EXPECT_TRUE(defaults()->getBoolForKey("music"));
    // Migrating flushes the store, and the entry has left the file.
    EXPECT_TRUE(fileExists(storeFile));
    EXPECT_EQ(readFile(legacyFile).find("music"), std::string::npos);
    EXPECT_TRUE(defaults()->getBoolForKey("music"));

    EXPECT_EQ(defaults()->getIntegerForKey("level"), 12);
    EXPECT_EQ(defaults()->getFloatForKey("speed"), 1.5f);
    EXPECT_EQ(defaults()->getDoubleForKey("ratio"), 0.25);
    EXPECT_EQ(defaults()->getStringForKey("name"), "bob");
    for (const char* migrated : {"level", "speed", "ratio", "name"}) {
        EXPECT_EQ(readFile(legacyFile).find(migrated), std::string::npos) << migrated;
    }
    // The entry not read yet moved with the others: the file is gone.
    EXPECT_FALSE(fileExists(legacyFile));

    // The store now answers, also after a restart.
    defaults()->setIntegerForKey("level", 30);
    defaults()->flush();
    reloadStore();
    EXPECT_EQ(defaults()->getIntegerForKey("level"), 30);
    EXPECT_TRUE(defaults()->getBoolForKey("music"));
    EXPECT_EQ(defaults()->getStringForKey("name"), "bob");
    EXPECT_EQ(defaults()->getStringForKey("keep"), "x");
}

TEST_F(UserDefaultTest, SettingAKeyRemovesItsLegacyEntryFirst)
{
    writeLegacy("<name>old</name><other>1</other>");
    defaults()->setStringForKey("name", "new");
    EXPECT_EQ(readFile(legacyFile).find("old"), std::string::npos);
    EXPECT_EQ(defaults()->getStringForKey("name"), "new");
    // The other entry moved into the store with it.
    EXPECT_FALSE(fileExists(legacyFile));
    EXPECT_EQ(defaults()->getIntegerForKey("other"), 1);
}

// How each getter reads a text of the legacy file on the key's first read, whether that read
// comes before or after a restart: the file's own rules (a boolean is "true" and nothing else,
// numbers their leading decimal part), not the store's for its texts. The first element of a
// name decides; one without text leaves the store's value.
struct LegacyKey
{
    const char* element; // as written in the file
    const char* key;
    enum Kind
    {
        BOOL,
        INT,
        FLOAT,
        DOUBLE,
        STRING
    } kind;
    std::string expected; // the getter's answer as text
};

const std::vector<LegacyKey>& legacyKeys()
{
    static const std::vector<LegacyKey> keys = {
        {"<flag>true</flag>", "flag", LegacyKey::BOOL, "1"},
        {"<yes>yes</yes>", "yes", LegacyKey::BOOL, "0"},
        {"<one>1</one>", "one", LegacyKey::BOOL, "0"},
        {"<digits>12abc</digits>", "digits", LegacyKey::INT, "12"},
        {"<spaced> 7</spaced>", "spaced", LegacyKey::INT, "7"},
        {"<hex>0x10</hex>", "hex", LegacyKey::DOUBLE, "16"},
        {"<speed>1.5</speed>", "speed", LegacyKey::FLOAT, "1.5"},
        {"<name>bob &amp; 登录</name>", "name", LegacyKey::STRING, "bob & 登录"},
        {"<padded>0042</padded>", "padded", LegacyKey::STRING, "0042"},
        {"<dup>1</dup><dup>2</dup>", "dup", LegacyKey::INT, "1"},
        {"<hollow/><hollow>5</hollow>", "hollow", LegacyKey::INT, "9"},
    };
    return keys;
}

std::string legacyEntries()
{
    std::string entries;
    for (const LegacyKey& k : legacyKeys()) {
        entries += k.element;
    }
    // Many more, as a game's store held them.
    for (int i = 0; i < 300; ++i) {
        entries += "<n" + std::to_string(i) + ">" + std::to_string(i) + "</n" + std::to_string(i) + ">";
    }
    return entries;
}

std::string readAs(UserDefault* defaults, const LegacyKey& k)
{
    switch (k.kind) {
    case LegacyKey::BOOL:
        return defaults->getBoolForKey(k.key, true) ? "1" : "0";
    case LegacyKey::INT:
        return std::to_string(defaults->getIntegerForKey(k.key, -1));
    case LegacyKey::FLOAT: {
        const float value = defaults->getFloatForKey(k.key, -1.0f);
        return value == 1.5f ? "1.5" : std::to_string(value);
    }
    case LegacyKey::DOUBLE:
        return std::to_string(static_cast<int>(defaults->getDoubleForKey(k.key, -1.0)));
    case LegacyKey::STRING:
        return defaults->getStringForKey(k.key, "dflt");
    }
    return "";
}

// Every key of legacyEntries() read twice, with the answers the file gives.
void expectLegacyAnswers(UserDefault* defaults)
{
    for (int pass = 0; pass < 2; ++pass) {
        for (const LegacyKey& k : legacyKeys()) {
            EXPECT_EQ(readAs(defaults, k), k.expected) << k.element << " read " << pass + 1;
        }
        for (int i = 0; i < 300; ++i) {
            EXPECT_EQ(defaults->getIntegerForKey(("n" + std::to_string(i)).c_str(), -1), i) << i;
        }
    }
}

TEST_F(UserDefaultTest, TheLegacyFileMovesInOnePassAndEveryKeyReadsAsFromTheFile)
{
    defaults()->setIntegerForKey("hollow", 9);
    defaults()->flush();
    writeLegacy(legacyEntries());
    // The first access moves the whole file, whichever key it asks for.
    EXPECT_EQ(defaults()->getStringForKey("absent", "none"), "none");
    ASSERT_FALSE(fileExists(legacyFile));
    EXPECT_EQ(readFile(storeFile).find("<key>n299</key>") != std::string::npos, true);
    // No key read yet: a restart still reads each as the file would have.
    reloadStore();
    expectLegacyAnswers(defaults());
    defaults()->flush();
    reloadStore();
    expectLegacyAnswers(defaults());
    // A set replaces the moved text for good.
    defaults()->setStringForKey("yes", "yes");
    EXPECT_TRUE(defaults()->getBoolForKey("yes"));
}

// The step at which a child stops: its hook leaves the process there, as a crash would.
const char* s_stopAt = "";

void stopAtStep(const char* step)
{
    if (std::strcmp(step, s_stopAt) == 0) {
        _exit(3);
    }
}

// A process stopped at any step of the move, or after reading some keys with or without a
// flush, leaves files from which the next start reads every key as the legacy file gave it.
TEST_F(UserDefaultTest, AProcessStoppedWhileMovingTheLegacyFileLosesNothing)
{
    struct Case
    {
        const char* stopAt; // a step of the move, or "" to stop after reading half the keys
        bool flushFirst;
        bool legacyFileLeft;
    };
    const std::vector<Case> cases = {
        {"store written", false, true},
        {"legacy file removed", false, false},
        {"", false, false},
        {"", true, false},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stopAt) + (c.flushFirst ? " flushed" : ""));
        // Each case starts from a store of its own.
        const std::string writable = dirs.scratch() / ("case" + std::to_string(++number));
        makeDirs(writable);
        auto restart = [&] {
            ScratchDir elsewhere;
            FileUtilsLinux::setWritableDirectory(elsewhere.path());
            defaults()->getBoolForKey("switch to the other store");
            FileUtilsLinux::setWritableDirectory(writable);
        };
        FileUtilsLinux::setWritableDirectory(writable);
        defaults()->setIntegerForKey("hollow", 9);
        defaults()->flush();
        writeLegacy(legacyEntries());
        EXPECT_EXIT(
            {
                s_stopAt = c.stopAt;
                UserDefault::setLegacyMoveHookForTesting(stopAtStep);
                UserDefault* child = UserDefault::getInstance();
                for (size_t i = 0; i < legacyKeys().size(); i += 2) {
                    readAs(child, legacyKeys()[i]);
                }
                if (c.flushFirst) {
                    child->flush();
                }
                _exit(3);
            },
            ::testing::ExitedWithCode(3), "");
        EXPECT_EQ(fileExists(legacyFile), c.legacyFileLeft);
        restart();
        expectLegacyAnswers(defaults());
        EXPECT_FALSE(fileExists(legacyFile));
    }
    FileUtilsLinux::setWritableDirectory(dirs.writable);
}

// A copy that moves the legacy file while another copy holds the store's lock keeps the moved
// values to write later: they only fill keys the store does not hold by then, and none once
// the other copy has made the move itself (the legacy file gone). The other copy changes "c"
// meanwhile, each flush answering true; this copy's later write, of another key, leaves it.
// Also where this copy read "c" (its legacy text converted) before the other wrote.
TEST_F(UserDefaultTest, AValueMovedFromTheLegacyFileNeverReplacesOneAnotherCopyWrote)
{
    struct Case
    {
        bool otherMoves;       // the other copy moves the legacy file too, and removes it
        bool thisReadsTheKey; // this copy reads "c" before the other copy writes it
    };
    const std::vector<Case> cases = {{true, false}, {false, false}, {true, true}, {false, true}};
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.otherMoves ? "the other copy moves too" : "the other copy only sets") +
                     (c.thisReadsTheKey ? ", read first" : ""));
        const std::string writable = dirs.scratch() / ("moved" + std::to_string(++number));
        const std::string store = writable + "/UserDefault.plist";
        makeDirs(writable);
        FileUtilsLinux::setWritableDirectory(writable);
        UserDefault::setCachesDirectory(caches);
        defaults()->setStringForKey("kept", "k");
        ASSERT_TRUE(defaults()->flush());
        writeLegacy("<c>5</c><d>7</d>");
        std::optional<FileLock> held;
        held.emplace(store);
        ASSERT_TRUE(held->isHeld());
        SecondProcess copy([&](SecondProcess& self) {
            // The move meets the other copy's lock: its values wait for a later write.
            UserDefault* mine = UserDefault::getInstance();
            const bool read = !c.thisReadsTheKey || mine->getIntegerForKey("c") == 5;
            self.say(mine->getStringForKey("kept") == "k" && read ? 'm' : 'x');
            self.hear();
            mine->setIntegerForKey("mine", 1);
            self.say(mine->flush() ? 'y' : 'n');
            self.say(mine->getIntegerForKey("c") == 45 ? 'y' : 'n');
            self.say(mine->getIntegerForKey("d") == 7 ? 'y' : 'n');
        });
        ASSERT_EQ(copy.hear(), 'm');
        EXPECT_TRUE(fileExists(legacyFile)) << "removed before any store held its values";
        held.reset();
        if (!c.otherMoves) {
            // This copy sees no legacy file: it only sets the key.
            const std::string none = dirs.scratch() / ("none" + std::to_string(number));
            makeDirs(none);
            UserDefault::setCachesDirectory(none);
        }
        for (const int value : {6, 45}) {
            defaults()->setIntegerForKey("c", value);
            ASSERT_TRUE(defaults()->flush());
        }
        EXPECT_EQ(fileExists(legacyFile), !c.otherMoves);
        copy.say('g');
        EXPECT_EQ(copy.hear(), 'y') << "the copy's flush";
        EXPECT_EQ(copy.hear(), 'y') << "the copy reads the other copy's value of c";
        EXPECT_EQ(copy.hear(), 'y') << "the copy reads d as moved";
        EXPECT_EQ(copy.wait(), 0);
        EXPECT_FALSE(fileExists(legacyFile));
        // As the next start reads it.
        reloadStore();
        FileUtilsLinux::setWritableDirectory(writable);
        EXPECT_EQ(defaults()->getIntegerForKey("c"), 45) << readFile(store);
        EXPECT_EQ(defaults()->getIntegerForKey("d"), 7) << readFile(store);
        EXPECT_EQ(defaults()->getIntegerForKey("mine"), 1) << readFile(store);
        UserDefault::setCachesDirectory(caches);
    }
    FileUtilsLinux::setWritableDirectory(dirs.writable);
}

TEST_F(UserDefaultTest, EmptyLegacyElementIsDroppedAndTheStoreAnswers)
{
    defaults()->setIntegerForKey("coins", 5);
    writeLegacy("<coins/><other>1</other>");
    EXPECT_EQ(defaults()->getIntegerForKey("coins", -1), 5);
    EXPECT_EQ(readFile(legacyFile).find("coins"), std::string::npos);
}

TEST_F(UserDefaultTest, LegacyFileWithAnEmptyRootIsDeletedOnFirstAccess)
{
    for (const std::string root : {"<userDefaultRoot/>", "<userDefaultRoot>\n  \n</userDefaultRoot>"}) {
        writeFile(legacyFile, root);
        EXPECT_EQ(defaults()->getIntegerForKey("anything", 4), 4);
        EXPECT_FALSE(fileExists(legacyFile)) << root;
    }
    writeFile(legacyFile, "<userDefaultRoot/>");
    defaults()->setIntegerForKey("anything", 1);
    EXPECT_FALSE(fileExists(legacyFile));
}

// A broken legacy file is said once and left as it is: the gets and sets after it neither read
// it again nor say it again, until the file changes; written whole, it then moves in.
TEST_F(UserDefaultTest, BrokenLegacyFileIsSaidOnceAndIgnoredUntilItChanges)
{
    defaults()->setStringForKey("receipt", "R-1");
    defaults()->flush();
    // The older release's file of 200 KB, its last 30 bytes lost in a crash.
    std::string entries;
    for (int i = 0; entries.size() < 200000; ++i) {
        entries += "<key" + std::to_string(i) + ">value " + std::to_string(i) + "</key" + std::to_string(i) + ">";
    }
    const std::string whole = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<userDefaultRoot>" + entries +
                              "<saved>9</saved></userDefaultRoot>\n";
    const std::string parse = "lyra: UserDefault: the older release's store " + legacyFile +
                              " does not parse (cut short or not XML); it is ignored and left as it is\n";
    const std::string unread = "lyra: UserDefault: the older release's store " + legacyFile +
                               " cannot be read or holds nothing; it is ignored and left as it is\n";
    struct Case
    {
        std::string content;
        std::string log;
    };
    const std::vector<Case> cases = {
        {whole.substr(0, whole.size() - 30), parse},
        {"<userDefaultRoot><a>1</a>", parse},
        {"no xml here", parse},
        {"", unread},
        {std::string("\0<root/>", 8), unread},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content.substr(0, 40));
        writeFile(legacyFile, c.content);
        testing::internal::CaptureStdout();
        std::string receipt = defaults()->getStringForKey("receipt");
        for (int i = 0; i < 100; ++i) {
            defaults()->getIntegerForKey("key1");
            defaults()->setIntegerForKey("after", i);
        }
        std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(receipt, "R-1");
        EXPECT_EQ(defaults()->getIntegerForKey("after"), 99);
        EXPECT_EQ(defaults()->getIntegerForKey("saved", -1), -1);
        EXPECT_EQ(log, c.log) << "said once, at the first get";
        // The file is left for a later release to look at.
        EXPECT_EQ(readFile(legacyFile), c.content);
    }
    // Written whole, the file has changed: the next get moves it in.
    writeFile(legacyFile, whole);
    testing::internal::CaptureStdout();
    EXPECT_EQ(defaults()->getIntegerForKey("saved"), 9);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(fileExists(legacyFile));
    reloadStore();
    EXPECT_EQ(defaults()->getStringForKey("receipt"), "R-1");
    EXPECT_EQ(defaults()->getStringForKey("key7"), "value 7");
}

TEST_F(UserDefaultTest, CachesDirectoryFixesTheLegacyPath)
{
    const std::string other = dirs.scratch() / "other-caches/";
    writeFile(other + "UserDefault.xml", "<userDefaultRoot><moved>1</moved></userDefaultRoot>");
    UserDefault::setCachesDirectory(other);
    EXPECT_EQ(defaults()->getIntegerForKey("moved"), 1);
    EXPECT_FALSE(fileExists(other + "UserDefault.xml"));

    const char* saved = std::getenv("XDG_CACHE_HOME");
    std::string previous = saved ? saved : "";
    ::setenv("XDG_CACHE_HOME", (dirs.scratch() / "xdg-cache").c_str(), 1);
    writeFile(dirs.scratch() / "xdg-cache/lyra/UserDefault.xml",
              "<userDefaultRoot><xdg>2</xdg></userDefaultRoot>");
    UserDefault::setCachesDirectory("");
    EXPECT_EQ(defaults()->getIntegerForKey("xdg"), 2);
    EXPECT_FALSE(fileExists(dirs.scratch() / "xdg-cache/lyra/UserDefault.xml"));
    if (saved) {
        ::setenv("XDG_CACHE_HOME", previous.c_str(), 1);
    } else {
        ::unsetenv("XDG_CACHE_HOME");
    }
}

// The files the engine keeps for itself in the writable and caches directories: a FIFO put
// at one is refused at once (an open would wait on it for ever), the call failing as for a
// file it cannot read or write. The watchdog ends the process if an open waits.
TEST_F(UserDefaultTest, FifosWhereTheEnginesOwnFilesGoAreRefusedWithoutWaiting)
{
    const std::string capture = dirs.writable + "/capture.png";
    struct Case
    {
        std::string planted;
        std::function<bool()> call; // true when it failed as for an unreadable or unwritable file
    };
    const std::vector<Case> cases = {
        {storeFile, [&] { return defaults()->getStringForKey("k", "d") == "d"; }},
        {legacyFile, [&] { return defaults()->getStringForKey("k", "d") == "d"; }},
        {dirs.writable + "/error.log", [] { return !LYFileLog("an entry", nullptr); }},
        // A picture written where only named temporaries can be made is replaced under its lock:
        // the lock file is the foreseeable name then.
        {capture + ".lock",
         [&] {
             file_replace_detail::allowUnnamedTemporaries(false);
             const bool refused = !FrameCapture::writePNG(capture, 1, 1, std::vector<uint8_t>(4, 0xff));
             file_replace_detail::allowUnnamedTemporaries(true);
             return refused;
         }},
        {dirs.writable + "/read.txt",
         [&] { return FileUtils::getInstance()->getStringFromFile(dirs.writable + "/read.txt").empty(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planted);
        UserDefault::destroyInstance();
        ASSERT_EQ(0, mkfifo(c.planted.c_str(), 0600));
        {
            HangWatchdog watchdog(30);
            EXPECT_TRUE(c.call());
        }
        struct stat info;
        ASSERT_EQ(0, lstat(c.planted.c_str(), &info));
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        ::unlink(c.planted.c_str());
    }
}

// Strings keep any bytes through a write and a restart; a key the file cannot keep is refused
// at the set with a line.
TEST_F(UserDefaultTest, StringsOfAnyBytesAreWrittenAndReadBackAsGiven)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a bad byte", "a\xff"
                       "b"},
        {"a lone continuation byte", "\x80"},
        {"an encoded surrogate", "\xed\xa0\x80"},
        {"an overlong slash", "\xc0\xaf"},
        {"a cut sequence", "\xe7\x99"},
        {"zero bytes", std::string("head\0tail\0", 10)},
        {"control characters", "\x01\x1f\x7f\x0b"},
        {"text", "\xe7\x99\xbb <&> \r\n "},
        {"a number after a bad byte", "12\xff"},
    };
    for (const auto& c : cases) {
        defaults()->setStringForKey(c.first.c_str(), c.second);
    }
    defaults()->flush();
    reloadStore();
    for (const auto& c : cases) {
        EXPECT_EQ(defaults()->getStringForKey(c.first.c_str()), c.second) << c.first;
    }
    EXPECT_EQ(defaults()->getIntegerForKey("a number after a bad byte"), 12);

    testing::internal::CaptureStdout();
    defaults()->setIntegerForKey("bad\xff key", 3);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log,
              "lyra: UserDefault: a key that is not UTF-8 text is refused; nothing is stored under it\n");
    EXPECT_EQ(defaults()->getIntegerForKey("bad\xff key", -1), -1);
}

// A relaunch while the old process still runs: both loaded the store, and each flushes keys
// of its own, the old one first the purchase receipt (the only copy until the payment server
// takes it). Neither write erases the other's keys, a key both set holds the later write's
// value, and each process sees the other's keys once it writes.
TEST_F(UserDefaultTest, TwoProcessesFlushingKeepBothSidesKeys)
{
    defaults()->setStringForKey("account", "A-1");
    defaults()->flush();
    constexpr int kRounds = 8;
    constexpr int kKeysPerRound = 40;
    auto key = [](const char* side, int round, int i) {
        return std::string(side) + std::to_string(round * kKeysPerRound + i);
    };
    SecondProcess old([&](SecondProcess& self) {
        UserDefault* mine = UserDefault::getInstance();
        mine->setStringForKey("iap_last_receipt", "R-receipt");
        mine->flush();
        self.say('r');
        for (int round = 0; round < kRounds; ++round) {
            self.hear();
            for (int i = 0; i < kKeysPerRound; ++i) {
                mine->setIntegerForKey(key("old.", round, i).c_str(), i);
            }
            mine->setIntegerForKey("both", 100 + round);
            mine->flush();
            self.say('f');
        }
        self.hear();
        mine->setIntegerForKey("last", 1);
        mine->flush();
        const bool seen = mine->getStringForKey("setting") == "on" &&
                          mine->getIntegerForKey(key("new.", kRounds - 1, kKeysPerRound - 1).c_str(), -1) ==
                              kKeysPerRound - 1 &&
                          mine->getIntegerForKey("both") == 200 + kRounds - 1;
        self.say(seen ? 'y' : 'n');
    });
    ASSERT_EQ(old.hear(), 'r');
    defaults()->setStringForKey("setting", "on");
    defaults()->flush();
    EXPECT_EQ(defaults()->getStringForKey("iap_last_receipt"), "R-receipt");
    for (int round = 0; round < kRounds; ++round) {
        old.say('g');
        ASSERT_EQ(old.hear(), 'f');
        for (int i = 0; i < kKeysPerRound; ++i) {
            defaults()->setIntegerForKey(key("new.", round, i).c_str(), i);
        }
        defaults()->setIntegerForKey("both", 200 + round);
        defaults()->flush();
    }
    old.say('g');
    EXPECT_EQ(old.hear(), 'y') << "the old process sees the new one's keys after its own write";
    old.wait();

    reloadStore();
    EXPECT_EQ(defaults()->getStringForKey("iap_last_receipt"), "R-receipt");
    EXPECT_EQ(defaults()->getStringForKey("setting"), "on");
    EXPECT_EQ(defaults()->getStringForKey("account"), "A-1");
    EXPECT_EQ(defaults()->getIntegerForKey("both"), 200 + kRounds - 1);
    EXPECT_EQ(defaults()->getIntegerForKey("last"), 1);
    int lost = 0;
    for (const char* side : {"old.", "new."}) {
        for (int round = 0; round < kRounds; ++round) {
            for (int i = 0; i < kKeysPerRound; ++i) {
                lost += defaults()->getIntegerForKey(key(side, round, i).c_str(), -1) != i;
            }
        }
    }
    EXPECT_EQ(lost, 0);
}

// The end of the run while another process holds the store's lock all along counts as lost only
// the values the file does not hold: a value set again to what the file holds (a float as the
// file's real) is none.
TEST_F(UserDefaultTest, TheEndCountsOnlyTheValuesTheDiskDoesNotHold)
{
    defaults()->setIntegerForKey("best", 4213);
    defaults()->setFloatForKey("ratio", 0.5f);
    defaults()->setStringForKey("name", "Ann");
    ASSERT_TRUE(defaults()->flush());
    StoppedLockHolder holder(storeFile);
    ASSERT_TRUE(holder.ready());
    defaults()->setIntegerForKey("best", 4213);
    defaults()->setFloatForKey("ratio", 0.5f);
    UnwrittenChanges left;
    EXPECT_TRUE(UserDefault::writeAtTheEnd(left)) << left.changes << " " << left.reason;
    defaults()->setIntegerForKey("best", 4213);
    defaults()->setStringForKey("name", "Bob");
    defaults()->setBoolForKey("sound", true);
    EXPECT_FALSE(UserDefault::writeAtTheEnd(left));
    EXPECT_EQ(left.changes, 2u);
    EXPECT_TRUE(left.kept);
    holder.kill();
    holder.wait();
    EXPECT_TRUE(UserDefault::writeAtTheEnd(left));
    reloadStore();
    EXPECT_EQ(defaults()->getStringForKey("name"), "Bob");
}

// Two copies of the game on one writable directory (the second read the file before the first
// wrote): a value the other copy wrote is seen at this copy's next write of the store (a flush of
// a change, the scheduled write, the end), not before: neither a read, a flush with nothing to
// write nor a new instance reads the file again. Of a key both copies set, the later write's
// value stands whole.
TEST_F(UserDefaultTest, AValueAnotherCopyWroteIsSeenAtThisCopysNextWrite)
{
    defaults()->setStringForKey("scores", "A:10");
    ASSERT_TRUE(defaults()->flush());
    SecondProcess other([](SecondProcess& self) {
        UserDefault* theirs = UserDefault::getInstance();
        theirs->setStringForKey("scores", theirs->getStringForKey("scores") + ",B:20");
        theirs->setStringForKey("theirs", "T");
        self.say(theirs->flush() ? 'y' : 'n');
    });
    ASSERT_EQ(other.hear(), 'y');
    other.wait();
    EXPECT_EQ(defaults()->getStringForKey("theirs"), "");
    EXPECT_TRUE(defaults()->flush());
    EXPECT_EQ(defaults()->getStringForKey("theirs"), "") << "a flush with nothing to write";
    UserDefault::destroyInstance();
    EXPECT_EQ(defaults()->getStringForKey("scores"), "A:10") << "a new instance";
    defaults()->setIntegerForKey("runs", 1);
    ASSERT_TRUE(defaults()->flush());
    EXPECT_EQ(defaults()->getStringForKey("theirs"), "T");
    EXPECT_EQ(defaults()->getStringForKey("scores"), "A:10,B:20");
    // Both copies add to the key from what each read: the later write replaces the other's.
    SecondProcess again([](SecondProcess& self) {
        UserDefault* theirs = UserDefault::getInstance();
        theirs->setStringForKey("scores", theirs->getStringForKey("scores") + ",C:30");
        self.say(theirs->flush() ? 'y' : 'n');
    });
    ASSERT_EQ(again.hear(), 'y');
    again.wait();
    defaults()->setStringForKey("scores", defaults()->getStringForKey("scores") + ",D:40");
    ASSERT_TRUE(defaults()->flush());
    EXPECT_EQ(defaults()->getStringForKey("scores"), "A:10,B:20,D:40");
}

// A store cut short is said once, kept aside under a name of its own, and its whole entries
// are read; one damaged again later gets a copy of its own beside the first.
TEST_F(UserDefaultTest, ADamagedStoreIsSaidKeptAsideAndItsWholeEntriesRead)
{
    std::string whole = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (int i = 1; i <= 100; ++i) {
        whole +=
            "    <key>k" + std::to_string(i) + "</key>\n    <integer>" + std::to_string(i) + "</integer>\n";
    }
    whole += "    <key>nested</key>\n    <dict><key>a</key><true/><!-- > --></dict>\n</dict>\n</plist>\n";
    struct Case
    {
        std::string bytes;
        int wholeEntries;
    };
    const std::vector<Case> cases = {
        {whole.substr(0, whole.find("<key>k50<") + 7), 49},
        {whole.substr(0, whole.find("</dict>\n</plist>")), 101},
        {"<?xml "
         "version=\"1.0\"?><plist><dict><key>k1</key><integer>1</integer><key>b</key><string>x</strin>"
         "<key>c</key><integer>3</integer>",
         1},
        {"not a property list", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wholeEntries);
        UserDefault::destroyInstance();
        ScratchDir writable;
        const std::string store = writable / "UserDefault.plist";
        writeFile(store, c.bytes);
        FileUtilsLinux::setWritableDirectory(writable.path());
        testing::internal::CaptureStdout();
        const int first = defaults()->getIntegerForKey("k1", -1);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(first, c.wholeEntries > 0 ? 1 : -1);
        EXPECT_EQ(defaults()->getIntegerForKey("k49", -1), c.wholeEntries >= 49 ? 49 : -1);
        EXPECT_EQ(defaults()->getIntegerForKey("k50", -1), c.wholeEntries > 49 ? 50 : -1);
        const std::string start =
            "lyra: the user defaults in " + store + " do not parse: kept as " + store + ".damaged-";
        ASSERT_EQ(said.compare(0, start.size(), start), 0) << said;
        EXPECT_NE(said.find(", " + std::to_string(c.wholeEntries) + " whole entries read from it\n"),
                  std::string::npos)
            << said;
        const std::string aside =
            said.substr(said.find(" kept as ") + 9, said.find(", ") - said.find(" kept as ") - 9);
        EXPECT_EQ(readFile(aside), c.bytes);

        // Damaged again: a second copy, the first one kept as it was.
        defaults()->setIntegerForKey("after", 7);
        writeFile(store, "<plist><dict><key>again</key><integer>2</integer>");
        testing::internal::CaptureStdout();
        defaults()->flush();
        const std::string again = testing::internal::GetCapturedStdout();
        const std::string second =
            again.substr(again.find(" kept as ") + 9, again.find(", ") - again.find(" kept as ") - 9);
        EXPECT_NE(second, aside);
        EXPECT_EQ(readFile(aside), c.bytes);
        EXPECT_EQ(readFile(second), "<plist><dict><key>again</key><integer>2</integer>");
        {
            ScratchDir elsewhere;
            FileUtilsLinux::setWritableDirectory(elsewhere.path());
            defaults()->getBoolForKey("switch to the other store");
        }
        FileUtilsLinux::setWritableDirectory(writable.path());
        EXPECT_EQ(defaults()->getIntegerForKey("again"), 2);
        EXPECT_EQ(defaults()->getIntegerForKey("after"), 7);
        UserDefault::destroyInstance();
        FileUtilsLinux::setWritableDirectory(dirs.writable);
    }
}

// The temporaries of writers killed mid-write (this release's, and the earlier writer's
// "UserDefault.plist.XXXXXX") are removed at the next start; a live writer's stay.
TEST_F(UserDefaultTest, AStartRemovesTheTemporariesOfKilledWritersOnly)
{
    defaults()->setIntegerForKey("kept", 1);
    defaults()->flush();
    const std::vector<std::string> dead = {storeFile + ".tmp.4242.dead", storeFile + ".q1Zr8x",
                                           storeFile + ".AbCdEf"};
    const std::vector<std::string> kept = {storeFile + ".tmp.77.11fe", storeFile + ".Live12",
                                           storeFile + ".backup", storeFile + ".tmp.note"};
    for (const std::string& path : dead) {
        writeFile(path, "a killed writer's copy");
    }
    writeFile(storeFile + ".backup", "a copy the player made");
    writeFile(storeFile + ".tmp.note", "not a temporary");
    SecondProcess writers([&](SecondProcess& self) {
        const int current = ::open(kept[0].c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ::flock(current, LOCK_EX);
        const int earlier = ::open(kept[1].c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        self.say(current >= 0 && earlier >= 0 ? 'w' : 'n');
        self.hear();
    });
    ASSERT_EQ(writers.hear(), 'w');
    reloadStore();
    EXPECT_EQ(defaults()->getIntegerForKey("kept"), 1);
    for (const std::string& path : dead) {
        EXPECT_FALSE(fileExists(path)) << path;
    }
    for (const std::string& path : kept) {
        EXPECT_TRUE(fileExists(path)) << path;
    }
}

// A process stopped while it holds the store's lock (SIGSTOP, a debugger) holds up no other
// process, not for a moment: the store opens at once with its values, read without the lock
// and said so; a flush while the lock is held answers false at once and keeps the values
// pending (said once), and the first flush after it is let go writes them.
TEST_F(UserDefaultTest, AStoreWhoseLockAStoppedProcessHoldsOpensWithItsValues)
{
    defaults()->setStringForKey("account", "A-1");
    defaults()->flush();
    // This process then starts afresh on the store: it is read again at its next use.
    ScratchDir elsewhere;
    FileUtilsLinux::setWritableDirectory(elsewhere.path());
    defaults()->getBoolForKey("switch to the other store");
    FileUtilsLinux::setWritableDirectory(dirs.writable);
    // Nothing may wait for the holder: a wait would last longer than the watchdog.
    file_replace_detail::setLongestLockWait(600000);
    StoppedLockHolder holder(storeFile);
    ASSERT_TRUE(holder.ready());
    {
        HangWatchdog watchdog(30);
        testing::internal::CaptureStdout();
        EXPECT_EQ(defaults()->getStringForKey("account"), "A-1");
        defaults()->setStringForKey("setting", "on");
        EXPECT_FALSE(defaults()->flush());
        defaults()->setStringForKey("later", "too");
        EXPECT_FALSE(defaults()->flush());
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find("the user defaults in " + storeFile +
                            " are read without their lock: another process holds " + storeFile + ".lock"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("were not written"), std::string::npos) << said;
        EXPECT_EQ(said.find("were not written"), said.rfind("were not written")) << "said once: " << said;
    }
    holder.kill();
    holder.wait();
    EXPECT_TRUE(defaults()->flush());
    reloadStore();
    EXPECT_EQ(defaults()->getStringForKey("account"), "A-1");
    EXPECT_EQ(defaults()->getStringForKey("setting"), "on");
    EXPECT_EQ(defaults()->getStringForKey("later"), "too");
}

} // namespace
} // namespace lyra::test
