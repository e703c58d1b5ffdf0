/*
 * Answers density queries from the main screen, passes accelerometer settings to the shared
 * dispatcher, and measures or draws text through PlatformTextRenderer. Both text paths find their
 * font and turn their constraints into whole pixels with the same helpers, so a measured size and
 * a drawn one start from the same layout. Drawing then goes on from that layout: it places the
 * text, adds room for the stroke, checks the bitmap's size, and only then allocates and paints.
 * The density is the one value kept here between calls.
 */
#include "platform/Device.h"

#include "base/Configuration.h"
#include "base/Log.h"
#include "platform/linux/LYAccelerometerDispatcher.h"
#include "platform/linux/MainScreen.h"
#include "platform/linux/PlatformTextRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace lyra {

namespace {

constexpr int kTabletDensity = 132;
constexpr int kPhoneDensity = 163;
constexpr int kOtherDensity = 160;

// -1 means not computed yet; after the first getDPI a change of scale or idiom goes unnoticed.
int s_dpi = -1;

// The font name as the device knows fonts: the last path component without its extension.
std::string baseFontName(const std::string& fontName)
{
    std::string name = fontName;
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) {
        name = name.substr(slash + 1);
    }
    // Searched after the directories are gone, so a dot in a directory name cuts nothing:
    // "fonts.v2/Title.ttf" gives "Title". Only the last extension goes: "a.b.ttf" gives "a.b".
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) {
        name = name.substr(0, dot);
    }
    return name;
}

// Falls back to the system font at the same size when the name is unknown; callers still check for
// null.
std::shared_ptr<PlatformFont> deviceFont(const std::string& fontName, int size)
{
    std::shared_ptr<PlatformFont> font = PlatformTextRenderer::fontWithName(baseFontName(fontName), size);
    if (!font) {
        font = PlatformTextRenderer::systemFont(size);
    }
    return font;
}

// A constraint side as the device takes it: 0 or less is unbounded.
int constraintSide(float side)
{
    // Written as a negated comparison so that NaN also counts as unbounded.
    if (!(side > 0.0f)) {
        return 0;
    }
    // Converting a float beyond int's range is undefined, so large sides are clamped first.
    // Fractions are dropped: 99.9 becomes 99, and 0.5 becomes 0, which again means unbounded.
    return side >= static_cast<float>(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                        : static_cast<int>(side);
}

} // namespace

int Device::computeDPI(InterfaceIdiom idiom, float scale)
{
    // Zero, negative and NaN scales all count as 1.
    if (!(scale > 0.0f)) {
        scale = 1.0f;
    }
    int base = kOtherDensity;
    if (idiom == InterfaceIdiom::Pad) {
        base = kTabletDensity;
    } else if (idiom == InterfaceIdiom::Phone) {
        base = kPhoneDensity;
    }
    // A phone at scale 2 gives 2 × 163 = 326; a tablet at 1.5 gives 1.5 × 132 = 198.
    return static_cast<int>(scale * static_cast<float>(base));
}

int Device::getDPI()
{
    if (s_dpi == -1) {
        s_dpi = computeDPI(MainScreen::getIdiom(), MainScreen::getScale());
    }
    return s_dpi;
}

void Device::setAccelerometerEnabled(bool isEnabled)
{
    LYAccelerometerDispatcher::sharedAccelerometerDispather()->setAccelerometerEnabled(isEnabled);
}

void Device::setAccelerometerInterval(float interval)
{
    LYAccelerometerDispatcher::sharedAccelerometerDispather()->setAccelerometerInterval(interval);
}

bool Device::isAccelerometerEnabled()
{
    return LYAccelerometerDispatcher::sharedAccelerometerDispather()->isAccelerometerEnabled();
}

float Device::getAccelerometerInterval()
{
    return LYAccelerometerDispatcher::sharedAccelerometerDispather()->getAccelerometerInterval();
}

Size Device::_calculateStringSize(const std::string& text, const std::string& fontName, int fontSize,
                                  const Size& constraintSize)
{
    std::shared_ptr<PlatformFont> font = deviceFont(fontName, fontSize);
    PlatformTextLayout layout;
    if (!font || !PlatformTextRenderer::layout(text, *font, constraintSide(constraintSize.width),
                                               constraintSide(constraintSize.height), &layout)) {
        return Size::ZERO;
    }
    // Stroke padding is not in this size; getTextureDataForText adds it on top.
    return Size(static_cast<float>(layout.width), static_cast<float>(layout.height));
}

Data Device::getTextureDataForText(const char* text, const FontDefinition& textDefinition, TextAlign align,
                                   int& width, int& height, bool& hasPremultipliedAlpha)
{
    Data result;
    if (text == nullptr) {
        return result;
    }
    std::shared_ptr<PlatformFont> font = deviceFont(textDefinition._fontName, textDefinition._fontSize);
    if (!font) {
        log("Device: no font for \"%s\" at size %d", textDefinition._fontName.c_str(), textDefinition._fontSize);
        return result;
    }

    // The constraint: the dimensions truncated to whole pixels (negative ones count as 0).
    const long constraintW = constraintSide(textDefinition._dimensions.width);
    const long constraintH = constraintSide(textDefinition._dimensions.height);
    PlatformTextLayout layout;
    if (!PlatformTextRenderer::layout(text, *font, static_cast<int>(constraintW), static_cast<int>(constraintH),
                                      &layout)) {
        log("Device: the text is not UTF-8");
        return result;
    }
    long w = layout.width;
    long h = layout.height;

    // BOTTOM_RIGHT, 0x22, splits into vertical 2 and horizontal 2; TOP, 0x13, into vertical 1 and
    // horizontal 3.
    const unsigned vertical = (static_cast<unsigned>(align) >> 4) & 0x0F;
    const unsigned horizontal = static_cast<unsigned>(align) & 0x0F;
    long startH = 0;
    // Must come before h grows to the constraint below, while it is still the text's own height.
    // With a constraint of 100 and text 40 high, centre starts at 30 and bottom at 60. Without
    // spare room the text starts at 0.
    if (constraintH > h) {
        if (vertical == 1) {
            startH = 0;
        } else if (vertical == 3) {
            startH = (constraintH - h) / 2;
        } else {
            startH = constraintH - h;
        }
    }
    // The constraint only ever enlarges the bitmap; a layout wider or higher than it keeps its
    // measured size.
    if (constraintW > 0 && constraintW > w) {
        w = constraintW;
    }
    if (constraintH > 0 && constraintH > h) {
        h = constraintH;
    }

    const FontStroke& stroke = textDefinition._stroke;
    // Rounded up so that a fractional stroke still fits: 1.5 pads 2 pixels. The cap is applied
    // before the conversion to long, which a huge float would overflow; a stroke that large then
    // fails the side check below.
    const long padding = stroke._strokeEnabled && stroke._strokeSize > 0.0f
                             ? static_cast<long>(std::min<double>(std::ceil(stroke._strokeSize), kMaxTextBitmapSide))
                             : 0;
    // Padding goes on both sides: text 100 wide with 2 pixels of padding needs 104.
    const long bitmapW = w + 2 * padding;
    const long bitmapH = h + 2 * padding;
    if (bitmapW <= 0 || bitmapH <= 0) {
        return result;
    }
    if (bitmapW > kMaxTextBitmapSide || bitmapH > kMaxTextBitmapSide) {
        log("Device: a text bitmap of %ld x %ld pixels is larger than %d on a side", bitmapW, bitmapH,
            kMaxTextBitmapSide);
        return result;
    }
    // The bitmap becomes a texture: dimensions a script made larger than the GL takes would
    // cost up to 4 GiB of zeros only for the upload to refuse them.
    if (!Configuration::fitsLargestTexture("Device: a text bitmap", static_cast<double>(bitmapW),
                                           static_cast<double>(bitmapH))) {
        return result;
    }

    // Widened before multiplying: at 32767 on both sides this is 4,294,705,156 bytes, far past
    // what an int holds.
    const size_t bytes = static_cast<size_t>(bitmapW) * static_cast<size_t>(bitmapH) * 4;
    // Zeroed memory makes each pixel transparent until something is drawn on it.
    auto* pixels = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (!pixels) {
        return result;
    }

    // Text coordinates run from the top, shifted down by the stroke padding; the drawing
    // rectangle spans the whole bitmap width.
    const int top = static_cast<int>(padding + startH);
    PlatformTextAlignment alignment = PlatformTextAlignment::Left;
    if (horizontal == 2) {
        alignment = PlatformTextAlignment::Right;
    } else if (horizontal == 3) {
        alignment = PlatformTextAlignment::Center;
    }
    const Color3B& fill = textDefinition._fontFillColor;
    // The stroke goes first so that the fill, drawn at the same position, lands on top of it.
    if (stroke._strokeEnabled && stroke._strokeSize > 0.0f) {
        PlatformTextRenderer::draw(layout, *font, pixels, static_cast<int>(bitmapW), static_cast<int>(bitmapH), 0,
                                   top, static_cast<int>(bitmapW), alignment, stroke._strokeColor.r,
                                   stroke._strokeColor.g, stroke._strokeColor.b, stroke._strokeSize);
    }
    // The same layout, top and width as the stroke pass, or the two would not line up; a stroke
    // size of 0 asks for the plain fill.
    PlatformTextRenderer::draw(layout, *font, pixels, static_cast<int>(bitmapW), static_cast<int>(bitmapH), 0, top,
                               static_cast<int>(bitmapW), alignment, fill.r, fill.g, fill.b, 0.0f);

    // The buffer travels in result from here on; this method does not free it. The outputs are set
    // only now that no step is left that can fail.
    result.fastSet(pixels, static_cast<ssize_t>(bytes));
    width = static_cast<int>(bitmapW);
    height = static_cast<int>(bitmapH);
    hasPremultipliedAlpha = true;
    return result;
}

} // namespace lyra
