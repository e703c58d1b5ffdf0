// What the transition tests share: a director on a 96 × 64 headless view (the 3 : 2 shape of
// the design resolution, so the tile transitions lay their 18 × 12 grid), the engine
// assertions recorded per test, scenes of one opaque colour that count their lifecycle
// calls, and a frame stepper with pixel read-back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "2d/LayerColor.h"
#include "2d/LayerTestSupport.h"
#include "2d/Scene.h"
#include "2d/transitions/TransitionScene.h"
#include "base/Director.h"
#include "base/FakeScriptEngine.h"
#include "base/ScriptSupport.h"
#include "platform/GLTestSupport.h"
#include "platform/linux/LYEAGLView.h"

namespace lyra::test {

// A scene filled by a layer of one colour that counts the calls of its lifecycle.
class ColourScene : public Scene
{
public:
    static ColourScene* create(const Color3B& colour)
    {
        auto* scene = new ColourScene();
        scene->init();
        scene->addChild(LayerColor::create(Color4B(colour.r, colour.g, colour.b, 255)));
        scene->autorelease();
        return scene;
    }

    void onEnter() override
    {
        ++entered;
        Scene::onEnter();
    }
    void onEnterTransitionDidFinish() override
    {
        ++enterFinished;
        Scene::onEnterTransitionDidFinish();
    }
    void onExitTransitionDidStart() override
    {
        ++exitStarted;
        Scene::onExitTransitionDidStart();
    }
    void onExit() override
    {
        ++exited;
        Scene::onExit();
    }
    void cleanup() override
    {
        ++cleanedUp;
        Scene::cleanup();
    }

    // entered, enterFinished, exitStarted, exited, cleanedUp
    std::vector<int> calls() const { return {entered, enterFinished, exitStarted, exited, cleanedUp}; }
    void resetCalls() { entered = enterFinished = exitStarted = exited = cleanedUp = 0; }

    int entered = 0;
    int enterFinished = 0;
    int exitStarted = 0;
    int exited = 0;
    int cleanedUp = 0;
};

class TransitionTest : public ClockedDirectorTest
{
protected:
    static constexpr int kWidth = 96;
    static constexpr int kHeight = 64;
    static constexpr Color3B kOut{255, 0, 0};
    static constexpr Color3B kIn{0, 0, 255};

    TransitionTest() : ClockedDirectorTest("transition tests") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&_scriptLog));
        glview = startHeadlessScene(kWidth, kHeight, 2);
        ASSERT_NE(glview, nullptr);
        out = ColourScene::create(kOut);
        in = ColourScene::create(kIn);
        // The test's own references: frames drain the autorelease pool.
        out->retain();
        in->retain();
        director->replaceScene(out);
        frame();
        out->resetCalls();
    }

    void TearDown() override
    {
        for (Ref* kept : _kept) {
            kept->release();
        }
        _kept.clear();
        ClockedDirectorTest::TearDown();
        LY_SAFE_RELEASE(out);
        LY_SAFE_RELEASE(in);
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    }

    const std::vector<std::string>& asserts() const { return _scriptLog.offeredAsserts; }

    // Held for the rest of the test: the director lets go of a transition at its hand-over.
    template <class T> T* keep(T* object)
    {
        if (object) {
            object->retain();
            _kept.push_back(object);
        }
        return object;
    }

    void frame() { director->mainLoop(); }
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            frame();
        }
    }

    // Installs the transition and steps to the frame where its actions have run `seconds`:
    // the frame that installs it enters it, the next one gives its actions their first
    // step (time 0), and each later one 1/60 s.
    void runUntil(Scene* transition, float seconds)
    {
        director->replaceScene(transition);
        frames(2 + static_cast<int>(seconds * 60 + 0.5f));
    }

    // Frames until the director runs the scene (at most `limit`); the count, or -1.
    int framesUntilRunning(Scene* scene, int limit = 600)
    {
        for (int i = 1; i <= limit; ++i) {
            frame();
            if (director->getRunningScene() == scene) {
                return i;
            }
        }
        return -1;
    }

    std::vector<uint8_t> screen() { return static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels(); }

    // The pixel at (x, y) from the bottom left of the last frame.
    Pixel at(int x, int y) { return pixelAt(screen(), kWidth, x, kHeight - 1 - y); }
    static Pixel at(const std::vector<uint8_t>& pixels, int x, int y)
    {
        return pixelAt(pixels, kWidth, x, kHeight - 1 - y);
    }

    static bool near(const Pixel& p, int r, int g, int b, int tolerance = 2)
    {
        return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
    }
    static bool isOut(const Pixel& p) { return near(p, kOut.r, kOut.g, kOut.b); }
    static bool isIn(const Pixel& p) { return near(p, kIn.r, kIn.g, kIn.b); }

    // How many pixels of the frame are of the outgoing and of the incoming colour.
    std::pair<int, int> colourCounts()
    {
        const std::vector<uint8_t> pixels = screen();
        int outCount = 0;
        int inCount = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const Pixel p = at(pixels, x, y);
                outCount += isOut(p) ? 1 : 0;
                inCount += isIn(p) ? 1 : 0;
            }
        }
        return {outCount, inCount};
    }

    GLView* glview = nullptr;
    ColourScene* out = nullptr;
    ColourScene* in = nullptr;

private:
    FakeScriptLog _scriptLog;
    std::vector<Ref*> _kept;
};

} // namespace lyra::test
