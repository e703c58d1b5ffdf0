// The timelines of builder documents: runs, tweens, easings, completions and chains, the
// callback and sound channels, the builder's own actions, and callbacks and delegates that
// pull the document apart while it plays.
#include "builder/BuilderTestSupport.h"

#include "audio/AudioFixtures.h"

#include "base/RefGuard.h"
#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "actions/ActionProperty.h"
#include "audio/SimpleAudioEngine.h"
#include "audio/linux/CDAudioSession.h"
#include "audio/linux/SimpleAudioEngine.h"
#include "editor-support/builder/LYBActions.h"
#include "editor-support/builder/NodeLoader.h"

#include <functional>

using namespace lyra;
using namespace lyra::lybuilder;
using lyra::test::BuilderTest;
using lyra::test::makeDocument;

namespace {

// A document whose root node is a LYNode of 160 × 120 holding the given children; the
// sequences as given.
std::string document(const std::string& name, const std::string& sequences, const std::string& children,
                     int autoPlay = -1, bool jsControlled = false)
{
    // Sequences and children are pasted in as raw JSON, so a caller passing several puts the
    // commas in itself. An autoPlay of -1 starts nothing on load.
    return makeDocument(name, std::string("{\"jsControlled\": ") + (jsControlled ? "true" : "false") +
                                  ", \"autoPlay\": " + std::to_string(autoPlay) + ", \"sequences\": [" + sequences +
                                  "], \"root\": {\"class\": \"LYNode\", \"props\": [[1, \"contentSize\", [160, 120, "
                                  "0]]], \"children\": [" +
                                  children + "]}}");
}

// The chained value is the id of the sequence to start next: -1 ends there, and a sequence's own
// id makes it loop. The extra text goes in just before the closing brace, so it has to begin with
// a comma.
std::string sequence(const std::string& name, int id, float duration, int chained = -1,
                     const std::string& extra = "")
{
    return "{\"name\": \"" + name + "\", \"id\": " + std::to_string(id) +
           ", \"duration\": " + std::to_string(duration) + ", \"chained\": " + std::to_string(chained) + extra + "}";
}

// Notes each completed sequence together with the one running at that moment, as parallel lists.
// The manager must be set before a sequence completes, since it is asked for the running name.
class Recorder : public Ref, public LYBAnimationManagerDelegate
{
public:
    void animationSequenceCompleted(const char* name) override
    {
        names.emplace_back(name);
        // The manager returns null when nothing runs, which a string cannot be built from, hence
        // the placeholder text.
        running.emplace_back(manager->getRunningSequenceName() ? manager->getRunningSequenceName() : "(none)");
        // Called after both lists are filled, so a test can restart or tear down the document from
        // inside the notification.
        if (onCompleted) {
            onCompleted();
        }
    }
    LYBAnimationManager* manager = nullptr;
    std::vector<std::string> names;
    std::vector<std::string> running;
    std::function<void()> onCompleted;
};

// A root that resolves keyframe callbacks by name.
class ResolvingRoot : public Node, public LYBSelectorResolver
{
public:
    static ResolvingRoot* create()
    {
        auto* node = new ResolvingRoot();
        node->init();
        node->autorelease();
        return node;
    }
    SEL_MenuHandler resolveMenuItemSelector(Ref*, const char*) override { return nullptr; }
    extension::ControlHandler resolveControlSelector(Ref*, const char*) override { return nullptr; }
    SEL_CallFuncN resolveCallFuncSelector(Ref*, const char* name) override
    {
        // Any other name resolves to null, which is how a test gets a keyframe whose callback
        // cannot be found.
        return std::string(name) == "onLate" ? static_cast<SEL_CallFuncN>(&ResolvingRoot::onLate) : nullptr;
    }
    void onLate(Node* node)
    {
        // Stores the frame number the test last wrote into frames, so the time of a call can be
        // checked afterwards.
        calls.push_back(frames);
        caller = node;
        if (onCall) {
            onCall();
        }
    }
    int frames = 0;
    std::vector<int> calls;
    Node* caller = nullptr;
    std::function<void()> onCall;
};

// Registered under a class name, it makes the reader create a ResolvingRoot for that class;
// everything else is inherited from NodeLoader.
class ResolvingRootLoader : public NodeLoader
{
protected:
    Node* createNode(Node*, LYBReader*) override { return ResolvingRoot::create(); }
};

class LYBAnimationTest : public BuilderTest
{
protected:
    // Puts the root into the running scene, where its actions are stepped by runFrames. A failed
    // read is recorded and returned as null, so a test that goes on to use the root should check
    // it.
    Node* load(const std::string& path)
    {
        Node* root = read(path);
        EXPECT_NE(root, nullptr);
        if (root != nullptr) {
            scene->addChild(root);
        }
        return root;
    }
};

// Moves x from 0 to 100 at a constant y of 60 within one second, linearly, so t seconds into
// sequence 0 the node is at x = 100t. Tests paste this into a node's "animated" list.
const char* kPositionKeys = R"({"seq": 0, "props": [{"name": "position", "type": 0, "keyframes": [
    {"time": 0, "easing": 1, "value": [0, 60]}, {"time": 1, "easing": 1, "value": [100, 60]}]}]})";

} // namespace

// The node's own position, x 40, differs from the first keyframe, x 0, so the test can tell which
// of them is in force.
TEST_F(LYBAnimationTest, AnAutoPlayedSequenceMovesItsNodeWhereTheKeyframesSay)
{
    const std::string path = document("autoplay", sequence("move", 0, 1.0f),
                                      std::string(R"({"class": "LYSprite", "animated": [)") + kPositionKeys +
                                          R"(], "props": [[0, "position", [40, 60, 0]],
                                          [10, "displayFrame", ["lyb_sheet.plist", "red.png"]], [6, "tag", 1]]})",
                                      0);
    Node* root = load(path);
    ASSERT_NE(root, nullptr);
    Node* sprite = root->getChildByTag(1);
    EXPECT_EQ(sprite->getPositionX(), 0.0f) << "the first keyframe at once";
    EXPECT_STREQ(managerOf(root)->getRunningSequenceName(), "move");
    runFrames(31);
    // Half a second is 30 steps and puts x at 50. One frame is worth about 1.7, so the tolerance
    // of 2 absorbs one step more or less.
    EXPECT_NEAR(sprite->getPositionX(), 50.0f, 2.0f);
    runFrames(40);
    // After 71 frames, about 1.18 s, the one-second move is over and the node rests exactly on its
    // last keyframe.
    EXPECT_FLOAT_EQ(sprite->getPositionX(), 100.0f);
    const auto pixels = drawFrame();
    EXPECT_EQ(at(pixels, 100, 60), (lyra::test::Pixel{230, 30, 30, 255}));
    // Black at the position from the properties shows that the sprite was drawn where the
    // animation put it and not there as well.
    EXPECT_EQ(at(pixels, 40, 60), (lyra::test::Pixel{0, 0, 0, 255}));
    // With nothing chained, the running name is cleared at the end, while the last completed name
    // stays readable.
    EXPECT_EQ(managerOf(root)->getRunningSequenceName(), nullptr);
    EXPECT_EQ(managerOf(root)->getLastCompletedSequenceName(), "move");
}

TEST_F(LYBAnimationTest, ATweenGlidesToTheFirstKeyframeAndDelaysTheRest)
{
    const std::string path = document("tween", sequence("move", 0, 1.0f),
                                      std::string(R"({"class": "LYNode", "animated": [)") + kPositionKeys +
                                          R"(], "props": [[0, "position", [40, 60, 0]], [6, "tag", 1]]})");
    Node* root = load(path);
    Node* node = root->getChildByTag(1);
    EXPECT_EQ(node->getPositionX(), 40.0f) << "nothing plays without auto-play";
    // The tween first takes half a second to go from the current x of 40 to the first keyframe's
    // 0; the sequence's own timeline starts after it.
    managerOf(root)->runAnimationsForSequenceIdTweenDuration(0, 0.5f);
    EXPECT_EQ(node->getPositionX(), 40.0f);
    runFrames(16);
    // Sixteen frames are about a quarter second, half of the tween, so x has fallen from 40 to
    // about 20.
    EXPECT_NEAR(node->getPositionX(), 20.0f, 2.0f);
    runFrames(16);
    EXPECT_NEAR(node->getPositionX(), 0.0f, 2.0f);
    runFrames(30);
    // In all 62 frames have run, about 1.03 s. Taking off the 0.5 s tween leaves about 0.53 s of
    // the move, hence x near 50.
    EXPECT_NEAR(node->getPositionX(), 50.0f, 3.0f) << "the move to 100 starts at 0.5 s";
}

TEST_F(LYBAnimationTest, CompletionComesAfterDurationPlusTweenAndChainsLoop)
{
    const std::string path = document(
        "chains", sequence("long", 0, 2.0f) + "," + sequence("loop", 1, 0.5f, 1),
        std::string(R"({"class": "LYNode", "animated": [)") + kPositionKeys + R"(], "props": [[6, "tag", 1]]})");
    Node* root = load(path);
    LYBAnimationManager* manager = managerOf(root);
    auto* recorder = new Recorder();
    recorder->manager = manager;
    manager->setDelegate(recorder);
    // The recorder is used again below, so from here on it lives by the manager's reference.
    recorder->release();

    manager->runAnimationsForSequenceIdTweenDuration(0, 0.5f);
    int frames = 0;
    // The limit of 400 frames turns a completion that never comes into a failed expectation
    // instead of an endless loop.
    while (recorder->names.empty() && frames < 400) {
        runFrames(1);
        ++frames;
    }
    // The sequence's 2.0 s and the tween's 0.5 s make 150 steps; the rest is the start-up frame
    // and rounding.
    EXPECT_NEAR(frames, 151, 2) << "2.5 s";
    ASSERT_EQ(recorder->names.size(), 1u);
    EXPECT_EQ(recorder->running[0], "(none)");

    recorder->names.clear();
    recorder->running.clear();
    // This sequence is chained to its own id. At 0.5 s a pass takes about 30 frames, so 100 frames
    // hold at least three completions.
    manager->runAnimationsForSequenceNamed("loop");
    runFrames(100);
    ASSERT_GE(recorder->names.size(), 3u);
    for (size_t i = 0; i < recorder->names.size(); ++i) {
        EXPECT_EQ(recorder->names[i], "loop");
        EXPECT_EQ(recorder->running[i], "loop") << "the next pass has started when the delegate hears";
    }
}

TEST_F(LYBAnimationTest, PropertiesASequenceLeavesOutReturnToTheirBase)
{
    const std::string path = document("bases", sequence("fade", 0, 1.0f) + "," + sequence("still", 1, 1.0f),
                                      R"({"class": "LYSprite", "animated": [{"seq": 0, "props": [
        {"name": "opacity", "type": 12, "keyframes": [{"time": 0, "easing": 1, "value": 0},
                                                      {"time": 1, "easing": 1, "value": 10}]},
        {"name": "rotation", "type": 5, "keyframes": [{"time": 0, "easing": 1, "value": 350},
                                                      {"time": 1, "easing": 1, "value": 10}]}]}],
        "props": [[12, "opacity", 200], [5, "rotation", 0], [6, "tag", 1]]})");
    Node* root = load(path);
    Node* node = root->getChildByTag(1);
    LYBAnimationManager* manager = managerOf(root);
    manager->runAnimationsForSequenceNamed("fade");
    // The first keyframe's value is set as soon as the sequence starts, before any frame has run.
    EXPECT_EQ(node->getOpacity(), 0);
    runFrames(31);
    // Rotation is interpolated as a plain number: halfway between 350 and 10 is 180, not the 0
    // that the short way round would pass through. One frame turns about 5.7 degrees, which the
    // tolerance covers.
    EXPECT_NEAR(node->getRotation(), 180.0f, 6.0f) << "350 to 10 turns back through 340 degrees";
    // This sequence has no keyframes for the node, so opacity and rotation go back to the 200 and
    // 0 from its properties, again before a frame has run.
    manager->runAnimationsForSequenceNamed("still");
    EXPECT_EQ(node->getOpacity(), 200);
    EXPECT_EQ(node->getRotation(), 0.0f);
}

TEST_F(LYBAnimationTest, EasingBelongsToTheSegmentStartingAtItsKeyframe)
{
    // Each property mixes its easings on purpose. A keyframe's easing shapes the stretch up to the
    // next keyframe, so the one on the last position keyframe has nothing to act on. Visibility
    // and frame keyframes carry easings too, and must still switch exactly at their times.
    const std::string path = document("easing", sequence("go", 0, 2.0f), R"({"class": "LYSprite",
        "animated": [{"seq": 0, "props": [
          {"name": "position", "type": 0, "keyframes": [{"time": 0, "easing": 8, "value": [0, 0]},
             {"time": 1, "easing": 1, "value": [100, 0]}, {"time": 2, "easing": 9, "value": [200, 0]}]},
          {"name": "visible", "type": 9, "keyframes": [{"time": 0, "easing": 8, "value": false},
             {"time": 1, "easing": 8, "value": true}]},
          {"name": "displayFrame", "type": 10, "keyframes": [
             {"time": 0, "easing": 3, "opt": 2, "value": ["lyb_sheet.plist", "red.png"]},
             {"time": 1, "easing": 3, "opt": 2, "value": ["lyb_sheet.plist", "missing.png"]},
             {"time": 1.5, "easing": 1, "value": ["lyb_sheet.plist", "blue.png"]}]}]}],
        "props": [[0, "position", [0, 0, 0]], [9, "visible", true],
                  [10, "displayFrame", ["lyb_sheet.plist", "green.png"]], [6, "tag", 1]]})");
    Node* root = load(path);
    auto* sprite = static_cast<Sprite*>(root->getChildByTag(1));
    SpriteFrameCache* frames = SpriteFrameCache::getInstance();
    managerOf(root)->runAnimationsForSequenceNamed("go");
    EXPECT_FALSE(sprite->isVisible());
    EXPECT_TRUE(sprite->isFrameDisplayed(frames->getSpriteFrameByName("red.png")));
    runFrames(31);
    // At half a second a linear move would already be at 50, so staying below 30 shows the easing
    // at work.
    EXPECT_LT(sprite->getPositionX(), 30.0f) << "the first segment bounces in";
    EXPECT_FALSE(sprite->isVisible()) << "a visibility change is never eased";
    // Brings the total to 66 frames, about 1.1 s: past the switch to visible and the missing frame
    // at 1 s, but before the blue frame at 1.5 s.
    runFrames(35);
    EXPECT_TRUE(sprite->isVisible());
    EXPECT_TRUE(sprite->isFrameDisplayed(frames->getSpriteFrameByName("red.png"))) << "a missing frame changes nothing";
    runFrames(26);
    // After 92 frames, about 1.52 s, the second segment has run for 0.52 s: 100 + 52 = 152. The
    // blue frame's time of 1.5 s has just passed as well.
    EXPECT_NEAR(sprite->getPositionX(), 152.0f, 3.0f) << "the second segment is linear";
    EXPECT_TRUE(sprite->isFrameDisplayed(frames->getSpriteFrameByName("blue.png")));
}

TEST_F(LYBAnimationTest, AnUnknownSequenceStartsNothing)
{
    const std::string path = document("unknown", sequence("move", 0, 1.0f),
                                      std::string(R"({"class": "LYNode", "animated": [)") + kPositionKeys +
                                          R"(], "props": [[0, "position", [40, 60, 0]], [6, "tag", 1]]})");
    Node* root = load(path);
    // Tries both ways of starting, by a name and by an id the document does not have. The
    // assertion is recorded, so the test can carry on.
    managerOf(root)->runAnimationsForSequenceNamed("nope");
    managerOf(root)->runAnimationsForSequenceIdTweenDuration(7, 0);
    EXPECT_TRUE(asserted("Sequence id couldn't be found"));
    EXPECT_EQ(managerOf(root)->getRunningSequenceName(), nullptr);
    runFrames(10);
    // The node keeps the position from its properties, which shows that not even a first keyframe
    // was applied.
    EXPECT_EQ(root->getChildByTag(1)->getPositionX(), 40.0f);
}

TEST_F(LYBAnimationTest, CallbackKeyframesKeepTheirTimesWhenOneIsUnresolved)
{
    // The test loader goes into the library handed to this reader, so read(), which takes the
    // library from getInstance(), is not used here. The default loaders are registered alongside
    // it.
    auto* library = NodeLoaderLibrary::library();
    library->registerDefaultNodeLoaders();
    auto* loader = new ResolvingRootLoader();
    library->registerNodeLoader("TestRoot", loader);
    loader->release();
    // The three callbacks cover a name that does not resolve, one that does, and one aimed at an
    // owner although the read below passes none. If the delay of the unresolved keyframe were lost
    // with it, onLate would come at about frame 30 instead of 60.
    const std::string path = makeDocument("callbacks", R"({"sequences": [{"name": "calls", "id": 0,
        "duration": 2, "chained": -1, "callbacks": [{"time": 0.5, "name": "onEarly", "target": 1},
        {"time": 1.0, "name": "onLate", "target": 1}, {"time": 1.5, "name": "onLate", "target": 2}]}],
        "root": {"class": "TestRoot"}})");
    auto* reader = new LYBReader(library);
    reader->autorelease();
    auto* root = dynamic_cast<ResolvingRoot*>(reader->readNodeGraphFromFile(path.c_str()));
    ASSERT_NE(root, nullptr);
    scene->addChild(root);
    managerOf(root)->runAnimationsForSequenceNamed("calls");
    // 120 frames are two seconds, so the owner's keyframe at 1.5 s has had its turn as well. The
    // frame number is stored before the step so that a callback during the step records it.
    for (int i = 0; i < 120; ++i) {
        root->frames = i;
        runFrames(1);
    }
    ASSERT_EQ(root->calls.size(), 1u) << "the owner keyframe has no owner";
    EXPECT_NEAR(root->calls[0], 60, 2);
    // A keyframe aimed at the document's root passes the root itself to the callback.
    EXPECT_EQ(root->caller, root);
}

TEST_F(LYBAnimationTest, ACallbackThatRemovesTheRootAndRestartsLeavesNothingDangling)
{
    auto* library = NodeLoaderLibrary::library();
    library->registerDefaultNodeLoaders();
    auto* loader = new ResolvingRootLoader();
    library->registerNodeLoader("TestRoot", loader);
    loader->release();
    // The sequence is chained to itself and also turns a child, so when the callback fires there
    // is an action running on the child and a next pass to come.
    const std::string path = makeDocument("rude", R"({"sequences": [{"name": "calls", "id": 0,
        "duration": 1, "chained": 0, "callbacks": [{"time": 0.25, "name": "onLate", "target": 1}]}],
        "root": {"class": "TestRoot", "children": [{"class": "LYNode", "props": [[6, "tag", 1]],
          "animated": [{"seq": 0, "props": [{"name": "rotation", "type": 5, "keyframes": [
             {"time": 0, "easing": 1, "value": 0}, {"time": 1, "easing": 1, "value": 90}]}]}]}]}})");
    auto* reader = new LYBReader(library);
    auto* root = dynamic_cast<ResolvingRoot*>(reader->readNodeGraphFromFile(path.c_str()));
    ASSERT_NE(root, nullptr);
    scene->addChild(root);
    // The reader is let go before anything plays: the animation manager stays with the root and
    // has to work without it.
    reader->release();
    // The test looks at the root after it left the scene.
    RefGuard keep(root);
    LYBAnimationManager* manager = managerOf(root);
    // The plain pointers stay good because the guard above keeps the root, and the root holds the
    // manager as its user object.
    root->onCall = [root, manager]() {
        // The child goes, the sequence starts over, and the root leaves the scene.
        root->removeChildByTag(1);
        manager->runAnimationsForSequenceNamed("calls");
        root->removeFromParent();
    };
    manager->runAnimationsForSequenceNamed("calls");
    runFrames(30);
    // The callback is due after about 15 frames. The restarted sequence would reach it again about
    // 15 frames later, but by then the root is out of the scene and its actions are not stepped.
    EXPECT_EQ(root->calls.size(), 1u);
    // Steps on with the root detached, so that an action left on the removed child or the
    // restarted sequence would come up. No expectation follows; getting through the frames is the
    // test.
    runFrames(30);
}

TEST_F(LYBAnimationTest, ADelegateThatDropsTheRootLeavesNothingDangling)
{
    const std::string path = document("dropped", sequence("once", 0, 0.25f, 0),
                                      std::string(R"({"class": "LYNode", "animated": [)") + kPositionKeys +
                                          R"(], "props": [[6, "tag", 1]]})");
    Node* root = load(path);
    LYBAnimationManager* manager = managerOf(root);
    auto* recorder = new Recorder();
    recorder->manager = manager;
    // The sequence loops, so the next pass has begun when this is called. It starts the sequence
    // once more, then takes the manager off the root and the root out of the scene, all while the
    // manager is still notifying.
    recorder->onCompleted = [root, recorder]() {
        recorder->manager->runAnimationsForSequenceNamed("once");
        root->setUserObject(nullptr);
        root->removeFromParent();
        recorder->manager = nullptr;
        recorder->onCompleted = nullptr;
    };
    manager->setDelegate(recorder);
    recorder->release();
    manager->runAnimationsForSequenceNamed("once");
    // At 0.25 s a pass, 40 frames would be enough for two completions, so anything still scheduled
    // for the dropped document would have run by then.
    runFrames(40);
}

TEST_F(LYBAnimationTest, ScriptControlledKeyframesCallTheRegisteredCallFunc)
{
    const std::string path = makeDocument("keyed", R"({"jsControlled": true, "sequences": [{"name": "open",
        "id": 0, "duration": 1, "chained": -1, "callbacks": [{"time": 0.5, "name": "onOpen", "target": 2},
        {"time": 0.75, "name": "onNobody", "target": 1}]}],
        "root": {"class": "LYNode", "controller": "Panel"}})");
    Node* root = load(path);
    LYBAnimationManager* manager = managerOf(root);
    ASSERT_EQ(manager->getKeyframeCallbacks().size(), 2u);
    // In a script-controlled document the callbacks are listed as "target:name", and setCallFunc
    // below is given the same key.
    EXPECT_EQ(manager->getKeyframeCallbacks()[0].asString(), "2:onOpen");
    EXPECT_EQ(manager->getDocumentControllerName(), "Panel");
    int frame = 0;
    std::vector<int> calls;
    // The lambda refers to the local frame and calls. That works because the sequence is not
    // chained and its keyframe fires inside the loop below.
    manager->setCallFunc(CallFunc::create([&]() { calls.push_back(frame); }), "2:onOpen");
    // Registers no action for the second callback; playing past 0.75 s must then simply do
    // nothing.
    manager->setCallFunc(nullptr, "1:onNobody");
    manager->runAnimationsForSequenceNamed("open");
    for (; frame < 70; ++frame) {
        runFrames(1);
    }
    ASSERT_EQ(calls.size(), 1u);
    // The keyframe at 0.5 s is due after 30 steps.
    EXPECT_NEAR(calls[0], 30, 2);
}

TEST_F(LYBAnimationTest, BuilderActions)
{
    Node* node = Node::create();
    scene->addChild(node);
    node->runAction(LYBRotateTo::create(1.0f, 90.0f));
    runFrames(31);
    // Halfway through a one-second turn to 90 degrees; a frame is worth 1.5 degrees, just inside
    // the tolerance.
    EXPECT_NEAR(node->getRotation(), 45.0f, 1.6f);
    // Stopped so that the unfinished turn does not work against the next one on the same node.
    node->stopAllActions();
    node->setRotation(450.0f);
    node->runAction(LYBRotateTo::create(1.0f, 90.0f));
    runFrames(31);
    // The start of 450 is not brought into one turn first: from 450 to 90 is -360 degrees, and
    // half of that gives 270. Taken as equal angles, the node would not have moved at all.
    EXPECT_NEAR(node->getRotation(), 270.0f, 7.0f) << "turns back 360 degrees";
    node->stopAllActions();

    node->setRotationSkewX(0);
    // The clone is the one that runs, so a copy that lost its duration or angle would miss the end
    // value. Both actions share the same frames, each driving its own skew.
    node->runAction(LYBRotateXTo::create(0.5f, -30.0f)->clone());
    node->runAction(LYBRotateYTo::create(0.5f, 60.0f));
    runFrames(40);
    EXPECT_EQ(node->getRotationSkewX(), -30.0f);
    EXPECT_EQ(node->getRotationSkewY(), 60.0f);
    // There is no reverse for this action: the call returns null and raises an assertion, which is
    // checked next.
    EXPECT_EQ(LYBRotateTo::create(1, 1)->reverse(), nullptr);
    EXPECT_TRUE(asserted("reverse() is not supported in LYBRotateTo"));

    node->setPosition(Vec2::ZERO);
    node->runAction(LYBEaseInstant::create(MoveTo::create(1.0f, Vec2(100, 0))));
    runFrames(1);
    // The inner move lasts a second, yet one frame is enough, since the wrapper passes on the end
    // state whatever the elapsed time.
    EXPECT_EQ(node->getPosition(), Vec2(100, 0)) << "the end state from the first step";
    EXPECT_EQ(LYBEaseInstant::create(nullptr), nullptr);

    // No document is read in this test, so the sheet has to be loaded by hand before its frames
    // can be looked up.
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile("lyb_sheet.plist");
    auto* sprite = Sprite::create();
    scene->addChild(sprite);
    sprite->setSpriteFrame(SpriteFrameCache::getInstance()->getSpriteFrameByName("red.png"));
    const Rect before = sprite->getTextureRect();
    sprite->runAction(LYBSetSpriteFrame::create(nullptr));
    runFrames(2);
    EXPECT_EQ(sprite->getTextureRect(), before) << "a null frame leaves the sprite's frame";

    // Pitch and gain are given different values so that a clone mixing them up would be noticed.
    LYBSoundEffect* sound = LYBSoundEffect::actionWithSoundFile("a.wav", 2.0f, 0.5f, 0.25f)->clone();
    EXPECT_EQ(sound->getSoundFile(), "a.wav");
    EXPECT_EQ(sound->getPitch(), 2.0f);
    EXPECT_EQ(sound->getGain(), 0.25f);
}

// Plays through a loopback device, so a test can render the mixed samples itself and measure what
// would be heard.
class LYBSoundTest : public LYBAnimationTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lyra::test::soundDeviceOpens(LyraAudio::CDOpenALDevice::Kind::LOOPBACK));
        // The device kind is chosen and the session reset before the base fixture starts, ahead of
        // anything that could open a device.
        LyraAudio::CDOpenALDevice::setKind(LyraAudio::CDOpenALDevice::Kind::LOOPBACK);
        LyraAudio::CDOpenALDevice::setEffectsDeviceAvailable(true);
        LyraAudio::CDAudioSession::getInstance()->reset();
        LYBAnimationTest::SetUp();
        lyra::test::WaveLayout layout;
        // 441 Hz for a quarter second.
        ASSERT_TRUE(lyra::test::writeBytes(
            lyra::test::builderDir() + "/tone.wav",
            lyra::test::makeWave(layout, lyra::test::sineSamples(1, 16, 44100, 11025, 441.0, 0.8))));
    }
    void TearDown() override
    {
        // The pool is emptied first, so autoreleased objects go while the sound engine still
        // exists; the engine ends next and the director's teardown comes last.
        PoolManager::getInstance()->getCurrentPool()->clear();
        LyraAudio::SimpleAudioEngine::end();
        LyraAudio::CDAudioSession::getInstance()->reset();
        LYBAnimationTest::TearDown();
    }
    LyraAudio::CDSoundEngine* sounds() { return LyraAudio::device::SimpleAudioEngine::sharedEngine()->soundEngine(); }

    // Sign changes of the left channel over the rendered frames.
    static int crossings(const std::vector<float>& stereo)
    {
        int count = 0;
        // Samples alternate left and right, so a step of two stays on the left channel. Zero
        // counts as positive, which makes silence give no crossings, and fewer than two frames
        // give 0.
        for (size_t i = 2; i < stereo.size(); i += 2) {
            if ((stereo[i] >= 0) != (stereo[i - 2] >= 0)) {
                ++count;
            }
        }
        return count;
    }
};

TEST_F(LYBSoundTest, SoundKeyframesAreHeardAtTheirTimeWithNeutralPitch)
{
    // Pitch, pan and gain are set far from neutral on purpose, so that it would show in the
    // samples if they were applied.
    const std::string path = makeDocument("sounds", R"({"autoPlay": 0, "sequences": [{"name": "ring", "id": 0,
        "duration": 1, "chained": -1, "sounds": [{"time": 0.5, "file": "tone.wav", "pitch": 2, "pan": 1,
        "gain": 0.1}]}], "root": {"class": "LYNode"}})");
    Node* root = load(path);
    ASSERT_NE(root, nullptr);
    // The engine is asked for up front, because the first rendering takes place before any sound
    // has been played.
    LyraAudio::SimpleAudioEngine::getInstance();
    // Twenty frames are a third of a second, short of the keyframe at 0.5 s; the 15 after the
    // silent check bring it to about 0.58 s, just past it.
    runFrames(20);
    EXPECT_EQ(lyra::test::peakOf(lyra::test::renderEngine(sounds(), 2048)), 0.0f) << "not yet";
    runFrames(15);
    const std::vector<float> heard = lyra::test::renderEngine(sounds(), 4410);
    // The tone is written with amplitude 0.8. At the document's gain of 0.1 it would peak near
    // 0.08, well below the limit.
    EXPECT_GT(lyra::test::peakOf(heard), 0.3f) << "heard at full gain";
    // 441 Hz crosses zero about 88 times in 0.1 s; at pitch 2 it would be about 176.
    EXPECT_NEAR(crossings(heard), 88, 12);
}
