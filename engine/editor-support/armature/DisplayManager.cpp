/*
 * Keeps a bone's display slots and decides which slot's node is drawn. Changes that touch the
 * shown slot, whether by adding, removing or choosing by index or name, meet in
 * setCurrentDecorativeDisplay(), which retires the old render node and brings in the new one. The
 * render node carries its own reference apart from the slot's and is reported to the owner bone
 * while shown, and the owner can refuse a node. The size and hit-test queries answer for the shown
 * display and fall back to zero or false without one.
 */
#include "editor-support/armature/DisplayManager.h"

#include "2d/particles/ParticleSystemQuad.h"
#include "base/RefGuard.h"
#include "editor-support/armature/Armature.h"
#include "editor-support/armature/Bone.h"
#include "editor-support/armature/DisplayFactory.h"
#include "editor-support/armature/Skin.h"

using namespace lyra;

namespace lystudio {

namespace {

// The skin test: the point in the sprite's space lies within its content rectangle.
bool isSpriteContainPoint(Sprite* sprite, const Vec2& point, Vec2& outPoint)
{
    // The test runs in the sprite's own space, so rotation and scale are already undone: for a 40
    // by 20 sprite, a point converting to (50, 10) is outside.
    outPoint = sprite->convertToNodeSpace(point);
    const Rect r(0, 0, sprite->getContentSize().width, sprite->getContentSize().height);
    return r.containsPoint(outPoint);
}

} // namespace

DisplayManager* DisplayManager::create(Bone* bone)
{
    auto* manager = new DisplayManager();
    if (manager->init(bone)) {
        manager->autorelease();
        return manager;
    }
    delete manager;
    return nullptr;
}

DisplayManager::~DisplayManager()
{
    // The bone is told first, so it keeps no link to a manager being destroyed. The render node
    // outlives the cleared slots through its own reference until dropRenderNode().
    if (_bone) {
        _bone->unlink(this);
    }
    _decoDisplayList.clear();
    _currentDecoDisplay = nullptr;
    dropRenderNode();
}

void DisplayManager::boneGone(Bone* bone)
{
    if (bone == _bone) {
        _bone = nullptr;
    }
}

void DisplayManager::setOwner(Bone* owner)
{
    if (_displayRenderNode && _owner) {
        _owner->holdDisplayNode(_displayRenderNode, nullptr);
    }
    _owner = owner;
    if (_displayRenderNode && _owner) {
        _owner->holdDisplayNode(nullptr, _displayRenderNode);
    }
}

void DisplayManager::dropRenderNode()
{
    Node* node = _displayRenderNode;
    // The field is cleared before the calls below, so code they run no longer finds the node here.
    // The release comes last because removal still uses the node.
    _displayRenderNode = nullptr;
    if (node && _owner) {
        _owner->holdDisplayNode(node, nullptr);
    }
    if (node) {
        node->removeFromParentAndCleanup(true);
        node->release();
    }
}

bool DisplayManager::init(Bone* bone)
{
    if (bone != _bone) {
        if (_bone) {
            _bone->unlink(this);
        }
        if (bone) {
            bone->link(this);
        }
    }
    _bone = bone;
    initDisplayList(bone ? bone->getBoneData() : nullptr);
    return true;
}

void DisplayManager::initDisplayList(BoneData* boneData)
{
    _decoDisplayList.clear();
    if (!boneData) {
        return;
    }
    // A copy of the list is walked, so a change to the bone data's list while displays are built
    // cannot disturb the loop.
    const Vector<DisplayData*> displays = boneData->displays;
    for (DisplayData* displayData : displays) {
        DecorativeDisplay* slot = DecorativeDisplay::create();
        slot->setDisplayData(displayData);
        // A nested armature is built when first shown: built here, armatures showing
        // armatures would all be made at once, exponentially many.
        if (displayData->displayType != DISPLAY_ARMATURE) {
            DisplayFactory::createDisplay(_bone, slot);
        }
        _decoDisplayList.pushBack(slot);
    }
}

// An index outside the list, negative ones included, appends a slot at the end: with two slots,
// index 7 yields slot 2, not 7.
DecorativeDisplay* DisplayManager::slotFor(int index)
{
    if (index >= 0 && index < _decoDisplayList.size()) {
        return _decoDisplayList.at(index);
    }
    DecorativeDisplay* slot = DecorativeDisplay::create();
    _decoDisplayList.pushBack(slot);
    return slot;
}

void DisplayManager::addDisplay(DisplayData* displayData, int index)
{
    DecorativeDisplay* slot = slotFor(index);
    slot->retain();
    DisplayFactory::addDisplay(_bone, slot, displayData);
    if (index == _displayIndex) {
        // changeDisplayWithIndex() does nothing for the index already shown, so the index is reset
        // first to make the changed slot load. With index -1 while nothing is shown, the call
        // still returns early and the new slot stays hidden.
        _displayIndex = -1;
        changeDisplayWithIndex(index, false);
    }
    slot->release();
}

void DisplayManager::addDisplay(Node* display, int index)
{
    // Drawn by the owner's armature once shown: a node that draws that armature would come
    // back to it without end.
    if (display && _owner && !_owner->acceptsDisplayNode(display)) {
        return;
    }
    DecorativeDisplay* slot = slotFor(index);
    slot->retain();
    DisplayData* displayData = nullptr;

    if (auto* skin = dynamic_cast<Skin*>(display)) {
        skin->setBone(_bone);
        auto* spriteData = new SpriteDisplayData();
        spriteData->autorelease();
        displayData = spriteData;
        DisplayFactory::initSpriteDisplay(_bone, slot, skin->getDisplayName(), skin);

        // The skin takes its offset from the slot's previous sprite description, else from the
        // nearest one before the last slot, counting down. Starting at size - 2 skips a slot just
        // appended: with three slots, the search begins at index 1. Without a match the offset is
        // a default BaseData.
        const SpriteDisplayData* offsetFrom = dynamic_cast<SpriteDisplayData*>(slot->getDisplayData());
        if (!offsetFrom) {
            for (ssize_t i = _decoDisplayList.size() - 2; i >= 0; --i) {
                offsetFrom = dynamic_cast<SpriteDisplayData*>(_decoDisplayList.at(i)->getDisplayData());
                if (offsetFrom) {
                    break;
                }
            }
        }
        BaseData offset;
        if (offsetFrom) {
            offset.copy(&offsetFrom->skinData);
        }
        skin->setSkinData(offset);
        spriteData->skinData.copy(&offset);
    } else if (auto* particle = dynamic_cast<ParticleSystemQuad*>(display)) {
        displayData = ParticleDisplayData::create();
        particle->retain();
        particle->removeFromParentAndCleanup(true);
        if (_bone && _bone->getArmature()) {
            particle->setParent(_bone->getArmature());
        }
        particle->release();
    } else if (auto* armature = dynamic_cast<Armature*>(display)) {
        displayData = ArmatureDisplayData::create();
        displayData->displayName = armature->getName();
        armature->setParentBone(_bone);
    } else {
        displayData = DisplayData::create();
    }

    slot->setDisplay(display);
    slot->setDisplayData(displayData);
    if (index == _displayIndex) {
        _displayIndex = -1;
        changeDisplayWithIndex(index, false);
    }
    slot->release();
}

void DisplayManager::removeDisplay(int index)
{
    if (index < 0 || index >= _decoDisplayList.size()) {
        return;
    }
    // _currentDecoDisplay is a plain pointer without a reference, so the shown slot is put away
    // before erase() can free it.
    if (index == _displayIndex) {
        setCurrentDecorativeDisplay(nullptr);
        _displayIndex = -1;
    }
    _decoDisplayList.erase(index);
}

// An index past the end changes nothing, while a negative one hides the display. The force flag is
// stored even when the index is already the shown one.
void DisplayManager::changeDisplayWithIndex(int index, bool force)
{
    if (index >= _decoDisplayList.size()) {
        return;
    }
    _forceChangeDisplay = force;
    if (index == _displayIndex) {
        return;
    }
    _displayIndex = index;
    if (_displayIndex < 0) {
        if (_displayRenderNode) {
            setCurrentDecorativeDisplay(nullptr);
        }
        return;
    }
    setCurrentDecorativeDisplay(_decoDisplayList.at(_displayIndex));
}

void DisplayManager::changeDisplayWithName(const std::string& name, bool force)
{
    // The first slot with a matching name wins; without a match the shown display stays.
    for (ssize_t i = 0; i < _decoDisplayList.size(); ++i) {
        DisplayData* data = _decoDisplayList.at(i)->getDisplayData();
        if (data && data->displayName == name) {
            changeDisplayWithIndex(static_cast<int>(i), force);
            return;
        }
    }
}

void DisplayManager::setCurrentDecorativeDisplay(DecorativeDisplay* decoDisplay)
{
    // Its destructor runs on each way out, early return included, and compares the plain state
    // before and after the switch. Going from skin to skin leaves the count alone, from skin to
    // particle system adds one.
    struct KindWatch
    {
        DisplayManager* manager;
        bool wasPlain;
        ~KindWatch()
        {
            if (manager->isPlainDisplay() != wasPlain) {
                ++s_kindGeneration;
            }
        }
    } watch{this, isPlainDisplay()};
    if (_currentDecoDisplay && _currentDecoDisplay->getColliderDetector()) {
        _currentDecoDisplay->getColliderDetector()->setActive(false);
    }
    _currentDecoDisplay = decoDisplay;
    if (_currentDecoDisplay && _currentDecoDisplay->getColliderDetector()) {
        _currentDecoDisplay->getColliderDetector()->setActive(true);
    }

    // The bone lets go of its child armature while the node is still referenced, before
    // dropRenderNode() may free it.
    if (_displayRenderNode) {
        if (dynamic_cast<Armature*>(_displayRenderNode) && _bone) {
            _bone->setChildArmature(nullptr);
        }
        dropRenderNode();
    }

    // Nested armatures left out by initDisplayList() get built here. The guard keeps the slot
    // alive through the build.
    if (_currentDecoDisplay && !_currentDecoDisplay->getDisplay() && _currentDecoDisplay->getDisplayData()
        && _currentDecoDisplay->getDisplayData()->displayType == DISPLAY_ARMATURE) {
        RefGuard keep(_currentDecoDisplay);
        DisplayFactory::createDisplay(_bone, _currentDecoDisplay);
    }
    Node* node = _currentDecoDisplay ? _currentDecoDisplay->getDisplay() : nullptr;
    // Checked again when shown: the armature may have gone below the node since it was added.
    if (node && _owner && !_owner->acceptsDisplayNode(node)) {
        node = nullptr;
    }
    _displayRenderNode = node;
    if (!node) {
        _displayType = DISPLAY_NONE;
        return;
    }
    node->retain();
    if (_owner) {
        _owner->holdDisplayNode(nullptr, node);
    }
    if (auto* armature = dynamic_cast<Armature*>(node)) {
        if (_bone) {
            _bone->setChildArmature(armature);
        }
        armature->setParentBone(_bone);
    } else if (auto* particle = dynamic_cast<ParticleSystemQuad*>(node)) {
        particle->resetSystem();
    }
    // The new render node takes over the bone's colour and opacity and the manager's visibility,
    // which may have changed while another display was shown.
    if (_bone) {
        node->setColor(_bone->getDisplayedColor());
        node->setOpacity(_bone->getDisplayedOpacity());
    }
    node->setVisible(_visible);
    _displayType = kindOfDisplay(_currentDecoDisplay->getDisplayData(), node);
}

// A description saying sprite over a node that is a Sprite but not a Skin gives DISPLAY_NONE, so
// updateDisplay() takes its default branch instead of casting to Skin.
int DisplayManager::kindOfDisplay(const DisplayData* data, Node* node)
{
    // The walk and the draw take a node by its kind without asking it again: a slot whose
    // description names another class than the node a script gave it is drawn as a plain node.
    const int kind = data ? data->displayType : DISPLAY_NONE;
    switch (kind) {
    case DISPLAY_SPRITE:
        return dynamic_cast<Skin*>(node) ? kind : DISPLAY_NONE;
    case DISPLAY_ARMATURE:
        return dynamic_cast<Armature*>(node) ? kind : DISPLAY_NONE;
    case DISPLAY_PARTICLE:
        return dynamic_cast<ParticleSystemQuad*>(node) ? kind : DISPLAY_NONE;
    default:
        return kind;
    }
}

DecorativeDisplay* DisplayManager::getDecorativeDisplayByIndex(int index) const
{
    if (index < 0 || index >= _decoDisplayList.size()) {
        return nullptr;
    }
    return _decoDisplayList.at(index);
}

// Without a render node the flag stays as it was: a request made while nothing is shown is not
// remembered.
void DisplayManager::setVisible(bool visible)
{
    if (!_displayRenderNode) {
        return;
    }
    _visible = visible;
    _displayRenderNode->setVisible(visible);
}

Size DisplayManager::getContentSize() const
{
    return _displayRenderNode ? _displayRenderNode->getContentSize() : Size(0, 0);
}

Rect DisplayManager::getBoundingBox() const
{
    return _displayRenderNode ? _displayRenderNode->getBoundingBox() : Rect(0, 0, 0, 0);
}

Vec2 DisplayManager::getAnchorPoint() const
{
    return _displayRenderNode ? _displayRenderNode->getAnchorPoint() : Vec2(0, 0);
}

Vec2 DisplayManager::getAnchorPointInPoints() const
{
    return _displayRenderNode ? _displayRenderNode->getAnchorPointInPoints() : Vec2(0, 0);
}

// Needs the slot's description to say sprite; nested armatures, particle systems and hidden
// displays answer false whatever the point.
bool DisplayManager::containPoint(const Vec2& point)
{
    if (!_visible || _displayIndex < 0 || !_currentDecoDisplay) {
        return false;
    }
    DisplayData* data = _currentDecoDisplay->getDisplayData();
    if (!data || data->displayType != DISPLAY_SPRITE) {
        return false;
    }
    // The skin itself is tested: skins have no child of their own to test.
    auto* sprite = dynamic_cast<Sprite*>(_currentDecoDisplay->getDisplay());
    if (!sprite) {
        return false;
    }
    Vec2 outPoint;
    return isSpriteContainPoint(sprite, point, outPoint);
}

bool DisplayManager::containPoint(float x, float y)
{
    return containPoint(Vec2(x, y));
}

} // namespace lystudio
