// The skeletal-animation runtime: setup data read from the editor's files, the posed skeleton,
// timelines and the animation state that plays animations on tracks.
//
// Written in a plain structure-and-function style: every type is a structure made zero-filled
// through the runtime's allocation hooks by its create function and freed by its dispose
// function; names passed in are copied. The runtime knows the engine only through the page
// texture and file hooks of the atlas reader. Main thread only.
#pragma once

#include <cstddef>

namespace lyra {
class TextureAtlas;
}

// ---- memory ---------------------------------------------------------------------------------

void* _spMalloc(size_t size);
void* _spCalloc(size_t count, size_t size);
void _spFree(void* ptr);
// Replace the allocation hooks (null restores malloc and free).
void _spSetMalloc(void* (*mallocFunc)(size_t));
void _spSetFree(void (*freeFunc)(void*));
// A copy of `text` owned by the caller (none for none).
char* _spStrdup(const char* text);

// ---- setup data -----------------------------------------------------------------------------

struct spBoneData
{
    char* name;
    spBoneData* parent;
    float length;
    float x, y;
    float rotation;
    float scaleX, scaleY;
    int inheritScale;
    int inheritRotation;
};

struct spSlotData
{
    char* name;
    spBoneData* boneData;
    char* attachmentName;
    float r, g, b, a;
    int additiveBlending;
};

enum spAttachmentType { SP_ATTACHMENT_REGION = 0, SP_ATTACHMENT_REGION_SEQUENCE = 1, SP_ATTACHMENT_BOUNDING_BOX = 2 };

struct spAttachment;
struct spAttachmentOps
{
    void (*dispose)(spAttachment* self);
};

struct spAttachment
{
    char* name;
    spAttachmentType type;
    const spAttachmentOps* ops;
};

struct spRegionAttachment
{
    spAttachment super;
    float x, y, rotation;
    float scaleX, scaleY;
    float width, height;
    void* rendererObject; // the spAtlasRegion holding the image
    int regionOffsetX, regionOffsetY;
    int regionWidth, regionHeight;
    int regionOriginalWidth, regionOriginalHeight;
    float offset[8];
    float uvs[8];
};

struct spBoundingBoxAttachment
{
    spAttachment super;
    int verticesCount;
    float* vertices;
};

struct spSkinEntry
{
    int slotIndex;
    char* name;
    spAttachment* attachment;
    spSkinEntry* next;
};

struct spSkin
{
    char* name;
    spSkinEntry* entries;
    // The entry each (slot index, name) finds, kept by spSkin_addAttachment so that a lookup
    // does not walk every entry (owned; opaque to callers).
    void* lookup;
};

struct spEventData
{
    char* name;
    int intValue;
    float floatValue;
    char* stringValue;
};

struct spEvent
{
    spEventData* data;
    int intValue;
    float floatValue;
    char* stringValue;
};

struct spAnimation;

struct spSkeletonData
{
    int bonesCount;
    spBoneData** bones;
    int slotsCount;
    spSlotData** slots;
    int skinsCount;
    spSkin** skins;
    spSkin* defaultSkin;
    int eventsCount;
    spEventData** events;
    int animationsCount;
    spAnimation** animations;
};

// ---- posed instance -------------------------------------------------------------------------

struct spBone
{
    spBoneData* data;
    spBone* parent;
    float x, y, rotation, scaleX, scaleY;
    float m00, m01, worldX;
    float m10, m11, worldY;
    float worldRotation;
    float worldScaleX, worldScaleY;
};

struct spSkeleton;

struct spSlot
{
    spSlotData* data;
    spSkeleton* skeleton;
    spBone* bone;
    float r, g, b, a;
    spAttachment* attachment;
    float attachmentTime;
};

struct spSkeleton
{
    spSkeletonData* data;
    int bonesCount;
    spBone** bones;
    spBone* root;
    int slotsCount;
    spSlot** slots;
    spSlot** drawOrder;
    spSkin* skin;
    float r, g, b, a;
    float time;
    int flipX, flipY;
    float x, y;
};

spBoneData* spBoneData_create(const char* name, spBoneData* parent);
void spBoneData_dispose(spBoneData* self);
spSlotData* spSlotData_create(const char* name, spBoneData* boneData);
void spSlotData_dispose(spSlotData* self);
void spSlotData_setAttachmentName(spSlotData* self, const char* name);

spSkin* spSkin_create(const char* name);
void spSkin_dispose(spSkin* self);
void spSkin_addAttachment(spSkin* self, int slotIndex, const char* name, spAttachment* attachment);
spAttachment* spSkin_getAttachment(const spSkin* self, int slotIndex, const char* name);
void spSkin_attachAll(const spSkin* self, spSkeleton* skeleton, const spSkin* oldSkin);

spEventData* spEventData_create(const char* name);
void spEventData_dispose(spEventData* self);
spEvent* spEvent_create(spEventData* data);
void spEvent_dispose(spEvent* self);

spRegionAttachment* spRegionAttachment_create(const char* name);
spBoundingBoxAttachment* spBoundingBoxAttachment_create(const char* name);
void spAttachment_dispose(spAttachment* self);
void spRegionAttachment_setUVs(spRegionAttachment* self, float u, float v, float uEnd, float vEnd, int rotate);
void spRegionAttachment_updateOffset(spRegionAttachment* self);
void spRegionAttachment_computeWorldVertices(const spRegionAttachment* self, float x, float y, const spBone* bone,
                                             float* vertices);

spSkeletonData* spSkeletonData_create();
void spSkeletonData_dispose(spSkeletonData* self);
spBoneData* spSkeletonData_findBone(const spSkeletonData* self, const char* name);
int spSkeletonData_findBoneIndex(const spSkeletonData* self, const char* name);
int spSkeletonData_findSlotIndex(const spSkeletonData* self, const char* name);
spSkin* spSkeletonData_findSkin(const spSkeletonData* self, const char* name);
spEventData* spSkeletonData_findEvent(const spSkeletonData* self, const char* name);
spAnimation* spSkeletonData_findAnimation(const spSkeletonData* self, const char* name);

spBone* spBone_create(spBoneData* data, spBone* parent);
void spBone_dispose(spBone* self);
void spBone_setToSetupPose(spBone* self);
void spBone_updateWorldTransform(spBone* self, int flipX, int flipY);

spSlot* spSlot_create(spSlotData* data, spSkeleton* skeleton, spBone* bone);
void spSlot_dispose(spSlot* self);
void spSlot_setAttachment(spSlot* self, spAttachment* attachment);
void spSlot_setToSetupPose(spSlot* self);

spSkeleton* spSkeleton_create(spSkeletonData* data);
void spSkeleton_dispose(spSkeleton* self);
void spSkeleton_updateWorldTransform(const spSkeleton* self);
void spSkeleton_setToSetupPose(const spSkeleton* self);
void spSkeleton_setBonesToSetupPose(const spSkeleton* self);
void spSkeleton_setSlotsToSetupPose(const spSkeleton* self);
int spSkeleton_setSkinByName(spSkeleton* self, const char* name);
spAttachment* spSkeleton_getAttachmentForSlotIndex(const spSkeleton* self, int slotIndex, const char* name);
void spSkeleton_update(spSkeleton* self, float delta);

// ---- attachment loader ----------------------------------------------------------------------

struct spAttachmentLoader;
struct spAttachmentLoaderOps
{
    spAttachment* (*newAttachment)(spAttachmentLoader* self, spSkin* skin, spAttachmentType type, const char* name);
    void (*dispose)(spAttachmentLoader* self);
};

struct spAttachmentLoader
{
    char* error1;
    char* error2;
    spAttachmentLoaderOps* ops; // owned
};

spAttachment* spAttachmentLoader_newAttachment(spAttachmentLoader* self, spSkin* skin, spAttachmentType type,
                                               const char* name);
void _spAttachmentLoader_setError(spAttachmentLoader* self, const char* error1, const char* error2);
void _spAttachmentLoader_setUnknownTypeError(spAttachmentLoader* self, spAttachmentType type);
void spAttachmentLoader_dispose(spAttachmentLoader* self);
// Sets up the head of a loader made by a subclass (copies of the two operations).
void _spAttachmentLoader_init(spAttachmentLoader* self,
                              spAttachment* (*newAttachment)(spAttachmentLoader*, spSkin*, spAttachmentType,
                                                             const char*),
                              void (*dispose)(spAttachmentLoader*));
void _spAttachmentLoader_deinit(spAttachmentLoader* self);

// ---- timelines, animations, animation state -------------------------------------------------

enum spTimelineType {
    SP_TIMELINE_SCALE = 0,
    SP_TIMELINE_ROTATE = 1,
    SP_TIMELINE_TRANSLATE = 2,
    SP_TIMELINE_COLOR = 3,
    SP_TIMELINE_ATTACHMENT = 4,
    SP_TIMELINE_EVENT = 5,
    SP_TIMELINE_DRAWORDER = 6
};

struct spTimeline;
struct spTimelineOps
{
    void (*apply)(const spTimeline* self, spSkeleton* skeleton, float lastTime, float time, spEvent** firedEvents,
                  int* eventsCount, float alpha);
    void (*dispose)(spTimeline* self);
};

struct spTimeline
{
    spTimelineType type;
    const spTimelineOps* ops;
};

struct spCurveTimeline
{
    spTimeline super;
    float* curves; // 6 per frame except the last
    int framesCount;
    float* frames;
    int boneIndex; // the slot index for a colour timeline
};

typedef spCurveTimeline spRotateTimeline;
typedef spCurveTimeline spTranslateTimeline;
typedef spCurveTimeline spScaleTimeline;
typedef spCurveTimeline spColorTimeline;

struct spAttachmentTimeline
{
    spTimeline super;
    int framesCount;
    float* frames;
    char** attachmentNames;
    int slotIndex;
};

struct spEventTimeline
{
    spTimeline super;
    int framesCount;
    float* frames;
    spEvent** events;
};

struct spDrawOrderTimeline
{
    spTimeline super;
    int framesCount;
    float* frames;
    int** drawOrders;
    int slotsCount;
};

struct spAnimation
{
    char* name;
    float duration;
    int timelinesCount;
    spTimeline** timelines;
};

void spTimeline_apply(const spTimeline* self, spSkeleton* skeleton, float lastTime, float time, spEvent** firedEvents,
                      int* eventsCount, float alpha);
void spTimeline_dispose(spTimeline* self);

spRotateTimeline* spRotateTimeline_create(int framesCount);
spTranslateTimeline* spTranslateTimeline_create(int framesCount);
spScaleTimeline* spScaleTimeline_create(int framesCount);
spColorTimeline* spColorTimeline_create(int framesCount);
void spRotateTimeline_setFrame(spRotateTimeline* self, int frameIndex, float time, float angle);
void spTranslateTimeline_setFrame(spTranslateTimeline* self, int frameIndex, float time, float x, float y);
void spColorTimeline_setFrame(spColorTimeline* self, int frameIndex, float time, float r, float g, float b, float a);
void spCurveTimeline_setLinear(spCurveTimeline* self, int frameIndex);
void spCurveTimeline_setStepped(spCurveTimeline* self, int frameIndex);
void spCurveTimeline_setCurve(spCurveTimeline* self, int frameIndex, float cx1, float cy1, float cx2, float cy2);
float spCurveTimeline_getCurvePercent(const spCurveTimeline* self, int frameIndex, float percent);

spAttachmentTimeline* spAttachmentTimeline_create(int framesCount);
void spAttachmentTimeline_setFrame(spAttachmentTimeline* self, int frameIndex, float time, const char* attachmentName);
spEventTimeline* spEventTimeline_create(int framesCount);
void spEventTimeline_setFrame(spEventTimeline* self, int frameIndex, float time, spEvent* event);
spDrawOrderTimeline* spDrawOrderTimeline_create(int framesCount, int slotsCount);
void spDrawOrderTimeline_setFrame(spDrawOrderTimeline* self, int frameIndex, float time, const int* drawOrder);

spAnimation* spAnimation_create(const char* name, int timelinesCount);
void spAnimation_dispose(spAnimation* self);
void spAnimation_apply(const spAnimation* self, spSkeleton* skeleton, float lastTime, float time, int loop,
                       spEvent** events, int* eventsCount);
void spAnimation_mix(const spAnimation* self, spSkeleton* skeleton, float lastTime, float time, int loop,
                     spEvent** events, int* eventsCount, float alpha);

// The most events one track collects in one apply; later ones of that apply are dropped.
enum { SP_MAX_EVENTS_PER_APPLY = 64 };
// Tracks are numbered from 0 below this. The state keeps one slot per number up to the highest
// used and walks them all every update, so a number past it (any int a script passes) is
// refused rather than allocated.
enum { SP_MAX_TRACKS = 256 };

struct spMixToEntry;
struct spMixFromEntry;

struct spAnimationStateData
{
    spSkeletonData* skeletonData;
    float defaultMix;
    spMixFromEntry* entries;
};

spAnimationStateData* spAnimationStateData_create(spSkeletonData* skeletonData);
void spAnimationStateData_dispose(spAnimationStateData* self);
void spAnimationStateData_setMixByName(spAnimationStateData* self, const char* fromName, const char* toName,
                                       float duration);
void spAnimationStateData_setMix(spAnimationStateData* self, spAnimation* from, spAnimation* to, float duration);
float spAnimationStateData_getMix(const spAnimationStateData* self, const spAnimation* from, const spAnimation* to);

enum spEventType { SP_ANIMATION_START = 0, SP_ANIMATION_END = 1, SP_ANIMATION_COMPLETE = 2, SP_ANIMATION_EVENT = 3 };

struct spAnimationState;
typedef void (*spAnimationStateListener)(spAnimationState* state, int trackIndex, spEventType type, spEvent* event,
                                         int loopCount);

struct spTrackEntry
{
    spTrackEntry* next;
    spTrackEntry* previous;
    spAnimation* animation;
    int loop;
    float delay, time, lastTime, endTime, timeScale;
    spAnimationStateListener listener;
    float mixTime, mixDuration;
    // Entries are freed only once no call into the state is running, so that a listener that
    // replaces or clears a track never leaves the state holding a freed entry.
    spTrackEntry* disposeNext;
    int disposed; // already queued for freeing
    int ending;   // its end is being reported; a second end is not
};

struct spAnimationState
{
    spAnimationStateData* data;
    float timeScale;
    spAnimationStateListener listener;
    void* context;
    int tracksCount;
    spTrackEntry** tracks;
    spEvent** events; // SP_MAX_EVENTS_PER_APPLY
    int tracksCapacity;
    int depth;                  // calls into the state now running
    spTrackEntry* disposeQueue; // entries to free when depth returns to 0
};

spAnimationState* spAnimationState_create(spAnimationStateData* data);
void spAnimationState_dispose(spAnimationState* self);
void spAnimationState_update(spAnimationState* self, float delta);
void spAnimationState_apply(spAnimationState* self, spSkeleton* skeleton);
void spAnimationState_clearTracks(spAnimationState* self);
void spAnimationState_clearTrack(spAnimationState* self, int trackIndex);
spTrackEntry* spAnimationState_setAnimationByName(spAnimationState* self, int trackIndex, const char* animationName,
                                                  int loop);
// Both answer null, changing nothing, for a track outside 0 to SP_MAX_TRACKS - 1 or a null animation.
spTrackEntry* spAnimationState_setAnimation(spAnimationState* self, int trackIndex, spAnimation* animation, int loop);
spTrackEntry* spAnimationState_addAnimation(spAnimationState* self, int trackIndex, spAnimation* animation, int loop,
                                            float delay);
spTrackEntry* spAnimationState_getCurrent(const spAnimationState* self, int trackIndex);

// ---- atlas ----------------------------------------------------------------------------------

struct spAtlasPage
{
    char* name;
    int format;
    int minFilter, magFilter;
    int uWrap, vWrap;
    lyra::TextureAtlas* rendererObject;
    int width, height;
    spAtlasPage* next;
};

struct spAtlasRegion
{
    char* name;
    int x, y, width, height;
    float u, v, u2, v2;
    int offsetX, offsetY;
    int originalWidth, originalHeight;
    int index;
    int rotate;
    int* splits;
    int* pads;
    spAtlasPage* page;
    spAtlasRegion* next;
};

struct spAtlas
{
    spAtlasPage* pages;
    spAtlasRegion* regions;
};

spAtlas* spAtlas_readAtlas(const char* data, int length, const char* dir);
spAtlas* spAtlas_readAtlasFile(const char* path);
void spAtlas_dispose(spAtlas* atlas);
spAtlasRegion* spAtlas_findRegion(const spAtlas* self, const char* name);

// Engine hooks. createTexture returns 0 when the page image cannot be loaded.
int _spAtlasPage_createTexture(spAtlasPage* self, const char* path);
void _spAtlasPage_disposeTexture(spAtlasPage* self);
// Replaces the engine's page texture hooks (null restores them), for readers without GL.
void spAtlas_setPageTextureHooks(int (*createTexture)(spAtlasPage*, const char*),
                                 void (*disposeTexture)(spAtlasPage*));
char* _spUtil_readFile(const char* path, int* length);

struct spAtlasAttachmentLoader
{
    spAttachmentLoader super;
    spAtlas* atlas;
};

spAtlasAttachmentLoader* spAtlasAttachmentLoader_create(spAtlas* atlas);

// ---- JSON and the skeleton file reader ------------------------------------------------------

enum { Json_False = 0, Json_True = 1, Json_NULL = 2, Json_Number = 3, Json_String = 4, Json_Array = 5, Json_Object = 6 };

struct Json
{
    Json* next;
    Json* prev;
    Json* child;
    int type;
    int size;
    char* valueString;
    int valueInt;
    float valueFloat;
    char* name;
};

// Nesting deeper than this is a parse error rather than a deep recursion.
enum { JSON_MAX_DEPTH = 256 };

Json* Json_create(const char* value);
void Json_dispose(Json* json);
Json* Json_getItem(Json* json, const char* string);
const char* Json_getString(Json* json, const char* name, const char* defaultValue);
float Json_getFloat(Json* json, const char* name, float defaultValue);
int Json_getInt(Json* json, const char* name, int defaultValue);
const char* Json_getError();

struct spSkeletonJson
{
    float scale;
    spAttachmentLoader* attachmentLoader;
    char* error;
    int ownsLoader;
    // The file being read, for the lines naming what a read leaves out; none outside
    // spSkeletonJson_readSkeletonDataFile.
    const char* path;
};

spSkeletonJson* spSkeletonJson_createWithLoader(spAttachmentLoader* attachmentLoader);
spSkeletonJson* spSkeletonJson_create(spAtlas* atlas);
void spSkeletonJson_dispose(spSkeletonJson* self);
spSkeletonData* spSkeletonJson_readSkeletonData(spSkeletonJson* self, const char* json);
spSkeletonData* spSkeletonJson_readSkeletonDataFile(spSkeletonJson* self, const char* path);
