// A layer that draws a solid, optionally translucent rectangle over its content size.
//
// The rectangle is four vertices in one triangle strip: (0, 0), (width, 0), (0, height),
// (width, height). Each frame the draw moves them into world space on the CPU and queues a
// custom command that draws them with a program that skips the model-view multiplication;
// the colours are rebuilt only when the displayed colour or opacity changes.
//
// The layer owns its vertex and colour arrays and its custom command; the renderer only
// points at the command until the frame is drawn. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "2d/BlendProtocol.h"
#include "2d/Layer.h"
#include "base/Types.h"
#include "math/Mat4.h"
#include "math/Vec2.h"
#include "math/Vec3.h"
#include "renderer/CustomCommand.h"

namespace lyra {

class LayerColor : public Layer, public BlendProtocol
{
public:
    // A transparent black layer of the window's size, autoreleased; null when init fails.
    static LayerColor* create();
    // A layer of that colour and size, autoreleased.
    static LayerColor* create(const Color4B& color, float width, float height);
    // A layer of that colour and the window's size, autoreleased.
    static LayerColor* create(const Color4B& color);

    ~LayerColor() override;

    // Blending of the drawn rectangle with what is behind it.
    virtual const BlendFunc& getBlendFunc() const override;
    virtual void setBlendFunc(const BlendFunc& blendFunc) override;

    // Moves the far vertices to the new size, then sets the node's content size.
    void setContentSize(const Size& size) override;
    // Queues this frame's custom command and moves the vertices into world space.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    std::string getDescription() const override;
    // Transparent black over the window; true.
    bool init() override;

    // The content size, under older names.
    void changeWidthAndHeight(float w, float h);
    void changeWidth(float w);
    void changeHeight(float h);

    // The colour and opacity, the window's size; true.
    bool initWithColor(const Color4B& color);
    bool initWithColor(const Color4B& color, float width, float height);

protected:
    LayerColor();

    // Every corner takes the displayed colour and opacity.
    void updateColor() override;
    // Runs when the renderer executes the command: draws the strip with the program state's
    // program and the blend function. Without a program nothing is drawn.
    void onDraw(const Mat4& transform, uint32_t flags);

    BlendFunc _blendFunc;
    Vec2 _squareVertices[4];
    Color4F _squareColors[4];
    CustomCommand _customCommand;
    Vec3 _noMVPVertices[4];
    // What the last draw was given, for the command to pass to onDraw.
    Mat4 _drawTransform;
    uint32_t _drawFlags;

private:
    LayerColor(const LayerColor&) = delete;
    LayerColor& operator=(const LayerColor&) = delete;
};

} // namespace lyra
