// 100 skeletons of 30 bones posed per frame through the skeleton runtime (animation state
// update and apply, world transforms, one quad per bone) against the same curve sampling and
// bone math written directly over plain arrays, in the same run. Goal: within 2x.
//
// cmake --build <dir> --target skeleton_bench && <dir>/bench/skeleton_bench
#include "skeleton/SkeletonNode.h"
#include "skeleton/SkeletonRuntime.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int kBones = 30;
constexpr int kSkeletons = 100;
constexpr int kFrames = 4;
// Key times rise from 0 to the animation's duration of 1, and both benchmarks loop over that span.
const float kTimes[kFrames] = {0, 0.3f, 0.7f, 1.0f};

// Yields whole degrees from -45 to 44: bone 3 at frame 2 gives (21 + 46) % 90 - 45 = 22.
// Neighbouring frames differ by +23 or -67, well under half a turn, so plain interpolation already
// takes the shorter way round.
float angleAt(int bone, int frame)
{
    return static_cast<float>((bone * 7 + frame * 23) % 90 - 45);
}

// A chain-and-fan of 30 bones, one region per bone, one looping animation rotating every bone
// through four Bézier-shaped frames.
spSkeletonData* makeData()
{
    // The arrays hung on the data come from the runtime's own allocator because
    // spSkeletonData_dispose frees them together with the data.
    spSkeletonData* data = spSkeletonData_create();
    data->bonesCount = kBones;
    data->bones = static_cast<spBoneData**>(_spCalloc(kBones, sizeof(spBoneData*)));
    data->slotsCount = kBones;
    data->slots = static_cast<spSlotData**>(_spCalloc(kBones, sizeof(spSlotData*)));
    data->skinsCount = 1;
    data->skins = static_cast<spSkin**>(_spCalloc(1, sizeof(spSkin*)));
    data->skins[0] = data->defaultSkin = spSkin_create("default");
    for (int i = 0; i < kBones; ++i) {
        // Bone i hangs under bone (i - 1) / 2, so 1 and 2 sit under 0, and 3 and 4 under 1. A
        // parent's index is lower than its child's, so it already exists here and its world
        // transform can be computed first.
        spBoneData* bone = spBoneData_create(("b" + std::to_string(i)).c_str(), i ? data->bones[(i - 1) / 2] : nullptr);
        bone->x = 10;
        bone->length = 10;
        data->bones[i] = bone;
        data->slots[i] = spSlotData_create(("s" + std::to_string(i)).c_str(), bone);
        // This name has to match the one the region is added to the skin under, for the same slot
        // index, or the slot would find no attachment to draw.
        spSlotData_setAttachmentName(data->slots[i], "r");
        spRegionAttachment* region = spRegionAttachment_create("r");
        region->width = region->height = 8;
        region->regionWidth = region->regionHeight = region->regionOriginalWidth = region->regionOriginalHeight = 8;
        spRegionAttachment_setUVs(region, 0, 0, 1, 1, 0);
        // Must follow the size assignments, as the corner offsets are derived from them. An 8 by 8
        // region gives corners at plus and minus 4, the values BM_DirectMath uses.
        spRegionAttachment_updateOffset(region);
        spSkin_addAttachment(data->defaultSkin, i, "r", &region->super);
    }
    spAnimation* animation = spAnimation_create("move", kBones);
    animation->duration = 1;
    for (int i = 0; i < kBones; ++i) {
        spRotateTimeline* t = spRotateTimeline_create(kFrames);
        t->boneIndex = i;
        for (int f = 0; f < kFrames; ++f) {
            spRotateTimeline_setFrame(t, f, kTimes[f], angleAt(i, f));
            spCurveTimeline_setCurve(t, f, 0.25f, 0.1f, 0.75f, 0.9f);
        }
        animation->timelines[i] = &t->super;
    }
    data->animationsCount = 1;
    data->animations = static_cast<spAnimation**>(_spCalloc(1, sizeof(spAnimation*)));
    data->animations[0] = animation;
    return data;
}

// One iteration is one frame of all the skeletons, 3,000 bones in total, the same unit as in
// BM_DirectMath, so the two times per iteration can be compared directly.
void BM_SkeletonRuntime(benchmark::State& state)
{
    spSkeletonData* data = makeData();
    spAnimationStateData* stateData = spAnimationStateData_create(data);
    std::vector<spSkeleton*> skeletons;
    std::vector<spAnimationState*> states;
    for (int i = 0; i < kSkeletons; ++i) {
        skeletons.push_back(spSkeleton_create(data));
        states.push_back(spAnimationState_create(stateData));
        spAnimationState_setAnimation(states.back(), 0, data->animations[0], 1);
        // Starts the skeletons 0.01 s apart, from 0 to 0.99 s, so that they sample different parts
        // of the curve in one frame.
        spAnimationState_update(states.back(), i * 0.01f);
    }
    std::vector<lyra::V3F_C4B_T2F_Quad> quads(kBones);
    for (auto _ : state) {
        for (int i = 0; i < kSkeletons; ++i) {
            // The order matters: update advances the time, apply writes the sampled rotations into
            // the bones, the world transforms are built from those, and the quads read the world
            // transforms.
            spAnimationState_update(states[i], 1 / 60.0f);
            spAnimationState_apply(states[i], skeletons[i]);
            spSkeleton_updateWorldTransform(skeletons[i]);
            for (int s = 0; s < kBones; ++s) {
                const spSlot* slot = skeletons[i]->drawOrder[s];
                // The cast holds because makeData creates region attachments only. The quads are
                // overwritten by each skeleton in turn.
                lyra::skel::spRegionAttachment_updateQuad(
                    reinterpret_cast<const spRegionAttachment*>(slot->attachment), slot, &quads[s], true);
            }
            benchmark::DoNotOptimize(quads.data());
        }
    }
    // States and skeletons go before the shared data they point to.
    for (int i = 0; i < kSkeletons; ++i) {
        spAnimationState_dispose(states[i]);
        spSkeleton_dispose(skeletons[i]);
    }
    spAnimationStateData_dispose(stateData);
    spSkeletonData_dispose(data);
}
BENCHMARK(BM_SkeletonRuntime);

// The same work over plain arrays: the same forward-difference Bézier sampling and the same
// bone and corner math, without timelines, entries or slots.
struct DirectBone
{
    // Index in the same skeleton's array, lower than the bone's own, or -1 for the root.
    int parent;
    float rotation, m00, m01, m10, m11, worldX, worldY, worldRotation;
};

// Maps linear progress to eased progress by walking a curve cut into straight segments. `c` holds
// the first, second and third differences as x, y pairs.
float directCurve(const float* c, float percent)
{
    float dfx = c[0], dfy = c[1], ddfx = c[2], ddfy = c[3];
    const float dddfx = c[4], dddfy = c[5];
    float x = dfx, y = dfy;
    // Tests nine points, stepping eight times between them. dfx and dfy are always the step that
    // led to the current point, so subtracting them gives the previous one, which is the origin on
    // the first pass.
    for (int i = 9;; --i) {
        if (x >= percent) {
            const float lastX = x - dfx, lastY = y - dfy;
            return lastY + (y - lastY) * (percent - lastX) / (x - lastX);
        }
        if (i == 1) {
            break;
        }
        dfx += ddfx, dfy += ddfy, ddfx += dddfx, ddfy += dddfy, x += dfx, y += dfy;
    }
    // Beyond the ninth point the last segment runs to (1, 1). Here x < percent, so the divisor
    // stays positive for a percent up to 1.
    return y + (1 - y) * (percent - x) / (1 - x);
}

void BM_DirectMath(benchmark::State& state)
{
    // Built only so that the runtime computes the curve's differences. They are copied out before
    // the timeline is disposed.
    spRotateTimeline* shape = spRotateTimeline_create(2);
    spCurveTimeline_setCurve(shape, 0, 0.25f, 0.1f, 0.75f, 0.9f);
    float curve[6];
    for (int k = 0; k < 6; ++k) {
        curve[k] = shape->curves[k];
    }
    spTimeline_dispose(&shape->super);
    float angles[kBones][kFrames];
    for (int b = 0; b < kBones; ++b) {
        for (int f = 0; f < kFrames; ++f) {
            angles[b][f] = angleAt(b, f);
        }
    }
    std::vector<std::vector<DirectBone>> skeletons(kSkeletons, std::vector<DirectBone>(kBones));
    std::vector<float> times(kSkeletons);
    for (int i = 0; i < kSkeletons; ++i) {
        times[i] = i * 0.01f;
        for (int b = 0; b < kBones; ++b) {
            skeletons[i][b].parent = b ? (b - 1) / 2 : -1;
        }
    }
    // x, y pairs in the order bottom left, top left, top right, bottom right, matching `out`
    // below.
    const float corners[8] = {-4, -4, -4, 4, 4, 4, 4, -4};
    std::vector<lyra::V3F_C4B_T2F_Quad> quads(kBones);
    for (auto _ : state) {
        for (int i = 0; i < kSkeletons; ++i) {
            // The wrapped time stays below 1, so a later key always exists.
            times[i] = std::fmod(times[i] + 1 / 60.0f, 1.0f);
            const float time = times[i];
            for (int b = 0; b < kBones; ++b) {
                DirectBone& bone = skeletons[i][b];
                // Each bone samples its own keys and curve, as each rotate timeline does.
                int f = 1;
                // Finds the key that ends the current segment. At time 0.5 it passes 0.3 and stops
                // at f = 2, and the linear progress is 1 - (0.5 - 0.7) / (0.3 - 0.7) = 0.5.
                while (f < kFrames - 1 && kTimes[f] <= time) {
                    ++f;
                }
                const float percent = directCurve(curve, 1 - (time - kTimes[f]) / (kTimes[f - 1] - kTimes[f]));
                bone.rotation = angles[b][f - 1] + (angles[b][f] - angles[b][f - 1]) * percent;
                const DirectBone* parent = bone.parent >= 0 ? &skeletons[i][bone.parent] : nullptr;
                if (parent) {
                    // Each bone sits at (10, 0) in its parent's space, so only the first matrix
                    // column contributes. The parent was already updated in this pass.
                    bone.worldX = 10 * parent->m00 + parent->worldX;
                    bone.worldY = 10 * parent->m10 + parent->worldY;
                    bone.worldRotation = parent->worldRotation + bone.rotation;
                } else {
                    bone.worldX = 10, bone.worldY = 0, bone.worldRotation = bone.rotation;
                }
                // Without scaling, rotations simply add up along the chain, so one sine and cosine
                // of the summed angle give the whole matrix.
                const float radians = static_cast<float>(bone.worldRotation * 3.141592653589793 / 180);
                const float c = static_cast<float>(std::cos(static_cast<double>(radians)));
                const float s = static_cast<float>(std::sin(static_cast<double>(radians)));
                bone.m00 = c, bone.m10 = s, bone.m01 = -s, bone.m11 = c;
                lyra::V3F_C4B_T2F* out[4] = {&quads[b].bl, &quads[b].tl, &quads[b].tr, &quads[b].br};
                for (int k = 0; k < 4; ++k) {
                    out[k]->vertices.x = corners[k * 2] * bone.m00 + corners[k * 2 + 1] * bone.m01 + bone.worldX;
                    out[k]->vertices.y = corners[k * 2] * bone.m10 + corners[k * 2 + 1] * bone.m11 + bone.worldY;
                    out[k]->colors = lyra::Color4B(255, 255, 255, 255);
                }
            }
            benchmark::DoNotOptimize(quads.data());
        }
    }
}
BENCHMARK(BM_DirectMath);

} // namespace

BENCHMARK_MAIN();
