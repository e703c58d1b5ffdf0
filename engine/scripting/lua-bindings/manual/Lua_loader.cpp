#include "scripting/lua-bindings/manual/Lua_loader.h"

#include "base/Data.h"
#include "base/Log.h"
#include "platform/FileUtils.h"

#include <lua.hpp>

#include <set>
#include <string>

namespace {

constexpr const char* kScriptExtension = ".lua";
// The first buffer size for inflating a scrambled script.
constexpr ssize_t kScriptSizeHint = 0x400000;

std::string modulePath(std::string name)
{
    size_t extension = name.rfind(kScriptExtension);
    if (extension != std::string::npos) {
        name.erase(extension);
    }
    for (char& c : name) {
        if (c == '.') {
            c = '/';
        }
    }
    return name + kScriptExtension;
}

} // namespace

int lyra_lua_loader(lua_State* L)
{
    const char* moduleName = luaL_checkstring(L, 1);
    bool failed = false;
    {
        // Locals end here: a Lua error unwinds past this frame.
        const std::string path = modulePath(moduleName);
        lyra::FileUtils* files = lyra::FileUtils::getInstance();
        lyra::Data chunk;
        if (files) {
            chunk = files->getDataFromFile(path, true, kScriptSizeHint);
        }
        if (chunk.isNull()) {
            // Not in the bundle is not missing: a later loader may find the module (the host's
            // own LuaSocket on package.path). The last loader says a module none found.
            if (files != nullptr && files->isFileExist(files->fullPathForFilename(path))) {
                lyra::log("can not get file data of %s", path.c_str());
            }
            // Said in require's message beside the system paths the other loaders tried: the
            // bundle (and every search path of the file utilities) was looked in first.
            std::string searched;
            if (files != nullptr) {
                for (const std::string& directory : files->getSearchPaths()) {
                    if (!directory.empty()) {
                        searched += (searched.empty() ? "" : ", ") + directory;
                    }
                }
            }
            const std::string why = "\n\tno file '" + path + "' in the bundle" +
                                    (searched.empty() ? std::string() : " (searched " + searched + ")");
            lua_pushlstring(L, why.data(), why.size());
            return 1;
        }
        if (luaL_loadbuffer(L, reinterpret_cast<const char*>(chunk.getBytes()),
                            static_cast<size_t>(chunk.getSize()), path.c_str()) != 0) {
            lua_pushfstring(L, "error loading module %s from file %s :\n\t%s", moduleName, path.c_str(),
                            lua_tostring(L, -1));
            failed = true;
        }
    }
    if (failed) {
        lua_error(L);
    }
    return 1;
}

namespace {

// The file names a template list of package.path or package.cpath gives for a module name.
void addTemplateNames(std::string& tried, const char* templates, const std::string& slashed)
{
    if (!templates) {
        return;
    }
    const std::string list = templates;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        std::string name = list.substr(start, end - start);
        if (!name.empty()) {
            for (size_t at = name.find('?'); at != std::string::npos; at = name.find('?', at + slashed.size())) {
                name.replace(at, 1, slashed);
            }
            tried += ", " + name;
        }
        start = end + 1;
    }
}

} // namespace

int lyra_lua_missing_loader(lua_State* L)
{
    const char* moduleName = luaL_checkstring(L, 1);
    {
        // Only the last loader knows that none found the module; one a script appended after
        // it may still find it, and then nothing is missing.
        lua_getglobal(L, "package");
        lua_getfield(L, -1, "loaders");
        bool last = false;
        if (lua_istable(L, -1)) {
            lua_rawgeti(L, -1, static_cast<int>(lua_objlen(L, -1)));
            last = lua_tocfunction(L, -1) == lyra_lua_missing_loader;
            lua_pop(L, 1);
        }
        lua_getfield(L, -2, "path");
        lua_getfield(L, -3, "cpath");
        const std::string name = moduleName;
        // Said once per name for the whole run, as a missing file is.
        static std::set<std::string> said;
        if (last && said.insert(modulePath(name)).second) {
            std::string slashed = name;
            for (char& c : slashed) {
                if (c == '.') {
                    c = '/';
                }
            }
            std::string tried = "package.preload['" + name + "'], " + modulePath(name) + " in the bundle";
            addTemplateNames(tried, lua_tostring(L, -2), slashed);
            addTemplateNames(tried, lua_tostring(L, -1), slashed);
            lyra::log("file not found: %s (require '%s' found the module nowhere; tried %s)", modulePath(name).c_str(),
                      name.c_str(), tried.c_str());
        }
        lua_pop(L, 4);
    }
    // Nothing to add to require's own list of what each loader tried.
    lua_pushliteral(L, "");
    return 1;
}
