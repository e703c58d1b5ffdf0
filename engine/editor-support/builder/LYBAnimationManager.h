// Plays the timelines of one builder document. The reader fills it with the document's
// sequences, the animated properties of each node per sequence and the base (non-animated)
// value of every animated property; after the read it is the user object of the document's
// root node. Running a sequence turns keyframes into engine actions, resets the properties
// the sequence does not animate, fires the callback and sound channels, and at the end
// records the completion, starts the chained sequence and tells the delegate.
//
// Ownership: the root node is not retained (it holds this manager as its user object); every
// other node the manager keeps timelines or base values for is retained, so a node a script
// removes from the tree is never reached through a freed pointer. The actions a run starts
// retain the manager, so a completion never calls into a freed manager; for the same reason
// the destructor leaves the root's actions alone. Anything else that holds this manager (a
// node other than the root, an object, a call) is refused, since keeping it would keep both.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "2d/Node.h"
#include "actions/ActionComposite.h"
#include "actions/ActionInstants.h"
#include "base/Map.h"
#include "base/Ref.h"
#include "base/Value.h"
#include "base/Vector.h"
#include "editor-support/builder/LYBKeyframe.h"
#include "editor-support/builder/LYBSequence.h"
#include "extensions/Control.h"

namespace lyra::lybuilder {

class LYBAnimationManagerDelegate
{
public:
    virtual ~LYBAnimationManagerDelegate() = default;
    virtual void animationSequenceCompleted(const char* name) = 0;
};

class LYBAnimationManager : public Ref
{
public:
    // Sequence id to the node's animated properties by name.
    using SequenceTable = std::unordered_map<int, Map<std::string, LYBSequenceProperty*>>;

    LYBAnimationManager();
    ~LYBAnimationManager() override;

    bool init() { return true; }

    Vector<LYBSequence*>& getSequences() { return _sequences; }
    void setSequences(const Vector<LYBSequence*>& sequences);
    int getAutoPlaySequenceId() const { return _autoPlaySequenceId; }
    void setAutoPlaySequenceId(int id) { _autoPlaySequenceId = id; }
    Node* getRootNode() const { return _rootNode; }
    void setRootNode(Node* rootNode);
    void setDelegate(LYBAnimationManagerDelegate* delegate);
    LYBAnimationManagerDelegate* getDelegate() const { return _delegate; }
    const std::string& getDocumentControllerName() const { return _documentControllerName; }
    void setDocumentControllerName(const std::string& name) { _documentControllerName = name; }
    const Size& getRootContainerSize() const { return _rootContainerSize; }
    void setRootContainerSize(const Size& size) { _rootContainerSize = size; }
    ValueVector& getKeyframeCallbacks() { return _keyframeCallbacks; }
    const std::string& getLastCompletedSequenceName() const { return _lastCompletedSequenceName; }
    // Null when no sequence runs.
    const char* getRunningSequenceName() const;
    bool isJSControlled() const { return _jsControlled; }
    void setJSControlled(bool controlled) { _jsControlled = controlled; }
    Ref* getOwner() const { return _owner; }
    void setOwner(Ref* owner) { _owner = owner; }

    void addDocumentOutletName(const std::string& name) { _documentOutletNames.push_back(Value(name)); }
    void addDocumentOutletNode(Node* node);
    ValueVector& getDocumentOutletNames() { return _documentOutletNames; }
    Vector<Node*> getDocumentOutletNodes() const { return nodesOf(_documentOutletNodes); }
    void addDocumentCallbackName(const std::string& name) { _documentCallbackNames.push_back(Value(name)); }
    void addDocumentCallbackNode(Node* node);
    void addDocumentCallbackControlEvents(extension::Control::EventType eventType)
    {
        _documentCallbackControlEvents.push_back(Value(static_cast<int>(eventType)));
    }
    ValueVector& getDocumentCallbackNames() { return _documentCallbackNames; }
    Vector<Node*> getDocumentCallbackNodes() const { return nodesOf(_documentCallbackNodes); }
    ValueVector& getDocumentCallbackControlEvents() { return _documentCallbackControlEvents; }

    // The node's content size; the root container size for a null node.
    Size getContainerSize(Node* node) const;
    void addNode(Node* node, const SequenceTable& table);
    void setBaseValue(const Value& value, Node* node, const std::string& propName);
    void setObject(Ref* obj, Node* node, const std::string& propName);
    Ref* getObject(Node* node, const std::string& propName) const;
    // -1 when no sequence has the name; null when no sequence has the id; 0 for an unknown name.
    int getSequenceId(const char* sequenceName) const;
    LYBSequence* getSequence(int sequenceId) const;
    float getSequenceDuration(const char* sequenceName) const;
    void moveAnimationsFromNode(Node* fromNode, Node* toNode);
    // Refuses a null action (nothing is stored).
    void setCallFunc(CallFunc* callFunc, const std::string& callbackNamed);
    CallFunc* getCallFunc(const std::string& key) const { return _keyframeCallFuncs.at(key); }

    // An id or name that matches no sequence starts nothing (after the assertion).
    void runAnimationsForSequenceIdTweenDuration(int sequenceId, float tweenDuration);
    void runAnimationsForSequenceNamedTweenDuration(const char* name, float tweenDuration);
    void runAnimationsForSequenceNamed(const char* name);
    void sequenceCompleted();
    void debug() {}

    // Building blocks of a run.
    ActionInterval* getAction(LYBKeyframe* keyframe0, LYBKeyframe* keyframe1, const std::string& propName,
                              Node* node);
    ActionInterval* getEaseAction(ActionInterval* action, LYBKeyframe::EasingType easingType, float easingOpt);
    void setAnimatedProperty(const std::string& propName, Node* node, const Value& value, Ref* obj,
                             float tweenDuration);
    void setFirstFrame(Node* node, LYBSequenceProperty* seqProp, float tweenDuration);
    void runAction(Node* node, LYBSequenceProperty* seqProp, float tweenDuration);
    Sequence* actionForCallbackChannel(LYBSequenceProperty* channel);
    Sequence* actionForSoundChannel(LYBSequenceProperty* channel);

private:
    friend class LYBReader;

    // Appends what a manager, or one of the timeline objects it holds, keeps.
    static void appendHeldObjects(const Ref* holder, std::vector<const Ref*>& held);
    // Whether holding obj keeps no ring (told otherwise).
    bool mayHold(const Ref* obj) const;
    // Whether the tables may name node: the root, one kept already, or one not holding this.
    bool mayKeepNode(Node* node) const;
    // Retains a node the tables name, once; never the root (which holds this manager).
    void keepNode(Node* node);
    // Drops every node, table and base value (a read that failed leaves nodes that are gone).
    void forgetNodes();
    const Value* baseValue(Node* node, const std::string& propName) const;

    // A node of the document lists, retained unless it is the root (which holds this manager:
    // holding it back would keep both alive for ever).
    struct ListedNode
    {
        Node* node;
        bool retained;
    };
    void listNode(std::vector<ListedNode>& list, Node* node);
    static Vector<Node*> nodesOf(const std::vector<ListedNode>& list);

    bool _jsControlled = false;
    Ref* _owner = nullptr;
    Vector<LYBSequence*> _sequences;
    std::unordered_map<Node*, SequenceTable> _nodeSequences;
    // The nodes of _nodeSequences in the order their timelines were filed (the document's
    // order; a moved timeline keeps its place): a run starts their actions in this order, not
    // in the map's, which follows addresses.
    std::vector<Node*> _timelineOrder;
    std::unordered_map<Node*, ValueMap> _baseValues;
    std::unordered_map<Node*, std::unordered_map<std::string, Ref*>> _objects;
    std::unordered_set<Node*> _keptNodes;
    int _autoPlaySequenceId = 0;
    Node* _rootNode = nullptr;
    Size _rootContainerSize;
    LYBAnimationManagerDelegate* _delegate = nullptr;
    LYBSequence* _runningSequence = nullptr;
    ValueVector _documentOutletNames;
    std::vector<ListedNode> _documentOutletNodes;
    ValueVector _documentCallbackNames;
    std::vector<ListedNode> _documentCallbackNodes;
    ValueVector _documentCallbackControlEvents;
    ValueVector _keyframeCallbacks;
    Map<std::string, CallFunc*> _keyframeCallFuncs;
    std::string _documentControllerName;
    std::string _lastCompletedSequenceName;
};

} // namespace lyra::lybuilder
