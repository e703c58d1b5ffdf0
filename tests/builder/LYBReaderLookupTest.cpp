// What the reader finds once and keeps for a whole document, against finding it afresh each
// time as it did: the hooks a node class holds (a cast per node before), the loader of a
// class name (a library lookup per record before, and the library may change during the
// read), the property names the handlers compare (characters before, interned names now),
// and the sprite frame a file name finds (a frame-cache lookup per sprite before, and hooks
// may change the frame cache during the read).
#include "builder/BuilderTestSupport.h"

#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteFrame.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "editor-support/builder/LYBFile.h"
#include "editor-support/builder/NodeLoader.h"
#include "editor-support/builder/NodeLoaders.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace lyra;
using namespace lyra::lybuilder;
using lyra::test::BuilderTest;
using lyra::test::makeDocument;

namespace {

class LYBReaderLookupTest : public BuilderTest
{
protected:
    LYBReader* reader(NodeLoaderLibrary* library = NodeLoaderLibrary::getInstance())
    {
        auto* made = new LYBReader(library);
        made->autorelease();
        return made;
    }
};

template <class T> T* made()
{
    auto* node = new T();
    node->init();
    node->autorelease();
    return node;
}

struct ListeningNode : public Node, public NodeLoaderListener
{
    void nodeLoaded(Node*, NodeLoader*) override {}
};

// The hooks behind other bases, so that they sit away from the start of the object.
struct Padding
{
    virtual ~Padding() = default;
    double pad[3] = {};
};
struct HookedSprite : public Sprite, public Padding, public LYBMemberVariableAssigner, public NodeLoaderListener
{
    bool assignMemberVariable(Ref*, const char*, Node*) override { return false; }
    void nodeLoaded(Node*, NodeLoader*) override {}
};
struct SharedListener : public virtual NodeLoaderListener
{
    void nodeLoaded(Node*, NodeLoader*) override {}
};
struct VirtualHooks : public Padding, public Node, public SharedListener
{
};
struct MoreVirtualHooks : public VirtualHooks, public LYBMemberVariableAssigner
{
    bool assignMemberVariable(Ref*, const char*, Node*) override { return false; }
};
// Two listeners: the cast is ambiguous and gives none.
struct FirstListener : public NodeLoaderListener
{
    void nodeLoaded(Node*, NodeLoader*) override {}
};
struct SecondListener : public NodeLoaderListener
{
    void nodeLoaded(Node*, NodeLoader*) override {}
};
struct AmbiguousNode : public Node, public FirstListener, public SecondListener
{
};

} // namespace

TEST_F(LYBReaderLookupTest, HooksFoundOncePerClassAreTheCastsOfEachNode)
{
    LYBReader* r = reader();
    std::vector<Node*> nodes;
    for (int round = 0; round < 2; ++round) {
        nodes.push_back(Node::create());
        nodes.push_back(Sprite::create());
        nodes.push_back(LYBFile::create());
        nodes.push_back(made<ListeningNode>());
        nodes.push_back(made<HookedSprite>());
        nodes.push_back(made<VirtualHooks>());
        nodes.push_back(made<MoreVirtualHooks>());
        nodes.push_back(made<AmbiguousNode>());
    }
    int withListener = 0;
    int withAssigner = 0;
    // The second of each class comes from what the first left.
    for (Node* node : nodes) {
        const auto [placeholder, listener, assigner] = LYBReaderTestAccess::hooksOf(r, node);
        EXPECT_EQ(placeholder, dynamic_cast<LYBFile*>(node) != nullptr) << typeid(*node).name();
        EXPECT_EQ(listener, dynamic_cast<NodeLoaderListener*>(node)) << typeid(*node).name();
        EXPECT_EQ(assigner, dynamic_cast<LYBMemberVariableAssigner*>(node)) << typeid(*node).name();
        withListener += listener != nullptr;
        withAssigner += assigner != nullptr;
    }
    EXPECT_EQ(withListener, 8);
    EXPECT_EQ(withAssigner, 4);
}

namespace {

// Makes plain nodes; the first one it makes changes the library as a hook might.
class ChangingLoader : public NodeLoader
{
public:
    enum class Change
    {
        REPLACE,
        DROP
    };
    ChangingLoader(NodeLoaderLibrary* library, Change change) : _library(library), _change(change) {}

protected:
    Node* createNode(Node* parent, LYBReader* reader) override
    {
        if (!_changed) {
            _changed = true;
            _library->purge(true);
            if (_change == Change::REPLACE) {
                auto* tagging = new TaggingLoader();
                _library->registerNodeLoader("LYNode", tagging);
                tagging->release();
            }
        }
        return NodeLoader::createNode(parent, reader);
    }

private:
    class TaggingLoader : public NodeLoader
    {
    protected:
        Node* createNode(Node*, LYBReader*) override
        {
            Node* node = Node::create();
            node->setName("replaced");
            return node;
        }
    };

    NodeLoaderLibrary* _library;
    Change _change;
    bool _changed = false;
};

} // namespace

TEST_F(LYBReaderLookupTest, ALibraryChangedDuringTheReadIsAskedAgain)
{
    const std::string path = makeDocument("library-change", R"({"root": {"class": "LYNode", "children": [
        {"class": "LYNode"}, {"class": "LYNode", "children": [{"class": "LYNode"}]}]}})");
    for (const auto change : {ChangingLoader::Change::REPLACE, ChangingLoader::Change::DROP}) {
        NodeLoaderLibrary* library = NodeLoaderLibrary::library();
        auto* changing = new ChangingLoader(library, change);
        library->registerNodeLoader("LYNode", changing);
        changing->release();
        Node* root = reader(library)->readNodeGraphFromFile(path.c_str());
        if (change == ChangingLoader::Change::DROP) {
            EXPECT_EQ(root, nullptr);
            EXPECT_TRUE(logged("no corresponding node loader for LYNode"));
            continue;
        }
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->getName(), "") << "made by the loader registered when the read began";
        ASSERT_EQ(root->getChildrenCount(), 2u);
        for (Node* child : root->getChildren()) {
            EXPECT_EQ(child->getName(), "replaced") << "made by the loader registered since";
        }
        EXPECT_EQ(root->getChildren().at(1)->getChildren().at(0)->getName(), "replaced");
    }
}

TEST_F(LYBReaderLookupTest, InternedNamesCompareAsTheirCharacters)
{
    using namespace property_names;
    // Every name the loaders know, as interned texts, as copies, and every tail of each
    // interned text (which starts inside the interned block but is no name of its own).
    std::vector<std::string> names;
    std::vector<const char*> texts;
    for (size_t id = 1; id < kNameCount; ++id) {
        const char* text = propertyText(static_cast<PropertyName>(id));
        ASSERT_NE(text, nullptr);
        names.emplace_back(text);
        for (size_t tail = 0; text[tail] != '\0'; ++tail) {
            texts.push_back(text + tail);
        }
    }
    for (const std::string& name : names) {
        texts.push_back(name.c_str());
    }
    // Near misses and what files name besides.
    const std::vector<std::string> others = {"", "Position", "positio", "positionX", "score", "title|1",
                                             "color ", "isEnabledX", "tag\t", "opacity|2"};
    for (const std::string& other : others) {
        texts.push_back(other.c_str());
    }
    int compared = 0;
    for (const char* text : texts) {
        PropertyName expected = PropertyName::OTHER;
        for (size_t id = 1; id < kNameCount; ++id) {
            const auto name = static_cast<PropertyName>(id);
            const bool same = std::strcmp(text, propertyText(name)) == 0;
            EXPECT_EQ(isProperty(text, name), same) << "'" << text << "' against " << propertyText(name);
            if (same) {
                expected = name;
            }
            ++compared;
        }
        EXPECT_EQ(propertyNameOf(text), expected) << "'" << text << "'";
    }
    EXPECT_GT(compared, 10000);
    EXPECT_EQ(propertyNameOf(nullptr), PropertyName::OTHER);
}

TEST_F(LYBReaderLookupTest, HandlersGetTheFilesNamesWhateverTheyAre)
{
    // Names the loaders handle go to the handlers interned, others as the file has them: a
    // handler keeps what it does not know as a custom property of that very name.
    const std::string path = makeDocument("names", R"({"root": {"class": "LYNode", "props": [
        [6, "tag", 7], [6, "score", 12], [6, "Tag", 3], [9, "visible", false], [9, "visible2", true],
        [7, "position", 2.5], [24, "title|1", "hi"]]}})");
    auto* r = reader();
    Node* root = r->readNodeGraphFromFile(path.c_str());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTag(), 7);
    EXPECT_FALSE(root->isVisible());
    NodeLoader* loader = NodeLoaderLibrary::getInstance()->getNodeLoader("LYNode");
    const ValueMap& custom = loader->getCustomProperties();
    ASSERT_EQ(custom.size(), 5u);
    EXPECT_EQ(custom.at("score").asInt(), 12);
    EXPECT_EQ(custom.at("Tag").asInt(), 3);
    EXPECT_TRUE(custom.at("visible2").asBool());
    EXPECT_EQ(custom.at("position").asFloat(), 2.5f);
    EXPECT_EQ(custom.at("title|1").asString(), "hi");
}

namespace {

// Starts another read with the same reader from inside a handler, then handles the name as
// usual: the name it was given must still be there.
class RereadingLoader : public NodeLoader
{
public:
    explicit RereadingLoader(std::shared_ptr<Data> other) : _other(std::move(other)) {}
    std::string handled;
    Node* otherRoot = nullptr;

protected:
    void onHandlePropTypeInteger(Node* node, Node* parent, const char* propertyName, int integer,
                                 LYBReader* reader) override
    {
        otherRoot = reader->readNodeGraphFromData(_other, nullptr, Size(10, 10));
        handled = propertyName;
        NodeLoader::onHandlePropTypeInteger(node, parent, propertyName, integer, reader);
    }

private:
    std::shared_ptr<Data> _other;
};

} // namespace

TEST_F(LYBReaderLookupTest, ANameOutlivesAReadStartedByItsHandler)
{
    const std::string other = makeDocument("other", R"({"root": {"class": "LYNode",
        "props": [[6, "points", 1]]}})");
    const std::string outer = makeDocument("outer", R"({"root": {"class": "LYScored",
        "props": [[6, "score", 12], [6, "tag", 4]]}})");
    NodeLoaderLibrary* library = NodeLoaderLibrary::library();
    library->registerDefaultNodeLoaders();
    auto* loader = new RereadingLoader(lyra::test::dataOf(lyra::test::readBytes(other)));
    library->registerNodeLoader("LYScored", loader);
    loader->release();
    Node* root = reader(library)->readNodeGraphFromFile(outer.c_str());
    EXPECT_NE(loader->otherRoot, nullptr);
    EXPECT_EQ(loader->handled, "score");
    EXPECT_EQ(loader->getCustomProperties().at("score").asInt(), 12);
    // The outer document is out of step after the other read, as it always was.
    EXPECT_EQ(root, nullptr);
}

TEST_F(LYBReaderLookupTest, APropertyAfterAReadStartedByItsHandlerNamesTheNewStrings)
{
    // The handler's read leaves the reader in another document with more strings, stopped
    // before bytes that read as one more integer property named by its 26th string: the block
    // goes on there, and the name is that document's, not the block's (which has fewer).
    std::string props;
    for (int i = 0; i < 30; ++i) {
        props += std::string(props.empty() ? "" : ", ") + "[24, \"k" + std::to_string(i) + "\", \"v" +
                 std::to_string(i) + "\"]";
    }
    const std::string other = makeDocument("many-strings", R"({"root": {"class": "LYNode", "props": [)" + props + "]}}");
    std::vector<unsigned char> otherBytes = lyra::test::readBytes(other);
    // Type 6 (an integer), string index 25, platform 0, the value 5.
    for (const unsigned char byte : {0x1C, 0xB0, 0x00, 0x00, 0x68}) {
        otherBytes.push_back(byte);
    }
    const std::string outer = makeDocument("few-strings", R"({"root": {"class": "LYScored",
        "props": [[6, "score", 12], [6, "tag", 4]]}})");
    NodeLoaderLibrary* library = NodeLoaderLibrary::library();
    library->registerDefaultNodeLoaders();
    auto* loader = new RereadingLoader(lyra::test::dataOf(otherBytes));
    library->registerNodeLoader("LYScored", loader);
    loader->release();
    Node* root = reader(library)->readNodeGraphFromFile(outer.c_str());
    EXPECT_NE(loader->otherRoot, nullptr);
    // Its handler read the other document once more, as for any integer.
    EXPECT_EQ(loader->handled, "k12") << "the 26th string of the other document";
    const ValueMap& custom = loader->getCustomProperties();
    EXPECT_EQ(custom.at("score").asInt(), 12);
    ASSERT_EQ(custom.count("k12"), 1u);
    EXPECT_EQ(custom.at("k12").asInt(), 5);
    // The rest is out of step, as it always was.
    EXPECT_EQ(root, nullptr);
}

namespace {

// Changes the frame cache before each sprite as a hook might (one change per sprite, by its
// place in the document), and notes for each sprite the frame the reader gave it beside the
// one the frame cache gives for its file name at that moment, as the reader used to ask.
class FrameChangingLoader : public SpriteLoader
{
public:
    using Change = std::function<void(SpriteFrameCache*)>;
    FrameChangingLoader(std::vector<std::string> names, std::vector<Change> changes)
        : _names(std::move(names)), _changes(std::move(changes))
    {
    }
    std::vector<SpriteFrame*> given;
    std::vector<SpriteFrame*> looked;

protected:
    Node* createNode(Node* parent, LYBReader* reader) override
    {
        const size_t index = _made++;
        if (index < _changes.size() && _changes[index]) {
            _changes[index](SpriteFrameCache::getInstance());
        }
        return SpriteLoader::createNode(parent, reader);
    }
    void onHandlePropTypeSpriteFrame(Node* node, Node* parent, const char* propertyName, SpriteFrame* frame,
                                     LYBReader* reader) override
    {
        given.push_back(frame);
        const size_t index = _made - 1;
        looked.push_back(index < _names.size() ? SpriteFrameCache::getInstance()->getSpriteFrameByName(_names[index])
                                               : nullptr);
        SpriteLoader::onHandlePropTypeSpriteFrame(node, parent, propertyName, frame, reader);
    }

private:
    std::vector<std::string> _names;
    std::vector<Change> _changes;
    size_t _made = 0;
};

} // namespace

TEST_F(LYBReaderLookupTest, FramesFoundOncePerNameAreWhatTheFrameCacheGivesAtThatMoment)
{
    const std::vector<std::string> names = {"red.png",   "green.png", "red.png",   "missing.png", "red.png",
                                            "green.png", "missing.png", "red.png", "green.png",   "red.png",
                                            "green.png", "red.png",   "green.png", "red.png",     "green.png",
                                            "missing.png", "red.png", "red.png"};
    std::string children;
    for (const std::string& name : names) {
        children += std::string(children.empty() ? "" : ", ") +
                    R"({"class": "LYSprite", "props": [[10, "displayFrame", ["lyb_sheet.plist", ")" + name + R"("]]]})";
    }
    const std::string path = makeDocument("frames-changing", R"({"root": {"class": "LYNode", "children": [)" +
                                                                 children + "]}}");
    Texture2D* sheet = nullptr;
    auto frameOf = [&sheet](float x) {
        SpriteFrame* frame = SpriteFrame::createWithTexture(sheet, Rect(x, 0, 8, 8));
        return frame;
    };
    using Cache = SpriteFrameCache;
    const std::vector<FrameChangingLoader::Change> changes = {
        nullptr,
        nullptr,
        [&](Cache* cache) { cache->addSpriteFrame(frameOf(1), "red.png"); },
        nullptr,
        [](Cache* cache) { cache->removeSpriteFrameByName("red.png"); },
        nullptr,
        [&](Cache* cache) { cache->addSpriteFrame(frameOf(2), "missing.png"); },
        [](Cache* cache) { cache->removeSpriteFrames(); },
        [](Cache* cache) { cache->addSpriteFramesWithFile("lyb_sheet.plist"); },
        [&](Cache* cache) { cache->removeSpriteFramesFromTexture(sheet); },
        [&](Cache* cache) { cache->addSpriteFrame(frameOf(3), "green.png"); },
        [](Cache* cache) { cache->removeUnusedSpriteFrames(); },
        [](Cache*) { SpriteFrameCache::destroyInstance(); },
        [](Cache* cache) { cache->addSpriteFramesWithFile("lyb_sheet.plist"); },
        [](Cache* cache) { cache->removeSpriteFramesFromFile("lyb_sheet.plist"); },
        [](Cache* cache) { cache->addSpriteFramesWithFile("lyb_sheet.plist"); },
    };
    SpriteFrameCache::getInstance()->removeSpriteFrames();
    NodeLoaderLibrary* library = NodeLoaderLibrary::library();
    auto* loader = new FrameChangingLoader(names, changes);
    library->registerNodeLoader("LYSprite", loader);
    loader->release();
    library->registerDefaultNodeLoaders();
    // The sheet's texture, for frames of its own.
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile("lyb_sheet.plist");
    sheet = SpriteFrameCache::getInstance()->getSpriteFrameByName("red.png")->getTexture();
    SpriteFrameCache::getInstance()->removeSpriteFrames();

    Node* root = reader(library)->readNodeGraphFromFile(path.c_str());
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(loader->given.size(), names.size());
    int found = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(loader->given[i], loader->looked[i]) << "sprite " << i << " (" << names[i] << ")";
        found += loader->given[i] != nullptr;
    }
    // The changes did change what the names find.
    EXPECT_GT(found, 4);
    EXPECT_LT(found, static_cast<int>(names.size()));
    SpriteFrameCache::getInstance()->removeSpriteFrames();
}
