// Draws many sprites of one texture with a single batch command. Its children, and theirs,
// are Sprites using its texture; their quads live in one texture atlas in drawing order,
// each sprite knowing its atlas index. Every frame the batch brings the dirty quads up to
// date and queues one command for the whole atlas; its children are never visited.
//
// The batch owns its atlas; the descendants list does not retain (the children list holds
// the direct children, each child its own). Label and the tile-map layer derive from it
// and place quads themselves. Main thread only.
//
// A sprite taken out of a plain batch leaves an empty quad and an empty slot in the list
// behind, so that its removal touches none of the others; the gaps are closed in one pass
// before anything reads or relies on the indexes (a draw, an addition, the getters, and any
// use of the atlas, which asks the batch first even when held by another). Label keeps its
// own record of the indexes and closes at once; the tile-map layer leaves gaps too, closing
// its index of cells with them.
#pragma once

#include "2d/Node.h"
#include "2d/TextureProtocol.h"
#include "base/Types.h"
#include "renderer/BatchCommand.h"
#include "renderer/TextureAtlas.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace lyra {

class Sprite;
class Texture2D;

class SpriteBatchNode : public Node, public TextureProtocol, private QuadGapsOwner
{
public:
    // The quads the atlas has room for when nothing else is said (and for a capacity of 0).
    static constexpr ssize_t DEFAULT_CAPACITY = 29;

    static SpriteBatchNode* createWithTexture(Texture2D* tex, ssize_t capacity = DEFAULT_CAPACITY);
    // Null when the picture does not load.
    static SpriteBatchNode* create(const std::string& fileImage, ssize_t capacity = DEFAULT_CAPACITY);

    ~SpriteBatchNode() override;

    bool initWithTexture(Texture2D* tex, ssize_t capacity);
    // False when the picture does not load: an atlas without a texture would draw nothing.
    bool initWithFile(const std::string& fileImage, ssize_t capacity);
    bool init() override;

    TextureAtlas* getTextureAtlas() const
    {
        closeQuadGaps();
        return _textureAtlas;
    }
    void setTextureAtlas(TextureAtlas* textureAtlas);
    // Every batched sprite in atlas order.
    const std::vector<Sprite*>& getDescendants() const
    {
        closeQuadGaps();
        return _descendants;
    }

    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    void increaseAtlasCapacity();
    void removeChildAtIndex(ssize_t index, bool doCleanup);
    // A batch made by new and never initialised has no atlas and takes no sprites: false, with
    // the engine's message, for such a batch.
    bool takesSprites() const;
    void appendChild(Sprite* sprite);
    void removeSpriteFromAtlas(Sprite* sprite);
    // Takes a sprite that dies or leaves for another batch off the list, with its quad;
    // whether it was listed.
    bool dropDescendant(Sprite* sprite);
    ssize_t rebuildIndexInOrder(Sprite* parent, ssize_t index);
    ssize_t highestAtlasIndexInChild(Sprite* sprite);
    ssize_t lowestAtlasIndexInChild(Sprite* sprite);
    ssize_t atlasIndexForChild(Sprite* sprite, int z);
    void reorderBatch(bool reorder) { _reorderChildDirty = reorder; }

    // For subclasses that manage quads themselves.
    void insertQuadFromSprite(Sprite* sprite, ssize_t index);
    SpriteBatchNode* addSpriteWithoutQuad(Sprite* child, int z, int aTag);

    using Node::addChild;
    void addChild(Node* child, int zOrder, int tag) override;
    void addChild(Node* child, int zOrder, const std::string& name) override;
    void removeChild(Node* child, bool cleanup) override;
    void removeAllChildrenWithCleanup(bool cleanup) override;
    void reorderChild(Node* child, int zOrder) override;
    void sortAllChildren() override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    std::string getDescription() const override;

protected:
    SpriteBatchNode();
    void removeQuadOf(Sprite* sprite);
    // Closes the gaps removals left: the quads after each move down, and every listed
    // sprite's index with them. Logically const: what anyone reads is the closed state.
    void closeQuadGaps() const
    {
        if (!_quadGaps.empty()) {
            const_cast<SpriteBatchNode*>(this)->closeQuadGapsNow();
        }
    }

    // Empties used quad `index` and counts it among the gaps to close; false (nothing changes)
    // for an index outside the used quads.
    bool leaveQuadGap(ssize_t index);
    // Called when the gaps have closed, with the indexes they had (ascending), for the
    // subclasses' own records of indexes.
    virtual void quadGapsClosed(const std::vector<ssize_t>& /*gaps*/) {}
    // A sprite's quad index as it stands, gaps open or not.
    static ssize_t atlasIndexWithGapsOpen(const Sprite* sprite);

    void updateAtlasIndex(Sprite* sprite, ssize_t* curIndex);
    void swap(ssize_t oldIndex, ssize_t newIndex);
    void updateBlendFunc();
    // The checks both addChild forms make; the sprite, or null when it cannot be batched.
    Sprite* batchableChild(Node* child);

    TextureAtlas* _textureAtlas;
    BlendFunc _blendFunc;
    BatchCommand _batchCommand;
    // In atlas order; null in a slot whose sprite left while gaps are open.
    std::vector<Sprite*> _descendants;
    // Whether a removal may leave a gap: off for the subclasses that keep indexes of their own.
    bool _leavesQuadGaps = true;
    // Whether only some quads have a listed sprite (so a sprite's place in the list is not its
    // quad index): a sprite leaving with gaps open is then dropped from the list when they
    // close, rather than searched for.
    bool _listsSomeQuads = false;

private:
    friend class Sprite;
    void closeQuadGapsNow();
    void closeQuadGapsOf(TextureAtlas* atlas) override;
    // The atlas indexes of the quads emptied by removals not yet closed, in removal order.
    std::vector<ssize_t> _quadGaps;
    // Sprites that left while gaps were open, still in the list until they close. Only
    // compared, never followed: a sprite here may be gone.
    std::unordered_set<const Sprite*> _leftWithGapsOpen;
};

} // namespace lyra
