-- What a game saves with ly.UserDefault reaches the disk: without a flush on the store's own
-- schedule and at the end of the run, whatever bytes its strings hold; a store file that does
-- not parse is said and kept; the store's path answers are its own.
local t = ...

local function storePath()
    return t.writable .. "/UserDefault.plist"
end

local function readBytes(path)
    local file = io.open(path, "rb")
    if not file then
        return nil
    end
    local bytes = file:read("*a")
    file:close()
    return bytes
end

local function holds(bytes, key, value)
    return bytes ~= nil and bytes:find("<key>" .. key .. "</key>%s*<integer>" .. value .. "</integer>") ~= nil
end

t.case("values set without a flush are written a second of frames later", function()
    local ud = ly.UserDefault:getInstance()
    t.runScene()
    ud:setIntegerForKey("best.time", 4213)
    t.frames(30)
    t.eq(readBytes(storePath()), nil, "not yet after half a second")
    -- A change within the second goes into the same write.
    ud:setIntegerForKey("best.time", 4100)
    t.frames(40)
    -- Written on the store's own thread while the frames go on.
    t.ok(t.waitFor(function() return holds(readBytes(storePath()), "best.time", 4100) end, 30),
        "written by the store's schedule")
end)

t.case("values set without a flush are written at the director's end", function()
    local ud = ly.UserDefault:getInstance()
    t.runScene()
    ud:setIntegerForKey("coins", 77)
    t.frames(3)
    ly.Director:getInstance():endToLua()
    t.frames(1)
    t.ok(holds(readBytes(storePath()), "coins", 77), "written by the end of the run")
end)

t.case("strings of any bytes are written, or their key is refused with a line", function()
    local ud = ly.UserDefault:getInstance()
    local cases = {
        { "bad.byte", "a\255b" },
        { "lone.continuation", "\128" },
        { "encoded.surrogate", "\237\160\128" },
        { "zero.bytes", "head\0tail\0" },
    }
    for _, c in ipairs(cases) do
        ud:setStringForKey(c[1], c[2])
        t.eq(ud:getStringForKey(c[1]), c[2], c[1] .. " reads back")
    end
    ud:flush()
    local bytes = readBytes(storePath()) or ""
    for _, c in ipairs(cases) do
        t.ok(bytes:find("<key>" .. c[1] .. "</key>", 1, true), c[1] .. " is in the file")
        t.eq(ud:getStringForKey(c[1]), c[2], c[1] .. " reads back after the flush")
    end
    t.logged()
    ud:setStringForKey("key\255", "v")
    t.eq(t.loggedCount("a key that is not UTF-8 text is refused"), 1, "a key the file cannot keep is refused")
    t.eq(ud:getStringForKey("key\255", "none"), "none", "and nothing is stored under it")
end)

t.case("a store that does not parse is said once, kept aside, and its whole entries read", function()
    local lines = { '<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n<dict>\n' }
    for i = 1, 100 do
        lines[#lines + 1] = string.format("    <key>k%d</key>\n    <integer>%d</integer>\n", i, i)
    end
    local whole = table.concat(lines) .. "</dict>\n</plist>\n"
    -- Its second half cut off: 49 whole entries are left.
    local cut = whole:sub(1, whole:find("<key>k50<", 1, true) + 7)
    t.writeFile(storePath(), cut)
    t.logged()
    local ud = ly.UserDefault:getInstance()
    t.eq(ud:getIntegerForKey("k49", -1), 49, "a whole entry is read")
    t.eq(ud:getIntegerForKey("k1", -1), 1, "the first one too")
    t.eq(ud:getIntegerForKey("k50", -1), -1, "the cut one is not")
    local said = {}
    for _, line in ipairs(t.logged()) do
        if line:find("do not parse", 1, true) then
            said[#said + 1] = line
        end
    end
    t.eq(#said, 1, "said once")
    local aside = said[1] and said[1]:match("kept as (.-), 49 whole entries read from it$")
    t.ok(aside, "the line names the copy and the entries read: " .. tostring(said[1]))
    t.eq(aside and readBytes(aside), cut, "the damaged file is kept as it was")
    ud:setIntegerForKey("new", 1)
    ud:flush()
    local bytes = readBytes(storePath())
    t.ok(holds(bytes, "k49", 49) and holds(bytes, "new", 1), "the store keeps the whole entries and the new key")
    t.eq(aside and readBytes(aside), cut, "and the copy stays")
    t.eq(ud:getIntegerForKey("k49", -1), 49, "nothing is said again")
    t.eq(t.loggedCount("do not parse"), 0, "nothing is said again")
end)

t.case("the store's path and whether it exists", function()
    local ud = ly.UserDefault:getInstance()
    t.eq(ly.UserDefault:getXMLFilePath(), storePath(), "the store's own path")
    t.eq(ly.UserDefault:isXMLFileExist(), false, "no store before the first write")
    ud:setIntegerForKey("level", 3)
    ud:flush()
    t.eq(ly.UserDefault:isXMLFileExist(), true, "the store after a flush")
    t.eq(ly.UserDefault:getXMLFilePath(), storePath(), "still its path")
end)

t.case("a flush answers whether every value set is on the disk", function()
    local ffi = require("ffi")
    pcall(ffi.cdef, "int mkdir(const char* path, unsigned int mode); int rmdir(const char* path);")
    local ud = ly.UserDefault:getInstance()
    ud:setIntegerForKey("level", 3)
    t.eq(ud:flush(), true, "a flush that wrote")
    t.eq(ud:flush(), true, "a flush with nothing left to write")
    -- The store's lock cannot be taken: a directory stands at its name.
    local lock = storePath() .. ".lock"
    os.remove(lock)
    t.eq(ffi.C.mkdir(lock, 448), 0, "a directory in place of the lock")
    ud:setIntegerForKey("level", 4)
    t.eq(ud:flush(), false, "a flush that could not write")
    t.ok(holds(readBytes(storePath()), "level", 3), "the disk still holds the value written before")
    t.eq(ffi.C.rmdir(lock), 0, "the lock's name free again")
    t.eq(ud:flush(), true, "the value kept is written by the next flush")
    t.ok(holds(readBytes(storePath()), "level", 4), "and is on the disk")
end)
