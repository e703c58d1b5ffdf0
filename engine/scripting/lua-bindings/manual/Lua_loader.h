// The module loader through which the scripts' require finds their files.
//
// It sits at package.loaders[2] (after the preload searcher, before the standard file and
// native searchers) and reads scripts through FileUtils, so modules come from the search
// paths, scrambled or plain, rather than from package.path.
#pragma once

struct lua_State;

// A module name becomes a path: a name containing ".lua" is cut at its last occurrence,
// every remaining "." becomes "/", and ".lua" is appended (a.b.c and a/b/c.lua both give
// a/b/c.lua). Returns 1: the compiled chunk, or, when the file is not in the bundle, require's
// line saying so, and the next loader is asked (a file there that cannot be read is logged
// "can not get file data of <path>"). A chunk that does not compile raises "error loading
// module <name> from file <path> :…".
int lyra_lua_loader(lua_State* L);

// The last of package.loaders: reached only when no loader before it found the module, it
// logs "file not found: <path> (require '<name>' found the module nowhere; tried ...)" with
// every name tried, once per name for the whole run, and adds nothing to require's error.
int lyra_lua_missing_loader(lua_State* L);
