/*
 * Plays the sequences of a builder document on its node tree. Timelines, base values and objects
 * are filed per node first; a run then stops the nodes' actions, puts each filed property at its
 * first keyframe or base value and starts a chain of actions for those with further keyframes. An
 * action on the root waits for the sequence's length and calls sequenceCompleted, which starts a
 * chained sequence, if there is one, and then tells the delegate. Filed nodes are retained, except
 * the root, and references that would close a ring are refused. The root must be set before a run,
 * which otherwise does nothing.
 */
#include "editor-support/builder/LYBAnimationManager.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteFrame.h"
#include "actions/ActionComposite.h"
#include "actions/ActionEase.h"
#include "actions/ActionProperty.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/RefHolding.h"
#include "editor-support/builder/LYBActions.h"
#include "editor-support/builder/NodeLoader.h"

namespace lyra::lybuilder {

namespace {

constexpr const char* kHoldsItself = "An animation manager cannot hold itself or an object that holds it";

// A reference held by an action's function for as long as the function lives.
template <class T> std::shared_ptr<T> retained(T* ref)
{
    // One retain is taken here and one release follows when the last copy of the pointer goes. A
    // std::function copies what it captures, so a raw pointer would need a retain for every copy.
    ref->retain();
    return std::shared_ptr<T>(ref, [](T* held) { held->release(); });
}

// Reads the first two elements and ignores further ones, such as the type at the end of a base
// value. When it returns false, x and y are left as they were, so callers use them only on true.
bool pairOf(const Value& value, float& x, float& y)
{
    if (value.getType() != Value::Type::VECTOR || value.asValueVector().size() < 2) {
        return false;
    }
    x = value.asValueVector()[0].asFloat();
    y = value.asValueVector()[1].asFloat();
    return true;
}

// The third element of a [x, y, type] base value, 0 when there is none.
int typeOf(const Value* baseValue)
{
    // Null, a value that is not a vector and a plain pair are all accepted: [10, 20, 4] gives 4
    // and [10, 20] gives 0.
    if (baseValue == nullptr || baseValue->getType() != Value::Type::VECTOR ||
        baseValue->asValueVector().size() < 3) {
        return 0;
    }
    return baseValue->asValueVector()[2].asInt();
}

// A channel missing from the map counts as 0, so a map holding only r = 255 gives pure red. For
// anything but a map the result is false and colour stays unchanged.
bool colourOf(const Value& value, Color3B& colour)
{
    if (value.getType() != Value::Type::MAP) {
        return false;
    }
    const ValueMap& map = value.asValueMap();
    auto byte = [&map](const char* key) -> uint8_t {
        auto found = map.find(key);
        return found == map.end() ? 0 : found->second.asByte();
    };
    colour = Color3B(byte("r"), byte("g"), byte("b"));
    return true;
}

} // namespace

LYBAnimationManager::LYBAnimationManager()
{
    // Once, with the first manager: sequences, channels and keyframes are made for one.
    static const bool heldObjectsKnown = (addHeldObjectsReader(appendHeldObjects), true);
    (void)heldObjectsKnown;
    init();
}

// Lists the objects a holder keeps references to, so that the ring check can follow them from one
// object to the next. It has to match the retains made in this class: a reference taken but not
// listed here could close a ring unnoticed. Entries may be null, since an object or the running
// sequence can be unset. The root is not listed as such because it is not retained.
void LYBAnimationManager::appendHeldObjects(const Ref* holder, std::vector<const Ref*>& held)
{
    if (const auto* keyframe = dynamic_cast<const LYBKeyframe*>(holder)) {
        held.push_back(keyframe->getObject());
    } else if (const auto* property = dynamic_cast<const LYBSequenceProperty*>(holder)) {
        held.insert(held.end(), property->getKeyframes().begin(), property->getKeyframes().end());
    } else if (const auto* sequence = dynamic_cast<const LYBSequence*>(holder)) {
        held.push_back(sequence->getCallbackChannel());
        held.push_back(sequence->getSoundChannel());
    } else if (const auto* manager = dynamic_cast<const LYBAnimationManager*>(holder)) {
        held.insert(held.end(), manager->_sequences.begin(), manager->_sequences.end());
        held.insert(held.end(), manager->_keptNodes.begin(), manager->_keptNodes.end());
        for (const auto& entry : manager->_objects) {
            for (const auto& named : entry.second) {
                held.push_back(named.second);
            }
        }
        for (const auto* list : {&manager->_documentOutletNodes, &manager->_documentCallbackNodes}) {
            for (const ListedNode& listed : *list) {
                // Entries made for the root carry no reference, and listing them would report a
                // hold that does not exist.
                if (listed.retained) {
                    held.push_back(listed.node);
                }
            }
        }
        for (const auto& named : manager->_keyframeCallFuncs) {
            held.push_back(named.second);
        }
        held.push_back(manager->_runningSequence);
        // A delegate is held only when it is a Ref; for any other the cast gives null.
        held.push_back(dynamic_cast<const Ref*>(manager->_delegate));
    }
}

// True when a reference from this manager to obj would not close a ring. It has to be asked before
// the retain, not after it.
bool LYBAnimationManager::mayHold(const Ref* obj) const
{
    return !refusesRing(this, obj, kHoldsItself);
}

bool LYBAnimationManager::mayKeepNode(Node* node) const
{
    // The root passes because keepNode never retains it, and a node already kept was checked when
    // it was first taken. The ring check is therefore left for nodes that are new here.
    return node == _rootNode || _keptNodes.count(node) != 0 || mayHold(node);
}

LYBAnimationManager::~LYBAnimationManager()
{
    // The root's actions are not stopped here: every action of a run that calls back into
    // this manager holds it, so none is left to stop, and a manager outliving its root (held
    // by the reader, or by a stopped completion still in the autorelease pool) would reach a
    // freed node.
    _rootNode = nullptr;
    // With null the setter takes no new reference and only gives up the one held on the old
    // delegate.
    setDelegate(nullptr);
    for (auto* list : {&_documentOutletNodes, &_documentCallbackNodes}) {
        // The list is moved out and emptied before the first release, so a destructor that reaches
        // this manager finds an empty list and not one that is being walked.
        std::vector<ListedNode> listed = std::move(*list);
        list->clear();
        for (const ListedNode& entry : listed) {
            if (entry.retained) {
                entry.node->release();
            }
        }
    }
    if (_runningSequence != nullptr) {
        _runningSequence->release();
        _runningSequence = nullptr;
    }
    forgetNodes();
}

// Drops what ties the manager to its nodes: the root, timelines, base values, objects and kept
// nodes. The sequences, the delegate, the running sequence and the retained document entries stay.
void LYBAnimationManager::forgetNodes()
{
    _rootNode = nullptr;
    // The root may be gone: its unretained entries go with it.
    for (auto* list : {&_documentOutletNodes, &_documentCallbackNodes}) {
        list->erase(std::remove_if(list->begin(), list->end(), [](const ListedNode& entry) { return !entry.retained; }),
                    list->end());
    }
    _nodeSequences.clear();
    _timelineOrder.clear();
    _baseValues.clear();
    // Taken out first: a release may run destructors that reach this manager.
    auto objects = std::move(_objects);
    // A moved-from container is valid, but its contents are not specified in general, so the clear
    // makes sure that it is empty.
    _objects.clear();
    auto kept = std::move(_keptNodes);
    _keptNodes.clear();
    // In the maps' order, which no script sees: what goes here (nodes taken out of the
    // document, sprite frames) calls no script handler as it goes.
    for (auto& entry : objects) {
        for (auto& named : entry.second) {
            if (named.second != nullptr) {
                named.second->release();
            }
        }
    }
    for (Node* node : kept) {
        node->release();
    }
}

// Takes one reference per node however often the node is filed, because insert reports true only
// the first time. The ring check is not made here, so callers ask mayKeepNode beforehand.
void LYBAnimationManager::keepNode(Node* node)
{
    if (node != nullptr && node != _rootNode && _keptNodes.insert(node).second) {
        node->retain();
    }
}

void LYBAnimationManager::setRootNode(Node* rootNode)
{
    _rootNode = rootNode;
    // The root holds this manager: holding the root back would keep both alive forever.
    auto kept = _keptNodes.find(rootNode);
    if (kept != _keptNodes.end()) {
        // The entry goes before the reference does, so the set does not name a node that the
        // release may have destroyed.
        _keptNodes.erase(kept);
        rootNode->release();
    }
}

// All or nothing: every sequence is checked before the assignment, so a single refused one leaves
// the earlier list in place.
void LYBAnimationManager::setSequences(const Vector<LYBSequence*>& sequences)
{
    for (LYBSequence* sequence : sequences) {
        if (!mayHold(sequence)) {
            return;
        }
    }
    _sequences = sequences;
}

// A delegate that is a Ref is retained; any other has to be unset before it is destroyed. The new
// one is retained before the old one is released, so setting the same delegate again cannot
// destroy it in between. A refused delegate leaves the old one in place.
void LYBAnimationManager::setDelegate(LYBAnimationManagerDelegate* delegate)
{
    if (auto* ref = dynamic_cast<Ref*>(delegate)) {
        if (!mayHold(ref)) {
            return;
        }
        ref->retain();
    }
    LYBAnimationManagerDelegate* old = _delegate;
    _delegate = delegate;
    if (auto* ref = dynamic_cast<Ref*>(old)) {
        ref->release();
    }
}

const char* LYBAnimationManager::getRunningSequenceName() const
{
    // Null when no sequence is running, so callers must test the result before using it as text.
    return _runningSequence != nullptr ? _runningSequence->getName() : nullptr;
}

void LYBAnimationManager::listNode(std::vector<ListedNode>& list, Node* node)
{
    if (node == nullptr || !mayKeepNode(node)) {
        return;
    }
    // Whether a reference was taken is stored with the entry and not worked out at release time,
    // because the root can change in between and the destructor clears it before it walks the
    // lists.
    const bool retained = node != _rootNode;
    if (retained) {
        node->retain();
    }
    list.push_back({node, retained});
}

Vector<Node*> LYBAnimationManager::nodesOf(const std::vector<ListedNode>& list)
{
    Vector<Node*> nodes;
    for (const ListedNode& listed : list) {
        nodes.pushBack(listed.node);
    }
    return nodes;
}

void LYBAnimationManager::addDocumentOutletNode(Node* node)
{
    listNode(_documentOutletNodes, node);
}

void LYBAnimationManager::addDocumentCallbackNode(Node* node)
{
    listNode(_documentCallbackNodes, node);
}

Size LYBAnimationManager::getContainerSize(Node* node) const
{
    // Callers pass a node's parent, so null means a node without one, which is then measured
    // against the root container's size.
    return node != nullptr ? node->getContentSize() : _rootContainerSize;
}

// Files a node's timelines, keyed by sequence id. A second table for the same node replaces the
// first as a whole, but the node keeps its place in the starting order.
void LYBAnimationManager::addNode(Node* node, const SequenceTable& table)
{
    if (node == nullptr || !mayKeepNode(node)) {
        return;
    }
    keepNode(node);
    // The order list and the table map must name the same nodes. The test comes before the
    // assignment below, because operator[] creates the entry and the count would no longer be 0.
    if (_nodeSequences.count(node) == 0) {
        _timelineOrder.push_back(node);
    }
    _nodeSequences[node] = table;
}

// The stored value is what a run returns the property to when its sequence does not animate it.
// For position and scale its third element also decides how keyframe values are read, so it
// matters to animated properties as well.
void LYBAnimationManager::setBaseValue(const Value& value, Node* node, const std::string& propName)
{
    if (node == nullptr || !mayKeepNode(node)) {
        return;
    }
    keepNode(node);
    _baseValues[node][propName] = value;
}

void LYBAnimationManager::setObject(Ref* obj, Node* node, const std::string& propName)
{
    if (node == nullptr || !mayKeepNode(node) || !mayHold(obj)) {
        return;
    }
    keepNode(node);
    // The new object is retained before the old one is released, so filing the same object again
    // cannot free it. Null is accepted and empties the slot.
    if (obj != nullptr) {
        obj->retain();
    }
    Ref*& slot = _objects[node][propName];
    Ref* old = slot;
    slot = obj;
    if (old != nullptr) {
        old->release();
    }
}

// Null both when nothing was filed and when null was filed. The caller gets no reference of its
// own.
Ref* LYBAnimationManager::getObject(Node* node, const std::string& propName) const
{
    auto found = _objects.find(node);
    if (found == _objects.end()) {
        return nullptr;
    }
    auto named = found->second.find(propName);
    return named == found->second.end() ? nullptr : named->second;
}

// The pointer leads into the stored map, so it holds only until that entry is moved or forgotten.
const Value* LYBAnimationManager::baseValue(Node* node, const std::string& propName) const
{
    auto found = _baseValues.find(node);
    if (found == _baseValues.end()) {
        return nullptr;
    }
    auto named = found->second.find(propName);
    return named == found->second.end() ? nullptr : &named->second;
}

// Gives -1 for a null or unknown name. If two sequences share a name, the first in the list wins.
int LYBAnimationManager::getSequenceId(const char* sequenceName) const
{
    if (sequenceName == nullptr) {
        return -1;
    }
    for (LYBSequence* sequence : _sequences) {
        if (std::strcmp(sequence->getName(), sequenceName) == 0) {
            return sequence->getSequenceId();
        }
    }
    return -1;
}

// The result is borrowed from the list, which is why a run guards it before it stops any actions.
LYBSequence* LYBAnimationManager::getSequence(int sequenceId) const
{
    for (LYBSequence* sequence : _sequences) {
        if (sequence->getSequenceId() == sequenceId) {
            return sequence;
        }
    }
    return nullptr;
}

float LYBAnimationManager::getSequenceDuration(const char* sequenceName) const
{
    const int id = getSequenceId(sequenceName);
    LYBSequence* sequence = id != -1 ? getSequence(id) : nullptr;
    // An unknown name gives 0, which cannot be told from a sequence of zero length.
    return sequence != nullptr ? sequence->getDuration() : 0.0f;
}

// Hands base values, objects and timelines over from one node to the other. Each kind is treated
// on its own: if fromNode has it, it replaces as a whole what toNode had, and otherwise toNode
// keeps its own. A fromNode with base values alone thus leaves toNode's timelines untouched.
void LYBAnimationManager::moveAnimationsFromNode(Node* fromNode, Node* toNode)
{
    if (fromNode == nullptr || toNode == nullptr || fromNode == toNode || !mayKeepNode(toNode)) {
        return;
    }
    auto values = _baseValues.find(fromNode);
    if (values != _baseValues.end()) {
        keepNode(toNode);
        _baseValues[toNode] = std::move(values->second);
        // Erased by key and not through the iterator: adding toNode to a hash map may rehash it,
        // which invalidates iterators, although references to the elements stay valid.
        _baseValues.erase(fromNode);
    }
    auto objects = _objects.find(fromNode);
    if (objects != _objects.end()) {
        keepNode(toNode);
        // The objects change nodes together with their references, so no retain is needed for
        // them. Those toNode had are released last, when the map is already in its final state.
        auto moved = std::move(objects->second);
        _objects.erase(fromNode);
        auto old = std::move(_objects[toNode]);
        _objects[toNode] = std::move(moved);
        for (auto& named : old) {
            if (named.second != nullptr) {
                named.second->release();
            }
        }
    }
    auto table = _nodeSequences.find(fromNode);
    if (table != _nodeSequences.end()) {
        keepNode(toNode);
        // The moved timeline keeps the place of the one it came from; one toNode had goes.
        if (_nodeSequences.count(toNode) != 0) {
            // Left in place, this entry would make toNode stand twice in the order, and a run
            // would go through it twice.
            _timelineOrder.erase(std::find(_timelineOrder.begin(), _timelineOrder.end(), toNode));
        }
        *std::find(_timelineOrder.begin(), _timelineOrder.end(), fromNode) = toNode;
        _nodeSequences[toNode] = std::move(table->second);
        _nodeSequences.erase(fromNode);
    }
}

// The name must have the form that actionForCallbackChannel looks up, the target number, a colon
// and the selector name, such as "1:onHit".
void LYBAnimationManager::setCallFunc(CallFunc* callFunc, const std::string& callbackNamed)
{
    if (callFunc == nullptr || !mayHold(callFunc)) {
        return;
    }
    _keyframeCallFuncs.insert(callbackNamed, callFunc);
}

// Actions

ActionInterval* LYBAnimationManager::getAction(LYBKeyframe* keyframe0, LYBKeyframe* keyframe1,
                                               const std::string& propName, Node* node)
{
    // Builds the action that brings a property to keyframe1's value. Keyframes at 1.0 and 1.5 give
    // a duration of 0.5; without keyframe0 the time of keyframe1 is itself the duration, which
    // setAnimatedProperty uses for its tween. The result is null for an unknown property or a
    // value of the wrong shape, so callers must test it.
    const float duration = keyframe0 != nullptr ? keyframe1->getTime() - keyframe0->getTime() : keyframe1->getTime();
    const Value& value = keyframe1->getValue();
    float x = 0.0f;
    float y = 0.0f;
    if (propName == "rotationX") {
        return LYBRotateXTo::create(duration, value.asFloat());
    }
    if (propName == "rotationY") {
        return LYBRotateYTo::create(duration, value.asFloat());
    }
    if (propName == "rotation") {
        return LYBRotateTo::create(duration, value.asFloat());
    }
    if (propName == "opacity") {
        return FadeTo::create(duration, value.asByte());
    }
    if (propName == "color") {
        Color3B colour;
        if (colourOf(value, colour)) {
            return TintTo::create(duration, colour.r, colour.g, colour.b);
        }
    } else if (propName == "visible") {
        FiniteTimeAction* change = value.asBool() ? static_cast<FiniteTimeAction*>(Show::create())
                                                  : static_cast<FiniteTimeAction*>(Hide::create());
        // The delay comes first, so visibility switches when the segment ends, at keyframe1's
        // time. The Sequence type of the result is also what getEaseAction recognises.
        return Sequence::createWithTwoActions(DelayTime::create(duration), change);
    } else if (propName == "displayFrame") {
        // The cast gives null for a missing object or one that is not a sprite frame, and the
        // action accepts null.
        auto* frame = dynamic_cast<SpriteFrame*>(keyframe1->getObject());
        return Sequence::createWithTwoActions(DelayTime::create(duration), LYBSetSpriteFrame::create(frame));
    } else if (propName == "position") {
        if (pairOf(value, x, y)) {
            // The type is taken from the node's base value, as only the first two elements of the
            // keyframe are used. With a base value of [0, 0, 1] a keyframe of [50, 20] is read as
            // (50, 20) of type 1.
            const auto type = static_cast<LYBReader::PositionType>(typeOf(baseValue(node, propName)));
            const Vec2 position =
                getAbsolutePosition(Vec2(x, y), type, getContainerSize(node->getParent()), propName);
            return MoveTo::create(duration, position);
        }
    } else if (propName == "scale") {
        if (pairOf(value, x, y)) {
            // Scale keyframes are adjusted for this one type: at a resolution scale of 2, [1, 1.5]
            // becomes 2 by 3.
            if (typeOf(baseValue(node, propName)) == static_cast<int>(LYBReader::ScaleType::MULTIPLY_RESOLUTION)) {
                x *= LYBReader::getResolutionScale();
                y *= LYBReader::getResolutionScale();
            }
            return ScaleTo::create(duration, x, y);
        }
    } else if (propName == "skew") {
        if (pairOf(value, x, y)) {
            return SkewTo::create(duration, x, y);
        }
    } else {
        log("LYBReader: Failed to create animation for property: %s", propName.c_str());
    }
    return nullptr;
}

ActionInterval* LYBAnimationManager::getEaseAction(ActionInterval* action, LYBKeyframe::EasingType easingType,
                                                   float easingOpt)
{
    // A Sequence from getAction is a delay followed by a switch. Easing would bend its time and
    // move the moment of the switch, so it is returned as it is.
    if (action == nullptr || dynamic_cast<Sequence*>(action) != nullptr) {
        return action;
    }
    using E = LYBKeyframe::EasingType;
    // The option is passed on for the cubic and elastic kinds; the others take the action alone.
    switch (easingType) {
    case E::LINEAR:
        return action;
    case E::INSTANT:
        return LYBEaseInstant::create(action);
    case E::CUBIC_IN:
        return EaseIn::create(action, easingOpt);
    case E::CUBIC_OUT:
        return EaseOut::create(action, easingOpt);
    case E::CUBIC_INOUT:
        return EaseInOut::create(action, easingOpt);
    case E::ELASTIC_IN:
        return EaseElasticIn::create(action, easingOpt);
    case E::ELASTIC_OUT:
        return EaseElasticOut::create(action, easingOpt);
    case E::ELASTIC_INOUT:
        return EaseElasticInOut::create(action, easingOpt);
    case E::BOUNCE_IN:
        return EaseBounceIn::create(action);
    case E::BOUNCE_OUT:
        return EaseBounceOut::create(action);
    case E::BOUNCE_INOUT:
        return EaseBounceInOut::create(action);
    case E::BACK_IN:
        return EaseBackIn::create(action);
    case E::BACK_OUT:
        return EaseBackOut::create(action);
    case E::BACK_INOUT:
        return EaseBackInOut::create(action);
    }
    // A number that matches none of the cases ends here, and the segment then plays linear instead
    // of being dropped.
    log("LYBReader: Unkown easing type %d", static_cast<int>(easingType));
    return action;
}

// Brings one property to a value, at once or over tweenDuration. The object is read for
// displayFrame and the value for the other properties. Position and scale look up their type in
// the node's base values, and without one they use type 0.
void LYBAnimationManager::setAnimatedProperty(const std::string& propName, Node* node, const Value& value, Ref* obj,
                                              float tweenDuration)
{
    if (node == nullptr) {
        return;
    }
    if (tweenDuration > 0.0f) {
        // A temporary keyframe whose time is the tween's length lets getAction do the work. No
        // easing is applied. For visible and displayFrame the switch comes after the whole
        // tweenDuration, not at its start.
        auto* keyframe = new LYBKeyframe();
        keyframe->autorelease();
        keyframe->setObject(obj);
        keyframe->setValue(value);
        keyframe->setTime(tweenDuration);
        keyframe->setEasingType(LYBKeyframe::EasingType::LINEAR);
        if (ActionInterval* action = getAction(nullptr, keyframe, propName, node)) {
            node->runAction(action);
        }
        return;
    }

    float x = 0.0f;
    float y = 0.0f;
    if (propName == "position") {
        if (pairOf(value, x, y)) {
            // The same type lookup as in getAction, so a position set at once and one reached by a
            // tween land on the same point.
            const auto type = static_cast<LYBReader::PositionType>(typeOf(baseValue(node, propName)));
            node->setPosition(getAbsolutePosition(Vec2(x, y), type, getContainerSize(node->getParent()), propName));
        }
    } else if (propName == "scale") {
        if (pairOf(value, x, y)) {
            setRelativeScale(node, x, y, static_cast<LYBReader::ScaleType>(typeOf(baseValue(node, propName))),
                             propName);
        }
    } else if (propName == "skew") {
        if (pairOf(value, x, y)) {
            node->setSkewX(x);
            node->setSkewY(y);
        }
    } else if (propName == "rotation") {
        node->setRotation(value.asFloat());
    } else if (propName == "rotationX") {
        node->setRotationSkewX(value.asFloat());
    } else if (propName == "rotationY") {
        node->setRotationSkewY(value.asFloat());
    } else if (propName == "opacity") {
        node->setOpacity(value.asByte());
    } else if (propName == "displayFrame") {
        // A frame that could not be found leaves the sprite's frame as it is.
        auto* sprite = dynamic_cast<Sprite*>(node);
        auto* frame = dynamic_cast<SpriteFrame*>(obj);
        if (sprite != nullptr && frame != nullptr) {
            sprite->setSpriteFrame(frame);
        }
    } else if (propName == "color") {
        Color3B colour;
        if (colourOf(value, colour)) {
            node->setColor(colour);
        }
    } else if (propName == "visible") {
        node->setVisible(value.asBool());
    } else {
        log("unsupported property name is %s", propName.c_str());
        LYASSERT(false, "unsupported property now");
    }
}

void LYBAnimationManager::setFirstFrame(Node* node, LYBSequenceProperty* seqProp, float tweenDuration)
{
    auto& keyframes = seqProp->getKeyframes();
    // The first keyframe counts from the start of the run, even if its time is later: with
    // keyframes at 0.5 and 1.0 the node takes the value of the first one already at 0. Without
    // keyframes the base value and the filed object are used.
    if (!keyframes.empty()) {
        LYBKeyframe* first = keyframes.at(0);
        setAnimatedProperty(seqProp->getName(), node, first->getValue(), first->getObject(), tweenDuration);
        return;
    }
    const Value* value = baseValue(node, seqProp->getName());
    if (value == nullptr) {
        LYASSERT(false, "No baseValue found for property");
        return;
    }
    setAnimatedProperty(seqProp->getName(), node, *value, getObject(node, seqProp->getName()), tweenDuration);
}

void LYBAnimationManager::runAction(Node* node, LYBSequenceProperty* seqProp, float tweenDuration)
{
    auto& keyframes = seqProp->getKeyframes();
    const ssize_t count = keyframes.size();
    // A single keyframe needs no action, as setFirstFrame has already applied it. This method
    // therefore relies on being called after setFirstFrame.
    if (count < 2) {
        return;
    }
    Vector<FiniteTimeAction*> actions;
    // The chain waits for the tween into the first frame and for the first keyframe's own time:
    // 0.5 with a tween of 0.2 gives 0.7, so the segments run 0.2 later than their keyframe times.
    const float delay = keyframes.at(0)->getTime() + tweenDuration;
    if (delay > 0.0f) {
        actions.pushBack(DelayTime::create(delay));
    }
    for (ssize_t i = 0; i + 1 < count; ++i) {
        LYBKeyframe* from = keyframes.at(i);
        LYBKeyframe* to = keyframes.at(i + 1);
        if (ActionInterval* action = getAction(from, to, seqProp->getName(), node)) {
            // The easing belongs to the keyframe that opens the segment; that of the last keyframe
            // is not used.
            if (ActionInterval* eased = getEaseAction(action, from->getEasingType(), from->getEasingOpt())) {
                actions.pushBack(eased);
            }
        }
    }
    if (!actions.empty()) {
        // Within one property the segments follow each other in a single chain. Each property has
        // a chain of its own, so different properties move side by side.
        node->runAction(Sequence::create(actions));
    }
}

// Turns the channel's keyframes into one chain of delays and calls for the root to run. The result
// is null for a missing channel or when there is nothing to add, so the caller must test it.
Sequence* LYBAnimationManager::actionForCallbackChannel(LYBSequenceProperty* channel)
{
    if (channel == nullptr) {
        return nullptr;
    }
    float lastKeyframeTime = 0.0f;
    Vector<FiniteTimeAction*> actions;
    for (LYBKeyframe* keyframe : channel->getKeyframes()) {
        // Delays are the gaps between neighbours: keyframes at 0.5, 0.5 and 1.25 give 0.5, no
        // delay and 0.75. Keyframes must be in order of time, as a negative gap adds no delay.
        const float timeSinceLastKeyframe = keyframe->getTime() - lastKeyframeTime;
        lastKeyframeTime = keyframe->getTime();
        if (timeSinceLastKeyframe > 0.0f) {
            // Added before the value is looked at, so a keyframe that is skipped below still
            // leaves the later ones at their own times.
            actions.pushBack(DelayTime::create(timeSinceLastKeyframe));
        }
        const Value& value = keyframe->getValue();
        if (value.getType() != Value::Type::VECTOR || value.asValueVector().size() < 2) {
            continue;
        }
        const std::string selectorName = value.asValueVector()[0].asString();
        const int selectorTarget = value.asValueVector()[1].asInt();

        if (_jsControlled) {
            // Under script control the callback is found by target number and name, in the form
            // given to setCallFunc. A keyframe with no callback filed is skipped.
            const std::string key = std::to_string(selectorTarget) + ":" + selectorName;
            if (CallFunc* callback = _keyframeCallFuncs.at(key)) {
                // An action object carries the state of its run, so each use gets a copy. The
                // filed one stays ready for other keyframes and later runs.
                actions.pushBack(callback->clone());
            }
            continue;
        }
        // Any other target number leaves this null, and the resolver test below then skips the
        // keyframe.
        Ref* target = nullptr;
        if (selectorTarget == static_cast<int>(LYBReader::TargetType::DOCUMENT_ROOT)) {
            target = _rootNode;
        } else if (selectorTarget == static_cast<int>(LYBReader::TargetType::OWNER)) {
            target = _owner;
        }
        auto* resolver = dynamic_cast<LYBSelectorResolver*>(target);
        if (resolver == nullptr || selectorName.empty()) {
            continue;
        }
        const SEL_CallFuncN selector = resolver->resolveCallFuncSelector(target, selectorName.c_str());
        if (selector == nullptr) {
            continue;
        }
        // The call comes after this method has returned, possibly much later, so the function
        // holds its target until the chain is released.
        auto keep = retained(target);
        actions.pushBack(CallFuncN::create([keep, selector](Node* node) { (keep.get()->*selector)(node); }));
    }
    return actions.empty() ? nullptr : Sequence::create(actions);
}

// Uses the same gaps between keyframes as the callback channel, and gives null in the same cases.
Sequence* LYBAnimationManager::actionForSoundChannel(LYBSequenceProperty* channel)
{
    if (channel == nullptr) {
        return nullptr;
    }
    float lastKeyframeTime = 0.0f;
    Vector<FiniteTimeAction*> actions;
    for (LYBKeyframe* keyframe : channel->getKeyframes()) {
        const float timeSinceLastKeyframe = keyframe->getTime() - lastKeyframeTime;
        lastKeyframeTime = keyframe->getTime();
        if (timeSinceLastKeyframe > 0.0f) {
            actions.pushBack(DelayTime::create(timeSinceLastKeyframe));
        }
        const Value& value = keyframe->getValue();
        // A sound needs four elements, the file and then pitch, pan and gain, as in ["hit.mp3", 1,
        // 0, 1]. A shorter value is skipped, but its delay has already been added.
        if (value.getType() != Value::Type::VECTOR || value.asValueVector().size() < 4) {
            continue;
        }
        const ValueVector& sound = value.asValueVector();
        actions.pushBack(LYBSoundEffect::actionWithSoundFile(sound[0].asString(), sound[1].asFloat(),
                                                             sound[2].asFloat(), sound[3].asFloat()));
    }
    return actions.empty() ? nullptr : Sequence::create(actions);
}

// Runs

void LYBAnimationManager::runAnimationsForSequenceIdTweenDuration(int sequenceId, float tweenDuration)
{
    // The id -1 is what getSequenceId gives for an unknown name, so such a request stops here and
    // leaves the current run untouched.
    LYBSequence* seq = sequenceId != -1 ? getSequence(sequenceId) : nullptr;
    if (seq == nullptr) {
        LYASSERT(false, "Sequence id couldn't be found");
        return;
    }
    if (_rootNode == nullptr) {
        return;
    }
    // Stopping actions releases functions that may hold the last references.
    RefGuard keepSelf(this);
    RefGuard keepSequence(seq);
    RefGuard keepRoot(_rootNode);
    // This also ends a run still in progress: its completion action is stopped with the rest, so
    // sequenceCompleted is not called for it and the delegate is not told.
    _rootNode->stopAllActions();

    // In the document's order: the order the actions start is the order the action manager
    // steps and lists them. Copied: a setter below may run code that files or moves timelines.
    const std::vector<Node*> nodes = _timelineOrder;
    for (Node* node : nodes) {
        // Looked up before the node is touched: code run by an earlier setter may have moved or
        // forgotten this timeline, and the copied pointer may then lead to a node that is gone.
        auto table = _nodeSequences.find(node);
        if (table == _nodeSequences.end()) {
            continue;
        }
        if (node != _rootNode && node->getParent() == nullptr) {
            // Taken out of the document: actions on a node outside the scene would hold it
            // (and the action manager it holds) for ever.
            continue;
        }
        RefGuard keepNode(node);
        // Stops whatever runs on the node, including actions that were not started by this
        // manager.
        node->stopAllActions();

        // Collects the properties that this sequence animates, so that the base values and objects
        // below do not overwrite their first frames.
        std::set<std::string> seqNodePropNames;
        auto seqNodeProps = table->second.find(sequenceId);
        if (seqNodeProps != table->second.end()) {
            // The loop walks a copy, because a setter may run code that changes or drops the
            // stored table.
            const Map<std::string, LYBSequenceProperty*> props = seqNodeProps->second;
            for (const auto& named : props) {
                seqNodePropNames.insert(named.first);
                // The first frame is set before the chain starts, since a segment takes its
                // starting state from the node when it begins.
                setFirstFrame(node, named.second, tweenDuration);
                runAction(node, named.second, tweenDuration);
            }
        }
        auto values = _baseValues.find(node);
        if (values != _baseValues.end()) {
            // Properties outside this sequence go back to their base values, because an earlier
            // sequence may have left them elsewhere. With a tweenDuration they glide there like
            // the others.
            const ValueMap baseValues = values->second;
            for (const auto& named : baseValues) {
                if (seqNodePropNames.count(named.first) == 0) {
                    setAnimatedProperty(named.first, node, named.second, nullptr, tweenDuration);
                }
            }
        }
        auto objects = _objects.find(node);
        if (objects != _objects.end()) {
            const auto baseObjects = objects->second;
            for (const auto& named : baseObjects) {
                if (seqNodePropNames.count(named.first) == 0) {
                    // An empty value is enough for displayFrame, which reads only the object.
                    setAnimatedProperty(named.first, node, Value(), named.second, tweenDuration);
                }
            }
        }
    }

    auto self = retained(this);
    // A sequence of 2.0 with a tween of 0.5 completes after 2.5. This and the channel actions are
    // started after the loop because the root may have a timeline too, and the loop's
    // stopAllActions would remove them.
    auto* completion = Sequence::createWithTwoActions(DelayTime::create(seq->getDuration() + tweenDuration),
                                                      CallFunc::create([self]() { self->sequenceCompleted(); }));
    _rootNode->runAction(completion);

    // The channels do not wait for tweenDuration: a keyframe at 1.0 fires 1.0 after the run
    // begins, whatever the tween.
    if (Sequence* action = actionForCallbackChannel(seq->getCallbackChannel())) {
        _rootNode->runAction(action);
    }
    if (Sequence* action = actionForSoundChannel(seq->getSoundChannel())) {
        _rootNode->runAction(action);
    }

    // The same sequence may already be the running one, so the new reference is taken before the
    // old one is given up. Until this point getRunningSequenceName still answers for the previous
    // run.
    seq->retain();
    if (_runningSequence != nullptr) {
        _runningSequence->release();
    }
    _runningSequence = seq;
}

void LYBAnimationManager::runAnimationsForSequenceNamedTweenDuration(const char* name, float tweenDuration)
{
    // A null or unknown name becomes -1, which the run answers with an assertion and no other
    // effect.
    runAnimationsForSequenceIdTweenDuration(getSequenceId(name), tweenDuration);
}

void LYBAnimationManager::runAnimationsForSequenceNamed(const char* name)
{
    runAnimationsForSequenceNamedTweenDuration(name, 0);
}

// Called by the completion action that a run puts on the root. The chained sequence is started
// before the delegate is told, so in its callback getRunningSequenceName already names the chained
// one, and a run the delegate starts there replaces it.
void LYBAnimationManager::sequenceCompleted()
{
    if (_runningSequence == nullptr) {
        return;
    }
    // Starting the chained sequence stops the root's actions, among them the one whose function
    // called this method and holds the manager.
    RefGuard keepSelf(this);
    // Copied because the release below may free the sequence and its name with it.
    const std::string runningSequenceName = _runningSequence->getName();
    const int nextSeqId = _runningSequence->getChainedSequenceId();
    _runningSequence->release();
    // Cleared before the chained run starts, which would otherwise release the finished sequence a
    // second time.
    _runningSequence = nullptr;

    _lastCompletedSequenceName = runningSequenceName;
    if (nextSeqId != -1) {
        // A sequence chained to its own id repeats in this way, with the delegate told after every
        // round.
        runAnimationsForSequenceIdTweenDuration(nextSeqId, 0);
    }
    if (_delegate != nullptr) {
        // The delegate may drop itself from this manager while it is told.
        auto* ref = dynamic_cast<Ref*>(_delegate);
        if (ref != nullptr) {
            ref->retain();
        }
        _delegate->animationSequenceCompleted(runningSequenceName.c_str());
        // Uses the pointer taken before the call, because the delegate may have replaced or
        // cleared the member by now.
        if (ref != nullptr) {
            ref->release();
        }
    }
}

} // namespace lyra::lybuilder
