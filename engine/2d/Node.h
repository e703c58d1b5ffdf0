// The element of the scene graph: every scene, layer, sprite, label and widget is a Node.
//
// Ownership: a parent retains its children through its children list; the parent pointer of
// a child is not retained. A node retains the scheduler, action manager and event dispatcher
// it works with (the director's, taken at construction), its user object and its program
// state, and owns its component container. The user data pointer is not owned.
//
// A node is detached, attached but not running, or running (its scene is the running scene).
// onEnter/onExit move it in and out of the running state and pass the call down the tree;
// while a node is not running its scheduled callbacks, actions and event listeners are
// paused. cleanup drops its actions and scheduled callbacks for good. Nodes made while a Lua
// engine is installed report their lifecycle to it as NODE_EVENT codes 0 to 4.
//
// Transforms: each node caches its node-to-parent matrix (rebuilt only when a setter changed
// a property) and the model-view matrix of its last visit (rebuilt only when its own or an
// ancestor's transform or content size changed). The visit sorts children lazily, visits the
// ones with a negative local Z order, draws the node, then visits the rest.
//
// Colour and opacity: each node has real values (what callers set) and displayed values
// (what it draws with); a parent that cascades multiplies its displayed values into its
// children's.
//
// A node may carry one physics body (retained). Its position, rotation and scale changes are
// pushed into the body, in the space of the first scene above it; the body writes its
// simulated position and rotation back after every step of its world. The scene graph reaches
// the body only through the physics module's hooks (2d/PhysicsHooks.h).
//
// Main thread only. Misuse (null children, re-parenting, tag -1, empty names) is reported
// through the engine assertion; the call then returns without using the bad argument, or
// goes on with a value the rest of the call can use, as each function says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/Ref.h"
#include "base/Scheduler.h"
#include "base/Types.h"
#include "base/Vector.h"
#include "math/AffineTransform.h"
#include "math/Geometry.h"
#include "math/Mat4.h"
#include "math/Vec2.h"
#include "math/Vec3.h"

namespace lyra {

class Action;
class ActionManager;
class Component;
class ComponentContainer;
class EventDispatcher;
class EventListener;
class GLProgram;
class GLProgramState;
class Renderer;
class Scene;
class Touch;

class Node;
class PhysicsBody;

// Sort order of siblings: local Z order, then order of arrival.
bool nodeComparisonLess(Node* n1, Node* n2);

// The steps of a node's life that the engine's own walks take (Node::onEnter and the rest),
// named for a caller that asks for one from outside those walks (Node::askLifecycleStep).
enum class NodeLifecycleStep : int
{
    Enter,
    EnterTransitionDidFinish,
    ExitTransitionDidStart,
    Exit,
    Cleanup,
};

class Node : public Ref
{
    // Files the node's scene-graph listeners in the node itself (see _dispatcherListeners).
    friend class EventDispatcher;

public:
    // A node without a tag.
    static constexpr int INVALID_TAG = -1;

    // Visit flags: what changed since the last visit in this node or an ancestor.
    static constexpr uint32_t VISIT_TRANSFORM_CHANGED = 1;
    static constexpr uint32_t VISIT_CONTENT_SIZE_CHANGED = 2;

    // Room reserved by the first addChild.
    static constexpr int kChildrenReserve = 4;

    // The most levels a node tree may span, its root included. Entering, visiting, cleaning
    // up and releasing a tree recurse once per level: a deeper tree would overflow the stack,
    // so an addChild that would make one is refused.
    static constexpr int kMaxTreeLevels = 512;

    // Handed to each added or reordered child, then incremented; starts at 1, never reset.
    static int32_t s_globalOrderOfArrival;

    // A new, initialised, autoreleased node; null when init fails.
    static Node* create();

    ~Node() override;

    virtual std::string getDescription() const;

    // Ordering
    virtual void setLocalZOrder(int localZOrder);
    virtual void setZOrder(int localZOrder);
    // Stores the local Z order and nothing else (no reordering, no dispatcher update).
    virtual void _setLocalZOrder(int z);
    virtual int getLocalZOrder() const;
    virtual int getZOrder() const;
    virtual void setGlobalZOrder(float globalZOrder);
    virtual float getGlobalZOrder() const;

    // Scale
    virtual void setScaleX(float scaleX);
    virtual float getScaleX() const;
    virtual void setScaleY(float scaleY);
    virtual float getScaleY() const;
    virtual void setScaleZ(float scaleZ);
    virtual float getScaleZ() const;
    virtual void setScale(float scale);
    // Scale X; asserts when scale X and Y differ.
    virtual float getScale() const;
    virtual void setScale(float scaleX, float scaleY);

    // Position
    virtual void setPosition(const Vec2& position);
    virtual void setNormalizedPosition(const Vec2& position);
    virtual const Vec2& getPosition() const;
    virtual const Vec2& getNormalizedPosition() const;
    virtual void setPosition(float x, float y);
    // Either pointer may be null.
    virtual void getPosition(float* x, float* y) const;
    virtual void setPositionX(float x);
    virtual float getPositionX() const;
    virtual void setPositionY(float y);
    virtual float getPositionY() const;
    virtual void setPosition3D(const Vec3& position);
    virtual Vec3 getPosition3D() const;
    virtual void setPositionZ(float positionZ);
    virtual void setVertexZ(float vertexZ);
    virtual float getPositionZ() const;
    virtual float getVertexZ() const;

    // Skew, anchor, size, visibility
    virtual void setSkewX(float skewX);
    virtual float getSkewX() const;
    virtual void setSkewY(float skewY);
    virtual float getSkewY() const;
    virtual void setAnchorPoint(const Vec2& anchorPoint);
    virtual const Vec2& getAnchorPoint() const;
    virtual const Vec2& getAnchorPointInPoints() const;
    virtual void setContentSize(const Size& contentSize);
    virtual const Size& getContentSize() const;
    virtual void setVisible(bool visible);
    virtual bool isVisible() const;

    // Rotation, degrees
    virtual void setRotation(float rotation);
    // Rotation skew X; asserts when the two rotation skew components differ.
    virtual float getRotation() const;
    virtual void setRotation3D(const Vec3& rotation);
    virtual Vec3 getRotation3D() const;
    virtual void setRotationSkewX(float rotationX);
    virtual void setRotationX(float rotationX);
    virtual float getRotationSkewX() const;
    virtual float getRotationX() const;
    virtual void setRotationSkewY(float rotationY);
    virtual void setRotationY(float rotationY);
    virtual float getRotationSkewY() const;
    virtual float getRotationY() const;

    virtual void ignoreAnchorPointForPosition(bool ignore);
    virtual bool isIgnoreAnchorPointForPosition() const;

    // Children. Each addChild reports a null child ("Argument must be non-nil"), a child
    // that already has a parent ("child already added. It can't be added again"), the node
    // itself or one of its ancestors, or a child whose tree would then span more than
    // kMaxTreeLevels levels, and then does nothing.
    virtual void addChild(Node* child);
    virtual void addChild(Node* child, int localZOrder);
    virtual void addChild(Node* child, int localZOrder, int tag);
    virtual void addChild(Node* child, int localZOrder, const std::string& name);
    // The first child with the tag, or null. Tag -1 is reported and then searched for.
    virtual Node* getChildByTag(int tag) const;
    // The first child with the name, or null. An empty name is reported and searched for.
    virtual Node* getChildByName(const std::string& name) const;
    // Calls the callback for every descendant whose name path matches; a callback returning
    // true ends the walk. An empty name is reported and then matches unnamed children; an
    // empty callback is reported and nothing is searched.
    virtual void enumerateChildren(const std::string& name, std::function<bool(Node* node)> callback) const;
    virtual Vector<Node*>& getChildren();
    virtual const Vector<Node*>& getChildren() const;
    virtual ssize_t getChildrenCount() const;
    virtual void setParent(Node* parent);
    virtual Node* getParent();
    virtual const Node* getParent() const;
    virtual void removeFromParent();
    virtual void removeFromParentAndCleanup(bool cleanup);
    // Nothing when the child is not one of this node's children.
    virtual void removeChild(Node* child, bool cleanup = true);
    virtual void removeChildByTag(int tag, bool cleanup = true);
    virtual void removeChildByName(const std::string& name, bool cleanup = true);
    virtual void removeAllChildren();
    virtual void removeAllChildrenWithCleanup(bool cleanup);
    // Reports a null child ("Child must be non-nil") and does nothing.
    virtual void reorderChild(Node* child, int localZOrder);
    virtual void sortAllChildren();

    // Identity
    virtual int getTag() const;
    virtual void setTag(int tag);
    virtual std::string getName() const;
    virtual void setName(const std::string& name);
    virtual void* getUserData();
    virtual const void* getUserData() const;
    virtual void setUserData(void* userData);
    virtual Ref* getUserObject();
    virtual const Ref* getUserObject() const;
    virtual void setUserObject(Ref* userObject);

    // Lifecycle
    virtual bool isRunning() const;
    // How many times this node has exited. A walk that passes a lifecycle call down the tree
    // (and an override that does more after its base class) reads it first and stops once it
    // changed: the node left under it, and what is left of the call no longer applies.
    uint32_t exitCount() const { return _exitCount; }
    // How many times this node has begun entering. A cleanup walk reads it first: a node put
    // back into a running tree under the walk (by its own handler, say) is out of the walk,
    // and so are its children.
    uint32_t enterCount() const { return _enterCount; }
    // Whether the node has begun entering and not yet been marked running.
    bool isEntering() const { return _entering; }
    // What appendHeldNodes lists, for the checks made from outside the node (NodeLifeCheck.h).
    void listHeldNodes(std::vector<const Node*>& held) const { appendHeldNodes(held); }
    virtual void onEnter();
    virtual void onEnterTransitionDidFinish();
    virtual void onExit();
    virtual void onExitTransitionDidStart();
    virtual void cleanup();
    // A step asked for from outside the engine's walks (a script's call of onEnter, cleanup,
    // ...): taken only in a state the engine's own walk would take it in, since one that
    // disagrees with the node tree would leave the node running outside the running scene,
    // not running inside it, or without its actions while it runs. Otherwise the call is
    // refused (refuseCall, naming `caller`) and nothing happens. Answers whether it was taken.
    bool askLifecycleStep(NodeLifecycleStep step, const char* caller);
    // Why the step would disagree with the node tree now; empty when it agrees.
    std::string lifecycleStepRefusal(NodeLifecycleStep step) const;

    // Drawing: nothing in Node; drawable nodes queue their render commands here.
    virtual void draw(Renderer* renderer, const Mat4& transform, uint32_t flags);
    virtual void draw();
    virtual void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags);
    // From the current model-view matrix (snapshots into render textures); every node it
    // visits is kept until the next render draws what it queued.
    virtual void visit();

    // The first scene above this node (a scene answers itself), or null.
    virtual Scene* getScene();
    virtual Rect getBoundingBox() const;
    virtual Rect boundingBox() const;

    virtual void setEventDispatcher(EventDispatcher* dispatcher);
    virtual EventDispatcher* getEventDispatcher() const;
    // The node's actions and schedules live with its own manager and scheduler only. Setting
    // another drops what the old one held of the node; what is asked for while it drops them (a
    // release that runs an action or asks for an update) goes to the new one. A node that dies
    // is dropped from its own; native code that files a node with another scheduler ends that
    // itself before the node dies.
    virtual void setActionManager(ActionManager* actionManager);
    virtual ActionManager* getActionManager();
    virtual const ActionManager* getActionManager() const;
    virtual void setScheduler(Scheduler* scheduler);
    virtual Scheduler* getScheduler();
    virtual const Scheduler* getScheduler() const;

    virtual void update(float delta);
    virtual void updateTransform();

    // Physics: the body the node carries (retained), or null. Attaching a body forces the
    // anchor point to the middle and adds the body to the world of the first scene above
    // the node that has one. A body given to a node whose destruction has begun is refused.
    void setPhysicsBody(PhysicsBody* body);
    PhysicsBody* getPhysicsBody() const { return _physicsBody; }
    // Push the node's position, rotation or scale into its body (in the space of `scene`
    // when that scene has a world), then do the same for the children.
    virtual void updatePhysicsBodyPosition(Scene* scene);
    virtual void updatePhysicsBodyRotation(Scene* scene);
    virtual void updatePhysicsBodyScale(Scene* scene);

    // Transforms
    virtual const Mat4& getNodeToParentTransform() const;
    virtual AffineTransform getNodeToParentAffineTransform() const;
    virtual void setNodeToParentTransform(const Mat4& transform);
    virtual AffineTransform nodeToParentTransform() const;
    virtual const Mat4& getParentToNodeTransform() const;
    virtual AffineTransform getParentToNodeAffineTransform() const;
    virtual AffineTransform parentToNodeTransform() const;
    virtual Mat4 getNodeToWorldTransform() const;
    virtual AffineTransform getNodeToWorldAffineTransform() const;
    virtual AffineTransform nodeToWorldTransform() const;
    virtual Mat4 getWorldToNodeTransform() const;
    virtual AffineTransform getWorldToNodeAffineTransform() const;
    virtual AffineTransform worldToNodeTransform() const;

    // Components: the node creates its container with the first component.
    // False for a null component or a name already present.
    virtual bool addComponent(Component* component);
    // False when there is no component of that name.
    virtual bool removeComponent(const std::string& name);
    virtual void removeAllComponents();

    // Opacity and colour
    virtual uint8_t getOpacity() const;
    virtual uint8_t getDisplayedOpacity() const;
    virtual void setOpacity(uint8_t opacity);
    virtual void updateDisplayedOpacity(uint8_t parentOpacity);
    virtual bool isCascadeOpacityEnabled() const;
    virtual void setCascadeOpacityEnabled(bool cascadeOpacityEnabled);
    virtual const Color3B& getColor() const;
    virtual const Color3B& getDisplayedColor() const;
    virtual void setColor(const Color3B& color);
    virtual void updateDisplayedColor(const Color3B& parentColor);
    virtual bool isCascadeColorEnabled() const;
    virtual void setCascadeColorEnabled(bool cascadeColorEnabled);
    virtual void setOpacityModifyRGB(bool value);
    virtual bool isOpacityModifyRGB() const;

    // True; subclasses set themselves up here.
    virtual bool init();

protected:
    virtual void updateCascadeOpacity();
    virtual void disableCascadeOpacity();
    virtual void updateCascadeColor();
    virtual void disableCascadeColor();
    // Rebuilds colour-dependent vertex data from the displayed values; nothing in Node.
    virtual void updateColor();

public:
    // Order of arrival: reports a negative value ("Invalid orderOfArrival") and stores it anyway.
    void setOrderOfArrival(int orderOfArrival);
    int getOrderOfArrival() const;

    void setOnEnterCallback(const std::function<void()>& callback);
    const std::function<void()>& getOnEnterCallback() const;
    void setOnExitCallback(const std::function<void()>& callback);
    const std::function<void()>& getOnExitCallback() const;
    void setonEnterTransitionDidFinishCallback(const std::function<void()>& callback);
    const std::function<void()>& getonEnterTransitionDidFinishCallback() const;
    void setonExitTransitionDidStartCallback(const std::function<void()>& callback);
    const std::function<void()>& getonExitTransitionDidStartCallback() const;

    // Pauses or resumes everything scheduled, running or listening for this node, its listeners
    // on every dispatcher that files them. A paused node stays paused for whatever it is given
    // later (actions, updates, timers, listeners) until resume(), which entering the running
    // scene calls (leaving it calls pause()).
    void pause();
    void resume();
    // Whether new work given to the node starts paused: it does not run, or pause() was
    // called after the last resume().
    bool isPaused() const;

    // Scheduling through the node's scheduler; new entries start paused while the node is.
    void scheduleUpdate();
    void scheduleUpdateWithPriority(int priority);
    void scheduleUpdateWithPriorityLua(int handler, int priority);
    void unscheduleUpdate();
    int getUpdateScriptHandler() const;
    // A handler id the scripts may keep on the node; the node only stores it.
    int getScriptHandler() const { return _scriptHandler; }
    void setScriptHandler(int handler) { _scriptHandler = handler; }
    // Reports a null selector ("Argument must be non-nil") and a negative or NaN interval
    // ("Argument must be positive"); a null selector is then not scheduled, a bad interval is.
    void schedule(SEL_SCHEDULE selector, float interval, unsigned int repeat, float delay);
    void schedule(SEL_SCHEDULE selector, float interval);
    void schedule(SEL_SCHEDULE selector);
    void unschedule(SEL_SCHEDULE selector);
    void unscheduleAllSelectors();

    // Actions through the node's action manager. runAction returns the action; a null
    // action is reported and null returned. Tag -1 is reported, then used.
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    Action* getActionByTag(int tag);
    ssize_t getNumberOfRunningActions() const;

    // Null when there is no container or no component of that name.
    Component* getComponent(const std::string& name);

    // The program state drawing code uses; retained. The same state changes nothing.
    GLProgramState* getGLProgramState() const;
    void setGLProgramState(GLProgramState* glProgramState);
    // Draws with the state every user of that program shares; a null program is reported by
    // the state cache and leaves the node without a state. A program the current state
    // already uses changes nothing.
    void setGLProgram(GLProgram* glprogram);
    // The current state's program; null without a state.
    GLProgram* getGLProgram() const;

    // Point conversions between world (GL) space and this node's space.
    Vec2 convertToNodeSpace(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpace(const Vec2& nodePoint) const;
    Vec2 convertToNodeSpaceAR(const Vec2& worldPoint) const;
    Vec2 convertToWorldSpaceAR(const Vec2& nodePoint) const;
    // Null touches give the node-space point of the world origin.
    Vec2 convertTouchToNodeSpace(Touch* touch) const;
    Vec2 convertTouchToNodeSpaceAR(Touch* touch) const;

    // With a matrix: multiplied in last and switched on; with null: switched off.
    void setAdditionalTransform(Mat4* additionalTransform);
    void setAdditionalTransform(const AffineTransform& additionalTransform);
    // False switches the additional matrix off; true changes nothing.
    void setAdditionalTransformUseable(bool useable);

    // The model-view matrix computed by the last visit that needed it.
    const Mat4& getModelViewTransform() const { return _modelViewTransform; }

    // The parent matrix times this node's node-to-parent matrix.
    Mat4 transform(const Mat4& parentTransform);
    // Combines the parent's flags with this node's own changes and refreshes the model-view
    // matrix when any bit is set; clears the node's own change flags. Returns the flags.
    // Outside the director's own visit of its frame (a snapshot into a render texture, a
    // transition's picture), the node is also kept until the next render: what it queues is
    // read then, and it may be let go before.
    uint32_t processParentFlags(const Mat4& parentTransform, uint32_t parentFlags);
    // Set by the director around its own visits of the frame, whose commands its render
    // draws right after: only then are visited nodes not kept.
    static void setFrameVisitUnderWay(bool underWay);
    // Releases what a node lets go of (its program state, an atlas), kept until the next
    // render when commands are queued: one may point into it. Null does nothing.
    static void releaseAfterQueuedCommands(Ref* object);

    // The script engine kind this node reports to (0 none, 1 Lua), fixed at construction.
    int getScriptType() const { return _scriptType; }

protected:
    Node();
    // The child's slot in the list (see Vector::atSlot), or -1. Found at once from the slot the
    // child remembers; when the list moved under it (sorted, inserted into, holes closed) every
    // child's slot is learned again in one pass, so removals in any order cost the same.
    ssize_t childSlot(const Node* child) const;
    // Whether the node is in this node's list of children, from its parent and the slot it
    // remembers: the list is not read, since a read closes every hole removals left (a pass
    // over the whole list), which made a check per removal cost the square of the removals.
    bool hasChild(const Node* node) const;
    // The child's index in the list, or -1 for a node that is not a child; the same answer as
    // searching the list, found from the remembered slot once the holes are closed.
    ssize_t childIndex(const Node* child) const;
    // The same for any list of nodes this one draws (a subclass keeps a second list): each node
    // is in one list of its parent at most, so one remembered slot serves every list.
    static ssize_t slotIn(const Vector<Node*>& list, const Node* node);
    static void rememberSlot(Node* node, ssize_t slot) { node->_slotInParent = slot; }
    // Takes the first entry of each given node out of the list, as many eraseObject calls would,
    // in time linear in both: when callbacks changed the list under a removal of all children.
    static void eraseFirstEntries(Vector<Node*>& list, const std::vector<Node*>& nodes);
    // Whether a child taken out of this node now has to exit first: it entered, that is it
    // runs or is entering (a walk still under way entered it, or is entering it), or its exit
    // is under way further up the stack and has yet to finish. Not whether this node runs: a
    // child linked to a running node and taken away by a callout of its own add (its bodies
    // joining a world make contact handlers heard) before that add entered it never entered.
    static bool exitsWhenDetached(const Node* child)
    {
        return child->_running || child->_entering || child->_leaving[kLeaveExit].open;
    }
    // The end of every add: a child just linked to this node enters when this node runs or is
    // entering, and takes this node's cascaded colour and opacity. The link's callouts may
    // have taken the child away, put it elsewhere, or back here by an add that entered it
    // already: only a child still here has the rest, and only one not entered yet enters.
    void finishLinkedChild(Node* child);
    // Whether a child added now enters at once: this node runs, or is entering. A node added
    // to a running parent runs whatever walk is under way, so one added (or put back) while
    // its parent's enter walk is going on enters at its add, and the walk passes over
    // children that run already.
    bool entersAddedChild() const { return _running || _entering; }
    // Whether a node this one holds beside its children (a multiplex's layers, a toggle's
    // items) is this one's to clean up: it is under no other parent and does not run. One a
    // script put into another tree is cleaned up by that tree, when it leaves it.
    bool ownsCleanupOf(const Node* held) const
    {
        return (held->_parent == nullptr || held->_parent == this) && !held->_running && !held->_entering;
    }
    // Whether an exit passed from a node to its child reaches the child. From a node that ran
    // or was entering, only children that entered (or are entering) exit: an enter stopped
    // half way leaves the rest never entered. From any other node, every child, as asked.
    // A child whose own exit is under way is reached again, to finish it.
    static bool exitReaches(bool fromLiveNode, const Node* child)
    {
        return !fromLiveNode || child->_running || child->_entering || child->_leaving[kLeaveExit].open;
    }
    // The two walks a node leaves by: its exit transition start and its exit. Each is open from
    // its start until the last of the calls that make it up returns (an override's part before
    // or after its base class included). A removal that meets a walk still open finishes it
    // there, before its cleanup, instead of starting it again: the call resumed reaches only
    // what the walk has yet to reach and does not run the callback or tell the script twice.
    enum LeaveWalk { kLeaveTransition = 0, kLeaveExit = 1 };
    // Per walk: the calls of it under way, whether it is open and whether the script heard
    // its event.
    struct LeaveState
    {
        uint32_t frames = 0;
        bool open = false;
        bool told = false;
    };
    bool isLeaving(LeaveWalk walk) const { return _leaving[walk].open; }
    // A node leaving before its enter was over never told its script "enter" (that comes
    // after its children's): its script hears neither "exitTransitionStart" nor "exit" of
    // that stay, so a script that pairs them is never left unbalanced.
    bool enterUntold() const { return _entering && !_running; }
    // Holds a walk open for an override's own part of it; opened before its base class is
    // called, so that the base class sees a walk that is starting as not open yet.
    class LeaveScope
    {
    public:
        LeaveScope(Node* node, LeaveWalk walk) : _state(node->_leaving[walk]) { ++_state.frames; }
        ~LeaveScope()
        {
            if (--_state.frames == 0) {
                _state.open = false;
            }
        }
        LeaveScope(const LeaveScope&) = delete;
        LeaveScope& operator=(const LeaveScope&) = delete;

    private:
        LeaveState& _state;
    };
    // Whether a resumed exit transition start still owes the child its call: one the walk
    // has not reached, or one whose own walk is still open.
    static bool owesExitTransition(const Node* child)
    {
        return !child->_exitTransitionHeard || child->_leaving[kLeaveTransition].open;
    }
    // A cleanup walk's stay at one node: the walk reaches the node's children only while the
    // node is where the walk found it, and so is every node above it that the walk came down
    // through. A node that a handler under the walk put back into a running tree (its enter
    // count moved) or moved under another parent is out of the walk, with everything under it,
    // whether or not the tree it went to runs.
    class CleanupWalk
    {
    public:
        explicit CleanupWalk(Node* node);
        ~CleanupWalk();
        CleanupWalk(const CleanupWalk&) = delete;
        CleanupWalk& operator=(const CleanupWalk&) = delete;
        bool reaches() const;

    private:
        Node* _node;
        Node* _parent;
        uint32_t _enters;
        // The stay this one is nested in (restored at its end), and the one it came down from:
        // the stay at its parent, or an outer stay at the node itself; null for a walk's start.
        CleanupWalk* _previous;
        const CleanupWalk* _above;
        // The stay under way at the moment (the innermost one). Main thread only, as nodes are.
        static CleanupWalk* s_innermost;
    };
    // The calls a child taken out of this node gets before its cleanup: its exit transition
    // start (unless it heard it since it came in) and its exit when exitsWhenDetached holds. A child whose exit is under way only has
    // it finished (its exit transition start came before that exit), and the exit frames still
    // under way above stop, seeing its exit count move.
    void exitDetached(Node* child);
    // The check every way of adding a child shares: reports a null child, one that already has
    // a parent, this node or any node that draws it (an ancestor, or one reaching it through
    // the nodes held beside children), a child that holds this node through what it keeps beside
    // the nodes it draws (a user object, ...), and a child whose levels added below this node's
    // would pass kMaxTreeLevels, and returns false for those.
    bool acceptsNewChild(const Node* child) const;
    // Whether every physics body in the child's subtree takes the place, and the angle, it would
    // have as this node's child, worked out as the setters' check works it out before their
    // change stands. What no body can take is refused once as `call`, the script's own, and the
    // child is left where it was: every road that gives a node a parent asks before it does.
    bool bodiesTakePlaceAsChild(Node* child, const char* call);
    // The same check for a node held beside the children (a stencil, a grid's target, a bone's
    // display, ...), reported as `what`: null is taken, this node or any node that draws it, a
    // node holding this one and a node that would make a tree span more than kMaxTreeLevels
    // levels are refused.
    bool acceptsHeldNode(const Node* held, const char* what) const;
    // Records that `holder` now holds `held` beside its children in place of `previous` (either
    // may be null). Called by every setter of such a node, and by the holder's destructor with
    // a null `held`, before `previous` is let go.
    static void recordHeldNode(Node* holder, Node* previous, Node* held);
    // Appends the nodes this node holds and walks on an enter, exit, visit or cleanup: its
    // children, and whatever a subclass keeps beside them (recorded with recordHeldNode).
    virtual void appendHeldNodes(std::vector<const Node*>& held) const;
    // Appends the other objects this node keeps a reference on without drawing them (a
    // multiplex's hidden layers, a toggle's sub-items), for the check that no object comes to
    // hold itself; none here.
    virtual void appendHeldReferences(std::vector<const Ref*>& held) const;
    // Keeps the node until the next render when it is visited outside the director's own
    // visit of the frame (processParentFlags does it for the visits that call it).
    void keepWhenVisitedOutsideFrame();

    // Returns whether the callback ended the enumeration.
    bool doEnumerate(std::string name, const std::function<bool(Node*)>& callback) const;
    bool doEnumerateRecursive(const Node* node, const std::string& name,
                              const std::function<bool(Node*)>& callback) const;

    // Sets the three transform flags: the local matrix, its inverse and the model-view
    // matrix must be recomputed.
    void markTransformDirty();

    // The cascade a newly attached child gets: this node's updateCascadeColor and
    // updateCascadeOpacity run as always, but their push reaches only that child, since the
    // others already hold this node's values (unless those values change on the way). Adding
    // n children thus costs O(n), not O(n^2).
    void cascadeToNewChild(Node* child);
    // The one child a push must reach while cascadeToNewChild runs: the new child, provided it
    // is still ours and this node's own displayed value did not change (`unchanged`); null
    // when every child must be reached.
    Node* soleCascadeChild(bool unchanged) const;

    float _rotationX;
    float _rotationY;
    float _rotationZ_X;
    float _rotationZ_Y;

    float _scaleX;
    float _scaleY;
    float _scaleZ;

    Vec2 _position;
    float _skewX;
    float _skewY;
    float _positionZ;
    Vec2 _normalizedPosition;
    bool _usingNormalizedPosition;

    Vec2 _anchorPointInPoints;
    Vec2 _anchorPoint;

    Size _contentSize;
    bool _contentSizeDirty;

    Mat4 _modelViewTransform;

    // Caches filled by const getters.
    mutable Mat4 _transform;
    // The flags read with the transform at every update, on its line.
    mutable bool _transformDirty;
    mutable bool _inverseDirty;
    bool _useAdditionalTransform;
    bool _transformUpdated;
    bool _visible;
    mutable Mat4 _inverse;
    Mat4 _additionalTransform;

    int32_t _localZOrder;
    float _globalZOrder;

    Vector<Node*> _children;
    // This node's scene-graph listeners as its own dispatcher files them, null while it has
    // none there: the ranking walk, which reads the children beside it, reaches them with no
    // lookup. The dispatcher owns the list and clears this before it lets the list go.
    std::vector<EventListener*>* _dispatcherListeners = nullptr;
    // Where the full ranking walks of this node's own dispatcher (the one named, while it is)
    // meet it among all the nodes they meet (1 the first drawn): a listener added later is put
    // straight into its place from it. Written only when it changes.
    EventDispatcher* _rankedBy = nullptr;
    uint32_t _rankPlace = 0;
    // The dispatchers other than its own that hold (or wait to file) listeners of this node,
    // not retained: each is told when the node dies, and takes itself out when it dies first.
    std::vector<EventDispatcher*> _otherDispatchers;
    // Set as the node's destruction begins: what a release during it (a listener's captures, a
    // user object) asks for this node is refused (a listener on any dispatcher, a change for a
    // dispatcher to rank, a physics body), as nothing would drop it before the node is freed.
    bool _destroying = false;
    Node* _parent;
    // Where this node last was in its parent's list: a guess checked before use.
    mutable ssize_t _slotInParent = -1;
    // The nodes holding this one beside their children, once per link, not retained: each
    // takes itself out before it lets this node go. Walked up with the parent, so that a link
    // is seen from both ends. Hashed: a stencil shared by thousands of clipping nodes loses
    // each of them at the same cost as one.
    std::unordered_multiset<Node*> _heldBy;
    // At least the most nodes on one chain from this node up through parents and holders,
    // itself included (capped one past kMaxTreeLevels): raised, down through what a node draws,
    // whenever a link makes it longer, and never lowered while anything is above, so that the
    // check of a new child needs no walk up unless the bound leaves it no room.
    int _levelsAbove = 1;
    // The nodes this one records holding beside its children (the other end of their
    // `_heldBy`), once per link: the checks walk down through them as the links were walked up.
    std::vector<Node*> _holding;

    int32_t _tag;
    // Whether a child of this node was ever given a tag after it was added: parents that
    // find their own children by the tags they gave them search by tag again from then on.
    bool _childRetagged = false;
    std::string _name;
    uint32_t _hashOfName;

    void* _userData;
    Ref* _userObject;

    GLProgramState* _glProgramState;

    int32_t _orderOfArrival;

    Scheduler* _scheduler;
    ActionManager* _actionManager;
    EventDispatcher* _eventDispatcher;

    bool _running;
    // Set by pause(), cleared by resume().
    bool _paused = false;
    bool _ignoreAnchorPointForPosition;
    bool _reorderChildDirty;
    bool _isTransitionFinished;

    int32_t _updateScriptHandler;
    int32_t _scriptType;
    int32_t _scriptHandler = 0;

    ComponentContainer* _componentContainer;

    uint8_t _displayedOpacity;
    uint8_t _realOpacity;
    Color3B _displayedColor;
    Color3B _realColor;
    bool _cascadeColorEnabled;
    bool _cascadeOpacityEnabled;
    // The child being attached while cascadeToNewChild runs; null otherwise.
    Node* _cascadeNewChild = nullptr;

    // Re-entrancy guard: set while this node is being detached from its parent, so that a
    // removal requested again from its own exit callbacks does not start a second one.
    bool _detaching;
    // Whether the detaching under way, or a request made during it, wants cleanup.
    bool _detachCleanupRequested;
    // See isEntering and exitCount.
    bool _entering = false;
    uint32_t _exitCount = 0;
    // How many times this node has begun entering; see enterCount.
    uint32_t _enterCount = 0;
    // See LeaveWalk.
    LeaveState _leaving[2];
    // Whether the node heard its exit transition start since it last entered (or finished
    // its enter transition).
    bool _exitTransitionHeard = false;

    PhysicsBody* _physicsBody = nullptr;
    // The node's scale when the body was attached.
    float _physicsScaleStartX = 1.0f;
    float _physicsScaleStartY = 1.0f;

    std::function<void()> _onEnterCallback;
    std::function<void()> _onExitCallback;
    std::function<void()> _onEnterTransitionDidFinishCallback;
    std::function<void()> _onExitTransitionDidStartCallback;

private:
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Whether `held` may go below this node, as a child (`link` null) or as the link named:
    // reports a cycle and a tree too deep, and returns false for those.
    bool fitsBelow(const Node* held, const char* link) const;
    // Raises the level bound of node, and of everything it draws, to at least levels.
    static void raiseLevelsAbove(Node* node, int levels);
    // appendHeldNodes, and the links recorded with recordHeldNode that it does not list.
    void appendHeldNodesAndLinks(std::vector<const Node*>& held) const;
    // Back to one level when no parent or holder is left.
    void forgetLevelsAboveWhenAlone();
    // What a node keeps a reference on (its children and its user object), for the check that
    // no object comes to hold itself.
    static void appendHeldObjects(const Ref* holder, std::vector<const Ref*>& held);
    // The three pushes into physics bodies that follow a scale change.
    void pushPhysicsScale();
    // What the addChild forms share once their arguments are checked.
    void addChildHelper(Node* child, int localZOrder, int tag, const std::string& name, bool setTag);
    // Steps of detaching one child, short of taking it out of the list.
    void detachChild(Node* child, bool doCleanup);
    // Calls function on every child that is still a child when its turn comes, including
    // children added during the walk; with `exits`, stops once this node exited since then.
    template <class F> void walkChildren(F&& function, std::optional<uint32_t> exits = std::nullopt);
};

} // namespace lyra
