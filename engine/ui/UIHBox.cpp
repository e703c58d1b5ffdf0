/*
 * Builds a Layout fixed to the HORIZONTAL type, with two-step creation: construct, run init, then
 * autorelease on success or delete on failure.
 */
#include "ui/UIHBox.h"

namespace lyra::ui {

HBox::HBox() = default;

HBox::~HBox() = default;

HBox* HBox::create()
{
    auto* box = new HBox();
    if (box->init()) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

HBox* HBox::create(const Size& size)
{
    auto* box = new HBox();
    if (box->initWithSize(size)) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

bool HBox::init()
{
    if (!Layout::init()) {
        return false;
    }
    setLayoutType(Layout::Type::HORIZONTAL);
    return true;
}

bool HBox::initWithSize(const Size& size)
{
    if (!init()) {
        return false;
    }
    // The size is set only once init has succeeded, because Layout::init resets it to zero.
    setContentSize(size);
    return true;
}

} // namespace lyra::ui
