// Scene-graph nodes that draw skeletons made in the skeleton editor.
//
// skel::Skeleton reads an atlas and a skeleton file, owns the data and the posed skeleton and
// draws the region attachments in draw order, one batch per run of regions sharing a page and
// an additive flag. skel::SkeletonAnimation adds an animation state advanced every frame,
// whose notifications go to one listener. A node whose files cannot be read reports the
// engine assertion and stays empty: it draws nothing and its box is zero-size at its position.
#pragma once

#include "2d/BlendProtocol.h"
#include "2d/Node.h"
#include "renderer/CustomCommand.h"
#include "skeleton/SkeletonRuntime.h"

#include <string>

namespace lyra {

class TextureAtlas;

namespace skel {

class Skeleton : public Node, public BlendProtocol
{
public:
    // Autoreleased; scale 0 means 1 / the content scale factor.
    static Skeleton* createWithFile(const std::string& skeletonDataFile, const std::string& atlasFile,
                                    float scale = 0);

    Skeleton(const std::string& skeletonDataFile, const std::string& atlasFile, float scale = 0);
    ~Skeleton() override;

    void onEnter() override;
    void onExit() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    Rect getBoundingBox() const override;
    void update(float delta) override;
    const BlendFunc& getBlendFunc() const override;
    void setBlendFunc(const BlendFunc& blendFunc) override;
    virtual TextureAtlas* getTextureAtlas(const spRegionAttachment* regionAttachment) const;

    void onDraw(const Mat4& transform, uint32_t flags);

    void setToSetupPose();
    void setBonesToSetupPose();
    void setSlotsToSetupPose();
    bool setSkin(const std::string& skinName);

    // None when the files could not be read.
    spSkeleton* getSkeleton() const { return _skeleton; }
    spBone* getRootBone() const { return _rootBone; }

    // Written directly by the script bindings.
    float timeScale = 1;
    bool debugSlots = false;
    bool debugBones = false;
    bool premultipliedAlpha = true;

protected:
    spSkeleton* _skeleton = nullptr;
    spBone* _rootBone = nullptr;
    BlendFunc _blendFunc;
    bool _ownsSkeletonData = true;
    spAtlas* _atlas = nullptr;
    CustomCommand _customCommand;
};

// Fills one quad from a region attachment on a slot (corners through the slot's bone, colour
// from skeleton and slot, alpha multiplied in when premultipliedAlpha is set); z is left alone.
void spRegionAttachment_updateQuad(const spRegionAttachment* self, const spSlot* slot, V3F_C4B_T2F_Quad* quad,
                                   bool premultipliedAlpha);

class SkeletonAnimation : public Skeleton
{
public:
    typedef void (Ref::*AnimationStateEvent)(SkeletonAnimation* node, int trackIndex, spEventType type,
                                             spEvent* event, int loopCount);

    // Autoreleased.
    static SkeletonAnimation* createWithFile(const std::string& skeletonDataFile, const std::string& atlasFile,
                                             float scale = 0);

    SkeletonAnimation(const std::string& skeletonDataFile, const std::string& atlasFile, float scale = 0);
    ~SkeletonAnimation() override;

    void update(float delta) override;

    void setMix(const std::string& fromAnimation, const std::string& toAnimation, float duration);
    // None (with "Skeleton: Animation not found: %s") for a name the skeleton lacks, and none
    // (reported) for a track outside 0 to SP_MAX_TRACKS - 1.
    spTrackEntry* setAnimation(int trackIndex, const std::string& name, bool loop);
    spTrackEntry* addAnimation(int trackIndex, const std::string& name, bool loop, float delay = 0);
    void clearTracks();
    void clearTrack(int trackIndex = 0);

    // Replaces any earlier listener; the target is not retained.
    void setAnimationListener(Ref* target, AnimationStateEvent callback);
    virtual void onAnimationStateEvent(int trackIndex, spEventType type, spEvent* event, int loopCount);

    spAnimationState* getState() const { return _state; }

protected:
    spAnimationState* _state = nullptr;
    bool _ownsAnimationStateData = true;
    Ref* _target = nullptr;
    AnimationStateEvent _callback = nullptr;
};

} // namespace skel
} // namespace lyra
