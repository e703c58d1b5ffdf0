// A layout that places its widget children as a vertical box from the start.
#pragma once

#include "ui/UILayout.h"

namespace lyra::ui {

class VBox : public Layout
{
public:
    VBox();
    ~VBox() override;

    // Autoreleased; null when init fails.
    static VBox* create();
    // Also sets the content size.
    static VBox* create(const Size& size);

    bool init() override;
    virtual bool initWithSize(const Size& size);
};

} // namespace lyra::ui
