// A colour layer whose four corners blend from a start colour to an end colour along a
// direction vector.
//
// The start colour is the node's own colour, so colour actions and cascading act on it; the
// end colour is a field of the layer. Each end has its own opacity, and both follow the
// node's displayed opacity. The corner colours are computed on the CPU and the GPU
// interpolates between them. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "2d/LayerColor.h"

namespace lyra {

class LayerGradient : public LayerColor
{
public:
    // Opaque black to opaque black, autoreleased; null when init fails.
    static LayerGradient* create();
    // From start to end along (0, -1): start at the top, end at the bottom. Autoreleased.
    static LayerGradient* create(const Color4B& start, const Color4B& end);
    // From start to end along v. Autoreleased.
    static LayerGradient* create(const Color4B& start, const Color4B& end, const Vec2& v);

    ~LayerGradient() override;

    std::string getDescription() const override;
    bool init() override;

    bool initWithColor(const Color4B& start, const Color4B& end);
    // The start colour becomes the node's colour at full node opacity; the start alpha goes
    // to the start opacity. Always true.
    bool initWithColor(const Color4B& start, const Color4B& end, const Vec2& v);

    // The node's colour.
    void setStartColor(const Color3B& color);
    const Color3B& getStartColor() const;

    void setEndColor(const Color3B& color);
    const Color3B& getEndColor() const;
    void setStartOpacity(uint8_t opacity);
    uint8_t getStartOpacity() const;
    void setEndOpacity(uint8_t opacity);
    uint8_t getEndOpacity() const;
    // Points from the start colour toward the end colour; (0, 0) draws the flat start colour.
    void setVector(const Vec2& alongVector);
    const Vec2& getVector() const;
    // On: whatever the direction, the corner farthest against it is exactly the start colour
    // and the one farthest along it exactly the end colour.
    void setCompressedInterpolation(bool compressedInterpolation);
    bool isCompressedInterpolation() const;

protected:
    LayerGradient();

    void updateColor() override;

    Color3B _endColor;
    uint8_t _startOpacity;
    uint8_t _endOpacity;
    Vec2 _alongVector;
    bool _compressedInterpolation;

private:
    LayerGradient(const LayerGradient&) = delete;
    LayerGradient& operator=(const LayerGradient&) = delete;
};

} // namespace lyra
