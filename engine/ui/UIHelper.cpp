/*
 * Finds a widget in a tree by tag, name or action tag. The three public searches differ only in
 * the test they hand to one recursive template, which stops at the first match.
 */
#include "ui/UIHelper.h"

#include "ui/UIWidget.h"

namespace lyra::ui {

namespace helper_detail {

template <class Match> Widget* seek(Widget* root, const Match& match)
{
    if (!root) {
        return nullptr;
    }
    if (match(root)) {
        return root;
    }
    for (Node* child : root->getChildren()) {
        if (auto* widget = dynamic_cast<Widget*>(child)) {
            if (Widget* found = seek(widget, match)) {
                return found;
            }
        }
    }
    return nullptr;
}

} // namespace helper_detail

Widget* Helper::seekWidgetByTag(Widget* root, int tag)
{
    return helper_detail::seek(root, [tag](Widget* w) { return w->getTag() == tag; });
}

Widget* Helper::seekWidgetByName(Widget* root, const std::string& name)
{
    // Capturing the name by reference is enough, since the search ends before this call returns.
    return helper_detail::seek(root, [&name](Widget* w) { return w->getName() == name; });
}

Widget* Helper::seekActionWidgetByActionTag(Widget* root, int tag)
{
    return helper_detail::seek(root, [tag](Widget* w) { return w->getActionTag() == tag; });
}

} // namespace lyra::ui
