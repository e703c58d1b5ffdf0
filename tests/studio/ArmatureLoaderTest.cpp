// The armature loader thread: progress of a batch reported one file per frame on the main
// thread, files already loaded reporting at once, data joining the registry only on the main
// thread, unknown kinds ignored, and teardown with requests still queued.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "2d/SpriteFrameCache.h"
#include "editor-support/ArmatureDataManager.h"
#include "editor-support/DataReaderHelper.h"
#include "studio/StudioTestSupport.h"

namespace lyra::test {

using namespace lystudio;

namespace {

class ProgressProbe : public Ref
{
public:
    void onProgress(float progress)
    {
        reports.push_back(progress);
        frames.push_back(frame);
    }

    std::vector<float> reports;
    std::vector<int> frames;
    int frame = 0;
};

} // namespace

class ArmatureLoaderTest : public StudioTest
{
protected:
    void TearDown() override
    {
        ArmatureDataManager::destroyInstance();
        SpriteFrameCache::getInstance()->removeSpriteFrames();
        StudioTest::TearDown();
    }

    std::string makeArmatureFiles()
    {
        const std::string out = dir + "/armature";
        const std::string command = std::string(LYRA_PYTHON3) + " " + LYRA_ARMATURE_TOOL + " '" + out + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return out;
    }

    // Frames until the probe has the reports or a generous bound passes.
    void runUntil(ProgressProbe* probe, std::size_t count)
    {
        for (int i = 0; i < 5000 && probe->reports.size() < count; ++i) {
            ++probe->frame;
            director->mainLoop();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    static SEL_SCHEDULE progress() { return LY_SCHEDULE_SELECTOR(ProgressProbe::onProgress); }
};

TEST_F(ArmatureLoaderTest, BatchReportsOneFilePerFrame)
{
    const std::string out = makeArmatureFiles();
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    auto* probe = new ProgressProbe();
    const std::string first = writeText("first.json", R"({"armature_data": [{"name": "first"}]})");
    manager->addArmatureFileInfoAsync(out + "/robot.lsb", probe, progress());
    manager->addArmatureFileInfoAsync(first, probe, progress());
    manager->addArmatureFileInfoAsync(out + "/robot.xml", probe, progress());
    // Nothing joins the registry before the main-thread step hands it over.
    EXPECT_EQ(manager->getArmatureData("robot"), nullptr);
    EXPECT_EQ(manager->getArmatureData("first"), nullptr);
    EXPECT_GT(probe->getReferenceCount(), 1u);

    runUntil(probe, 3);
    ASSERT_EQ(probe->reports.size(), 3u);
    EXPECT_FLOAT_EQ(probe->reports[0], 1.0f / 3);
    EXPECT_FLOAT_EQ(probe->reports[1], 2.0f / 3);
    EXPECT_FLOAT_EQ(probe->reports[2], 1.0f);
    EXPECT_LT(probe->frames[0], probe->frames[1]);
    EXPECT_LT(probe->frames[1], probe->frames[2]);
    EXPECT_NE(manager->getArmatureData("robot"), nullptr);
    EXPECT_NE(manager->getArmatureData("first"), nullptr);
    EXPECT_NE(manager->getAnimationData("robot"), nullptr);
    // The sheets the binary file names were loaded on the main thread.
    EXPECT_NE(SpriteFrameCache::getInstance()->getSpriteFrameByName("robot_arm_up.png"), nullptr);
    EXPECT_EQ(manager->getRelativeData(out + "/robot.lsb")->plistFiles.size(), 2u);
    EXPECT_EQ(probe->getReferenceCount(), 1u);

    // Already loaded: reported complete at once, nothing queued.
    manager->addArmatureFileInfoAsync(first, probe, progress());
    ASSERT_EQ(probe->reports.size(), 4u);
    EXPECT_EQ(probe->reports[3], 1.0f);
    EXPECT_EQ(probe->frames[3], probe->frame);
    EXPECT_EQ(probe->getReferenceCount(), 1u);

    // An unknown kind reads nothing on this path either, but still reports.
    const std::string other = writeText("other.txt", R"(<skeleton><armatures><armature name="txt"/></armatures></skeleton>)");
    manager->addArmatureFileInfoAsync(other, probe, progress());
    runUntil(probe, 5);
    ASSERT_EQ(probe->reports.size(), 5u);
    EXPECT_EQ(probe->reports[4], 1.0f);
    EXPECT_EQ(manager->getArmatureData("txt"), nullptr);
    probe->release();
}

TEST_F(ArmatureLoaderTest, CallersSheetIsLoadedAtOnceAndAgainWhenDone)
{
    const std::string out = makeArmatureFiles();
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    auto* probe = new ProgressProbe();
    manager->addArmatureFileInfoAsync(out + "/robot_extra.png", out + "/robot_extra.plist", out + "/robot_v02.json",
                                      probe, progress());
    EXPECT_NE(SpriteFrameCache::getInstance()->getSpriteFrameByName("robot_arm_up.png"), nullptr);
    runUntil(probe, 1);
    ASSERT_EQ(probe->reports.size(), 1u);
    EXPECT_EQ(probe->reports[0], 1.0f);
    // Recorded under the file when done; auto-loading was off for this request.
    EXPECT_EQ(manager->getRelativeData(out + "/robot_v02.json")->plistFiles,
              (std::vector<std::string>{out + "/robot_extra.plist"}));
    EXPECT_NE(manager->getArmatureData("robot"), nullptr);
    probe->release();
}

TEST_F(ArmatureLoaderTest, TeardownWithRequestsQueuedJoinsAndReleases)
{
    const std::string out = makeArmatureFiles();
    auto* probe = new ProgressProbe();
    for (const char* file : {"robot.xml", "robot_v02.json", "robot_v03.json", "robot.ExportJson", "robot_v02.lsb",
                             "robot.lsb"}) {
        ArmatureDataManager::getInstance()->addArmatureFileInfoAsync(out + "/" + file, probe, progress());
    }
    ArmatureDataManager::destroyInstance();
    EXPECT_EQ(probe->getReferenceCount(), 1u);
    EXPECT_TRUE(probe->reports.empty());
    // Frames after the teardown run no step of the old reader.
    director->mainLoop();
    EXPECT_TRUE(probe->reports.empty());
    EXPECT_EQ(ArmatureDataManager::getInstance()->getArmatureData("robot"), nullptr);
    probe->release();
}

} // namespace lyra::test
