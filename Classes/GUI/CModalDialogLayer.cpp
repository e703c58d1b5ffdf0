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
    _menuTracking = false;
    lyra::EventListener* listener = _touchListener;
    _touchListener = nullptr;
    if (listener != nullptr) {
        if (_eventDispatcher) {
            _eventDispatcher->removeEventListener(listener);
        }
        listener->release();
    }
}

lyra::Menu* CModalDialogLayer::trackingMenu()
{
    if (_menuTracking && _menu != nullptr && _menu->getState() == lyra::Menu::State::TRACKING_TOUCH) {
        return _menu;
    }
    _menuTracking = false;
    return nullptr;
}

bool CModalDialogLayer::onTouchBegan(lyra::Touch* touch, lyra::Event* event)
{
    lyra::Menu* menu = _menu;
    if (menu != nullptr && menu->isRunning()) {
        lyra::RefGuard keepSelf(this);
        lyra::RefGuard keepMenu(menu);
        const bool tracking = menu->onTouchBegan(touch, event);
        _menuTracking = tracking && menu == _menu;
    } else {
        _menuTracking = false;
    }
    return true;
}

void CModalDialogLayer::onTouchMoved(lyra::Touch* touch, lyra::Event* event)
{
    if (lyra::Menu* menu = trackingMenu()) {
        lyra::RefGuard keepSelf(this);
        lyra::RefGuard keepMenu(menu);
        menu->onTouchMoved(touch, event);
    }
}

void CModalDialogLayer::onTouchEnded(lyra::Touch* touch, lyra::Event* event)
{
    lyra::Menu* menu = trackingMenu();
    _menuTracking = false;
    if (menu != nullptr) {
        // The item's tap handler may close the dialog and drop the menu: nothing of this
        // layer is touched after the call.
        lyra::RefGuard keepSelf(this);
        lyra::RefGuard keepMenu(menu);
        menu->onTouchEnded(touch, event);
    }
}

void CModalDialogLayer::onTouchCancelled(lyra::Touch* touch, lyra::Event* event)
{
    lyra::Menu* menu = trackingMenu();
    _menuTracking = false;
    if (menu != nullptr) {
        lyra::RefGuard keepSelf(this);
        lyra::RefGuard keepMenu(menu);
        menu->onTouchCancelled(touch, event);
    }
}

void CModalDialogLayer::appendHeldReferences(std::vector<const lyra::Ref*>& held) const
{
    Layer::appendHeldReferences(held);
    held.push_back(_menu);
}
