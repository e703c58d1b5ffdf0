// Scene files read into node trees with components: both forms (JSON and the binary twin that
// tools/lsb-pack makes of it), the two attach modes, what the components do once attached,
// the trigger section handed to the script engine or built natively, and bad input of every
// kind left out while reading goes on.
#include "studio/StudioTestSupport.h"

#include "audio/AudioFixtures.h"

#include <algorithm>
#include <functional>

#include "2d/particles/ParticleSystemQuad.h"
#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "audio/SimpleAudioEngine.h"
#include "audio/linux/CDAudioSession.h"
#include "base/EventCustom.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerCustom.h"
#include "base/Log.h"
#include "base/ObjectFactory.h"
#include "editor-support/armature/Armature.h"
#include "editor-support/armature/ArmatureAnimation.h"
#include "editor-support/armature/ArmatureDataManager.h"
#include "editor-support/scene/ComAttribute.h"
#include "editor-support/scene/ComAudio.h"
#include "editor-support/scene/ComController.h"
#include "editor-support/scene/ComRender.h"
#include "editor-support/scene/SceneReader.h"
#include "editor-support/scene/TriggerMng.h"
#include "editor-support/scene/TriggerObj.h"
#include "platform/FileUtils.h"
#include "ui/UIWidget.h"

using lystudio::ComAttribute;
using lystudio::ComAudio;
using lystudio::ComController;
using lystudio::ComRender;
using lystudio::SceneReader;
using lystudio::TriggerMng;
using Mode = lystudio::SceneReader::AttachComponentType;

namespace lyra::test {
namespace {

// Scene documents in the exporter's member order, which the binary form reads by position:
// root objects at 11, triggers at 13, components at 15; a child's class at 1, its objects at
// 12 and components at 13; a component's class at 1, name at 2, file data at 4 (3 for
// attribute components), loop at 5, selected action at 6.
std::string fileData(const std::string& path, const std::string& plist = "", int type = 0)
{
    // The pieces are joined as plain text with no escaping, so a path holding a quote or a
    // backslash would break the JSON. fileData("dot", "sheet.plist", 1) gives {"path": "dot",
    // "plistFile": "sheet.plist", "resourceType": 1}.
    return R"({"path": ")" + path + R"(", "plistFile": ")" + plist + R"(", "resourceType": )" +
           std::to_string(type) + "}";
}

// Takes data as finished JSON, normally from fileData, and puts it in unquoted. The member order
// carries meaning: __type 0, classname 1, name 2, enabled 3, fileData 4, loop 5,
// selectedactionname 6. The empty selectedactionname is searched for by its exact spelling in the
// armature test, so its spacing must not change.
std::string component(const std::string& cls, const std::string& name, const std::string& data, int loop = 0)
{
    return R"({"__type": "Component", "classname": ")" + cls + R"(", "name": ")" + name +
           R"(", "enabled": 1, "fileData": )" + data + R"(, "loop": )" + std::to_string(loop) +
           R"(, "selectedactionname": ""})";
}

// Has no "enabled" member, so its fileData falls at position 3 instead of 4, where the binary
// reader expects it for attribute components. Adding a member before fileData would shift it.
std::string attribute(const std::string& name, const std::string& path)
{
    return R"({"__type": "ComAttribute", "classname": "LYComAttribute", "name": ")" + name +
           R"(", "fileData": )" + fileData(path) + "}";
}

// The properties shared by the root and its objects, preset to values that leave a node where it
// is. A test sets just the members it is about.
struct Props
{
    float x = 0, y = 0;
    // Visibility is an int because the file holds 1 or 0, not true or false. The tag of -1 equals
    // the one an object gets when its file gives none, which lets tests find the root with
    // getNodeByTag(-1).
    int visible = 1, tag = -1, z = 0;
    float sx = 1, sy = 1, rot = 0;
};

// Gives eight members without braces or a trailing comma, to be set between "classname" and
// whatever follows. With name at 0 and classname at 1, they take positions 2 (x) to 9 (rotation).
std::string props(const Props& p)
{
    // A stream writes six significant digits by default, so a longer fraction is rounded here. A
    // test that needs more digits has to edit the finished text.
    std::ostringstream out;
    out << R"("x": )" << p.x << R"(, "y": )" << p.y << R"(, "visible": )" << p.visible << R"(, "objecttag": )"
        << p.tag << R"(, "zorder": )" << p.z << R"(, "scalex": )" << p.sx << R"(, "scaley": )" << p.sy
        << R"(, "rotation": )" << p.rot;
    return out.str();
}

// The components and children arguments are comma-joined JSON objects without brackets, and an
// empty string gives an empty list. After rotation at 9 come layerType 10, __id 11, gameobjects 12
// and components 13, so both filler members are needed to keep the lists at their positions.
std::string child(const std::string& name, const Props& p, const std::string& components,
                  const std::string& children = "", const std::string& cls = "LYNode")
{
    return R"({"name": ")" + name + R"(", "classname": ")" + cls + R"(", )" + props(p) +
           R"(, "layerType": 0, "__id": 1, "gameobjects": [)" + children + R"(], "components": [)" +
           components + "]}";
}

// Components are the first argument but the last member written. After rotation at 9 come
// CanvasSize 10, gameobjects 11, Version 12, Triggers 13, dataitemversion 14 and components 15.
// Objects therefore sit one place earlier here than in a child, which has both layerType and __id
// before them.
std::string root(const std::string& components, const std::string& children, const std::string& triggers = "",
                 const std::string& cls = "LYNode", const Props& p = Props())
{
    return R"({"name": "scene", "classname": ")" + cls + R"(", )" + props(p) +
           R"(, "CanvasSize": {"_width": 960, "_height": 640}, "gameobjects": [)" + children +
           R"(], "Version": "1.0.0.0", "Triggers": [)" + triggers +
           R"(], "dataitemversion": 1, "components": [)" + components + "]}";
}

// Gives each test a directory of small images and an attribute file, a record of the log, and
// loading through the shared SceneReader. What it changes outside itself (log sink, search paths,
// singletons) is undone in TearDown.
class SceneReaderTest : public StudioTest
{
protected:
    void SetUp() override
    {
        StudioTest::SetUp();
        writeSquare("red.png", 20, 255, 0, 0);
        writeSquare("green.png", 20, 0, 255, 0);
        writeText("stats.json", R"({"hp": 9, "mp": 3, "name": "bob", "brave": true, "gone": null})");
        // The sink writes into this fixture's own vector through the captured pointer, so it must
        // be taken off before the fixture is destroyed.
        setLogSink([this](const char* line) { logged.emplace_back(line); });
        // Scene files name their resources relative to the search path, as the game's do.
        searchPaths = FileUtils::getInstance()->getSearchPaths();
        // The list saved on the line before does not yet have dir added by this call, so putting
        // it back in TearDown also undoes the addition.
        FileUtils::getInstance()->addSearchPath(dir, true);
    }
    void TearDown() override
    {
        // Taken off first, so that lines logged by the rest of the tear-down no longer reach the
        // fixture.
        setLogSink(nullptr);
        FileUtils::getInstance()->setSearchPaths(searchPaths);
        // These singletons outlive a test. Without dropping them, nodes known by tag, armature
        // data and sprite frames would carry over: several tests name their frame "dot", and one
        // could find the frame of another's sheet.
        SceneReader::destroyInstance();
        lystudio::ArmatureDataManager::destroyInstance();
        SpriteFrameCache::destroyInstance();
        StudioTest::TearDown();
    }

    // Both forms of a scene: the JSON file and its binary twin.
    std::vector<std::string> both(const std::string& stem, const std::string& json)
    {
        // The JSON path comes first and the binary one second, and callers rely on it: in loops by
        // index, i == 1 means the binary form. Both files lie in dir under the same stem, so stems
        // must differ within a test.
        const std::string jsonPath = writeText(stem + ".json", json);
        return {jsonPath, pack(jsonPath, dir + "/" + stem + ".lsb")};
    }

    // Goes through getInstance each time, so loads within a test share one reader and what it
    // remembers, such as the nodes of the last scene. The tests don't release the node they get.
    Node* load(const std::string& file, Mode mode = Mode::EMPTY_NODE)
    {
        return SceneReader::getInstance()->createNodeWithSceneFile(file, mode);
    }

    // Matches any part of any line kept since the last logged.clear(). To tie a line to one load,
    // clear the log just before that load.
    bool loggedLine(const std::string& text) const
    {
        for (const std::string& line : logged) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Filled by the sink that SetUp installs, and grows until a test clears it.
    std::vector<std::string> logged;
    // The list as it was before SetUp changed it.
    std::vector<std::string> searchPaths;
};

// Loads one scene in both forms and both modes. Empty-node mode gives a plain node with a
// ComRender whose sprite hangs below it, while render-node mode makes the sprite itself the child
// of the root.
TEST_F(SceneReaderTest, AttachModesGiveTheRenderNodeOrAnEmptyNodeHoldingIt)
{
    // The values differ from the defaults and from each other, so a property read from its
    // neighbour's place, such as scalex for scaley, shows up.
    Props hero;
    hero.x = 30;
    hero.y = 40;
    hero.tag = 5;
    hero.z = 3;
    hero.sx = 2;
    hero.sy = 0.5f;
    hero.rot = 45;
    // The root gets one render component and one attribute component, because the reader treats
    // them differently there: the attribute is kept and the sprite is left out.
    const std::string scene = root(
        component("LYSprite", "rootSprite", fileData("red.png")) + ", " + attribute("stats", "stats.json"),
        child("hero", hero, component("LYSprite", "heroSprite", fileData("red.png"))));
    for (const std::string& file : both("modes", scene)) {
        SCOPED_TRACE(file);
        Node* empty = load(file, Mode::EMPTY_NODE);
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->getComponent("rootSprite"), nullptr) << "the root never holds a render component";
        // The one child is the hero object. A node for rootSprite would make it two.
        EXPECT_EQ(empty->getChildrenCount(), 1) << "nor its node";
        ASSERT_NE(dynamic_cast<ComAttribute*>(empty->getComponent("stats")), nullptr);
        Node* holder = empty->getChildren().at(0);
        EXPECT_EQ(dynamic_cast<Sprite*>(holder), nullptr) << "an empty node";
        auto* render = dynamic_cast<ComRender*>(holder->getComponent("heroSprite"));
        ASSERT_NE(render, nullptr);
        ASSERT_NE(dynamic_cast<Sprite*>(render->getNode()), nullptr);
        EXPECT_EQ(render->getNode()->getParent(), holder) << "the sprite is the holder's child once attached";
        EXPECT_EQ(holder->getTag(), 5);
        EXPECT_EQ(holder->getPosition(), Vec2(30, 40));
        EXPECT_EQ(holder->getLocalZOrder(), 3);
        EXPECT_FLOAT_EQ(holder->getScaleX(), 2.0f);
        EXPECT_FLOAT_EQ(holder->getScaleY(), 0.5f);
        EXPECT_FLOAT_EQ(holder->getRotation(), 45.0f);

        Node* direct = load(file, Mode::RENDER_NODE);
        ASSERT_NE(direct, nullptr);
        EXPECT_EQ(direct->getComponent("rootSprite"), nullptr);
        ASSERT_EQ(direct->getChildrenCount(), 1);
        Node* sprite = direct->getChildren().at(0);
        EXPECT_NE(dynamic_cast<Sprite*>(sprite), nullptr) << "the sprite itself";
        EXPECT_EQ(sprite->getComponent("heroSprite"), nullptr) << "no render component";
        // With no holder in between, the object's tag and position are set on the sprite itself.
        EXPECT_EQ(sprite->getTag(), 5);
        EXPECT_EQ(sprite->getPosition(), Vec2(30, 40));
        // The empty-node load just before also had an object with tag 5. Getting the sprite back
        // shows that a new load replaces the nodes known by tag.
        EXPECT_EQ(SceneReader::getInstance()->getNodeByTag(5), sprite);
        EXPECT_EQ(SceneReader::getInstance()->getAttachComponentType(), Mode::EMPTY_NODE)
            << "a load does not store its mode";
        // The value 7 is neither of the two modes used here. The child has a "heroSprite"
        // component in empty-node mode alone, so finding it tells which way the load went.
        EXPECT_EQ(load(file, static_cast<Mode>(7))->getChildren().at(0)->getComponent("heroSprite") !=
                      nullptr,
                  true)
            << "any other mode reads as empty-node mode";
    }
}

// Draws a loaded scene and reads back pixels at the positions given in the file, in both modes and
// both forms, so that placement and visibility are checked on the screen and not just on the
// nodes.
TEST_F(SceneReaderTest, ALoadedSceneDrawsItsSpritesWhereTheFileSays)
{
    Props left;
    left.x = 40;
    left.y = 50;
    Props right;
    right.x = 150;
    right.y = 100;
    right.visible = 1;
    Props hidden;
    hidden.x = 100;
    hidden.y = 130;
    hidden.visible = 0;
    const std::string scene =
        root("", child("left", left, component("LYSprite", "s", fileData("red.png"))) + ", " +
                     child("right", right, component("LYSprite", "s", fileData("green.png"))) + ", " +
                     child("hidden", hidden, component("LYSprite", "s", fileData("red.png"))));
    for (const std::string& file : both("pixels", scene)) {
        SCOPED_TRACE(file);
        for (Mode mode : {Mode::EMPTY_NODE, Mode::RENDER_NODE}) {
            Node* node = load(file, mode);
            ASSERT_NE(node, nullptr);
            // The node must hang in the running scene to be part of the frame drawn next.
            director->getRunningScene()->addChild(node);
            const auto pixels = drawFrame();
            EXPECT_EQ(at(pixels, 40, 50), (Pixel{255, 0, 0, 255}));
            EXPECT_EQ(at(pixels, 150, 100), (Pixel{0, 255, 0, 255}));
            // The hidden object has the same red image as the left one, so ignoring its visible
            // value of 0 would show red here instead of the black background.
            EXPECT_EQ(at(pixels, 100, 130), (Pixel{0, 0, 0, 255})) << "hidden object";
            // A point away from all three objects, to show the background itself is black.
            EXPECT_EQ(at(pixels, 100, 80), (Pixel{0, 0, 0, 255}));
            // Without this the next round would draw over the sprites of this one, and the pixel
            // checks could pass even if the new load drew nothing.
            node->removeFromParent();
        }
    }
}

TEST_F(SceneReaderTest, ExtensionsPickTheFormAndOthersAreRefused)
{
    const std::string json = root("", child("a", Props(), ""));
    // Upper and lower case are mixed in the extension on purpose: it still has to pick the JSON
    // form.
    writeText("mixed.Json", json);
    EXPECT_NE(load(dir + "/mixed.Json"), nullptr);
    for (const std::string& name : {dir + "/scene", dir + "/scene.xml"}) {
        // Cleared for each name, so that the line looked for comes from this load.
        logged.clear();
        EXPECT_EQ(load(name), nullptr);
        EXPECT_TRUE(loggedLine("read file [" + name + "] error!")) << name;
    }
    EXPECT_STREQ(SceneReader::sceneReaderVersion(), "1.0.0.0");
}

// With a script engine set, the reader passes the whole trigger list on as one JSON text and
// builds no trigger objects itself. The text must come out the same whatever the spacing of the
// file.
TEST_F(SceneReaderTest, TriggersGoToTheScriptEngineAsCompactJson)
{
    // Written with spaces and a line break that the expected text below does not have. A match
    // therefore shows the list was written anew and not cut out of the file.
    const std::string triggers =
        R"({"id": 1, "conditions": [{"classname": "Near", "dataitems": [{"key": "d", "value": 3}]}], "actions": [], "events": [{"id": 4}]},
           {"id": 2, "conditions": [], "actions": [{"classname": "Say", "dataitems": [{"key": "text", "value": "hi"}]}], "events": []})";
    const std::string compact =
        R"([{"id":1,"conditions":[{"classname":"Near","dataitems":[{"key":"d","value":3}]}],"actions":[],"events":[{"id":4}]},)"
        R"({"id":2,"conditions":[],"actions":[{"classname":"Say","dataitems":[{"key":"text","value":"hi"}]}],"events":[]}])";
    const std::string jsonPath = writeText("triggers.json", root("", "", triggers));
    ASSERT_NE(load(jsonPath), nullptr);
    ASSERT_EQ(scriptLog().configs.size(), 1u);
    EXPECT_EQ(scriptLog().configs[0].first, 1);
    EXPECT_EQ(scriptLog().configs[0].second, compact);
    EXPECT_EQ(TriggerMng::getInstance()->getTriggerCount(), 0u) << "nothing built natively";

    // The binary form is rebuilt as JSON: numbers that are whole become integers, other
    // numbers stay numbers (null beyond the float range, which JSON cannot write), texts stay
    // texts, and events keep only elements led by "id".
    const std::string typed =
        R"({"id": 7, "conditions": [{"classname": "Near", "dataitems": [{"key": "a", "value": 3}, {"key": "b", "value": 3.5}, {"key": "c", "value": "3"}, {"key": "d", "value": 1e39}]}],
            "actions": [{"classname": "Say", "dataitems": []}], "other": 1,
            "events": [{"id": 4}, {"name": "x", "id": 5}, {"id": 9}]})";
    const std::string lsb = pack(writeText("typed.json", root("", "", typed)), dir + "/typed.lsb");
    ASSERT_NE(load(lsb), nullptr);
    // The first entry is from the JSON load above, so this load's text is the second.
    ASSERT_EQ(scriptLog().configs.size(), 2u);
    EXPECT_EQ(
        scriptLog().configs[1].second,
        R"([{"id":7,"conditions":[{"classname":"Near","dataitems":[{"key":"a","value":3},{"key":"b","value":3.5},)"
        R"({"key":"c","value":"3"},{"key":"d","value":null}]}],"actions":[{"classname":"Say","dataitems":[]}],"events":[{"id":4},{"id":9}]}])");

    // No triggers: no call, in either form.
    for (const std::string& file : both("none", root("", ""))) {
        ASSERT_NE(load(file), nullptr);
    }
    // Still the two calls from above: an empty list is not handed over as "[]".
    EXPECT_EQ(scriptLog().configs.size(), 2u);
}

// Puts each bad file after a good load and looks at three things: null is returned, the scripts
// get no call, and the nodes of the good scene can no longer be found by tag.
TEST_F(SceneReaderTest, BadFilesGiveNullAndNoTriggers)
{
    const std::string triggers = R"({"id": 1, "conditions": [], "actions": [], "events": []})";
    const std::string good =
        pack(writeText("good.json", root("", child("a", Props(), ""), triggers)), dir + "/good.lsb");
    // Half of a well-formed binary file, so its beginning is right and its data ends too early.
    std::string truncated;
    {
        std::ifstream in(good, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        truncated = all.str().substr(0, all.str().size() / 2);
    }
    writeText("truncated.lsb", truncated);
    // The same half with its first byte set to zero, which spoils the beginning as well.
    std::string zeroFirst = truncated;
    zeroFirst[0] = '\0';
    writeText("zero.lsb", zeroFirst);
    writeText("empty.lsb", "");
    writeText("garbage.lsb", std::string(200, 'x'));
    // Packs into a well-formed file whose root has no members, so there is no class name to
    // accept.
    pack(writeText("noroot.json", "{}"), dir + "/noroot.lsb");
    // The first 80 characters end inside the member name "objecttag", so the JSON text breaks off
    // in the middle of a string.
    writeText("broken.json", root("", "", triggers).substr(0, 80));
    writeText("null.json", "null");
    // The scene inside the list is a good one with a trigger. Only the outer shape is wrong, so a
    // reader that looked into the list would be caught by the trigger count.
    writeText("list.json", "[" + root("", "", triggers) + "]");
    // The two "missing" files are never written. They cover a path of each form with nothing
    // behind it.
    const char* const files[] = {"truncated.lsb", "zero.lsb",    "empty.lsb", "garbage.lsb", "noroot.lsb",
                                 "missing.lsb",   "broken.json", "null.json", "list.json",   "missing.json"};
    for (const char* name : files) {
        // Loaded anew in each round, so there is a root with tag -1 to lose. Otherwise the last
        // check would pass after the first bad file without showing anything.
        ASSERT_NE(load(good), nullptr);
        EXPECT_NE(SceneReader::getInstance()->getNodeByTag(-1), nullptr);
        // Taken after the good load, which itself hands its trigger to the scripts and raises the
        // count by one.
        const std::size_t calls = scriptLog().configs.size();
        EXPECT_EQ(load(dir + "/" + name), nullptr) << name;
        EXPECT_EQ(scriptLog().configs.size(), calls) << name << ": no triggers";
        EXPECT_EQ(SceneReader::getInstance()->getNodeByTag(-1), nullptr) << name << ": the last root is gone";
    }

    // A root of another class gives no node, but its triggers still reach the scripts.
    const std::size_t calls = scriptLog().configs.size();
    // The one case here where null does not mean the scripts were left alone: the JSON is sound
    // and just the root's class is refused.
    EXPECT_EQ(load(writeText("layer.json", root("", "", triggers, "LYLayer"))), nullptr);
    EXPECT_EQ(scriptLog().configs.size(), calls + 1);
}

// The page's scene as it shows it (members in the page's order): read from JSON, and from
// the binary twin lsb-pack writes with --scene (the exporter's order the binary reader takes by
// position); the twin of the page's order without --scene is said to be read in part.
TEST_F(SceneReaderTest, ThePagesSceneReadsInBothFormsAndItsComponentsKeepTheirNames)
{
    writeSquare("crate.png", 20, 255, 0, 0);
    writeText("crate.json", R"({"weight": 12, "label": "wood"})");
    // The list places its source at (50, 40), away from zero, so that the position check further
    // down can tell whether it was overridden.
    writeText("spark.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>maxParticles</key><integer>10</integer><key>duration</key><real>-1</real>
<key>sourcePositionx</key><real>50</real><key>sourcePositiony</key><real>40</real>
<key>particleLifespan</key><real>1</real><key>emitterType</key><integer>0</integer>
<key>startParticleSize</key><real>4</real><key>textureFileName</key><string>red.png</string></dict></plist>)");
    // Leaves out many members the exporter writes, such as visible, zorder, scalex and Triggers.
    // The root has five members: classname 0, name 1, objecttag 2, components 3, gameobjects 4.
    const std::string page = R"({
  "classname": "LYNode",
  "name": "level",
  "objecttag": 1,
  "components": [
    {"classname": "LYSprite", "name": "backdrop",
     "fileData": {"path": "crate.png", "plistFile": "", "resourceType": 0}}
  ],
  "gameobjects": [
    {
      "classname": "LYNode",
      "name": "crate",
      "x": 100, "y": 60,
      "objecttag": 10,
      "components": [
        {"classname": "LYSprite", "name": "look",
         "fileData": {"path": "crate.png", "plistFile": "", "resourceType": 0}},
        {"classname": "LYComAttribute", "name": "stats",
         "fileData": {"path": "crate.json", "plistFile": "", "resourceType": 0}},
        {"classname": "LYComController", "name": "brain",
         "fileData": {"path": "", "plistFile": "", "resourceType": 0}}
      ],
      "gameobjects": []
    },
    {
      "classname": "LYNode",
      "name": "fire",
      "objecttag": 11,
      "components": [
        {"classname": "LYSprite", "name": "first",
         "fileData": {"path": "crate.png", "plistFile": "", "resourceType": 0}},
        {"classname": "LYParticleSystemQuad", "name": "sparks",
         "fileData": {"path": "spark.plist", "plistFile": "", "resourceType": 0}}
      ],
      "gameobjects": []
    }
  ]
})";
    const std::string json = writeText("level.json", page);
    // Packed with the members in the order written above, which is not the order the binary reader
    // counts on.
    const std::string asWritten = pack(json, dir + "/level_as_written.lsb");
    // The last argument asks for the exporter's order, so each list ends up at the position the
    // reader takes it from.
    const std::string exported = pack(json, dir + "/level.lsb", false, true);
    for (const std::string& file : {json, exported}) {
        SCOPED_TRACE(file);
        logged.clear();
        Node* level = load(file);
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level->getTag(), 1);
        EXPECT_EQ(level->getComponent("backdrop"), nullptr) << "the root's render component is left out";
        Node* crate = level->getChildByTag(10);
        ASSERT_NE(crate, nullptr);
        EXPECT_EQ(crate->getPosition(), Vec2(100, 60));
        auto* stats = dynamic_cast<ComAttribute*>(crate->getComponent("stats"));
        ASSERT_NE(stats, nullptr);
        // The number is in crate.json, so this also shows that the component found its file
        // through the path in the scene.
        EXPECT_EQ(stats->getInt("weight", 0), 12);
        EXPECT_NE(dynamic_cast<ComRender*>(crate->getComponent("look")), nullptr);
        EXPECT_NE(dynamic_cast<ComController*>(crate->getComponent("brain")), nullptr)
            << "a controller is found by the name the file gives it";
        // The class name must not work as a name when the file gives another.
        EXPECT_EQ(crate->getComponent("LYComController"), nullptr);
        Node* fire = level->getChildByTag(11);
        ASSERT_NE(fire, nullptr);
        // This object lists a sprite and then a particle system, and the later one takes the place
        // of the earlier.
        EXPECT_EQ(fire->getComponent("first"), nullptr) << "an object keeps one render component, its last";
        auto* sparks = dynamic_cast<ComRender*>(fire->getComponent("sparks"));
        ASSERT_NE(sparks, nullptr);
        auto* particles = dynamic_cast<ParticleSystemQuad*>(sparks->getNode());
        ASSERT_NE(particles, nullptr);
        EXPECT_EQ(particles->getPosition(), Vec2::ZERO) << "a particle system is placed at its object, not its list's source";
        EXPECT_FALSE(loggedLine("file read in part")) << "read whole";
    }
    logged.clear();
    // Position 11 does not exist in a root of five members, so no objects are found. The load
    // still succeeds with a bare root, which is why the log line matters: the return value alone
    // does not tell the two cases apart.
    Node* level = load(asWritten);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->getChildrenCount(), 0) << "the objects are not where the binary reader takes them";
    EXPECT_TRUE(loggedLine("file read in part: " + asWritten + " (its root's member 11 is missing, not \"gameobjects\""))
        << (logged.empty() ? std::string() : logged.back());
}

// A file the reader refuses is said once in a line naming it and what was wrong.
TEST_F(SceneReaderTest, RefusedFilesAreSaidWithWhatWasWrong)
{
    const std::string good = writeText("whole.json", root("", child("a", Props(), "")));
    // The same text as the good file. The first case cuts it in half, so the cut is the only thing
    // wrong with it.
    std::string text = root("", child("a", Props(), ""));
    // One refused file: the name it is written under, its contents, and the reason that must
    // follow the path in the log line. The names must differ, since a path already reported is not
    // reported again on its next load.
    struct Case
    {
        std::string file;
        std::string contents;
        std::string said;
    } cases[] = {
        {"refused_cut.json", text.substr(0, text.size() / 2), "(the JSON does not parse ("},
        {"refused_list.json", "[1]", "(its JSON is not an object)"},
        {"refused_layer.json", root("", "", "", "LYLayer"), "(its root's classname is not \"LYNode\")"},
        {"refused_nothing.lsb", "", "(the file is empty)"},
        {"refused_words.lsb", std::string(200, 'x'), "(it is not an editor container, or one cut short)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = writeText(c.file, c.contents);
        // The same path is loaded twice. Both loads give null, but the second must be silent, so a
        // game that retries a bad file does not fill the log.
        for (int round = 0; round < 2; ++round) {
            logged.clear();
            EXPECT_EQ(load(path), nullptr);
            // Counted instead of searched with loggedLine, because a line written twice in the
            // first round is also wrong.
            std::size_t said = 0;
            for (const std::string& line : logged) {
                said += line.find("file not read: " + path + " " + c.said) != std::string::npos ? 1 : 0;
            }
            EXPECT_EQ(said, round == 0 ? 1u : 0u) << "said once";
        }
    }
    // Refusing the files above does not keep the reader from reading a good one.
    EXPECT_NE(load(good), nullptr);
}

TEST_F(SceneReaderTest, PositionalMembersThatAreMissingReadAsAbsent)
{
    // Objects and components shorter than the exporter's layout: nothing is read past their
    // last member, and what they hold is still used where its position exists.
    const std::string shortScene =
        R"({"name": "s", "classname": "LYNode", "x": 12, "gameobjects": [{"name": "c", "classname": "LYNode", "x": 5}],)"
        R"( "y": 7})";
    // The root here has name 0, classname 1, x 2, gameobjects 3 and y 4, so nothing is at position
    // 11 and the child is not seen. Both x and y still arrive, though y follows the list, because
    // they are not taken by position.
    const std::string lsb = pack(writeText("short.json", shortScene), dir + "/short.lsb");
    Node* node = load(lsb);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getPosition(), Vec2(12, 7));
    EXPECT_EQ(node->getChildrenCount(), 0) << "no member at position 11";

    // Three components too short for the layout: one with a class but no name or file data, one
    // without even a class at position 1, and one whose member at position 1 is the number 2. None
    // may stop the scene from loading.
    const std::string shortComponent = root(
        R"({"__type": "C", "classname": "LYComAttribute"}, {"__type": "C"}, {"x": 1, "y": 2, "z": 3})", "");
    ASSERT_NE(load(pack(writeText("shortcom.json", shortComponent), dir + "/shortcom.lsb")), nullptr);
}

// Puts six components on one object, of which some must fail, and follows them through the
// selector callback, which is called for each entry whether or not a component came of it.
TEST_F(SceneReaderTest, BadComponentsAreLeftOutAndReadingGoesOn)
{
    // One pair per callback: the component, null if none was made, and whether a data record came
    // with it.
    std::vector<std::pair<Ref*, bool>> seen;
    // The callback refers to the local vector, so it has to be unset before this test returns.
    SceneReader::getInstance()->setTarget(
        [&](Ref* com, void* data) { seen.emplace_back(com, data != nullptr); });
    // In order: an unknown class, "LYScene", a sprite whose image is not there, a good attribute
    // component, and two controllers with the same name. The indexes into seen below follow this
    // order.
    const std::string components = component("LYWhatever", "odd", fileData("red.png")) + ", " +
                                   component("LYScene", "scene", fileData("red.png")) + ", " +
                                   component("LYSprite", "bad", fileData("red.jpg")) + ", " +
                                   attribute("stats", "stats.json") + ", " +
                                   component("LYComController", "control", fileData("")) + ", " +
                                   component("LYComController", "control", fileData(""));
    const std::vector<std::string> files = both("badcoms", root("", child("a", Props(), components)));
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        // The same callback serves both forms, so the six entries of the first must not be counted
        // with the second.
        seen.clear();
        Node* node = load(files[i]);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(std::find(asserts().begin(), asserts().end(), "Unregistered Component!"), asserts().end())
            << "said in the file's line, not raised";
        EXPECT_TRUE(loggedLine("file read in part: " + files[i]));
        Node* a = node->getChildren().at(0);
        EXPECT_NE(a->getComponent("stats"), nullptr) << "later components still read";
        EXPECT_EQ(a->getComponent("bad"), nullptr) << "a failed serialize is not attached";
        EXPECT_NE(a->getComponent("control"), nullptr) << "the first of two with one name (the file's)";
        EXPECT_EQ(a->getComponent("LYComController"), nullptr) << "a controller takes the file's name";
        ASSERT_EQ(seen.size(), 6u) << "one selector call per entry";
        EXPECT_EQ(seen[0].first, nullptr);
        EXPECT_EQ(seen[1].first, nullptr) << "\"Scene\" is no registered component";
        // Index 1 is the binary file. For the JSON file the data argument is null.
        EXPECT_EQ(seen[2].second, i == 1) << "the record reaches the selector for binary files";
        EXPECT_NE(seen[3].first, nullptr);
    }
    // Unset here, as the vector the callback writes to ends with this test while the reader lives
    // on until TearDown.
    SceneReader::getInstance()->setTarget(nullptr);

    // A null entry ends a JSON object's components.
    const std::string withNull =
        root("", child("b", Props(),
                       attribute("one", "stats.json") + ", null, " + attribute("two", "stats.json")));
    Node* node = load(writeText("withnull.json", withNull));
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->getChildren().at(0)->getComponent("one"), nullptr);
    EXPECT_EQ(node->getChildren().at(0)->getComponent("two"), nullptr);
}

TEST_F(SceneReaderTest, ObjectsOfAnotherClassAreAbsentAndTagsDefault)
{
    // The first object has no tag and holds one with tag 4. Then come an object of another class,
    // a null, and one more object that is never reached because the null ends the list. That
    // leaves the root with one child.
    const std::string json =
        R"({"classname": "LYNode", "gameobjects": [{"classname": "LYNode", "gameobjects": [)"
        R"({"classname": "LYNode", "objecttag": 4}]}, {"classname": "LYSprite"}, null,)"
        R"( {"classname": "LYNode", "objecttag": 4}]})";
    Node* node = load(writeText("tags.json", json));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->getChildrenCount(), 1) << "another class is absent; a null entry ends the list";
    // The root and its first child both have the default tag -1, and the search meets the root
    // first.
    EXPECT_EQ(SceneReader::getInstance()->getNodeByTag(-1), node) << "the default tag, the root first";
    Node* deep = SceneReader::getInstance()->getNodeByTag(4);
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(deep->getParent(), node->getChildren().at(0)) << "depth first";
    EXPECT_EQ(SceneReader::getInstance()->getNodeByTag(99), nullptr);
    // The file says nothing about visibility, and a missing value must read as visible, not as 0.
    EXPECT_TRUE(node->getChildren().at(0)->isVisible());
}

// Sends fractions, negative numbers and a hidden flag through the binary form, which keeps numbers
// as text, and compares them after they are turned back.
TEST_F(SceneReaderTest, BinaryPropertiesAreDecimalTexts)
{
    Props p;
    p.x = 1.5f;
    p.y = -2.5f;
    p.sx = 0.25f;
    p.sy = 3.75f;
    p.rot = 90;
    p.visible = 0;
    p.tag = 12;
    p.z = -4;
    // Seven decimals are kept of x; the text is the file's own.
    std::string json = root("", child("a", p, ""));
    // The eight characters replaced are exactly "x": 1.5 with its quoted name. The root comes
    // first in the text but its x is 0, so the search finds the child's. Editing the text is
    // needed because the stream in props would shorten the number to six digits.
    json.replace(json.find("\"x\": 1.5"), 8, "\"x\": 1.123456789");
    const std::string lsb = pack(writeText("props.json", json), dir + "/props.lsb");
    Node* node = load(lsb);
    ASSERT_NE(node, nullptr);
    Node* a = node->getChildren().at(0);
    EXPECT_FLOAT_EQ(a->getPositionX(), 1.1234567f);
    EXPECT_FLOAT_EQ(a->getPositionY(), -2.5f);
    EXPECT_FLOAT_EQ(a->getScaleX(), 0.25f);
    EXPECT_FLOAT_EQ(a->getScaleY(), 3.75f);
    EXPECT_FLOAT_EQ(a->getRotation(), 90.0f);
    EXPECT_FALSE(a->isVisible());
    EXPECT_EQ(a->getTag(), 12);
    EXPECT_EQ(a->getLocalZOrder(), -4);
}

TEST_F(SceneReaderTest, RenderComponentsOfEveryReadableKind)
{
    writeText("fire.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>maxParticles</key><integer>10</integer><key>duration</key><real>-1</real>
<key>particleLifespan</key><real>1</real><key>emitterType</key><integer>0</integer>
<key>sourcePositionx</key><real>32</real><key>sourcePositiony</key><real>24</real>
<key>startParticleSize</key><real>4</real><key>textureFileName</key><string>red.png</string></dict></plist>)");
    writeText("sheet.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>frames</key><dict><key>dot</key><dict><key>frame</key><string>{{0,0},{8,8}}</string></dict></dict>
<key>metadata</key><dict><key>format</key><integer>1</integer></dict></dict></plist>)");
    writeSquare("sheet.png", 16, 0, 0, 255);
    // Shows that the particle file is good by itself, so that a failure further down points to the
    // scene reader.
    ASSERT_NE(ParticleSystemQuad::create(dir + "/fire.plist"), nullptr) << "the fixture itself";
    writeText("panel.json", R"({"version": "0.3.0.0", "designWidth": 100, "designHeight": 100,
 "widgetTree": {"classname": "Panel", "options": {"name": "root", "width": 50, "height": 50}}})");
    // One render component per object: an object keeps only its last one.
    const std::pair<const char*, std::string> kinds[] = {
        {"fire", component("LYParticleSystemQuad", "fire", fileData("fire.plist"))},
        {"frame", component("LYSprite", "frame", fileData("dot", "sheet.plist", 1))},
        {"gui", component("GUIComponent", "gui", fileData("panel.json"))},
        {"noplist", component("LYSprite", "noplist", fileData("dot", "sheet.txt", 1))},
        {"kind2", component("LYSprite", "kind2", fileData("red.png", "", 2))},
        {"nomap", component("LYTMXTiledMap", "nomap", fileData("missing.tmx"))},
        {"hero", component("LYArmature", "hero", fileData("missing.ExportJson"))},
        {"jpeg", component("LYSprite", "jpeg", fileData("a.jpg"))},
    };
    std::string children;
    for (const auto& kind : kinds) {
        // Each kind gets its own object, in the order of the array, so that child i belongs to
        // kinds[i].
        children += (children.empty() ? "" : ", ") + child(kind.first, Props(), kind.second);
    }
    for (const std::string& file : both("kinds", root("", children))) {
        SCOPED_TRACE(file);
        Node* node = load(file);
        ASSERT_NE(node, nullptr);
        // All eight objects are there. A component that fails is left out, but its object stays in
        // the tree.
        ASSERT_EQ(node->getChildrenCount(), 8);
        // Null both when there is no component of that name and when it is not a render component,
        // so one check covers either failure.
        auto com = [&](int i) {
            return dynamic_cast<ComRender*>(node->getChildren().at(i)->getComponent(kinds[i].first));
        };
        ASSERT_NE(com(0), nullptr);
        ASSERT_NE(dynamic_cast<ParticleSystemQuad*>(com(0)->getNode()), nullptr);
        // The particle file places its source at (32, 24), so zero shows that the reader set the
        // position itself.
        EXPECT_EQ(com(0)->getNode()->getPosition(), Vec2::ZERO) << "placed at the origin";
        ASSERT_NE(com(1), nullptr) << "a frame of a sheet whose texture is the .png twin";
        // The frame's 8 by 8, not the 16 of the whole sheet, shows the sprite was made from the
        // frame. The sheet names no texture, so sheet.png is found through the name of the .plist.
        EXPECT_EQ(static_cast<Sprite*>(com(1)->getNode())->getTextureRect().size, Size(8, 8));
        ASSERT_NE(com(2), nullptr);
        EXPECT_NE(dynamic_cast<ui::Widget*>(com(2)->getNode()), nullptr);
        for (int i = 3; i < 8; ++i) {
            EXPECT_EQ(com(i), nullptr) << kinds[i].first;
        }
        // Otherwise "dot" would still be in the cache when the second form loads, and its sheet
        // would not have to be read.
        SpriteFrameCache::destroyInstance();
    }
}

TEST_F(SceneReaderTest, ArmatureComponentsLoadTheirFileAndPlayTheSelectedMovement)
{
    // The armature manager announces each sheet to the game's resource manager, which takes
    // the buffer: so does this listener.
    std::vector<std::string> sheets;
    EventListenerCustom* taker = EventListenerCustom::create("addResourceAsset", [&](EventCustom* event) {
        char* buffer = static_cast<char*>(event->getUserData());
        // Setting the user data to null marks the buffer as taken. If the pointer stayed in the
        // event, its sender would be left with memory that is deleted two lines on.
        event->setUserData(nullptr);
        sheets.emplace_back(buffer);
        delete[] buffer;
    });
    director->getEventDispatcher()->addEventListenerWithFixedPriority(taker, 1);
    // The armature files come from an outside tool, which gets this directory as its argument. The
    // path is put in single quotes for the shell, so it must not contain one.
    const std::string out = dir + "/robot";
    const std::string command = std::string(LYRA_PYTHON3) + " " + LYRA_ARMATURE_TOOL + " '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    // Cut off inside its list, so it cannot be parsed. The file after it parses but its armature
    // has no name to be found under.
    writeText("robot/broken.json", "{\"armature_data\": [");
    writeText("robot/nameless.json", R"({"armature_data": [{"bone_data": []}]})");
    // The component helper writes an empty selected action, so the action is set afterwards by
    // replacing those 24 characters: 20 for the quoted name, 2 for the colon and space, 2 for the
    // empty quotes. With an empty action the text stays as it was.
    auto armature = [&](const char* name, const std::string& file, const char* action) {
        std::string text = component("LYArmature", name, fileData("robot/" + file));
        text.replace(text.find(R"("selectedactionname": "")"), 24,
                     std::string(R"("selectedactionname": ")") + action + "\"");
        return child(name, Props(), text);
    };
    // Children 0 to 2 are armatures in three file forms and must load. Children 3 to 5 are a
    // broken file, a nameless armature and an .xml file, and must not.
    const std::string children =
        armature("exported", "robot.ExportJson", "wave") + ", " + armature("packed", "robot.lsb", "") + ", " +
        armature("old", "robot_v02.json", "idle") + ", " + armature("broken", "broken.json", "") + ", " +
        armature("nameless", "nameless.json", "") + ", " + armature("xml", "robot.xml", "");
    for (const std::string& file : both("robots", root("", children))) {
        SCOPED_TRACE(file);
        logged.clear();
        // In this mode the children are the armatures themselves, so they can be cast without
        // going through a component.
        Node* node = load(file, Mode::RENDER_NODE);
        ASSERT_NE(node, nullptr);
        ASSERT_EQ(node->getChildrenCount(), 6);
        auto* exported = dynamic_cast<lystudio::Armature*>(node->getChildren().at(0));
        ASSERT_NE(exported, nullptr) << "behind its byte-order mark";
        // The name is from the armature's own file. The component in the scene is called
        // "exported".
        EXPECT_EQ(exported->getName(), "robot");
        EXPECT_EQ(exported->getAnimation()->getCurrentMovementID(), "wave");
        EXPECT_TRUE(exported->getAnimation()->isPlaying());
        auto* packed = dynamic_cast<lystudio::Armature*>(node->getChildren().at(1));
        ASSERT_NE(packed, nullptr);
        EXPECT_FALSE(packed->getAnimation()->isPlaying()) << "no selected movement";
        auto* old = dynamic_cast<lystudio::Armature*>(node->getChildren().at(2));
        ASSERT_NE(old, nullptr);
        EXPECT_EQ(old->getAnimation()->getCurrentMovementID(), "idle");
        for (int i = 3; i < 6; ++i) {
            EXPECT_EQ(dynamic_cast<lystudio::Armature*>(node->getChildren().at(i)), nullptr) << i;
        }
        EXPECT_TRUE(loggedLine("read json file[" + dir + "/robot/broken.json] error!"));
    }
    EXPECT_FALSE(sheets.empty()) << "the armatures' sheets were announced";
    // The listener refers to the local list of sheets, so it must not stay registered after this
    // test.
    director->getEventDispatcher()->removeEventListener(taker);
}

TEST_F(SceneReaderTest, ASheetWithACompressedTwinUsesIt)
{
    writeText("ui.plist", R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>frames</key><dict><key>dot</key><dict><key>frame</key><string>{{0,0},{8,8}}</string></dict></dict>
<key>metadata</key><dict><key>format</key><integer>1</integer></dict></dict></plist>)");
    writeSquare("ui.png", 16, 0, 0, 255);
    // Removes a twin that may be left in the directory, as the first half depends on there being
    // none.
    std::remove((dir + "/ui.pvr.lyz").c_str());
    const std::string file =
        writeText("sheet.json",
                  root("", child("a", Props(), component("LYSprite", "s", fileData("dot", "ui.plist", 1)))));
    Node* node = load(file);
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->getChildren().at(0)->getComponent("s"), nullptr) << "ui.png";
    // With the frame still cached, the second load could take "dot" from there and never look for
    // the new file.
    SpriteFrameCache::destroyInstance();
    // With ui.pvr.lyz beside it the sheet takes that file, which here is no image: no frame,
    // no sprite, no component.
    writeText("ui.pvr.lyz", "not a texture");
    node = load(file);
    ASSERT_NE(node, nullptr);
    // The good ui.png is still in place, so this also shows that the reader does not fall back to
    // it when the twin fails.
    EXPECT_EQ(node->getChildren().at(0)->getComponent("s"), nullptr);
}

// An attribute component looks up a value in three steps: what was set on it, then its file, then
// the default given by the caller. The calls below meet each step in turn.
TEST_F(SceneReaderTest, AttributeComponentsPreferWhatWasSet)
{
    for (const std::string& file : both("attr", root(attribute("stats", "stats.json"), ""))) {
        Node* node = load(file);
        ASSERT_NE(node, nullptr);
        auto* stats = dynamic_cast<ComAttribute*>(node->getComponent("stats"));
        ASSERT_NE(stats, nullptr) << file;
        EXPECT_EQ(stats->getInt("hp", 0), 9);
        // Set after the file was read, and read back as 5 and not 9, so a set value hides the
        // file's without the file being written.
        stats->setInt("hp", 5);
        EXPECT_EQ(stats->getInt("hp", 0), 5) << "set beats the file";
        // The default of 7 differs from the file's 3, so the result shows which one was used. The
        // next call asks for a name found in neither place and gets the 7.
        EXPECT_EQ(stats->getInt("mp", 7), 3);
        EXPECT_EQ(stats->getInt("xp", 7), 7);
        EXPECT_EQ(stats->getString("name", ""), "bob");
        EXPECT_EQ(stats->getString("gone", "none"), "none") << "a null member gives the default";
        EXPECT_TRUE(stats->getBool("brave", false));
        stats->setString("name", "ann");
        // "speed" is not in the file at all, so a set value does not need a member there to stand
        // in for.
        stats->setFloat("speed", 1.5f);
        stats->setBool("brave", false);
        EXPECT_EQ(stats->getString("name"), "ann");
        EXPECT_FLOAT_EQ(stats->getFloat("speed"), 1.5f);
        EXPECT_FALSE(stats->getBool("brave", true));
    }
    // Used without an owner or a scene, to reach parse directly. Its name is then the class name,
    // as no file has given it another.
    ComAttribute* loose = ComAttribute::create();
    EXPECT_FALSE(loose->parse(dir + "/missing.json"));
    EXPECT_FALSE(loose->parse(writeText("bad.json", "{\"hp\": ")));
    EXPECT_EQ(loose->getInt("hp", 7), 7);
    // Unlike the two failures above, a list is good JSON and parse accepts it, but a lookup by
    // name finds nothing and gives the default.
    EXPECT_TRUE(loose->parse(writeText("list.json", "[1, 2]")));
    EXPECT_EQ(loose->getInt("hp", 7), 7) << "no members in a list";
    EXPECT_EQ(loose->getName(), "LYComAttribute");
}

TEST_F(SceneReaderTest, AudioComponentsReadTheirFileOrFailInJsonOnly)
{
    writeBytes(dir + "/hit.wav", makeWave(WaveLayout(), sineSamples(1, 16, 44100, 4410)));
    // In order: an empty path, two components with the same name and file, and one with resource
    // type 1. Only one "hit" can stay on the object, as the names are the same.
    const std::string components = component("LYComAudio", "silent", fileData("")) + ", " +
                                   component("LYComAudio", "hit", fileData("hit.wav")) + ", " +
                                   component("LYComAudio", "hit", fileData("hit.wav")) + ", " +
                                   component("LYComAudio", "other", fileData("hit.wav", "", 1));
    const std::vector<std::string> files = both("audio", root("", child("a", Props(), components)));
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i]);
        Node* node = load(files[i]);
        ASSERT_NE(node, nullptr);
        Node* a = node->getChildren().at(0);
        // Index 1 is the binary file, where a component with an empty path is still attached. In
        // the JSON form it is left out.
        EXPECT_EQ(a->getComponent("silent") != nullptr, i == 1) << "an empty path fails in JSON only";
        auto* hit = dynamic_cast<ComAudio*>(a->getComponent("hit"));
        ASSERT_NE(hit, nullptr);
        // The scene says just "hit.wav", so the full path shows that it was resolved through the
        // search path.
        EXPECT_EQ(std::string(hit->getFile()), dir + "/hit.wav");
        EXPECT_FALSE(hit->isLoop());
        EXPECT_EQ(a->getComponent("other"), nullptr) << "resource type 1";
    }
    // The fixture's TearDown does not end the audio engine, so the test that used it does.
    LyraAudio::SimpleAudioEngine::end();
}

// Counts the handlers the listeners reach.
class CountingController : public ComController
{
public:
    // Returning true claims the touch.
    bool onTouchBegan(Touch*, Event*) override
    {
        ++single;
        return true;
    }
    // Adds one for each call, not for each touch in the list, so one tap counts once per listener.
    void onTouchesBegan(const std::vector<Touch*>&, Event*) override { ++all; }
    void update(float) override { ++updates; }
    // Kept apart from the count of the all-at-once handler, so a test can tell in which of the two
    // ways a touch arrived.
    int single = 0;
    int all = 0;
    int updates = 0;
};

// Follows a controller from before its owner is in the scene, through updates, and then through
// changes of its touch settings, each of which must leave exactly one listener.
TEST_F(SceneReaderTest, ControllersScheduleTheirOwnerAndListenOnce)
{
    auto* controller = new CountingController();
    controller->autorelease();
    Node* node = Node::create();
    // The test holds its own reference until the release at its end, because the node goes through
    // a main loop without a parent.
    node->retain();
    node->addComponent(controller);
    director->mainLoop();
    EXPECT_EQ(controller->updates, 0) << "not yet running";
    director->getRunningScene()->addChild(node);
    director->mainLoop();
    director->mainLoop();
    // At least one, not exactly two: how many of the two loops reach the update is left open.
    EXPECT_GE(controller->updates, 1) << "the owner's update runs the components'";

    controller->setTouchEnabled(true);
    // Turning touch on a second time must not add a second listener. If it did, the tap would
    // count 2.
    controller->setTouchEnabled(true);
    tap(10, 10);
    EXPECT_EQ(controller->all, 1) << "one listener, all at once";
    // Changed while touch is on, so the listener has to be registered again with the new priority.
    // The next tap raises the count from 1 to 2, and a leftover listener would make it 3.
    controller->setTouchPriority(-5);
    EXPECT_EQ(controller->getTouchPriority(), -5);
    tap(10, 10);
    EXPECT_EQ(controller->all, 2) << "re-registered, still once";
    // The change of mode swaps the handler: this tap leaves the all-at-once count at 2 and brings
    // the single count to 1.
    controller->setTouchMode(Touch::DispatchMode::ONE_BY_ONE);
    tap(10, 10);
    EXPECT_EQ(controller->all, 2);
    EXPECT_EQ(controller->single, 1);
    controller->setTouchEnabled(false);
    tap(10, 10);
    // Still 1, so turning touch off removed the listener made by the last change of mode.
    EXPECT_EQ(controller->single, 1);
    controller->setKeypadEnabled(true);
    controller->setAccelerometerEnabled(true);
    EXPECT_TRUE(controller->isKeypadEnabled());
    EXPECT_TRUE(controller->isAccelerometerEnabled());
    node->removeFromParent();
    node->release();
}

// Trigger parts registered by class name, recording what the trigger asks of them.
std::vector<std::string> g_trace;
// Run by each action after it has traced itself, if set. Both this and the trace are global
// because the factory makes the trigger parts from functions without arguments, which leaves a
// test no other way to reach them.
std::function<void()> g_onDone;

// A condition with a fixed answer. It writes to the trace before it answers, so the trace shows
// which conditions were asked and in what order.
class Cond : public lystudio::BaseTriggerCondition
{
public:
    explicit Cond(bool answer, const char* name) : answer(answer), name(name) {}
    bool detect() override
    {
        g_trace.push_back(std::string("detect ") + name);
        return answer;
    }
    bool answer;
    // The pointer is kept, not the text, so it must outlive the object. The ones registered below
    // are string literals.
    const char* name;
};

class Act : public lystudio::BaseTriggerAction
{
public:
    void done() override
    {
        g_trace.emplace_back("done");
        // Checked first because calling an empty std::function throws.
        if (g_onDone) {
            g_onDone();
        }
    }
};

// Gives up the reference that came with new, so whoever gets the object from the factory must
// retain it to keep it.
template <class T> Ref* made(T* object)
{
    object->autorelease();
    return object;
}

// The same fixture with the script engine taken away, so that loading builds TriggerObj objects in
// TriggerMng. The factory learns four classes, which the tests name in their scenes.
class TriggerTest : public SceneReaderTest
{
protected:
    void SetUp() override
    {
        SceneReaderTest::SetUp();
        // Triggers are built natively only without a script engine.
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        // Static, so each is made once per run, while the registration below is repeated before
        // every test. The functions capture nothing and can be used long after this set-up has
        // returned.
        static ObjectFactory::TInfo no("TestNo", [] { return made(new Cond(false, "no")); });
        static ObjectFactory::TInfo yes("TestYes", [] { return made(new Cond(true, "yes")); });
        static ObjectFactory::TInfo late("TestLate", [] { return made(new Cond(true, "late")); });
        static ObjectFactory::TInfo act("TestAct", [] { return made(new Act()); });
        ObjectFactory::getInstance()->registerType(no);
        ObjectFactory::getInstance()->registerType(yes);
        ObjectFactory::getInstance()->registerType(late);
        ObjectFactory::getInstance()->registerType(act);
        g_trace.clear();
        g_onDone = nullptr;
    }
    void TearDown() override
    {
        g_onDone = nullptr;
        // Dropped before the base tear-down, so that no trigger goes on listening into the next
        // test.
        TriggerMng::destroyInstance();
        SceneReaderTest::TearDown();
    }
    // A trigger listens to an event named by its event's id as text: {"id": 4} answers to "4". The
    // event lives on the stack and is dispatched at once, so the trace is complete when this
    // returns.
    void fire(const char* name)
    {
        EventCustom event(name);
        director->getEventDispatcher()->dispatchEvent(&event);
    }
};

// Conditions and actions are class names separated by spaces, while events is JSON text put in as
// it is. The id is the first member of the result.
std::string trigger(int id, const std::string& conditions, const std::string& actions,
                    const std::string& events)
{
    auto list = [](const std::string& names) {
        std::string out;
        std::istringstream in(names);
        std::string name;
        // Reads one word at a time: "TestNo TestYes" becomes two objects joined by a comma, and an
        // empty string gives none, so the list is written as [].
        while (in >> name) {
            out += (out.empty() ? "" : ", ") + (R"({"classname": ")" + name + R"(", "dataitems": []})");
        }
        return out;
    };
    return R"({"id": )" + std::to_string(id) + R"(, "conditions": [)" + list(conditions) +
           R"(], "actions": [)" + list(actions) + R"(], "events": [)" + events + "]}";
}

TEST_F(TriggerTest, NativeTriggersRunOnTheirEvents)
{
    // Trigger 1 has three conditions, two actions and an event id below zero. Trigger 2 names
    // ComAudio, which is not a trigger condition. The last repeats id 1 and must be dropped.
    const std::string triggers =
        trigger(1, "TestNo TestYes TestLate", "TestAct TestAct", R"({"id": 4}, {"id": -1})") + ", " +
        trigger(2, "ComAudio TestNo", "TestAct", R"({"id": 5})") + ", " +
        trigger(1, "", "TestAct", R"({"id": 4})");
    for (const std::string& file : both("native", root("", "", triggers))) {
        SCOPED_TRACE(file);
        logged.clear();
        ASSERT_NE(load(file), nullptr);
        EXPECT_EQ(TriggerMng::getInstance()->getTriggerCount(), 2u) << "a repeated id keeps the first";
        g_trace.clear();
        fire("4");
        // TestNo says false and TestYes true, so TestLate is not asked, and then both actions run.
        // If the second trigger with id 1 were listening, there would be a third "done".
        EXPECT_EQ(g_trace, (std::vector<std::string>{"detect no", "detect yes", "done", "done"}))
            << "any of the conditions, asked in order; the newcomer with id 1 no longer listens";
        g_trace.clear();
        fire("5");
        // ComAudio is gone and TestNo, the one condition left, says false, so the action does not
        // run.
        EXPECT_EQ(g_trace, (std::vector<std::string>{"detect no"})) << "the wrong class is left out";
        // The last letter tells the forms apart: .lsb ends in b and .json in n. The line is looked
        // for in the binary form alone.
        if (file.back() == 'b') {
            EXPECT_TRUE(loggedLine("Assert failed: class named classname can not implement!"));
        }
        g_trace.clear();
        fire("-1");
        EXPECT_TRUE(g_trace.empty()) << "ids below 0 listen to nothing";
        lystudio::TriggerObj* one = TriggerMng::getInstance()->getTriggerObj(1);
        ASSERT_NE(one, nullptr);
        // A disabled trigger stays in the manager and is still reached by its event. It answers
        // true without having its conditions or actions run.
        one->setEnabled(false);
        EXPECT_TRUE(one->detect());
        g_trace.clear();
        fire("4");
        EXPECT_TRUE(g_trace.empty()) << "disabled: detects true, does nothing";
        // Also empties the manager before the second form is loaded, whose triggers have the same
        // ids.
        TriggerMng::getInstance()->removeAll();
        fire("5");
        EXPECT_TRUE(g_trace.empty()) << "removed triggers listen to nothing";
    }
}

TEST_F(TriggerTest, AnActionMayRemoveEveryTriggerWhileItRuns)
{
    // A trigger without conditions runs whenever its event comes. It has two actions, so that
    // something is left to do after the first has removed the trigger.
    ASSERT_NE(
        load(writeText("reenter.json", root("", "", trigger(3, "", "TestAct TestAct", R"({"id": 8})")))),
        nullptr);
    // The first action to finish removes every trigger, including the one that is running, and
    // clears the hook so that the second action does not do so again.
    g_onDone = [] {
        TriggerMng::getInstance()->removeAll();
        g_onDone = nullptr;
    };
    fire("8");
    // The second "done" comes after the manager has let go of the trigger, so the trigger must
    // stay alive until its actions are through.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"done", "done"}))
        << "the running trigger finishes its actions";
    EXPECT_EQ(TriggerMng::getInstance()->getTriggerCount(), 0u);
    g_trace.clear();
    fire("8");
    EXPECT_TRUE(g_trace.empty());
}

// Music started by the scene load streams on its own threads.
class SceneMusicTest : public SceneReaderTest
{
protected:
    void SetUp() override
    {
        // The device is chosen before the base set-up and before any load, because loading a scene
        // already starts its music.
        ASSERT_TRUE(soundDeviceOpens(LyraAudio::CDOpenALDevice::Kind::LOOPBACK));
        LyraAudio::CDOpenALDevice::setKind(LyraAudio::CDOpenALDevice::Kind::LOOPBACK);
        LyraAudio::CDOpenALDevice::setEffectsDeviceAvailable(true);
        LyraAudio::CDAudioSession::getInstance()->reset();
        SceneReaderTest::SetUp();
        writeBytes(dir + "/theme.wav", makeWave(WaveLayout(), sineSamples(1, 16, 44100, 44100)));
    }
    void TearDown() override
    {
        // The base goes first, so the reader is gone before the audio session is reset.
        SceneReaderTest::TearDown();
        LyraAudio::CDAudioSession::getInstance()->reset();
    }
};

TEST_F(SceneMusicTest, BackgroundMusicStartsDuringTheLoadAndStopsWithItsComponent)
{
    // The last argument of component sets loop to 1, which isLoop must report below.
    for (const std::string& file :
         both("music", root("", child("a", Props(),
                                      component("LYBackgroundAudio", "theme", fileData("theme.wav"), 1))))) {
        SCOPED_TRACE(file);
        Node* node = load(file);
        ASSERT_NE(node, nullptr);
        auto* theme = dynamic_cast<ComAudio*>(node->getChildren().at(0)->getComponent("theme"));
        ASSERT_NE(theme, nullptr);
        EXPECT_TRUE(theme->isBackgroundMusicPlaying()) << "playing before the load returned";
        EXPECT_TRUE(theme->isLoop());
        EXPECT_EQ(std::string(theme->getFile()), dir + "/theme.wav");
        // Removing the component drops its owner's reference, and it is still used afterwards. The
        // matching release is at the end of the round.
        theme->retain();
        node->getChildren().at(0)->removeComponent("theme");
        EXPECT_FALSE(LyraAudio::SimpleAudioEngine::getInstance()->isBackgroundMusicPlaying())
            << "stopped on removal";
        // Called without a file after the component has lost its owner, so it must still know the
        // file it was loaded with.
        theme->playBackgroundMusic();
        EXPECT_TRUE(LyraAudio::SimpleAudioEngine::getInstance()->isBackgroundMusicPlaying())
            << "its own file again";
        // Stopped before the next round, as the music is shared: left playing, it would make the
        // next check for playing music pass by itself.
        theme->stopBackgroundMusic();
        theme->release();
    }
}

} // namespace
TEST_F(SceneReaderTest, DeepNestingIsCutOrRefusedInEveryForm)
{
    // Objects each inside the one before, as opening and closing texts of one level each.
    auto nested = [](int depth) {
        // Each level is complete with its filler members, so that gameobjects is at position 12 at
        // every depth and the binary form can be followed all the way down.
        const std::string open = R"({"name": "o", "classname": "LYNode", )" + props(Props()) +
                                 R"(, "layerType": 0, "__id": 1, "gameobjects": [)";
        const std::string close = R"(], "components": []})";
        std::string opens, closes;
        for (int i = 0; i < depth; ++i) {
            opens += open;
            closes += close;
        }
        return root("", opens + closes);
    };
    // Follows the first child down and counts the starting node as one. That is enough here,
    // because each object holds no more than one other.
    auto chainLength = [](Node* node) {
        int length = 0;
        for (; node != nullptr; node = node->getChildren().empty() ? nullptr : node->getChildren().at(0)) {
            ++length;
        }
        return length;
    };
    const std::string limit = "game objects nested deeper than 128 levels are left out with their children";
    auto limitLogs = [&] {
        // Counts the lines, so that a message logged for every object left out would be noticed,
        // not just a missing one.
        return std::count_if(logged.begin(), logged.end(),
                             [&](const std::string& line) { return line.find(limit) != std::string::npos; });
    };

    // 200 objects deep, in both forms: the tree is cut at the limit, which is logged once.
    for (const std::string& file : both("deep200", nested(200))) {
        SCOPED_TRACE(file);
        logged.clear();
        Node* node = load(file);
        ASSERT_NE(node, nullptr);
        // The count includes the root, so the root takes up one of the levels allowed.
        EXPECT_EQ(chainLength(node), SceneReader::kMaxObjectDepth);
        EXPECT_EQ(limitLogs(), 1);
    }

    // 40,000 objects deep (3 MB). The JSON text nests past what any editor reader parses and
    // is refused whole; the binary form, packed level by level, is cut at the limit.
    const std::string deepJson = writeText("deep40000.json", nested(40000));
    EXPECT_EQ(load(deepJson), nullptr);
    const std::string deepLsb = dir + "/deep40000.lsb";
    const std::string script = dir + "/deep40000.py";
    // Builds the tree as Python dictionaries in a loop and gives it to the packer's encode
    // directly, so no deep JSON text has to be parsed on the way. Dictionaries keep the order of
    // their members, and that order must match the layout: gameobjects at 12 in an object and at
    // 11 in the root.
    writeText("deep40000.py",
              "import importlib.machinery, sys\n"
              "pack = importlib.machinery.SourceFileLoader('pack', sys.argv[1]).load_module()\n"
              "def level():\n"
              "    return {'name': 'o', 'classname': 'LYNode', 'x': 0, 'y': 0, 'visible': 1, 'objecttag': -1,\n"
              "            'zorder': 0, 'scalex': 1, 'scaley': 1, 'rotation': 0, 'layerType': 0, '__id': 1,\n"
              "            'gameobjects': [], 'components': []}\n"
              "top = level()\n"
              "node = top\n"
              "for _ in range(40000):\n"
              "    child = level()\n"
              "    node['gameobjects'].append(child)\n"
              "    node = child\n"
              "root = {'name': 'scene', 'classname': 'LYNode', 'x': 0, 'y': 0, 'visible': 1, 'objecttag': -1,\n"
              "        'zorder': 0, 'scalex': 1, 'scaley': 1, 'rotation': 0, 'CanvasSize': {'_width': 960, '_height': 640},\n"
              "        'gameobjects': [top], 'Version': '1.0.0.0', 'Triggers': [], 'dataitemversion': 1, 'components': []}\n"
              "open(sys.argv[2], 'wb').write(pack.encode(root))\n");
    // The script takes the packer's path first and the output file second.
    const std::string command = std::string(LYRA_PYTHON3) + " '" + script + "' " + LYRA_LSB_PACK + " '" + deepLsb + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    logged.clear();
    Node* node = load(deepLsb);
    ASSERT_NE(node, nullptr);
    // The same length as for 200 objects, and again one log line, though tens of thousands of
    // levels are left out here.
    EXPECT_EQ(chainLength(node), SceneReader::kMaxObjectDepth);
    EXPECT_EQ(limitLogs(), 1);

    // 800 KB of nested brackets reach the scene reader, an attribute component and the armature
    // file of a render component: each refuses them.
    const std::string brackets = writeText("brackets.json", std::string(400000, '[') + std::string(400000, ']'));
    EXPECT_EQ(load(brackets), nullptr);
    ComAttribute* attribute = ComAttribute::create();
    EXPECT_FALSE(attribute->parse(brackets));
    writeText("brackets.ExportJson", std::string(400000, '[') + std::string(400000, ']'));
    // This scene is shallow and loads. The deep text is in the armature file that its component
    // names, and is met while the component is being read.
    Node* scene = load(writeText("bracketsRender.json",
                                 root("", child("hero", Props(),
                                                component("LYArmature", "hero", fileData("brackets.ExportJson"))))));
    ASSERT_NE(scene, nullptr);
    // The object stays in the tree. Just its component is missing.
    ASSERT_EQ(scene->getChildrenCount(), 1);
    EXPECT_EQ(scene->getChildren().at(0)->getComponent("hero"), nullptr) << "no armature from the file";
}

} // namespace lyra::test
