#include "renderer/Renderer.h"

#include "base/Director.h"
#include "base/Macros.h"
#include "math/Vec4.h"
#include "renderer/CustomCommand.h"
#include "renderer/GroupCommand.h"
#include "renderer/RenderCommand.h"

#include <algorithm>
#include <cmath>

namespace lyra {

namespace {

bool compareRenderCommand(RenderCommand* a, RenderCommand* b)
{
    return a->getGlobalOrder() < b->getGlobalOrder();
}

} // namespace

void RenderQueue::push_back(RenderCommand* command)
{
    const float z = command->getGlobalOrder();
    if (z < 0) {
        _queueNegZ.push_back(command);
    } else if (z > 0) {
        _queuePosZ.push_back(command);
    } else {
        _queue0.push_back(command);
    }
}

ssize_t RenderQueue::size() const
{
    return static_cast<ssize_t>(_queueNegZ.size() + _queue0.size() + _queuePosZ.size());
}

void RenderQueue::sort()
{
    // Equal orders may come out either way, as the order of arrival only counts at zero.
    std::sort(_queueNegZ.begin(), _queueNegZ.end(), compareRenderCommand);
    std::sort(_queuePosZ.begin(), _queuePosZ.end(), compareRenderCommand);
}

RenderCommand* RenderQueue::operator[](ssize_t index) const
{
    if (index >= 0) {
        const auto i = static_cast<size_t>(index);
        if (i < _queueNegZ.size()) {
            return _queueNegZ[i];
        }
        const size_t i0 = i - _queueNegZ.size();
        if (i0 < _queue0.size()) {
            return _queue0[i0];
        }
        const size_t iPos = i0 - _queue0.size();
        if (iPos < _queuePosZ.size()) {
            return _queuePosZ[iPos];
        }
    }
    LYASSERT(false, "invalid index");
    return nullptr;
}

void RenderQueue::clear()
{
    _queueNegZ.clear();
    _queue0.clear();
    _queuePosZ.clear();
}

Renderer::Renderer()
{
    _groupCommandManager = new GroupCommandManager(this);
    _commandGroupStack.push_back(0);
    _renderGroups.emplace_back();
}

Renderer::~Renderer()
{
    _renderGroups.clear();
    _groupCommandManager->release();
}

void Renderer::initGLView()
{
    _glViewAssigned = true;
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
    _renderGroups[static_cast<size_t>(renderQueue)].push_back(command);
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

void Renderer::render()
{
    _isRendering = true;

    if (_glViewAssigned) {
        _drawnBatches = 0;
        _drawnVertices = 0;

        for (RenderQueue& queue : _renderGroups) {
            queue.sort();
        }
        _visitingQueues.assign(_renderGroups.size(), false);
        visitRenderQueue(0);
        flush();
    }
    clean();

    _isRendering = false;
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
        switch (command->getType()) {
        case RenderCommand::Type::CUSTOM_COMMAND:
            flush();
            static_cast<CustomCommand*>(command)->execute();
            break;
        case RenderCommand::Type::GROUP_COMMAND:
            flush();
            visitRenderQueue(static_cast<GroupCommand*>(command)->getRenderQueueID());
            break;
        default:
            // Kinds this renderer does not draw are skipped.
            break;
        }
    }

    _visitingQueues[slot] = false;
}

void Renderer::flush()
{
    _lastMaterialID = 0;
}

void Renderer::clean()
{
    for (RenderQueue& queue : _renderGroups) {
        queue.clear();
    }
    _lastMaterialID = 0;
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
