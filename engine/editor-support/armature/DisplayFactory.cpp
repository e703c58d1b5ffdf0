/*
 * Turns a display description into a node stored in a slot, then moves that node along with its
 * bone. Both entry points that build a display switch on the description's type: the add path
 * first puts a fresh copy of the description into the slot, then joins the create path, which
 * reads it back from there. Updating works on the bone's render node instead, and ends by moving
 * the current slot's collision detector when the bone is dirty.
 */
#include "editor-support/armature/DisplayFactory.h"

#include "2d/particles/ParticleSystemQuad.h"
#include "base/RefGuard.h"
#include "editor-support/armature/Armature.h"
#include "editor-support/armature/ArmatureDataManager.h"
#include "editor-support/armature/Bone.h"
#include "editor-support/armature/ColliderDetector.h"
#include "editor-support/armature/DecorativeDisplay.h"
#include "editor-support/armature/Skin.h"
#include "editor-support/armature/TransformHelp.h"
#include "math/AffineTransform.h"

using namespace lyra;

namespace lystudio {

void DisplayFactory::addDisplay(Bone* bone, DecorativeDisplay* decoDisplay, DisplayData* displayData)
{
    // A null description leaves the slot as it was, and so does a type outside the three cases
    // below.
    if (!displayData) {
        return;
    }
    switch (displayData->displayType) {
    case DISPLAY_SPRITE:
        addSpriteDisplay(bone, decoDisplay, displayData);
        break;
    case DISPLAY_PARTICLE:
        addParticleDisplay(bone, decoDisplay, displayData);
        break;
    case DISPLAY_ARMATURE:
        addArmatureDisplay(bone, decoDisplay, displayData);
        break;
    default:
        break;
    }
}

void DisplayFactory::createDisplay(Bone* bone, DecorativeDisplay* decoDisplay)
{
    DisplayData* data = decoDisplay->getDisplayData();
    if (!data) {
        return;
    }
    switch (data->displayType) {
    case DISPLAY_SPRITE:
        createSpriteDisplay(bone, decoDisplay);
        break;
    case DISPLAY_PARTICLE:
        createParticleDisplay(bone, decoDisplay);
        break;
    case DISPLAY_ARMATURE:
        createArmatureDisplay(bone, decoDisplay);
        break;
    default:
        break;
    }
}

namespace {

void updateCollider(Bone* bone, Node* display)
{
    if (DecorativeDisplay::slotsWithCollider() == 0) {
        return;
    }
    DecorativeDisplay* slot = bone->getDisplayManager()->getCurrentDecorativeDisplay();
    ColliderDetector* detector = slot ? slot->getColliderDetector() : nullptr;
    if (!detector) {
        return;
    }
    Mat4 displayTransform = display->getNodeToParentTransform();
    // The translation is replaced by the place where the anchor lands, while rotation and scale
    // stay. For an unrotated, unscaled matrix with translation (90, 45) and an anchor at (10, 5),
    // it becomes (100, 50).
    const Vec2 anchor = PointApplyTransform(display->getAnchorPointInPoints(), displayTransform);
    displayTransform.m[12] = anchor.x;
    displayTransform.m[13] = anchor.y;
    Mat4 t = displayTransform;
    if (Armature* armature = bone->getArmature()) {
        t = TransformConcat(armature->getNodeToParentTransform(), displayTransform);
    }
    detector->updateTransform(t);
}

} // namespace

void DisplayFactory::updateDisplay(Bone* bone, float dt, bool dirty)
{
    Node* display = bone->getDisplayRenderNode();
    if (!display) {
        return;
    }
    const int type = bone->getDisplayRenderNodeType();
    if (type == DISPLAY_SPRITE) {
        // A skin runs nothing of anyone else's: it is not held, and an unmoved bone leaves it.
        if (dirty) {
            static_cast<Skin*>(display)->updateArmatureTransform();
            updateCollider(bone, display);
        }
        return;
    }
    // A nested armature's listeners may switch or drop the display while it updates.
    RefGuard keepDisplay(display);
    switch (type) {
    case DISPLAY_PARTICLE:
        updateParticleDisplay(bone, display, dt);
        break;
    case DISPLAY_ARMATURE:
        updateArmatureDisplay(bone, display, dt);
        break;
    default: {
        Mat4 transform = bone->getNodeToArmatureTransform();
        display->setAdditionalTransform(&transform);
        break;
    }
    }

    // The collider follows the display, since updateCollider() reads the transform the node has
    // after the switch above.
    if (dirty) {
        updateCollider(bone, display);
    }
}

void DisplayFactory::addSpriteDisplay(Bone* bone, DecorativeDisplay* decoDisplay, DisplayData* displayData)
{
    SpriteDisplayData* sdp = SpriteDisplayData::create();
    sdp->copy(displayData);
    decoDisplay->setDisplayData(sdp);
    createSpriteDisplay(bone, decoDisplay);
}

// The slot's description must really be a SpriteDisplayData, as it is cast without a check;
// addSpriteDisplay() ensures this by copying into one first.
void DisplayFactory::createSpriteDisplay(Bone* bone, DecorativeDisplay* decoDisplay)
{
    auto* displayData = static_cast<SpriteDisplayData*>(decoDisplay->getDisplayData());
    const std::string textureName = DisplayData::changeDisplayToTexture(displayData->displayName);
    Skin* skin = textureName.empty() ? Skin::create() : Skin::createWithSpriteFrameName(textureName + ".png");
    // Stored even when null, so a failed creation also clears the display the slot had before.
    decoDisplay->setDisplay(skin);
    if (!skin) {
        return;
    }
    skin->setBone(bone);
    initSpriteDisplay(bone, decoDisplay, displayData->displayName, skin);

    Armature* armature = bone ? bone->getArmature() : nullptr;
    if (armature) {
        // From data version 0.3 on, the skin's offset comes from the display description; older
        // data takes it from the bone. Version 0.25, say, goes to the else branch, as does an
        // armature without data.
        if (armature->getArmatureData() && armature->getArmatureData()->dataVersion >= 0.3f) {
            skin->setSkinData(displayData->skinData);
        } else {
            skin->setSkinData(*bone->getBoneData());
        }
    }
}

// Also called by DisplayManager for skins handed in ready-made. Without texture data under the
// name, anchor and detector are left alone; a detector is made only for a texture that has
// contours.
void DisplayFactory::initSpriteDisplay(Bone* bone, DecorativeDisplay* decoDisplay, const std::string& displayName,
                                       Skin* skin)
{
    const std::string textureName = DisplayData::changeDisplayToTexture(displayName);
    TextureData* textureData = ArmatureDataManager::getInstance()->getTextureData(textureName);
    if (!textureData) {
        return;
    }
    skin->setAnchorPoint(Vec2(textureData->pivotX, textureData->pivotY));
    if (!textureData->contours.empty()) {
        ColliderDetector* detector = ColliderDetector::create(bone);
        detector->addContourDataList(textureData->contours);
        decoDisplay->setColliderDetector(detector);
    }
}

void DisplayFactory::addArmatureDisplay(Bone* bone, DecorativeDisplay* decoDisplay, DisplayData* displayData)
{
    ArmatureDisplayData* adp = ArmatureDisplayData::create();
    adp->copy(displayData);
    decoDisplay->setDisplayData(adp);
    createArmatureDisplay(bone, decoDisplay);
}

void DisplayFactory::createArmatureDisplay(Bone* bone, DecorativeDisplay* decoDisplay)
{
    const std::string name = decoDisplay->getDisplayData()->displayName;
    // An armature shown inside itself, directly or further down, would be built for ever.
    Armature* outermost = nullptr;
    // Climbs from the bone to its armature, then to the bone showing that armature, up to the top.
    // For a bone of A, where A is shown by a bone of B, a display named B is refused on the second
    // round.
    for (Bone* outer = bone; outer;) {
        Armature* armature = outer->getArmature();
        if (!armature) {
            break;
        }
        if (armature->getName() == name) {
            decoDisplay->setDisplay(nullptr);
            return;
        }
        outermost = armature;
        outer = armature->getParentBone();
    }
    // The top armature is asked on behalf of the whole tree, once for each build that passes the
    // name test; a false answer leaves the slot without a display.
    if (outermost && !outermost->countNestedArmature()) {
        decoDisplay->setDisplay(nullptr);
        return;
    }
    decoDisplay->setDisplay(Armature::create(name, bone));
}

void DisplayFactory::updateArmatureDisplay(Bone* /*bone*/, Node* display, float dt)
{
    // updateDisplay() comes here only for DISPLAY_ARMATURE, a type DisplayManager::kindOfDisplay()
    // reports only after checking the node's class, so the cast needs no test.
    auto* armature = static_cast<Armature*>(display);
    armature->sortAllChildren();
    armature->update(dt);
}

void DisplayFactory::addParticleDisplay(Bone* bone, DecorativeDisplay* decoDisplay, DisplayData* displayData)
{
    ParticleDisplayData* pdp = ParticleDisplayData::create();
    pdp->copy(displayData);
    decoDisplay->setDisplayData(pdp);
    createParticleDisplay(bone, decoDisplay);
}

void DisplayFactory::createParticleDisplay(Bone* bone, DecorativeDisplay* decoDisplay)
{
    ParticleSystemQuad* system = ParticleSystemQuad::create(decoDisplay->getDisplayData()->displayName);
    if (system) {
        // Any earlier parent is left first, then the armature becomes the parent through
        // setParent() alone, without addChild().
        system->removeFromParentAndCleanup(true);
        if (bone && bone->getArmature()) {
            system->setParent(bone->getArmature());
        }
    }
    decoDisplay->setDisplay(system);
}

void DisplayFactory::updateParticleDisplay(Bone* bone, Node* display, float dt)
{
    auto* system = static_cast<ParticleSystemQuad*>(display);
    BaseData node;
    // The bone's matrix is split into separate values, of which position and scale are passed on;
    // rotation and skew are not. The system is then stepped by dt here.
    TransformHelp::matrixToNode(bone->getNodeToArmatureTransform(), node);
    system->setPosition(node.x, node.y);
    system->setScaleX(node.scaleX);
    system->setScaleY(node.scaleY);
    system->update(dt);
}

} // namespace lystudio
