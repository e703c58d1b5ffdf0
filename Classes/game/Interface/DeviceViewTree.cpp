#include "game/Interface/DeviceViewTree.h"

#include "base/Log.h"

#include <algorithm>
#include <cstdio>

namespace device_view_tree {

namespace detail {
std::vector<std::string>& changeLog()
{
    static std::vector<std::string> log;
    return log;
}

void note(const std::string& line)
{
    changeLog().push_back(line);
    lyra::log("[views] %s", line.c_str());
}

std::string describe(const DeviceView& view)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s %d", view.kind.c_str(), view.tag);
    return text;
}
} // namespace detail

DeviceView& glView()
{
    static std::shared_ptr<DeviceView> root = [] {
        auto view = std::make_shared<DeviceView>("glview");
        return view;
    }();
    return *root;
}

const std::vector<std::string>& changes()
{
    return detail::changeLog();
}

void clearChanges()
{
    detail::changeLog().clear();
}

void reset()
{
    DeviceView& root = glView();
    while (!root.subviews().empty()) {
        std::shared_ptr<DeviceView> child = root.subviews().back();
        child->removeFromSuperview();
    }
    clearChanges();
}

} // namespace device_view_tree

void DeviceView::addSubview(const std::shared_ptr<DeviceView>& view)
{
    if (!view || view.get() == this) {
        return;
    }
    std::shared_ptr<DeviceView> keep = view;
    keep->removeFromSuperview();
    m_subviews.push_back(keep);
    keep->m_superview = this;
    char frameText[96];
    std::snprintf(frameText, sizeof frameText, " (%g,%g,%g,%g)", keep->frame.origin.x, keep->frame.origin.y,
                  keep->frame.size.width, keep->frame.size.height);
    if (this == &device_view_tree::glView() || m_superview) {
        device_view_tree::detail::note("add " + device_view_tree::detail::describe(*keep) + " to " +
                                       device_view_tree::detail::describe(*this) + frameText +
                                       (keep->text.empty() ? "" : " \"" + keep->text + "\""));
    }
}

void DeviceView::removeFromSuperview()
{
    DeviceView* parent = m_superview;
    if (!parent) {
        return;
    }
    // Keep this view alive while it leaves its parent's list.
    std::shared_ptr<DeviceView> self = shared_from_this();
    auto& siblings = parent->m_subviews;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    m_superview = nullptr;
    if (parent == &device_view_tree::glView() || parent->m_superview) {
        device_view_tree::detail::note("remove " + device_view_tree::detail::describe(*this));
    }
}

std::shared_ptr<DeviceView> DeviceView::viewWithTag(int wanted)
{
    if (tag == wanted) {
        return shared_from_this();
    }
    for (const auto& child : m_subviews) {
        if (std::shared_ptr<DeviceView> found = child->viewWithTag(wanted)) {
            return found;
        }
    }
    return nullptr;
}

void DeviceView::setCenter(float x, float y)
{
    frame.origin.x = x - frame.size.width / 2;
    frame.origin.y = y - frame.size.height / 2;
}
