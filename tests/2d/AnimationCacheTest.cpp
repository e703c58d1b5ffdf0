// Animations and animation files: timing, shared frames in clones, formats 1 and 2 with
// sheets named relative to the file, missing frames, replacement on reload, malformed files.
#include "SpriteTestSupport.h"

#include "2d/sprites/Animation.h"
#include "2d/sprites/AnimationCache.h"
#include "2d/sprites/SpriteFrame.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureCache.h"

#include <cmath>

namespace lyra::test {
namespace {

// Checks how animations add up their timing and share frames, and how animation files of two
// formats end up in the process-wide animation cache. Before a test the fixture writes one picture
// and a sheet cutting three frames, a, b and c, out of it. The tests write property lists beside
// that sheet, load them through the cache and read the animations back by name. Refused input is
// judged by the recorded assertion messages. Both caches are destroyed after a test, because the
// frames and animations they hold would otherwise be found by the next one.
class AnimationCacheTest : public SpriteDirectorTest
{
protected:
    void SetUp() override
    {
        SpriteDirectorTest::SetUp();
        // The picture is 32 wide, so the three frames, 8 wide and ending at x = 24, all lie inside
        // it.
        writePNG("ui/anim.png", 32, 32);
        // The sheet names its picture without a directory, so the picture must be looked for
        // beside the sheet in ui, not in the test directory itself.
        writePlist("ui/anim-sheet.plist",
                   "<key>frames</key><dict>"
                   "<key>a</key><dict><key>frame</key><string>{{0,0},{8,8}}</string></dict>"
                   "<key>b</key><dict><key>frame</key><string>{{8,0},{8,8}}</string></dict>"
                   "<key>c</key><dict><key>frame</key><string>{{16,0},{8,8}}</string></dict>"
                   "</dict><key>metadata</key><dict><key>format</key><integer>1</integer>"
                   "<key>textureFileName</key><string>anim.png</string></dict>");
    }
    void TearDown() override
    {
        // The caches go before the base fixture is torn down, so the frames and animations they
        // hold are let go while that fixture still stands.
        AnimationCache::destroyInstance();
        SpriteFrameCache::destroyInstance();
        SpriteDirectorTest::TearDown();
    }
    AnimationCache* cache() { return AnimationCache::getInstance(); }

    // An animation file in the ui directory whose sheets are named relative to it.
    std::string animations(const std::string& name, const std::string& animationsBody,
                           const std::string& properties)
    {
        std::string body = "<key>animations</key><dict>" + animationsBody + "</dict>";
        // With no properties text the key is left out entirely instead of being written as an
        // empty dictionary, which gives a file that names neither a format nor sheets.
        if (!properties.empty()) {
            body += "<key>properties</key><dict>" + properties + "</dict>";
        }
        return writePlist("ui/" + name, body);
    }
};

// Follows one animation from empty to five frames, checking the unit total and the duration as it
// grows, then compares what cloning an animation shares with what cloning a frame copies.
TEST_F(AnimationCacheTest, TimingAndSharedFrames)
{
    Texture2D* texture = director->getTextureCache()->addImage(dir + "/ui/anim.png");
    ASSERT_NE(texture, nullptr);
    Animation* animation = Animation::create();
    EXPECT_EQ(animation->getLoops(), 1u);
    for (int i = 0; i < 3; ++i) {
        animation->addSpriteFrame(SpriteFrame::createWithTexture(texture, Rect(0, 0, 4, 4)));
    }
    EXPECT_EQ(animation->getTotalDelayUnits(), 3.0f);
    // The duration is the unit total times the delay per unit. That delay starts at 0, so 3 units
    // last 0 seconds; at 0.5 they last 1.5.
    EXPECT_EQ(animation->getDuration(), 0.0f);
    animation->setDelayPerUnit(0.5f);
    EXPECT_FLOAT_EQ(animation->getDuration(), 1.5f);

    // A whole picture as a frame; a picture that does not load adds nothing.
    animation->addSpriteFrameWithFile(dir + "/ui/anim.png");
    EXPECT_EQ(animation->getFrames().back()->getSpriteFrame()->getRect(), Rect(0, 0, 32, 32));
    animation->addSpriteFrameWithFile(dir + "/ui/none.png");
    animation->addSpriteFrameWithTexture(texture, Rect(1, 1, 2, 2));
    // Three frames from the loop, one from the file and one from the texture make 5. The file that
    // did not load added neither a frame nor a unit.
    EXPECT_EQ(animation->getFrames().size(), 5);
    EXPECT_EQ(animation->getTotalDelayUnits(), 5.0f);

    // Clones share the frame objects: a change through one shows in the other, totals stay.
    animation->setRestoreOriginalFrame(true);
    Animation* copy = animation->clone();
    EXPECT_TRUE(copy->getRestoreOriginalFrame());
    EXPECT_EQ(copy->getFrames().at(0), animation->getFrames().at(0));
    // This raises a shared frame from 1 unit to 4. Summed afresh the frames would give 8, but each
    // animation keeps the total built while frames were added, so both still answer 5.
    copy->getFrames().at(0)->setDelayUnits(4);
    EXPECT_EQ(animation->getFrames().at(0)->getDelayUnits(), 4.0f);
    EXPECT_EQ(animation->getTotalDelayUnits(), 5.0f);
    EXPECT_EQ(copy->getTotalDelayUnits(), 5.0f);

    // A frame's clone copies its sprite frame and user info.
    ValueMap info{{"event", Value("hit")}};
    AnimationFrame* frame = AnimationFrame::create(animation->getFrames().at(1)->getSpriteFrame(), 2, info);
    AnimationFrame* frameCopy = frame->clone();
    // Unlike the animation's clone, a frame's clone gets a sprite frame object of its own, equal
    // in its rectangle.
    EXPECT_NE(frameCopy->getSpriteFrame(), frame->getSpriteFrame());
    EXPECT_EQ(frameCopy->getSpriteFrame()->getRect(), frame->getSpriteFrame()->getRect());
    EXPECT_EQ(frameCopy->getDelayUnits(), 2.0f);
    EXPECT_EQ(frameCopy->getUserInfo().at("event").asString(), "hit");

    Vector<SpriteFrame*> spriteFrames;
    spriteFrames.pushBack(SpriteFrame::createWithTexture(texture, Rect(0, 0, 1, 1)));
    spriteFrames.pushBack(SpriteFrame::createWithTexture(texture, Rect(1, 0, 1, 1)));
    // Each sprite frame is wrapped as one unit, so two frames at 0.2 seconds give a total of 2 and
    // a duration of 0.4.
    Animation* fromFrames = Animation::createWithSpriteFrames(spriteFrames, 0.2f, 3);
    EXPECT_EQ(fromFrames->getTotalDelayUnits(), 2.0f);
    EXPECT_EQ(fromFrames->getLoops(), 3u);
    EXPECT_FLOAT_EQ(fromFrames->getDuration(), 0.4f);
}

// Loads a format 2 file that brings its own sheet, then a format 1 file that relies on the frames
// the first one left in the frame cache, so the order of the two loads matters.
TEST_F(AnimationCacheTest, BothFormatsLoadTheirSheetsAndFrames)
{
    // The sheet is named without its directory and is found only if the name is resolved against
    // the animation file's place in ui.
    const std::string properties2 = "<key>format</key><integer>2</integer>"
                                    "<key>spritesheets</key><array><string>anim-sheet.plist</string></array>";
    animations("anim2.plist",
               "<key>walk</key><dict><key>delayPerUnit</key><real>0.1</real><key>frames</key><array>"
               "<dict><key>spriteframe</key><string>a</string><key>delayUnits</key><integer>1</integer></dict>"
               "<dict><key>spriteframe</key><string>b</string><key>delayUnits</key><integer>2</integer>"
               "<key>notification</key><dict><key>step</key><string>left</string></dict></dict>"
               "<dict><key>spriteframe</key><string>missing</string><key>delayUnits</key><integer>5</integer></dict>"
               "<dict><key>spriteframe</key><string>c</string><key>delayUnits</key><integer>1</integer>"
               "<key>notification</key><string>not a dictionary</string></dict>"
               "</array><key>restoreOriginalFrame</key><true/></dict>"
               "<key>zero</key><dict><key>loops</key><integer>0</integer><key>frames</key><array>"
               "<dict><key>spriteframe</key><string>a</string></dict></array></dict>"
               "<key>ghost</key><dict><key>frames</key><array>"
               "<dict><key>spriteframe</key><string>nowhere</string></dict></array></dict>",
               properties2);
    // The file is asked for by a relative name next, which needs the test directory as a search
    // path.
    FileUtils::getInstance()->setSearchPaths({dir});
    cache()->addAnimationsWithFile("ui/anim2.plist");
    Animation* walk = cache()->getAnimation("walk");
    ASSERT_NE(walk, nullptr);
    // Four entries are listed, but the one naming an unknown frame is dropped, and its 5 units
    // with it: 1 + 2 + 1 = 4 units, and 4 times 0.1 is 0.4 seconds.
    EXPECT_EQ(walk->getFrames().size(), 3);
    EXPECT_EQ(walk->getTotalDelayUnits(), 4.0f);
    EXPECT_FLOAT_EQ(walk->getDuration(), 0.4f);
    EXPECT_EQ(walk->getLoops(), 1u);
    EXPECT_TRUE(walk->getRestoreOriginalFrame());
    EXPECT_EQ(walk->getFrames().at(1)->getUserInfo().at("step").asString(), "left");
    // A notification that is not a dictionary costs the frame its user info only; the frame itself
    // stays.
    EXPECT_TRUE(walk->getFrames().at(2)->getUserInfo().empty());
    // The same object is expected, not an equal one: loading refers to the cached sprite frame and
    // does not copy it.
    EXPECT_EQ(walk->getFrames().at(0)->getSpriteFrame(), SpriteFrameCache::getInstance()->getSpriteFrameByName("a"));
    ASSERT_NE(cache()->getAnimation("zero"), nullptr);
    // A written 0 is kept and differs from a missing loops key, which gives 1 as for walk above.
    EXPECT_EQ(cache()->getAnimation("zero")->getLoops(), 0u);
    // Format 2 keeps an animation none of whose frames were found, empty.
    ASSERT_NE(cache()->getAnimation("ghost"), nullptr);
    EXPECT_TRUE(cache()->getAnimation("ghost")->getFrames().empty());

    // Format 1 (no properties: the caller loaded the sheet) drops such an animation.
    animations("anim1.plist",
               "<key>run</key><dict><key>delay</key><real>0.25</real><key>frames</key><array>"
               "<string>c</string><string>missing</string><string>a</string></array></dict>"
               "<key>gone</key><dict><key>delay</key><real>1</real><key>frames</key><array>"
               "<string>nowhere</string></array></dict>",
               "");
    cache()->addAnimationsWithFile(dir + "/ui/anim1.plist");
    Animation* run = cache()->getAnimation("run");
    ASSERT_NE(run, nullptr);
    // The missing name is skipped and c and a remain, so the duration is 2 times 0.25.
    EXPECT_EQ(run->getFrames().size(), 2);
    EXPECT_FLOAT_EQ(run->getDuration(), 0.5f);
    EXPECT_EQ(run->getLoops(), 1u);
    EXPECT_EQ(cache()->getAnimation("gone"), nullptr);

    // Loading again replaces each animation with an equal new one.
    cache()->addAnimationsWithFile(dir + "/ui/anim1.plist");
    ASSERT_NE(cache()->getAnimation("run"), nullptr);
    EXPECT_NE(cache()->getAnimation("run"), run);
    EXPECT_EQ(cache()->getAnimation("run")->getFrames().size(), 2);
    // The search paths belong to the shared file utilities, so they are emptied again for the
    // tests that follow.
    FileUtils::getInstance()->setSearchPaths({});
}

// Covers adding and removing by name, then files that are missing, empty, of an unknown format or
// wrongly built, telling those that raise an assertion from those passed over quietly.
TEST_F(AnimationCacheTest, NamesAndBadFiles)
{
    Animation* animation = Animation::create();
    cache()->addAnimation(animation, "named");
    EXPECT_EQ(cache()->getAnimation("named"), animation);
    cache()->addAnimation(nullptr, "null");
    EXPECT_EQ(asserts().back(), "Object is nullptr!");
    cache()->removeAnimation("");
    cache()->removeAnimation("named");
    EXPECT_EQ(cache()->getAnimation("named"), nullptr);

    cache()->addAnimationsWithFile("");
    EXPECT_EQ(asserts().back(), "Invalid texture file name");
    // A missing list is only named in the log, as every missing file is.
    const size_t told = asserts().size();
    cache()->addAnimationsWithFile(dir + "/ui/no-such.plist");
    EXPECT_EQ(asserts().size(), told);
    // One that is there but holds nothing is reported.
    cache()->addAnimationsWithFile(writePlist("ui/empty.plist", ""));
    EXPECT_EQ(asserts().back(), "LYAnimationCache: File could not be found");
    animations("bad-format.plist", "<key>x</key><dict/>", "<key>format</key><integer>3</integer>");
    cache()->addAnimationsWithFile(dir + "/ui/bad-format.plist");
    EXPECT_EQ(asserts().back(), "Invalid animation format");

    // Required keys missing or of the wrong type: nothing crashes, nothing half-made is added.
    const size_t before = asserts().size();
    // Each entry breaks at a different depth: a1 is no dictionary, the frames of a2 are no array,
    // and a3 has a proper array whose elements are unusable. The sheet list is a string instead of
    // an array.
    animations("malformed.plist",
               "<key>a1</key><string>not a dictionary</string>"
               "<key>a2</key><dict><key>frames</key><string>not an array</string></dict>"
               "<key>a3</key><dict><key>frames</key><array><integer>7</integer><dict/></array></dict>",
               "<key>format</key><integer>2</integer><key>spritesheets</key><string>nope</string>");
    cache()->addAnimationsWithFile(dir + "/ui/malformed.plist");
    EXPECT_EQ(cache()->getAnimation("a1"), nullptr);
    EXPECT_EQ(cache()->getAnimation("a2"), nullptr);
    // The frames of a3 are an array, so it is kept with none in it, as ghost is in the format 2
    // test; a1 and a2 never get that far.
    ASSERT_NE(cache()->getAnimation("a3"), nullptr);
    EXPECT_TRUE(cache()->getAnimation("a3")->getFrames().empty());
    writePlist("ui/no-animations.plist", "<key>other</key><string>x</string>");
    cache()->addAnimationsWithFile(dir + "/ui/no-animations.plist");
    EXPECT_EQ(asserts().size(), before);
}

} // namespace
} // namespace lyra::test
