/*
 * Makes layouts that start in relative placement; each factory constructs, initialises and only
 * then autoreleases the box.
 */
#include "ui/UIRelativeBox.h"

namespace lyra::ui {

RelativeBox::RelativeBox() = default;

RelativeBox::~RelativeBox() = default;

RelativeBox* RelativeBox::create()
{
    auto* box = new RelativeBox();
    if (box->init()) {
        box->autorelease();
        return box;
    }
    // Not yet in the autorelease pool, so a failed box is deleted directly.
    delete box;
    return nullptr;
}

RelativeBox* RelativeBox::create(const Size& size)
{
    auto* box = new RelativeBox();
    if (box->initWithSize(size)) {
        box->autorelease();
        return box;
    }
    delete box;
    return nullptr;
}

bool RelativeBox::init()
{
    if (!Layout::init()) {
        return false;
    }
    setLayoutType(Layout::Type::RELATIVE);
    return true;
}

bool RelativeBox::initWithSize(const Size& size)
{
    // Virtual: a subclass's init override runs here too, before the size is set.
    if (!init()) {
        return false;
    }
    setContentSize(size);
    return true;
}

} // namespace lyra::ui
