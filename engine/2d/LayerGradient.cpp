/*
 * Gives the rectangle's four corners a mix of a start and an end colour, leaving vertices and
 * drawing to the base class. Creation ends in the three-argument initWithColor, which fills the
 * gradient fields before the base init because that init calls the virtual updateColor. Later
 * changes rebuild the corners through updateColor again, called by a setter here or by the node's
 * colour and opacity propagation.
 */
#include "2d/LayerGradient.h"

#include <cmath>

#include "base/Director.h"
#include "base/StringUtils.h"

namespace lyra {

namespace {

// √2 and 2√2: the range of u.x + u.y over the corners of a unit square for a direction of
// length √2 at most, which maps the corner factors into 0..1.
constexpr float kSqrt2 = 1.4142135f;
constexpr float kTwoSqrt2 = 2.828427f;

} // namespace

LayerGradient::LayerGradient()
    : _endColor(Color3B::BLACK), _startOpacity(255), _endOpacity(255), _alongVector(0.0f, -1.0f),
      _compressedInterpolation(true)
{
}

LayerGradient::~LayerGradient() = default;

LayerGradient* LayerGradient::create()
{
    LayerGradient* layer = new LayerGradient();
    if (layer->init()) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

LayerGradient* LayerGradient::create(const Color4B& start, const Color4B& end)
{
    LayerGradient* layer = new LayerGradient();
    if (layer->initWithColor(start, end)) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

LayerGradient* LayerGradient::create(const Color4B& start, const Color4B& end, const Vec2& v)
{
    LayerGradient* layer = new LayerGradient();
    if (layer->initWithColor(start, end, v)) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

bool LayerGradient::init()
{
    return initWithColor(Color4B(0, 0, 0, 255), Color4B(0, 0, 0, 255));
}

bool LayerGradient::initWithColor(const Color4B& start, const Color4B& end)
{
    return initWithColor(start, end, Vec2(0.0f, -1.0f));
}

bool LayerGradient::initWithColor(const Color4B& start, const Color4B& end, const Vec2& v)
{
    _endColor.r = end.r;
    _endColor.g = end.g;
    _endColor.b = end.b;

    _endOpacity = end.a;
    _startOpacity = start.a;
    _alongVector = v;

    _compressedInterpolation = true;

    Director* director = Director::getInstance();
    const Size size = director ? director->getWinSize() : Size::ZERO;
    // The start alpha lives in _startOpacity, so the node gets 255; passing the alpha here too
    // would apply it twice, 128 giving about 0.25 instead of 0.5.
    return LayerColor::initWithColor(Color4B(start.r, start.g, start.b, 255), size.width, size.height);
}

void LayerGradient::updateColor()
{
    // Flat fill first: a zero vector has no direction to divide by, and the corners then keep this
    // colour.
    LayerColor::updateColor();

    const float h = std::sqrt(_alongVector.x * _alongVector.x + _alongVector.y * _alongVector.y);
    if (h == 0.0f) {
        return;
    }

    Vec2 u(_alongVector.x / h, _alongVector.y / h);
    if (_compressedInterpolation) {
        // Stretches u until |x| + |y| is √2, so the weights below reach exactly 0 and 1. (0, -1)
        // becomes (0, -1.414); left at length 1 it would give only about 0.146 to 0.854.
        const float h2 = 1.0f / (std::fabs(u.x) + std::fabs(u.y));
        u = Vec2(u.x * h2 * kSqrt2, u.y * h2 * kSqrt2);
    }

    const float opacity = _displayedOpacity / 255.0f;
    const Color4F S(_displayedColor.r / 255.0f, _displayedColor.g / 255.0f, _displayedColor.b / 255.0f,
                    _startOpacity * opacity / 255.0f);
    const Color4F E(_endColor.r / 255.0f, _endColor.g / 255.0f, _endColor.b / 255.0f,
                    _endOpacity * opacity / 255.0f);

    // Weight of the start colour at each corner: 1 is all start, 0 all end. For (0, -1)
    // compressed, the bottom corners get (1.414 - 1.414) / 2.828 = 0 and the top ones 1.
    const float t[4] = {
        (kSqrt2 + u.x + u.y) / kTwoSqrt2, // (0, 0)
        (kSqrt2 - u.x + u.y) / kTwoSqrt2, // (width, 0)
        (kSqrt2 + u.x - u.y) / kTwoSqrt2, // (0, height)
        (kSqrt2 - u.x - u.y) / kTwoSqrt2, // (width, height)
    };
    for (int i = 0; i < 4; ++i) {
        _squareColors[i].r = E.r + (S.r - E.r) * t[i];
        _squareColors[i].g = E.g + (S.g - E.g) * t[i];
        _squareColors[i].b = E.b + (S.b - E.b) * t[i];
        _squareColors[i].a = E.a + (S.a - E.a) * t[i];
    }
}

void LayerGradient::setStartColor(const Color3B& color)
{
    // No updateColor call is needed: setColor reaches it through updateCascadeColor and
    // updateDisplayedColor.
    setColor(color);
}

const Color3B& LayerGradient::getStartColor() const
{
    return getColor();
}

void LayerGradient::setEndColor(const Color3B& color)
{
    _endColor = color;
    // The end colour is no node property, so nothing else would rebuild the corners.
    updateColor();
}

const Color3B& LayerGradient::getEndColor() const
{
    return _endColor;
}

void LayerGradient::setStartOpacity(uint8_t opacity)
{
    _startOpacity = opacity;
    updateColor();
}

uint8_t LayerGradient::getStartOpacity() const
{
    return _startOpacity;
}

void LayerGradient::setEndOpacity(uint8_t opacity)
{
    _endOpacity = opacity;
    updateColor();
}

uint8_t LayerGradient::getEndOpacity() const
{
    return _endOpacity;
}

void LayerGradient::setVector(const Vec2& alongVector)
{
    // updateColor divides the length out: (0, -5) gives the same colours as (0, -1).
    _alongVector = alongVector;
    updateColor();
}

const Vec2& LayerGradient::getVector() const
{
    return _alongVector;
}

void LayerGradient::setCompressedInterpolation(bool compressedInterpolation)
{
    // An exact diagonal such as (1, 1) looks the same either way, as its normalised |x| + |y| is
    // already √2.
    _compressedInterpolation = compressedInterpolation;
    updateColor();
}

bool LayerGradient::isCompressedInterpolation() const
{
    return _compressedInterpolation;
}

std::string LayerGradient::getDescription() const
{
    return StringUtils::format("<LayerGradient | Tag = %d>", _tag);
}

} // namespace lyra
