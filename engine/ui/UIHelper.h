// Searches of widget trees. Each walks depth first, the root before its children, children
// in child order, and descends only through widgets: plain-node children and protected
// children are never searched. Each returns null for a null root or when nothing matches.
#pragma once

#include <string>

namespace lyra::ui {

class Widget;

class Helper
{
public:
    static Widget* seekWidgetByTag(Widget* root, int tag);
    static Widget* seekWidgetByName(Widget* root, const std::string& name);
    static Widget* seekActionWidgetByActionTag(Widget* root, int tag);
};

} // namespace lyra::ui
