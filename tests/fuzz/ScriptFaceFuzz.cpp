// The script face: short Lua programs built from the input bytes (ScriptPrograms.lua) out of
// the classes, functions and call forms the script reference lists, played by the real Lua
// host on one headless director whose every frame is a 1/60 s step. Arguments are drawn from a
// pool that mixes the documented kinds with wrong ones: objects of any class, live or already
// released, removed or collected, edge numbers, odd strings, deep and cyclic tables, and Lua
// functions that raise, call back into the engine, release their arguments or replace the
// scene, or whose bodies are themselves generated: a few documented calls on the pool, on what
// the callback is given and on the object running it, giving callbacks of their own a few
// levels down. An input that begins with PhysicsPrograms.lua's prefix is a physics program of
// that file instead. Lua errors, refusals and engine messages are answers; a crash, a
// sanitizer report, a hang (-timeout) or memory past the cap (-rss_limit_mb) is a finding.
//
// Environment:
//   LYRA_FUZZ_PRINT=1   prints each input's program on stderr before playing it, so that a
//                       finding becomes a short script (the same text is what runs)
//   LYRA_FUZZ_TEXT=FILE plays the Lua text of FILE (an absolute path) in place of every
//                       input's program: a printed program cut down to the lines a finding
//                       needs replays on the same stage
//   LYRA_FUZZ_REACH=1   counts the documented functions and forms the inputs' programs call,
//                       plays them, and prints at exit the count, what was missed and how many
//                       programs had callbacks with generated bodies that ran (and so made
//                       calls of their own), and how many of the documented forms taking a
//                       function had a generated body given to them run, naming the others,
//                       and how many of the physics programs' roads ran (PhysicsPrograms.lua)
//   LYRA_FUZZ_SEEDS=DIR writes the seed inputs into DIR (seed-NNN: together they call every
//                       documented form, each owner's after one of its objects was made, and
//                       give every handler function a generated body and input to hear) and
//                       the named inputs that decode into known faults' programs (crash-...,
//                       leak-...), the physics programs' seeds (seed-physics-..., named
//                       for the roads they take), and exits; tests/fuzz/make-corpus runs it
//
// Everything a program writes goes under the process's scratch directory: it is the working
// directory, the writable directory and the caches directory, with the demo bundle linked in
// read only as the process's default bundle. Before each program the process-wide state a
// program may change (the view, the director's settings, the caches, the file lookups, the
// user defaults, the files written) is put back, so that every input plays the same alone
// as after any other.
#include "FuzzStage.h"
#include "FuzzSupport.h"
#include "common/ScriptInput.h"

#include "2d/Scene.h"
#include "2d/sprites/AnimationCache.h"
#include "2d/sprites/SpriteFrameCache.h"
#include "2d/text/FontAtlasCache.h"
#include "2d/text/FontFNT.h"
#include "auto/lua_qorlin_auto.hpp"
#include "auto/lua_qorlin_manual.h"
#include "base/Director.h"
#include "base/EventAcceleration.h"
#include "base/EventDispatcher.h"
#include "base/EventFocus.h"
#include "base/Macros.h"
#include "base/Scheduler.h"
#include "base/ScriptSupport.h"
#include "base/UserDefault.h"
#include "editor-support/armature/ArmatureDataManager.h"
#include "platform/FileUtils.h"
#include "platform/GLView.h"
#include "physics/PhysicsBody.h"
#include "physics/PhysicsJoint.h"
#include "physics/PhysicsWorld.h"
#include "platform/linux/LYEAGLView.h"
#include "renderer/TextureCache.h"
#include "scripting/lua-bindings/manual/LuaEngine.h"
#include "scripting/lua-bindings/manual/LuaStack.h"
#include "ui/UIWidget.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

using namespace lyra;

namespace {

// Statements per program: enough for a few objects to meet, few enough that an input plays
// in milliseconds.
constexpr int kStatementLimit = 48;
constexpr int kWidth = 240;
constexpr int kHeight = 160;

bool envSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' && std::string(value) != "0";
}

// The generator's own Lua state: the module of ScriptPrograms.lua and the catalog.
struct Generator
{
    lua_State* L = nullptr;
    int module = LUA_NOREF;
    int catalog = LUA_NOREF;
    int assets = LUA_NOREF;
    int called = LUA_NOREF; // in reach mode, the list of every program's called forms
    int ran = LUA_NOREF;    // in reach mode, the forms whose generated callbacks ran, as a set
    // The physics programs (PhysicsPrograms.lua), the prefix of their inputs, and in reach
    // mode the roads of theirs that ran, as a set.
    int physics = LUA_NOREF;
    std::string physicsPrefix;
    int roads = LUA_NOREF;
};

void check(lua_State* L, int status, const char* what)
{
    if (status != 0) {
        std::fprintf(stderr, "fuzz: %s: %s\n", what, lua_tostring(L, -1));
        std::abort();
    }
}

// The demo's resource files by their names in the bundle ("res/blade.png"), sorted.
std::vector<std::string> demoAssets()
{
    std::vector<std::string> names;
    const std::filesystem::path root(LYRA_DEMO_BUNDLE);
    std::error_code ec;
    for (const char* dir : {"res", "ui"}) {
        for (auto it = std::filesystem::recursive_directory_iterator(root / dir, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file()) {
                names.push_back(std::filesystem::relative(it->path(), root).string());
            }
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

Generator& generator()
{
    static Generator g = [] {
        Generator made;
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        check(L, luaL_dofile(L, LYRA_SCRIPT_PROGRAMS), "ScriptPrograms.lua");
        made.module = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_rawgeti(L, LUA_REGISTRYINDEX, made.module);
        lua_getfield(L, -1, "catalog");
        lua_pushstring(L, LYRA_SCRIPT_REFERENCE);
        check(L, lua_pcall(L, 1, 1, 0), "reading the script reference");
        made.catalog = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_pop(L, 1);
        lua_newtable(L);
        int i = 0;
        for (const std::string& name : demoAssets()) {
            lua_pushstring(L, name.c_str());
            lua_rawseti(L, -2, ++i);
        }
        made.assets = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_newtable(L);
        made.called = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_newtable(L);
        made.ran = luaL_ref(L, LUA_REGISTRYINDEX);
        check(L, luaL_dofile(L, LYRA_PHYSICS_PROGRAMS), "PhysicsPrograms.lua");
        lua_getfield(L, -1, "prefix");
        size_t prefixSize = 0;
        const char* prefix = lua_tolstring(L, -1, &prefixSize);
        made.physicsPrefix.assign(prefix, prefixSize);
        lua_pop(L, 1);
        made.physics = luaL_ref(L, LUA_REGISTRYINDEX);
        lua_newtable(L);
        made.roads = luaL_ref(L, LUA_REGISTRYINDEX);
        made.L = L;
        return made;
    }();
    return g;
}
// lytest_broken(text): what a scene or listener program checks does not hold (the running scene
// does not run, input is still off, a listener heard what the engine promises it does not):
// an engine invariant broken, as the node check's.
int broken(lua_State* L)
{
    invariantBroken(std::string("a program's own check: ") + luaL_checkstring(L, 1));
    return 0;
}

// Pushes the generator's module, its function of that name and the catalog (the function's
// first argument); the caller pushes the other arguments and calls.
lua_State* moduleCall(const char* name)
{
    Generator& g = generator();
    lua_rawgeti(g.L, LUA_REGISTRYINDEX, g.module);
    lua_getfield(g.L, -1, name);
    lua_rawgeti(g.L, LUA_REGISTRYINDEX, g.catalog);
    return g.L;
}

// Whether the input is a physics program's: it begins with their prefix.
bool physicsInput(const uint8_t* data, size_t size)
{
    const std::string& prefix = generator().physicsPrefix;
    return size >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data);
}

// The physics program of such an input, after the pool of the other programs.
std::string physicsProgram(const uint8_t* data, size_t size)
{
    Generator& g = generator();
    lua_State* L = g.L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, g.physics);
    lua_getfield(L, -1, "program");
    lua_rawgeti(L, LUA_REGISTRYINDEX, g.module);
    lua_getfield(L, -1, "prelude");
    lua_remove(L, -2);
    const size_t skip = g.physicsPrefix.size();
    lua_pushlstring(L, reinterpret_cast<const char*>(data) + skip, size - skip);
    lua_pushinteger(L, kStatementLimit);
    check(L, lua_pcall(L, 3, 1, 0), "making a physics program");
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 2);
    return text;
}

// The program for the bytes; in reach mode its called forms are kept for the count at exit.
std::string program(const uint8_t* data, size_t size, bool keepCalled)
{
    Generator& g = generator();
    if (physicsInput(data, size)) {
        return physicsProgram(data, size);
    }
    lua_State* L = moduleCall("program");
    lua_rawgeti(L, LUA_REGISTRYINDEX, g.assets);
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    lua_pushinteger(L, kStatementLimit);
    check(L, lua_pcall(L, 4, 2, 0), "making a program");
    std::string text = lua_tostring(L, -2);
    if (keepCalled) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, g.called);
        const int kept = static_cast<int>(lua_objlen(L, -1));
        lua_pushvalue(L, -2);
        lua_rawseti(L, -2, kept + 1);
        lua_pop(L, 1);
    }
    lua_pop(L, 3);
    return text;
}

// Writes the list on the top of the stack, of { name = ..., bytes = ... } entries, as files of
// those names in the directory; the list stays on the stack.
void writeNamedInputs(lua_State* L, const std::string& directory, int count)
{
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, -1, i);
        lua_getfield(L, -1, "name");
        lua_getfield(L, -2, "bytes");
        size_t size = 0;
        const char* bytes = lua_tolstring(L, -1, &size);
        fuzz::writeFile(directory + "/" + lua_tostring(L, -2), reinterpret_cast<const uint8_t*>(bytes), size);
        lua_pop(L, 3);
    }
}

void writeSeeds(const std::string& directory)
{
    // The physics programs' seeds, by the roads they take: first, as they depend on nothing
    // the reference says.
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    lua_State* L = generator().L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, generator().physics);
    lua_getfield(L, -1, "seeds");
    check(L, lua_pcall(L, 0, 1, 0), "making the physics seeds");
    const int physics = static_cast<int>(lua_objlen(L, -1));
    writeNamedInputs(L, directory, physics);
    lua_pop(L, 2);
    L = moduleCall("seeds");
    lua_pushinteger(L, kStatementLimit);
    // The demo's files, for the seeds that give a handler's call a file it reads.
    lua_rawgeti(L, LUA_REGISTRYINDEX, generator().assets);
    check(L, lua_pcall(L, 3, 1, 0), "making the seeds");
    const int count = static_cast<int>(lua_objlen(L, -1));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, -1, i);
        size_t size = 0;
        const char* bytes = lua_tolstring(L, -1, &size);
        char name[32];
        std::snprintf(name, sizeof name, "/seed-%03d", i);
        fuzz::writeFile(directory + name, reinterpret_cast<const uint8_t*>(bytes), size);
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    L = moduleCall("reproducers");
    lua_pushinteger(L, kStatementLimit);
    lua_rawgeti(L, LUA_REGISTRYINDEX, generator().assets);
    check(L, lua_pcall(L, 3, 1, 0), "making the reproducers");
    const int named = static_cast<int>(lua_objlen(L, -1));
    writeNamedInputs(L, directory, named);
    lua_pop(L, 2);
    std::fprintf(stderr, "fuzz: wrote %d seeds, %d physics seeds and %d reproducers into %s\n", count, physics, named,
                 directory.c_str());
}

// Programs played, and those in which a callback with a generated body ran (and so made
// calls of its own).
struct Played
{
    long programs = 0;
    long callbacksCalled = 0;
    // Programs whose frames stepped the running scene's physics world while it held a joint
    // (counted in reach mode), and whether the current one did.
    long steppedJoints = 0;
    bool steppingJoint = false;
};

Played& played()
{
    static Played p;
    return p;
}

// Calls the generator module's function `name` with the list kept under `list` in the
// registry and prints the lines it answers.
void printModuleLines(const char* name, int list, const char* what)
{
    lua_State* L = moduleCall(name);
    lua_rawgeti(L, LUA_REGISTRYINDEX, list);
    check(L, lua_pcall(L, 2, 1, 0), what);
    const int lines = static_cast<int>(lua_objlen(L, -1));
    for (int i = 1; i <= lines; ++i) {
        lua_rawgeti(L, -1, i);
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
}

void printReach()
{
    std::fprintf(stderr, "callbacks: %ld of %ld programs played had callbacks that made calls of their own\n",
                 played().callbacksCalled, played().programs);
    std::fprintf(stderr, "physics: %ld of %ld programs played stepped a world holding a joint\n",
                 played().steppedJoints, played().programs);
    printModuleLines("reach", generator().called, "counting the reach");
    printModuleLines("callbackReach", generator().ran, "counting the callbacks' reach");
    lua_State* L = generator().L;
    lua_rawgeti(L, LUA_REGISTRYINDEX, generator().physics);
    lua_getfield(L, -1, "reach");
    lua_rawgeti(L, LUA_REGISTRYINDEX, generator().roads);
    check(L, lua_pcall(L, 1, 1, 0), "counting the physics roads");
    const int lines = static_cast<int>(lua_objlen(L, -1));
    for (int i = 1; i <= lines; ++i) {
        lua_rawgeti(L, -1, i);
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
}

// Moves the string keys of the engine state's table global `name` (a set the program's helpers
// keep; a program may have put anything in it) into the generator's set at registry slot
// `into`, when `keep` says so, and clears the global.
void moveNamesIntoSet(lua_State* engine, const char* name, int into, bool keep)
{
    Generator& g = generator();
    lua_getglobal(engine, name);
    if (keep && lua_istable(engine, -1)) {
        lua_rawgeti(g.L, LUA_REGISTRYINDEX, into);
        lua_pushnil(engine);
        while (lua_next(engine, -2) != 0) {
            if (lua_type(engine, -2) == LUA_TSTRING) {
                size_t size = 0;
                const char* text = lua_tolstring(engine, -2, &size);
                lua_pushlstring(g.L, text, size);
                lua_pushboolean(g.L, 1);
                lua_rawset(g.L, -3);
            }
            lua_pop(engine, 1);
        }
        lua_pop(g.L, 1);
    }
    lua_pop(engine, 1);
    lua_pushnil(engine);
    lua_setglobal(engine, name);
}

// The physics roads that ran in the program just played, kept in reach mode.
void keepPhysicsRoads(lua_State* engine, bool reach)
{
    moveNamesIntoSet(engine, "LY_PHYSICS_ROADS", generator().roads, reach);
}

// The forms whose generated callbacks ran in the program just played.
void keepCallbackForms(lua_State* engine)
{
    moveNamesIntoSet(engine, "LY_CALLBACK_FORMS", generator().ran, true);
}

// lytest_frames(n): n passes of the director's main loop (1 when not given), as the Lua
// tests' runner has it.
// Whether the running scene's physics world holds a joint (in reach mode only: the walk over
// its bodies costs every frame).
bool runningWorldHoldsAJoint()
{
    Scene* scene = Director::getInstance()->getRunningScene();
    PhysicsWorld* world = scene ? scene->getPhysicsWorld() : nullptr;
    if (world == nullptr) {
        return false;
    }
    for (PhysicsBody* body : world->getAllBodies()) {
        for (PhysicsJoint* joint : body->getJoints()) {
            if (joint && joint->getWorld() == world) {
                return true;
            }
        }
    }
    return false;
}

int frames(lua_State* L)
{
    const lua_Integer n = luaL_optinteger(L, 1, 1);
    const bool reach = envSet("LYRA_FUZZ_REACH");
    for (lua_Integer i = 0; i < n && i < 64; ++i) {
        if (reach && !played().steppingJoint && runningWorldHoldsAJoint()) {
            played().steppingJoint = true;
        }
        Director::getInstance()->mainLoop();
    }
    return 0;
}

// The input a program sends from the device's side, as the Lua tests' runner has it, so that a
// printed program runs there unchanged.
int touch(lua_State* L) { return script_input::touch(L, Director::getInstance()->getOpenGLView()); }
int type(lua_State* L) { return script_input::type(L, Director::getInstance()->getOpenGLView()); }
int key(lua_State* L) { return script_input::key(L, Director::getInstance()->getOpenGLView()); }

// A director with a headless view and a running scene. A program may have ended the view or
// the director, paused it or stopped its animation: what it broke is made again. A frame may
// purge an ended director, so the director is asked for again after every frame.
void ensureStage()
{
    Director::getInstance()->mainLoop();
    Director* director = Director::getInstance();
    GLView* glview = director->getOpenGLView();
    if (glview == nullptr || glview->getEAGLView() == nullptr) {
        auto* view = new LYEAGLView();
        FUZZ_CHECK(view->initWithFrame(Rect(0, 0, kWidth, kHeight), LYEAGLView::kEAGLColorFormatRGBA8,
                                       GL_DEPTH24_STENCIL8_OES, false, nullptr, false, 0));
        glview = GLView::createWithEAGLView(view);
        FUZZ_CHECK(glview != nullptr);
        // The GL view holds the device view; a program that ends it lets both go.
        view->release();
        director->setOpenGLView(glview);
        glview->setDesignResolutionSize(kWidth, kHeight, ResolutionPolicy::EXACT_FIT);
    }
    director->resume();
    director->startAnimation();
    director->getScheduler()->setTimeScale(1.0f);
    if (director->getRunningScene() == nullptr) {
        director->runWithScene(Scene::create());
    } else {
        director->popToRootScene();
        director->mainLoop();
        Director::getInstance()->replaceScene(Scene::create());
    }
    Director::getInstance()->mainLoop();
    Director::getInstance()->mainLoop();
}

// What every program starts from: the search paths and resolution order the stage was made
// with, kept by engineState.
struct Start
{
    std::vector<std::string> searchPaths;
    std::vector<std::string> resolutionsOrder;
};

Start& start()
{
    static Start s;
    return s;
}

// The process-wide state a program may change and a later one would otherwise meet: the
// view's frame, design size and scale, the director's settings, the caches of textures,
// sprite frames, animations, fonts and armature data, the widgets' d-pad navigation, the file
// lookups, the user defaults and every file the program wrote. Put back before each program, so that a finding replays from
// its own input alone and its printed program shows the whole cause.
void resetProcessState()
{
    Director* director = Director::getInstance();
    if (GLView* glview = director->getOpenGLView()) {
        glview->setFrameSize(kWidth, kHeight);
        glview->setDesignResolutionSize(kWidth, kHeight, ResolutionPolicy::EXACT_FIT);
        glview->setViewPortInPoints(0, 0, kWidth, kHeight);
    }
    glDisable(GL_SCISSOR_TEST);
    director->setContentScaleFactor(1.0f);
    director->setDisplayStats(false);
    director->setAnimationInterval(1.0 / 60);
    director->setProjection(Director::Projection::DEFAULT);
    director->setGLDefaultValues();
    director->setNextDeltaTimeZero(false);
    director->getScheduler()->setTimeScale(1.0f);
    if (TextureCache* textures = director->getTextureCache()) {
        textures->removeAllTextures();
    }
    SpriteFrameCache::getInstance()->removeSpriteFrames();
    AnimationCache::destroyInstance();
    FontFNT::purgeCachedData();
    FontAtlasCache::purgeCachedData();
    lystudio::ArmatureDataManager::destroyInstance();
    UserDefault::destroyInstance();
    // The d-pad navigation is the widgets' one controller, with a key listener of its own.
    ui::Widget::enableDpadNavigation(false);
    FileUtils* files = FileUtils::getInstance();
    files->setFilenameLookupDictionary(ValueMap());
    files->setSearchResolutionsOrder(start().resolutionsOrder);
    files->setSearchPaths(start().searchPaths);
    files->purgeCachedEntries();
    // Whatever the program wrote (the user defaults among it) goes; the demo stays linked.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(fuzz::scratchDirectory(), ec)) {
        if (entry.path().filename() != "samples") {
            std::filesystem::remove_all(entry.path(), ec);
        }
    }
}

lua_State* engineState()
{
    static lua_State* L = [] {
        ScriptEngineManager::getInstance()->setScriptEngine(LuaEngine::getInstance());
        FileUtils::getInstance()->addSearchPath(LYRA_ENGINE_SCRIPTS);
        start().searchPaths = FileUtils::getInstance()->getSearchPaths();
        start().resolutionsOrder = FileUtils::getInstance()->getSearchResolutionsOrder();
        // The stage's first scene is replaced by the first input, and its device view may be
        // ended by a program: the director and the GL view alone hold them.
        fuzz::headlessStage(kWidth, kHeight, 1)->release();
        static_cast<LYEAGLView*>(Director::getInstance()->getOpenGLView()->getEAGLView())->release();
        lua_State* state = LuaEngine::getInstance()->getStack()->getState();
        register_all_qorlin(state);
        luaopen_lua_qorlin_manual(state);
        LuaEngine::getInstance()->getStack()->clean();
        lua_register(state, "lytest_frames", frames);
        lua_register(state, "lytest_broken", broken);
        lua_register(state, "lytest_touch", touch);
        lua_register(state, "lytest_accelerate", script_input::accelerate);
        lua_register(state, "lytest_focus", script_input::focus);
        lua_register(state, "lytest_type", type);
        lua_register(state, "lytest_key", key);
        lua_register(state, "lytest_startup", script_input::startup);
        // Messages are answers; they are not even printed, which would only slow the run.
        LuaStack::setEngineMessageObserver([](const std::string&, const std::string&) {});
        return state;
    }();
    return L;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* seeds = std::getenv("LYRA_FUZZ_SEEDS")) {
        writeSeeds(std::filesystem::absolute(seeds).string());
        std::exit(0);
    }
    // The scratch directory is the working directory and the writable one; the demo bundle is
    // found under it, as the process's default bundle.
    const std::string scratch = fuzz::scratchDirectory();
    std::error_code ec;
    std::filesystem::create_directories(scratch + "samples", ec);
    std::filesystem::create_directory_symlink(LYRA_DEMO_BUNDLE, scratch + "samples/demo", ec);
    setenv("XDG_DATA_HOME", (scratch + "data").c_str(), 1);
    // The user defaults' file lives in the caches directory: in the scratch directory too.
    setenv("XDG_CACHE_HOME", (scratch + "cache").c_str(), 1);
    // The GL's shader cache would live there too, and be taken away before every program.
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    FUZZ_CHECK(chdir(scratch.c_str()) == 0);
    if (envSet("LYRA_FUZZ_REACH")) {
        std::atexit(printReach);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bool reach = envSet("LYRA_FUZZ_REACH");
    std::string text = program(data, size, reach);
    if (const char* path = std::getenv("LYRA_FUZZ_TEXT")) {
        std::ifstream in(path, std::ios::binary);
        FUZZ_CHECK(in.good());
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (envSet("LYRA_FUZZ_PRINT")) {
        std::fprintf(stderr, "---- program (%zu bytes of input)\n%s---- end of program\n", size, text.c_str());
    }
    lua_State* L = engineState();
    ensureStage();
    resetProcessState();
    const int top = lua_gettop(L);
    if (luaL_loadbuffer(L, text.data(), text.size(), "=program") == 0) {
        lua_pcall(L, 0, 0, 0);
    }
    lua_settop(L, top);
    // The generated callbacks count their runs in a global of the program's state.
    lua_getglobal(L, "LY_CALLBACK_CALLS");
    const bool callbacksCalled = lua_tonumber(L, -1) > 0;
    lua_pop(L, 1);
    // Whatever the program left behind dies here, within this input: its scene goes, and the
    // autoreleased objects with it.
    ensureStage();
    lua_gc(L, LUA_GCCOLLECT, 0);
    // The script entries the program scheduled would go on firing in the programs after it.
    luaL_loadstring(L, "for _, e in ipairs(type(LY_SCHEDULED) == 'table' and LY_SCHEDULED or {}) do "
                       "pcall(function() e[1]:unscheduleScriptEntry(e[2]) end) end LY_SCHEDULED = nil");
    lua_pcall(L, 0, 0, 0);
    lua_settop(L, top);
    // What callbacks took after the program gave back its own (in its last frames and the
    // ones just run) is given back too: a reference kept for good would keep its object, and
    // whatever that holds (an ended director's scheduler, say), past every later program.
    luaL_loadstring(L, "local owned = type(LY_OWNED) == 'table' and LY_OWNED or {} LY_OWNED = {} "
                       "for _, o in ipairs(owned) do pcall(function() o:release() end) end");
    lua_pcall(L, 0, 0, 0);
    lua_settop(L, top);
    // Callbacks that ran while the stage was put back count for this program too.
    lua_getglobal(L, "LY_CALLBACK_CALLS");
    ++played().programs;
    if (callbacksCalled || lua_tonumber(L, -1) > 0) {
        ++played().callbacksCalled;
    }
    if (played().steppingJoint) {
        ++played().steppedJoints;
        played().steppingJoint = false;
    }
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_setglobal(L, "LY_CALLBACK_CALLS");
    keepPhysicsRoads(L, reach);
    if (reach) {
        keepCallbackForms(L);
    } else {
        lua_pushnil(L);
        lua_setglobal(L, "LY_CALLBACK_FORMS");
    }
    return 0;
}
