// Builds display nodes from display descriptions and keeps them in step with their bone.
#pragma once

#include <string>

#include "editor-support/armature/ArmatureDatas.h"

namespace lystudio {

class Bone;
class DecorativeDisplay;
class Skin;

// Stateless: results go into the slot passed in, and a slot whose display could not be built ends
// with a null display.
class DisplayFactory
{
public:
    static void addDisplay(Bone* bone, DecorativeDisplay* decoDisplay, DisplayData* displayData);
    static void createDisplay(Bone* bone, DecorativeDisplay* decoDisplay);
    // dt advances nested armatures and particle systems even when dirty is false; dirty decides
    // whether skins and colliders move.
    static void updateDisplay(Bone* bone, float dt, bool dirty);

    static void addSpriteDisplay(Bone* bone, DecorativeDisplay* decoDisplay, DisplayData* displayData);
    // As with the create functions for the other two kinds, the slot's description must already be
    // set, since it is read without a null test.
    static void createSpriteDisplay(Bone* bone, DecorativeDisplay* decoDisplay);
    static void initSpriteDisplay(Bone* bone, DecorativeDisplay* decoDisplay, const std::string& displayName, Skin* skin);

    static void addArmatureDisplay(Bone* bone, DecorativeDisplay* decoDisplay, DisplayData* displayData);
    static void createArmatureDisplay(Bone* bone, DecorativeDisplay* decoDisplay);
    static void updateArmatureDisplay(Bone* bone, lyra::Node* display, float dt);

    static void addParticleDisplay(Bone* bone, DecorativeDisplay* decoDisplay, DisplayData* displayData);
    static void createParticleDisplay(Bone* bone, DecorativeDisplay* decoDisplay);
    static void updateParticleDisplay(Bone* bone, lyra::Node* display, float dt);
};

} // namespace lystudio
