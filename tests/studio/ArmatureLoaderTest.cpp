// The armature loader thread: progress of a batch reported one file per frame on the main
// thread, files already loaded reporting at once, data joining the registry only on the main
// thread, unknown kinds ignored, and teardown with requests still queued.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "2d/sprites/SpriteFrameCache.h"
#include "base/FakeScriptEngine.h"
#include "editor-support/armature/ArmatureDataManager.h"
#include "editor-support/armature/DataReaderHelper.h"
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

// Notes the thread each destroyed object told the script engine about itself from.
class ThreadNotingEngine : public FakeScriptEngine
{
public:
    explicit ThreadNotingEngine(FakeScriptLog* log) : FakeScriptEngine(log) {}

    void removeScriptHandlersOfObject(Ref* /*object*/) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        threads.push_back(std::this_thread::get_id());
    }

    std::mutex mutex;
    std::vector<std::thread::id> threads;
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

// A load still running when its director ends (the game restarts one) reports on the next
// director's frames, and a load started there reports too.
TEST_F(ArmatureLoaderTest, LoadsGoOnWithTheNextDirector)
{
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    auto* probe = new ProgressProbe();
    const std::string before = writeText("before.json", R"({"armature_data": [{"name": "before"}]})");
    const std::string after = writeText("after.json", R"({"armature_data": [{"name": "after"}]})");
    manager->addArmatureFileInfoAsync(before, probe, progress());
    director->end();
    director->mainLoop();
    ASSERT_EQ(Director::peekInstance(), nullptr);
    director = Director::getInstance();
    auto frames = [&](std::size_t count) {
        for (int i = 0; i < 5000 && probe->reports.size() < count; ++i) {
            director->getScheduler()->update(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    frames(1);
    ASSERT_EQ(probe->reports.size(), 1u);
    EXPECT_NE(manager->getArmatureData("before"), nullptr);
    manager->addArmatureFileInfoAsync(after, probe, progress());
    frames(2);
    ASSERT_EQ(probe->reports.size(), 2u);
    EXPECT_NE(manager->getArmatureData("after"), nullptr);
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

TEST_F(ArmatureLoaderTest, RecordsReplacedWhileDecodingDieOnTheMainThread)
{
    // A later bone, movement or track of the same name replaces the earlier one while the
    // file is decoded; the replaced records must not be destroyed on the loader thread, where
    // their destructors would reach the main thread's script engine.
    FakeScriptLog log;
    auto* engine = new ThreadNotingEngine(&log);
    ScriptEngineManager::getInstance()->setScriptEngine(engine);
    const std::string file = writeText("twice.json", R"({
        "armature_data": [{"name": "twice", "bone_data": [
            {"name": "arm", "display_data": [{"name": "a.png"}]},
            {"name": "arm", "display_data": [{"name": "b.png"}, {"name": "c.png"}]}]}],
        "animation_data": [{"name": "twice", "mov_data": [
            {"name": "walk", "dr": 4},
            {"name": "walk", "dr": 8, "mov_bone_data": [
                {"name": "arm", "frame_data": [{"fi": 0}]},
                {"name": "arm", "frame_data": [{"fi": 0}, {"fi": 8}]}]}]}]})");
    auto* probe = new ProgressProbe();
    ArmatureDataManager::getInstance()->addArmatureFileInfoAsync(file, probe, progress());
    runUntil(probe, 1);
    ASSERT_EQ(probe->reports.size(), 1u);

    ArmatureData* armature = ArmatureDataManager::getInstance()->getArmatureData("twice");
    ASSERT_NE(armature, nullptr);
    ASSERT_NE(armature->getBoneData("arm"), nullptr);
    EXPECT_EQ(armature->getBoneData("arm")->displays.size(), 2);
    MovementData* walk = ArmatureDataManager::getInstance()->getAnimationData("twice")->getMovement("walk");
    ASSERT_NE(walk, nullptr);
    EXPECT_EQ(walk->duration, 8);
    ASSERT_NE(walk->getMovementBoneData("arm"), nullptr);
    EXPECT_EQ(walk->getMovementBoneData("arm")->frames.size(), 3);

    ArmatureDataManager::destroyInstance();
    probe->release();
    {
        std::lock_guard<std::mutex> lock(engine->mutex);
        // The three replaced records at least, each told about on this thread.
        EXPECT_GE(engine->threads.size(), 3u);
        for (const std::thread::id& id : engine->threads) {
            EXPECT_EQ(id, std::this_thread::get_id());
        }
    }
    ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
}

} // namespace lyra::test
