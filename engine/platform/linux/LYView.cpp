/*
 * Keeps a tree of reference-counted rectangles and paints it into the bound GL framebuffer. Adding
 * a view takes a reference that leaving gives back, while the pointer up to the parent is plain.
 * Drawing goes from parent to subviews, so later siblings cover earlier ones.
 */
#include "platform/linux/LYView.h"

#include "platform/linux/LYEAGLView.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>

namespace lyra {

LYView* LYView::create(const Rect& frame)
{
    auto* view = new LYView();
    view->_frame = frame;
    view->autorelease();
    return view;
}

LYView::~LYView()
{
    // Our subviews may outlive us (others may hold them): they must not keep our address.
    std::vector<LYView*> subviews;
    subviews.swap(_subviews);
    for (LYView* view : subviews) {
        // Cleared before the release, so that a subview that lives on cannot give back a second
        // reference through removeFromSuperview.
        view->_superview = nullptr;
        view->release();
    }
}

bool LYView::isAncestorOrSelf(const LYView* view) const
{
    for (const LYView* v = view; v; v = v->_superview) {
        if (v == this) {
            return true;
        }
    }
    return false;
}

void LYView::addSubview(LYView* view)
{
    // Adding this view or one above it would close a loop that drawing would follow for ever.
    if (view == nullptr || view->isAncestorOrSelf(this)) {
        return;
    }
    // Retained before it leaves its old parent, whose reference may be the last; the new parent
    // then owns this one. Adding it again to the same parent moves it to the top.
    view->retain();
    view->removeFromSuperview();
    view->_superview = this;
    _subviews.push_back(view);
}

void LYView::detachSubview(LYView* view)
{
    _subviews.erase(std::remove(_subviews.begin(), _subviews.end(), view), _subviews.end());
}

void LYView::removeFromSuperview()
{
    if (_superview) {
        LYView* superview = _superview;
        _superview = nullptr;
        superview->detachSubview(this);
        // Comes last because it may destroy this view.
        release();
    } else if (_deviceView) {
        LYEAGLView* device = _deviceView;
        _deviceView = nullptr;
        device->detachSubview(this);
        release();
    }
}

void LYView::fillRect(const Rect& pixels, const Color4B& colour)
{
    // Rounded outward to fill partly covered pixels: x 10.4 with width 5.2 gives 10 to 16, so w is
    // 6.
    const int x = static_cast<int>(std::floor(pixels.origin.x));
    const int y = static_cast<int>(std::floor(pixels.origin.y));
    const int w = static_cast<int>(std::ceil(pixels.origin.x + pixels.size.width)) - x;
    const int h = static_cast<int>(std::ceil(pixels.origin.y + pixels.size.height)) - y;
    if (w <= 0 || h <= 0) {
        return;
    }
    // The engine's frame resumes after us with the state it left: scissor and clear colour
    // are put back.
    GLboolean scissorOn = glIsEnabled(GL_SCISSOR_TEST);
    GLint box[4] = {0, 0, 0, 0};
    GLfloat clear[4] = {0, 0, 0, 0};
    GLboolean mask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    // glClear obeys the colour mask too.
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);

    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // A flat rectangle: the colour replaces what the frame has there.
    glClearColor(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, colour.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);

    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glScissor(box[0], box[1], box[2], box[3]);
    if (!scissorOn) {
        glDisable(GL_SCISSOR_TEST);
    }
}

void LYView::drawContents(const Rect& pixels, const Size&) const
{
    if (_backgroundColor.a > 0) {
        fillRect(pixels, _backgroundColor);
    }
}

void LYView::drawInSurface(const Vec2& origin, float scale, const Size& surface) const
{
    if (_hidden) {
        return;
    }
    const Vec2 topLeft(origin.x + _frame.origin.x, origin.y + _frame.origin.y);
    // GL counts y from the bottom: with surface height 960, scale 2, top 10 and height 20, y is
    // 960 - 30 * 2 = 900.
    const Rect pixels(topLeft.x * scale, surface.height - (topLeft.y + _frame.size.height) * scale,
                      _frame.size.width * scale, _frame.size.height * scale);
    drawContents(pixels, surface);
    // A copy: nothing here changes the tree, but the list must not be read while it could.
    const std::vector<LYView*> subviews = _subviews;
    for (const LYView* view : subviews) {
        // Subviews are placed from this view's top left but not clipped to its frame.
        view->drawInSurface(topLeft, scale, surface);
    }
}

} // namespace lyra
