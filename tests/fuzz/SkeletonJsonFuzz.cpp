// Skeleton files of the skeleton runtime from untrusted bytes, read against a fixed atlas
// (the character tool's regions on two stand-in pages), then posed: every animation is set,
// queued and mixed on two tracks, advanced and applied with varied deltas, world transforms
// and region corners computed.
//
// What must hold: a read either fails with a message or gives data; reading twice agrees; the
// draw order always holds the skeleton's own slots; no apply reports more than 64 events on a
// track; nothing leaks or is touched after being freed (the sanitizers watch).
#include "FuzzSupport.h"

#include "skeleton/SkeletonRuntime.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

const char* const kAtlas = "hero.png\nformat: RGBA8888\nfilter: MipMap,Linear\nrepeat: none\n"
                           "body\n rotate: false\n xy: 0, 0\n size: 16, 24\n orig: 16, 24\n offset: 0, 0\n index: -1\n"
                           "head\n rotate: true\n xy: 20, 0\n size: 16, 12\n orig: 16, 12\n offset: 0, 0\n index: -1\n"
                           "arm\n rotate: false\n xy: 36, 0\n size: 8, 20\n orig: 8, 20\n offset: 0, 0\n index: -1\n\n"
                           "hero2.png\nformat: RGBA8888\nfilter: Linear,Linear\nrepeat: x\n"
                           "leg\n rotate: false\n xy: 0, 0\n size: 8, 16\n orig: 8, 16\n offset: 0, 0\n index: -1\n"
                           "glow\n rotate: false\n xy: 10, 0\n size: 8, 8\n orig: 8, 8\n offset: 0, 0\n index: -1\n";

int fakeCreate(spAtlasPage* page, const char*)
{
    page->width = 64;
    page->height = 32;
    return 1;
}

void fakeDispose(spAtlasPage*) {}

int g_eventsThisApply = 0;

void countEvents(spAnimationState*, int, spEventType type, spEvent*, int)
{
    if (type == SP_ANIMATION_EVENT) {
        ++g_eventsThisApply;
    }
}

void pose(spSkeletonData* data)
{
    spSkeleton* skeleton = spSkeleton_create(data);
    for (int i = 0; i < data->skinsCount; ++i) {
        spSkeleton_setSkinByName(skeleton, data->skins[i]->name);
        spSkeleton_setSlotsToSetupPose(skeleton);
    }
    spAnimationStateData* stateData = spAnimationStateData_create(data);
    stateData->defaultMix = 0.1f;
    spAnimationState* state = spAnimationState_create(stateData);
    state->listener = countEvents;
    const float deltas[] = {0.016f, 0.3f, 0.0f, 1.7f, 0.05f};
    for (int a = 0; a < data->animationsCount; ++a) {
        spAnimationState_setAnimation(state, a % 2, data->animations[a], a % 3 != 0);
        spAnimationState_addAnimation(state, a % 2, data->animations[(a + 1) % data->animationsCount], 0, 0);
        for (float delta : deltas) {
            spAnimationState_update(state, delta);
            g_eventsThisApply = 0;
            spAnimationState_apply(state, skeleton);
            FUZZ_CHECK(g_eventsThisApply <= SP_MAX_EVENTS_PER_APPLY * (state->tracksCount > 0 ? state->tracksCount : 1));
            spSkeleton_updateWorldTransform(skeleton);
            for (int i = 0; i < skeleton->slotsCount; ++i) {
                const spSlot* slot = skeleton->drawOrder[i];
                bool own = false;
                for (int j = 0; j < skeleton->slotsCount; ++j) {
                    own = own || skeleton->slots[j] == slot;
                }
                FUZZ_CHECK(own);
                if (slot->attachment && slot->attachment->type == SP_ATTACHMENT_REGION) {
                    float v[8];
                    spRegionAttachment_computeWorldVertices(
                        reinterpret_cast<const spRegionAttachment*>(slot->attachment), 0, 0, slot->bone, v);
                }
            }
        }
    }
    spAnimationState_clearTracks(state);
    spAnimationState_dispose(state);
    spAnimationStateData_dispose(stateData);
    spSkeleton_dispose(skeleton);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    spAtlas_setPageTextureHooks(fakeCreate, fakeDispose);
    spAtlas* atlas = spAtlas_readAtlas(kAtlas, static_cast<int>(std::strlen(kAtlas)), "");
    FUZZ_CHECK(atlas != nullptr);
    const std::string text(reinterpret_cast<const char*>(data), size);
    spSkeletonJson* json = spSkeletonJson_create(atlas);
    json->scale = 0.5f;
    spSkeletonData* first = spSkeletonJson_readSkeletonData(json, text.c_str());
    FUZZ_CHECK(first != nullptr || json->error != nullptr);
    spSkeletonData* second = spSkeletonJson_readSkeletonData(json, text.c_str());
    FUZZ_CHECK((first == nullptr) == (second == nullptr));
    if (first) {
        FUZZ_CHECK(first->bonesCount == second->bonesCount && first->animationsCount == second->animationsCount);
        if (first->bonesCount > 0) {
            pose(first);
        }
    }
    spSkeletonData_dispose(first);
    spSkeletonData_dispose(second);
    spSkeletonJson_dispose(json);
    spAtlas_dispose(atlas);
    return 0;
}
