// The key frames of one widget within one editor UI action, in five lists (move, scale,
// rotation, fade, tint), turned into one engine action that runs them side by side. The node
// finds its widget by action tag in the screen's tree and holds a reference to it, so a
// widget removed from the screen while its action is kept never leaves a dangling target.
#pragma once

#include <array>

#include "base/Vector.h"
#include "editor-support/ActionFrame.h"
#include "editor-support/StudioJson.h"

namespace lyra {
class Action;
class Spawn;
class Node;
} // namespace lyra

namespace lystudio {

class CocoLoader;
struct stExpCocoNode;

class ActionNode : public Ref
{
public:
    ActionNode();
    ~ActionNode() override;

    void setUnitTime(float fTime);
    float getUnitTime() const { return _fUnitTime; }
    void setActionTag(int tag) { _actionTag = tag; }
    int getActionTag() const { return _actionTag; }
    // The animated widget (retained); null detaches the node.
    void setObject(Ref* node);
    Ref* getObject() const { return _object; }
    lyra::Node* getActionNode();

    void insertFrame(int index, ActionFrame* frame);
    void addFrame(ActionFrame* frame);
    void deleteFrame(ActionFrame* frame);
    void clearAllFrame();
    const lyra::Vector<ActionFrame*>& getFrameList(int frameType) const;

    int getFirstFrameIndex();
    int getLastFrameIndex();

    virtual bool updateActionToTimeLine(float fTime);
    virtual void playAction();
    virtual void stopAction();
    virtual void initWithDictionary(const rapidjson::Value& dic, Ref* root);
    virtual void initWithBinary(CocoLoader* cocoLoader, stExpCocoNode* cocoNode, Ref* root);
    virtual bool isActionDoneOnce();

protected:
    virtual lyra::Spawn* refreshActionProperty();
    virtual void runAction();
    virtual void initActionNodeFromRoot(Ref* root);
    virtual void easingToFrame(float duration, float delayTime, ActionFrame* srcFrame, ActionFrame* destFrame);

    float _fUnitTime;
    int _actionTag;
    lyra::Spawn* _actionSpawn;
    lyra::Action* _action;
    Ref* _object;
    std::array<lyra::Vector<ActionFrame*>, kKeyframeMax> _frameArray;
};

} // namespace lystudio
