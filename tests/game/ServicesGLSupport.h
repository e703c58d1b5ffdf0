// What the resource-manager and sprite-function tests share: a director on a headless RGBA8
// view running a scene (frames clocked at 1/60 s), bundle and writable directories, the
// script host with the game module registered, and writers of pictures and sprite sheets
// in the bundle.
#pragma once

#include "2d/LayerTestSupport.h"
#include "GameTestSupport.h"
#include "auto/lua_qorlin_auto.hpp"
#include "auto/lua_qorlin_manual.h"
#include "common/ImageFixtures.h"

#include "base/AutoreleasePool.h"
#include "base/ScriptSupport.h"

#include <string>
#include <vector>

namespace game::test {

class ServicesGLTest : public lyra::test::ClockedDirectorTest
{
protected:
    static constexpr int kViewWidth = 160;
    static constexpr int kViewHeight = 100;

    ServicesGLTest() : ClockedDirectorTest("script services") {}

    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        lyra::LuaEngine* engine = lyra::LuaEngine::getInstance();
        lyra::ScriptEngineManager::getInstance()->setScriptEngine(engine);
        register_all_qorlin(luaState());
        luaopen_lua_qorlin_manual(luaState());
        runLua("calls = {}\n"
               "function record(text) calls[#calls + 1] = tostring(text) end\n"
               "function recorded() return table.concat(calls, ',') end");
        ASSERT_NE(nullptr, startHeadlessScene(kViewWidth, kViewHeight, 2, &eaglView));
    }

    static std::string recorded() { return evalLua("recorded()"); }

    // Releases what the frame's pool holds, as the end of a frame does.
    static void drainPool() { lyra::PoolManager::getInstance()->getCurrentPool()->clear(); }

    // A w × h picture of one colour in the bundle; its name.
    std::string writePicture(const std::string& name, int width, int height,
                             std::vector<unsigned char> rgba = {255, 255, 255, 255})
    {
        std::vector<unsigned char> pixels;
        for (int i = 0; i < width * height; ++i) {
            pixels.insert(pixels.end(), rgba.begin(), rgba.end());
        }
        EXPECT_TRUE(lyra::test::writeFileBytes(dirs.bundle + "/" + name, lyra::test::makeRGBAPNG(width, height, pixels)));
        return name;
    }

    // A sheet of 8 × 8 frames side by side on the texture, in format 2; with a texture name
    // in its metadata unless texture is empty. Its name.
    std::string writeSheet(const std::string& name, const std::vector<std::string>& frames,
                           const std::string& texture)
    {
        std::string body = "<key>frames</key><dict>";
        int x = 0;
        for (const std::string& frame : frames) {
            body += "<key>" + frame + "</key><dict><key>frame</key><string>{{" + std::to_string(x) +
                    ",0},{8,8}}</string><key>offset</key><string>{0,0}</string>"
                    "<key>sourceSize</key><string>{8,8}</string></dict>";
            x += 8;
        }
        body += "</dict><key>metadata</key><dict><key>format</key><integer>2</integer>";
        if (!texture.empty()) {
            body += "<key>textureFileName</key><string>" + texture + "</string>";
        }
        body += "</dict>";
        lyra::test::writeFile(dirs.bundle + "/" + name,
                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
                                  "</dict></plist>\n");
        return name;
    }

    lyra::test::DeviceDirs dirs;
    // The device view the director draws into (the director holds it).
    lyra::LYEAGLView* eaglView = nullptr;
};

} // namespace game::test
