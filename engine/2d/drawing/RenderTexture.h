// A node that owns an offscreen framebuffer whose colour target is a texture. Between begin()
// (or a beginWithClear form) and end(), every node visited queues its commands into a render
// group that draws into the texture instead of the screen. The texture is shown through a
// sprite that the render texture holds and that is also its child; it can be read back into
// an Image (newImage) or written as PNG or JPEG into the writable directory (saveToFile).
//
// The sprite keeps the texture alive; the render texture owns the framebuffer, the optional
// depth-stencil renderbuffer and the texture copy of the "GL_QCOM" path. Queued commands are
// members of the render texture: while any are queued the renderer keeps it alive until its
// next render has run them, so a release between the visit and the render is safe.
#pragma once

#include <GLES2/gl2.h>

#include <deque>
#include <memory>
#include <string>

#include "2d/Node.h"
#include "math/Mat4.h"
#include "platform/Image.h"
#include "renderer/CustomCommand.h"
#include "renderer/GroupCommand.h"
#include "renderer/Texture2D.h"

namespace lyra {

class Sprite;

class RenderTexture : public Node
{
public:
    // Width and height in points. Autoreleased; null when initialisation fails, which a side
    // of more pixels than the GL's GL_MAX_TEXTURE_SIZE does (logged) before any memory for
    // the pixels is taken.
    static RenderTexture* create(int w, int h);
    static RenderTexture* create(int w, int h, Texture2D::PixelFormat format);
    // depthStencilFormat: a GL internal format for a depth(-stencil) renderbuffer, 0 for none.
    static RenderTexture* create(int w, int h, Texture2D::PixelFormat format, GLuint depthStencilFormat);

    RenderTexture();
    ~RenderTexture() override;

    bool initWithWidthAndHeight(int w, int h, Texture2D::PixelFormat format);
    bool initWithWidthAndHeight(int w, int h, Texture2D::PixelFormat format, GLuint depthStencilFormat);

    virtual void begin();
    virtual void beginWithClear(float r, float g, float b, float a);
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue);
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue);
    virtual void end();
    // A group of its own that clears the depth buffer of the texture.
    virtual void clearDepth(float depthValue);
    // At once, on whatever framebuffer is bound.
    virtual void clearStencil(int stencilValue);
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue,
                                GLbitfield flags);

    // beginWithClear with the colour, then end(): a balanced group that only clears.
    void clear(float r, float g, float b, float a);

    // Queues the write of <writable directory>/<filename>: the file exists after the next
    // render (its missing directories are made now). The name follows the runner's captures'
    // rule (refusedInsideName: relative, no ".." step). The format decides the encoding (alpha
    // kept in a PNG when isRGBA); a name ending in ".png" with JPG, or ".jpg"/".jpeg" with PNG,
    // is refused; any other ending is written as given. The first form takes PNG when the
    // lower-cased name contains ".png", JPEG otherwise. False, nothing queued, when the pixels
    // cannot be read back (no texture, not RGBA8888, no GL view), the format is neither JPG
    // nor PNG, or the name is refused or its directory cannot be made or written in (said at
    // the script's line, as refuseCall does).
    bool saveToFile(const std::string& filename, bool isRGBA = true);
    bool saveToFile(const std::string& filename, Image::Format format, bool isRGBA = true);

    // A new image owned by the caller (not autoreleased), rows top-down when flipped; null
    // without a texture or when the memory cannot be had. A script that calls rt:newImage()
    // owns the image the same way and must call image:release() when done with it, or its
    // width × height × 4 bytes stay taken. (Kept so on purpose: an autoreleased image would
    // turn the scripts' release into a double release.)
    Image* newImage(bool flipImage = true);

    Sprite* getSprite() const { return _sprite; }
    // Retains the new sprite and releases the old; the children stay as they are. Any node
    // that draws this one and a sprite that would make a tree span more than kMaxTreeLevels
    // levels are refused with an engine message, the old sprite kept: visiting it would come
    // back here without end, or overflow the stack.
    void setSprite(Sprite* sprite);
    bool isAutoDraw() const { return _autoDraw; }
    void setAutoDraw(bool isAutoDraw) { _autoDraw = isAutoDraw; }
    GLbitfield getClearFlags() const { return _clearFlags; }
    void setClearFlags(GLbitfield clearFlags) { _clearFlags = clearFlags; }
    const Color4F& getClearColor() const { return _clearColor; }
    void setClearColor(const Color4F& clearColor) { _clearColor = clearColor; }
    float getClearDepth() const { return _clearDepth; }
    void setClearDepth(float clearDepth) { _clearDepth = clearDepth; }
    int getClearStencil() const { return _clearStencil; }
    void setClearStencil(int clearStencil) { _clearStencil = clearStencil; }
    void setKeepMatrix(bool keepMatrix) { _keepMatrix = keepMatrix; }
    void setVirtualViewport(const Vec2& rtBegin, const Rect& fullRect, const Rect& fullViewport);

    using Node::visit;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    using Node::draw;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    // What the framebuffer viewport of onBegin is, for the current rectangles.
    Rect getBeginViewport() const;
    GLuint getFramebuffer() const { return _FBO; }
    GLuint getDepthRenderbuffer() const { return _depthRenderBufffer; }
    Texture2D* getTexture() const { return _texture; }

protected:
    void onBegin();
    void onEnd();
    void onClear();
    void onClearDepth();
    void onSaveToFile(const std::string& fullpath, Image::Format format, bool isRGBA);
    // The projection that maps the texture's pixels onto the whole clip space.
    void applyTextureProjection();
    // Keeps this render texture alive until the renderer has run the commands queued now.
    void holdUntilRendered();
    void appendHeldNodes(std::vector<const Node*>& held) const override;

    bool _keepMatrix;
    Rect _rtTextureRect;
    Rect _fullRect;
    Rect _fullviewPort;

    GLuint _FBO;
    GLuint _depthRenderBufffer;
    GLint _oldFBO;
    Texture2D* _texture;
    Texture2D* _textureCopy;
    Texture2D::PixelFormat _pixelFormat;

    GLbitfield _clearFlags;
    Color4F _clearColor;
    GLclampf _clearDepth;
    GLint _clearStencil;
    bool _autoDraw;

    Sprite* _sprite;

    GroupCommand _groupCommand;
    CustomCommand _beginWithClearCommand;
    CustomCommand _clearDepthCommand;
    CustomCommand _clearCommand;
    CustomCommand _beginCommand;
    CustomCommand _endCommand;
    // One command per saveToFile call, so that several saves queued in one frame each write
    // their own file; at the next save, the ones that have run or that no renderer holds
    // any more are let go.
    struct SaveCommand
    {
        CustomCommand command;
        bool done = false;
    };
    std::deque<std::unique_ptr<SaveCommand>> _saveToFileCommands;

    Mat4 _oldTransMatrix;
    Mat4 _oldProjMatrix;
    Mat4 _transformMatrix;
    Mat4 _projectionMatrix;

    bool _heldForRender;
};

} // namespace lyra
