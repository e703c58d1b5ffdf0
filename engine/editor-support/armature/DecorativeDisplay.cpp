/*
 * Holds one retained reference for each of a slot's three parts, swaps them through setters that
 * accept null, and lets them go in the destructor. The collider setter and the destructor also
 * keep the shared slot count in step, which the display update reads before looking for a
 * detector.
 */
#include "editor-support/armature/DecorativeDisplay.h"

#include "base/Macros.h"

namespace lystudio {

DecorativeDisplay* DecorativeDisplay::create()
{
    auto* slot = new DecorativeDisplay();
    slot->init();
    slot->autorelease();
    return slot;
}

DecorativeDisplay::~DecorativeDisplay()
{
    if (_colliderDetector) {
        --s_slotsWithCollider;
    }
    LY_SAFE_RELEASE(_display);
    LY_SAFE_RELEASE(_displayData);
    LY_SAFE_RELEASE(_colliderDetector);
}

namespace {
template <class T> void assign(T*& field, T* value)
{
    // Retain comes before release, and the field already holds the new value when the old object
    // goes, so code run by that release finds the new one in place.
    if (field == value) {
        return;
    }
    if (value) {
        value->retain();
    }
    T* old = field;
    field = value;
    LY_SAFE_RELEASE(old);
}
} // namespace

void DecorativeDisplay::setDisplay(lyra::Node* display) { assign(_display, display); }
void DecorativeDisplay::setDisplayData(DisplayData* data) { assign(_displayData, data); }
void DecorativeDisplay::setColliderDetector(ColliderDetector* detector)
{
    if (_colliderDetector == detector) {
        return;
    }
    if (detector) {
        detector->retain();
    }
    ColliderDetector* old = _colliderDetector;
    _colliderDetector = detector;
    // Counted before the old one goes: its release may run anything.
    if (detector && !old) {
        ++s_slotsWithCollider;
    } else if (old && !detector) {
        --s_slotsWithCollider;
    }
    LY_SAFE_RELEASE(old);
}

} // namespace lystudio
