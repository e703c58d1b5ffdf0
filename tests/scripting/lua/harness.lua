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
-- Interpreted only: the JIT of the LuaJIT the engine links (Debian's 2.1.0~beta3+git20220320),
-- once it has compiled this recursion over a deep document, now and then leaves a table's
-- pairs loop without one key, so an object is written as {} and the file holds a shorter tree
-- than the case built (a 140-level chain came out 78 deep). Whether it happens changes from
-- run to run with the hash seed LuaJIT draws at start; interpreted, every run writes the same.
jit.off(t.json)

-- The number of values a call returned.
function t.count(...) return select("#", ...) end

-- Each case { call, message } is refused at the call's own line: it answers nothing and the
-- engine tells one message, the case's followed by suffix (if any). after(i), if given, makes
-- the case's own checks once it was told.
function t.refusedCalls(cases, suffix, after)
    t.messages()
    for i, c in ipairs(cases) do
        local info = debug.getinfo(c[1], "S")
        -- (The call is an argument, not a tail call, so that its line is the function's.)
        t.eq(c[1](), 0, "case " .. i .. ": answers nothing")
        local told = t.messages()
        t.eq(#told, 1, "case " .. i .. ": one message")
        t.eq(told[1] and told[1].message, c[2] .. (suffix or ""), "case " .. i)
        t.eq(told[1] and told[1].where, info.short_src .. ":" .. info.linedefined, "case " .. i .. ": at the call's line")
        if after then after(i) end
    end
end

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
-- Writes a JSON file's binary twin (.lsb) with tools/lsb-pack; whether it was written.
t.lsbPack = lytest_lsbPack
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
-- The WebSocket handshake's time limit in milliseconds for sockets made afterwards (0: the usual).
t.wsHandshakeLimit = lytest_wsHandshakeLimit
-- The received messages and events of a ly.WebSocket waiting for the frames to deliver them.
t.wsWaiting = lytest_wsWaiting
-- The WebSocket objects in existence; t.wsHold(true / false) holds the sockets' service
-- threads at their next pass or lets them go, t.wsHold() how many wait there.
t.wsLive = lytest_wsLive
t.wsHold = lytest_wsHold
t.serve = lytest_serve
t.sleep = lytest_sleep
t.typeText = lytest_type
t.handlerCount = lytest_handlerCount
t.light = lytest_light
t.resourceAssets = lytest_resourceAssets
t.maxTextureSize = lytest_maxTextureSize
-- How many nodes are alive.
t.liveNodes = lytest_liveNodes
-- The engine's log lines since the last call, oldest first; forgets them.
t.logged = lytest_logged
-- How many log lines since the last look contain a text; forgets them all.
function t.loggedCount(text)
    local n = 0
    for _, line in ipairs(t.logged()) do
        if line:find(text, 1, true) then n = n + 1 end
    end
    return n
end
-- The engine messages told since the last call (the runner counts each as a script error),
-- as {message = text, where = "source:line"} each; forgets them.
t.messages = lytest_messages
-- The engine messages since the last look that contain a text; forgets them all.
function t.toldWith(text)
    local found = {}
    for _, m in ipairs(t.messages()) do
        if m.message:find(text, 1, true) then found[#found + 1] = m end
    end
    return found
end
-- Reads a broken file twice with read(path), which must answer nil both times: the first read
-- says one line that begins "file not read: PATH (WHY", the second says nothing, and neither
-- tells an engine message.
function t.refusedOnceInALine(what, path, why, read)
    for round = 1, 2 do
        t.logged()
        t.messages()
        t.eq(read(path), nil, what .. ": nil")
        local lines = t.logged()
        t.eq(#lines, round == 1 and 1 or 0, what .. ": one line, once: " .. table.concat(lines, " | "))
        local expected = "file not read: " .. path .. " (" .. why
        if round == 1 then t.eq((lines[1] or ""):sub(1, #expected), expected, what .. ": the line") end
        t.eq(#t.messages(), 0, what .. ": no engine message")
    end
end
-- Whether a number is neither NaN nor infinite.
function t.finite(v) return v == v and v ~= math.huge and v ~= -math.huge end
-- How many engine messages since the last look contain a text; forgets them all.
function t.told(text)
    local n = 0
    for _, m in ipairs(t.messages()) do
        if m.message:find(text, 1, true) then n = n + 1 end
    end
    return n
end
-- A shader of the kind compiled from the source, checked to have compiled.
function t.compileShader(kind, source)
    local shader = gl._createShader(kind)
    gl._shaderSource(shader, source)
    gl._compileShader(shader)
    local GL_COMPILE_STATUS = 35713
    t.eq(gl._getShaderParameter(shader, GL_COMPILE_STATUS), 1, "compiled: " .. gl._getShaderInfoLog(shader))
    return shader
end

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
-- Runs fn inside a scheduled function (a script call of the engine's, where an engine
-- assertion becomes the call's error) and answers what it answered, as a list.
function t.inScriptCall(fn)
    local scheduler = ly.Director:getInstance():getScheduler()
    local answers
    local entry
    entry = scheduler:scheduleScriptFunc(function()
        scheduler:unscheduleScriptEntry(entry)
        answers = { fn() }
    end, 0, false)
    t.waitFor(function() return answers ~= nil end, 2)
    t.ok(answers, "the scheduled function ran")
    return answers
end
-- Whether the device accelerometer is on, and its interval.
t.accelerometer = lytest_accelerometer
function t.accelerometerOn() return (lytest_accelerometer()) end

-- A new scene that the director runs, after the frames that make it the running scene.
-- How many functions the engine holds for native callbacks.
function t.heldFunctions()
    local n = 0
    for _ in pairs(debug.getregistry().toluafix_refid_function_mapping) do n = n + 1 end
    return n
end

function t.runScene()
    local scene = t.new("Scene")
    local director = ly.Director:getInstance()
    if director:getRunningScene() then director:replaceScene(scene) else director:runWithScene(scene) end
    t.frames(2)
    return scene
end

-- A running physics scene with a static ground edge along y = 100, after the frames that make
-- it the running scene: gravity as given (none when nil), the ground's contact test bits when
-- given. Answers the scene, its world and the ground's node.
function t.physicsScene(gravity, groundContactTestBits)
    local scene = ly.Scene:createWithPhysics()
    local world = scene:getPhysicsWorld()
    world:setGravity(gravity or {x = 0, y = 0})
    local ground = ly.Node:create()
    ground:setPhysicsBody(ly.PhysicsBody:createEdgeSegment({x = 0, y = 100}, {x = 960, y = 100}))
    if groundContactTestBits then
        ground:getPhysicsBody():setContactTestBitmask(groundContactTestBits)
    end
    scene:addChild(ground)
    local director = ly.Director:getInstance()
    if director:getRunningScene() then director:replaceScene(scene) else director:runWithScene(scene) end
    t.frames(2)
    return scene, world, ground
end

-- The forms tests: the script reference read back, and the calls made of its forms.
local reference = debug.getinfo(1, "S").source:gsub("^@", ""):gsub("/tests/scripting/lua/[^/]*$", "")
    .. "/docs/script-reference.md"

-- "owner.name (arguments) → result" for every documented form of the functions whose section
-- ("Module `ly`", "Global classes", "Tables of functions", ...) and owner (the class or table,
-- "Global functions" for plain globals, whose forms are written "name (arguments) → result")
-- wanted(section, owner) takes; in a class section only the hand-written functions, in a table
-- of functions every one. A function that declares no forms gives "owner.name (declares no
-- forms)", which no script calls. Sorted.
function t.documentedForms(wanted)
    local file = assert(io.open(reference, "r"))
    local forms = {}
    local section, owner
    for line in file:lines() do
        local heading = line:match("^## (.+)$")
        if heading then section, owner = heading, nil end
        local class = line:match("^### (.+)$")
        if class then owner = class end
        local name, cells = line:match("^| `([%w_]+)` |(.*)|$")
        if name and owner and wanted(section, owner) and
            (section == "Tables of functions" or cells:find("hand%-written")) then
            local qualified = (owner == "Global functions" and "" or owner .. ".") .. name
            local declared = false
            for form in cells:gmatch("`(%b()[^`]*)`") do
                -- Keyed by the kinds alone: the names the reference gives the arguments go.
                local params, result = form:match("^(%b())(.*)$")
                params = params:gsub("([(,]%s*)[%w_]+: ", "%1")
                forms[#forms + 1] = qualified .. " " .. params .. result
                declared = true
            end
            if not declared then forms[#forms + 1] = qualified .. " (declares no forms)" end
        end
    end
    file:close()
    table.sort(forms)
    return forms
end

local function listOf(v, kind)
    if type(v) ~= "table" then return false end
    for i, entry in ipairs(v) do
        if not kind(entry) then return false end
    end
    for key in pairs(v) do
        if type(key) ~= "number" or key < 1 or key > #v or key ~= math.floor(key) then return false end
    end
    return true
end

local function pack(...) return { n = select("#", ...), ... } end
local function isInt(v) return type(v) == "number" and v == math.floor(v) end
local function isNumber(v) return type(v) == "number" end
local function isString(v) return type(v) == "string" end

-- Whether the values answer the documented result ("nothing", "ly.Sprite", "int or nil",
-- "number, number", "table of Vec2", "int list", "int, int, string", ...).
function t.answers(result, ...)
    local count = select("#", ...)
    if result == "nothing" then return count == 0 end
    local kinds = {}
    for kind in (result .. ", "):gmatch("(.-), ") do kinds[#kinds + 1] = kind end
    -- A result that may be nil may also be left out (the function answers nothing then).
    local needed = #kinds
    while needed > 0 and kinds[needed]:match(" or nil$") do needed = needed - 1 end
    if count > #kinds or count < needed then return false end
    for i, kind in ipairs(kinds) do
        local v = select(i, ...)
        local optional = kind:match("^(.-) or nil$")
        kind = optional or kind
        if v == nil then
            if not optional then return false end
        elseif kind == "int" then
            if not isInt(v) then return false end
        elseif kind == "number" then
            if not isNumber(v) then return false end
        elseif kind == "bool" then
            if type(v) ~= "boolean" then return false end
        elseif kind == "string" then
            if not isString(v) then return false end
        elseif kind == "int list" or kind == "number list" or kind == "string list" then
            local entry = kind == "int list" and isInt or kind == "number list" and isNumber or isString
            if not listOf(v, entry) then return false end
        elseif kind == "Vec2" or kind == "Size" or kind == "Rect" or kind == "table" or kind:match("^table of ") then
            if type(v) ~= "table" then return false end
        elseif kind:match("^ly%.") or kind == "LYArray" or kind == "LYString" or kind == "ScriptHandlerMgr" then
            if type(v) ~= "userdata" or tolua.cast(v, kind) == nil then return false end
        elseif kind ~= "Value" then
            return false
        end
    end
    return true
end

-- Checks that every form of the list has its call in calls (keyed by the form) and that calls
-- holds no call for a form the list does not give.
function t.formsCalled(forms, calls)
    local documented = {}
    local missing = {}
    for _, form in ipairs(forms) do
        documented[form] = true
        if not calls[form] then missing[#missing + 1] = form end
    end
    local extra = {}
    for form in pairs(calls) do
        if not documented[form] then extra[#extra + 1] = form end
    end
    table.sort(extra)
    t.eq(table.concat(missing, "\n") .. "\n|\n" .. table.concat(extra, "\n"), "\n|\n",
         "documented forms without a call | calls of forms the reference does not give")
end

-- Makes the call of every form of the list (in its order, each given f) and checks that it
-- raises no error, tells no engine message and answers what the form says; after(form)
-- (optional) may name something else wrong after the call, or answer nil.
function t.formsWork(forms, calls, f, after)
    t.messages()
    local failed = {}
    for _, form in ipairs(forms) do
        local call = calls[form]
        if call then
            local result = form:match("→ (.*)$")
            local packed = pack(pcall(call, f))
            local told = t.messages()
            local wrong = after and after(form)
            if not packed[1] then
                failed[#failed + 1] = form .. ": error " .. tostring(packed[2])
            elseif #told > 0 then
                failed[#failed + 1] = form .. ": " .. told[1].message
            elseif not t.answers(result, unpack(packed, 2, packed.n)) then
                local shown = {}
                for i = 2, packed.n do shown[#shown + 1] = show(packed[i]) end
                failed[#failed + 1] = form .. ": answered (" .. table.concat(shown, ", ") .. ")"
            elseif wrong then
                failed[#failed + 1] = form .. ": " .. wrong
            end
        end
    end
    t.eq(table.concat(failed, "\n"), "", "forms that do not work")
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

-- A one-bone skeleton on the test sheet with a 0.2 s animation "run" raising the user events
-- "hit" (int 3) and "say" ("hi", 1.5), and an "idle" one; answers its JSON and atlas paths.
function t.writeSkeleton()
    t.sheet(t.writable .. "/tiles.png")
    local atlas = t.writable .. "/sk.atlas"
    t.writeFile(atlas, [[
tiles.png
format: RGBA8888
filter: Linear,Linear
repeat: none
a
  rotate: false
  xy: 0, 0
  size: 32, 32
  orig: 32, 32
  offset: 0, 0
  index: -1
]])
    local json = t.writable .. "/sk.json"
    t.writeFile(json, [[{
 "bones": [{"name": "root"}],
 "slots": [{"name": "s", "bone": "root", "attachment": "a"}],
 "skins": {"default": {"s": {"a": {"width": 32, "height": 32}}}},
 "events": {"hit": {"int": 3}, "say": {"string": "hi", "float": 1.5}},
 "animations": {
  "run": {"bones": {"root": {"rotate": [{"time": 0, "angle": 0}, {"time": 0.2, "angle": 10}]}},
          "events": [{"time": 0.05, "name": "hit"}, {"time": 0.1, "name": "say"}]},
  "idle": {"bones": {"root": {"rotate": [{"time": 0, "angle": 0}, {"time": 0.1, "angle": 0}]}}}
 }
}]])
    return json, atlas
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
