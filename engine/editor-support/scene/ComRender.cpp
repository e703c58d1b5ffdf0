/*
 * Builds a displayable node from a component section and holds its own reference to it in _render.
 * serialize picks the builder by resource type, class name and file kind, sends armatures through
 * createArmature and armatureRead, and passes the result to setNode. onEnter later puts the node
 * under the owner and onExit takes it out again. Because of the component's own reference the node
 * survives that removal and can be attached again.
 */
#include "editor-support/scene/ComRender.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "2d/Node.h"
#include "2d/particles/ParticleSystemQuad.h"
#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "editor-support/armature/Armature.h"
#include "editor-support/armature/ArmatureAnimation.h"
#include "editor-support/armature/ArmatureDataManager.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/scene/ComBase.h"
#include "editor-support/DictionaryHelper.h"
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
    // The match is by exact case and may lie anywhere in the text: "a.png" contains ".png",
    // "a.PNG" does not.
    return text.find(part) != std::string::npos;
}

} // namespace

ComRender::ComRender() : _render(nullptr)
{
    _name = "LYComRender";
}

ComRender::ComRender(Node* node, const char* comName) : _render(node)
{
    if (_render != nullptr) {
        // This reference is given back by the destructor, or by setNode when the node is replaced.
        _render->retain();
    }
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
    // This class does not override init, so the one inherited from Component runs.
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
    // Either may be missing: the component may have no owner, or no node was given or built for
    // it.
    if (_owner != nullptr && _render != nullptr) {
        _owner->addChild(_render);
    }
}

void ComRender::onExit()
{
    // A dying owner has already let go of its children (their parent is cleared) and must
    // not be touched any more.
    if (_owner != nullptr && _render != nullptr && _render->getParent() == _owner) {
        // A node that has meanwhile been moved under another parent fails the test above and stays
        // where it is.
        _owner->removeChild(_render, true);
    }
}

void ComRender::setNode(Node* node)
{
    if (node == _render) {
        return;
    }
    // The new node is retained before the old one is released, since releasing the old one may
    // free it together with a child that only it was holding, and that child may be the new node.
    // Attaching to the owner is left to onEnter.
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
    // The editor writes its armature files behind a UTF-8 byte-order mark, which the armature
    // reader accepts too.
    const std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // For a text shorter than three bytes, even an empty one, the comparison is simply unequal, so
    // start stays 0 and the pointer stays inside the string.
    return parseJson(doc, text.c_str() + start);
}

bool ComRender::armatureRead(const std::string& path, const std::string& name, Armature** armature)
{
    ArmatureDataManager* manager = ArmatureDataManager::getInstance();
    // The file has to be loaded first, because both lookups below ask the manager for what it now
    // holds under this name.
    manager->addArmatureFileInfo(path);
    // Built only from what the file gave: an armature of a name nothing was read for is the
    // engine's refusal, which a broken file must not raise.
    if (manager->getArmatureData(name) == nullptr) {
        FileUtils::noteFileReadInPart(path, "no armature \"" + name + "\" was read from it, though its first "
                                            "armature_data names it: the scene's component is left out");
        return false;
    }
    if (manager->getAnimationData(name) == nullptr) {
        FileUtils::noteFileReadInPart(path, "no animation \"" + name + "\" was read from it for its first armature: "
                                            "the scene's component is left out");
        return false;
    }
    *armature = Armature::create(name);
    // True even if create returned null; serialize then finds no node and fails there.
    return true;
}

// The result and the armature are separate answers: false means the file could not be used, while
// true with a null armature means that it names none. Both forms take the name from the first
// entry of armature_data. The extension must come from upperExtension, since it is compared in
// upper case with its dot: "hero.json" arrives as ".JSON".
bool ComRender::createArmature(const std::string& path, const std::string& ext, Armature** armature)
{
    *armature = nullptr;
    if (ext == ".JSON" || ext == ".EXPORTJSON") {
        rapidjson::Document doc;
        if (!readJson(path, doc)) {
            log("read json file[%s] error!\n", path.c_str());
            return false;
        }
        auto* helper = DictionaryHelper::getInstance();
        const rapidjson::Value& first = helper->getDictionaryFromArray_json(doc, "armature_data", 0);
        const char* name = helper->getStringValue_json(first, "name");
        // A file without an armature name makes no armature.
        if (name != nullptr && name[0] != '\0') {
            return armatureRead(path, name, armature);
        }
        return true;
    }
    if (ext != ".LSB") {
        return false;
    }
    ssize_t size = 0;
    // The array is owned here and declared before the loader, so it is freed only after the loader
    // is gone.
    std::unique_ptr<unsigned char[]> data(FileUtils::getInstance()->getFileData(path, "rb", &size));
    // The order matters: the first byte is read only once the buffer is known to exist and hold
    // something.
    if (data == nullptr || size <= 0 || data[0] == 0) {
        return false;
    }
    CocoLoader loader;
    if (!loader.ReadCocoBinBuff(reinterpret_cast<char*>(data.get()), static_cast<std::size_t>(size))) {
        return false;
    }
    stExpCocoNode* root = loader.GetRootCocoNode();
    // A root that is not an object has no named members among which to look for armature_data.
    if (root == nullptr || root->GetType(&loader) != static_cast<int>(CocoValueKind::Object)) {
        return false;
    }
    const int count = root->GetChildNum();
    stExpCocoNode* children = root->GetChildArray(&loader);
    for (int i = 0; i < count; ++i) {
        // The count test guarantees that a first entry exists before it is used below.
        if (std::strcmp(children[i].GetName(&loader), "armature_data") != 0 ||
            children[i].GetChildNum() < 1) {
            continue;
        }
        stExpCocoNode* first = children[i].GetChildArray(&loader);
        const int members = first->GetChildNum();
        stExpCocoNode* fields = first->GetChildArray(&loader);
        for (int j = 0; j < members; ++j) {
            const char* value = fields[j].GetValue(&loader);
            // The name is searched for by key, not by position, and an empty one is passed over
            // like a missing one.
            if (std::strcmp(fields[j].GetName(&loader), "name") == 0 && value != nullptr &&
                value[0] != '\0') {
                return armatureRead(path, value, armature);
            }
        }
    }
    // No name was found and the armature is still null, the same answer as for a JSON file without
    // a name.
    return true;
}

bool ComRender::serialize(void* r)
{
    auto* data = static_cast<ComponentSerializeData*>(r);
    ComponentFields fields;
    // A path or a plist is enough at this point, because which one matters depends on the resource
    // type below.
    if (!fields.read(data, 4) || !fields.hasClassName || !fields.hasFileData ||
        (!fields.hasPath && !fields.hasPlist)) {
        return false;
    }
    setName(fields.name);
    FileUtils* files = FileUtils::getInstance();
    const std::string& cls = fields.className;
    Node* node = nullptr;
    if (fields.resourceType == 0) {
        const std::string path = files->fullPathForFilename(fields.path);
        // The upper-cased extension serves the armature and widget cases; the sprite, map and
        // particle tests look at the path as it is written.
        const std::string ext = upperExtension(path);
        if (cls == "LYSprite" && (contains(path, ".png") || contains(path, ".pvr.lyz"))) {
            node = Sprite::create(path);
        } else if (cls == "LYTMXTiledMap" && contains(path, ".tmx")) {
            node = TMXTiledMap::create(path);
        } else if (cls == "LYParticleSystemQuad" && contains(path, ".plist")) {
            node = ParticleSystemQuad::create(path);
            if (node != nullptr) {
                // At the origin the particle system sits at its owner's own position once
                // attached.
                node->setPosition(Vec2(0.0f, 0.0f));
            }
        } else if (cls == "LYArmature") {
            Armature* armature = nullptr;
            if (!createArmature(path, ext, &armature)) {
                return false;
            }
            // The armature can be null here although createArmature succeeded, when the file names
            // none.
            if (armature != nullptr && fields.hasSelectedAction && armature->getAnimation() != nullptr) {
                armature->getAnimation()->play(fields.selectedAction, -1, -1);
            }
            node = armature;
        } else if (cls == "GUIComponent") {
            if (ext == ".JSON" || ext == ".EXPORTJSON") {
                node = GUIReader::getInstance()->widgetFromJsonFile(path.c_str());
            } else if (ext == ".LSB") {
                node = GUIReader::getInstance()->widgetFromBinaryFile(path.c_str());
            }
        }
    } else if (fields.resourceType == 1) {
        // In this case the plist is the sheet file and the path names one frame in it, so it can
        // only make a sprite.
        if (cls != "LYSprite" || !contains(fields.plist, ".plist")) {
            return false;
        }
        const std::string plist = files->fullPathForFilename(fields.plist);
        const std::size_t at = plist.find(".plist");
        // The texture is expected beside the plist under the same base name: "ui/hero.plist" tries
        // "ui/hero.pvr.lyz" first and falls back to "ui/hero.png".
        std::string texture = plist.substr(0, at) + ".pvr.lyz";
        // The data is read only to learn whether the file can be had, and is then thrown away.
        if (files->getDataFromFile(texture, false, kFileSizeHint).isNull()) {
            texture = plist.substr(0, at) + ".png";
        }
        // The frames must be in the cache before the next line looks one up by name.
        SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plist, texture);
        node = Sprite::createWithSpriteFrameName(files->fullPathForFilename(fields.path));
    }
    // Every case that built nothing ends here: an unknown class, an extension that does not fit
    // it, a resource type other than 0 or 1, or a builder that returned null. The node held before
    // is kept.
    if (node == nullptr) {
        return false;
    }
    setNode(node);
    return true;
}

} // namespace lystudio
