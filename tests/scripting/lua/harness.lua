-- The harness every test script receives: case declarations, checks that raise an error
-- describing the mismatch, and the engine controls of the runner.
local t = { cases = {} }

function t.case(name, fn)
    assert(t.cases[name] == nil, "case declared twice: " .. name)
    t.cases[name] = fn
end

function t.run(name)
    local fn = t.cases[name]
    if not fn then error("no case " .. name) end
    fn()
end

local function show(v)
    if type(v) == "string" then return string.format("%q", v) end
    if type(v) == "userdata" then return tolua.type(v) .. " " .. tostring(v) end
    return tostring(v)
end
t.show = show

function t.eq(actual, expected, what)
    if actual ~= expected then
        error(string.format("%s: expected %s, got %s", what or "value", show(expected), show(actual)), 2)
    end
end

function t.near(actual, expected, what, tolerance)
    tolerance = tolerance or 1e-4
    if type(actual) ~= "number" or math.abs(actual - expected) > tolerance then
        error(string.format("%s: expected %s, got %s", what or "value", show(expected), show(actual)), 2)
    end
end

function t.ok(value, what)
    if not value then error((what or "condition") .. " does not hold", 2) end
end

-- Checks that a call returned no values at all (not even nil).
function t.none(what, ...)
    local n = select("#", ...)
    if n ~= 0 then error(string.format("%s: expected no values, got %d", what, n), 2) end
end

-- A Lua value as JSON text, for files the cases write: a table with a first element (or an
-- empty one) is an array, any other table an object with its keys sorted; integers are
-- written without a fraction.
function t.json(v)
    local kind = type(v)
    if kind == "string" then return (string.format("%q", v):gsub("\\\n", "\\n")) end
    if kind == "number" then
        if v == math.floor(v) and math.abs(v) < 2^53 then return string.format("%.0f", v) end
        return string.format("%.9g", v)
    end
    if kind ~= "table" then return tostring(v) end
    local parts = {}
    if v[1] ~= nil or next(v) == nil then
        for i = 1, #v do parts[i] = t.json(v[i]) end
        return "[" .. table.concat(parts, ",") .. "]"
    end
    local names = {}
    for k in pairs(v) do names[#names + 1] = k end
    table.sort(names)
    for i, k in ipairs(names) do parts[i] = string.format("%q", k) .. ":" .. t.json(v[k]) end
    return "{" .. table.concat(parts, ",") .. "}"
end

-- The number of values a call returned.
function t.count(...) return select("#", ...) end

function t.type(v) return tolua.type(v) end

-- A table's entries 1 to n as text, for comparing arrays.
function t.list(array, field)
    local parts = {}
    for i, v in ipairs(array) do parts[i] = tostring(field and v[field] or v) end
    return table.concat(parts, ",")
end

t.frames = lytest_frames
t.touch = lytest_touch
t.collect = lytest_collect
t.writeFile = lytest_writeFile
t.writable = lytest_writable
t.new = lytest_new
t.accelerate = lytest_accelerate
t.hold = lytest_hold
t.focus = lytest_focus
t.sheet = lytest_sheet
t.pixel = lytest_pixel
t.blend = lytest_blend
t.userObject = lytest_userObject
t.uniform = lytest_uniform
t.attrib = lytest_attrib
-- The local network test servers: http and ws ports, a plain GET of a path, a real-time wait.
t.servers = lytest_servers
t.fetch = lytest_fetch
t.sleep = lytest_sleep
t.typeText = lytest_type
t.handlerCount = lytest_handlerCount
t.light = lytest_light
t.resourceAssets = lytest_resourceAssets
t.maxTextureSize = lytest_maxTextureSize
-- The engine messages told since the last call (the runner counts each as a script error),
-- as {message = text, where = "source:line"} each; forgets them.
t.messages = lytest_messages

-- Runs frames (with short real-time waits between them) until done() holds or the seconds
-- are up; whether it held.
function t.waitFor(done, seconds)
    local rounds = math.floor((seconds or 5) * 1000 / 5)
    for _ = 1, rounds do
        if done() then return true end
        lytest_frames(1)
        lytest_sleep(5)
    end
    return done()
end
-- Whether the device accelerometer is on, and its interval.
t.accelerometer = lytest_accelerometer
function t.accelerometerOn() return (lytest_accelerometer()) end

-- A new scene that the director runs, after the frames that make it the running scene.
function t.runScene()
    local scene = t.new("Scene")
    local director = ly.Director:getInstance()
    if director:getRunningScene() then director:replaceScene(scene) else director:runWithScene(scene) end
    t.frames(2)
    return scene
end

-- Fixtures several scripts share, written into the writable directory.
-- A square skinned to one bone "b", textured with the test sheet, with a two-second
-- animation that moves the bone; written as a JSON bundle.
function t.writeModel()
    t.sheet(t.writable .. "/tiles.png")
    local path = t.writable .. "/square.l3t"
    t.writeFile(path, [[{
 "mesh": [{"attributes": [
    {"size": 3, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_POSITION"},
    {"size": 2, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_TEX_COORD"},
    {"size": 4, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_BLEND_WEIGHT"},
    {"size": 4, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_BLEND_INDEX"}],
   "body": [{"vertexsize": 52, "vertices": [
     0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
     1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0,
     1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
     0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0],
    "indexnum": 6, "indices": [0, 1, 2, 0, 2, 3]}]}],
 "skin": [{"bones": [{"node": "b", "bindshape": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]}]},
          {"id": "b", "tansform": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]}],
 "material": [{"base": [{"filename": "tiles.png"}]}],
 "animation": [{"length": 2, "bones": [{"boneId": "b", "keyframes": [
    {"keytime": 0, "translation": [0, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]},
    {"keytime": 1, "translation": [2, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}]}]}]
}]])
    return path
end

-- A 3 x 2 map on the 64 x 32 test sheet (tile 1: red left half, blue right half; tile 2:
-- white). Cell (0, 0) holds tile 1 flipped horizontally; (0, 1) is empty.
function t.writeMap(name)
    lytest_sheet(lytest_writable .. "/tiles.png")
    local path = lytest_writable .. "/" .. name
    lytest_writeFile(path, [[<?xml version="1.0"?>
<map orientation="orthogonal" width="3" height="2" tilewidth="32" tileheight="32">
 <properties><property name="title" value="demo"/></properties>
 <tileset firstgid="1" name="s" tilewidth="32" tileheight="32"><image source="tiles.png"/>
  <tile id="1"><properties><property name="kind" value="wall"/></properties></tile>
 </tileset>
 <layer name="ground" width="3" height="2">
  <properties><property name="speed" value="2"/></properties>
  <data encoding="csv">2147483649,2,1,0,1,2</data>
 </layer>
 <objectgroup name="things"><object name="spawn" x="32" y="0" width="32" height="32"/></objectgroup>
</map>]])
    return path
end

return t
