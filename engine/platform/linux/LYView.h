// A plain native view laid over the device view, as the phone's views stood over its GL
// view: a frame in its superview's points (origin top left), a hidden flag, a background
// colour and subviews. The device view draws its subviews over each finished frame, as flat
// rectangles: nothing the engine draws can cover them.
//
// Reference counted: a superview retains its subviews and releases them when they leave it.
// A view keeps a plain pointer to its superview, which the superview clears when it lets the
// view go or dies. Main thread only.
#pragma once

#include "base/Ref.h"
#include "base/Types.h"
#include "math/Geometry.h"

#include <vector>

namespace lyra {

class LYEAGLView;

class LYView : public Ref
{
public:
    // Autoreleased.
    static LYView* create(const Rect& frame = Rect::ZERO);

    ~LYView() override;

    const Rect& getFrame() const { return _frame; }
    void setFrame(const Rect& frame) { _frame = frame; }
    bool isHidden() const { return _hidden; }
    void setHidden(bool hidden) { _hidden = hidden; }
    // Alpha 0 is clear: nothing of the view itself is drawn.
    const Color4B& getBackgroundColor() const { return _backgroundColor; }
    void setBackgroundColor(const Color4B& colour) { _backgroundColor = colour; }
    bool isUserInteractionEnabled() const { return _userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled) { _userInteractionEnabled = enabled; }

    // Adding a view that has a superview moves it; adding a view to itself or to one of its
    // own subviews is refused.
    void addSubview(LYView* view);
    const std::vector<LYView*>& getSubviews() const { return _subviews; }
    // The view it hangs under: a view, the device view, or neither.
    LYView* getSuperview() const { return _superview; }
    LYEAGLView* getDeviceView() const { return _deviceView; }
    // Leaves its superview (and may die of it, when nothing else holds it).
    void removeFromSuperview();

    // Draws the view and its subviews into the bound framebuffer of `surface` pixels;
    // `origin` is the superview's top left in points and `scale` the pixels per point.
    // Hidden views draw nothing, their subviews neither.
    void drawInSurface(const Vec2& origin, float scale, const Size& surface) const;

protected:
    LYView() = default;
    // What the view shows, within `pixels` (GL window coordinates of the surface): its
    // background colour unless it is clear.
    virtual void drawContents(const Rect& pixels, const Size& surface) const;
    static void fillRect(const Rect& pixels, const Color4B& colour);

private:
    friend class LYEAGLView;
    bool isAncestorOrSelf(const LYView* view) const;
    // Drops the subview from the list; the caller releases it.
    void detachSubview(LYView* view);

    Rect _frame;
    bool _hidden = false;
    Color4B _backgroundColor = Color4B(0, 0, 0, 0);
    bool _userInteractionEnabled = true;
    std::vector<LYView*> _subviews;
    LYView* _superview = nullptr;
    LYEAGLView* _deviceView = nullptr;
};

} // namespace lyra
