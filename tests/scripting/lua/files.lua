-- Files, user defaults and reference counting.
local t = ...

local files = function() return ly.FileUtils:getInstance() end

t.case("FileUtils is one plain userdata", function()
    local a = files()
    t.eq(t.type(a), "ly.FileUtils", "type")
    t.ok(rawequal(a, files()), "the same userdata while held")
    t.none("ly.FileUtils.getInstance()", ly.FileUtils.getInstance())
end)

t.case("search paths: front and back, lists in and out", function()
    local fu = files()
    local before = fu:getSearchPaths()
    fu:addSearchPath(t.writable .. "/back/")
    fu:addSearchPath(t.writable .. "/front/", true)
    local paths = fu:getSearchPaths()
    t.eq(paths[1], t.writable .. "/front/", "front")
    t.eq(paths[#paths], t.writable .. "/back/", "back")
    t.eq(#paths, #before + 2, "two more")
    fu:setSearchPaths({ t.writable .. "/only/", 5 })
    paths = fu:getSearchPaths()
    t.eq(paths[1], t.writable .. "/only/", "set")
    t.ok(fu:getSearchPaths() ~= fu:getSearchPaths(), "new tables")
    fu:setSearchPaths(before)
end)

t.case("file questions and the replaced getStringFromFile", function()
    local fu = files()
    local path = t.writable .. "/text.txt"
    t.writeFile(path, "abc\0def")
    t.eq(fu:isFileExist(path), true, "exists")
    t.eq(fu:isFileExist(t.writable .. "/missing.txt"), false, "missing")
    t.eq(fu:isAbsolutePath(path), true, "absolute")
    t.eq(fu:isAbsolutePath("a/b"), false, "relative")
    t.eq(fu:fullPathForFilename(path), path, "full path of an absolute name")
    t.eq(fu:getStringFromFile(path), "abc", "text up to the zero byte")
    t.eq(fu:getStringFromFile(t.writable .. "/missing.txt"), "", "a missing file gives the empty text")
    t.none("getStringFromFile()", fu:getStringFromFile())
    t.eq(fu:getWritablePath():sub(1, #t.writable), t.writable, "writable path")
end)

t.case("property lists round trip through tables", function()
    local fu = files()
    local path = t.writable .. "/values.plist"
    t.eq(fu:writeToFile({ name = "x", count = 3, on = true, list = { 1, "two" } }, path), true, "written")
    local back = fu:getValueMapFromFile(path)
    t.eq(back.name, "x", "string")
    t.eq(back.count, 3, "number")
    t.eq(back.on, true, "boolean")
    t.eq(back.list[2], "two", "array")
    local missing = fu:getValueMapFromFile(t.writable .. "/none.plist")
    t.eq(type(missing), "table", "a missing file gives a table")
    t.eq(next(missing), nil, "an empty one")
    t.eq(#fu:getValueVectorFromFile(t.writable .. "/none.plist"), 0, "an empty array")
end)

t.case("user defaults: getters with and without defaults, setters", function()
    local ud = ly.UserDefault:getInstance()
    t.eq(t.type(ud), "ly.UserDefault", "type")
    t.ok(rawequal(ud, ly.UserDefault:getInstance()), "one userdata")
    t.none("ly.UserDefault.getInstance()", ly.UserDefault.getInstance())
    local cases = {
        { get = "getIntegerForKey", key = "never.int", default = 7, absent = 0 },
        { get = "getBoolForKey", key = "never.bool", default = true, absent = false },
        { get = "getFloatForKey", key = "never.float", default = 0.5, absent = 0 },
        { get = "getDoubleForKey", key = "never.double", default = 0.25, absent = 0 },
        { get = "getStringForKey", key = "never.string", default = "d", absent = "" },
    }
    for _, c in ipairs(cases) do
        t.eq(ud[c.get](ud, c.key), c.absent, c.get .. " without a default")
        t.eq(ud[c.get](ud, c.key, c.default), c.default, c.get .. " with a default")
    end
    t.eq(ud:getStringForKey("never.string", 12), "12", "a number as the default text")
    ud:setIntegerForKey("i", 41.9)
    ud:setBoolForKey("b", nil)
    ud:setFloatForKey("f", 1.5)
    ud:setDoubleForKey("d", 2.25)
    ud:setStringForKey("s", "text")
    t.eq(ud:getIntegerForKey("i"), 41, "integer")
    t.eq(ud:getBoolForKey("b", true), false, "nil stored false")
    t.eq(ud:getFloatForKey("f"), 1.5, "float")
    t.eq(ud:getDoubleForKey("d"), 2.25, "double")
    t.eq(ud:getStringForKey("s"), "text", "string")
    ud:flush()
    -- The path answers are the store's own.
    t.eq(ly.UserDefault:isXMLFileExist(), true, "the store after a flush")
    t.eq(ly.UserDefault:getXMLFilePath(), t.writable .. "/UserDefault.plist", "file path")
end)

t.case("release at count 1 destroys at once; retain keeps an object past the frame", function()
    local node = ly.Node:create()
    t.eq(node:getReferenceCount(), 1, "an autoreleased object")
    node:retain()
    t.eq(node:getReferenceCount(), 2, "retained")
    t.collect()
    t.eq(node:getReferenceCount(), 1, "the pool's reference is gone")
    node:setTag(3)
    t.eq(node:getTag(), 3, "alive past the frame")
    node:release()
    t.none("destroyed at once", node:getReferenceCount())
end)

t.case("values of a destroyed singleton answer nothing", function()
    local cases = {
        { class = ly.FileUtils, call = function(o) return o:getWritablePath() end },
        { class = ly.UserDefault, call = function(o) return o:getIntegerForKey("k") end },
    }
    for _, c in ipairs(cases) do
        local old = c.class:getInstance()
        t.eq(t.count(c.call(old)), 1, "alive")
        c.class:destroyInstance()
        t.none("a call on the destroyed " .. t.type(old), c.call(old))
        local new = c.class:getInstance()
        t.ok(not rawequal(new, old), "a new value for the new object")
        t.eq(t.count(c.call(new)), 1, "the new object answers")
    end
end)
