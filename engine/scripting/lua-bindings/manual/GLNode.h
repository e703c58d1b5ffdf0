// A node whose drawing is a Lua function: each frame its render command calls the draw
// handler bound to it (ScriptHandlerMgr kind GL_NODE_DRAW) with the node's transform as a
// 16-entry table (column-major) and the visit flags. Without a handler it draws nothing.
#pragma once

#include <cstdint>

#include "2d/Node.h"
#include "math/Mat4.h"
#include "renderer/CustomCommand.h"

namespace lyra {

class GLNode : public Node
{
public:
    GLNode();
    ~GLNode() override;

    using Node::draw;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    // Calls the draw handler now. The node stays alive until the end of the frame, whatever
    // the handler does with it.
    void onDraw(const Mat4& transform, uint32_t flags);

protected:
    CustomCommand _renderCmd;
    Mat4 _drawTransform;
    uint32_t _drawFlags;
};

} // namespace lyra
