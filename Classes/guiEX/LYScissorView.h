// A layer that clips everything it and its children draw to its own rectangle on the screen,
// with the GL scissor test. Inside another scissored area it clips to the intersection of both
// rectangles (to nothing when they do not meet) and puts the outer rectangle back afterwards.
//
// The two render commands live in the view and are queued anew on every visit; the scene graph
// keeps the view alive through the frame's render pass. Main thread only.
#pragma once

#include "guiEX/ExtensionNamespace.h"

#include <cstdint>

#include "2d/Layer.h"
#include "math/Geometry.h"
#include "math/Mat4.h"
#include "renderer/CustomCommand.h"

namespace lyra {
class Renderer;

namespace extension {

class LYScissorView : public lyra::Layer
{
public:
    // A view of zero size: it clips everything until setViewSize.
    static LYScissorView* create();
    static LYScissorView* create(const Size& viewSize);

    LYScissorView() = default;
    ~LYScissorView() override;

    bool initWithViewSize(Size size);
    void setViewSize(const Size& size);
    const Size& getViewSize() const { return _viewSize; }
    // The view's rectangle in screen points; a negative scale moves its origin left or down.
    Rect getViewRect();

    void beforeDraw();
    void afterDraw();
    void onBeforeDraw();
    void onAfterDraw();

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::visit;

private:
    Size _viewSize = Size::ZERO;
    Rect _parentScissorRect = Rect::ZERO;
    bool _scissorRestore = false;
    CustomCommand _beforeDrawCommand;
    CustomCommand _afterDrawCommand;
};

} // namespace extension
} // namespace lyra

