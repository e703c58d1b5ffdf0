// A particle system that draws every live particle as one coloured, textured, optionally
// rotated square, submitted to the renderer as one quad command per frame; or, once a
// ParticleBatchNode adopts it, written straight into its run of the batch's atlas.
//
// The system owns its quad array while drawing alone; in a batch it owns none. It keeps no
// GL buffers of its own: the quad command carries the CPU-side quads and a batch draws its
// atlas, so nothing would ever draw from them. Main thread only.
#pragma once

#include "2d/particles/ParticleSystem.h"
#include "math/Geometry.h"
#include "renderer/QuadCommand.h"

#include <cstdint>
#include <string>

namespace lyra {

class SpriteFrame;

class ParticleSystemQuad : public ParticleSystem
{
public:
    // Capacity 150.
    static ParticleSystemQuad* create();
    // Null when the list's emitter type is invalid or its embedded image does not decode.
    static ParticleSystemQuad* create(const std::string& filename);
    static ParticleSystemQuad* create(ValueMap& dictionary);
    static ParticleSystemQuad* createWithTotalParticles(int numberOfParticles);

    ~ParticleSystemQuad() override;

    std::string getDescription() const override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void updateQuadWithParticle(sParticle* particle, const Vec2& newPosition) override;
    void postStep() override;
    void setBatchNode(ParticleBatchNode* batchNode) override;
    // Grows the arrays when needed (wiping live particles). A batched system cannot grow
    // past the run its batch reserved for it: that is refused and the capacity stays.
    void setTotalParticles(int totalParticles) override;
    // A null texture is ignored.
    void setTexture(Texture2D* texture) override;
    bool initWithTotalParticles(int numberOfParticles) override;

    // A null texture is ignored.
    void setTextureWithRect(Texture2D* texture, const Rect& rect);
    // The whole texture of the frame is used, not the frame's rectangle.
    void setDisplayFrame(SpriteFrame* spriteFrame);
    void initTexCoordsWithRect(const Rect& rect);
    void updateTexCoords();
    // False when either array cannot be allocated (then neither is kept).
    bool allocMemory();
    void initIndices();

    // The system's own quads (null while batched), one per particle of capacity.
    V3F_C4B_T2F_Quad* getQuads() const { return _quads; }
    GLushort* getIndices() const { return _indices; }
    const QuadCommand& getQuadCommand() const { return _quadCommand; }

protected:
    ParticleSystemQuad();

    // The quads this system writes: its own, or its run of the batch atlas (null when
    // there is none).
    V3F_C4B_T2F_Quad* ownedQuads() const;
    // Back to its own quads, drawn with the texture the batch had.
    void leftBatchNode(ParticleBatchNode* oldBatch) override;

    V3F_C4B_T2F_Quad* _quads;
    GLushort* _indices;
    QuadCommand _quadCommand;
};

} // namespace lyra
