// One display slot of a bone: the description, the node built from it and the optional
// collision detector of its texture.
#pragma once

#include "2d/Node.h"
#include "editor-support/armature/ArmatureDatas.h"
#include "editor-support/armature/ColliderDetector.h"

namespace lystudio {

class DecorativeDisplay : public lyra::Ref
{
public:
    static DecorativeDisplay* create();

    DecorativeDisplay() = default;
    ~DecorativeDisplay() override;

    virtual bool init() { return true; }
    virtual void setDisplay(lyra::Node* display);
    virtual lyra::Node* getDisplay() const { return _display; }
    virtual void setDisplayData(DisplayData* data);
    virtual DisplayData* getDisplayData() const { return _displayData; }
    virtual void setColliderDetector(ColliderDetector* detector);
    virtual ColliderDetector* getColliderDetector() const { return _colliderDetector; }

    // How many slots hold a collision detector now: while none does, a moved bone has no
    // detector to look for. Slots live on the main thread only.
    static size_t slotsWithCollider() { return s_slotsWithCollider; }

private:
    static inline size_t s_slotsWithCollider = 0;

    lyra::Node* _display = nullptr;
    DisplayData* _displayData = nullptr;
    ColliderDetector* _colliderDetector = nullptr;
};

} // namespace lystudio
