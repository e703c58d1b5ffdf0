#include "2d/ProtectedNode.h"

#include "2d/PhysicsHooks.h"
#include "2d/Scene.h"
#include "base/EventDispatcher.h"
#include "base/RefGuard.h"

#include <algorithm>
#include <vector>

#include "base/Director.h"
#include "base/Macros.h"

namespace lyra {

namespace {

constexpr int kProtectedChildrenReserve = 4;

} // namespace

ProtectedNode* ProtectedNode::create()
{
    ProtectedNode* node = new ProtectedNode();
    if (node->init()) {
        node->autorelease();
        return node;
    }
    delete node;
    return nullptr;
}

ProtectedNode::ProtectedNode() : _reorderProtectedChildDirty(false) {}

ProtectedNode::~ProtectedNode()
{
    // Taken out first: a child's destructor may reach back into this node.
    Vector<Node*> children(std::move(_protectedChildren));
    _protectedChildren.clear();
    for (Node* child : children) {
        if (child->getParent() == this) {
            child->setParent(nullptr);
        }
    }
}

template <class F> void ProtectedNode::walkProtectedChildren(F&& function, std::optional<uint32_t> exits)
{
    if (_protectedChildren.empty()) {
        return;
    }
    RefGuard keepSelf(this);
    const Vector<Node*> children(_protectedChildren);
    for (Node* child : children) {
        if (exits && exitCount() != *exits) {
            return;
        }
        // The parent first: a child a callback removed is found out without a search.
        if (child->getParent() == this && slotIn(_protectedChildren, child) != -1) {
            function(child);
        }
    }
}

void ProtectedNode::appendHeldNodes(std::vector<const Node*>& held) const
{
    Node::appendHeldNodes(held);
    held.insert(held.end(), _protectedChildren.begin(), _protectedChildren.end());
}

void ProtectedNode::addProtectedChild(Node* child)
{
    if (!child) {
        LYASSERT(false, "Argument must be non-nil");
        return;
    }
    addProtectedChild(child, child->getLocalZOrder(), child->getTag());
}

void ProtectedNode::addProtectedChild(Node* child, int localZOrder)
{
    if (!child) {
        LYASSERT(false, "Argument must be non-nil");
        return;
    }
    addProtectedChild(child, localZOrder, child->getTag());
}

void ProtectedNode::addProtectedChild(Node* child, int localZOrder, int tag)
{
    // As with the plain children: a cycle or a tree too deep would be walked without end or
    // past the stack by every visit, enter and search.
    if (!acceptsNewChild(child) || !bodiesTakePlaceAsChild(child, "ProtectedNode::addProtectedChild")) {
        return;
    }
    RefGuard keepSelf(this);
    RefGuard keepChild(child);

    if (_protectedChildren.empty()) {
        _protectedChildren.reserve(kProtectedChildrenReserve);
    }
    _reorderProtectedChildDirty = true;
    _protectedChildren.pushBack(child);
    rememberSlot(child, _protectedChildren.slotCount() - 1);
    child->_setLocalZOrder(localZOrder);
    child->setTag(tag);
    child->setParent(this);
    child->setOrderOfArrival(Node::s_globalOrderOfArrival);
    Node::s_globalOrderOfArrival = static_cast<int32_t>(static_cast<uint32_t>(Node::s_globalOrderOfArrival) + 1u);

    // The bodies go where the child now is, as a plain child's do: the check above asked
    // for this place.
    for (Node* node = this; node; node = node->getParent()) {
        auto* scene = dynamic_cast<Scene*>(node);
        if (scene && scene->getPhysicsWorld()) {
            child->updatePhysicsBodyScale(scene);
            child->updatePhysicsBodyPosition(scene);
            child->updatePhysicsBodyRotation(scene);
            scene->addChildToPhysicsWorld(child);
            break;
        }
    }

    finishLinkedChild(child);
}

Node* ProtectedNode::getProtectedChildByTag(int tag)
{
    if (tag == INVALID_TAG) {
        LYASSERT(false, "Invalid tag");
        return nullptr;
    }
    for (Node* child : _protectedChildren) {
        if (child && child->getTag() == tag) {
            return child;
        }
    }
    return nullptr;
}

void ProtectedNode::detachProtectedChild(Node* child, bool cleanup)
{
    // As for plain children: one entered (or being entered) by a walk still under way, and
    // one whose exit is under way.
    exitDetached(child);
    takeBodiesOutOfWorlds(child);
    if (cleanup) {
        child->cleanup();
    }
    if (child->getParent() == this) {
        child->setParent(nullptr);
    }
}

void ProtectedNode::removeProtectedChild(Node* child, bool cleanup)
{
    if (!child || slotIn(_protectedChildren, child) == -1) {
        return;
    }
    RefGuard keepSelf(this);
    RefGuard keepChild(child);
    detachProtectedChild(child, cleanup);
    // The callbacks may have removed it already or moved it within the list. The slot is left
    // as a hole that the next reader of the list closes: nothing moves per removal.
    const ssize_t slot = slotIn(_protectedChildren, child);
    if (slot != -1) {
        rememberSlot(child, -1);
        _protectedChildren.eraseLater(slot);
    }
}

void ProtectedNode::removeProtectedChildByTag(int tag, bool cleanup)
{
    if (tag == INVALID_TAG) {
        LYASSERT(false, "Invalid tag");
        return;
    }
    Node* child = getProtectedChildByTag(tag);
    if (child) {
        removeProtectedChild(child, cleanup);
    }
}

void ProtectedNode::removeAllProtectedChildren()
{
    removeAllProtectedChildrenWithCleanup(true);
}

void ProtectedNode::removeAllProtectedChildrenWithCleanup(bool cleanup)
{
    if (_protectedChildren.empty()) {
        return;
    }
    RefGuard keepSelf(this);
    // The copy keeps every child alive until the list is emptied, whatever the callbacks do.
    const Vector<Node*> children(_protectedChildren);
    std::vector<Node*> detached;
    for (Node* child : children) {
        if (child->getParent() != this || slotIn(_protectedChildren, child) == -1) {
            continue;
        }
        detachProtectedChild(child, cleanup);
        detached.push_back(child);
    }
    if (_protectedChildren.size() == static_cast<ssize_t>(detached.size()) &&
        std::equal(detached.begin(), detached.end(), _protectedChildren.begin())) {
        _protectedChildren.clear();
        return;
    }
    // A callback added protected children meanwhile: they stay.
    eraseFirstEntries(_protectedChildren, detached);
}

void ProtectedNode::reorderProtectedChild(Node* child, int localZOrder)
{
    if (!child) {
        LYASSERT(false, "Child must be non-nil");
        return;
    }
    // Another node's child would take the order without its parent ever sorting it again.
    if (child->getParent() != this || slotIn(_protectedChildren, child) == -1) {
        LYASSERT(false, "refused reordering a node that is not a protected child of the node asked");
        return;
    }
    _reorderProtectedChildDirty = true;
    child->setOrderOfArrival(Node::s_globalOrderOfArrival);
    Node::s_globalOrderOfArrival = static_cast<int32_t>(static_cast<uint32_t>(Node::s_globalOrderOfArrival) + 1u);
    child->_setLocalZOrder(localZOrder);
    // Input follows drawing order, as for any child.
    if (EventDispatcher* dispatcher = child->getEventDispatcher()) {
        dispatcher->setDirtyForNode(child);
    }
}

void ProtectedNode::reorderChild(Node* child, int localZOrder)
{
    // Node::setLocalZOrder asks the parent: a protected child would otherwise take the order
    // in the list it is not in, and keep its old place in drawing and input.
    if (child && child->getParent() == this && slotIn(_protectedChildren, child) != -1) {
        reorderProtectedChild(child, localZOrder);
        return;
    }
    Node::reorderChild(child, localZOrder);
}

void ProtectedNode::sortAllProtectedChildren()
{
    if (!_reorderProtectedChildDirty) {
        return;
    }
    std::stable_sort(_protectedChildren.begin(), _protectedChildren.end(), nodeComparisonLess);
    _reorderProtectedChildDirty = false;
}

// Each call goes on to the protected children only while this node has not left under the
// steps before (its own handlers and the plain children's may remove it).
void ProtectedNode::onEnter()
{
    RefGuard keepSelf(this);
    const uint32_t exits = exitCount();
    Node::onEnter();
    walkProtectedChildren(
        [](Node* child) {
            if (!child->isRunning() && !child->isEntering()) {
                child->onEnter();
            }
        },
        exits);
}

void ProtectedNode::onEnterTransitionDidFinish()
{
    RefGuard keepSelf(this);
    const uint32_t exits = exitCount();
    Node::onEnterTransitionDidFinish();
    walkProtectedChildren([](Node* child) { child->onEnterTransitionDidFinish(); }, exits);
}

void ProtectedNode::onExitTransitionDidStart()
{
    RefGuard keepSelf(this);
    const bool resumed = isLeaving(kLeaveTransition);
    const bool live = resumed || _running || isEntering();
    LeaveScope scope(this, kLeaveTransition);
    const uint32_t exits = exitCount();
    Node::onExitTransitionDidStart();
    walkProtectedChildren(
        [resumed, live](Node* child) {
            if ((!resumed || owesExitTransition(child)) && exitReaches(live, child)) {
                child->onExitTransitionDidStart();
            }
        },
        exits);
}

void ProtectedNode::onExit()
{
    RefGuard keepSelf(this);
    const bool resumed = isLeaving(kLeaveExit);
    const bool live = resumed || _running || isEntering();
    LeaveScope scope(this, kLeaveExit);
    // The base class counts an exit that starts; one finished by a removal under it counts
    // once more, and what is left here was done by that removal.
    const uint32_t exits = exitCount() + (resumed ? 0 : 1);
    Node::onExit();
    walkProtectedChildren(
        [live](Node* child) {
            if (exitReaches(live, child)) {
                child->onExit();
            }
        },
        exits);
}

void ProtectedNode::cleanup()
{
    RefGuard keepSelf(this);
    CleanupWalk walk(this);
    Node::cleanup();
    // As for plain children: not once this node (or one above it in the walk) is back in a
    // running tree or moved elsewhere.
    walkProtectedChildren([&walk](Node* child) {
        if (walk.reaches()) {
            child->cleanup();
        }
    });
}

void ProtectedNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible) {
        return;
    }
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    Director* director = Director::getInstance();
    if (!director) {
        LYASSERT(false, "Director is null when seting matrix stack");
        return;
    }
    struct ModelViewScope
    {
        ModelViewScope(Director* director, const Mat4& transform) : director(director)
        {
            director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
            director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, transform);
        }
        ~ModelViewScope() { director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW); }
        Director* director;
    } modelViewScope(director, _modelViewTransform);

    RefGuard keepSelf(this);
    sortAllChildren();
    sortAllProtectedChildren();

    // Retained copies: a child's visit may change either list.
    const Vector<Node*> children(_children);
    const Vector<Node*> protectedChildren(_protectedChildren);
    ssize_t i = 0;
    ssize_t j = 0;
    for (; i < children.size(); ++i) {
        Node* child = children.at(i);
        if (child->getLocalZOrder() >= 0) {
            break;
        }
        child->visit(renderer, _modelViewTransform, flags);
    }
    for (; j < protectedChildren.size(); ++j) {
        Node* child = protectedChildren.at(j);
        if (child->getLocalZOrder() >= 0) {
            break;
        }
        child->visit(renderer, _modelViewTransform, flags);
    }
    draw(renderer, _modelViewTransform, flags);
    for (; j < protectedChildren.size(); ++j) {
        protectedChildren.at(j)->visit(renderer, _modelViewTransform, flags);
    }
    for (; i < children.size(); ++i) {
        children.at(i)->visit(renderer, _modelViewTransform, flags);
    }
    // The order of arrival is kept: set to 0 here, the next sort of the parent's children put
    // the node before every earlier sibling of its z order (a widget behind its own backdrop).
}

namespace {

uint8_t scaled(uint8_t own, uint8_t parent)
{
    return static_cast<uint8_t>(static_cast<double>(own) * parent / 255.0);
}

template <class F> void updateEach(const Vector<Node*>& list, F&& update)
{
    const Vector<Node*> copy(list);
    for (Node* child : copy) {
        update(child);
    }
}

} // namespace

void ProtectedNode::updateDisplayedOpacity(uint8_t parentOpacity)
{
    RefGuard keepSelf(this);
    const uint8_t before = _displayedOpacity;
    _displayedOpacity = scaled(_realOpacity, parentOpacity);
    updateColor();
    if (_cascadeOpacityEnabled) {
        const uint8_t opacity = _displayedOpacity;
        // A child being attached is the only one to reach (in either list): no copies.
        if (Node* only = soleCascadeChild(before == opacity)) {
            RefGuard keepChild(only);
            only->updateDisplayedOpacity(opacity);
            return;
        }
        updateEach(_children, [opacity](Node* child) { child->updateDisplayedOpacity(opacity); });
        updateEach(_protectedChildren, [opacity](Node* child) { child->updateDisplayedOpacity(opacity); });
    }
}

void ProtectedNode::updateDisplayedColor(const Color3B& parentColor)
{
    RefGuard keepSelf(this);
    const Color3B before = _displayedColor;
    _displayedColor.r = scaled(_realColor.r, parentColor.r);
    _displayedColor.g = scaled(_realColor.g, parentColor.g);
    _displayedColor.b = scaled(_realColor.b, parentColor.b);
    updateColor();
    if (_cascadeColorEnabled) {
        const Color3B color = _displayedColor;
        if (Node* only = soleCascadeChild(before == color)) {
            RefGuard keepChild(only);
            only->updateDisplayedColor(color);
            return;
        }
        updateEach(_children, [color](Node* child) { child->updateDisplayedColor(color); });
        updateEach(_protectedChildren, [color](Node* child) { child->updateDisplayedColor(color); });
    }
}

void ProtectedNode::disableCascadeColor()
{
    RefGuard keepSelf(this);
    updateEach(_children, [](Node* child) { child->updateDisplayedColor(Color3B::WHITE); });
    updateEach(_protectedChildren, [](Node* child) { child->updateDisplayedColor(Color3B::WHITE); });
}

} // namespace lyra
