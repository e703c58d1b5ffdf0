// The Lua test runner: every case of the scripts in tests/scripting/lua runs as a test of its
// own, through the real script host with every binding module registered, a headless director
// with a running scene, and the Lua engine installed.
//
// A script receives the harness (lua/harness.lua) as its argument and declares its cases with
// t.case("name", function() ... end) at its top level; the listing below finds them by that
// pattern, so the names must be literal strings. A case fails when it raises a Lua error
// (the harness's checks raise one with the text of the mismatch).
#include "LuaEngineTestSupport.h"
#include "common/ScriptInput.h"

#include "2d/LayerColor.h"
#include "2d/LayerGradient.h"
#include "2d/NodeLifeCheck.h"
#include "2d/menus/Menu.h"
#include "2d/menus/MenuItemSprite.h"
#include "2d/Scene.h"
#include "base/Configuration.h"
#include "base/Director.h"
#include "base/EventAcceleration.h"
#include "base/EventFocus.h"
#include "ui/UIWidget.h"
#include "base/EventDispatcher.h"
#include "base/EventListener.h"
#include "base/EventListenerCustom.h"
#include "base/LyDictionary.h"
#include "base/Log.h"
#include "base/Scheduler.h"
#include "2d/BlendProtocol.h"
#include "2d/particles/ParticleBatchNode.h"
#include "2d/particles/ParticleSystemQuad.h"
#include "renderer/Texture2D.h"
#include "platform/Device.h"
#include "platform/linux/Application.h"
#include "platform/GLView.h"
#include "platform/FileUtils.h"
#include "platform/Image.h"
#include "renderer/GLProgram.h"
#include "renderer/GLProgramState.h"
#include "renderer/GLStateCache.h"
#include "platform/linux/LYDirectorCaller.h"
#include "platform/linux/LYEAGLView.h"
#include "platform/linux/LYES2Renderer.h"
#include "platform/linux/DeviceGLContext.h"

#include "audio/SimpleAudioEngine.h"
#include "audio/linux/CDOpenALDevice.h"
#include "audio/linux/CDSoundEngine.h"
#include "audio/linux/SimpleAudioEngine.h"
#include "network/NetTestServers.h"
#include "network/WebSocket.h"
#include "scripting/lua-bindings/manual/LuaWebSocket.h"
#include "network/ZipWriter.h"

#include <cstdlib>
#include <dirent.h>
#include <map>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace lyra::test {
namespace {

const std::string kScriptDir = LYRA_LUA_TESTS_DIR;

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The script files of the directory (harness.lua aside), sorted.
std::vector<std::string> scriptFiles()
{
    std::vector<std::string> files;
    if (DIR* dir = opendir(kScriptDir.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lua") == 0 && name != "harness.lua") {
                files.push_back(name);
            }
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The names of the file's cases: lines that start (after blanks) with t.case("NAME". Scanned by
// hand: every test process lists every file's cases, and a regular expression made that a fifth
// of an instrumented process's start.
std::vector<std::string> caseNames(const std::string& file)
{
    static const std::string opening = "t.case(\"";
    std::vector<std::string> names;
    std::istringstream lines(readText(kScriptDir + "/" + file));
    for (std::string line; std::getline(lines, line);) {
        const size_t start = line.find_first_not_of(" \t\r\f\v");
        if (start == std::string::npos || line.compare(start, opening.size(), opening) != 0) {
            continue;
        }
        const size_t nameAt = start + opening.size();
        const size_t close = line.find('"', nameAt);
        if (close != std::string::npos && close > nameAt) {
            names.push_back(line.substr(nameAt, close - nameAt));
        }
    }
    return names;
}

// A test name from a case name: letters and digits kept, everything else an underscore.
std::string testName(const std::string& text)
{
    std::string name;
    for (char c : text) {
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

class LuaScriptCase : public ::testing::Test
{
public:
    LuaScriptCase(std::string file, std::string name) : _file(std::move(file)), _name(std::move(name)) {}

    static LuaScriptCase* current;

protected:
    void SetUp() override
    {
        current = this;
        // The engine's own compatibility scripts, found after the bundle's files as the runner
        // finds them.
        FileUtils::getInstance()->addSearchPath(LYRA_ENGINE_SCRIPTS);
        _pool = new AutoreleasePool("lua script tests");
        // Frames read a clock that moves 1/60 s per read, so that none is skipped as too short.
        Director::setTimeSource([this](struct timeval* tv) {
            _clockMicros += 16667;
            tv->tv_sec = static_cast<time_t>(_clockMicros / 1000000);
            tv->tv_usec = static_cast<suseconds_t>(_clockMicros % 1000000);
            return 0;
        });
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Headless);
        // The engine first: nodes report their lifecycle to the engine installed when they are made.
        _engine = LuaEngine::getInstance();
        ScriptEngineManager::getInstance()->setScriptEngine(_engine);
        _director = Director::getInstance();
        ASSERT_NE(_director, nullptr);
        _glview = GLView::createWithRect("lua scripts", Rect(0, 0, 960, 640), 1.0f);
        ASSERT_NE(_glview, nullptr) << "no headless OpenGL ES context";
        _director->setOpenGLView(_glview);
        _glview->setDesignResolutionSize(960, 640, ResolutionPolicy::EXACT_FIT);
        _director->setProjection(Director::Projection::_2D);
        // The game host's resource manager takes the sprite sheets an armature file announces and
        // frees their buffers; the runner does the same and keeps the paths for the scripts.
        _resourceAssets.clear();
        _director->getEventDispatcher()->addEventListenerWithFixedPriority(
            EventListenerCustom::create("addResourceAsset",
                                        [this](EventCustom* event) {
                                            char* buffer = static_cast<char*>(event->getUserData());
                                            event->setUserData(nullptr);
                                            _resourceAssets.emplace_back(buffer ? buffer : "");
                                            delete[] buffer;
                                        }),
            1);
        lua_State* L = _engine->getStack()->getState();
        lua_register(L, "lytest_frames", lytest_frames);
        lua_register(L, "lytest_touch", [](lua_State* L) { return script_input::touch(L, directorView()); });
        lua_register(L, "lytest_collect", lytest_collect);
        lua_register(L, "lytest_writeFile", lytest_writeFile);
        lua_register(L, "lytest_lsbPack", lytest_lsbPack);
        lua_register(L, "lytest_new", lytest_new);
        lua_register(L, "lytest_accelerate", script_input::accelerate);
        lua_register(L, "lytest_hold", lytest_hold);
        lua_register(L, "lytest_focus", script_input::focus);
        lua_register(L, "lytest_startup", script_input::startup);
        lua_register(L, "lytest_sheet", lytest_sheet);
        lua_register(L, "lytest_pixel", lytest_pixel);
        lua_register(L, "lytest_blend", lytest_blend);
        lua_register(L, "lytest_userObject", lytest_userObject);
        lua_register(L, "lytest_accelerometer", lytest_accelerometer);
        lua_register(L, "lytest_uniform", lytest_uniform);
        lua_register(L, "lytest_attrib", lytest_attrib);
        lua_register(L, "lytest_watchListener", lytest_watchListener);
        lua_register(L, "lytest_servers", lytest_servers);
        lua_register(L, "lytest_wsHandshakeLimit", lytest_wsHandshakeLimit);
        lua_register(L, "lytest_wsWaiting", lytest_wsWaiting);
        lua_register(L, "lytest_wsLive", lytest_wsLive);
        lua_register(L, "lytest_wsHold", lytest_wsHold);
        lua_register(L, "lytest_fetch", lytest_fetch);
        lua_register(L, "lytest_serve", lytest_serve);
        lua_register(L, "lytest_sleep", lytest_sleep);
        lua_register(L, "lytest_type", [](lua_State* L) { return script_input::type(L, directorView()); });
        lua_register(L, "lytest_key", [](lua_State* L) { return script_input::key(L, directorView()); });
        lua_register(L, "lytest_handlerCount", lytest_handlerCount);
        lua_register(L, "lytest_light", lytest_light);
        lua_register(L, "lytest_typeCast", lytest_typeCast);
        lua_register(L, "lytest_application", lytest_application);
        lua_register(L, "lytest_lybi", lytest_lybi);
        lua_register(L, "lytest_audioLoopback", lytest_audioLoopback);
        lua_register(L, "lytest_setenv", lytest_setenv);
        lua_register(L, "lytest_audioPeaks", lytest_audioPeaks);
        lua_register(L, "lytest_resourceAssets", lytest_resourceAssets);
        lua_register(L, "lytest_maxTextureSize", lytest_maxTextureSize);
        lua_register(L, "lytest_liveNodes", lytest_liveNodes);
        lua_register(L, "lytest_restoreGL", lytest_restoreGL);
        lua_register(L, "lytest_messages", lytest_messages);
        lua_register(L, "lytest_logged", lytest_logged);
        _logged.clear();
        setLogSink([this](const char* line) {
            std::lock_guard<std::mutex> lock(_loggedLock);
            _logged.emplace_back(line);
        });
        lua_pushstring(L, _dirs.writable.c_str());
        lua_setglobal(L, "lytest_writable");
        // The engine messages of the scripts' calls, as the runner hears (and counts) them.
        _messages.clear();
        LuaStack::setEngineMessageObserver([this](const std::string& message, const std::string& where) {
            _messages.emplace_back(message, where);
        });
    }

    void TearDown() override
    {
        // A script may have ended the director already.
        if (Director* director = Director::peekInstance()) {
            director->end();
            director->mainLoop();
        }
        delete _pool;
        ScriptHandlerMgr* mgr = ScriptHandlerMgr::getInstance();
        while (!mgr->getObjectHandlers().empty()) {
            mgr->removeObjectAllHandlers(mgr->getObjectHandlers().begin()->first);
        }
        LuaStack::setEngineMessageObserver(nullptr);
        setLogSink(nullptr);
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        LY_SAFE_RELEASE_NULL(_watched);
        Director::setTimeSource(nullptr);
        DeviceGLContext::setSurfaceMode(DeviceGLContext::SurfaceMode::Auto);
        current = nullptr;
    }

    void TestBody() override
    {
        lua_State* L = _engine->getStack()->getState();
        lua_settop(L, 0);
        lua_getglobal(L, "debug");
        lua_getfield(L, -1, "traceback");
        lua_remove(L, -2);
        const int traceback = lua_gettop(L);
        // harness → t; script(t) declares the cases; t.run(name) runs one.
        if (luaL_loadfile(L, (kScriptDir + "/harness.lua").c_str()) != 0 ||
            lua_pcall(L, 0, 1, traceback) != 0) {
            FAIL() << "harness: " << lua_tostring(L, -1);
        }
        const int harness = lua_gettop(L);
        if (luaL_loadfile(L, (kScriptDir + "/" + _file).c_str()) != 0) {
            FAIL() << _file << ": " << lua_tostring(L, -1);
        }
        lua_pushvalue(L, harness);
        if (lua_pcall(L, 1, 0, traceback) != 0) {
            FAIL() << _file << ": " << lua_tostring(L, -1);
        }
        lua_getfield(L, harness, "run");
        lua_pushstring(L, _name.c_str());
        if (lua_pcall(L, 1, 0, traceback) != 0) {
            ADD_FAILURE() << _file << " \"" << _name << "\": " << lua_tostring(L, -1);
        }
        lua_settop(L, 0);
    }

    // lytest_sheet(path): writes a 64 x 32 sheet PNG of two 32 x 32 frames: at x 0 the left
    // half red and the right half blue, at x 32 opaque white. True when written.
    static int lytest_sheet(lua_State* L)
    {
        const std::string path = luaL_checkstring(L, 1);
        const int width = 64;
        const int height = 32;
        std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                unsigned char* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
                const bool white = x >= 32;
                const bool red = x < 16;
                p[0] = (white || red) ? 255 : 0;
                p[1] = white ? 255 : 0;
                p[2] = (white || !red) ? 255 : 0;
                p[3] = 255;
            }
        }
        auto* image = new Image();
        const bool ok = image->initWithRawData(rgba.data(), static_cast<ssize_t>(rgba.size()), width, height, 8) &&
                        image->saveToFile(path, false);
        image->release();
        lua_pushboolean(L, ok);
        return 1;
    }

    // The view the director draws into: the one set up here, unless a script gave it another.
    static GLView* directorView() { return Director::getInstance()->getOpenGLView(); }

    // lytest_pixel(x, y): the r, g, b, a of the last drawn frame at (x, y) from the bottom left.
    static int lytest_pixel(lua_State* L)
    {
        const int x = static_cast<int>(luaL_checkinteger(L, 1));
        const int y = static_cast<int>(luaL_checkinteger(L, 2));
        GLView* glview = directorView();
        auto* view = glview ? static_cast<LYEAGLView*>(glview->getEAGLView()) : nullptr;
        if (view == nullptr) {
            return luaL_error(L, "the director has no view to read");
        }
        const std::vector<uint8_t> pixels = view->readPixels();
        const Size frame = glview->getFrameSize();
        const int w = static_cast<int>(frame.width);
        const int h = static_cast<int>(frame.height);
        if (x < 0 || y < 0 || x >= w || y >= h || pixels.size() != static_cast<size_t>(w) * h * 4) {
            return luaL_error(L, "no pixel at %d,%d", x, y);
        }
        const uint8_t* p = &pixels[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
        for (int i = 0; i < 4; ++i) {
            lua_pushinteger(L, p[i]);
        }
        return 4;
    }

    static Ref* refArgument(lua_State* L, int index)
    {
        return static_cast<Ref*>(tolua_tousertype(L, index, nullptr));
    }

    // lytest_blend(node): the src and dst of the node's blend function.
    static int lytest_blend(lua_State* L)
    {
        auto* node = dynamic_cast<BlendProtocol*>(refArgument(L, 1));
        if (node == nullptr) {
            return luaL_error(L, "lytest_blend needs a node with a blend function");
        }
        lua_pushinteger(L, static_cast<lua_Integer>(node->getBlendFunc().src));
        lua_pushinteger(L, static_cast<lua_Integer>(node->getBlendFunc().dst));
        return 2;
    }

    // lytest_userObject(node): the node's user object (as a ly.Ref) and its Lua type name.
    static int lytest_userObject(lua_State* L)
    {
        auto* node = dynamic_cast<Node*>(refArgument(L, 1));
        if (node == nullptr) {
            return luaL_error(L, "lytest_userObject needs a node");
        }
        Ref* user = node->getUserObject();
        LuaEngine::getInstance()->getStack()->pushObject(user, "ly.Ref");
        return 1;
    }

    // lytest_accelerometer(): whether the device accelerometer is on, and its interval.
    static int lytest_accelerometer(lua_State* L)
    {
        lua_pushboolean(L, Device::isAccelerometerEnabled());
        lua_pushnumber(L, Device::getAccelerometerInterval());
        return 2;
    }

    // lytest_uniform(program, name, kind, n): n values of the program's uniform, as GL holds
    // them; kind "f" for floats, "i" for integers.
    static int lytest_uniform(lua_State* L)
    {
        auto* program = dynamic_cast<GLProgram*>(refArgument(L, 1));
        const std::string name = luaL_checkstring(L, 2);
        const std::string kind = luaL_checkstring(L, 3);
        const int count = static_cast<int>(luaL_checkinteger(L, 4));
        if (program == nullptr || count < 1 || count > 16) {
            return luaL_error(L, "lytest_uniform needs a program and 1 to 16 values");
        }
        const GLint location = glGetUniformLocation(program->getProgram(), name.c_str());
        if (location < 0) {
            return luaL_error(L, "no uniform %s", name.c_str());
        }
        if (kind == "i") {
            GLint values[16] = {};
            glGetUniformiv(program->getProgram(), location, values);
            for (int i = 0; i < count; ++i) {
                lua_pushinteger(L, values[i]);
            }
        } else {
            GLfloat values[16] = {};
            glGetUniformfv(program->getProgram(), location, values);
            for (int i = 0; i < count; ++i) {
                lua_pushnumber(L, values[i]);
            }
        }
        return count;
    }

    // lytest_attrib(state, name, n, withBuffer): applies the state's attributes, with an array
    // buffer bound or none, and returns the pointer GL then holds for the attribute, followed
    // (without a buffer) by the n floats it points at.
    static int lytest_attrib(lua_State* L)
    {
        auto* state = dynamic_cast<GLProgramState*>(refArgument(L, 1));
        const std::string name = luaL_checkstring(L, 2);
        const int count = static_cast<int>(luaL_checkinteger(L, 3));
        const bool withBuffer = lua_toboolean(L, 4) != 0;
        VertexAttribValue* value = state ? state->getVertexAttribValue(name) : nullptr;
        if (value == nullptr || value->getVertexAttrib() == nullptr) {
            return luaL_error(L, "no attribute %s", name.c_str());
        }
        GL::bindVAO(0);
        GLuint buffer = 0;
        if (withBuffer) {
            glGenBuffers(1, &buffer);
        }
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        state->applyAttributes(true);
        void* pointer = nullptr;
        glGetVertexAttribPointerv(value->getVertexAttrib()->index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        if (buffer != 0) {
            glDeleteBuffers(1, &buffer);
        }
        lua_pushnumber(L, static_cast<lua_Number>(reinterpret_cast<intptr_t>(pointer)));
        int pushed = 1;
        if (!withBuffer && pointer != nullptr) {
            const auto* floats = static_cast<const float*>(pointer);
            for (int i = 0; i < count; ++i) {
                lua_pushnumber(L, floats[i]);
                ++pushed;
            }
        }
        return pushed;
    }

    // lytest_watchListener(layer, key): keeps the listener that the layer's legacy input
    // settings hold under key (the settings dictionary is the layer's user object) and
    // returns whether anything but this helper still holds it. lytest_watchListener() answers
    // the same for the listener kept, after the layer may be gone.
    static int lytest_watchListener(lua_State* L)
    {
        if (lua_gettop(L) >= 2) {
            auto* node = dynamic_cast<Node*>(refArgument(L, 1));
            auto* settings = node ? dynamic_cast<__Dictionary*>(node->getUserObject()) : nullptr;
            auto* listener =
                settings ? dynamic_cast<EventListener*>(settings->objectForKey(luaL_checkstring(L, 2))) : nullptr;
            if (listener == nullptr) {
                return luaL_error(L, "no listener under that key");
            }
            listener->retain();
            LY_SAFE_RELEASE(current->_watched);
            current->_watched = listener;
        }
        if (current->_watched == nullptr) {
            return luaL_error(L, "no listener watched");
        }
        // The dispatcher holds a reference while the listener is registered.
        lua_pushboolean(L, current->_watched->getReferenceCount() > 1);
        return 1;
    }

    // lytest_servers(): the ports of the local HTTP and WebSocket test servers (started on
    // first use, see tests/network/net_test_servers.py).
    static int lytest_servers(lua_State* L)
    {
        lua_pushinteger(L, servers().http);
        lua_pushinteger(L, servers().ws);
        return 2;
    }

    // lytest_wsHandshakeLimit(ms): the WebSocket handshake's time limit for the sockets made
    // afterwards; 0 restores the usual one.
    static int lytest_wsHandshakeLimit(lua_State* L)
    {
        network::WebSocket::setHandshakeTimeLimitForTesting(std::chrono::milliseconds(luaL_checkinteger(L, 1)));
        return 0;
    }

    // lytest_wsWaiting(socket): the received messages and events of a ly.WebSocket waiting for
    // the frames to deliver them.
    static int lytest_wsWaiting(lua_State* L)
    {
        auto* socket = static_cast<LuaWebSocket*>(tolua_tousertype(L, 1, nullptr));
        lua_pushinteger(L, socket ? static_cast<lua_Integer>(socket->getWaitingCount()) : 0);
        return 1;
    }

    // lytest_wsLive(): the WebSocket objects in existence, the scripts' and any other.
    static int lytest_wsLive(lua_State* L)
    {
        lua_pushinteger(L, static_cast<lua_Integer>(network::WebSocket::liveCount()));
        return 1;
    }

    // lytest_wsHold(hold): true holds every WebSocket service thread at its next pass (for a
    // few seconds at most), false lets them go; answers how many wait there now.
    static int lytest_wsHold(lua_State* L)
    {
        if (lua_gettop(L) > 0) {
            network::WebSocket::holdServiceThreadsForTesting(lua_toboolean(L, 1) != 0);
        }
        lua_pushinteger(L, static_cast<lua_Integer>(network::WebSocket::heldServiceThreadsForTesting()));
        return 1;
    }

    // lytest_fetch(path): the local HTTP server's answer to a plain GET of the path.
    static int lytest_fetch(lua_State* L)
    {
        const std::string body = fetch(servers().httpUrl(luaL_checkstring(L, 1)));
        lua_pushlstring(L, body.data(), body.size());
        return 1;
    }

    // lytest_serve(name, bytes | {entry = bytes, ...}): puts a file (a table: a zip archive of
    // stored entries, in the order of their names) where the local HTTP server serves it, and
    // answers its URL.
    static int lytest_serve(lua_State* L)
    {
        const std::string name = luaL_checkstring(L, 1);
        std::string data;
        if (lua_istable(L, 2)) {
            std::map<std::string, std::string> entries;
            lua_pushnil(L);
            while (lua_next(L, 2) != 0) {
                size_t size = 0;
                const char* bytes = luaL_checklstring(L, -1, &size);
                entries[luaL_checkstring(L, -2)] = std::string(bytes, size);
                lua_pop(L, 1);
            }
            test::ZipWriter zip;
            for (const auto& entry : entries) {
                zip.add(entry.first, entry.second);
            }
            data = zip.bytes();
        } else {
            size_t size = 0;
            const char* bytes = luaL_checklstring(L, 2, &size);
            data.assign(bytes, size);
        }
        test::writeFile(servers().root + "/" + name, data);
        const std::string url = servers().httpUrl("/files/" + name);
        lua_pushlstring(L, url.data(), url.size());
        return 1;
    }

    // lytest_maxTextureSize(): the GL's largest texture side, as the engine reads it.
    // lytest_messages(): the engine messages told since the last call (or the case's start), in
    // order, as {message = text, where = "source:line"} each; forgets them.
    static int lytest_messages(lua_State* L)
    {
        lua_newtable(L);
        int index = 0;
        for (const auto& told : current->_messages) {
            lua_newtable(L);
            lua_pushlstring(L, told.first.data(), told.first.size());
            lua_setfield(L, -2, "message");
            lua_pushlstring(L, told.second.data(), told.second.size());
            lua_setfield(L, -2, "where");
            lua_rawseti(L, -2, ++index);
        }
        current->_messages.clear();
        return 1;
    }

    // lytest_logged(): the engine's log lines since the last call (or the case's start), in
    // order, each without its line feed; forgets them.
    static int lytest_logged(lua_State* L)
    {
        std::vector<std::string> lines;
        {
            std::lock_guard<std::mutex> lock(current->_loggedLock);
            lines.swap(current->_logged);
        }
        lua_createtable(L, static_cast<int>(lines.size()), 0);
        int index = 0;
        for (std::string& line : lines) {
            while (!line.empty() && line.back() == '\n') {
                line.pop_back();
            }
            lua_pushlstring(L, line.data(), line.size());
            lua_rawseti(L, -2, ++index);
        }
        return 1;
    }

    // lytest_liveNodes(): how many nodes are alive (the node record's count; nil when the
    // record is off).
    static int lytest_liveNodes(lua_State* L)
    {
        if (!node_life::enabled()) {
            return 0;
        }
        lua_pushinteger(L, static_cast<lua_Integer>(node_life::liveCount()));
        return 1;
    }

    static int lytest_maxTextureSize(lua_State* L)
    {
        lua_pushinteger(L, Configuration::getInstance()->getMaxTextureSize());
        return 1;
    }

    // lytest_restoreGL(): after a script's own gl calls, the view's framebuffer bound again, the
    // engine's cached GL state forgotten and the director's defaults (blending, depth test,
    // viewport, clear colour) set again, so that the next frame sets all it relies on.
    static int lytest_restoreGL(lua_State*)
    {
        auto* view = static_cast<LYEAGLView*>(directorView()->getEAGLView());
        glBindFramebuffer(GL_FRAMEBUFFER, view->getRenderer()->defaultFramebuffer());
        GL::invalidateStateCache();
        current->_director->setGLDefaultValues();
        return 0;
    }

    // lytest_sleep(ms): waits on the test thread (network replies arrive meanwhile).
    static int lytest_sleep(lua_State* L)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(luaL_checkinteger(L, 1)));
        return 0;
    }


    // lytest_lybi(name, json): the builder file <writable>/<name>.lybi that the project's writer
    // makes from the description, with the writer's sheet, animation and font beside it (the
    // directory is a search path); its path.
    static int lytest_lybi(lua_State* L)
    {
        const std::string name = luaL_checkstring(L, 1);
        const std::string json = luaL_checkstring(L, 2);
        const std::string dir = current->_dirs.writable;
        const std::string base = dir + "/" + name;
        writeFile(base + ".json", json);
        const std::string tool = std::string(LYRA_BUILDER_PYTHON3) + " " + LYRA_LYBI_TOOL;
        const std::string command =
            tool + " --assets " + dir + " && " + tool + " " + base + ".json " + base + ".lybi";
        if (std::system(command.c_str()) != 0) {
            return luaL_error(L, "the builder file writer failed: %s", command.c_str());
        }
        FileUtils::getInstance()->addSearchPath(dir);
        lua_pushstring(L, (base + ".lybi").c_str());
        return 1;
    }

    // lytest_resourceAssets(): the property-list paths announced with "addResourceAsset" since
    // the last call, in order.
    static int lytest_resourceAssets(lua_State* L)
    {
        lua_newtable(L);
        int index = 1;
        for (const std::string& path : current->_resourceAssets) {
            lua_pushstring(L, path.c_str());
            lua_rawseti(L, -2, index++);
        }
        current->_resourceAssets.clear();
        return 1;
    }

    // lytest_light(object): the native address an object's user value holds, as a light user
    // value (what older scripts and native code hand tolua.cast).
    static int lytest_light(lua_State* L)
    {
        void* userdata = lua_type(L, 1) == LUA_TUSERDATA ? lua_touserdata(L, 1) : nullptr;
        if (userdata == nullptr) {
            return luaL_error(L, "lytest_light needs an object");
        }
        lua_pushlightuserdata(L, *static_cast<void**>(userdata));
        return 1;
    }

    // lytest_handlerCount(): the number of handler bindings in the registry.
    static int lytest_handlerCount(lua_State* L)
    {
        size_t count = 0;
        for (const auto& entry : ScriptHandlerMgr::getInstance()->getObjectHandlers()) {
            count += entry.second.size();
        }
        lua_pushinteger(L, static_cast<lua_Integer>(count));
        return 1;
    }

    // lytest_frames(n): n passes of the director's main loop (1 when not given).
    static int lytest_frames(lua_State* L)
    {
        const int frames = static_cast<int>(luaL_optinteger(L, 1, 1));
        for (int i = 0; i < frames; ++i) {
            Director::getInstance()->mainLoop();
        }
        return 0;
    }


    // lytest_collect(): the end of a frame for autoreleased objects (the pool is emptied).
    static int lytest_collect(lua_State*)
    {
        PoolManager::getInstance()->getCurrentPool()->clear();
        return 0;
    }

    // lytest_writeFile(path, bytes)
    // lytest_setenv(name, value): sets an environment variable of the process, or removes it
    // when value is nil; the previous value, or nil.
    static int lytest_setenv(lua_State* L)
    {
        const char* name = luaL_checkstring(L, 1);
        const char* previous = std::getenv(name);
        if (previous) {
            lua_pushstring(L, previous);
        } else {
            lua_pushnil(L);
        }
        if (lua_isnil(L, 2)) {
            unsetenv(name);
        } else {
            setenv(name, luaL_checkstring(L, 2), 1);
        }
        return 1;
    }

    // lytest_audioLoopback(on): ends the shared audio engine; the next one plays on OpenAL
    // Soft's loopback device (on), whose output the script can then measure, or else on the
    // system's device. The scripts' values of the ended engine are not used again.
    static int lytest_audioLoopback(lua_State* L)
    {
        LyraAudio::SimpleAudioEngine::end();
        LyraAudio::CDOpenALDevice::setKind(lua_toboolean(L, 1) ? LyraAudio::CDOpenALDevice::Kind::LOOPBACK
                                                               : LyraAudio::CDOpenALDevice::Kind::SYSTEM);
        return 0;
    }

    // lytest_audioPeaks(frames): mixes that many frames of the shared engine's effects on its
    // loopback device; the loudest left and the loudest right sample, or nothing when there
    // is no such device.
    static int lytest_audioPeaks(lua_State* L)
    {
        auto* engine = LyraAudio::device::SimpleAudioEngine::peekEngine();
        LyraAudio::CDSoundEngine* sounds = engine ? engine->soundEngine() : nullptr;
        if (!sounds || !LyraAudio::CDOpenALDevice::isLoopback(sounds->openALDevice())) {
            return 0;
        }
        const int frames = static_cast<int>(luaL_checkinteger(L, 1));
        std::vector<float> out(static_cast<size_t>(frames) * 2, 0.0f);
        LyraAudio::CDOpenALDevice::renderLoopback(sounds->openALDevice(), out.data(), frames);
        float left = 0;
        float right = 0;
        for (size_t i = 0; i + 1 < out.size(); i += 2) {
            left = std::max(left, std::fabs(out[i]));
            right = std::max(right, std::fabs(out[i + 1]));
        }
        lua_pushnumber(L, left);
        lua_pushnumber(L, right);
        return 2;
    }

    // lytest_application(): makes the process's application object, which the test host
    // otherwise does not have. It lives for the rest of the process: its end also ends the
    // script engine and the autorelease pools.
    static int lytest_application(lua_State*)
    {
        class ScriptTestApplication : public Application
        {
        public:
            bool applicationDidFinishLaunching() override { return true; }
            void applicationDidEnterBackground() override {}
            void applicationWillEnterForeground() override {}
        };
        static Application* application = nullptr;
        if (!application && !Application::getInstance()) {
            application = new ScriptTestApplication();
        }
        return 0;
    }

    // lytest_typeCast(className): the Lua type the plain class name casts to, or nil.
    static int lytest_typeCast(lua_State* L)
    {
        auto it = g_typeCast.find(luaL_checkstring(L, 1));
        if (it == g_typeCast.end()) {
            lua_pushnil(L);
        } else {
            lua_pushstring(L, it->second.c_str());
        }
        return 1;
    }

    static int lytest_writeFile(lua_State* L)
    {
        size_t length = 0;
        const char* bytes = luaL_checklstring(L, 2, &length);
        writeFile(luaL_checkstring(L, 1), std::string(bytes, length));
        return 0;
    }

    // lytest_lsbPack(jsonPath, lsbPath): writes the JSON file's binary twin with tools/lsb-pack;
    // whether it was written.
    static int lytest_lsbPack(lua_State* L)
    {
        const std::string command = std::string(LYRA_PYTHON3) + " " + LYRA_LSB_PACK + " '" + luaL_checkstring(L, 1) +
                                    "' '" + luaL_checkstring(L, 2) + "'";
        lua_pushboolean(L, std::system(command.c_str()) == 0);
        return 1;
    }

    // lytest_new(kind): a native object the generated tables cannot make yet, autoreleased:
    // "Scene", "Layer", "LayerColor", "LayerGradient", "Menu", "MenuItem" (a red
    // 100 x 40 sprite item with a native callback), "UnregisteredNode" (a node subclass without a Lua
    // type), "ReentrantNode" (see below), "ScriptTimer" (a script timer calling handler id 0 every 0.5 s),
    // "ParticleSystemQuad" (four particles) and "ParticleBatchNode" (on a 2 x 2 white texture).
    static int lytest_new(lua_State* L)
    {
        const std::string kind = luaL_checkstring(L, 1);
        LuaStack* stack = LuaEngine::getInstance()->getStack();
        if (kind == "Scene") {
            stack->pushObject(Scene::create(), "ly.Scene");
        } else if (kind == "Layer") {
            stack->pushObject(Layer::create(), "ly.Layer");
        } else if (kind == "LayerColor") {
            stack->pushObject(LayerColor::create(), "ly.LayerColor");
        } else if (kind == "LayerGradient") {
            stack->pushObject(LayerGradient::create(), "ly.LayerGradient");
        } else if (kind == "UnregisteredNode") {
            auto* node = new UnregisteredScriptNode();
            node->autorelease();
            stack->pushObject(node, "ly.Node");
        } else if (kind == "ReentrantNode") {
            auto* node = new ReentrantNode();
            node->autorelease();
            stack->pushObject(node, "ly.Node");
        } else if (kind == "Menu") {
            stack->pushObject(Menu::create(), "ly.Menu");
        } else if (kind == "MenuItem") {
            // A 100 x 40 red button whose native callback appends "native" to the global
            // table menu_log (when there is one) before the script's tap handler runs.
            auto* image = LayerColor::create(Color4B(255, 0, 0, 255), 100, 40);
            auto* item = MenuItemSprite::create(image, nullptr, nullptr, [](Ref*) {
                lua_State* state = LuaEngine::getInstance()->getStack()->getState();
                luaL_dostring(state, "if menu_log then menu_log[#menu_log + 1] = 'native' end");
            });
            stack->pushObject(item, "ly.MenuItemSprite");
        } else if (kind == "ParticleSystemQuad") {
            stack->pushObject(ParticleSystemQuad::createWithTotalParticles(4), "ly.ParticleSystemQuad");
        } else if (kind == "ParticleBatchNode") {
            // On a 2 x 2 white texture.
            static const unsigned char kWhite[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                                     255, 255, 255, 255, 255, 255, 255, 255};
            auto* texture = new Texture2D();
            texture->initWithData(kWhite, sizeof(kWhite), Texture2D::PixelFormat::RGBA8888, 2, 2, Size(2, 2));
            texture->autorelease();
            stack->pushObject(ParticleBatchNode::createWithTexture(texture), "ly.ParticleBatchNode");
        } else if (kind == "ScriptTimer") {
            auto* timer = new TimerScriptHandler();
            timer->initWithScriptHandler(0, 0.5f);
            timer->autorelease();
            stack->pushObject(timer, "ly.Timer");
        } else {
            return luaL_error(L, "unknown native kind %s", kind.c_str());
        }
        return 1;
    }



    class UnregisteredScriptNode : public Node
    {
    };

    // A node whose destructor re-enters the engine: it detaches and releases the node it holds
    // (which may be another of its kind), removes its own children and runs a Lua chunk.
    class ReentrantNode : public Node
    {
    public:
        ~ReentrantNode() override
        {
            Node* held = _held;
            _held = nullptr;
            if (held != nullptr) {
                held->removeFromParent();
                held->release();
            }
            removeAllChildren();
            LuaEngine::getInstance()->executeString("reentrantDestroyed = (reentrantDestroyed or 0) + 1");
        }
        Node* _held = nullptr;
    };

    // lytest_hold(a, b): a (a ReentrantNode) retains b until a is destroyed.
    static int lytest_hold(lua_State* L)
    {
        auto* a = dynamic_cast<ReentrantNode*>(static_cast<Ref*>(tolua_tousertype(L, 1, nullptr)));
        auto* b = static_cast<Node*>(static_cast<Ref*>(tolua_tousertype(L, 2, nullptr)));
        if (a == nullptr || b == nullptr || a->_held != nullptr) {
            return luaL_error(L, "lytest_hold needs a ReentrantNode and a node");
        }
        b->retain();
        a->_held = b;
        return 0;
    }

private:
    std::string _file;
    std::string _name;
    DeviceDirs _dirs;
    AutoreleasePool* _pool = nullptr;
    LuaEngine* _engine = nullptr;
    Director* _director = nullptr;
    GLView* _glview = nullptr;
    EventListener* _watched = nullptr;
    std::vector<std::string> _resourceAssets;
    std::vector<std::pair<std::string, std::string>> _messages;
    // The engine's log lines since the last lytest_logged (any thread may log).
    std::mutex _loggedLock;
    std::vector<std::string> _logged;
    long long _clockMicros = 1000000;
};

LuaScriptCase* LuaScriptCase::current = nullptr;

bool registerLuaCases()
{
    for (const std::string& file : scriptFiles()) {
        const std::string suite = "Lua_" + testName(file.substr(0, file.size() - 4));
        for (const std::string& name : caseNames(file)) {
            ::testing::RegisterTest(
                suite.c_str(), testName(name).c_str(), nullptr, nullptr, __FILE__, __LINE__,
                [file, name]() -> ::testing::Test* { return new LuaScriptCase(file, name); });
        }
    }
    return true;
}

const bool g_luaCasesRegistered = registerLuaCases();

} // namespace
} // namespace lyra::test
