// A blade trail: the positions a finger drew, newest first, with the gaps of fast moves filled
// by points at most 10 pixels apart, drained from the oldest at a fixed interval, and drawn as
// a ribbon that tapers from the newest point to the oldest in the blade's texture, colour and
// opacity.
//
// Ownership: the blade retains its texture. The point list is bounded by the point limit and
// the ribbon's arrays are sized for it once. With auto clean-up on, the blade removes itself
// from its parent (with clean-up) in the drain step that empties it. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "2d/Layer.h"
#include "math/Mat4.h"
#include "math/Vec2.h"
#include "renderer/CustomCommand.h"

namespace lyra {
class Renderer;
class Texture2D;
} // namespace lyra

class LYBlade : public lyra::Layer
{
public:
    // Distance in pixels beyond which a push fills the gap with intermediate points.
    static constexpr float kFillStep = 10.0f;
    // The smallest point limit: a ribbon needs a head, one side pair and a tail.
    static constexpr int kMinPointLimit = 3;
    // The largest point limit a factory accepts: the ribbon's arrays are made at full size
    // up front, so a limit from a script is bounded before anything is allocated.
    static constexpr int kMaxPointLimit = 65536;
    // The drain interval autoCleanup sets when none is set: one frame at 60 Hz.
    static constexpr float kAutoDrainInterval = 0.016666668f;

    // A blade of the cached texture of the file; null when the file cannot be loaded or the
    // limit is above kMaxPointLimit.
    static LYBlade* create(const char* imageFile, float stroke, int limit);
    // Null for a null texture or a limit above kMaxPointLimit.
    static LYBlade* create(lyra::Texture2D* texture, float stroke, int limit);

    // The limit is held between kMinPointLimit and kMaxPointLimit.
    LYBlade(lyra::Texture2D* texture, float stroke, int limit);
    ~LYBlade() override;

    // Adds a touch position (in points) as the new head.
    void push(lyra::Vec2& point);
    // Removes up to count points from the tail.
    void pop(int count);
    // The scheduled drain step.
    void popLastOne(float elapsed);
    // Empties the point list; the ribbon arrays keep their contents.
    void clear();
    // The blade removes itself once drained; sets a drain interval of one frame when none is set.
    void autoCleanup();

    virtual lyra::Texture2D* getTexture() const { return _texture; }
    virtual void setTexture(lyra::Texture2D* texture);
    virtual float getStroke() const { return _stroke; }
    virtual void setStroke(float stroke);
    virtual float getDrainInterval() const { return _drainInterval; }
    virtual void setDrainInterval(float seconds);

    void draw(lyra::Renderer* renderer, const lyra::Mat4& transform, uint32_t flags) override;

    // The trail in pixels, newest first, and the ribbon (2 × points − 2 entries in use).
    const std::vector<lyra::Vec2>& getPoints() const { return _path; }
    const std::vector<lyra::Vec2>& getVertices() const { return _vertices; }
    const std::vector<lyra::Vec2>& getTexCoords() const { return _texCoords; }
    int getPointLimit() const { return _pointLimit; }
    bool isAutoCleanup() const { return _autoCleanup; }
    int getColorLocation() const { return _colorLocation; }

private:
    void populateVertices();
    void onDraw(const lyra::Mat4& transform, int vertexCount);

    lyra::Texture2D* _texture = nullptr;
    int _pointLimit;
    std::vector<lyra::Vec2> _path;
    std::vector<lyra::Vec2> _vertices;
    std::vector<lyra::Vec2> _texCoords;
    bool _autoCleanup = false;
    int _colorLocation = -1;
    float _stroke = 1.0f;
    float _drainInterval = 0.0f;

    lyra::CustomCommand _customCommand;
    lyra::Mat4 _drawTransform;
    int _drawVertexCount = 0;
};
