#include "2d/ParallaxNode.h"

#include "base/Macros.h"

namespace lyra {

namespace {

constexpr const char* kUseParallaxAddChild = "ParallaxNode: use addChild:z:parallaxRatio:positionOffset instead";

Vec2 parallaxPosition(const Vec2& absolute, const Vec2& ratio, const Vec2& offset)
{
    return Vec2(absolute.x * ratio.x - absolute.x + offset.x, absolute.y * ratio.y - absolute.y + offset.y);
}

} // namespace

PointObject* PointObject::create(const Vec2& ratio, const Vec2& offset)
{
    PointObject* point = new PointObject();
    point->initWithPoint(ratio, offset);
    point->autorelease();
    return point;
}

bool PointObject::initWithPoint(const Vec2& ratio, const Vec2& offset)
{
    _ratio = ratio;
    _offset = offset;
    _child = nullptr;
    return true;
}

ParallaxNode* ParallaxNode::create()
{
    ParallaxNode* node = new ParallaxNode();
    node->autorelease();
    return node;
}

ParallaxNode::ParallaxNode() : _lastPosition(-100.0f, -100.0f), _parallaxArray(kParallaxArrayCapacity) {}

ParallaxNode::~ParallaxNode()
{
    // Taken out first: the entries' release must not meet a list being walked.
    Vector<PointObject*> entries(std::move(_parallaxArray));
    _parallaxArray.clear();
}

void ParallaxNode::addChild(Node* child, int z, const Vec2& parallaxRatio, const Vec2& positionOffset)
{
    if (!child) {
        LYASSERT(false, "Argument must be non-nil");
        return;
    }
    // A child the node cannot take (itself, a node above it, another's child) gets no entry:
    // the entry's pointer would be moved every frame, and kept after that node is gone.
    if (!acceptsNewChild(child)) {
        return;
    }
    // The child is placed before it is taken: a place its bodies cannot have here refuses
    // the add, and the child keeps the place it had.
    const Vec2 oldPosition = child->getPosition();
    child->setPosition(parallaxPosition(absolutePosition(), parallaxRatio, positionOffset));
    if (!bodiesTakePlaceAsChild(child, "ParallaxNode::addChild")) {
        child->setPosition(oldPosition);
        return;
    }
    PointObject* point = PointObject::create(parallaxRatio, positionOffset);
    point->setChild(child);
    _parallaxArray.pushBack(point);

    Node::addChild(child, z, child->getName());
}

void ParallaxNode::addChild(Node*, int, int)
{
    LYASSERT(false, kUseParallaxAddChild);
}

void ParallaxNode::addChild(Node*, int, const std::string&)
{
    LYASSERT(false, kUseParallaxAddChild);
}

void ParallaxNode::removeChild(Node* child, bool cleanup)
{
    for (ssize_t i = 0; i < _parallaxArray.size(); ++i) {
        if (_parallaxArray.at(i)->getChild() == child) {
            // Taken out of the list before its release.
            PointObject* point = _parallaxArray.at(i);
            point->retain();
            _parallaxArray.erase(i);
            point->release();
            break;
        }
    }
    Node::removeChild(child, cleanup);
}

void ParallaxNode::removeAllChildrenWithCleanup(bool cleanup)
{
    {
        Vector<PointObject*> entries(std::move(_parallaxArray));
        _parallaxArray.clear();
    }
    Node::removeAllChildrenWithCleanup(cleanup);
}

Vec2 ParallaxNode::absolutePosition()
{
    Vec2 position = _position;
    for (Node* node = getParent(); node; node = node->getParent()) {
        position = position + node->getPosition();
    }
    return position;
}

void ParallaxNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    const Vec2 position = absolutePosition();
    if (!position.equals(_lastPosition)) {
        // A retained copy: setPosition on a child may run code that changes the list.
        const Vector<PointObject*> entries(_parallaxArray);
        for (PointObject* point : entries) {
            if (Node* child = point->getChild()) {
                child->setPosition(parallaxPosition(position, point->getRatio(), point->getOffset()));
            }
        }
        _lastPosition = position;
    }
    Node::visit(renderer, parentTransform, parentFlags);
}

} // namespace lyra
