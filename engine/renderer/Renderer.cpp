#include "renderer/Renderer.h"

#include "base/Ref.h"

#include "base/Configuration.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "math/Vec4.h"
#include "renderer/BatchCommand.h"
#include "renderer/CustomCommand.h"
#include "renderer/GLExtensions.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramCache.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/GroupCommand.h"
#include "renderer/MeshCommand.h"
#include "renderer/QuadCommand.h"
#include "renderer/RenderCommand.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace lyra {

namespace {

constexpr size_t kQuadBytes = sizeof(V3F_C4B_T2F_Quad);

// Mat4::transformPoint written out where every queued quad passes four times a frame: the
// same products summed in the same order, so the results are the same to the last bit.
inline void toWorld(const Mat4& transform, Vec3* point)
{
    const float* m = transform.m;
    const float x = point->x;
    const float y = point->y;
    const float z = point->z;
    point->x = x * m[0] + y * m[4] + z * m[8] + 1.0f * m[12];
    point->y = x * m[1] + y * m[5] + z * m[9] + 1.0f * m[13];
    point->z = x * m[2] + y * m[6] + z * m[10] + 1.0f * m[14];
}

inline bool isWhite(const Color4B& color)
{
    return (color.r & color.g & color.b & color.a) == 255;
}

inline bool isWhite(const V3F_C4B_T2F_Quad& quad)
{
    return isWhite(quad.tl.colors) && isWhite(quad.bl.colors) && isWhite(quad.tr.colors) &&
           isWhite(quad.br.colors);
}

template <typename Entry>
bool compareOrder(const Entry& a, const Entry& b)
{
    return a.order < b.order;
}

// The stamp of a command that may wait in the queues of more than one renderer: looked for in
// every live one when it is destroyed. Periods never reach it.
constexpr uint64_t kQueuedInSeveral = UINT64_MAX;

uint64_t newQueueingPeriod()
{
    static uint64_t last = 0;
    return ++last;
}

std::vector<Renderer*>& liveRenderers()
{
    // Never destroyed: commands of objects that outlive static destruction still ask it.
    static auto* renderers = new std::vector<Renderer*>();
    return *renderers;
}

} // namespace

uint32_t RenderQueue::push_back(RenderCommand* command)
{
    const auto place = static_cast<uint32_t>(_commands.size());
    _commands.push_back(command);
    const float z = command->getGlobalOrder();
    if (z < 0) {
        _queueNegZ.push_back(Ordered{z, place});
    } else if (z > 0) {
        _queuePosZ.push_back(Ordered{z, place});
    } else {
        _queue0.push_back(place);
    }
    return place;
}

ssize_t RenderQueue::size() const
{
    return static_cast<ssize_t>(_queueNegZ.size() + _queue0.size() + _queuePosZ.size());
}

void RenderQueue::sort()
{
    // Equal orders may come out either way, as the order of arrival only counts at zero.
    std::sort(_queueNegZ.begin(), _queueNegZ.end(), compareOrder<Ordered>);
    std::sort(_queuePosZ.begin(), _queuePosZ.end(), compareOrder<Ordered>);
}

RenderCommand* RenderQueue::operator[](ssize_t index) const
{
    if (index >= 0) {
        const auto i = static_cast<size_t>(index);
        if (i < _queueNegZ.size()) {
            return _commands[_queueNegZ[i].place];
        }
        const size_t i0 = i - _queueNegZ.size();
        if (i0 < _queue0.size()) {
            return _commands[_queue0[i0]];
        }
        const size_t iPos = i0 - _queue0.size();
        if (iPos < _queuePosZ.size()) {
            return _commands[_queuePosZ[iPos].place];
        }
    }
    LYASSERT(false, "invalid index");
    return nullptr;
}

void RenderQueue::kill(uint32_t place)
{
    if (place < _commands.size()) {
        _commands[place] = nullptr;
    }
}

void RenderQueue::killAll()
{
    std::fill(_commands.begin(), _commands.end(), nullptr);
}

void RenderQueue::forget(RenderCommand* command)
{
    std::replace(_commands.begin(), _commands.end(), command, static_cast<RenderCommand*>(nullptr));
}

void RenderQueue::clear()
{
    _commands.clear();
    _queueNegZ.clear();
    _queue0.clear();
    _queuePosZ.clear();
}

Renderer::Renderer()
{
    _groupCommandManager = new GroupCommandManager(this);
    _commandGroupStack.push_back(0);
    _renderGroups.emplace_back();
    _batchedQuadCommands.reserve(BATCH_QUADCOMMAND_RESEVER_SIZE);
    std::fill_n(_quads, VBO_SIZE, V3F_C4B_T2F_Quad());
    std::memset(_indices, 0, sizeof(_indices));
    _queueingPeriod = newQueueingPeriod();
    liveRenderers().push_back(this);
}

Renderer::~Renderer()
{
    // First: commands whose owners the releases below free need not look for their places.
    auto& live = liveRenderers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    dropQueued();
    std::vector<Ref*> kept;
    kept.swap(_keptUntilRendered);
    for (Ref* object : kept) {
        object->release();
    }
    for (void* block : _freedAfterRender) {
        std::free(block);
    }
    _freedAfterRender.clear();
    _renderGroups.clear();
    _groupCommandManager->release();
    // In another context the same numbers name other objects (or none).
    if (_bufferContext.isCurrent()) {
        deleteBuffers();
    }
}

void Renderer::deleteBuffers()
{
    if (_buffersVBO[0] || _buffersVBO[1]) {
        glDeleteBuffers(2, _buffersVBO);
    }
    // A VAO name exists only when shareable VAOs were supported at set-up.
    if (_quadVAO) {
        glext::deleteVertexArrays(1, &_quadVAO);
        GL::bindVAO(0);
    }
    forgetBuffers();
}

void Renderer::forgetBuffers()
{
    _buffersVBO[0] = _buffersVBO[1] = 0;
    _quadVAO = 0;
}

void Renderer::initGLView()
{
    if (_glViewAssigned && _bufferContext.isCurrent()) {
        // The buffers exist already; making them again would lose the first ones.
        return;
    }
    setupIndices();
    makeBuffersInCurrentContext();
    _glViewAssigned = true;
}

void Renderer::makeBuffersInCurrentContext()
{
    // A view with a context of its own: the names belong to the old context (which may be
    // gone with its view); deleting them here would hit this context's objects.
    forgetBuffers();
    setupBuffer();
    _bufferContext.take();
}

void Renderer::setupIndices()
{
    fillQuadIndices(_indices, VBO_SIZE);
}

void Renderer::setupBuffer()
{
    if (Configuration::getInstance()->supportsShareableVAO()) {
        setupVBOAndVAO();
    } else {
        glGenBuffers(2, _buffersVBO);
        mapBuffers();
    }
}

void Renderer::setupVBOAndVAO()
{
    glext::genVertexArrays(1, &_quadVAO);
    glGenBuffers(2, _buffersVBO);
    recordQuadBuffersInVAO(_quadVAO, _buffersVBO, _quads, _indices, VBO_SIZE);
}

void Renderer::mapBuffers()
{
    fillQuadBuffers(_buffersVBO, _quads, _indices, VBO_SIZE);
}

void Renderer::addCommand(RenderCommand* command)
{
    addCommand(command, _commandGroupStack.back());
}

void Renderer::addCommand(RenderCommand* command, int renderQueue)
{
    if (_isRendering) {
        // The queues are emptied at the end of this render: the command could never draw.
        LYASSERT(false, "Cannot add command while rendering");
        return;
    }
    if (renderQueue < 0 || renderQueue >= static_cast<int>(_renderGroups.size())) {
        LYASSERT(false, "Invalid render queue");
        return;
    }
    if (command == nullptr || command->getType() == RenderCommand::Type::UNKNOWN_COMMAND) {
        LYASSERT(false, "Invalid Command Type");
        return;
    }
    const uint32_t place = _renderGroups[static_cast<size_t>(renderQueue)].push_back(command);
    const uint64_t stamp = stampFor(command->_queuedStamp);
    if (stamp == _queueingPeriod) {
        const uint32_t previous = command->_queuedStamp == _queueingPeriod ? command->_lastPlace : 0;
        _places.push_back(Place{static_cast<uint32_t>(renderQueue), place, previous});
        command->_lastPlace = static_cast<uint32_t>(_places.size());
    } else {
        command->_lastPlace = 0;
    }
    command->_queuedStamp = stamp;
}

uint64_t Renderer::stampFor(uint64_t previous) const
{
    // With one renderer alive, nothing else can still hold the command.
    const std::vector<Renderer*>& live = liveRenderers();
    if (previous == 0 || previous == _queueingPeriod || live.size() < 2) {
        return _queueingPeriod;
    }
    if (previous == kQueuedInSeveral) {
        return kQueuedInSeveral;
    }
    for (const Renderer* renderer : live) {
        if (renderer != this && renderer->_queueingPeriod == previous) {
            return kQueuedInSeveral;
        }
    }
    return _queueingPeriod;
}

void Renderer::forgetDestroyedCommand(RenderCommand* command)
{
    const uint64_t stamp = command->_queuedStamp;
    if (stamp == 0) {
        return;
    }
    if (stamp != kQueuedInSeveral) {
        for (Renderer* renderer : liveRenderers()) {
            if (renderer->_queueingPeriod == stamp) {
                renderer->forgetPlaces(command, command->_lastPlace);
                return;
            }
        }
        return;
    }
    for (Renderer* renderer : liveRenderers()) {
        for (RenderQueue& queue : renderer->_renderGroups) {
            queue.forget(command);
        }
        renderer->forgetInBatch(command);
    }
}

bool Renderer::isQueued(const RenderCommand* command)
{
    const uint64_t stamp = command ? command->_queuedStamp : 0;
    if (stamp == 0) {
        return false;
    }
    for (const Renderer* renderer : liveRenderers()) {
        if (stamp == kQueuedInSeveral || renderer->_queueingPeriod == stamp) {
            return true;
        }
    }
    return false;
}

void Renderer::forgetPlaces(RenderCommand* command, uint32_t last)
{
    for (uint32_t index = last; index != 0 && index <= _places.size();) {
        const Place& place = _places[index - 1];
        if (place.queue < _renderGroups.size()) {
            _renderGroups[place.queue].kill(place.place);
        }
        index = place.previous;
    }
    forgetInBatch(command);
}

void Renderer::forgetInBatch(RenderCommand* command)
{
    if (_lastBatchedMeshCommand == command) {
        _lastBatchedMeshCommand = nullptr;
    }
    // Only code run while the batch is drawn (a uniform callback of a material) can get here
    // with quads waiting.
    for (BatchedQuads& batched : _batchedQuadCommands) {
        if (batched.command == command) {
            batched.command = nullptr;
        }
    }
}

void Renderer::dropQueued()
{
    // Taken out first: a told owner may queue, destroy commands or release objects.
    std::vector<std::function<void()>> told;
    for (RenderQueue& queue : _renderGroups) {
        const ssize_t size = queue.size();
        for (ssize_t index = 0; index < size; ++index) {
            RenderCommand* command = queue[index];
            if (command && command->getType() == RenderCommand::Type::CUSTOM_COMMAND) {
                auto* custom = static_cast<CustomCommand*>(command);
                if (custom->dropped) {
                    told.push_back(custom->dropped);
                }
            }
        }
    }
    clean();
    for (const std::function<void()>& tell : told) {
        tell();
    }
}

void Renderer::pushGroup(int renderQueueID)
{
    if (_isRendering) {
        LYASSERT(false, "Cannot change render queue while rendering");
        return;
    }
    _commandGroupStack.push_back(renderQueueID);
}

void Renderer::popGroup()
{
    if (_isRendering) {
        LYASSERT(false, "Cannot change render queue while rendering");
        return;
    }
    // The main queue stays at the bottom: addCommand always has a queue to fill.
    if (_commandGroupStack.size() > 1) {
        _commandGroupStack.pop_back();
    }
}

int Renderer::createRenderQueue()
{
    _renderGroups.emplace_back();
    return static_cast<int>(_renderGroups.size()) - 1;
}

void Renderer::clearRenderQueue(int renderQueue)
{
    if (_isRendering || renderQueue <= 0 || renderQueue >= static_cast<int>(_renderGroups.size())) {
        return;
    }
    // Killed, not cleared: the places of commands still chained to them stay theirs.
    _renderGroups[static_cast<size_t>(renderQueue)].killAll();
}

void Renderer::render()
{
    _isRendering = true;

    if (_glViewAssigned) {
        if (!_bufferContext.isCurrent()) {
            makeBuffersInCurrentContext();
        }
        _drawnBatches = 0;
        _drawnVertices = 0;

        for (RenderQueue& queue : _renderGroups) {
            queue.sort();
        }
        _visitingQueues.assign(_renderGroups.size(), false);
        visitRenderQueue(0);
        flush();
    }
    // Taken out first: a release may delete an owner whose destructor queues or keeps again,
    // and so may a custom command told it was dropped.
    std::vector<Ref*> kept;
    kept.swap(_keptUntilRendered);
    std::vector<void*> freed;
    freed.swap(_freedAfterRender);
    if (_glViewAssigned) {
        clean();
        _isRendering = false;
    } else {
        _isRendering = false;
        dropQueued();
    }
    for (void* block : freed) {
        std::free(block);
    }
    for (Ref* object : kept) {
        object->release();
    }
}

void Renderer::keepUntilRendered(Ref* object)
{
    if (object) {
        object->retain();
        _keptUntilRendered.push_back(object);
    }
}

void Renderer::keepWhileQueued(Ref* object)
{
    if (hasQueuedCommands()) {
        keepUntilRendered(object);
    }
}

bool Renderer::hasQueuedCommands() const
{
    for (const RenderQueue& queue : _renderGroups) {
        if (queue.size() > 0) {
            return true;
        }
    }
    return false;
}

void Renderer::freeAfterQueuedCommands(void* block)
{
    if (!block) {
        return;
    }
    if (hasQueuedCommands()) {
        _freedAfterRender.push_back(block);
    } else {
        std::free(block);
    }
}

void Renderer::visitRenderQueue(int queueID)
{
    if (queueID < 0 || queueID >= static_cast<int>(_renderGroups.size())) {
        return;
    }
    const auto slot = static_cast<size_t>(queueID);
    // A group standing for a queue already being drawn would draw it forever.
    if (slot < _visitingQueues.size() && _visitingQueues[slot]) {
        return;
    }
    if (slot >= _visitingQueues.size()) {
        _visitingQueues.resize(slot + 1, false);
    }
    _visitingQueues[slot] = true;

    const ssize_t size = _renderGroups[slot].size();
    for (ssize_t index = 0; index < size; ++index) {
        RenderCommand* command = _renderGroups[slot][index];
        if (!command) {
            // Destroyed by code an earlier command ran.
            continue;
        }
        switch (command->getType()) {
        case RenderCommand::Type::QUAD_COMMAND:
            processQuadCommand(static_cast<QuadCommand*>(command));
            break;
        case RenderCommand::Type::CUSTOM_COMMAND:
            flush();
            static_cast<CustomCommand*>(command)->execute();
            break;
        case RenderCommand::Type::BATCH_COMMAND:
            flush();
            static_cast<BatchCommand*>(command)->execute();
            break;
        case RenderCommand::Type::GROUP_COMMAND:
            flush();
            visitRenderQueue(static_cast<GroupCommand*>(command)->getRenderQueueID());
            break;
        case RenderCommand::Type::MESH_COMMAND:
            processMeshCommand(static_cast<MeshCommand*>(command));
            break;
        default:
            // Kinds this renderer does not draw are skipped.
            break;
        }
    }

    _visitingQueues[slot] = false;
}

void Renderer::processQuadCommand(QuadCommand* command)
{
    if (_lastBatchedMeshCommand) {
        _lastBatchedMeshCommand->postBatchDraw();
        _lastBatchedMeshCommand = nullptr;
    }

    const int count = command->getQuadCount();
    const V3F_C4B_T2F_Quad* source = command->getQuads();
    // A command without quads (or without a program state, which init leaves at 0 quads)
    // adds nothing to draw; batching it would only bind its material and split the run of
    // its neighbours.
    if (count <= 0 || !source) {
        return;
    }
    if (_numQuads + count > VBO_SIZE) {
        // An invariant of the engine's own calls (no script passes this value): reported only.
        LYASSERT(count <= VBO_SIZE,
                 "VBO is not big enough for quad data, please break the quad data down or use "
                 "customized render command");
        drawBatchedQuads();
    }

    // A command larger than the batch goes through it in full batches, so nothing is ever
    // copied past the array and every quad still draws.
    const Mat4& modelView = command->getModelView();
    int copied = 0;
    while (copied < count) {
        if (_numQuads == VBO_SIZE) {
            drawBatchedQuads();
        }
        const int run = std::min(count - copied, VBO_SIZE - _numQuads);
        V3F_C4B_T2F_Quad* target = &_quads[_numQuads];
        std::memcpy(target, source + copied, kQuadBytes * static_cast<size_t>(run));
        // Into world space here, so that runs from different nodes share one draw.
        bool white = true;
        for (int i = 0; i < run; ++i) {
            V3F_C4B_T2F_Quad& quad = target[i];
            toWorld(modelView, &quad.tl.vertices);
            toWorld(modelView, &quad.bl.vertices);
            toWorld(modelView, &quad.tr.vertices);
            toWorld(modelView, &quad.br.vertices);
            white = white && isWhite(quad);
        }
        _batchedQuadCommands.push_back(BatchedQuads{command, command->getMaterialID(), run, white});
        _numQuads += run;
        copied += run;
    }
}

void Renderer::processMeshCommand(MeshCommand* command)
{
    // Quads queued before the mesh draw before it.
    drawBatchedQuads();
    _lastMaterialID = 0;

    // Material 0 was never computed and shares nothing: its buffers must be bound.
    const bool sameMaterial = _lastBatchedMeshCommand && command->getMaterialID() != 0 &&
                              _lastBatchedMeshCommand->getMaterialID() == command->getMaterialID();
    if (sameMaterial) {
        command->batchDraw();
        return;
    }
    if (_lastBatchedMeshCommand) {
        _lastBatchedMeshCommand->postBatchDraw();
    }
    command->preBatchDraw();
    command->batchDraw();
    _lastBatchedMeshCommand = command;
}

void Renderer::flush()
{
    drawBatchedQuads();
    _lastMaterialID = 0;
    if (_lastBatchedMeshCommand) {
        _lastBatchedMeshCommand->postBatchDraw();
        _lastBatchedMeshCommand = nullptr;
    }
}

void Renderer::drawBatchedQuads()
{
    if (_numQuads <= 0 || _batchedQuadCommands.empty()) {
        return;
    }

    const size_t bytes = kQuadBytes * static_cast<size_t>(_numQuads);
    // A renderer set up while VAOs were unavailable has none and keeps the plain path.
    const bool useVAO = _quadVAO != 0 && Configuration::getInstance()->supportsShareableVAO();
    if (useVAO) {
        glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        orphanAndWriteQuads(bytes, _quads, bytes);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        GL::bindVAO(_quadVAO);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, _buffersVBO[0]);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes), _quads, GL_DYNAMIC_DRAW);
        GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POS_COLOR_TEX);
        setQuadAttribPointers();
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, _buffersVBO[1]);
    }

    markWhiteRuns();
    // Without a cache no program can be its sprite program: nothing to stand in for.
    GLProgramCache* programs = GLProgramCache::peekInstance();
    int pending = 0;
    int start = 0;
    GLProgram* standIn = nullptr;
    for (size_t i = 0; i < _batchedQuadCommands.size(); ++i) {
        const BatchedQuads& batched = _batchedQuadCommands[i];
        if (!batched.command) {
            // Its material (program state) may be gone with it: its quads are left out.
            if (pending > 0) {
                drawPendingRun(pending, start);
                start += pending;
                pending = 0;
            }
            start += batched.quadCount;
            continue;
        }
        const uint32_t materialID = batched.materialID;
        if (startsRun(i)) {
            // A run whose every corner is white draws alike with the texel alone: the sprite
            // program would multiply each texel by one.
            standIn = nullptr;
            GLProgramState* state = batched.command->getGLProgramState();
            if (batched.white && materialID != 0 && state && programs) {
                standIn = programs->getProgramForWhiteQuads(state->getGLProgram());
            }
        }
        if (materialID != _lastMaterialID || materialID == 0 || standIn != _lastStandInProgram) {
            if (pending > 0) {
                drawPendingRun(pending, start);
                start += pending;
                pending = 0;
            }
            if (standIn) {
                batched.command->useMaterial(standIn);
            } else {
                batched.command->useMaterial();
            }
            _lastMaterialID = materialID;
            _lastStandInProgram = standIn;
        }
        pending += batched.quadCount;
    }
    if (pending > 0) {
        drawPendingRun(pending, start);
    }

    if (useVAO) {
        GL::bindVAO(0);
    } else {
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }

    _batchedQuadCommands.clear();
    _numQuads = 0;
}

bool Renderer::startsRun(size_t index) const
{
    if (index == 0) {
        return true;
    }
    const uint32_t materialID = _batchedQuadCommands[index].materialID;
    return materialID == 0 || materialID != _batchedQuadCommands[index - 1].materialID;
}

void Renderer::markWhiteRuns()
{
    // A run is white only when all of it is, so that it stays one draw.
    const size_t count = _batchedQuadCommands.size();
    size_t first = 0;
    while (first < count) {
        size_t end = first + 1;
        bool white = _batchedQuadCommands[first].white;
        while (end < count && !startsRun(end)) {
            white = white && _batchedQuadCommands[end].white;
            ++end;
        }
        for (size_t i = first; i < end; ++i) {
            _batchedQuadCommands[i].white = white;
        }
        first = end;
    }
}

void Renderer::drawPendingRun(int pending, int start)
{
    const int indexCount = pending * kIndicesPerQuad;
    glDrawElements(
        GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT,
        reinterpret_cast<const GLvoid*>(static_cast<uintptr_t>(start) * kIndicesPerQuad * sizeof(GLushort)));
    _drawnBatches += 1;
    _drawnVertices += indexCount;
}

void Renderer::clean()
{
    for (RenderQueue& queue : _renderGroups) {
        queue.clear();
    }
    _batchedQuadCommands.clear();
    _numQuads = 0;
    _lastMaterialID = 0;
    _lastStandInProgram = nullptr;
    _lastBatchedMeshCommand = nullptr;
    _places.clear();
    _queueingPeriod = newQueueingPeriod();
}

bool Renderer::checkVisibility(const Mat4& transform, const Size& size)
{
    Director* director = Director::getInstance();
    const Size screenHalf = director ? director->getWinSize() * 0.5f : Size::ZERO;

    const float hSizeX = size.width / 2;
    const float hSizeY = size.height / 2;

    Vec4 v4world;
    const Vec4 v4local(hSizeX, hSizeY, 0, 1);
    transform.transformVector(v4local, &v4world);

    // The centre of the node relative to the centre of the window.
    v4world.x -= screenHalf.width;
    v4world.y -= screenHalf.height;

    // Half extents of the transformed node, whatever its rotation.
    const float wshw = std::max(std::fabs(hSizeX * transform.m[0] + hSizeY * transform.m[4]),
                                std::fabs(hSizeX * transform.m[0] - hSizeY * transform.m[4]));
    const float wshh = std::max(std::fabs(hSizeX * transform.m[1] + hSizeY * transform.m[5]),
                                std::fabs(hSizeX * transform.m[1] - hSizeY * transform.m[5]));

    return std::fabs(v4world.x) - wshw < screenHalf.width && std::fabs(v4world.y) - wshh < screenHalf.height;
}

} // namespace lyra
