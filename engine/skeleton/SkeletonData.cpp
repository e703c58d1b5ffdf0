// Setup data, skins, attachments and the posed skeleton.
#include "skeleton/SkeletonRuntime.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace lyra::skeldata_detail {

// A skin's entries by slot index and name; the names are the entries' own copies.
struct SkinKeyHash
{
    // Hashes the characters, not the address, so a caller's own string finds the entry whose name
    // has the same text.
    size_t operator()(const std::pair<int, std::string_view>& key) const
    {
        return std::hash<std::string_view>()(key.second) * 31u + static_cast<size_t>(key.first);
    }
};
using SkinLookup = std::unordered_map<std::pair<int, std::string_view>, spSkinEntry*, SkinKeyHash>;

// Memory from one hook is released by the other, so both must be set as a matching pair before the
// first allocation.
void* (*mallocHook)(size_t) = std::malloc;
void (*freeHook)(void*) = std::free;

// Angle conversion and trigonometry as the editor's runtime does them: in double precision,
// each result rounded to single precision.
inline void cosSin(float degrees, float* c, float* s)
{
    // The radians are rounded to float before the cosine is taken, so 90 degrees gives a cosine of
    // about -4.37e-8 rather than 0. Computing entirely in double would change the results
    // slightly.
    const float radians = static_cast<float>(static_cast<double>(degrees) * 3.141592653589793 / 180.0);
    *c = static_cast<float>(std::cos(static_cast<double>(radians)));
    *s = static_cast<float>(std::sin(static_cast<double>(radians)));
}

// rendererObject is not freed: the attachment only borrows it.
void disposeRegion(spAttachment* self)
{
    _spFree(self->name);
    _spFree(self);
}

// Besides the name, a box owns its vertex array. The cast needs super to be the first member.
void disposeBoundingBox(spAttachment* self)
{
    auto* box = reinterpret_cast<spBoundingBoxAttachment*>(self);
    _spFree(box->vertices);
    _spFree(self->name);
    _spFree(self);
}

// One constant table per attachment kind, shared by all attachments of that kind;
// spAttachment_dispose picks the right function through it.
const spAttachmentOps regionOps = {disposeRegion};
const spAttachmentOps boundingBoxOps = {disposeBoundingBox};

} // namespace lyra::skeldata_detail

// A size of 0 is raised to 1, because malloc(0) may return null, which would look like a failed
// allocation.
void* _spMalloc(size_t size)
{
    return lyra::skeldata_detail::mallocHook(size == 0 ? 1 : size);
}

// Clears the block itself, since the replaceable hook promises no more than malloc does. The
// create functions here count on it: unset pointers are null and unset numbers are 0.
void* _spCalloc(size_t count, size_t size)
{
    const size_t total = count * size;
    void* ptr = _spMalloc(total);
    if (ptr) {
        std::memset(ptr, 0, total == 0 ? 1 : total);
    }
    return ptr;
}

// The test keeps null away from a replacement hook, so the dispose functions can pass optional
// fields without checking them.
void _spFree(void* ptr)
{
    if (ptr) {
        lyra::skeldata_detail::freeHook(ptr);
    }
}

void _spSetMalloc(void* (*mallocFunc)(size_t))
{
    lyra::skeldata_detail::mallocHook = mallocFunc ? mallocFunc : std::malloc;
}

void _spSetFree(void (*freeFunc)(void*))
{
    lyra::skeldata_detail::freeHook = freeFunc ? freeFunc : std::free;
}

// Null gives null, which lets optional texts be copied without a separate case.
char* _spStrdup(const char* text)
{
    if (!text) {
        return nullptr;
    }
    const size_t length = std::strlen(text);
    char* copy = static_cast<char*>(_spMalloc(length + 1));
    std::memcpy(copy, text, length + 1);
    return copy;
}

// ---- bone and slot data ---------------------------------------------------------------------

spBoneData* spBoneData_create(const char* name, spBoneData* parent)
{
    auto* self = static_cast<spBoneData*>(_spCalloc(1, sizeof(spBoneData)));
    // A null name becomes an empty string, so the find functions can compare every stored name
    // without a null test.
    self->name = _spStrdup(name ? name : "");
    self->parent = parent;
    // Only values whose default is not 0 need setting after the zeroed allocation: full scale, and
    // scale and rotation taken over from the parent.
    self->scaleX = 1;
    self->scaleY = 1;
    self->inheritScale = 1;
    self->inheritRotation = 1;
    return self;
}

// The parent is not touched; each bone data is freed on its own by spSkeletonData_dispose.
void spBoneData_dispose(spBoneData* self)
{
    if (!self) {
        return;
    }
    _spFree(self->name);
    _spFree(self);
}

spSlotData* spSlotData_create(const char* name, spBoneData* boneData)
{
    auto* self = static_cast<spSlotData*>(_spCalloc(1, sizeof(spSlotData)));
    self->name = _spStrdup(name ? name : "");
    self->boneData = boneData;
    // The colour defaults to opaque white, so it changes nothing when multiplied in.
    self->r = self->g = self->b = self->a = 1;
    return self;
}

void spSlotData_dispose(spSlotData* self)
{
    if (!self) {
        return;
    }
    _spFree(self->name);
    _spFree(self->attachmentName);
    _spFree(self);
}

// The copy is made before the old name is freed, so passing the slot's current attachmentName
// works. Null clears the name, and the setup pose then shows no attachment.
void spSlotData_setAttachmentName(spSlotData* self, const char* name)
{
    char* copy = _spStrdup(name);
    _spFree(self->attachmentName);
    self->attachmentName = copy;
}

// ---- skins ----------------------------------------------------------------------------------

spSkin* spSkin_create(const char* name)
{
    auto* self = static_cast<spSkin*>(_spCalloc(1, sizeof(spSkin)));
    self->name = _spStrdup(name ? name : "");
    return self;
}

// The skin owns its attachments, so one attachment must not be added to two skins or twice to the
// same one: it would be freed twice.
void spSkin_dispose(spSkin* self)
{
    if (!self) {
        return;
    }
    // The table was made with new, so it needs delete rather than _spFree. It goes first because
    // its keys are views of the entry names freed below.
    delete static_cast<lyra::skeldata_detail::SkinLookup*>(self->lookup);
    spSkinEntry* entry = self->entries;
    while (entry) {
        spSkinEntry* next = entry->next;
        spAttachment_dispose(entry->attachment);
        _spFree(entry->name);
        _spFree(entry);
        entry = next;
    }
    _spFree(self->name);
    _spFree(self);
}

// Takes ownership of the attachment and copies the name. Entries go in at the head of the list, so
// walking it meets the newest first.
void spSkin_addAttachment(spSkin* self, int slotIndex, const char* name, spAttachment* attachment)
{
    auto* entry = static_cast<spSkinEntry*>(_spCalloc(1, sizeof(spSkinEntry)));
    entry->slotIndex = slotIndex;
    entry->name = _spStrdup(name ? name : "");
    entry->attachment = attachment;
    entry->next = self->entries;
    self->entries = entry;
    // The newest entry of a slot index and name is the one a lookup finds.
    using lyra::skeldata_detail::SkinLookup;
    // The table is made with the first attachment. When the slot and name are already present, the
    // map keeps its old key, a view of the older entry's name, and only the entry behind it
    // changes. That stays valid because entries are freed only together with the skin.
    if (!self->lookup) {
        self->lookup = new SkinLookup();
    }
    (*static_cast<SkinLookup*>(self->lookup))[{slotIndex, std::string_view(entry->name)}] = entry;
}

spAttachment* spSkin_getAttachment(const spSkin* self, int slotIndex, const char* name)
{
    // A skin that never got an attachment has no table and is treated as empty.
    if (!name || !self->lookup) {
        return nullptr;
    }
    const auto& lookup = *static_cast<const lyra::skeldata_detail::SkinLookup*>(self->lookup);
    const auto found = lookup.find({slotIndex, std::string_view(name)});
    return found == lookup.end() ? nullptr : found->second->attachment;
}

// Moves a skeleton from oldSkin to this skin without disturbing other slots. If slot 2 shows the
// old skin's "head", it gets this skin's "head". It keeps what it shows when this skin has no
// "head", or when it was already showing something not found in oldSkin.
void spSkin_attachAll(const spSkin* self, spSkeleton* skeleton, const spSkin* oldSkin)
{
    for (const spSkinEntry* entry = oldSkin->entries; entry; entry = entry->next) {
        // A skin may name slots that this skeleton does not have; those entries are skipped rather
        // than read out of bounds.
        if (entry->slotIndex < 0 || entry->slotIndex >= skeleton->slotsCount) {
            continue;
        }
        spSlot* slot = skeleton->slots[entry->slotIndex];
        if (slot->attachment == entry->attachment) {
            spAttachment* attachment = spSkin_getAttachment(self, entry->slotIndex, entry->name);
            if (attachment) {
                spSlot_setAttachment(slot, attachment);
            }
        }
    }
}

// ---- events ---------------------------------------------------------------------------------

spEventData* spEventData_create(const char* name)
{
    auto* self = static_cast<spEventData*>(_spCalloc(1, sizeof(spEventData)));
    self->name = _spStrdup(name ? name : "");
    return self;
}

void spEventData_dispose(spEventData* self)
{
    if (!self) {
        return;
    }
    _spFree(self->name);
    _spFree(self->stringValue);
    _spFree(self);
}

// The event borrows its data, which must live longer, but owns its stringValue, which
// spEvent_dispose frees.
spEvent* spEvent_create(spEventData* data)
{
    auto* self = static_cast<spEvent*>(_spCalloc(1, sizeof(spEvent)));
    self->data = data;
    return self;
}

void spEvent_dispose(spEvent* self)
{
    if (!self) {
        return;
    }
    _spFree(self->stringValue);
    _spFree(self);
}

// ---- attachments ----------------------------------------------------------------------------

spRegionAttachment* spRegionAttachment_create(const char* name)
{
    // Size, position and rotation start at 0 and the corner offsets with them, so the attachment
    // has no extent until they are filled in and spRegionAttachment_updateOffset has run.
    auto* self = static_cast<spRegionAttachment*>(_spCalloc(1, sizeof(spRegionAttachment)));
    self->super.name = _spStrdup(name ? name : "");
    self->super.type = SP_ATTACHMENT_REGION;
    self->super.ops = &lyra::skeldata_detail::regionOps;
    self->scaleX = 1;
    self->scaleY = 1;
    return self;
}

spBoundingBoxAttachment* spBoundingBoxAttachment_create(const char* name)
{
    auto* self = static_cast<spBoundingBoxAttachment*>(_spCalloc(1, sizeof(spBoundingBoxAttachment)));
    self->super.name = _spStrdup(name ? name : "");
    self->super.type = SP_ATTACHMENT_BOUNDING_BOX;
    self->super.ops = &lyra::skeldata_detail::boundingBoxOps;
    return self;
}

void spAttachment_dispose(spAttachment* self)
{
    if (self) {
        self->ops->dispose(self);
    }
}

// Fills four u, v pairs in the same corner order as the offsets: low x and low y, low x and high
// y, high x and high y, high x and low y. Unrotated, the low y corners take vEnd, because y grows
// upward in the skeleton while v grows downward in the page. For a rotated region the same page
// rectangle is assigned one corner further round.
void spRegionAttachment_setUVs(spRegionAttachment* self, float u, float v, float uEnd, float vEnd, int rotate)
{
    float* uvs = self->uvs;
    if (rotate) {
        uvs[0] = uEnd, uvs[1] = vEnd;
        uvs[2] = u, uvs[3] = vEnd;
        uvs[4] = u, uvs[5] = v;
        uvs[6] = uEnd, uvs[7] = v;
    } else {
        uvs[0] = u, uvs[1] = vEnd;
        uvs[2] = u, uvs[3] = v;
        uvs[4] = uEnd, uvs[5] = v;
        uvs[6] = uEnd, uvs[7] = vEnd;
    }
}

// Works out the four corners in the bone's space and stores them, so drawing does not repeat the
// trigonometry. It must run again whenever size, scale, rotation, position or the region's
// measures change.
void spRegionAttachment_updateOffset(spRegionAttachment* self)
{
    // An untrimmed size of 0 would divide by zero; such a region has no pixels to place.
    const float regionScaleX =
        self->regionOriginalWidth ? self->width / self->regionOriginalWidth * self->scaleX : 0.0f;
    const float regionScaleY =
        self->regionOriginalHeight ? self->height / self->regionOriginalHeight * self->scaleY : 0.0f;
    // Places the trimmed pixels within the untrimmed picture, which is centred on the origin. With
    // width 200, original width 100, trimmed width 60, trim offset 10 and scale 1, one pixel spans
    // 2 units, so localX is -100 + 20 = -80 and localX2 is -80 + 120 = 40.
    const float localX = -self->width / 2 * self->scaleX + self->regionOffsetX * regionScaleX;
    const float localY = -self->height / 2 * self->scaleY + self->regionOffsetY * regionScaleY;
    const float localX2 = localX + self->regionWidth * regionScaleX;
    const float localY2 = localY + self->regionHeight * regionScaleY;
    float c, s;
    lyra::skeldata_detail::cosSin(self->rotation, &c, &s);
    float* o = self->offset;
    // Each corner is turned about the origin first and then moved by x and y. Its place in the
    // array must match the order in spRegionAttachment_setUVs, or the picture appears twisted.
    o[0] = localX * c - localY * s + self->x;
    o[1] = localY * c + localX * s + self->y;
    o[2] = localX * c - localY2 * s + self->x;
    o[3] = localY2 * c + localX * s + self->y;
    o[4] = localX2 * c - localY2 * s + self->x;
    o[5] = localY2 * c + localX2 * s + self->y;
    o[6] = localX2 * c - localY * s + self->x;
    o[7] = localY * c + localX2 * s + self->y;
}

// Writes eight floats, an x, y pair for each corner. The stored offsets and the bone's world
// transform must both be up to date, since neither is recomputed here.
void spRegionAttachment_computeWorldVertices(const spRegionAttachment* self, float x, float y, const spBone* bone,
                                             float* vertices)
{
    const float* o = self->offset;
    // The given x and y are added after the bone matrix, so they shift the result without being
    // turned or scaled.
    x += bone->worldX;
    y += bone->worldY;
    for (int i = 0; i < 8; i += 2) {
        vertices[i] = o[i] * bone->m00 + o[i + 1] * bone->m01 + x;
        vertices[i + 1] = o[i] * bone->m10 + o[i + 1] * bone->m11 + y;
    }
}

// ---- skeleton data --------------------------------------------------------------------------

spSkeletonData* spSkeletonData_create()
{
    return static_cast<spSkeletonData*>(_spCalloc(1, sizeof(spSkeletonData)));
}

// Frees everything the data owns, attachments included, through the skins. Skeletons made from it
// hold pointers to all of this, so they must not be used afterwards.
void spSkeletonData_dispose(spSkeletonData* self)
{
    if (!self) {
        return;
    }
    // Bones can go before the slots that point at them because disposing of slot data never
    // follows its boneData pointer.
    for (int i = 0; i < self->bonesCount; ++i) {
        spBoneData_dispose(self->bones[i]);
    }
    _spFree(self->bones);
    for (int i = 0; i < self->slotsCount; ++i) {
        spSlotData_dispose(self->slots[i]);
    }
    _spFree(self->slots);
    for (int i = 0; i < self->skinsCount; ++i) {
        spSkin_dispose(self->skins[i]);
    }
    _spFree(self->skins);
    for (int i = 0; i < self->eventsCount; ++i) {
        spEventData_dispose(self->events[i]);
    }
    _spFree(self->events);
    for (int i = 0; i < self->animationsCount; ++i) {
        spAnimation_dispose(self->animations[i]);
    }
    _spFree(self->animations);
    _spFree(self);
}

spBoneData* spSkeletonData_findBone(const spSkeletonData* self, const char* name)
{
    const int index = spSkeletonData_findBoneIndex(self, name);
    return index < 0 ? nullptr : self->bones[index];
}

// Returns the first bone with that name, so later duplicates cannot be reached by name; -1 means
// not found or a null name. The search is linear, so callers that need a bone often should keep
// the index.
int spSkeletonData_findBoneIndex(const spSkeletonData* self, const char* name)
{
    for (int i = 0; name && i < self->bonesCount; ++i) {
        if (std::strcmp(self->bones[i]->name, name) == 0) {
            return i;
        }
    }
    return -1;
}

// The index found here is the same slot number that skins use in their entries.
int spSkeletonData_findSlotIndex(const spSkeletonData* self, const char* name)
{
    for (int i = 0; name && i < self->slotsCount; ++i) {
        if (std::strcmp(self->slots[i]->name, name) == 0) {
            return i;
        }
    }
    return -1;
}

spSkin* spSkeletonData_findSkin(const spSkeletonData* self, const char* name)
{
    for (int i = 0; name && i < self->skinsCount; ++i) {
        if (std::strcmp(self->skins[i]->name, name) == 0) {
            return self->skins[i];
        }
    }
    return nullptr;
}

spEventData* spSkeletonData_findEvent(const spSkeletonData* self, const char* name)
{
    for (int i = 0; name && i < self->eventsCount; ++i) {
        if (std::strcmp(self->events[i]->name, name) == 0) {
            return self->events[i];
        }
    }
    return nullptr;
}

// The result still belongs to the skeleton data and must not be freed by the caller; null means no
// match.
spAnimation* spSkeletonData_findAnimation(const spSkeletonData* self, const char* name)
{
    for (int i = 0; name && i < self->animationsCount; ++i) {
        if (std::strcmp(self->animations[i]->name, name) == 0) {
            return self->animations[i];
        }
    }
    return nullptr;
}

// ---- bones ----------------------------------------------------------------------------------

spBone* spBone_create(spBoneData* data, spBone* parent)
{
    auto* self = static_cast<spBone*>(_spCalloc(1, sizeof(spBone)));
    self->data = data;
    self->parent = parent;
    // Only the local pose is filled in here. World values stay 0 until spBone_updateWorldTransform
    // runs.
    spBone_setToSetupPose(self);
    return self;
}

void spBone_dispose(spBone* self)
{
    _spFree(self);
}

// Copies the local values only, so the world transform keeps the old pose until it is updated
// again.
void spBone_setToSetupPose(spBone* self)
{
    self->x = self->data->x;
    self->y = self->data->y;
    self->rotation = self->data->rotation;
    self->scaleX = self->data->scaleX;
    self->scaleY = self->data->scaleY;
}

// Turns the local pose into world position and matrix. The parent must have been updated already
// in the same pass with the same flips, since its world values are read as they stand.
void spBone_updateWorldTransform(spBone* self, int flipX, int flipY)
{
    const spBone* parent = self->parent;
    if (parent) {
        // The parent's matrix carries the local position. With a parent at 100, 0 turned by 90
        // degrees, unscaled and unflipped, a child at x 10, y 0 lands at 100, 10, apart from
        // rounding.
        self->worldX = self->x * parent->m00 + self->y * parent->m01 + parent->worldX;
        self->worldY = self->x * parent->m10 + self->y * parent->m11 + parent->worldY;
        // Switching off inheritance affects only the bone's own scale here and its rotation below;
        // its position always follows the parent's full matrix. With a parent at 30 degrees and a
        // bone at 15, worldRotation is 45 when inherited and 15 when not.
        if (self->data->inheritScale) {
            self->worldScaleX = parent->worldScaleX * self->scaleX;
            self->worldScaleY = parent->worldScaleY * self->scaleY;
        } else {
            self->worldScaleX = self->scaleX;
            self->worldScaleY = self->scaleY;
        }
        self->worldRotation =
            self->data->inheritRotation ? parent->worldRotation + self->rotation : self->rotation;
    } else {
        // Only a root mirrors its position directly. Children get the mirroring through the
        // parent's already flipped matrix, and flipping them again would undo it.
        self->worldX = flipX ? -self->x : self->x;
        self->worldY = flipY ? -self->y : self->y;
        self->worldScaleX = self->scaleX;
        self->worldScaleY = self->scaleY;
        self->worldRotation = self->rotation;
    }
    float c, s;
    lyra::skeldata_detail::cosSin(self->worldRotation, &c, &s);
    // m00 and m10 are the bone's x axis in world space, m01 and m11 its y axis, each stretched by
    // its own scale.
    self->m00 = c * self->worldScaleX;
    self->m10 = s * self->worldScaleX;
    self->m01 = -s * self->worldScaleY;
    self->m11 = c * self->worldScaleY;
    // flipX negates the row that produces world x, flipY the row that produces world y.
    // worldRotation and worldScale stay unflipped, so children can combine with them before
    // applying the same flip to their own matrix.
    if (flipX) {
        self->m00 = -self->m00;
        self->m01 = -self->m01;
    }
    if (flipY) {
        self->m10 = -self->m10;
        self->m11 = -self->m11;
    }
}

// ---- slots ----------------------------------------------------------------------------------

namespace lyra::skeldata_detail {
// Declared ahead because makeSlot needs it before its definition.
void slotToSetupPose(spSlot* self, int index);

// A slot whose data is the skeleton data's slot `index`, in its setup pose.
spSlot* makeSlot(spSlotData* data, spSkeleton* skeleton, spBone* bone, int index)
{
    // Taking the index from the caller spares the search in spSlot_setToSetupPose, which would
    // otherwise run once for every slot of a new skeleton.
    auto* self = static_cast<spSlot*>(_spCalloc(1, sizeof(spSlot)));
    self->data = data;
    self->skeleton = skeleton;
    self->bone = bone;
    slotToSetupPose(self, index);
    return self;
}
} // namespace lyra::skeldata_detail

spSlot* spSlot_create(spSlotData* data, spSkeleton* skeleton, spBone* bone)
{
    auto* self = static_cast<spSlot*>(_spCalloc(1, sizeof(spSlot)));
    self->data = data;
    self->skeleton = skeleton;
    self->bone = bone;
    // The skeleton must already have its data set, because the setup pose looks up the attachment
    // there and reads the skeleton's time.
    spSlot_setToSetupPose(self);
    return self;
}

// The attachment belongs to a skin and the bone to the skeleton, so only the slot itself is freed.
void spSlot_dispose(spSlot* self)
{
    _spFree(self);
}

void spSlot_setAttachment(spSlot* self, spAttachment* attachment)
{
    self->attachment = attachment;
    // Records the skeleton time of the change, even when the same attachment is set again, so the
    // time an attachment has been shown starts over with each call.
    self->attachmentTime = self->skeleton->time;
}

namespace lyra::skeldata_detail {

// The setup pose of a slot whose data is the skeleton data's slot `index` (-1: none).
void slotToSetupPose(spSlot* self, int index)
{
    self->r = self->data->r;
    self->g = self->data->g;
    self->b = self->data->b;
    self->a = self->data->a;
    // Without an attachment name, or when no skin has it for this slot, the slot ends up showing
    // nothing instead of keeping its old attachment.
    spAttachment* attachment = nullptr;
    if (self->data->attachmentName) {
        attachment = spSkeleton_getAttachmentForSlotIndex(self->skeleton, index, self->data->attachmentName);
    }
    spSlot_setAttachment(self, attachment);
}

} // namespace lyra::skeldata_detail

void spSlot_setToSetupPose(spSlot* self)
{
    // The index is needed only to look up an attachment, so the search is skipped when the slot
    // data names none. Slot data that does not belong to the skeleton leaves it at -1, which finds
    // no attachment.
    int index = -1;
    if (self->data->attachmentName) {
        const spSkeletonData* data = self->skeleton->data;
        for (int i = 0; i < data->slotsCount; ++i) {
            if (data->slots[i] == self->data) {
                index = i;
                break;
            }
        }
    }
    lyra::skeldata_detail::slotToSetupPose(self, index);
}

// ---- skeleton -------------------------------------------------------------------------------

spSkeleton* spSkeleton_create(spSkeletonData* data)
{
    auto* self = static_cast<spSkeleton*>(_spCalloc(1, sizeof(spSkeleton)));
    // Set before any slot is made, because their setup pose looks up attachments through it. No
    // skin is chosen yet, so those come from the default skin.
    self->data = data;
    self->bonesCount = data->bonesCount;
    self->bones = static_cast<spBone**>(_spCalloc(data->bonesCount, sizeof(spBone*)));
    // Each bone data's first place, found once for all parents and slots.
    std::unordered_map<const spBoneData*, int> boneIndex;
    boneIndex.reserve(static_cast<size_t>(data->bonesCount > 0 ? data->bonesCount : 0));
    for (int i = 0; i < data->bonesCount; ++i) {
        // emplace keeps an existing key, so a bone data listed twice stays mapped to its first
        // place.
        boneIndex.emplace(data->bones[i], i);
    }
    for (int i = 0; i < data->bonesCount; ++i) {
        const spBoneData* boneData = data->bones[i];
        spBone* parent = nullptr;
        if (boneData->parent) {
            // Only a bone made before this one can be its parent.
            const auto found = boneIndex.find(boneData->parent);
            // A parent that stands later in the list, or is the bone itself, is ignored and the
            // bone becomes a root. This keeps every parent ahead of its children in the array,
            // which spSkeleton_updateWorldTransform depends on.
            if (found != boneIndex.end() && found->second < i) {
                parent = self->bones[found->second];
            }
        }
        self->bones[i] = spBone_create(data->bones[i], parent);
    }
    self->root = data->bonesCount > 0 ? self->bones[0] : nullptr;

    self->slotsCount = data->slotsCount;
    self->slots = static_cast<spSlot**>(_spCalloc(data->slotsCount, sizeof(spSlot*)));
    self->drawOrder = static_cast<spSlot**>(_spCalloc(data->slotsCount, sizeof(spSlot*)));
    for (int i = 0; i < data->slotsCount; ++i) {
        spSlotData* slotData = data->slots[i];
        spBone* bone = nullptr;
        const auto found = boneIndex.find(slotData->boneData);
        // A slot whose bone data is not in the list is still created, but with a null bone.
        if (found != boneIndex.end()) {
            bone = self->bones[found->second];
        }
        self->slots[i] = lyra::skeldata_detail::makeSlot(slotData, self, bone, i);
        // drawOrder holds the same pointers as slots and starts in the same order. It may be
        // rearranged freely, while slots must keep matching the data's indices.
        self->drawOrder[i] = self->slots[i];
    }
    self->r = self->g = self->b = self->a = 1;
    return self;
}

// Frees the posed copies only; the skeleton data, skins and attachments stay, as other skeletons
// may share them. The slots are freed once, through slots and not through drawOrder.
void spSkeleton_dispose(spSkeleton* self)
{
    if (!self) {
        return;
    }
    for (int i = 0; i < self->bonesCount; ++i) {
        spBone_dispose(self->bones[i]);
    }
    _spFree(self->bones);
    for (int i = 0; i < self->slotsCount; ++i) {
        spSlot_dispose(self->slots[i]);
    }
    _spFree(self->slots);
    _spFree(self->drawOrder);
    _spFree(self);
}

void spSkeleton_updateWorldTransform(const spSkeleton* self)
{
    // One pass is enough because parents always stand before their children in the array.
    for (int i = 0; i < self->bonesCount; ++i) {
        spBone_updateWorldTransform(self->bones[i], self->flipX, self->flipY);
    }
}

void spSkeleton_setToSetupPose(const spSkeleton* self)
{
    spSkeleton_setBonesToSetupPose(self);
    spSkeleton_setSlotsToSetupPose(self);
}

void spSkeleton_setBonesToSetupPose(const spSkeleton* self)
{
    for (int i = 0; i < self->bonesCount; ++i) {
        spBone_setToSetupPose(self->bones[i]);
    }
}

// Also undoes any change of the draw order. Attachments are taken from the current skin first, so
// choose the skin before calling this.
void spSkeleton_setSlotsToSetupPose(const spSkeleton* self)
{
    for (int i = 0; i < self->slotsCount; ++i) {
        self->drawOrder[i] = self->slots[i];
    }
    // Slot i of the skeleton is made from the data's slot i.
    for (int i = 0; i < self->slotsCount; ++i) {
        lyra::skeldata_detail::slotToSetupPose(self->slots[i], i);
    }
}

int spSkeleton_setSkinByName(spSkeleton* self, const char* name)
{
    // Null removes the skin but leaves the slots showing what they show.
    if (!name) {
        self->skin = nullptr;
        return 1;
    }
    spSkin* skin = spSkeletonData_findSkin(self->data, name);
    if (!skin) {
        // An unknown name changes nothing and is reported as 0.
        return 0;
    }
    // Only attachments of the previous skin are exchanged. When no skin was set, the slots stay as
    // they are, and spSkeleton_setSlotsToSetupPose is needed to show the new one.
    if (self->skin) {
        spSkin_attachAll(skin, self, self->skin);
    }
    self->skin = skin;
    return 1;
}

// The chosen skin has priority, and the default skin fills in whatever it lacks. So a skin needs
// to hold only the attachments that differ from the default.
spAttachment* spSkeleton_getAttachmentForSlotIndex(const spSkeleton* self, int slotIndex, const char* name)
{
    if (slotIndex == -1) {
        return nullptr;
    }
    if (self->skin) {
        spAttachment* attachment = spSkin_getAttachment(self->skin, slotIndex, name);
        if (attachment) {
            return attachment;
        }
    }
    if (self->data->defaultSkin) {
        return spSkin_getAttachment(self->data->defaultSkin, slotIndex, name);
    }
    return nullptr;
}

// Advances the clock that spSlot_setAttachment reads; it neither applies an animation nor moves a
// bone.
void spSkeleton_update(spSkeleton* self, float delta)
{
    self->time += delta;
}

// ---- attachment loader ----------------------------------------------------------------------

void _spAttachmentLoader_init(spAttachmentLoader* self,
                              spAttachment* (*newAttachment)(spAttachmentLoader*, spSkin*, spAttachmentType,
                                                             const char*),
                              void (*dispose)(spAttachmentLoader*))
{
    // Each loader gets a table of its own, freed in _spAttachmentLoader_deinit. The error pointers
    // are not set here, so the caller must pass zeroed memory.
    self->ops = static_cast<spAttachmentLoaderOps*>(_spCalloc(1, sizeof(spAttachmentLoaderOps)));
    self->ops->newAttachment = newAttachment;
    self->ops->dispose = dispose;
}

// Releases what the loader holds but not the loader struct. Resetting the pointers makes a second
// call harmless.
void _spAttachmentLoader_deinit(spAttachmentLoader* self)
{
    _spFree(self->ops);
    _spFree(self->error1);
    _spFree(self->error2);
    self->ops = nullptr;
    self->error1 = self->error2 = nullptr;
}

spAttachment* spAttachmentLoader_newAttachment(spAttachmentLoader* self, spSkin* skin, spAttachmentType type,
                                               const char* name)
{
    // Old errors are dropped first, so after a null result any error text found in the loader
    // comes from this very call.
    _spFree(self->error1);
    _spFree(self->error2);
    self->error1 = self->error2 = nullptr;
    return self->ops->newAttachment(self, skin, type, name);
}

void _spAttachmentLoader_setError(spAttachmentLoader* self, const char* error1, const char* error2)
{
    // Both copies are made before the old texts are freed, so the arguments may point at the
    // loader's current errors.
    char* first = _spStrdup(error1);
    char* second = _spStrdup(error2);
    _spFree(self->error1);
    _spFree(self->error2);
    self->error1 = first;
    self->error2 = second;
}

void _spAttachmentLoader_setUnknownTypeError(spAttachmentLoader* self, spAttachmentType type)
{
    // Large enough for any 32-bit number: the longest, -2147483648, takes 11 characters and the
    // terminating zero.
    char number[16];
    std::snprintf(number, sizeof(number), "%d", static_cast<int>(type));
    _spAttachmentLoader_setError(self, "Unknown attachment type: ", number);
}

void spAttachmentLoader_dispose(spAttachmentLoader* self)
{
    if (!self) {
        return;
    }
    // Fetched before the call, because the function frees the table it was read from. A loader
    // without one gets the plain clean-up instead.
    void (*dispose)(spAttachmentLoader*) = self->ops ? self->ops->dispose : nullptr;
    if (dispose) {
        dispose(self);
    } else {
        _spAttachmentLoader_deinit(self);
    }
    // The struct is freed here in both cases, so a loader's own dispose function must not free it.
    _spFree(self);
}
