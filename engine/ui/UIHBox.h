// A layout that places its widget children as a horizontal box from the start.
#pragma once

#include "ui/UILayout.h"

namespace lyra::ui {

class HBox : public Layout
{
public:
    HBox();
    ~HBox() override;

    // Autoreleased; null when init fails.
    static HBox* create();
    // Also sets the content size.
    static HBox* create(const Size& size);

    bool init() override;
    virtual bool initWithSize(const Size& size);
};

} // namespace lyra::ui
