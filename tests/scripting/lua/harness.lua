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

return t
