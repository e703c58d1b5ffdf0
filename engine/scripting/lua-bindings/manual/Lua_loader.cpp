#include "scripting/lua-bindings/manual/Lua_loader.h"

#include "base/Data.h"
#include "base/Log.h"
#include "platform/FileUtils.h"

#include <lua.hpp>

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
            // A missing file is named once, as every missing file is; require goes on to its
            // other loaders (the name handed back is this one's answer).
            if (files != nullptr && !files->noteIfMissing(path)) {
                // The path cache may still name a file removed since it was found.
                const bool gone = !files->isFileExist(files->fullPathForFilename(path));
                lyra::log(gone ? "file not found: %s" : "can not get file data of %s", path.c_str());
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
