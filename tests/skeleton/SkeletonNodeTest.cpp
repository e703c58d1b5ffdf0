// The skeleton nodes drawn headless and read back: where the regions land, the batches, colour,
// debug drawing, files that fail and listeners that change the node from inside an event.
#include "skeleton/SkeletonTestSupport.h"

#include "renderer/TextureAtlas.h"
#include "skeleton/SkeletonNode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace lyra;
using namespace lyra::test;

namespace {

// Loads skeleton nodes from files, poses them, draws one frame and compares pixels, batch counts
// and node state with values worked out by hand. Tests that need the character get it from hero()
// with its own clock stopped, so a later pose comes from time the test adds itself. The others
// load nodes directly to cover generated data, broken files and scaling. Recorder is the listener
// for the event test: it turns callbacks into text and can detach the node while a callback is
// still running.
class SkeletonNodes : public SkeletonDrawTest
{
protected:
    // The tool's character at `position`, posed (world transforms computed) but not advanced by
    // the frames: its time scale is 0.
    skel::SkeletonAnimation* hero(const Vec2& position)
    {
        // Scale 1 keeps file units equal to scene units, so an expected pixel is the local point
        // plus `position`. Scale 0 would make it depend on the director's content scale factor.
        auto* node = skel::SkeletonAnimation::createWithFile(skeletonFilesDir() + "/hero.json",
                                                             skeletonFilesDir() + "/hero.atlas", 1);
        node->setPosition(position);
        node->timeScale = 0;
        node->update(0);
        scene->addChild(node);
        return node;
    }
};

// Counted by reference through Ref: the test creates it with new and gives it up with release().
struct Recorder : public Ref
{
    std::vector<std::string> heard;
    // Null means record only; otherwise the node to detach at its first user event.
    skel::SkeletonAnimation* removeOn = nullptr;

    void onEvent(skel::SkeletonAnimation* node, int track, spEventType type, spEvent* event, int loopCount)
    {
        // Indexed by the event type, so the order must match the values of spEventType.
        const char* names[] = {"start", "end", "complete", "event"};
        std::string line = std::to_string(track) + " " + names[type];
        if (event) {
            // An event without text still gets the separating space, which is why the test expects
            // "0 event shout " with a blank at the end.
            line += std::string(" ") + event->data->name + " " + (event->stringValue ? event->stringValue : "");
        }
        if (type == SP_ANIMATION_COMPLETE) {
            line += " " + std::to_string(loopCount);
        }
        // Recorded before the node is touched: clearTracks() below calls back into this method
        // with an end, and that line has to follow the event that caused it.
        heard.push_back(line);
        // Testing for a user event also stops the nested end from running this block again.
        if (removeOn == node && type == SP_ANIMATION_EVENT) {
            // Take the node out of the scene and drop its tracks from inside the event.
            node->removeFromParent();
            // The node is used after leaving its parent, so the parent's reference must not be the
            // last one.
            node->clearTracks();
        }
    }
};

} // namespace

// Each sampled point is a local point moved by the node's position (80, 20). The head, for
// example, is at 62 + 6 + 20 = 88 and the aura at 80 + 20 = 100.
TEST_F(SkeletonNodes, SetupPosePutsRegionsWhereTheBonesSayInDrawOrderBatches)
{
    hero(Vec2(80, 20));
    drawFrame();
    // Hand-computed: torso at (0, 42), head at (0, 62) with its image 6 up, legs at (-6, 22)
    // and (6, 22) after the -90 degree bones and the 90 degree images, arm at (10, 48), aura at (0, 80).
    EXPECT_TRUE(near(at(76, 62), kBodyColour)) << show(at(76, 62));
    EXPECT_TRUE(near(at(80, 88), kHeadColour)) << show(at(80, 88));
    // This and the next sample are opposite corners, 7 across and 5 up or down from the head's
    // centre (80, 88), so a wrongly turned region shows even when the centre has the right colour.
    EXPECT_TRUE(near(at(73, 83), kHeadColour)) << "rotated region, corner";
    EXPECT_TRUE(near(at(87, 93), kHeadColour)) << "rotated region, corner";
    EXPECT_TRUE(near(at(92, 68), kArmColour)) << show(at(92, 68));
    EXPECT_TRUE(near(at(74, 42), kLegColour)) << show(at(74, 42));
    EXPECT_TRUE(near(at(86, 42), kLegColour)) << show(at(86, 42));
    EXPECT_TRUE(near(at(80, 100), Pixel{250, 250, 250, 255})) << show(at(80, 100));
    // 9 to the right of the right leg's centre: this bounds the leg's width, which samples inside
    // it cannot do.
    EXPECT_FALSE(near(at(95, 42), kLegColour));
    // body p1, legL p2, arm p1, legR p2, head p1, then the additive aura on p2.
    EXPECT_EQ(batches, 6);
}

TEST_F(SkeletonNodes, WalkHalfWayLeansTheLegTintsTheHeadAndReordersTheArm)
{
    skel::SkeletonAnimation* node = hero(Vec2(80, 20));
    ASSERT_NE(node->setAnimation(0, "walk", true), nullptr);
    // The state is advanced directly because the node's time scale of 0 would cancel time given to
    // the node. The update(0) after it poses the bones at 0.5 s.
    spAnimationState_update(node->getState(), 0.5f);
    node->update(0);
    drawFrame();
    // legR at 20 degrees: its lower end swings out to (91, 34), outside the setup leg.
    EXPECT_TRUE(near(at(91, 35), kLegColour)) << show(at(91, 35));
    // hip 2 down; head tinted by ff8080.
    EXPECT_TRUE(near(at(80, 86), Pixel{230, 100, 15, 255})) << show(at(80, 86));
    // The aura is gone and the arm draws after the head: p1, p2 (both legs), p1 (head and arm).
    EXPECT_EQ(batches, 3);
    // A name the skeleton data does not have gives null.
    EXPECT_EQ(node->setAnimation(0, "fly", true), nullptr);
}

TEST_F(SkeletonNodes, OpacityIsAppliedToTheSkeletonColourAndAgainToTheQuad)
{
    skel::SkeletonAnimation* node = hero(Vec2(80, 20));
    node->setOpacity(128);
    drawFrame();
    spSkeleton* skeleton = node->getSkeleton();
    V3F_C4B_T2F_Quad quad{};
    skel::spRegionAttachment_updateQuad(reinterpret_cast<spRegionAttachment*>(skeleton->slots[0]->attachment),
                                        skeleton->slots[0], &quad, true);
    // Red and green carry the opacity twice and alpha once: 128 * 128 / 255 is 64.25, stored as
    // 64, while alpha stays 128.
    EXPECT_EQ(quad.bl.colors.r, 64);
    EXPECT_EQ(quad.tr.colors.g, 64);
    EXPECT_EQ(quad.br.colors.a, 128);
    const Pixel body = at(76, 62);
    // A range is enough here: the body must be dimmed but still visible.
    EXPECT_LT(body[0], 150);
    EXPECT_GT(body[0], 20);
}

TEST_F(SkeletonNodes, TenRegionsOnAFourQuadPageDrawInTwoBatchesAndTheAtlasGrows)
{
    std::string slots, attachments;
    for (int i = 0; i < 10; ++i) {
        const std::string n = std::to_string(i);
        slots += std::string(i ? "," : "") + "{\"name\":\"s" + n + "\",\"bone\":\"root\",\"attachment\":\"body\"}";
        // Centres run from -70 to 56 in steps of 14. Regions 10 wide leave gaps of 4, so each can
        // be sampled on its own.
        attachments += std::string(i ? "," : "") + "\"s" + n + "\":{\"body\":{\"x\":" + std::to_string(-70 + 14 * i) +
                       ",\"width\":10,\"height\":10}}";
    }
    const std::string path = skeletonFilesDir() + "/ten.json";
    ASSERT_TRUE(writeFileText(path, "{\"bones\":[{\"name\":\"root\"}],\"slots\":[" + slots +
                                        "],\"skins\":{\"default\":{" + attachments + "}}}"));
    auto* node = skel::SkeletonAnimation::createWithFile(path, skeletonFilesDir() + "/hero.atlas", 1);
    node->setPosition(Vec2(80, 60));
    node->update(0);
    scene->addChild(node);
    drawFrame();
    EXPECT_EQ(batches, 2);
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(near(at(10 + 14 * i, 60), kBodyColour)) << i << ": " << show(at(10 + 14 * i, 60));
    }
    const auto* region =
        reinterpret_cast<const spRegionAttachment*>(node->getSkeleton()->slots[0]->attachment);
    // One doubling of the page's four quads. Ten quads still exceed 8, so they cannot go out in a
    // single batch.
    EXPECT_EQ(node->getTextureAtlas(region)->getCapacity(), 8);
    // The box spans the regions, at the node's position.
    const Rect box = node->getBoundingBox();
    // The first region's left edge is at -70 - 5 = -75. The width is nine steps of 14 plus one
    // region, 126 + 10 = 136.
    EXPECT_NEAR(box.origin.x, 80 - 75, 1e-3);
    EXPECT_NEAR(box.size.width, 136, 1e-3);
    EXPECT_NEAR(box.origin.y, 55, 1e-3);
    EXPECT_NEAR(box.size.height, 10, 1e-3);
}

TEST_F(SkeletonNodes, DebugBonesDrawRedLinesAndABlueRoot)
{
    skel::SkeletonAnimation* node = hero(Vec2(80, 20));
    node->debugBones = true;
    drawFrame();
    const Pixel root = at(80, 20);
    EXPECT_TRUE(near(root, Pixel{0, 0, 255, 255})) << show(root);
    bool red = false;
    // Three rows are tried because the line may be rasterised a pixel above or below y 50. Column
    // 83 keeps clear of the joint mark at x 80.
    for (int y = 49; y <= 51; ++y) {
        red = red || near(at(83, y), Pixel{255, 0, 0, 255});
    }
    std::string column;
    for (int y = 46; y <= 54; ++y) {
        column += show(at(83, y)) + " ";
    }
    EXPECT_TRUE(red) << "the hip bone runs from (80, 50) to (90, 50): " << column;
    EXPECT_TRUE(near(at(80, 50), Pixel{0, 255, 0, 255})) << show(at(80, 50));
}

TEST_F(SkeletonNodes, FilesThatFailLeaveAnEmptyNode)
{
    // Files that are there but cannot be read (directories) are reported; missing ones are only
    // named in the log, as every missing file is.
    const std::string dir = skeletonFilesDir();
    // A directory passes for an existing path but cannot be read as a file.
    std::filesystem::create_directories(dir + "/folder.atlas");
    std::filesystem::create_directories(dir + "/folder.json");
    struct Case
    {
        std::string json, atlas, message;
    } cases[] = {
        {dir + "/hero.json", dir + "/none.atlas", ""},
        {dir + "/none.json", dir + "/hero.atlas", ""},
        {dir + "/hero.json", dir + "/folder.atlas", "Error reading atlas file."},
        {dir + "/folder.json", dir + "/hero.atlas", "Unable to read skeleton file: " + dir + "/folder.json"},
    };
    // The missing files come first, so no message from a directory case can be present when they
    // check that nothing was reported.
    for (const Case& c : cases) {
        auto* node = skel::SkeletonAnimation::createWithFile(c.json, c.atlas, 1);
        if (c.message.empty()) {
            EXPECT_FALSE(asserted("Error reading atlas file.")) << c.atlas;
            EXPECT_FALSE(asserted("Unable to read skeleton file: " + c.json)) << c.json;
        } else {
            EXPECT_TRUE(asserted(c.message)) << c.message;
        }
        // Creation still returns a node, only without a skeleton. The calls below must cope with
        // that: null or false results, an empty box at the node's position, and nothing drawn.
        EXPECT_EQ(node->getSkeleton(), nullptr);
        node->setPosition(Vec2(30, 40));
        const Rect box = node->getBoundingBox();
        EXPECT_EQ(box.origin, Vec2(30, 40));
        EXPECT_EQ(box.size.width, 0);
        EXPECT_EQ(node->setAnimation(0, "walk", true), nullptr);
        EXPECT_EQ(node->addAnimation(0, "walk", true, 0), nullptr);
        node->setMix("walk", "wave", 0.2f);
        node->clearTracks();
        EXPECT_FALSE(node->setSkin("default"));
        scene->addChild(node);
        drawFrame();
        EXPECT_EQ(batches, 0);
        // Detached so that the next case draws alone.
        node->removeFromParent();
    }
}

TEST_F(SkeletonNodes, ListenerHearsEventsAndMayRemoveTheNodeFromInsideOne)
{
    auto* recorder = new Recorder();
    skel::SkeletonAnimation* node = hero(Vec2(80, 20));
    // hero() stopped the clock, and this test needs update() to move time.
    node->timeScale = 1;
    // Set before the first setAnimation(), or the "0 start" line would be missed.
    node->setAnimationListener(recorder, static_cast<skel::SkeletonAnimation::AnimationStateEvent>(&Recorder::onEvent));
    node->setMix("walk", "wave", 0.2f);
    node->setAnimation(0, "walk", false);
    node->update(0.3f);
    // The two steps add up to 1.1 s, past the end of the walk, which therefore completes once.
    node->update(0.8f);
    node->setAnimation(0, "wave", false);
    EXPECT_EQ(recorder->heard, (std::vector<std::string>{"0 start", "0 event step left", "0 event step right",
                                                         "0 complete 1", "0 end", "0 start"}));
    recorder->heard.clear();
    // Armed only now, because the walk's own step events would already have removed the node.
    recorder->removeOn = node;
    node->update(0.4f);
    EXPECT_EQ(node->getParent(), nullptr);
    EXPECT_EQ(node->getState()->tracksCount, 0);
    EXPECT_EQ(recorder->heard, (std::vector<std::string>{"0 event shout ", "0 end"}));
    // A frame after the removal shows that the scene no longer depends on the node.
    drawFrame();
    recorder->release();
}

TEST_F(SkeletonNodes, ScaleZeroFollowsTheContentScaleFactor)
{
    const float before = director->getContentScaleFactor();
    struct Case
    {
        // The hip is at 30 in the file. Scale 0 gives 30 / factor, so 15 at factor 2; any other
        // scale ignores the factor, so 3 gives 90.
        float factor, scale, hipY;
    } cases[] = {{2, 0, 15}, {1, 0, 30}, {2, 0.5f, 15}, {2, 3, 90}};
    for (const Case& c : cases) {
        director->setContentScaleFactor(c.factor);
        auto* node = skel::Skeleton::createWithFile(skeletonFilesDir() + "/hero.json",
                                                    skeletonFilesDir() + "/hero.atlas", c.scale);
        ASSERT_NE(node->getSkeleton(), nullptr);
        EXPECT_FLOAT_EQ(node->getSkeleton()->data->bones[1]->y, c.hipY) << c.factor << " " << c.scale;
    }
    // The factor belongs to the director, not to a node, so it is put back for later tests.
    director->setContentScaleFactor(before);
}
