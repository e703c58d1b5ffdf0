// Character-map property lists for LabelAtlas from untrusted bytes. The input is a label text
// (up to the first newline, at most kMaxText bytes) followed by the list; the list's image,
// when it names "cells.png", is the statistics overlay's atlas written beside it. The label is
// made, drawn, and given a longer and a shorter text on a headless view.
//
// What must hold: creation from a list always gives a label, holding the text when its image
// loaded and empty otherwise; later texts are always kept; a label never counts more quads than
// its atlas holds.
#include "FuzzSupport.h"
#include "FuzzStage.h"

#include "2d/text/LabelAtlas.h"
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
        Scene* s = fuzz::headlessStage(64, 48, 1);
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
