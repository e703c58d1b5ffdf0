#include "base/EventDispatcher.h"

#include "2d/Node.h"
#include "2d/ProtectedNode.h"
#include "2d/Scene.h"
#include "base/Director.h"
#include "base/EventCustom.h"
#include "base/EventListenerAcceleration.h"
#include "base/EventListenerController.h"
#include "base/EventListenerCustom.h"
#include "base/EventListenerFocus.h"
#include "base/EventListenerKeyboard.h"
#include "base/EventListenerMouse.h"
#include "base/EventListenerTouchAllAtOnce.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/EventTouch.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/Touch.h"

#include <algorithm>
#include <cmath>

namespace lyra {

namespace {

// Registration in a running game should rarely reallocate.
constexpr size_t kListenerArrayReserve = 100;
constexpr size_t kPendingListenerReserve = 50;
// Changed nodes remembered for ranking again by subtree; past this many, a full ranking is
// the cheaper.
constexpr size_t kMaxChangedNodes = 64;
// How many nodes or listeners ahead of its turn a ranking asks memory for.
constexpr ssize_t kWalkAhead = 8;
// A full ranking keys each node's listeners by the node's place shifted this far: a subtree
// ranked again spreads its nodes' keys between the keys around it, which leaves room for the
// nodes that move in however often they do, short of billions per node.
constexpr unsigned kKeyShift = 32;
// Listeners filed since the last ranking that are put straight into their places; past this
// many, ranking everything again is the cheaper.
constexpr size_t kMaxPlaced = 64;

// Numbers the full rankings of every id of every dispatcher (two may walk the same nodes): a
// listener's key counts only while its pass is its id's last.
uint64_t g_rankPass = 0;
// The dispatchers that file listeners of other dispatchers' nodes: a node tells only its own
// of a change, which passes it on to these.
std::vector<EventDispatcher*> g_holdingForeignNodes;

// Counts the node changes every dispatcher is told of: a node's place counts only while no
// node changed since its walk, whichever dispatcher heard of the change (a node of another
// dispatcher may hold this one's nodes).
uint64_t g_nodeChanges = 0;

const char* const kEventComeToForeground = "event_come_to_foreground";
const char* const kEventComeToBackground = "event_come_to_background";
const char* const kEventRendererRecreated = "event_renderer_recreated";

// The id of an event's listeners, or an empty id for touches and unknown types; `report`
// says whether those two cases are reported. A reference, not a copy: the director
// dispatches its custom events every frame, and their names outlive the dispatch.
const EventListener::ListenerID& listenerIDForEvent(Event* event, bool report)
{
    static const EventListener::ListenerID kNoListenerID;

    switch (event->getType()) {
    case Event::Type::ACCELERATION:
        return EventListenerAcceleration::LISTENER_ID;
    case Event::Type::CUSTOM:
        return static_cast<EventCustom*>(event)->getEventName();
    case Event::Type::KEYBOARD:
        return EventListenerKeyboard::LISTENER_ID;
    case Event::Type::MOUSE:
        return EventListenerMouse::LISTENER_ID;
    case Event::Type::FOCUS:
        return EventListenerFocus::LISTENER_ID;
    case Event::Type::GAME_CONTROLLER:
        return EventListenerController::LISTENER_ID;
    case Event::Type::TOUCH:
        if (report) {
            LYASSERT(false, "Don't call this method if the event is for touch.");
        }
        return kNoListenerID;
    }
    if (report) {
        LYASSERT(false, "Invalid type!");
    }
    return kNoListenerID;
}

bool isKnownEventType(Event* event)
{
    const auto type = static_cast<int32_t>(event->getType());
    return type >= static_cast<int32_t>(Event::Type::TOUCH) &&
           type <= static_cast<int32_t>(Event::Type::CUSTOM);
}

// Holds the dispatch depth up for the length of one dispatchEvent call, however it ends.
class DispatchDepthGuard
{
public:
    explicit DispatchDepthGuard(int& depth) : _depth(depth) { ++_depth; }
    ~DispatchDepthGuard() { --_depth; }
    DispatchDepthGuard(const DispatchDepthGuard&) = delete;
    DispatchDepthGuard& operator=(const DispatchDepthGuard&) = delete;

private:
    int& _depth;
};

// Marks one id as being walked for the length of one walk over its arrays. The id must
// outlive the guard (a static listener id or the name of the event being dispatched).
class WalkGuard
{
public:
    WalkGuard(std::unordered_map<EventListener::ListenerID, int>& walking,
              const EventListener::ListenerID& id)
        : _walking(walking), _id(id)
    {
        ++_walking[_id];
    }
    ~WalkGuard()
    {
        auto iter = _walking.find(_id);
        if (iter != _walking.end() && --iter->second <= 0) {
            _walking.erase(iter);
        }
    }
    WalkGuard(const WalkGuard&) = delete;
    WalkGuard& operator=(const WalkGuard&) = delete;

private:
    std::unordered_map<EventListener::ListenerID, int>& _walking;
    const EventListener::ListenerID& _id;
};

} // namespace

// What the rankings and compactions read and write of a listener: its array, index and key.
void EventDispatcher::prefetchListener(const EventListener* listener)
{
    __builtin_prefetch(&listener->_dispatcherArray);
    __builtin_prefetch(&listener->_place);
}

namespace {

// Where an entry of this key goes among the first `ranked` keys (descending): after every
// entry of a key as large, so after the listeners its node already has.
size_t afterKey(const std::vector<uint64_t>& keys, size_t ranked, uint64_t key)
{
    auto end = keys.begin() + static_cast<ssize_t>(ranked);
    return static_cast<size_t>(std::partition_point(keys.begin(), end, [key](uint64_t k) { return k >= key; }) -
                               keys.begin());
}

std::unique_ptr<std::vector<EventListener*>> makeListenerArray()
{
    auto array = std::make_unique<std::vector<EventListener*>>();
    array->reserve(kListenerArrayReserve);
    return array;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// EventListenerVector

EventDispatcher::EventListenerVector::EventListenerVector() : _gt0Index(0) {}

EventDispatcher::EventListenerVector::~EventListenerVector() = default;

size_t EventDispatcher::EventListenerVector::size() const
{
    size_t count = 0;
    if (_sceneGraphListeners) {
        count += _sceneGraphListeners->size();
    }
    if (_fixedListeners) {
        count += _fixedListeners->size();
    }
    return count;
}

bool EventDispatcher::EventListenerVector::empty() const
{
    return (_sceneGraphListeners == nullptr || _sceneGraphListeners->empty()) &&
           (_fixedListeners == nullptr || _fixedListeners->empty());
}

void EventDispatcher::EventListenerVector::push_back(EventListener* listener)
{
    auto& array = listener->getFixedPriority() == 0 ? _sceneGraphListeners : _fixedListeners;
    if (!array) {
        array = makeListenerArray();
    }
    array->push_back(listener);
    listener->_dispatcherArray = array.get();
    listener->_dispatcherIndex = array->size() - 1;
    if (array == _sceneGraphListeners) {
        _sceneGraphKeys.push_back(0);
        listener->_rankPass = 0;
        listener->_place = 0;
    }
}

void EventDispatcher::EventListenerVector::deadMayStartAt(const std::vector<EventListener*>* array, size_t index)
{
    size_t& first = array == _sceneGraphListeners.get() ? _firstDeadSceneGraph : _firstDeadFixed;
    first = std::min(first, index);
}

void EventDispatcher::EventListenerVector::addDead(const std::vector<EventListener*>* array, size_t index,
                                                   bool held)
{
    ++_deadCount;
    if (held) {
        ++_heldDead;
    }
    const bool sceneGraph = array == _sceneGraphListeners.get();
    if (sceneGraph) {
        ++_deadSceneGraph;
    }
    size_t& first = sceneGraph ? _firstDeadSceneGraph : _firstDeadFixed;
    first = std::min(first, index);
}

void EventDispatcher::EventListenerVector::resetDead()
{
    _deadCount = 0;
    _heldDead = 0;
    _deadSceneGraph = 0;
    _firstDeadSceneGraph = SIZE_MAX;
    _firstDeadFixed = SIZE_MAX;
}

size_t EventDispatcher::EventListenerVector::firstDead(const std::vector<EventListener*>* array) const
{
    if (array == nullptr) {
        return SIZE_MAX;
    }
    return array == _sceneGraphListeners.get() ? _firstDeadSceneGraph : _firstDeadFixed;
}

void EventDispatcher::EventListenerVector::clearSceneGraphListeners()
{
    _sceneGraphListeners.reset();
    _sceneGraphKeys.clear();
    _firstDeadSceneGraph = SIZE_MAX;
    _deadSceneGraph = 0;
    _rankedCount = 0;
    if (!_fixedListeners) {
        resetDead();
    }
}

void EventDispatcher::EventListenerVector::clearFixedListeners()
{
    _fixedListeners.reset();
    // The index described the array just deleted.
    _gt0Index = 0;
    _firstDeadFixed = SIZE_MAX;
    if (!_sceneGraphListeners) {
        resetDead();
    }
}

void EventDispatcher::EventListenerVector::clear()
{
    clearSceneGraphListeners();
    clearFixedListeners();
}

// ---------------------------------------------------------------------------------------------
// EventDispatcher

EventDispatcher::EventDispatcher() : _inDispatch(0), _isEnabled(false)
{
    _listenerMap.max_load_factor(1.0f);
    _priorityDirtyFlagMap.max_load_factor(1.0f);
    _nodeListenersMap.max_load_factor(1.0f);
    _toAddedListeners.reserve(kPendingListenerReserve);

    _internalCustomListenerIDs.insert(kEventComeToForeground);
    _internalCustomListenerIDs.insert(kEventComeToBackground);
    _internalCustomListenerIDs.insert(kEventRendererRecreated);
}

EventDispatcher::ReleaseHold::ReleaseHold(EventDispatcher* dispatcher) : _dispatcher(dispatcher)
{
    ++_dispatcher->_releaseHolds;
}

EventDispatcher::ReleaseHold::~ReleaseHold()
{
    EventDispatcher* dispatcher = _dispatcher;
    if (--dispatcher->_releaseHolds > 0 || dispatcher->_releaseQueue.empty()) {
        return;
    }
    // A listener's captures may hold the last node that holds this dispatcher: it stays
    // alive until the queue is empty (unless it is being destroyed already).
    const bool keepAlive = dispatcher->getReferenceCount() > 0;
    if (keepAlive) {
        dispatcher->retain();
    }
    // Taken out before any release: a destructor that comes back here queues its own
    // releases, which its own outermost operation then releases.
    while (!dispatcher->_releaseQueue.empty()) {
        std::vector<EventListener*> queued;
        queued.swap(dispatcher->_releaseQueue);
        for (EventListener* listener : queued) {
            listener->release();
        }
    }
    if (keepAlive) {
        dispatcher->release();
    }
}

void EventDispatcher::releaseLater(EventListener* listener)
{
    _releaseQueue.push_back(listener);
}

EventDispatcher::~EventDispatcher()
{
    // Without the internal ids, removeAllEventListeners removes everything.
    _internalCustomListenerIDs.clear();
    removeAllEventListeners();
    // The nodes of other dispatchers no longer name this one. Taken out before the walk: a
    // release above may have run destructors, and nothing here calls out.
    std::unordered_set<Node*> foreign;
    foreign.swap(_foreignNodes);
    for (Node* node : foreign) {
        auto& others = node->_otherDispatchers;
        others.erase(std::remove(others.begin(), others.end(), this), others.end());
    }
    g_holdingForeignNodes.erase(std::remove(g_holdingForeignNodes.begin(), g_holdingForeignNodes.end(), this),
                                g_holdingForeignNodes.end());
}

void EventDispatcher::noteForeignNode(Node* node)
{
    if (node->_eventDispatcher != this && _foreignNodes.insert(node).second) {
        node->_otherDispatchers.push_back(this);
        if (_foreignNodes.size() == 1) {
            g_holdingForeignNodes.push_back(this);
        }
    }
}

void EventDispatcher::forgetForeignNode(Node* node)
{
    if (_foreignNodes.erase(node) > 0) {
        auto& others = node->_otherDispatchers;
        others.erase(std::remove(others.begin(), others.end(), this), others.end());
        if (_foreignNodes.empty()) {
            g_holdingForeignNodes.erase(std::remove(g_holdingForeignNodes.begin(), g_holdingForeignNodes.end(), this),
                                        g_holdingForeignNodes.end());
        }
    }
}

bool EventDispatcher::isLiveEntry(const std::vector<EventListener*>* array, size_t index)
{
    // A listener is filed again only once its id holds no dead entry that names it.
    const EventListener* listener = (*array)[index];
    return listener != nullptr && listener->_dispatcherArray == array;
}

bool EventDispatcher::isCallable(const std::vector<EventListener*>* array, size_t index) const
{
    // A listener removed and registered again during a dispatch still has its old entry in an
    // array; it must not hear the event that is being dispatched. A node that does not run hears
    // nothing, whatever resumed it or its listeners while it was out of the running tree: its
    // enter resumes them when it runs.
    const EventListener* listener = (*array)[index];
    if (!isLiveEntry(array, index) || !listener->isEnabled() || listener->isPaused() || !listener->isRegistered()) {
        return false;
    }
    const Node* node = listener->getAssociatedNode();
    return node == nullptr || node->isRunning();
}

void EventDispatcher::compactArray(std::vector<EventListener*>* array, std::vector<uint64_t>* keys, size_t from,
                                   ssize_t* gt0Index, size_t* rankedCount)
{
    if (array == nullptr || from >= array->size()) {
        return;
    }
    // Every dead entry but a cleared one holds one reference, which goes with it. The entries
    // before the first dead one keep their places and are not read.
    const ssize_t oldGt0 = gt0Index != nullptr ? *gt0Index : 0;
    const size_t oldRanked = rankedCount != nullptr ? *rankedCount : 0;
    size_t kept = from;
    for (size_t i = from; i < array->size(); ++i) {
        EventListener* listener = (*array)[i];
        if (i + kWalkAhead < array->size() && (*array)[i + kWalkAhead] != nullptr) {
            prefetchListener((*array)[i + kWalkAhead]);
        }
        if (isLiveEntry(array, i)) {
            listener->_dispatcherIndex = kept;
            if (keys != nullptr) {
                (*keys)[kept] = (*keys)[i];
            }
            (*array)[kept++] = listener;
        } else {
            if (gt0Index != nullptr && static_cast<ssize_t>(i) < oldGt0) {
                --*gt0Index;
            }
            if (rankedCount != nullptr && i < oldRanked) {
                --*rankedCount;
            }
            if (listener != nullptr) {
                releaseLater(listener);
            }
        }
    }
    array->resize(kept);
    if (keys != nullptr) {
        keys->resize(kept);
    }
}

void EventDispatcher::compactListeners(EventListenerVector* listeners)
{
    if (listeners->deadCount() == 0) {
        return;
    }
    std::vector<EventListener*>* sceneGraph = listeners->getSceneGraphPriorityListeners();
    size_t ranked = listeners->rankedCount();
    compactArray(sceneGraph, &listeners->sceneGraphKeys(), listeners->firstDead(sceneGraph), nullptr, &ranked);
    listeners->setRankedCount(ranked);
    std::vector<EventListener*>* fixed = listeners->getFixedPriorityListeners();
    ssize_t gt0Index = listeners->getGt0Index();
    compactArray(fixed, nullptr, listeners->firstDead(fixed), &gt0Index, nullptr);
    listeners->setGt0Index(gt0Index);
    listeners->resetDead();

    if (listeners->getSceneGraphPriorityListeners() != nullptr && listeners->getSceneGraphPriorityListeners()->empty()) {
        listeners->clearSceneGraphListeners();
    }
    if (listeners->getFixedPriorityListeners() != nullptr && listeners->getFixedPriorityListeners()->empty()) {
        listeners->clearFixedListeners();
    }
}

const Vector<Node*>& EventDispatcher::drawnChildren(Node* node)
{
    // Asked through the node all the same: a node may count or check what it is asked for.
    const Vector<Node*>& answered = node->getChildren();
    return &answered == &node->_children ? answered : node->_children;
}

void EventDispatcher::visitTarget(Node* node)
{
    auto prefetchForWalk = [](const Vector<Node*>& list, ssize_t index) {
        if (index >= list.size()) {
            return;
        }
        if (const Node* ahead = list.at(index)) {
            // What the walk reads of a node: its type, its orders and children with its list
            // of listeners, and its reorder flag with its dispatcher.
            __builtin_prefetch(ahead);
            __builtin_prefetch(&ahead->_localZOrder);
            __builtin_prefetch(&ahead->_dispatcherListeners);
            __builtin_prefetch(&ahead->_eventDispatcher);
            __builtin_prefetch(&ahead->_reorderChildDirty);
        }
    };
    // In drawing order: children reordered since the last draw are sorted first. A protected
    // node (every widget, the inner container of a scroll view) draws its protected children
    // between its children of negative order and its own drawing, and the rest of them before
    // its other children: its listeners and theirs rank where they are drawn.
    node->sortAllChildren();
    // The children it draws: a scroll view answers getChildren with its inner container's
    // items, which that container draws (and sorts) where it is drawn.
    const auto& children = drawnChildren(node);
    const ssize_t childrenCount = children.size();
    auto* guarded = dynamic_cast<ProtectedNode*>(node);
    if (guarded) {
        guarded->sortAllProtectedChildren();
    }
    static const Vector<Node*> kNone;
    const auto& protectedChildren = guarded ? guarded->getProtectedChildren() : kNone;
    const ssize_t protectedCount = protectedChildren.size();
    // A scene's nodes lie all over the heap: each child is asked for a few children ahead of
    // its turn, so that the walk does not wait on memory at every node once the scene
    // outgrows the caches.
    for (ssize_t k = 0; k < kWalkAhead; ++k) {
        prefetchForWalk(children, k);
        prefetchForWalk(protectedChildren, k);
    }

    ssize_t i = 0;
    ssize_t j = 0;
    // Children drawn before the node: the leading ones with a negative local Z order.
    for (; i < childrenCount; ++i) {
        Node* child = children.at(i);
        prefetchForWalk(children, i + kWalkAhead);
        if (child != nullptr && child->getLocalZOrder() < 0) {
            visitTarget(child);
        } else {
            break;
        }
    }
    for (; j < protectedCount; ++j) {
        Node* child = protectedChildren.at(j);
        prefetchForWalk(protectedChildren, j + kWalkAhead);
        if (child != nullptr && child->getLocalZOrder() < 0) {
            visitTarget(child);
        } else {
            break;
        }
    }

    // A node of this dispatcher holds its list itself; only a node of another one that has
    // listeners here is looked up.
    std::vector<EventListener*>* listening = node->_eventDispatcher == this ? node->_dispatcherListeners : nullptr;
    if (listening == nullptr && !_listeningElsewhere.empty()) {
        auto found = _nodeListenersMap.find(node);
        if (found != _nodeListenersMap.end()) {
            listening = found->second.get();
        }
    }
    // A full walk numbers every node it meets at its turn, listening or not, and leaves the
    // number in this dispatcher's own nodes (another's are told of their changes elsewhere):
    // a listener added later to any of them has its place without a walk. Written only when
    // it changes, as a walk over a scene that stayed would otherwise dirty every node; a node
    // that left for another dispatcher is no longer this one's to place.
    uint32_t place = 0;
    if (_walkIsFull) {
        place = ++_walkPlaces;
        if (node->_eventDispatcher == this) {
            if (node->_rankPlace != place) {
                // Numbered otherwise than before (a node before it left, which tells no
                // dispatcher): the keys other ids took from the old numbers no longer match.
                if (node->_rankedBy == this) {
                    _walkRenumbered = true;
                }
                node->_rankPlace = place;
            }
            if (node->_rankedBy != this) {
                node->_rankedBy = this;
            }
        } else if (node->_rankedBy == this) {
            node->_rankedBy = nullptr;
        }
    }
    if (listening != nullptr) {
        __builtin_prefetch(listening);
        _rankWalk.push_back(WalkedNode{node->getGlobalZOrder(), listening, place, node});
    }

    for (; j < protectedCount; ++j) {
        prefetchForWalk(protectedChildren, j + kWalkAhead);
        if (Node* child = protectedChildren.at(j)) {
            visitTarget(child);
        }
    }
    for (; i < childrenCount; ++i) {
        Node* child = children.at(i);
        prefetchForWalk(children, i + kWalkAhead);
        if (child != nullptr) {
            visitTarget(child);
        }
    }

}

void EventDispatcher::setPausedForNode(Node* target, bool paused)
{
    auto listenerIter = _nodeListenersMap.find(target);
    if (listenerIter != _nodeListenersMap.end()) {
        for (EventListener* listener : *listenerIter->second) {
            listener->setPaused(paused);
        }
    }
    for (EventListener* listener : _toAddedListeners) {
        if (listener->getAssociatedNode() == target) {
            listener->setPaused(paused);
        }
    }
}

void EventDispatcher::dropPendingListeners(const std::function<bool(EventListener*)>& matches)
{
    for (auto iter = _toAddedListeners.begin(); iter != _toAddedListeners.end();) {
        EventListener* listener = *iter;
        if (matches(listener)) {
            listener->_dispatcherPending = false;
            listener->setRegistered(false);
            listener->setAssociatedNode(nullptr);
            iter = _toAddedListeners.erase(iter);
            releaseLater(listener);
        } else {
            ++iter;
        }
    }
}

void EventDispatcher::pauseEventListenersForTarget(Node* target, bool recursive)
{
    if (target == nullptr) {
        return;
    }
    setPausedForNode(target, true);
    if (recursive) {
        for (Node* child : target->getChildren()) {
            pauseEventListenersForTarget(child, true);
        }
    }
}

void EventDispatcher::dropTouchClaimsForTarget(Node* target)
{
    if (target == nullptr) {
        return;
    }
    auto dropAll = [](EventListener* listener) {
        if (listener != nullptr && listener->getType() == EventListener::Type::TOUCH_ONE_BY_ONE) {
            static_cast<EventListenerTouchOneByOne*>(listener)->_claimedTouches.clear();
        }
    };
    auto found = _nodeListenersMap.find(target);
    if (found != _nodeListenersMap.end()) {
        for (EventListener* listener : *found->second) {
            dropAll(listener);
        }
    }
    for (EventListener* listener : _toAddedListeners) {
        if (listener->getAssociatedNode() == target) {
            dropAll(listener);
        }
    }
}

bool EventDispatcher::targetClaimsTouches(Node* target) const
{
    auto found = _nodeListenersMap.find(target);
    if (found == _nodeListenersMap.end()) {
        return false;
    }
    for (const EventListener* listener : *found->second) {
        if (listener->getType() == EventListener::Type::TOUCH_ONE_BY_ONE &&
            !static_cast<const EventListenerTouchOneByOne*>(listener)->_claimedTouches.empty()) {
            return true;
        }
    }
    return false;
}

bool EventDispatcher::isTouchClaimed(const Touch::Identity& touch) const
{
    auto claims = [&touch](const EventListener* listener) {
        return listener != nullptr && listener->isRegistered() &&
               listener->getType() == EventListener::Type::TOUCH_ONE_BY_ONE &&
               static_cast<const EventListenerTouchOneByOne*>(listener)->claims(touch);
    };
    if (EventListenerVector* listeners = getListeners(EventListenerTouchOneByOne::LISTENER_ID)) {
        for (const std::vector<EventListener*>* array :
             {listeners->getSceneGraphPriorityListeners(), listeners->getFixedPriorityListeners()}) {
            if (array != nullptr && std::any_of(array->begin(), array->end(), claims)) {
                return true;
            }
        }
    }
    return std::any_of(_toAddedListeners.begin(), _toAddedListeners.end(), claims);
}

void EventDispatcher::resumeEventListenersForTarget(Node* target, bool recursive)
{
    if (target == nullptr) {
        return;
    }
    setPausedForNode(target, false);
    setDirtyForNode(target);
    if (recursive) {
        for (Node* child : target->getChildren()) {
            resumeEventListenersForTarget(child, true);
        }
    }
}

void EventDispatcher::removeEventListenersForTarget(Node* target, bool recursive)
{
    ReleaseHold hold(this);
    if (target == nullptr) {
        return;
    }
    // A later node at the same address must not inherit this one's dirty mark.
    _dirtyNodes.erase(target);
    forgetChangedNode(target);

    auto listenerIter = _nodeListenersMap.find(target);
    if (listenerIter != _nodeListenersMap.end()) {
        // A copy: each removal shrinks the node's list and erases it with its last listener.
        const std::vector<EventListener*> listenersCopy = *listenerIter->second;
        for (EventListener* listener : listenersCopy) {
            removeEventListener(listener);
        }
    }

    // Whatever is left (a listener this dispatcher no longer files) goes too: the node may be
    // dying, and must not keep a list, nor the dispatcher a list the node names.
    eraseNodeListeners(target);

    dropPendingListeners(
        [target](EventListener* listener) { return listener->getAssociatedNode() == target; });
    forgetForeignNode(target);

    if (recursive) {
        for (Node* child : target->getChildren()) {
            removeEventListenersForTarget(child, true);
        }
    }
}

void EventDispatcher::associateNodeAndEventListener(Node* node, EventListener* listener)
{
    auto found = _nodeListenersMap.find(node);
    if (found == _nodeListenersMap.end()) {
        found = _nodeListenersMap.emplace(node, std::make_unique<std::vector<EventListener*>>()).first;
        // Only the node's own dispatcher files the list in the node: that one is told when the
        // node dies or changes dispatcher, so the node never outlives the list it holds.
        if (node->_eventDispatcher == this) {
            node->_dispatcherListeners = found->second.get();
        } else {
            _listeningElsewhere.insert(node);
        }
    }
    found->second->push_back(listener);
}

void EventDispatcher::eraseNodeListeners(Node* node)
{
    auto found = _nodeListenersMap.find(node);
    if (found == _nodeListenersMap.end()) {
        return;
    }
    if (_listeningElsewhere.erase(node) == 0 && node->_dispatcherListeners == found->second.get()) {
        node->_dispatcherListeners = nullptr;
    }
    _nodeListenersMap.erase(found);
    // A node that still waits to have a listener filed here stays recorded.
    const bool waiting = std::any_of(_toAddedListeners.begin(), _toAddedListeners.end(),
                                     [node](const EventListener* l) { return l->getAssociatedNode() == node; });
    if (!waiting) {
        forgetForeignNode(node);
    }
}

void EventDispatcher::dissociateNodeAndEventListener(Node* node, EventListener* listener)
{
    auto found = _nodeListenersMap.find(node);
    if (found == _nodeListenersMap.end()) {
        return;
    }
    auto& listeners = *found->second;
    auto iter = std::find(listeners.begin(), listeners.end(), listener);
    if (iter != listeners.end()) {
        listeners.erase(iter);
    }
    if (listeners.empty()) {
        eraseNodeListeners(node);
    }
}

void EventDispatcher::addEventListener(EventListener* listener)
{
    ReleaseHold hold(this);
    listener->retain();
    if (_inDispatch == 0) {
        if (!forceAddEventListener(listener)) {
            listener->setRegistered(false);
            releaseLater(listener);
        }
    } else {
        listener->_dispatcherPending = true;
        _toAddedListeners.push_back(listener);
    }
}

bool EventDispatcher::forceAddEventListener(EventListener* listener)
{
    Node* node = listener->getAssociatedNode();
    if (listener->getFixedPriority() == 0 && node == nullptr) {
        LYASSERT(false, "Invalid scene graph priority!");
        return false;
    }

    const EventListener::ListenerID& listenerID = listener->getListenerID();
    auto itr = _listenerMap.find(listenerID);
    if (itr == _listenerMap.end()) {
        itr = _listenerMap.emplace(listenerID, std::make_unique<EventListenerVector>()).first;
    }
    EventListenerVector* listeners = itr->second.get();

    // A listener removed during an earlier dispatch may still have its old entry, dead, in an
    // array: those go first, so that no listener is ever named by two entries of one array
    // and its array alone tells its live entry. No walk runs here (filing waits for the
    // outermost dispatch to end), so the arrays may be rearranged.
    if (listeners->holdsDead()) {
        if (_walkingIDs.find(listenerID) == _walkingIDs.end()) {
            compactListeners(listeners);
        } else {
            LYINVARIANT(false, "a listener is filed while its id's arrays are walked");
        }
    }
    listeners->push_back(listener);

    if (listener->getFixedPriority() == 0) {
        // Filed at the end: the next ranking puts it into its place, or ranks in full when the
        // last ranking no longer says where that is.
        setDirty(listenerID, DirtyFlag::SCENE_GRAPH_PRIORITY, false);
        associateNodeAndEventListener(node, listener);
        // Only the new listener: resuming the node's others would undo a pause of the node
        // or of its listeners.
        if (!node->isPaused()) {
            listener->setPaused(false);
        }
    } else {
        setDirty(listenerID, DirtyFlag::FIXED_PRIORITY);
    }
    return true;
}

void EventDispatcher::addEventListenerWithSceneGraphPriority(EventListener* listener, Node* node)
{
    if (listener == nullptr || node == nullptr) {
        LYASSERT(false, "Invalid parameters.");
        return;
    }
    if (listener->isRegistered()) {
        LYASSERT(false, "The listener has been registered.");
        return;
    }
    // Nothing is said, as a scheduler or an action manager says nothing when a dying node asks
    // it for work: the node's death already took its listeners out, and one filed now would
    // name the node after it is freed.
    if (node->_destroying) {
        return;
    }
    if (!listener->checkAvailable()) {
        return;
    }

    listener->setAssociatedNode(node);
    listener->setFixedPriority(0);
    listener->setRegistered(true);
    noteForeignNode(node);

    addEventListener(listener);
}

void EventDispatcher::addEventListenerWithFixedPriority(EventListener* listener, int fixedPriority)
{
    if (listener == nullptr) {
        LYASSERT(false, "Invalid parameters.");
        return;
    }
    if (listener->isRegistered()) {
        LYASSERT(false, "The listener has been registered.");
        return;
    }
    if (fixedPriority == 0) {
        LYASSERT(
            false,
            "0 priority is forbidden for fixed priority since it's used for scene graph based priority.");
        return;
    }
    if (!listener->checkAvailable()) {
        return;
    }

    listener->setAssociatedNode(nullptr);
    listener->setFixedPriority(fixedPriority);
    listener->setRegistered(true);
    listener->setPaused(false);

    addEventListener(listener);
}

EventListenerCustom*
EventDispatcher::addCustomEventListener(const std::string& eventName,
                                        const std::function<void(EventCustom*)>& callback)
{
    EventListenerCustom* listener = EventListenerCustom::create(eventName, callback);
    addEventListenerWithFixedPriority(listener, 1);
    return listener;
}

void EventDispatcher::removeEventListener(EventListener* listener)
{
    ReleaseHold hold(this);
    if (listener == nullptr) {
        return;
    }

    // Checked first: a listener removed and registered again during the same dispatch is both
    // pending and still present in its old array, and only the pending registration is live.
    if (listener->_dispatcherPending) {
        auto pending = std::find(_toAddedListeners.begin(), _toAddedListeners.end(), listener);
        if (pending != _toAddedListeners.end()) {
            listener->_dispatcherPending = false;
            listener->setRegistered(false);
            listener->setAssociatedNode(nullptr);
            _toAddedListeners.erase(pending);
            releaseLater(listener);
            return;
        }
    }

    const EventListener::ListenerID listenerID = listener->getListenerID();
    auto entry = _listenerMap.find(listenerID);
    if (entry == _listenerMap.end()) {
        return;
    }
    EventListenerVector* listeners = entry->second.get();
    // Its live entry, when it is in one of this dispatcher's arrays.
    const bool isSceneGraph = listener->_dispatcherArray != nullptr &&
                              listener->_dispatcherArray == listeners->getSceneGraphPriorityListeners();
    const bool isFixed = listener->_dispatcherArray != nullptr &&
                         listener->_dispatcherArray == listeners->getFixedPriorityListeners();
    if (!isSceneGraph && !isFixed) {
        return;
    }

    // The entry stays, dead, until its arrays are compacted. During a dispatch it keeps the
    // listener and its reference, as a walk may still be reading it; otherwise it is cleared
    // and the reference goes now.
    std::vector<EventListener*>* array = listener->_dispatcherArray;
    const size_t index = isSceneGraph ? findSceneGraphEntry(listeners, listener) : listener->_dispatcherIndex;
    if (index >= array->size()) {
        LYINVARIANT(false, "a registered listener has no entry in its array");
        return;
    }
    listener->_dispatcherArray = nullptr;
    listeners->addDead(array, index, _inDispatch != 0);
    if (_inDispatch == 0) {
        (*array)[index] = nullptr;
        releaseLater(listener);
    }
    listener->setRegistered(false);
    if (listener->getAssociatedNode() != nullptr) {
        dissociateNodeAndEventListener(listener->getAssociatedNode(), listener);
        listener->setAssociatedNode(nullptr);
    }
    // A listener gone moves no other: the keys of the rest still hold.
    setDirty(listenerID, isSceneGraph ? DirtyFlag::SCENE_GRAPH_PRIORITY : DirtyFlag::FIXED_PRIORITY, false);

    // During a dispatch the arrays keep their entries until the dispatch's purge.
    if (_inDispatch == 0) {
        if (listeners->liveCount() == 0) {
            compactListeners(listeners);
            _priorityDirtyFlagMap.erase(listenerID);
            _listenerMap.erase(entry);
        } else if (listeners->deadCount() > listeners->liveCount()) {
            compactListeners(listeners);
        }
    }
}

void EventDispatcher::setPriority(EventListener* listener, int fixedPriority)
{
    if (listener == nullptr) {
        return;
    }
    auto entry = _listenerMap.find(listener->getListenerID());
    if (entry == _listenerMap.end()) {
        return;
    }
    auto* fixedPriorityListeners = entry->second->getFixedPriorityListeners();
    if (fixedPriorityListeners == nullptr || listener->_dispatcherArray != fixedPriorityListeners) {
        return;
    }
    LYINVARIANT(listener->getAssociatedNode() == nullptr,
                "a listener among the fixed-priority ones has a node (a scene-graph listener)");
    if (listener->getFixedPriority() != fixedPriority) {
        listener->setFixedPriority(fixedPriority);
        setDirty(listener->getListenerID(), DirtyFlag::FIXED_PRIORITY);
    }
}

void EventDispatcher::dispatchEventToListeners(EventListenerVector* listeners,
                                               const std::function<bool(EventListener*)>& onEvent)
{
    // The arrays keep their storage and order for the length of the walk: additions wait in
    // the pending list, removals only unregister, and neither sorts nor purges touch an id
    // that is being walked. Sizes are read again at every step all the same.
    auto* fixedPriorityListeners = listeners->getFixedPriorityListeners();
    auto* sceneGraphPriorityListeners = listeners->getSceneGraphPriorityListeners();
    auto call = [this, &onEvent](EventListener* listener) {
        ++_listenerCalls;
        return onEvent(listener);
    };

    ssize_t gt0Index = listeners->getGt0Index();
    if (fixedPriorityListeners != nullptr) {
        const auto fixedCount = static_cast<ssize_t>(fixedPriorityListeners->size());
        if (gt0Index > fixedCount) {
            LYINVARIANT(false, "Out of range exception!");
            gt0Index = fixedCount;
        }
        for (ssize_t i = 0; i < gt0Index && i < static_cast<ssize_t>(fixedPriorityListeners->size()); ++i) {
            EventListener* listener = (*fixedPriorityListeners)[static_cast<size_t>(i)];
            if (isCallable(fixedPriorityListeners, static_cast<size_t>(i)) && call(listener)) {
                return;
            }
        }
    }

    if (sceneGraphPriorityListeners != nullptr) {
        for (size_t i = 0; i < sceneGraphPriorityListeners->size(); ++i) {
            EventListener* listener = (*sceneGraphPriorityListeners)[i];
            if (isCallable(sceneGraphPriorityListeners, i) && call(listener)) {
                return;
            }
        }
    }

    if (fixedPriorityListeners != nullptr) {
        for (ssize_t i = std::max<ssize_t>(gt0Index, 0);
             i < static_cast<ssize_t>(fixedPriorityListeners->size()); ++i) {
            EventListener* listener = (*fixedPriorityListeners)[static_cast<size_t>(i)];
            if (isCallable(fixedPriorityListeners, static_cast<size_t>(i)) && call(listener)) {
                return;
            }
        }
    }
}

void EventDispatcher::updateDirtyFlagForSceneGraph()
{
    if (_dirtyNodes.empty()) {
        // The nodes named since had no listener under them when they changed: no listener
        // moved (those added since are ranked in full).
        _changedNodes.clear();
        _changedTooMany = false;
        return;
    }
    std::set<EventListener::ListenerID> reached;
    for (Node* node : _dirtyNodes) {
        auto found = _nodeListenersMap.find(node);
        if (found != _nodeListenersMap.end()) {
            for (EventListener* listener : *found->second) {
                setDirty(listener->getListenerID(), DirtyFlag::SCENE_GRAPH_PRIORITY, false);
                reached.insert(listener->getListenerID());
            }
        }
    }
    _dirtyNodes.clear();
    // Each id reached may have to walk under any node named since: the lists do not say
    // which node's change reached which id.
    for (const EventListener::ListenerID& id : reached) {
        std::vector<Node*>& changes = _rankChanges[id];
        if (_changedTooMany || changes.size() + _changedNodes.size() > kMaxChangedNodes) {
            _rankInFull.insert(id);
            changes.clear();
            continue;
        }
        for (Node* node : _changedNodes) {
            if (std::find(changes.begin(), changes.end(), node) == changes.end()) {
                changes.push_back(node);
            }
        }
    }
    _changedNodes.clear();
    _changedTooMany = false;
}

bool EventDispatcher::dispatchEvent(Event* event)
{
    if (event == nullptr) {
        return false;
    }
    // A listener may let go of the last reference to this dispatcher (close the panel that
    // holds it, release it, give its node another): the walk and its end go on over it.
    RefGuard keep(this);
    // A touch that ends or is cancelled takes every claim on it along, heard or not: the
    // dispatcher may be off, the claiming listener paused or disabled, or a callback may stop
    // the event first. Identities are taken before the dispatch, which may free the touches.
    std::vector<Touch::Identity> ending;
    if (event->getType() == Event::Type::TOUCH) {
        const auto code = static_cast<EventTouch*>(event)->getEventCode();
        if (code == EventTouch::EventCode::ENDED || code == EventTouch::EventCode::CANCELLED) {
            for (const Touch* touch : static_cast<EventTouch*>(event)->getTouches()) {
                if (touch != nullptr) {
                    ending.push_back(touch->getIdentity());
                }
            }
        }
    }
    if (!_isEnabled) {
        dropTouchClaims(ending);
        return false;
    }

    updateDirtyFlagForSceneGraph();

    DispatchDepthGuard depthGuard(_inDispatch);
    const uint64_t callsBefore = _listenerCalls;

    if (event->getType() == Event::Type::TOUCH) {
        dispatchTouchEvent(static_cast<EventTouch*>(event));
        dropTouchClaims(ending);
        return _listenerCalls != callsBefore;
    }

    const EventListener::ListenerID& listenerID = listenerIDForEvent(event, true);

    // An event of an unknown type has no listeners: nothing is called, but the dispatch still
    // ends as every dispatch does.
    if (isKnownEventType(event)) {
        sortEventListeners(listenerID);

        EventListenerVector* listeners = getListeners(listenerID);
        if (listeners != nullptr) {
            WalkGuard walkGuard(_walkingIDs, listenerID);
            dispatchEventToListeners(listeners, [event](EventListener* listener) {
                event->setCurrentTarget(listener->getAssociatedNode());
                if (listener->_onEvent) {
                    listener->_onEvent(event);
                }
                return event->isStopped();
            });
        }
    }

    updateListeners(event);
    return _listenerCalls != callsBefore;
}

void EventDispatcher::dispatchCustomEvent(const std::string& eventName, void* optionalUserData)
{
    EventCustom event(eventName);
    event.setUserData(optionalUserData);
    dispatchEvent(&event);
}

void EventDispatcher::dispatchTouchEvent(EventTouch* event)
{
    const EventListener::ListenerID& oneByOneID = EventListenerTouchOneByOne::LISTENER_ID;
    const EventListener::ListenerID& allAtOnceID = EventListenerTouchAllAtOnce::LISTENER_ID;

    sortEventListeners(oneByOneID);
    sortEventListeners(allAtOnceID);

    EventListenerVector* oneByOneListeners = getListeners(oneByOneID);
    EventListenerVector* allAtOnceListeners = getListeners(allAtOnceID);

    if (oneByOneListeners == nullptr && allAtOnceListeners == nullptr) {
        return;
    }

    const bool isNeedsMutableSet = oneByOneListeners != nullptr && allAtOnceListeners != nullptr;

    // Copies: a callback may hand the event other touches, and the all-at-once listeners get
    // only what the one-by-one listeners did not swallow.
    const std::vector<Touch*> originalTouches = event->getTouches();
    std::vector<Touch*> mutableTouches(originalTouches);

    // A touch that begins is a new touch: a claim kept from an earlier life of the same object
    // (its end never dispatched) does not carry over.
    if (event->getEventCode() == EventTouch::EventCode::BEGAN) {
        std::vector<Touch::Identity> beginning;
        for (const Touch* touch : originalTouches) {
            if (touch != nullptr) {
                beginning.push_back(touch->getIdentity());
            }
        }
        dropTouchClaims(beginning);
    }

    if (oneByOneListeners != nullptr) {
        size_t mutableTouchesIndex = 0;

        for (Touch* touch : originalTouches) {
            bool isSwallowed = false;

            auto onTouchEvent = [&](EventListener* l) -> bool {
                // A custom listener may share the touch id; it has no touch slots.
                if (l->getType() != EventListener::Type::TOUCH_ONE_BY_ONE) {
                    return false;
                }
                auto* listener = static_cast<EventListenerTouchOneByOne*>(l);
                if (!listener->isRegistered()) {
                    return false;
                }

                event->setCurrentTarget(listener->getAssociatedNode());

                bool isClaimed = false;
                const EventTouch::EventCode eventCode = event->getEventCode();

                if (eventCode == EventTouch::EventCode::BEGAN) {
                    if (listener->onTouchBegan) {
                        isClaimed = listener->onTouchBegan(touch, event);
                        if (isClaimed && listener->isRegistered() && !listener->claims(touch)) {
                            listener->_claimedTouches.push_back(touch->getIdentity());
                        }
                    }
                } else if (listener->claims(touch)) {
                    isClaimed = true;
                    switch (eventCode) {
                    case EventTouch::EventCode::MOVED:
                        if (listener->onTouchMoved) {
                            listener->onTouchMoved(touch, event);
                        }
                        break;
                    case EventTouch::EventCode::ENDED:
                    case EventTouch::EventCode::CANCELLED: {
                        const bool ended = eventCode == EventTouch::EventCode::ENDED;
                        const auto& slot = ended ? listener->onTouchEnded : listener->onTouchCancelled;
                        if (slot) {
                            slot(touch, event);
                        }
                        // Every other claim on the touch goes once the dispatch is over.
                        listener->dropClaim(touch->getIdentity());
                        break;
                    }
                    default:
                        LYASSERT(false, "The eventcode is invalid.");
                        break;
                    }
                }

                if (event->isStopped()) {
                    return true;
                }

                if (isClaimed && listener->isRegistered() && listener->_needSwallow) {
                    if (isNeedsMutableSet && mutableTouchesIndex < mutableTouches.size()) {
                        LYINVARIANT(mutableTouches[mutableTouchesIndex]->getID() == touch->getID(),
                                    "a swallowed touch is not the one at its place in the touches left to deliver");
                        mutableTouches.erase(mutableTouches.begin() +
                                             static_cast<ssize_t>(mutableTouchesIndex));
                        isSwallowed = true;
                    }
                    return true;
                }
                return false;
            };

            {
                WalkGuard walkGuard(_walkingIDs, oneByOneID);
                dispatchEventToListeners(oneByOneListeners, onTouchEvent);
            }
            if (event->isStopped()) {
                updateListeners(event);
                return;
            }

            if (!isSwallowed) {
                ++mutableTouchesIndex;
            }
        }
    }

    if (allAtOnceListeners != nullptr && !mutableTouches.empty()) {
        auto onTouchesEvent = [&](EventListener* l) -> bool {
            if (l->getType() != EventListener::Type::TOUCH_ALL_AT_ONCE) {
                return false;
            }
            auto* listener = static_cast<EventListenerTouchAllAtOnce*>(l);
            if (!listener->isRegistered()) {
                return false;
            }

            event->setCurrentTarget(listener->getAssociatedNode());

            const EventListenerTouchAllAtOnce::ccTouchesCallback* slot = nullptr;
            switch (event->getEventCode()) {
            case EventTouch::EventCode::BEGAN:
                slot = &listener->onTouchesBegan;
                break;
            case EventTouch::EventCode::MOVED:
                slot = &listener->onTouchesMoved;
                break;
            case EventTouch::EventCode::ENDED:
                slot = &listener->onTouchesEnded;
                break;
            case EventTouch::EventCode::CANCELLED:
                slot = &listener->onTouchesCancelled;
                break;
            default:
                LYASSERT(false, "The eventcode is invalid.");
                break;
            }
            if (slot != nullptr && *slot) {
                (*slot)(mutableTouches, event);
            }
            return event->isStopped();
        };

        WalkGuard walkGuard(_walkingIDs, allAtOnceID);
        dispatchEventToListeners(allAtOnceListeners, onTouchesEvent);
    }

    updateListeners(event);
}

void EventDispatcher::dropTouchClaims(const std::vector<Touch::Identity>& touches)
{
    if (touches.empty()) {
        return;
    }
    auto drop = [&touches](EventListener* listener) {
        if (listener != nullptr && listener->getType() == EventListener::Type::TOUCH_ONE_BY_ONE) {
            auto* oneByOne = static_cast<EventListenerTouchOneByOne*>(listener);
            for (const Touch::Identity& identity : touches) {
                oneByOne->dropClaim(identity);
            }
        }
    };
    // Every listener the dispatcher keeps: filed (dead entries too: such a listener may be
    // registered again), or waiting to be filed. Nothing here calls out.
    if (EventListenerVector* listeners = getListeners(EventListenerTouchOneByOne::LISTENER_ID)) {
        for (std::vector<EventListener*>* array :
             {listeners->getSceneGraphPriorityListeners(), listeners->getFixedPriorityListeners()}) {
            if (array != nullptr) {
                for (EventListener* listener : *array) {
                    drop(listener);
                }
            }
        }
    }
    for (EventListener* listener : _toAddedListeners) {
        drop(listener);
    }
}

void EventDispatcher::purgeUnregisteredListeners(const EventListener::ListenerID& listenerID)
{
    ReleaseHold hold(this);
    // An outer dispatch is still walking this id: it purges the id itself when it ends.
    if (_walkingIDs.find(listenerID) != _walkingIDs.end()) {
        return;
    }
    auto listenersIter = _listenerMap.find(listenerID);
    if (listenersIter == _listenerMap.end()) {
        return;
    }
    compactListeners(listenersIter->second.get());
}

void EventDispatcher::updateListeners(Event* event)
{
    ReleaseHold hold(this);
    LYINVARIANT(_inDispatch > 0, "If program goes here, there should be event in dispatch.");

    if (event->getType() == Event::Type::TOUCH) {
        purgeUnregisteredListeners(EventListenerTouchOneByOne::LISTENER_ID);
        purgeUnregisteredListeners(EventListenerTouchAllAtOnce::LISTENER_ID);
    } else if (isKnownEventType(event)) {
        purgeUnregisteredListeners(listenerIDForEvent(event, false));
    }

    if (_inDispatch > 1) {
        return;
    }

    LYINVARIANT(_inDispatch == 1, "_inDispatch should be 1 here.");

    for (auto iter = _listenerMap.begin(); iter != _listenerMap.end();) {
        if (iter->second->empty()) {
            _priorityDirtyFlagMap.erase(iter->first);
            iter = _listenerMap.erase(iter);
        } else {
            ++iter;
        }
    }

    if (!_toAddedListeners.empty()) {
        // Filed in arrival order. Filing runs no callbacks, so the list cannot change meanwhile.
        for (EventListener* listener : _toAddedListeners) {
            listener->_dispatcherPending = false;
            if (!forceAddEventListener(listener)) {
                listener->setRegistered(false);
                releaseLater(listener);
            }
        }
        _toAddedListeners.clear();
    }
}

void EventDispatcher::sortEventListeners(const EventListener::ListenerID& listenerID)
{
    ReleaseHold hold(this);
    // Re-ordering an id that an outer dispatch is walking would make that walk call some
    // listeners twice and skip others; the flag stays, so the next dispatch sorts.
    if (_walkingIDs.find(listenerID) != _walkingIDs.end()) {
        return;
    }

    auto flagIter = _priorityDirtyFlagMap.find(listenerID);
    if (flagIter == _priorityDirtyFlagMap.end() || flagIter->second == DirtyFlag::NONE) {
        return;
    }
    const auto dirtyFlag = static_cast<uint32_t>(flagIter->second);
    flagIter->second = DirtyFlag::NONE;

    if (dirtyFlag & static_cast<uint32_t>(DirtyFlag::FIXED_PRIORITY)) {
        sortEventListenersOfFixedPriority(listenerID);
    }

    if (dirtyFlag & static_cast<uint32_t>(DirtyFlag::SCENE_GRAPH_PRIORITY)) {
        Director* director = Director::peekInstance();
        Node* rootNode = director != nullptr ? director->getRunningScene() : nullptr;
        if (rootNode != nullptr) {
            sortEventListenersOfSceneGraphPriority(listenerID, rootNode);
        } else {
            // No scene to rank against yet: try again at the next dispatch.
            setDirty(listenerID, DirtyFlag::SCENE_GRAPH_PRIORITY);
        }
    }
}

void EventDispatcher::sortEventListenersOfSceneGraphPriority(const EventListener::ListenerID& listenerID,
                                                             Node* rootNode)
{
    EventListenerVector* listeners = getListeners(listenerID);
    if (listeners == nullptr) {
        return;
    }
    auto* sceneGraphListeners = listeners->getSceneGraphPriorityListeners();
    if (sceneGraphListeners == nullptr) {
        return;
    }

    std::vector<Node*> changed;
    auto changes = _rankChanges.find(listenerID);
    if (changes != _rankChanges.end()) {
        changed.swap(changes->second);
        _rankChanges.erase(changes);
    }
    EventListenerVector::Ranking& ranking = listeners->ranking();
    const bool full = _rankInFull.erase(listenerID) > 0 || ranking.pass == 0 || !ranking.uniform ||
                      rootNode->_ID != ranking.rootID;
    if (!full) {
        // Nodes moved: their parents' subtrees are ranked again. Then the listeners filed
        // since go straight into their places, and the dead entries go in the same pass.
        if (listeners->holdsDead()) {
            compactListeners(listeners);
            if (listeners->getSceneGraphPriorityListeners() == nullptr) {
                return;
            }
        }
        if ((changed.empty() || rerankChanged(listeners, changed, rootNode)) && placeAdded(listeners, rootNode)) {
            return;
        }
    }

    // Dead entries go first: only live ones may be ranked and re-indexed.
    compactListeners(listeners);
    sceneGraphListeners = listeners->getSceneGraphPriorityListeners();
    if (sceneGraphListeners == nullptr) {
        return;
    }

    // The walk lists the listening nodes in drawing order; the global Z order comes before
    // it (a node whose global Z order is not a number is drawn nowhere: its listeners get no
    // key and go after all others).
    const uint64_t pass = ++g_rankPass;
    _rankWalk.clear();
    _walkPlaces = 0;
    _walkIsFull = true;
    _walkRenumbered = false;
    visitTarget(rootNode);
    _walkIsFull = false;
    if (_walkRenumbered) {
        _renumberedPass = pass;
    }
    bool uniform = true;
    for (const WalkedNode& walked : _rankWalk) {
        if (!(walked.globalZ == _rankWalk.front().globalZ)) {
            uniform = false;
            break;
        }
    }
    if (!uniform) {
        auto unranked = std::stable_partition(_rankWalk.begin(), _rankWalk.end(),
                                              [](const WalkedNode& w) { return !std::isnan(w.globalZ); });
        std::stable_sort(_rankWalk.begin(), unranked,
                         [](const WalkedNode& a, const WalkedNode& b) { return a.globalZ < b.globalZ; });
        _rankWalk.erase(unranked, _rankWalk.end());
    }
    ranking.pass = pass;
    ranking.rootID = rootNode->_ID;
    ranking.uniform = uniform;
    ranking.epoch = g_nodeChanges;
    ranking.z = _rankWalk.empty() ? 0.0f : _rankWalk.front().globalZ;
    // The last drawn first: the walked nodes from the last, each node's listeners of this id
    // in the order they came (the node's list keeps it), keyed by the node's place (under one
    // global Z order: a listener added later is placed against its node's place) or by its
    // turn after the sort by global Z order. The listeners of the nodes a few turns ahead are
    // asked for early, list, entries and listener in turn, each a read that would wait on
    // memory. The whole ranking stays linear in the nodes and listeners.
    const size_t count = sceneGraphListeners->size();
    std::vector<EventListener*>& ordered = _rankOrdered;
    std::vector<uint64_t>& orderedKeys = _rankOrderedKeys;
    ordered.clear();
    orderedKeys.clear();
    const auto walked = static_cast<ssize_t>(_rankWalk.size());
    for (ssize_t w = walked - 1; w >= 0; --w) {
        if (w >= 3 * kWalkAhead) {
            __builtin_prefetch(_rankWalk[static_cast<size_t>(w - 3 * kWalkAhead)].listeners);
        }
        if (w >= 2 * kWalkAhead) {
            __builtin_prefetch(_rankWalk[static_cast<size_t>(w - 2 * kWalkAhead)].listeners->data());
        }
        if (w >= kWalkAhead && !_rankWalk[static_cast<size_t>(w - kWalkAhead)].listeners->empty()) {
            prefetchListener(_rankWalk[static_cast<size_t>(w - kWalkAhead)].listeners->front());
        }
        const WalkedNode& node = _rankWalk[static_cast<size_t>(w)];
        const uint64_t key = uniform ? static_cast<uint64_t>(node.place) << kKeyShift
                                     : static_cast<uint64_t>(w + 1) << kKeyShift;
        for (EventListener* listener : *node.listeners) {
            // The node's listeners of other ids are theirs to rank; each of this id's is
            // taken once.
            if (listener->_dispatcherArray != sceneGraphListeners || listener->_rankPass == pass) {
                continue;
            }
            listener->_rankPass = pass;
            listener->_place = key;
            listener->_dispatcherIndex = ordered.size();
            ordered.push_back(listener);
            orderedKeys.push_back(key);
        }
    }
    // The listeners of no ranked node (out of the scene, or drawn nowhere) after all others,
    // in the order they had.
    if (ordered.size() != count) {
        for (EventListener* listener : *sceneGraphListeners) {
            if (listener->_rankPass != pass) {
                listener->_place = 0;
                listener->_dispatcherIndex = ordered.size();
                ordered.push_back(listener);
                orderedKeys.push_back(0);
            }
        }
    }
    LYINVARIANT(ordered.size() == count, "a ranking lost or doubled a scene-graph listener");
    // The work arrays are kept between rankings: at these sizes fresh ones cost page faults.
    sceneGraphListeners->swap(ordered);
    listeners->sceneGraphKeys().swap(orderedKeys);
    ordered.clear();
    orderedKeys.clear();
    listeners->setRankedCount(count);
}

size_t EventDispatcher::findSceneGraphEntry(EventListenerVector* listeners, const EventListener* listener) const
{
    const std::vector<EventListener*>* array = listeners->getSceneGraphPriorityListeners();
    if (array == nullptr || listener->_dispatcherArray != array) {
        return SIZE_MAX;
    }
    const size_t guess = listener->_dispatcherIndex;
    if (guess < array->size() && (*array)[guess] == listener) {
        return guess;
    }
    // Among the ranked entries of its key (those of its node), which a binary search over the
    // keys finds without reading a listener.
    const std::vector<uint64_t>& keys = listeners->sceneGraphKeys();
    const size_t ranked = std::min({listeners->rankedCount(), array->size(), keys.size()});
    if (listener->_rankPass == listeners->ranking().pass && listener->_rankPass != 0) {
        const uint64_t key = listener->_place;
        auto at = std::partition_point(keys.begin(), keys.begin() + static_cast<ssize_t>(ranked),
                                       [key](uint64_t k) { return k > key; });
        for (auto i = static_cast<size_t>(at - keys.begin()); i < ranked && keys[i] == key; ++i) {
            if ((*array)[i] == listener) {
                return i;
            }
        }
    }
    // Not keyed (out of the scene at the last ranking, or filed since): searched.
    auto found = std::find(array->begin(), array->end(), listener);
    return found != array->end() ? static_cast<size_t>(found - array->begin()) : SIZE_MAX;
}

size_t EventDispatcher::mergeRanked(EventListenerVector* listeners, bool dropDead, size_t deadInRanked)
{
    std::vector<EventListener*>& array = *listeners->getSceneGraphPriorityListeners();
    std::vector<uint64_t>& keys = listeners->sceneGraphKeys();
    const size_t ranked = std::min(listeners->rankedCount(), array.size());
    size_t start = ranked;
    if (dropDead) {
        start = std::min(start, listeners->firstDead(&array));
    }
    if (!_holes.empty()) {
        start = std::min(start, _holes.front());
    }
    if (!_placing.empty()) {
        start = std::min(start, _placing.front().at);
    }
    std::vector<EventListener*>& merged = _placeMerged;
    std::vector<uint64_t>& mergedKeys = _placeMergedKeys;
    merged.clear();
    mergedKeys.clear();
    auto take = [&](const Placing& placed) {
        placed.listener->_dispatcherIndex = start + merged.size();
        merged.push_back(placed.listener);
        mergedKeys.push_back(placed.key);
    };
    size_t deadLeft = dropDead ? deadInRanked : 0;
    size_t next = 0;
    size_t hole = 0;
    bool movedDead = false;
    size_t i = start;
    for (; i < ranked; ++i) {
        if (next == _placing.size() && hole == _holes.size() && deadLeft == 0 && start + merged.size() == i) {
            break;
        }
        for (; next < _placing.size() && _placing[next].at == i; ++next) {
            take(_placing[next]);
        }
        if (hole < _holes.size() && _holes[hole] == i) {
            ++hole;
            continue;
        }
        EventListener* listener = array[i];
        if (listener == nullptr) {
            if (dropDead) {
                deadLeft -= deadLeft > 0 ? 1 : 0;
                continue;
            }
            movedDead = movedDead || start + merged.size() != i;
        }
        merged.push_back(listener);
        mergedKeys.push_back(keys[i]);
    }
    const bool throughRanked = i == ranked;
    for (; next < _placing.size(); ++next) {
        take(_placing[next]);
    }
    std::copy(merged.begin(), merged.end(), array.begin() + static_cast<ssize_t>(start));
    std::copy(mergedKeys.begin(), mergedKeys.end(), keys.begin() + static_cast<ssize_t>(start));
    if (movedDead) {
        listeners->deadMayStartAt(&array, start);
    }
    const size_t now = throughRanked ? start + merged.size() : ranked;
    merged.clear();
    mergedKeys.clear();
    return now;
}

bool EventDispatcher::placeAdded(EventListenerVector* listeners, Node* rootNode)
{
    std::vector<EventListener*>* array = listeners->getSceneGraphPriorityListeners();
    std::vector<uint64_t>& keys = listeners->sceneGraphKeys();
    const size_t size = array->size();
    const size_t ranked = std::min(listeners->rankedCount(), size);
    const EventListenerVector::Ranking& ranking = listeners->ranking();
    // A dead entry that still names its listener (removed during a dispatch) is compacted
    // first; otherwise every entry that is not null is live.
    if (listeners->holdsDead() || keys.size() != size) {
        return false;
    }

    // The listeners filed since, each keyed as another listener of its node already is, or
    // from its node's place in the last full walk: only while no node changed anywhere since,
    // for a node of this dispatcher that walk met in this scene, at the global Z order every
    // listening node had. A node under the scene now was under it then (entering, as any
    // move, counts as a change), so that walk met it and, were it this dispatcher's then and
    // now, numbered it. Anything else is ranked in full, which also says where a node outside
    // the scene goes.
    _placing.clear();
    _holes.clear();
    size_t deadInTail = 0;
    for (size_t i = ranked; i < size; ++i) {
        EventListener* listener = (*array)[i];
        if (listener == nullptr) {
            ++deadInTail;
            continue;
        }
        Node* node = listener->getAssociatedNode();
        if (_placing.size() >= kMaxPlaced || node == nullptr || !(node->getGlobalZOrder() == ranking.z)) {
            return false;
        }
        const Node* above = node;
        while (above != nullptr && above != rootNode) {
            above = above->getParent();
        }
        if (above == nullptr) {
            return false;
        }
        uint64_t key = 0;
        if (const std::vector<EventListener*>* ofNode = node->_dispatcherListeners) {
            for (const EventListener* other : *ofNode) {
                if (other != listener && other->_dispatcherArray == array && other->_rankPass == ranking.pass) {
                    key = other->_place;
                    break;
                }
            }
        }
        if (key == 0) {
            if (ranking.epoch != g_nodeChanges || ranking.pass < _renumberedPass || node->_eventDispatcher != this ||
                node->_rankedBy != this) {
                return false;
            }
            key = static_cast<uint64_t>(node->_rankPlace) << kKeyShift;
        }
        _placing.push_back(Placing{listener, key, 0});
    }

    // The ranked entries hold the last drawn first: a new listener goes after every entry of
    // its node and of the nodes drawn after it, as a full ranking (stable) would put it;
    // several at one node in the order they came.
    std::stable_sort(_placing.begin(), _placing.end(), [](const Placing& a, const Placing& b) { return a.key > b.key; });
    for (Placing& placed : _placing) {
        placed.at = afterKey(keys, ranked, placed.key);
    }
    const size_t deadSceneGraph = listeners->deadSceneGraph();
    const size_t deadInRanked = deadSceneGraph >= deadInTail ? deadSceneGraph - deadInTail : SIZE_MAX;
    const size_t now = mergeRanked(listeners, true, deadInRanked);
    array->resize(now);
    keys.resize(now);
    listeners->setRankedCount(now);
    for (const Placing& placed : _placing) {
        placed.listener->_rankPass = ranking.pass;
        placed.listener->_place = placed.key;
    }
    _placing.clear();

    // The scene-graph array has no dead entry left; the fixed one's go as ever.
    listeners->sceneGraphCompacted();
    compactListeners(listeners);
    return true;
}

bool EventDispatcher::rerankChanged(EventListenerVector* listeners, const std::vector<Node*>& changed, Node* rootNode)
{
    // A node that moved among its siblings moves their order too, and one that came from
    // elsewhere takes a place among them: its parent's subtree is ranked again. A parent
    // under another one that is is left to it.
    std::vector<Node*> parents;
    for (Node* node : changed) {
        Node* parent = node->getParent() != nullptr ? node->getParent() : node;
        Node* above = parent;
        while (above != nullptr && above != rootNode) {
            above = above->getParent();
        }
        if (above == nullptr) {
            return false; // outside the running scene: ranked nowhere, which only a full ranking says
        }
        if (std::find(parents.begin(), parents.end(), parent) == parents.end()) {
            parents.push_back(parent);
        }
    }
    for (Node* parent : parents) {
        bool nested = false;
        for (Node* above = parent->getParent(); above != nullptr && !nested; above = above->getParent()) {
            nested = std::find(parents.begin(), parents.end(), above) != parents.end();
        }
        if (!nested && !rerankSubtree(listeners, parent, changed)) {
            return false;
        }
    }
    return true;
}

bool EventDispatcher::rerankSubtree(EventListenerVector* listeners, Node* parent, const std::vector<Node*>& changed)
{
    std::vector<EventListener*>* array = listeners->getSceneGraphPriorityListeners();
    if (array == nullptr) {
        return true;
    }
    const std::vector<uint64_t>& keys = listeners->sceneGraphKeys();
    const size_t ranked = std::min(listeners->rankedCount(), array->size());
    const EventListenerVector::Ranking& ranking = listeners->ranking();
    if (keys.size() != array->size()) {
        return false;
    }
    _rankWalk.clear();
    visitTarget(parent);

    // Under one global Z order a subtree is drawn in one run: the listeners of the nodes that
    // did not move (neither changed nor under a node that did) held a run of entries before
    // the change, and the others of the subtree come from anywhere. Each leaves its entry;
    // all take new keys in drawing order between the keys around that run, so that nothing
    // outside it moves but the entries between a newcomer's old and new place.
    const uint64_t stamp = ++_placeStamp;
    _placing.clear();
    _holes.clear();
    size_t firstStaying = SIZE_MAX;
    size_t lastStaying = 0;
    uint64_t turns = 0;
    // From the last drawn, which is the order they go in.
    for (auto walkedAt = _rankWalk.rbegin(); walkedAt != _rankWalk.rend(); ++walkedAt) {
        const WalkedNode& walked = *walkedAt;
        if (!(walked.globalZ == ranking.z)) {
            return false;
        }
        bool moved = false;
        for (Node* node = walked.node; node != nullptr && node != parent && !moved; node = node->getParent()) {
            moved = std::find(changed.begin(), changed.end(), node) != changed.end();
        }
        bool counted = false;
        for (EventListener* listener : *walked.listeners) {
            if (listener->_dispatcherArray != array || listener->_placeMark == stamp) {
                continue;
            }
            const size_t at = findSceneGraphEntry(listeners, listener);
            if (at == SIZE_MAX) {
                return false;
            }
            if (at >= ranked) {
                continue; // filed since: placed with the others filed since
            }
            if (!moved && listener->_rankPass != ranking.pass) {
                return false; // unranked, though its node did not move
            }
            if (!moved) {
                firstStaying = std::min(firstStaying, at);
                lastStaying = std::max(lastStaying, at);
            }
            listener->_placeMark = stamp;
            _holes.push_back(at);
            // The key for now holds the node's turn, counted from the last drawn.
            _placing.push_back(Placing{listener, turns + 1, 0});
            counted = true;
        }
        turns += counted ? 1 : 0;
    }
    if (_placing.empty()) {
        return true;
    }
    if (firstStaying == SIZE_MAX) {
        return false; // only newcomers: where the subtree is drawn is not known here
    }
    auto isOther = [&](size_t i) { return (*array)[i] != nullptr && (*array)[i]->_placeMark != stamp; };
    for (size_t i = firstStaying; i <= lastStaying; ++i) {
        if (isOther(i)) {
            return false; // a listener of a node that left the subtree without a word
        }
    }
    uint64_t high = UINT64_MAX;
    for (size_t i = firstStaying; i-- > 0;) {
        if (isOther(i)) {
            high = keys[i];
            break;
        }
    }
    uint64_t low = 0;
    for (size_t i = lastStaying + 1; i < ranked; ++i) {
        if (isOther(i)) {
            low = keys[i];
            break;
        }
    }
    const uint64_t step = high > low ? (high - low) / (turns + 1) : 0;
    if (step == 0) {
        return false; // no room left between the keys: a full ranking spaces them again
    }
    std::sort(_holes.begin(), _holes.end());
    for (Placing& placed : _placing) {
        placed.key = low + step * (turns + 1 - placed.key);
    }
    for (Placing& placed : _placing) {
        placed.at = afterKey(keys, ranked, placed.key);
    }
    const size_t now = mergeRanked(listeners, false, 0);
    LYINVARIANT(now == ranked, "ranking a subtree again changed the count of ranked listeners");
    for (const Placing& placed : _placing) {
        placed.listener->_rankPass = ranking.pass;
        placed.listener->_place = placed.key;
    }
    _placing.clear();
    _holes.clear();
    return true;
}

void EventDispatcher::sortEventListenersOfFixedPriority(const EventListener::ListenerID& listenerID)
{
    EventListenerVector* listeners = getListeners(listenerID);
    if (listeners == nullptr) {
        return;
    }
    compactListeners(listeners);
    auto* fixedListeners = listeners->getFixedPriorityListeners();
    if (fixedListeners == nullptr) {
        return;
    }

    std::stable_sort(
        fixedListeners->begin(), fixedListeners->end(),
        [](EventListener* l1, EventListener* l2) { return l1->getFixedPriority() < l2->getFixedPriority(); });

    for (size_t i = 0; i < fixedListeners->size(); ++i) {
        (*fixedListeners)[i]->_dispatcherIndex = i;
    }
    ssize_t index = 0;
    for (EventListener* listener : *fixedListeners) {
        if (listener->getFixedPriority() >= 0) {
            break;
        }
        ++index;
    }
    listeners->setGt0Index(index);
}

EventDispatcher::EventListenerVector*
EventDispatcher::getListeners(const EventListener::ListenerID& listenerID) const
{
    auto found = _listenerMap.find(listenerID);
    return found == _listenerMap.end() ? nullptr : found->second.get();
}

void EventDispatcher::removeEventListenersForListenerID(const EventListener::ListenerID& listenerID)
{
    ReleaseHold hold(this);
    auto listenerItemIter = _listenerMap.find(listenerID);
    if (listenerItemIter != _listenerMap.end()) {
        EventListenerVector* listeners = listenerItemIter->second.get();

        auto removeAllListenersInVector = [this, listeners](std::vector<EventListener*>* listenerVector) {
            if (listenerVector == nullptr) {
                return;
            }
            // Every entry, live or dead, holds one reference.
            for (size_t i = 0; i < listenerVector->size(); ++i) {
                EventListener* listener = (*listenerVector)[i];
                if (listener == nullptr) {
                    continue;
                }
                // A dead entry's listener was unregistered when it died, or is registered
                // again elsewhere.
                if (isLiveEntry(listenerVector, i)) {
                    listener->_dispatcherArray = nullptr;
                    listeners->addDead(listenerVector, i, _inDispatch != 0);
                    listener->setRegistered(false);
                    if (listener->getAssociatedNode() != nullptr) {
                        dissociateNodeAndEventListener(listener->getAssociatedNode(), listener);
                        listener->setAssociatedNode(nullptr);
                    }
                }
                if (_inDispatch == 0) {
                    releaseLater(listener);
                }
            }
            if (_inDispatch == 0) {
                listenerVector->clear();
            }
        };

        removeAllListenersInVector(listeners->getSceneGraphPriorityListeners());
        removeAllListenersInVector(listeners->getFixedPriorityListeners());

        _priorityDirtyFlagMap.erase(listenerID);

        if (_inDispatch == 0) {
            listeners->clear();
            _listenerMap.erase(listenerItemIter);
        }
    }

    dropPendingListeners(
        [&listenerID](EventListener* listener) { return listener->getListenerID() == listenerID; });
}

void EventDispatcher::removeEventListenersForType(EventListener::Type listenerType)
{
    switch (listenerType) {
    case EventListener::Type::TOUCH_ONE_BY_ONE:
        removeEventListenersForListenerID(EventListenerTouchOneByOne::LISTENER_ID);
        break;
    case EventListener::Type::TOUCH_ALL_AT_ONCE:
        removeEventListenersForListenerID(EventListenerTouchAllAtOnce::LISTENER_ID);
        break;
    case EventListener::Type::KEYBOARD:
        removeEventListenersForListenerID(EventListenerKeyboard::LISTENER_ID);
        break;
    case EventListener::Type::MOUSE:
        removeEventListenersForListenerID(EventListenerMouse::LISTENER_ID);
        break;
    case EventListener::Type::ACCELERATION:
        removeEventListenersForListenerID(EventListenerAcceleration::LISTENER_ID);
        break;
    case EventListener::Type::UNKNOWN:
    case EventListener::Type::FOCUS:
    case EventListener::Type::GAME_CONTROLLER:
    case EventListener::Type::CUSTOM:
        removeEventListenersOfKind(listenerType);
        break;
    default:
        LYASSERT(false, "Invalid listener type!");
        break;
    }
}

void EventDispatcher::removeEventListenersOfKind(EventListener::Type listenerType)
{
    // Kinds without one listener ID of their own (custom listeners have one per event name):
    // every ID that holds a listener of the kind, the engine's own custom ones aside, as
    // removeAllEventListeners leaves them.
    std::vector<EventListener::ListenerID> ids;
    auto note = [this, &ids, listenerType](const EventListener* listener) {
        if (listener == nullptr || listener->getType() != listenerType) {
            return;
        }
        const EventListener::ListenerID& id = listener->getListenerID();
        if (_internalCustomListenerIDs.count(id) == 0 && std::find(ids.begin(), ids.end(), id) == ids.end()) {
            ids.push_back(id);
        }
    };
    for (const auto& entry : _listenerMap) {
        for (std::vector<EventListener*>* list :
             {entry.second->getSceneGraphPriorityListeners(), entry.second->getFixedPriorityListeners()}) {
            if (list != nullptr) {
                for (const EventListener* listener : *list) {
                    note(listener);
                }
            }
        }
    }
    for (const EventListener* listener : _toAddedListeners) {
        note(listener);
    }
    for (const EventListener::ListenerID& id : ids) {
        removeEventListenersForListenerID(id);
    }
}

void EventDispatcher::removeCustomEventListeners(const std::string& customEventName)
{
    removeEventListenersForListenerID(customEventName);
}

void EventDispatcher::removeAllEventListeners()
{
    ReleaseHold hold(this);
    bool cleanMap = true;
    std::vector<EventListener::ListenerID> types;
    types.reserve(_listenerMap.size());

    for (const auto& entry : _listenerMap) {
        if (_internalCustomListenerIDs.find(entry.first) != _internalCustomListenerIDs.end()) {
            cleanMap = false;
        } else {
            types.push_back(entry.first);
        }
    }

    for (const auto& type : types) {
        removeEventListenersForListenerID(type);
    }

    if (_inDispatch == 0 && cleanMap) {
        _listenerMap.clear();
    }
}

void EventDispatcher::setDirtyForNode(Node* node)
{
    // A node that is going moves no listener (its death took its own out, and refuses new
    // ones), and one kept among the changed nodes would be read by the next ranking after
    // the node is freed.
    if (node == nullptr || node->_destroying) {
        return;
    }
    ++g_nodeChanges;
    if (node->getEventDispatcher() != this) {
        // Another dispatcher's node: its listeners here are ranked in full.
        _changedTooMany = true;
        _changedNodes.clear();
    } else if (!_changedTooMany &&
               std::find(_changedNodes.begin(), _changedNodes.end(), node) == _changedNodes.end()) {
        if (_changedNodes.size() >= kMaxChangedNodes) {
            _changedTooMany = true;
            _changedNodes.clear();
        } else {
            _changedNodes.push_back(node);
        }
    }
    markDirtySubtree(node);
    // The dispatchers that file listeners of nodes not their own hear of it too: the node, or
    // one under it, may be one of those. A copy: nothing here calls out, but each may leave
    // the list only through a removal.
    if (node->getEventDispatcher() == this && !g_holdingForeignNodes.empty()) {
        const std::vector<EventDispatcher*> others = g_holdingForeignNodes;
        for (EventDispatcher* other : others) {
            if (other != this) {
                other->setDirtyForNode(node);
            }
        }
    }
}

void EventDispatcher::markDirtySubtree(Node* node)
{
    if (_nodeListenersMap.find(node) != _nodeListenersMap.end()) {
        _dirtyNodes.insert(node);
    }
    // Everything the ranking walk meets under the node: its protected children move with it.
    for (Node* child : drawnChildren(node)) {
        markDirtySubtree(child);
    }
    if (auto* guarded = dynamic_cast<ProtectedNode*>(node)) {
        for (Node* child : guarded->getProtectedChildren()) {
            markDirtySubtree(child);
        }
    }
}

void EventDispatcher::forgetChangedNode(Node* node)
{
    auto inChanged = std::find(_changedNodes.begin(), _changedNodes.end(), node);
    if (inChanged != _changedNodes.end()) {
        _changedNodes.erase(inChanged);
        _changedTooMany = true;
    }
    for (auto& entry : _rankChanges) {
        auto found = std::find(entry.second.begin(), entry.second.end(), node);
        if (found != entry.second.end()) {
            entry.second.erase(found);
            _rankInFull.insert(entry.first);
        }
    }
}

void EventDispatcher::setDirty(const EventListener::ListenerID& listenerID, DirtyFlag flag, bool fullRank)
{
    if (fullRank && (static_cast<uint32_t>(flag) & static_cast<uint32_t>(DirtyFlag::SCENE_GRAPH_PRIORITY))) {
        _rankInFull.insert(listenerID);
    }
    auto iter = _priorityDirtyFlagMap.find(listenerID);
    if (iter == _priorityDirtyFlagMap.end()) {
        _priorityDirtyFlagMap.emplace(listenerID, flag);
    } else {
        iter->second =
            static_cast<DirtyFlag>(static_cast<uint32_t>(iter->second) | static_cast<uint32_t>(flag));
    }
}

// MainThreadCustomListener

struct MainThreadCustomListener::State
{
    std::string eventName;
    std::function<void(EventCustom*)> callback;
    int fixedPriority = 1;
    // This state's listener on the main-thread dispatcher (retained), or null.
    EventListenerCustom* listener = nullptr;
};

namespace event_dispatcher_main_thread {

struct Shared
{
    // Retained while set.
    EventDispatcher* dispatcher = nullptr;
    std::vector<std::shared_ptr<MainThreadCustomListener::State>> states;
};

// Never destroyed: owners made at start-up may go after static destruction began.
Shared& shared()
{
    static Shared* instance = new Shared();
    return *instance;
}

// A listener of its own for state on dispatcher.
EventListenerCustom* registerOn(EventDispatcher* dispatcher, const std::shared_ptr<MainThreadCustomListener::State>& state)
{
    std::weak_ptr<MainThreadCustomListener::State> weak = state;
    EventListenerCustom* listener = EventListenerCustom::create(state->eventName, [weak](EventCustom* event) {
        // Held for the call: the owner may go inside its own callback.
        if (std::shared_ptr<MainThreadCustomListener::State> held = weak.lock()) {
            held->callback(event);
        }
    });
    listener->retain();
    dispatcher->addEventListenerWithFixedPriority(listener, state->fixedPriority);
    return listener;
}

} // namespace event_dispatcher_main_thread

void EventDispatcher::setMainThreadDispatcher(EventDispatcher* dispatcher)
{
    event_dispatcher_main_thread::Shared& shared = event_dispatcher_main_thread::shared();
    EventDispatcher* previous = shared.dispatcher;
    if (previous == dispatcher) {
        return;
    }
    LY_SAFE_RETAIN(dispatcher);
    shared.dispatcher = dispatcher;
    // Taken off the previous dispatcher first, released after the walk: a release may end a
    // listener, and nothing may change the list while it is walked.
    const std::vector<std::shared_ptr<MainThreadCustomListener::State>> states = shared.states;
    std::vector<EventListenerCustom*> gone;
    for (const auto& state : states) {
        if (state->listener) {
            if (previous) {
                previous->removeEventListener(state->listener);
            }
            gone.push_back(state->listener);
            state->listener = nullptr;
        }
        if (dispatcher) {
            state->listener = event_dispatcher_main_thread::registerOn(dispatcher, state);
        }
    }
    for (EventListenerCustom* listener : gone) {
        listener->release();
    }
    LY_SAFE_RELEASE(previous);
}

MainThreadCustomListener::MainThreadCustomListener(std::string eventName, std::function<void(EventCustom*)> callback,
                                                   int fixedPriority)
    : _state(std::make_shared<State>())
{
    _state->eventName = std::move(eventName);
    _state->callback = std::move(callback);
    _state->fixedPriority = fixedPriority;
    event_dispatcher_main_thread::Shared& shared = event_dispatcher_main_thread::shared();
    shared.states.push_back(_state);
    if (shared.dispatcher) {
        _state->listener = event_dispatcher_main_thread::registerOn(shared.dispatcher, _state);
    }
}

MainThreadCustomListener::~MainThreadCustomListener()
{
    event_dispatcher_main_thread::Shared& shared = event_dispatcher_main_thread::shared();
    auto& states = shared.states;
    states.erase(std::remove(states.begin(), states.end(), _state), states.end());
    EventListenerCustom* listener = _state->listener;
    _state->listener = nullptr;
    if (listener) {
        if (shared.dispatcher) {
            shared.dispatcher->removeEventListener(listener);
        }
        listener->release();
    }
}

EventListenerCustom* MainThreadCustomListener::getListener() const
{
    return _state->listener;
}

} // namespace lyra
