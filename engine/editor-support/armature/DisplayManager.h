// A bone's displays: its slots by display index, the one shown now, and the size and hit-test
// questions about it.
#pragma once

#include "2d/Node.h"
#include "base/Vector.h"
#include "editor-support/armature/BoneLink.h"
#include "editor-support/armature/DecorativeDisplay.h"

namespace lystudio {

class Bone;

class DisplayManager : public lyra::Ref, public BoneLink
{
public:
    static DisplayManager* create(Bone* bone);

    DisplayManager() = default;
    ~DisplayManager() override;

    bool init(Bone* bone);
    // A manager a script keeps longer than its bone goes on without one.
    void boneGone(Bone* bone) override;
    // The bone whose armature draws this manager's render node: the bone that made it as its
    // own, until it lets it go (null). The render node is recorded as held by it, so that a
    // node drawing that armature is refused as the display, and the armature is refused a
    // place below its display.
    void setOwner(Bone* owner);

    virtual void initDisplayList(BoneData* boneData);

    void addDisplay(DisplayData* displayData, int index);
    void addDisplay(lyra::Node* display, int index);
    void removeDisplay(int index);
    const lyra::Vector<DecorativeDisplay*>& getDecorativeDisplayList() const { return _decoDisplayList; }

    void changeDisplayWithIndex(int index, bool force);
    void changeDisplayWithName(const std::string& name, bool force);

    lyra::Node* getDisplayRenderNode() const { return _displayRenderNode; }
    int getDisplayRenderNodeType() const { return _displayType; }
    int getCurrentDisplayIndex() const { return _displayIndex; }

    virtual void setCurrentDecorativeDisplay(DecorativeDisplay* decoDisplay);
    virtual DecorativeDisplay* getCurrentDecorativeDisplay() const { return _currentDecoDisplay; }
    virtual DecorativeDisplay* getDecorativeDisplayByIndex(int index) const;

    virtual void setVisible(bool visible);
    virtual bool isVisible() const { return _visible; }

    lyra::Size getContentSize() const;
    lyra::Rect getBoundingBox() const;
    lyra::Vec2 getAnchorPoint() const;
    lyra::Vec2 getAnchorPointInPoints() const;

    virtual bool containPoint(const lyra::Vec2& point);
    virtual bool containPoint(float x, float y);

    virtual void setForceChangeDisplay(bool force) { _forceChangeDisplay = force; }

    // Whether the shown display runs nothing but its own code when its bone updates it (a skin,
    // or nothing shown): nested armatures deliver events and particle systems step.
    bool isPlainDisplay() const { return !_displayRenderNode || _displayType == DISPLAY_SPRITE; }
    // Counts the times any bone's display became or stopped being other than plain.
    static uint64_t kindGeneration() { return s_kindGeneration; }
    virtual bool isForceChangeDisplay() const { return _forceChangeDisplay; }

private:
    DecorativeDisplay* slotFor(int index);
    // The kind the slot's description names when node is of that kind's class, else none.
    static int kindOfDisplay(const DisplayData* data, lyra::Node* node);
    void dropRenderNode();

    static inline uint64_t s_kindGeneration = 1;

    lyra::Vector<DecorativeDisplay*> _decoDisplayList;
    lyra::Node* _displayRenderNode = nullptr;
    int _displayType = DISPLAY_NONE;
    DecorativeDisplay* _currentDecoDisplay = nullptr;
    int _displayIndex = -1;
    bool _forceChangeDisplay = false;
    bool _visible = true;
    Bone* _bone = nullptr;
    Bone* _owner = nullptr;
};

} // namespace lystudio
