// A layout that places its widget children as a relative box from the start.
#pragma once

#include "ui/UILayout.h"

namespace lyra::ui {

class RelativeBox : public Layout
{
public:
    RelativeBox();
    ~RelativeBox() override;

    // Autoreleased; null when init fails.
    static RelativeBox* create();
    // Also sets the content size.
    static RelativeBox* create(const Size& size);

    bool init() override;
    virtual bool initWithSize(const Size& size);
};

} // namespace lyra::ui
