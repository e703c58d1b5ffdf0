/*
 * Holds one widget's key frames in a list per property, and plays them or shows their state at a
 * given time. Loading fills the lists, then finds the widget by its action tag.
 * refreshActionProperty turns the lists into one Spawn of Sequences and playAction runs it, while
 * updateActionToTimeLine bypasses it and applies single steps directly. Playback does nothing
 * until a refresh has built the Spawn, and later frame edits show in it only after another
 * refresh. Each list must be in rising frame index order, which the files and callers have to
 * supply.
 */
#include "editor-support/ActionNode.h"

#include <algorithm>
#include <string>

#include "actions/ActionComposite.h"
#include "base/Macros.h"
#include "base/StringUtils.h"
#include "editor-support/CocoLoader.h"
#include "editor-support/DictionaryHelper.h"
#include "ui/UIHelper.h"
#include "ui/UIWidget.h"

namespace lystudio {

using namespace lyra;

// One frame index lasts 0.1 seconds until setUnitTime changes it, so index 15 lies at 1.5 seconds.
ActionNode::ActionNode() : _fUnitTime(0.1f), _actionTag(0), _actionSpawn(nullptr), _action(nullptr), _object(nullptr)
{
}

ActionNode::~ActionNode()
{
    // The action is stopped while _object is still held, because getActionNode needs it to reach
    // the node.
    if (_action && _object) {
        if (Node* node = getActionNode()) {
            node->stopAction(_action);
        }
    }
    LY_SAFE_RELEASE(_action);
    LY_SAFE_RELEASE(_actionSpawn);
    LY_SAFE_RELEASE(_object);
}

// The new object is retained and stored before the old one is released, so code run by that
// release already sees the new one. Null detaches the node.
void ActionNode::setObject(Ref* node)
{
    if (node == _object) {
        return;
    }
    if (node) {
        node->retain();
    }
    Ref* old = _object;
    _object = node;
    LY_SAFE_RELEASE(old);
}

// Null both without an object and when the object is not a Node, so callers test the result before
// using it.
Node* ActionNode::getActionNode()
{
    return dynamic_cast<Node*>(_object);
}

// One JSON frame can yield up to five key frames, one per property, all sharing its index, easing
// and parameters. The first key of a property decides whether its frame is made: positionx alone
// gives a move frame, positiony alone gives none.
void ActionNode::initWithDictionary(const rapidjson::Value& dic, Ref* root)
{
    DictionaryHelper* helper = DictionaryHelper::getInstance();
    setActionTag(helper->getIntValue_json(dic, "ActionTag"));
    const int frameCount = helper->getArrayCount_json(dic, "actionframelist");
    for (int i = 0; i < frameCount; ++i) {
        const rapidjson::Value& frameDic = helper->getDictionaryFromArray_json(dic, "actionframelist", i);
        const int frameIndex = helper->getIntValue_json(frameDic, "frameid");
        const int tweenType = helper->getIntValue_json(frameDic, "tweenType");
        std::vector<float> parameters;
        const int parameterCount = helper->getArrayCount_json(frameDic, "tweenParameter");
        for (int j = 0; j < parameterCount; ++j) {
            parameters.push_back(helper->getFloatValueFromArray_json(frameDic, "tweenParameter", j, 0.0f));
        }
        auto add = [&](ActionFrame* frame, int list) {
            // This gives up the reference from new; from here on the list has to keep the frame
            // alive.
            frame->autorelease();
            frame->setFrameIndex(frameIndex);
            frame->setEasingType(tweenType);
            frame->setEasingParameter(parameters);
            _frameArray[list].pushBack(frame);
        };
        if (helper->checkObjectExist_json(frameDic, "positionx")) {
            auto* frame = new ActionMoveFrame();
            frame->setPosition(Vec2(helper->getFloatValue_json(frameDic, "positionx"),
                                    helper->getFloatValue_json(frameDic, "positiony")));
            add(frame, kKeyframeMove);
        }
        if (helper->checkObjectExist_json(frameDic, "scalex")) {
            auto* frame = new ActionScaleFrame();
            frame->setScaleX(helper->getFloatValue_json(frameDic, "scalex"));
            frame->setScaleY(helper->getFloatValue_json(frameDic, "scaley"));
            add(frame, kKeyframeScale);
        }
        if (helper->checkObjectExist_json(frameDic, "rotation")) {
            auto* frame = new ActionRotationFrame();
            frame->setRotation(helper->getFloatValue_json(frameDic, "rotation"));
            add(frame, kKeyframeRotate);
        }
        if (helper->checkObjectExist_json(frameDic, "opacity")) {
            auto* frame = new ActionFadeFrame();
            frame->setOpacity(helper->getIntValue_json(frameDic, "opacity"));
            add(frame, kKeyframeFade);
        }
        if (helper->checkObjectExist_json(frameDic, "colorr")) {
            auto* frame = new ActionTintFrame();
            // The casts keep the low eight bits of each channel, so 256 reads as 0.
            frame->setColor(Color3B(static_cast<uint8_t>(helper->getIntValue_json(frameDic, "colorr")),
                                    static_cast<uint8_t>(helper->getIntValue_json(frameDic, "colorg")),
                                    static_cast<uint8_t>(helper->getIntValue_json(frameDic, "colorb"))));
            add(frame, kKeyframeTint);
        }
    }
    // Needs the action tag, so it must follow setActionTag.
    initActionNodeFromRoot(root);
}

// Members are handled in stored order, and a frame is made as soon as the member that completes a
// property arrives: positiony, scaley, rotation, opacity or colorr. The frame index, easing type,
// parameters and the other half of a pair must therefore come earlier among the members, since
// only what has been read by then goes into the frame.
void ActionNode::initWithBinary(CocoLoader* cocoLoader, stExpCocoNode* cocoNode, Ref* root)
{
    const int count = cocoNode->GetChildNum();
    stExpCocoNode* children = cocoNode->GetChildArray(cocoLoader);
    for (int i = 0; i < count; ++i) {
        const std::string key = children[i].GetName(cocoLoader);
        const char* value = children[i].GetValue(cocoLoader);
        if (key == "ActionTag") {
            setActionTag(atoi(value));
        } else if (key == "actionframelist") {
            const int frameCount = children[i].GetChildNum();
            stExpCocoNode* frames = children[i].GetChildArray(cocoLoader);
            for (int f = 0; f < frameCount; ++f) {
                int frameIndex = 0;
                int tweenType = 0;
                std::vector<float> parameters;
                // These stand in for values not read before the completing member: a positiony of
                // 40 alone gives (0, 40), and a colorr of 10 alone gives (10, 255, 255).
                float positionX = 0.0f;
                float scaleX = 0.0f;
                int colorG = 255;
                int colorB = 255;
                // Captured by reference, so each call takes the index, easing and parameters as
                // they are at that moment, not as they were here.
                auto add = [&](ActionFrame* frame, int list) {
                    frame->autorelease();
                    frame->setFrameIndex(frameIndex);
                    frame->setEasingType(tweenType);
                    frame->setEasingParameter(parameters);
                    _frameArray[list].pushBack(frame);
                };
                const int memberCount = frames[f].GetChildNum();
                stExpCocoNode* members = frames[f].GetChildArray(cocoLoader);
                for (int m = 0; m < memberCount; ++m) {
                    const std::string name = members[m].GetName(cocoLoader);
                    const char* text = members[m].GetValue(cocoLoader);
                    if (name == "frameid") {
                        frameIndex = atoi(text);
                    } else if (name == "tweenType") {
                        tweenType = atoi(text);
                    } else if (name == "tweenParameter") {
                        const int parameterCount = members[m].GetChildNum();
                        stExpCocoNode* items = members[m].GetChildArray(cocoLoader);
                        for (int p = 0; p < parameterCount; ++p) {
                            parameters.push_back(static_cast<float>(utils::atof(items[p].GetValue(cocoLoader))));
                        }
                    } else if (name == "positionx") {
                        positionX = static_cast<float>(utils::atof(text));
                    } else if (name == "positiony") {
                        auto* frame = new ActionMoveFrame();
                        frame->setPosition(Vec2(positionX, static_cast<float>(utils::atof(text))));
                        add(frame, kKeyframeMove);
                    } else if (name == "scalex") {
                        scaleX = static_cast<float>(utils::atof(text));
                    } else if (name == "scaley") {
                        auto* frame = new ActionScaleFrame();
                        frame->setScaleX(scaleX);
                        frame->setScaleY(static_cast<float>(utils::atof(text)));
                        add(frame, kKeyframeScale);
                    } else if (name == "rotation") {
                        auto* frame = new ActionRotationFrame();
                        frame->setRotation(static_cast<float>(utils::atof(text)));
                        add(frame, kKeyframeRotate);
                    } else if (name == "opacity") {
                        auto* frame = new ActionFadeFrame();
                        frame->setOpacity(atoi(text));
                        add(frame, kKeyframeFade);
                    } else if (name == "colorb") {
                        colorB = atoi(text);
                    } else if (name == "colorg") {
                        colorG = atoi(text);
                    } else if (name == "colorr") {
                        // Red completes the colour, so blue and green must already have been read.
                        auto* frame = new ActionTintFrame();
                        frame->setColor(Color3B(static_cast<uint8_t>(atoi(text)), static_cast<uint8_t>(colorG),
                                                static_cast<uint8_t>(colorB)));
                        add(frame, kKeyframeTint);
                    }
                }
            }
        }
    }
    // Runs after the loop, so the tag may stand anywhere among the children.
    initActionNodeFromRoot(root);
}

// A root that is null or not a widget clears the object; refreshing and playing then return
// without doing anything.
void ActionNode::initActionNodeFromRoot(Ref* root)
{
    auto* rootWidget = dynamic_cast<ui::Widget*>(root);
    setObject(rootWidget ? ui::Helper::seekActionWidgetByActionTag(rootWidget, getActionTag()) : nullptr);
}

// Step durations are fixed when the Spawn is built, so a new unit time needs a rebuild. An action
// already running keeps its old durations until the next playAction.
void ActionNode::setUnitTime(float fTime)
{
    _fUnitTime = fTime;
    refreshActionProperty();
}

// The index is a place in the list, not a frame index. One outside the list appends: with three
// frames, 7 becomes 3. The frame type is checked first because it selects the array element.
void ActionNode::insertFrame(int index, ActionFrame* frame)
{
    if (frame == nullptr || frame->getFrameType() < 0 || frame->getFrameType() >= kKeyframeMax) {
        return;
    }
    auto& list = _frameArray[frame->getFrameType()];
    if (index < 0 || index > list.size()) {
        index = static_cast<int>(list.size());
    }
    list.insert(index, frame);
}

void ActionNode::addFrame(ActionFrame* frame)
{
    if (frame == nullptr || frame->getFrameType() < 0 || frame->getFrameType() >= kKeyframeMax) {
        return;
    }
    _frameArray[frame->getFrameType()].pushBack(frame);
}

// Searches only the list of the frame's present type, so that type must not have changed since the
// frame was added.
void ActionNode::deleteFrame(ActionFrame* frame)
{
    if (frame == nullptr || frame->getFrameType() < 0 || frame->getFrameType() >= kKeyframeMax) {
        return;
    }
    _frameArray[frame->getFrameType()].eraseObject(frame);
}

void ActionNode::clearAllFrame()
{
    for (auto& list : _frameArray) {
        list.clear();
    }
}

// An unknown type gets a shared empty list, so the returned reference is valid for any argument.
const lyra::Vector<ActionFrame*>& ActionNode::getFrameList(int frameType) const
{
    static const lyra::Vector<ActionFrame*> kEmpty;
    return frameType >= 0 && frameType < kKeyframeMax ? _frameArray[frameType] : kEmpty;
}

// Rebuilds the Spawn from the lists. The returned pointer is borrowed: this node owns the
// reference and drops it at the next successful rebuild or on destruction. Without an object it
// returns null and leaves an earlier Spawn in place.
Spawn* ActionNode::refreshActionProperty()
{
    if (_object == nullptr) {
        return nullptr;
    }
    lyra::Vector<FiniteTimeAction*> spawnArray;
    for (auto& list : _frameArray) {
        if (list.empty()) {
            continue;
        }
        lyra::Vector<FiniteTimeAction*> sequenceArray;
        // Each step joins two neighbours, so the first frame only supplies a starting index.
        // Frames at 0, 5 and 15 with a unit time of 0.1 give steps of 0.5 and 1 second.
        for (ssize_t i = 1; i < list.size(); ++i) {
            ActionFrame* source = list.at(i - 1);
            ActionFrame* frame = list.at(i);
            const float duration = (frame->getFrameIndex() - source->getFrameIndex()) * getUnitTime();
            if (ActionInterval* action = frame->getAction(duration)) {
                sequenceArray.pushBack(action);
            }
        }
        // The steps of one property run one after another; the Spawn below runs the properties
        // side by side.
        if (Sequence* sequence = Sequence::create(sequenceArray)) {
            spawnArray.pushBack(sequence);
        }
    }
    Spawn* spawn = Spawn::create(spawnArray);
    if (spawn) {
        // Retained so that it outlives the autorelease pool and stays ready for repeated plays.
        spawn->retain();
    }
    LY_SAFE_RELEASE(_actionSpawn);
    _actionSpawn = spawn;
    return _actionSpawn;
}

// Plays the Spawn of the last refresh from its start, without rebuilding it. Each call wraps it in
// a new Sequence.
void ActionNode::playAction()
{
    if (_object == nullptr || _actionSpawn == nullptr) {
        return;
    }
    Sequence* sequence = Sequence::create(_actionSpawn, nullptr);
    if (sequence) {
        sequence->retain();
    }
    if (_action) {
        if (Node* node = getActionNode()) {
            // The previous run is stopped first, so two runs never drive the node together, and
            // before its release, while the pointer is still good.
            node->stopAction(_action);
        }
        _action->release();
    }
    _action = sequence;
    runAction();
}

void ActionNode::runAction()
{
    Node* node = getActionNode();
    if (node && _action) {
        node->runAction(_action);
    }
}

// _action is kept after stopping: isActionDoneOnce still asks it, and the next playAction or the
// destructor releases it.
void ActionNode::stopAction()
{
    Node* node = getActionNode();
    if (node && _action) {
        node->stopAction(_action);
    }
}

// Looks only at the front of each list, which is the earliest frame thanks to the rising order.
// Without any frames the result is 0, not the starting value.
int ActionNode::getFirstFrameIndex()
{
    int frameIndex = 99999;
    bool found = false;
    for (auto& list : _frameArray) {
        if (list.empty()) {
            continue;
        }
        found = true;
        frameIndex = std::min(frameIndex, list.at(0)->getFrameIndex());
    }
    return found ? frameIndex : 0;
}

// The counterpart of getFirstFrameIndex: the back of each list is its latest frame, and 0 again
// means no frames.
int ActionNode::getLastFrameIndex()
{
    int frameIndex = -1;
    bool found = false;
    for (auto& list : _frameArray) {
        if (list.empty()) {
            continue;
        }
        found = true;
        frameIndex = std::max(frameIndex, list.back()->getFrameIndex());
    }
    return found ? frameIndex : 0;
}

// Puts the node into its state at fTime seconds without running an action. Each list is treated on
// its own: before its first frame that frame is shown, between two frames the state is
// interpolated, and past its last frame nothing is applied.
bool ActionNode::updateActionToTimeLine(float fTime)
{
    bool found = false;
    const float unitTime = getUnitTime();
    for (auto& list : _frameArray) {
        if (list.empty()) {
            continue;
        }
        for (ssize_t j = 0; j < list.size(); ++j) {
            ActionFrame* frame = list.at(j);
            if (frame->getFrameIndex() * unitTime == fTime) {
                // Progress 1 takes the step straight to its end, so the duration passed here has
                // no bearing on the result.
                easingToFrame(1.0f, 1.0f, nullptr, frame);
                found = true;
                break;
            }
            if (frame->getFrameIndex() * unitTime > fTime) {
                if (j == 0) {
                    easingToFrame(1.0f, 1.0f, nullptr, frame);
                    found = false;
                } else {
                    // With frames at 10 and 20, a unit time of 0.1 and fTime 1.5, the duration is
                    // 1 second and the delay 0.5, so the step is applied at progress 0.5. A linear
                    // rotation from 30 to 90 degrees then shows 30 + 60 * 0.5 = 60.
                    ActionFrame* source = list.at(j - 1);
                    const float duration = (frame->getFrameIndex() - source->getFrameIndex()) * unitTime;
                    const float delayTime = fTime - source->getFrameIndex() * unitTime;
                    // The node must stand at the source frame before the step begins, because the
                    // step takes its start from the node. Without this, the result would depend on
                    // what was shown before.
                    easingToFrame(duration, 1.0f, nullptr, source);
                    // Two frames at one index leave no span to interpolate over.
                    easingToFrame(duration, duration > 0.0f ? delayTime / duration : 1.0f, source, frame);
                    found = true;
                }
                // The list is in rising order, so the later frames have no part in this moment.
                break;
            }
        }
    }
    return found;
}

// delayTime is the progress through the step, from 0 at its start to 1 at its end, not seconds. A
// null srcFrame makes a rotation absolute; other frames ignore the source.
void ActionNode::easingToFrame(float duration, float delayTime, ActionFrame* srcFrame, ActionFrame* destFrame)
{
    ActionInterval* action = destFrame->getAction(duration, srcFrame);
    Node* node = getActionNode();
    if (action == nullptr || node == nullptr) {
        return;
    }
    // Keeps the step alive while it is applied: nothing else holds it.
    action->retain();
    // Starting records the node's current state as the step's beginning, so it has to come before
    // update.
    action->startWithTarget(node);
    action->update(delayTime);
    action->release();
}

// Also true when nothing has been played yet, so a node without an action does not hold up a
// caller waiting for the end.
bool ActionNode::isActionDoneOnce()
{
    return _action == nullptr || _action->isDone();
}

} // namespace lystudio
