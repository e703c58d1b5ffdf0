// Timeline animations: key frames of every kind, the jump search and the playback scan of
// timelines, the action timeline's play range, loops and events, the cache's clones, the node
// reader's defaults and bad files, and a timeline file played on screen, read back in pixels.
#include "studio/StudioTestSupport.h"

#include <algorithm>
#include <fstream>

#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "editor-support/timeline/ActionTimelineCache.h"
#include "editor-support/timeline/NodeReader.h"
#include "platform/FileUtils.h"
#include "ui/UILayout.h"

namespace lyra::test {
namespace {

using namespace lystudio::timeline;

class TimelineTest : public StudioTest
{
protected:
    void SetUp() override
    {
        StudioTest::SetUp();
        FileUtils::getInstance()->addSearchPath(dir + "/", true);
    }
    void TearDown() override
    {
        NodeReader::destroyInstance();
        ActionTimelineCache::destroyInstance();
        StudioTest::TearDown();
    }

    static constexpr double kInterval = ActionTimeline::kFrameInterval;

    // A timeline of position frames at the given frame numbers, x = 2 × frame, y = 0.
    static Timeline* positions(std::initializer_list<unsigned> indices, Node* node)
    {
        Timeline* timeline = Timeline::create();
        for (unsigned index : indices) {
            PositionFrame* frame = PositionFrame::create();
            frame->setFrameIndex(index);
            frame->setPosition(Vec2(2.0f * index, 0));
            timeline->addFrame(frame);
        }
        timeline->setNode(node);
        return timeline;
    }

    // An action of one position timeline (tag 1) over 60 frames, bound to a fresh node.
    ActionTimeline* playing(Node** nodeOut)
    {
        Node* node = Node::create();
        node->setUserObject(ActionTimelineData::create(1));
        scene->addChild(node);
        ActionTimeline* action = ActionTimeline::create();
        action->setDuration(60);
        Timeline* timeline = positions({0, 60}, nullptr);
        for (Frame* frame : timeline->getFrames()) {
            frame->setTween(true);
        }
        timeline->setActionTag(1);
        action->addTimeline(timeline);
        node->runAction(action);
        *nodeOut = node;
        return action;
    }

    Node* loadTree(const std::string& name, const std::string& text)
    {
        writeText(name, text);
        return NodeReader::getInstance()->createNode(dir + "/" + name);
    }
};

// A timeline document around a node tree and timelines.
std::string document(const std::string& tree, const std::string& timelines = "", int duration = 60)
{
    return R"({"nodeTree": )" + tree + R"(, "action": {"duration": )" + std::to_string(duration) +
           R"(, "speed": 1.0, "timelines": [)" + timelines + "]}}";
}

TEST_F(TimelineTest, FramesSetAndInterpolateTheirProperty)
{
    Node* node = Node::create();
    PositionFrame* from = PositionFrame::create();
    PositionFrame* to = PositionFrame::create();
    to->setPosition(Vec2(100, 50));
    from->setNode(node);
    from->onEnter(to);
    from->apply(0.25f);
    EXPECT_EQ(node->getPosition(), Vec2(25, 12.5f));

    // Without tweening the frame only sets its own value.
    from->setTween(false);
    from->onEnter(to);
    from->apply(0.25f);
    EXPECT_EQ(node->getPosition(), Vec2(0, 0));

    ColorFrame* red = ColorFrame::create();
    red->setColor(Color3B(255, 0, 0));
    ColorFrame* blue = ColorFrame::create();
    blue->setColor(Color3B(0, 0, 255));
    blue->setAlpha(0);
    Node* tinted = Node::create();
    red->setNode(tinted);
    red->setTween(false);
    red->onEnter(blue);
    EXPECT_TRUE(tinted->isCascadeColorEnabled());
    EXPECT_TRUE(tinted->isCascadeOpacityEnabled());
    red->setTween(true);
    red->onEnter(blue);
    red->apply(0.5f);
    EXPECT_EQ(tinted->getColor(), Color3B(127, 0, 127));
    EXPECT_EQ(tinted->getOpacity(), 127);
    // A percentage no byte holds does not reach an undefined conversion.
    red->apply(1e30f);

    // Next frames of another kind give no difference instead of being read as this kind.
    RotationFrame* turn = RotationFrame::create();
    turn->setRotation(30);
    turn->setNode(node);
    turn->onEnter(blue);
    turn->apply(0.5f);
    EXPECT_EQ(node->getRotation(), 30);

    turn->setFrameIndex(12);
    turn->setTween(false);
    Timeline* owner = Timeline::create();
    owner->addFrame(turn);
    auto* copy = dynamic_cast<RotationFrame*>(turn->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getRotation(), 30);
    EXPECT_EQ(copy->getFrameIndex(), 12u);
    EXPECT_FALSE(copy->isTween());
    EXPECT_EQ(copy->getTimeline(), nullptr);
    EXPECT_EQ(copy->getNode(), nullptr);

    // Null nodes change nothing; a texture frame on a plain node does nothing.
    PositionFrame::create()->onEnter(to);
    TextureFrame* texture = TextureFrame::create();
    texture->setTextureName("missing.png");
    texture->setNode(node);
    texture->onEnter(texture);

    // A loaded sprite frame is used by name; any other name is loaded as a file.
    const std::string square = writeSquare("square.png", 8, 255, 255, 255);
    Sprite* sprite = Sprite::create();
    texture->setNode(sprite);
    texture->setTextureName(square);
    texture->onEnter(texture);
    EXPECT_EQ(sprite->getContentSize(), Size(8, 8));
    Sprite* frameSource = Sprite::create(square);
    SpriteFrameCache::getInstance()->addSpriteFrame(
        SpriteFrame::createWithTexture(frameSource->getTexture(), Rect(0, 0, 4, 2)), "quarter");
    texture->setTextureName("quarter");
    texture->onEnter(texture);
    EXPECT_EQ(sprite->getContentSize(), Size(4, 2));
    SpriteFrameCache::getInstance()->removeSpriteFrameByName("quarter");
}

TEST_F(TimelineTest, JumpsAndStepsFindTheirKeyFrames)
{
    struct Case
    {
        const char* what;
        bool jump;
        int frame;
        float x;
    };
    // Key frames 0, 10 and 30 at x = 0, 20 and 60, all tweening.
    for (const Case& c : {Case{"jump into 10..30", true, 15, 30}, Case{"jump onto a key frame", true, 10, 20},
                          Case{"jump past the end", true, 99, 60}, Case{"step into 10..30", false, 15, 30},
                          Case{"step into 0..10", false, 5, 10}, Case{"step past the end", false, 40, 60}}) {
        Node* node = Node::create();
        Timeline* timeline = positions({0, 10, 30}, node);
        if (c.jump) {
            timeline->gotoFrame(c.frame);
        } else {
            timeline->stepToFrame(0);
            timeline->stepToFrame(c.frame);
        }
        EXPECT_FLOAT_EQ(node->getPosition().x, c.x) << c.what;
    }

    // Before a first key frame at 10 no key frame is reached: none is entered and the node
    // keeps its place.
    Node* node = Node::create();
    node->setPosition(Vec2(-1, -1));
    Timeline* late = positions({10, 20}, node);
    for (Frame* frame : late->getFrames()) {
        frame->setTween(true);
    }
    late->gotoFrame(5);
    EXPECT_EQ(node->getPosition(), Vec2(-1, -1));
    late->stepToFrame(9);
    EXPECT_EQ(node->getPosition(), Vec2(-1, -1));
    late->stepToFrame(15);
    EXPECT_EQ(node->getPosition(), Vec2(30, 0));

    // Frames out of order (a file keeps its order) still end the scan.
    Timeline* shuffled = positions({0, 30, 10, 40}, node);
    shuffled->stepToFrame(0);
    shuffled->stepToFrame(20);
    shuffled->gotoFrame(20);
    Timeline::create()->gotoFrame(3);
    Timeline::create()->stepToFrame(3);
}

TEST_F(TimelineTest, PlaybackLoopsStopsAndKeepsItsRange)
{
    Node* node = nullptr;
    ActionTimeline* action = playing(&node);
    EXPECT_FALSE(action->isLoop());
    EXPECT_FALSE(action->isPlaying());
    action->gotoFrameAndPlay(0);
    EXPECT_TRUE(action->isLoop());
    for (int i = 1; i <= 60; ++i) {
        action->step(ActionTimeline::kFrameInterval);
        ASSERT_EQ(action->getCurrentFrame(), i) << i;
    }
    EXPECT_FLOAT_EQ(node->getPosition().x, 120);
    // The step past the end frame steps to that frame, then starts over at 0.
    action->step(ActionTimeline::kFrameInterval);
    EXPECT_EQ(action->getCurrentFrame(), 0);
    EXPECT_TRUE(action->isPlaying());
    EXPECT_FLOAT_EQ(node->getPosition().x, 0);

    action->gotoFrameAndPlay(10, 20, false);
    for (int i = 0; i < 30; ++i) {
        action->step(ActionTimeline::kFrameInterval);
    }
    EXPECT_FALSE(action->isPlaying());
    EXPECT_DOUBLE_EQ(action->getTime(), 20 * static_cast<double>(ActionTimeline::kFrameInterval));
    action->setCurrentFrame(15);
    EXPECT_EQ(action->getCurrentFrame(), 15);
    action->setCurrentFrame(25);
    EXPECT_EQ(action->getCurrentFrame(), 15);

    // The loop flag starts false: paused, resumed and run past the end, playback stops.
    ActionTimeline* fresh = ActionTimeline::create();
    fresh->setDuration(60);
    fresh->addTimeline(positions({0, 60}, nullptr));
    fresh->gotoFrameAndPause(55);
    fresh->resume();
    for (int i = 0; i < 10; ++i) {
        fresh->step(ActionTimeline::kFrameInterval);
    }
    EXPECT_FALSE(fresh->isPlaying());

    // Duration 0 stops every step.
    action->gotoFrameAndPlay(0, 60, true);
    action->setDuration(0);
    action->step(1.0f);
    EXPECT_EQ(action->getCurrentFrame(), 0);
    action->setDuration(60);

    // One copy of a timeline; a second one of the tag joins the entry.
    Timeline* first = action->getTimelines().at(0);
    action->addTimeline(first);
    EXPECT_EQ(action->getTimelines().size(), 1u);
    Timeline* second = positions({0}, nullptr);
    second->setActionTag(1);
    action->addTimeline(second);
    EXPECT_EQ(action->getTimelines().size(), 2u);
    action->removeTimeline(second);
    EXPECT_EQ(second->getActionTimeline(), nullptr);

    // A clone is not playing and has its own timelines.
    ActionTimeline* copy = action->clone();
    EXPECT_FALSE(copy->isPlaying());
    EXPECT_EQ(copy->getDuration(), 60);
    ASSERT_EQ(copy->getTimelines().size(), 1u);
    EXPECT_NE(copy->getTimelines().at(0), first);
    EXPECT_EQ(copy->getTimelines().at(0)->getFrames().size(), 2u);
}

TEST_F(TimelineTest, EventFramesCallTheHandlerWhichMayChangeTheAction)
{
    Node* node = nullptr;
    ActionTimeline* action = playing(&node);
    Timeline* events = Timeline::create();
    events->setActionTag(1);
    for (unsigned index : {10u, 20u}) {
        EventFrame* frame = EventFrame::create();
        frame->setFrameIndex(index);
        frame->setEvent(index == 10 ? "ten" : "twenty");
        events->addFrame(frame);
    }
    action->addTimeline(events);
    node->stopAllActions();
    node->runAction(action);
    // The jump to frame 0 reaches no event frame: the first is entered at 10.
    action->gotoFrameAndPlay(0, 60, false);
    std::vector<std::string> heard;
    action->setFrameEventCallFunc([&](Frame* frame) {
        auto* event = dynamic_cast<EventFrame*>(frame);
        heard.push_back(event ? event->getEvent() : "?");
        if (heard.size() == 2) {
            // Re-entering: the handler drops the timeline and its own callback.
            action->removeTimeline(events);
            action->clearFrameEventCallFunc();
        }
    });
    for (int i = 0; i < 70; ++i) {
        action->step(ActionTimeline::kFrameInterval);
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"ten", "twenty"}));
    EXPECT_EQ(action->getTimelines().size(), 1u);
    // Without an action timeline an event frame calls nothing.
    EventFrame::create()->onEnter(nullptr);
}

TEST_F(TimelineTest, NodeReaderDefaultsKindsAndBadFiles)
{
    writeSquare("plain.png", 8, 255, 255, 255);
    mkdir((dir + "/sub").c_str(), 0755);
    writeSquare("sub/plain.png", 4, 255, 255, 255);
    writeText("sub/child.json", document(R"({"classname": "Node", "options": {"visible": true}, "children": [
        {"classname": "Node", "options": {"visible": true, "tag": 50}}]})"));
    const std::string tree = R"({"classname": "Node", "options": {"tag": 1}, "children": [
        {"classname": "Node", "options": {"visible": true, "tag": 2, "colorR": 255, "colorG": 255, "colorB": 254,
          "actionTag": 7, "x": 3, "scaleX": 2, "ZOrder": 4, "anchorPointX": 0, "opacity": 9}},
        {"classname": "Node", "options": {"visible": true, "tag": 3, "colorR": 255, "colorG": 255, "colorB": 255}},
        {"classname": "Sprite", "options": {"visible": true, "tag": 4, "fileName": "plain.png", "flipX": true}},
        {"classname": "Sprite", "options": {"visible": true, "tag": 5, "fileName": "none.png"}},
        {"classname": "Particle", "options": {"visible": true, "tag": 6}},
        {"classname": "Particle", "options": {"visible": true, "tag": 7, "plistFile": "none.plist"}},
        {"classname": "Unknown", "options": {"tag": 8}, "children": [{"classname": "Node", "options": {"tag": 9}}]},
        {"options": {"tag": 10}},
        {"classname": "Panel", "options": {"classname": "Panel", "tag": 11, "actionTag": 12, "visible": true}},
        {"classname": "SubGraph", "options": {"visible": true, "tag": 13, "fileName": "sub/child.json"}},
        {"classname": "Sprite", "options": {"visible": true, "tag": 14, "fileName": "plain.png"}}]})";
    Node* root = loadTree("tree.json", document(tree, R"({"frameType": "ScaleFrame", "actionTag": 7,
        "frames": [{"frameIndex": 0}]}, {"frameType": "Bogus", "frames": []}, {"frames": []})"));
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->isVisible());
    Node* tinted = root->getChildByTag(2);
    ASSERT_NE(tinted, nullptr);
    EXPECT_TRUE(tinted->isVisible());
    EXPECT_EQ(tinted->getColor(), Color3B(255, 255, 254));
    EXPECT_EQ(tinted->getPosition(), Vec2(3, 0));
    EXPECT_EQ(tinted->getScaleX(), 2);
    EXPECT_EQ(tinted->getLocalZOrder(), 4);
    EXPECT_EQ(tinted->getAnchorPoint(), Vec2(0, 0.5f));
    EXPECT_EQ(tinted->getOpacity(), 9);
    auto* data = dynamic_cast<ActionTimelineData*>(tinted->getUserObject());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->getActionTag(), 7);
    Node* white = root->getChildByTag(3);
    ASSERT_NE(white, nullptr);
    white->setColor(Color3B(1, 2, 3));
    EXPECT_EQ(white->getColor(), Color3B(1, 2, 3));
    auto* sprite = dynamic_cast<Sprite*>(root->getChildByTag(4));
    ASSERT_NE(sprite, nullptr);
    EXPECT_TRUE(sprite->isFlippedX());
    EXPECT_EQ(sprite->getContentSize(), Size(8, 8));
    auto* empty = dynamic_cast<Sprite*>(root->getChildByTag(5));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getContentSize(), Size(0, 0));
    for (int left : {6, 7, 8, 9, 10}) {
        EXPECT_EQ(root->getChildByTag(left), nullptr) << left;
    }
    auto* panel = dynamic_cast<ui::Layout*>(root->getChildByTag(11));
    ASSERT_NE(panel, nullptr);
    auto* panelData = dynamic_cast<ActionTimelineData*>(panel->getUserObject());
    ASSERT_NE(panelData, nullptr);
    EXPECT_EQ(panelData->getActionTag(), 12);
    ASSERT_NE(root->getChildByTag(13), nullptr);
    EXPECT_NE(root->getChildByTag(13)->getChildByTag(50), nullptr);
    // Read after the nested file: its directory is the JSON path now.
    auto* later = dynamic_cast<Sprite*>(root->getChildByTag(14));
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->getContentSize(), Size(4, 4));
    EXPECT_EQ(NodeReader::getInstance()->getJsonPath(), "sub/");

    // The file's action: the unknown kinds left out, a scale frame without values scales to 0.
    ActionTimeline* action = ActionTimelineCache::getInstance()->createAction(dir + "/tree.json");
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->getTimelines().size(), 1u);
    // On the scene: its cleanup stops the action, which holds the tree through the manager.
    scene->addChild(root);
    root->runAction(action);
    action->gotoFrameAndPause(0);
    EXPECT_EQ(tinted->getScaleX(), 0);
    EXPECT_EQ(tinted->getScaleY(), 0);

    // Unparsable text and a root of another kind give null, and nothing is cached.
    for (const char* bad : {"{\"nodeTree\": ", "[1, 2]", "", "{\"nodeTree\": {\"classname\": \"Node\"}} x"}) {
        EXPECT_EQ(loadTree("bad.json", bad), nullptr) << bad;
        EXPECT_EQ(ActionTimelineCache::getInstance()->loadAnimationActionWithContent("bad.json", bad),
                  nullptr)
            << bad;
    }
    // A file naming itself, directly or through another, is left out up its chain only.
    writeText("a.json", document(R"({"classname": "Node", "options": {"tag": 1}, "children": [
        {"classname": "SubGraph", "options": {"tag": 2, "fileName": "b.json"}}]})"));
    writeText("b.json", document(R"({"classname": "Node", "options": {"tag": 3}, "children": [
        {"classname": "SubGraph", "options": {"tag": 4, "fileName": "a.json"}},
        {"classname": "Node", "options": {"tag": 5}}]})"));
    Node* a = NodeReader::getInstance()->createNode("a.json");
    ASSERT_NE(a, nullptr);
    Node* b = a->getChildByTag(2);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getChildByTag(4), nullptr);
    EXPECT_NE(b->getChildByTag(5), nullptr);
    // Read again after that, the file is whole again.
    EXPECT_NE(NodeReader::getInstance()->createNode("b.json")->getChildByTag(4), nullptr);
}

TEST_F(TimelineTest, CacheHandsOutIndependentClonesAndReadsOnce)
{
    const std::string tree = R"({"classname": "Node", "options": {"visible": true, "actionTag": 1}})";
    const std::string timelines =
        R"({"frameType": "PositionFrame", "actionTag": 1, "frames": [{"frameIndex": 0, "x": 5, "tween": true},
            {"frameIndex": 30, "x": 35}]}, {"frameType": "EventFrame", "actionTag": 1,
            "frames": [{"frameIndex": 10, "value": "ten"}]})";
    writeText("once.json", document(tree, timelines, 30));
    const std::string path = dir + "/once.json";
    Node* root = NodeReader::getInstance()->loadNodeWithFile(path);
    ASSERT_NE(root, nullptr);
    // The file changes on disk: the action comes from the first read.
    writeText("once.json", document(tree, "", 99));
    ActionTimelineCache* cache = ActionTimelineCache::getInstance();
    ActionTimeline* first = cache->createAction(path);
    ActionTimeline* second = cache->createAction(path);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->getDuration(), 30);
    EXPECT_EQ(first->getTimelines().size(), 2u);
    first->setDuration(5);
    first->getTimelines().at(0)->getFrames().at(0)->setFrameIndex(3);
    EXPECT_EQ(second->getDuration(), 30);
    EXPECT_EQ(second->getTimelines().at(0)->getFrames().at(0)->getFrameIndex(), 0u);
    ActionTimeline* cached = cache->loadAnimationActionWithFile(path);
    EXPECT_EQ(cached->getDuration(), 30);
    EXPECT_EQ(cache->loadAnimationActionWithContent(path, "ignored"), cached);
    cache->removeAction(path);
    EXPECT_EQ(cache->createAction(path)->getDuration(), 99);
    EXPECT_EQ(cache->createAction(dir + "/missing.json"), nullptr);
}

TEST_F(TimelineTest, PlayedFileShowsItsSpriteWhereItsFramesSay)
{
    writeSquare("white.png", 16, 255, 255, 255);
    const std::string tree = R"({"classname": "Node", "options": {"visible": true}, "children": [
        {"classname": "Sprite", "options": {"visible": true, "actionTag": 1, "fileName": "white.png"}}]})";
    const std::string timelines =
        R"({"frameType": "PositionFrame", "actionTag": 1, "frames": [
             {"frameIndex": 0, "x": 20, "y": 40, "tween": true}, {"frameIndex": 60, "x": 180, "y": 40}]},
           {"frameType": "ColorFrame", "actionTag": 1, "frames": [
             {"frameIndex": 0, "alpha": 255, "red": 255, "tween": true},
             {"frameIndex": 60, "alpha": 255, "blue": 255}]})";
    Node* root = loadTree("shown.json", document(tree, timelines));
    ASSERT_NE(root, nullptr);
    scene->addChild(root);
    ActionTimeline* action = ActionTimelineCache::getInstance()->createAction(dir + "/shown.json");
    ASSERT_NE(action, nullptr);
    root->runAction(action);
    action->gotoFrameAndPlay(30, 60, false);
    const auto pixels = drawFrame();
    // Frame 30 or 31: the sprite near x = 100, tinted halfway from red to blue.
    const Pixel middle = at(pixels, 100, 40);
    EXPECT_NEAR(middle[0], 127, 6);
    EXPECT_EQ(middle[1], 0);
    EXPECT_NEAR(middle[2], 127, 6);
    EXPECT_EQ(at(pixels, 20, 40), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(at(pixels, 180, 40), (Pixel{0, 0, 0, 255}));
    for (int i = 0; i < 40; ++i) {
        director->mainLoop();
    }
    const auto end = drawFrame();
    EXPECT_EQ(at(end, 180, 40), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(at(end, 100, 40), (Pixel{0, 0, 0, 255}));
}

TEST_F(TimelineTest, ToolWritesEveryFrameKindAndTheDemoLoads)
{
    const std::string out = dir + "/tool";
    const std::string command = std::string(LYRA_PYTHON3) + " " + LYRA_TIMELINE_TOOL + " '" + out + "' ''";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    FileUtils::getInstance()->addSearchPath(out + "/", true);
    Node* root = NodeReader::getInstance()->createNode(out + "/demo.json");
    ASSERT_NE(root, nullptr);
    // Square, dot, nested file and panel; the particle without a file is left out.
    EXPECT_EQ(root->getChildrenCount(), 4);
    EXPECT_EQ(root->getChildByTag(14), nullptr);
    ActionTimeline* action = ActionTimelineCache::getInstance()->createAction(out + "/demo.json");
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->getTimelines().size(), 12u);
    std::vector<std::string> events;
    scene->addChild(root);
    root->runAction(action);
    action->gotoFrameAndPlay(0, false);
    action->setFrameEventCallFunc(
        [&](Frame* frame) { events.push_back(static_cast<EventFrame*>(frame)->getEvent()); });
    for (int i = 0; i < 61; ++i) {
        action->step(ActionTimeline::kFrameInterval);
    }
    // "halfway" at frame 10, "done" once at the last key frame.
    EXPECT_EQ(events, (std::vector<std::string>{"halfway", "done"}));
    EXPECT_FLOAT_EQ(root->getChildByTag(11)->getPosition().x, 400);
    // The file that names itself keeps its other child only.
    Node* self = NodeReader::getInstance()->createNode(out + "/self.json");
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->getChildByTag(41), nullptr);
    EXPECT_NE(self->getChildByTag(42), nullptr);
}

} // namespace
} // namespace lyra::test
