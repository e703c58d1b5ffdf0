/*
 * Keeps one tree of views under a static root and turns touches, typed text and window keys into
 * changes of those views and calls of their callbacks. Screen points are divided by the
 * presentation scale and hit tested from the top view down; text and keys go to the field holding
 * the keyboard, and edits of its text pass through editField. While an alert is up, its field and
 * accessory views stand in for the root's views in both lookup and touches. A touch has to be
 * reported from its beginning, because the view it began on, kept in static state between calls,
 * decides what its end does.
 */
#include "game/Interface/DeviceViewTree.h"

#include "game/Interface/DeviceViewDrawing.h"

#include "base/ConvertUTF.h"
#include "base/Log.h"
#include "platform/linux/MainScreen.h"
#include "services/DeviceStandIns.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace device_view_tree {

namespace detail {
std::vector<std::string>& changeLog()
{
    static std::vector<std::string> log;
    return log;
}

// The line goes to the log as an argument, not as the format, so a percent sign in a view's text
// is printed as it stands.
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
    // Made on first use and owned by a shared_ptr like the other views, since shared_from_this()
    // needs such an owner.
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
    // Each removal on the live tree notes a line of its own, so the change log is cleared only
    // after the last child has gone.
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
    // The argument may be a reference into the old parent's own list, which the removal below
    // erases from. The copy keeps the view alive and the pointer valid. Adding a view again to the
    // same parent moves it to the end, on top of its siblings.
    std::shared_ptr<DeviceView> keep = view;
    keep->removeFromSuperview();
    m_subviews.push_back(keep);
    keep->m_superview = this;
    char frameText[96];
    std::snprintf(frameText, sizeof frameText, " (%g,%g,%g,%g)", keep->frame.origin.x, keep->frame.origin.y,
                  keep->frame.size.width, keep->frame.size.height);
    // Adding to a loose view, neither the root nor inside another view, leaves no line. The text
    // of a secure field is left out so that it does not reach the log.
    if (this == &device_view_tree::glView() || m_superview) {
        device_view_tree::detail::note("add " + device_view_tree::detail::describe(*keep) + " to " +
                                       device_view_tree::detail::describe(*this) + frameText +
                                       (keep->text.empty() || keep->secure ? "" : " \"" + keep->text + "\""));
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
    // m_superview is already null here, so the test uses the parent read at the start.
    if (parent == &device_view_tree::glView() || parent->m_superview) {
        device_view_tree::detail::note("remove " + device_view_tree::detail::describe(*this));
    }
}

// The view itself is tested before its children, and each child's whole subtree before the next
// child. Views start with tag 0, so a search for 0 stops at the first untagged view, often the
// receiver itself.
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

// Uses the present size, so the size must be set first: a 100 by 40 frame centred on (240, 160)
// gets the origin (190, 140). A later change of size leaves the origin and shifts the centre.
void DeviceView::setCenter(float x, float y)
{
    frame.origin.x = x - frame.size.width / 2;
    frame.origin.y = y - frame.size.height / 2;
}

namespace device_view_tree {

namespace detail {

// Newest first: later siblings lie over earlier ones, children over their parent.
void collectTopFirst(const std::shared_ptr<DeviceView>& view, std::vector<std::shared_ptr<DeviceView>>& out)
{
    const auto& children = view->subviews();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        collectTopFirst(*it, out);
    }
    // The parent goes in after its children: a view P with children A and B, added in that order,
    // gives B, A, P.
    out.push_back(view);
}

// What the player can reach: the newest alert when one is shown (it is modal), else the
// views over the game.
std::vector<std::shared_ptr<DeviceView>> reachableViews()
{
    std::vector<std::shared_ptr<DeviceView>> views;
    const auto alerts = device_services::Alerts();
    // The views under an alert are left out even when the alert has neither field nor accessory;
    // the list is then empty, and lookups and typing find nothing.
    if (!alerts.empty()) {
        const auto& alert = alerts.back();
        if (alert->textField) {
            collectTopFirst(alert->textField, views);
        }
        if (alert->accessory) {
            collectTopFirst(alert->accessory, views);
        }
        return views;
    }
    const auto& children = glView().subviews();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        collectTopFirst(*it, views);
    }
    return views;
}

// Bytes of the character starting at this offset; 0 means none starts here, and loops that step by
// the result must handle that or they never end.
size_t characterLength(const std::string& text, size_t at)
{
    if (at >= text.size()) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const llvm::UTF8*>(text.data());
    return static_cast<size_t>(llvm::wellFormedUTF8Length(bytes + at, bytes + text.size()));
}

bool onCharacterBoundary(const std::string& text, size_t at)
{
    // UTF-8 continuation bytes have 10 as their top bits, which the mask 0xC0 turns into 0x80. In
    // "é" (C3 A9) offsets 0 and 2 are boundaries and 1 is not. The end of the text counts as one,
    // so appending is allowed.
    return at == text.size() || (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

} // namespace detail

bool isUtf8(const std::string& bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = detail::characterLength(bytes, i);
        if (n == 0) {
            return false;
        }
        i += n;
    }
    return true;
}

std::shared_ptr<DeviceView> find(const std::string& kind, const std::string& text)
{
    // The list runs from the top down, so the first match is the one lying on top.
    for (const auto& view : detail::reachableViews()) {
        if (view->kind == kind && (text.empty() || view->text == text || view->placeholder == text || view->imageName == text)) {
            return view;
        }
    }
    return nullptr;
}

void beginEditing(DeviceView& field)
{
    std::shared_ptr<DeviceView> keep = field.shared_from_this();
    // editField comes through here for every character; without this return a field that clears
    // itself would lose its text on each one and didBeginEditing would run again.
    if (keep->firstResponder) {
        return;
    }
    // Only reachable views lose the keyboard. A field beneath an alert keeps its flag and has the
    // focus again once the alert is gone, unless another field takes it.
    for (const auto& view : detail::reachableViews()) {
        view->firstResponder = false;
    }
    keep->firstResponder = true;
    if (keep->clearsOnBeginEditing) {
        keep->text.clear();
    }
    keep->selection = text_caret::Caret{keep->text.size(), keep->text.size()};
    keep->caretShownAt = clock();
    // Runs last, so the callback sees the field focused, cleared and with its caret at the end. It
    // is called through a copy because it may replace the field's own handler.
    std::function<void()> began = keep->didBeginEditing;
    if (began) {
        began();
    }
}

bool editField(DeviceView& field, size_t location, size_t length, const std::string& replacement)
{
    // The field and what it calls stay alive whatever the delegate does to the tree.
    std::shared_ptr<DeviceView> keep = field.shared_from_this();
    beginEditing(*keep);
    const std::string& text = keep->text;
    // The location is checked first, so the subtraction cannot wrap below zero. With 5 bytes of
    // text, location 3 and length 3 fail because only 2 bytes remain.
    if (location > text.size() || length > text.size() - location || !detail::onCharacterBoundary(text, location) ||
        !detail::onCharacterBoundary(text, location + length) || !isUtf8(replacement)) {
        return false;
    }
    std::function<bool(size_t, size_t, const std::string&)> should = keep->shouldChange;
    if (should && !should(location, length, replacement)) {
        return false;
    }
    // The delegate may have changed the text meanwhile; the edit applies only where it still fits.
    if (location > keep->text.size() || length > keep->text.size() - location) {
        return false;
    }
    keep->text.replace(location, length, replacement);
    // The caret lands after the inserted bytes: replacing 2 bytes at 1 in "abcd" with "X" gives
    // "aXd" and caret 2.
    const size_t caret = location + replacement.size();
    keep->selection = text_caret::Caret{caret, caret};
    keep->caretShownAt = clock();
    return true;
}

bool typeText(const std::string& placeholder, const std::string& text)
{
    std::shared_ptr<DeviceView> field = find("textfield", placeholder);
    if (!field) {
        return false;
    }
    lyra::log("[views] type into \"%s\"", placeholder.c_str());
    beginEditing(*field);
    // One character at a time, as a keyboard sends them.
    if (!isUtf8(text)) {
        editField(*field, field->text.size(), 0, std::string());
        return false;
    }
    bool changed = false;
    size_t i = 0;
    while (i < text.size()) {
        const size_t n = detail::characterLength(text, i);
        // The edit stands left of the || on purpose: the other way round, typing would stop after
        // the first accepted character. The end of the text is read anew each time, as the
        // delegate may have changed it.
        changed = editField(*field, field->text.size(), 0, text.substr(i, n)) || changed;
        i += n;
    }
    if (text.empty()) {
        editField(*field, field->text.size(), 0, std::string());
    }
    return changed || text.empty();
}

bool tapButton(const std::string& title)
{
    // The newest alert's buttons are tried first. If none has the title, the search goes on only
    // in that alert's own views, since find() does not look beneath it.
    const auto alerts = device_services::Alerts();
    if (!alerts.empty()) {
        const auto& buttons = alerts.back()->buttons;
        for (size_t i = 0; i < buttons.size(); ++i) {
            if (buttons[i] == title) {
                return device_services::PressAlert(static_cast<int>(i));
            }
        }
    }
    std::shared_ptr<DeviceView> button = find("button", title);
    if (!button || !button->onTap) {
        return false;
    }
    lyra::log("[views] tap \"%s\"", title.c_str());
    // Called through a copy, because the tap may remove the button or replace its handler while it
    // runs.
    std::function<void()> tap = button->onTap;
    tap();
    return true;
}

namespace detail {
std::shared_ptr<DeviceView> newestTable()
{
    return find("table");
}
} // namespace detail

bool selectRow(int row)
{
    std::shared_ptr<DeviceView> table = detail::newestTable();
    if (!table || row < 0 || row >= static_cast<int>(table->rows.size()) || table->editing || !table->onSelectRow) {
        return false;
    }
    lyra::log("[views] select row %d", row);
    std::function<void(int)> select = table->onSelectRow;
    select(row);
    return true;
}

bool deleteRow(int row)
{
    std::shared_ptr<DeviceView> table = detail::newestTable();
    // The mirror of selectRow: deletion needs edit mode, selection needs it off. The row is not
    // erased from rows here; that is up to the handler.
    if (!table || row < 0 || row >= static_cast<int>(table->rows.size()) || !table->editing || !table->onDeleteRow) {
        return false;
    }
    lyra::log("[views] delete row %d", row);
    std::function<void(int)> remove = table->onDeleteRow;
    remove(row);
    return true;
}

bool tapDisclosure()
{
    std::shared_ptr<DeviceView> table = detail::newestTable();
    if (!table || !table->disclosureButton || table->editing || table->rows.empty() || !table->onDisclosure) {
        return false;
    }
    std::function<void()> tap = table->onDisclosure;
    tap();
    return true;
}

namespace detail {

// The topmost view under the point (in its superview's coordinates) that takes touches.
std::shared_ptr<DeviceView> hitTest(const std::shared_ptr<DeviceView>& view, float x, float y)
{
    // Tested before the children, so a view that takes no touches hides its whole subtree from
    // them.
    if (!view->userInteractionEnabled) {
        return nullptr;
    }
    const lyra::Rect& f = view->frame;
    // The right and bottom edges lie outside: a frame at x 10 with width 20 takes 10 up to but not
    // including 30, so views side by side never share a point. Children reaching beyond their
    // parent's frame cannot be touched there.
    if (x < f.origin.x || y < f.origin.y || x >= f.origin.x + f.size.width || y >= f.origin.y + f.size.height) {
        return nullptr;
    }
    const float lx = x - f.origin.x;
    const float ly = y - f.origin.y;
    const auto children = view->subviews();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (std::shared_ptr<DeviceView> hit = hitTest(*it, lx, ly)) {
            return hit;
        }
    }
    return view;
}

bool& touchOwned()
{
    // Set when a touch begins on a view and cleared when it ends, is cancelled or an alert takes
    // over; moves and ends in between follow it, not what lies under the finger.
    static bool owned = false;
    return owned;
}

} // namespace detail

namespace detail {

lyra::Size& lastScreen()
{
    static lyra::Size size = lyra::MainScreen::getBounds().size;
    return size;
}

// The view a touch began on, while the touch lasts.
std::shared_ptr<DeviceView>& touchedView()
{
    static std::shared_ptr<DeviceView> view;
    return view;
}

// The top left of a view in the coordinates its root is laid out in.
lyra::Vec2 originInRoot(const DeviceView& view)
{
    lyra::Vec2 at;
    // Ends at the GL view without adding its frame, or at a view without a superview, whose own
    // origin is counted.
    for (const DeviceView* v = &view; v && v != &glView(); v = v->superview()) {
        at.x += v->frame.origin.x;
        at.y += v->frame.origin.y;
    }
    return at;
}

// A touch ended on the view it began on: buttons tap, fields take the keyboard, tables pick
// the row under the finger (y in the root's coordinates, whose origin is rootY on screen).
void finishTouch(const std::shared_ptr<DeviceView>& hit, float y, float rootY)
{
    if (hit->kind == "button" && hit->onTap) {
        lyra::log("[views] touch on \"%s\"", hit->text.empty() ? hit->imageName.c_str() : hit->text.c_str());
        std::function<void()> tap = hit->onTap;
        tap();
    } else if (hit->kind == "textfield") {
        beginEditing(*hit);
    } else if (hit->kind == "table" && hit->rowHeight > 0 && !hit->editing && hit->onSelectRow) {
        const float top = rootY + originInRoot(*hit).y;
        // With rows 44 high and the table's top at 100, a touch at y 190 gives 90 / 44, cut down
        // to row 2. A touch below the last row fails the range test and picks nothing.
        const int row = static_cast<int>((y - top) / hit->rowHeight);
        if (row >= 0 && row < static_cast<int>(hit->rows.size())) {
            std::function<void(int)> select = hit->onSelectRow;
            select(row);
        }
    }
}

// A touch on the newest alert, which takes every touch: a button pressed where the touch
// began and ended, its field or accessory views as on the screen.
bool touchAlert(const std::shared_ptr<device_services::Alert>& alert, int phase, float x, float y,
                const lyra::Size& bounds)
{
    const device_view_drawing::AlertLayout layout = device_view_drawing::layoutAlert(*alert, bounds);
    std::shared_ptr<DeviceView> hit;
    int button = -1;
    for (size_t i = 0; i < layout.buttons.size(); ++i) {
        if (layout.buttons[i].containsPoint(lyra::Vec2(x, y))) {
            button = static_cast<int>(i);
        }
    }
    const float bx = layout.box.origin.x;
    const float by = layout.box.origin.y;
    // Buttons come before the field and the field before the accessory views, so one point never
    // reaches two of them.
    if (button < 0 && alert->textField && layout.field.containsPoint(lyra::Vec2(x, y))) {
        hit = alert->textField;
    }
    if (button < 0 && !hit && alert->accessory) {
        // Accessory frames are relative to the box, so the box's origin is taken off the point
        // first.
        hit = hitTest(alert->accessory, x - bx, y - by);
    }
    // Lasts from the touch's beginning to its end across calls; -1 means it began on no button.
    static int pressedButton = -1;
    if (phase == 0) {
        pressedButton = button;
        touchedView() = hit;
        return true;
    }
    if (phase != 2) {
        if (phase == 3) {
            pressedButton = -1;
            touchedView().reset();
        }
        return true;
    }
    const int pressed = pressedButton;
    // Both memories are cleared before anything is pressed, so whatever the handler sets off does
    // not meet this touch again.
    pressedButton = -1;
    std::shared_ptr<DeviceView> began = std::move(touchedView());
    touchedView().reset();
    if (button >= 0 && button == pressed) {
        lyra::log("[views] touch on alert button %d", button);
        device_services::PressAlert(button);
    } else if (hit && hit == began) {
        // The y is relative to the box, as are the accessory frames, so the root's offset is 0.
        finishTouch(hit, y - by, 0.0f);
    }
    return true;
}

} // namespace detail

const lyra::Size& screenSize()
{
    return detail::lastScreen();
}

float presentationScale(const lyra::Size& screen)
{
    const float w = screen.width;
    const float h = screen.height;
    if (!std::isfinite(w) || !std::isfinite(h) || !(w > 0) || !(h > 0)) {
        return 1.0f;
    }
    const bool landscape = w >= h;
    const float phoneWidth = landscape ? kPhoneLongSide : kPhoneShortSide;
    const float phoneHeight = landscape ? kPhoneShortSide : kPhoneLongSide;
    // The smaller ratio makes the phone's screen fit both ways: 1024 by 768 gives 1024 / 480 =
    // 2.13 and 768 / 320 = 2.4, so 2.13 is used. A square screen counts as landscape.
    return std::min(w / phoneWidth, h / phoneHeight);
}

lyra::Size viewBounds(const lyra::Size& screen)
{
    const float scale = presentationScale(screen);
    // Also catches bounds that are not positive and finite, for which the scale is 1; the
    // divisions below rely on this.
    if (scale == 1.0f) {
        return screen;
    }
    // The side that limits the fit is the phone's exactly; the other follows the screen.
    const bool landscape = screen.width >= screen.height;
    const float phoneWidth = landscape ? kPhoneLongSide : kPhoneShortSide;
    const float phoneHeight = landscape ? kPhoneShortSide : kPhoneLongSide;
    // On 1024 by 768 the width limits, so the views get 480 by 768 * 480 / 1024 = 360 points.
    if (screen.width / phoneWidth <= screen.height / phoneHeight) {
        return lyra::Size(phoneWidth, screen.height * phoneWidth / screen.width);
    }
    return lyra::Size(screen.width * phoneHeight / screen.height, phoneHeight);
}

lyra::Size viewBounds()
{
    return viewBounds(lyra::MainScreen::getBounds().size);
}

bool touch(int phase, float x, float y)
{
    return touch(phase, x, y, detail::lastScreen());
}

bool touch(int phase, float screenX, float screenY, const lyra::Size& bounds)
{
    // Bounds that are not positive are ignored and the last good ones stay in use.
    if (bounds.width > 0 && bounds.height > 0) {
        detail::lastScreen() = bounds;
    }
    const float scale = presentationScale(detail::lastScreen());
    const float x = screenX / scale;
    const float y = screenY / scale;
    const auto alerts = device_services::Alerts();
    if (!alerts.empty()) {
        // If an alert appears during a touch on a view beneath it, that view loses the touch for
        // good, even if the alert goes before the finger lifts.
        detail::touchOwned() = false;
        return detail::touchAlert(alerts.back(), phase, x, y, viewBounds(detail::lastScreen()));
    }
    std::shared_ptr<DeviceView> hit;
    const auto children = glView().subviews();
    for (auto it = children.rbegin(); it != children.rend() && !hit; ++it) {
        hit = detail::hitTest(*it, x, y);
    }
    if (phase == 0) {
        // Every view that takes touches swallows them; the game gets only what lands on none.
        detail::touchOwned() = hit != nullptr;
        detail::touchedView() = hit;
        return detail::touchOwned();
    }
    // A touch that began on no view stays the game's, even when it moves or ends over one.
    if (!detail::touchOwned()) {
        return false;
    }
    if (phase == 1) {
        return true;
    }
    // Ownership and the touched view are given up before the handler runs, as it may change the
    // tree or send touches itself.
    detail::touchOwned() = false;
    const std::shared_ptr<DeviceView> began = std::move(detail::touchedView());
    detail::touchedView().reset();
    // A view acts on a touch that began and ended on it, as on the phone.
    if (phase != 2 || !hit || hit != began) {
        return true;
    }
    detail::finishTouch(hit, y, 0.0f);
    return true;
}

std::shared_ptr<DeviceView> focusedField()
{
    for (const auto& view : detail::reachableViews()) {
        if (view->kind == "textfield" && view->firstResponder) {
            return view;
        }
    }
    return nullptr;
}

bool insertText(const std::string& text)
{
    std::shared_ptr<DeviceView> field = focusedField();
    if (!field) {
        return false;
    }
    // One character at a time, as the keyboard sends them: bytes that make no character are
    // refused one by one, the characters around them still go in.
    size_t i = 0;
    while (i < text.size()) {
        const size_t n = detail::characterLength(text, i);
        if (n == 0) {
            ++i;
            continue;
        }
        std::string character = text.substr(i, n);
        i += n;
        // A line break gives up the keyboard as enter does, and the rest of the text is dropped.
        if (character == "\n" || character == "\r") {
            field->firstResponder = false;
            return true;
        }
        // Clamped for every character, because the delegate may have changed the text since the
        // last one. A refused character is skipped and the next one tried.
        const text_caret::Caret at = text_caret::clamp(field->text, field->selection);
        size_t location = 0;
        size_t length = 0;
        text_caret::editRange(field->text, at, text_caret::Edit::Type, &location, &length);
        editField(*field, location, length, character);
        // A callback may have taken the keyboard from the field; the remaining characters must not
        // go in then.
        if (!field->firstResponder) {
            break;
        }
    }
    return true;
}

namespace detail {
bool& shiftHeld()
{
    static bool held = false;
    return held;
}
} // namespace detail

bool key(int code, int action, int mods)
{
    // GLFW's codes and actions.
    constexpr int kRelease = 0;
    constexpr int kEnter = 257;
    constexpr int kBackspace = 259;
    constexpr int kDelete = 261;
    constexpr int kRight = 262;
    constexpr int kLeft = 263;
    constexpr int kHome = 268;
    constexpr int kEnd = 269;
    constexpr int kKeypadEnter = 335;
    constexpr int kLeftShift = 340;
    constexpr int kRightShift = 344;
    constexpr int kShiftBit = 0x0001;
    if (code == kLeftShift || code == kRightShift) {
        // Noted before the focus is looked up, so shift pressed before a field is touched still
        // selects. Returning false leaves the key to others as well.
        detail::shiftHeld() = action != kRelease;
        return false;
    }
    if (action == kRelease) {
        return false;
    }
    std::shared_ptr<DeviceView> field = focusedField();
    if (!field) {
        return false;
    }
    const bool extend = detail::shiftHeld() || (mods & kShiftBit) != 0;
    const text_caret::Caret at = text_caret::clamp(field->text, field->selection);
    auto moveTo = [&](text_caret::Motion motion) {
        field->selection = text_caret::move(field->text, at, motion, extend);
        field->caretShownAt = clock();
        return true;
    };
    switch (code) {
    case kLeft:
        return moveTo(text_caret::Motion::Left);
    case kRight:
        return moveTo(text_caret::Motion::Right);
    case kHome:
        return moveTo(text_caret::Motion::Home);
    case kEnd:
        return moveTo(text_caret::Motion::End);
    case kBackspace:
    case kDelete: {
        size_t location = 0;
        size_t length = 0;
        text_caret::editRange(field->text, at, code == kBackspace ? text_caret::Edit::Backspace : text_caret::Edit::Delete,
                              &location, &length);
        // With nothing to remove, as for backspace at the start of the text, the delegate is not
        // asked, but the key still counts as used.
        if (length > 0) {
            editField(*field, location, length, std::string());
        }
        return true;
    }
    case kEnter:
    case kKeypadEnter:
        field->firstResponder = false;
        return true;
    default:
        return false;
    }
}

std::string displayedText(const DeviceView& field)
{
    if (!field.secure) {
        return field.text;
    }
    std::string dots;
    for (size_t i = 0; i < field.text.size(); i = text_caret::nextCharacter(field.text, i)) {
        // One dot is three bytes of UTF-8; displayedOffset multiplies by the same three, so the
        // two must change together.
        dots += "\xE2\x80\xA2";
    }
    return dots;
}

size_t displayedOffset(const DeviceView& field, size_t offset)
{
    if (offset > field.text.size()) {
        offset = field.text.size();
    }
    if (!field.secure) {
        return offset;
    }
    size_t characters = 0;
    // Counts the characters that start before the offset: in a secure "aé", the end at byte 3 has
    // 2 characters before it and becomes byte 6 of the dots.
    for (size_t i = 0; i < offset; i = text_caret::nextCharacter(field.text, i)) {
        ++characters;
    }
    return characters * 3;
}

namespace detail {
double& clockSeconds()
{
    static double seconds = 0.0;
    return seconds;
}
} // namespace detail

double clock()
{
    return detail::clockSeconds();
}

void advanceClock(double seconds)
{
    // Zero, negative and NaN steps are ignored, so the clock never runs backwards.
    if (seconds > 0) {
        detail::clockSeconds() += seconds;
    }
}

bool caretVisible(const DeviceView& field)
{
    const double since = clock() - field.caretShownAt;
    // Taking off the whole seconds leaves the fraction: 2.3 s after the last move the caret shows
    // (0.3), at 2.7 s it is hidden. A caret time ahead of the clock counts as visible.
    return since < 0 || since - static_cast<double>(static_cast<long long>(since)) < 0.5;
}

} // namespace device_view_tree
