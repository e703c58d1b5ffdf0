#include "2d/Node.h"
#include "2d/NodeLifeCheck.h"
#include "base/RefGuard.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <initializer_list>
#include <limits>
#include <regex>
#include <unordered_map>
#include <unordered_set>

#include "2d/PhysicsHooks.h"
#include "2d/ProtectedNode.h"
#include "2d/Scene.h"
#include "2d/transitions/TransitionScene.h"
#include "actions/Action.h"
#include "actions/ActionManager.h"
#include "base/Component.h"
#include "base/ComponentContainer.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/RefHolding.h"
#include "base/ScriptSupport.h"
#include "base/StringUtils.h"
#include "base/Touch.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"

namespace lyra {

namespace {

// Whether the director's own visit of its frame is under way (see setFrameVisitUnderWay).
bool s_frameVisitUnderWay = false;

const PhysicsHooks* g_nodePhysicsHooks = nullptr;
// Nodes carrying a body. The transform setters push into bodies down the whole subtree; while
// no node carries one that walk has nothing to find and is skipped.
int g_nodesCarryingBodies = 0;

bool anyNodeCarriesBody()
{
    return g_nodesCarryingBodies > 0 && g_nodePhysicsHooks != nullptr;
}

// The nodes and bodies whose body change is under way (one entry per change on the stack, so
// a short list): a change calls out (a world lets a body go, its separate handlers are heard).
std::vector<const void*> g_bodyChangesUnderWay;

bool bodyChangeUnderWay(const void* nodeOrBody)
{
    return nodeOrBody && std::find(g_bodyChangesUnderWay.begin(), g_bodyChangesUnderWay.end(), nodeOrBody) !=
                             g_bodyChangesUnderWay.end();
}

// Marks the node and the bodies of one change for the length of the change.
class BodyChangeScope
{
public:
    explicit BodyChangeScope(std::initializer_list<const void*> marked) : _count(marked.size())
    {
        g_bodyChangesUnderWay.insert(g_bodyChangesUnderWay.end(), marked.begin(), marked.end());
    }
    ~BodyChangeScope() { g_bodyChangesUnderWay.resize(g_bodyChangesUnderWay.size() - _count); }
    BodyChangeScope(const BodyChangeScope&) = delete;
    BodyChangeScope& operator=(const BodyChangeScope&) = delete;

private:
    size_t _count;
};

// Body changes asked for in the middle of another change of the same node or body, each
// holding its node and body: made after the outermost change, in the order asked.
struct WaitingBodyChange
{
    Node* node;
    PhysicsBody* body;
};
std::deque<WaitingBodyChange> g_waitingBodyChanges;
bool g_waitingBodyChangesRunning = false;
// A node whose release of its body is a step of the change under way (the body's new node
// taking it over): made at once.
Node* g_releasingForChange = nullptr;

// Calls `visit` for every child that drawing follows under the node: its children and, for a
// protected node, its protected children. Every walk that places, moves or removes the bodies
// of a subtree follows these, so that a body goes where its node is shown.
template <class Visit> void forEachDrawnChild(Node* node, Visit&& visit)
{
    for (Node* child : node->getChildren()) {
        visit(child);
    }
    if (auto* holder = dynamic_cast<ProtectedNode*>(node)) {
        for (Node* child : holder->getProtectedChildren()) {
            visit(child);
        }
    }
}

// The first ancestor from `from` up (included) that is a scene with a physics world.
Scene* firstPhysicsScene(Node* from)
{
    for (Node* node = from; node; node = node->getParent()) {
        auto* scene = dynamic_cast<Scene*>(node);
        if (scene && scene->getPhysicsWorld()) {
            return scene;
        }
    }
    return nullptr;
}

// The scene whose world holds the bodies below `node`, given the one holding `node`'s own
// body: a physics scene holds those below it in its own world, whatever holds the scene.
Scene* physicsSceneBelow(Node* node, Scene* scene)
{
    auto* own = dynamic_cast<Scene*>(node);
    return own && own->getPhysicsWorld() ? own : scene;
}

// Whether every body in the node's subtree takes the position the node's transform of now gives
// it, worked out as Node::updatePhysicsBodyPosition pushes it. A setter asks before its change
// stands, so that a value no body can take is refused as the setter's own call, the node left
// as it was, rather than by each body under a name the script never called.
Vec2 bodyPositionOf(Node* node, Scene* scene)
{
    Vec2 position = node->getPosition();
    Node* parent = node->getParent();
    if (scene && scene->getPhysicsWorld() && parent && parent != scene) {
        position = scene->convertToNodeSpace(parent->convertToWorldSpace(position));
    }
    return position;
}

float bodyRotationOf(Node* node, Scene* scene)
{
    float rotation = node->getRotationSkewX();
    if (scene && scene->getPhysicsWorld()) {
        for (Node* up = node->getParent(); up && up != scene; up = up->getParent()) {
            rotation += up->getRotationSkewX();
        }
    }
    return rotation;
}

bool bodiesTakePositions(Node* node, Scene* scene)
{
    if (PhysicsBody* body = node->getPhysicsBody()) {
        if (!g_nodePhysicsHooks->bodyTakesPosition(body, bodyPositionOf(node, scene))) {
            return false;
        }
    }
    Scene* below = physicsSceneBelow(node, scene);
    bool taken = true;
    forEachDrawnChild(node, [&](Node* child) { taken = taken && bodiesTakePositions(child, below); });
    return taken;
}

// The same for the rotations Node::updatePhysicsBodyRotation pushes, and the positions it
// pushes into the children's bodies with them.
bool bodiesTakeRotations(Node* node, Scene* scene)
{
    if (PhysicsBody* body = node->getPhysicsBody()) {
        if (!g_nodePhysicsHooks->bodyTakesRotation(body, bodyRotationOf(node, scene))) {
            return false;
        }
    }
    Scene* below = physicsSceneBelow(node, scene);
    bool taken = true;
    forEachDrawnChild(node, [&](Node* child) {
        taken = taken && bodiesTakeRotations(child, below) && bodiesTakePositions(child, below);
    });
    return taken;
}

// Whether a scale change of the node leaves every body under it at a finite place (and its own
// body at a scale that is a number: its shapes would keep their size at one that is none, said
// in a log line, while the node had another), worked out as Node::pushPhysicsScale pushes it.
bool physicsTakesScale(Node* node)
{
    if (!anyNodeCarriesBody()) {
        return true;
    }
    if (node->getPhysicsBody() && !(std::isfinite(node->getScaleX()) && std::isfinite(node->getScaleY()))) {
        return false;
    }
    Scene* scene = physicsSceneBelow(node, firstPhysicsScene(node->getParent()));
    bool taken = true;
    forEachDrawnChild(node, [&](Node* child) { taken = taken && bodiesTakePositions(child, scene); });
    return taken;
}

std::string shownNumber(float value)
{
    // NaN is shown without the sign the C library may or may not print for it.
    return std::isnan(value) ? std::string("nan") : StringUtils::format("%g", static_cast<double>(value));
}

// How many node setters have been refused for the bodies under their node, so that a setter
// made of others can tell whether one of them was.
unsigned long s_refusedForBodies = 0;

void refuseForBodies(const char* setter, const std::string& value)
{
    ++s_refusedForBodies;
    refuseCall(std::string(setter) + ": refused " + value +
               ", which would leave a physics body of the node or of a node under it at no place its world "
               "takes (not finite, or past the farthest a body goes from the origin); the old value is kept");
}

// The float nearest pi / 180.
constexpr float kNodeDegreesToRadians = 0.017453292f;

// 32-bit FNV-1a: only compared within one run, so any stable hash will do.
uint32_t hashName(const std::string& name)
{
    uint32_t hash = 2166136261u;
    for (unsigned char c : name) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

// Whole-name matching for enumerateChildren. Names and patterns come from scripts, so no
// length of either may exhaust the stack: the library's usual matcher recurses once per
// character of the name, and its compiler once per character of the pattern.
// - A pattern without special characters is a name: compared as it is, at any length.
// - Other patterns up to kMaxExpressionLength characters are compiled for the matcher that
//   keeps a set of states per character (same answers for whole-name matches, no recursion
//   per character); longer ones are refused and match nothing.
// - Back-references need the backtracking matcher; with them, names longer than
//   kMaxBacktrackingNameLength do not match.
class NameMatcher
{
public:
    static constexpr size_t kMaxExpressionLength = 1000;
    static constexpr size_t kMaxBacktrackingNameLength = 1000;

    explicit NameMatcher(const std::string& pattern) : _pattern(pattern)
    {
        if (pattern.find_first_of("^$\\.*+?()[]{}|") == std::string::npos) {
            _literal = true;
            _valid = true;
            return;
        }
        if (pattern.size() > kMaxExpressionLength) {
            return;
        }
        // A pattern that is not a valid expression matches nothing.
        try {
            _expression.assign(pattern, std::regex_constants::ECMAScript | std::regex_constants::__polynomial);
            _valid = true;
        } catch (const std::regex_error& error) {
            if (error.code() != std::regex_constants::error_complexity) {
                return;
            }
            try {
                _expression.assign(pattern, std::regex_constants::ECMAScript);
                _backtracking = true;
                _valid = true;
            } catch (const std::regex_error&) {
            }
        }
    }

    bool valid() const { return _valid; }

    bool matches(const std::string& name) const
    {
        if (_literal) {
            return name == _pattern;
        }
        if (_backtracking && name.size() > kMaxBacktrackingNameLength) {
            return false;
        }
        try {
            return std::regex_match(name, _expression);
        } catch (const std::regex_error&) {
            return false;
        }
    }

private:
    const std::string& _pattern;
    std::regex _expression;
    bool _literal = false;
    bool _backtracking = false;
    bool _valid = false;
};

ScriptEngineProtocol* installedScriptEngine()
{
    ScriptEngineManager* manager = ScriptEngineManager::getInstanceIfExists();
    return manager ? manager->getScriptEngine() : nullptr;
}

// Hands a script handler back to the engine (when there still is one) and forgets it.
void releaseScriptHandler(int32_t& handler)
{
    if (!handler) {
        return;
    }
    if (ScriptEngineProtocol* engine = installedScriptEngine()) {
        engine->removeScriptHandler(handler);
    }
    handler = 0;
}

// Stores the value; true when that changed it. Setters dirty the transform only then.
template <class T> bool assignIfChanged(T& field, const T& value)
{
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

// Passes a displayed colour or opacity down: indexes with a size check at every step and
// keeps each child alive across its call, since the update may run code that changes the list.
template <class F> void updateEachChild(const Vector<Node*>& children, F&& update)
{
    for (ssize_t i = 0; i < children.size(); ++i) {
        Node* child = children.at(i);
        RefGuard keepChild(child);
        update(child);
    }
}

// One channel of a displayed colour or opacity: the node's own value scaled by its parent's.
uint8_t scaledByParent(uint8_t own, uint8_t parent)
{
    return static_cast<uint8_t>(static_cast<double>(own) * parent / 255.0);
}

// Hands out the class-wide order of arrival. Past the largest signed value the counter wraps
// to negative numbers, which setOrderOfArrival then reports.
int32_t takeOrderOfArrival()
{
    const int32_t order = Node::s_globalOrderOfArrival;
    Node::s_globalOrderOfArrival = static_cast<int32_t>(static_cast<uint32_t>(order) + 1u);
    return order;
}

// Installed with every component added (three pointers): hooks replaced meanwhile by other
// code must not leave a node's components without their owner's.
void installComponentOwnerHooks()
{
    ComponentContainer::OwnerHooks hooks;
    hooks.retainOwner = [](Node* owner) {
        // A node removing its components from its own destructor has no count left to hold.
        if (owner->getReferenceCount() == 0) {
            return false;
        }
        owner->retain();
        return true;
    };
    hooks.releaseOwner = [](Node* owner) { owner->release(); };
    hooks.unscheduleOwnerUpdate = [](Node* owner) { owner->unscheduleUpdate(); };
    ComponentContainer::setOwnerHooks(hooks);
}

} // namespace

int32_t Node::s_globalOrderOfArrival = 1;

bool nodeComparisonLess(Node* n1, Node* n2)
{
    return n1->getLocalZOrder() < n2->getLocalZOrder() || (n1->getLocalZOrder() == n2->getLocalZOrder() &&
                                                           n1->getOrderOfArrival() < n2->getOrderOfArrival());
}

Node::Node()
    : _rotationX(0.0f), _rotationY(0.0f), _rotationZ_X(0.0f), _rotationZ_Y(0.0f), _scaleX(1.0f),
      _scaleY(1.0f), _scaleZ(1.0f), _position(Vec2::ZERO), _skewX(0.0f), _skewY(0.0f), _positionZ(0.0f),
      _normalizedPosition(Vec2::ZERO), _usingNormalizedPosition(false), _anchorPointInPoints(Vec2::ZERO),
      _anchorPoint(Vec2::ZERO), _contentSize(Size::ZERO),
      // Starting true lets the first visit derive a normalized position like any later
      // content-size change would.
      _contentSizeDirty(true), _transformDirty(true), _inverseDirty(true), _useAdditionalTransform(false),
      _transformUpdated(true), _visible(true), _localZOrder(0), _globalZOrder(0.0f), _parent(nullptr),
      _tag(INVALID_TAG), _name(), _hashOfName(0), _userData(nullptr), _userObject(nullptr),
      _glProgramState(nullptr), _orderOfArrival(0), _scheduler(nullptr), _actionManager(nullptr),
      _eventDispatcher(nullptr), _running(false), _ignoreAnchorPointForPosition(false), _reorderChildDirty(false),
      _isTransitionFinished(false), _updateScriptHandler(0), _scriptType(kScriptTypeNone),
      _componentContainer(nullptr), _displayedOpacity(255), _realOpacity(255),
      _displayedColor(Color3B::WHITE), _realColor(Color3B::WHITE), _cascadeColorEnabled(false),
      _cascadeOpacityEnabled(false), _detaching(false), _detachCleanupRequested(false)
{
    Director* director = Director::getInstance();
    if (director) {
        _actionManager = director->getActionManager();
        _scheduler = director->getScheduler();
        _eventDispatcher = director->getEventDispatcher();
    }
    LY_SAFE_RETAIN(_actionManager);
    LY_SAFE_RETAIN(_scheduler);
    LY_SAFE_RETAIN(_eventDispatcher);

    // Fixed now: a node made before the Lua engine exists never reports to it.
    if (ScriptEngineProtocol* engine = installedScriptEngine()) {
        _scriptType = engine->getScriptType();
    }
    // Once, with the first node: before it nothing can hold one.
    static const bool heldObjectsKnown = (addHeldObjectsReader(appendHeldObjects), true);
    (void)heldObjectsKnown;
    node_life::born(this);
}

void Node::appendHeldObjects(const Ref* holder, std::vector<const Ref*>& held)
{
    const auto* node = dynamic_cast<const Node*>(holder);
    if (node == nullptr) {
        return;
    }
    std::vector<const Node*> children;
    node->appendHeldNodes(children);
    held.insert(held.end(), children.begin(), children.end());
    if (node->_userObject != nullptr) {
        held.push_back(node->_userObject);
    }
    node->appendHeldReferences(held);
}

void Node::appendHeldReferences(std::vector<const Ref*>&) const {}

Node::~Node()
{
    node_life::died(this);
    _destroying = true;
    // Taken out first: an action run on this node by a release below (a user object, a
    // component) would have the manager hold a node that is going.
    ActionManager* actionManager = _actionManager;
    _actionManager = nullptr;
    // An action kept by a script (or a composite) may still name this node; it must answer
    // null from now on, not this address.
    Action::forgetNode(this);
    Component::forgetNode(this);
    releaseScriptHandler(_updateScriptHandler);

    LY_SAFE_RELEASE_NULL(_userObject);
    LY_SAFE_RELEASE_NULL(_glProgramState);

    for (Node* child : _children) {
        child->_parent = nullptr;
    }

    removeAllComponents();
    delete _componentContainer;
    _componentContainer = nullptr;

    setPhysicsBody(nullptr);

    // The scheduler does not retain its targets: a node removed without cleanup that dies
    // would otherwise leave its update and timers pointing at freed memory. Taken out first:
    // a callback dropped here may ask this node for an update again, which must find none.
    if (Scheduler* scheduler = _scheduler) {
        _scheduler = nullptr;
        scheduler->unscheduleAllForTarget(this);
        scheduler->release();
    }
    LY_SAFE_RELEASE(actionManager);

    if (_eventDispatcher) {
        _eventDispatcher->removeEventListenersForTarget(this, false);
    }
    // Every other dispatcher that files a listener of this node forgets it too, or its next
    // ranking would read this node. Each takes itself out of the list as it does; one
    // released meanwhile (a listener's destructor may end it) took itself out as it died.
    while (!_otherDispatchers.empty()) {
        EventDispatcher* other = _otherDispatchers.back();
        other->removeEventListenersForTarget(this, false);
        if (!_otherDispatchers.empty() && _otherDispatchers.back() == other) {
            LYINVARIANT(false, "a dispatcher that removed a node's listeners still names the node");
            _otherDispatchers.pop_back();
        }
    }

    LYINVARIANT(!_running, "Node still marked as running on node destruction! Was base class onExit() "
                           "called in derived class onExit() implementations?");

    LY_SAFE_RELEASE_NULL(_eventDispatcher);
}

Node* Node::create()
{
    Node* node = new Node();
    if (node->init()) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

bool Node::init()
{
    return true;
}

std::string Node::getDescription() const
{
    return StringUtils::format("<Node | Tag = %d", _tag);
}

// ---- Ordering ----

void Node::setLocalZOrder(int z)
{
    if (_localZOrder == z) {
        return;
    }
    _localZOrder = z;
    if (_parent) {
        _parent->reorderChild(this, z);
    }
    if (_eventDispatcher) {
        _eventDispatcher->setDirtyForNode(this);
    }
}

void Node::setZOrder(int z)
{
    setLocalZOrder(z);
}

void Node::_setLocalZOrder(int z)
{
    _localZOrder = z;
}

int Node::getLocalZOrder() const
{
    return _localZOrder;
}

int Node::getZOrder() const
{
    return getLocalZOrder();
}

void Node::setGlobalZOrder(float globalZOrder)
{
    if (_globalZOrder == globalZOrder) {
        return;
    }
    _globalZOrder = globalZOrder;
    if (_eventDispatcher) {
        _eventDispatcher->setDirtyForNode(this);
    }
}

float Node::getGlobalZOrder() const
{
    return _globalZOrder;
}

void Node::setOrderOfArrival(int orderOfArrival)
{
    if (orderOfArrival < 0) {
        LYASSERT(false, "Invalid orderOfArrival");
        return;
    }
    _orderOfArrival = orderOfArrival;
}

int Node::getOrderOfArrival() const
{
    return _orderOfArrival;
}

// ---- Transform properties ----

void Node::markTransformDirty()
{
    _inverseDirty = true;
    _transformDirty = true;
    _transformUpdated = true;
}

void Node::setScaleX(float scaleX)
{
    const float old = _scaleX;
    if (assignIfChanged(_scaleX, scaleX)) {
        markTransformDirty();
        if (!physicsTakesScale(this)) {
            _scaleX = old;
            markTransformDirty();
            refuseForBodies("Node::setScaleX", shownNumber(scaleX));
            return;
        }
        pushPhysicsScale();
    }
}

float Node::getScaleX() const
{
    return _scaleX;
}

void Node::setScaleY(float scaleY)
{
    const float old = _scaleY;
    if (assignIfChanged(_scaleY, scaleY)) {
        markTransformDirty();
        if (!physicsTakesScale(this)) {
            _scaleY = old;
            markTransformDirty();
            refuseForBodies("Node::setScaleY", shownNumber(scaleY));
            return;
        }
        pushPhysicsScale();
    }
}

float Node::getScaleY() const
{
    return _scaleY;
}

void Node::setScaleZ(float scaleZ)
{
    if (assignIfChanged(_scaleZ, scaleZ)) {
        markTransformDirty();
    }
}

float Node::getScaleZ() const
{
    return _scaleZ;
}

void Node::setScale(float scale)
{
    if (_scaleX == scale && _scaleY == scale && _scaleZ == scale) {
        return;
    }
    const float oldX = _scaleX, oldY = _scaleY, oldZ = _scaleZ;
    _scaleX = _scaleY = _scaleZ = scale;
    markTransformDirty();
    if (!physicsTakesScale(this)) {
        _scaleX = oldX;
        _scaleY = oldY;
        _scaleZ = oldZ;
        markTransformDirty();
        refuseForBodies("Node::setScale", shownNumber(scale));
        return;
    }
    pushPhysicsScale();
}

float Node::getScale() const
{
    LYASSERT(_scaleX == _scaleY, "LYNode#scale. ScaleX != ScaleY. Don't know which one to return");
    return _scaleX;
}

void Node::setScale(float scaleX, float scaleY)
{
    if (_scaleX == scaleX && _scaleY == scaleY) {
        return;
    }
    const float oldX = _scaleX, oldY = _scaleY;
    _scaleX = scaleX;
    _scaleY = scaleY;
    markTransformDirty();
    if (!physicsTakesScale(this)) {
        _scaleX = oldX;
        _scaleY = oldY;
        markTransformDirty();
        refuseForBodies("Node::setScale", "(" + shownNumber(scaleX) + ", " + shownNumber(scaleY) + ")");
        return;
    }
    pushPhysicsScale();
}

void Node::setPosition(const Vec2& position)
{
    if (_position.equals(position)) {
        return;
    }
    const Vec2 old = _position;
    const bool oldNormalized = _usingNormalizedPosition;
    _position = position;
    _usingNormalizedPosition = false;
    markTransformDirty();
    if (anyNodeCarriesBody() &&
        !(_physicsBody && g_nodePhysicsHooks->bodyPositionResetting(_physicsBody))) {
        Scene* scene = firstPhysicsScene(_parent);
        if (!bodiesTakePositions(this, scene)) {
            _position = old;
            _usingNormalizedPosition = oldNormalized;
            markTransformDirty();
            refuseForBodies("Node::setPosition", "(" + shownNumber(position.x) + ", " + shownNumber(position.y) + ")");
            return;
        }
        updatePhysicsBodyPosition(scene);
    }
}

void Node::setNormalizedPosition(const Vec2& position)
{
    if (_normalizedPosition.equals(position)) {
        return;
    }
    _normalizedPosition = position;
    _usingNormalizedPosition = true;
    markTransformDirty();
}

const Vec2& Node::getPosition() const
{
    return _position;
}

const Vec2& Node::getNormalizedPosition() const
{
    return _normalizedPosition;
}

void Node::setPosition(float x, float y)
{
    setPosition(Vec2(x, y));
}

void Node::getPosition(float* x, float* y) const
{
    if (x) {
        *x = _position.x;
    }
    if (y) {
        *y = _position.y;
    }
}

void Node::setPositionX(float x)
{
    setPosition(Vec2(x, _position.y));
}

float Node::getPositionX() const
{
    return _position.x;
}

void Node::setPositionY(float y)
{
    setPosition(Vec2(_position.x, y));
}

float Node::getPositionY() const
{
    return _position.y;
}

void Node::setPosition3D(const Vec3& position)
{
    // The plane first: a place refused for the physics bodies under the node leaves the depth
    // as it was too.
    const unsigned long refusedBefore = s_refusedForBodies;
    setPosition(Vec2(position.x, position.y));
    if (s_refusedForBodies == refusedBefore && _positionZ != position.z) {
        _positionZ = position.z;
        markTransformDirty();
    }
}

Vec3 Node::getPosition3D() const
{
    return Vec3(_position.x, _position.y, _positionZ);
}

void Node::setPositionZ(float positionZ)
{
    if (_positionZ == positionZ) {
        return;
    }
    _positionZ = positionZ;
    markTransformDirty();
    setGlobalZOrder(positionZ);
}

void Node::setVertexZ(float vertexZ)
{
    setPositionZ(vertexZ);
}

float Node::getPositionZ() const
{
    return _positionZ;
}

float Node::getVertexZ() const
{
    return getPositionZ();
}

void Node::setSkewX(float skewX)
{
    if (assignIfChanged(_skewX, skewX)) {
        markTransformDirty();
    }
}

float Node::getSkewX() const
{
    return _skewX;
}

void Node::setSkewY(float skewY)
{
    if (assignIfChanged(_skewY, skewY)) {
        markTransformDirty();
    }
}

float Node::getSkewY() const
{
    return _skewY;
}

void Node::setAnchorPoint(const Vec2& anchorPoint)
{
    if (anchorPoint.equals(_anchorPoint)) {
        return;
    }
    // A body turns about its centre: its node keeps the middle anchor.
    if (_physicsBody && !anchorPoint.equals(Vec2(0.5f, 0.5f))) {
        return;
    }
    _anchorPoint = anchorPoint;
    _anchorPointInPoints = Vec2(_contentSize.width * _anchorPoint.x, _contentSize.height * _anchorPoint.y);
    markTransformDirty();
}

const Vec2& Node::getAnchorPoint() const
{
    return _anchorPoint;
}

const Vec2& Node::getAnchorPointInPoints() const
{
    return _anchorPointInPoints;
}

void Node::setContentSize(const Size& contentSize)
{
    if (contentSize.equals(_contentSize)) {
        return;
    }
    _contentSize = contentSize;
    _anchorPointInPoints = Vec2(_contentSize.width * _anchorPoint.x, _contentSize.height * _anchorPoint.y);
    _contentSizeDirty = true;
    markTransformDirty();
}

const Size& Node::getContentSize() const
{
    return _contentSize;
}

void Node::setVisible(bool visible)
{
    if (visible == _visible) {
        return;
    }
    _visible = visible;
    // A hidden node's model-view matrix is stale; the next visit must rebuild it.
    if (_visible) {
        markTransformDirty();
    }
}

bool Node::isVisible() const
{
    return _visible;
}

void Node::setRotation(float rotation)
{
    if (_rotationZ_X == rotation) {
        return;
    }
    const float oldX = _rotationZ_X, oldY = _rotationZ_Y;
    _rotationZ_X = _rotationZ_Y = rotation;
    markTransformDirty();
    if (anyNodeCarriesBody() &&
        !(_physicsBody && g_nodePhysicsHooks->bodyRotationResetting(_physicsBody))) {
        Scene* scene = firstPhysicsScene(_parent);
        if (!bodiesTakeRotations(this, scene)) {
            _rotationZ_X = oldX;
            _rotationZ_Y = oldY;
            markTransformDirty();
            refuseForBodies("Node::setRotation", shownNumber(rotation));
            return;
        }
        updatePhysicsBodyRotation(scene);
    }
}

float Node::getRotation() const
{
    LYASSERT(_rotationZ_X == _rotationZ_Y,
             "LYNode#rotation. RotationX != RotationY. Don't know which one to return");
    return _rotationZ_X;
}

void Node::setRotation3D(const Vec3& rotation)
{
    if (_rotationX == rotation.x && _rotationY == rotation.y && _rotationZ_X == rotation.z) {
        return;
    }
    _rotationX = rotation.x;
    _rotationY = rotation.y;
    _rotationZ_Y = _rotationZ_X = rotation.z;
    markTransformDirty();
}

Vec3 Node::getRotation3D() const
{
    LYASSERT(_rotationZ_X == _rotationZ_Y, "_rotationZ_X != _rotationZ_Y");
    return Vec3(_rotationX, _rotationY, _rotationZ_X);
}

void Node::setRotationSkewX(float rotationX)
{
    if (assignIfChanged(_rotationZ_X, rotationX)) {
        markTransformDirty();
    }
}

void Node::setRotationX(float rotationX)
{
    setRotationSkewX(rotationX);
}

float Node::getRotationSkewX() const
{
    return _rotationZ_X;
}

float Node::getRotationX() const
{
    return getRotationSkewX();
}

void Node::setRotationSkewY(float rotationY)
{
    if (assignIfChanged(_rotationZ_Y, rotationY)) {
        markTransformDirty();
    }
}

void Node::setRotationY(float rotationY)
{
    setRotationSkewY(rotationY);
}

float Node::getRotationSkewY() const
{
    return _rotationZ_Y;
}

float Node::getRotationY() const
{
    return getRotationSkewY();
}

void Node::ignoreAnchorPointForPosition(bool ignore)
{
    if (assignIfChanged(_ignoreAnchorPointForPosition, ignore)) {
        markTransformDirty();
    }
}

bool Node::isIgnoreAnchorPointForPosition() const
{
    return _ignoreAnchorPointForPosition;
}

// ---- Children ----

template <class F> void Node::walkChildren(F&& function, std::optional<uint32_t> exits)
{
    if (_children.empty()) {
        return;
    }
    RefGuard keepSelf(this);
    // Callbacks may add, remove or re-sort children while we walk: work from a retained
    // copy, skip whoever left (or is leaving) this node, then pick up whoever arrived.
    std::unordered_set<uint32_t> done;
    Vector<Node*> pending(_children);
    while (!pending.empty()) {
        for (Node* child : pending) {
            if (exits && _exitCount != *exits) {
                return;
            }
            if (child->_parent != this || child->_detaching) {
                continue;
            }
            done.insert(child->_ID);
            function(child);
        }
        if (_children.size() == pending.size() &&
            std::equal(pending.begin(), pending.end(), _children.begin())) {
            return;
        }
        Vector<Node*> arrived;
        for (Node* child : _children) {
            if (!child->_detaching && done.count(child->_ID) == 0) {
                arrived.pushBack(child);
            }
        }
        pending = std::move(arrived);
    }
}

void Node::addChild(Node* child, int localZOrder, int tag)
{
    if (!acceptsNewChild(child) || !bodiesTakePlaceAsChild(child, "Node::addChild")) {
        return;
    }
    addChildHelper(child, localZOrder, tag, std::string(), true);
}

void Node::addChild(Node* child, int localZOrder, const std::string& name)
{
    if (!acceptsNewChild(child) || !bodiesTakePlaceAsChild(child, "Node::addChild")) {
        return;
    }
    // A copy: the name may be the child's own, which setName overwrites.
    addChildHelper(child, localZOrder, INVALID_TAG, std::string(name), false);
}

void Node::addChild(Node* child, int localZOrder)
{
    if (!child) {
        LYASSERT(false, "Argument must be non-nil");
        return;
    }
    addChild(child, localZOrder, child->_name);
}

void Node::addChild(Node* child)
{
    if (!child) {
        LYASSERT(false, "Argument must be non-nil");
        return;
    }
    addChild(child, child->_localZOrder, child->_name);
}

namespace {

// The most nodes on one chain from `start` along next(node, out) (which appends the nodes one
// step on), start included, counted up to limit + 1; -1 when a chain meets `sought`. Each node
// is measured once, so nodes shared by many chains cost nothing more, and the walk keeps its
// own list: the chains measured may be longer than the stack allows.
template <class Next> int longestChain(const Node* start, Next next, const Node* sought, int limit)
{
    // A single line of nodes, the usual shape (a parent chain, a leaf), is counted without the
    // bookkeeping of the general walk below.
    std::vector<const Node*> onward;
    int levels = 0;
    for (const Node* node = start;;) {
        if (node == sought) {
            return -1;
        }
        if (++levels > limit) {
            return limit + 1;
        }
        onward.clear();
        next(node, onward);
        if (onward.empty()) {
            return levels;
        }
        if (onward.size() > 1) {
            break;
        }
        node = onward.front();
    }

    // Each step on the walk owns the nodes from `first` of `onward` up to the next step's.
    struct Step
    {
        const Node* node;
        size_t first;
        size_t at;
        int longest;
    };
    // 0 while a node is on the walk: a cycle made some other way ends there instead of looping.
    std::unordered_map<const Node*, int> measured{{start, 0}};
    std::vector<Step> walk{{start, 0, 0, 0}};
    onward.clear();
    next(start, onward);
    while (true) {
        Step& step = walk.back();
        const size_t end = onward.size();
        if (step.at < end - step.first) {
            const Node* node = onward[step.first + step.at++];
            if (node == sought) {
                return -1;
            }
            const auto found = measured.find(node);
            if (found != measured.end()) {
                step.longest = std::max(step.longest, found->second);
                continue;
            }
            if (static_cast<int>(walk.size()) >= limit) {
                return limit + 1;
            }
            measured.emplace(node, 0);
            walk.push_back({node, end, 0, 0});
            next(node, onward);
            continue;
        }
        const int stepLevels = std::min(step.longest + 1, limit + 1);
        measured[step.node] = stepLevels;
        onward.resize(step.first);
        walk.pop_back();
        if (walk.empty()) {
            return stepLevels;
        }
        walk.back().longest = std::max(walk.back().longest, stepLevels);
    }
}

} // namespace

bool Node::acceptsNewChild(const Node* child) const
{
    if (!child) {
        LYASSERT(false, "Argument must be non-nil");
        return false;
    }
    if (child->_parent) {
        LYASSERT(false, "child already added. It can't be added again");
        return false;
    }
    if (!fitsBelow(child, nullptr)) {
        return false;
    }
    // A node running with no parent is run by something else (the director, a transition, a
    // node that draws it): a parent would exit or clean it up while that still shows it. A
    // scene the director keeps to run later would be entered by both.
    const Director* director = Director::peekInstance();
    if (child->_running || (director != nullptr && director->holdsScene(child))) {
        LYASSERT(false, "A node run by the director or by another node cannot be added as a child");
        return false;
    }
    // A transition shows the scene it was made over leaving and its own scene coming, and hands
    // over to the director when it ends: under a parent it would enter a scene it does not show
    // and hold one that no longer runs.
    if (dynamic_cast<const TransitionScene*>(child) != nullptr) {
        LYASSERT(false, "A transition is run by the director and cannot be added as a child");
        return false;
    }
    return true;
}

bool Node::bodiesTakePlaceAsChild(Node* child, const char* call)
{
    // Only a child that lands in a physics world has its bodies placed by the add.
    Scene* scene = firstPhysicsScene(this);
    if (!anyNodeCarriesBody() || !child || !scene) {
        return true;
    }
    // Asked of the child as it would hang here: the parent stands in for the call, and the
    // child's transforms are worked out again once it is back where it was.
    Node* const oldParent = child->_parent;
    child->_parent = this;
    child->markTransformDirty();
    const bool taken = bodiesTakePositions(child, scene) && bodiesTakeRotations(child, scene);
    child->_parent = oldParent;
    child->markTransformDirty();
    if (!taken) {
        ++s_refusedForBodies;
        refuseCall(std::string(call) +
                   ": refused a child that would leave a physics body of it or of a node under it at no place "
                   "its world takes under this parent (not finite, or past the farthest a body goes from the "
                   "origin); the child is not added");
    }
    return taken;
}

bool Node::acceptsHeldNode(const Node* held, const char* what) const
{
    return held == nullptr || fitsBelow(held, what);
}

bool Node::fitsBelow(const Node* held, const char* link) const
{
    // Below a node that draws this one, `held` would make a cycle that entering, visiting and
    // releasing would follow without end. The levels above this node, through the longest
    // chain of parents and holders, count towards the bound as well: each is a nested call of
    // every enter and visit.
    const auto holders = [](const Node* node, std::vector<const Node*>& up) {
        if (node->_parent) {
            up.push_back(node->_parent);
        }
        // A holder that is also the parent (a scroll view and its container) is one step, and
        // keeps a single line of nodes on the walk's quick path.
        for (Node* holder : node->_heldBy) {
            if (holder != node->_parent) {
                up.push_back(holder);
            }
        }
    };
    // What the nodes below keep beside the nodes they draw (a user object, a control's parts,
    // ...), gathered on the same walk: through those `held` may hold this node by a way the
    // tree does not show. Most nodes keep nothing else, and cost one call each.
    std::vector<const Ref*> beside;
    const auto holds = [&beside](const Node* node, std::vector<const Node*>& down) {
        node->appendHeldNodesAndLinks(down);
        const size_t from = beside.size();
        if (node->_userObject) {
            beside.push_back(node->_userObject);
        }
        node->appendHeldReferences(beside);
        // One of its own children (a scroll view's container) is walked as a node already.
        beside.erase(std::remove_if(beside.begin() + static_cast<std::ptrdiff_t>(from), beside.end(),
                                    [node](const Ref* object) {
                                        const auto* child = dynamic_cast<const Node*>(object);
                                        return child != nullptr && child->_parent == node;
                                    }),
                     beside.end());
    };
    // Walked down from `held`, which is what the link adds: meeting this node there is the
    // cycle, and the walk costs what lies below `held`, not the nodes drawing this one (a
    // stencil may be held by thousands of clipping nodes).
    const int below = longestChain(held, holds, this, kMaxTreeLevels);
    if (below < 0) {
        LYASSERT(false, link ? std::string(link) + " cannot be the node itself or a node that draws it"
                             : std::string("A node cannot be added to itself or to one of its descendants"));
        return false;
    }
    // The bound kept on each node never falls short of its levels above; only when it leaves
    // no room are the levels counted exactly, up through every parent and holder.
    if (_levelsAbove + below > kMaxTreeLevels) {
        const int above = longestChain(this, holders, nullptr, kMaxTreeLevels);
        if (above >= kMaxTreeLevels || above + below > kMaxTreeLevels) {
            LYASSERT(false, "A node tree cannot span more than " + std::to_string(kMaxTreeLevels) + " levels");
            return false;
        }
    }
    // Whatever holds a node drawing this one reaches this one too, down through the nodes
    // each draws: this node alone is sought.
    if (!beside.empty() && refsHoldAnyOf(std::move(beside), {this})) {
        LYASSERT(false, link ? std::string(link) + " cannot be a node that holds it"
                             : std::string("A node cannot be added to a node it holds"));
        return false;
    }
    return true;
}

void Node::raiseLevelsAbove(Node* node, int levels)
{
    // Raised down through everything the node draws while the bound grows; capped one past the
    // limit, so that even a ring made some other way ends.
    std::vector<std::pair<Node*, int>> pending{{node, levels}};
    std::vector<const Node*> below;
    while (!pending.empty()) {
        Node* raised = pending.back().first;
        const int bound = std::min(pending.back().second, kMaxTreeLevels + 1);
        pending.pop_back();
        if (raised->_levelsAbove >= bound) {
            continue;
        }
        raised->_levelsAbove = bound;
        below.clear();
        raised->appendHeldNodesAndLinks(below);
        for (const Node* child : below) {
            // Every node is the engine's own to bound; the list is const only for the checks.
            pending.emplace_back(const_cast<Node*>(child), bound + 1);
        }
    }
}

void Node::appendHeldNodesAndLinks(std::vector<const Node*>& held) const
{
    const size_t from = held.size();
    appendHeldNodes(held);
    // A recorded link the node no longer lists (a scroll view's container taken out of it).
    for (const Node* node : _holding) {
        if (std::find(held.begin() + static_cast<std::ptrdiff_t>(from), held.end(), node) == held.end()) {
            held.push_back(node);
        }
    }
}

void Node::forgetLevelsAboveWhenAlone()
{
    // Nothing above: one level, exactly. A lower bound here still covers what lies below,
    // whose bounds stay as they were.
    if (_parent == nullptr && _heldBy.empty()) {
        _levelsAbove = 1;
    }
}

void Node::recordHeldNode(Node* holder, Node* previous, Node* held)
{
    if (previous == held) {
        return;
    }
    if (previous) {
        auto& holders = previous->_heldBy;
        const auto at = holders.find(holder);
        if (at != holders.end()) {
            holders.erase(at);
        }
        previous->forgetLevelsAboveWhenAlone();
        auto& holding = holder->_holding;
        const auto link = std::find(holding.begin(), holding.end(), previous);
        if (link != holding.end()) {
            holding.erase(link);
        }
    }
    if (held) {
        held->_heldBy.insert(holder);
        holder->_holding.push_back(held);
        raiseLevelsAbove(held, holder->_levelsAbove + 1);
    }
}

void Node::appendHeldNodes(std::vector<const Node*>& held) const
{
    held.insert(held.end(), _children.begin(), _children.end());
}

void Node::addChildHelper(Node* child, int localZOrder, int tag, const std::string& name, bool setTag)
{
    RefGuard keepSelf(this);
    RefGuard keepChild(child);

    if (_children.empty()) {
        _children.reserve(kChildrenReserve);
    }
    _transformUpdated = true;
    _reorderChildDirty = true;
    _children.pushBack(child);
    child->_slotInParent = _children.slotCount() - 1;
    child->_setLocalZOrder(localZOrder);
    if (setTag) {
        child->setTag(tag);
    } else {
        child->setName(name);
    }
    child->setParent(this);
    child->setOrderOfArrival(takeOrderOfArrival());

    if (anyNodeCarriesBody()) {
        // Through a plain scene in between too: the bodies go where Node::setPhysicsBody would
        // put them, whichever came first.
        Scene* scene = firstPhysicsScene(this);
        if (scene) {
            child->updatePhysicsBodyScale(scene);
            child->updatePhysicsBodyPosition(scene);
            child->updatePhysicsBodyRotation(scene);
            scene->addChildToPhysicsWorld(child);
        }
    }

    finishLinkedChild(child);
}

void Node::finishLinkedChild(Node* child)
{
    if (child->_parent != this) {
        return;
    }
    if (entersAddedChild() && !child->_running && !child->_entering) {
        // A child that leaves while it enters is exited by its removal; one that came back
        // (here or elsewhere) was entered again by that add. Under this node's own enter the
        // transition's end comes later, with this node's.
        const uint32_t exits = child->_exitCount;
        child->onEnter();
        if (child->_parent == this && child->_exitCount == exits && _running && _isTransitionFinished) {
            child->onEnterTransitionDidFinish();
        }
    }
    if (child->_parent == this) {
        cascadeToNewChild(child);
    }
}

Node* Node::getChildByTag(int tag) const
{
    if (tag == INVALID_TAG) {
        LYASSERT(false, "Invalid tag");
        return nullptr;
    }
    for (Node* child : _children) {
        if (child->_tag == tag) {
            return child;
        }
    }
    return nullptr;
}

Node* Node::getChildByName(const std::string& name) const
{
    if (name.empty()) {
        LYASSERT(false, "Invalid name");
        return nullptr;
    }
    const uint32_t hash = hashName(name);
    for (Node* child : _children) {
        if (child->_hashOfName == hash && child->_name == name) {
            return child;
        }
    }
    return nullptr;
}

void Node::enumerateChildren(const std::string& name, std::function<bool(Node* node)> callback) const
{
    if (name.empty()) {
        LYASSERT(false, "Invalid name");
        return;
    }
    if (!callback) {
        LYASSERT(false, "Invalid callback function");
        return;
    }

    const size_t length = name.length();
    std::string pattern = name;
    bool searchRecursively = false;
    if (length >= 3 && name[0] == '/' && name[1] == '/') {
        searchRecursively = true;
        pattern = pattern.substr(2);
    }
    if (length > 3 && name.compare(length - 3, 3, "/..") == 0) {
        // Only the tail of what step one left: it ends with the same three characters.
        pattern = "[[:alnum:]]+/" + pattern.substr(0, pattern.length() - 3);
    }

    if (searchRecursively) {
        doEnumerateRecursive(this, pattern, callback);
    } else {
        doEnumerate(pattern, callback);
    }
}

bool Node::doEnumerateRecursive(const Node* node, const std::string& name,
                                const std::function<bool(Node*)>& callback) const
{
    if (node->doEnumerate(name, callback)) {
        return true;
    }
    // A copy: the callback may change the tree under us.
    const Vector<Node*> children(node->getChildren());
    for (Node* child : children) {
        if (child->_parent != node) {
            continue;
        }
        if (doEnumerateRecursive(child, name, callback)) {
            return true;
        }
    }
    return false;
}

bool Node::doEnumerate(std::string name, const std::function<bool(Node*)>& callback) const
{
    bool needRecursive = false;
    std::string searchName = name;
    const size_t pos = name.find('/');
    if (pos != std::string::npos) {
        searchName = name.substr(0, pos);
        name.erase(0, pos + 1);
        needRecursive = true;
    }

    const NameMatcher matcher(searchName);
    if (!matcher.valid()) {
        return false;
    }

    const Vector<Node*> children(getChildren());
    for (Node* child : children) {
        if (child->_parent != this) {
            continue;
        }
        if (!matcher.matches(child->_name)) {
            continue;
        }
        if (needRecursive) {
            if (child->doEnumerate(name, callback)) {
                return true;
            }
        } else if (callback(child)) {
            return true;
        }
    }
    return false;
}

Vector<Node*>& Node::getChildren()
{
    return _children;
}

const Vector<Node*>& Node::getChildren() const
{
    return _children;
}

ssize_t Node::getChildrenCount() const
{
    return _children.size();
}

void Node::setParent(Node* parent)
{
    _parent = parent;
    if (parent) {
        raiseLevelsAbove(this, parent->_levelsAbove + 1);
    } else {
        forgetLevelsAboveWhenAlone();
    }
    markTransformDirty();
}

Node* Node::getParent()
{
    return _parent;
}

const Node* Node::getParent() const
{
    return _parent;
}

void Node::removeFromParent()
{
    removeFromParentAndCleanup(true);
}

void Node::removeFromParentAndCleanup(bool cleanup)
{
    if (_parent) {
        _parent->removeChild(this, cleanup);
    }
}

void Node::detachChild(Node* child, bool doCleanup)
{
    // Cleared on every way out, a script error unwinding through a callback included, so
    // the child never stays marked as being detached.
    struct DetachingScope
    {
        explicit DetachingScope(Node* node, bool cleanup) : node(node)
        {
            node->_detaching = true;
            node->_detachCleanupRequested = cleanup;
        }
        ~DetachingScope()
        {
            node->_detaching = false;
            node->_detachCleanupRequested = false;
        }
        Node* node;
    } scope(child, doCleanup);

    exitDetached(child);
    takeBodiesOutOfWorlds(child);
    // A removal requested again from the callbacks may have asked for cleanup.
    if (child->_detachCleanupRequested) {
        child->cleanup();
    }
    child->setParent(nullptr);
}

void Node::exitDetached(Node* child)
{
    // The child's own state counts too: while this node enters or exits, it is not marked
    // running yet (or any more), but a child that its walk already entered (or has yet to
    // exit) is, and one being entered is on its way; the walks skip children that left.
    if (!exitsWhenDetached(child)) {
        return;
    }
    RefGuard keepChild(child);
    LeaveState& exit = child->_leaving[kLeaveExit];
    if (!exit.open) {
        // Not again to a child that heard it whole from a walk still under way; one that
        // walk is in the middle of has it resumed: its callback ran, part of it was reached.
        if (owesExitTransition(child)) {
            child->onExitTransitionDidStart();
        }
        child->onExit();
        return;
    }
    // Its cleanup may follow at once: what the exit under way has yet to reach hears it first.
    child->onExit();
    exit.open = false;
    ++child->_exitCount;
}

ssize_t Node::childSlot(const Node* child) const
{
    return slotIn(_children, child);
}

bool Node::hasChild(const Node* node) const
{
    return node != nullptr && node->_parent == this && childSlot(node) != -1;
}

ssize_t Node::childIndex(const Node* child) const
{
    if (child == nullptr || child->_parent != this) {
        return -1;
    }
    // A read of the list closes its holes, after which a slot is the index.
    static_cast<void>(_children.cbegin());
    return childSlot(child);
}

ssize_t Node::slotIn(const Vector<Node*>& list, const Node* node)
{
    if (node == nullptr) {
        return -1;
    }
    if (list.atSlot(node->_slotInParent) == node) {
        return node->_slotInParent;
    }
    // Reading the list closes its holes, so slots and indexes agree for the pass.
    ssize_t slot = 0;
    ssize_t found = -1;
    for (Node* each : list) {
        each->_slotInParent = slot;
        if (each == node) {
            found = slot;
        }
        ++slot;
    }
    return found;
}

namespace {

// Back to front, so that a node listed twice remembers its first entry. Returns the slot count
// the slots were learned at: it only drops when the holes are closed, which moves the nodes.
ssize_t learnFirstSlots(const Vector<Node*>& list, void (*remember)(Node*, ssize_t))
{
    for (ssize_t i = list.size() - 1; i >= 0; --i) {
        remember(list.at(i), i);
    }
    return list.slotCount();
}

} // namespace

void Node::eraseFirstEntries(Vector<Node*>& list, const std::vector<Node*>& nodes)
{
    ssize_t learnedAt = learnFirstSlots(list, rememberSlot);
    for (Node* node : nodes) {
        if (list.atSlot(node->_slotInParent) != node && list.slotCount() != learnedAt) {
            learnedAt = learnFirstSlots(list, rememberSlot);
        }
        const ssize_t slot = node->_slotInParent;
        if (list.atSlot(slot) == node) {
            node->_slotInParent = -1;
            list.eraseLater(slot);
        }
    }
}

void Node::removeChild(Node* child, bool cleanup)
{
    if (!child || _children.empty()) {
        return;
    }
    if (childSlot(child) == -1) {
        return;
    }
    if (child->_detaching) {
        // Asked again from the child's own exit callbacks: the removal under way finishes
        // the job, with cleanup if either request wanted it.
        child->_detachCleanupRequested = child->_detachCleanupRequested || cleanup;
        return;
    }

    RefGuard keepSelf(this);
    RefGuard keepChild(child);
    detachChild(child, cleanup);
    // The callbacks may have moved the child within the list. The slot is left as a hole
    // that the next reader of the list closes: nothing moves per removal.
    const ssize_t slot = childSlot(child);
    if (slot != -1) {
        child->_slotInParent = -1;
        _children.eraseLater(slot);
    }
}

void Node::removeChildByTag(int tag, bool cleanup)
{
    if (tag == INVALID_TAG) {
        LYASSERT(false, "Invalid tag");
        return;
    }
    Node* child = getChildByTag(tag);
    if (child) {
        removeChild(child, cleanup);
    }
}

void Node::removeChildByName(const std::string& name, bool cleanup)
{
    if (name.empty()) {
        LYASSERT(false, "Invalid name");
        return;
    }
    Node* child = getChildByName(name);
    if (child) {
        removeChild(child, cleanup);
    }
}

void Node::removeAllChildren()
{
    removeAllChildrenWithCleanup(true);
}

void Node::removeAllChildrenWithCleanup(bool cleanup)
{
    if (_children.empty()) {
        return;
    }
    RefGuard keepSelf(this);
    // The copy keeps every child alive until the list is emptied, whatever the callbacks do.
    const Vector<Node*> children(_children);
    std::vector<Node*> detached;
    detached.reserve(static_cast<size_t>(children.size()));
    for (Node* child : children) {
        if (child->_parent != this) {
            continue;
        }
        if (child->_detaching) {
            // An outer removeChild of this child is running; it finishes the child.
            child->_detachCleanupRequested = child->_detachCleanupRequested || cleanup;
            continue;
        }
        detachChild(child, cleanup);
        detached.push_back(child);
    }

    if (_children.size() == static_cast<ssize_t>(detached.size()) &&
        std::equal(detached.begin(), detached.end(), _children.begin())) {
        _children.clear();
        return;
    }
    // The callbacks changed the list: drop only the children detached here, so that one
    // added meanwhile stays a proper child.
    eraseFirstEntries(_children, detached);
}

void Node::reorderChild(Node* child, int localZOrder)
{
    if (!child) {
        LYASSERT(false, "Child must be non-nil");
        return;
    }
    // Another node's child would take the order without its parent ever sorting it again:
    // drawn, and heard, in its old place.
    if (child->_parent != this) {
        LYASSERT(false, "refused reordering a node that is not a child of the node asked");
        return;
    }
    _reorderChildDirty = true;
    child->setOrderOfArrival(takeOrderOfArrival());
    child->_setLocalZOrder(localZOrder);
    // Input follows drawing order: the listeners under the child are ranked again.
    if (EventDispatcher* dispatcher = child->getEventDispatcher()) {
        dispatcher->setDirtyForNode(child);
    }
}

void Node::sortAllChildren()
{
    if (!_reorderChildDirty) {
        return;
    }
    // Stable: siblings equal in both keys keep their list order.
    std::stable_sort(_children.begin(), _children.end(), nodeComparisonLess);
    _reorderChildDirty = false;
}

// ---- Identity ----

int Node::getTag() const
{
    return _tag;
}

void Node::setTag(int tag)
{
    if (_parent && tag != _tag) {
        _parent->_childRetagged = true;
    }
    _tag = tag;
}

std::string Node::getName() const
{
    return _name;
}

void Node::setName(const std::string& name)
{
    _name = name;
    _hashOfName = hashName(_name);
}

void* Node::getUserData()
{
    return _userData;
}

const void* Node::getUserData() const
{
    return _userData;
}

void Node::setUserData(void* userData)
{
    _userData = userData;
}

Ref* Node::getUserObject()
{
    return _userObject;
}

const Ref* Node::getUserObject() const
{
    return _userObject;
}

void Node::setUserObject(Ref* userObject)
{
    if (refusesRing(this, userObject, "A node's user object cannot be the node or an object that holds it")) {
        return;
    }
    LY_SAFE_RETAIN(userObject);
    LY_SAFE_RELEASE(_userObject);
    _userObject = userObject;
}

Scene* Node::getScene()
{
    if (!_parent) {
        return nullptr;
    }
    return _parent->getScene();
}

// ---- Lifecycle ----

bool Node::isRunning() const
{
    return _running;
}

bool Node::isPaused() const
{
    return _paused || !_running;
}

void Node::setOnEnterCallback(const std::function<void()>& callback)
{
    _onEnterCallback = callback;
}

const std::function<void()>& Node::getOnEnterCallback() const
{
    return _onEnterCallback;
}

void Node::setOnExitCallback(const std::function<void()>& callback)
{
    _onExitCallback = callback;
}

const std::function<void()>& Node::getOnExitCallback() const
{
    return _onExitCallback;
}

void Node::setonEnterTransitionDidFinishCallback(const std::function<void()>& callback)
{
    _onEnterTransitionDidFinishCallback = callback;
}

const std::function<void()>& Node::getonEnterTransitionDidFinishCallback() const
{
    return _onEnterTransitionDidFinishCallback;
}

void Node::setonExitTransitionDidStartCallback(const std::function<void()>& callback)
{
    _onExitTransitionDidStartCallback = callback;
}

const std::function<void()>& Node::getonExitTransitionDidStartCallback() const
{
    return _onExitTransitionDidStartCallback;
}

void Node::onEnter()
{
    RefGuard keepSelf(this);
    // Whatever a callback below removes, this node (or an ancestor) included: its removal
    // exits the entering node, and the enter stops there instead of going on after it.
    const uint32_t exits = _exitCount;
    ++_enterCount;
    _entering = true;
    _exitTransitionHeard = false;
    // Back in, this node no longer owes what is left of a leaving walk that is still unwinding.
    _leaving[kLeaveTransition].open = false;
    _leaving[kLeaveExit].open = false;
    if (_onEnterCallback) {
        _onEnterCallback();
    }
    if (_exitCount != exits) {
        return;
    }
    _isTransitionFinished = false;
    walkChildren(
        [](Node* child) {
            if (!child->_running && !child->_entering) {
                child->onEnter();
            }
        },
        exits);
    if (_exitCount != exits) {
        return;
    }
    resume();
    node_life::entered(this, _running);
    _running = true;
    _entering = false;
    if (_scriptType == kScriptTypeLUA) {
        ScriptEngineManager::sendNodeEventToLua(this, kNodeOnEnter);
    }
}

void Node::onEnterTransitionDidFinish()
{
    RefGuard keepSelf(this);
    const uint32_t exits = _exitCount;
    if (_onEnterTransitionDidFinishCallback) {
        _onEnterTransitionDidFinishCallback();
    }
    if (_exitCount != exits) {
        return;
    }
    _exitTransitionHeard = false;
    _isTransitionFinished = true;
    walkChildren([](Node* child) { child->onEnterTransitionDidFinish(); }, exits);
    if (_exitCount == exits && _scriptType == kScriptTypeLUA) {
        ScriptEngineManager::sendNodeEventToLua(this, kNodeOnEnterTransitionDidFinish);
    }
}

void Node::onExitTransitionDidStart()
{
    RefGuard keepSelf(this);
    // A node removed under this call has the call finished by its removal, before its exit.
    LeaveState& walk = _leaving[kLeaveTransition];
    const bool resumed = walk.open;
    // As for the exit: from a node that runs or is entering, only the children that entered.
    const bool live = resumed || _running || _entering;
    if (!resumed) {
        walk.open = true;
        walk.told = enterUntold();
        _exitTransitionHeard = true;
    }
    LeaveScope scope(this, kLeaveTransition);
    const uint32_t exits = _exitCount;
    if (!resumed && _onExitTransitionDidStartCallback) {
        _onExitTransitionDidStartCallback();
    }
    if (_exitCount != exits) {
        return;
    }
    walkChildren(
        [resumed, live](Node* child) {
            if ((!resumed || owesExitTransition(child)) && exitReaches(live, child)) {
                child->onExitTransitionDidStart();
            }
        },
        exits);
    if (_exitCount == exits && !walk.told) {
        walk.told = true;
        if (_scriptType == kScriptTypeLUA) {
            ScriptEngineManager::sendNodeEventToLua(this, kNodeOnExitTransitionDidStart);
        }
    }
}

void Node::onExit()
{
    RefGuard keepSelf(this);
    // Reached again while its exit is under way (its removal finishing it), the node goes on
    // only to the children that exit has yet to reach.
    LeaveState& walk = _leaving[kLeaveExit];
    const bool resumed = walk.open;
    const bool live = resumed || _running || _entering;
    if (!resumed) {
        walk.open = true;
        walk.told = enterUntold();
        ++_exitCount;
        node_life::exited(this, live);
    }
    LeaveScope scope(this, kLeaveExit);
    const uint32_t exits = _exitCount;
    _entering = false;
    if (!resumed && _onExitCallback) {
        _onExitCallback();
        if (_exitCount != exits) {
            return;
        }
    }
    pause();
    _running = false;
    walkChildren(
        [live](Node* child) {
            if (exitReaches(live, child)) {
                child->onExit();
            }
        },
        exits);
    if (_exitCount == exits && !walk.told) {
        walk.told = true;
        if (_scriptType == kScriptTypeLUA) {
            ScriptEngineManager::sendNodeEventToLua(this, kNodeOnExit);
        }
    }
}

Node::CleanupWalk* Node::CleanupWalk::s_innermost = nullptr;

Node::CleanupWalk::CleanupWalk(Node* node)
    : _node(node), _parent(node->_parent), _enters(node->_enterCount), _previous(s_innermost), _above(nullptr)
{
    // A walk a handler starts elsewhere (another removal with cleanup) is a walk of its own:
    // it does not stop when the node whose handler started it moves.
    if (_previous != nullptr && (_previous->_node == node->_parent || _previous->_node == node)) {
        _above = _previous;
    }
    s_innermost = this;
}

Node::CleanupWalk::~CleanupWalk()
{
    s_innermost = _previous;
}

bool Node::CleanupWalk::reaches() const
{
    for (const CleanupWalk* stay = this; stay != nullptr; stay = stay->_above) {
        if (stay->_node->_enterCount != stay->_enters || stay->_node->_parent != stay->_parent) {
            return false;
        }
    }
    return true;
}

void Node::cleanup()
{
    RefGuard keepSelf(this);
    CleanupWalk walk(this);
    if (_actionManager) {
        _actionManager->removeAllActionsFromTarget(this);
    }
    if (_scheduler) {
        _scheduler->unscheduleAllForTarget(this);
    }
    if (_scriptType != kScriptTypeNone) {
        if (ScriptEngineProtocol* engine = installedScriptEngine()) {
            int action = kNodeOnCleanup;
            BasicScriptRecord data(this, &action);
            ScriptEvent event(NODE_EVENT, &data);
            engine->sendEvent(&event);
        }
    }
    // Put back into a running tree, or moved elsewhere, under this walk (its handler, or
    // another's, did it): what went with it is out of the walk.
    walkChildren([&walk](Node* child) {
        if (walk.reaches()) {
            child->cleanup();
        }
    });
}

bool Node::askLifecycleStep(NodeLifecycleStep step, const char* caller)
{
    const std::string refusal = lifecycleStepRefusal(step);
    if (!refusal.empty()) {
        refuseCall(std::string(caller) + " is refused: the node " + refusal + "; nothing is done");
        return false;
    }
    RefGuard keepSelf(this);
    switch (step) {
    case NodeLifecycleStep::Enter:
        onEnter();
        break;
    case NodeLifecycleStep::EnterTransitionDidFinish:
        onEnterTransitionDidFinish();
        break;
    case NodeLifecycleStep::ExitTransitionDidStart:
        onExitTransitionDidStart();
        break;
    case NodeLifecycleStep::Exit:
        onExit();
        break;
    case NodeLifecycleStep::Cleanup:
        cleanup();
        break;
    }
    return true;
}

std::string Node::lifecycleStepRefusal(NodeLifecycleStep step) const
{
    // The states the engine's walks take each step in: an enter from a parent that runs or is
    // entering to a child that does not run; the end of an enter transition for a node that
    // runs; the start of its exit transition and its exit for a running node whose parent is
    // leaving (or that is being taken out of it); a cleanup for a node that no longer runs. A
    // scene is entered and left by the director alone.
    switch (step) {
    case NodeLifecycleStep::Enter:
        if (_running || _entering) {
            return _running ? "runs already" : "is entering already";
        }
        if (_parent == nullptr) {
            return "has no parent (a node enters with the running tree it is added to, a scene through the director)";
        }
        if (_detaching) {
            return "is being taken out of its parent";
        }
        if (!_parent->entersAddedChild()) {
            return "has a parent that neither runs nor is entering (a node enters with the running tree it is added to)";
        }
        return std::string();
    case NodeLifecycleStep::EnterTransitionDidFinish:
        return _running ? std::string() : "does not run";
    case NodeLifecycleStep::ExitTransitionDidStart:
    case NodeLifecycleStep::Exit: {
        const bool exit = step == NodeLifecycleStep::Exit;
        if (!_running) {
            return "does not run";
        }
        if (!exit && _exitTransitionHeard) {
            return "has heard its exit transition start already";
        }
        if (_parent == nullptr) {
            return "has no parent (a scene leaves through the director)";
        }
        const bool parentLeaving = !_parent->entersAddedChild() || (!exit && _parent->_exitTransitionHeard);
        if (!_detaching && !parentLeaving) {
            return "is in a running tree (a node leaves with its removal or its parent's exit)";
        }
        return std::string();
    }
    case NodeLifecycleStep::Cleanup:
        if (_running || _entering) {
            return "runs (a node is cleaned up once it left the running tree)";
        }
        return std::string();
    }
    return std::string();
}

void Node::pause()
{
    _paused = true;
    if (_scheduler) {
        _scheduler->pauseTarget(this);
    }
    if (_actionManager) {
        _actionManager->pauseTarget(this);
    }
    if (_eventDispatcher) {
        _eventDispatcher->pauseEventListenersForTarget(this, false);
    }
    // Every other dispatcher that files listeners of this node follows it as its own does, or
    // one filed there before the node ran would stay paused for ever. No copy of the list: a
    // copy would name a dispatcher that died meanwhile (nothing these calls reach changes it).
    for (size_t i = 0; i < _otherDispatchers.size(); ++i) {
        _otherDispatchers[i]->pauseEventListenersForTarget(this, false);
    }
}

void Node::resume()
{
    _paused = false;
    // Nothing of a node runs while the node does not: out of the tree, a resume leaves its
    // updates, actions and listeners paused, and the node's enter resumes them.
    if (!_running && !_entering) {
        return;
    }
    if (_scheduler) {
        _scheduler->resumeTarget(this);
    }
    if (_actionManager) {
        _actionManager->resumeTarget(this);
    }
    if (_eventDispatcher) {
        _eventDispatcher->resumeEventListenersForTarget(this, false);
    }
    for (size_t i = 0; i < _otherDispatchers.size(); ++i) {
        _otherDispatchers[i]->resumeEventListenersForTarget(this, false);
    }
}

// ---- Scheduler, actions and dispatcher ----

void Node::setEventDispatcher(EventDispatcher* dispatcher)
{
    if (dispatcher == _eventDispatcher) {
        return;
    }
    // The new one first: a listener the old one releases may add another of this node to the
    // node's dispatcher, which must be the one it has from now on (one added to the old one
    // explicitly is then filed as another dispatcher's, which the node's death empties too).
    LY_SAFE_RETAIN(dispatcher);
    EventDispatcher* old = _eventDispatcher;
    _eventDispatcher = dispatcher;
    if (old) {
        old->removeEventListenersForTarget(this, false);
        old->release();
    }
}

EventDispatcher* Node::getEventDispatcher() const
{
    return _eventDispatcher;
}

void Node::setActionManager(ActionManager* actionManager)
{
    if (actionManager == _actionManager) {
        return;
    }
    // The new one first: an action the old one releases may run another on this node, which
    // must go to the manager the node has from now on, not stay with the one it left.
    LY_SAFE_RETAIN(actionManager);
    ActionManager* old = _actionManager;
    _actionManager = actionManager;
    if (old) {
        old->removeAllActionsFromTarget(this);
        old->release();
    }
}

ActionManager* Node::getActionManager()
{
    return _actionManager;
}

const ActionManager* Node::getActionManager() const
{
    return _actionManager;
}

void Node::setScheduler(Scheduler* scheduler)
{
    if (scheduler == _scheduler) {
        return;
    }
    // The new one first: a callback the old one drops may ask this node for an update, which
    // must go to the scheduler the node has from now on, not stay with the one it left.
    LY_SAFE_RETAIN(scheduler);
    Scheduler* old = _scheduler;
    _scheduler = scheduler;
    if (old) {
        old->unscheduleAllForTarget(this);
        old->release();
    }
}

Scheduler* Node::getScheduler()
{
    return _scheduler;
}

const Scheduler* Node::getScheduler() const
{
    return _scheduler;
}

void Node::scheduleUpdate()
{
    scheduleUpdateWithPriority(0);
}

void Node::scheduleUpdateWithPriority(int priority)
{
    if (_scheduler) {
        _scheduler->scheduleUpdate(this, priority, isPaused());
    }
}

void Node::scheduleUpdateWithPriorityLua(int handler, int priority)
{
    unscheduleUpdate();
    _updateScriptHandler = handler;
    scheduleUpdateWithPriority(priority);
}

void Node::unscheduleUpdate()
{
    if (_scheduler) {
        _scheduler->unscheduleUpdate(this);
    }
    releaseScriptHandler(_updateScriptHandler);
}

int Node::getUpdateScriptHandler() const
{
    return _updateScriptHandler;
}

void Node::update(float delta)
{
    RefGuard keepSelf(this);
    if (_updateScriptHandler && _scriptType != kScriptTypeNone) {
        if (ScriptEngineProtocol* engine = installedScriptEngine()) {
            ScheduleScriptRecord data(_updateScriptHandler, delta, nullptr);
            ScriptEvent event(SCHEDULE_EVENT, &data);
            engine->sendEvent(&event);
        }
    }
    if (_componentContainer && !_componentContainer->isEmpty()) {
        _componentContainer->visit(delta);
    }
}

void Node::schedule(SEL_SCHEDULE selector, float interval, unsigned int repeat, float delay)
{
    if (!selector) {
        LYASSERT(false, "Argument must be non-nil");
        return;
    }
    // Written so that NaN fails as well.
    if (!(interval >= 0)) {
        LYASSERT(false, "Argument must be positive");
        return;
    }
    if (_scheduler) {
        _scheduler->schedule(selector, this, interval, repeat, delay, isPaused());
    }
}

void Node::schedule(SEL_SCHEDULE selector, float interval)
{
    schedule(selector, interval, kRepeatForever, 0.0f);
}

void Node::schedule(SEL_SCHEDULE selector)
{
    schedule(selector, 0.0f, kRepeatForever, 0.0f);
}

void Node::unschedule(SEL_SCHEDULE selector)
{
    if (!selector || !_scheduler) {
        return;
    }
    _scheduler->unschedule(selector, this);
}

void Node::unscheduleAllSelectors()
{
    if (_scheduler) {
        _scheduler->unscheduleAllForTarget(this);
    }
}

Action* Node::runAction(Action* action)
{
    if (!action) {
        LYASSERT(false, "Argument must be non-nil");
        return nullptr;
    }
    if (_actionManager) {
        _actionManager->addAction(action, this, isPaused());
    }
    return action;
}

void Node::stopAllActions()
{
    if (_actionManager) {
        _actionManager->removeAllActionsFromTarget(this);
    }
}

void Node::stopAction(Action* action)
{
    if (_actionManager) {
        _actionManager->removeAction(action);
    }
}

void Node::stopActionByTag(int tag)
{
    // Refused here, once: the manager would refuse it again.
    if (tag == INVALID_TAG) {
        LYASSERT(false, "Invalid tag");
        return;
    }
    if (_actionManager) {
        _actionManager->removeActionByTag(tag, this);
    }
}

Action* Node::getActionByTag(int tag)
{
    if (tag == INVALID_TAG) {
        LYASSERT(false, "Invalid tag");
        return nullptr;
    }
    return _actionManager ? _actionManager->getActionByTag(tag, this) : nullptr;
}

ssize_t Node::getNumberOfRunningActions() const
{
    return _actionManager ? _actionManager->getNumberOfRunningActionsInTarget(this) : 0;
}

// ---- Components ----

bool Node::addComponent(Component* component)
{
    installComponentOwnerHooks();
    if (!_componentContainer) {
        _componentContainer = new ComponentContainer(this);
    }
    return _componentContainer->add(component);
}

Component* Node::getComponent(const std::string& name)
{
    return _componentContainer ? _componentContainer->get(name) : nullptr;
}

bool Node::removeComponent(const std::string& name)
{
    return _componentContainer ? _componentContainer->remove(name) : false;
}

void Node::removeAllComponents()
{
    if (_componentContainer) {
        _componentContainer->removeAll();
    }
}

// ---- Program state ----

GLProgramState* Node::getGLProgramState() const
{
    return _glProgramState;
}

void Node::setGLProgramState(GLProgramState* glProgramState)
{
    if (glProgramState == _glProgramState) {
        return;
    }
    // The new state first: releasing the old one may free whatever holds the new one.
    LY_SAFE_RETAIN(glProgramState);
    GLProgramState* old = _glProgramState;
    _glProgramState = glProgramState;
    releaseAfterQueuedCommands(old);
}

void Node::setGLProgram(GLProgram* glprogram)
{
    if (_glProgramState && _glProgramState->getGLProgram() == glprogram) {
        return;
    }
    setGLProgramState(GLProgramState::getOrCreateWithGLProgram(glprogram));
}

GLProgram* Node::getGLProgram() const
{
    return _glProgramState ? _glProgramState->getGLProgram() : nullptr;
}

// ---- Transforms ----

const Mat4& Node::getNodeToParentTransform() const
{
    if (!_transformDirty) {
        return _transform;
    }

    float x = _position.x;
    float y = _position.y;
    const float z = _positionZ;
    if (_ignoreAnchorPointForPosition) {
        x += _anchorPointInPoints.x;
        y += _anchorPointInPoints.y;
    }

    float cx = 1.0f;
    float sx = 0.0f;
    float cy = 1.0f;
    float sy = 0.0f;
    if (_rotationZ_X != 0.0f || _rotationZ_Y != 0.0f) {
        const float radiansX = _rotationZ_X * kNodeDegreesToRadians;
        const float radiansY = _rotationZ_Y * kNodeDegreesToRadians;
        cx = cosf(radiansX);
        sx = sinf(-radiansX);
        cy = cosf(radiansY);
        sy = sinf(-radiansY);
    }

    const bool needsSkewMatrix = _skewX != 0.0f || _skewY != 0.0f;
    const Vec2 anchor(_anchorPointInPoints.x * _scaleX, _anchorPointInPoints.y * _scaleY);
    const bool anchorIsZero = _anchorPointInPoints.x == 0.0f && _anchorPointInPoints.y == 0.0f;

    // The common 2D case folds the anchor offset into the translation.
    if (!needsSkewMatrix && !anchorIsZero) {
        x += -cy * anchor.x + sx * anchor.y;
        y += -sy * anchor.x - cx * anchor.y;
    }

    Mat4& m = _transform;
    m.setZero();
    m.m[0] = cy * _scaleX;
    m.m[1] = sy * _scaleX;
    m.m[4] = -sx * _scaleY;
    m.m[5] = cx * _scaleY;
    m.m[10] = _scaleZ;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    m.m[15] = 1.0f;

    // The 3D rotations turn about the scaled anchor.
    if (!_ignoreAnchorPointForPosition) {
        m.translate(anchor.x, anchor.y, 0.0f);
    }
    if (_rotationY != 0.0f) {
        Mat4 rotation;
        Mat4::createRotationY(_rotationY * kNodeDegreesToRadians, &rotation);
        m.multiply(rotation);
    }
    if (_rotationX != 0.0f) {
        Mat4 rotation;
        Mat4::createRotationX(_rotationX * kNodeDegreesToRadians, &rotation);
        m.multiply(rotation);
    }
    if (!_ignoreAnchorPointForPosition) {
        m.translate(-anchor.x, -anchor.y, 0.0f);
    }

    if (needsSkewMatrix) {
        Mat4 skew;
        skew.m[1] = tanf(_skewX * kNodeDegreesToRadians);
        skew.m[4] = tanf(_skewY * kNodeDegreesToRadians);
        m.multiply(skew);
        if (!anchorIsZero) {
            // The matrix already holds the scale, so the anchor goes in unscaled.
            m.m[12] += -m.m[0] * _anchorPointInPoints.x - m.m[4] * _anchorPointInPoints.y;
            m.m[13] += -m.m[1] * _anchorPointInPoints.x - m.m[5] * _anchorPointInPoints.y;
        }
    }

    if (_useAdditionalTransform) {
        m.multiply(_additionalTransform);
    }

    _transformDirty = false;
    return _transform;
}

AffineTransform Node::getNodeToParentAffineTransform() const
{
    AffineTransform result;
    GLToCGAffine(getNodeToParentTransform().m, &result);
    return result;
}

void Node::setNodeToParentTransform(const Mat4& transform)
{
    _transform = transform;
    _transformDirty = false;
    _transformUpdated = true;
    _inverseDirty = true;
}

AffineTransform Node::nodeToParentTransform() const
{
    return getNodeToParentAffineTransform();
}

const Mat4& Node::getParentToNodeTransform() const
{
    if (_inverseDirty) {
        _inverse = getNodeToParentTransform().getInversed();
        _inverseDirty = false;
    }
    return _inverse;
}

AffineTransform Node::getParentToNodeAffineTransform() const
{
    AffineTransform result;
    GLToCGAffine(getParentToNodeTransform().m, &result);
    return result;
}

AffineTransform Node::parentToNodeTransform() const
{
    return getParentToNodeAffineTransform();
}

Mat4 Node::getNodeToWorldTransform() const
{
    Mat4 result = getNodeToParentTransform();
    for (const Node* p = _parent; p != nullptr; p = p->getParent()) {
        result = p->getNodeToParentTransform() * result;
    }
    return result;
}

AffineTransform Node::getNodeToWorldAffineTransform() const
{
    AffineTransform result = getNodeToParentAffineTransform();
    for (const Node* p = _parent; p != nullptr; p = p->getParent()) {
        result = AffineTransformConcat(result, p->getNodeToParentAffineTransform());
    }
    return result;
}

AffineTransform Node::nodeToWorldTransform() const
{
    return getNodeToWorldAffineTransform();
}

Mat4 Node::getWorldToNodeTransform() const
{
    return getNodeToWorldTransform().getInversed();
}

AffineTransform Node::getWorldToNodeAffineTransform() const
{
    return AffineTransformInvert(getNodeToWorldAffineTransform());
}

AffineTransform Node::worldToNodeTransform() const
{
    return getWorldToNodeAffineTransform();
}

void Node::setAdditionalTransform(Mat4* additionalTransform)
{
    if (additionalTransform) {
        _additionalTransform = *additionalTransform;
        _useAdditionalTransform = true;
    } else {
        _useAdditionalTransform = false;
    }
    markTransformDirty();
}

void Node::setAdditionalTransform(const AffineTransform& additionalTransform)
{
    CGAffineToGL(additionalTransform, _additionalTransform.m);
    _useAdditionalTransform = true;
    markTransformDirty();
}

void Node::setAdditionalTransformUseable(bool useable)
{
    if (useable) {
        return;
    }
    _useAdditionalTransform = false;
    markTransformDirty();
}

Rect Node::getBoundingBox() const
{
    const Rect rect(0.0f, 0.0f, _contentSize.width, _contentSize.height);
    return RectApplyAffineTransform(rect, getNodeToParentAffineTransform());
}

Rect Node::boundingBox() const
{
    return getBoundingBox();
}

void Node::updateTransform()
{
    for (ssize_t i = 0; i < _children.size(); ++i) {
        _children.at(i)->updateTransform();
    }
}

Vec2 Node::convertToNodeSpace(const Vec2& worldPoint) const
{
    return PointApplyTransform(worldPoint, getWorldToNodeTransform());
}

Vec2 Node::convertToWorldSpace(const Vec2& nodePoint) const
{
    return PointApplyTransform(nodePoint, getNodeToWorldTransform());
}

Vec2 Node::convertToNodeSpaceAR(const Vec2& worldPoint) const
{
    const Vec2 nodePoint = convertToNodeSpace(worldPoint);
    return Vec2(nodePoint.x - _anchorPointInPoints.x, nodePoint.y - _anchorPointInPoints.y);
}

Vec2 Node::convertToWorldSpaceAR(const Vec2& nodePoint) const
{
    return convertToWorldSpace(
        Vec2(nodePoint.x + _anchorPointInPoints.x, nodePoint.y + _anchorPointInPoints.y));
}

Vec2 Node::convertTouchToNodeSpace(Touch* touch) const
{
    return convertToNodeSpace(touch ? touch->getLocation() : Vec2::ZERO);
}

Vec2 Node::convertTouchToNodeSpaceAR(Touch* touch) const
{
    return convertToNodeSpaceAR(touch ? touch->getLocation() : Vec2::ZERO);
}

// ---- Visit and draw ----

Mat4 Node::transform(const Mat4& parentTransform)
{
    return parentTransform * getNodeToParentTransform();
}

void Node::setFrameVisitUnderWay(bool underWay)
{
    s_frameVisitUnderWay = underWay;
}

void Node::releaseAfterQueuedCommands(Ref* object)
{
    if (!object) {
        return;
    }
    Director* director = Director::peekInstance();
    if (Renderer* renderer = director ? director->getRenderer() : nullptr) {
        renderer->keepWhileQueued(object);
    }
    object->release();
}

void Node::keepWhenVisitedOutsideFrame()
{
    if (s_frameVisitUnderWay) {
        return;
    }
    // A command points into its node (its quads, its program state, its children's
    // atlases): a node visited for a later render stays until that render has read them.
    Director* director = Director::peekInstance();
    Renderer* renderer = director ? director->getRenderer() : nullptr;
    if (renderer && !renderer->isRendering()) {
        renderer->keepUntilRendered(this);
    }
}

uint32_t Node::processParentFlags(const Mat4& parentTransform, uint32_t parentFlags)
{
    keepWhenVisitedOutsideFrame();
    uint32_t flags = parentFlags;
    if (_transformUpdated) {
        flags |= VISIT_TRANSFORM_CHANGED;
    }
    if (_contentSizeDirty) {
        flags |= VISIT_CONTENT_SIZE_CHANGED;
    }

    if (_usingNormalizedPosition && (flags & VISIT_CONTENT_SIZE_CHANGED)) {
        if (!_parent) {
            // Nothing to take the size from: the position stays as it is.
            LYASSERT(false, "setNormalizedPosition() doesn't work with orphan nodes");
        } else {
            const Size& size = _parent->getContentSize();
            _position.x = _normalizedPosition.x * size.width;
            _position.y = _normalizedPosition.y * size.height;
            markTransformDirty();
        }
    }

    if (flags & (VISIT_TRANSFORM_CHANGED | VISIT_CONTENT_SIZE_CHANGED)) {
        _modelViewTransform = transform(parentTransform);
    }

    _transformUpdated = false;
    _contentSizeDirty = false;
    return flags;
}

void Node::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible) {
        return;
    }

    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    // Popped on every way out: an assertion turned into a script error while visiting a
    // subtree (render textures visit from scripts) must not leave the stack one deeper.
    struct ModelViewScope
    {
        ModelViewScope(Director* director, const Mat4& transform) : director(director)
        {
            director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
            director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, transform);
        }
        ~ModelViewScope() { director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW); }
        Director* director;
    } modelViewScope(Director::getInstance(), _modelViewTransform);

    if (_children.empty()) {
        draw(renderer, _modelViewTransform, flags);
    } else {
        sortAllChildren();
        // Indexes with a size check at every step: a visit that changes the list must not
        // walk off its end.
        ssize_t i = 0;
        for (; i < _children.size(); ++i) {
            Node* child = *(_children.begin() + i);
            if (child->_localZOrder >= 0) {
                break;
            }
            child->visit(renderer, _modelViewTransform, flags);
        }
        draw(renderer, _modelViewTransform, flags);
        for (; i < _children.size(); ++i) {
            (*(_children.begin() + i))->visit(renderer, _modelViewTransform, flags);
        }
    }
}

void Node::visit()
{
    Director* director = Director::getInstance();
    const Mat4 parentTransform = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    // This is how snapshots visit, outside the frame: what they queue draws at the next
    // render, and the caller may let nodes go before that (snapshot, then remove or replace
    // the scene). Each node visited keeps itself until then (processParentFlags).
    visit(director->getRenderer(), parentTransform, VISIT_TRANSFORM_CHANGED);
}

void Node::draw(Renderer* renderer, const Mat4& transform, uint32_t flags) {}

void Node::draw()
{
    draw(Director::getInstance()->getRenderer(), _modelViewTransform, VISIT_TRANSFORM_CHANGED);
}

// ---- Colour and opacity ----

uint8_t Node::getOpacity() const
{
    return _realOpacity;
}

uint8_t Node::getDisplayedOpacity() const
{
    return _displayedOpacity;
}

void Node::setOpacity(uint8_t opacity)
{
    _displayedOpacity = _realOpacity = opacity;
    updateCascadeOpacity();
}

void Node::updateDisplayedOpacity(uint8_t parentOpacity)
{
    const uint8_t before = _displayedOpacity;
    _displayedOpacity = scaledByParent(_realOpacity, parentOpacity);
    updateColor();
    if (_cascadeOpacityEnabled) {
        if (Node* only = soleCascadeChild(before == _displayedOpacity)) {
            RefGuard keepChild(only);
            only->updateDisplayedOpacity(_displayedOpacity);
        } else {
            updateEachChild(_children, [this](Node* child) { child->updateDisplayedOpacity(_displayedOpacity); });
        }
    }
}

void Node::cascadeToNewChild(Node* child)
{
    if (!_cascadeColorEnabled && !_cascadeOpacityEnabled) {
        return;
    }
    // Saved and put back: a push may attach another child to this node.
    Node* outer = _cascadeNewChild;
    _cascadeNewChild = child;
    if (_cascadeColorEnabled) {
        updateCascadeColor();
    }
    if (_cascadeOpacityEnabled) {
        updateCascadeOpacity();
    }
    _cascadeNewChild = outer;
}

Node* Node::soleCascadeChild(bool unchanged) const
{
    if (!unchanged || _cascadeNewChild == nullptr || _cascadeNewChild->_parent != this) {
        return nullptr;
    }
    return _cascadeNewChild;
}

bool Node::isCascadeOpacityEnabled() const
{
    return _cascadeOpacityEnabled;
}

void Node::setCascadeOpacityEnabled(bool cascadeOpacityEnabled)
{
    if (_cascadeOpacityEnabled == cascadeOpacityEnabled) {
        return;
    }
    _cascadeOpacityEnabled = cascadeOpacityEnabled;
    if (cascadeOpacityEnabled) {
        updateCascadeOpacity();
    } else {
        disableCascadeOpacity();
    }
}

void Node::updateCascadeOpacity()
{
    uint8_t parentOpacity = 255;
    if (_parent && _parent->isCascadeOpacityEnabled()) {
        parentOpacity = _parent->getDisplayedOpacity();
    }
    updateDisplayedOpacity(parentOpacity);
}

void Node::disableCascadeOpacity()
{
    _displayedOpacity = _realOpacity;
    updateEachChild(_children, [](Node* child) { child->updateDisplayedOpacity(255); });
}

const Color3B& Node::getColor() const
{
    return _realColor;
}

const Color3B& Node::getDisplayedColor() const
{
    return _displayedColor;
}

void Node::setColor(const Color3B& color)
{
    _displayedColor = _realColor = color;
    updateCascadeColor();
}

void Node::updateDisplayedColor(const Color3B& parentColor)
{
    const Color3B before = _displayedColor;
    _displayedColor.r = scaledByParent(_realColor.r, parentColor.r);
    _displayedColor.g = scaledByParent(_realColor.g, parentColor.g);
    _displayedColor.b = scaledByParent(_realColor.b, parentColor.b);
    updateColor();
    if (_cascadeColorEnabled) {
        if (Node* only = soleCascadeChild(before == _displayedColor)) {
            RefGuard keepChild(only);
            only->updateDisplayedColor(_displayedColor);
        } else {
            updateEachChild(_children, [this](Node* child) { child->updateDisplayedColor(_displayedColor); });
        }
    }
}

bool Node::isCascadeColorEnabled() const
{
    return _cascadeColorEnabled;
}

void Node::setCascadeColorEnabled(bool cascadeColorEnabled)
{
    if (_cascadeColorEnabled == cascadeColorEnabled) {
        return;
    }
    _cascadeColorEnabled = cascadeColorEnabled;
    if (cascadeColorEnabled) {
        updateCascadeColor();
    } else {
        disableCascadeColor();
    }
}

void Node::updateCascadeColor()
{
    Color3B parentColor = Color3B::WHITE;
    if (_parent && _parent->isCascadeColorEnabled()) {
        parentColor = _parent->getDisplayedColor();
    }
    updateDisplayedColor(parentColor);
}

void Node::disableCascadeColor()
{
    updateEachChild(_children, [](Node* child) { child->updateDisplayedColor(Color3B::WHITE); });
}

void Node::updateColor() {}

void Node::setOpacityModifyRGB(bool value) {}

bool Node::isOpacityModifyRGB() const
{
    return false;
}

const PhysicsHooks* getPhysicsHooks()
{
    return g_nodePhysicsHooks;
}

void setPhysicsHooks(const PhysicsHooks* hooks)
{
    g_nodePhysicsHooks = hooks;
}

namespace {

// The nodes of the subtree that carry a body, the subtree's root first and then in drawn-child
// order, held: what is done with each body may make contact handlers heard (a body leaving
// a world separates its contacts), and those may change the tree.
Vector<Node*> nodesCarryingBodies(Node* subtree)
{
    Vector<Node*> found;
    std::vector<Node*> pending{subtree};
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        if (node->getPhysicsBody()) {
            found.pushBack(node);
        }
        std::vector<Node*> children;
        forEachDrawnChild(node, [&](Node* child) { children.push_back(child); });
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return found;
}

} // namespace

void placeBodiesInWorlds(Node* subtree)
{
    if (!anyNodeCarriesBody() || !subtree) {
        return;
    }
    // Each where the rule puts it when its turn comes: a handler heard meanwhile may have
    // moved the node on (and placed its body there) or taken it off stage.
    for (Node* node : nodesCarryingBodies(subtree)) {
        PhysicsBody* body = node->getPhysicsBody();
        Scene* scene = firstPhysicsScene(node->getParent());
        if (body && scene) {
            g_nodePhysicsHooks->addBody(scene->getPhysicsWorld(), body);
        }
    }
}

void takeBodiesOutOfWorlds(Node* subtree)
{
    if (!anyNodeCarriesBody() || !subtree) {
        return;
    }
    for (Node* node : nodesCarryingBodies(subtree)) {
        PhysicsBody* body = node->getPhysicsBody();
        // Still below the leaving root with no physics scene in between (the root included,
        // which keeps the bodies below it in its own world); the root's own body goes.
        bool leaves = node == subtree;
        for (Node* up = node->getParent(); up && !leaves; up = up->getParent()) {
            if (physicsSceneBelow(up, nullptr)) {
                break;
            }
            leaves = up == subtree;
        }
        if (body && leaves) {
            g_nodePhysicsHooks->removeBodyFromWorld(body);
        }
    }
}

// ---- Physics ----

void Node::setPhysicsBody(PhysicsBody* body)
{
    // A node that is going dropped its body already: one given now would be held, and name
    // the node, after the node is freed. Refused without a word, as its listeners and work are.
    if (body && _destroying) {
        return;
    }
    const PhysicsHooks* hooks = g_nodePhysicsHooks;
    if (hooks == nullptr) {
        // Bodies come only from the physics module, which installs the hooks first.
        return;
    }
    const bool stepOfChange = body == nullptr && g_releasingForChange == this;
    g_releasingForChange = nullptr;
    // Asked for from a handler heard in the middle of a change of this node, of the body or
    // of this node's body (a world letting the old body go): carried out after that change
    // (the outermost one under way), in order, so that each change finds a node and a body
    // that name each other and leaves them so. A dying node, which nothing may hold, drops
    // its body at once.
    if (!stepOfChange && !_destroying &&
        (bodyChangeUnderWay(this) || bodyChangeUnderWay(body) || bodyChangeUnderWay(_physicsBody))) {
        retain();
        if (body) {
            hooks->bodyAsRef(body)->retain();
        }
        g_waitingBodyChanges.push_back({this, body});
        return;
    }
    if (body == _physicsBody) {
        return;
    }
    if (body) {
        // A node at no place a body takes (or turned by no finite angle) has none to give it:
        // refused as this call, the node keeping the body it has.
        Scene* scene = firstPhysicsScene(_parent);
        if (!hooks->bodyTakesPosition(body, bodyPositionOf(this, scene)) ||
            !hooks->bodyTakesRotation(body, bodyRotationOf(this, scene))) {
            refuseCall("Node::setPhysicsBody: refused a body for a node whose place (" + shownNumber(_position.x) +
                       ", " + shownNumber(_position.y) + ", turned " + shownNumber(_rotationZ_X) +
                       ") gives it none; the node keeps the body it has");
            return;
        }
    }
    {
        // A handler heard meanwhile may let the node go.
        RefGuard keepSelf(this);
        BodyChangeScope underWay({this, body, _physicsBody});
        if (body) {
            // Retained before its old node lets go of it, which may be its last owner.
            hooks->bodyAsRef(body)->retain();
            Node* owner = hooks->bodyNode(body);
            if (owner && owner != this) {
                g_releasingForChange = owner;
                owner->setPhysicsBody(nullptr);
            }
            hooks->setBodyNode(body, this);
            if (!_anchorPoint.equals(Vec2(0.5f, 0.5f))) {
                setAnchorPoint(Vec2(0.5f, 0.5f));
            }
        }
        if (_physicsBody) {
            // Taken out of the node before the release, which may destroy it.
            PhysicsBody* old = _physicsBody;
            _physicsBody = nullptr;
            --g_nodesCarryingBodies;
            PhysicsWorld* world = hooks->bodyWorld(old);
            hooks->removeBodyFromWorld(old);
            hooks->setBodyNode(old, nullptr);
            hooks->bodyAsRef(old)->release();
            if (body && world) {
                hooks->addBody(world, body);
            }
        }
        _physicsBody = body;
        // The body's shapes are their own size at the node's scale of now; at a scale of 0 (or
        // one that is no number) no size relates to it, and they are their own size at scale 1.
        _physicsScaleStartX = _scaleX != 0 && std::isfinite(_scaleX) ? _scaleX : 1.0f;
        _physicsScaleStartY = _scaleY != 0 && std::isfinite(_scaleY) ? _scaleY : 1.0f;
        if (body) {
            ++g_nodesCarryingBodies;
            Scene* scene = firstPhysicsScene(_parent);
            if (scene) {
                hooks->addBody(scene->getPhysicsWorld(), body);
            }
            updatePhysicsBodyScale(scene);
            updatePhysicsBodyPosition(scene);
            updatePhysicsBodyRotation(scene);
        }
    }
    // The node may be gone: only what waited is used from here.
    if (!g_bodyChangesUnderWay.empty() || g_waitingBodyChangesRunning) {
        return;
    }
    struct Running
    {
        Running() { g_waitingBodyChangesRunning = true; }
        ~Running() { g_waitingBodyChangesRunning = false; }
    } running;
    while (!g_waitingBodyChanges.empty()) {
        const WaitingBodyChange change = g_waitingBodyChanges.front();
        g_waitingBodyChanges.pop_front();
        change.node->setPhysicsBody(change.body);
        if (change.body) {
            hooks->bodyAsRef(change.body)->release();
        }
        change.node->release();
    }
}

void Node::updatePhysicsBodyPosition(Scene* scene)
{
    if (!anyNodeCarriesBody()) {
        return;
    }
    if (_physicsBody) {
        Vec2 position = _position;
        if (scene && scene->getPhysicsWorld() && _parent && _parent != scene) {
            position = scene->convertToNodeSpace(_parent->convertToWorldSpace(_position));
        }
        g_nodePhysicsHooks->setBodyPosition(_physicsBody, position);
    }
    Scene* below = physicsSceneBelow(this, scene);
    forEachDrawnChild(this, [&](Node* child) { child->updatePhysicsBodyPosition(below); });
}

void Node::updatePhysicsBodyRotation(Scene* scene)
{
    if (!anyNodeCarriesBody()) {
        return;
    }
    if (_physicsBody) {
        float rotation = _rotationZ_X;
        if (scene && scene->getPhysicsWorld()) {
            for (Node* node = _parent; node && node != scene; node = node->_parent) {
                rotation += node->getRotation();
            }
        }
        g_nodePhysicsHooks->setBodyRotation(_physicsBody, rotation);
    }
    Scene* below = physicsSceneBelow(this, scene);
    forEachDrawnChild(this, [&](Node* child) {
        child->updatePhysicsBodyRotation(below);
        child->updatePhysicsBodyPosition(below);
    });
}

void Node::updatePhysicsBodyScale(Scene* scene)
{
    if (!anyNodeCarriesBody()) {
        return;
    }
    if (_physicsBody) {
        float scaleX = _scaleX / _physicsScaleStartX;
        float scaleY = _scaleY / _physicsScaleStartY;
        if (scene && scene->getPhysicsWorld()) {
            for (Node* node = _parent; node && node != scene; node = node->_parent) {
                scaleX *= node->getScaleX();
                scaleY *= node->getScaleY();
            }
        }
        g_nodePhysicsHooks->setBodyScale(_physicsBody, scaleX, scaleY);
    }
    Scene* below = physicsSceneBelow(this, scene);
    forEachDrawnChild(this, [&](Node* child) { child->updatePhysicsBodyScale(below); });
}

void Node::pushPhysicsScale()
{
    if (!anyNodeCarriesBody()) {
        return;
    }
    Scene* scene = firstPhysicsScene(_parent);
    updatePhysicsBodyScale(scene);
    updatePhysicsBodyPosition(scene);
    updatePhysicsBodyRotation(scene);
}

} // namespace lyra
