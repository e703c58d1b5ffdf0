/*
 * Loads a named action from either file format, plays its nodes together and watches for them to
 * finish. Both loaders fill the node list and derive the total time from the longest node. play
 * stops and rewinds the nodes, starts them and schedules simulationActionUpdate, which polls until
 * all are done, runs the callback, then restarts or unschedules. stop bumps a counter that lets
 * that update notice a stop or replay made from inside its callback.
 */
#include "editor-support/ActionObject.h"

#include <algorithm>
#include <cstring>

#include "actions/ActionInstants.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "base/Scheduler.h"
#include "base/StringUtils.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/DictionaryHelper.h"

namespace lystudio {

using namespace lyra;

ActionObject::ActionObject()
    : _loop(false), _bPause(false), _bPlaying(false), _fUnitTime(0.1f), _currentTime(0.0f),
      _pScheduler(Director::getInstance()->getScheduler()), _CallBack(nullptr), _fTotalTime(0.0f)
{
    LY_SAFE_RETAIN(_pScheduler);
}

ActionObject::~ActionObject()
{
    // The timer goes first, while the scheduler is still held, so that no later tick reaches a
    // destroyed object.
    if (_pScheduler) {
        _pScheduler->unschedule(LY_SCHEDULE_SELECTOR(ActionObject::simulationActionUpdate), this);
    }
    _actionNodeList.clear();
    LY_SAFE_RELEASE(_pScheduler);
    LY_SAFE_RELEASE(_CallBack);
}

void ActionObject::setName(const char* name)
{
    _name = name ? name : "";
}

void ActionObject::setUnitTime(float fTime)
{
    _fUnitTime = fTime;
    for (ActionNode* node : _actionNodeList) {
        node->setUnitTime(_fUnitTime);
    }
}

void ActionObject::initWithDictionary(const rapidjson::Value& dic, Ref* root)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    setName(helper->getStringValue_json(dic, "name"));
    setLoop(helper->getBooleanValue_json(dic, "loop"));
    setUnitTime(helper->getFloatValue_json(dic, "unittime"));
    const int count = helper->getArrayCount_json(dic, "actionnodelist");
    int maxLength = 0;
    for (int i = 0; i < count; ++i) {
        auto* node = new ActionNode();
        node->autorelease();
        node->initWithDictionary(helper->getDictionaryFromArray_json(dic, "actionnodelist", i), root);
        node->setUnitTime(getUnitTime());
        _actionNodeList.pushBack(node);
        // A node's length is the span between its first and last key frame, not its last index:
        // frames 10 to 40 count as 30, which at a unit time of 0.1 gives a total of 3.
        maxLength = std::max(maxLength, node->getLastFrameIndex() - node->getFirstFrameIndex());
    }
    _fTotalTime = maxLength * _fUnitTime;
}

void ActionObject::initWithBinary(CocoLoader* cocoLoader, stExpCocoNode* cocoNode, Ref* root)
{
    const int count = cocoNode->GetChildNum();
    stExpCocoNode* children = cocoNode->GetChildArray(cocoLoader);
    stExpCocoNode* nodeList = nullptr;
    for (int i = 0; i < count; ++i) {
        const char* key = children[i].GetName(cocoLoader);
        const char* value = children[i].GetValue(cocoLoader);
        if (std::strcmp(key, "name") == 0) {
            setName(value);
        } else if (std::strcmp(key, "loop") == 0) {
            // Only a text that reads as the number 1 turns looping on; "true" converts to 0 and
            // leaves it off.
            setLoop(atoi(value) == 1);
        } else if (std::strcmp(key, "unittime") == 0) {
            setUnitTime(static_cast<float>(utils::atof(value)));
        } else if (std::strcmp(key, "actionnodelist") == 0) {
            // The keys may come in any order, so the list is only noted here and read after the
            // loop, when the unit time is known.
            nodeList = &children[i];
        }
    }
    if (nodeList == nullptr) {
        return;
    }
    const int nodeCount = nodeList->GetChildNum();
    stExpCocoNode* nodes = nodeList->GetChildArray(cocoLoader);
    int maxLength = 0;
    for (int i = 0; i < nodeCount; ++i) {
        auto* node = new ActionNode();
        node->autorelease();
        node->initWithBinary(cocoLoader, &nodes[i], root);
        node->setUnitTime(getUnitTime());
        _actionNodeList.pushBack(node);
        maxLength = std::max(maxLength, node->getLastFrameIndex() - node->getFirstFrameIndex());
    }
    _fTotalTime = maxLength * _fUnitTime;
}

void ActionObject::addActionNode(ActionNode* node)
{
    if (node == nullptr) {
        return;
    }
    _actionNodeList.pushBack(node);
    node->setUnitTime(_fUnitTime);
}

void ActionObject::removeActionNode(ActionNode* node)
{
    if (node == nullptr) {
        return;
    }
    _actionNodeList.eraseObject(node);
}

void ActionObject::play()
{
    stop();
    updateToFrameByTime(0.0f);
    // Nodes are walked over a copy: a node's action may run code that edits the list.
    const lyra::Vector<ActionNode*> nodes = _actionNodeList;
    for (ActionNode* node : nodes) {
        node->playAction();
    }
    if (_pScheduler) {
        // Both branches tick with interval 0; a run without looping ends its timer in
        // simulationActionUpdate, not here.
        if (_loop) {
            _pScheduler->schedule(LY_SCHEDULE_SELECTOR(ActionObject::simulationActionUpdate), this, 0.0f,
                                  kRepeatForever, 0.0f, false);
        } else {
            _pScheduler->schedule(LY_SCHEDULE_SELECTOR(ActionObject::simulationActionUpdate), this, 0.0f, false);
        }
    }
}

// Null clears the stored callback, whereas play without an argument keeps the earlier one.
void ActionObject::play(CallFunc* func)
{
    play();
    if (func == _CallBack) {
        return;
    }
    // The new callback is retained and stored before the old one is released, so the member never
    // points to a released object.
    LY_SAFE_RETAIN(func);
    CallFunc* old = _CallBack;
    _CallBack = func;
    LY_SAFE_RELEASE(old);
}

void ActionObject::pause()
{
    _bPause = true;
}

void ActionObject::stop()
{
    ++_stopCount;
    const lyra::Vector<ActionNode*> nodes = _actionNodeList;
    for (ActionNode* node : nodes) {
        node->stopAction();
    }
    if (_pScheduler) {
        _pScheduler->unschedule(LY_SCHEDULE_SELECTOR(ActionObject::simulationActionUpdate), this);
    }
    _bPause = false;
}

void ActionObject::updateToFrameByTime(float fTime)
{
    _currentTime = fTime;
    const lyra::Vector<ActionNode*> nodes = _actionNodeList;
    for (ActionNode* node : nodes) {
        node->updateActionToTimeLine(fTime);
    }
}

void ActionObject::simulationActionUpdate(float dt)
{
    // One unfinished node postpones everything to a later tick; an empty list counts as done on
    // the first.
    for (ActionNode* node : _actionNodeList) {
        if (!node->isActionDoneOnce()) {
            return;
        }
    }
    // The callback may release this object (a script dropping the file's actions) or stop
    // it; both are honoured after it returns.
    retain();
    const unsigned int stops = _stopCount;
    if (CallFunc* callback = _CallBack) {
        // Held locally because the callback may itself call play with another function, which
        // releases the stored one while it is executing.
        callback->retain();
        callback->execute();
        callback->release();
    }
    // With the counter at 3 before the callback, a play or stop inside it makes 4; the restart and
    // the unschedule are then skipped, so a timer the callback started stays in place.
    if (_stopCount == stops) {
        if (_loop) {
            play();
        } else if (_pScheduler) {
            _pScheduler->unschedule(LY_SCHEDULE_SELECTOR(ActionObject::simulationActionUpdate), this);
        }
    }
    // Must stay last: it can drop the final reference and destroy the object.
    release();
}

} // namespace lystudio
