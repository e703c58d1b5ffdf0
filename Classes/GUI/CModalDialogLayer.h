// The layer behind a modal dialog: from onEnter to onExit it claims and swallows every touch
// that reaches it, so nothing drawn beneath reacts, and passes the touches on to the dialog's
// menu (SetMenu) so that the dialog's own buttons keep working. The menu follows one touch at a
// time: while it tracks one, the other fingers are claimed and swallowed but never reach it, and
// only that touch's moves, end and cancel are passed on. A touch passed on that ends unheard
// (the layer was paused, or the dispatcher off) is let go of by the menu, as at its exit,
// when the layer next hears a touch; so is the touch the menu tracks when the layer exits or
// takes another menu.
//
// Ownership: the layer keeps a reference to its menu (the script normally also makes it a
// child of the dialog), so a menu the script removes or lets go is never reached after it
// died; a menu that has left the stage gets no more touches. Main thread only.
#pragma once

#include "2d/Layer.h"
#include "base/Touch.h"

namespace lyra {
class Menu;
} // namespace lyra

class CModalDialogLayer : public lyra::Layer
{
public:
    static constexpr int kDefaultTouchPriority = -1000;

    // create(-1000).
    static CModalDialogLayer* node();
    // Autoreleased; null when the layer cannot be initialised.
    static CModalDialogLayer* create(int priority = kDefaultTouchPriority);

    CModalDialogLayer();
    ~CModalDialogLayer() override;

    using lyra::Layer::init;
    bool init(int priority);

    // The menu that receives the dialog's touches; null for none.
    void SetMenu(lyra::Menu* menu);
    lyra::Menu* getMenu() const { return _menu; }
    bool isMenuTracking() const { return _menuTracking; }
    int getTouchPriority() const { return _touchPriority; }

    using lyra::Layer::addChild;
    void addChild(lyra::Node* child, int zOrder) override;

    void onEnter() override;
    void onExit() override;

    // Always true: every touch is claimed.
    bool onTouchBegan(lyra::Touch* touch, lyra::Event* event) override;
    void onTouchMoved(lyra::Touch* touch, lyra::Event* event) override;
    void onTouchEnded(lyra::Touch* touch, lyra::Event* event) override;
    void onTouchCancelled(lyra::Touch* touch, lyra::Event* event) override;

protected:
    // The menu, kept whether or not it is a child.
    void appendHeldReferences(std::vector<const lyra::Ref*>& held) const override;

private:
    // The menu when it still tracks the touch the layer passed on; null otherwise (tracking is
    // then dropped).
    lyra::Menu* trackingMenu();
    // The same for that touch: null for any touch but the one passed on.
    lyra::Menu* trackingMenu(const lyra::Touch* touch);
    // Whether the layer's listener still claims the touch the menu tracks.
    bool holdsMenuTouch() const;
    // When the menu tracks a touch of this layer's that the layer no longer holds (or, with
    // `always`, any touch of this layer's), the menu lets go of it: its look goes back and
    // nothing is activated. `menu` is the menu that was passed the touch.
    void letMenuGoOfTouch(lyra::Menu* menu, bool always);

    lyra::Menu* _menu = nullptr;
    bool _menuTracking = false;
    // The touch passed on to the menu, by identity, while _menuTracking.
    lyra::Touch::Identity _menuTouch;
    int _touchPriority = kDefaultTouchPriority;
};
