// What the grid tests share: a director on a 64 × 64 headless view running a scene (so the
// capture textures are 64 × 64 and one grid step of a 4 × 4 grid is 16 pixels), the engine
// assertions recorded per test, and a picture whose every pixel names its own place: red =
// 4·x + 2, green = 4·y + 2 (x, y from the bottom left), so that the pixel read back at a
// screen place tells where in the picture it came from.
#pragma once

#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "2d/drawing/Grid.h"
#include "2d/LayerTestSupport.h"
#include "2d/drawing/NodeGrid.h"
#include "2d/Scene.h"
#include "2d/sprites/Sprite.h"
#include "base/Director.h"
#include "base/FakeScriptEngine.h"
#include "base/ScriptSupport.h"
#include "platform/GLTestSupport.h"
#include "platform/linux/LYEAGLView.h"
#include "renderer/Texture2D.h"

namespace lyra::test {

class GridTest : public ClockedDirectorTest
{
protected:
    static constexpr int kSide = 64;

    GridTest() : ClockedDirectorTest("grid tests") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&_scriptLog));
        glview = startHeadlessScene(kSide, kSide, 2);
        ASSERT_NE(glview, nullptr);
    }

    void TearDown() override
    {
        ClockedDirectorTest::TearDown();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    }

    const std::vector<std::string>& asserts() const { return _scriptLog.offeredAsserts; }
    void clearAsserts() { _scriptLog.offeredAsserts.clear(); }

    // A kSide × kSide texture of the place-naming picture, nearest-neighbour sampled.
    static Texture2D* patternTexture()
    {
        std::vector<uint8_t> rgba(kSide * kSide * 4);
        for (int row = 0; row < kSide; ++row) {
            // Texture rows run from the top of the picture down.
            const int y = kSide - 1 - row;
            for (int x = 0; x < kSide; ++x) {
                uint8_t* p = &rgba[(row * kSide + x) * 4];
                p[0] = static_cast<uint8_t>(4 * x + 2);
                p[1] = static_cast<uint8_t>(4 * y + 2);
                p[2] = 0;
                p[3] = 255;
            }
        }
        auto* texture = new Texture2D();
        texture->initWithData(rgba.data(), static_cast<ssize_t>(rgba.size()), Texture2D::PixelFormat::RGBA8888,
                              kSide, kSide, Size(kSide, kSide));
        texture->setAliasTexParameters();
        texture->autorelease();
        return texture;
    }

    // The picture as a sprite covering the window.
    static Sprite* patternSprite()
    {
        Sprite* sprite = Sprite::createWithTexture(patternTexture());
        sprite->setAnchorPoint(Vec2(0, 0));
        sprite->setPosition(Vec2(0, 0));
        return sprite;
    }

    // A node grid in the running scene holding the picture.
    NodeGrid* gridOverPattern()
    {
        NodeGrid* node = NodeGrid::create();
        node->addChild(patternSprite());
        scene->addChild(node);
        return node;
    }

    void frame() { director->mainLoop(); }

    std::vector<uint8_t> screen()
    {
        return static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
    }

    // The pixel at (x, y) from the bottom left.
    Pixel at(const std::vector<uint8_t>& pixels, int x, int y) const
    {
        return pixelAt(pixels, kSide, x, kSide - 1 - y);
    }

    // Where in the picture the pixel came from, or (-1, -1) for a pixel of no picture
    // (transparent black, blue or off the code).
    static Vec2 source(const Pixel& p)
    {
        if (p[3] == 0 && p[0] == 0 && p[1] == 0) {
            return Vec2(-1, -1);
        }
        return Vec2((p[0] - 2) / 4.0f, (p[1] - 2) / 4.0f);
    }

    GLView* glview = nullptr;

private:
    FakeScriptLog _scriptLog;
};

} // namespace lyra::test
