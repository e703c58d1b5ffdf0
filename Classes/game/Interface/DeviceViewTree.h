// Our stand-in for the device's view toolkit under the engine's GL view: plain views with a
// tag, a frame, colours and children, enough for the facade's overlays. The GL view's own
// subviews hang under glView(). Every change of the tree is logged (engine log) and kept in
// changes() so that tests and the demo can see what the player would have seen.
// Main thread only.
#pragma once

#include "math/Geometry.h"

#include <memory>
#include <string>
#include <vector>

class DeviceView : public std::enable_shared_from_this<DeviceView>
{
public:
    explicit DeviceView(std::string kind, const lyra::Rect& frame = lyra::Rect()) : kind(std::move(kind)), frame(frame) {}

    // "view", "mask", "indicator" or "label".
    std::string kind;
    int tag = 0;
    lyra::Rect frame;
    // Background colour (0..1) with its alpha; alpha 0 is clear.
    float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 0.0f;
    float cornerRadius = 0.0f;
    bool clipsToBounds = false;
    bool userInteractionEnabled = true;
    bool animating = false;
    // Labels: the text, its font and white or not.
    std::string text;
    std::string fontName;
    float fontSize = 0.0f;
    bool whiteText = false;

    const std::vector<std::shared_ptr<DeviceView>>& subviews() const { return m_subviews; }
    DeviceView* superview() const { return m_superview; }
    void addSubview(const std::shared_ptr<DeviceView>& view);
    void removeFromSuperview();
    // This view or the first descendant (depth first, in order) with the tag.
    std::shared_ptr<DeviceView> viewWithTag(int tag);
    // The frame's centre in the superview's coordinates.
    void setCenter(float x, float y);

private:
    std::vector<std::shared_ptr<DeviceView>> m_subviews;
    DeviceView* m_superview = nullptr;
};

namespace device_view_tree {

// The engine's platform GL view (the root of the stand-in tree).
DeviceView& glView();
// "add <kind> <tag> to <tag> (x,y,w,h)" / "remove <kind> <tag>" lines, oldest first.
const std::vector<std::string>& changes();
void clearChanges();
// Drops every subview of the GL view (tests).
void reset();

} // namespace device_view_tree
