/*
 * Arranges child widgets through a layout manager, draws an optional background image and colour
 * behind them, clips them by stencil or scissor, and moves keyboard-style focus among them.
 * Changes only set dirty flags; visit then adapts the renderers, runs the layout and queues
 * drawing. Clipping works through render commands whose callbacks run later, so their GL state is
 * saved and restored in fields and nested layers are counted in one static. Focus moves recurse
 * between layouts through findNextFocusedWidget, with a flag telling a layout that it is being
 * entered.
 */
#include "ui/UILayout.h"

#include <cfloat>
#include <cmath>

#include "2d/drawing/DrawNode.h"
#include "2d/drawing/DrawPrimitives.h"
#include "2d/LayerColor.h"
#include "2d/LayerGradient.h"
#include "2d/sprites/Sprite.h"
#include "base/Director.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "platform/GLView.h"
#include "renderer/Renderer.h"
#include "ui/UILayoutManager.h"
#include "ui/UIScrollView.h"
#include "extensions/Scale9Sprite.h"

namespace lyra::ui {

// Index of the innermost stencil layer being drawn, shared by all layouts; -1 means none. It
// changes only in the render callbacks, so it follows drawing order: an outer layout gets layer 0
// and one nested in it layer 1.
int Layout::s_layer = -1;
ObjectFactory::TInfo Layout::__Type("Layout", &Layout::createInstance);

namespace layout_detail {

// The image lies above the colour, and both are negative so that they draw before the layout's own
// draw and its ordinary children.
constexpr int kBackGroundImageZOrder = -1;
constexpr int kBackGroundColorZOrder = -2;

// Takes a protected child out and forgets the caller's pointer before the removal, whose
// destructor may reach back into the layout.
template <class T> void dropRenderer(Layout* layout, T*& renderer, void (Layout::*remove)(Node*, bool))
{
    // The pointer is copied and cleared first, so a second call, or one made from inside the
    // removal, finds null and does nothing.
    T* node = renderer;
    renderer = nullptr;
    if (node) {
        (layout->*remove)(node, true);
    }
}

} // namespace layout_detail

// The saved stencil values start at GL's own defaults, and the real ones are read before each use.
// The five command callbacks are bound once, here, and capture this, so the layout must outlive
// any queued command.
Layout::Layout()
    : _clippingEnabled(false), _backGroundScale9Enabled(false), _backGroundImage(nullptr),
      _backGroundImageCapInsets(Rect::ZERO), _colorType(BackGroundColorType::NONE),
      _bgImageTexType(TextureResType::LOCAL), _colorRender(nullptr), _gradientRender(nullptr),
      _color(Color3B::WHITE), _startColor(Color3B::WHITE), _endColor(Color3B::WHITE), _alongVector(Vec2(0.0f, -1.0f)),
      _opacity(255), _backGroundImageTextureSize(Size::ZERO), _layoutType(Type::ABSOLUTE),
      _clippingType(ClippingType::STENCIL), _clippingStencil(nullptr), _clippingRect(Rect::ZERO),
      _clippingParent(nullptr), _doLayoutDirty(true), _clippingRectDirty(true), _currentStencilEnabled(GL_FALSE),
      _currentStencilWriteMask(~0u), _currentStencilFunc(GL_ALWAYS), _currentStencilRef(0),
      _currentStencilValueMask(~0u), _currentStencilFail(GL_KEEP), _currentStencilPassDepthFail(GL_KEEP),
      _currentStencilPassDepthPass(GL_KEEP), _currentDepthWriteMask(GL_TRUE),
      _currentColorWriteMask{GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE}, _scissorOldState(GL_FALSE),
      _clippingOldRect(Rect::ZERO), _backGroundImageColor(Color3B::WHITE), _backGroundImageOpacity(255),
      _mask_layer_le(0), _loopFocus(false), _passFocusToChild(true), _isFocusPassing(false)
{
    _beforeVisitCmdStencil.func = [this]() { onBeforeVisitStencil(); };
    _afterDrawStencilCmd.func = [this]() { onAfterDrawStencil(); };
    _afterVisitCmdStencil.func = [this]() { onAfterVisitStencil(); };
    _beforeVisitCmdScissor.func = [this]() { onBeforeVisitScissor(); };
    _afterVisitCmdScissor.func = [this]() { onAfterVisitScissor(); };
}

// Gives back the reference taken in setClippingEnabled. The stencil is not in a child list, so no
// child cleanup releases it.
Layout::~Layout()
{
    DrawNode* stencil = _clippingStencil;
    _clippingStencil = nullptr;
    if (stencil) {
        stencil->release();
    }
}

Layout* Layout::create()
{
    auto* layout = new Layout();
    if (layout->init()) {
        layout->autorelease();
        return layout;
    }
    delete layout;
    return nullptr;
}

Ref* Layout::createInstance()
{
    return Layout::create();
}

// A layout keeps the size it is given, starts at zero size and has its anchor at the lower left
// corner. A subclass that wants a size must set it after this call. The default focus choice is
// the nearest child, and findProperSearchingFunctor may replace it later.
bool Layout::init()
{
    if (!Widget::init()) {
        return false;
    }
    ignoreContentAdaptWithSize(false);
    setContentSize(Size::ZERO);
    setAnchorPoint(Vec2::ZERO);
    onPassFocusToChild = [this](FocusDirection direction, Widget* base) {
        return findNearestChildWidgetIndex(direction, base);
    };
    return true;
}

std::string Layout::getDescription() const
{
    return "Layout";
}

void Layout::onEnter()
{
    RefGuard keep(this);
    // Entering runs other code, which may take this layout out again. Comparing the exit count
    // before and after shows that, and the stencil is then left alone.
    const uint32_t exits = exitCount();
    Widget::onEnter();
    _doLayoutDirty = true;
    _clippingRectDirty = true;
    // Not once this layout left under its own enter; a stencil made while it ran came in
    // with setClippingEnabled.
    DrawNode* stencil = _clippingStencil;
    // The stencil gets no onEnter from the child walk, so it is entered by hand. The two state
    // tests stop a second enter when setClippingEnabled has already done it.
    if (stencil && exitCount() == exits && !stencil->isRunning() && !stencil->isEntering()) {
        RefGuard keepStencil(stencil);
        stencil->onEnter();
    }
}

// Reports the stencil along with the nodes the base class holds, since it is owned here but
// appears in neither child list.
void Layout::appendHeldNodes(std::vector<const Node*>& held) const
{
    Widget::appendHeldNodes(held);
    if (_clippingStencil) {
        held.push_back(_clippingStencil);
    }
}

// Mirrors onEnter: the base class exits first, then the stencil by hand.
void Layout::onExit()
{
    RefGuard keep(this);
    // As for the protected children: not once a removal under the walk finished this exit.
    const bool resumed = isLeaving(kLeaveExit);
    const bool live = resumed || _running || isEntering();
    LeaveScope scope(this, kLeaveExit);
    // This is the count expected once the base exit is done. From 4, a fresh exit expects 5 and a
    // resumed one still 4. Any other value means that another exit ran in between, and the stencil
    // is skipped.
    const uint32_t exits = exitCount() + (resumed ? 0 : 1);
    Widget::onExit();
    DrawNode* stencil = _clippingStencil;
    if (stencil && exitCount() == exits && exitReaches(live, stencil)) {
        RefGuard keepStencil(stencil);
        stencil->onExit();
    }
}

// Children.

void Layout::addChild(Node* child)
{
    // The null test must come first because the child's own z order and tag are read to call the
    // full overload.
    if (!child) {
        LYASSERT(false, "Argument must be non-nil");
        return;
    }
    addChild(child, child->getLocalZOrder(), child->getTag());
}

void Layout::addChild(Node* child, int zOrder)
{
    if (!child) {
        LYASSERT(false, "Argument must be non-nil");
        return;
    }
    addChild(child, zOrder, child->getTag());
}

// The parameter is supplied before the child is added, so the child already has one of the right
// kind when it joins. Children that are not widgets are added without one. The name overload below
// follows the same steps.
void Layout::addChild(Node* child, int zOrder, int tag)
{
    if (auto* widget = dynamic_cast<Widget*>(child)) {
        supplyTheLayoutParameterLackToChild(widget);
    }
    Widget::addChild(child, zOrder, tag);
    _doLayoutDirty = true;
}

void Layout::addChild(Node* child, int zOrder, const std::string& name)
{
    if (auto* widget = dynamic_cast<Widget*>(child)) {
        supplyTheLayoutParameterLackToChild(widget);
    }
    Widget::addChild(child, zOrder, name);
    _doLayoutDirty = true;
}

void Layout::removeChild(Node* child, bool cleanup)
{
    Widget::removeChild(child, cleanup);
    _doLayoutDirty = true;
    // Called after the removal, so the scroll view sees the child list as it now stands.
    tellScrollViewChildrenLeft();
}

void Layout::removeAllChildren()
{
    Widget::removeAllChildren();
    _doLayoutDirty = true;
}

void Layout::removeAllChildrenWithCleanup(bool cleanup)
{
    Widget::removeAllChildrenWithCleanup(cleanup);
    _doLayoutDirty = true;
    tellScrollViewChildrenLeft();
}

// A scroll view's children are its inner container's, and a child may leave that container by
// a call the view never sees (the child's own removeFromParent, a removal by tag on the
// container): the view hears of every one here, so its lists follow the children.
void Layout::tellScrollViewChildrenLeft()
{
    auto* view = dynamic_cast<ScrollView*>(_parent);
    // Being a child of a scroll view is not enough: only its inner container reports, and other
    // layouts inside the view stay silent.
    if (view == nullptr || view->getInnerContainer() != this) {
        return;
    }
    RefGuard keep(view);
    view->innerChildrenLeft();
}

// Makes sure a child carries the kind of parameter the current type needs. One of the right kind
// is kept with its settings; a missing or different one is replaced by a fresh default. Going from
// RELATIVE to VERTICAL therefore discards the relative settings, while ABSOLUTE leaves the
// parameter untouched.
void Layout::supplyTheLayoutParameterLackToChild(Widget* child)
{
    if (!child) {
        return;
    }
    switch (_layoutType) {
    case Type::ABSOLUTE:
        break;
    case Type::HORIZONTAL:
    case Type::VERTICAL:
        if (!dynamic_cast<LinearLayoutParameter*>(child->getLayoutParameter())) {
            child->setLayoutParameter(LinearLayoutParameter::create());
        }
        break;
    case Type::RELATIVE:
        if (!dynamic_cast<RelativeLayoutParameter*>(child->getLayoutParameter())) {
            child->setLayoutParameter(RelativeLayoutParameter::create());
        }
        break;
    }
}

// Layout.

void Layout::setLayoutType(Type type)
{
    _layoutType = type;
    // Walks a copy of the list, so the loop holds even if setting a parameter changes the
    // children.
    const Vector<Node*> children(_children);
    for (Node* child : children) {
        if (auto* widget = dynamic_cast<Widget*>(child)) {
            supplyTheLayoutParameterLackToChild(widget);
        }
    }
    _doLayoutDirty = true;
}

Layout::Type Layout::getLayoutType() const
{
    return _layoutType;
}

void Layout::requestDoLayout()
{
    _doLayoutDirty = true;
}

// ABSOLUTE falls to the default and gives null, which makes doLayout leave the children where they
// were placed.
LayoutManager* Layout::createLayoutManager()
{
    switch (_layoutType) {
    case Type::VERTICAL:
        return LinearVerticalLayoutManager::create();
    case Type::HORIZONTAL:
        return LinearHorizontalLayoutManager::create();
    case Type::RELATIVE:
        return RelativeLayoutManager::create();
    default:
        return nullptr;
    }
}

Size Layout::getLayoutContentSize() const
{
    return getContentSize();
}

const Vector<Node*>& Layout::getLayoutElements() const
{
    return getChildren();
}

// Runs at most once for each time the layout is marked dirty. The flag is cleared last, so marks
// set on this layout by the manager's own work are cleared with it and do not cause another pass.
void Layout::doLayout()
{
    if (!_doLayoutDirty) {
        return;
    }
    RefGuard keep(this);
    if (LayoutManager* manager = createLayoutManager()) {
        RefGuard keepManager(manager);
        manager->doLayout(this);
    }
    _doLayoutDirty = false;
}

// Brings everything that depends on the size up to date: the stencil shape is redrawn at once,
// while the arrangement and the scissor box are only marked for later.
void Layout::onSizeChanged()
{
    RefGuard keep(this);
    Widget::onSizeChanged();
    setStencilClippingSize(_contentSize);
    _doLayoutDirty = true;
    _clippingRectDirty = true;
    const Vec2 centre(_contentSize.width / 2.0f, _contentSize.height / 2.0f);
    if (_backGroundImage) {
        _backGroundImage->setPosition(centre);
        // Only a nine-slice background stretches to the layout. A plain one keeps its own size and
        // is just centred again.
        if (_backGroundScale9Enabled) {
            if (auto* scale9 = dynamic_cast<Scale9Sprite*>(_backGroundImage)) {
                scale9->setPreferredSize(_contentSize);
            }
        }
    }
    if (_colorRender) {
        _colorRender->setContentSize(_contentSize);
    }
    if (_gradientRender) {
        _gradientRender->setContentSize(_contentSize);
    }
}

// Drawing.

void Layout::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // An invisible layout skips adapting and arranging too, so its dirty flags stay set until it
    // is shown.
    if (!_visible) {
        return;
    }
    RefGuard keep(this);
    // Renderers are adapted and children placed before anything is queued, so this frame draws the
    // new positions.
    adaptRenderers();
    doLayout();
    if (_clippingEnabled) {
        switch (_clippingType) {
        case ClippingType::STENCIL:
            stencilClippingVisit(renderer, parentTransform, parentFlags);
            break;
        case ClippingType::SCISSOR:
            scissorClippingVisit(renderer, parentTransform, parentFlags);
            break;
        }
    } else {
        Widget::visit(renderer, parentTransform, parentFlags);
    }
}

// Queues, inside one group, the callback that prepares the stencil, the stencil shape, the
// callback that turns on the test, the contents, and the callback that restores GL. Nothing is
// drawn here. Moving one of these steps would draw contents unclipped or leave the test on for
// whatever follows.
void Layout::stencilClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible) {
        return;
    }
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    if (director == nullptr || renderer == nullptr) {
        LYASSERT(director != nullptr, "Director is null when seting matrix stack");
        return;
    }

    // Popped on every way out; the group goes with the matrix.
    struct VisitScope
    {
        VisitScope(Director* d, Renderer* r, const Mat4& transform, GroupCommand& group, float z)
            : director(d), renderer(r)
        {
            director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
            director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, transform);
            group.init(z);
            // The group is added to the current queue before its own queue is pushed, so that it
            // takes its place among the outer commands and all that follows goes inside it.
            renderer->addCommand(&group);
            renderer->pushGroup(group.getRenderQueueID());
        }
        ~VisitScope()
        {
            renderer->popGroup();
            director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
        }
        Director* director;
        Renderer* renderer;
    } scope(director, renderer, _modelViewTransform, _groupCommand, _globalZOrder);

    _beforeVisitCmdStencil.init(_globalZOrder);
    renderer->addCommand(&_beforeVisitCmdStencil);
    if (DrawNode* stencil = _clippingStencil) {
        RefGuard keepStencil(stencil);
        stencil->visit(renderer, _modelViewTransform, flags);
    }
    // Queued right after the shape, since drawing the shape and testing against it need opposite
    // stencil settings.
    _afterDrawStencilCmd.init(_globalZOrder);
    renderer->addCommand(&_afterDrawStencilCmd);

    // Both lists must be in z order before they are copied, because the loops below stop at the
    // first child that is not negative.
    sortAllChildren();
    sortAllProtectedChildren();
    // Retained copies: a child's visit may change either list.
    const Vector<Node*> children(_children);
    const Vector<Node*> protectedChildren(_protectedChildren);
    // Each index carries over from its negative loop to its later one, so no child is visited
    // twice. With children at z -1, 0 and 2 and protected ones at -2 and -1, the order is child
    // -1, protected -2 and -1, own draw, child 0, child 2. Negative children thus lie behind the
    // background.
    ssize_t i = 0;
    ssize_t j = 0;
    for (; i < children.size(); ++i) {
        Node* child = children.at(i);
        if (child->getLocalZOrder() >= 0) {
            break;
        }
        child->visit(renderer, _modelViewTransform, flags);
    }
    for (; j < protectedChildren.size(); ++j) {
        Node* child = protectedChildren.at(j);
        if (child->getLocalZOrder() >= 0) {
            break;
        }
        child->visit(renderer, _modelViewTransform, flags);
    }
    draw(renderer, _modelViewTransform, flags);
    for (; j < protectedChildren.size(); ++j) {
        protectedChildren.at(j)->visit(renderer, _modelViewTransform, flags);
    }
    for (; i < children.size(); ++i) {
        children.at(i)->visit(renderer, _modelViewTransform, flags);
    }

    // Queued while the group is still pushed; the scope pops it only when the function returns.
    _afterVisitCmdStencil.init(_globalZOrder);
    renderer->addCommand(&_afterVisitCmdStencil);
}

// Runs at render time. It claims a stencil bit for this layout, saves the GL state, clears the bit
// over the whole screen and sets up the stencil shape to write it. At layer 2 the bit is 4, the
// bits below it are 3, and _mask_layer_le is 7.
void Layout::onBeforeVisitStencil()
{
    s_layer++;
    // Past the stencil buffer's bits the layer clips nothing of its own (its bit does not
    // exist); past 31 it has no bit at all.
    const GLint mask_layer = s_layer < 31 ? (1 << s_layer) : 0;
    const GLint mask_layer_l = mask_layer - 1;
    _mask_layer_le = mask_layer | mask_layer_l;

    // The state is saved in full because an enclosing layout may be in the middle of its own test.
    // onAfterVisitStencil puts it back, so the outer clipping goes on for later siblings.
    _currentStencilEnabled = glIsEnabled(GL_STENCIL_TEST);
    GLint value = 0;
    glGetIntegerv(GL_STENCIL_WRITEMASK, &value);
    _currentStencilWriteMask = static_cast<GLuint>(value);
    glGetIntegerv(GL_STENCIL_FUNC, &value);
    _currentStencilFunc = static_cast<GLenum>(value);
    glGetIntegerv(GL_STENCIL_REF, &_currentStencilRef);
    glGetIntegerv(GL_STENCIL_VALUE_MASK, &value);
    _currentStencilValueMask = static_cast<GLuint>(value);
    glGetIntegerv(GL_STENCIL_FAIL, &value);
    _currentStencilFail = static_cast<GLenum>(value);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &value);
    _currentStencilPassDepthFail = static_cast<GLenum>(value);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &value);
    _currentStencilPassDepthPass = static_cast<GLenum>(value);

    glEnable(GL_STENCIL_TEST);
    // Only this layer's bit can be written from here on, so the bits of enclosing layers survive
    // both the clearing and the shape.
    glStencilMask(static_cast<GLuint>(mask_layer));
    glGetBooleanv(GL_DEPTH_WRITEMASK, &_currentDepthWriteMask);
    // Depth writes are off so that the full-screen quad and the shape cannot hide what is drawn
    // later.
    glDepthMask(GL_FALSE);
    // The never-passing function keeps colour out only where a stencil buffer exists; without
    // one (a render texture made without depth-stencil) the clearing quad and the stencil
    // shape would be painted over the picture.
    glGetBooleanv(GL_COLOR_WRITEMASK, _currentColorWriteMask);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);

    // With GL_NEVER each fragment fails the stencil test, so the first operation, GL_ZERO, applies
    // to each pixel the quad covers.
    glStencilFunc(GL_NEVER, mask_layer, static_cast<GLuint>(mask_layer));
    glStencilOp(GL_ZERO, GL_KEEP, GL_KEEP);

    // Clears only this layer's bit, with a full-screen quad.
    Director* director = Director::getInstance();
    // With both matrices at identity, the corners -1 and 1 are the edges of clip space, so the
    // quad covers the viewport wherever the layout is.
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadIdentityMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    DrawPrimitives::drawSolidRect(Vec2(-1.0f, -1.0f), Vec2(1.0f, 1.0f), Color4F(1, 1, 1, 1));
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);

    // The shape fails the test as well, but now GL_REPLACE stores the reference value, which sets
    // this layer's bit exactly where the shape lies.
    glStencilFunc(GL_NEVER, mask_layer, static_cast<GLuint>(mask_layer));
    glStencilOp(GL_REPLACE, GL_KEEP, GL_KEEP);
}

void Layout::onAfterDrawStencil()
{
    // Depth and colour writing come back here and not in onAfterVisitStencil, since the contents
    // drawn next need them.
    glDepthMask(_currentDepthWriteMask);
    glColorMask(_currentColorWriteMask[0], _currentColorWriteMask[1], _currentColorWriteMask[2],
                _currentColorWriteMask[3]);
    // A pixel passes only when this layer's bit and all lower ones are set. At layer 1 the mask is
    // 3: a pixel inside this shape but outside the outer one holds 2 and is rejected. GL_KEEP
    // stops the contents from changing the bits.
    glStencilFunc(GL_EQUAL, _mask_layer_le, static_cast<GLuint>(_mask_layer_le));
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

// Ends the layer begun in onBeforeVisitStencil. The two must run as a pair, or s_layer drifts and
// later layouts take the wrong bit.
void Layout::onAfterVisitStencil()
{
    glStencilFunc(_currentStencilFunc, _currentStencilRef, _currentStencilValueMask);
    glStencilOp(_currentStencilFail, _currentStencilPassDepthFail, _currentStencilPassDepthPass);
    glStencilMask(_currentStencilWriteMask);
    if (!_currentStencilEnabled) {
        glDisable(GL_STENCIL_TEST);
    }
    s_layer--;
}

// Puts the contents between two callbacks that set and restore the scissor box. It calls
// ProtectedNode::visit directly, as visit has already adapted the renderers and run the layout.
void Layout::scissorClippingVisit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!renderer) {
        return;
    }
    _beforeVisitCmdScissor.init(_globalZOrder);
    renderer->addCommand(&_beforeVisitCmdScissor);
    ProtectedNode::visit(renderer, parentTransform, parentFlags);
    _afterVisitCmdScissor.init(_globalZOrder);
    renderer->addCommand(&_afterVisitCmdScissor);
}

void Layout::onBeforeVisitScissor()
{
    const Rect clippingRect = getClippingRect();
    GLView* glview = Director::getInstance()->getOpenGLView();
    // Remembered so that an enclosing layout's box clips what it draws after this one.
    _scissorOldState = glIsEnabled(GL_SCISSOR_TEST);
    // The old box is read only when the test was already on; otherwise there is nothing to return
    // to.
    if (_scissorOldState && glview) {
        _clippingOldRect = glview->getScissorRect();
    }
    glEnable(GL_SCISSOR_TEST);
    if (glview) {
        glview->setScissorInPoints(clippingRect.origin.x, clippingRect.origin.y, clippingRect.size.width,
                                   clippingRect.size.height);
    }
}

void Layout::onAfterVisitScissor()
{
    // Inside another scissor layout the outer box is put back. At the outermost level the test is
    // switched off, so later drawing is not cut.
    if (_scissorOldState) {
        if (GLView* glview = Director::getInstance()->getOpenGLView()) {
            glview->setScissorInPoints(_clippingOldRect.origin.x, _clippingOldRect.origin.y,
                                       _clippingOldRect.size.width, _clippingOldRect.size.height);
        }
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
}

// Returns the scissor box in world coordinates, cut down to the nearest clipping ancestor. The
// result is cached until _clippingRectDirty is set again, which entering the scene and a size
// change do.
const Rect& Layout::getClippingRect()
{
    if (!_clippingRectDirty) {
        return _clippingRect;
    }
    const Vec2 worldPos = convertToWorldSpace(Vec2::ZERO);
    const AffineTransform t = getNodeToWorldAffineTransform();
    // The transform's a and d terms scale the size: a width of 100 with a at 2 gives 200.
    const float scissorWidth = _contentSize.width * t.a;
    const float scissorHeight = _contentSize.height * t.d;

    // The search can stop at the first clipping ancestor, because its own box has already been cut
    // to the one above it.
    Layout* parent = this;
    while (parent) {
        parent = dynamic_cast<Layout*>(parent->getParent());
        if (parent && parent->isClippingEnabled()) {
            _clippingParent = parent;
            break;
        }
    }

    if (_clippingParent) {
        const Rect parentClippingRect = _clippingParent->getClippingRect();
        float finalX = worldPos.x - (scissorWidth * _anchorPoint.x);
        float finalY = worldPos.y - (scissorHeight * _anchorPoint.y);
        float finalWidth = scissorWidth;
        float finalHeight = scissorHeight;

        // Each side that sticks out shortens the box, and the left and bottom sides also move its
        // origin. With the anchor at zero, x 50 and width 100 against a parent from 80 to 120: the
        // left offset is -30, giving x 80 and width 70, and the right offset is 30, giving width
        // 40.
        const float leftOffset = worldPos.x - parentClippingRect.origin.x;
        if (leftOffset < 0.0f) {
            finalX = parentClippingRect.origin.x;
            finalWidth += leftOffset;
        }
        const float rightOffset = (worldPos.x + scissorWidth) - (parentClippingRect.origin.x + parentClippingRect.size.width);
        if (rightOffset > 0.0f) {
            finalWidth -= rightOffset;
        }
        const float topOffset = (worldPos.y + scissorHeight) - (parentClippingRect.origin.y + parentClippingRect.size.height);
        if (topOffset > 0.0f) {
            finalHeight -= topOffset;
        }
        const float bottomOffset = worldPos.y - parentClippingRect.origin.y;
        if (bottomOffset < 0.0f) {
            finalY = parentClippingRect.origin.y;
            finalHeight += bottomOffset;
        }
        // A layout wholly outside its parent comes out negative. At x 150 and width 20 with the
        // parent ending at 100, the right offset is 70 and the width -50, which is raised to 0
        // because GL rejects negative scissor sizes.
        if (finalWidth < 0.0f) {
            finalWidth = 0.0f;
        }
        if (finalHeight < 0.0f) {
            finalHeight = 0.0f;
        }
        _clippingRect.origin = Vec2(finalX, finalY);
        _clippingRect.size = Size(finalWidth, finalHeight);
    } else {
        _clippingRect.origin = Vec2(worldPos.x - (scissorWidth * _anchorPoint.x), worldPos.y - (scissorHeight * _anchorPoint.y));
        _clippingRect.size = Size(scissorWidth, scissorHeight);
    }
    _clippingRectDirty = false;
    return _clippingRect;
}

// Clipping.

void Layout::setClippingEnabled(bool able)
{
    if (able == _clippingEnabled) {
        return;
    }
    _clippingEnabled = able;
    if (_clippingType != ClippingType::STENCIL) {
        return;
    }
    if (able) {
        DrawNode* stencil = DrawNode::create();
        if (!stencil) {
            return;
        }
        // The layout holds its own reference, since the stencil is never added as a child. It is
        // released when clipping is switched off or in the destructor.
        stencil->retain();
        _clippingStencil = stencil;
        // A layout already on stage will get no further onEnter to pass on, so the stencil is
        // entered here.
        if (_running) {
            stencil->onEnter();
        }
        // Must come after the flag and the pointer are set, because the sizing does nothing
        // without both.
        setStencilClippingSize(_contentSize);
    } else {
        DrawNode* stencil = _clippingStencil;
        // Cleared before onExit and release, so the layout no longer points at a node that is
        // going away.
        _clippingStencil = nullptr;
        if (stencil) {
            if (stencil->isRunning() || stencil->isEntering()) {
                stencil->onExit();
            }
            stencil->release();
        }
    }
}

bool Layout::isClippingEnabled() const
{
    return _clippingEnabled;
}

void Layout::setClippingType(ClippingType type)
{
    if (type == _clippingType) {
        return;
    }
    const bool clippingEnabled = isClippingEnabled();
    // Clipping is switched off under the old type and on again under the new one, since
    // setClippingEnabled uses the type to decide whether a stencil is to be released or created.
    setClippingEnabled(false);
    _clippingType = type;
    setClippingEnabled(clippingEnabled);
}

Layout::ClippingType Layout::getClippingType() const
{
    return _clippingType;
}

// The argument is ignored and _contentSize is used, so the size must be stored before this call.
// The shape is in the layout's own coordinates, and scaling or moving comes from the transform
// given to its visit.
void Layout::setStencilClippingSize(const Size&)
{
    if (_clippingEnabled && _clippingType == ClippingType::STENCIL && _clippingStencil) {
        Vec2 rect[4];
        rect[0] = Vec2::ZERO;
        rect[1] = Vec2(_contentSize.width, 0.0f);
        rect[2] = Vec2(_contentSize.width, _contentSize.height);
        rect[3] = Vec2(0.0f, _contentSize.height);
        const Color4F green(0.0f, 1.0f, 0.0f, 1.0f);
        // Without the clear, the old polygon would stay and a layout made smaller would still clip
        // to its former size.
        _clippingStencil->clear();
        // The colour never reaches the screen, as colour writing is off while the stencil is
        // drawn. Only the covered area counts.
        _clippingStencil->drawPolygon(rect, 4, green, 0, green);
    }
}

// Background image.

void Layout::addBackGroundImage()
{
    // Creates the renderer that matches the nine-slice flag. When creation fails, the member stays
    // as it was, and callers test it again.
    Node* image = nullptr;
    if (_backGroundScale9Enabled) {
        Scale9Sprite* scale9 = Scale9Sprite::create();
        if (scale9) {
            scale9->setPreferredSize(_contentSize);
        }
        image = scale9;
    } else {
        image = Sprite::create();
    }
    if (!image) {
        return;
    }
    _backGroundImage = image;
    addProtectedChild(image, layout_detail::kBackGroundImageZOrder, -1);
    image->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
}

// The two kinds are different classes, so the renderer is replaced. The old one goes first, then
// the flag changes, because addBackGroundImage reads it. Reloading from the stored name follows,
// with the insets last. With no stored name the new renderer stays empty.
void Layout::setBackGroundImageScale9Enabled(bool able)
{
    if (_backGroundScale9Enabled == able) {
        return;
    }
    RefGuard keep(this);
    layout_detail::dropRenderer(this, _backGroundImage, &Layout::removeProtectedChild);
    _backGroundScale9Enabled = able;
    addBackGroundImage();
    setBackGroundImage(_backGroundImageFileName, _bgImageTexType);
    setBackGroundImageCapInsets(_backGroundImageCapInsets);
}

bool Layout::isBackGroundImageScale9Enabled() const
{
    return _backGroundScale9Enabled;
}

void Layout::setBackGroundImage(const std::string& fileName, TextureResType texType)
{
    // An empty name leaves the present background alone; removeBackGroundImage is the call that
    // takes it away.
    if (fileName.empty()) {
        return;
    }
    if (!_backGroundImage) {
        addBackGroundImage();
        if (!_backGroundImage) {
            return;
        }
    }
    _backGroundImageFileName = fileName;
    _bgImageTexType = texType;
    if (_backGroundScale9Enabled) {
        if (auto* scale9 = dynamic_cast<Scale9Sprite*>(_backGroundImage)) {
            switch (_bgImageTexType) {
            case TextureResType::LOCAL:
                scale9->initWithFile(fileName);
                break;
            case TextureResType::PLIST:
                scale9->initWithSpriteFrameName(fileName);
                break;
            }
            // Set again after loading, so that the freshly initialised nine-slice covers the whole
            // layout.
            scale9->setPreferredSize(_contentSize);
        }
    } else if (auto* sprite = dynamic_cast<Sprite*>(_backGroundImage)) {
        switch (_bgImageTexType) {
        case TextureResType::LOCAL:
            sprite->setTexture(fileName);
            break;
        case TextureResType::PLIST:
            sprite->setSpriteFrame(fileName);
            break;
        }
    }
    _backGroundImageTextureSize = _backGroundImage->getContentSize();
    _backGroundImage->setPosition(Vec2(_contentSize.width / 2.0f, _contentSize.height / 2.0f));
    // The renderer may be new, so the stored colour and opacity are applied to it again.
    updateBackGroundImageRGBA();
}

// Drops the picture and its name but keeps the nine-slice flag, insets, colour and opacity, so the
// next setBackGroundImage looks the same as before.
void Layout::removeBackGroundImage()
{
    if (!_backGroundImage) {
        return;
    }
    RefGuard keep(this);
    layout_detail::dropRenderer(this, _backGroundImage, &Layout::removeProtectedChild);
    _backGroundImageFileName.clear();
    _backGroundImageTextureSize = Size::ZERO;
}

void Layout::setBackGroundImageCapInsets(const Rect& capInsets)
{
    // Stored even while the background is plain, and applied when nine-slice is switched on.
    _backGroundImageCapInsets = capInsets;
    if (_backGroundScale9Enabled) {
        if (auto* scale9 = dynamic_cast<Scale9Sprite*>(_backGroundImage)) {
            scale9->setCapInsets(capInsets);
        }
    }
}

const Rect& Layout::getBackGroundImageCapInsets() const
{
    return _backGroundImageCapInsets;
}

const Size& Layout::getBackGroundImageTextureSize() const
{
    return _backGroundImageTextureSize;
}

void Layout::setBackGroundImageColor(const Color3B& color)
{
    // The value is kept without an image too, and setBackGroundImage applies it once there is one.
    _backGroundImageColor = color;
    updateBackGroundImageColor();
}

void Layout::setBackGroundImageOpacity(uint8_t opacity)
{
    _backGroundImageOpacity = opacity;
    updateBackGroundImageOpacity();
}

const Color3B& Layout::getBackGroundImageColor() const
{
    return _backGroundImageColor;
}

uint8_t Layout::getBackGroundImageOpacity() const
{
    return _backGroundImageOpacity;
}

void Layout::updateBackGroundImageColor()
{
    if (_backGroundImage) {
        _backGroundImage->setColor(_backGroundImageColor);
    }
}

void Layout::updateBackGroundImageOpacity()
{
    if (_backGroundImage) {
        _backGroundImage->setOpacity(_backGroundImageOpacity);
    }
}

void Layout::updateBackGroundImageRGBA()
{
    updateBackGroundImageColor();
    updateBackGroundImageOpacity();
}

// Background colour.

void Layout::setBackGroundColorType(BackGroundColorType type)
{
    if (_colorType == type) {
        return;
    }
    RefGuard keep(this);
    switch (_colorType) {
    case BackGroundColorType::NONE:
        layout_detail::dropRenderer(this, _colorRender, &Layout::removeProtectedChild);
        layout_detail::dropRenderer(this, _gradientRender, &Layout::removeProtectedChild);
        break;
    case BackGroundColorType::SOLID:
        layout_detail::dropRenderer(this, _colorRender, &Layout::removeProtectedChild);
        break;
    case BackGroundColorType::GRADIENT:
        layout_detail::dropRenderer(this, _gradientRender, &Layout::removeProtectedChild);
        break;
    }
    _colorType = type;
    switch (_colorType) {
    case BackGroundColorType::NONE:
        break;
    case BackGroundColorType::SOLID:
        if (LayerColor* layer = LayerColor::create()) {
            // The layer is fully set up before it is added. If creation fails, the type still
            // changes and the pointer stays null, which the colour setters allow for.
            _colorRender = layer;
            layer->setContentSize(_contentSize);
            layer->setOpacity(_opacity);
            layer->setColor(_color);
            addProtectedChild(layer, layout_detail::kBackGroundColorZOrder, -1);
        }
        break;
    case BackGroundColorType::GRADIENT:
        if (LayerGradient* layer = LayerGradient::create()) {
            _gradientRender = layer;
            layer->setContentSize(_contentSize);
            layer->setOpacity(_opacity);
            layer->setStartColor(_startColor);
            layer->setEndColor(_endColor);
            layer->setVector(_alongVector);
            addProtectedChild(layer, layout_detail::kBackGroundColorZOrder, -1);
        }
        break;
    }
}

Layout::BackGroundColorType Layout::getBackGroundColorType() const
{
    return _colorType;
}

// Changes the solid colour only. The gradient has its own pair of colours, set by the two-argument
// overload, so each survives a switch to the other type.
void Layout::setBackGroundColor(const Color3B& color)
{
    _color = color;
    if (_colorRender) {
        _colorRender->setColor(color);
    }
}

const Color3B& Layout::getBackGroundColor() const
{
    return _color;
}

void Layout::setBackGroundColor(const Color3B& startColor, const Color3B& endColor)
{
    _startColor = startColor;
    _endColor = endColor;
    if (_gradientRender) {
        _gradientRender->setStartColor(startColor);
        _gradientRender->setEndColor(endColor);
    }
}

const Color3B& Layout::getBackGroundStartColor() const
{
    return _startColor;
}

const Color3B& Layout::getBackGroundEndColor() const
{
    return _endColor;
}

// One opacity serves both types, so it carries over when the type changes. Only the layer of the
// current type is updated.
void Layout::setBackGroundColorOpacity(uint8_t opacity)
{
    _opacity = opacity;
    switch (_colorType) {
    case BackGroundColorType::NONE:
        break;
    case BackGroundColorType::SOLID:
        if (_colorRender) {
            _colorRender->setOpacity(opacity);
        }
        break;
    case BackGroundColorType::GRADIENT:
        if (_gradientRender) {
            _gradientRender->setOpacity(opacity);
        }
        break;
    }
}

uint8_t Layout::getBackGroundColorOpacity() const
{
    return _opacity;
}

void Layout::setBackGroundColorVector(const Vec2& vector)
{
    _alongVector = vector;
    if (_gradientRender) {
        _gradientRender->setVector(vector);
    }
}

const Vec2& Layout::getBackGroundColorVector() const
{
    return _alongVector;
}

// Cloning.

Widget* Layout::createCloneInstance()
{
    return Layout::create();
}

void Layout::copyClonedWidgetChildren(Widget* model)
{
    Widget::copyClonedWidgetChildren(model);
}

// The nine-slice flag is copied before the image, so that the image loads into the right class,
// and the insets follow it. A model that is not a Layout is ignored.
void Layout::copySpecialProperties(Widget* widget)
{
    auto* layout = dynamic_cast<Layout*>(widget);
    if (!layout) {
        return;
    }
    setBackGroundImageScale9Enabled(layout->_backGroundScale9Enabled);
    setBackGroundImage(layout->_backGroundImageFileName, layout->_bgImageTexType);
    setBackGroundImageCapInsets(layout->_backGroundImageCapInsets);
    setBackGroundColorType(layout->_colorType);
    setBackGroundColor(layout->_color);
    setBackGroundColor(layout->_startColor, layout->_endColor);
    setBackGroundColorOpacity(layout->_opacity);
    setBackGroundColorVector(layout->_alongVector);
    setLayoutType(layout->_layoutType);
    // For a model clipped by scissor, this builds a stencil under the clone's default type, and
    // the next line releases it while changing the type. The result is the same in either order.
    setClippingEnabled(layout->_clippingEnabled);
    setClippingType(layout->_clippingType);
    _loopFocus = layout->_loopFocus;
    _passFocusToChild = layout->_passFocusToChild;
}

// Focus.

void Layout::setLoopFocus(bool loop)
{
    _loopFocus = loop;
}

bool Layout::isLoopFocus() const
{
    return _loopFocus;
}

void Layout::setPassFocusToChild(bool pass)
{
    _passFocusToChild = pass;
}

bool Layout::isPassFocusToChild() const
{
    return _passFocusToChild;
}

// Estimates the extent of the contents for the focus distances. Sizes are added in both
// directions, nested layouts by their own estimate and plain widgets with half their margins: left
// and right margins of 10 add 10 to the width.
Size Layout::getLayoutAccumulatedSize() const
{
    Size layoutSize = Size::ZERO;
    int widgetCount = 0;
    for (Node* child : _children) {
        if (auto* layout = dynamic_cast<Layout*>(child)) {
            layoutSize = layoutSize + layout->getLayoutAccumulatedSize();
        } else if (auto* widget = dynamic_cast<Widget*>(child)) {
            widgetCount++;
            Margin margin;
            if (LayoutParameter* parameter = widget->getLayoutParameter()) {
                margin = parameter->getMargin();
            }
            layoutSize = layoutSize + widget->getContentSize() +
                         Size(margin.right + margin.left, margin.top + margin.bottom) * 0.5f;
        }
    }
    // Without a plain widget there is nothing to share out (and no count to divide by).
    if (widgetCount > 0) {
        // Across the layout's direction the sum is brought back to an average over the plain
        // widgets. Three widgets of 100 by 50 in a horizontal layout add up to 300 by 150; two
        // thirds of the height is taken off, leaving 300 by 50.
        const float shared = float(widgetCount - 1) / float(widgetCount);
        if (_layoutType == Type::HORIZONTAL) {
            layoutSize = layoutSize - Size(0.0f, layoutSize.height * shared);
        }
        if (_layoutType == Type::VERTICAL) {
            layoutSize = layoutSize - Size(layoutSize.width * shared, 0.0f);
        }
    }
    return layoutSize;
}

// The centre of a nested layout comes from its accumulated contents, not its content size, so an
// oversized container does not skew the distances. The widget must not be null.
Vec2 Layout::getWorldCenterPoint(Widget* widget) const
{
    auto* layout = dynamic_cast<Layout*>(widget);
    const Size size = layout ? layout->getLayoutAccumulatedSize() : widget->getContentSize();
    return widget->convertToWorldSpace(Vec2(size.width / 2.0f, size.height / 2.0f));
}

// Distance from the base widget to the closest focusable widget at any depth. It stays at FLT_MAX
// when there is none, so such a layout loses every comparison in findNearestChildWidgetIndex.
float Layout::calculateNearestDistance(Widget* baseWidget)
{
    float distance = FLT_MAX;
    const Vec2 widgetPosition = getWorldCenterPoint(baseWidget);
    for (Node* node : _children) {
        auto* widget = dynamic_cast<Widget*>(node);
        if (!widget) {
            continue;
        }
        float length;
        if (auto* layout = dynamic_cast<Layout*>(widget)) {
            length = layout->calculateNearestDistance(baseWidget);
        } else {
            if (!widget->isFocusEnabled()) {
                continue;
            }
            length = (getWorldCenterPoint(widget) - widgetPosition).length();
        }
        // Distances are cut to whole units, so 10.9 counts as 10.
        length = std::trunc(length);
        if (length < distance) {
            distance = length;
        }
    }
    return distance;
}

// The counterpart of calculateNearestDistance. It starts at -FLT_MAX, so a layout with nothing
// focusable can never come out as the farthest.
float Layout::calculateFarthestDistance(Widget* baseWidget)
{
    float distance = -FLT_MAX;
    const Vec2 widgetPosition = getWorldCenterPoint(baseWidget);
    for (Node* node : _children) {
        auto* widget = dynamic_cast<Widget*>(node);
        if (!widget) {
            continue;
        }
        float length;
        if (auto* layout = dynamic_cast<Layout*>(widget)) {
            length = layout->calculateFarthestDistance(baseWidget);
        } else {
            if (!widget->isFocusEnabled()) {
                continue;
            }
            length = (getWorldCenterPoint(widget) - widgetPosition).length();
        }
        length = std::trunc(length);
        if (length > distance) {
            distance = length;
        }
    }
    return distance;
}

// The index counts all children, including nodes that are not widgets, because
// getChildWidgetByIndex uses it on the full list. Call it only when some child is focusable, as
// checkFocusEnabledChild tells; otherwise it asserts and gives 0.
int Layout::findFirstFocusEnabledWidgetIndex()
{
    int index = 0;
    for (Node* node : _children) {
        auto* widget = dynamic_cast<Widget*>(node);
        if (widget && widget->isFocusEnabled()) {
            return index;
        }
        index++;
    }
    LYASSERT(false, "invalide operation");
    return 0;
}

// Returns the index of the focusable child closest to the base widget. The direction is only
// checked for range and does not affect the choice. With no usable base, the first focusable child
// is taken.
int Layout::findNearestChildWidgetIndex(FocusDirection direction, Widget* baseWidget)
{
    if (baseWidget == nullptr || baseWidget == this) {
        return findFirstFocusEnabledWidgetIndex();
    }
    const int dir = static_cast<int>(direction);
    if (dir < 0 || dir > 3) {
        LYASSERT(false, "invalid focus direction!!!");
        return 0;
    }
    int index = 0;
    int found = 0;
    float distance = FLT_MAX;
    const Vec2 basePosition = getWorldCenterPoint(baseWidget);
    for (Node* node : _children) {
        auto* widget = dynamic_cast<Widget*>(node);
        if (widget && widget->isFocusEnabled()) {
            float length;
            if (auto* layout = dynamic_cast<Layout*>(widget)) {
                length = layout->calculateNearestDistance(baseWidget);
            } else {
                length = (getWorldCenterPoint(widget) - basePosition).length();
            }
            // The strict comparison lets the earlier child win a tie: distances 120, 40 and 40
            // give index 1.
            if (length < distance) {
                found = index;
                distance = length;
            }
        }
        index++;
    }
    return found;
}

// Works as findNearestChildWidgetIndex does, but keeps the greatest distance. On a tie the earlier
// child wins here too.
int Layout::findFarthestChildWidgetIndex(FocusDirection direction, Widget* baseWidget)
{
    if (baseWidget == nullptr || baseWidget == this) {
        return findFirstFocusEnabledWidgetIndex();
    }
    const int dir = static_cast<int>(direction);
    if (dir < 0 || dir > 3) {
        LYASSERT(false, "invalid focus direction!!!");
        return 0;
    }
    int index = 0;
    int found = 0;
    float distance = -FLT_MAX;
    const Vec2 basePosition = getWorldCenterPoint(baseWidget);
    for (Node* node : _children) {
        auto* widget = dynamic_cast<Widget*>(node);
        if (widget && widget->isFocusEnabled()) {
            float length;
            if (auto* layout = dynamic_cast<Layout*>(widget)) {
                length = layout->calculateFarthestDistance(baseWidget);
            } else {
                length = (getWorldCenterPoint(widget) - basePosition).length();
            }
            if (length > distance) {
                found = index;
                distance = length;
            }
        }
        index++;
    }
    return found;
}

// Decides whether focus entering this layout goes to the nearest or the farthest child, and
// overwrites onPassFocusToChild with the choice. It compares the old focus with the first plain
// widget inside. Moving RIGHT from x 50 to a widget at 200 takes the nearest. From x 500 the move
// has wrapped round, so the farthest, at the far left, is right.
void Layout::findProperSearchingFunctor(FocusDirection dir, Widget* baseWidget)
{
    if (baseWidget == nullptr) {
        return;
    }
    Widget* firstWidget = findFirstNonLayoutWidget();
    // Nothing to measure against: the current choice stays.
    if (firstWidget == nullptr) {
        return;
    }
    const Vec2 previousWidgetPosition = getWorldCenterPoint(baseWidget);
    const Vec2 widgetPosition = getWorldCenterPoint(firstWidget);
    auto nearest = [this](FocusDirection d, Widget* w) { return findNearestChildWidgetIndex(d, w); };
    auto farthest = [this](FocusDirection d, Widget* w) { return findFarthestChildWidgetIndex(d, w); };
    switch (dir) {
    case FocusDirection::LEFT:
        if (previousWidgetPosition.x > widgetPosition.x) {
            onPassFocusToChild = nearest;
        } else {
            onPassFocusToChild = farthest;
        }
        break;
    case FocusDirection::RIGHT:
        if (previousWidgetPosition.x > widgetPosition.x) {
            onPassFocusToChild = farthest;
        } else {
            onPassFocusToChild = nearest;
        }
        break;
    case FocusDirection::DOWN:
        // World y grows upwards, so a greater y means the old focus lies above this layout and a
        // DOWN move enters at the near side.
        if (previousWidgetPosition.y > widgetPosition.y) {
            onPassFocusToChild = nearest;
        } else {
            onPassFocusToChild = farthest;
        }
        break;
    case FocusDirection::UP:
        if (previousWidgetPosition.y < widgetPosition.y) {
            onPassFocusToChild = nearest;
        } else {
            onPassFocusToChild = farthest;
        }
        break;
    default:
        LYASSERT(false, "invalid direction!");
        break;
    }
}

// Searches depth first and skips layouts that hold no plain widget. Focus settings are not looked
// at, as the result serves only as a position to compare with.
Widget* Layout::findFirstNonLayoutWidget()
{
    for (Node* node : _children) {
        if (auto* layout = dynamic_cast<Layout*>(node)) {
            if (Widget* widget = layout->findFirstNonLayoutWidget()) {
                return widget;
            }
        } else if (auto* widget = dynamic_cast<Widget*>(node)) {
            return widget;
        }
    }
    return nullptr;
}

// Returns the first widget at or after the index, then wraps to the children before it. For a
// widget followed by a plain node, index 1 gives the widget at 0. A negative index starts at 0,
// and null means there is no widget at all.
Widget* Layout::getChildWidgetByIndex(ssize_t index) const
{
    const ssize_t size = _children.size();
    for (ssize_t i = index < 0 ? 0 : index; i < size; ++i) {
        if (auto* widget = dynamic_cast<Widget*>(_children.at(i))) {
            return widget;
        }
    }
    for (ssize_t i = 0; i < index && i < size; ++i) {
        if (auto* widget = dynamic_cast<Widget*>(_children.at(i))) {
            return widget;
        }
    }
    return nullptr;
}

Widget* Layout::findFocusEnabledChildWidgetByIndex(ssize_t index)
{
    return getChildWidgetByIndex(index);
}

bool Layout::checkFocusEnabledChild() const
{
    for (Node* node : _children) {
        auto* widget = dynamic_cast<Widget*>(node);
        if (widget && widget->isFocusEnabled()) {
            return true;
        }
    }
    return false;
}

// Moves focus into this layout and returns the widget that took it. Returning this layout itself
// means nothing inside could take the focus, and findNextFocusedWidget then turns to the parent.
Widget* Layout::passFocusToChild(FocusDirection direction, Widget* current)
{
    if (!checkFocusEnabledChild()) {
        return this;
    }
    Widget* previousWidget = getCurrentFocusedWidget();
    // Must run before the functor is read, since it may replace it for this direction.
    findProperSearchingFunctor(direction, previousWidget);
    // Calls a copy, so the functor stays valid even if onPassFocusToChild is assigned while it
    // runs.
    const auto search = onPassFocusToChild;
    const int index = search ? search(direction, previousWidget) : findFirstFocusEnabledWidgetIndex();
    Widget* widget = getChildWidgetByIndex(index);
    if (!widget) {
        return this;
    }
    if (auto* layout = dynamic_cast<Layout*>(widget)) {
        // The flag makes the nested layout treat the call as focus coming in, not as a move
        // between its children.
        layout->_isFocusPassing = true;
        return layout->findNextFocusedWidget(direction, layout);
    }
    dispatchFocusEvent(current, widget);
    return widget;
}

// Tells whether no further step is possible in this direction at any level. Along a parent's axis
// the widget must be at the edge, and across it the question passes straight up. For the last
// widget of a horizontal layout inside a vertical one, RIGHT passes both levels and ends in true
// at the top, where no layout parent is left.
bool Layout::isLastWidgetInContainer(Widget* widget, FocusDirection direction) const
{
    auto* parent = dynamic_cast<Layout*>(widget->getParent());
    if (parent == nullptr) {
        return true;
    }
    const ssize_t index = parent->childIndex(widget);
    const ssize_t last = parent->getChildren().size() - 1;
    if (parent->getLayoutType() == Type::HORIZONTAL) {
        switch (direction) {
        case FocusDirection::LEFT:
            return index == 0 && isLastWidgetInContainer(parent, direction);
        case FocusDirection::RIGHT:
            return index == last && isLastWidgetInContainer(parent, direction);
        case FocusDirection::UP:
        case FocusDirection::DOWN:
            return isLastWidgetInContainer(parent, direction);
        }
    } else if (parent->getLayoutType() == Type::VERTICAL) {
        switch (direction) {
        case FocusDirection::UP:
            return index == 0 && isLastWidgetInContainer(parent, direction);
        case FocusDirection::DOWN:
            return index == last && isLastWidgetInContainer(parent, direction);
        case FocusDirection::LEFT:
        case FocusDirection::RIGHT:
            return isLastWidgetInContainer(parent, direction);
        }
    } else {
        LYASSERT(false, "invalid layout Type");
        return false;
    }
    return false;
}

// Looks for an ancestor that loops along the axis of the direction; a horizontal one does not help
// an UP move. The search starts at the parent, so the widget's own loop setting does not count.
bool Layout::isWidgetAncestorSupportLoopFocus(Widget* widget, FocusDirection direction) const
{
    auto* parent = dynamic_cast<Layout*>(widget->getParent());
    while (parent) {
        if (parent->isLoopFocus()) {
            const Type type = parent->getLayoutType();
            if (type == Type::HORIZONTAL) {
                if (direction == FocusDirection::LEFT || direction == FocusDirection::RIGHT) {
                    return true;
                }
            } else if (type == Type::VERTICAL) {
                if (direction == FocusDirection::DOWN || direction == FocusDirection::UP) {
                    return true;
                }
            } else {
                LYASSERT(false, "invalid layout type");
                return false;
            }
        }
        parent = dynamic_cast<Layout*>(parent->getParent());
    }
    return false;
}

// Steps forward from the current child to the next focusable one. Past the end it wraps when this
// layout loops, and otherwise hands the search upwards with this layout as the starting point.
// When there is nowhere to go it returns the current layout or the widget that already has focus.
Widget* Layout::getNextFocusedWidget(FocusDirection direction, Widget* current)
{
    Widget* nextWidget = getCurrentFocusedWidget();
    const ssize_t count = _children.size();
    // Each skipped child moves the search on by one; with every candidate focus-disabled the
    // search would otherwise wrap onto the same children for ever.
    for (ssize_t skips = 0; skips <= count + 1; ++skips) {
        const ssize_t index = childIndex(current);
        const ssize_t next = index + 1;
        Widget* widget = nullptr;
        if (next < count) {
            widget = getChildWidgetByIndex(next);
            if (!widget) {
                return current;
            }
        } else if (_loopFocus) {
            // Checked before wrapping, since a loop over children that cannot take focus has no
            // goal.
            if (!checkFocusEnabledChild()) {
                return dynamic_cast<Layout*>(current) ? current : nextWidget;
            }
            widget = getChildWidgetByIndex(0);
            if (!widget) {
                return current;
            }
        } else {
            if (isLastWidgetInContainer(current, direction)) {
                // Even at the outermost edge a looping ancestor can wrap round, so the search
                // still goes up in that case.
                if (isWidgetAncestorSupportLoopFocus(this, direction)) {
                    return Widget::findNextFocusedWidget(direction, this);
                }
                return dynamic_cast<Layout*>(current) ? current : nextWidget;
            }
            return Widget::findNextFocusedWidget(direction, this);
        }
        if (!widget->isFocusEnabled()) {
            // The disabled widget becomes the new starting point without receiving any focus
            // event.
            current = widget;
            continue;
        }
        if (auto* layout = dynamic_cast<Layout*>(widget)) {
            layout->_isFocusPassing = true;
            return layout->findNextFocusedWidget(direction, layout);
        }
        dispatchFocusEvent(current, widget);
        return widget;
    }
    return nextWidget;
}

// The backward counterpart of getNextFocusedWidget: it steps to lower indexes and wraps from the
// first child to the last. The two share their rules for ends, loops and disabled children, so a
// change to one usually belongs in the other.
Widget* Layout::getPreviousFocusedWidget(FocusDirection direction, Widget* current)
{
    Widget* nextWidget = getCurrentFocusedWidget();
    const ssize_t count = _children.size();
    for (ssize_t skips = 0; skips <= count + 1; ++skips) {
        const ssize_t index = childIndex(current);
        const ssize_t previous = index - 1;
        Widget* widget = nullptr;
        if (previous >= 0) {
            widget = getChildWidgetByIndex(previous);
            if (!widget) {
                return current;
            }
        } else if (_loopFocus) {
            if (!checkFocusEnabledChild()) {
                return dynamic_cast<Layout*>(current) ? current : nextWidget;
            }
            widget = getChildWidgetByIndex(count - 1);
            if (!widget) {
                return current;
            }
        } else {
            if (isLastWidgetInContainer(current, direction)) {
                if (isWidgetAncestorSupportLoopFocus(this, direction)) {
                    return Widget::findNextFocusedWidget(direction, this);
                }
                return dynamic_cast<Layout*>(current) ? current : nextWidget;
            }
            return Widget::findNextFocusedWidget(direction, this);
        }
        if (!widget->isFocusEnabled()) {
            current = widget;
            continue;
        }
        if (auto* layout = dynamic_cast<Layout*>(widget)) {
            layout->_isFocusPassing = true;
            return layout->findNextFocusedWidget(direction, layout);
        }
        dispatchFocusEvent(current, widget);
        return widget;
    }
    return nextWidget;
}

// Serves two cases. When this layout is being entered or has the focus itself, it passes focus to
// a child or on to its parent. Otherwise current is a child and the move starts from it: along the
// layout's axis to a neighbour, across it out of the layout.
Widget* Layout::findNextFocusedWidget(FocusDirection direction, Widget* current)
{
    RefGuard keep(this);
    if (_isFocusPassing || isFocused()) {
        auto* parent = dynamic_cast<Layout*>(getParent());
        // Cleared at once, so the mark holds for a single call and a later move is not taken for
        // an entry.
        _isFocusPassing = false;
        if (_passFocusToChild) {
            // A nested layout with nothing focusable calls back to its parent while the parent is
            // still passing focus down. This test ends that exchange, which would otherwise
            // recurse without end.
            if (_passingFocusNow) {
                // Handed back by a child without anything focusable: the focus stays.
                return getCurrentFocusedWidget();
            }
            // The destructor clears the flag on each return path below.
            struct PassingScope
            {
                bool& flag;
                explicit PassingScope(bool& f) : flag(f) { flag = true; }
                ~PassingScope() { flag = false; }
            } passing(_passingFocusNow);
            Widget* widget = passFocusToChild(direction, current);
            if (!widget) {
                return nullptr;
            }
            // A layout as the result means no widget inside took the focus, so the parent goes on
            // from this layout as if it had been stepped over.
            if (dynamic_cast<Layout*>(widget) && parent) {
                parent->_isFocusPassing = true;
                return parent->findNextFocusedWidget(direction, this);
            }
            return widget;
        }
        if (parent == nullptr) {
            return this;
        }
        parent->_isFocusPassing = true;
        return parent->findNextFocusedWidget(direction, this);
    }
    // A move can start only from the focused widget or from a layout passed up by a nested call.
    // Anything else is returned unchanged.
    if (current == nullptr || (!current->isFocused() && !dynamic_cast<Layout*>(current))) {
        return current;
    }
    const int dir = static_cast<int>(direction);
    switch (_layoutType) {
    case Type::HORIZONTAL:
        switch (direction) {
        case FocusDirection::LEFT:
            return getPreviousFocusedWidget(direction, current);
        case FocusDirection::RIGHT:
            return getNextFocusedWidget(direction, current);
        case FocusDirection::DOWN:
        case FocusDirection::UP:
            // UP and DOWN cannot move within a horizontal layout, so the search leaves it. It
            // stays put only when nothing lies further that way and no ancestor loops; the loop
            // search starts at the parent of current.
            if (isLastWidgetInContainer(this, direction)) {
                if (isWidgetAncestorSupportLoopFocus(current, direction)) {
                    return Widget::findNextFocusedWidget(direction, this);
                }
                return current;
            }
            return Widget::findNextFocusedWidget(direction, this);
        }
        break;
    case Type::VERTICAL:
        switch (direction) {
        case FocusDirection::LEFT:
        case FocusDirection::RIGHT:
            // The same rule as in the horizontal case, for the directions that cross a vertical
            // layout.
            if (isLastWidgetInContainer(this, direction)) {
                if (isWidgetAncestorSupportLoopFocus(current, direction)) {
                    return Widget::findNextFocusedWidget(direction, this);
                }
                return current;
            }
            return Widget::findNextFocusedWidget(direction, this);
        case FocusDirection::DOWN:
            return getNextFocusedWidget(direction, current);
        case FocusDirection::UP:
            return getPreviousFocusedWidget(direction, current);
        }
        break;
    default:
        // ABSOLUTE and RELATIVE layouts have no order of children to step through, so focus stays
        // where it is.
        LYASSERT(false, "Un Supported Layout type, please use VBox and HBox instead!!!");
        return current;
    }
    (void)dir;
    // Reached only with a direction outside the four named ones, since each of those returns
    // above.
    LYASSERT(false, "Invalid Focus Direction");
    return current;
}

} // namespace lyra::ui
