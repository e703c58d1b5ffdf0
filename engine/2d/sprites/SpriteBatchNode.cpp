#include "2d/sprites/SpriteBatchNode.h"

#include "2d/sprites/Sprite.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace lyra {

namespace {

GLuint batchTextureName(const Texture2D* texture)
{
    return texture ? texture->getName() : 0;
}

} // namespace

SpriteBatchNode* SpriteBatchNode::createWithTexture(Texture2D* tex, ssize_t capacity)
{
    auto* batchNode = new SpriteBatchNode();
    if (!batchNode->initWithTexture(tex, capacity)) {
        delete batchNode;
        return nullptr;
    }
    batchNode->autorelease();
    return batchNode;
}

SpriteBatchNode* SpriteBatchNode::create(const std::string& fileImage, ssize_t capacity)
{
    auto* batchNode = new SpriteBatchNode();
    if (!batchNode->initWithFile(fileImage, capacity)) {
        delete batchNode;
        return nullptr;
    }
    batchNode->autorelease();
    return batchNode;
}

SpriteBatchNode::SpriteBatchNode() : _textureAtlas(nullptr), _blendFunc(BlendFunc::ALPHA_PREMULTIPLIED) {}

SpriteBatchNode::~SpriteBatchNode()
{
    // Closed while the listed sprites still name the batch, and the atlas told: one held
    // elsewhere outlives the batch and must neither keep a gap nor ask it.
    closeQuadGaps();
    if (_textureAtlas) {
        _textureAtlas->forgetQuadGaps(this);
    }
    // Before the children go: a sprite kept by a script outlives the batch it names.
    Sprite::forgetBatchNode(this);
    LY_SAFE_RELEASE(_textureAtlas);
}

bool SpriteBatchNode::takesSprites() const
{
    LYASSERT(_textureAtlas != nullptr, "LYSpriteBatchNode has no texture atlas: it takes no sprites");
    return _textureAtlas != nullptr;
}

bool SpriteBatchNode::initWithTexture(Texture2D* tex, ssize_t capacity)
{
    LYASSERT(capacity >= 0, "Capacity must be >= 0");
    // No texture, no atlas to draw from: the batch cannot be made.
    if (!tex || capacity < 0) {
        return false;
    }
    _blendFunc = tex->hasPremultipliedAlpha() ? BlendFunc::ALPHA_PREMULTIPLIED : BlendFunc::ALPHA_NON_PREMULTIPLIED;
    if (capacity == 0) {
        capacity = DEFAULT_CAPACITY;
    }
    // The gaps are slots of the atlas being let go.
    closeQuadGaps();
    LY_SAFE_RELEASE(_textureAtlas);
    _textureAtlas = new TextureAtlas();
    if (!_textureAtlas->initWithTexture(tex, capacity)) {
        LY_SAFE_RELEASE_NULL(_textureAtlas);
        return false;
    }
    updateBlendFunc();
    _children.reserve(capacity);
    _descendants.reserve(static_cast<size_t>(capacity));
    setGLProgramState(GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    return true;
}

bool SpriteBatchNode::initWithFile(const std::string& fileImage, ssize_t capacity)
{
    Director* director = Director::getInstance();
    TextureCache* cache = director ? director->getTextureCache() : nullptr;
    Texture2D* texture = cache ? cache->addImage(fileImage) : nullptr;
    return initWithTexture(texture, capacity);
}

bool SpriteBatchNode::init()
{
    auto* texture = new Texture2D();
    texture->autorelease();
    return initWithTexture(texture, 0);
}

void SpriteBatchNode::setTextureAtlas(TextureAtlas* textureAtlas)
{
    // The gaps are slots of the atlas being let go.
    closeQuadGaps();
    if (textureAtlas != _textureAtlas) {
        LY_SAFE_RETAIN(textureAtlas);
        TextureAtlas* old = _textureAtlas;
        _textureAtlas = textureAtlas;
        releaseAfterQueuedCommands(old);
    }
}

Texture2D* SpriteBatchNode::getTexture() const
{
    return _textureAtlas ? _textureAtlas->getTexture() : nullptr;
}

void SpriteBatchNode::setTexture(Texture2D* texture)
{
    if (_textureAtlas) {
        _textureAtlas->setTexture(texture);
    }
    updateBlendFunc();
}

void SpriteBatchNode::updateBlendFunc()
{
    Texture2D* texture = getTexture();
    if (texture && !texture->hasPremultipliedAlpha()) {
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    }
}

// ---- children ---------------------------------------------------------------------------------

Sprite* SpriteBatchNode::batchableChild(Node* child)
{
    LYASSERT(child != nullptr, "child should not be null");
    if (!child) {
        return nullptr;
    }
    auto* sprite = dynamic_cast<Sprite*>(child);
    LYASSERT(sprite != nullptr, "LYSpriteBatchNode only supports Sprites as children");
    if (!sprite || !takesSprites()) {
        return nullptr;
    }
    if (batchTextureName(sprite->getTexture()) != batchTextureName(getTexture())) {
        LYASSERT(false, "LYSprite is not using the same texture id");
        return nullptr;
    }
    return sprite;
}

void SpriteBatchNode::addChild(Node* child, int zOrder, int tag)
{
    Sprite* sprite = batchableChild(child);
    if (!sprite) {
        return;
    }
    Node::addChild(child, zOrder, tag);
    // Only a child it took: one already elsewhere, or refused, keeps no quad here.
    if (child->getParent() == this) {
        appendChild(sprite);
    }
}

void SpriteBatchNode::addChild(Node* child, int zOrder, const std::string& name)
{
    Sprite* sprite = batchableChild(child);
    if (!sprite) {
        return;
    }
    Node::addChild(child, zOrder, name);
    // Only a child it took: one already elsewhere, or refused, keeps no quad here.
    if (child->getParent() == this) {
        appendChild(sprite);
    }
}

void SpriteBatchNode::removeChild(Node* child, bool cleanup)
{
    if (!child) {
        return;
    }
    const bool isChild = childSlot(child) != -1;
    LYASSERT(isChild, "sprite batch node should contain the child");
    if (!isChild) {
        return;
    }
    if (auto* sprite = dynamic_cast<Sprite*>(child)) {
        removeSpriteFromAtlas(sprite);
    }
    Node::removeChild(child, cleanup);
}

void SpriteBatchNode::removeChildAtIndex(ssize_t index, bool doCleanup)
{
    LYASSERT(index >= 0 && index < _children.size(), "Invalid index");
    if (index < 0 || index >= _children.size()) {
        return;
    }
    removeChild(_children.at(index), doCleanup);
}

void SpriteBatchNode::removeAllChildrenWithCleanup(bool cleanup)
{
    closeQuadGaps();
    // Taken out first: the sprites go back to drawing themselves before the children go.
    std::vector<Sprite*> descendants;
    descendants.swap(_descendants);
    for (Sprite* sprite : descendants) {
        sprite->_mayBeListed = false;
        sprite->setBatchNode(nullptr);
    }
    Node::removeAllChildrenWithCleanup(cleanup);
    _descendants.clear();
    if (_textureAtlas) {
        _textureAtlas->removeAllQuads();
    }
}

void SpriteBatchNode::reorderChild(Node* child, int zOrder)
{
    LYASSERT(child != nullptr, "the child should not be null");
    if (!child) {
        return;
    }
    const bool isChild = hasChild(child);
    LYASSERT(isChild, "Child doesn't belong to Sprite");
    if (!isChild) {
        return;
    }
    // Even to the child's own order, as for a plain node: it goes after its equals, and
    // Node::setLocalZOrder comes here with the new order already set.
    Node::reorderChild(child, zOrder);
}

void SpriteBatchNode::sortAllChildren()
{
    if (!_reorderChildDirty) {
        return;
    }
    closeQuadGaps();
    std::stable_sort(_children.begin(), _children.end(), nodeComparisonLess);
    if (!_children.empty()) {
        for (Node* child : _children) {
            child->sortAllChildren();
        }
        ssize_t index = 0;
        for (Node* child : _children) {
            if (auto* sprite = dynamic_cast<Sprite*>(child)) {
                updateAtlasIndex(sprite, &index);
            }
        }
    }
    _reorderChildDirty = false;
}

void SpriteBatchNode::updateAtlasIndex(Sprite* sprite, ssize_t* curIndex)
{
    auto place = [this, curIndex](Sprite* s) {
        const ssize_t oldIndex = s->getAtlasIndex();
        s->setAtlasIndex(*curIndex);
        s->setOrderOfArrival(0);
        if (oldIndex != *curIndex) {
            swap(oldIndex, *curIndex);
        }
        ++*curIndex;
    };
    Vector<Node*>& children = sprite->getChildren();
    if (children.empty()) {
        place(sprite);
        return;
    }
    bool placed = false;
    if (children.front()->getLocalZOrder() >= 0) {
        place(sprite);
        placed = true;
    }
    for (Node* child : children) {
        auto* childSprite = dynamic_cast<Sprite*>(child);
        if (!childSprite) {
            continue;
        }
        if (!placed && childSprite->getLocalZOrder() >= 0) {
            place(sprite);
            placed = true;
        }
        updateAtlasIndex(childSprite, curIndex);
    }
    if (!placed) {
        place(sprite);
    }
}

void SpriteBatchNode::swap(ssize_t oldIndex, ssize_t newIndex)
{
    const auto count = static_cast<ssize_t>(_descendants.size());
    LYASSERT(oldIndex >= 0 && oldIndex < count && newIndex >= 0 && newIndex < count, "Invalid index");
    if (oldIndex < 0 || oldIndex >= count || newIndex < 0 || newIndex >= count || !_textureAtlas) {
        return;
    }
    V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
    std::swap(quads[oldIndex], quads[newIndex]);
    _descendants[static_cast<size_t>(newIndex)]->setAtlasIndex(oldIndex);
    std::swap(_descendants[static_cast<size_t>(oldIndex)], _descendants[static_cast<size_t>(newIndex)]);
}

// ---- atlas indices ----------------------------------------------------------------------------

void SpriteBatchNode::increaseAtlasCapacity()
{
    if (!_textureAtlas) {
        LYASSERT(false, "LYSpriteBatchNode has no texture atlas to grow");
        return;
    }
    // The last step stops at the most an atlas holds rather than past it.
    const ssize_t capacity = _textureAtlas->getCapacity();
    const ssize_t quantity = capacity < TextureAtlas::kMaxCapacity
                                 ? std::min<ssize_t>((capacity + 1) * 4 / 3, TextureAtlas::kMaxCapacity)
                                 : capacity + 1;
    if (!_textureAtlas->resizeCapacity(quantity)) {
        LYASSERT(false, "Not enough memory to resize the atlas");
    }
}

void SpriteBatchNode::appendChild(Sprite* sprite)
{
    if (!sprite || !takesSprites()) {
        return;
    }
    closeQuadGaps();
    if (sprite->_mayBeListed && std::find(_descendants.begin(), _descendants.end(), sprite) != _descendants.end()) {
        LYASSERT(false, "LYSprite is already batched by this LYSpriteBatchNode");
        return;
    }
    sprite->setBatchNode(this);
    // Refused (the sprite sits where this batch cannot place it): it is not listed.
    if (sprite->getBatchNode() != this) {
        return;
    }
    _reorderChildDirty = true;
    sprite->setDirty(true);
    if (_textureAtlas->getTotalQuads() == _textureAtlas->getCapacity()) {
        increaseAtlasCapacity();
    }
    _descendants.push_back(sprite);
    sprite->_mayBeListed = true;
    const auto index = static_cast<ssize_t>(_descendants.size()) - 1;
    sprite->setAtlasIndex(index);
    V3F_C4B_T2F_Quad quad = sprite->getQuad();
    _textureAtlas->insertQuad(&quad, index);
    for (Node* child : sprite->getChildren()) {
        if (auto* childSprite = dynamic_cast<Sprite*>(child)) {
            appendChild(childSprite);
        }
    }
}

void SpriteBatchNode::removeQuadOf(Sprite* sprite)
{
    const ssize_t index = sprite->_atlasIndex;
    if (_textureAtlas && index >= 0 && index < _textureAtlas->getTotalQuads()) {
        _textureAtlas->removeQuadAtIndex(index);
    }
}

bool SpriteBatchNode::dropDescendant(Sprite* sprite)
{
    if (!sprite->_mayBeListed) {
        return false;
    }
    // The list is in atlas order, so a listed sprite is usually found at its own index; there
    // a plain batch only empties its quad and its slot, and the others keep theirs until the
    // gaps are closed.
    const auto listedAtItsIndex = [this](const Sprite* listed) {
        const ssize_t index = listed->_atlasIndex;
        return index >= 0 && static_cast<size_t>(index) < _descendants.size() &&
               _descendants[static_cast<size_t>(index)] == listed;
    };
    // A batch listing only some quads' sprites drops one from the list when the gaps close.
    const bool atItsIndex = listedAtItsIndex(sprite);
    if (_leavesQuadGaps && (atItsIndex || _listsSomeQuads) && leaveQuadGap(sprite->_atlasIndex)) {
        sprite->_mayBeListed = false;
        if (atItsIndex) {
            _descendants[static_cast<size_t>(sprite->_atlasIndex)] = nullptr;
        } else {
            _leftWithGapsOpen.insert(sprite);
        }
        return true;
    }
    closeQuadGaps();
    const ssize_t index = sprite->_atlasIndex;
    auto it = listedAtItsIndex(sprite) ? _descendants.begin() + index
                                       : std::find(_descendants.begin(), _descendants.end(), sprite);
    if (it == _descendants.end()) {
        return false;
    }
    sprite->_mayBeListed = false;
    removeQuadOf(sprite);
    for (auto later = it + 1; later != _descendants.end(); ++later) {
        --(*later)->_atlasIndex;
    }
    _descendants.erase(it);
    return true;
}

bool SpriteBatchNode::leaveQuadGap(ssize_t index)
{
    if (!_textureAtlas || !_textureAtlas->leaveQuadGap(index, this)) {
        return false;
    }
    _quadGaps.push_back(index);
    return true;
}

ssize_t SpriteBatchNode::atlasIndexWithGapsOpen(const Sprite* sprite)
{
    return sprite->_atlasIndex;
}

void SpriteBatchNode::closeQuadGapsOf(TextureAtlas* atlas)
{
    if (atlas == _textureAtlas) {
        closeQuadGaps();
    }
}

void SpriteBatchNode::closeQuadGapsNow()
{
    std::vector<ssize_t> gaps;
    gaps.swap(_quadGaps);
    std::unordered_set<const Sprite*> left;
    left.swap(_leftWithGapsOpen);
    // Closed here through the atlas's own functions, which must not ask again.
    if (_textureAtlas) {
        _textureAtlas->forgetQuadGaps(this);
    }
    std::sort(gaps.begin(), gaps.end());
    // The kept quads move down in runs between the gaps. A gap at or past the used quads
    // (the atlas emptied from outside meanwhile) has nothing left to close.
    const ssize_t total = _textureAtlas ? _textureAtlas->getTotalQuads() : 0;
    if (!gaps.empty() && gaps.front() < total) {
        V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
        ssize_t kept = gaps.front();
        for (size_t gap = 0; gap < gaps.size() && gaps[gap] < total; ++gap) {
            const ssize_t from = gaps[gap] + 1;
            const ssize_t to = gap + 1 < gaps.size() ? std::min(gaps[gap + 1], total) : total;
            if (to > from) {
                std::memmove(&quads[kept], &quads[from], sizeof(V3F_C4B_T2F_Quad) * static_cast<size_t>(to - from));
                kept += to - from;
            }
        }
        _textureAtlas->removeQuadsAtIndex(kept, total - kept);
    }
    // Each listed sprite moves down by the gaps below it.
    size_t listed = 0;
    for (Sprite* sprite : _descendants) {
        if (!sprite || (!left.empty() && left.count(sprite) != 0)) {
            continue;
        }
        const auto below = std::lower_bound(gaps.begin(), gaps.end(), sprite->_atlasIndex) - gaps.begin();
        sprite->_atlasIndex -= below;
        _descendants[listed++] = sprite;
    }
    _descendants.resize(listed);
    quadGapsClosed(gaps);
}

void SpriteBatchNode::removeSpriteFromAtlas(Sprite* sprite)
{
    if (!sprite) {
        return;
    }
    if (!dropDescendant(sprite)) {
        // A quad the list does not know: taken out at once, in the numbering without gaps.
        closeQuadGaps();
        removeQuadOf(sprite);
    }
    sprite->setBatchNode(nullptr);
    for (Node* child : sprite->getChildren()) {
        if (auto* childSprite = dynamic_cast<Sprite*>(child)) {
            removeSpriteFromAtlas(childSprite);
        }
    }
}

ssize_t SpriteBatchNode::rebuildIndexInOrder(Sprite* parent, ssize_t index)
{
    closeQuadGaps();
    // An invariant of the engine's own calls (no script passes this value): reported only.
    LYASSERT(index >= 0 && index < _children.size(), "Invalid index");
    Vector<Node*>& children = parent->getChildren();
    for (Node* child : children) {
        auto* sprite = dynamic_cast<Sprite*>(child);
        if (sprite && sprite->getLocalZOrder() < 0) {
            index = rebuildIndexInOrder(sprite, index);
        }
    }
    if (static_cast<Node*>(parent) != this) {
        parent->setAtlasIndex(index);
        ++index;
    }
    for (Node* child : children) {
        auto* sprite = dynamic_cast<Sprite*>(child);
        if (sprite && sprite->getLocalZOrder() >= 0) {
            index = rebuildIndexInOrder(sprite, index);
        }
    }
    return index;
}

ssize_t SpriteBatchNode::highestAtlasIndexInChild(Sprite* sprite)
{
    closeQuadGaps();
    while (!sprite->getChildren().empty()) {
        auto* last = dynamic_cast<Sprite*>(sprite->getChildren().back());
        if (!last) {
            break;
        }
        sprite = last;
    }
    return sprite->getAtlasIndex();
}

ssize_t SpriteBatchNode::lowestAtlasIndexInChild(Sprite* sprite)
{
    closeQuadGaps();
    while (!sprite->getChildren().empty()) {
        auto* first = dynamic_cast<Sprite*>(sprite->getChildren().front());
        if (!first) {
            break;
        }
        sprite = first;
    }
    return sprite->getAtlasIndex();
}

ssize_t SpriteBatchNode::atlasIndexForChild(Sprite* sprite, int z)
{
    closeQuadGaps();
    Node* parent = sprite->getParent();
    if (!parent) {
        return 0;
    }
    Vector<Node*>& siblings = parent->getChildren();
    const ssize_t childIndex = siblings.getIndex(sprite);
    const bool ignoreParent = parent == this;
    Sprite* previous = childIndex > 0 ? dynamic_cast<Sprite*>(siblings.at(childIndex - 1)) : nullptr;
    if (ignoreParent) {
        return childIndex == 0 || !previous ? 0 : highestAtlasIndexInChild(previous) + 1;
    }
    auto* parentSprite = dynamic_cast<Sprite*>(parent);
    const ssize_t parentIndex = parentSprite ? parentSprite->getAtlasIndex() : 0;
    if (childIndex == 0) {
        return z < 0 ? parentIndex : parentIndex + 1;
    }
    if (previous && ((previous->getLocalZOrder() < 0 && z < 0) || (previous->getLocalZOrder() >= 0 && z >= 0))) {
        return highestAtlasIndexInChild(previous) + 1;
    }
    return parentIndex + 1;
}

void SpriteBatchNode::insertQuadFromSprite(Sprite* sprite, ssize_t index)
{
    LYASSERT(sprite != nullptr, "Argument must be non-nullptr");
    if (!sprite) {
        LYASSERT(false, "LYSpriteBatchNode only supports Sprites as children");
        return;
    }
    if (index < 0 || !takesSprites()) {
        return;
    }
    closeQuadGaps();
    while (index >= _textureAtlas->getCapacity() || _textureAtlas->getCapacity() == _textureAtlas->getTotalQuads()) {
        const ssize_t before = _textureAtlas->getCapacity();
        increaseAtlasCapacity();
        if (_textureAtlas->getCapacity() == before) {
            return;
        }
    }
    sprite->setBatchNode(this);
    // Refused (the sprite sits where this batch cannot place it): no quad is kept for it.
    if (sprite->getBatchNode() != this) {
        return;
    }
    sprite->setAtlasIndex(index);
    V3F_C4B_T2F_Quad quad = sprite->getQuad();
    _textureAtlas->insertQuad(&quad, index);
    sprite->setDirty(true);
    sprite->updateTransform();
}

SpriteBatchNode* SpriteBatchNode::addSpriteWithoutQuad(Sprite* child, int z, int aTag)
{
    LYASSERT(child != nullptr, "Argument must be non-nullptr");
    if (!child) {
        LYASSERT(false, "LYSpriteBatchNode only supports Sprites as children");
        return this;
    }
    closeQuadGaps();
    // Listed only once it is a child: the list does not retain, the children do.
    Node::addChild(child, z, aTag);
    if (child->getParent() != this ||
        (child->_mayBeListed && std::find(_descendants.begin(), _descendants.end(), child) != _descendants.end())) {
        return this;
    }
    // Listed only by the batch it names, which its death or departure tells.
    if (child->getBatchNode() != this) {
        child->setBatchNode(this);
    }
    child->setAtlasIndex(z);
    // The list is in atlas order: a sprite past the last one (a label's letters or a layer's
    // tiles asked for in order) goes at the end without a walk.
    if (_descendants.empty() || _descendants.back()->getAtlasIndex() < z) {
        _descendants.push_back(child);
    } else {
        auto it = std::find_if(_descendants.begin(), _descendants.end(),
                               [z](Sprite* sprite) { return sprite->getAtlasIndex() >= z; });
        _descendants.insert(it, child);
    }
    child->_mayBeListed = true;
    _reorderChildDirty = false;
    return this;
}

// ---- drawing ----------------------------------------------------------------------------------

void SpriteBatchNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible) {
        return;
    }
    closeQuadGaps();
    sortAllChildren();
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);
    draw(renderer, _modelViewTransform, flags);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void SpriteBatchNode::draw(Renderer* renderer, const Mat4& transform, uint32_t /*flags*/)
{
    closeQuadGaps();
    if (!_textureAtlas || _textureAtlas->getTotalQuads() == 0) {
        return;
    }
    // Indexed with a size check: an update that changes the list must not walk off its end.
    for (ssize_t i = 0; i < _children.size(); ++i) {
        _children.at(i)->updateTransform();
    }
    _batchCommand.init(_globalZOrder, getGLProgram(), _blendFunc, _textureAtlas, transform);
    renderer->addCommand(&_batchCommand);
}

std::string SpriteBatchNode::getDescription() const
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), "<SpriteBatchNode | tag = %d>", _tag);
    return buf;
}

} // namespace lyra
