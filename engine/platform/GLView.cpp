#include "platform/GLView.h"

#include "base/Macros.h"
#include "base/NumericCasts.h"
#include "base/Touch.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace lyra {

namespace {

// The scales a resolution policy gives a design shown on a surface, in T's precision (the
// view keeps floats; a touch is converted in double).
template <class T>
void policyScales(T screenW, T screenH, T designW, T designH, ResolutionPolicy policy, T* scaleX, T* scaleY)
{
    *scaleX = screenW / designW;
    *scaleY = screenH / designH;
    switch (policy) {
    case ResolutionPolicy::NO_BORDER:
        *scaleX = *scaleY = std::max(*scaleX, *scaleY);
        break;
    case ResolutionPolicy::SHOW_ALL:
        *scaleX = *scaleY = std::min(*scaleX, *scaleY);
        break;
    case ResolutionPolicy::FIXED_HEIGHT:
        *scaleX = *scaleY;
        break;
    case ResolutionPolicy::FIXED_WIDTH:
        *scaleY = *scaleX;
        break;
    case ResolutionPolicy::EXACT_FIT:
    case ResolutionPolicy::UNKNOWN:
        break;
    }
}

// A surface point (pixels) as a point of the design, origin top left; a view without sizes
// (none set yet) gives the point as it is, as its scales of 1 would. In double, from the sizes:
// the float scale of a surface that is no power-of-two multiple of the design is rounded (0.7 of
// 960 is 672 pixels, and 70 / 0.7f is not 100), so a whole design point would arrive a few
// millionths off. The policy's scales are made again as updateDesignResolutionSize makes them
// (a fixed side's design size is the one asked for).
Vec2 designPointOf(const Size& screen, const Size& design, ResolutionPolicy policy, float x, float y)
{
    const double screenW = screen.width;
    const double screenH = screen.height;
    const double designW = design.width;
    const double designH = design.height;
    if (screenW <= 0.0 || screenH <= 0.0 || designW <= 0.0 || designH <= 0.0) {
        return Vec2(x, y);
    }
    double scaleX = 1.0;
    double scaleY = 1.0;
    policyScales(screenW, screenH, designW, designH, policy, &scaleX, &scaleY);
    const double originX = (screenW - designW * scaleX) / 2.0;
    const double originY = (screenH - designH * scaleY) / 2.0;
    return Vec2(static_cast<float>((x - originX) / scaleX), static_cast<float>((y - originY) / scaleY));
}

// The live touches, shared by every view of the process.
struct TouchTable
{
    Touch* touches[kMaxLiveTouches] = {};
    // Bit i is set while slot i is in use.
    uint32_t indexBitsUsed = 0;
    // Native id of the device touch → slot.
    std::map<intptr_t, int> touchIdReorderMap;
};

TouchTable& touchTable()
{
    static TouchTable table;
    return table;
}

GLViewProtocol::TouchesDispatcher& touchesDispatcher()
{
    static GLViewProtocol::TouchesDispatcher dispatcher;
    return dispatcher;
}

GLViewProtocol::DesignResolutionListener& designResolutionListener()
{
    static GLViewProtocol::DesignResolutionListener listener;
    return listener;
}

// Claims the lowest free slot; -1 when all are in use.
int getUnUsedIndex()
{
    TouchTable& table = touchTable();
    for (int i = 0; i < kMaxLiveTouches; ++i) {
        const uint32_t bit = 1u << i;
        if (!(table.indexBitsUsed & bit)) {
            table.indexBitsUsed |= bit;
            return i;
        }
    }
    return -1;
}

void removeUsedIndexBit(int index)
{
    if (index < 0 || index >= kMaxLiveTouches) {
        return;
    }
    touchTable().indexBitsUsed &= ~(1u << index);
}

void dispatchTouches(EventTouch::EventCode code, const std::vector<Touch*>& touches)
{
    // A copy, so that a dispatcher replacing itself while it runs stays alive to the end.
    GLViewProtocol::TouchesDispatcher dispatcher = touchesDispatcher();
    if (dispatcher) {
        dispatcher(code, touches);
    }
}

void dispatchTouchesHeld(EventTouch::EventCode eventCode, const std::vector<Touch*>& touches)
{
    // A listener may end or cancel these very fingers before the dispatch is over, which
    // releases the table's reference: each touch is held until every listener had it.
    for (Touch* touch : touches) {
        touch->retain();
    }
    dispatchTouches(eventCode, touches);
    for (Touch* touch : touches) {
        touch->release();
    }
}

} // namespace

GLViewProtocol::GLViewProtocol() : _scaleX(1.0f), _scaleY(1.0f), _resolutionPolicy(ResolutionPolicy::UNKNOWN)
{
}

GLViewProtocol::~GLViewProtocol() = default;

void GLViewProtocol::pollInputEvents() {}

void GLViewProtocol::updateDesignResolutionSize()
{
    if (_screenSize.width <= 0.0f || _screenSize.height <= 0.0f || _designResolutionSize.width <= 0.0f ||
        _designResolutionSize.height <= 0.0f) {
        return;
    }

    policyScales(_screenSize.width, _screenSize.height, _designResolutionSize.width,
                 _designResolutionSize.height, _resolutionPolicy, &_scaleX, &_scaleY);
    // A fixed side keeps its design size; the other follows the surface.
    if (_resolutionPolicy == ResolutionPolicy::FIXED_HEIGHT) {
        _designResolutionSize.width = std::ceil(_screenSize.width / _scaleX);
    } else if (_resolutionPolicy == ResolutionPolicy::FIXED_WIDTH) {
        _designResolutionSize.height = std::ceil(_screenSize.height / _scaleY);
    }

    const float viewPortW = _designResolutionSize.width * _scaleX;
    const float viewPortH = _designResolutionSize.height * _scaleY;
    _viewPortRect.setRect((_screenSize.width - viewPortW) / 2, (_screenSize.height - viewPortH) / 2,
                          viewPortW, viewPortH);

    DesignResolutionListener listener = designResolutionListener();
    if (listener) {
        listener(this, _designResolutionSize);
    }
}

void GLViewProtocol::setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy)
{
    LYASSERT(resolutionPolicy != ResolutionPolicy::UNKNOWN, "should set resolutionPolicy");

    if (width == 0.0f || height == 0.0f) {
        return;
    }

    _designResolutionSize.setSize(width, height);
    _resolutionPolicy = resolutionPolicy;
    updateDesignResolutionSize();
}

const Size& GLViewProtocol::getDesignResolutionSize() const
{
    return _designResolutionSize;
}

const Size& GLViewProtocol::getFrameSize() const
{
    return _screenSize;
}

void GLViewProtocol::setFrameSize(float width, float height)
{
    _designResolutionSize = _screenSize = Size(width, height);
}

Size GLViewProtocol::getVisibleSize() const
{
    if (_resolutionPolicy == ResolutionPolicy::NO_BORDER) {
        return Size(_screenSize.width / _scaleX, _screenSize.height / _scaleY);
    }
    return _designResolutionSize;
}

Vec2 GLViewProtocol::getVisibleOrigin() const
{
    if (_resolutionPolicy == ResolutionPolicy::NO_BORDER) {
        return Vec2((_designResolutionSize.width - _screenSize.width / _scaleX) / 2,
                    (_designResolutionSize.height - _screenSize.height / _scaleY) / 2);
    }
    return Vec2::ZERO;
}

Rect GLViewProtocol::getVisibleRect() const
{
    Rect ret;
    ret.size = getVisibleSize();
    ret.origin = getVisibleOrigin();
    return ret;
}

// Scripts may hand any number here: one that is no number is 0 pixels, one past what GL
// takes is GL's largest.
void GLViewProtocol::setViewPortInPoints(float x, float y, float w, float h)
{
    glViewport(truncateSaturating<GLint>(static_cast<double>(x) * _scaleX + _viewPortRect.origin.x),
               truncateSaturating<GLint>(static_cast<double>(y) * _scaleY + _viewPortRect.origin.y),
               truncateSaturating<GLsizei>(static_cast<double>(w) * _scaleX),
               truncateSaturating<GLsizei>(static_cast<double>(h) * _scaleY));
}

void GLViewProtocol::setScissorInPoints(float x, float y, float w, float h)
{
    glScissor(truncateSaturating<GLint>(static_cast<double>(x) * _scaleX + _viewPortRect.origin.x),
              truncateSaturating<GLint>(static_cast<double>(y) * _scaleY + _viewPortRect.origin.y),
              truncateSaturating<GLsizei>(static_cast<double>(w) * _scaleX),
              truncateSaturating<GLsizei>(static_cast<double>(h) * _scaleY));
}

bool GLViewProtocol::isScissorEnabled()
{
    return glIsEnabled(GL_SCISSOR_TEST) != GL_FALSE;
}

Rect GLViewProtocol::getScissorRect() const
{
    GLfloat params[4] = {0, 0, 0, 0};
    glGetFloatv(GL_SCISSOR_BOX, params);
    const float x = (params[0] - _viewPortRect.origin.x) / _scaleX;
    const float y = (params[1] - _viewPortRect.origin.y) / _scaleY;
    const float w = params[2] / _scaleX;
    const float h = params[3] / _scaleY;
    return Rect(x, y, w, h);
}

void GLViewProtocol::setViewName(const std::string& viewname)
{
    _viewName = viewname;
}

const std::string& GLViewProtocol::getViewName() const
{
    return _viewName;
}

void GLViewProtocol::handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[])
{
    if (num <= 0 || !ids || !xs || !ys) {
        return;
    }
    TouchTable& table = touchTable();
    std::vector<Touch*> touches;
    touches.reserve(kMaxLiveTouches);

    for (int i = 0; i < num; ++i) {
        const intptr_t id = ids[i];
        if (table.touchIdReorderMap.find(id) != table.touchIdReorderMap.end()) {
            continue;
        }
        const int unusedIndex = getUnUsedIndex();
        // All slots taken: this finger gets no touch until one frees.
        if (unusedIndex == -1) {
            continue;
        }
        Touch* touch = new Touch();
        table.touches[unusedIndex] = touch;
        const Vec2 point = designPointOf(_screenSize, _designResolutionSize, _resolutionPolicy, xs[i], ys[i]);
        touch->setTouchInfo(unusedIndex, point.x, point.y);
        table.touchIdReorderMap.emplace(id, unusedIndex);
        touches.push_back(touch);
    }

    if (touches.empty()) {
        return;
    }
    dispatchTouchesHeld(EventTouch::EventCode::BEGAN, touches);
}

void GLViewProtocol::handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[])
{
    if (num <= 0 || !ids || !xs || !ys) {
        return;
    }
    TouchTable& table = touchTable();
    std::vector<Touch*> touches;
    touches.reserve(kMaxLiveTouches);

    for (int i = 0; i < num; ++i) {
        auto iter = table.touchIdReorderMap.find(ids[i]);
        if (iter == table.touchIdReorderMap.end()) {
            continue;
        }
        Touch* touch = table.touches[iter->second];
        if (!touch) {
            return;
        }
        const Vec2 point = designPointOf(_screenSize, _designResolutionSize, _resolutionPolicy, xs[i], ys[i]);
        touch->setTouchInfo(iter->second, point.x, point.y);
        touches.push_back(touch);
    }

    if (touches.empty()) {
        return;
    }
    dispatchTouchesHeld(EventTouch::EventCode::MOVED, touches);
}

void GLViewProtocol::handleTouchesOfEndOrCancel(EventTouch::EventCode eventCode, int num, intptr_t ids[],
                                                float xs[], float ys[])
{
    if (num <= 0 || !ids || !xs || !ys) {
        return;
    }
    TouchTable& table = touchTable();
    std::vector<Touch*> touches;
    touches.reserve(kMaxLiveTouches);

    for (int i = 0; i < num; ++i) {
        auto iter = table.touchIdReorderMap.find(ids[i]);
        if (iter == table.touchIdReorderMap.end()) {
            continue;
        }
        const int slot = iter->second;
        Touch* touch = table.touches[slot];
        if (!touch) {
            // The touches already taken out of the table in this call would otherwise be lost
            // for good: nothing dispatches them and nothing else owns them.
            for (Touch* removed : touches) {
                removed->release();
            }
            return;
        }
        const Vec2 point = designPointOf(_screenSize, _designResolutionSize, _resolutionPolicy, xs[i], ys[i]);
        touch->setTouchInfo(slot, point.x, point.y);
        touches.push_back(touch);

        table.touches[slot] = nullptr;
        removeUsedIndexBit(slot);
        table.touchIdReorderMap.erase(iter);
    }

    if (touches.empty()) {
        return;
    }
    dispatchTouches(eventCode, touches);
    for (Touch* touch : touches) {
        // The table's ownership ends here.
        touch->release();
    }
}

void GLViewProtocol::handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouchesOfEndOrCancel(EventTouch::EventCode::ENDED, num, ids, xs, ys);
}

void GLViewProtocol::handleTouchesCancel(int num, intptr_t ids[], float xs[], float ys[])
{
    handleTouchesOfEndOrCancel(EventTouch::EventCode::CANCELLED, num, ids, xs, ys);
}

void GLViewProtocol::setTouchesDispatcher(TouchesDispatcher dispatcher)
{
    touchesDispatcher() = std::move(dispatcher);
}

void GLViewProtocol::setDesignResolutionListener(DesignResolutionListener listener)
{
    designResolutionListener() = std::move(listener);
}

Touch* GLViewProtocol::getTouchInSlot(int slot)
{
    if (slot < 0 || slot >= kMaxLiveTouches) {
        return nullptr;
    }
    return touchTable().touches[slot];
}

Touch* GLViewProtocol::exchangeTouchInSlot(int slot, Touch* touch)
{
    if (slot < 0 || slot >= kMaxLiveTouches) {
        return nullptr;
    }
    Touch* old = touchTable().touches[slot];
    touchTable().touches[slot] = touch;
    return old;
}

int GLViewProtocol::getLiveTouchCount()
{
    int count = 0;
    for (Touch* touch : touchTable().touches) {
        if (touch) {
            ++count;
        }
    }
    return count;
}

} // namespace lyra
