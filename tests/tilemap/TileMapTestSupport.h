// What the tile-map tests share: the sample maps written by the project's map tool
// (tools/tmxmaps) into a scratch directory once per run, the tool's tile colours, the
// engine assertions recorded per test, and a director on a headless RGBA8 view whose frames
// can be read back.
#pragma once

#include "2d/LayerTestSupport.h"
#include "base/FakeScriptEngine.h"
#include "platform/GLTestSupport.h"

#include "base/ScriptSupport.h"
#include "platform/FileUtils.h"
#include "platform/linux/LYEAGLView.h"
#include "renderer/Renderer.h"

#include <sys/stat.h>
#include <zlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace lyra::test {

// The colour of tile id `index` (0-based within its tileset), as tools/tmxmaps draws it.
inline Pixel toolTileColour(int index)
{
    static const uint8_t palette[8][3] = {{200, 30, 30},  {30, 160, 40}, {40, 60, 200},  {200, 180, 20},
                                          {20, 170, 170}, {150, 40, 160}, {120, 90, 40}, {90, 90, 90}};
    const int shade = (index / 8) * 17 % 60;
    const uint8_t* c = palette[index % 8];
    auto dim = [shade](int v) { return static_cast<uint8_t>(v - shade < 0 ? 0 : v - shade); };
    return Pixel{dim(c[0]), dim(c[1]), dim(c[2]), 255};
}

inline const Pixel kToolMark{255, 255, 255, 255};

// The tool's sample set, written on first use into a directory of this process's own (test
// processes of one executable run at once in one work directory, and one rewriting the maps
// while another reads them gave torn files), removed at exit; the directory's absolute path.
inline const std::string& sampleMapsDir()
{
    static std::string dir;
    if (dir.empty()) {
        char cwd[4096];
        const std::string work = testWorkDir();
        dir = (work[0] == '/' ? work : std::string(getcwd(cwd, sizeof(cwd))) + "/" + work) + "/maps-" +
              std::to_string(static_cast<long>(getpid()));
        const std::string command = std::string(LYRA_PYTHON3) + " " + LYRA_TMX_TOOL + " " + dir;
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << "the map tool failed: " << command;
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });
    }
    return dir;
}

// Layer data as the TMX encodings carry it: base64 text, little-endian ids, zlib streams.
inline std::string base64Of(const std::vector<unsigned char>& bytes)
{
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63]};
    }
    if (bytes.size() - i == 1) {
        const unsigned v = bytes[i] << 16;
        out += {digits[v >> 18], digits[(v >> 12) & 63], '=', '='};
    } else if (bytes.size() - i == 2) {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], '='};
    }
    return out;
}

inline std::vector<unsigned char> littleEndian(const std::vector<uint32_t>& gids)
{
    std::vector<unsigned char> bytes;
    for (uint32_t g : gids) {
        bytes.insert(bytes.end(), {static_cast<unsigned char>(g), static_cast<unsigned char>(g >> 8),
                                   static_cast<unsigned char>(g >> 16), static_cast<unsigned char>(g >> 24)});
    }
    return bytes;
}

inline std::vector<unsigned char> zlibOf(const std::vector<unsigned char>& bytes)
{
    uLongf size = compressBound(bytes.size());
    std::vector<unsigned char> out(size);
    compress(out.data(), &size, bytes.data(), bytes.size());
    out.resize(size);
    return out;
}

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

// Records the engine assertions; no GL.
class TileMapAssertTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        _pool = new AutoreleasePool("tile map tests");
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&_log));
    }
    void TearDown() override
    {
        delete _pool;
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
    }
    const std::vector<std::string>& asserts() const { return _log.offeredAsserts; }
    bool asserted(const std::string& message) const { return _log.offered(message); }

private:
    AutoreleasePool* _pool = nullptr;
    FakeScriptLog _log;
};

// A director on a headless view of kWidth x kHeight, assertions recorded.
class TileMapDrawTest : public ClockedDirectorTest
{
protected:
    static constexpr int kWidth = 128;
    static constexpr int kHeight = 96;

    TileMapDrawTest() : ClockedDirectorTest("tile map draw tests") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&_log));
        glview = startHeadlessScene(kWidth, kHeight, 1);
        ASSERT_NE(glview, nullptr);
    }

    void TearDown() override
    {
        ClockedDirectorTest::TearDown();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
    }

    // Draws one frame and reads it back; the renderer's counters of that frame.
    void drawFrame()
    {
        director->mainLoop();
        pixels = static_cast<LYEAGLView*>(glview->getEAGLView())->readPixels();
        ASSERT_EQ(pixels.size(), size_t(kWidth) * kHeight * 4);
        batches = director->getRenderer()->getDrawnBatches();
    }

    // The pixel at (x, y) counted from the bottom left, as GL coordinates run.
    Pixel at(int x, int y) const { return pixelAt(pixels, kWidth, x, kHeight - 1 - y); }

    static bool near(const Pixel& a, const Pixel& b, int tolerance = 2)
    {
        for (int i = 0; i < 3; ++i) {
            if (std::abs(int(a[i]) - int(b[i])) > tolerance) {
                return false;
            }
        }
        return true;
    }

    bool asserted(const std::string& message) const { return _log.offered(message); }

    GLView* glview = nullptr;
    std::vector<uint8_t> pixels;
    int batches = 0;

private:
    FakeScriptLog _log;
};

} // namespace lyra::test
