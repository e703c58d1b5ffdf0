#include "2d/particles/ParticleBatchNode.h"
#include "base/RefGuard.h"

#include "2d/particles/ParticleSystem.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace lyra {

namespace {

GLuint particleBatchTextureName(const Texture2D* texture)
{
    return texture ? texture->getName() : 0;
}

} // namespace

ParticleBatchNode* ParticleBatchNode::createWithTexture(Texture2D* tex, int capacity)
{
    auto* batch = new ParticleBatchNode();
    batch->initWithTexture(tex, capacity);
    batch->autorelease();
    return batch;
}

ParticleBatchNode* ParticleBatchNode::create(const std::string& fileImage, int capacity)
{
    auto* batch = new ParticleBatchNode();
    batch->initWithFile(fileImage, capacity);
    batch->autorelease();
    return batch;
}

ParticleBatchNode::ParticleBatchNode() : _textureAtlas(nullptr), _blendFunc(BlendFunc::ALPHA_PREMULTIPLIED) {}

ParticleBatchNode::~ParticleBatchNode()
{
    // Whoever else holds the atlas reads it closed, and is not asked again.
    closeRunGaps();
    if (_textureAtlas) {
        _textureAtlas->forgetQuadGaps(this);
    }
    // Every system naming this batch (a child, or one a script pointed here) goes back to its
    // own quads while the atlas still gives them their texture, and never writes into it again.
    ParticleSystem::forgetBatchNode(this);
    LY_SAFE_RELEASE(_textureAtlas);
}

bool ParticleBatchNode::initWithTexture(Texture2D* tex, int capacity)
{
    LY_SAFE_RELEASE(_textureAtlas);
    _textureAtlas = new TextureAtlas();
    // Room for children only as far as the atlas took the capacity: a script's absurd one
    // would otherwise be reserved in full.
    if (_textureAtlas->initWithTexture(tex, capacity) && capacity > 0) {
        _children.reserve(capacity);
    }
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    setGLProgramState(
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR));
    return true;
}

bool ParticleBatchNode::initWithFile(const std::string& fileImage, int capacity)
{
    Director* director = Director::getInstance();
    TextureCache* cache = director ? director->getTextureCache() : nullptr;
    Texture2D* texture = cache ? cache->addImage(fileImage) : nullptr;
    return initWithTexture(texture, capacity);
}

void ParticleBatchNode::setTextureAtlas(TextureAtlas* atlas)
{
    if (atlas != _textureAtlas) {
        closeRunGaps();
        LY_SAFE_RETAIN(atlas);
        TextureAtlas* old = _textureAtlas;
        _textureAtlas = atlas;
        releaseAfterQueuedCommands(old);
    }
}

Texture2D* ParticleBatchNode::getTexture() const
{
    return _textureAtlas ? _textureAtlas->getTexture() : nullptr;
}

void ParticleBatchNode::setTexture(Texture2D* texture)
{
    if (_textureAtlas) {
        _textureAtlas->setTexture(texture);
    }
    if (texture && !texture->hasPremultipliedAlpha() && _blendFunc.src == GL_ONE &&
        _blendFunc.dst == GL_ONE_MINUS_SRC_ALPHA) {
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
    }
}

// ---- children -------------------------------------------------------------------------------

ParticleSystem* ParticleBatchNode::particleChild(Node* child, const char* nullMessage)
{
    LYASSERT(child != nullptr, nullMessage);
    if (!child) {
        return nullptr;
    }
    auto* system = dynamic_cast<ParticleSystem*>(child);
    LYASSERT(system != nullptr, "LYParticleBatchNode only supports QuadParticleSystems as children");
    return system;
}

void ParticleBatchNode::addChild(Node* child, int zOrder, int tag)
{
    ParticleSystem* system = particleChild(child, "Argument must be non-nullptr");
    if (system) {
        addChildByTagOrName(system, zOrder, tag, "", true);
    }
}

void ParticleBatchNode::addChild(Node* child, int zOrder, const std::string& name)
{
    ParticleSystem* system = particleChild(child, "Argument must be non-nullptr");
    if (system) {
        addChildByTagOrName(system, zOrder, 0, name, false);
    }
}

void ParticleBatchNode::addChildByTagOrName(ParticleSystem* child, int zOrder, int tag,
                                            const std::string& name, bool setTag)
{
    if (particleBatchTextureName(child->getTexture()) != particleBatchTextureName(getTexture())) {
        LYASSERT(false, "LYParticleSystem is not using the same texture id");
        return;
    }
    if (!_children.empty() && !(_blendFunc == child->getBlendFunc())) {
        LYASSERT(false, "Can't add a ParticleSystem that uses a different blending function");
        return;
    }

    // The checks of every node's children: one with a parent, this batch or one of its
    // ancestors (a cycle), or a tree too deep is refused.
    if (!acceptsNewChild(child)) {
        return;
    }
    if (_children.empty()) {
        setBlendFunc(child->getBlendFunc());
    }
    RefGuard keepSelf(this);
    RefGuard keepChild(child);
    closeRunGaps();

    const int pos = searchNewPositionInChildrenForZ(zOrder);
    _children.insert(pos, child);
    // The list has no holes after the search read it: the slot is the position.
    rememberSlot(child, pos);
    if (setTag) {
        child->setTag(tag);
    } else {
        child->setName(name);
    }
    child->_setLocalZOrder(zOrder);
    child->setParent(this);

    const int atlasIndex = pos == 0
                               ? 0
                               : static_cast<ParticleSystem*>(_children.at(pos - 1))->getAtlasIndex() +
                                     static_cast<ParticleSystem*>(_children.at(pos - 1))->getTotalParticles();
    insertRun(child, atlasIndex, pos);
    child->setBatchNode(this);

    // Entered last: its callbacks may take it out again, which needs its run in the atlas.
    if (entersAddedChild()) {
        // As for any node's children: one that leaves while it enters was exited by its
        // removal, and one that came back was entered again by that add.
        const uint32_t exits = child->exitCount();
        child->onEnter();
        if (child->getParent() == this && child->exitCount() == exits && _running) {
            child->onEnterTransitionDidFinish();
        }
    }
}

int ParticleBatchNode::searchNewPositionInChildrenForZ(int z) const
{
    const auto zLess = [](const Node* a, const Node* b) { return a->getLocalZOrder() < b->getLocalZOrder(); };
    if (!_sortedByZ) {
        _sortedByZ = std::is_sorted(_children.begin(), _children.end(), zLess);
    }
    if (_sortedByZ) {
        const auto found = std::upper_bound(_children.begin(), _children.end(), z,
                                            [](int value, const Node* child) { return value < child->getLocalZOrder(); });
        return static_cast<int>(found - _children.begin());
    }
    const ssize_t count = _children.size();
    for (ssize_t i = 0; i < count; ++i) {
        if (_children.at(i)->getLocalZOrder() > z) {
            return static_cast<int>(i);
        }
    }
    return static_cast<int>(count);
}

void ParticleBatchNode::insertChild(ParticleSystem* system, int index)
{
    closeRunGaps();
    insertRun(system, index, 0);
}

void ParticleBatchNode::insertRun(ParticleSystem* system, int index, ssize_t position)
{
    if (!system || !_textureAtlas) {
        return;
    }
    const int capacity = system->getTotalParticles();
    system->_atlasIndex = index;

    if (_textureAtlas->getTotalQuads() + capacity > _textureAtlas->getCapacity()) {
        // Grown by a third at least, so that adding systems one by one copies the quads a
        // bounded number of times in all, not once per addition; never past what an atlas holds
        // unless the room needed is past it already (which fails as before).
        const ssize_t needed = _textureAtlas->getTotalQuads() + capacity;
        const ssize_t grown = std::min<ssize_t>(_textureAtlas->getCapacity() + _textureAtlas->getCapacity() / 3 + 1,
                                                TextureAtlas::kMaxCapacity);
        const ssize_t newCapacity = std::max(needed, grown);
        const bool resized = _textureAtlas->resizeCapacity(newCapacity);
        LYASSERT(resized, "XXX: ParticleBatchNode #increaseAtlasCapacity SHALL handle this assert");
        if (!resized) {
            // Without room the system's run does not exist; its writes are bounded by the atlas.
            updateAllAtlasIndexes();
            return;
        }
        _textureAtlas->fillWithEmptyQuadsFromIndex(_textureAtlas->getTotalQuads(), capacity);
    }

    // A script's index may be any int: the sum is taken where it cannot overflow.
    if (static_cast<int64_t>(index) + capacity != _textureAtlas->getTotalQuads() &&
        index < _textureAtlas->getTotalQuads()) {
        _textureAtlas->moveQuadsFromIndex(index, index + capacity);
    }
    _textureAtlas->increaseTotalQuadsWith(capacity);
    updateAtlasIndexesFrom(position);
}

void ParticleBatchNode::releaseSurplusQuads(ParticleSystem* system, int oldCapacity)
{
    if (!system || system->getBatchNode() != this || !hasChild(system)) {
        return;
    }
    closeRunGaps();
    const int surplus = oldCapacity - system->getTotalParticles();
    if (surplus <= 0) {
        return;
    }
    // Runs are laid out by the children's capacities: one run shorter than its capacity says
    // would shift every later child's run onto its neighbour's quads. Summed where a script's
    // atlas index cannot overflow.
    const int64_t start = static_cast<int64_t>(system->getAtlasIndex()) + system->getTotalParticles();
    if (_textureAtlas && start >= 0 && start + surplus <= _textureAtlas->getTotalQuads()) {
        _textureAtlas->removeQuadsAtIndex(start, surplus);
        _textureAtlas->fillWithEmptyQuadsFromIndex(_textureAtlas->getTotalQuads(), surplus);
    }
    updateAllAtlasIndexes();
}

void ParticleBatchNode::updateAllAtlasIndexes()
{
    _renumberAll = false;
    int index = 0;
    for (Node* child : _children) {
        auto* system = static_cast<ParticleSystem*>(child);
        system->_atlasIndex = index;
        index += system->getTotalParticles();
    }
}

void ParticleBatchNode::updateAtlasIndexesFrom(ssize_t position)
{
    if (_renumberAll || position <= 0) {
        updateAllAtlasIndexes();
        return;
    }
    const ssize_t count = _children.size();
    auto* before = static_cast<ParticleSystem*>(_children.at(position - 1));
    int index = before->_atlasIndex + before->getTotalParticles();
    for (ssize_t i = position; i < count; ++i) {
        auto* system = static_cast<ParticleSystem*>(_children.at(i));
        system->_atlasIndex = index;
        index += system->getTotalParticles();
    }
}

bool ParticleBatchNode::leaveRunGap(int atlasIndex, int capacity)
{
    // The atlas checks each quad against the quads in use; a run's first and last settle it.
    const ssize_t first = atlasIndex;
    const ssize_t last = first + capacity - 1;
    if (!_textureAtlas || capacity <= 0 || first < 0 || !_textureAtlas->leaveQuadGap(last, this)) {
        return false;
    }
    for (ssize_t index = first; index < last; ++index) {
        _textureAtlas->leaveQuadGap(index, this);
    }
    _runGaps.emplace_back(first, capacity);
    return true;
}

void ParticleBatchNode::closeQuadGapsOf(TextureAtlas* atlas)
{
    if (atlas == _textureAtlas) {
        closeRunGaps();
    }
}

void ParticleBatchNode::closeRunGapsNow()
{
    std::vector<std::pair<ssize_t, ssize_t>> gaps;
    gaps.swap(_runGaps);
    // Closed here through the atlas's own functions, which must not ask again.
    if (_textureAtlas) {
        _textureAtlas->forgetQuadGaps(this);
    }
    const ssize_t total = _textureAtlas ? _textureAtlas->getTotalQuads() : 0;
    std::sort(gaps.begin(), gaps.end());
    if (total > 0 && !gaps.empty() && gaps.front().first < total) {
        // The kept quads move down in runs between the gaps, as so many removals would have
        // moved them; the quads freed at the end are emptied, as a removal empties them.
        V3F_C4B_T2F_Quad* quads = _textureAtlas->getQuads();
        ssize_t kept = gaps.front().first;
        ssize_t from = kept;
        for (const auto& gap : gaps) {
            const ssize_t start = std::min(gap.first, total);
            if (start > from) {
                std::memmove(static_cast<void*>(&quads[kept]), &quads[from],
                             sizeof(V3F_C4B_T2F_Quad) * static_cast<size_t>(start - from));
                kept += start - from;
            }
            from = std::max(from, std::min(gap.first + gap.second, total));
        }
        if (total > from) {
            std::memmove(static_cast<void*>(&quads[kept]), &quads[from],
                         sizeof(V3F_C4B_T2F_Quad) * static_cast<size_t>(total - from));
            kept += total - from;
        }
        _textureAtlas->removeQuadsAtIndex(kept, total - kept);
        _textureAtlas->fillWithEmptyQuadsFromIndex(kept, total - kept);
    }
    updateAllAtlasIndexes();
}

void ParticleBatchNode::reorderChild(Node* aChild, int zOrder)
{
    ParticleSystem* child = particleChild(aChild, "Child must be non-nullptr");
    if (!child) {
        return;
    }
    const bool isChild = hasChild(aChild);
    LYASSERT(isChild, "Child doesn't belong to batch");
    if (!isChild) {
        return;
    }
    closeRunGaps();

    // As among a plain node's children, the child goes after every other child of its new
    // order, its own order included (Node::setLocalZOrder comes here with it already set). The
    // others stand sorted, so its place is found by search among them, on both sides of it.
    const int count = static_cast<int>(_children.size());
    const int oldIndex = static_cast<int>(childIndex(aChild));
    const auto zAfter = [](int value, const Node* other) { return value < other->getLocalZOrder(); };
    int newIndex = static_cast<int>(std::upper_bound(_children.begin(), _children.begin() + oldIndex, zOrder, zAfter) -
                                    _children.begin());
    if (newIndex == oldIndex) {
        newIndex = static_cast<int>(std::upper_bound(_children.begin() + oldIndex + 1, _children.end(), zOrder, zAfter) -
                                    _children.begin()) - 1;
    }
    child->_setLocalZOrder(zOrder);
    if (newIndex == oldIndex || newIndex < 0 || newIndex >= count) {
        return;
    }
    RefGuard keepChild(child);
    _children.erase(oldIndex);
    _children.insert(newIndex, child);

    // Only the runs between the two places move.
    const int oldAtlasIndex = child->getAtlasIndex();
    updateAtlasIndexesFrom(std::min(oldIndex, newIndex));
    if (_textureAtlas) {
        _textureAtlas->moveQuadsFromIndex(oldAtlasIndex, child->getTotalParticles(), child->getAtlasIndex());
    }
    child->updateWithNoTime();
}

void ParticleBatchNode::removeChild(Node* aChild, bool cleanup)
{
    if (!aChild) {
        return;
    }
    auto* child = dynamic_cast<ParticleSystem*>(aChild);
    LYASSERT(child != nullptr, "LYParticleBatchNode only supports QuadParticleSystems as children");
    if (!child) {
        return;
    }
    const bool isChild = hasChild(aChild);
    LYASSERT(isChild, "LYParticleBatchNode doesn't contain the sprite. Can't remove it");
    if (!isChild) {
        return;
    }
    RefGuard keepSelf(this);
    RefGuard keepChild(child);

    // The run is emptied in place once the child has left: its callbacks may read the batch,
    // which must count the child's run while it is listed. The capacity is the run's length
    // as the batch laid it out, whatever the callbacks change.
    const int capacity = child->getTotalParticles();
    child->setBatchNode(nullptr);
    Node::removeChild(aChild, cleanup);
    // A removal asked again from the child's own callbacks leaves this to the outer one. The
    // index is read now: a read during the callbacks may have closed earlier runs.
    if (hasChild(aChild) || leaveRunGap(child->_atlasIndex, capacity)) {
        return;
    }
    // A run outside the quads in use (an index a script set): taken out at once, as before.
    closeRunGaps();
    if (_textureAtlas) {
        _textureAtlas->removeQuadsAtIndex(child->_atlasIndex, capacity);
        _textureAtlas->fillWithEmptyQuadsFromIndex(_textureAtlas->getTotalQuads(), capacity);
    }
    updateAllAtlasIndexes();
}

void ParticleBatchNode::removeChildAtIndex(int index, bool doCleanup)
{
    LYASSERT(index >= 0 && index < _children.size(), "Invalid index");
    if (index < 0 || index >= _children.size()) {
        return;
    }
    removeChild(_children.at(index), doCleanup);
}

void ParticleBatchNode::removeAllChildrenWithCleanup(bool doCleanup)
{
    RefGuard keepSelf(this);
    closeRunGaps();
    // A copy holds every child while they leave: their callbacks may change the list.
    const Vector<Node*> children = _children;
    for (Node* child : children) {
        if (auto* system = dynamic_cast<ParticleSystem*>(child)) {
            system->setBatchNode(nullptr);
        }
    }
    Node::removeAllChildrenWithCleanup(doCleanup);
    if (_textureAtlas) {
        _textureAtlas->removeAllQuads();
    }
}

void ParticleBatchNode::disableParticle(int particleIndex)
{
    closeRunGaps();
    if (!_textureAtlas || particleIndex < 0 || particleIndex >= _textureAtlas->getCapacity()) {
        return;
    }
    V3F_C4B_T2F_Quad* quad = _textureAtlas->getQuads() + particleIndex;
    quad->br.vertices.x = quad->br.vertices.y = quad->tr.vertices.x = quad->tr.vertices.y =
        quad->tl.vertices.x = quad->tl.vertices.y = quad->bl.vertices.x = quad->bl.vertices.y = 0.0f;
}

// ---- drawing --------------------------------------------------------------------------------

void ParticleBatchNode::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible) {
        return;
    }
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);
    draw(renderer, _modelViewTransform, flags);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void ParticleBatchNode::draw(Renderer* renderer, const Mat4& /*transform*/, uint32_t /*flags*/)
{
    if (!_textureAtlas || _textureAtlas->getTotalQuads() == 0 || !renderer) {
        return;
    }
    _batchCommand.init(_globalZOrder, getGLProgram(), _blendFunc, _textureAtlas, _modelViewTransform);
    renderer->addCommand(&_batchCommand);
}

} // namespace lyra
