// Collects the render commands that nodes queue while a frame is visited, orders them and
// draws them once per frame.
//
// A RenderQueue keeps three lists by the sign of each command's global order: negative,
// zero and positive, read in that order. The renderer keeps a growing list of queues (entry
// 0 is the main queue; group commands get further ones, never removed) and a stack of queue
// ids whose top is the queue that addCommand fills. `render` sorts every queue, walks the
// main queue (entering group queues where their commands stand) and then empties them all.
// The renderer never owns a command.
//
// Consecutive quad commands are not drawn one by one: their quads are copied into one
// client-side batch of 10,922 quads inside the renderer, moved to world space on the CPU,
// uploaded once and drawn with one glDrawElements per run of equal material ids. Every
// other kind of command first flushes the pending quads, so the visual order of all
// commands is kept.
//
// The director creates the one renderer of the run, calls initGLView once a GL view exists
// (that is when the GL buffers are made) and render once per frame; without a GL view
// render draws nothing and still empties the queues. Main (GL) thread only.
#pragma once

#include "base/Types.h"
#include "math/Geometry.h"
#include "math/Mat4.h"
#include "renderer/GLExtensions.h"
#include "renderer/QuadLayout.h"

#include <GLES2/gl2.h>

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace lyra {

class Ref;
class RenderCommand;
class GroupCommandManager;
class MeshCommand;
class QuadCommand;

class RenderQueue
{
public:
    // Joins the list chosen by the sign of the command's global order. Returns the entry's
    // place: it names that entry until the queue is cleared, whatever sorting does.
    uint32_t push_back(RenderCommand* command);
    ssize_t size() const;
    // Negative and positive lists by ascending global order; the zero list stays in the
    // order of arrival.
    void sort();
    // The command at that position in the logical order, null for an entry killed since;
    // past the end: "invalid index" and null.
    RenderCommand* operator[](ssize_t index) const;
    void clear();
    // The entry at that place names no command from now on (its position stays, empty).
    void kill(uint32_t place);
    // Every entry killed; places stay valid until clear.
    void killAll();
    // Every entry of the command killed, searching the whole queue.
    void forget(RenderCommand* command);

protected:
    // Orders are copied in when queued, so sorting reads no command (one may be gone).
    struct Ordered
    {
        float order;
        uint32_t place;
    };

    // By place, in the order of arrival.
    std::vector<RenderCommand*> _commands;
    std::vector<Ordered> _queueNegZ;
    std::vector<uint32_t> _queue0;
    std::vector<Ordered> _queuePosZ;
};

class Renderer
{
public:
    // Batched quads: the index count of the batch must fit in 65,535, hence not 10,923.
    static constexpr int VBO_SIZE = 10922;
    static constexpr int INDEX_VBO_SIZE = VBO_SIZE * kIndicesPerQuad;
    static constexpr int BATCH_QUADCOMMAND_RESEVER_SIZE = 64;

    Renderer();
    ~Renderer();

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // The GL view exists: fills the index array, makes the GL buffers; from now on render
    // draws. Only the first call does anything.
    void initGLView();

    // Into the queue on top of the group stack.
    void addCommand(RenderCommand* command);
    // Refused while rendering ("Cannot add command while rendering"), for a queue id that
    // does not exist ("Invalid render queue") and for a command without a type ("Invalid
    // Command Type").
    void addCommand(RenderCommand* command, int renderQueue);

    // Both refused while rendering ("Cannot change render queue while rendering"). The main
    // queue is never popped.
    void pushGroup(int renderQueueID);
    void popGroup();

    // A new empty queue; its index.
    int createRenderQueue();
    // Empties that queue, for a group that lets its queue go. Not while rendering: the walk
    // may be inside it, and the render empties every queue when it ends.
    void clearRenderQueue(int renderQueue);

    // Draws the frame's commands, then empties every queue and lets go of the objects kept
    // for it. Without a GL view nothing runs: custom commands with a `dropped` function are
    // told so once the queues are empty (as they are when the renderer is destroyed).
    void render();
    // Retains the object until the end of the next render: for owners of queued commands
    // (their commands are members) that a release before the render would otherwise free.
    // Frames skipped without a render keep it longer.
    void keepUntilRendered(Ref* object);
    // keepUntilRendered only while some queue holds a command waiting for the next render (a
    // visit outside the frame, or the frame's visit under way, may have queued the object's):
    // with nothing queued the object may go at once.
    void keepWhileQueued(Ref* object);
    // Whether some queue holds a command waiting for the next render.
    bool hasQueuedCommands() const;
    // std::free of a block that a queued command may point into (an owner's quad array,
    // replaced by a larger one or let go): after the next render while commands wait for it,
    // at once otherwise. Null does nothing.
    void freeAfterQueuedCommands(void* block);
    // Empties every queue and the batch.
    void clean();

    // From a command's destructor: empties its places in the queues of the renderer that took
    // it during its queueing period, if that renderer still lives and has not rendered since,
    // and forgets it in the batch under way. The command keeps the chain of its places, so
    // the cost does not grow with the queues (a command queued in several renderers at once
    // is looked for through their queues).
    static void forgetDestroyedCommand(RenderCommand* command);
    // Whether some live renderer still holds the command for its next render (an entry
    // killed by a group letting its queue go counts until that render).
    static bool isQueued(const RenderCommand* command);

    // Whether a node of that size under that transform can show in the window.
    bool checkVisibility(const Mat4& transform, const Size& size);

    // Draw calls and vertices (indices drawn) of the last rendered frame, for the
    // statistics display; atlases and mesh commands add theirs while they draw.
    int getDrawnBatches() const { return _drawnBatches; }
    int getDrawnVertices() const { return _drawnVertices; }
    void addDrawnBatches(int number) { _drawnBatches += number; }
    void addDrawnVertices(int number) { _drawnVertices += number; }

    GroupCommandManager* getGroupCommandManager() const { return _groupCommandManager; }
    bool isRendering() const { return _isRendering; }
    bool isGLViewAssigned() const { return _glViewAssigned; }
    // The number of render queues, the main one included.
    int getRenderQueueCount() const { return static_cast<int>(_renderGroups.size()); }

protected:
    // A run of quads in the batch array and the command they came from. A command larger
    // than the batch is drawn in several runs, so each run keeps its own count.
    struct BatchedQuads
    {
        // Null once the command is destroyed (by code a material ran): its quads are skipped.
        QuadCommand* command;
        uint32_t materialID;
        int quadCount;
        // Every corner of these quads is opaque white.
        bool white;
    };

    void setupIndices();
    void setupBuffer();
    void makeBuffersInCurrentContext();
    void setupVBOAndVAO();
    void deleteBuffers();
    void forgetBuffers();
    void mapBuffers();

    // A place of a command in this renderer's queues, chained to its earlier place in the
    // same period (1-based index into _places, 0: none).
    struct Place
    {
        uint32_t queue;
        uint32_t place;
        uint32_t previous;
    };

    // The stamp for a command queued now, given the one it had.
    uint64_t stampFor(uint64_t previous) const;
    // Kills every place of the chain that ends at `last` and forgets the command in the batch.
    void forgetPlaces(RenderCommand* command, uint32_t last);
    void forgetInBatch(RenderCommand* command);
    // Empties every queue and tells the custom commands that never ran.
    void dropQueued();

    void visitRenderQueue(int queueID);
    void processQuadCommand(QuadCommand* command);
    void processMeshCommand(MeshCommand* command);
    // Draws the batched quads, forgets the last material and unbinds a bound mesh command.
    void flush();
    void drawBatchedQuads();
    void drawPendingRun(int pending, int start);
    // Whether the batched entry at index begins a new run of one material.
    bool startsRun(size_t index) const;
    // Leaves each batched entry's white flag true only when its whole run is white.
    void markWhiteRuns();

    std::vector<int> _commandGroupStack;
    std::vector<RenderQueue> _renderGroups;

    uint32_t _lastMaterialID = 0;
    // The program that stood in for the last material's own (white runs), or null when the
    // material's program state was applied. Compared only.
    const GLProgram* _lastStandInProgram = nullptr;
    MeshCommand* _lastBatchedMeshCommand = nullptr;
    std::vector<BatchedQuads> _batchedQuadCommands;

    V3F_C4B_T2F_Quad _quads[VBO_SIZE];
    GLushort _indices[INDEX_VBO_SIZE];
    GLuint _quadVAO = 0;
    GLuint _buffersVBO[2] = {0, 0};
    int _numQuads = 0;

    bool _glViewAssigned = false;
    // The context the buffers and the vertex array were made in.
    glext::NamesContext _bufferContext;

    std::vector<Place> _places;
    std::vector<Ref*> _keptUntilRendered;
    std::vector<void*> _freedAfterRender;
    // Stamped on each command queued; renewed (unique across renderers) by every clean, so
    // a command whose stamp is current may still sit in a queue.
    uint64_t _queueingPeriod = 0;
    int _drawnBatches = 0;
    int _drawnVertices = 0;
    bool _isRendering = false;

    GroupCommandManager* _groupCommandManager = nullptr;
    // Per queue: whether a walk over it is running (a group may not re-enter its own queue).
    std::vector<bool> _visitingQueues;
};

} // namespace lyra
