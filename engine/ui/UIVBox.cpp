/*
 * Construction takes two steps: the constructors set nothing up, and init() selects the vertical
 * layout type once the base has initialized, so a box made without create() needs init() or
 * initWithSize() called on it before use.
 */
#include "ui/UIVBox.h"

namespace lyra::ui {

VBox::VBox() = default;

VBox::~VBox() = default;

VBox* VBox::create()
{
    auto* box = new VBox();
    if (box->init()) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

VBox* VBox::create(const Size& size)
{
    auto* box = new VBox();
    if (box->initWithSize(size)) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

bool VBox::init()
{
    if (!Layout::init()) {
        return false;
    }
    setLayoutType(Layout::Type::VERTICAL);
    return true;
}

bool VBox::initWithSize(const Size& size)
{
    if (!init()) {
        return false;
    }
    setContentSize(size);
    return true;
}

} // namespace lyra::ui
