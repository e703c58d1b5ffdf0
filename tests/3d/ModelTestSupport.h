// What the 3D tests share: the models of tools/models written once per process into a
// scratch directory (with the edge cases under "cases"), and a director on a headless RGBA8
// view with depth whose frames can be read back, with the engine assertions recorded.
#pragma once

#include "2d/LayerTestSupport.h"
#include "base/FakeScriptEngine.h"
#include "platform/FileFixtures.h"
#include "platform/GLTestSupport.h"

#include "base/ScriptSupport.h"
#include "platform/linux/LYEAGLView.h"
#include "renderer/Renderer.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lyra::test {

// The tool's face colours (+x, -x, +y, -y, +z, -z) and the bar's colour.
inline const Pixel kFaceColours[6] = {
    {220, 30, 30, 255}, {30, 200, 200, 255}, {30, 190, 40, 255},
    {200, 30, 200, 255}, {40, 60, 220, 255}, {230, 210, 30, 255},
};
inline const Pixel kBarColour{240, 140, 20, 255};

// The absolute directory holding the tool's models, made once per process.
inline const std::string& modelsDir()
{
    static ScratchDir scratch;
    static std::string dir;
    if (dir.empty()) {
        char cwd[4096];
        const std::string& path = scratch.path();
        dir = (path[0] == '/' ? path : std::string(getcwd(cwd, sizeof(cwd))) + "/" + path) + "/models";
        const std::string command =
            std::string(LYRA_PYTHON3) + " " + LYRA_MODELS_TOOL + " " + dir + " --cases";
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << "the models tool failed: " << command;
        }
    }
    return dir;
}

inline std::string modelPath(const std::string& name)
{
    return modelsDir() + "/" + name;
}

inline std::string casePath(const std::string& name)
{
    return modelsDir() + "/cases/" + name;
}

inline std::string readModelBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool writeModelBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

inline std::string showPixel(const Pixel& p)
{
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]) + "," +
           std::to_string(p[3]);
}

class ModelDrawTest : public ClockedDirectorTest
{
protected:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 128;

    ModelDrawTest() : ClockedDirectorTest("3d model tests") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&_log));
        glview = startHeadlessScene(kWidth, kHeight, 1);
        ASSERT_NE(glview, nullptr);
        const std::string command = "cp -r '" + modelsDir() + "/.' '" + _copy.path() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // The model in this test's own copy of the models: the mesh, texture and skin caches
    // live as long as the process, and their GL objects belong to the context that made
    // them, so each test's context gets models of paths no earlier test cached.
    std::string model(const std::string& name) const { return _copy / name; }
    std::string modelCase(const std::string& name) const { return _copy / ("cases/" + name); }

    void TearDown() override
    {
        ClockedDirectorTest::TearDown();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
    }

    void drawFrame()
    {
        director->mainLoop();
        pixels = static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
        ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
    }

    // (x, y) from the bottom left, as the scene counts.
    Pixel at(int x, int y) const { return pixelAt(pixels, kWidth, x, kHeight - 1 - y); }

    static bool near(const Pixel& a, const Pixel& b, int tolerance = 3)
    {
        for (int i = 0; i < 3; ++i) {
            if (std::abs(int(a[i]) - int(b[i])) > tolerance) {
                return false;
            }
        }
        return true;
    }

    // Pixels of the frame within tolerance of the colour.
    int countNear(const Pixel& colour, int tolerance = 3) const
    {
        int count = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                if (near(at(x, y), colour, tolerance)) {
                    ++count;
                }
            }
        }
        return count;
    }

    bool asserted(const std::string& message) const { return _log.offered(message); }

    GLView* glview = nullptr;
    std::vector<uint8_t> pixels;
    FakeScriptLog _log;
    ScratchDir _copy;
};

} // namespace lyra::test
