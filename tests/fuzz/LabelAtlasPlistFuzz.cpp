// Character-map property lists for LabelAtlas from untrusted bytes. The input is a label text
// (up to the first newline, at most kMaxText bytes) followed by the list; the list's image,
// when it names "cells.png", is the statistics overlay's atlas written beside it. The label is
// made, drawn, and given a longer and a shorter text on a headless view.
//
// What must hold: creation from a list always gives a label, holding the text when its image
// loaded and empty otherwise; later texts are always kept; a label never counts more quads than
// its atlas holds.
#include "FuzzSupport.h"

#include "2d/LabelAtlas.h"
#include "2d/Scene.h"
#include "base/Director.h"
#include "base/FpsImages.h"
#include "platform/GLView.h"
#include "platform/linux/DeviceGLContext.h"
#include "platform/linux/LYEAGLView.h"
#include "renderer/TextureAtlas.h"
#include "renderer/TextureCache.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

using namespace lyra;

namespace {

constexpr size_t kMaxText = 64;

// The director on a small headless view with a fixed frame step, made once per process.
Scene* stage()
{
    static Scene* scene = [] {
        Director::setTimeSource([](struct timeval* tv) {
            static long long micros = 1000000;
            micros += 16667;
            tv->tv_sec = static_cast<time_t>(micros / 1000000);
            tv->tv_usec = static_cast<suseconds_t>(micros % 1000000);
            return 0;
        });
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
        auto* view = new LYEAGLView();
        FUZZ_CHECK(view->initWithFrame(Rect(0, 0, 64, 48), LYEAGLView::kEAGLColorFormatRGBA8,
                                       GL_DEPTH24_STENCIL8_OES, false, nullptr, false, 0));
        GLView* glview = GLView::createWithEAGLView(view);
        FUZZ_CHECK(glview != nullptr);
        Director* director = Director::getInstance();
        director->setOpenGLView(glview);
        glview->setDesignResolutionSize(64, 48, ResolutionPolicy::EXACT_FIT);
        Scene* s = Scene::create();
        s->retain();
        director->runWithScene(s);
        director->mainLoop();
        fuzz::writeFile(fuzz::scratchDirectory() + "cells.png", ly_fps_images_png, ly_fps_images_len());
        return s;
    }();
    return scene;
}

void checkLabel(LabelAtlas* label, const std::string& text)
{
    FUZZ_CHECK(label->getString() == text);
    FUZZ_CHECK(label->getQuadsToDraw() == static_cast<ssize_t>(text.size()));
    if (TextureAtlas* atlas = label->getTextureAtlas()) {
        FUZZ_CHECK(atlas->getTotalQuads() <= atlas->getCapacity());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Scene* scene = stage();
    Director* director = Director::getInstance();
    const auto* newline = static_cast<const uint8_t*>(std::memchr(data, '\n', std::min(size, kMaxText)));
    const size_t textLength = newline ? static_cast<size_t>(newline - data) : std::min(size, kMaxText);
    const std::string text(reinterpret_cast<const char*>(data), textLength);
    const size_t listStart = newline ? textLength + 1 : textLength;
    const std::string path = fuzz::scratchDirectory() + "map.plist";
    fuzz::writeFile(path, data + listStart, size - listStart);

    LabelAtlas* label = LabelAtlas::create(text, path);
    FUZZ_CHECK(label != nullptr);
    checkLabel(label, label->getTextureAtlas() ? text : std::string());
    scene->addChild(label);
    director->mainLoop();
    for (const std::string& next : {text + text + "0123456789", std::string(text, 0, text.size() / 2)}) {
        label->setString(next);
        checkLabel(label, next);
        director->mainLoop();
    }
    label->removeFromParent();
    director->mainLoop();
    director->getTextureCache()->removeUnusedTextures();
    return 0;
}
