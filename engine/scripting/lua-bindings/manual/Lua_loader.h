// The module loader through which the scripts' require finds their files.
//
// It sits at package.loaders[2] (after the preload searcher, before the standard file and
// native searchers) and reads scripts through FileUtils, so modules come from the search
// paths, scrambled or plain, rather than from package.path.
#pragma once

struct lua_State;

// A module name becomes a path: a name containing ".lua" is cut at its last occurrence,
// every remaining "." becomes "/", and ".lua" is appended (a.b.c and a/b/c.lua both give
// a/b/c.lua). Returns 1: the compiled chunk, or, when the file cannot be read, the module
// name itself (logged "can not get file data of <path>"), so the next loader is asked. A
// chunk that does not compile raises "error loading module <name> from file <path> :…".
int lyra_lua_loader(lua_State* L);
