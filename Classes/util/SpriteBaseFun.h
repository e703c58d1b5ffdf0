// The scripts' sprite utilities: frame animations from sprite sheets, screen and node
// captures into image files, node captures handed to a Lua function as a sprite after the
// frame that drew them, the two-byte Chinese character test and the code-page converters.
//
// Every operation but returnCutSprite is static. The one instance made by the first
// CutNodeSprite keeps the captures in flight and lives to the end of the process; scripts
// may make more through the binding's "new", which own nothing.
//
// A capture is drawn into a render texture this class retains, then a render command of its
// own (one per request, so several captures in one frame are all served) notes that the
// frame has drawn it; the Lua function is called in the next frame's scheduler update,
// outside the render pass, so that a function removing the captured node or the scene cannot
// pull a node from under the renderer. Whatever a capture visited is retained until its frame
// has drawn it. Every capture taken is answered once: with the sprite, or with nil when no
// picture comes (the frame is never drawn because the director ends or has no view, the
// capture was asked for while a frame was being drawn, or the picture cannot be read back).
// Main thread only.
#pragma once

#include "util/Singleton.h"

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lyra {
class Animation;
class Ref;
class Node;
class RenderTexture;
} // namespace lyra

class CSpriteBaseFun : public Singleton<CSpriteBaseFun>
{
public:
    static constexpr int kPlatformCode = 3;
    // Frame names are formatted into this many bytes; a longer name is refused.
    static constexpr size_t kFrameNameSize = 100;
    // The largest count LoadAnimation takes (so at most kMaxAnimationFrames - 1 frames); a
    // larger one is capped with a log line.
    static constexpr int kMaxAnimationFrames = 4096;

    CSpriteBaseFun();
    ~CSpriteBaseFun();

    // Adds the sheet to the frame cache and makes an animation (one loop) of the frames
    // named by format with the numbers 1 to count - 1. Names that do not fit kFrameNameSize
    // and frames missing from the cache are left out. Null for a null sheet or format, and
    // (with a log line) for a format other than literal text ("%%" for a percent sign) with
    // exactly one "%d", which may carry the flags "-+ 0" and a width of up to three digits.
    static lyra::Animation* LoadAnimation(const char* plist, const char* texture, const char* format, int count,
                                          float delay);
    static void ReleaseAniRes(const char* plist);
    static void ReleaseAllUnuseRes();
    static int GetPlatform();

    // The running scene over a transparent white layer, saved (with alpha) when the frame is
    // drawn. Nothing for a null name.
    static void CutScreenToFile(const char* fileName);
    // The node on opaque white into a width × height picture, saved when the frame is drawn.
    // Refused for a null name or node.
    static void CutImageToFileByNode(const char* fileName, lyra::Node* node, int width, int height);
    // The node into a render texture of width and height raised to multiples of 4; after
    // the frame the Lua function under CallFunManager's index gets a new sprite of it, or
    // nil when the picture never comes. Refused (nobody told) for a null node or a size no
    // render texture can have.
    static void CutNodeSprite(lyra::Node* node, int functionIndex, int width, int height);
    // Makes a sprite of the texture's picture and calls the Lua handler with it (with nil
    // when none can be made); then lets go of the render texture when it is one of this
    // class's captures (a texture of any other owner is only read).
    void returnCutSprite(lyra::RenderTexture* texture, int handler);

    // 1 when the byte at position (from 0) lies in 0x81..0xFE and the next one in
    // 0x80..0xFE; 0 otherwise, also for a null text or a position at or past its end.
    static bool IsChinese(const char* text, int position);

    // UTF-8 to GB2312, GB2312 to UTF-8, UTF-8 to GBK, GBK to UTF-8; "" when the text does not
    // convert.
    static std::string Lua_u2a(const char* text);
    static std::string Lua_a2u(const char* text);
    static std::string Lua_u2g(const char* text);
    static std::string Lua_g2u(const char* text);
    // Scripts log through another call; this one drops the text.
    static void LYLogLua(const char* text);

    // The one instance of the captures, made on first use.
    static CSpriteBaseFun* sharedInstance();
    // Captures (and file captures) drawn or waiting to be drawn whose work is not done yet.
    size_t pendingCaptures() const { return m_captures.size(); }
    // A capture whose picture will never come (its command let go unrun, or its watch
    // dropped with the scheduler): the function gets nil now. An id no longer waiting does
    // nothing.
    void abandonCapture(uint64_t id);

private:
    struct Capture;
    // texture: a capture to hand to the handler, or null for a file capture; held: what to
    // keep until the frame has drawn it.
    void startCapture(lyra::RenderTexture* texture, int handler, std::vector<lyra::Ref*> held);
    Capture* findCapture(uint64_t id) const;
    std::unique_ptr<Capture> takeCapture(uint64_t id);
    // Each update until the capture is done: finishes it once drawn, gives it up once no
    // renderer holds its command any more.
    void watchCapture(uint64_t id);
    void captureDrawn(uint64_t id);
    void finishCapture(uint64_t id);
    // Its function gets nil; what it held is let go.
    void answerWithoutPicture(std::unique_ptr<Capture> owned);

    std::list<std::unique_ptr<Capture>> m_captures;
    // The render textures this class retained and still has to release.
    std::set<lyra::RenderTexture*> m_retained;
};
