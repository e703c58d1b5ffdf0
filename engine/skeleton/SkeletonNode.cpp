// The skeleton nodes: loading, batched drawing, debug drawing and the animation state's
// notifications.
#include "skeleton/SkeletonNode.h"

#include "2d/drawing/DrawPrimitives.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "platform/FileUtils.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"

#include <GLES2/gl2.h>

#include <cfloat>
#include <string>

namespace lyra::skel {

namespace skelnode_detail {

// The draw has to come before the removal: the emptied atlas then counts from zero again, so the
// next run of quads starts at index 0 and nothing is drawn twice.
void flush(TextureAtlas* atlas)
{
    atlas->drawQuads();
    atlas->removeAllQuads();
}

// The choice follows the texture's own premultiplied flag, not the node's settings. An atlas
// without a texture falls to the non-premultiplied function.
BlendFunc fittedBlend(const TextureAtlas* atlas, bool additive)
{
    const Texture2D* texture = atlas->getTexture();
    BlendFunc blend = texture && texture->hasPremultipliedAlpha() ? BlendFunc::ALPHA_PREMULTIPLIED
                                                                  : BlendFunc::ALPHA_NON_PREMULTIPLIED;
    // Additive slots add their colour to what is behind them.
    if (additive) {
        // Only the destination factor changes; the source factor still matches how the texture
        // stores its alpha.
        blend.dst = GL_ONE;
    }
    return blend;
}

// Bridges the runtime's C callback to the virtual method. The context was stored as a
// SkeletonAnimation pointer, so the cast must name exactly that type. A null context drops the
// event.
void dispatchStateEvent(spAnimationState* state, int trackIndex, spEventType type, spEvent* event, int loopCount)
{
    auto* node = static_cast<SkeletonAnimation*>(state->context);
    if (node) {
        node->onAnimationStateEvent(trackIndex, type, event, loopCount);
    }
}

} // namespace skelnode_detail

void spRegionAttachment_updateQuad(const spRegionAttachment* self, const spSlot* slot, V3F_C4B_T2F_Quad* quad,
                                   bool premultipliedAlpha)
{
    float v[8];
    const spSkeleton* skeleton = slot->skeleton;
    // Corners come out in the skeleton's space, offset by its x and y; the node's own transform is
    // applied later, when the quads are drawn.
    spRegionAttachment_computeWorldVertices(self, skeleton->x, skeleton->y, slot->bone, v);
    const float alphaFactor = skeleton->a * slot->a;
    // The product is cut to a whole number, not rounded: skeleton 1 and slot 0.5 give 127.5,
    // stored as 127. With premultiplied alpha and an alpha factor of 0.5, that 127 becomes 63.5
    // and then 63.
    float r = static_cast<float>(static_cast<int>(skeleton->r * slot->r * 255));
    float g = static_cast<float>(static_cast<int>(skeleton->g * slot->g * 255));
    float b = static_cast<float>(static_cast<int>(skeleton->b * slot->b * 255));
    if (premultipliedAlpha) {
        r = static_cast<float>(static_cast<int>(r * alphaFactor));
        g = static_cast<float>(static_cast<int>(g * alphaFactor));
        b = static_cast<float>(static_cast<int>(b * alphaFactor));
    }
    // Clamps before converting, because turning a float outside 0 to 255 into a uint8_t is
    // undefined. A component of 300 ends as 255, and a negative one as 0.
    auto toByte = [](float value) {
        return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
    };
    const Color4B colour(toByte(r), toByte(g), toByte(b), toByte(static_cast<float>(static_cast<int>(alphaFactor * 255))));
    // This order must match the vertex and UV pairs: pair 0 is bottom left, then top left, top
    // right and bottom right. Changing it on one side alone would twist the picture.
    V3F_C4B_T2F* corners[4] = {&quad->bl, &quad->tl, &quad->tr, &quad->br};
    for (int i = 0; i < 4; ++i) {
        corners[i]->vertices.x = v[i * 2];
        corners[i]->vertices.y = v[i * 2 + 1];
        corners[i]->texCoords.u = self->uvs[i * 2];
        corners[i]->texCoords.v = self->uvs[i * 2 + 1];
        corners[i]->colors = colour;
    }
}

// ---- Skeleton -------------------------------------------------------------------------------

Skeleton* Skeleton::createWithFile(const std::string& skeletonDataFile, const std::string& atlasFile, float scale)
{
    // A failed load still gives a node, not null; callers can tell by getSkeleton() being null.
    auto* node = new Skeleton(skeletonDataFile, atlasFile, scale);
    node->autorelease();
    return node;
}

Skeleton::Skeleton(const std::string& skeletonDataFile, const std::string& atlasFile, float scale)
    : _blendFunc(BlendFunc::ALPHA_PREMULTIPLIED)
{
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));

    // Each missing file is named once, as every missing file is, and the node stays empty;
    // files that are there but cannot be read are reported below.
    FileUtils* files = FileUtils::getInstance();
    // Asked before the condition so that both files are checked. Inside the || a missing skeleton
    // file would stop the test early, and a missing atlas would go unreported.
    const bool atlasMissing = files->noteIfMissing(atlasFile);
    if (files->noteIfMissing(skeletonDataFile) || atlasMissing) {
        return;
    }
    _atlas = spAtlas_readAtlasFile(atlasFile.c_str());
    if (!_atlas) {
        // The assertion's text names neither the file nor the cause.
        FileUtils::noteFileNotRead(atlasFile, "not an atlas: a line without its colon or values, or a page "
                                              "picture that does not load");
        // The node stays empty; the assertion comes last so that a script error raised by it
        // leaves nothing half made.
        LYASSERT(false, "Error reading atlas file.");
        return;
    }
    // The reader resolves region attachments against this atlas, and the attachments keep pointing
    // to its regions, so the atlas has to outlive the skeleton data.
    spSkeletonJson* json = spSkeletonJson_create(_atlas);
    const Director* director = Director::peekInstance();
    const float contentScale = director ? director->getContentScaleFactor() : 1.0f;
    // An explicit scale is used as given. For 0, a content scale factor of 2 gives 0.5; with no
    // director, or a factor of 0, the result is 1, which also avoids dividing by zero.
    json->scale = scale == 0 ? (contentScale != 0 ? 1 / contentScale : 1) : scale;
    spSkeletonData* data = spSkeletonJson_readSkeletonDataFile(json, skeletonDataFile.c_str());
    if (!data) {
        // The text is copied into a string first, because it belongs to the reader, which is
        // disposed before the message is used for the last time.
        const std::string message = json->error ? json->error : "Error reading skeleton data file.";
        FileUtils::noteFileNotRead(skeletonDataFile, message);
        spSkeletonJson_dispose(json);
        spAtlas_dispose(_atlas);
        // Cleared so that the atlas just disposed is not reached again through this member.
        _atlas = nullptr;
        LYASSERT(false, message.c_str());
        return;
    }
    spSkeletonJson_dispose(json);
    _skeleton = spSkeleton_create(data);
    _rootBone = _skeleton->root;
    _ownsSkeletonData = true;
}

Skeleton::~Skeleton()
{
    if (_skeleton) {
        // The data is reached through the skeleton, so its pointer must be taken before the
        // skeleton is disposed. The atlas goes last, since region attachments in the data refer to
        // it.
        spSkeletonData* data = _ownsSkeletonData ? _skeleton->data : nullptr;
        spSkeleton_dispose(_skeleton);
        _skeleton = nullptr;
        spSkeletonData_dispose(data);
    }
    spAtlas_dispose(_atlas);
    _atlas = nullptr;
}

void Skeleton::onEnter()
{
    // Entering can run handlers that remove this node again. A changed exit count shows that this
    // happened, and scheduling then would leave updates running on a node that is off the stage.
    const uint32_t exits = exitCount();
    Node::onEnter();
    // Nothing is scheduled for a skeleton that left under its own enter.
    if (exitCount() == exits) {
        scheduleUpdate();
    }
}

void Skeleton::onExit()
{
    Node::onExit();
    unscheduleUpdate();
}

// Advances the skeleton's clock only: with timeScale 0.5, a delta of 0.016 counts as 0.008. Bone
// world transforms are not recomputed here; SkeletonAnimation::update does that.
void Skeleton::update(float delta)
{
    if (_skeleton) {
        spSkeleton_update(_skeleton, delta * timeScale);
    }
}

const BlendFunc& Skeleton::getBlendFunc() const
{
    return _blendFunc;
}

// Used as the starting state of onDraw and for the debug shapes. Region batches replace it with
// the function fitted to their texture and slot.
void Skeleton::setBlendFunc(const BlendFunc& blendFunc)
{
    _blendFunc = blendFunc;
}

// Follows the attachment to its atlas region, then its page, whose renderer object is the texture
// atlas. Null means a link is absent, and onDraw skips such a slot.
TextureAtlas* Skeleton::getTextureAtlas(const spRegionAttachment* regionAttachment) const
{
    const auto* region = static_cast<const spAtlasRegion*>(regionAttachment->rendererObject);
    return region && region->page ? region->page->rendererObject : nullptr;
}

void Skeleton::setToSetupPose()
{
    if (_skeleton) {
        spSkeleton_setToSetupPose(_skeleton);
    }
}

void Skeleton::setBonesToSetupPose()
{
    if (_skeleton) {
        spSkeleton_setBonesToSetupPose(_skeleton);
    }
}

void Skeleton::setSlotsToSetupPose()
{
    if (_skeleton) {
        spSkeleton_setSlotsToSetupPose(_skeleton);
    }
}

// False on an empty node as well as for a name the skeleton data does not have.
bool Skeleton::setSkin(const std::string& skinName)
{
    return _skeleton && spSkeleton_setSkinByName(_skeleton, skinName.c_str()) != 0;
}

void Skeleton::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    _customCommand.init(getGlobalZOrder());
    // The command holds its own reference: the node may be released before the renderer runs.
    retain();
    // The transform is captured by value, because the caller's reference need not be valid when
    // the renderer runs the command.
    _customCommand.func = [this, transform, flags]() {
        onDraw(transform, flags);
    };
    renderer->addCommand(&_customCommand);
    // Balances the retain above, but defers the release to the autorelease pool so the queued
    // command can still use this node.
    autorelease();
}

// Runs when the renderer executes the queued command. Slots are walked in draw order, and quads
// gather in an atlas until the atlas or the additive flag changes, which keeps overlap correct
// while sharing draw calls.
void Skeleton::onDraw(const Mat4& transform, uint32_t)
{
    if (!_skeleton) {
        return;
    }
    GLProgramState* state = getGLProgramState();
    if (state) {
        state->apply(transform);
    }
    GL::blendFunc(_blendFunc.src, _blendFunc.dst);

    // The node's colour and opacity overwrite the skeleton's on every draw, so values written
    // directly to the skeleton's colour do not last. A byte of 128 becomes about 0.502.
    const Color3B& colour = _realColor;
    _skeleton->r = colour.r / 255.0f;
    _skeleton->g = colour.g / 255.0f;
    _skeleton->b = colour.b / 255.0f;
    _skeleton->a = _realOpacity / 255.0f;
    if (premultipliedAlpha) {
        _skeleton->r *= _skeleton->a;
        _skeleton->g *= _skeleton->a;
        _skeleton->b *= _skeleton->a;
    }

    // The atlas holding quads not yet drawn, or null when none are waiting; additive is the flag
    // those quads share.
    TextureAtlas* current = nullptr;
    bool additive = false;
    // Zeroed once because updateQuad leaves z alone, so every corner is drawn at z 0.
    V3F_C4B_T2F_Quad quad{};
    bool ended = false;
    for (int i = 0; i < _skeleton->slotsCount && !ended; ++i) {
        const spSlot* slot = _skeleton->drawOrder[i];
        if (!slot || !slot->attachment || slot->attachment->type != SP_ATTACHMENT_REGION) {
            continue;
        }
        const auto* attachment = reinterpret_cast<const spRegionAttachment*>(slot->attachment);
        TextureAtlas* atlas = getTextureAtlas(attachment);
        // Skipped slots do not end a batch: regions on either side of one can still share a draw.
        if (!atlas) {
            continue;
        }
        const bool slotAdditive = slot->data->additiveBlending != 0;
        // Waiting quads must be drawn before the blend function below changes, or they would take
        // the new slot's blending. Slots on page A normal, A normal, A additive, B additive make
        // three draws: the first two together, then one each.
        if (slotAdditive != additive) {
            if (current) {
                skelnode_detail::flush(current);
            }
            additive = slotAdditive;
        } else if (current && atlas != current) {
            skelnode_detail::flush(current);
        }
        current = atlas;
        const BlendFunc fitted = skelnode_detail::fittedBlend(atlas, additive);
        GL::blendFunc(fitted.src, fitted.dst);

        const ssize_t quadCount = atlas->getTotalQuads();
        // A full atlas is drawn before it grows. Its waiting quads share this slot's atlas and
        // additive flag, so the blend function just set is right for them. Capacity 4 becomes 8,
        // and 0 becomes 4.
        if (quadCount >= atlas->getCapacity()) {
            skelnode_detail::flush(atlas);
            if (!atlas->resizeCapacity(atlas->getCapacity() * 2 > 0 ? atlas->getCapacity() * 2 : 4)) {
                // Without room for the quad, drawing stops here and the debug shapes are skipped
                // too. The flush above has already emptied the atlas, so no quads are left
                // waiting.
                ended = true;
                current = nullptr;
                break;
            }
        }
        spRegionAttachment_updateQuad(attachment, slot, &quad, premultipliedAlpha);
        // The count is read again instead of reusing quadCount, since the flush above may have
        // reset it to 0.
        atlas->updateQuad(&quad, atlas->getTotalQuads());
    }
    if (ended) {
        return;
    }
    if (current) {
        skelnode_detail::flush(current);
    }

    if (debugSlots || debugBones) {
        // The outlines draw with the node's own function, not the last batch's (which may add).
        GL::blendFunc(_blendFunc.src, _blendFunc.dst);
        Director* director = Director::getInstance();
        director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        // The debug calls take no transform of their own, so the node's matrix goes on the
        // director's stack. The push and the pop below must stay paired.
        director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, transform);
        if (debugSlots) {
            DrawPrimitives::setDrawColor4B(0, 0, 255, 255);
            glLineWidth(1);
            Vec2 points[4];
            V3F_C4B_T2F_Quad outline{};
            for (int i = 0; i < _skeleton->slotsCount; ++i) {
                const spSlot* slot = _skeleton->drawOrder[i];
                if (!slot || !slot->attachment || slot->attachment->type != SP_ATTACHMENT_REGION) {
                    continue;
                }
                // Only the corner positions are read from this quad, so the premultiply flag makes
                // no difference.
                spRegionAttachment_updateQuad(reinterpret_cast<const spRegionAttachment*>(slot->attachment), slot,
                                              &outline, false);
                // Reordered to go round the edge: bottom left, bottom right, top right, top left.
                // Any order that jumps across would draw diagonals.
                points[0] = Vec2(outline.bl.vertices.x, outline.bl.vertices.y);
                points[1] = Vec2(outline.br.vertices.x, outline.br.vertices.y);
                points[2] = Vec2(outline.tr.vertices.x, outline.tr.vertices.y);
                points[3] = Vec2(outline.tl.vertices.x, outline.tl.vertices.y);
                DrawPrimitives::drawPoly(points, 4, true);
            }
        }
        if (debugBones) {
            glLineWidth(2);
            DrawPrimitives::setDrawColor4B(255, 0, 0, 255);
            for (int i = 0; i < _skeleton->bonesCount; ++i) {
                const spBone* bone = _skeleton->bones[i];
                // The tip is the point (length, 0) in the bone's space, moved to skeleton space.
                // Length 10 with m00 0 and m10 1 at (5, 5) gives a tip at (5, 15).
                const float x = bone->data->length * bone->m00 + bone->worldX;
                const float y = bone->data->length * bone->m10 + bone->worldY;
                DrawPrimitives::drawLine(Vec2(bone->worldX, bone->worldY), Vec2(x, y));
            }
            DrawPrimitives::setPointSize(4);
            DrawPrimitives::setDrawColor4B(0, 0, 255, 255);
            for (int i = 0; i < _skeleton->bonesCount; ++i) {
                const spBone* bone = _skeleton->bones[i];
                DrawPrimitives::drawPoint(Vec2(bone->worldX, bone->worldY));
                // The first bone's point is drawn in blue; the switch to green after it marks all
                // later bones.
                if (i == 0) {
                    DrawPrimitives::setDrawColor4B(0, 255, 0, 255);
                }
            }
        }
        director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    }
}

// Measures the region corners as the bones were last posed, with the node's scale and position
// applied but not its rotation. Corners from -10 to 30 in x, with scaleX 2 and position 100, give
// a box starting at 80 and 80 wide.
Rect Skeleton::getBoundingBox() const
{
    const Vec2& position = getPosition();
    if (!_skeleton) {
        return Rect(position.x, position.y, 0, 0);
    }
    // The seeds are inverted so that the first corner replaces all four. The maxima use -FLT_MAX
    // because FLT_MIN is a tiny positive number and would hide negative corners.
    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    const float scaleX = getScaleX();
    const float scaleY = getScaleY();
    float v[8];
    bool any = false;
    for (int i = 0; i < _skeleton->slotsCount; ++i) {
        const spSlot* slot = _skeleton->slots[i];
        if (!slot->attachment || slot->attachment->type != SP_ATTACHMENT_REGION) {
            continue;
        }
        any = true;
        spRegionAttachment_computeWorldVertices(reinterpret_cast<const spRegionAttachment*>(slot->attachment),
                                                _skeleton->x, _skeleton->y, slot->bone, v);
        for (int k = 0; k < 8; k += 2) {
            // Scaling comes before the comparison, so a negative scale, which swaps left and
            // right, still gives a width that is not negative.
            const float x = v[k] * scaleX;
            const float y = v[k + 1] * scaleY;
            minX = x < minX ? x : minX;
            minY = y < minY ? y : minY;
            maxX = x > maxX ? x : maxX;
            maxY = y > maxY ? y : maxY;
        }
    }
    if (!any) {
        // No region: zero-size at the node's position rather than a box spanning all floats.
        return Rect(position.x, position.y, 0, 0);
    }
    return Rect(position.x + minX, position.y + minY, maxX - minX, maxY - minY);
}

// ---- SkeletonAnimation ----------------------------------------------------------------------

SkeletonAnimation* SkeletonAnimation::createWithFile(const std::string& skeletonDataFile,
                                                     const std::string& atlasFile, float scale)
{
    auto* node = new SkeletonAnimation(skeletonDataFile, atlasFile, scale);
    node->autorelease();
    return node;
}

SkeletonAnimation::SkeletonAnimation(const std::string& skeletonDataFile, const std::string& atlasFile, float scale)
    : Skeleton(skeletonDataFile, atlasFile, scale)
{
    // With no skeleton there is no data to animate, so _state stays null, and the other methods
    // test for that.
    if (!_skeleton) {
        return;
    }
    // The state data made here holds the mix times and refers to the skeleton data. This class
    // disposes of it in its destructor, which runs before the base destructor frees the skeleton
    // data.
    _state = spAnimationState_create(spAnimationStateData_create(_skeleton->data));
    _state->context = this;
    _state->listener = skelnode_detail::dispatchStateEvent;
}

SkeletonAnimation::~SkeletonAnimation()
{
    if (_state) {
        // No notification may reach a node being destroyed.
        _state->listener = nullptr;
        _state->context = nullptr;
        // Taken before the state is disposed, since it is reached through the state.
        spAnimationStateData* data = _ownsAnimationStateData ? _state->data : nullptr;
        spAnimationState_dispose(_state);
        _state = nullptr;
        spAnimationStateData_dispose(data);
    }
}

void SkeletonAnimation::update(float delta)
{
    // A listener may remove this node from its parent or release it; it lives to the frame's end.
    retain();
    Skeleton::update(delta);
    if (_state && _skeleton) {
        // The order matters: tracks advance, their values are applied to the bones and slots, and
        // then the world transforms are computed from the result. Drawing and the bounding box
        // read those transforms, so leaving out the last step would show the old pose.
        spAnimationState_update(_state, delta * timeScale);
        spAnimationState_apply(_state, _skeleton);
        spSkeleton_updateWorldTransform(_skeleton);
    }
    // Pairs with the retain above. If a listener dropped the last other reference, destruction
    // waits for the pool instead of happening inside this call.
    autorelease();
}

// Sets the blend time for one direction only; going back from the second animation to the first
// needs its own call.
void SkeletonAnimation::setMix(const std::string& fromAnimation, const std::string& toAnimation, float duration)
{
    if (_state) {
        spAnimationStateData_setMixByName(_state->data, fromAnimation.c_str(), toAnimation.c_str(), duration);
    }
}

namespace skelnode_detail {

bool acceptsTrack(int trackIndex)
{
    if (trackIndex < 0 || trackIndex >= SP_MAX_TRACKS) {
        LYASSERT(false, "Skeleton: a track index is 0 to " + std::to_string(SP_MAX_TRACKS - 1) + ", not " +
                            std::to_string(trackIndex));
        // Reached when the assertion returns instead of stopping the call, so callers still have
        // to handle the refusal.
        return false;
    }
    return true;
}

} // namespace skelnode_detail

spTrackEntry* SkeletonAnimation::setAnimation(int trackIndex, const std::string& name, bool loop)
{
    if (!skelnode_detail::acceptsTrack(trackIndex)) {
        return nullptr;
    }
    // An empty node gives a null animation here, so it is logged as not found in the same way as
    // an unknown name.
    spAnimation* animation = _skeleton ? spSkeletonData_findAnimation(_skeleton->data, name.c_str()) : nullptr;
    if (!animation || !_state) {
        log("Skeleton: Animation not found: %s", name.c_str());
        return nullptr;
    }
    // Replacing the current animation can notify the listener at once, and the listener may
    // release this node; the extra reference keeps _state valid until the call returns.
    retain();
    spTrackEntry* entry = spAnimationState_setAnimation(_state, trackIndex, animation, loop ? 1 : 0);
    autorelease();
    // The entry belongs to the animation state, so callers may adjust it but must not free it.
    return entry;
}

// Queues the animation behind what the track already holds, where setAnimation replaces it. The
// checks and the null results are the same.
spTrackEntry* SkeletonAnimation::addAnimation(int trackIndex, const std::string& name, bool loop, float delay)
{
    if (!skelnode_detail::acceptsTrack(trackIndex)) {
        return nullptr;
    }
    spAnimation* animation = _skeleton ? spSkeletonData_findAnimation(_skeleton->data, name.c_str()) : nullptr;
    if (!animation || !_state) {
        log("Skeleton: Animation not found: %s", name.c_str());
        return nullptr;
    }
    return spAnimationState_addAnimation(_state, trackIndex, animation, loop ? 1 : 0, delay);
}

void SkeletonAnimation::clearTracks()
{
    if (_state) {
        // Clearing can also notify the listener, so the node is held here as it is in
        // setAnimation.
        retain();
        spAnimationState_clearTracks(_state);
        autorelease();
    }
}

void SkeletonAnimation::clearTrack(int trackIndex)
{
    if (_state) {
        retain();
        spAnimationState_clearTrack(_state, trackIndex);
        autorelease();
    }
}

// The target must stay alive while it is registered; passing null for both arguments stops the
// notifications.
void SkeletonAnimation::setAnimationListener(Ref* target, AnimationStateEvent callback)
{
    _target = target;
    _callback = callback;
}

// Called from inside the animation state's own functions, on the caller's stack. An override that
// still wants the registered listener told must call this version.
void SkeletonAnimation::onAnimationStateEvent(int trackIndex, spEventType type, spEvent* event, int loopCount)
{
    if (_target && _callback) {
        (_target->*_callback)(this, trackIndex, type, event, loopCount);
    }
}

} // namespace lyra::skel
