/*
 * Paints a rectangle of the node's size in one colour through a queued command. Creation ends in
 * the three-argument initWithColor; after it, setContentSize keeps the local vertices current and
 * updateColor the corner colours. Each draw queues the command and transforms the vertices; onDraw
 * runs when the renderer reaches the command and reads the arrays, blend function and program
 * state as they are then.
 */
#include "2d/LayerColor.h"

#include <GLES2/gl2.h>

#include "base/Director.h"
#include "base/StringUtils.h"
#include "math/Vec4.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "renderer/Renderer.h"

namespace lyra {

namespace {

constexpr int kSquareVertexCount = 4;

// With no director the size is zero, so the layer gets no area instead of failing.
Size windowSize()
{
    Director* director = Director::getInstance();
    return director ? director->getWinSize() : Size::ZERO;
}

} // namespace

LayerColor::LayerColor() : _blendFunc(BlendFunc::ALPHA_PREMULTIPLIED), _drawFlags(0)
{
    // Bound once: a callback holding the matrix itself would be allocated again every frame.
    _customCommand.func = [this]() { onDraw(_drawTransform, _drawFlags); };
}

LayerColor::~LayerColor() = default;

LayerColor* LayerColor::create()
{
    LayerColor* layer = new LayerColor();
    if (layer->init()) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

LayerColor* LayerColor::create(const Color4B& color, float width, float height)
{
    LayerColor* layer = new LayerColor();
    if (layer->initWithColor(color, width, height)) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

LayerColor* LayerColor::create(const Color4B& color)
{
    LayerColor* layer = new LayerColor();
    if (layer->initWithColor(color)) {
        layer->autorelease();
        return layer;
    }
    delete layer;
    return nullptr;
}

bool LayerColor::init()
{
    const Size size = windowSize();
    return initWithColor(Color4B(0, 0, 0, 0), size.width, size.height);
}

bool LayerColor::initWithColor(const Color4B& color)
{
    const Size size = windowSize();
    return initWithColor(color, size.width, size.height);
}

bool LayerColor::initWithColor(const Color4B& color, float width, float height)
{
    if (!Layer::init()) {
        return false;
    }
    // updateColor leaves red, green and blue unmultiplied by alpha, so the constructor's
    // premultiplied default would blend a translucent layer too bright.
    _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;

    // Written straight to the fields: setColor and setOpacity would each run updateColor, and the
    // one call below covers both.
    _displayedColor.r = _realColor.r = color.r;
    _displayedColor.g = _realColor.g = color.g;
    _displayedColor.b = _realColor.b = color.b;
    _displayedOpacity = _realOpacity = color.a;

    for (Vec2& vertex : _squareVertices) {
        vertex = Vec2::ZERO;
    }

    // Virtual: a subclass's override runs here, so the fields it reads must be set before this
    // init is called.
    updateColor();
    setContentSize(Size(width, height));

    setGLProgramState(
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_COLOR_NO_MVP));
    return true;
}

const BlendFunc& LayerColor::getBlendFunc() const
{
    return _blendFunc;
}

void LayerColor::setBlendFunc(const BlendFunc& blendFunc)
{
    // Only stored: onDraw reads it, so a change made before the queued command runs still affects
    // that frame.
    _blendFunc = blendFunc;
}

void LayerColor::setContentSize(const Size& size)
{
    // Only the coordinates that depend on the size are written; the others stay zero from
    // initWithColor. A 200 x 80 layer gets (0, 0), (200, 0), (0, 80), (200, 80).
    _squareVertices[1].x = size.width;
    _squareVertices[2].y = size.height;
    _squareVertices[3].x = size.width;
    _squareVertices[3].y = size.height;

    Layer::setContentSize(size);
}

void LayerColor::changeWidthAndHeight(float w, float h)
{
    setContentSize(Size(w, h));
}

void LayerColor::changeWidth(float w)
{
    setContentSize(Size(w, _contentSize.height));
}

void LayerColor::changeHeight(float h)
{
    setContentSize(Size(_contentSize.width, h));
}

void LayerColor::updateColor()
{
    const Color4F color(_displayedColor.r / 255.0f, _displayedColor.g / 255.0f, _displayedColor.b / 255.0f,
                        _displayedOpacity / 255.0f);
    for (Color4F& corner : _squareColors) {
        corner = color;
    }
}

void LayerColor::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    _customCommand.init(_globalZOrder);
    _drawTransform = transform;
    _drawFlags = flags;
    if (renderer) {
        renderer->addCommand(&_customCommand);
    }

    // The command runs after the whole scene is visited; the world-space vertices it reads
    // are the ones of this visit.
    for (int i = 0; i < kSquareVertexCount; ++i) {
        // The divide by w is done here because onDraw sends only three components. With a
        // model-view that only moves by (100, 50), the local corner (200, 80) becomes (300, 130).
        Vec4 position(_squareVertices[i].x, _squareVertices[i].y, _positionZ, 1.0f);
        _modelViewTransform.transformVector(&position);
        _noMVPVertices[i] = Vec3(position.x / position.w, position.y / position.w, position.z / position.w);
    }
}

void LayerColor::onDraw(const Mat4& transform, uint32_t /*flags*/)
{
    GLProgram* program = _glProgramState ? _glProgramState->getGLProgram() : nullptr;
    if (!program) {
        return;
    }
    program->use();
    program->setUniformsForBuiltins(transform);

    GL::enableVertexAttribs(GL::VERTEX_ATTRIB_FLAG_POSITION | GL::VERTEX_ATTRIB_FLAG_COLOR);
    // Stride 0 means tightly packed values. The pointers are addresses inside this object, read at
    // glDrawArrays, so the layer has to outlive its queued command.
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_POSITION, 3, GL_FLOAT, GL_FALSE, 0, _noMVPVertices);
    glVertexAttribPointer(GLProgram::VERTEX_ATTRIB_COLOR, 4, GL_FLOAT, GL_FALSE, 0, _squareColors);

    GL::blendFunc(_blendFunc.src, _blendFunc.dst);

    glDrawArrays(GL_TRIANGLE_STRIP, 0, kSquareVertexCount);

    if (Renderer* renderer = Director::getInstance()->getRenderer()) {
        renderer->addDrawnBatches(1);
        renderer->addDrawnVertices(kSquareVertexCount);
    }
}

std::string LayerColor::getDescription() const
{
    return StringUtils::format("<LayerColor | Tag = %d>", _tag);
}

} // namespace lyra
