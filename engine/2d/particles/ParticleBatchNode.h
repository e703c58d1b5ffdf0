// Lets several quad particle systems that share one texture and one blend function draw
// from a single texture atlas with one batch command. Each child system owns a contiguous
// run of the atlas's quads, as long as its capacity, in child order (ascending local Z,
// ties in order of arrival), and writes its particles straight into it.
//
// The batch owns its atlas; its children are retained through the child list and know the
// batch only weakly. Children are never visited: their quads are drawn through the atlas.
// Main thread only.
#pragma once

#include "2d/Node.h"
#include "2d/TextureProtocol.h"
#include "base/Types.h"
#include "renderer/BatchCommand.h"

#include <string>

namespace lyra {

class ParticleSystem;
class Texture2D;
class TextureAtlas;

class ParticleBatchNode : public Node, public TextureProtocol
{
public:
    // The capacity scripts get when they give none.
    static constexpr int kDefaultCapacity = 500;

    // Never null (an atlas that could not be made leaves an empty batch that draws nothing).
    static ParticleBatchNode* createWithTexture(Texture2D* tex, int capacity = kDefaultCapacity);
    static ParticleBatchNode* create(const std::string& fileImage, int capacity = kDefaultCapacity);

    ~ParticleBatchNode() override;

    bool initWithTexture(Texture2D* tex, int capacity);
    bool initWithFile(const std::string& fileImage, int capacity);

    using Node::addChild;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool doCleanup) override;
    void reorderChild(Node* child, int zOrder) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

    void removeChildAtIndex(int index, bool doCleanup);
    // Gives the system the run of quads starting at index, moving later runs up.
    void insertChild(ParticleSystem* system, int index);
    // A child's capacity went down from oldCapacity: the quads of its run past the new
    // capacity leave the atlas, and the children after it move up. Children call it.
    void releaseSurplusQuads(ParticleSystem* system, int oldCapacity);
    // Moves the quad's corners to the origin so that it draws nothing; colours and texture
    // coordinates stay. An index outside the atlas is ignored.
    void disableParticle(int particleIndex);

    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    void setTextureAtlas(TextureAtlas* atlas);

protected:
    ParticleBatchNode();

    // The checks and the insertion both addChild forms share.
    void addChildByTagOrName(ParticleSystem* child, int zOrder, int tag, const std::string& name,
                             bool setTag);
    // The system, or null after the assertions for a null child or one of another type.
    ParticleSystem* particleChild(Node* child, const char* nullMessage);
    // Position in the child list a child of local Z order z would take.
    int searchNewPositionInChildrenForZ(int z) const;
    // Atlas index of each child = the capacities of the children before it.
    void updateAllAtlasIndexes();

    TextureAtlas* _textureAtlas;
    BlendFunc _blendFunc;
    BatchCommand _batchCommand;
};

} // namespace lyra
