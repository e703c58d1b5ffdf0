#include "renderer/TextureAtlas.h"

#include "base/Configuration.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "renderer/GLExtensions.h"
#include "renderer/GLStateCache.h"
#include "renderer/QuadLayout.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace lyra {

namespace {

constexpr size_t kAtlasQuadBytes = sizeof(V3F_C4B_T2F_Quad);
constexpr size_t kIndexBytesPerQuad = kIndicesPerQuad * sizeof(GLushort);

Renderer* directorRenderer()
{
    Director* director = Director::peekInstance();
    return director ? director->getRenderer() : nullptr;
}

// A quad command queued for the next render (an atlas node's, visited for a snapshot or by
// the frame's visit under way) points into the quad array: an array the atlas lets go of
// stays until that render, so the command draws the quads as they were visited.
void freeQuads(V3F_C4B_T2F_Quad* quads)
{
    if (Renderer* renderer = directorRenderer()) {
        renderer->freeAfterQueuedCommands(quads);
    } else {
        std::free(quads);
    }
}

// The quad array moved to `count` quads, the first ones kept; null (the array untouched) when
// it cannot be had. Without queued commands that is a plain realloc.
V3F_C4B_T2F_Quad* reallocQuads(V3F_C4B_T2F_Quad* quads, size_t oldCount, size_t count)
{
    Renderer* renderer = directorRenderer();
    if (!quads || !renderer || !renderer->hasQueuedCommands()) {
        return static_cast<V3F_C4B_T2F_Quad*>(std::realloc(quads, kAtlasQuadBytes * count));
    }
    auto* moved = static_cast<V3F_C4B_T2F_Quad*>(std::malloc(kAtlasQuadBytes * count));
    if (!moved) {
        return nullptr;
    }
    std::memcpy(static_cast<void*>(moved), quads, kAtlasQuadBytes * std::min(oldCount, count));
    renderer->freeAfterQueuedCommands(quads);
    return moved;
}

} // namespace

TextureAtlas* TextureAtlas::createWithTexture(Texture2D* texture, ssize_t capacity)
{
    auto* atlas = new TextureAtlas();
    if (atlas->initWithTexture(texture, capacity)) {
        atlas->autorelease();
        return atlas;
    }
    delete atlas;
    return nullptr;
}

TextureAtlas::TextureAtlas()
    : _indices(nullptr), _VAOname(0), _buffersVBO{0, 0}, _dirty(false), _totalQuads(0), _capacity(0),
      _texture(nullptr), _quads(nullptr)
{
}

TextureAtlas::~TextureAtlas()
{
    freeArrays();
    // In another context the same numbers name other objects (or none).
    if (_namesContext.isCurrent()) {
        if (_buffersVBO[0] || _buffersVBO[1]) {
            glDeleteBuffers(2, _buffersVBO);
        }
        if (_VAOname) {
            glext::deleteVertexArrays(1, &_VAOname);
            GL::bindVAO(0);
        }
    }
    LY_SAFE_RELEASE(_texture);
}

void TextureAtlas::freeArrays()
{
    freeQuads(_quads);
    std::free(_indices);
    _quads = nullptr;
    _indices = nullptr;
}

bool TextureAtlas::initWithTexture(Texture2D* texture, ssize_t capacity)
{
    closeQuadGaps();
    LYASSERT(capacity >= 0, "Capacity must be >= 0");
    if (capacity < 0) {
        return false;
    }
    if (capacity > kMaxCapacity) {
        return false;
    }

    _capacity = static_cast<int>(capacity);
    _totalQuads = 0;
    setTexture(texture);

    freeArrays();
    _quads = static_cast<V3F_C4B_T2F_Quad*>(std::calloc(static_cast<size_t>(_capacity), kAtlasQuadBytes));
    _indices = static_cast<GLushort*>(std::calloc(static_cast<size_t>(_capacity), kIndexBytesPerQuad));
    if ((!_quads || !_indices) && _capacity > 0) {
        freeArrays();
        LY_SAFE_RELEASE_NULL(_texture);
        _capacity = 0;
        return false;
    }

    setupIndices();
    setupBuffers();
    _dirty = true;
    return true;
}

void TextureAtlas::setupBuffers()
{
    if (Configuration::getInstance()->supportsShareableVAO()) {
        setupVBOandVAO();
    } else {
        mapBuffers();
    }
}

void TextureAtlas::forgetNamesOfAnotherContext()
{
    if (!_namesContext.isCurrent()) {
        _VAOname = 0;
        _buffersVBO[0] = _buffersVBO[1] = 0;
    }
}

std::string TextureAtlas::getDescription() const
{
    closeQuadGaps();
    char text[64];
    std::snprintf(text, sizeof(text), "<TextureAtlas | totalQuads = %d>", _totalQuads);
    return text;
}

void TextureAtlas::setTexture(Texture2D* texture)
{
    LY_SAFE_RETAIN(texture);
    LY_SAFE_RELEASE(_texture);
    _texture = texture;
}

void TextureAtlas::closeQuadGapsNow() const
{
    // Forgotten first: the owner closes through this atlas's own functions.
    QuadGapsOwner* owner = _gapsOwner;
    _gapsOwner = nullptr;
    owner->closeQuadGapsOf(const_cast<TextureAtlas*>(this));
}

bool TextureAtlas::leaveQuadGap(ssize_t index, QuadGapsOwner* owner)
{
    if (_gapsOwner != owner) {
        closeQuadGaps();
    }
    if (!owner || index < 0 || index >= _totalQuads) {
        return false;
    }
    // Empty, so that even a draw with the gap open shows nothing there.
    _quads[index] = V3F_C4B_T2F_Quad();
    _dirty = true;
    _gapsOwner = owner;
    return true;
}

V3F_C4B_T2F_Quad* TextureAtlas::getQuads()
{
    closeQuadGaps();
    // The caller writes into the array: the vertex buffer must follow.
    _dirty = true;
    return _quads;
}

void TextureAtlas::setupIndices()
{
    if (!_indices) {
        return;
    }
    fillQuadIndices(_indices, _capacity);
}

void TextureAtlas::setupVBOandVAO()
{
    forgetNamesOfAnotherContext();
    if (!_VAOname) {
        glext::genVertexArrays(1, &_VAOname);
    }
    if (!_buffersVBO[0]) {
        glGenBuffers(2, _buffersVBO);
    }
    _namesContext.take();
    recordQuadBuffersInVAO(_VAOname, _buffersVBO, _quads, _indices, _capacity);
}

void TextureAtlas::mapBuffers()
{
    forgetNamesOfAnotherContext();
    if (!_buffersVBO[0]) {
        glGenBuffers(2, _buffersVBO);
    }
    _namesContext.take();
    fillQuadBuffers(_buffersVBO, _quads, _indices, _capacity);
}

void TextureAtlas::updateQuad(V3F_C4B_T2F_Quad* quad, ssize_t index)
{
    closeQuadGaps();
    LYASSERT(index >= 0 && index < _capacity, "updateQuadWithTexture: Invalid index");
    if (index < 0 || index >= _capacity || !quad) {
        return;
    }
    _totalQuads = std::max(_totalQuads, static_cast<int>(index) + 1);
    _quads[index] = *quad;
    _dirty = true;
}

void TextureAtlas::insertQuad(V3F_C4B_T2F_Quad* quad, ssize_t index)
{
    closeQuadGaps();
    LYASSERT(index >= 0 && index < _capacity, "insertQuadWithTexture: Invalid index");
    if (index < 0 || index >= _capacity || !quad) {
        return;
    }
    LYASSERT(_totalQuads + 1 <= _capacity, "invalid totalQuads");
    if (_totalQuads + 1 > _capacity) {
        // Full: shifting would push the last quad out of the array.
        return;
    }
    const int oldTotal = _totalQuads;
    ++_totalQuads;

    const ssize_t remaining = oldTotal - index;
    if (remaining > 0) {
        std::memmove(&_quads[index + 1], &_quads[index], kAtlasQuadBytes * static_cast<size_t>(remaining));
    }
    _quads[index] = *quad;
    _dirty = true;
}

void TextureAtlas::removeQuadAtIndex(ssize_t index)
{
    closeQuadGaps();
    LYASSERT(index >= 0 && index < _totalQuads, "removeQuadAtIndex: Invalid index");
    if (index < 0 || index >= _totalQuads) {
        return;
    }
    const ssize_t remaining = _totalQuads - 1 - index;
    if (remaining > 0) {
        std::memmove(&_quads[index], &_quads[index + 1], kAtlasQuadBytes * static_cast<size_t>(remaining));
    }
    --_totalQuads;
    _dirty = true;
}

void TextureAtlas::removeQuadsAtIndex(ssize_t index, ssize_t amount)
{
    closeQuadGaps();
    const bool valid = index >= 0 && amount >= 0 && index + amount <= _totalQuads;
    LYASSERT(valid, "removeQuadAtIndex: index + amount out of bounds");
    if (!valid) {
        return;
    }
    const ssize_t remaining = _totalQuads - (index + amount);
    if (remaining > 0 && amount > 0) {
        std::memmove(&_quads[index], &_quads[index + amount], kAtlasQuadBytes * static_cast<size_t>(remaining));
    }
    _totalQuads -= static_cast<int>(amount);
    _dirty = true;
}

void TextureAtlas::removeAllQuads()
{
    closeQuadGaps();
    _totalQuads = 0;
}

bool TextureAtlas::resizeCapacity(ssize_t newCapacity)
{
    closeQuadGaps();
    LYASSERT(newCapacity >= 0, "capacity >= 0");
    if (newCapacity < 0) {
        return false;
    }
    if (newCapacity == _capacity) {
        return true;
    }

    if (newCapacity > kMaxCapacity) {
        // Known before anything is allocated: the atlas stays as it is.
        return false;
    }
    const int oldCapacity = _capacity;
    bool failed = false;
    V3F_C4B_T2F_Quad* quads = nullptr;
    GLushort* indices = nullptr;
    if (!failed && newCapacity > 0) {
        const auto count = static_cast<size_t>(newCapacity);
        // A missing array is made afresh; realloc of null does exactly that.
        quads = reallocQuads(_quads, static_cast<size_t>(oldCapacity), count);
        if (quads) {
            _quads = quads;
        }
        indices = static_cast<GLushort*>(std::realloc(_indices, kIndexBytesPerQuad * count));
        if (indices) {
            _indices = indices;
        }
        failed = !quads || !indices;
    } else if (!failed) {
        freeArrays();
    }
    if (failed) {
        freeArrays();
        _capacity = 0;
        _totalQuads = 0;
        return false;
    }

    _totalQuads = std::min(_totalQuads, static_cast<int>(newCapacity));
    _capacity = static_cast<int>(newCapacity);
    if (_capacity > oldCapacity) {
        // Slots past the kept quads read as empty.
        const auto added = static_cast<size_t>(_capacity - oldCapacity);
        std::fill_n(&_quads[oldCapacity], added, V3F_C4B_T2F_Quad());
        std::memset(&_indices[static_cast<size_t>(oldCapacity) * kIndicesPerQuad], 0,
                    kIndexBytesPerQuad * added);
    }

    setupIndices();
    mapBuffers();
    _dirty = true;
    return true;
}

void TextureAtlas::increaseTotalQuadsWith(ssize_t amount)
{
    closeQuadGaps();
    LYASSERT(amount >= 0, "amount >= 0");
    if (amount < 0) {
        return;
    }
    // Drawing and editing read the first total quads of the array: never count past it.
    _totalQuads = static_cast<int>(std::min<ssize_t>(_totalQuads + amount, _capacity));
}

void TextureAtlas::moveQuadsFromIndex(ssize_t oldIndex, ssize_t amount, ssize_t newIndex)
{
    closeQuadGaps();
    const bool nonNegative = oldIndex >= 0 && amount >= 0 && newIndex >= 0;
    LYASSERT(nonNegative, "values must be >= 0");
    if (!nonNegative) {
        return;
    }
    LYASSERT(newIndex + amount <= _totalQuads, "insertQuadFromIndex:atIndex: Invalid index");
    LYASSERT(oldIndex < _totalQuads, "insertQuadFromIndex:atIndex: Invalid index");
    // The block itself must lie in the used quads too, or it would be read past them.
    if (newIndex + amount > _totalQuads || oldIndex >= _totalQuads || oldIndex + amount > _totalQuads) {
        return;
    }
    if (oldIndex == newIndex || amount == 0) {
        return;
    }

    const std::vector<V3F_C4B_T2F_Quad> block(&_quads[oldIndex], &_quads[oldIndex + amount]);
    if (newIndex < oldIndex) {
        // The quads in front of the block's old place shift towards the back.
        std::memmove(&_quads[newIndex + amount], &_quads[newIndex],
                     kAtlasQuadBytes * static_cast<size_t>(oldIndex - newIndex));
    } else {
        // The quads behind it shift towards the front.
        std::memmove(&_quads[oldIndex], &_quads[oldIndex + amount],
                     kAtlasQuadBytes * static_cast<size_t>(newIndex - oldIndex));
    }
    std::memcpy(&_quads[newIndex], block.data(), kAtlasQuadBytes * block.size());
    _dirty = true;
}

void TextureAtlas::moveQuadsFromIndex(ssize_t index, ssize_t newIndex)
{
    closeQuadGaps();
    const bool nonNegative = index >= 0 && newIndex >= 0;
    LYASSERT(nonNegative, "values must be >= 0");
    if (!nonNegative) {
        return;
    }
    const ssize_t count = _totalQuads - index;
    LYASSERT(newIndex + count <= _capacity, "moveQuadsFromIndex move is out of bounds");
    if (newIndex + count > _capacity || count <= 0) {
        return;
    }
    std::memmove(&_quads[newIndex], &_quads[index], kAtlasQuadBytes * static_cast<size_t>(count));
}

void TextureAtlas::fillWithEmptyQuadsFromIndex(ssize_t index, ssize_t amount)
{
    closeQuadGaps();
    const bool nonNegative = index >= 0 && amount >= 0;
    LYASSERT(nonNegative, "values must be >= 0");
    if (!nonNegative || index >= _capacity) {
        return;
    }
    const ssize_t count = std::min<ssize_t>(amount, _capacity - index);
    if (count > 0) {
        std::fill_n(&_quads[index], count, V3F_C4B_T2F_Quad());
    }
}

bool TextureAtlas::coversUsedQuads(size_t begin, size_t end) const
{
    // After drawing only part of the quads, the rest of the buffer may still be stale: the
    // flag stays set so that the next draw of another range refreshes it.
    return begin == 0 && end >= static_cast<size_t>(_totalQuads);
}

void TextureAtlas::drawQuads()
{
    closeQuadGaps();
    drawNumberOfQuads(_totalQuads, 0);
}

void TextureAtlas::drawNumberOfQuads(ssize_t numberOfQuads, ssize_t start)
{
    closeQuadGaps();
    LYASSERT(numberOfQuads >= 0 && start >= 0, "numberOfQuads and start must be >= 0");
    if (numberOfQuads < 0 || start < 0 || numberOfQuads == 0) {
        return;
    }
    // Only quads of the array exist in the buffers.
    if (start >= _capacity) {
        return;
    }
    const ssize_t count = std::min<ssize_t>(numberOfQuads, _capacity - start);
    const size_t end = static_cast<size_t>(start + count);

    GL::bindTexture2D(_texture ? _texture->getName() : 0);

    if (!_namesContext.isCurrent()) {
        // Drawn in another context than its buffers were made in: made again here, whole.
        setupBuffers();
        _dirty = true;
    }

    // An atlas made while VAOs were unavailable has none and keeps the plain path.
    const bool withVAO = _VAOname && Configuration::getInstance()->supportsShareableVAO();
    if (withVAO) {
        if (_dirty) {
            glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
            // New storage at full size, so that later draws of other ranges stay inside it.
            orphanAndWriteQuads(kAtlasQuadBytes * static_cast<size_t>(_capacity), _quads, kAtlasQuadBytes * end);
            glBindBuffer(GL_ARRAY_BUFFER, 0);
            _dirty = !coversUsedQuads(0, end);
        }
        GL::bindVAO(_VAOname);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        if (_dirty) {
            glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(kAtlasQuadBytes * static_cast<size_t>(start)),
                            static_cast<GLsizeiptr>(kAtlasQuadBytes * static_cast<size_t>(count)), &_quads[start]);
            _dirty = !coversUsedQuads(static_cast<size_t>(start), end);
        }
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        setQuadAttribPointers();
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    }

    // 16-bit indices reach kQuadsPerIndexRange quads from a base vertex: each such range of
    // the quads is one draw with the attributes based at its first quad (the indices wrap to
    // match), so an atlas of any capacity draws every quad in its place.
    int draws = 0;
    size_t rangeBase = 0;
    for (size_t first = static_cast<size_t>(start); first < end; ++draws) {
        const size_t base = first - first % kQuadsPerIndexRange;
        const size_t last = std::min(end, base + kQuadsPerIndexRange);
        if (base != rangeBase) {
            if (withVAO) {
                glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
            }
            setQuadAttribPointers(base);
            rangeBase = base;
        }
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>((last - first) * kIndicesPerQuad), GL_UNSIGNED_SHORT,
                       reinterpret_cast<const GLvoid*>(static_cast<uintptr_t>(first) * kIndexBytesPerQuad));
        first = last;
    }
    if (rangeBase != 0) {
        // The vertex-array object keeps its attributes: they go back to the start of the buffer.
        setQuadAttribPointers();
    }
    if (withVAO) {
        if (rangeBase != 0) {
            glBindBuffer(GL_ARRAY_BUFFER, 0);
        }
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }

    if (Renderer* renderer = directorRenderer()) {
        renderer->addDrawnBatches(draws);
        renderer->addDrawnVertices(static_cast<int>(count * kIndicesPerQuad));
    }
}

} // namespace lyra
