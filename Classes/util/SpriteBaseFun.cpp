#include "util/SpriteBaseFun.h"

#include "util/CallFunManager.h"
#include "util/CallLuaFun.h"

#include "2d/sprites/Animation.h"
#include "2d/LayerColor.h"
#include "2d/drawing/RenderTexture.h"
#include "2d/Scene.h"
#include "2d/sprites/Sprite.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "base/Director.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/Scheduler.h"
#include "base/StringUtils.h"
#include "platform/Image.h"
#include "renderer/CustomCommand.h"
#include "renderer/Renderer.h"
#include "renderer/Texture2D.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

struct CSpriteBaseFun::Capture
{
    lyra::CustomCommand command;
    // Names the capture to functions posted for it, which may outlive it.
    uint64_t id = 0;
    // Retained (and in m_retained) when a sprite is to be made of it; null for file captures
    // and once a script has handed it to returnCutSprite itself (its function is answered).
    lyra::RenderTexture* texture = nullptr;
    int handler = 0;
    bool drawn = false;
    // What was visited, retained until the frame has drawn it: a node the script drops, or a
    // frame skipped by a zeroed step, must not take the queued commands' owners away.
    std::vector<lyra::Ref*> held;
};

namespace {

// Held by the update that watches a capture: when the scheduler lets that update go (the
// director purged, or its scheduler gone) before the capture is done, the capture is given
// up, so that its function still hears.
struct CaptureWatch
{
    uint64_t id = 0;
    bool done = false;

    ~CaptureWatch()
    {
        if (!done) {
            if (CSpriteBaseFun* owner = CSpriteBaseFun::getSingletonPtr()) {
                owner->abandonCapture(id);
            }
        }
    }
};

uint64_t s_lastCaptureId = 0;

} // namespace

CSpriteBaseFun::CSpriteBaseFun() = default;

CSpriteBaseFun::~CSpriteBaseFun()
{
    std::set<lyra::RenderTexture*> retained;
    retained.swap(m_retained);
    std::list<std::unique_ptr<Capture>> captures;
    captures.swap(m_captures);
    for (lyra::RenderTexture* texture : retained) {
        texture->release();
    }
    for (const auto& capture : captures) {
        for (lyra::Ref* object : capture->held) {
            object->release();
        }
    }
}

CSpriteBaseFun* CSpriteBaseFun::sharedInstance()
{
    if (!getSingletonPtr()) {
        setSingletonPtr(new CSpriteBaseFun());
    }
    return getSingletonPtr();
}

namespace {

// Whether the frame-name pattern is literal text with exactly one integer conversion: the
// pattern comes from scripts and is handed to snprintf, where any other conversion reads
// arguments that are not there.
bool isFrameNamePattern(const char* format)
{
    int conversions = 0;
    for (const char* c = format; *c != '\0'; ++c) {
        if (*c != '%') {
            continue;
        }
        ++c;
        if (*c == '%') {
            continue;
        }
        while (*c != '\0' && std::strchr("-+ 0", *c) != nullptr) {
            ++c;
        }
        // A width far past what a frame name holds is refused rather than padded out.
        for (int digits = 0; *c >= '0' && *c <= '9'; ++c) {
            if (++digits > 3) {
                return false;
            }
        }
        if (*c != 'd') {
            return false;
        }
        ++conversions;
    }
    return conversions == 1;
}

} // namespace

lyra::Animation* CSpriteBaseFun::LoadAnimation(const char* plist, const char* texture, const char* format,
                                               int count, float delay)
{
    if (!plist || !format) {
        return nullptr;
    }
    if (!isFrameNamePattern(format)) {
        lyra::refuseCall(lyra::StringUtils::format(
            "LoadAnimation: refused the frame-name pattern \"%s\": it takes text and one %%d", format));
        return nullptr;
    }
    if (count > kMaxAnimationFrames) {
        lyra::log("LoadAnimation: a count of %d, capped at %d", count, kMaxAnimationFrames);
        count = kMaxAnimationFrames;
    }
    lyra::SpriteFrameCache* cache = lyra::SpriteFrameCache::getInstance();
    if (texture) {
        cache->addSpriteFramesWithFile(plist, texture);
    } else {
        cache->addSpriteFramesWithFile(plist);
    }
    lyra::Vector<lyra::SpriteFrame*> frames(count > 1 ? static_cast<ssize_t>(count) : 0);
    for (int i = 1; i < count; ++i) {
        char name[kFrameNameSize];
        const int length = std::snprintf(name, sizeof name, format, i);
        if (length < 0 || static_cast<size_t>(length) >= sizeof name) {
            continue;
        }
        if (lyra::SpriteFrame* frame = cache->getSpriteFrameByName(name)) {
            frames.pushBack(frame);
        }
    }
    return lyra::Animation::createWithSpriteFrames(frames, delay, 1);
}

void CSpriteBaseFun::ReleaseAniRes(const char* plist)
{
    if (plist) {
        lyra::SpriteFrameCache::getInstance()->removeSpriteFramesFromFile(plist);
    }
}

void CSpriteBaseFun::ReleaseAllUnuseRes()
{
    lyra::SpriteFrameCache::getInstance()->removeUnusedSpriteFrames();
}

int CSpriteBaseFun::GetPlatform()
{
    return kPlatformCode;
}

void CSpriteBaseFun::CutScreenToFile(const char* fileName)
{
    if (!fileName) {
        return;
    }
    lyra::Director* director = lyra::Director::getInstance();
    director->setNextDeltaTimeZero(true);
    const lyra::Size size = director->getWinSize();
    lyra::LayerColor* background = lyra::LayerColor::create(lyra::Color4B(255, 255, 255, 0), size.width, size.height);
    lyra::RenderTexture* texture =
        lyra::RenderTexture::create(static_cast<int>(size.width), static_cast<int>(size.height));
    if (!texture || !background) {
        return;
    }
    // The zeroed step skips the next frame, and the layer's draw command is its own member:
    // the render texture, kept until its commands have run, keeps the layer too.
    texture->addChild(background);
    texture->begin();
    background->visit();
    lyra::Scene* scene = director->getRunningScene();
    if (scene) {
        scene->visit();
    }
    texture->end();
    texture->saveToFile(fileName, true);
    sharedInstance()->startCapture(nullptr, 0, {scene});
}

void CSpriteBaseFun::CutImageToFileByNode(const char* fileName, lyra::Node* node, int width, int height)
{
    if (!fileName || !node) {
        return;
    }
    lyra::RenderTexture* texture = lyra::RenderTexture::create(width, height);
    if (!texture) {
        return;
    }
    texture->beginWithClear(255, 255, 255, 255);
    node->visit();
    texture->end();
    texture->cleanup();
    texture->saveToFile(fileName, true);
    sharedInstance()->startCapture(nullptr, 0, {node});
}

void CSpriteBaseFun::CutNodeSprite(lyra::Node* node, int functionIndex, int width, int height)
{
    if (!node || width <= 0 || height <= 0) {
        return;
    }
    // Rounded up to a multiple of 4 in 64 bits: a side near the int limit is then refused as
    // too large for a texture rather than wrapping to a negative one.
    const auto roundUp = [](int side) {
        return static_cast<int>(std::min<int64_t>((static_cast<int64_t>(side) + 3) / 4 * 4, INT_MAX));
    };
    const int roundedWidth = roundUp(width);
    const int roundedHeight = roundUp(height);
    lyra::RenderTexture* texture = lyra::RenderTexture::create(roundedWidth, roundedHeight);
    if (!texture) {
        return;
    }
    texture->beginWithClear(0, 0, 0, 0);
    node->visit();
    texture->end();
    texture->cleanup();
    sharedInstance()->startCapture(texture, CallFunManager::getFunction(functionIndex), {node});
}

void CSpriteBaseFun::startCapture(lyra::RenderTexture* texture, int handler, std::vector<lyra::Ref*> held)
{
    if (texture) {
        texture->retain();
        m_retained.insert(texture);
    }
    m_captures.push_back(std::make_unique<Capture>());
    Capture* capture = m_captures.back().get();
    capture->id = ++s_lastCaptureId;
    capture->texture = texture;
    capture->handler = handler;
    for (lyra::Ref* object : held) {
        if (object) {
            object->retain();
            capture->held.push_back(object);
        }
    }
    const uint64_t id = capture->id;
    capture->command.init(0.0f);
    capture->command.func = [this, id]() { captureDrawn(id); };
    // The renderer let it go unrun: no view to draw with, or the director ended.
    capture->command.dropped = [this, id]() { abandonCapture(id); };
    lyra::Director* director = lyra::Director::getInstance();
    lyra::Renderer* renderer = director ? director->getRenderer() : nullptr;
    // Asked for while a frame is being drawn, the renderer takes no command: the watch
    // answers it on the next update.
    if (renderer && !renderer->isRendering()) {
        renderer->addCommand(&capture->command);
    }
    watchCapture(id);
}

CSpriteBaseFun::Capture* CSpriteBaseFun::findCapture(uint64_t id) const
{
    for (const auto& capture : m_captures) {
        if (capture->id == id) {
            return capture.get();
        }
    }
    return nullptr;
}

void CSpriteBaseFun::watchCapture(uint64_t id)
{
    lyra::Director* director = lyra::Director::peekInstance();
    lyra::Scheduler* scheduler = director ? director->getScheduler() : nullptr;
    if (!scheduler) {
        abandonCapture(id);
        return;
    }
    // An update of its own rather than a posted function: purging the director unschedules
    // it, which the held watch hears, where a posted function would be dropped unseen. The
    // watch is also the update's target: no other update can have its address while it lives.
    auto watch = std::make_shared<CaptureWatch>();
    watch->id = id;
    void* target = watch.get();
    scheduler->schedulePerFrame(
        [this, watch, scheduler](float) {
            if (watch->done) {
                return;
            }
            Capture* capture = findCapture(watch->id);
            const bool drawn = capture && capture->drawn;
            // Still waiting in a queue: a frame skipped before its render.
            if (capture && !drawn && lyra::Renderer::isQueued(&capture->command)) {
                return;
            }
            watch->done = true;
            scheduler->unscheduleUpdate(watch.get());
            if (drawn) {
                finishCapture(watch->id);
            } else {
                // Never queued, or let go by its queue without being drawn.
                abandonCapture(watch->id);
            }
        },
        target, 0, false);
}

void CSpriteBaseFun::captureDrawn(uint64_t id)
{
    if (Capture* capture = findCapture(id)) {
        capture->drawn = true;
    }
}

std::unique_ptr<CSpriteBaseFun::Capture> CSpriteBaseFun::takeCapture(uint64_t id)
{
    // Out of the list first: the Lua function may start more captures.
    for (auto it = m_captures.begin(); it != m_captures.end(); ++it) {
        if ((*it)->id == id) {
            std::unique_ptr<Capture> owned = std::move(*it);
            m_captures.erase(it);
            return owned;
        }
    }
    return nullptr;
}

void CSpriteBaseFun::finishCapture(uint64_t id)
{
    std::unique_ptr<Capture> owned = takeCapture(id);
    if (!owned) {
        return;
    }
    // A script may have handed the texture to returnCutSprite itself before the frame ended.
    if (owned->texture) {
        returnCutSprite(owned->texture, owned->handler);
    }
    for (lyra::Ref* object : owned->held) {
        object->release();
    }
}

void CSpriteBaseFun::abandonCapture(uint64_t id)
{
    std::unique_ptr<Capture> owned = takeCapture(id);
    if (owned) {
        answerWithoutPicture(std::move(owned));
    }
}

void CSpriteBaseFun::answerWithoutPicture(std::unique_ptr<Capture> owned)
{
    lyra::RenderTexture* texture = owned->texture;
    if (texture) {
        // Ours no longer, whatever the function does with the instance.
        m_retained.erase(texture);
        if (owned->handler != 0) {
            lyra::LuaStack* stack = lyra::LuaEngine::getInstance()->getStack();
            stack->clean();
            stack->pushNil();
            stack->executeFunctionByHandler(owned->handler, 1);
        }
        texture->release();
    }
    for (lyra::Ref* object : owned->held) {
        object->release();
    }
}

void CSpriteBaseFun::returnCutSprite(lyra::RenderTexture* texture, int handler)
{
    if (!texture) {
        return;
    }
    // Held across the call out: the Lua function may drop every other reference.
    texture->retain();
    // Settled before the call out: the function may let Lua collect a script-made instance,
    // so nothing of this object is touched after it.
    bool owned = false;
    auto it = m_retained.find(texture);
    if (it != m_retained.end()) {
        m_retained.erase(it);
        owned = true;
        // A capture still waiting for its frame no longer has a texture to hand over.
        for (const auto& capture : m_captures) {
            if (capture->texture == texture) {
                capture->texture = nullptr;
            }
        }
    }
    bool answered = false;
    if (lyra::Image* image = texture->newImage(true)) {
        auto* picture = new lyra::Texture2D();
        const int width = image->getWidth();
        const int height = image->getHeight();
        const bool made =
            picture->initWithData(image->getData(), image->getDataLen(), lyra::Texture2D::PixelFormat::RGBA8888,
                                  width, height, lyra::Size(static_cast<float>(width), static_cast<float>(height)));
        delete image;
        lyra::Sprite* sprite = made ? lyra::Sprite::createWithTexture(picture) : nullptr;
        picture->release();
        if (sprite && handler != 0) {
            sprite->retain();
            lyra::LuaStack* stack = lyra::LuaEngine::getInstance()->getStack();
            stack->clean();
            stack->pushObject(sprite, "ly.Sprite");
            stack->executeFunctionByHandler(handler, 1);
            sprite->release();
            answered = true;
        }
    }
    if (!answered && handler != 0) {
        // No picture could be read back or made of it: the function still hears, with nil.
        lyra::LuaStack* stack = lyra::LuaEngine::getInstance()->getStack();
        stack->clean();
        stack->pushNil();
        stack->executeFunctionByHandler(handler, 1);
    }
    if (owned) {
        texture->release();
    }
    texture->release();
}

bool CSpriteBaseFun::IsChinese(const char* text, int position)
{
    if (!text || position < 0) {
        return false;
    }
    // Only as far as the pair asked about: the text ends at its first zero byte.
    for (int i = 0; i < position; ++i) {
        if (text[i] == '\0') {
            return false;
        }
    }
    const auto first = static_cast<unsigned char>(text[position]);
    if (first < 0x81 || first > 0xFE) {
        return false;
    }
    const auto second = static_cast<unsigned char>(text[position + 1]);
    return second >= 0x80 && second <= 0xFE;
}

std::string CSpriteBaseFun::Lua_u2a(const char* text)
{
    return u2a(text);
}

std::string CSpriteBaseFun::Lua_a2u(const char* text)
{
    return a2u(text);
}

std::string CSpriteBaseFun::Lua_u2g(const char* text)
{
    return u2g(text);
}

std::string CSpriteBaseFun::Lua_g2u(const char* text)
{
    return g2u(text);
}

void CSpriteBaseFun::LYLogLua(const char*) {}
