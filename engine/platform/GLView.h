// The engine's view of the drawing surface.
//
// GLViewProtocol maps the resolution the game is designed for onto the surface's pixels: it
// keeps the frame size (pixels), the design resolution size (design units), the scale and the
// viewport between them, converts viewport and scissor boxes, and turns the device's touches
// (pixels, origin top left) into Touch records in design units. The table of live touches is
// process-wide: at most kMaxLiveTouches fingers at once, each Touch owned by the table from
// its begin to its end or cancel.
//
// GLView is the device implementation: it wraps the device's native view (LYEAGLView on
// Linux) and forwards presenting, the keyboard state and shutdown to it. It holds one
// reference to the native view, dropped by `end` or, failing that, by its destructor. The
// director holds the one GLView of the process.
//
// Two hooks stand where the director plugs in: the touch dispatcher receives every touch
// event (began, moved, ended, cancelled) with its touches, and the design-resolution listener
// hears when the design size and viewport change, so that the director can take the design
// size as its window size, rebuild its statistics labels and re-apply its GL defaults.
#pragma once

#include "base/EventTouch.h"
#include "base/Ref.h"
#include "math/Geometry.h"
#include "math/Vec2.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lyra {

class Touch;

// The system's limit of simultaneous touches.
constexpr int kMaxLiveTouches = 5;

enum class ResolutionPolicy
{
    // The design area is stretched to the frame; the two scales are independent.
    EXACT_FIT = 0,
    // The design area covers the frame at the larger scale; the excess is cut off.
    NO_BORDER = 1,
    // The whole design area is visible at the smaller scale, with bars.
    SHOW_ALL = 2,
    // The height fits; the design width is widened to fill the frame.
    FIXED_HEIGHT = 3,
    // The width fits; the design height is widened to fill the frame.
    FIXED_WIDTH = 4,
    UNKNOWN = 5,
};

class GLViewProtocol
{
public:
    // Receives each touch event with its touches, for dispatching; the touches are owned by
    // the touch table and live at least until the receiver returns.
    using TouchesDispatcher =
        std::function<void(EventTouch::EventCode code, const std::vector<Touch*>& touches)>;
    // Told after every recomputation of scale and viewport, with the (possibly widened)
    // design resolution size.
    using DesignResolutionListener = std::function<void(GLViewProtocol* view, const Size& designSize)>;

    GLViewProtocol();
    virtual ~GLViewProtocol();

    virtual void end() = 0;
    virtual bool isOpenGLReady() = 0;
    virtual void swapBuffers() = 0;
    virtual void setIMEKeyboardState(bool open) = 0;
    // Does nothing on this device: its events arrive by themselves.
    virtual void pollInputEvents();

    virtual const Size& getFrameSize() const;
    // Sets both the frame size and the design resolution size, without recomputing anything.
    virtual void setFrameSize(float width, float height);
    virtual Size getVisibleSize() const;
    virtual Vec2 getVisibleOrigin() const;
    virtual Rect getVisibleRect() const;
    // UNKNOWN is reported ("should set resolutionPolicy") and then handled as exact fit; a
    // width or height of 0 changes nothing.
    virtual void setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy);
    virtual const Size& getDesignResolutionSize() const;
    // GL viewport / scissor box from design units, each value truncated to an integer.
    virtual void setViewPortInPoints(float x, float y, float w, float h);
    virtual void setScissorInPoints(float x, float y, float w, float h);
    virtual bool isScissorEnabled();
    // The GL scissor box converted back to design units.
    virtual Rect getScissorRect() const;
    virtual void setViewName(const std::string& viewname);
    const std::string& getViewName() const;

    // Device touches: num entries of native ids and positions in frame pixels (origin top
    // left). Ids already down are ignored by begin; unknown ids are ignored by the others.
    virtual void handleTouchesBegin(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesMove(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesEnd(int num, intptr_t ids[], float xs[], float ys[]);
    virtual void handleTouchesCancel(int num, intptr_t ids[], float xs[], float ys[]);

    const Rect& getViewPortRect() const { return _viewPortRect; }
    float getScaleX() const { return _scaleX; }
    float getScaleY() const { return _scaleY; }
    ResolutionPolicy getResolutionPolicy() const { return _resolutionPolicy; }

    static void setTouchesDispatcher(TouchesDispatcher dispatcher);
    static void setDesignResolutionListener(DesignResolutionListener listener);

    // The touch table, for diagnostics and tests: the touch in a slot (null when free or out
    // of range), and the number of live touches.
    static Touch* getTouchInSlot(int slot);
    static int getLiveTouchCount();

protected:
    void updateDesignResolutionSize();
    void handleTouchesOfEndOrCancel(EventTouch::EventCode eventCode, int num, intptr_t ids[], float xs[],
                                    float ys[]);
    // Puts a touch into a slot (null empties it) without changing the id map or the slot
    // bits, and returns the touch that was there, whose table reference the caller now holds.
    // A mapped slot without a touch is the broken state the move, end and cancel paths must
    // survive; only tests of that guard make it. Out of range: null, nothing changes.
    static Touch* exchangeTouchInSlot(int slot, Touch* touch);

    // The surface in pixels.
    Size _screenSize;
    Size _designResolutionSize;
    // Where the design area lands on the surface, in pixels.
    Rect _viewPortRect;
    std::string _viewName;
    float _scaleX;
    float _scaleY;
    ResolutionPolicy _resolutionPolicy;
};

class GLView : public GLViewProtocol, public Ref
{
public:
    // Wraps an existing native view (an LYEAGLView*); frame and design size become its size
    // in pixels. Null when eaglview is null.
    static GLView* createWithEAGLView(void* eaglview);
    // A new native view filling the main screen; null when it cannot be made.
    static GLView* create(const std::string& viewName);
    static GLView* createWithFullScreen(const std::string& viewName);
    // A new native view with that frame (points); null when it cannot be made.
    static GLView* createWithRect(const std::string& viewName, Rect rect, float frameZoomFactor = 1.0f);

    bool initWithEAGLView(void* eaglview);
    bool initWithRect(const std::string& viewName, Rect rect, float frameZoomFactor);
    bool initWithFullScreen(const std::string& viewName);

    bool isOpenGLReady() override;
    // Pixels per point of the native view; 1 without one.
    float getContentScaleFactor() const;
    void swapBuffers() override;
    void setIMEKeyboardState(bool open) override;
    // Stops the frame clock, detaches the native view and drops this view's reference to it.
    void end() override;
    // The native view (LYEAGLView*), null after end.
    void* getEAGLView() const { return _eaglview; }
    // Makes the native view's GL context the current one; false without a native view or
    // when the context cannot be made current.
    bool makeContextCurrent();

    // Remembers the requested design size and policy, so that a window resized by the user
    // can be fitted again, then applies them.
    void setDesignResolutionSize(float width, float height, ResolutionPolicy resolutionPolicy) override;
    // The native view's pixel size changed (a resized window): the frame takes the new size
    // and the last requested design resolution is fitted into it again.
    void surfaceSizeChanged(int width, int height);

protected:
    GLView();
    ~GLView() override;

private:
    void detachNativeView();

    void* _eaglview = nullptr;
    // The last design size asked for; zero until one is.
    Size _requestedDesignSize;
};

} // namespace lyra
