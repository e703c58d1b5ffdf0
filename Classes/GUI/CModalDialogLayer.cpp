#include "GUI/CModalDialogLayer.h"

#include "2d/menus/Menu.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerTouchOneByOne.h"
#include "base/Macros.h"
#include "base/RefGuard.h"
#include "base/RefHolding.h"

CModalDialogLayer* CModalDialogLayer::node()
{
    return create(kDefaultTouchPriority);
}

CModalDialogLayer* CModalDialogLayer::create(int priority)
{
    auto* layer = new CModalDialogLayer();
    if (layer->init(priority)) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

CModalDialogLayer::CModalDialogLayer() = default;

CModalDialogLayer::~CModalDialogLayer()
{
    lyra::Menu* menu = _menu;
    _menu = nullptr;
    LY_SAFE_RELEASE(menu);
}

bool CModalDialogLayer::init(int priority)
{
    if (!lyra::Layer::init()) {
        return false;
    }
    _touchPriority = priority;
    return true;
}

void CModalDialogLayer::SetMenu(lyra::Menu* menu)
{
    if (menu == _menu ||
        (menu && lyra::refusesRing(this, menu, "A dialog's menu cannot be a node that holds the dialog"))) {
        return;
    }
    LY_SAFE_RETAIN(menu);
    lyra::Menu* previous = _menu;
    _menu = menu;
    // The touch passed on to the previous menu will not reach it any more.
    letMenuGoOfTouch(previous, true);
    _menuTracking = false;
    LY_SAFE_RELEASE(previous);
}

void CModalDialogLayer::addChild(lyra::Node* child, int zOrder)
{
    lyra::Node::addChild(child, zOrder);
}

void CModalDialogLayer::onEnter()
{
    const uint32_t exits = exitCount();
    lyra::Node::onEnter();
    // A layer that left under its own enter takes no touches.
    if (exitCount() != exits || _eventDispatcher == nullptr || _touchListener != nullptr) {
        return;
    }
    auto* listener = lyra::EventListenerTouchOneByOne::create();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [this](lyra::Touch* touch, lyra::Event* event) { return onTouchBegan(touch, event); };
    listener->onTouchMoved = [this](lyra::Touch* touch, lyra::Event* event) { onTouchMoved(touch, event); };
    listener->onTouchEnded = [this](lyra::Touch* touch, lyra::Event* event) { onTouchEnded(touch, event); };
    listener->onTouchCancelled = [this](lyra::Touch* touch, lyra::Event* event) { onTouchCancelled(touch, event); };
    _eventDispatcher->addEventListenerWithSceneGraphPriority(listener, this);
    // Only fixed-priority listeners move: the layer keeps its place in the scene-graph order.
    _eventDispatcher->setPriority(listener, _touchPriority);
    listener->retain();
    _touchListener = listener;
}

void CModalDialogLayer::onExit()
{
    lyra::Node::onExit();
    lyra::EventListener* listener = _touchListener;
    _touchListener = nullptr;
    if (listener != nullptr) {
        if (_eventDispatcher) {
            _eventDispatcher->removeEventListener(listener);
        }
        listener->release();
    }
    // The end of the touch passed on will not be heard: a menu that stays on the stage (one
    // beneath the dialog) lets go of it now, as one inside it did at its own exit.
    letMenuGoOfTouch(_menu, true);
    _menuTracking = false;
}

bool CModalDialogLayer::holdsMenuTouch() const
{
    const auto* listener = dynamic_cast<const lyra::EventListenerTouchOneByOne*>(_touchListener);
    return listener != nullptr && listener->claims(_menuTouch);
}

void CModalDialogLayer::letMenuGoOfTouch(lyra::Menu* menu, bool always)
{
    if (!_menuTracking || (!always && holdsMenuTouch())) {
        return;
    }
    _menuTracking = false;
    if (menu != nullptr && menu->tracksTouch(_menuTouch)) {
        lyra::RefGuard keepSelf(this);
        lyra::RefGuard keepMenu(menu);
        menu->letGoOfTouch();
    }
}

lyra::Menu* CModalDialogLayer::trackingMenu()
{
    if (_menuTracking && _menu != nullptr && _menu->tracksTouch(_menuTouch)) {
        return _menu;
    }
    _menuTracking = false;
    return nullptr;
}

lyra::Menu* CModalDialogLayer::trackingMenu(const lyra::Touch* touch)
{
    if (touch == nullptr || !_menuTracking || touch->getIdentity() != _menuTouch) {
        return nullptr;
    }
    return trackingMenu();
}

// Each handler holds the layer: letting the menu go, like passing a touch on, calls out to the
// items, whose handlers may close the dialog.
bool CModalDialogLayer::onTouchBegan(lyra::Touch* touch, lyra::Event* event)
{
    lyra::RefGuard keepSelf(this);
    // The touch passed on may have ended unheard (the layer was paused): the menu forgets it
    // before deciding on this one, or it would follow a finger that is gone.
    letMenuGoOfTouch(_menu, false);
    // Another finger while the menu follows one: claimed and swallowed, and kept from the menu.
    if (trackingMenu() != nullptr) {
        return true;
    }
    lyra::Menu* menu = _menu;
    if (menu != nullptr && touch != nullptr && menu->isRunning()) {
        lyra::RefGuard keepMenu(menu);
        const lyra::Touch::Identity identity = touch->getIdentity();
        const bool took = menu->onTouchBegan(touch, event) && menu->tracksTouch(identity);
        if (took && menu == _menu) {
            _menuTracking = true;
            _menuTouch = identity;
        } else if (took) {
            // The menu was replaced while it took the touch: nobody will pass it the end.
            menu->letGoOfTouch();
        }
    }
    return true;
}

void CModalDialogLayer::onTouchMoved(lyra::Touch* touch, lyra::Event* event)
{
    lyra::RefGuard keepSelf(this);
    letMenuGoOfTouch(_menu, false);
    if (lyra::Menu* menu = trackingMenu(touch)) {
        lyra::RefGuard keepMenu(menu);
        menu->onTouchMoved(touch, event);
    }
}

void CModalDialogLayer::onTouchEnded(lyra::Touch* touch, lyra::Event* event)
{
    lyra::RefGuard keepSelf(this);
    letMenuGoOfTouch(_menu, false);
    if (lyra::Menu* menu = trackingMenu(touch)) {
        _menuTracking = false;
        lyra::RefGuard keepMenu(menu);
        menu->onTouchEnded(touch, event);
    }
}

void CModalDialogLayer::onTouchCancelled(lyra::Touch* touch, lyra::Event* event)
{
    lyra::RefGuard keepSelf(this);
    letMenuGoOfTouch(_menu, false);
    if (lyra::Menu* menu = trackingMenu(touch)) {
        _menuTracking = false;
        lyra::RefGuard keepMenu(menu);
        menu->onTouchCancelled(touch, event);
    }
}

void CModalDialogLayer::appendHeldReferences(std::vector<const lyra::Ref*>& held) const
{
    Layer::appendHeldReferences(held);
    held.push_back(_menu);
}
