/*
 * Gives a component one render node and puts it on screen through the component's owner. The node
 * is passed in by the caller or built by serialize from an editor record, as a sprite, tile map,
 * particle system or GUI widget. _render keeps its own reference, taken in the constructor or in
 * setNode and given back in the destructor, so the node survives being taken off the owner.
 * onEnter adds the node to the owner and onExit removes it, so it has to be set before the
 * component enters.
 */
#include "editor-support/ComRender.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "2d/Node.h"
#include "2d/ParticleSystemQuad.h"
#include "2d/Sprite.h"
#include "2d/SpriteFrameCache.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/ComBase.h"
#include "editor-support/GUIReader.h"
#include "platform/FileUtils.h"
#include "tilemap/TMXTiledMap.h"
#include "ui/UIWidget.h"

using namespace lyra;

namespace lystudio {

ObjectFactory::TInfo ComRender::Type("ComRender", &ComRender::createInstance);

namespace {

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

ComRender::ComRender() : _render(nullptr)
{
    _name = "LYComRender";
}

ComRender::ComRender(Node* node, const char* comName) : _render(node)
{
    // A node is optional: without one the component still works, and onEnter and onExit do nothing
    // until setNode supplies it.
    if (_render != nullptr) {
        _render->retain();
    }
    // A std::string cannot be built from a null pointer, so a null name becomes an empty one.
    _name = comName != nullptr ? comName : "";
}

ComRender::~ComRender()
{
    LY_SAFE_RELEASE(_render);
    _render = nullptr;
}

ComRender* ComRender::create()
{
    auto* com = new ComRender();
    if (com->init()) {
        com->autorelease();
        return com;
    }
    delete com;
    return nullptr;
}

ComRender* ComRender::create(Node* node, const char* comName)
{
    auto* com = new ComRender(node, comName);
    if (com->init()) {
        com->autorelease();
        return com;
    }
    delete com;
    return nullptr;
}

Ref* ComRender::createInstance()
{
    return create();
}

void ComRender::onEnter()
{
    if (_owner != nullptr && _render != nullptr) {
        _owner->addChild(_render);
    }
}

void ComRender::onExit()
{
    // A dying owner has already let go of its children (their parent is cleared) and must
    // not be touched any more.
    if (_owner != nullptr && _render != nullptr && _render->getParent() == _owner) {
        _owner->removeChild(_render, true);
    }
}

void ComRender::setNode(Node* node)
{
    if (node == _render) {
        return;
    }
    // The new node is retained before the old one is released. If the new node is a child of the
    // old one, releasing first could destroy both.
    if (node != nullptr) {
        node->retain();
    }
    Node* old = _render;
    _render = node;
    LY_SAFE_RELEASE(old);
}

bool ComRender::readJson(const std::string& fileName, rapidjson::Document& doc)
{
    const std::string text = FileUtils::getInstance()->getStringFromFile(fileName);
    // RapidJSON counts an empty text as a parse error, so it gives false. True only means the text
    // is valid JSON, not that its root is an object.
    doc.Parse<0>(text.c_str());
    return !doc.HasParseError();
}

bool ComRender::serialize(void* r)
{
    auto* data = static_cast<ComponentSerializeData*>(r);
    ComponentFields fields;
    // The record needs a class name, file data and at least one of path and plist. This test comes
    // before setName, so a record refused here leaves the component as it was.
    if (!fields.read(data, 4) || !fields.hasClassName || !fields.hasFileData || (!fields.hasPath && !fields.hasPlist)) {
        return false;
    }
    setName(fields.name);
    FileUtils* files = FileUtils::getInstance();
    const std::string& cls = fields.className;
    Node* node = nullptr;
    // Type 0 loads the file named by path, type 1 takes one frame out of a sprite sheet. For
    // another type node stays null and the call ends in false.
    if (fields.resourceType == 0) {
        const std::string path = files->fullPathForFilename(fields.path);
        const std::string ext = upperExtension(path);
        if (cls == "LYSprite" && (contains(path, ".png") || contains(path, ".pvr.lyz"))) {
            node = Sprite::create(path);
        } else if (cls == "LYTMXTiledMap" && contains(path, ".tmx")) {
            node = TMXTiledMap::create(path);
        } else if (cls == "LYParticleSystemQuad" && contains(path, ".plist")) {
            node = ParticleSystemQuad::create(path);
            if (node != nullptr) {
                node->setPosition(Vec2(0.0f, 0.0f));
            }
        } else if (cls == "GUIComponent") {
            if (ext == ".JSON" || ext == ".EXPORTJSON") {
                node = GUIReader::getInstance()->widgetFromJsonFile(path.c_str());
            } else if (ext == ".LSB") {
                node = GUIReader::getInstance()->widgetFromBinaryFile(path.c_str());
            }
        }
    } else if (fields.resourceType == 1) {
        if (cls != "LYSprite" || !contains(fields.plist, ".plist")) {
            return false;
        }
        const std::string plist = files->fullPathForFilename(fields.plist);
        // The texture is looked for beside the plist: "ui/hero.plist" tries "ui/hero.pvr.lyz"
        // first and falls back to "ui/hero.png" when that gives no data.
        const std::size_t at = plist.find(".plist");
        std::string texture = plist.substr(0, at) + ".pvr.lyz";
        if (files->getDataFromFile(texture, false, kFileSizeHint).isNull()) {
            texture = plist.substr(0, at) + ".png";
        }
        // The frames have to be in the cache before the sprite can be made from a frame name.
        SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plist, texture);
        node = Sprite::createWithSpriteFrameName(files->fullPathForFilename(fields.path));
    }
    // On failure the node held so far is kept, though setName has already changed the name.
    if (node == nullptr) {
        return false;
    }
    setNode(node);
    return true;
}

} // namespace lystudio
