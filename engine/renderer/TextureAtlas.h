// One texture plus a growable array of quads that all sample it, with a matching static
// index buffer and GL buffers, so that many sprites, glyphs or particles draw in one call.
//
// Owners (sprite batches, atlas labels, particle batches) keep their quads here in local
// space and edit them in place; every edit only touches the client array and marks the
// atlas dirty, and the vertex buffer is refilled from the array at the next draw. The atlas
// owns both arrays and its GL objects and retains its texture. The caller of a draw has
// already made its program current with its uniforms and blend function (a BatchCommand
// does that). Main (GL) thread only.
//
// An owner may empty quads in place and close the gaps later in one pass (a sprite batch
// whose sprites leave one by one): until it has, the atlas asks it to close them before
// anything reads, draws or changes the quads, so that whoever holds the atlas sees it as if
// each quad had gone at once.
#pragma once

#include "base/Ref.h"
#include "base/Types.h"
#include "renderer/GLExtensions.h"

#include <GLES2/gl2.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace lyra {

class Texture2D;
class TextureAtlas;

// What an owner that leaves gaps in an atlas is asked for.
class QuadGapsOwner
{
public:
    // Closes every gap the owner left in `atlas`, which no longer asks it (until its next gap).
    virtual void closeQuadGapsOf(TextureAtlas* atlas) = 0;

protected:
    ~QuadGapsOwner() = default;
};

class TextureAtlas : public Ref
{
public:
    // Autoreleased; null on failure.
    static TextureAtlas* createWithTexture(Texture2D* texture, ssize_t capacity);

    TextureAtlas();
    ~TextureAtlas() override;

    // The most quads an atlas holds: 16,777,216 (1.5 GiB of quads), as many as the largest
    // tile layer a map may have (TMXLayerInfo::kMaxCells) has cells, and few enough that every
    // byte size and index count stays within an int.
    static constexpr ssize_t kMaxCapacity = ssize_t(1) << 24;

    // Empty arrays for `capacity` quads, the indices filled in and the GL buffers made.
    // False (nothing kept) for a negative capacity ("Capacity must be >= 0"), for one above
    // kMaxCapacity, or when the arrays cannot be allocated.
    bool initWithTexture(Texture2D* texture, ssize_t capacity);

    // "<TextureAtlas | totalQuads = %d>".
    virtual std::string getDescription() const;

    ssize_t getTotalQuads() const
    {
        closeQuadGaps();
        return _totalQuads;
    }
    ssize_t getCapacity() const { return _capacity; }
    Texture2D* getTexture() const { return _texture; }
    // Retains the new texture and releases the old.
    void setTexture(Texture2D* texture);

    // The quad array for direct writing; marks the atlas dirty.
    V3F_C4B_T2F_Quad* getQuads();

    // Whether the vertex buffer is refilled before the next draw. Owners that write into
    // getQuads() long after taking the array set it again.
    bool isDirty() const { return _dirty; }
    void setDirty(bool dirty) { _dirty = dirty; }

    // Overwrites slot `index` (0 <= index < capacity, else "updateQuadWithTexture: Invalid
    // index" and nothing changes); the total grows to cover it.
    void updateQuad(V3F_C4B_T2F_Quad* quad, ssize_t index);
    // Shifts the quads from `index` up one slot and stores the quad there. An index outside
    // the capacity ("insertQuadWithTexture: Invalid index") or a full atlas ("invalid
    // totalQuads") changes nothing.
    void insertQuad(V3F_C4B_T2F_Quad* quad, ssize_t index);

    // Index outside the used quads: "removeQuadAtIndex: Invalid index", nothing removed.
    void removeQuadAtIndex(ssize_t index);
    // A negative index or amount, or a range past the used quads: "removeQuadAtIndex: index
    // + amount out of bounds", nothing removed.
    void removeQuadsAtIndex(ssize_t index, ssize_t amount);
    // The total becomes 0; the array and the dirty flag stay.
    void removeAllQuads();

    // Grows or shrinks the arrays, keeping the first quads and zeroing added slots. False
    // for a negative capacity ("capacity >= 0", nothing changes), for one above kMaxCapacity
    // (nothing changes) or when allocation fails (the atlas is then empty, capacity 0).
    // While commands wait for the next render, a quad array let go of (here, by a new init or
    // by the destructor) stays until that render: a queued quad command may point into it.
    bool resizeCapacity(ssize_t newCapacity);

    // Counts `amount` more quads in use; the caller fills them ("amount >= 0" for a negative
    // amount, which changes nothing). The total never passes the capacity.
    void increaseTotalQuadsWith(ssize_t amount);
    // Moves the block [oldIndex, oldIndex + amount) to start at newIndex, shifting the quads
    // between; no quad is lost or duplicated. Out-of-range values ("values must be >= 0",
    // "insertQuadFromIndex:atIndex: Invalid index") change nothing.
    void moveQuadsFromIndex(ssize_t oldIndex, ssize_t amount, ssize_t newIndex);
    // Moves the quads from `index` to the end of the used quads so that they start at
    // `newIndex`. Neither the total nor the dirty flag changes. Out-of-range values ("values
    // must be >= 0", "moveQuadsFromIndex move is out of bounds") change nothing.
    void moveQuadsFromIndex(ssize_t index, ssize_t newIndex);
    // Zeroes `amount` slots from `index` ("values must be >= 0" for negative values); slots
    // at or past the capacity are never written.
    void fillWithEmptyQuadsFromIndex(ssize_t index, ssize_t amount);

    // Empties used quad `index` in place for `owner`, who is then asked to close its gaps
    // before the next use of the atlas (another owner's gaps are closed first). False, and
    // nothing changes, for an index outside the used quads.
    bool leaveQuadGap(ssize_t index, QuadGapsOwner* owner);
    // Asked no more by `owner` (it closed its gaps itself, or dies); another owner stays.
    void forgetQuadGaps(const QuadGapsOwner* owner)
    {
        if (_gapsOwner == owner) {
            _gapsOwner = nullptr;
        }
    }

    // Draws every used quad.
    void drawQuads();
    // Draws `numberOfQuads` quads from `start` ("numberOfQuads and start must be >= 0" for
    // negative values, which draw nothing). The range is cut at the capacity.
    void drawNumberOfQuads(ssize_t numberOfQuads, ssize_t start = 0);

protected:
    // Logically const: what anyone reads is the atlas with the gaps closed.
    void closeQuadGaps() const
    {
        if (_gapsOwner) {
            closeQuadGapsNow();
        }
    }
    void closeQuadGapsNow() const;
    void setupIndices();
    void setupVBOandVAO();
    void mapBuffers();
    // The VAO with its buffers where shareable VAOs are supported, else the buffers alone.
    void setupBuffers();
    // Buffer and VAO names made in another context are not this one's to use or delete.
    void forgetNamesOfAnotherContext();
    void freeArrays();
    // Whether an upload of quads [begin, end) brings every quad in use into the buffer.
    bool coversUsedQuads(size_t begin, size_t end) const;

    GLushort* _indices;
    GLuint _VAOname;
    GLuint _buffersVBO[2];
    glext::NamesContext _namesContext;
    bool _dirty;
    int _totalQuads;
    int _capacity;
    Texture2D* _texture;
    V3F_C4B_T2F_Quad* _quads;
    // Not held: the owner forgets itself here when it closes its gaps or dies.
    mutable QuadGapsOwner* _gapsOwner = nullptr;
};

} // namespace lyra
