// Keeps every registered event listener, orders them and delivers events to them.
//
// The director makes one; scripts may make others. For every listener id it keeps two orderings:
// fixed priorities (non-zero, smaller first) and scene-graph listeners (priority 0), which
// belong to a node and are ordered by drawing order, later-drawn nodes first. An event goes to
// the negative fixed priorities, then the scene-graph listeners, then the other fixed
// priorities, until a listener stops it; touches have their own procedure with claiming and
// swallowing.
//
// Ownership: the dispatcher holds one reference on each listener it keeps; it never retains
// nodes or events. A node's death removes its listeners from its own dispatcher and from every
// other that holds one (the node records those, and each takes itself out when it dies). Callbacks may register,
// remove, pause and resume listeners, change priorities and dispatch further events: listeners
// added during a dispatch wait in a pending list until the outermost dispatch ends, removed
// ones are only marked unregistered and leave their arrays when nothing walks them any more.
//
// While disabled (as it is when made), dispatchEvent does nothing; registration and removal
// still work. Main thread only.
#pragma once

#include "base/EventListener.h"
#include "base/Ref.h"
#include "base/Touch.h"
#include "base/Vector.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace lyra {

class Event;
class EventCustom;
class EventListenerCustom;
class EventTouch;
class Node;

class EventDispatcher : public Ref
{
public:
    EventDispatcher();
    ~EventDispatcher() override;

    // Registers a listener that belongs to node and is ordered by the node's drawing order.
    // Refused (with the reason reported) for a null listener or node, a listener already
    // registered, or one that is not available; refused without a word for a node whose
    // destruction has begun (the listener is left unregistered and not retained). It stays
    // paused until the node runs.
    void addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node);
    // Registers a listener with a non-zero fixed priority; refused for null, an already
    // registered listener, priority 0 or an unavailable listener.
    void addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority);
    // Makes a custom listener for eventName and registers it with fixed priority 1. Returns it,
    // not retained for the caller; with an empty callback it is refused and left unregistered.
    EventListenerCustom* addCustomEventListener(const std::string& eventName,
                                                const std::function<void(EventCustom*)>& callback);

    // A null listener is ignored.
    void removeEventListener(EventListener* listener);
    // Types 1 to 5 only; anything else is reported and removes nothing.
    void removeEventListenersForType(EventListener::Type listenerType);
    void removeEventListenersForTarget(Node* target, bool recursive = false);
    void removeCustomEventListeners(const std::string& customEventName);
    // Keeps the listeners of the internal ids (foreground, background, renderer recreated).
    void removeAllEventListeners();

    void pauseEventListenersForTarget(Node* target, bool recursive = false);
    void resumeEventListenersForTarget(Node* target, bool recursive = false);
    // The target's one-by-one listeners give up every touch they claim: the moves, ends and
    // cancels of those touches no longer reach them. A widget that forgets the touch it tracks
    // (it left the scene) calls this, so the touch's end never finds it waiting.
    void dropTouchClaimsForTarget(Node* target);
    // Whether any one-by-one listener of the target claims a touch: a widget whose listener
    // claims none tracks no touch any more (its end went by while the listener was paused).
    bool targetClaimsTouches(Node* target) const;
    // Whether any registered one-by-one listener claims the touch with that identity: a touch
    // claimed by none has ended (or was given up), whoever heard it. A widget that follows a
    // touch another node forwards to it (not its own listener's) asks this.
    bool isTouchClaimed(const Touch::Identity& touch) const;

    // Changes the priority of a registered fixed-priority listener; anything else is ignored.
    void setPriority(EventListener* listener, int fixedPriority);

    void setEnabled(bool isEnabled) { _isEnabled = isEnabled; }
    bool isEnabled() const { return _isEnabled; }

    // Whether any listener was called for the event (a listener that is paused, disabled or
    // removed meanwhile is not; nor is any while the dispatcher is disabled). An event whose
    // contents pass to whoever hears it (a buffer handed over) is then left to its sender
    // only when nobody heard it.
    bool dispatchEvent(Event* event);
    // Dispatches a custom event with that name and user data, built on the stack.
    void dispatchCustomEvent(const std::string& eventName, void* optionalUserData = nullptr);

    // The node or one of its descendants changed its place in the scene graph: the scene-graph
    // listeners of the whole subtree are re-sorted at their next dispatch. A node whose
    // destruction has begun is passed over.
    void setDirtyForNode(Node* node);

    // The dispatcher of the director that runs the main thread (null while none does): the
    // director sets it when it is made, when its dispatcher is replaced and when it ends.
    // Every MainThreadCustomListener leaves the previous one and is registered on this one.
    static void setMainThreadDispatcher(EventDispatcher* dispatcher);

protected:
    // The listeners of one id: fixed priorities and scene-graph ones, each array made on the
    // first push. A removed listener's entry stays, dead, until the arrays are compacted (a
    // purge, a sort, or dead entries outnumbering live ones): removing costs the same however
    // many listeners the id has, and the order of the others never changes.
    class EventListenerVector
    {
    public:
        EventListenerVector();
        ~EventListenerVector();

        size_t size() const;
        bool empty() const;
        // Entries minus the dead ones.
        size_t liveCount() const { return size() - _deadCount; }
        size_t deadCount() const { return _deadCount; }
        // One more dead entry, at index of array (one of the two); `held` when the entry still
        // names its listener (a removal during a dispatch) rather than null. A compaction
        // starts from the first dead entry of each array: the ones before stay as they are.
        void addDead(const std::vector<EventListener*>* array, size_t index, bool held);
        void resetDead();
        // Dead entries of the scene-graph array.
        size_t deadSceneGraph() const { return _deadSceneGraph; }
        // The first dead entry of array (its size or more: none).
        size_t firstDead(const std::vector<EventListener*>* array) const;
        // The scene-graph array has lost its dead entries (the count goes with the next reset).
        void sceneGraphCompacted()
        {
            _firstDeadSceneGraph = SIZE_MAX;
            _deadSceneGraph = 0;
        }
        // Whether a dead entry may still name its listener: if not, every non-null entry is live.
        bool holdsDead() const { return _heldDead > 0; }
        // A cleared entry may lie at index or later (entries moved without being compacted).
        void deadMayStartAt(const std::vector<EventListener*>* array, size_t index);
        // The scene-graph entries the last ranking put in order; the ones after were filed since.
        size_t rankedCount() const { return _rankedCount; }
        void setRankedCount(size_t count) { _rankedCount = count; }
        // Beside each scene-graph entry, its key: the ranked ones in descending order (the
        // last drawn first), a cleared entry keeping the key it had; 0 for the rest.
        std::vector<uint64_t>& sceneGraphKeys() { return _sceneGraphKeys; }
        // Files the listener at the end of its array and records its place there.
        void push_back(EventListener* item);
        void clearSceneGraphListeners();
        void clearFixedListeners();
        void clear();

        std::vector<EventListener*>* getFixedPriorityListeners() const { return _fixedListeners.get(); }
        std::vector<EventListener*>* getSceneGraphPriorityListeners() const
        {
            return _sceneGraphListeners.get();
        }
        ssize_t getGt0Index() const { return _gt0Index; }
        void setGt0Index(ssize_t index) { _gt0Index = index; }

        // What the last full ranking of this id's scene-graph listeners saw: its pass
        // (numbered across every dispatcher, as two may walk the same nodes), the scene it
        // walked (by object id), whether every listening node had one global Z order (which),
        // and the count of node changes then. Only while that holds can a change be ranked
        // again by the subtree it moved alone; only while no node changed since can a
        // listener be placed from the place that walk gave its node. Each id keeps its own:
        // ranking another id in full leaves this one's keys as they are.
        struct Ranking
        {
            uint64_t pass = 0;
            uint64_t epoch = 0;
            uint32_t rootID = 0;
            bool uniform = false;
            float z = 0.0f;
        };
        Ranking& ranking() { return _ranking; }

    private:
        std::unique_ptr<std::vector<EventListener*>> _fixedListeners;
        std::unique_ptr<std::vector<EventListener*>> _sceneGraphListeners;
        // Index of the first fixed-priority listener whose priority is not negative.
        ssize_t _gt0Index;
        // Dead entries in both arrays, those of them that still name their listener, and the
        // first of each array.
        size_t _deadCount = 0;
        size_t _heldDead = 0;
        size_t _deadSceneGraph = 0;
        size_t _firstDeadSceneGraph = SIZE_MAX;
        size_t _firstDeadFixed = SIZE_MAX;
        size_t _rankedCount = 0;
        std::vector<uint64_t> _sceneGraphKeys;
        Ranking _ranking;
    };

    enum class DirtyFlag : uint32_t
    {
        NONE = 0,
        FIXED_PRIORITY = 1 << 0,
        SCENE_GRAPH_PRIORITY = 1 << 1,
        ALL = FIXED_PRIORITY | SCENE_GRAPH_PRIORITY,
    };

    // Releasing a listener runs its destructor, and through it whatever its callbacks own
    // (nodes whose destructors remove their own listeners, for example). No release happens
    // while the dispatcher's containers are being walked: each goes to a queue, and the
    // outermost operation in progress (a ReleaseHold) releases the queue when it is done.
    class ReleaseHold
    {
    public:
        explicit ReleaseHold(EventDispatcher* dispatcher);
        ~ReleaseHold();
        ReleaseHold(const ReleaseHold&) = delete;
        ReleaseHold& operator=(const ReleaseHold&) = delete;

    private:
        EventDispatcher* _dispatcher;
    };
    void releaseLater(EventListener* listener);

    void addEventListener(EventListener* listener);
    // Files a listener into its id's arrays; false (reported) for a scene-graph listener
    // without a node, which is then not filed.
    bool forceAddEventListener(EventListener* listener);
    // Whether the entry at index of array is its listener's live entry.
    static bool isLiveEntry(const std::vector<EventListener*>* array, size_t index);
    // Enabled, not paused, registered, and this entry its live one (a listener removed and
    // registered again during a dispatch still has its old entry, and waits to be filed).
    bool isCallable(const std::vector<EventListener*>* array, size_t index) const;
    // Erases the dead entries of both arrays, keeping the order of the others, releases them
    // (later) and drops arrays left empty.
    void compactListeners(EventListenerVector* listeners);
    // Erases the dead entries of one array from `from` on, and their keys (when it has keys);
    // moves the first-non-negative index and the count of ranked entries down with the
    // entries erased before them.
    void compactArray(std::vector<EventListener*>* array, std::vector<uint64_t>* keys, size_t from,
                      ssize_t* gt0Index, size_t* rankedCount);
    // The index of the listener's live entry in its id's scene-graph array (SIZE_MAX if none):
    // its guess if right, else found by its key among the ranked entries, else searched.
    size_t findSceneGraphEntry(EventListenerVector* listeners, const EventListener* listener) const;
    EventListenerVector* getListeners(const EventListener::ListenerID& listenerID) const;
    void updateDirtyFlagForSceneGraph();
    void removeEventListenersForListenerID(const EventListener::ListenerID& listenerID);
    void sortEventListeners(const EventListener::ListenerID& listenerID);
    void sortEventListenersOfSceneGraphPriority(const EventListener::ListenerID& listenerID, Node* rootNode);
    void sortEventListenersOfFixedPriority(const EventListener::ListenerID& listenerID);
    void updateListeners(Event* event);
    void dispatchTouchEvent(EventTouch* event);
    // Drops every one-by-one listener's claim on these touches.
    void dropTouchClaims(const std::vector<Touch::Identity>& touches);
    void associateNodeAndEventListener(Node* node, EventListener* listener);
    void dissociateNodeAndEventListener(Node* node, EventListener* listener);
    // Lets the node's list of listeners go, and the node's handle on it.
    void eraseNodeListeners(Node* node);
    // A node of another dispatcher that this one files (or will file) a listener of records
    // this one, so that its death reaches here; forgotten once nothing of it is left here.
    void noteForeignNode(Node* node);
    void forgetForeignNode(Node* node);
    // Pauses or resumes the listeners of one node, filed or still waiting to be filed.
    void setPausedForNode(Node* target, bool paused);
    // Takes the waiting listeners that match out of the pending list, unregistered and
    // released.
    // Removes the listeners of a kind that has no single listener ID.
    void removeEventListenersOfKind(EventListener::Type listenerType);
    void dropPendingListeners(const std::function<bool(EventListener*)>& matches);
    // Calls the listeners in order (negative fixed, scene graph, other fixed) that are enabled,
    // not paused and registered, until onEvent answers true.
    void dispatchEventToListeners(EventListenerVector* listeners,
                                  const std::function<bool(EventListener*)>& onEvent);
    // A scene-graph flag asks for a full ranking unless `fullRank` is false (the change is one
    // the ids' lists of changed nodes describe, a listener filed at the end for the ranking to
    // place, or none that moves a listener).
    void setDirty(const EventListener::ListenerID& listenerID, DirtyFlag flag, bool fullRank = true);
    // Marks the listening nodes of the subtree for ranking again.
    void markDirtySubtree(Node* node);
    // Ranks again only the subtrees under the parents of the nodes that changed, when the
    // last full ranking still holds everywhere else; false when it cannot (a full ranking
    // follows, and may find the keys this left half changed).
    bool rerankChanged(EventListenerVector* listeners, const std::vector<Node*>& changed, Node* rootNode);
    // One parent's subtree: its listeners take new keys, in drawing order, between the keys
    // of the entries around the run its unmoved nodes hold, and move into their places.
    bool rerankSubtree(EventListenerVector* listeners, Node* parent, const std::vector<Node*>& changed);
    // Rewrites the ranked scene-graph entries from the first that changes: the entries at
    // _holes (ascending) leave, the listeners in _placing (in ranked order) come in before
    // the entry at their `at`, and the cleared entries leave too when `dropDead` (deadInRanked
    // of them), else stay in order. Stops where as many came as went. Returns the new count
    // of ranked entries; each listener put in learns its index, the others keep a guess.
    size_t mergeRanked(EventListenerVector* listeners, bool dropDead, size_t deadInRanked);
    // Puts the scene-graph listeners filed since the last ranking straight into their ranked
    // places, erasing the dead entries in the same pass, when each one's node has a key: that
    // of another listener of the node, or its place in the last full walk while that still
    // holds (met by that walk, no node changed anywhere since); in the running scene, at the
    // one global Z order. False, with nothing changed, when it cannot.
    bool placeAdded(EventListenerVector* listeners, Node* rootNode);
    // Forgets a node in the lists of changed nodes; what it changed is ranked in full.
    void forgetChangedNode(Node* node);
    // Appends every listening node under this one to the ranking walk, in drawing order.
    void visitTarget(Node* node);
    // The children the node draws, which getChildren may not answer (a scroll view answers
    // its inner container's).
    static const Vector<Node*>& drawnChildren(Node* node);
    // Asks memory early for what a ranking reads of a listener.
    static void prefetchListener(const EventListener* listener);
    // Erases the unregistered listeners of one id, unless a walk over that id is running.
    void purgeUnregisteredListeners(const EventListener::ListenerID& listenerID);

    std::unordered_map<EventListener::ListenerID, std::unique_ptr<EventListenerVector>> _listenerMap;
    std::unordered_map<EventListener::ListenerID, DirtyFlag> _priorityDirtyFlagMap;
    std::unordered_map<Node*, std::unique_ptr<std::vector<EventListener*>>> _nodeListenersMap;
    // The nodes in _nodeListenersMap whose list is not filed in the node (nodes of another
    // dispatcher): the ranking walk looks these up, the others it reads from the node.
    std::unordered_set<Node*> _listeningElsewhere;
    // The nodes of other dispatchers that record this one (noteForeignNode): alive while they
    // are here, as each tells this one of its death.
    std::unordered_set<Node*> _foreignNodes;
    // The listening nodes a ranking walk met, in its order: their global Z order and their
    // listeners. Kept between walks for its capacity only.
    struct WalkedNode
    {
        float globalZ;
        std::vector<EventListener*>* listeners;
        // Its place among all the nodes the walk met.
        uint32_t place;
        Node* node;
    };
    std::vector<WalkedNode> _rankWalk;
    std::vector<EventListener*> _rankOrdered;
    std::vector<uint64_t> _rankOrderedKeys;
    // The nodes a full ranking walk has met so far (0 while no full walk runs): each of this
    // dispatcher's nodes takes the count as its place.
    uint32_t _walkPlaces = 0;
    bool _walkIsFull = false;
    // Whether the full walk under way numbers a node otherwise than the walk before it, and
    // the pass of the last that did: an id ranked before it cannot place a listener by the
    // numbers of its nodes.
    bool _walkRenumbered = false;
    uint64_t _renumberedPass = 0;
    // The listeners a placement puts in, with where they go, and the entries it rewrites. Kept
    // between placements for their capacity only.
    struct Placing
    {
        EventListener* listener;
        uint64_t key;
        size_t at;
    };
    std::vector<Placing> _placing;
    std::vector<size_t> _holes;
    std::vector<EventListener*> _placeMerged;
    std::vector<uint64_t> _placeMergedKeys;
    // Numbers the subtree rankings, which mark the listeners they move with it.
    uint64_t _placeStamp = 0;
    // Nodes named by setDirtyForNode since the ids' flags were last brought up to date (too
    // many: every id they reach is ranked in full), then per id the nodes changed since its
    // last ranking, and the ids that must be ranked in full.
    std::vector<Node*> _changedNodes;
    bool _changedTooMany = false;
    std::unordered_map<EventListener::ListenerID, std::vector<Node*>> _rankChanges;
    std::set<EventListener::ListenerID> _rankInFull;
    std::vector<EventListener*> _toAddedListeners;
    std::set<Node*> _dirtyNodes;
    int _inDispatch;
    bool _isEnabled;
    std::set<std::string> _internalCustomListenerIDs;

    // How many walks over each id's arrays are running; a purge of an id waits while any is,
    // so that an outer walk never reads an array a nested dispatch rearranged.
    std::unordered_map<EventListener::ListenerID, int> _walkingIDs;

    std::vector<EventListener*> _releaseQueue;
    int _releaseHolds = 0;
    // Listener calls made so far, nested dispatches included: a dispatch compares the count
    // before and after its walk to tell whether anybody heard its event.
    uint64_t _listenerCalls = 0;
};

// A custom-event listener on the dispatcher of whichever director runs the main thread, for
// owners that outlive directors (the game host, its resource manager): when a director ends
// or its dispatcher is replaced, the listener is registered again, with its fixed priority,
// on the next dispatcher; while no director runs it hears nothing. Destroying it removes it,
// so an owner that holds it as a member is never reached once gone, also from inside the
// callback. Main thread only.
//
// Ownership: each dispatcher gets a listener of its own, which reaches the callback only
// through a weak reference to the shared state, so a dispatcher keeping it longer reaches
// nothing.
class MainThreadCustomListener
{
public:
    MainThreadCustomListener(std::string eventName, std::function<void(EventCustom*)> callback,
                             int fixedPriority = 1);
    ~MainThreadCustomListener();
    MainThreadCustomListener(const MainThreadCustomListener&) = delete;
    MainThreadCustomListener& operator=(const MainThreadCustomListener&) = delete;

    // The listener registered now, on the running director's dispatcher; null while none runs.
    EventListenerCustom* getListener() const;

    struct State;

private:
    std::shared_ptr<State> _state;
};

} // namespace lyra
