/*
 * Keeps the state of a basic menu button: an enabled flag, a pressed flag, a callback and an
 * optional retained target. Both init methods end in initWithCallback, which centres the anchor,
 * enables the item and clears the pressed flag. Selecting and enabling only store flags here;
 * activate reads the enabled one, runs the callback and then tells the script engine.
 */
#include "2d/menus/MenuItem.h"

#include "base/ScriptSupport.h"
#include "base/StringUtils.h"

namespace lyra {

MenuItem::MenuItem() : _selected(false), _enabled(false), _target(nullptr) {}

MenuItem::~MenuItem()
{
    // The member is emptied before the release, so a target destroyed by it that reaches back to
    // this item finds no target.
    Ref* target = _target;
    _target = nullptr;
    LY_SAFE_RELEASE(target);
}

MenuItem* MenuItem::create()
{
    return create(lyMenuCallback());
}

MenuItem* MenuItem::create(const lyMenuCallback& callback)
{
    auto* item = new MenuItem();
    if (item->initWithCallback(callback)) {
        item->autorelease();
        return item;
    }
    delete item;
    return nullptr;
}

bool MenuItem::initWithCallback(const lyMenuCallback& callback)
{
    setAnchorPoint(Vec2(0.5f, 0.5f));
    _callback = callback;
    _enabled = true;
    _selected = false;
    return true;
}

bool MenuItem::initWithTarget(Ref* target, SEL_MenuHandler selector)
{
    // Retaining the new target before releasing the old one keeps the swap in order, and giving
    // the same target again adds no second reference. The lambda below captures a bare pointer and
    // relies on this reference.
    if (target != _target) {
        LY_SAFE_RETAIN(target);
        Ref* previous = _target;
        _target = target;
        LY_SAFE_RELEASE(previous);
    }
    lyMenuCallback callback;
    if (target != nullptr && selector != nullptr) {
        callback = [target, selector](Ref* sender) { (target->*selector)(sender); };
    }
    return initWithCallback(callback);
}

// Scale is not applied: a 40 x 20 item at (100, 50) with anchor (0.5, 0.5) gives origin (80, 40).
Rect MenuItem::rect() const
{
    const Size& size = getContentSize();
    const Vec2& anchor = getAnchorPoint();
    const Vec2& position = getPosition();
    return Rect(position.x - size.width * anchor.x, position.y - size.height * anchor.y, size.width,
                size.height);
}

void MenuItem::activate()
{
    if (!_enabled) {
        return;
    }
    // The callback may drop the last other reference to the item (removing the menu).
    retain();
    // Its destructor runs when activate returns, after the script event, so the members read after
    // the callback still exist.
    struct Release
    {
        Ref* ref;
        ~Release() { ref->release(); }
    } keep{this};
    if (_callback) {
        // A copy: the callback may replace itself through setCallback.
        lyMenuCallback callback = _callback;
        callback(this);
    }
    if (_scriptType != kScriptTypeNone) {
        if (ScriptEngineManager* manager = ScriptEngineManager::getInstanceIfExists()) {
            if (ScriptEngineProtocol* engine = manager->getScriptEngine()) {
                BasicScriptRecord data(this);
                ScriptEvent scriptEvent(MENU_CLICKED_EVENT, &data);
                engine->sendEvent(&scriptEvent);
            }
        }
    }
}

void MenuItem::selected()
{
    _selected = true;
}

void MenuItem::unselected()
{
    _selected = false;
}

bool MenuItem::isEnabled() const
{
    return _enabled;
}

void MenuItem::setEnabled(bool value)
{
    _enabled = value;
}

bool MenuItem::isSelected() const
{
    return _selected;
}

void MenuItem::setCallback(const lyMenuCallback& callback)
{
    _callback = callback;
}

std::string MenuItem::getDescription() const
{
    return StringUtils::format("<MenuItem | tag = %d>", _tag);
}

} // namespace lyra
