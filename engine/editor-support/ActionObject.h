// One named action of an editor GUI file: the key frames of every widget it animates (one
// ActionNode each), played together. While playing, the object checks once a frame whether
// every node is done, then runs its completion callback and, when looping, starts again.
//
// The object holds the director's scheduler (retained) and its completion callback
// (retained). pause only records a flag and isPlaying reports a flag nothing sets: callers
// of this system depend on both doing nothing.
#pragma once

#include <string>

#include "base/Vector.h"
#include "editor-support/ActionNode.h"

namespace lyra {
class CallFunc;
class Scheduler;
} // namespace lyra

namespace lystudio {

class ActionObject : public Ref
{
public:
    ActionObject();
    ~ActionObject() override;

    void setName(const char* name);
    const char* getName() const { return _name.c_str(); }
    void setLoop(bool bLoop) { _loop = bLoop; }
    bool getLoop() const { return _loop; }
    // Stores the time and hands it to every node, which rebuilds its action.
    void setUnitTime(float fTime);
    float getUnitTime() const { return _fUnitTime; }
    void setCurrentTime(float fTime) { _currentTime = fTime; }
    float getCurrentTime() const { return _currentTime; }
    float getTotalTime() const { return _fTotalTime; }
    bool isPlaying() const { return _bPlaying; }

    void initWithDictionary(const rapidjson::Value& dic, Ref* root);
    void initWithBinary(CocoLoader* cocoLoader, stExpCocoNode* cocoNode, Ref* root);

    // Null is ignored.
    void addActionNode(ActionNode* node);
    void removeActionNode(ActionNode* node);
    const lyra::Vector<ActionNode*>& getActionNodes() const { return _actionNodeList; }

    void play();
    void play(lyra::CallFunc* func);
    void pause();
    void stop();
    void updateToFrameByTime(float fTime);
    void simulationActionUpdate(float dt);

protected:
    lyra::Vector<ActionNode*> _actionNodeList;
    std::string _name;
    bool _loop;
    bool _bPause;
    bool _bPlaying;
    float _fUnitTime;
    float _currentTime;
    lyra::Scheduler* _pScheduler;
    lyra::CallFunc* _CallBack;
    float _fTotalTime;
    // Counts stops, so that an update can tell that its callback stopped the action.
    unsigned int _stopCount = 0;
};

} // namespace lystudio
