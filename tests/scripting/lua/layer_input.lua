-- The older input interface of ly.Layer: touch, key and accelerometer functions switched on
-- and off through the layer's settings.
local t = ...

-- A layer of the running scene; touches at view (x, y) reach it at GL (x, 640 - y).
local function sceneLayer()
    local scene = t.runScene()
    local layer = ly.Layer:create()
    scene:addChild(layer)
    t.frames(1)
    return layer, scene
end

local function round(v) return math.floor(v + 0.5) end

local function tap(id, x, y, moveTo)
    t.touch("began", id, x, y)
    if moveTo then t.touch("moved", id, moveTo, y) end
    t.touch("ended", id, moveTo or x, y)
end

t.case("one touch at a time: handler gets codes and GL points, claims only with true", function()
    local layer = sceneLayer()
    local calls = {}
    local claim = false
    layer:registerScriptTouchHandler(function(code, x, y)
        calls[#calls + 1] = string.format("%d:%d,%d", code, round(x), round(y))
        return claim
    end)
    t.eq(layer:isTouchEnabled(), false, "registering does not switch touch on")
    t.eq(layer:getTouchMode(), 1, "the default stores one touch at a time")
    t.eq(layer:isSwallowsTouches(), true, "swallowing by default")
    tap(1, 100, 200, 110)
    t.eq(#calls, 0, "nothing while touch is off")
    layer:setTouchEnabled(true)
    t.eq(layer:isTouchEnabled(), true, "on")
    tap(1, 100, 200, 110)
    t.eq(t.list(calls), "0:100,440", "an unclaimed touch ends at began")
    calls, claim = {}, true
    tap(2, 100, 200, 110)
    t.eq(t.list(calls), "0:100,440,1:110,440,2:110,440", "a claimed touch moves and ends")
    calls = {}
    claim = 1
    tap(3, 5, 600)
    t.eq(t.list(calls), "0:5,40,2:5,40", "a nonzero number claims")
    calls, claim = {}, 0
    tap(4, 5, 600)
    t.eq(t.list(calls), "0:5,40", "zero does not")
    layer:setTouchEnabled(false)
    calls = {}
    tap(5, 5, 600)
    t.eq(#calls, 0, "off again")
    t.eq(layer:isTouchEnabled(), false, "reads off")
end)

t.case("all touches at once: phase names and x, y, id triples", function()
    local layer = sceneLayer()
    local calls = {}
    layer:registerScriptTouchHandler(function(phase, points)
        t.eq(#points, 3, "one touch: x, y, id")
        t.eq(type(points[3]), "number", "the touch id")
        calls[#calls + 1] = phase .. "(" .. round(points[1]) .. "," .. round(points[2]) .. ")"
    end, true)
    t.eq(layer:getTouchMode(), 0, "multi-touch stores mode 0")
    layer:setTouchEnabled(true)
    tap(7, 10, 20, 30)
    t.eq(table.concat(calls, " "), "began(10,620) moved(30,620) ended(30,620)", "phases")
end)

t.case("touch switched on before any registration listens to all touches at once", function()
    local layer = sceneLayer()
    layer:setTouchEnabled(true)
    t.eq(layer:getTouchMode(), 0, "an absent mode reads 0")
    local phases = {}
    layer:registerScriptTouchHandler(function(phase) phases[#phases + 1] = phase end, true)
    tap(1, 1, 1)
    t.eq(table.concat(phases, ","), "began,ended", "all-at-once listener")
end)

t.case("getters answer nothing for a layer that never used this interface", function()
    local layer = ly.Layer:create()
    t.none("isTouchEnabled", layer:isTouchEnabled())
    t.none("getTouchMode", layer:getTouchMode())
    t.none("isSwallowsTouches", layer:isSwallowsTouches())
    t.none("isKeyboardEnabled", layer:isKeyboardEnabled())
    t.none("isAccelerometerEnabled", layer:isAccelerometerEnabled())
    t.none("unregistering stores nothing", layer:unregisterScriptTouchHandler())
    t.none("isTouchEnabled after unregistering", layer:isTouchEnabled())
    -- Wrong counts and dead receivers do nothing.
    t.none("setTouchEnabled()", layer:setTouchEnabled())
    t.none("isTouchEnabled after a refused call", layer:isTouchEnabled())
    t.none("registerScriptTouchHandler()", layer:registerScriptTouchHandler())
    t.none("five arguments", layer:registerScriptTouchHandler(print, true, 1, true, 5))
    t.none("isTouchEnabled with an argument", layer:isTouchEnabled(1))
    t.none("on a node", ly.Layer.setTouchEnabled(ly.Node:create(), true))
    local dead = ly.Layer:create()
    t.collect()
    for _, name in ipairs({ "setTouchEnabled", "registerScriptTouchHandler", "setKeyboardEnabled",
                            "setAccelerometerEnabled", "isTouchEnabled", "unregisterScriptTouchHandler" }) do
        t.none("a dead layer: " .. name, dead[name](dead, true))
    end
    layer = ly.Layer:create()
    layer:setSwallowsTouches(false)
    t.eq(layer:isSwallowsTouches(), false, "a setter makes the settings")
    t.eq(layer:isTouchEnabled(), false, "and touch reads off")
end)

t.case("the mode set while touch is off is used when touch goes on", function()
    local layer = sceneLayer()
    local calls = {}
    layer:registerScriptTouchHandler(function(a) calls[#calls + 1] = tostring(a) return true end, true)
    layer:setTouchMode(1)
    t.eq(layer:getTouchMode(), 1, "stored")
    t.eq(layer:isTouchEnabled(), false, "still off")
    tap(1, 3, 3)
    t.eq(#calls, 0, "no listener was built")
    layer:setTouchEnabled(true)
    tap(1, 3, 3)
    t.eq(table.concat(calls, ","), "0,2", "one touch at a time")
    layer:setTouchMode(0)
    calls = {}
    tap(2, 3, 3)
    t.eq(table.concat(calls, ","), "began,ended", "rebuilt while on")
end)

t.case("priority: fixed priorities go before the scene graph, 0 returns to it", function()
    local below, scene = sceneLayer()
    local above = ly.Layer:create()
    scene:addChild(above)
    t.frames(1)
    local log = {}
    local function handler(name)
        return function(code) if code == 0 then log[#log + 1] = name end return true end
    end
    above:registerScriptTouchHandler(handler("above"))
    above:setTouchEnabled(true)
    below:registerScriptTouchHandler(handler("below"))
    below:setTouchEnabled(true)
    tap(1, 50, 50)
    t.eq(table.concat(log, ","), "above", "the layer on top swallows first")
    below:registerScriptTouchHandler(handler("below"), false, -1)
    log = {}
    tap(2, 50, 50)
    t.eq(table.concat(log, ","), "below", "fixed priority -1 comes first and swallows")
    below:registerScriptTouchHandler(handler("below"), false, 0)
    log = {}
    tap(3, 50, 50)
    t.eq(table.concat(log, ","), "above", "priority 0 is the scene graph again")
    below:registerScriptTouchHandler(handler("below"), false, 0, false)
    t.eq(below:isSwallowsTouches(), false, "swallow argument stored")
end)

t.case("unregistering the touch handler stops the listeners but keeps the settings", function()
    local layer = sceneLayer()
    local count = 0
    layer:registerScriptTouchHandler(function() count = count + 1 return true end)
    layer:setTouchEnabled(true)
    tap(1, 9, 9)
    t.eq(count, 2, "began and ended")
    layer:unregisterScriptTouchHandler()
    t.eq(layer:isTouchEnabled(), true, "still reads on")
    tap(2, 9, 9)
    t.eq(count, 2, "nothing reaches the old handler")
    local again = 0
    layer:registerScriptTouchHandler(function() again = again + 1 return true end)
    layer:setTouchEnabled(true)
    tap(3, 9, 9)
    t.eq(again, 2, "a new listener for the new handler")
    t.eq(count, 2, "the old one stays released")
end)

t.case("keys reach the keypad handler on release only, as back and menu", function()
    local layer = sceneLayer()
    local names = {}
    layer:registerScriptKeypadHandler(function(name) names[#names + 1] = name end)
    local dispatcher = ly.Director:getInstance():getEventDispatcher()
    local function key(code, pressed) dispatcher:dispatchEvent(ly.EventKeyboard:new(code, pressed)) end
    key(7, false)
    t.eq(#names, 0, "keys stay off until enabled")
    layer:setKeyboardEnabled(true)
    t.eq(layer:isKeyboardEnabled(), true, "on")
    key(7, true)
    t.eq(#names, 0, "pressing calls nothing")
    key(7, false)
    key(15, false)
    t.eq(table.concat(names, ","), "backClicked,menuClicked", "released keys")
    layer:setKeyboardEnabled(true)
    key(7, false)
    t.eq(#names, 3, "enabling again replaces the listener: one call per release")
    layer:unregisterScriptKeypadHandler()
    key(7, false)
    t.eq(#names, 3, "unregistered")
    t.eq(layer:isKeyboardEnabled(), true, "the flag stays")
    layer:registerScriptKeypadHandler(function(name) names[#names + 1] = name end)
    key(15, false)
    t.eq(#names, 3, "the removed listener is not back")
    layer:setKeyboardEnabled(false)
    t.eq(layer:isKeyboardEnabled(), false, "off")
end)

t.case("the accelerometer handler gets x, y, z and the time; the device switch is global", function()
    local layer = sceneLayer()
    local samples = {}
    layer:registerScriptAccelerateHandler(function(x, y, z, time)
        samples[#samples + 1] = string.format("%g,%g,%g,%g", x, y, z, time)
    end)
    t.accelerate(0.5, -1, 0.25, 3)
    t.eq(#samples, 0, "off until enabled")
    layer:setAccelerometerEnabled(true)
    t.eq(layer:isAccelerometerEnabled(), true, "on")
    t.eq(t.accelerometerOn(), true, "the device accelerometer is on")
    t.accelerate(0.5, -1, 0.25, 3)
    t.eq(table.concat(samples, " "), "0.5,-1,0.25,3", "one sample")
    local other = ly.Layer:create()
    other:setAccelerometerEnabled(false)
    t.eq(t.accelerometerOn(), false, "another layer switches the device off for all")
    layer:setAccelerometerInterval(0.25)
    local _, interval = t.accelerometer()
    t.near(interval, 0.25, "the device interval")
    ly.Layer.setAccelerometerInterval(nil, 0.5)
    _, interval = t.accelerometer()
    t.near(interval, 0.5, "the receiver is not read")
    layer:unregisterScriptAccelerateHandler()
    t.accelerate(1, 1, 1, 4)
    t.eq(#samples, 1, "unregistered")
    t.eq(layer:isAccelerometerEnabled(), true, "the flag stays")
end)

t.case("a layer whose user object is something else keeps it and its settings apart", function()
    local layer = sceneLayer()
    local own = ly.Node:create()
    layer:setUserObject(own)
    t.none("no settings yet", layer:isTouchEnabled())
    local codes = {}
    layer:registerScriptTouchHandler(function(code) codes[#codes + 1] = code return true end, false, 0, true)
    layer:setTouchEnabled(true)
    t.ok(rawequal(t.userObject(layer), own), "the user object is not replaced")
    t.eq(layer:isTouchEnabled(), true, "settings kept beside it")
    t.eq(layer:getTouchMode(), 1, "mode")
    tap(1, 4, 4)
    t.eq(table.concat(codes, ","), "0,2", "touches arrive")
    layer:setKeyboardEnabled(true)
    t.eq(layer:isKeyboardEnabled(), true, "keys too")
end)

t.case("layers die with their listeners while destructors re-enter the engine", function()
    local scene = t.runScene()
    local calls = 0
    reentrantDestroyed = 0
    for i = 1, 3 do
        local layer = ly.Layer:create()
        scene:addChild(layer)
        -- The user object is a node whose destructor removes nodes and runs Lua.
        local user = t.new("ReentrantNode")
        user:addChild(ly.Node:create())
        layer:setUserObject(user)
        layer:registerScriptTouchHandler(function() calls = calls + 1 return true end, false, -i)
        layer:setTouchEnabled(true)
        layer:setKeyboardEnabled(true)
        layer:setAccelerometerEnabled(true)
    end
    local plain = ly.Layer:create()
    scene:addChild(plain)
    plain:registerScriptTouchHandler(function() calls = calls + 1 return true end, false, 5)
    plain:setTouchEnabled(true)
    t.eq(lytest_watchListener(plain, "touchListenerOneByOne"), true, "a fixed-priority listener held")
    t.frames(1)
    tap(1, 9, 9)
    t.eq(calls, 2, "the first fixed-priority layer swallows the touch")
    scene:removeAllChildren()
    t.collect()
    t.frames(2)
    t.eq(reentrantDestroyed, 3, "the user objects went with their layers")
    t.eq(lytest_watchListener(), false, "nothing holds the dead layer's fixed-priority listener: it left the dispatcher")
    calls = 0
    tap(2, 9, 9)
    t.accelerate(1, 2, 3, 4)
    t.eq(calls, 0, "no listener is left for a dead layer")
    ly.Layer:create():setAccelerometerEnabled(false)
end)

t.case("swallowing off lets the layer below claim too; registering again replaces the function", function()
    local below, scene = sceneLayer()
    local above = ly.Layer:create()
    scene:addChild(above)
    t.frames(1)
    local log = {}
    below:registerScriptTouchHandler(function(code) if code == 0 then log[#log + 1] = "below" end return true end)
    below:setTouchEnabled(true)
    above:registerScriptTouchHandler(function(code) if code == 0 then log[#log + 1] = "first" end return true end)
    above:registerScriptTouchHandler(function(code) if code == 0 then log[#log + 1] = "above" end return true end)
    above:setTouchEnabled(true)
    tap(1, 20, 20)
    t.eq(table.concat(log, ","), "above", "the second function replaced the first; the claim is swallowed")
    above:setSwallowsTouches(false)
    t.eq(above:isSwallowsTouches(), false, "stored")
    log = {}
    tap(2, 20, 20)
    t.eq(table.concat(log, ","), "above,below", "rebuilt while on: both claim")
    above:setSwallowsTouches(false)
    log = {}
    tap(3, 20, 20)
    t.eq(table.concat(log, ","), "above,below", "the same value changes nothing")
end)
