// The armature data manager: the one-argument load announcing each sprite sheet with
// "addResourceAsset" (buffers owned by whoever hears the event and freed by it, with or
// without clearing the event's user data, or freed by the loader when nobody hears it),
// loading again, unloading a file, the caller's sheet surviving an unload, and replacement by
// name.
#include <gtest/gtest.h>

#include <cstring>
#include <malloc.h>
#include <sys/stat.h>

#include "2d/sprites/SpriteFrameCache.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "editor-support/armature/ArmatureDataManager.h"
#include "editor-support/armature/DataReaderHelper.h"
#include "studio/StudioTestSupport.h"

namespace lyra::test {

using namespace lystudio;

class ArmatureManagerTest : public StudioTest
{
protected:
    void SetUp() override
    {
        StudioTest::SetUp();
        // Takes the buffer as the resource manager does: copies the path and frees it.
        _listener = EventListenerCustom::create("addResourceAsset", [this](EventCustom* event) {
            char* buffer = static_cast<char*>(event->getUserData());
            event->setUserData(nullptr);
            assets.emplace_back(buffer);
            delete[] buffer;
        });
        director->getEventDispatcher()->addEventListenerWithFixedPriority(_listener, 1);
    }

    void TearDown() override
    {
        stopTaking();
        ArmatureDataManager::destroyInstance();
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        StudioTest::TearDown();
    }

    std::string makeArmatureFiles(const std::string& out)
    {
        const std::string command = std::string(LYRA_PYTHON3) + " " + LYRA_ARMATURE_TOOL + " '" + out + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return out;
    }

    // From here on nobody takes the announced buffers.
    void stopTaking()
    {
        if (_listener) {
            director->getEventDispatcher()->removeEventListener(_listener);
            _listener = nullptr;
        }
    }

    // A file naming four sheets: each load announces four buffers of 1 KiB.
    std::string writeFourSheets()
    {
        return writeText("sheets.json", R"({"armature_data": [{"name": "sheets"}],
            "config_file_path": ["a.png", "b.png", "c.png", "d.png"]})");
    }

    std::vector<std::string> assets;

private:
    EventListenerCustom* _listener = nullptr;
};

TEST_F(ArmatureManagerTest, OneArgumentLoadAnnouncesEachSheetAndUnloads)
{
    const std::string out = makeArmatureFiles(dir + "/armature");
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    SpriteFrameCache* cache = SpriteFrameCache::getInstance();
    for (const char* file : {"robot.ExportJson", "robot.lsb"}) {
        SCOPED_TRACE(file);
        assets.clear();
        const std::string path = out + "/" + file;
        manager->addArmatureFileInfo(path);
        EXPECT_TRUE(manager->isAutoLoadSpriteFile());
        ASSERT_NE(manager->getArmatureData("robot"), nullptr);
        EXPECT_EQ(assets, (std::vector<std::string>{out + "/robot_parts.plist", out + "/robot_extra.plist"}));
        EXPECT_NE(cache->getSpriteFrameByName("robot_arm.png"), nullptr);
        EXPECT_NE(cache->getSpriteFrameByName("robot_arm_up.png"), nullptr);

        // A second load reads nothing again but announces the sheets again.
        manager->removeArmatureData("robot");
        manager->addArmatureFileInfo(path);
        EXPECT_EQ(manager->getArmatureData("robot"), nullptr);
        EXPECT_EQ(assets.size(), 4u);

        manager->removeArmatureFileInfo(path);
        EXPECT_EQ(manager->getAnimationData("robot"), nullptr);
        EXPECT_EQ(manager->getTextureData("robot_body"), nullptr);
        EXPECT_EQ(cache->getSpriteFrameByName("robot_arm.png"), nullptr);
        manager->addArmatureFileInfo(path);
        EXPECT_NE(manager->getArmatureData("robot"), nullptr);
        manager->removeArmatureFileInfo(path);
    }
}

namespace {

// Bytes the allocator has handed out and not had back. (Under AddressSanitizer its own
// allocator serves the process and this stays put; LeakSanitizer then reports what was lost.)
long armatureHeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long>(info.uordblks + info.hblkhd);
}

} // namespace

TEST_F(ArmatureManagerTest, SheetsNobodyTakesAreFreedOnceAnnounced)
{
    stopTaking();
    const std::string path = writeFourSheets();
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    // The first load reads the file and keeps what it keeps; later ones only announce.
    manager->addArmatureFileInfo(path);
    ASSERT_NE(manager->getArmatureData("sheets"), nullptr);
    const long before = armatureHeapInUse();
    for (int i = 0; i < 256; ++i) {
        manager->addArmatureFileInfo(path);
    }
    // Leaking, these loads would leave a megabyte of buffers behind.
    EXPECT_LT(armatureHeapInUse() - before, 256 * 1024);
    EXPECT_TRUE(assets.empty());
}

TEST_F(ArmatureManagerTest, WhoeverHearsTheAnnouncementOwnsTheBuffer)
{
    // Ownership passes with the event: a listener that frees the buffer without clearing the
    // event's user data is as right as one that clears it first, and the loader then frees
    // nothing more. A listener that exists but is not called (disabled) hears nothing, and
    // the loader frees the buffer itself. Each listener is alone on the event.
    struct Case
    {
        const char* what;
        bool clears;
        bool enabled;
    };
    const Case cases[] = {
        {"frees only", false, true},
        {"clears, then frees", true, true},
        {"disabled", false, false},
    };
    stopTaking();
    const std::string out = dir + "/";
    const std::vector<std::string> sheets{out + "a.plist", out + "b.plist", out + "c.plist", out + "d.plist"};
    const std::string path = writeFourSheets();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> heard;
        auto* listener = EventListenerCustom::create("addResourceAsset", [&](EventCustom* event) {
            char* buffer = static_cast<char*>(event->getUserData());
            heard.emplace_back(buffer ? buffer : "(none)");
            if (c.clears) {
                event->setUserData(nullptr);
            }
            delete[] buffer;
        });
        listener->setEnabled(c.enabled);
        director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
        ArmatureDataManager::getInstance()->addArmatureFileInfo(path);
        director->getEventDispatcher()->removeEventListener(listener);
        EXPECT_EQ(heard, c.enabled ? sheets : std::vector<std::string>{});
    }
}

TEST_F(ArmatureManagerTest, ATakenBufferReachesNoLaterListenerAndIsFreedOnce)
{
    // The fixture's listener (priority 1) takes each buffer; this one comes after it.
    std::vector<const void*> later;
    auto* after = EventListenerCustom::create("addResourceAsset",
                                              [&](EventCustom* event) { later.push_back(event->getUserData()); });
    director->getEventDispatcher()->addEventListenerWithFixedPriority(after, 2);
    ArmatureDataManager::getInstance()->addArmatureFileInfo(writeFourSheets());
    director->getEventDispatcher()->removeEventListener(after);
    EXPECT_EQ(assets.size(), 4u);
    EXPECT_EQ(later, std::vector<const void*>(4, nullptr));
}

TEST_F(ArmatureManagerTest, CallersSheetOutlivesTheFile)
{
    const std::string out = makeArmatureFiles(dir + "/armature");
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    const std::string path = out + "/robot.xml";
    manager->addArmatureFileInfo(out + "/robot_parts.png", out + "/robot_parts.plist", path);
    EXPECT_FALSE(manager->isAutoLoadSpriteFile());
    EXPECT_TRUE(assets.empty());
    ASSERT_NE(manager->getArmatureData("robot"), nullptr);
    EXPECT_EQ(manager->getRelativeData("")->plistFiles, (std::vector<std::string>{out + "/robot_parts.plist"}));
    manager->removeArmatureFileInfo(path);
    EXPECT_EQ(manager->getArmatureData("robot"), nullptr);
    EXPECT_NE(SpriteFrameCache::getInstance()->getSpriteFrameByName("robot_body.png"), nullptr);
}

TEST_F(ArmatureManagerTest, LongSheetPathsFitTheirBuffer)
{
    // A directory path well past 1023 characters, made of legal components.
    std::string deep = dir;
    for (int i = 0; i < 6; ++i) {
        deep += "/" + std::string(200, static_cast<char>('a' + i));
        mkdir(deep.c_str(), 0755);
    }
    const std::string file = deep + "/long.json";
    {
        std::ofstream outFile(file);
        outFile << R"({"armature_data": [{"name": "long"}], "config_file_path": ["sheet.png"]})";
    }
    ArmatureDataManager::getInstance()->addArmatureFileInfo(file);
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0], deep + "/sheet.plist");
    EXPECT_GT(assets[0].size(), 1023u);
}

TEST_F(ArmatureManagerTest, ReplacingByNameReleasesTheOldValueAndListsTheNameAgain)
{
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    auto* first = new ArmatureData();
    first->retain();
    manager->addArmatureData("a", first, "file");
    auto* second = new ArmatureData();
    manager->addArmatureData("a", second, "file");
    EXPECT_EQ(first->getReferenceCount(), 2u);
    EXPECT_EQ(manager->getArmatureData("a"), second);
    EXPECT_EQ(manager->getRelativeData("file")->armatures, (std::vector<std::string>{"a", "a"}));
    manager->removeArmatureData("never");
    manager->removeArmatureFileInfo("file");
    EXPECT_EQ(manager->getArmatureData("a"), nullptr);
    first->release();
    first->release();
    second->release();

    // A fresh manager after destroyInstance is empty and reads files again.
    const std::string path = writeText("again.json", R"({"armature_data": [{"name": "again"}]})");
    manager->addArmatureFileInfo(path);
    ArmatureDataManager::destroyInstance();
    EXPECT_EQ(ArmatureDataManager::getInstance()->getArmatureData("again"), nullptr);
    ArmatureDataManager::getInstance()->addArmatureFileInfo(path);
    EXPECT_NE(ArmatureDataManager::getInstance()->getArmatureData("again"), nullptr);
}

TEST_F(ArmatureManagerTest, DemoBundleArmatureLoadsInEveryForm)
{
    const std::string demo = LYRA_DEMO_ARMATURE;
    for (const char* file : {"robot.xml", "robot_v02.json", "robot_v03.json", "robot.ExportJson", "robot_v02.lsb",
                             "robot.lsb"}) {
        ArmatureDataManager::destroyInstance();
        ArmatureDataManager::getInstance()->addArmatureFileInfo(demo + "/" + file);
        ArmatureData* armature = ArmatureDataManager::getInstance()->getArmatureData("robot");
        ASSERT_NE(armature, nullptr) << file;
        EXPECT_EQ(armature->bones.size(), 3u) << file;
        AnimationData* animation = ArmatureDataManager::getInstance()->getAnimationData("robot");
        ASSERT_NE(animation, nullptr) << file;
        EXPECT_EQ(animation->movementNames, (std::vector<std::string>{"idle", "wave"})) << file;
        EXPECT_NE(ArmatureDataManager::getInstance()->getTextureData("robot_head"), nullptr) << file;
    }
}

} // namespace lyra::test
