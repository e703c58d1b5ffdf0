/*
 * Builds nodes by recursive descent: loadNode looks up a node's classname in a table of loaders,
 * runs the loader on the "options" object, then calls itself for each child. createNode settles
 * the directory, loadNodeWithFile guards against cycles and gathers notes, and loadNodeWithContent
 * loads the sprite sheets and starts the descent. A SubGraph goes back in through createNode, so
 * nested reads share the directory, open files, depth and current notes as members. Loaders hand
 * over a node with one extra reference, which loadNode drops once the parent has the child and
 * loadNodeWithContent autoreleases for the root.
 */
#include "editor-support/timeline/NodeReader.h"

#include <algorithm>

#include "2d/Node.h"
#include "2d/particles/ParticleSystemQuad.h"
#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "base/ObjectFactory.h"
#include "editor-support/DictionaryHelper.h"
#include "editor-support/GUIReader.h"
#include "editor-support/WidgetReader/WidgetReaderProtocol.h"
#include "editor-support/timeline/ActionTimelineCache.h"
#include "platform/FileUtils.h"
#include "ui/UIWidget.h"

namespace lystudio::timeline {

using namespace lyra;

namespace {

// Made by the first getInstance() and deleted by destroyInstance(); a pointer kept from before
// that call dangles, while the next getInstance() makes a new reader.
NodeReader* s_sharedNodeReader = nullptr;

// Keys of the loader table, matched exactly and with case against a node's "classname".
const char* const ClassName_Node = "Node";
const char* const ClassName_SubGraph = "SubGraph";
const char* const ClassName_Sprite = "Sprite";
const char* const ClassName_Particle = "Particle";

// All of these go to loadWidget. Older names stay in the list because the table is searched with
// the name as the file spells it; loadWidget translates it only afterwards.
const char* const kWidgetClassNames[] = {
    "LabelAtlas", "LabelBMFont", "Panel",    "Button",     "CheckBox",  "ImageView",
    "TextAtlas",  "TextBMFont",  "Text",     "LoadingBar", "TextField", "Slider",
    "Layout",     "ScrollView",  "ListView", "PageView",   "Widget",    "Label",
};

// The widget class of an older editor's name.
std::string nodeReaderWidgetClass(const std::string& name)
{
    // One pass, first match, no chaining: "Label" gives "Text" and stops there. A name without an
    // entry, such as "Slider", comes back unchanged.
    static const std::pair<const char*, const char*> legacy[] = {
        {"Panel", "Layout"}, {"TextArea", "Text"},        {"TextButton", "Button"},
        {"Label", "Text"},   {"LabelAtlas", "TextAtlas"}, {"LabelBMFont", "TextBMFont"},
    };
    for (const auto& entry : legacy) {
        if (name == entry.first) {
            return entry.second;
        }
    }
    return name;
}

} // namespace

NodeReader* NodeReader::getInstance()
{
    // The constructor leaves the loader table empty, so init() has to run before the first load; a
    // reader made without getInstance() needs the same call, or each node counts as an unknown
    // class.
    if (s_sharedNodeReader == nullptr) {
        s_sharedNodeReader = new NodeReader();
        s_sharedNodeReader->init();
    }
    return s_sharedNodeReader;
}

void NodeReader::destroyInstance()
{
    // The shared pointer is cleared before the delete, so nothing can fetch the reader while it is
    // being destroyed. Without an instance this deletes null, which does nothing.
    NodeReader* reader = s_sharedNodeReader;
    s_sharedNodeReader = nullptr;
    delete reader;
}

NodeReader::NodeReader() = default;

NodeReader::~NodeReader() = default;

void NodeReader::init()
{
    using Loader = Node* (NodeReader::*)(const rapidjson::Value&);
    // Wraps a member function as a plain callable. The wrapper captures this, so the table is only
    // valid for the reader that filled it and must not be copied to another. emplace keeps an
    // existing entry, so a second init() changes nothing.
    auto add = [this](const char* name, Loader loader) {
        _funcs.emplace(name, [this, loader](const rapidjson::Value& json) { return (this->*loader)(json); });
    };
    add(ClassName_Node, &NodeReader::loadSimpleNode);
    add(ClassName_SubGraph, &NodeReader::loadSubGraph);
    add(ClassName_Sprite, &NodeReader::loadSprite);
    add(ClassName_Particle, &NodeReader::loadParticle);
    for (const char* name : kWidgetClassNames) {
        add(name, &NodeReader::loadWidget);
    }
}

Node* NodeReader::createNode(const std::string& filename)
{
    if (_recordJsonPath) {
        // The slash is kept so that names can be appended directly: "ui/menu/main.json" gives
        // "ui/menu/", and "main.json" gives an empty path.
        const size_t pos = filename.find_last_of('/');
        _jsonPath = pos == std::string::npos ? std::string() : filename.substr(0, pos + 1);
    } else {
        _jsonPath.clear();
    }
    GUIReader::getInstance()->setFilePath(_jsonPath);
    return loadNodeWithFile(filename);
}

Node* NodeReader::loadNodeWithFile(const std::string& fileName)
{
    if (FileUtils::getInstance()->noteIfMissing(fileName)) {
        return nullptr;
    }
    // A file that names itself, directly or through others, would be read without end.
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(fileName);
    // Full paths are compared, so two spellings of one file still match. Only files still open
    // count: a.json may name b.json twice, since b.json is popped after each read, but b.json
    // naming a.json is refused while a.json is open.
    if (std::find(_openFiles.begin(), _openFiles.end(), fullPath) != _openFiles.end()) {
        // Said in the line of the file whose SubGraph names it.
        note("a SubGraph naming \"" + fileName + "\", a file being read already (it names itself), is left out");
        return nullptr;
    }
    const std::string content = FileUtils::getInstance()->getStringFromFile(fileName);
    // This file's notes; a SubGraph's file keeps its own, and ours come back after it.
    FileNotes notes;
    // The notes live on this call's stack, so _notes must point back to the outer ones before
    // returning. For the outermost file that is null, and note() then drops what it is given.
    FileNotes* outer = _notes;
    _notes = &notes;
    _openFiles.push_back(fullPath);
    Node* node = loadNodeWithContent(content);
    _openFiles.pop_back();
    _notes = outer;
    if (node == nullptr) {
        // Parsed again only to say why: a file refused is rare, a file read is not.
        rapidjson::Document doc;
        std::string wrong;
        if (!parseJson(doc, content.c_str(), content.size(), &wrong)) {
            FileUtils::noteFileNotRead(fileName, wrong);
        } else if (!doc.IsObject()) {
            FileUtils::noteFileNotRead(fileName, "its JSON is not an object");
        } else {
            FileUtils::noteFileNotRead(fileName, "its nodeTree makes no node (no known classname)");
        }
    }
    // Runs even when no node was made, so the action of a file with an unusable nodeTree is still
    // offered to the cache. The notes are passed by hand because _notes already points to the
    // outer file's again.
    ActionTimelineCache::getInstance()->loadAnimationActionWithContent(fileName, content, notes);
    // A file without a node has already had its reason reported above, so only a file that gave
    // one gets the line about left-out parts.
    if (node != nullptr) {
        notes.sayReadInPart(fileName);
    }
    return node;
}

void NodeReader::note(const std::string& what)
{
    if (_notes != nullptr) {
        _notes->note(what);
    }
}

Node* NodeReader::loadNodeWithContent(const std::string& content)
{
    rapidjson::Document doc;
    if (!parseJson(doc, content.c_str(), content.size()) || !doc.IsObject()) {
        return nullptr;
    }
    DictionaryHelper* helper = DictionaryHelper::getInstance();

    // The sheets come before the node tree because loadSprite looks its frames up by name in the
    // SpriteFrameCache. "textures" and "texturesPng" are paired by index: entry 2 of one belongs
    // to entry 2 of the other.
    const int texturesCount = helper->getArrayCount_json(doc, "textures");
    for (int i = 0; i < texturesCount; i++) {
        const char* plist = helper->getStringValueFromArray_json(doc, "textures", i);
        if (plist == nullptr) {
            continue;
        }
        const char* png = helper->getStringValueFromArray_json(doc, "texturesPng", i);
        if (png != nullptr) {
            SpriteFrameCache::getInstance()->addSpriteFramesWithFile(_jsonPath + plist, _jsonPath + png);
        } else {
            // Without its texture's name the sheet names its own.
            SpriteFrameCache::getInstance()->addSpriteFramesWithFile(_jsonPath + plist);
        }
    }

    const rapidjson::Value& subJson = helper->getSubDictionary_json(doc, "nodeTree");
    Node* root = loadNode(subJson);
    if (root != nullptr) {
        // The loaders' extra reference goes; the root stays autoreleased.
        root->autorelease();
    }
    return root;
}

Node* NodeReader::loadNode(const rapidjson::Value& json)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    const char* nodeType = helper->getStringValue_json(json, "classname");
    if (nodeType == nullptr) {
        return nullptr;
    }
    // A classname without a loader ends here, before the children are looked at, so the whole
    // branch goes with it.
    auto loader = _funcs.find(nodeType);
    if (loader == _funcs.end() || !loader->second) {
        return nullptr;
    }
    // The root is at depth 0, so depths 0 to 127 are built and a node at depth 128 is refused. The
    // count is a member, so a nested file carries on from the depth of the SubGraph naming it
    // instead of starting at 0. It bounds the recursion on deeply nested input.
    if (_depth >= kMaxNodeDepth) {
        note("nodes nested deeper than " + std::to_string(kMaxNodeDepth) + " levels are left out with their children");
        return nullptr;
    }
    const rapidjson::Value& options = helper->getSubDictionary_json(json, "options");
    Node* node = loader->second(options);
    if (node == nullptr) {
        return nullptr;
    }
    if (const char* kind = FileNotes::wrongKind(json, "children", false)) {
        note(std::string("a ") + nodeType + "'s \"children\" is " + kind + ", not an array: left out");
    }
    // Raised only after the early returns and lowered after the loop, so each path leaves the
    // depth as it found it.
    ++_depth;
    const int length = helper->getArrayCount_json(json, "children");
    for (int i = 0; i < length; i++) {
        const rapidjson::Value& dic = helper->getSubDictionary_json(json, "children", i);
        // addChild retains the child, so the loader's extra reference is released here; without
        // that the child would outlive its parent. A child that was left out is skipped and its
        // siblings still load.
        if (Node* child = loadNode(dic)) {
            node->addChild(child);
            child->release();
        }
    }
    --_depth;
    return node;
}

Node* NodeReader::loadSimpleNode(const rapidjson::Value& json)
{
    Node* node = Node::create();
    node->retain();
    initNode(node, json);
    return node;
}

Node* NodeReader::loadSubGraph(const rapidjson::Value& json)
{
    const char* filePath = DictionaryHelper::getInstance()->getStringValue_json(json, "fileName");
    Node* node = nullptr;
    if (filePath != nullptr && *filePath != '\0') {
        // The nested file's root itself becomes the node, with no wrapper around it. Children
        // listed under the SubGraph are therefore added beside those from the nested file.
        node = createNode(filePath);
        if (node == nullptr) {
            return nullptr;
        }
    } else {
        node = Node::create();
    }
    node->retain();
    // Lays the SubGraph's own options over what the nested root took from its file. With a nested
    // root at (10, 20), options of x 5 and y 0 move it to (5, 0), while x 0 and y 0 leave it at
    // (10, 20).
    initNode(node, json);
    return node;
}

Node* NodeReader::loadSprite(const rapidjson::Value& json)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    const char* filePath = helper->getStringValue_json(json, "fileName");
    Sprite* sprite = nullptr;
    if (filePath != nullptr) {
        const std::string path = filePath;
        // A frame from a loaded sheet wins over an image file of the same name; the frame is
        // looked up by the bare name, the file under the JSON directory.
        if (SpriteFrame* spriteFrame = SpriteFrameCache::getInstance()->getSpriteFrameByName(path)) {
            sprite = Sprite::createWithSpriteFrame(spriteFrame);
        } else {
            sprite = Sprite::create(_jsonPath + path);
        }
    }
    // Falls back to an empty sprite when no image is found, so the node keeps its place, its
    // options and its children.
    if (sprite == nullptr) {
        sprite = Sprite::create();
    }
    sprite->retain();
    initNode(sprite, json);
    if (helper->getBooleanValue_json(json, "flipX")) {
        sprite->setFlippedX(true);
    }
    if (helper->getBooleanValue_json(json, "flipY")) {
        sprite->setFlippedY(true);
    }
    return sprite;
}

Node* NodeReader::loadParticle(const rapidjson::Value& json)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    const char* filePath = helper->getStringValue_json(json, "plistFile");
    // Without a particle file there is no system to show: left out like an unknown class.
    if (filePath == nullptr || *filePath == '\0' || !FileUtils::getInstance()->isFileExist(filePath)) {
        return nullptr;
    }
    ParticleSystemQuad* particle = ParticleSystemQuad::create(filePath);
    if (particle == nullptr) {
        return nullptr;
    }
    particle->retain();
    // Set after create(), so the count from the options replaces the one the system was created
    // with.
    particle->setTotalParticles(helper->getIntValue_json(json, "particleNum"));
    initNode(particle, json);
    return particle;
}

Node* NodeReader::loadWidget(const rapidjson::Value& json)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    // This is the classname inside the options object, not the one loadNode used to choose this
    // loader; without it the widget is left out.
    const char* classname = helper->getStringValue_json(json, "classname");
    if (classname == nullptr) {
        return nullptr;
    }
    // The GUI reader registers the widgets and their readers with the object factory.
    GUIReader::getInstance();
    const std::string widgetClass = nodeReaderWidgetClass(classname);
    ObjectFactory* factory = ObjectFactory::getInstance();
    auto* widget = dynamic_cast<ui::Widget*>(factory->createObject(widgetClass));
    if (widget == nullptr) {
        return nullptr;
    }
    // The reader's name is built from the translated class: "LabelAtlas" becomes "TextAtlas" and
    // is read by "TextAtlasReader". The widget is retained only after both lookups succeed, so the
    // early returns have no reference to give back.
    auto* reader = dynamic_cast<WidgetReaderProtocol*>(factory->createObject(widgetClass + "Reader"));
    if (reader == nullptr) {
        return nullptr;
    }
    widget->retain();
    auto* propertiesReader = new WidgetPropertiesReader0300();
    propertiesReader->setPropsForAllWidgetFromJsonDictionary(reader, widget, json);
    propertiesReader->release();
    // Widgets do not pass through initNode, so their action tag is attached here.
    widget->setUserObject(ActionTimelineData::create(helper->getIntValue_json(json, "actionTag")));
    return widget;
}

void NodeReader::initNode(Node* node, const rapidjson::Value& json)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    const float x = helper->getFloatValue_json(json, "x");
    const float y = helper->getFloatValue_json(json, "y");
    const float scalex = helper->getFloatValue_json(json, "scaleX", 1.0f);
    const float scaley = helper->getFloatValue_json(json, "scaleY", 1.0f);
    const float rotation = helper->getFloatValue_json(json, "rotation");
    const float rotationSkewX = helper->getFloatValue_json(json, "rotationSkewX");
    const float rotationSkewY = helper->getFloatValue_json(json, "rotationSkewY");
    const float skewx = helper->getFloatValue_json(json, "skewX");
    const float skewy = helper->getFloatValue_json(json, "skewY");
    const float anchorx = helper->getFloatValue_json(json, "anchorPointX", 0.5f);
    const float anchory = helper->getFloatValue_json(json, "anchorPointY", 0.5f);
    const float width = helper->getFloatValue_json(json, "width");
    const float height = helper->getFloatValue_json(json, "height");
    const int zorder = helper->getIntValue_json(json, "ZOrder");
    const bool visible = helper->getBooleanValue_json(json, "visible");
    const int alpha = helper->getIntValue_json(json, "opacity", 255);
    const int red = helper->getIntValue_json(json, "colorR", 255);
    const int green = helper->getIntValue_json(json, "colorG", 255);
    const int blue = helper->getIntValue_json(json, "colorB", 255);
    const int tag = helper->getIntValue_json(json, "tag");
    const int actionTag = helper->getIntValue_json(json, "actionTag");

    // Values equal to the defaults are not written, so the node keeps what it already has, such as
    // a nested root's position. Paired values go together: x 0 with y 30 still sets (0, 30).
    if (x != 0 || y != 0) {
        node->setPosition(Vec2(x, y));
    }
    if (scalex != 1) {
        node->setScaleX(scalex);
    }
    if (scaley != 1) {
        node->setScaleY(scaley);
    }
    if (rotation != 0) {
        node->setRotation(rotation);
    }
    if (rotationSkewX != 0) {
        node->setRotationSkewX(rotationSkewX);
    }
    if (rotationSkewY != 0) {
        node->setRotationSkewY(rotationSkewY);
    }
    if (skewx != 0) {
        node->setSkewX(skewx);
    }
    if (skewy != 0) {
        node->setSkewY(skewy);
    }
    if (anchorx != 0.5f || anchory != 0.5f) {
        node->setAnchorPoint(Vec2(anchorx, anchory));
    }
    // With both at 0 the size is left alone, so a sprite keeps the size it got from its image.
    if (width != 0 || height != 0) {
        node->setContentSize(Size(width, height));
    }
    if (zorder != 0) {
        node->setLocalZOrder(zorder);
    }
    if (!visible) {
        node->setVisible(visible);
    }
    if (alpha != 255) {
        node->setOpacity(static_cast<uint8_t>(alpha));
    }
    if (red != 255 || green != 255 || blue != 255) {
        node->setColor(
            Color3B(static_cast<uint8_t>(red), static_cast<uint8_t>(green), static_cast<uint8_t>(blue)));
    }
    // Unlike the values above, these two are written even when 0, so a SubGraph's tag and action
    // tag replace those its nested root was given.
    node->setTag(tag);
    node->setUserObject(ActionTimelineData::create(actionTag));
}

} // namespace lystudio::timeline
