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
    LY_SAFE_RELEASE(_display);
    LY_SAFE_RELEASE(_displayData);
    LY_SAFE_RELEASE(_colliderDetector);
}

namespace {
template <class T> void assign(T*& field, T* value)
{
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
void DecorativeDisplay::setColliderDetector(ColliderDetector* detector) { assign(_colliderDetector, detector); }

} // namespace lystudio
