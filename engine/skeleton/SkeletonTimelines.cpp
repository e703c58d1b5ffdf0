// Timelines, animations, mix durations and the animation state.
#include "skeleton/SkeletonRuntime.h"

#include <cmath>
#include <cstring>

namespace lyra::skeltime_detail {

// Floats per keyframe, time first: rotate holds time and angle, translate and scale hold time, x
// and y, colour holds time, r, g, b and a. The setFrame functions repeat these strides as the
// literals 2, 3 and 5, so a layout change has to be made in both places.
enum { ROTATE_FRAME = 2, TRANSLATE_FRAME = 3, COLOR_FRAME = 5 };

// Position (in floats) of the first frame whose time is greater than `time`.
int curveSearch(const float* frames, int count, float time, int step)
{
    // Binary search over whole frames, where count is in floats and step is the floats per frame.
    // It needs frame 0 <= time < last frame and ascending times, which the callers ensure for the
    // two ends. With rotate frames at 0, 1, 2 and 3 (count 8, step 2) and time 1.5, high starts at
    // 2 and the search ends at low 1, giving (1 + 1) * 2 = 4, the position of the frame at time 2.
    int low = 0;
    int high = count / step - 2;
    // With two frames the only possible answer is the second one, at position step.
    if (high <= 0) {
        return step;
    }
    int current = high >> 1;
    while (true) {
        if (frames[(current + 1) * step] <= time) {
            low = current + 1;
        } else {
            high = current;
        }
        if (low == high) {
            return (low + 1) * step;
        }
        current = (low + high) >> 1;
    }
}

// The last frame at or before `time` (callers have checked that time is not before frame 0).
int frameSearch(const float* frames, int count, float time)
{
    // Handling the last frame first lets the loop read frames[mid + 1] without passing the end. It
    // also covers a single frame, where high would otherwise start at -1 and never meet low.
    if (time >= frames[count - 1]) {
        return count - 1;
    }
    // Among frames sharing a time the last one wins, because equality moves low up. With times 0,
    // 1 and 2 and time 1.5, mid is 0, frames[1] <= 1.5 moves low to 1, and 1 is returned.
    int low = 0;
    int high = count - 2;
    while (low != high) {
        const int mid = (low + high) >> 1;
        if (time >= frames[mid + 1]) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

// Brings an angle difference into -180 to 180 so that a rotation takes the shorter way round: 350
// becomes -10. Exactly 180 and -180 both stay as they are.
float wrapDegrees(float amount)
{
    // Far outside one turn, stepping by 360 would take forever (or never end for infinity).
    if (!(amount >= -540 && amount <= 540)) {
        // The negated range test above also catches NaN, which fails every comparison. NaN and
        // infinity become 0, meaning no rotation, so they do not spread into the bone. fmod leaves
        // a value strictly within one turn, so one step below is enough.
        amount = std::isfinite(amount) ? std::fmod(amount, 360.0f) : 0.0f;
    }
    while (amount > 180) {
        amount -= 360;
    }
    while (amount < -180) {
        amount += 360;
    }
    return amount;
}

// Shared by the rotate, translate, scale and colour tables, since all four are the same structure
// with the same two owned arrays.
void disposeCurve(spTimeline* timeline)
{
    auto* self = reinterpret_cast<spCurveTimeline*>(timeline);
    _spFree(self->curves);
    _spFree(self->frames);
    _spFree(self);
}

// The interpolation percent between the frame before `frameIndex` (a float position) and it.
float framePercent(const spCurveTimeline* self, int frameIndex, int step, float time)
{
    // frameIndex points at the time of the later frame, and going back one step reaches the time
    // of the earlier one. For frames at 1 and 3 and time 1.5 this gives 1 - (-1.5 / -2) = 0.25.
    const float frameTime = self->frames[frameIndex];
    const float previousTime = self->frames[frameIndex - step];
    float percent = 1 - (time - frameTime) / (previousTime - frameTime);
    // Written as a negation so that a NaN percent also becomes 0 rather than reaching the pose.
    if (!(percent >= 0)) {
        percent = 0;
    } else if (percent > 1) {
        percent = 1;
    }
    // Curves are numbered by the frame that starts the segment, so the float position is turned
    // into a frame number and reduced by one: position 4 with step 2 is frame 2, whose incoming
    // segment is curve 1.
    return spCurveTimeline_getCurvePercent(self, frameIndex / step - 1, percent);
}

// Keyed angles are offsets from the setup rotation. The bone is moved by alpha times the wrapped
// distance from its present rotation to the target, so alpha 1 lands on the target (or the same
// angle a full turn away) and a smaller alpha blends with what earlier timelines or tracks left
// there.
void applyRotate(const spTimeline* timeline, spSkeleton* skeleton, float, float time, spEvent**, int*, float alpha)
{
    const auto* self = reinterpret_cast<const spCurveTimeline*>(timeline);
    const float* frames = self->frames;
    const int count = self->framesCount * ROTATE_FRAME;
    if (count == 0 || time < frames[0] || self->boneIndex < 0 || self->boneIndex >= skeleton->bonesCount) {
        return;
    }
    spBone* bone = skeleton->bones[self->boneIndex];
    // At or past the last frame the pose holds that frame's angle. Returning here also keeps
    // curveSearch within its precondition.
    if (time >= frames[count - ROTATE_FRAME]) {
        const float amount = wrapDegrees(bone->data->rotation + frames[count - 1] - bone->rotation);
        bone->rotation += amount * alpha;
        return;
    }
    // frameIndex is the position of the next frame's time, so the float just before it is the
    // previous frame's angle and the one after it is the next angle.
    const int frameIndex = curveSearch(frames, count, time, ROTATE_FRAME);
    const float previousAngle = frames[frameIndex - 1];
    const float percent = framePercent(self, frameIndex, ROTATE_FRAME, time);
    // The difference between the keys is wrapped before it is scaled. From 170 to -170 the raw
    // -340 becomes 20, so halfway the angle is 180, not 0.
    const float delta = wrapDegrees(frames[frameIndex + 1] - previousAngle);
    const float amount = wrapDegrees(bone->data->rotation + (previousAngle + delta * percent) - bone->rotation);
    bone->rotation += amount * alpha;
}

// Target x and y of a translate or scale timeline at `time`; false before the first frame.
bool sampleTwo(const spCurveTimeline* self, float time, float* x, float* y)
{
    // Keeps x and y untouched when it returns false, so callers must not read them then. From the
    // last frame on it gives that frame's values; in between, both axes share one curve percent.
    const float* frames = self->frames;
    const int count = self->framesCount * TRANSLATE_FRAME;
    if (count == 0 || time < frames[0]) {
        return false;
    }
    if (time >= frames[count - TRANSLATE_FRAME]) {
        *x = frames[count - 2];
        *y = frames[count - 1];
        return true;
    }
    const int frameIndex = curveSearch(frames, count, time, TRANSLATE_FRAME);
    const float previousX = frames[frameIndex - 2];
    const float previousY = frames[frameIndex - 1];
    const float percent = framePercent(self, frameIndex, TRANSLATE_FRAME, time);
    *x = previousX + (frames[frameIndex + 1] - previousX) * percent;
    *y = previousY + (frames[frameIndex + 2] - previousY) * percent;
    return true;
}

// Keyed positions are offsets from the setup position. Alpha moves the bone that share of the way
// from where it stands now to setup plus key.
void applyTranslate(const spTimeline* timeline, spSkeleton* skeleton, float, float time, spEvent**, int*, float alpha)
{
    const auto* self = reinterpret_cast<const spCurveTimeline*>(timeline);
    float x, y;
    // The index test comes before sampleTwo, and the short circuit means x and y are read below
    // only once sampleTwo has filled them.
    if (self->boneIndex < 0 || self->boneIndex >= skeleton->bonesCount || !sampleTwo(self, time, &x, &y)) {
        return;
    }
    spBone* bone = skeleton->bones[self->boneIndex];
    bone->x += (bone->data->x + x - bone->x) * alpha;
    bone->y += (bone->data->y + y - bone->y) * alpha;
}

void applyScale(const spTimeline* timeline, spSkeleton* skeleton, float, float time, spEvent**, int*, float alpha)
{
    const auto* self = reinterpret_cast<const spCurveTimeline*>(timeline);
    float x, y;
    if (self->boneIndex < 0 || self->boneIndex >= skeleton->bonesCount || !sampleTwo(self, time, &x, &y)) {
        return;
    }
    spBone* bone = skeleton->bones[self->boneIndex];
    // The key is added to the setup scale as its distance from 1, not multiplied in: setup 2 with
    // a key of 1.5 gives the target 2 - 1 + 1.5 = 2.5. A key of 1 therefore means the setup scale
    // itself.
    bone->scaleX += (bone->data->scaleX - 1 + x - bone->scaleX) * alpha;
    bone->scaleY += (bone->data->scaleY - 1 + y - bone->scaleY) * alpha;
}

// Unlike the bone timelines, colour keys are absolute values that replace the slot's colour rather
// than offsets from the setup colour. boneIndex is checked against the slot count because it holds
// a slot index here.
void applyColor(const spTimeline* timeline, spSkeleton* skeleton, float, float time, spEvent**, int*, float alpha)
{
    const auto* self = reinterpret_cast<const spCurveTimeline*>(timeline);
    const float* frames = self->frames;
    const int count = self->framesCount * COLOR_FRAME;
    if (count == 0 || time < frames[0] || self->boneIndex < 0 || self->boneIndex >= skeleton->slotsCount) {
        return;
    }
    spSlot* slot = skeleton->slots[self->boneIndex];
    if (time >= frames[count - COLOR_FRAME]) {
        slot->r = frames[count - 4];
        slot->g = frames[count - 3];
        slot->b = frames[count - 2];
        slot->a = frames[count - 1];
        return;
    }
    const int frameIndex = curveSearch(frames, count, time, COLOR_FRAME);
    const float percent = framePercent(self, frameIndex, COLOR_FRAME, time);
    float target[4];
    // The four channels before frameIndex belong to the previous frame and the four after it to
    // the next one. All channels share the single percent computed above.
    for (int i = 0; i < 4; ++i) {
        const float previous = frames[frameIndex - 4 + i];
        target[i] = previous + (frames[frameIndex + 1 + i] - previous) * percent;
    }
    if (alpha < 1) {
        slot->r += (target[0] - slot->r) * alpha;
        slot->g += (target[1] - slot->g) * alpha;
        slot->b += (target[2] - slot->b) * alpha;
        slot->a += (target[3] - slot->a) * alpha;
    } else {
        slot->r = target[0];
        slot->g = target[1];
        slot->b = target[2];
        slot->a = target[3];
    }
}

// A switch cannot be blended, so alpha is ignored and the attachment of the last frame reached
// applies in full even early in a mix.
void applyAttachment(const spTimeline* timeline, spSkeleton* skeleton, float, float time, spEvent**, int*, float)
{
    const auto* self = reinterpret_cast<const spAttachmentTimeline*>(timeline);
    if (self->framesCount == 0 || time < self->frames[0] || self->slotIndex < 0 ||
        self->slotIndex >= skeleton->slotsCount) {
        return;
    }
    const int frameIndex = frameSearch(self->frames, self->framesCount, time);
    // Frames keep names, not attachments, and the name is looked up on the skeleton at each apply.
    // A null name is a key of its own that empties the slot.
    const char* name = self->attachmentNames[frameIndex];
    spSlot_setAttachment(skeleton->slots[self->slotIndex],
                         name ? spSkeleton_getAttachmentForSlotIndex(skeleton, self->slotIndex, name) : nullptr);
}

void disposeAttachment(spTimeline* timeline)
{
    auto* self = reinterpret_cast<spAttachmentTimeline*>(timeline);
    for (int i = 0; i < self->framesCount; ++i) {
        _spFree(self->attachmentNames[i]);
    }
    _spFree(self->attachmentNames);
    _spFree(self->frames);
    _spFree(self);
}

// Collects the events with lastTime < frame time <= time, so successive applies that pass on their
// previous time report a frame once. The buffer receives borrowed pointers, as the events stay
// owned by the timeline. A null buffer, used for an animation being mixed out, turns events off.
void applyEvent(const spTimeline* timeline, spSkeleton* skeleton, float lastTime, float time, spEvent** firedEvents,
                int* eventsCount, float alpha)
{
    const auto* self = reinterpret_cast<const spEventTimeline*>(timeline);
    if (!firedEvents || !eventsCount || self->framesCount == 0) {
        return;
    }
    const float* frames = self->frames;
    const int count = self->framesCount;
    if (lastTime > time) {
        // lastTime after time means a looped animation wrapped. The call first collects the rest
        // of the old pass, using an end time of 2 to the power 31 in place of the duration, then
        // goes on from the start. With events at 0.5 and 1.8, lastTime 1.6 and time 0.6, it gives
        // 1.8 and then 0.5.
        applyEvent(timeline, skeleton, lastTime, 2147483648.0f, firedEvents, eventsCount, alpha);
        // -1 lies before a frame at time 0, so such an event also fires in the new pass.
        lastTime = -1;
    } else if (lastTime >= frames[count - 1]) {
        return;
    }
    if (time < frames[0]) {
        return;
    }
    int frameIndex;
    if (lastTime < frames[0]) {
        frameIndex = 0;
    } else {
        // frameSearch finds the last frame already passed at lastTime; the one after it is the
        // first that is still due.
        frameIndex = frameSearch(frames, count, lastTime) + 1;
        if (frameIndex >= count) {
            return;
        }
        const float frameTime = frames[frameIndex];
        while (frameIndex > 0 && frames[frameIndex - 1] == frameTime) {
            --frameIndex;
        }
    }
    for (; frameIndex < count && time >= frames[frameIndex]; ++frameIndex) {
        // The buffer holds one apply's worth; events beyond it are dropped, never written past.
        if (*eventsCount >= SP_MAX_EVENTS_PER_APPLY) {
            return;
        }
        firedEvents[(*eventsCount)++] = self->events[frameIndex];
    }
}

// The timeline owns its events, so they go with it, while the spEventData they refer to are not
// freed here.
void disposeEvent(spTimeline* timeline)
{
    auto* self = reinterpret_cast<spEventTimeline*>(timeline);
    for (int i = 0; i < self->framesCount; ++i) {
        spEvent_dispose(self->events[i]);
    }
    _spFree(self->events);
    _spFree(self->frames);
    _spFree(self);
}

// Each key lists slot indices by draw position: an order of 2, 0, 1 draws slot 2 first. Like
// attachments, the order switches at once and ignores alpha.
void applyDrawOrder(const spTimeline* timeline, spSkeleton* skeleton, float, float time, spEvent**, int*, float)
{
    const auto* self = reinterpret_cast<const spDrawOrderTimeline*>(timeline);
    if (self->framesCount == 0 || time < self->frames[0]) {
        return;
    }
    const int frameIndex = frameSearch(self->frames, self->framesCount, time);
    const int* order = self->drawOrders[frameIndex];
    // The key may have been built for another number of slots than the skeleton has. Only
    // positions present in both are written.
    const int count = self->slotsCount < skeleton->slotsCount ? self->slotsCount : skeleton->slotsCount;
    // A key without an order stands for the setup order, in which the slots are drawn as they are
    // stored.
    if (!order) {
        for (int i = 0; i < skeleton->slotsCount; ++i) {
            skeleton->drawOrder[i] = skeleton->slots[i];
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        const int index = order[i];
        // An index outside the slots is skipped, so that position keeps the slot it had before.
        if (index >= 0 && index < skeleton->slotsCount) {
            skeleton->drawOrder[i] = skeleton->slots[index];
        }
    }
}

void disposeDrawOrder(spTimeline* timeline)
{
    auto* self = reinterpret_cast<spDrawOrderTimeline*>(timeline);
    for (int i = 0; i < self->framesCount; ++i) {
        _spFree(self->drawOrders[i]);
    }
    _spFree(self->drawOrders);
    _spFree(self->frames);
    _spFree(self);
}

// One table per timeline type pairs how it is applied with how it is freed. The functions can cast
// the spTimeline pointer back to their own structure because super is the first member of each. A
// table must match the structure it is attached to.
const spTimelineOps rotateOps = {applyRotate, disposeCurve};
const spTimelineOps translateOps = {applyTranslate, disposeCurve};
const spTimelineOps scaleOps = {applyScale, disposeCurve};
const spTimelineOps colorOps = {applyColor, disposeCurve};
const spTimelineOps attachmentOps = {applyAttachment, disposeAttachment};
const spTimelineOps eventOps = {applyEvent, disposeEvent};
const spTimelineOps drawOrderOps = {applyDrawOrder, disposeDrawOrder};

// Builds any of the four curve timelines; only the floats per frame and the table differ. A
// negative frame count is treated as 0, which the apply functions check for before reading a
// frame.
spCurveTimeline* createCurve(int framesCount, int frameSize, spTimelineType type, const spTimelineOps* ops)
{
    auto* self = static_cast<spCurveTimeline*>(_spCalloc(1, sizeof(spCurveTimeline)));
    self->super.type = type;
    self->super.ops = ops;
    if (framesCount < 0) {
        framesCount = 0;
    }
    // Six floats for each segment between two frames, hence one segment fewer than frames, with at
    // least one float allocated. Zero filling makes every segment linear until a curve is set, as
    // a first float of 0 marks linear.
    self->curves = static_cast<float*>(_spCalloc(framesCount > 1 ? (framesCount - 1) * 6 : 1, sizeof(float)));
    self->framesCount = framesCount;
    self->frames = static_cast<float*>(_spCalloc(framesCount * frameSize, sizeof(float)));
    return self;
}

// Keeps the sign of the value, unlike the standard function of the same name, which rounds to the
// nearest multiple. For 5 and 3 this gives 2 where that one gives -1. A negative lastTime thus
// stays at or below 0, before the start.
double remainder(double value, double divisor)
{
    return std::fmod(value, divisor);
}

} // namespace lyra::skeltime_detail

// ---- timelines ------------------------------------------------------------------------------

void spTimeline_apply(const spTimeline* self, spSkeleton* skeleton, float lastTime, float time, spEvent** firedEvents,
                      int* eventsCount, float alpha)
{
    self->ops->apply(self, skeleton, lastTime, time, firedEvents, eventsCount, alpha);
}

// Accepting null lets spAnimation_dispose walk a timeline array that was only partly filled.
void spTimeline_dispose(spTimeline* self)
{
    if (self) {
        self->ops->dispose(self);
    }
}

spRotateTimeline* spRotateTimeline_create(int framesCount)
{
    using namespace lyra::skeltime_detail;
    return createCurve(framesCount, ROTATE_FRAME, SP_TIMELINE_ROTATE, &rotateOps);
}

spTranslateTimeline* spTranslateTimeline_create(int framesCount)
{
    using namespace lyra::skeltime_detail;
    return createCurve(framesCount, TRANSLATE_FRAME, SP_TIMELINE_TRANSLATE, &translateOps);
}

spScaleTimeline* spScaleTimeline_create(int framesCount)
{
    using namespace lyra::skeltime_detail;
    return createCurve(framesCount, TRANSLATE_FRAME, SP_TIMELINE_SCALE, &scaleOps);
}

spColorTimeline* spColorTimeline_create(int framesCount)
{
    using namespace lyra::skeltime_detail;
    return createCurve(framesCount, COLOR_FRAME, SP_TIMELINE_COLOR, &colorOps);
}

// The frame index is not checked here, nor in the other setFrame functions: it must be from 0 to
// framesCount - 1. Frames may be set in any order, but their times must ascend with the index,
// because the searches rely on it.
void spRotateTimeline_setFrame(spRotateTimeline* self, int frameIndex, float time, float angle)
{
    frameIndex *= 2;
    self->frames[frameIndex] = time;
    self->frames[frameIndex + 1] = angle;
}

// Serves scale timelines as well, since both types are the same structure with three floats per
// frame.
void spTranslateTimeline_setFrame(spTranslateTimeline* self, int frameIndex, float time, float x, float y)
{
    frameIndex *= 3;
    self->frames[frameIndex] = time;
    self->frames[frameIndex + 1] = x;
    self->frames[frameIndex + 2] = y;
}

void spColorTimeline_setFrame(spColorTimeline* self, int frameIndex, float time, float r, float g, float b, float a)
{
    frameIndex *= 5;
    self->frames[frameIndex] = time;
    self->frames[frameIndex + 1] = r;
    self->frames[frameIndex + 2] = g;
    self->frames[frameIndex + 3] = b;
    self->frames[frameIndex + 4] = a;
}

// Only the marker in the first float is changed. Whatever the other five hold is ignored, because
// spCurveTimeline_getCurvePercent tests the marker first. The last frame starts no segment and is
// ignored.
void spCurveTimeline_setLinear(spCurveTimeline* self, int frameIndex)
{
    if (frameIndex >= 0 && frameIndex < self->framesCount - 1) {
        self->curves[frameIndex * 6] = 0;
    }
}

void spCurveTimeline_setStepped(spCurveTimeline* self, int frameIndex)
{
    if (frameIndex >= 0 && frameIndex < self->framesCount - 1) {
        // A first float of -1 marks a stepped segment: the percent stays 0, so the earlier key
        // holds until the next one is reached.
        self->curves[frameIndex * 6] = -1;
    }
}

// Prepares a cubic Bezier from (0, 0) to (1, 1) with control points (cx1, cy1) and (cx2, cy2) for
// evaluation at ten equal steps by forward differencing. That way the playback code needs
// additions only to walk along the curve.
void spCurveTimeline_setCurve(spCurveTimeline* self, int frameIndex, float cx1, float cy1, float cx2, float cy2)
{
    if (frameIndex < 0 || frameIndex >= self->framesCount - 1) {
        return; // the last frame has no segment to shape
    }
    const float subdiv_step = 1.0f / 10;
    const float subdiv_step2 = subdiv_step * subdiv_step;
    const float subdiv_step3 = subdiv_step2 * subdiv_step;
    const float pre1 = 3 * subdiv_step;
    const float pre2 = 3 * subdiv_step2;
    const float pre4 = 6 * subdiv_step2;
    const float pre5 = 6 * subdiv_step3;
    const float tmp1x = -cx1 * 2 + cx2;
    const float tmp1y = -cy1 * 2 + cy2;
    const float tmp2x = (cx1 - cx2) * 3 + 1;
    const float tmp2y = (cy1 - cy2) * 3 + 1;
    float* c = self->curves + frameIndex * 6;
    // The six floats are the first, second and third differences, each as x then y. With cx1 0.25
    // and cx2 0.75, tmp1x is 0.25 and tmp2x is -0.5, so c[0] = 0.075 + 0.0075 - 0.0005 = 0.082,
    // the curve's x at one tenth. c[0] doubles as the marker, with 0 read as linear and -1 as
    // stepped.
    c[0] = cx1 * pre1 + tmp1x * pre2 + tmp2x * subdiv_step3;
    c[1] = cy1 * pre1 + tmp1y * pre2 + tmp2y * subdiv_step3;
    c[2] = tmp1x * pre4 + tmp2x * pre5;
    c[3] = tmp1y * pre4 + tmp2y * pre5;
    c[4] = tmp2x * pre5;
    c[5] = tmp2y * pre5;
}

// Turns elapsed time within a segment into progress between its keys. It walks the curve points
// until x reaches percent, then interpolates y along that straight piece. An index without a
// segment gives percent back unchanged, as a linear segment does.
float spCurveTimeline_getCurvePercent(const spCurveTimeline* self, int frameIndex, float percent)
{
    if (frameIndex < 0 || frameIndex >= self->framesCount - 1) {
        return percent;
    }
    const float* c = self->curves + frameIndex * 6;
    float dfx = c[0];
    if (dfx == 0) {
        return percent;
    }
    if (dfx == -1) {
        return 0;
    }
    float dfy = c[1];
    float ddfx = c[2], ddfy = c[3];
    const float dddfx = c[4], dddfy = c[5];
    float x = dfx, y = dfy;
    // x and y start at the first of nine inner points, and i counts those left. If the first point
    // is (0.082, 0.028), percent 0.041 lies halfway along the piece from (0, 0), giving 0.014.
    for (int i = 9;; --i) {
        if (x >= percent) {
            const float lastX = x - dfx;
            const float lastY = y - dfy;
            return lastY + (y - lastY) * (percent - lastX) / (x - lastX);
        }
        if (i == 1) {
            break;
        }
        // The order matters: each first difference takes the second difference as it was before
        // this step, and only then does that one grow by the constant third difference.
        dfx += ddfx;
        dfy += ddfy;
        ddfx += dddfx;
        ddfy += dddfy;
        x += dfx;
        y += dfy;
    }
    // Past the ninth point the remaining piece runs straight to the curve's end at (1, 1), which
    // is not stored.
    return y + (1 - y) * (percent - x) / (1 - x);
}

spAttachmentTimeline* spAttachmentTimeline_create(int framesCount)
{
    auto* self = static_cast<spAttachmentTimeline*>(_spCalloc(1, sizeof(spAttachmentTimeline)));
    self->super.type = SP_TIMELINE_ATTACHMENT;
    self->super.ops = &lyra::skeltime_detail::attachmentOps;
    self->framesCount = framesCount < 0 ? 0 : framesCount;
    self->frames = static_cast<float*>(_spCalloc(self->framesCount, sizeof(float)));
    self->attachmentNames = static_cast<char**>(_spCalloc(self->framesCount, sizeof(char*)));
    return self;
}

void spAttachmentTimeline_setFrame(spAttachmentTimeline* self, int frameIndex, float time, const char* attachmentName)
{
    self->frames[frameIndex] = time;
    // The new name is copied before the old one is freed, so passing the name this frame already
    // holds also works. A null name is stored as null and clears the slot when the frame is
    // applied.
    char* copy = _spStrdup(attachmentName);
    _spFree(self->attachmentNames[frameIndex]);
    self->attachmentNames[frameIndex] = copy;
}

spEventTimeline* spEventTimeline_create(int framesCount)
{
    auto* self = static_cast<spEventTimeline*>(_spCalloc(1, sizeof(spEventTimeline)));
    self->super.type = SP_TIMELINE_EVENT;
    self->super.ops = &lyra::skeltime_detail::eventOps;
    self->framesCount = framesCount < 0 ? 0 : framesCount;
    self->frames = static_cast<float*>(_spCalloc(self->framesCount, sizeof(float)));
    self->events = static_cast<spEvent**>(_spCalloc(self->framesCount, sizeof(spEvent*)));
    return self;
}

// The timeline takes ownership of the event and frees the one that was in the frame, so an event
// must be given to one frame only and not be disposed by the caller.
void spEventTimeline_setFrame(spEventTimeline* self, int frameIndex, float time, spEvent* event)
{
    self->frames[frameIndex] = time;
    spEvent_dispose(self->events[frameIndex]);
    self->events[frameIndex] = event;
}

spDrawOrderTimeline* spDrawOrderTimeline_create(int framesCount, int slotsCount)
{
    auto* self = static_cast<spDrawOrderTimeline*>(_spCalloc(1, sizeof(spDrawOrderTimeline)));
    self->super.type = SP_TIMELINE_DRAWORDER;
    self->super.ops = &lyra::skeltime_detail::drawOrderOps;
    self->framesCount = framesCount < 0 ? 0 : framesCount;
    self->frames = static_cast<float*>(_spCalloc(self->framesCount, sizeof(float)));
    self->drawOrders = static_cast<int**>(_spCalloc(self->framesCount, sizeof(int*)));
    self->slotsCount = slotsCount;
    return self;
}

// The order is copied, so the caller keeps its own array, which must hold at least slotsCount ints
// as given at creation. Null stores no array, which applyDrawOrder reads as the setup order.
void spDrawOrderTimeline_setFrame(spDrawOrderTimeline* self, int frameIndex, float time, const int* drawOrder)
{
    self->frames[frameIndex] = time;
    _spFree(self->drawOrders[frameIndex]);
    self->drawOrders[frameIndex] = nullptr;
    if (drawOrder) {
        int* copy = static_cast<int*>(_spMalloc(sizeof(int) * (self->slotsCount > 0 ? self->slotsCount : 1)));
        std::memcpy(copy, drawOrder, sizeof(int) * self->slotsCount);
        self->drawOrders[frameIndex] = copy;
    }
}

// ---- animations -----------------------------------------------------------------------------

spAnimation* spAnimation_create(const char* name, int timelinesCount)
{
    auto* self = static_cast<spAnimation*>(_spCalloc(1, sizeof(spAnimation)));
    self->name = _spStrdup(name ? name : "");
    self->timelinesCount = timelinesCount < 0 ? 0 : timelinesCount;
    // The slots start as null and are filled by the caller, after which the animation owns the
    // timelines. The duration stays 0 until the caller sets it as well.
    self->timelines = static_cast<spTimeline**>(_spCalloc(self->timelinesCount, sizeof(spTimeline*)));
    return self;
}

void spAnimation_dispose(spAnimation* self)
{
    if (!self) {
        return;
    }
    for (int i = 0; i < self->timelinesCount; ++i) {
        spTimeline_dispose(self->timelines[i]);
    }
    _spFree(self->timelines);
    _spFree(self->name);
    _spFree(self);
}

void spAnimation_apply(const spAnimation* self, spSkeleton* skeleton, float lastTime, float time, int loop,
                       spEvent** events, int* eventsCount)
{
    spAnimation_mix(self, skeleton, lastTime, time, loop, events, eventsCount, 1);
}

// Timelines run in array order, so where two of them write the same property the later one works
// on the result of the earlier. Alpha is the share by which they move the present pose towards
// their own.
void spAnimation_mix(const spAnimation* self, spSkeleton* skeleton, float lastTime, float time, int loop,
                     spEvent** events, int* eventsCount, float alpha)
{
    // Both times are folded into one pass of the loop: with duration 2, lastTime 1.9 and time 2.1
    // become 1.9 and 0.1, and lastTime being the greater is how applyEvent sees the wrap. A zero
    // duration is left out because fmod by 0 gives NaN.
    if (loop && self->duration != 0) {
        time = static_cast<float>(lyra::skeltime_detail::remainder(time, self->duration));
        lastTime = static_cast<float>(lyra::skeltime_detail::remainder(lastTime, self->duration));
    }
    for (int i = 0; i < self->timelinesCount; ++i) {
        if (self->timelines[i]) {
            spTimeline_apply(self->timelines[i], skeleton, lastTime, time, events, eventsCount, alpha);
        }
    }
}

// ---- mix durations --------------------------------------------------------------------------

struct spMixToEntry
{
    spAnimation* animation;
    float duration;
    spMixToEntry* next;
};

// Mix durations form a list of lists: one node per animation left, each with a list of the
// animations entered from it. The nodes are owned by the state data, the animations are not.
struct spMixFromEntry
{
    spAnimation* animation;
    spMixToEntry* toEntries;
    spMixFromEntry* next;
};

// Zero filling leaves defaultMix at 0, so unless it is changed, pairs without a duration of their
// own switch without a mix. The skeleton data is borrowed and must outlive this object, as names
// are looked up in it.
spAnimationStateData* spAnimationStateData_create(spSkeletonData* skeletonData)
{
    auto* self = static_cast<spAnimationStateData*>(_spCalloc(1, sizeof(spAnimationStateData)));
    self->skeletonData = skeletonData;
    return self;
}

void spAnimationStateData_dispose(spAnimationStateData* self)
{
    if (!self) {
        return;
    }
    spMixFromEntry* from = self->entries;
    while (from) {
        spMixToEntry* to = from->toEntries;
        while (to) {
            spMixToEntry* nextTo = to->next;
            _spFree(to);
            to = nextTo;
        }
        spMixFromEntry* nextFrom = from->next;
        _spFree(from);
        from = nextFrom;
    }
    _spFree(self);
}

// If either name is unknown, nothing is stored and nothing is reported.
void spAnimationStateData_setMixByName(spAnimationStateData* self, const char* fromName, const char* toName,
                                       float duration)
{
    spAnimation* from = spSkeletonData_findAnimation(self->skeletonData, fromName);
    spAnimation* to = from ? spSkeletonData_findAnimation(self->skeletonData, toName) : nullptr;
    if (from && to) {
        spAnimationStateData_setMix(self, from, to, duration);
    }
}

// The duration counts for one direction only: from walk to run says nothing about run to walk.
// Setting a pair again overwrites its duration, so a pair has at most one node.
void spAnimationStateData_setMix(spAnimationStateData* self, spAnimation* from, spAnimation* to, float duration)
{
    spMixFromEntry* fromEntry = self->entries;
    while (fromEntry && fromEntry->animation != from) {
        fromEntry = fromEntry->next;
    }
    if (!fromEntry) {
        fromEntry = static_cast<spMixFromEntry*>(_spCalloc(1, sizeof(spMixFromEntry)));
        fromEntry->animation = from;
        fromEntry->next = self->entries;
        self->entries = fromEntry;
    }
    for (spMixToEntry* toEntry = fromEntry->toEntries; toEntry; toEntry = toEntry->next) {
        if (toEntry->animation == to) {
            toEntry->duration = duration;
            return;
        }
    }
    auto* toEntry = static_cast<spMixToEntry*>(_spCalloc(1, sizeof(spMixToEntry)));
    toEntry->animation = to;
    toEntry->duration = duration;
    toEntry->next = fromEntry->toEntries;
    fromEntry->toEntries = toEntry;
}

// Animations are matched by pointer, not by name. A stored duration of 0 is a real answer and is
// not replaced by the default.
float spAnimationStateData_getMix(const spAnimationStateData* self, const spAnimation* from, const spAnimation* to)
{
    for (const spMixFromEntry* fromEntry = self->entries; fromEntry; fromEntry = fromEntry->next) {
        if (fromEntry->animation != from) {
            continue;
        }
        for (const spMixToEntry* toEntry = fromEntry->toEntries; toEntry; toEntry = toEntry->next) {
            if (toEntry->animation == to) {
                return toEntry->duration;
            }
        }
    }
    return self->defaultMix;
}

// ---- animation state ------------------------------------------------------------------------

namespace lyra::skeltime_detail {

spTrackEntry* newEntry(spAnimation* animation, int loop)
{
    auto* entry = static_cast<spTrackEntry*>(_spCalloc(1, sizeof(spTrackEntry)));
    entry->animation = animation;
    entry->loop = loop;
    entry->timeScale = 1;
    // Before the first apply lastTime is -1, ahead of time 0, so without looping an event keyed at
    // 0 still counts as due.
    entry->lastTime = -1;
    entry->endTime = animation ? animation->duration : 0;
    return entry;
}

// Frees one entry later (only that entry: its links are left to the caller).
void disposeLater(spAnimationState* state, spTrackEntry* entry)
{
    // An entry can be reached by more than one path, such as a listener's call and the call that
    // told it. The flag keeps it in the queue once, as a second insertion would overwrite
    // disposeNext and lead to a double free.
    if (!entry || entry->disposed) {
        return;
    }
    entry->disposed = 1;
    entry->next = nullptr;
    entry->previous = nullptr;
    entry->disposeNext = state->disposeQueue;
    state->disposeQueue = entry;
}

// Frees an entry, the one it mixes out and its queue later.
void disposeChainLater(spAnimationState* state, spTrackEntry* entry)
{
    while (entry) {
        // Both links are read first because disposeLater clears them.
        spTrackEntry* next = entry->next;
        spTrackEntry* previous = entry->previous;
        if (previous) {
            disposeLater(state, previous);
        }
        disposeLater(state, entry);
        entry = next;
    }
}

// Brackets a public call that may run listeners or queue entries for freeing. A listener calling
// back in only raises the depth, so entries the outer call still holds stay allocated until the
// outermost leave.
void enter(spAnimationState* state)
{
    ++state->depth;
}

void leave(spAnimationState* state)
{
    if (--state->depth > 0) {
        return;
    }
    state->depth = 0;
    spTrackEntry* entry = state->disposeQueue;
    // The queue is detached before it is walked, and the next link is read before each entry is
    // freed.
    state->disposeQueue = nullptr;
    while (entry) {
        spTrackEntry* next = entry->disposeNext;
        _spFree(entry);
        entry = next;
    }
}

// Both listeners are optional. Either may call back into the state and replace, clear or add
// tracks, so anything read from the tracks before this call has to be checked again after it. The
// entry itself stays allocated while the caller is inside enter and leave.
void notify(spAnimationState* state, spTrackEntry* entry, int index, spEventType type, spEvent* event, int loopCount)
{
    // Read the state's listener before the entry's runs: that one may replace it.
    if (entry->listener) {
        entry->listener(state, index, type, event, loopCount);
    }
    if (state->listener) {
        state->listener(state, index, type, event, loopCount);
    }
}

// Makes the index usable, with new slots empty: with one track, index 3 adds empty tracks 1 to 3.
// Callers check the range first. The array may move, so no pointer into it may be kept across this
// call.
void expandTracks(spAnimationState* state, int index)
{
    if (index < state->tracksCount) {
        return;
    }
    if (index >= state->tracksCapacity) {
        const int capacity = index + 1;
        auto* tracks = static_cast<spTrackEntry**>(_spCalloc(capacity, sizeof(spTrackEntry*)));
        if (state->tracks) {
            std::memcpy(tracks, state->tracks, sizeof(spTrackEntry*) * state->tracksCapacity);
        }
        _spFree(state->tracks);
        state->tracks = tracks;
        state->tracksCapacity = capacity;
    }
    // Needed even without growing the array, because clearTracks lowers tracksCount but keeps the
    // capacity.
    for (int i = state->tracksCount; i <= index; ++i) {
        state->tracks[i] = nullptr;
    }
    state->tracksCount = index + 1;
}

// After the end of `ended`, no longer current on track index, was told: frees it with its
// queue, unless the entry a listener put on the track meanwhile mixes out of it (that one
// frees it when the mix is over).
void releaseEnded(spAnimationState* state, int index, spTrackEntry* ended)
{
    spTrackEntry* now = index < state->tracksCount ? state->tracks[index] : nullptr;
    if (now && now->previous == ended) {
        return;
    }
    disposeChainLater(state, ended);
}

// Makes entry the current one of a track, reporting the end of the old entry and then the start of
// the new. It takes over the entry, which may be queued for freeing before this returns if a
// listener chose otherwise.
void setCurrent(spAnimationState* state, int index, spTrackEntry* entry)
{
    expandTracks(state, index);
    spTrackEntry* current = state->tracks[index];
    if (current) {
        spTrackEntry* previous = current->previous;
        // A track mixes out of one entry at a time, so an unfinished mix is cut off here and its
        // outgoing entry dropped.
        current->previous = nullptr;
        if (previous) {
            disposeLater(state, previous);
        }
        if (current->next == entry) {
            current->next = nullptr;
        }
        // If an end listener sets this same track, the nested call comes here with ending already
        // 1 and skips the report, which prevents a second end and an endless recursion.
        if (!current->ending) {
            current->ending = 1;
            notify(state, current, index, SP_ANIMATION_END, nullptr, 0);
        }
        if (index >= state->tracksCount || state->tracks[index] != current) {
            // A listener replaced or cleared the track while hearing the end: its choice stands,
            // and the entry it ended is freed here unless the listener's own mixes out of it.
            disposeChainLater(state, entry);
            releaseEnded(state, index, current);
            return;
        }
        entry->mixDuration = spAnimationStateData_getMix(state->data, current->animation, entry->animation);
        if (entry->mixDuration > 0) {
            entry->mixTime = 0;
            // The old entry lives on as the outgoing side of the mix. spAnimationState_apply
            // releases it once mixTime reaches mixDuration.
            entry->previous = current;
            // The old entry's queue was handed over or freed by the caller; what a listener
            // queued on it while hearing its end goes with it, as it does without a mix.
            disposeChainLater(state, current->next);
            current->next = nullptr;
        } else {
            disposeChainLater(state, current);
        }
    }
    // The entry is stored before its start is reported, so a listener asking for the current entry
    // gets the new one.
    state->tracks[index] = entry;
    notify(state, entry, index, SP_ANIMATION_START, nullptr, 0);
}

// Empties a track, reports the end and frees the entry along with its queue and any entry it was
// mixing out of. Tracks that are empty or out of range are ignored.
void clearTrack(spAnimationState* state, int index)
{
    if (index < 0 || index >= state->tracksCount) {
        return;
    }
    spTrackEntry* current = state->tracks[index];
    if (!current) {
        return;
    }
    if (current->ending) {
        // Its end is being told (a clear or a set of this track is under way): the track is
        // emptied all the same, and the call that tells the end frees the entry.
        state->tracks[index] = nullptr;
        return;
    }
    current->ending = 1;
    notify(state, current, index, SP_ANIMATION_END, nullptr, 0);
    // The listener may have put another entry on the track, which then stays. It may also have
    // shrunk the track count, hence the index test.
    if (index < state->tracksCount && state->tracks[index] == current) {
        state->tracks[index] = nullptr;
    }
    releaseEnded(state, index, current);
}

} // namespace lyra::skeltime_detail

spAnimationState* spAnimationState_create(spAnimationStateData* data)
{
    auto* self = static_cast<spAnimationState*>(_spCalloc(1, sizeof(spAnimationState)));
    self->data = data;
    self->timeScale = 1;
    self->events = static_cast<spEvent**>(_spCalloc(SP_MAX_EVENTS_PER_APPLY, sizeof(spEvent*)));
    return self;
}

// Ends are not reported here. The state data and the animations are borrowed and stay alive. It
// must not be called from a listener, since the outer call still uses the state after the listener
// returns.
void spAnimationState_dispose(spAnimationState* self)
{
    if (!self) {
        return;
    }
    for (int i = 0; i < self->tracksCount; ++i) {
        lyra::skeltime_detail::disposeChainLater(self, self->tracks[i]);
        self->tracks[i] = nullptr;
    }
    // Setting the depth to 1 makes the following leave reach 0, so the entries just queued are
    // freed before the state is.
    self->depth = 1;
    lyra::skeltime_detail::leave(self);
    _spFree(self->tracks);
    _spFree(self->events);
    _spFree(self);
}

// Advances the clocks, starts queued entries that are due and clears finished ones; it does not
// touch a skeleton. The track count is read again each round because listeners can change it.
void spAnimationState_update(spAnimationState* self, float delta)
{
    using namespace lyra::skeltime_detail;
    enter(self);
    delta *= self->timeScale;
    for (int i = 0; i < self->tracksCount; ++i) {
        spTrackEntry* current = self->tracks[i];
        if (!current) {
            continue;
        }
        // State and entry scales multiply: a delta of 0.1 with scales 2 and 0.5 advances the track
        // by 0.1. During a mix the outgoing entry and the mix clock move by this same amount.
        const float trackDelta = delta * current->timeScale;
        current->time += trackDelta;
        if (current->previous) {
            current->previous->time += trackDelta;
            current->mixTime += trackDelta;
        }
        spTrackEntry* next = current->next;
        if (next) {
            // lastTime is the time most recently applied, not the one just advanced. An entry is
            // therefore left only after an apply has posed it and reported its events up to that
            // time, and tracks do not move on if apply is never called.
            if (current->lastTime >= next->delay) {
                // Unlinked first, because setCurrent frees whatever is still queued on the old
                // entry. The rest of the queue hangs on next and moves along with it.
                current->next = nullptr;
                setCurrent(self, i, next);
            }
        } else if (!current->loop && current->lastTime >= current->endTime) {
            clearTrack(self, i);
        }
    }
    leave(self);
}

// Poses the skeleton track by track, so higher tracks work on top of lower ones, and then reports
// each track's events and completion. The event buffer is shared by all tracks, with its count
// starting again at 0 for each.
void spAnimationState_apply(spAnimationState* self, spSkeleton* skeleton)
{
    using namespace lyra::skeltime_detail;
    enter(self);
    for (int i = 0; i < self->tracksCount; ++i) {
        spTrackEntry* current = self->tracks[i];
        if (!current) {
            continue;
        }
        int eventsCount = 0;
        float time = current->time;
        // A finished entry that does not loop holds its final pose instead of running past the
        // end.
        if (!current->loop && time > current->endTime) {
            time = current->endTime;
        }
        spTrackEntry* previous = current->previous;
        if (!previous) {
            spAnimation_apply(current->animation, skeleton, current->lastTime, time, current->loop, self->events,
                              &eventsCount);
        } else {
            float previousTime = previous->time;
            if (!previous->loop && previousTime > previous->endTime) {
                previousTime = previous->endTime;
            }
            // The outgoing animation is applied in full first, and the incoming one is then
            // blended over it by alpha. Without an event buffer the outgoing one reports no
            // events.
            spAnimation_apply(previous->animation, skeleton, previousTime, previousTime, previous->loop, nullptr,
                              nullptr);
            // With mixTime 0.1 and mixDuration 0.4 the new animation counts for 0.25.
            float alpha = current->mixDuration > 0 ? current->mixTime / current->mixDuration : 1;
            if (alpha >= 1) {
                alpha = 1;
                // The mix is over, so the outgoing entry is dropped. It has been applied one last
                // time above, and the memory lasts until leave.
                current->previous = nullptr;
                disposeLater(self, previous);
            }
            spAnimation_mix(current->animation, skeleton, current->lastTime, time, current->loop, self->events,
                            &eventsCount, alpha);
        }

        // Listeners may call back into the state; a replaced or cleared track ends this one's turn.
        bool replaced = false;
        for (int e = 0; e < eventsCount; ++e) {
            notify(self, current, i, SP_ANIMATION_EVENT, self->events[e], 0);
            if (i >= self->tracksCount || self->tracks[i] != current) {
                replaced = true;
                break;
            }
        }
        if (replaced) {
            continue;
        }
        bool complete;
        if (current->loop) {
            // A loop is complete when the position within it falls back: with endTime 2, lastTime
            // 1.9 and time 2.1 the positions are 1.9 and 0.1. The first apply, with lastTime -1,
            // does not count as a wrap.
            complete = current->endTime != 0 &&
                       std::fmod(current->lastTime, current->endTime) > std::fmod(time, current->endTime);
        } else {
            // True only for the apply that crosses the end, since lastTime is at or past endTime
            // afterwards.
            complete = current->lastTime < current->endTime && time >= current->endTime;
        }
        if (complete) {
            // Whole passes so far: time 2.1 with endTime 2 gives 1. A zero length gives 0 and
            // avoids the division.
            const int loopCount = current->endTime != 0 ? static_cast<int>(time / current->endTime) : 0;
            notify(self, current, i, SP_ANIMATION_COMPLETE, nullptr, loopCount);
            if (i >= self->tracksCount || self->tracks[i] != current) {
                continue;
            }
        }
        // The time is stored without the limit to endTime. A queued entry with delay 1.5 behind an
        // animation of length 1 would otherwise never become due.
        current->lastTime = current->time;
    }
    leave(self);
}

void spAnimationState_clearTracks(spAnimationState* self)
{
    using namespace lyra::skeltime_detail;
    enter(self);
    // The bound is read anew each round, so an entry that an end listener puts on a higher track
    // is cleared too when the loop gets there.
    for (int i = 0; i < self->tracksCount; ++i) {
        clearTrack(self, i);
    }
    // An entry an end listener set meanwhile stays current, as after clearTrack: only the
    // empty tracks at the end go.
    int count = self->tracksCount;
    while (count > 0 && self->tracks[count - 1] == nullptr) {
        --count;
    }
    self->tracksCount = count;
    leave(self);
}

void spAnimationState_clearTrack(spAnimationState* self, int trackIndex)
{
    using namespace lyra::skeltime_detail;
    enter(self);
    clearTrack(self, trackIndex);
    leave(self);
}

spTrackEntry* spAnimationState_setAnimationByName(spAnimationState* self, int trackIndex, const char* animationName,
                                                  int loop)
{
    spAnimation* animation = spSkeletonData_findAnimation(self->data->skeletonData, animationName);
    return animation ? spAnimationState_setAnimation(self, trackIndex, animation, loop) : nullptr;
}

// Replaces what the track plays at once and drops everything queued on it, mixing if the pair has
// a mix duration. The returned entry belongs to the state and may be freed once it is no longer
// playing or mixing out, so it should not be kept beyond that.
spTrackEntry* spAnimationState_setAnimation(spAnimationState* self, int trackIndex, spAnimation* animation, int loop)
{
    using namespace lyra::skeltime_detail;
    if (trackIndex < 0 || trackIndex >= SP_MAX_TRACKS || !animation) {
        return nullptr;
    }
    enter(self);
    expandTracks(self, trackIndex);
    spTrackEntry* current = self->tracks[trackIndex];
    if (current) {
        disposeChainLater(self, current->next);
        current->next = nullptr;
    }
    spTrackEntry* entry = newEntry(animation, loop);
    setCurrent(self, trackIndex, entry);
    // The entry may already have been dropped by a listener; then it is not handed out.
    spTrackEntry* result = trackIndex < self->tracksCount && self->tracks[trackIndex] == entry ? entry : nullptr;
    leave(self);
    return result;
}

// Appends to the end of the track's queue. On an empty track the entry becomes current directly,
// without going through setCurrent, so no start is reported. No listener runs and nothing is
// freed, so enter and leave are not needed.
spTrackEntry* spAnimationState_addAnimation(spAnimationState* self, int trackIndex, spAnimation* animation, int loop,
                                            float delay)
{
    using namespace lyra::skeltime_detail;
    if (trackIndex < 0 || trackIndex >= SP_MAX_TRACKS || !animation) {
        return nullptr;
    }
    spTrackEntry* entry = newEntry(animation, loop);
    expandTracks(self, trackIndex);
    spTrackEntry* last = self->tracks[trackIndex];
    if (last) {
        while (last->next) {
            last = last->next;
        }
        last->next = entry;
    } else {
        self->tracks[trackIndex] = entry;
    }
    if (delay <= 0) {
        if (last) {
            // A delay of 0 or less counts from the point where the mix into this entry would
            // finish just as the last one ends. With endTime 2, a mix of 0.3 and delay -0.1 the
            // result is 1.6, measured on the last entry's own clock.
            delay += last->endTime - spAnimationStateData_getMix(self->data, last->animation, animation);
        } else {
            delay = 0;
        }
    }
    entry->delay = delay;
    return entry;
}

// Null stands both for a track number not in use and for an empty track.
spTrackEntry* spAnimationState_getCurrent(const spAnimationState* self, int trackIndex)
{
    if (trackIndex < 0 || trackIndex >= self->tracksCount) {
        return nullptr;
    }
    return self->tracks[trackIndex];
}
