/*
 * Turns a scene file into a node tree by one of two parallel paths, chosen by extension: JSON
 * members are looked up by name, while the binary container is read mostly by position. On both
 * paths an object's components are created and serialized first, then its node is made, its
 * properties set, its components attached and its children read recursively. The finished tree's
 * triggers then go to TriggerMng. Two pieces of state span a read: _notes, which collects what was
 * left out, and _node, the retained root that tag searches start from. The selector runs in
 * mid-read and may start another read, so both must withstand re-entry.
 */
#include "editor-support/scene/SceneReader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "2d/Node.h"
#include "audio/SimpleAudioEngine.h"
#include "base/Component.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/ObjectFactory.h"
#include "base/StringUtils.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/scene/ComAttribute.h"
#include "editor-support/scene/ComAudio.h"
#include "editor-support/scene/ComBase.h"
#include "editor-support/scene/ComController.h"
#include "editor-support/scene/ComRender.h"
#include "editor-support/DictionaryHelper.h"
#include "editor-support/scene/TriggerMng.h"
#include "platform/FileUtils.h"

using namespace lyra;

namespace lystudio {

namespace {

// Where the exporter puts the members the reader takes by position.
constexpr int kRootObjectsPosition = 11;
// Positions count from zero and differ between the root and the objects below it: components sit
// at 15 in the root but at 13 in a nested object, and child objects at 11 and 12.
constexpr int kRootComponentsPosition = 15;
constexpr int kClassNamePosition = 1;
constexpr int kObjectsPosition = 12;
constexpr int kComponentsPosition = 13;

// The child of node at position, or null when the node has fewer children.
stExpCocoNode* childAt(CocoLoader* loader, stExpCocoNode* node, int position)
{
    // A node with 12 children answers positions 0 to 11; position 12 gives null, as does a null
    // node, so callers can chain lookups without checking the count first.
    if (node == nullptr || position < 0 || position >= node->GetChildNum()) {
        return nullptr;
    }
    return &node->GetChildArray(loader)[position];
}

bool named(CocoLoader* loader, stExpCocoNode* node, const char* name)
{
    // Accepts null so that the result of childAt can be passed straight in: a missing member
    // simply does not have the name.
    return node != nullptr && std::strcmp(node->GetName(loader), name) == 0;
}

// Whether some member of node has the name: one the reader would have taken by position, had
// the file been written in the editor's order.
bool sceneHasMember(CocoLoader* loader, stExpCocoNode* node, const char* name)
{
    // A null or childless node gives a count of 0, so its child array is never asked for.
    const int count = node != nullptr ? node->GetChildNum() : 0;
    stExpCocoNode* members = count > 0 ? node->GetChildArray(loader) : nullptr;
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(members[i].GetName(loader), name) == 0) {
            return true;
        }
    }
    return false;
}

// What the line about a binary scene says when its members are not where the reader takes them.
std::string sceneMembersOutOfOrder(CocoLoader* loader, stExpCocoNode* node, int position, const char* name)
{
    stExpCocoNode* at = childAt(loader, node, position);
    // For a root with only 9 members, the text for position 11 begins: its root's member 11 is
    // missing, not "gameobjects".
    return std::string("its root's member ") + std::to_string(position) + " is " +
           (at != nullptr ? std::string("\"") + at->GetName(loader) + "\"" : std::string("missing")) + ", not \"" +
           name + "\": the binary reader takes members by position, in the editor's order, which " +
           "tools/lsb-pack --scene writes";
}

// The editor's name of a binary object, for the lines naming what was left out of it.
std::string binaryObjectName(CocoLoader* loader, stExpCocoNode* node)
{
    const int count = node != nullptr ? node->GetChildNum() : 0;
    stExpCocoNode* members = count > 0 ? node->GetChildArray(loader) : nullptr;
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(members[i].GetName(loader), "name") == 0) {
            const char* value = members[i].GetValue(loader);
            // Building a std::string from a null pointer is undefined, so a name without a value
            // becomes empty text.
            return value != nullptr ? value : "";
        }
    }
    return "";
}

SceneReader::AttachComponentType effectiveMode(SceneReader::AttachComponentType mode)
{
    // An enum class can still carry a number cast from outside, such as 7; that falls to
    // EMPTY_NODE here, so the later code meets just the two modes.
    return mode == SceneReader::AttachComponentType::RENDER_NODE
               ? mode
               : SceneReader::AttachComponentType::EMPTY_NODE;
}

// The node an object becomes: a plain node under the parent, or in render-node mode the object's
// render node itself (the render component then keeps no node of its own). A render component
// left without its node joins the object's other components.
Node* objectNode(Node* parent, ComRender* render, SceneReader::AttachComponentType attachComponent,
                 std::vector<Component*>& components)
{
    // No parent means the JSON root, which is a plain node in either mode. Its render component is
    // not put in the list, so it is not attached; the binary root treats its own the same way.
    if (parent == nullptr) {
        return Node::create();
    }
    if (render == nullptr || attachComponent == SceneReader::AttachComponentType::EMPTY_NODE) {
        Node* node = Node::create();
        if (render != nullptr) {
            // Appended after the object's other components, so if one of them already has its
            // name, addComponents leaves out the render component.
            components.push_back(render);
        }
        parent->addChild(node);
        return node;
    }
    Node* node = render->getNode();
    // Held across setNode, which drops the component's reference.
    node->retain();
    render->setNode(nullptr);
    parent->addChild(node);
    // Balances the retain above, now that the node has been handed to its parent.
    node->release();
    return node;
}

} // namespace

SceneReader* SceneReader::s_sharedReader = nullptr;

SceneReader::SceneReader()
    : _fnSelector(nullptr), _node(nullptr), _attachComponentType(AttachComponentType::EMPTY_NODE)
{
    // The names registered here must match those getComponentClassName returns, since
    // createComponent passes them to the factory. A new component type needs both an entry there
    // and a registration here.
    ObjectFactory* factory = ObjectFactory::getInstance();
    factory->registerType(ObjectFactory::TInfo("ComAttribute", &ComAttribute::createInstance));
    factory->registerType(ObjectFactory::TInfo("ComRender", &ComRender::createInstance));
    factory->registerType(ObjectFactory::TInfo("ComAudio", &ComAudio::createInstance));
    factory->registerType(ObjectFactory::TInfo("ComController", &ComController::createInstance));
}

SceneReader::~SceneReader()
{
    forgetRoot();
}

void SceneReader::keepRoot(Node* root)
{
    // The new root is retained before the old one is released, so passing the node already held is
    // harmless: a count of 1 goes to 2 and back to 1 instead of reaching 0 in between.
    if (root != nullptr) {
        root->retain();
    }
    Node* old = _node;
    _node = root;
    // Last: the old scene's destructors may re-enter the reader.
    if (old != nullptr) {
        old->release();
    }
}

void SceneReader::forgetRoot()
{
    keepRoot(nullptr);
}

Node* SceneReader::liveRoot()
{
    // Our reference only keeps the node answerable: once no one else holds the scene, the
    // game has let it go, and the reader answers as if it had read none.
    if (_node != nullptr && _node->getReferenceCount() == 1) {
        forgetRoot();
    }
    return _node;
}

SceneReader* SceneReader::getInstance()
{
    if (s_sharedReader == nullptr) {
        s_sharedReader = new SceneReader();
    }
    return s_sharedReader;
}

void SceneReader::destroyInstance()
{
    DictionaryHelper::destroyInstance();
    TriggerMng::destroyInstance();
    LyraAudio::SimpleAudioEngine::end();
    // The static pointer is cleared before the delete because the destructor releases the last
    // scene, and code run by that release must not be handed the reader being destroyed. With no
    // reader made yet, the delete acts on null and does nothing.
    SceneReader* reader = s_sharedReader;
    s_sharedReader = nullptr;
    delete reader;
}

const char* SceneReader::sceneReaderVersion()
{
    return "1.0.0.0";
}

void SceneReader::setTarget(const std::function<void(Ref* obj, void* doc)>& selector)
{
    // Replaces any earlier selector. An empty function turns the calls off, since both paths test
    // it before calling.
    _fnSelector = selector;
}

Node* SceneReader::createNodeWithSceneFile(const std::string& fileName, AttachComponentType attachComponent)
{
    // This file's notes; a read the selector starts keeps its own, and ours come back after it.
    FileNotes notes;
    // Works as a stack: if the selector of scene A reads scene B, _notes points to A's notes, then
    // B's, then A's again. Outside a read it is null, so the methods that add notes may run only
    // underneath this call.
    FileNotes* outer = _notes;
    _notes = &notes;
    Node* root = readSceneFile(fileName, attachComponent);
    _notes = outer;
    // A read that returns null has already reported its reason, so the list of omitted parts is
    // given only for a scene that was built.
    if (root != nullptr) {
        notes.sayReadInPart(fileName);
    }
    return root;
}

Node* SceneReader::readSceneFile(const std::string& fileName, AttachComponentType attachComponent)
{
    // The extension is compared in upper case, so a name ending in .json or .Json takes the JSON
    // path too.
    const std::string ext = upperExtension(fileName);
    attachComponent = effectiveMode(attachComponent);
    if ((ext == ".JSON" || ext == ".LSB") && FileUtils::getInstance()->noteIfMissing(fileName)) {
        forgetRoot();
        return nullptr;
    }
    if (ext == ".JSON") {
        // The old scene is let go before parsing, so a file that then fails to parse leaves no
        // earlier root for getNodeByTag to answer from.
        forgetRoot();
        FileUtils* files = FileUtils::getInstance();
        const std::string text = files->getStringFromFile(files->fullPathForFilename(fileName));
        rapidjson::Document document;
        std::string wrong;
        if (!parseJson(document, text.c_str(), text.size(), &wrong) || !document.IsObject()) {
            FileUtils::noteFileNotRead(fileName, wrong.empty() ? "its JSON is not an object" : wrong);
            return nullptr;
        }
        Node* root = createObject(document, nullptr, attachComponent, 0);
        if (root == nullptr) {
            FileUtils::noteFileNotRead(fileName, "its root's classname is not \"LYNode\"");
        }
        // Stored only after the whole tree is built, so it replaces any scene the selector read
        // meanwhile. Until then _node does not point to this tree, and a tag lookup from the
        // selector cannot find its nodes. A null root is accepted and leaves none held.
        keepRoot(root);
        TriggerMng::getInstance()->parse(document);
        return root;
    }
    if (ext == ".LSB") {
        forgetRoot();
        return loadBinary(fileName, attachComponent);
    }
    log("read file [%s] error!\n", fileName.c_str());
    return nullptr;
}

Node* SceneReader::loadBinary(const std::string& fileName, AttachComponentType attachComponent)
{
    FileUtils* files = FileUtils::getInstance();
    ssize_t size = 0;
    unsigned char* bytes = files->getFileData(files->fullPathForFilename(fileName), "rb", &size);
    // The container reads in place: the bytes live until the whole tree is built.
    std::unique_ptr<unsigned char[]> data(bytes);
    // The order matters: the first byte is looked at only once the pointer and the size are known
    // to be good.
    if (data == nullptr || size <= 0 || data[0] == 0) {
        FileUtils::noteFileNotRead(fileName, size <= 0         ? "the file is empty"
                                             : data == nullptr ? "it cannot be read"
                                                               : "it starts with a zero byte");
        return nullptr;
    }
    // Declared after the buffer it reads from, so it is destroyed first: locals go in reverse
    // order.
    CocoLoader loader;
    if (!loader.ReadCocoBinBuff(reinterpret_cast<char*>(data.get()), static_cast<std::size_t>(size))) {
        FileUtils::noteFileNotRead(fileName, "it is not an editor container, or one cut short");
        return nullptr;
    }
    stExpCocoNode* root = loader.GetRootCocoNode();
    if (root == nullptr || root->GetType(&loader) != static_cast<int>(CocoValueKind::Object) ||
        root->GetChildNum() == 0) {
        FileUtils::noteFileNotRead(fileName, "its root is not an object with members");
        return nullptr;
    }
    // Members the reader takes by position that sit elsewhere are not read: say so.
    std::string misplaced;
    // A note is made only when the member exists elsewhere. With "gameobjects" at position 3 the
    // scene is noted as out of order; with no such member at all it is simply a scene without
    // objects. At most one of the two members is named.
    if (!named(&loader, childAt(&loader, root, kRootObjectsPosition), "gameobjects") &&
        sceneHasMember(&loader, root, "gameobjects")) {
        misplaced = sceneMembersOutOfOrder(&loader, root, kRootObjectsPosition, "gameobjects");
    } else if (!named(&loader, childAt(&loader, root, kRootComponentsPosition), "components") &&
               sceneHasMember(&loader, root, "components")) {
        misplaced = sceneMembersOutOfOrder(&loader, root, kRootComponentsPosition, "components");
    }
    if (!misplaced.empty()) {
        _notes->note(misplaced);
    }
    // Built through a local: the selector may read another scene, which replaces _node.
    Node* scene = Node::create();
    // Unlike the JSON path, the root is kept before its components and children are read, so a
    // selector can already find by tag the objects attached so far.
    keepRoot(scene);
    std::vector<Component*> components;
    stExpCocoNode* comArray = childAt(&loader, root, kRootComponentsPosition);
    if (named(&loader, comArray, "components")) {
        ComponentSerializeData data2;
        data2._cocoLoader = &loader;
        const int count = comArray->GetChildNum();
        stExpCocoNode* elements = comArray->GetChildArray(&loader);
        for (int i = 0; i < count; ++i) {
            stExpCocoNode* classNode = childAt(&loader, &elements[i], kClassNamePosition);
            // Entries without a class name are skipped before the selector call, so the selector
            // does not hear of them.
            if (!named(&loader, classNode, "classname")) {
                continue;
            }
            const char* comName = classNode->GetValue(&loader);
            if (comName == nullptr || comName[0] == '\0') {
                continue;
            }
            Component* com = createComponent(comName);
            if (com == nullptr) {
                noteUnknownComponent(binaryObjectName(&loader, root), comName);
            }
            // One record serves the whole array; just the entry pointer moves, which is why the
            // selector must not keep the record.
            data2._cocoNode = &elements[i];
            if (com != nullptr && com->serialize(&data2)) {
                // A render component on the root is not attached, yet the selector still receives
                // it.
                if (dynamic_cast<ComRender*>(com) == nullptr) {
                    components.push_back(com);
                }
            } else {
                // An unknown class and a failed serialize look the same to the selector: both
                // arrive as null, with the record still pointing to the entry.
                com = nullptr;
            }
            if (_fnSelector) {
                _fnSelector(com, &data2);
            }
        }
    }
    setPropertyFromJsonDict(&loader, root, scene);
    addComponents(scene, components, binaryObjectName(&loader, root));
    // Taken by position without checking the name. Whatever sits there, createObject drops each
    // element that lacks the class "LYNode" at its own class position.
    stExpCocoNode* objects = childAt(&loader, root, kRootObjectsPosition);
    if (objects != nullptr) {
        const int count = objects->GetChildNum();
        stExpCocoNode* elements = objects->GetChildArray(&loader);
        for (int i = 0; i < count; ++i) {
            // The root counts as depth 0, so its direct children start at 1.
            createObject(&loader, &elements[i], scene, attachComponent, 1);
        }
    }
    TriggerMng::getInstance()->parse(&loader, root);
    return scene;
}

bool SceneReader::withinDepth(int depth)
{
    // With a limit of 128, depth 127 is read and depth 128 is refused: the root and 127 levels
    // below it. The refusal happens before any child is visited, which also bounds the recursion.
    if (depth < kMaxObjectDepth) {
        return true;
    }
    _notes->note("game objects nested deeper than " + std::to_string(kMaxObjectDepth) +
                 " levels are left out with their children");
    return false;
}

void SceneReader::addComponents(Node* node, const std::vector<Component*>& components, const std::string& object)
{
    for (Component* com : components) {
        // The node refuses a second component of a name, as a refused call; from a file it is
        // a part of the file left out.
        if (node->getComponent(com->getName()) != nullptr) {
            _notes->note("object \"" + object + "\": a second component named \"" + com->getName() +
                         "\" is left out");
            continue;
        }
        node->addComponent(com);
    }
}

bool SceneReader::arrayMember(const rapidjson::Value& dict, const char* key, const std::string& object)
{
    const char* kind = FileNotes::wrongKind(dict, key, false);
    if (kind != nullptr) {
        _notes->note("object \"" + object + "\": \"" + key + "\" is " + kind + ", not an array: left out");
    }
    return kind == nullptr;
}

void SceneReader::noteUnknownComponent(const std::string& object, const char* classname)
{
    _notes->note("object \"" + object + "\": component class \"" + classname + "\" is unknown: left out");
}

Node* SceneReader::createObject(const rapidjson::Value& dict, Node* parent,
                                AttachComponentType attachComponent, int depth)
{
    auto* helper = DictionaryHelper::getInstance();
    const char* className = helper->getStringValue_json(dict, "classname");
    // The depth test comes last, so an object of another class is dropped without a note about
    // nesting.
    if (className == nullptr || std::strcmp(className, "LYNode") != 0 || !withinDepth(depth)) {
        return nullptr;
    }
    const std::string objectName = helper->getStringValue_json(dict, "name", "");
    std::vector<Component*> components;
    ComRender* render = nullptr;
    // A member of the wrong kind counts as 0 entries, so the object is still built, just without
    // its components; child objects are handled likewise below.
    const int count = arrayMember(dict, "components", objectName) ? helper->getArrayCount_json(dict, "components") : 0;
    for (int i = 0; i < count; ++i) {
        const rapidjson::Value& subDict = helper->getSubDictionary_json(dict, "components", i);
        // A null value ends the loop instead of being skipped.
        if (subDict.IsNull()) {
            break;
        }
        const char* comName = helper->getStringValue_json(subDict, "classname");
        Component* com = comName != nullptr ? createComponent(comName) : nullptr;
        if (com == nullptr && comName != nullptr) {
            noteUnknownComponent(objectName, comName);
        }
        if (com != nullptr) {
            ComponentSerializeData data;
            // Points into the parsed document, so the record is good only while that document
            // lives.
            data._rData = &subDict;
            if (com->serialize(&data)) {
                if (auto* asRender = dynamic_cast<ComRender*>(com)) {
                    // One render component is kept per object. A later one that serializes takes
                    // the place of an earlier one, which is then not attached.
                    render = asRender;
                } else {
                    components.push_back(com);
                }
            }
        }
        if (_fnSelector) {
            // The component is null here when the class is missing or unknown. The record is
            // always null on this path, so a selector shared by both formats must test it.
            _fnSelector(com, nullptr);
        }
    }
    Node* node = objectNode(parent, render, attachComponent, components);
    // In render-node mode this node came from the render component, so the object's position,
    // scale and the rest overwrite what that node already had.
    setPropertyFromJsonDict(dict, node);
    addComponents(node, components, objectName);
    const int childCount =
        arrayMember(dict, "gameobjects", objectName) ? helper->getArrayCount_json(dict, "gameobjects") : 0;
    for (int i = 0; i < childCount; ++i) {
        const rapidjson::Value& subDict = helper->getSubDictionary_json(dict, "gameobjects", i);
        if (subDict.IsNull()) {
            break;
        }
        // The result can be ignored: an accepted child has attached itself to the node, and a
        // refused one gives null and is left out.
        createObject(subDict, node, attachComponent, depth + 1);
    }
    return node;
}

Node* SceneReader::createObject(CocoLoader* cocoLoader, stExpCocoNode* cocoNode, Node* parent,
                                AttachComponentType attachComponent, int depth)
{
    stExpCocoNode* classNode = childAt(cocoLoader, cocoNode, kClassNamePosition);
    if (!named(cocoLoader, classNode, "classname") ||
        std::strcmp(classNode->GetValue(cocoLoader), "LYNode") != 0 || !withinDepth(depth)) {
        return nullptr;
    }
    std::vector<Component*> components;
    ComRender* render = nullptr;
    // The same steps as the JSON version, but a nested object's positions apply here, not the
    // root's.
    stExpCocoNode* comArray = childAt(cocoLoader, cocoNode, kComponentsPosition);
    if (named(cocoLoader, comArray, "components")) {
        ComponentSerializeData data;
        data._cocoLoader = cocoLoader;
        const int count = comArray->GetChildNum();
        stExpCocoNode* elements = comArray->GetChildArray(cocoLoader);
        for (int i = 0; i < count; ++i) {
            stExpCocoNode* comClass = childAt(cocoLoader, &elements[i], kClassNamePosition);
            if (!named(cocoLoader, comClass, "classname")) {
                continue;
            }
            const char* comName = comClass->GetValue(cocoLoader);
            if (comName == nullptr || comName[0] == '\0') {
                continue;
            }
            Component* com = createComponent(comName);
            if (com == nullptr) {
                noteUnknownComponent(binaryObjectName(cocoLoader, cocoNode), comName);
            }
            data._cocoNode = &elements[i];
            if (com != nullptr && com->serialize(&data)) {
                if (auto* asRender = dynamic_cast<ComRender*>(com)) {
                    render = asRender;
                } else {
                    components.push_back(com);
                }
            } else {
                com = nullptr;
            }
            if (_fnSelector) {
                _fnSelector(com, &data);
            }
        }
    }
    Node* node = objectNode(parent, render, attachComponent, components);
    setPropertyFromJsonDict(cocoLoader, cocoNode, node);
    addComponents(node, components, binaryObjectName(cocoLoader, cocoNode));
    stExpCocoNode* objects = childAt(cocoLoader, cocoNode, kObjectsPosition);
    if (objects != nullptr) {
        const int count = objects->GetChildNum();
        stExpCocoNode* elements = objects->GetChildArray(cocoLoader);
        for (int i = 0; i < count; ++i) {
            createObject(cocoLoader, &elements[i], node, attachComponent, depth + 1);
        }
    }
    return node;
}

void SceneReader::setPropertyFromJsonDict(const rapidjson::Value& root, Node* node)
{
    auto* helper = DictionaryHelper::getInstance();
    const float x = helper->getFloatValue_json(root, "x");
    const float y = helper->getFloatValue_json(root, "y");
    node->setPosition(Vec2(x, y));
    // Every property is written, present or not: a file without "visible" gives a shown node, and
    // one without "objecttag" gives tag -1.
    node->setVisible(helper->getIntValue_json(root, "visible", 1) != 0);
    node->setTag(helper->getIntValue_json(root, "objecttag", -1));
    node->setLocalZOrder(helper->getIntValue_json(root, "zorder"));
    node->setScaleX(helper->getFloatValue_json(root, "scalex", 1.0f));
    node->setScaleY(helper->getFloatValue_json(root, "scaley", 1.0f));
    node->setRotation(helper->getFloatValue_json(root, "rotation"));
}

void SceneReader::setPropertyFromJsonDict(CocoLoader* cocoLoader, stExpCocoNode* cocoNode, Node* node)
{
    const int count = cocoNode->GetChildNum();
    stExpCocoNode* children = cocoNode->GetChildArray(cocoLoader);
    // Only members present in the file are applied, so the rest keep the node's own values. For a
    // render node scaled to 2 and an object without "scalex", this leaves 2, where the JSON
    // version sets 1.
    for (int i = 0; i < count; ++i) {
        const char* key = children[i].GetName(cocoLoader);
        const char* value = children[i].GetValue(cocoLoader);
        if (std::strcmp(key, "x") == 0) {
            node->setPositionX(static_cast<float>(utils::atof(value)));
        } else if (std::strcmp(key, "y") == 0) {
            node->setPositionY(static_cast<float>(utils::atof(value)));
        } else if (std::strcmp(key, "visible") == 0) {
            // Values are stored as text: "0" hides the node and "1" shows it. Text that does not
            // start with a number converts to 0, so it hides the node as well.
            node->setVisible(std::atoi(value) != 0);
        } else if (std::strcmp(key, "objecttag") == 0) {
            node->setTag(std::atoi(value));
        } else if (std::strcmp(key, "zorder") == 0) {
            node->setLocalZOrder(std::atoi(value));
        } else if (std::strcmp(key, "scalex") == 0) {
            node->setScaleX(static_cast<float>(utils::atof(value)));
        } else if (std::strcmp(key, "scaley") == 0) {
            node->setScaleY(static_cast<float>(std::atof(value)));
        } else if (std::strcmp(key, "rotation") == 0) {
            node->setRotation(static_cast<float>(utils::atof(value)));
        }
    }
}

Node* SceneReader::getNodeByTag(int nTag)
{
    Node* root = liveRoot();
    if (root == nullptr) {
        return nullptr;
    }
    // The root is tested here because nodeByTag looks only at the nodes below the one it is given.
    if (root->getTag() == nTag) {
        return root;
    }
    return nodeByTag(root, nTag);
}

Node* SceneReader::nodeByTag(Node* parent, int tag)
{
    if (parent == nullptr) {
        return nullptr;
    }
    // Depth first: a child's whole subtree is searched before its next sibling. If A holds a node
    // tagged 7 and its later sibling B is tagged 7 too, the node inside A is returned. Tags need
    // not be unique, and -1 matches the first node left without one.
    for (Node* child : parent->getChildren()) {
        if (child != nullptr && child->getTag() == tag) {
            return child;
        }
        if (Node* found = nodeByTag(child, tag)) {
            return found;
        }
    }
    return nullptr;
}

Component* SceneReader::createComponent(const std::string& classname)
{
    const std::string name = getComponentClassName(classname);
    // An unknown class stops here, so the factory is not asked for an empty name.
    if (name.empty()) {
        return nullptr;
    }
    // The cast also turns a null result, or an object that is no Component, into null, which
    // callers treat as an unknown class.
    return dynamic_cast<Component*>(ObjectFactory::getInstance()->createObject(name));
}

std::string SceneReader::getComponentClassName(const std::string& name)
{
    // Matching is exact and case-sensitive. Several editor classes share one engine class:
    // "LYSprite" and "LYArmature" both become "ComRender", which is why render handling elsewhere
    // tests the created type and not the editor name.
    if (name == "LYSprite" || name == "LYTMXTiledMap" || name == "LYParticleSystemQuad" ||
        name == "LYArmature" || name == "GUIComponent") {
        return "ComRender";
    }
    if (name == "LYComAudio" || name == "LYBackgroundAudio") {
        return "ComAudio";
    }
    if (name == "LYComController") {
        return "ComController";
    }
    if (name == "LYComAttribute") {
        return "ComAttribute";
    }
    if (name == "LYScene") {
        return "Scene";
    }
    return "";
}

} // namespace lystudio
