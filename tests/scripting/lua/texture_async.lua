-- Textures loaded on the texture cache's loader thread, with a Lua function to call.
local t = ...

local function waitFor(done)
    local socket = require("socket.core")
    for _ = 1, 1000 do
        if done() then return true end
        t.frames(1)
        socket.sleep(0.002)
    end
    return done()
end

t.case("addImageAsync calls its function once on the main thread with the texture", function()
    local path = t.writable .. "/async.png"
    t.ok(t.sheet(path), "sheet written")
    t.runScene()
    local cache = ly.Director:getInstance():getTextureCache()
    local got = {}
    cache:addImageAsync(path, function(texture) got[#got + 1] = texture end)
    t.eq(#got, 0, "not called at once")
    t.ok(waitFor(function() return #got > 0 end), "called within the frames")
    t.frames(5)
    t.eq(#got, 1, "exactly once")
    t.eq(t.type(got[1]), "ly.Texture2D", "with the texture")
    t.eq(got[1]:getPixelsWide(), 64, "of the file")
    local again = 0
    cache:addImageAsync(path, function(texture)
        again = again + 1
        t.ok(rawequal(texture, got[1]), "the cached texture")
    end)
    t.eq(again, 1, "a cached file calls back at once")
    local missing = {}
    cache:addImageAsync(t.writable .. "/missing.png", function(texture) missing[#missing + 1] = tostring(texture) end)
    t.ok(waitFor(function() return #missing > 0 end), "a missing file calls back too")
    t.frames(3)
    t.eq(table.concat(missing, ","), "nil", "once, with nil")
    t.none("one argument", cache:addImageAsync(path))
end)
