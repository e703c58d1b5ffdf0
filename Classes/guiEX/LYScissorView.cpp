/*
 * Clips a layer and its children by putting two render commands around their drawing: the first
 * narrows the scissor rectangle, the second puts the earlier state back. visit queues the pair,
 * and the callbacks run later, when the renderer reaches them. What the first callback finds is
 * kept in _scissorRestore and _parentScissorRect for the second, so the two must run in that
 * order.
 */
#include "guiEX/LYScissorView.h"

#include <GLES2/gl2.h>

#include <algorithm>

#include "base/Director.h"
#include "base/RefGuard.h"
#include "platform/GLView.h"
#include "renderer/Renderer.h"

namespace lyra::extension {

LYScissorView* LYScissorView::create()
{
    auto* view = new LYScissorView();
    if (view->init()) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

LYScissorView* LYScissorView::create(const Size& viewSize)
{
    auto* view = new LYScissorView();
    if (view->initWithViewSize(viewSize)) {
        view->autorelease();
        return view;
    }
    delete view;
    return nullptr;
}

LYScissorView::~LYScissorView() = default;

bool LYScissorView::initWithViewSize(Size size)
{
    if (!Layer::init()) {
        return false;
    }
    // Follows Layer::init so that the size given here is the last one written.
    setViewSize(size);
    return true;
}

// Keeps both sizes equal. The clip is computed from _viewSize, so setContentSize alone does not
// change it.
void LYScissorView::setViewSize(const Size& size)
{
    _viewSize = size;
    setContentSize(size);
}

Rect LYScissorView::getViewRect()
{
    Vec2 origin = convertToWorldSpace(Vec2::ZERO);
    float scaleX = getScaleX();
    float scaleY = getScaleY();
    // The scale on screen is the product of the view's own scale and that of each ancestor.
    for (Node* node = getParent(); node != nullptr; node = node->getParent()) {
        scaleX *= node->getScaleX();
        scaleY *= node->getScaleY();
    }
    // A negative scale makes the view extend to the left of its origin. With width 100, scale -2
    // and origin 300, the rectangle starts at 100 and is 200 wide.
    if (scaleX < 0) {
        origin.x += _viewSize.width * scaleX;
        scaleX = -scaleX;
    }
    if (scaleY < 0) {
        origin.y += _viewSize.height * scaleY;
        scaleY = -scaleY;
    }
    return Rect(origin.x, origin.y, _viewSize.width * scaleX, _viewSize.height * scaleY);
}

void LYScissorView::beforeDraw()
{
    _beforeDrawCommand.init(_globalZOrder);
    // The rectangle is worked out when the command runs, not when it is queued.
    _beforeDrawCommand.func = [this]() { onBeforeDraw(); };
    Director::getInstance()->getRenderer()->addCommand(&_beforeDrawCommand);
}

void LYScissorView::afterDraw()
{
    _afterDrawCommand.init(_globalZOrder);
    _afterDrawCommand.func = [this]() { onAfterDraw(); };
    Director::getInstance()->getRenderer()->addCommand(&_afterDrawCommand);
}

void LYScissorView::onBeforeDraw()
{
    _scissorRestore = false;
    GLView* glview = Director::getInstance()->getOpenGLView();
    if (glview == nullptr) {
        return;
    }
    const Rect frame = getViewRect();
    // An enabled scissor belongs to an enclosing area. Each view saves that rectangle in its own
    // members, so nested views unwind from the inside out.
    if (glview->isScissorEnabled()) {
        _scissorRestore = true;
        _parentScissorRect = glview->getScissorRect();
        if (frame.intersectsRect(_parentScissorRect)) {
            // A frame from (50, 50) to (150, 150) inside a clip from (0, 0) to (120, 200) leaves x
            // 50 to 120 and y 50 to 150, which is 70 by 100.
            const float x = std::max(frame.origin.x, _parentScissorRect.origin.x);
            const float y = std::max(frame.origin.y, _parentScissorRect.origin.y);
            const float right = std::min(frame.origin.x + frame.size.width,
                                         _parentScissorRect.origin.x + _parentScissorRect.size.width);
            const float top = std::min(frame.origin.y + frame.size.height,
                                       _parentScissorRect.origin.y + _parentScissorRect.size.height);
            glview->setScissorInPoints(x, y, right - x, top - y);
        } else {
            // Outside the enclosing clip nothing of this view may show.
            glview->setScissorInPoints(frame.origin.x, frame.origin.y, 0, 0);
        }
    } else {
        glEnable(GL_SCISSOR_TEST);
        glview->setScissorInPoints(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
    }
}

void LYScissorView::onAfterDraw()
{
    GLView* glview = Director::getInstance()->getOpenGLView();
    if (_scissorRestore) {
        if (glview) {
            glview->setScissorInPoints(_parentScissorRect.origin.x, _parentScissorRect.origin.y,
                                       _parentScissorRect.size.width, _parentScissorRect.size.height);
        }
    } else {
        // No scissor was active before this view, so the test is switched off again for whatever
        // is drawn next.
        glDisable(GL_SCISSOR_TEST);
    }
}

void LYScissorView::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Returns before anything is queued, so the opening command is never left without its closing
    // one.
    if (!isVisible() || renderer == nullptr) {
        return;
    }
    Director* director = Director::getInstance();
    beforeDraw();
    // Has to run before the matrix is loaded, because it brings _modelViewTransform up to date.
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _modelViewTransform);

    if (_children.empty()) {
        draw(renderer, _modelViewTransform, flags);
    } else {
        // Children behind the view first, as every node draws them.
        sortAllChildren();
        // A copy that holds the children: a child's visit may remove its siblings.
        const Vector<Node*> children = _children;
        ssize_t i = 0;
        // The index carries on into the second loop. With z orders -2, -1, 0 and 3, two children
        // are visited, then the view draws itself, then the other two follow.
        for (; i < children.size() && children.at(i)->getLocalZOrder() < 0; ++i) {
            children.at(i)->visit(renderer, _modelViewTransform, flags);
        }
        draw(renderer, _modelViewTransform, flags);
        for (; i < children.size(); ++i) {
            children.at(i)->visit(renderer, _modelViewTransform, flags);
        }
    }

    // Queued after all the children, so that their commands lie between the two scissor commands.
    afterDraw();
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

} // namespace lyra::extension
