/*
 * Draws nodes into a texture through a framebuffer of its own and shows the result with a sprite.
 * Drawing is deferred: begin and end only queue commands in a renderer group, and onBegin, the
 * clear callbacks and onEnd do the GL work when the queue runs. Whatever is queued between begin
 * and end lands in that group, so the two must come in pairs. Matrices, clear values and the
 * previous framebuffer pass from one stage to the next in members. saveToFile is queued too, while
 * newImage and clearStencil act on GL at once.
 */
#include "2d/drawing/RenderTexture.h"

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <unistd.h>
#include <vector>

#include "2d/sprites/Sprite.h"
#include "base/Configuration.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/NumericCasts.h"
#include "base/Macros.h"
#include "base/StringUtils.h"
#include "platform/FileUtils.h"
#include "platform/WritableName.h"
#include "renderer/Renderer.h"

namespace lyra {


namespace rendertexture_detail {

bool hasQCOM()
{
    return Configuration::getInstance()->checkForGLExtension("GL_QCOM");
}

// Clears colour and depth of the texture copy, then puts the texture back, as the devices
// with that extension need before drawing or reading.
void clearThroughCopy(Texture2D* copy, Texture2D* texture)
{
    if (copy == nullptr || texture == nullptr) {
        return;
    }
    // Acts on whichever framebuffer is bound, so the callers bind _FBO first. The colour clear
    // lands on the copy and leaves the texture's pixels alone, while the depth clear reaches the
    // depth buffer attached to that same framebuffer.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, copy->getName(), 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->getName(), 0);
}

} // namespace rendertexture_detail

RenderTexture::RenderTexture()
    : _keepMatrix(false), _FBO(0), _depthRenderBufffer(0), _oldFBO(0), _texture(nullptr), _textureCopy(nullptr),
      _pixelFormat(Texture2D::PixelFormat::RGBA8888), _clearFlags(0), _clearColor(0, 0, 0, 0), _clearDepth(0.0f),
      _clearStencil(0), _autoDraw(false), _sprite(nullptr), _heldForRender(false)
{
    // Each command calls back into this object when the renderer gets to it, so the object has to
    // outlive the queue; holdUntilRendered sees to that. Two commands share onClear because
    // beginWithClear and draw each queue their own.
    _beginWithClearCommand.func = [this]() { onClear(); };
    _clearDepthCommand.func = [this]() { onClearDepth(); };
    _clearCommand.func = [this]() { onClear(); };
    _beginCommand.func = [this]() { onBegin(); };
    _endCommand.func = [this]() { onEnd(); };
}

// _texture is not released here: init leaves its reference to the sprite, which keeps the texture
// alive. The copy is owned by this object and is released.
RenderTexture::~RenderTexture()
{
    Sprite* sprite = _sprite;
    _sprite = nullptr;
    recordHeldNode(this, sprite, nullptr);
    LY_SAFE_RELEASE(sprite);
    Texture2D* copy = _textureCopy;
    _textureCopy = nullptr;
    LY_SAFE_RELEASE(copy);
    if (_FBO) {
        glDeleteFramebuffers(1, &_FBO);
    }
    if (_depthRenderBufffer) {
        glDeleteRenderbuffers(1, &_depthRenderBufffer);
    }
}

RenderTexture* RenderTexture::create(int w, int h)
{
    return create(w, h, Texture2D::PixelFormat::RGBA8888, 0);
}

RenderTexture* RenderTexture::create(int w, int h, Texture2D::PixelFormat format)
{
    return create(w, h, format, 0);
}

RenderTexture* RenderTexture::create(int w, int h, Texture2D::PixelFormat format, GLuint depthStencilFormat)
{
    auto* texture = new RenderTexture();
    if (texture->initWithWidthAndHeight(w, h, format, depthStencilFormat)) {
        texture->autorelease();
        return texture;
    }
    delete texture;
    return nullptr;
}

bool RenderTexture::initWithWidthAndHeight(int w, int h, Texture2D::PixelFormat format)
{
    return initWithWidthAndHeight(w, h, format, 0);
}

bool RenderTexture::initWithWidthAndHeight(int w, int h, Texture2D::PixelFormat format, GLuint depthStencilFormat)
{
    if (format == Texture2D::PixelFormat::A8) {
        LYASSERT(false, "only RGB and RGBA formats are valid for a render texture");
        return false;
    }
    Director* director = Director::getInstance();
    const float scale = director ? director->getContentScaleFactor() : 1.0f;

    // Checked before anything is taken: a texture the GL cannot hold would first cost
    // width × height × 4 bytes of zeros, only to be refused by the upload. Compared in double,
    // so that no huge size or scale reaches the int conversions below.
    const int maxTextureSize = Configuration::largestTextureSide();
    const double scaledW = static_cast<double>(w) * scale;
    const double scaledH = static_cast<double>(h) * scale;
    if (!Configuration::fitsLargestTexture("RenderTexture", scaledW, scaledH)) {
        return false;
    }

    _fullRect = _rtTextureRect = Rect(0, 0, static_cast<float>(w), static_cast<float>(h));
    const int pixelsW = truncateSaturating<int>(scaledW);
    const int pixelsH = truncateSaturating<int>(scaledH);
    _fullviewPort = Rect(0, 0, static_cast<float>(pixelsW), static_cast<float>(pixelsH));

    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_oldFBO);

    int powW = pixelsW;
    int powH = pixelsH;
    // Without support for other sizes the texture is enlarged: 300 x 200 pixels become 512 x 256,
    // while the content size passed on below stays 300 x 200. The max keeps a negative side from
    // turning into a huge unsigned number.
    if (!Configuration::getInstance()->supportsNPOT()) {
        powW = static_cast<int>(lyNextPOT(static_cast<unsigned long>(std::max(pixelsW, 0))));
        powH = static_cast<int>(lyNextPOT(static_cast<unsigned long>(std::max(pixelsH, 0))));
    }
    if (powW <= 0 || powH <= 0) {
        return false;
    }
    // Rounded up to powers of two where the GL needs them, the sides may pass the limit.
    if (powW > maxTextureSize || powH > maxTextureSize) {
        log("RenderTexture: %d x %d exceeds the largest texture of %d pixels a side", w, h, maxTextureSize);
        return false;
    }
    const size_t length = static_cast<size_t>(powW) * static_cast<size_t>(powH) * 4;
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[length]);
    if (!data) {
        return false;
    }
    std::memset(data.get(), 0, length);

    _pixelFormat = format;
    // Dropped by the sprite below; a failure on the way drops it here.
    Texture2D* texture = new (std::nothrow) Texture2D();
    if (texture == nullptr) {
        return false;
    }
    if (!texture->initWithData(data.get(), static_cast<ssize_t>(length), _pixelFormat, powW, powH,
                               Size(static_cast<float>(pixelsW), static_cast<float>(pixelsH)))) {
        texture->release();
        return false;
    }
    GLint oldRBO = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &oldRBO);

    if (rendertexture_detail::hasQCOM()) {
        // A failed copy does not fail init: _textureCopy stays null and clearThroughCopy then does
        // nothing.
        Texture2D* copy = new (std::nothrow) Texture2D();
        if (copy && copy->initWithData(data.get(), static_cast<ssize_t>(length), _pixelFormat, powW, powH,
                                       Size(static_cast<float>(pixelsW), static_cast<float>(pixelsH)))) {
            _textureCopy = copy;
        } else {
            LY_SAFE_RELEASE(copy);
        }
    }

    glGenFramebuffers(1, &_FBO);
    glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->getName(), 0);

    if (depthStencilFormat != 0) {
        glGenRenderbuffers(1, &_depthRenderBufffer);
        glBindRenderbuffer(GL_RENDERBUFFER, _depthRenderBufffer);
        // An ES 2 framebuffer is complete only when its attachments have equal sizes, so the
        // buffer takes the same enlarged sides as the texture.
        glRenderbufferStorage(GL_RENDERBUFFER, depthStencilFormat, powW, powH);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthRenderBufffer);
        // This packed format carries both depth and stencil, so the one buffer is attached twice;
        // other formats get the depth attachment alone.
        if (depthStencilFormat == GL_DEPTH24_STENCIL8_OES) {
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthRenderBufffer);
        }
    }

    // The status is that of the bound framebuffer, so it is read before the old bindings return,
    // and they are back before the assertion can stop anything.
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(oldRBO));
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_oldFBO));
    LYASSERT(complete, "Could not attach texture to framebuffer");

    texture->setAliasTexParameters();
    _texture = texture;
    // _sprite can still be null afterwards, because no sprite was created or because setSprite
    // refused it. The release gives up init's own reference, so without a sprite the texture may
    // be gone and _texture must not go on pointing at it.
    setSprite(Sprite::createWithTexture(texture));
    texture->release();
    if (_sprite == nullptr) {
        _texture = nullptr;
        return false;
    }
    // GL fills the framebuffer from the bottom row up, while a sprite takes the first row of its
    // texture as the top.
    _sprite->setFlippedY(true);
    // Blending into the texture has already multiplied the colours by alpha; multiplying them
    // again would darken translucent parts.
    _sprite->setBlendFunc(BlendFunc::ALPHA_PREMULTIPLIED);

    _autoDraw = false;
    addChild(_sprite);
    return true;
}

void RenderTexture::setSprite(Sprite* sprite)
{
    if (sprite == _sprite) {
        return;
    }
    // The sprite is visited from this node's own visit: a node that draws this one would come
    // back here without end.
    if (!acceptsHeldNode(sprite, "The sprite of a render texture")) {
        return;
    }
    // Retained first, as the old sprite may be all that keeps the new one alive. The destructor
    // and this method both report their change of _sprite to recordHeldNode.
    if (sprite) {
        sprite->retain();
    }
    Sprite* old = _sprite;
    _sprite = sprite;
    recordHeldNode(this, old, sprite);
    LY_SAFE_RELEASE(old);
}

void RenderTexture::appendHeldNodes(std::vector<const Node*>& held) const
{
    Node::appendHeldNodes(held);
    if (_sprite) {
        held.push_back(_sprite);
    }
}

// Makes the texture show a piece of a larger picture: fullRect is that picture and rtBegin the
// point where the piece starts. The texture's rectangle keeps its size; getBeginViewport combines
// the three when the queue runs.
void RenderTexture::setVirtualViewport(const Vec2& rtBegin, const Rect& fullRect, const Rect& fullViewport)
{
    _rtTextureRect.origin = rtBegin;
    _fullRect = fullRect;
    _fullviewPort = fullViewport;
}

// The queue is given pointers to command members of this object, so destroying it before they run
// would leave them dangling.
void RenderTexture::holdUntilRendered()
{
    Director* director = Director::getInstance();
    if (Renderer* renderer = director ? director->getRenderer() : nullptr) {
        renderer->keepUntilRendered(this);
    }
}

// Starts again from the director's own projection, then scales it to the texture. A texture 480
// pixels wide in a 960-pixel window gives a ratio of 2 and bounds of −0.5 to 0.5, which doubles x,
// so content half a window wide fills the texture. It changes the projection stack, so begin and
// onBegin save the matrix first.
void RenderTexture::applyTextureProjection()
{
    Director* director = Director::getInstance();
    director->setProjection(director->getProjection());
    if (_texture == nullptr) {
        return;
    }
    const Size& size = _texture->getContentSizeInPixels();
    const Size window = director->getWinSizeInPixels();
    if (size.width <= 0 || size.height <= 0) {
        return;
    }
    const float widthRatio = window.width / size.width;
    const float heightRatio = window.height / size.height;
    Mat4 orthoMatrix;
    Mat4::createOrthographicOffCenter(-1.0f / widthRatio, 1.0f / widthRatio, -1.0f / heightRatio, 1.0f / heightRatio,
                                      -1, 1, &orthoMatrix);
    director->multiplyMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, orthoMatrix);
}

void RenderTexture::begin()
{
    Director* director = Director::getInstance();
    LYASSERT(director != nullptr, "Director is null when seting matrix stack");
    if (director == nullptr) {
        return;
    }
    holdUntilRendered();
    // The matrices are copied before the texture's projection is applied, because onBegin loads
    // the copies and then applies that projection itself. end pops both stacks.
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    _projectionMatrix = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    _transformMatrix = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);

    if (!_keepMatrix) {
        applyTextureProjection();
    }

    Renderer* renderer = director->getRenderer();
    // The group command joins the current queue; pushGroup then directs later commands into the
    // group's own queue, starting with the begin command.
    _groupCommand.init(_globalZOrder);
    renderer->addCommand(&_groupCommand);
    renderer->pushGroup(_groupCommand.getRenderQueueID());

    _beginCommand.init(_globalZOrder);
    renderer->addCommand(&_beginCommand);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a)
{
    // Colour only: the zeros for depth and stencil are stored, but their bits are missing from the
    // flags, so onClear skips them.
    beginWithClear(r, g, b, a, 0, 0, GL_COLOR_BUFFER_BIT);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue)
{
    beginWithClear(r, g, b, a, depthValue, 0, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue)
{
    beginWithClear(r, g, b, a, depthValue, stencilValue,
                   GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// The values are only stored here; onClear reads them when the queue runs, so a setter called
// before then changes this clear too. The clear command is added after begin, so that it follows
// the begin command in the group and finds the framebuffer bound.
void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue,
                                   GLbitfield flags)
{
    setClearColor(Color4F(r, g, b, a));
    setClearDepth(depthValue);
    setClearStencil(stencilValue);
    setClearFlags(flags);
    begin();
    Director* director = Director::getInstance();
    if (director == nullptr) {
        return;
    }
    _beginWithClearCommand.init(_globalZOrder);
    director->getRenderer()->addCommand(&_beginWithClearCommand);
}

void RenderTexture::end()
{
    _endCommand.init(_globalZOrder);
    Director* director = Director::getInstance();
    LYASSERT(director != nullptr, "Director is null when seting matrix stack");
    if (director == nullptr) {
        return;
    }
    Renderer* renderer = director->getRenderer();
    // Added while the group is still open, so that it belongs to it; popGroup then returns later
    // commands to the outer queue.
    renderer->addCommand(&_endCommand);
    renderer->popGroup();
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
}

void RenderTexture::clear(float r, float g, float b, float a)
{
    beginWithClear(r, g, b, a);
    end();
}

// Leaves _clearFlags alone, since onClearDepth clears depth whatever they say. The command sits
// between begin and end, so it reaches this object's framebuffer.
void RenderTexture::clearDepth(float depthValue)
{
    setClearDepth(depthValue);
    begin();
    Director* director = Director::getInstance();
    if (director) {
        _clearDepthCommand.init(_globalZOrder);
        director->getRenderer()->addCommand(&_clearDepthCommand);
    }
    end();
}

// Works at once on the framebuffer bound at the call, without begin and end. The clear value is GL
// state shared with other code, so it is read first and put back.
void RenderTexture::clearStencil(int stencilValue)
{
    GLint stencilClearValue = 0;
    glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &stencilClearValue);
    glClearStencil(stencilValue);
    glClear(GL_STENCIL_BUFFER_BIT);
    glClearStencil(stencilClearValue);
}

// Scales points to pixels and shifts by where the texture's piece starts. With a full rectangle of
// 480 x 320 at the origin, a full viewport of 960 x 640 and a start at (100, 50), the ratios are 2
// and the result is (−200, −100, 960, 640), which puts point (100, 50) at the texture's corner. A
// side of 0 gives a ratio of 0 instead of a division by zero.
Rect RenderTexture::getBeginViewport() const
{
    const float widthRatio = _fullRect.size.width != 0 ? _fullviewPort.size.width / _fullRect.size.width : 0.0f;
    const float heightRatio = _fullRect.size.height != 0 ? _fullviewPort.size.height / _fullRect.size.height : 0.0f;
    const float x = (_fullRect.origin.x - _rtTextureRect.origin.x) * widthRatio;
    const float y = (_fullRect.origin.y - _rtTextureRect.origin.y) * heightRatio;
    return Rect(x, y, _fullviewPort.size.width, _fullviewPort.size.height);
}

void RenderTexture::onBegin()
{
    // When the queue runs, the matrix stacks need not hold what begin saw, so its copies are
    // loaded and the current matrices kept for onEnd.
    Director* director = Director::getInstance();
    _oldProjMatrix = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, _projectionMatrix);
    _oldTransMatrix = director->getMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _transformMatrix);

    if (!_keepMatrix) {
        applyTextureProjection();
    }

    const Rect viewport = getBeginViewport();
    // The rectangles of setVirtualViewport come from scripts too.
    glViewport(truncateSaturating<GLint>(viewport.origin.x), truncateSaturating<GLint>(viewport.origin.y),
               truncateSaturating<GLsizei>(viewport.size.width), truncateSaturating<GLsizei>(viewport.size.height));

    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_oldFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
    if (rendertexture_detail::hasQCOM()) {
        rendertexture_detail::clearThroughCopy(_textureCopy, _texture);
    }
}

void RenderTexture::onEnd()
{
    Director* director = Director::getInstance();
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(_oldFBO));
    // In GL the viewport does not belong to the framebuffer, so binding the old one again does not
    // bring its viewport back.
    director->setViewport();
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_PROJECTION, _oldProjMatrix);
    director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, _oldTransMatrix);
}

// Clear values are GL state shared with other code, so those named by the flags are saved,
// replaced and restored, and the rest are not touched. With flags of 0, the constructor's value,
// glClear does nothing.
void RenderTexture::onClear()
{
    GLfloat oldClearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    GLfloat oldDepthClearValue = 0.0f;
    GLint oldStencilClearValue = 0;
    if (_clearFlags & GL_COLOR_BUFFER_BIT) {
        glGetFloatv(GL_COLOR_CLEAR_VALUE, oldClearColor);
        glClearColor(_clearColor.r, _clearColor.g, _clearColor.b, _clearColor.a);
    }
    if (_clearFlags & GL_DEPTH_BUFFER_BIT) {
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &oldDepthClearValue);
        glClearDepthf(_clearDepth);
    }
    if (_clearFlags & GL_STENCIL_BUFFER_BIT) {
        glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &oldStencilClearValue);
        glClearStencil(_clearStencil);
    }
    glClear(_clearFlags);
    if (_clearFlags & GL_COLOR_BUFFER_BIT) {
        glClearColor(oldClearColor[0], oldClearColor[1], oldClearColor[2], oldClearColor[3]);
    }
    if (_clearFlags & GL_DEPTH_BUFFER_BIT) {
        glClearDepthf(oldDepthClearValue);
    }
    if (_clearFlags & GL_STENCIL_BUFFER_BIT) {
        glClearStencil(oldStencilClearValue);
    }
}

void RenderTexture::onClearDepth()
{
    GLfloat oldDepthClearValue = 0.0f;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &oldDepthClearValue);
    glClearDepthf(_clearDepth);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepthf(oldDepthClearValue);
}

void RenderTexture::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible) {
        return;
    }
    const uint32_t flags = processParentFlags(parentTransform, parentFlags);
    Director* director = Director::getInstance();
    struct ModelViewScope
    {
        ModelViewScope(Director* d, const Mat4& transform) : director(d)
        {
            director->pushMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW);
            director->loadMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW, transform);
        }
        ~ModelViewScope() { director->popMatrix(MATRIX_STACK_TYPE::MATRIX_STACK_MODELVIEW); }
        Director* director;
    } scope(director, _modelViewTransform);

    // The visit may run code that replaces the sprite through setSprite; the extra reference keeps
    // it alive until its visit has ended. Other children are not visited here: draw reaches them,
    // and only with _autoDraw set.
    if (Sprite* sprite = _sprite) {
        sprite->retain();
        struct Release
        {
            Sprite* s;
            ~Release() { s->release(); }
        } keep{sprite};
        sprite->visit(renderer, _modelViewTransform, flags);
    }
    draw(renderer, _modelViewTransform, flags);
    // The order of arrival is kept: set to 0 here, the next sort of the parent's children
    // would put this node before every earlier sibling of its z order.
}

void RenderTexture::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!_autoDraw) {
        return;
    }
    begin();
    _clearCommand.init(_globalZOrder);
    renderer->addCommand(&_clearCommand);
    sortAllChildren();
    for (ssize_t i = 0; i < _children.size(); ++i) {
        Node* child = _children.at(i);
        // The sprite shows the very texture being drawn into, and sampling a texture while
        // rendering to it is undefined in GL. The child is retained and the size read anew on each
        // pass, because a visit may remove children.
        if (child != _sprite) {
            child->retain();
            child->visit(renderer, transform, flags);
            child->release();
        }
    }
    end();
}

bool RenderTexture::saveToFile(const std::string& filename, bool isRGBA)
{
    std::string lower = filename;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A name without ".png" goes to JPEG, even one with no ending: "shot" is written as JPEG data
    // under that very name.
    if (lower.find(".png") != std::string::npos) {
        return saveToFile(filename, Image::Format::PNG, isRGBA);
    }
    return saveToFile(filename, Image::Format::JPG, false);
}

namespace {

// The format a name's ending names (".png", ".jpg", ".jpeg", in any case); UNKOWN for another.
Image::Format formatOfEnding(const std::string& fileName)
{
    const size_t dot = fileName.find_last_of('.');
    const size_t slash = fileName.find_last_of('/');
    // A dot ahead of the last slash belongs to a directory: "v1.2/shot" has its dot at 2 and its
    // slash at 4, and so no ending.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return Image::Format::UNKOWN;
    }
    std::string ending = fileName.substr(dot);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ending == ".png") {
        return Image::Format::PNG;
    }
    return ending == ".jpg" || ending == ".jpeg" ? Image::Format::JPG : Image::Format::UNKOWN;
}

} // namespace

// Checks what can be known now, then queues the reading and writing. True therefore means that the
// save was queued, not that the file exists; a later failure is only logged.
bool RenderTexture::saveToFile(const std::string& fileName, Image::Format format, bool isRGBA)
{
    const bool formatOK = format == Image::Format::JPG || format == Image::Format::PNG;
    LYASSERT(formatOK, "the image can only be saved as JPG or PNG format");
    // What onSaveToFile would find wrong only once it runs: answered now instead of a file
    // that silently never appears.
    if (!formatOK || _texture == nullptr) {
        return false;
    }
    // The same names as the runner's captures: inside the writable directory.
    if (const std::string why = refusedInsideName(fileName); !why.empty()) {
        refuseCall("RenderTexture:saveToFile writes only inside the writable directory, not '" + fileName +
                   "' (" + why + ")");
        return false;
    }
    // The format decides the encoding; a name that says the other one is a mistake, not a
    // file to write under a misleading ending.
    const Image::Format named = formatOfEnding(fileName);
    const char* const asked = format == Image::Format::PNG ? "PNG" : "JPG";
    if (named != Image::Format::UNKOWN && named != format) {
        refuseCall(std::string("RenderTexture:saveToFile: '") + fileName + "' ends as a " +
                   (named == Image::Format::PNG ? "PNG" : "JPG") + " name, but the format asked is " + asked);
        return false;
    }
    if (_pixelFormat != Texture2D::PixelFormat::RGBA8888) {
        LYASSERT(false, "only RGBA8888 can be saved as image");
        return false;
    }
    Director* director = Director::getInstance();
    Renderer* renderer = director ? director->getRenderer() : nullptr;
    // Without a GL view the renderer runs nothing: the pixels could never be read.
    if (renderer == nullptr || !renderer->isGLViewAssigned()) {
        return false;
    }
    const std::string fullpath = FileUtils::getInstance()->getWritablePath() + fileName;
    // Its directories are made now, as the runner's captures' are: a name under one that
    // cannot be made (or written in) answers false at once rather than never being written.
    const std::filesystem::path directory = std::filesystem::path(fullpath).parent_path();
    std::error_code made;
    std::filesystem::create_directories(directory, made);
    if (made || ::access(directory.c_str(), W_OK) != 0) {
        refuseCall("RenderTexture:saveToFile: '" + fileName + "' cannot be written: " +
                   (made ? made.message() : std::string(std::strerror(errno))));
        return false;
    }
    // Those that ran, and those a renderer let go unrun (its director ended): wherever they
    // stand in the list, so that one never run holds none of the others.
    _saveToFileCommands.erase(std::remove_if(_saveToFileCommands.begin(), _saveToFileCommands.end(),
                                             [](const std::unique_ptr<SaveCommand>& save) {
                                                 return save->done || !Renderer::isQueued(&save->command);
                                             }),
                              _saveToFileCommands.end());
    holdUntilRendered();
    // Each save gets its own command on the heap, so the address handed to the renderer stays the
    // same when the vector grows, and several saves can wait at once.
    auto save = std::make_unique<SaveCommand>();
    SaveCommand* queued = save.get();
    queued->command.init(_globalZOrder);
    // Path and options are copied, as the command runs after this call has returned. done only
    // marks the entry: erasing it here would destroy the function while it runs, so a later
    // saveToFile removes it.
    queued->command.func = [this, queued, fullpath, format, isRGBA]() {
        queued->done = true;
        onSaveToFile(fullpath, format, isRGBA);
    };
    _saveToFileCommands.push_back(std::move(save));
    renderer->addCommand(&queued->command);
    return true;
}

void RenderTexture::onSaveToFile(const std::string& filename, Image::Format format, bool isRGBA)
{
    // glReadPixels delivers the bottom row first and image files start with the top one, hence the
    // flip. Without an image the condition below stops at its first half, and the default reason
    // is what gets logged.
    Image* image = newImage(true);
    std::string why = "the pixels could not be read back";
    // Alpha is kept in a PNG asked for with it; a JPEG has none.
    if (!image || !image->saveToFile(filename, format, format == Image::Format::JPG || !isRGBA, &why)) {
        lyra::log("RenderTexture:saveToFile: %s was not written: %s", filename.c_str(), why.c_str());
    }
    if (image) {
        image->release();
    }
}

// Copies the texture's pixels into a new image that the caller must release. GL is read at once,
// so drawing still waiting in the queue is not in the picture. Only the content size is read,
// without the margin added by rounding up to powers of two.
Image* RenderTexture::newImage(bool flipImage)
{
    if (_pixelFormat != Texture2D::PixelFormat::RGBA8888) {
        LYASSERT(false, "only RGBA8888 can be saved as image");
        return nullptr;
    }
    if (_texture == nullptr) {
        return nullptr;
    }
    const Size& size = _texture->getContentSizeInPixels();
    const int savedBufferWidth = static_cast<int>(size.width);
    const int savedBufferHeight = static_cast<int>(size.height);
    if (savedBufferWidth <= 0 || savedBufferHeight <= 0) {
        return nullptr;
    }
    const size_t rowBytes = static_cast<size_t>(savedBufferWidth) * 4;
    const size_t length = rowBytes * static_cast<size_t>(savedBufferHeight);
    std::unique_ptr<GLubyte[]> buffer(new (std::nothrow) GLubyte[length]);
    std::unique_ptr<GLubyte[]> tempData(new (std::nothrow) GLubyte[length]);
    if (!buffer || !tempData) {
        return nullptr;
    }

    GLint oldFBO = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
    if (rendertexture_detail::hasQCOM()) {
        rendertexture_detail::clearThroughCopy(_textureCopy, _texture);
    }
    // Rows must come without gaps to match rowBytes: under an alignment of 8, a row of 3 pixels,
    // 12 bytes, would take up 16.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, savedBufferWidth, savedBufferHeight, GL_RGBA, GL_UNSIGNED_BYTE, tempData.get());
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(oldFBO));

    const GLubyte* pixels = tempData.get();
    if (flipImage) {
        for (int i = 0; i < savedBufferHeight; ++i) {
            std::memcpy(buffer.get() + static_cast<size_t>(i) * rowBytes,
                        tempData.get() + static_cast<size_t>(savedBufferHeight - i - 1) * rowBytes, rowBytes);
        }
        pixels = buffer.get();
    }
    auto* image = new (std::nothrow) Image();
    if (image == nullptr) {
        return nullptr;
    }
    image->initWithRawData(pixels, static_cast<ssize_t>(length), savedBufferWidth, savedBufferHeight, 8);
    return image;
}

} // namespace lyra
