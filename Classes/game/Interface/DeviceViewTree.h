// Our stand-in for the device's view toolkit under the engine's GL view: plain views with a
// tag, a frame, colours and children, enough for the facade's overlays. The GL view's own
// subviews hang under glView(). Every change of the tree is logged (engine log) and kept in
// changes(); the tree is drawn over the game's frames and takes touches and typing
// (DeviceViewDrawing.h).
// Main thread only.
#pragma once

#include "game/Interface/TextCaret.h"
#include "math/Geometry.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class DeviceView : public std::enable_shared_from_this<DeviceView>
{
public:
    explicit DeviceView(std::string kind, const lyra::Rect& frame = lyra::Rect()) : kind(std::move(kind)), frame(frame) {}
    // Screens derive their views from this one.
    virtual ~DeviceView() = default;

    // "view", "mask", "indicator", "label", "textfield", "button", "image", "textview" or
    // "table".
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
    // Labels, buttons, text views: the text colour as 0xRRGGBB (whiteText aside).
    unsigned textColor = 0;
    // Images and button backgrounds: the bundle picture's name.
    std::string imageName;

    // Text fields. A typed edit replaces the byte range [location, location + length) of text;
    // shouldChange (when set) may refuse it. didBeginEditing runs when the player first
    // touches the field.
    std::string placeholder;
    bool secure = false;
    bool clearsOnBeginEditing = false;
    bool clearButtonWhileEditing = false;
    bool autocapitalization = true;
    bool returnKeyDone = false;
    bool firstResponder = false;
    std::function<bool(size_t location, size_t length, const std::string& replacement)> shouldChange;
    std::function<void()> didBeginEditing;
    // Where typing goes (bytes into text); the caret blinks from caretShownAt on the views'
    // clock, so it shows at once after every edit or move. Secure fields show dots and never
    // put their text in the log.
    text_caret::Caret selection;
    double caretShownAt = 0.0;

    // Buttons: pressed by a tap.
    std::function<void()> onTap;

    // Tables: one row per text; rows offer deletion in edit mode; the first row may carry a
    // detail-disclosure button (shown only when not editing).
    std::vector<std::string> rows;
    float rowHeight = 0.0f;
    bool scrollEnabled = true;
    bool editing = false;
    bool disclosureButton = false;
    std::function<void(int row)> onSelectRow;
    std::function<void(int row)> onDeleteRow;
    std::function<void()> onDisclosure;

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

// The player's hand on the native views (the runner's input script and the tests). Each
// finds the newest matching view on screen (the one on top) and answers false when there is
// none or the gesture does nothing.
//   tapButton: presses the button with that title.
//   typeText: touches the field with that placeholder (beginning its editing) and types the
//   text at its end; an edit the field refuses leaves it unchanged. Bytes that are not UTF-8
//   are refused: no keyboard produces them.
//   selectRow / deleteRow / tapDisclosure: act on the newest table on screen.
bool tapButton(const std::string& title);
bool typeText(const std::string& placeholder, const std::string& text);
bool selectRow(int row);
bool deleteRow(int row);
bool tapDisclosure();
// The newest view on screen of that kind whose text, placeholder or image name is the given
// one (any when empty).
std::shared_ptr<DeviceView> find(const std::string& kind, const std::string& text = "");
// Touches a field: it takes the keyboard from the others, clears itself when it is made to
// and tells its didBeginEditing.
void beginEditing(DeviceView& field);
// Edits a field: touches it, then replaces the byte range with the replacement when the
// range lies on character boundaries inside the text, the replacement is UTF-8 and the
// field's shouldChange accepts. True when the text changed.
bool editField(DeviceView& field, size_t location, size_t length, const std::string& replacement);
// A finger on the screen (phase 0 began, 1 moved, 2 ended, 3 cancelled; points from the top
// left of the GL view): true when the native views took it. An alert on screen takes every
// touch: one that begins and ends on the same button presses it, one on its field or its
// accessory views acts as below. Otherwise a touch that begins on a view that takes touches
// (the top one under the finger; a view that takes none hides its subviews from touches too)
// belongs to the views until it ends, and ending on a button taps it, on a field touches it
// (it takes the keyboard), on a table row picks it (selection mode).
bool touch(int phase, float x, float y);
// Whether the bytes are well-formed UTF-8.
bool isUtf8(const std::string& bytes);

// Touches with the screen's bounds (points); the form above takes the last bounds seen (the
// main screen's before any). The point is the screen's, mapped into the views' points
// (presentationScale) before it is tested.
bool touch(int phase, float x, float y, const lyra::Size& bounds);
const lyra::Size& screenSize();

// The views are laid out in the points of the phone the game was made for, whose 480 × 320
// points showed the game's whole 960 × 640 design: on any screen they are presented as the
// game is, that phone's screen (turned to the screen's own orientation) fitted into it, so a
// dialog covers as much of the game as it did on the phone.
constexpr float kPhoneLongSide = 480.0f;
constexpr float kPhoneShortSide = 320.0f;
// Screen points per view point on a screen of these bounds (points); 1 for bounds that are
// not positive and finite.
float presentationScale(const lyra::Size& screen);
// The bounds the views are laid out in on that screen, in view points: the screen's bounds
// over presentationScale, the phone's own on a screen of its shape. The form without
// arguments is the main screen's.
lyra::Size viewBounds(const lyra::Size& screen);
lyra::Size viewBounds();

// The keyboard. The focused field is the reachable text field that has the keyboard.
std::shared_ptr<DeviceView> focusedField();
// Typed text at the focused field's caret, replacing its selection, one character at a time
// (a character that is not UTF-8 is refused, the others go in); false with no focused field.
bool insertText(const std::string& text);
// A window key (GLFW code, action, modifier bits) for the focused field: left, right, home
// and end move the caret (shift, held or in the modifiers, selects), backspace and delete
// remove the selection or the character at the caret, enter gives up the keyboard. The
// shift keys' state is kept whatever has the focus. True when the focused field used it.
bool key(int key, int action, int mods);
// What the field shows: its text, or dots for a secure field (as many as its characters).
std::string displayedText(const DeviceView& field);
// The caret's byte offset in displayedText for a byte offset into the field's text.
size_t displayedOffset(const DeviceView& field, size_t offset);

// The views' clock in seconds, which the drawing moves on by each frame's step; the caret
// shows for the first half of every second after its last move and the activity indicator
// turns once a second.
double clock();
void advanceClock(double seconds);
bool caretVisible(const DeviceView& field);

} // namespace device_view_tree
