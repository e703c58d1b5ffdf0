/*
 * Turns the particles simulated by the base class into textured, coloured quads. The batch pointer
 * decides where they live: a system on its own fills its own array, which draw hands to the
 * renderer as one quad command, while a batched one writes into its run of the batch's atlas and
 * draw does nothing. Indices and texture coordinates are laid down when arrays or textures change;
 * updateQuadWithParticle then rewrites only colours and corners. Arrays and batch pointer must
 * change in step, so setBatchNode and leftBatchNode swap one storage for the other.
 */
#include "2d/particles/ParticleSystemQuad.h"

#include "2d/particles/ParticleBatchNode.h"
#include "2d/sprites/SpriteFrame.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "renderer/TextureAtlas.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace lyra {

namespace {

constexpr float kQuadDegreesToRadians = 0.017453292f;

// A colour channel already multiplied by 255, truncated toward zero; anything outside the
// byte's range (a colour overshooting 0..1 at the end of a life) is held at its edge.
uint8_t channelByte(float value)
{
    // Written as a negated comparison so that NaN also lands here and gives 0; converting NaN to
    // int below would be undefined.
    if (!(value > 0.0f)) {
        return 0;
    }
    if (value >= 255.0f) {
        return 255;
    }
    // Truncation, not rounding: a channel of 0.5 arrives as 127.5 and becomes 127.
    return static_cast<uint8_t>(static_cast<int>(value));
}

// The system's quad command, queued by a visit before the render (a snapshot), points into
// its own quad array: an array let go of while the system lives stays until that render.
void freeQuadsAfterQueuedCommands(V3F_C4B_T2F_Quad* quads)
{
    Director* director = Director::peekInstance();
    if (Renderer* renderer = director ? director->getRenderer() : nullptr) {
        renderer->freeAfterQueuedCommands(quads);
    } else {
        // With no director or renderer there is no one to defer to, so the array is released at
        // once.
        std::free(quads);
    }
}

} // namespace

ParticleSystemQuad* ParticleSystemQuad::create()
{
    auto* system = new ParticleSystemQuad();
    if (!system->init()) {
        // The system is not in the pool yet, so it is deleted directly; once autoreleased, a
        // delete here would leave the pool with a dangling pointer.
        delete system;
        return nullptr;
    }
    system->autorelease();
    return system;
}

ParticleSystemQuad* ParticleSystemQuad::create(const std::string& filename)
{
    auto* system = new ParticleSystemQuad();
    // Given to the pool before the file is read: a failed assertion in a call from a script
    // (a texture that is no picture) unwinds through here as a Lua error, and the pool still
    // lets the system go.
    system->autorelease();
    // A failed load returns null without a delete, because the pool already owns the system and
    // will release it.
    return system->initWithFile(filename) ? system : nullptr;
}

ParticleSystemQuad* ParticleSystemQuad::create(ValueMap& dictionary)
{
    auto* system = new (std::nothrow) ParticleSystemQuad();
    if (!system) {
        return nullptr;
    }
    // Given to the pool first, as above: its texture may be loaded and complained of.
    system->autorelease();
    return system->initWithDictionary(dictionary, "") ? system : nullptr;
}

ParticleSystemQuad* ParticleSystemQuad::createWithTotalParticles(int numberOfParticles)
{
    auto* system = new ParticleSystemQuad();
    if (!system->initWithTotalParticles(numberOfParticles)) {
        delete system;
        return nullptr;
    }
    system->autorelease();
    return system;
}

// Both arrays start null because allocMemory releases whatever they hold before it allocates.
ParticleSystemQuad::ParticleSystemQuad() : _quads(nullptr), _indices(nullptr) {}

ParticleSystemQuad::~ParticleSystemQuad()
{
    std::free(_quads);
    _quads = nullptr;
    std::free(_indices);
    _indices = nullptr;
}

// The base runs first because allocMemory sizes the arrays from the capacity fields, and
// initIndices needs the array allocMemory made. A capacity of zero succeeds with both arrays null;
// on false the factory destroys the system.
bool ParticleSystemQuad::initWithTotalParticles(int numberOfParticles)
{
    if (!ParticleSystem::initWithTotalParticles(numberOfParticles)) {
        return false;
    }
    if (!allocMemory()) {
        return false;
    }
    initIndices();
    setGLProgramState(
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    return true;
}

// Replaces both arrays with zeroed ones, so indices and texture coordinates must be filled in
// again afterwards. The batch pointer must already be null: own arrays belong only to a system
// that draws for itself.
bool ParticleSystemQuad::allocMemory()
{
    LYINVARIANT(!_batchNode, "Memory should not be alloced when not using batchNode");
    freeQuadsAfterQueuedCommands(_quads);
    _quads = nullptr;
    std::free(_indices);
    _indices = nullptr;
    // No particles counts as success with null arrays, which is why the methods that use them test
    // for null.
    if (_totalParticles <= 0) {
        return true;
    }
    // As many quads as particles allocated: a capacity that went down while batched may go
    // back up to that without a new allocation.
    const size_t count = static_cast<size_t>(std::max(_totalParticles, _allocatedParticles));
    // The zero fill matters: updateQuadWithParticle writes only x and y, so z keeps the 0 it gets
    // here.
    _quads = static_cast<V3F_C4B_T2F_Quad*>(std::calloc(count, sizeof(V3F_C4B_T2F_Quad)));
    _indices = static_cast<GLushort*>(std::calloc(count * 6, sizeof(GLushort)));
    // If either allocation fails both are released, so the arrays are either both there or both
    // null.
    if (!_quads || !_indices) {
        lyra::log("Particle system: not enough memory");
        std::free(_quads);
        _quads = nullptr;
        std::free(_indices);
        _indices = nullptr;
        return false;
    }
    return true;
}

// Gives each quad two triangles that share the edge between its vertices 1 and 2. Particle 2
// starts at vertex 8 and gets 8, 9, 10 and 11, 10, 9. At the largest capacity the last particle,
// 16383, reaches vertex 16383 * 4 + 3 = 65535, the highest value a 16-bit index holds.
void ParticleSystemQuad::initIndices()
{
    if (!_indices) {
        return;
    }
    for (int i = 0; i < _totalParticles; ++i) {
        const int i6 = i * 6;
        const int i4 = i * 4;
        _indices[i6 + 0] = static_cast<GLushort>(i4 + 0);
        _indices[i6 + 1] = static_cast<GLushort>(i4 + 1);
        _indices[i6 + 2] = static_cast<GLushort>(i4 + 2);
        _indices[i6 + 5] = static_cast<GLushort>(i4 + 1);
        _indices[i6 + 4] = static_cast<GLushort>(i4 + 2);
        _indices[i6 + 3] = static_cast<GLushort>(i4 + 3);
    }
}

// Finds the first of this system's _totalParticles quads, in its own array or in the batch's
// atlas. Null means there is nowhere to write: no own array, no atlas, or a run that does not lie
// wholly inside the atlas. Callers must check for it.
V3F_C4B_T2F_Quad* ParticleSystemQuad::ownedQuads() const
{
    if (!_batchNode) {
        return _quads;
    }
    TextureAtlas* atlas = _batchNode->getTextureAtlas();
    // The atlas index is a script's to set: the run's end is summed where it cannot overflow.
    if (!atlas || _atlasIndex < 0 ||
        static_cast<int64_t>(_atlasIndex) + _totalParticles > static_cast<int64_t>(atlas->getCapacity())) {
        return nullptr;
    }
    return atlas->getQuads() + _atlasIndex;
}

// ---- texture ------------------------------------------------------------------------------

void ParticleSystemQuad::initTexCoordsWithRect(const Rect& pointRect)
{
    // The rect comes in points while the texture is measured in pixels, so it is scaled first.
    // With a scale of 2 and a texture 64 pixels wide, a rect at x 16 and 16 wide becomes 32 and
    // 32, so u runs from 0.5 to 1.
    const float scale = Director::getInstance()->getContentScaleFactor();
    const Rect rect(pointRect.origin.x * scale, pointRect.origin.y * scale, pointRect.size.width * scale,
                    pointRect.size.height * scale);

    float wide = pointRect.size.width;
    float high = pointRect.size.height;
    if (_texture) {
        wide = static_cast<float>(_texture->getPixelsWide());
        high = static_cast<float>(_texture->getPixelsHigh());
    }

    const float left = rect.origin.x / wide;
    const float right = left + rect.size.width / wide;
    const float topV = rect.origin.y / high;
    const float bottomV = topV + rect.size.height / high;

    // Going through ownedQuads lets the same loop serve both storages. All quads up to the
    // capacity are written, not just the live ones, since a particle born later does not set its
    // texture coordinates.
    V3F_C4B_T2F_Quad* quads = ownedQuads();
    if (!quads) {
        return;
    }
    // Rows of the picture run top to bottom: the quad's top edge takes the smaller v.
    for (int i = 0; i < _totalParticles; ++i) {
        V3F_C4B_T2F_Quad& quad = quads[i];
        quad.bl.texCoords.u = left;
        quad.bl.texCoords.v = bottomV;
        quad.br.texCoords.u = right;
        quad.br.texCoords.v = bottomV;
        quad.tl.texCoords.u = left;
        quad.tl.texCoords.v = topV;
        quad.tr.texCoords.u = right;
        quad.tr.texCoords.v = topV;
    }
}

// Maps the whole texture onto every quad. A rect passed to setTextureWithRect is not remembered,
// so calling this replaces it.
void ParticleSystemQuad::updateTexCoords()
{
    if (_texture) {
        const Size size = _texture->getContentSize();
        initTexCoordsWithRect(Rect(0, 0, size.width, size.height));
    }
}

void ParticleSystemQuad::setTextureWithRect(Texture2D* texture, const Rect& rect)
{
    if (!texture) {
        return;
    }
    // Textures are compared by GL name, not by pointer: another object for the same GL texture
    // leaves the held one in place. The coordinates are rewritten either way, since the rect may
    // differ.
    if (!_texture || texture->getName() != _texture->getName()) {
        ParticleSystem::setTexture(texture);
    }
    initTexCoordsWithRect(rect);
}

void ParticleSystemQuad::setTexture(Texture2D* texture)
{
    // Null is ignored, so a texture once set cannot be cleared through this method.
    if (!texture) {
        return;
    }
    const Size size = texture->getContentSize();
    setTextureWithRect(texture, Rect(0, 0, size.width, size.height));
}

void ParticleSystemQuad::setDisplayFrame(SpriteFrame* spriteFrame)
{
    if (!spriteFrame) {
        return;
    }
    // Quads are centred on the particle's position, which leaves no place to apply a frame's
    // offset.
    if (spriteFrame->getOffsetInPixels() != Vec2::ZERO) {
        LYASSERT(false, "QuadParticle only supports SpriteFrames with no offsets");
        return;
    }
    Texture2D* texture = spriteFrame->getTexture();
    if (texture && (!_texture || texture->getName() != _texture->getName())) {
        setTexture(texture);
    }
}

// ---- quads --------------------------------------------------------------------------------

void ParticleSystemQuad::updateQuadWithParticle(sParticle* particle, const Vec2& newPosition)
{
    V3F_C4B_T2F_Quad* quad = nullptr;
    if (_batchNode) {
        TextureAtlas* atlas = _batchNode->getTextureAtlas();
        // A batched particle keeps its own slot within the run: a run starting at 40 and slot 3
        // give atlas quad 43. The slot is checked against the capacity as well as the atlas,
        // otherwise a stray one would overwrite a neighbouring system's quad.
        const long index = static_cast<long>(_atlasIndex) + static_cast<long>(particle->atlasIndex);
        if (!atlas || _atlasIndex < 0 || index >= atlas->getCapacity() ||
            particle->atlasIndex >= static_cast<uint32_t>(_totalParticles)) {
            return;
        }
        quad = atlas->getQuads() + index;
    } else {
        if (!_quads || _particleIdx < 0 || _particleIdx >= _totalParticles) {
            return;
        }
        quad = _quads + _particleIdx;
    }

    const Color4F& c = particle->color;
    Color4B color;
    // With this flag the colour is multiplied by alpha before it is stored: (1, 0.5, 0, 0.5)
    // becomes the bytes 127, 63, 0, 127.
    if (_opacityModifyRGB) {
        color = Color4B(channelByte(c.r * c.a * 255), channelByte(c.g * c.a * 255),
                        channelByte(c.b * c.a * 255), channelByte(c.a * 255));
    } else {
        color = Color4B(channelByte(c.r * 255), channelByte(c.g * 255), channelByte(c.b * 255),
                        channelByte(c.a * 255));
    }
    quad->bl.colors = color;
    quad->br.colors = color;
    quad->tl.colors = color;
    quad->tr.colors = color;

    const float size2 = particle->size / 2;
    const float x = newPosition.x;
    const float y = newPosition.y;
    if (particle->rotation) {
        const float x1 = -size2;
        const float y1 = -size2;
        const float x2 = size2;
        const float y2 = size2;
        // The angle is negated because particle rotation runs clockwise in degrees while sine and
        // cosine turn anticlockwise. At 90 degrees with size 2, the bottom-left corner (-1, -1)
        // moves to (-1, 1). The letters a, b, c and d go round the quad as bottom left, bottom
        // right, top right and top left.
        const float r = -particle->rotation * kQuadDegreesToRadians;
        const float cr = std::cos(r);
        const float sr = std::sin(r);
        const float ax = x1 * cr - y1 * sr + x;
        const float ay = x1 * sr + y1 * cr + y;
        const float bx = x2 * cr - y1 * sr + x;
        const float by = x2 * sr + y1 * cr + y;
        const float cx = x2 * cr - y2 * sr + x;
        const float cy = x2 * sr + y2 * cr + y;
        const float dx = x1 * cr - y2 * sr + x;
        const float dy = x1 * sr + y2 * cr + y;
        quad->bl.vertices.x = ax;
        quad->bl.vertices.y = ay;
        quad->br.vertices.x = bx;
        quad->br.vertices.y = by;
        quad->tl.vertices.x = dx;
        quad->tl.vertices.y = dy;
        quad->tr.vertices.x = cx;
        quad->tr.vertices.y = cy;
    } else {
        quad->bl.vertices.x = x - size2;
        quad->bl.vertices.y = y - size2;
        quad->br.vertices.x = x + size2;
        quad->br.vertices.y = y - size2;
        quad->tl.vertices.x = x - size2;
        quad->tl.vertices.y = y + size2;
        quad->tr.vertices.x = x + size2;
        quad->tr.vertices.y = y + size2;
    }
}

void ParticleSystemQuad::postStep()
{
    // No GL buffer of our own to refresh: the quad command hands the renderer the quads.
}

void ParticleSystemQuad::draw(Renderer* renderer, const Mat4& transform, uint32_t /*flags*/)
{
    if (_particleIdx == 0) {
        return;
    }
    LYINVARIANT(_particleIdx == _particleCount, "Abnormal error in particle quad");
    // Without a texture (or its own quads, while batched) there is nothing to draw from.
    if (!_texture || !_quads || _batchNode || _particleIdx < 1 || !renderer) {
        return;
    }
    // The command reads this many quads from the array, so the count is held to the capacity.
    const int count = _particleIdx < _totalParticles ? _particleIdx : _totalParticles;
    _quadCommand.init(_globalZOrder, _texture->getName(), getGLProgramState(), _blendFunc, _quads, count,
                      transform);
    renderer->addCommand(&_quadCommand);
}

// ---- capacity and batching ----------------------------------------------------------------

void ParticleSystemQuad::setTotalParticles(int tp)
{
    LYASSERT(tp >= 0, "Particle: the total particles can't be negative");
    if (tp < 0) {
        return;
    }
    tp = cappedTotalParticles(tp);
    if (_batchNode && tp > _totalParticles) {
        // Its batch reserved exactly the current capacity in the atlas: growing would write
        // into the next system's quads.
        LYASSERT(false, "Particle: a batched system can't grow beyond the quads its batch reserved");
        return;
    }
    if (tp > _allocatedParticles) {
        const size_t count = static_cast<size_t>(tp);
        auto* particles = static_cast<sParticle*>(std::realloc(_particles, count * sizeof(sParticle)));
        if (!particles) {
            lyra::log("Particle system: out of memory");
            return;
        }
        // Each moved block is stored at once because realloc has already released the old one. If
        // a later step fails, the capacity fields still hold their old values, and the larger
        // blocks satisfy them.
        _particles = particles;
        auto* quads = static_cast<V3F_C4B_T2F_Quad*>(std::realloc(_quads, count * sizeof(V3F_C4B_T2F_Quad)));
        if (!quads) {
            lyra::log("Particle system: out of memory");
            return;
        }
        _quads = quads;
        if (Renderer::isQueued(&_quadCommand) && _quadCommand.getGLProgramState()) {
            // A visit before the render (a snapshot) queued the old array, which is gone.
            _quadCommand.init(_quadCommand.getGlobalOrder(), _quadCommand.getTextureID(),
                              _quadCommand.getGLProgramState(), _quadCommand.getBlendType(), _quads,
                              _quadCommand.getQuadCount(), _quadCommand.getModelView());
        }
        auto* indices = static_cast<GLushort*>(std::realloc(_indices, count * 6 * sizeof(GLushort)));
        if (!indices) {
            lyra::log("Particle system: out of memory");
            return;
        }
        _indices = indices;

        std::memset(static_cast<void*>(_particles), 0, count * sizeof(sParticle));
        std::memset(static_cast<void*>(_quads), 0, count * sizeof(V3F_C4B_T2F_Quad));
        std::memset(_indices, 0, count * 6 * sizeof(GLushort));
        _allocatedParticles = tp;
        _totalParticles = tp;
        _particleCount = 0;
        if (_batchNode) {
            for (int i = 0; i < _totalParticles; ++i) {
                _particles[i].atlasIndex = static_cast<uint32_t>(i);
            }
        }
        // The wipe above cleared indices and texture coordinates too, so both are rebuilt, after
        // _totalParticles is set because their loops run up to it.
        initIndices();
        updateTexCoords();
    } else {
        // Kept before it is overwritten, since the batch's surplus is the difference: going from
        // 150 to 100 gives back 50 quads.
        const int oldCapacity = _totalParticles;
        _totalParticles = tp;
        if (_particleCount > tp) {
            // The survivors beyond the new capacity would have no quad to draw into.
            _particleCount = tp;
        }
        shrinkBatchedRun(oldCapacity);
    }
    resetSystem();
}

void ParticleSystemQuad::setBatchNode(ParticleBatchNode* batchNode)
{
    if (_batchNode == batchNode) {
        return;
    }
    ParticleBatchNode* oldBatch = _batchNode;
    // The base changes the batch pointer first: ownedQuads below must see the new batch, and
    // allocMemory in leftBatchNode insists on a null one.
    ParticleSystem::setBatchNode(batchNode);

    if (!batchNode) {
        leftBatchNode(oldBatch);
    } else if (!oldBatch) {
        // On joining a batch, the quads built so far are copied into the run, texture coordinates
        // included. The run is located through _atlasIndex, so the copy is skipped if that range
        // does not fit the atlas.
        V3F_C4B_T2F_Quad* run = ownedQuads();
        if (run && _quads) {
            std::memcpy(static_cast<void*>(run), _quads,
                        static_cast<size_t>(_totalParticles) * sizeof(V3F_C4B_T2F_Quad));
        }
        freeQuadsAfterQueuedCommands(_quads);
        _quads = nullptr;
        std::free(_indices);
        _indices = nullptr;
    }
}

// Goes back to own arrays. They start zeroed, so indices and texture coordinates are filled in
// here, while corners and colours wait for the next updateQuadWithParticle.
void ParticleSystemQuad::leftBatchNode(ParticleBatchNode* oldBatch)
{
    allocMemory();
    initIndices();
    if (oldBatch) {
        setTexture(oldBatch->getTexture());
    }
    // Needed even after setTexture, which does nothing if the batch has no texture; the system's
    // own texture then still has to be mapped.
    updateTexCoords();
}

std::string ParticleSystemQuad::getDescription() const
{
    char buf[96];
    // The fixed text takes 49 characters and two 32-bit numbers at most 11 each, 71 in all, so the
    // buffer holds any result.
    std::snprintf(buf, sizeof(buf), "<ParticleSystemQuad | Tag = %d, Total Particles = %d>", _tag,
                  _totalParticles);
    return buf;
}

} // namespace lyra
