// A node that shows part of a sprite's picture chosen by a percentage: a sector swept about
// a pivot (RADIAL) or a rectangle grown from a pivot (BAR).
//
// The timer draws the sprite's texture itself from its own small vertex list; the sprite is
// held with one reference but is not a child and is never visited. The vertex list is
// malloc'd, owned, and rebuilt only by setPercentage with a new value; changing the type,
// the reverse flag (setReverseProgress) or the sprite drops it, and nothing is drawn until
// the percentage changes again. Without a sprite nothing is built or drawn, colour and
// opacity setters do nothing and the getters answer white and 255. Main thread only.
#pragma once

#include <cstdint>

#include "2d/Node.h"
#include "base/Types.h"
#include "math/Mat4.h"
#include "math/Vec2.h"
#include "renderer/CustomCommand.h"

namespace lyra {

class Sprite;

class ProgressTimer : public Node
{
public:
    enum class Type
    {
        RADIAL = 0,
        BAR = 1,
    };

    // Never null; create(nullptr) gives a timer of size zero that draws nothing.
    static ProgressTimer* create(Sprite* sprite);
    // Always true.
    bool initWithSprite(Sprite* sprite);

    Type getType() const { return _type; }
    // A new type drops the geometry; it is not rebuilt here.
    void setType(Type type);

    float getPercentage() const { return _percentage; }
    // A new value is stored clamped to 0–100 and the geometry updated; the stored value (or
    // a value that is not a number) changes nothing.
    void setPercentage(float percentage);

    Sprite* getSprite() const { return _sprite; }
    // Retains the new sprite, releases the old one, takes its content size, drops the geometry.
    void setSprite(Sprite* sprite);

    bool isReverseDirection() const { return _reverseDirection; }
    // Stores the flag alone; the geometry stays as built.
    void setReverseDirection(bool value) { _reverseDirection = value; }
    // Stores the flag and drops the geometry when it changes.
    void setReverseProgress(bool reverse);

    // Each coordinate clamped to 0–1; no rebuild.
    void setMidpoint(const Vec2& point);
    Vec2 getMidpoint() const { return _midpoint; }
    void setBarChangeRate(const Vec2& barChangeRate) { _barChangeRate = barChangeRate; }
    Vec2 getBarChangeRate() const { return _barChangeRate; }

    // The built vertex list (null with count 0 when there is none).
    int getVertexCount() const { return _vertexDataCount; }
    const V2F_C4B_T2F* getVertexData() const { return _vertexData; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void setAnchorPoint(const Vec2& anchorPoint) override;
    void setColor(const Color3B& color) override;
    const Color3B& getColor() const override;
    void setOpacity(uint8_t opacity) override;
    uint8_t getOpacity() const override;

protected:
    ProgressTimer();
    ~ProgressTimer() override;

    void updateColor() override;
    void updateProgress();
    void updateBar();
    void updateRadial();
    // Corner i of the unit square in sweep order: clockwise from the top right, or
    // counter-clockwise from the top left when the direction is reversed; (0, 0) past 3.
    Vec2 boundaryTexCoord(char index);
    Tex2F textureCoordFromAlphaPoint(Vec2 alpha);
    Vec2 vertexFromAlphaPoint(Vec2 alpha);
    void onDraw(const Mat4& transform, uint32_t flags);
    // The sprite drawn, kept but not a child.
    void appendHeldReferences(std::vector<const Ref*>& held) const override;

    Type _type = Type::RADIAL;
    Vec2 _midpoint;
    Vec2 _barChangeRate;
    float _percentage = 0.0f;
    Sprite* _sprite = nullptr;
    int _vertexDataCount = 0;
    V2F_C4B_T2F* _vertexData = nullptr;
    CustomCommand _customCommand;
    bool _reverseDirection = false;

private:
    void freeVertexData();
    // Allocates count vertices; false (reported, count 0) when memory runs out.
    bool allocateVertexData(int count);
    void setVertex(int index, const Vec2& alpha);

    Mat4 _drawTransform;
    uint32_t _drawFlags = 0;
};

} // namespace lyra
