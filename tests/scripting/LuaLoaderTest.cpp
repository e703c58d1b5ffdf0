// The module loader: names to paths, files through FileUtils (plain and scrambled), and the
// failures it reports.
#include "ScriptingTestSupport.h"

#include "platform/FileFixtures.h"
#include "scripting/lua-bindings/manual/Lua_loader.h"

#include <algorithm>
#include <cstdlib>

namespace lyra::test {
namespace {

// The scrambling tool lives at tools/scramble in the source tree, three levels above here
// (the build names it; __FILE__ is relative when the build directory is inside the tree).
std::string scrambleTool()
{
#ifdef LYRA_SCRAMBLE_TOOL
    return LYRA_SCRAMBLE_TOOL;
#endif
    std::string source = __FILE__;
    for (int level = 0; level < 3; ++level) {
        source = source.substr(0, source.rfind('/'));
    }
    return source + "/tools/scramble";
}

bool scramble(const std::string& input, const std::string& output, const std::string& name)
{
    const std::string python = fileExists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    std::string command =
        python + " '" + scrambleTool() + "' --name '" + name + "' '" + input + "' '" + output + "'";
    return std::system(command.c_str()) == 0;
}

class LuaLoaderTest : public ScriptHostTest
{
protected:
    void script(const std::string& relative, const std::string& text)
    {
        writeFile(dirs.bundle + "/" + relative, text);
    }

    // Runs code and returns what it printed through the engine's log.
    std::string runLogged(const std::string& code)
    {
        testing::internal::CaptureStdout();
        run(code);
        return testing::internal::GetCapturedStdout();
    }

    DeviceDirs dirs;
};

TEST_F(LuaLoaderTest, DottedAndSlashedNamesReachTheSameFileOncePerName)
{
    script("a/b/c.lua", "runs = (runs or 0) + 1; return 'module c'");
    EXPECT_EQ(stack->executeScriptFile("a.b.c"), 0);
    EXPECT_EQ(global("runs"), "1");
    EXPECT_EQ(stack->executeScriptFile("a.b.c"), 0);
    EXPECT_EQ(global("runs"), "1") << "a module runs once per name";

    EXPECT_EQ(run("return require('a/b/c.lua') == 'module c'"), 1);
    EXPECT_EQ(global("runs"), "2") << "another name is another module";
    EXPECT_EQ(run("return require('a/b/c') == 'module c'"), 1);
    EXPECT_EQ(global("runs"), "3");
    EXPECT_EQ(stack->executeScriptFile("a/b/c.lua"), 0);
    EXPECT_EQ(global("runs"), "3");
}

TEST_F(LuaLoaderTest, NameIsCutAtTheLastLuaExtension)
{
    script("x.lua", "return 'x'");
    script("lib/y.lua", "return 'y'");
    EXPECT_EQ(run("return require('x.lua.bak') == 'x'"), 1);
    EXPECT_EQ(run("return require('lib.y.lua') == 'y'"), 1);
}

TEST_F(LuaLoaderTest, LoaderSitsBetweenPreloadAndTheStandardSearchers)
{
    // A preloaded module wins over a file of the same name; a file found by this loader
    // wins over package.path.
    script("both.lua", "return 'file'");
    run("package.preload['both'] = function() return 'preload' end");
    EXPECT_EQ(run("return require('both') == 'preload'"), 1);

    script("shadow.lua", "return 'bundle'");
    writeFile(dirs.scratch() / "lua-path/shadow.lua", "return 'package.path'");
    stack->addSearchPath((dirs.scratch() / "lua-path").c_str());
    EXPECT_EQ(run("return require('shadow') == 'bundle'"), 1);

    // Not found through FileUtils: the standard file searcher reads package.path.
    writeFile(dirs.scratch() / "lua-path/only_on_path.lua", "return 'path'");
    std::string log = runLogged("onPath = require('only_on_path')");
    EXPECT_EQ(global("onPath"), "path");
    EXPECT_EQ(log, "") << "a module another loader finds is not missing";
}

TEST_F(LuaLoaderTest, MissingModuleIsLoggedAndLeftToTheOtherLoaders)
{
    std::string log = runLogged("ok, message = pcall(require, 'no.such.module')");
    EXPECT_EQ(log.rfind("lyra: file not found: no/such/module.lua (require 'no.such.module' found the module "
                        "nowhere; tried package.preload['no.such.module'], no/such/module.lua in the bundle, ",
                        0),
              0u)
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(runLogged("pcall(require, 'no.such.module')"), "") << "said once";
    EXPECT_EQ(global("ok"), "false");
    // The loader's answer (the name itself) shows up in require's report.
    EXPECT_NE(global("message").find("no.such.module"), std::string::npos);

    // Called directly it hands back require's line for it: the bundle was searched.
    lua_pushcfunction(L, lyra_lua_loader);
    lua_pushstring(L, "absent");
    testing::internal::CaptureStdout();
    lua_call(L, 1, 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(lua_tostring(L, -1)).rfind("\n\tno file 'absent.lua' in the bundle", 0), 0u)
        << lua_tostring(L, -1);
    lua_settop(L, 0);
}

TEST_F(LuaLoaderTest, CompileErrorNamesTheModuleAndTheFile)
{
    script("broken/mod.lua", "local = 1");
    EXPECT_EQ(run("ok, message = pcall(require, 'broken.mod')"), 0);
    EXPECT_EQ(global("ok"), "false");
    const std::string message = global("message");
    EXPECT_EQ(message.rfind("error loading module broken.mod from file broken/mod.lua :\n\t", 0), 0u)
        << message;
    EXPECT_NE(message.find("[string \"broken/mod.lua\"]:1:"), std::string::npos)
        << "the chunk is named after its path";

    // Through executeScriptFile the failure is only a result of 0.
    EXPECT_EQ(stack->executeScriptFile("broken.mod"), 0);

    lua_pushcfunction(L, lyra_lua_loader);
    lua_newtable(L);
    EXPECT_NE(lua_pcall(L, 1, 1, 0), 0) << "a name that is not a string is a Lua error";
    lua_settop(L, 0);
}

TEST_F(LuaLoaderTest, ScrambledScriptRuns)
{
    const std::string plain = dirs.scratch() / "secret-plain.lua";
    writeFile(plain, "secret = 'unscrambled'; return 42");
    makeDirs(dirs.bundle + "/game");
    ASSERT_TRUE(scramble(plain, dirs.bundle + "/game/secret.lua", "game/secret.lua"));
    ASSERT_EQ(readFile(dirs.bundle + "/game/secret.lua")[0], '~');

    EXPECT_EQ(run("return require('game.secret')"), 42);
    EXPECT_EQ(global("secret"), "unscrambled");
}

} // namespace
} // namespace lyra::test
