// A fading ribbon behind a moving point. The position setters move the head (the node itself
// stays at its parent's origin); every frame the streak ages its points, drops the faded ones,
// appends the head when it has moved far enough and turns the chain into a textured triangle
// strip of constant width whose alpha falls from 255 at the head to 0 at the tail.
//
// The streak retains its texture and owns its five point arrays, allocated once at
// initialisation for (int)(fade × 60) + 2 points. Without a texture it draws nothing.
#pragma once

#include <cstdint>
#include <string>

#include "2d/Node.h"
#include "2d/TextureProtocol.h"
#include "base/Types.h"
#include "math/Mat4.h"
#include "math/Vec2.h"
#include "renderer/CustomCommand.h"

namespace lyra {

class Texture2D;

// Fills vertices 2i and 2i + 1 for points offset … offset + n − 1 (stroke wide), then swaps
// the next pair wherever a joint's quad came out twisted.
void lyVertexLineToPolygon(Vec2* points, float stroke, Vec2* vertices, unsigned int offset, unsigned int nuPoints);
// Where segment CD crosses the line through AB, as a fraction of AB in T; false when A = B,
// C = D or the lines are parallel.
bool lyVertexLineIntersect(float Ax, float Ay, float Bx, float By, float Cx, float Cy, float Dx, float Dy, float* T);

class MotionStreak : public Node, public TextureProtocol
{
public:
    // Reports "Invalid filename" for an empty name and uses whatever the texture cache gives.
    static MotionStreak* create(float fade, float minSeg, float stroke, const Color3B& color,
                                const std::string& path);
    static MotionStreak* create(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture);

    bool initWithFade(float fade, float minSeg, float stroke, const Color3B& color, const std::string& path);
    bool initWithFade(float fade, float minSeg, float stroke, const Color3B& color, Texture2D* texture);

    // Sets the colour and the colour bytes of every vertex, keeping their alpha.
    void tintWithColor(const Color3B& colors);
    // Drops every point.
    void reset();

    bool isFastMode() const { return _fastMode; }
    void setFastMode(bool bFastMode) { _fastMode = bFastMode; }
    bool isStartingPositionInitialized() const { return _startingPositionInitialized; }
    void setStartingPositionInitialized(bool bStartingPositionInitialized)
    {
        _startingPositionInitialized = bStartingPositionInitialized;
    }

    // The head position, in the parent's coordinates.
    void setPosition(const Vec2& position) override;
    void setPosition(float x, float y) override;
    const Vec2& getPosition() const override;
    void getPosition(float* x, float* y) const override;
    void setPositionX(float x) override;
    float getPositionX() const override;
    void setPositionY(float y) override;
    float getPositionY() const override;

    using Node::draw;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void update(float delta) override;

    // Refused: a streak's alpha is its points' age.
    uint8_t getOpacity() const override;
    void setOpacity(uint8_t opacity) override;
    void setOpacityModifyRGB(bool value) override;
    bool isOpacityModifyRGB() const override;

    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    void setBlendFunc(const BlendFunc& blendFunc) override;
    const BlendFunc& getBlendFunc() const override;

    unsigned int getMaxPoints() const { return _maxPoints; }
    unsigned int getPointCount() const { return _nuPoints; }
    const Vec2* getVertices() const { return _vertices; }
    const uint8_t* getColorPointer() const { return _colorPointer; }
    const float* getTexCoords() const { return _texCoords; }
    const float* getPointState() const { return _pointState; }
    float getMinSegSquared() const { return _minSeg; }

protected:
    MotionStreak();
    ~MotionStreak() override;

    void onDraw(const Mat4& transform, uint32_t flags);

    bool _fastMode;
    bool _startingPositionInitialized;
    Texture2D* _texture;
    BlendFunc _blendFunc;
    Vec2 _positionR;
    float _stroke;
    float _fadeDelta;
    float _minSeg;
    unsigned int _maxPoints;
    unsigned int _nuPoints;
    unsigned int _previousNuPoints;
    Vec2* _pointVertexes;
    float* _pointState;
    Vec2* _vertices;
    uint8_t* _colorPointer;
    float* _texCoords;
    CustomCommand _customCommand;

    Mat4 _drawTransform;
    uint32_t _drawFlags;
};

} // namespace lyra
