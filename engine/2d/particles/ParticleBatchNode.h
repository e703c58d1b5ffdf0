// Lets several quad particle systems that share one texture and one blend function draw
// from a single texture atlas with one batch command. Each child system owns a contiguous
// run of the atlas's quads, as long as its capacity, in child order (ascending local Z,
// ties in order of arrival), and writes its particles straight into it.
//
// The batch owns its atlas; its children are retained through the child list and know the
// batch only weakly. Children are never visited: their quads are drawn through the atlas.
// Main thread only.
//
// A child taken out leaves its run of quads emptied in place, so that its removal moves no
// other run and renumbers no other child; the runs left are closed, and every child numbered
// again, in one pass before anything reads or relies on the quads or the atlas indexes (a
// draw, an addition, a reorder, the atlas getter, a child's atlas index, and any use of the
// atlas, which asks the batch first even when held by another). The atlas grows by a factor,
// not to the exact room each addition needs.
#pragma once

#include "2d/Node.h"
#include "2d/TextureProtocol.h"
#include "base/Types.h"
#include "renderer/BatchCommand.h"
#include "renderer/TextureAtlas.h"

#include <string>
#include <utility>
#include <vector>

namespace lyra {

class ParticleSystem;
class Texture2D;

class ParticleBatchNode : public Node, public TextureProtocol, private QuadGapsOwner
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

    TextureAtlas* getTextureAtlas() const
    {
        closeRunGaps();
        return _textureAtlas;
    }
    void setTextureAtlas(TextureAtlas* atlas);

    // Closes the runs removed children left, numbering every child again. Logically const:
    // what anyone reads is the closed state. Children call it before they read their index.
    void closeRunGaps() const
    {
        if (!_runGaps.empty()) {
            const_cast<ParticleBatchNode*>(this)->closeRunGapsNow();
        }
    }
    // A child's atlas index was set by someone other than the batch: the next addition numbers
    // every child again, as if none had been numbered since.
    void atlasIndexSetFromOutside() { _renumberAll = true; }

protected:
    ParticleBatchNode();

    // The checks and the insertion both addChild forms share.
    void addChildByTagOrName(ParticleSystem* child, int zOrder, int tag, const std::string& name,
                             bool setTag);
    // The system, or null after the assertions for a null child or one of another type.
    ParticleSystem* particleChild(Node* child, const char* nullMessage);
    // Position in the child list a child of local Z order z would take: before the first child
    // of a greater Z order.
    int searchNewPositionInChildrenForZ(int z) const;
    // Atlas index of each child = the capacities of the children before it.
    void updateAllAtlasIndexes();
    // The same from the child at `position` on, the ones before it keeping theirs (all of them
    // when an index was set from outside since).
    void updateAtlasIndexesFrom(ssize_t position);
    // insertChild's work; the children from `position` on are numbered again.
    void insertRun(ParticleSystem* system, int index, ssize_t position);
    // Empties the child's run in place and records it among the runs to close; false, and
    // nothing changes, when the run does not lie within the quads in use.
    bool leaveRunGap(int atlasIndex, int capacity);

    TextureAtlas* _textureAtlas;
    BlendFunc _blendFunc;
    BatchCommand _batchCommand;

private:
    void closeQuadGapsOf(TextureAtlas* atlas) override;
    void closeRunGapsNow();

    // The runs (first quad, count) removed children left, in the numbering with them open.
    std::vector<std::pair<ssize_t, ssize_t>> _runGaps;
    bool _renumberAll = false;
    // Whether the children are known to stand in ascending local Z order, as the batch puts
    // them: a child whose Z order was set past the batch (Node::setLocalZOrder calls the
    // batch's reorderChild with the new order already set, which changes nothing) may leave
    // them out of order, and the search for a position then walks the list as before.
    mutable bool _sortedByZ = true;
};

} // namespace lyra
