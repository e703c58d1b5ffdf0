// The builder file reader: the primitive decoders, a document's nodes and their positions,
// owners and custom properties, sub-files, and what untrusted bytes get.
#include "builder/BuilderTestSupport.h"

#include "2d/LayerColor.h"
#include "2d/sprites/Sprite.h"
#include "editor-support/builder/LYBFile.h"
#include "editor-support/builder/NodeLoader.h"

#include <cmath>
#include <cstring>
#include <map>

using namespace lyra;
using namespace lyra::lybuilder;
using lyra::test::BuilderTest;
using lyra::test::makeDocument;

namespace {

class LYBReaderTest : public BuilderTest
{
protected:
    // Each call makes a new reader over the shared loader library, so no string cache, read
    // position or failure flag passes from one case to the next. The autorelease pool owns the
    // reader: a test neither deletes it nor keeps it past the pool's next drain.
    LYBReader* reader()
    {
        auto* made = new LYBReader(NodeLoaderLibrary::getInstance());
        made->autorelease();
        return made;
    }
};

// A node that takes its members and custom properties itself.
class AssigningNode : public Node, public LYBMemberVariableAssigner
{
public:
    // The pool takes over the creator's reference, so a caller that needs the node for longer has
    // to retain it or give it to a parent.
    static AssigningNode* create()
    {
        auto* node = new AssigningNode();
        node->init();
        node->autorelease();
        return node;
    }
    // Returning true claims the member, so the reader does not go on to its own assigner.
    bool assignMemberVariable(Ref*, const char* name, Node* node) override
    {
        members[name] = node;
        return true;
    }
    // The value is stored before the answer is given, so a declined one ends up in this map too.
    // The false for "declined" is what sends that property on to the reader's own assigner. A
    // repeated name overwrites: 12 and then 13 for "score" leaves 13.
    bool assignCustomProperty(Ref*, const char* name, const Value& value) override
    {
        custom[name] = value;
        return std::strcmp(name, "declined") != 0;
    }
    // Plain pointers: the map does not keep the nodes alive, so they are good only as long as the
    // tree that was read.
    std::map<std::string, Node*> members;
    std::map<std::string, Value> custom;
};

class AssigningNodeLoader : public NodeLoader
{
protected:
    // Changing the class of the node is enough. The base loader still applies the properties it
    // knows, such as tag and position, and the other names reach the node's assignCustomProperty.
    Node* createNode(Node*, LYBReader*) override { return AssigningNode::create(); }
};

// The reader's own assigner: what the targets declined.
class FallbackAssigner : public LYBMemberVariableAssigner
{
public:
    bool assignMemberVariable(Ref*, const char* name, Node*) override
    {
        members.push_back(name);
        return true;
    }
    bool assignCustomProperty(Ref*, const char* name, const Value&) override
    {
        custom.push_back(name);
        return true;
    }
    // Vectors keep the order and any repeats, so comparing one with a one-entry list also proves
    // that nothing else was passed on.
    std::vector<std::string> members;
    std::vector<std::string> custom;
};

class Listener : public NodeLoaderListener
{
public:
    // Appends at each announcement, so the entries show both the order and how often a node was
    // announced. The pointers are not retained.
    void nodeLoaded(Node* node, NodeLoader*) override { loaded.push_back(node); }
    std::vector<Node*> loaded;
};

} // namespace

TEST_F(LYBReaderTest, IntegersAreEliasGammaCodesEndingOnAByte)
{
    struct Case
    {
        std::vector<unsigned char> bytes;
        bool isSigned;
        int value;
        // Index of the byte the reader stands on after the read; the unused bits of the last byte
        // it touched are skipped.
        int nextByte;
    };
    // Bits are taken from the lowest bit of a byte upwards. n zeros, a 1 and n more bits give v in
    // binary, highest bit first. An unsigned read returns v - 1. A signed read returns v / 2 for
    // an odd v and -(v / 2) for an even one. So 0x06 has v = 3, which is 2 unsigned and 1 signed,
    // and 0x02 has v = 2, which is 1 unsigned and -1 signed.
    const Case cases[] = {
        {{0x01}, false, 0, 1},          // the single bit 1
        {{0x06}, false, 2, 1},          // 0,1,1
        {{0x06}, true, 1, 1},           //
        {{0x02}, false, 1, 1},          // 0,1,0
        {{0x02}, true, -1, 1},          //
        {{0x0C}, false, 5, 1},          // 0,0,1,1,0: v = 6
        {{0x00, 0x01, 0x00}, false, 255, 3},  // eight 0 bits, 1, eight 0 bits: v = 256
        {{0x04, 0x00}, true, -2, 1},    // 0,0,1,0,0: v = 4
    };
    for (const Case& c : cases) {
        LYBReader* r = reader();
        LYBReaderTestAccess::start(r, c.bytes);
        EXPECT_EQ(r->readInt(c.isSigned), c.value) << int(c.bytes[0]);
        EXPECT_FALSE(r->hasFailed());
        // The byte index shows how much was used. v = 256 takes 8 + 1 + 8 = 17 bits and so three
        // bytes, whereas the second byte of {0x04, 0x00} stays unread because its five bits fit in
        // the first.
        EXPECT_EQ(LYBReaderTestAccess::byteIndex(r), c.nextByte) << int(c.bytes[0]);
    }
    // The next integer starts on the following byte.
    LYBReader* r = reader();
    LYBReaderTestAccess::start(r, {0x06, 0x01, 0x02});
    // This code uses three bits of 0x06. If the reader went on at the next bit instead of the next
    // byte, the second read would start on the leftover zeros and give a different number.
    EXPECT_EQ(r->readInt(false), 2);
    EXPECT_EQ(r->readInt(false), 0);
    EXPECT_EQ(r->readInt(true), -1);
    EXPECT_FALSE(r->hasFailed());
    // A code running off the end, or longer than 32 bits, stops the read.
    for (const std::vector<unsigned char>& bad :
         {std::vector<unsigned char>{0x00}, std::vector<unsigned char>{}, std::vector<unsigned char>(6, 0x00)}) {
        LYBReader* broken = reader();
        LYBReaderTestAccess::start(broken, bad);
        // 0 is also a proper result, as 0x01 shows, so only hasFailed() tells a broken code from a
        // real zero. Six zero bytes are 48 zero bits, which passes the 32-bit limit before the
        // data runs out.
        EXPECT_EQ(broken->readInt(false), 0);
        EXPECT_TRUE(broken->hasFailed());
    }
}

TEST_F(LYBReaderTest, FloatsByTypeByteAndStringsByLength)
{
    struct Case
    {
        std::vector<unsigned char> bytes;
        float value;
        int consumed;
    };
    // The first byte is the type. The next four hold the float's bytes as the host stores them,
    // and the reader has to take them back in that order.
    unsigned char full[5] = {5};
    const float pi = 3.25f;
    std::memcpy(full + 1, &pi, 4);
    // Types 0 to 3 are complete in one byte and mean 0, 1, -1 and 0.5. Type 4 is followed by a
    // signed integer code, so 0x04 with v = 4 gives -2. Both 5 and 200 lead to four raw bytes, so
    // the raw form is not tied to a single type number.
    const Case cases[] = {
        {{0}, 0.0f, 1}, {{1}, 1.0f, 1}, {{2}, -1.0f, 1}, {{3}, 0.5f, 1},
        {{4, 0x06}, 1.0f, 2}, {{4, 0x04}, -2.0f, 2},
        {{full[0], full[1], full[2], full[3], full[4]}, 3.25f, 5},
        {{200, full[1], full[2], full[3], full[4]}, 3.25f, 5},
    };
    for (const Case& c : cases) {
        LYBReader* r = reader();
        LYBReaderTestAccess::start(r, c.bytes);
        EXPECT_EQ(r->readFloat(), c.value) << int(c.bytes[0]);
        EXPECT_EQ(LYBReaderTestAccess::byteIndex(r), c.consumed) << int(c.bytes[0]);
        EXPECT_FALSE(r->hasFailed());
    }
    LYBReader* r = reader();
    // The length is two bytes, high byte first: 0x00, 0x03 is 3, which leaves the position on the
    // second length. That one asks for 9 bytes when a single one is left.
    LYBReaderTestAccess::start(r, {0x00, 0x03, 'a', 'b', 'c', 0x00, 0x09, 'x'});
    EXPECT_EQ(r->readUTF8(), "abc");
    EXPECT_EQ(r->readUTF8(), "") << "a length beyond the data is not read";
    EXPECT_TRUE(r->hasFailed());

    LYBReader* cut = reader();
    // A full float needs four bytes after its type and only two are there.
    LYBReaderTestAccess::start(cut, {5, 0, 0});
    EXPECT_EQ(cut->readFloat(), 0.0f);
    EXPECT_TRUE(cut->hasFailed());

    LYBReader* uncached = reader();
    // 0x01 decodes to index 0, so even the lowest index has to be checked against the size of the
    // cache.
    LYBReaderTestAccess::start(uncached, {0x01});
    EXPECT_EQ(uncached->readCachedString(), "");
    EXPECT_TRUE(uncached->hasFailed()) << "an index beyond the string cache";
}

TEST_F(LYBReaderTest, PathUtilities)
{
    EXPECT_TRUE(LYBReader::endsWith("a/panel.lybi", ".lybi"));
    // The suffix is one character longer than the text, so the lengths have to be compared before
    // the characters are.
    EXPECT_FALSE(LYBReader::endsWith("lybi", ".lybi"));
    EXPECT_EQ(LYBReader::lastPathComponent("a/b/c.plist"), "c.plist");
    EXPECT_EQ(LYBReader::lastPathComponent("c.plist"), "c.plist");
    EXPECT_EQ(LYBReader::deletePathExtension("ui.big/panel"), "ui");
    EXPECT_EQ(LYBReader::deletePathExtension("ui/panel.lybi"), "ui/panel");
    EXPECT_EQ(LYBReader::deletePathExtension("panel"), "panel");

    // A name with the extension is not given a second one.
    const std::string path = makeDocument("named", R"({"root": {"class": "LYNode"}})");
    EXPECT_NE(reader()->readNodeGraphFromFile(path.c_str()), nullptr);
    // Five is the length of ".lybi"; the bare name has to lead to the same document as the full
    // one.
    const std::string bare = path.substr(0, path.size() - 5);
    EXPECT_NE(reader()->readNodeGraphFromFile(bare.c_str()), nullptr);
    EXPECT_EQ(reader()->readNodeGraphFromFile(""), nullptr);
    EXPECT_EQ(reader()->readNodeGraphFromFile(nullptr), nullptr);
}

TEST_F(LYBReaderTest, PositionsFollowTheirTypeInTheParentsContainer)
{
    // The third number of a position, size or scale is its own type, apart from the property type
    // in front: [0, "position", [50, 50, 4]] is property type 0 with position type 4. The children
    // are measured against the root's content size of 200 by 100, so that has to be set before
    // their values are worked out.
    const std::string path = makeDocument("positions", R"({"root": {"class": "LYNode",
        "props": [[1, "contentSize", [200, 100, 0]], [0, "position", [50, 50, 4]]],
        "children": [
          {"class": "LYNode", "props": [[0, "position", [50, 33.3, 4]], [6, "tag", 1]]},
          {"class": "LYNode", "props": [[0, "position", [10, 20, 1]], [6, "tag", 2]]},
          {"class": "LYNode", "props": [[0, "position", [10, 20, 2]], [6, "tag", 3]]},
          {"class": "LYNode", "props": [[0, "position", [10, 20, 3]], [6, "tag", 4]]},
          {"class": "LYNode", "props": [[0, "position", [3, 4, 5]], [6, "tag", 5]]},
          {"class": "LYNode", "props": [[0, "position", [3, 4, 9]], [6, "tag", 6]]},
          {"class": "LYNode", "props": [[1, "contentSize", [50, 10, 1]], [6, "tag", 7]]},
          {"class": "LYNode", "props": [[1, "contentSize", [50, 10, 2]], [6, "tag", 8]]},
          {"class": "LYNode", "props": [[1, "contentSize", [50, 10, 3]], [6, "tag", 9]]},
          {"class": "LYNode", "props": [[1, "contentSize", [50, 10, 4]], [6, "tag", 10]]},
          {"class": "LYNode", "props": [[1, "contentSize", [50, 10, 7]], [6, "tag", 11]]},
          {"class": "LYNode", "props": [[4, "scale", [2, 3, 1]], [6, "tag", 12]]}
        ]}})");
    // Set before the read because the factor goes into the values as they are read: position type
    // 5 turns (3, 4) into (6, 8), and scale type 1 turns (2, 3) into (4, 6). The setting is
    // static, so readers share it.
    LYBReader::setResolutionScale(2.0f);
    Node* root = read(path, Size(400, 300));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getPosition(), Vec2(200, 150)) << "a root in percent of the size given to the read";
    // Types 1, 2 and 3 measure (10, 20) from the top left, top right and bottom right corners: y =
    // 100 - 20 = 80 and x = 200 - 10 = 190. Type 4 is in percent and comes out whole, 33.3 percent
    // of 100 giving 33. The unknown type 9 leaves the node at the origin.
    const std::map<int, Vec2> positions = {{1, Vec2(100, 33)}, {2, Vec2(10, 80)}, {3, Vec2(190, 80)},
                                           {4, Vec2(190, 20)}, {5, Vec2(6, 8)},   {6, Vec2(0, 0)}};
    for (const auto& [tag, position] : positions) {
        ASSERT_NE(root->getChildByTag(tag), nullptr) << tag;
        EXPECT_EQ(root->getChildByTag(tag)->getPosition(), position) << tag;
    }
    // Types 1 and 3 take the width in percent, 50 percent of 200 being 100. Type 2 subtracts from
    // the parent: 200 - 50 by 100 - 10. Types 4 and 7 leave the width at 50. A height of 10 is the
    // same in units and in percent of 100.
    const std::map<int, Size> sizes = {
        {7, Size(100, 10)}, {8, Size(150, 90)}, {9, Size(100, 10)}, {10, Size(50, 10)}, {11, Size(50, 10)}};
    for (const auto& [tag, size] : sizes) {
        EXPECT_EQ(root->getChildByTag(tag)->getContentSize(), size) << tag;
    }
    EXPECT_TRUE(logged("Unknown LYB type."));
    EXPECT_EQ(root->getChildByTag(12)->getScaleX(), 4.0f);
    EXPECT_EQ(root->getChildByTag(12)->getScaleY(), 6.0f);
}

TEST_F(LYBReaderTest, PropertiesByPlatformNameAndCustomProperties)
{
    // A library of its own keeps the test's loader out of the shared one, which other reads use.
    auto* library = NodeLoaderLibrary::library();
    library->registerDefaultNodeLoaders();
    auto* custom = new AssigningNodeLoader();
    library->registerNodeLoader("TestNode", custom);
    // The library holds its own reference, which keeps the loader alive once the creator's is
    // dropped.
    custom->release();

    // A fourth entry in a property is its platform, here 2 for "visible" and "position". A member
    // is a target and a name, with 1 for the document's root and 2 for the owner. Names the loader
    // does not know, such as "score", become custom properties.
    const std::string path = makeDocument("custom", R"({"root": {"class": "LYNode",
        "props": [[1, "contentSize", [100, 100, 0]]],
        "children": [
          {"class": "TestNode", "member": [1, "hero"], "props": [
             [6, "tag", 5], [6, "score", 12], [7, "speed", 1.5], [9, "flag", true], [24, "label", "hi"],
             [6, "declined", 1], [9, "visible", false, 2], [0, "position", [7, 8, 0], 2],
             [6, "score", 13]]},
          {"class": "LYNode", "member": [2, "plain"], "props": [[6, "other", 3]]}
        ]}})");
    FallbackAssigner fallback;
    Listener listener;
    auto* owner = AssigningNode::create();
    auto* reader = new LYBReader(library, &fallback, nullptr, &listener);
    reader->autorelease();
    Node* root = reader->readNodeGraphFromFile(path.c_str(), owner);
    ASSERT_NE(root, nullptr);
    auto* node = dynamic_cast<AssigningNode*>(root->getChildByTag(5));
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(node->isVisible()) << "a property of another platform changes nothing";
    EXPECT_EQ(node->getPosition(), Vec2(7, 8)) << "but a position is set while it is read";
    EXPECT_EQ(node->custom["score"].asInt(), 13) << "the later value replaces the earlier";
    EXPECT_FLOAT_EQ(node->custom["speed"].asFloat(), 1.5f);
    EXPECT_TRUE(node->custom["flag"].asBool());
    EXPECT_EQ(node->custom["label"].asString(), "hi");
    // A known property is not offered as a custom one. count() is asked because operator[] would
    // insert the missing name.
    EXPECT_EQ(node->custom.count("tag"), 0u);
    EXPECT_EQ(fallback.custom, std::vector<std::string>{"declined"});
    // The root is no assigner: its member goes to the reader's; the owner takes its own.
    EXPECT_EQ(fallback.members, std::vector<std::string>{"hero"});
    EXPECT_EQ(owner->members.count("plain"), 1u);
    // A plain node's custom properties reach nobody.
    EXPECT_EQ(fallback.custom.size(), 1u);
    // Children are announced before their parents, each once.
    ASSERT_EQ(listener.loaded.size(), 3u);
    EXPECT_EQ(listener.loaded.back(), root);
    EXPECT_EQ(managerOf(root), reader->getAnimationManager());
}

TEST_F(LYBReaderTest, ExtraPropertiesOfARootAreListedOnlyDuringTheRead)
{
    // The opacity stands only in the root's extra list, so the 40 checked below cannot come from
    // its ordinary properties.
    const std::string path = makeDocument("exposing", R"({"root": {"class": "LYLayerColor",
        "props": [[13, "color", [10, 20, 30]]], "extra": [[12, "opacity", 40]]}})");
    Node* root = read(path);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getOpacity(), 40) << "the root applies its own extra properties";
    EXPECT_NE(managerOf(root), nullptr) << "the name list made way for the manager";
}

TEST_F(LYBReaderTest, SubFilesReplaceTheirPlaceholders)
{
    // The extra list of the embedded root decides which of the parent's extra properties get
    // through, and "skew" is the one name in it. This file has to exist before the parent is read,
    // since that read loads it by name.
    makeDocument("child", R"({"root": {"class": "LYLayerColor",
        "props": [[1, "contentSize", [10, 10, 0]], [13, "color", [255, 255, 255]]],
        "extra": [[27, "skew", [0, 0]]]}})");
    const std::string path = makeDocument("parent", R"({
        "sequences": [{"name": "slide", "id": 0, "duration": 1, "chained": -1}],
        "root": {"class": "LYNode", "props": [[1, "contentSize", [100, 100, 0]]],
        "children": [
          {"class": "LYBFile",
           "animated": [{"seq": 0, "props": [{"name": "position", "type": 0, "keyframes": [
               {"time": 0, "easing": 1, "value": [10, 20]}, {"time": 1, "easing": 1, "value": [60, 20]}]}]}],
           "props": [[23, "lybFile", "child"], [0, "position", [10, 20, 0]], [5, "rotation", 30], [6, "tag", 7],
                     [4, "scale", [2, 3, 0]], [2, "anchorPoint", [1, 1]], [9, "visible", false]],
           "extra": [[27, "skew", [10, 5]], [2, "anchorPoint", [1, 1]]]},
          {"class": "LYBFile", "props": [[23, "lybFile", "nothere"], [6, "tag", 8]]}
        ]}})");
    Node* root = read(path);
    ASSERT_NE(root, nullptr);
    scene->addChild(root);
    Node* embedded = root->getChildByTag(7);
    ASSERT_NE(embedded, nullptr);
    // Tag 7 was given to the placeholder, so another class under that tag means the embedded root
    // took over the tag along with the place in the tree.
    EXPECT_EQ(dynamic_cast<LYBFile*>(embedded), nullptr);
    EXPECT_EQ(embedded->getPosition(), Vec2(10, 20));
    EXPECT_EQ(embedded->getRotation(), 30.0f);
    EXPECT_EQ(embedded->getScaleX(), 2.0f);
    EXPECT_EQ(embedded->getScaleY(), 3.0f);
    // The placeholder's visible = false is not carried over, unlike its position, rotation and
    // scale.
    EXPECT_TRUE(embedded->isVisible());
    // A new layer supplies the default to compare with; (1, 1) here would mean that one of the
    // parent's two anchor values had come through.
    EXPECT_EQ(embedded->getAnchorPoint(), LayerColor::create()->getAnchorPoint())
        << "neither the placeholder's anchor nor an override the embedded document did not expose";
    EXPECT_EQ(embedded->getSkewX(), 10.0f) << "an exposed override applies";
    EXPECT_EQ(embedded->getSkewY(), 5.0f);
    ASSERT_NE(managerOf(embedded), nullptr) << "an embedded root carries its own manager";
    EXPECT_NE(managerOf(embedded), managerOf(root));
    EXPECT_NE(dynamic_cast<LYBFile*>(root->getChildByTag(8)), nullptr) << "an unreadable sub-file keeps its placeholder";

    // The placeholder's timeline moves the embedded root.
    managerOf(root)->runAnimationsForSequenceNamed("slide");
    // The timeline goes from x = 10 to x = 60 in one second, and the frames have to run past its
    // end for the node to rest on the last keyframe. It is started on the parent's manager,
    // although the node it moves came from the child file.
    runFrames(70);
    EXPECT_NEAR(embedded->getPositionX(), 60.0f, 0.01f);
}

TEST_F(LYBReaderTest, FilesEmbeddingThemselvesAreNotReadAgain)
{
    // The file names itself without folder or extension, so the check has to recognise "selfish"
    // as the file that is being read.
    const std::string path = makeDocument("selfish", R"({"root": {"class": "LYNode", "children": [
        {"class": "LYBFile", "props": [[23, "lybFile", "selfish"], [6, "tag", 1]]}]}})");
    Node* root = read(path);
    ASSERT_NE(root, nullptr);
    EXPECT_NE(dynamic_cast<LYBFile*>(root->getChildByTag(1)), nullptr) << "the placeholder stays";

    // One file through another, twice in each: the cycle is cut where it closes.
    makeDocument("ping", R"({"root": {"class": "LYNode", "children": [
        {"class": "LYBFile", "props": [[23, "lybFile", "pong"], [6, "tag", 1]]},
        {"class": "LYBFile", "props": [[23, "lybFile", "pong"], [6, "tag", 2]]}]}})");
    // A sprite as its root tells a loaded pong from a placeholder and from ping's plain node.
    makeDocument("pong", R"({"root": {"class": "LYSprite", "children": [
        {"class": "LYBFile", "props": [[23, "lybFile", "ping"], [6, "tag", 1]]},
        {"class": "LYBFile", "props": [[23, "lybFile", "ping"], [6, "tag", 2]]}]}})");
    // Both files have to be written before this read, as each names the other.
    Node* ping = read(lyra::test::builderDir() + "/ping.lybi");
    ASSERT_NE(ping, nullptr);
    // Both placeholders in ping are replaced, so a file may be embedded again once its earlier
    // read is over. What is refused is a file still being read further up the chain, which is why
    // each ping inside pong stays a placeholder.
    for (int tag : {1, 2}) {
        Node* pong = ping->getChildByTag(tag);
        ASSERT_NE(dynamic_cast<Sprite*>(pong), nullptr) << tag;
        EXPECT_NE(dynamic_cast<LYBFile*>(pong->getChildByTag(1)), nullptr);
        EXPECT_NE(dynamic_cast<LYBFile*>(pong->getChildByTag(2)), nullptr);
    }
}

TEST_F(LYBReaderTest, UntrustedBytesGiveNullAndNothingLeaks)
{
    // Sequences, sounds, keyframes, callbacks, a member, a custom property and sprite frames are
    // all present, so that the cuts made below fall inside each of these kinds of data.
    const std::string goodJson = R"({"jsControlled": true,
        "sequences": [{"name": "a", "id": 0, "duration": 1, "chained": -1,
                       "callbacks": [{"time": 0.5, "name": "onHit", "target": 1}],
                       "sounds": [{"time": 0.2, "file": "x.wav", "pitch": 1.5, "pan": 0.25, "gain": 0.75}]}],
        "autoPlay": -1,
        "root": {"class": "LYLayer", "controller": "Ctl",
          "animated": [{"seq": 0, "props": [{"name": "opacity", "type": 12, "keyframes": [
              {"time": 0, "easing": 2, "opt": 2, "value": 0}, {"time": 1, "easing": 1, "value": 255}]}]}],
          "props": [[12, "opacity", 255], [24, "note", "text"]],
          "children": [{"class": "LYSprite", "member": [1, "me"],
                        "props": [[10, "displayFrame", ["lyb_sheet.plist", "red.png"]]]},
                       {"class": "LYMenuItemImage", "props": [[21, "block", ["onTap", 2]]]}]}})";
    const std::vector<unsigned char> good = lyra::test::readBytes(makeDocument("good", goodJson));
    ASSERT_GT(good.size(), 20u);
    LYBReader* r = reader();
    ASSERT_NE(r->readNodeGraphFromData(lyra::test::dataOf(good), nullptr, Size(100, 100)), nullptr);
    EXPECT_EQ(r->getAnimationManager()->getDocumentControllerName(), "Ctl");
    // "onHit" on the timeline is the one keyframe callback, and "onTap", with target 2, the one
    // owner callback. Its name is recorded even though no owner was given.
    EXPECT_EQ(r->getAnimationManager()->getKeyframeCallbacks().size(), 1u);
    EXPECT_EQ(r->getOwnerCallbackNames().size(), 1u);

    // Every cut of the good document is refused.
    for (size_t length = 0; length < good.size(); ++length) {
        // The length goes from 0 to one byte short of the whole, so a document that lacks only its
        // last byte must not yield a partly built tree either.
        std::vector<unsigned char> cut(good.begin(), good.begin() + static_cast<long>(length));
        LYBReader* cutReader = reader();
        EXPECT_EQ(cutReader->readNodeGraphFromData(lyra::test::dataOf(cut), nullptr, Size(100, 100)), nullptr)
            << length;
    }

    std::vector<unsigned char> badMagic = good;
    // Only the first byte differs from the good document, so the refusal is due to the magic
    // alone.
    badMagic[0] = 'x';
    EXPECT_EQ(reader()->readNodeGraphFromData(lyra::test::dataOf(badMagic), nullptr, Size(1, 1)), nullptr);

    const std::string oldVersion = makeDocument("old", R"({"version": 4, "root": {"class": "LYNode"}})");
    EXPECT_EQ(read(oldVersion), nullptr);
    EXPECT_TRUE(logged("WARNING! Incompatible lybi file version (file: 4 reader: 5)"));

    // An unknown property type refuses the whole document, whereas an unknown property name does
    // not.
    const std::string badType = makeDocument("badtype", R"({"root": {"class": "LYNode",
        "props": [[28, "mystery", null], [6, "tag", 3]]}})");
    EXPECT_EQ(read(badType), nullptr);
    EXPECT_TRUE(logged("Unexpected property type: '28'!"));

    // The unknown class is a child with a valid sibling, yet the root is refused as well: a
    // failure below is not turned into a missing child.
    const std::string nested = makeDocument("nested", R"({"root": {"class": "LYNode",
        "children": [{"class": "LYNope"}, {"class": "LYNode"}]}})");
    EXPECT_EQ(read(nested), nullptr);
    EXPECT_TRUE(logged("no corresponding node loader for LYNope"));

    // Header, empty cache, no sequences, auto-play -1, then a class name at index 0 of the
    // empty cache.
    const std::vector<unsigned char> uncached = {'i', 'b', 'y', 'l', 0x0C, 0x00, 0x01, 0x01, 0x02, 0x01};
    // The version byte 0x0C decodes to 5, which the reader accepts, so the read gets past the
    // header. Each 0x01 is 0 unsigned and 0x02 is -1 signed; the last 0x01 is the index without an
    // entry.
    EXPECT_EQ(reader()->readNodeGraphFromData(lyra::test::dataOf(uncached), nullptr, Size(1, 1)), nullptr);
    EXPECT_EQ(reader()->readNodeGraphFromData(lyra::test::dataOf({}), nullptr, Size(1, 1)), nullptr);

    // A reader that failed reads the next document afresh.
    ASSERT_EQ(r->readNodeGraphFromData(lyra::test::dataOf(badMagic), nullptr, Size(1, 1)), nullptr);
    EXPECT_NE(r->readNodeGraphFromData(lyra::test::dataOf(good), nullptr, Size(100, 100)), nullptr);
}

TEST_F(LYBReaderTest, ASecondReadStartsAFreshCacheAndManager)
{
    const std::string first = makeDocument("first", R"({"root": {"class": "LYSprite",
        "props": [[24, "alpha", "one"], [6, "tag", 1]]}})");
    const std::string second = makeDocument("second", R"({"root": {"class": "LYLayerColor",
        "props": [[6, "tag", 2]]}})");
    LYBReader* r = reader();
    Node* a = r->readNodeGraphFromFile(first.c_str());
    ASSERT_NE(a, nullptr);
    // Class and property names are looked up in the string cache by index, so entries left over
    // from the first file could give this root the wrong class.
    Node* b = r->readNodeGraphFromFile(second.c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_NE(dynamic_cast<LayerColor*>(b), nullptr) << "the second document's own strings";
    EXPECT_EQ(b->getTag(), 2);
    EXPECT_NE(managerOf(a), managerOf(b));
    // The first tree keeps its own manager after the reader has gone on to another document.
    EXPECT_EQ(managerOf(a)->getRootNode(), a);
    EXPECT_EQ(managerOf(b)->getRootNode(), b);

    // Without a library the shared one reads.
    auto* bare = new LYBReader();
    bare->autorelease();
    EXPECT_NE(dynamic_cast<Sprite*>(bare->readNodeGraphFromFile(first.c_str())), nullptr);
}

namespace {

// A user object whose going adds children to the parent of the node holding it, as an
// object's destructor may reach into the tree.
class Growing : public Ref
{
public:
    // Both pointers are borrowed. Retaining the node would make a cycle, since the node holds this
    // object, and the flag has to outlive the object because the destructor writes it.
    explicit Growing(Node* holder, bool* gone) : _holder(holder), _gone(gone) {}
    ~Growing() override
    {
        *_gone = true;
        Node* parent = _holder->getParent();
        // So many additions can make the children container move its storage, which would break a
        // loop still running over it. Without a parent nothing is added.
        for (int i = 0; parent != nullptr && i < 64; ++i) {
            parent->addChild(Node::create());
        }
    }

private:
    Node* _holder;
    bool* _gone;
};

class GrowingLoader : public NodeLoader
{
public:
    // Every Growing made by this loader writes here as it goes, so the loader has to outlive them.
    bool gone = false;

protected:
    Node* createNode(Node* parent, LYBReader* reader) override
    {
        Node* node = NodeLoader::createNode(parent, reader);
        auto* growing = new Growing(node, &gone);
        node->setUserObject(growing);
        // Leaves the node as the holder of the object, so that clearing the node's user object can
        // destroy it.
        growing->release();
        return node;
    }
};

} // namespace

TEST_F(LYBReaderTest, UserObjectsGoOnlyOnceTheWalkClearingThemIsDone)
{
    // The growing node comes first, so children added during the clearing walk would arrive while
    // two siblings were still to be visited.
    const std::string path = makeDocument("growing", R"({"root": {"class": "LYNode", "children": [
        {"class": "LYGrowing"}, {"class": "LYNode"}, {"class": "LYNode", "props": [[6, "tag", 3]]}]}})");
    NodeLoaderLibrary* library = NodeLoaderLibrary::library();
    auto* loader = new GrowingLoader();
    library->registerNodeLoader("LYGrowing", loader);
    loader->release();
    library->registerDefaultNodeLoaders();
    auto* r = new LYBReader(library);
    r->autorelease();
    Node* root = r->readNodeGraphFromFile(path.c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(loader->gone) << "cleared with the others";
    // Three children from the document and 64 from the destructor: it ran once, with its node
    // already in the parent.
    ASSERT_EQ(root->getChildrenCount(), 3 + 64);
    // The new nodes went in behind the old ones, so the document's third child is still at index
    // 2.
    EXPECT_EQ(root->getChildren().at(2)->getTag(), 3);
    for (Node* child : root->getChildren()) {
        EXPECT_EQ(child->getUserObject(), nullptr);
    }
}
