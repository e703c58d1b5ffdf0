// Setup data, skins, world transforms, timelines and the animation state, built in the tests
// (no files, no GL).
#include "skeleton/SkeletonRuntime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A small skeleton: root, a child "arm" at (10, 0), slots a, b, c on the root.
struct PoseFixture
{
    // Owned by the fixture and released in its destructor with the bones, slots, skins and
    // animations attached to it. Skeletons and animation states built on it must be disposed
    // before the fixture goes out of scope.
    spSkeletonData* data = spSkeletonData_create();

    PoseFixture()
    {
        spBoneData* root = spBoneData_create("root", nullptr);
        spBoneData* arm = spBoneData_create("arm", root);
        arm->x = 10;
        arm->length = 5;
        data->bonesCount = 2;
        // Allocated with the runtime's own allocator, because the runtime frees these arrays when
        // the data is disposed.
        data->bones = static_cast<spBoneData**>(_spCalloc(2, sizeof(spBoneData*)));
        data->bones[0] = root;
        data->bones[1] = arm;
        data->slotsCount = 3;
        data->slots = static_cast<spSlotData**>(_spCalloc(3, sizeof(spSlotData*)));
        const char* names[] = {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            // Slot indices follow the names: a is 0, b is 1 and c is 2. Tests address slots by
            // these numbers.
            data->slots[i] = spSlotData_create(names[i], root);
        }
    }
    ~PoseFixture() { spSkeletonData_dispose(data); }

    // Grows the array by one: copies the pointers into a larger array, appends the new skin and
    // frees the old array. The skins themselves do not move, so pointers returned earlier stay
    // valid.
    spSkin* addSkin(const char* name)
    {
        spSkin* skin = spSkin_create(name);
        auto** skins = static_cast<spSkin**>(_spCalloc(data->skinsCount + 1, sizeof(spSkin*)));
        for (int i = 0; i < data->skinsCount; ++i) {
            skins[i] = data->skins[i];
        }
        // The old count is the new skin's index; the count goes up afterwards. A third skin lands
        // at index 2 and leaves a count of 3.
        skins[data->skinsCount++] = skin;
        _spFree(data->skins);
        data->skins = skins;
        // The default skin is in the list like the others, but it is also the fallback for
        // attachments the current skin lacks, so the data needs a direct pointer to it.
        if (std::string(name) == "default") {
            data->defaultSkin = skin;
        }
        return skin;
    }

    // Reserves room for `timelines` entries but leaves them empty; the test must fill each one
    // before the animation is applied. The duration is taken as given, not worked out from the
    // frames. The array grows as in addSkin().
    spAnimation* addAnimation(const char* name, int timelines, float duration)
    {
        spAnimation* animation = spAnimation_create(name, timelines);
        animation->duration = duration;
        auto** all = static_cast<spAnimation**>(_spCalloc(data->animationsCount + 1, sizeof(spAnimation*)));
        for (int i = 0; i < data->animationsCount; ++i) {
            all[i] = data->animations[i];
        }
        all[data->animationsCount++] = animation;
        _spFree(data->animations);
        data->animations = all;
        return animation;
    }
};

// Returns the base part of a new region attachment. Adding it to a skin hands over ownership, so
// the tests do not free it.
spAttachment* region(const char* name)
{
    return &spRegionAttachment_create(name)->super;
}

} // namespace

TEST(SkeletonSkins, LookupOrderAndSwitching)
{
    PoseFixture f;
    spSkin* def = f.addSkin("default");
    spSkin* red = f.addSkin("red");
    spSkin* blue = f.addSkin("blue");
    // Both share a name on purpose; only the pointers tell them apart.
    spAttachment* first = region("head");
    spAttachment* second = region("head");
    spSkin_addAttachment(def, 0, "head", first);
    spSkin_addAttachment(def, 0, "head", second);
    // Two entries with one slot index and name: the one added last wins.
    EXPECT_EQ(spSkin_getAttachment(def, 0, "head"), second);

    spAttachment* redBody = region("body");
    spAttachment* blueBody = region("body");
    spSkin_addAttachment(red, 1, "body", redBody);
    spSkin_addAttachment(blue, 1, "body", blueBody);
    // Heap copies, since the slot data owns its name and frees it. They are set before the
    // skeleton is created because creation already puts the slots in their setup pose.
    f.data->slots[0]->attachmentName = _spStrdup("head");
    f.data->slots[1]->attachmentName = _spStrdup("body");

    spSkeleton* skeleton = spSkeleton_create(f.data);
    EXPECT_EQ(skeleton->slots[0]->attachment, second);
    // The body is only in red and blue, and no skin is set yet, so the default skin has nothing to
    // offer for slot 1.
    EXPECT_EQ(skeleton->slots[1]->attachment, nullptr);
    // A first skin changes nothing until the slots go back to their setup pose.
    EXPECT_EQ(spSkeleton_setSkinByName(skeleton, "red"), 1);
    EXPECT_EQ(skeleton->slots[1]->attachment, nullptr);
    spSkeleton_setSlotsToSetupPose(skeleton);
    EXPECT_EQ(skeleton->slots[1]->attachment, redBody);
    // Switching replaces only what the old skin supplied; the default skin's head stays.
    EXPECT_EQ(spSkeleton_setSkinByName(skeleton, "blue"), 1);
    // No reset to the setup pose is needed this time: slot 1 was showing red's body, so the switch
    // swaps in blue's attachment of the same name.
    EXPECT_EQ(skeleton->slots[1]->attachment, blueBody);
    EXPECT_EQ(skeleton->slots[0]->attachment, second);
    // An unknown name returns 0 and leaves blue in place, whereas a null name is a valid request
    // that removes the skin and returns 1.
    EXPECT_EQ(spSkeleton_setSkinByName(skeleton, "green"), 0);
    EXPECT_EQ(skeleton->skin, blue);
    EXPECT_EQ(spSkeleton_setSkinByName(skeleton, nullptr), 1);
    EXPECT_EQ(skeleton->skin, nullptr);
    // A negative slot index gives null instead of reading outside the slots.
    EXPECT_EQ(spSkeleton_getAttachmentForSlotIndex(skeleton, -1, "head"), nullptr);
    spSkeleton_dispose(skeleton);
}

// The root is at x 10 and turned by 90 degrees, with flipX on. The flip negates the root's x and
// the first row of its matrix; m10 stays sin 90 = 1.
TEST(SkeletonWorldTransform, FlipsActOnRootPositionAndEveryMatrix)
{
    PoseFixture f;
    f.data->bones[0]->x = 10;
    f.data->bones[0]->rotation = 90;
    spSkeleton* skeleton = spSkeleton_create(f.data);
    skeleton->flipX = 1;
    spSkeleton_updateWorldTransform(skeleton);
    const spBone* root = skeleton->bones[0];
    const spBone* arm = skeleton->bones[1];
    EXPECT_FLOAT_EQ(root->worldX, -10);
    // In float, 90 degrees is not exactly half of pi, so the cosine is a tiny number rather than
    // 0. EXPECT_FLOAT_EQ tolerates only a few rounding steps, so the value is built with the same
    // conversions: radians as float, cosine as double, then back to float.
    const float c = static_cast<float>(std::cos(static_cast<double>(static_cast<float>(90 * 3.141592653589793 / 180))));
    EXPECT_FLOAT_EQ(root->m00, -c);
    EXPECT_FLOAT_EQ(root->m01, 1); // -(-sin 90)
    EXPECT_FLOAT_EQ(root->m10, 1);
    // The child's position goes through the flipped parent matrix without a sign change of its own.
    EXPECT_NEAR(arm->worldX, 10 * root->m00 + root->worldX, 1e-5);
    // The root's y is 0, so nothing is added: the arm ends up at about (-10, 10).
    EXPECT_NEAR(arm->worldY, 10 * root->m10, 1e-5);
    // The root's 90 plus the arm's own 0; the flip appears in the matrix and not in this angle.
    EXPECT_FLOAT_EQ(arm->worldRotation, 90);
    spSkeleton_dispose(skeleton);
}

TEST(SkeletonRegionAttachment, UVsOffsetsAndWorldVertices)
{
    spRegionAttachment* a = spRegionAttachment_create("r");
    spRegionAttachment_setUVs(a, 0.1f, 0.2f, 0.3f, 0.4f, 1);
    // The same four corners as in the unrotated list below, moved on by one place: the list starts
    // with (0.3, 0.4), which comes last there.
    const float rotated[] = {0.3f, 0.4f, 0.1f, 0.4f, 0.1f, 0.2f, 0.3f, 0.2f};
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(a->uvs[i], rotated[i]) << i;
    }
    spRegionAttachment_setUVs(a, 0.1f, 0.2f, 0.3f, 0.4f, 0);
    const float plain[] = {0.1f, 0.4f, 0.1f, 0.2f, 0.3f, 0.2f, 0.3f, 0.4f};
    for (int i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(a->uvs[i], plain[i]) << i;
    }
    // A 20x10 image trimmed to 16x8 with 2 pixels cut at left and 1 at bottom, centred at (5, 0).
    a->width = 20, a->height = 10, a->x = 5;
    a->regionOriginalWidth = 20, a->regionOriginalHeight = 10;
    a->regionWidth = 16, a->regionHeight = 8, a->regionOffsetX = 2, a->regionOffsetY = 1;
    // Must run after the fields above change, since the world vertices are computed from the
    // stored offsets.
    spRegionAttachment_updateOffset(a);
    // Left is -20 / 2 + 2 + 5 = -3 and right is -3 + 16 = 13. Bottom is -10 / 2 + 1 = -4 and top
    // is -4 + 8 = 4. The order is bottom left, top left, top right, bottom right.
    const float offsets[] = {-3, -4, -3, 4, 13, 4, 13, -4};
    for (int i = 0; i < 8; ++i) {
        EXPECT_NEAR(a->offset[i], offsets[i], 1e-5) << i;
    }
    spBone bone{};
    // With the other matrix entries zero this is an identity matrix, so the bone only moves points
    // by (100, 50).
    bone.m00 = 1, bone.m11 = 1, bone.worldX = 100, bone.worldY = 50;
    float v[8];
    spRegionAttachment_computeWorldVertices(a, 1, 2, &bone, v);
    // Skeleton position, bone position and offset add up: 1 + 100 - 3 = 98 and 2 + 50 - 4 = 48.
    // The opposite corner gives 101 + 13 = 114 and 52 + 4 = 56.
    EXPECT_NEAR(v[0], 98, 1e-5);
    EXPECT_NEAR(v[1], 48, 1e-5);
    EXPECT_NEAR(v[4], 114, 1e-5);
    EXPECT_NEAR(v[5], 56, 1e-5);
    // This attachment never went into a skin, so the test has to free it.
    spAttachment_dispose(&a->super);
}

TEST(SkeletonCurves, SteppedLinearAndBezier)
{
    // Three frames make two segments, 0 and 1. A segment whose curve was never set is linear.
    spRotateTimeline* t = spRotateTimeline_create(3);
    EXPECT_FLOAT_EQ(spCurveTimeline_getCurvePercent(t, 0, 0.37f), 0.37f);
    spCurveTimeline_setStepped(t, 0);
    // A stepped segment stays at 0 until the next frame is reached.
    EXPECT_FLOAT_EQ(spCurveTimeline_getCurvePercent(t, 0, 0.9f), 0);
    // A Bézier on the diagonal is the identity; an ease-in lags behind it.
    spCurveTimeline_setCurve(t, 1, 0.25f, 0.25f, 0.75f, 0.75f);
    EXPECT_NEAR(spCurveTimeline_getCurvePercent(t, 1, 0.5f), 0.5f, 1e-4);
    // Overwrites the curve just set on segment 1. The exact curve gives about 0.28 at 0.5, and the
    // loose bounds below leave room for the runtime's approximation.
    spCurveTimeline_setCurve(t, 1, 0.5f, 0, 1, 1);
    const float eased = spCurveTimeline_getCurvePercent(t, 1, 0.5f);
    EXPECT_LT(eased, 0.45f);
    EXPECT_GT(eased, 0.1f);
    // The last frame has no segment: setting its curve changes nothing.
    spCurveTimeline_setStepped(t, 2);
    EXPECT_FLOAT_EQ(spCurveTimeline_getCurvePercent(t, 2, 0.3f), 0.3f);
    spTimeline_dispose(&t->super);
}

TEST(SkeletonTimelines, RotateTranslateScaleColourAndStepped)
{
    PoseFixture f;
    spSkeleton* skeleton = spSkeleton_create(f.data);
    spBone* arm = skeleton->bones[1];

    struct Case
    {
        // A negative `expected` marks a case where only the range is checked, not the exact angle.
        float from, to, time, expected;
    } rotations[] = {
        {170, -170, 0.5f, 180}, // the short way, through 180
        {0, 90, 0.5f, 45},
        {0, 90, 2, 90}, // after the last frame
        {0, 1e30f, 2, -1}, // far outside one turn: wrapped at once, not stepped forever
    };
    for (const Case& c : rotations) {
        spRotateTimeline* t = spRotateTimeline_create(2);
        t->boneIndex = 1;
        spRotateTimeline_setFrame(t, 0, 0, c.from);
        spRotateTimeline_setFrame(t, 1, 1, c.to);
        // Undoes the previous case, so each one starts from the setup rotation.
        arm->rotation = 0;
        spTimeline_apply(&t->super, skeleton, 0, c.time, nullptr, nullptr, 1);
        if (c.expected >= 0) {
            // The absolute value is compared because 180 and -180 are the same angle.
            EXPECT_NEAR(std::fabs(arm->rotation), c.expected, 1e-3) << c.from << " to " << c.to;
        } else {
            EXPECT_LE(std::fabs(arm->rotation), 180) << c.from << " to " << c.to;
        }
        spTimeline_dispose(&t->super);
    }

    spTranslateTimeline* tr = spTranslateTimeline_create(2);
    tr->boneIndex = 1;
    spTranslateTimeline_setFrame(tr, 0, 0, 0, 0);
    spTranslateTimeline_setFrame(tr, 1, 1, 4, 8);
    spCurveTimeline_setStepped(tr, 0);
    spTimeline_apply(&tr->super, skeleton, 0, 0.99f, nullptr, nullptr, 1);
    EXPECT_FLOAT_EQ(arm->x, 10); // stepped: holds the first frame's value
    spTimeline_apply(&tr->super, skeleton, 0, 1, nullptr, nullptr, 1);
    // Frames hold offsets from the setup pose: setup x 10 plus 4 is 14, and setup y 0 plus 8 is 8.
    EXPECT_FLOAT_EQ(arm->x, 14);
    EXPECT_FLOAT_EQ(arm->y, 8);
    spTimeline_dispose(&tr->super);

    spScaleTimeline* sc = spScaleTimeline_create(1);
    sc->boneIndex = 1;
    // Scale frames hold a time and an x, y pair like translate frames, so the translate setter
    // fills them.
    spTranslateTimeline_setFrame(sc, 0, 0, 2, 1);
    spTimeline_apply(&sc->super, skeleton, 0, 0.5f, nullptr, nullptr, 0.5f);
    // The frame asks for 1 * 2 = 2, and an alpha of 0.5 goes half way there from the current 1.
    EXPECT_FLOAT_EQ(arm->scaleX, 1.5f); // relative frames: 1 is the setup scale
    EXPECT_FLOAT_EQ(arm->scaleY, 1);
    spTimeline_dispose(&sc->super);

    spColorTimeline* col = spColorTimeline_create(2);
    // For a colour timeline this index selects a slot, not a bone.
    col->boneIndex = 0;
    spColorTimeline_setFrame(col, 0, 0, 1, 1, 1, 1);
    spColorTimeline_setFrame(col, 1, 1, 0, 0.5f, 0, 0.25f);
    spTimeline_apply(&col->super, skeleton, 0, 3, nullptr, nullptr, 0.5f);
    // A blend at alpha 0.5 from the initial 1 would give 0.75 for g and 0.625 for a.
    EXPECT_FLOAT_EQ(skeleton->slots[0]->g, 0.5f); // after the last frame alpha is not applied
    EXPECT_FLOAT_EQ(skeleton->slots[0]->a, 0.25f);
    spTimeline_dispose(&col->super);
    spSkeleton_dispose(skeleton);
}

TEST(SkeletonTimelines, EventsWrapAndCap)
{
    spEventData* data = spEventData_create("e");
    spEventTimeline* t = spEventTimeline_create(3);
    // The three events share one data record, so the checks below compare pointers to tell them
    // apart.
    spEvent* early = spEvent_create(data);
    spEvent* twinA = spEvent_create(data);
    spEvent* twinB = spEvent_create(data);
    spEventTimeline_setFrame(t, 0, 0.05f, early);
    spEventTimeline_setFrame(t, 1, 0.95f, twinA);
    spEventTimeline_setFrame(t, 2, 0.95f, twinB);
    spAnimation* animation = spAnimation_create("loop", 1);
    animation->duration = 1;
    // The animation now owns the timeline and, through it, the three events; disposing of it frees
    // them, but not the event data.
    animation->timelines[0] = &t->super;
    // Empty data is enough, since an event timeline touches no bone or slot.
    spSkeletonData* sd = spSkeletonData_create();
    spSkeleton* skeleton = spSkeleton_create(sd);
    spEvent* fired[SP_MAX_EVENTS_PER_APPLY];
    int count = 0;
    // 0.9 -> 1.1 while looping: both 0.95 events, then 0.05.
    spAnimation_apply(animation, skeleton, 0.9f, 1.1f, 1, fired, &count);
    // Over a duration of 1, the time 1.1 wraps to 0.1. What is left of the old turn after 0.9
    // fires first, then the new turn up to 0.1; events at the same time keep their frame order.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(fired[0], twinA);
    EXPECT_EQ(fired[1], twinB);
    EXPECT_EQ(fired[2], early);
    spAnimation_dispose(animation);

    // Far more events than the buffer holds in one apply: the extra ones are dropped.
    const int many = SP_MAX_EVENTS_PER_APPLY + 40;
    spEventTimeline* crowd = spEventTimeline_create(many);
    for (int i = 0; i < many; ++i) {
        spEventTimeline_setFrame(crowd, i, i * 0.001f, spEvent_create(data));
    }
    // The runtime appends at the current count, so it has to be reset before the buffer is used
    // again.
    count = 0;
    // Starting at -1 puts the frame at time 0 inside the range, and 10 lies beyond the last frame,
    // so every frame is due.
    spTimeline_apply(&crowd->super, skeleton, -1, 10, fired, &count, 1);
    EXPECT_EQ(count, SP_MAX_EVENTS_PER_APPLY);
    spTimeline_dispose(&crowd->super);
    spSkeleton_dispose(skeleton);
    spSkeletonData_dispose(sd);
    // Freed last, because the events disposed of above refer to it.
    spEventData_dispose(data);
}

namespace {

struct Heard
{
    std::vector<std::string> lines;
    // A plain function pointer, so only a lambda without captures fits. Null means the listener
    // just records.
    void (*hook)(spAnimationState*, int, spEventType) = nullptr;
};

// The runtime's listener signature has no room for user data, so the callbacks find their record
// here. Each test points it at a local Heard and must reset it before that goes out of scope.
Heard* g_heard = nullptr;

void stateListener(spAnimationState* state, int track, spEventType type, spEvent* event, int loopCount)
{
    // While an end is being reported the ending entry is still the current one, so the line names
    // the animation that stops. A track without an entry is written as "-".
    spTrackEntry* entry = spAnimationState_getCurrent(state, track);
    const char* names[] = {"start", "end", "complete", "event"};
    std::string line = std::string("state ") + names[type] + " " + (entry ? entry->animation->name : "-");
    if (type == SP_ANIMATION_COMPLETE) {
        line += " " + std::to_string(loopCount);
    }
    if (event) {
        line += " " + std::string(event->data->name);
    }
    g_heard->lines.push_back(line);
    // The hook runs after its line is stored, so callbacks it triggers are listed behind the one
    // that caused them.
    if (g_heard->hook) {
        g_heard->hook(state, track, type);
    }
}

void entryListener(spAnimationState*, int, spEventType type, spEvent*, int)
{
    // Writes the type as a number, which keeps these lines distinct from the state's: "entry 1" is
    // an end.
    g_heard->lines.push_back(std::string("entry ") + std::to_string(type));
}

} // namespace

TEST(SkeletonAnimationState, MixQueueCompletionAndClear)
{
    PoseFixture f;
    spAnimation* a = f.addAnimation("A", 1, 1);
    spAnimation* b = f.addAnimation("B", 1, 1);
    for (spAnimation* anim : {a, b}) {
        spRotateTimeline* t = spRotateTimeline_create(1);
        t->boneIndex = 1;
        // One frame each: A holds the arm at 0 degrees and B at 90, so the rotation shows directly
        // how far the mix has got.
        spRotateTimeline_setFrame(t, 0, 0, anim == a ? 0 : 90);
        anim->timelines[0] = &t->super;
    }
    spSkeleton* skeleton = spSkeleton_create(f.data);
    spAnimationStateData* stateData = spAnimationStateData_create(f.data);
    spAnimationStateData_setMixByName(stateData, "A", "B", 0.2f);
    spAnimationStateData_setMix(stateData, a, b, 0.2f); // updates, does not add
    EXPECT_FLOAT_EQ(spAnimationStateData_getMix(stateData, a, b), 0.2f);
    // A mix belongs to a pair in one direction; from B to A none was set.
    EXPECT_FLOAT_EQ(spAnimationStateData_getMix(stateData, b, a), 0);
    spAnimationState* state = spAnimationState_create(stateData);
    Heard heard;
    g_heard = &heard;
    state->listener = stateListener;

    spTrackEntry* entryA = spAnimationState_setAnimation(state, 0, a, 1);
    entryA->listener = entryListener;
    spAnimationState_update(state, 0.5f);
    spAnimationState_apply(state, skeleton);
    spAnimationState_setAnimation(state, 0, b, 0);
    // The entry's listener hears end before the state's.
    ASSERT_GE(heard.lines.size(), 3u);
    EXPECT_EQ(heard.lines[1], "entry 1");
    EXPECT_EQ(heard.lines[2], "state end A");
    spAnimationState_update(state, 0.1f);
    spAnimationState_apply(state, skeleton);
    EXPECT_NEAR(skeleton->bones[1]->rotation, 45, 1e-3); // half way through the 0.2 s mix
    // 0.25 s in total is past the 0.2 s mix, so A is let go and B alone sets the pose.
    spAnimationState_update(state, 0.15f);
    spAnimationState_apply(state, skeleton);
    EXPECT_EQ(spAnimationState_getCurrent(state, 0)->previous, nullptr);
    EXPECT_NEAR(skeleton->bones[1]->rotation, 90, 1e-3);

    // B does not loop: completion once, then the track empties in the next update.
    heard.lines.clear();
    // B is now at 1.25 s, past its duration of 1. The apply reports the completion, and it takes
    // the following update to empty the track.
    spAnimationState_update(state, 1);
    spAnimationState_apply(state, skeleton);
    spAnimationState_update(state, 0.01f);
    EXPECT_EQ(spAnimationState_getCurrent(state, 0), nullptr);
    ASSERT_EQ(heard.lines.size(), 2u);
    EXPECT_EQ(heard.lines[0], "state complete B 1");
    EXPECT_EQ(heard.lines[1], "state end B");

    // addAnimation with delay 0 after 1 s and a 0.25 s mix starts at 0.75 s.
    spAnimationStateData_setMix(stateData, a, b, 0.25f);
    spAnimationState_setAnimation(state, 0, a, 0);
    spTrackEntry* queued = spAnimationState_addAnimation(state, 0, b, 0, 0);
    // Delay 0 means counting back from the end of the animation before it: 1 - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(queued->delay, 0.75f);
    spAnimationState_update(state, 0.7f);
    spAnimationState_apply(state, skeleton);
    // Adds no time, but gives the state a turn to switch after the time just applied. At 0.7 s it
    // is still too early; 0.76 s is past the delay.
    spAnimationState_update(state, 0);
    EXPECT_EQ(spAnimationState_getCurrent(state, 0)->animation, a);
    spAnimationState_update(state, 0.06f);
    spAnimationState_apply(state, skeleton);
    spAnimationState_update(state, 0);
    EXPECT_EQ(spAnimationState_getCurrent(state, 0)->animation, b);

    heard.lines.clear();
    spAnimationState_clearTrack(state, 0);
    // The track is already empty here, and track 7 never existed. Neither call may reach the
    // listener, so a single end is heard.
    spAnimationState_clearTrack(state, 0);
    spAnimationState_clearTrack(state, 7);
    EXPECT_EQ(heard.lines, std::vector<std::string>{"state end B"});

    spAnimationState_dispose(state);
    spAnimationStateData_dispose(stateData);
    spSkeleton_dispose(skeleton);
    // Reset only after the state is disposed, since its listener writes through this pointer.
    g_heard = nullptr;
}

TEST(SkeletonAnimationState, ZeroDurationCompletesAndListenersMayClearTracks)
{
    PoseFixture f;
    // No timelines and no length: the loop count cannot come from dividing by the duration, and
    // the animation still has to report completion, with count 0.
    spAnimation* none = f.addAnimation("none", 0, 0);
    spAnimation* ev = f.addAnimation("ev", 1, 1);
    spEventData* eventData = spEventData_create("hit");
    spEventTimeline* t = spEventTimeline_create(2);
    // The event data is not part of the skeleton data, so the fixture does not free it; the test
    // does so at the end.
    spEventTimeline_setFrame(t, 0, 0.1f, spEvent_create(eventData));
    spEventTimeline_setFrame(t, 1, 0.2f, spEvent_create(eventData));
    ev->timelines[0] = &t->super;
    spSkeleton* skeleton = spSkeleton_create(f.data);
    spAnimationStateData* stateData = spAnimationStateData_create(f.data);
    spAnimationState* state = spAnimationState_create(stateData);
    Heard heard;
    g_heard = &heard;
    state->listener = stateListener;

    spAnimationState_setAnimation(state, 0, none, 0);
    spAnimationState_apply(state, skeleton);
    EXPECT_EQ(heard.lines.back(), "state complete none 0");

    // A listener that clears every track on the first user event, and one that replaces the
    // track from inside the end it hears: the rest of the turn is skipped, nothing freed is read.
    heard.lines.clear();
    heard.hook = [](spAnimationState* s, int, spEventType type) {
        if (type == SP_ANIMATION_EVENT) {
            spAnimationState_clearTracks(s);
        }
    };
    spAnimationState_setAnimation(state, 0, ev, 1);
    // 0.5 s passes both events, at 0.1 and 0.2, but the first one clears the tracks, so "hit" must
    // appear only once.
    spAnimationState_update(state, 0.5f);
    spAnimationState_apply(state, skeleton);
    EXPECT_EQ(spAnimationState_getCurrent(state, 0), nullptr);
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"state end none", "state start ev", "state event ev hit", "state end ev"}));

    heard.lines.clear();
    heard.hook = [](spAnimationState* s, int track, spEventType type) {
        if (type == SP_ANIMATION_END) {
            // Index 0 is "none", the first animation added to the fixture.
            spAnimationState_setAnimation(s, track, s->data->skeletonData->animations[0], 1);
        }
    };
    // The track is empty, so this call ends nothing. The next one ends the first ev, and the hook
    // then sets "none" from inside it.
    spAnimationState_setAnimation(state, 0, ev, 1);
    spAnimationState_setAnimation(state, 0, ev, 0);
    // Removed at once, or a later end, such as one during disposal, would start another animation.
    heard.hook = nullptr;
    ASSERT_NE(spAnimationState_getCurrent(state, 0), nullptr);
    // The animation set inside the callback wins over the ev the outer call asked for.
    EXPECT_EQ(spAnimationState_getCurrent(state, 0)->animation, none);
    // One more turn shows that the track still works after the nested change.
    spAnimationState_update(state, 0.1f);
    spAnimationState_apply(state, skeleton);

    spAnimationState_dispose(state);
    spAnimationStateData_dispose(stateData);
    spSkeleton_dispose(skeleton);
    spEventData_dispose(eventData);
    g_heard = nullptr;
}
