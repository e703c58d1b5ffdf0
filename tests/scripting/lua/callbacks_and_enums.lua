-- What the generated forms promise in the script reference: a Lua function they take is
-- called as the reference says (and let go with its holder), an enumeration's number outside
-- its declared values is refused at the script's line, and the extension scroll view's
-- handlers hear the view.
local t = ...

local here = debug.getinfo(1, "S").source:match("([^/]+)$")

-- The messages told since the last look that contain a text, each at a line of this file.
local function toldHere(text)
    local n = 0
    for _, m in ipairs(t.messages()) do
        if m.message:find(text, 1, true) then
            t.ok(m.where:find(here, 1, true), "told at the script's line, not at " .. m.where)
            n = n + 1
        end
    end
    return n
end

-- A scene file of the exporter's shape: a root with one child holding an attribute component.
local function writeScene()
    t.writeFile(t.writable .. "/face_stats.json", [[{"hp": 9}]])
    local path = t.writable .. "/face_scene.json"
    t.writeFile(path, [[{"name": "scene", "classname": "LYNode", "x": 0, "y": 0, "objecttag": 1,
 "gameobjects": [{"name": "hero", "classname": "LYNode", "x": 0, "y": 0, "objecttag": 2,
   "components": [{"classname": "LYComAttribute", "name": "stats",
     "fileData": {"path": "]] .. t.writable .. [[/face_stats.json", "plistFile": "", "resourceType": 0}}]}],
 "Triggers": [], "components": []}]])
    return path
end

-- Each generated form that takes a function: { form, install(f) -> holder, raise(holder),
-- the arguments as described ("ly.EventCustom", "int", ...) }.
local function callbackForms(scene)
    local function node(set)
        return function(f)
            local n = ly.Node:create()
            n[set](n, f)
            return n
        end
    end
    local function entered(n) scene:addChild(n); t.frames(1) end
    local function left(n) scene:addChild(n); t.frames(1); n:removeFromParent() end
    local dispatcher = ly.Director:getInstance():getEventDispatcher()
    local refused = "http://127.0.0.1:1/version"
    return {
        { "ly.Node:setOnEnterCallback", node("setOnEnterCallback"), entered, {} },
        { "ly.Node:setonEnterTransitionDidFinishCallback", node("setonEnterTransitionDidFinishCallback"), entered, {} },
        { "ly.Node:setOnExitCallback", node("setOnExitCallback"), left, {} },
        { "ly.Node:setonExitTransitionDidStartCallback", node("setonExitTransitionDidStartCallback"), left, {} },
        { "ly.EventDispatcher:addCustomEventListener", function(f)
            return dispatcher:addCustomEventListener("face-ping", f)
        end, function(listener)
            dispatcher:dispatchEvent(ly.EventCustom:new("face-ping"))
            dispatcher:removeEventListener(listener)
        end, { "ly.EventCustom" } },
        { "ly.AssetsManager:create (error)", function(f)
            local function none() end
            return ly.AssetsManager:create("http://127.0.0.1:1/p.zip", refused, t.writable .. "/face-updates", f, none, none)
        end, function(manager) manager:checkUpdate(); t.frames(2) end, { "int" } },
        { "lys.SceneReader:setTarget", function(f)
            local reader = lys.SceneReader:getInstance()
            reader:setTarget(f)
            return reader
        end, function(reader)
            reader:createNodeWithSceneFile(writeScene())
        end, { "ly.Component" } },
    }
end

local function fits(value, kind)
    if kind == "int" then return type(value) == "number" and value == math.floor(value) end
    return type(value) == "userdata" and tolua.cast(value, kind) ~= nil
end

-- Each row { what, setter(value), getter, a valid value, an invalid value, ... }: the valid value
-- is taken without a word; the invalid one is refused with the line refusal(row) gives, answers
-- nothing and leaves the valid value in place.
local function settersRefuseOutside(cases, refusal)
    t.messages()
    for _, c in ipairs(cases) do
        c[2](c[4])
        t.eq(c[3](), c[4], c[1] .. ": a declared value is taken")
        t.eq(#t.messages(), 0, c[1] .. ": without a word")
        t.none(c[1] .. ": nothing answered", c[2](c[5]))
        t.eq(toldHere(refusal(c)), 1, c[1] .. ": refused with a line naming the enumeration")
        t.eq(c[3](), c[4], c[1] .. ": the old value is kept")
    end
end

t.case("every generated form taking a function calls it with what the reference gives", function()
    local scene = t.runScene()
    local wrong = {}
    for _, c in ipairs(callbackForms(scene)) do
        local received
        local holder = c[2](function(...)
            received = received or { n = select("#", ...), ... }
        end)
        c[3](holder)
        local ok = received ~= nil and received.n == #c[4]
        for i, kind in ipairs(c[4]) do ok = ok and fits(received[i], kind) end
        if not ok then
            local got = {}
            for i = 1, received and received.n or 0 do got[i] = t.type(received[i]) or type(received[i]) end
            wrong[#wrong + 1] = c[1] .. ": expected (" .. table.concat(c[4], ", ") .. "), " ..
                                (received and "got (" .. table.concat(got, ", ") .. ")" or "never called")
        end
    end
    lys.SceneReader:getInstance():setTarget(function() end)
    t.eq(table.concat(wrong, "\n"), "", "forms whose function is not called as documented")
end)

t.case("a function a generated form holds goes with its holder, and a value that is no function is refused", function()
    local scene = t.runScene()
    t.collect()
    local before = t.heldFunctions()
    local calls = 0
    local n = ly.Node:create()
    n:setOnExitCallback(function() calls = calls + 1 end)
    t.eq(t.heldFunctions(), before + 1, "the node holds the function")
    t.messages()
    n:setOnExitCallback(42)
    t.eq(toldHere("ly.Node:setOnExitCallback takes (function), not (number)"), 1, "a number is refused")
    scene:addChild(n)
    t.frames(1)
    n:removeFromParent()
    t.eq(calls, 1, "the function it held is still called")
    n = nil
    t.collect()
    t.frames(1)
    t.eq(t.heldFunctions(), before, "the function goes with the node")

    -- A function that replaces itself while it runs finishes its call.
    local order = {}
    local m = ly.Node:create()
    m:retain()
    m:setOnExitCallback(function()
        m:setOnExitCallback(function() order[#order + 1] = "second" end)
        order[#order + 1] = "first"
        collectgarbage()
        order[#order + 1] = "after"
    end)
    scene:addChild(m)
    t.frames(1)
    m:removeFromParent()
    t.eq(table.concat(order, " "), "first after", "the running function is kept to its end")
    scene:addChild(m)
    t.frames(1)
    m:removeFromParent()
    t.eq(table.concat(order, " "), "first after second", "the new one is called next")
    m:release()
    m = nil
    t.collect()
    t.frames(1)
    t.eq(t.heldFunctions(), before, "and both are gone with the node")
end)

t.case("an enumeration's number outside its values is refused at the line and the old value kept", function()
    local scene = t.runScene()
    local particles = ly.ParticleSystemQuad:createWithTotalParticles(4)
    local layout = lyui.Layout:create()
    local label = ly.Label:create()
    -- { what, setter(value), getter, a valid value, an invalid value, the enumeration's name }
    local cases = {
        { "a particle system's emitter mode", function(v) return particles:setEmitterMode(v) end,
          function() return particles:getEmitterMode() end, 1, 5, "ly.ParticleSystem.Mode" },
        { "a layout's background colour type", function(v) return layout:setBackGroundColorType(v) end,
          function() return layout:getBackGroundColorType() end, 2, 7, "lyui.Layout.BackGroundColorType" },
        { "a label's horizontal alignment", function(v) return label:setHorizontalAlignment(v) end,
          function() return label:getHorizontalAlignment() end, 2, -1, "TextHAlignment" },
    }
    settersRefuseOutside(cases, function(c) return c[5] .. " is no " .. c[6] end)
end)

t.case("a hand-written form refuses an enumeration's number outside its values as the generated ones do", function()
    local scene = t.runScene()
    local font = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
    local config = { fontFilePath = font, fontSize = 12 }
    local box = { width = 40, height = 20 }
    -- { form, call(number), an out-of-range number, the refusal, the labels it may make }
    local cases = {
        { "createWithTTF's horizontal alignment", function(v) return ly.Label:createWithTTF("a", font, 12, box, v) end,
          3, "ly.Label:createWithTTF: 3 is no TextHAlignment (0 LEFT, 1 CENTER, 2 RIGHT)" },
        { "createWithTTF's vertical alignment", function(v) return ly.Label:createWithTTF("a", font, 12, box, 0, v) end,
          -1, "ly.Label:createWithTTF: -1 is no TextVAlignment (0 TOP, 1 CENTER, 2 BOTTOM)" },
        { "createWithTTF's alignment with a configuration", function(v) return ly.Label:createWithTTF(config, "a", v) end,
          7, "ly.Label:createWithTTF: 7 is no TextHAlignment (0 LEFT, 1 CENTER, 2 RIGHT)" },
    }
    t.messages()
    for _, c in ipairs(cases) do
        t.eq(t.type(c[2](2)), "ly.Label", c[1] .. ": a declared value is taken")
        t.eq(#t.messages(), 0, c[1] .. ": without a word")
        t.none(c[1] .. ": no label made", c[2](c[3]))
        t.eq(toldHere(c[4]), 1, c[1] .. ": refused with a line naming the enumeration")
    end
end)

t.case("the hand-written setters refuse a number outside their enumeration and keep the old value", function()
    local scene = t.runScene()
    local layer = ly.Layer:create()
    scene:addChild(layer)
    -- { what, setter(value), getter, a valid value, an invalid value, the refusal }
    local cases = {
        { "a layer's touch mode", function(v) return layer:setTouchMode(v) end,
          function() return layer:getTouchMode() end, 1, 2,
          "ly.Layer:setTouchMode: 2 is no ly.Touch.DispatchMode (0 ALL_AT_ONCE, 1 ONE_BY_ONE)" },
        { "a layer's touch mode below its values", function(v) return layer:setTouchMode(v) end,
          function() return layer:getTouchMode() end, 0, -1,
          "ly.Layer:setTouchMode: -1 is no ly.Touch.DispatchMode (0 ALL_AT_ONCE, 1 ONE_BY_ONE)" },
    }
    settersRefuseOutside(cases, function(c) return c[6] end)
end)

t.case("hand-written handler registrations refuse a kind or an event mask they do not hear instead of filing it elsewhere", function()
    local scene = t.runScene()
    local scroll = ly.ScrollView:create({ width = 100, height = 100 }, ly.Node:create())
    local table = ly.TableView:create({ width = 100, height = 100 })
    local button = ly.ControlButton:create()
    local manager = ly.AssetsManager:new()
    scene:addChild(scroll)
    scene:addChild(table)
    scene:addChild(button)
    scene:addChild(manager)
    local scrollKinds = "(0 SCROLLVIEW_SCROLL, 1 SCROLLVIEW_ZOOM)"
    local tableKinds = "(0 SCROLLVIEW_SCROLL, 1 SCROLLVIEW_ZOOM, 2 TABLECELL_TOUCHED, 3 TABLECELL_HIGHLIGHT, " ..
                       "4 TABLECELL_UNHIGHLIGHT, 5 TABLECELL_WILL_RECYCLE, 6 TABLECELL_SIZE_FOR_INDEX, " ..
                       "7 TABLECELL_AT_INDEX, 8 TABLEVIEW_NUMBER_OF_CELLS)"
    local assetsKinds = "(0 ASSETSMANAGER_PROGRESS, 1 ASSETSMANAGER_SUCCESS, 2 ASSETSMANAGER_ERROR)"
    local controlEvents = "is no set of ly.Control.EventType (0x1 TOUCH_DOWN, 0x2 DRAG_INSIDE, 0x4 DRAG_OUTSIDE, " ..
                          "0x8 DRAG_ENTER, 0x10 DRAG_EXIT, 0x20 TOUCH_UP_INSIDE, 0x40 TOUCH_UP_OUTSIDE, " ..
                          "0x80 TOUCH_CANCEL, 0x100 VALUE_CHANGED)"
    local function none() end
    -- { what, call(kind), a kind it hears, kinds it does not, the refusal after the number }
    local cases = {
        { "ly.ScrollView:registerScriptHandler", function(k) return scroll:registerScriptHandler(none, k) end,
          1, { 2, -21, 9 }, "is no ly.ScrollView handler kind " .. scrollKinds },
        { "ly.ScrollView:unregisterScriptHandler", function(k) return scroll:unregisterScriptHandler(k) end,
          1, { 2, -17 }, "is no ly.ScrollView handler kind " .. scrollKinds },
        { "ly.TableView:registerScriptHandler", function(k) return table:registerScriptHandler(none, k) end,
          8, { 9, -21, -1 }, "is no ly.TableView handler kind " .. tableKinds },
        { "ly.TableView:unregisterScriptHandler", function(k) return table:unregisterScriptHandler(k) end,
          8, { 9, -17 }, "is no ly.TableView handler kind " .. tableKinds },
        { "ly.AssetsManager:setDelegate", function(k) return manager:setDelegate(none, k) end,
          2, { 3, -1 }, "is no ly.AssetsManager handler kind " .. assetsKinds },
        { "ly.Control:registerControlEventHandler", function(k) return button:registerControlEventHandler(none, k) end,
          1 + 256, { 1024, -1 }, controlEvents },
        { "ly.Control:unregisterControlEventHandler", function(k) return button:unregisterControlEventHandler(k) end,
          256, { 512 }, controlEvents },
        { "ly.LYBProxy:setCallback", function(k) return ly.LYBProxy:setCallback(button, none, k) end,
          32, { 2048 }, controlEvents },
    }
    -- The listeners' kinds: { Lua type, a kind it hears, kinds it does not, its kinds }.
    for _, l in ipairs({
        { "ly.EventListenerKeyboard", 39, { 40, 0 }, "(38 EVENT_KEYBOARD_PRESSED, 39 EVENT_KEYBOARD_RELEASED)" },
        { "ly.EventListenerTouchOneByOne", 40, { 44 }, "(40 EVENT_TOUCH_BEGAN, 41 EVENT_TOUCH_MOVED, " ..
          "42 EVENT_TOUCH_ENDED, 43 EVENT_TOUCH_CANCELLED)" },
        { "ly.EventListenerTouchAllAtOnce", 47, { 40 }, "(44 EVENT_TOUCHES_BEGAN, 45 EVENT_TOUCHES_MOVED, " ..
          "46 EVENT_TOUCHES_ENDED, 47 EVENT_TOUCHES_CANCELLED)" },
        { "ly.EventListenerMouse", 48, { 52 }, "(48 EVENT_MOUSE_DOWN, 49 EVENT_MOUSE_UP, 50 EVENT_MOUSE_MOVE, " ..
          "51 EVENT_MOUSE_SCROLL)" },
        { "ly.EventListenerPhysicsContact", 56, { 57, 52 }, "(53 EVENT_PHYSICS_CONTACT_BEGIN, " ..
          "54 EVENT_PHYSICS_CONTACT_PRESOLVE, 55 EVENT_PHYSICS_CONTACT_POSTSOLVE, 56 EVENT_PHYSICS_CONTACT_SEPARATE)" },
    }) do
        local class = ly[l[1]:sub(4)]
        local listener = class == ly.EventListenerMouse and class:create(0) or class:create()
        cases[#cases + 1] = { l[1] .. ":registerScriptHandler", function(k) return listener:registerScriptHandler(none, k) end,
                              l[2], l[3], "is no " .. l[1] .. " handler kind " .. l[4] }
    end
    t.messages()
    for _, c in ipairs(cases) do
        c[2](c[3])
        t.eq(#t.messages(), 0, c[1] .. ": a kind it hears is taken without a word")
        for _, kind in ipairs(c[4]) do
            local held = t.heldFunctions()
            t.none(c[1] .. ": nothing answered", c[2](kind))
            t.eq(toldHere(c[1] .. ": " .. kind .. " " .. c[5]), 1, c[1] .. " " .. kind .. ": refused with a line naming the kinds")
            t.eq(t.heldFunctions(), held, c[1] .. " " .. kind .. ": no function is kept for it")
        end
    end
end)

t.case("a table field taking an enumeration refuses a number outside it as its call's argument would", function()
    local scene = t.runScene()
    local font = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
    local label = ly.Label:create()
    scene:addChild(label)
    local hAlign = "is no TextHAlignment (0 LEFT, 1 CENTER, 2 RIGHT)"
    local vAlign = "is no TextVAlignment (0 TOP, 1 CENTER, 2 BOTTOM)"
    local glyphs = "is no GlyphCollection (0 DYNAMIC, 1 NEHE, 2 ASCII, 3 CUSTOM)"
    -- { what, call(field value), the field, a valid value, an invalid value, the refusal }
    local cases = {
        { "ly.LabelTTF:createWithFontDefinition", function(v)
            return ly.LabelTTF:createWithFontDefinition("a", { fontName = font, fontSize = 12, fontAlignmentH = v })
        end, "fontAlignmentH", 2, 3, hAlign },
        { "ly.LabelTTF:createWithFontDefinition", function(v)
            return ly.LabelTTF:createWithFontDefinition("a", { fontName = font, fontSize = 12, fontAlignmentV = v })
        end, "fontAlignmentV", 1, -1, vAlign },
        { "ly.Label:setTTFConfig", function(v)
            return label:setTTFConfig({ fontFilePath = font, fontSize = 12, glyphs = v })
        end, "glyphs", 2, 4, glyphs },
        { "ly.Label:createWithTTF", function(v)
            return ly.Label:createWithTTF({ fontFilePath = font, fontSize = 12, glyphs = v }, "a")
        end, "glyphs", 0, 7, glyphs },
    }
    t.messages()
    for _, c in ipairs(cases) do
        t.ok(c[2](c[4]), c[1] .. " " .. c[3] .. ": a declared value is taken")
        t.eq(#t.messages(), 0, c[1] .. " " .. c[3] .. ": without a word")
        t.none(c[1] .. " " .. c[3] .. ": nothing answered", c[2](c[5]))
        t.eq(toldHere(c[1] .. ": " .. c[5] .. " " .. c[6] .. " in the field " .. c[3]), 1,
             c[1] .. " " .. c[3] .. ": refused with a line naming the field and the enumeration")
    end
    t.ok(label:getTTFConfig().glyphs == 2, "the label keeps the configuration it took")
end)

t.case("setTextureAtlas, whose atlas no script can hold, refuses every call with a line saying so", function()
    local scene = t.runScene()
    local path = t.writable .. "/atlas_sheet.png"
    t.ok(t.sheet(path), "sheet written")
    -- The classes that declare it (a tile layer is a sprite batch and inherits it).
    local objects = {
        { "ly.Sprite", ly.Sprite:create(path) },
        { "ly.SpriteBatchNode", ly.SpriteBatchNode:create(path) },
        { "ly.AtlasNode", ly.AtlasNode:create(path, 16, 16, 4) },
        { "ly.ParticleBatchNode", ly.ParticleBatchNode:createWithTexture(ly.Sprite:create(path):getTexture()) },
    }
    t.messages()
    for _, o in ipairs(objects) do
        for _, value in ipairs({ "nil", "a node" }) do
            local arg = value == "a node" and ly.Node:create() or nil
            t.none(o[1] .. " with " .. value .. ": nothing answered", o[2]:setTextureAtlas(arg))
            t.eq(toldHere(":setTextureAtlas takes a ly.TextureAtlas, which no script can hold (no script class " ..
                          "ly.TextureAtlas)"), 1, o[1] .. " with " .. value .. ": refused with a line saying why")
        end
    end
end)

t.case("flag sets take any sum of their flags and open enumerations take the engine's other numbers", function()
    local scene = t.runScene()
    local button = ly.ControlButton:create()
    scene:addChild(button)
    local heard = {}
    button:registerControlEventHandler(function(_, event) heard[#heard + 1] = event end, 1 + 32)
    t.messages()
    button:sendActionsForControlEvents(1 + 32)
    local sent = #heard
    t.ok(sent >= 2, "a sum of two flags reaches both events' handlers")
    t.eq(#t.messages(), 0, "without a word")
    button:sendActionsForControlEvents(1024)
    t.eq(toldHere("1024 is no set of ly.Control.EventType"), 1, "a bit outside the flags is refused")
    t.eq(#heard, sent, "and sends nothing")
    -- The window's key codes are not all members: a letter keeps its own code.
    local key = ly.EventKeyboard:new(65, true)
    t.eq(t.type(key), "ly.EventKeyboard", "a key code the enumeration does not name")
    t.eq(#t.messages(), 0, "without a word")
end)

t.case("the extension scroll view's scroll and zoom handlers hear the view, as the table view's do", function()
    local scene = t.runScene()
    local function view(class)
        local v = class:create({ width = 100, height = 100 }, ly.Node:create())
        if class == ly.ScrollView then v:setDelegate() end
        v:setContentSize({ width = 400, height = 400 })
        scene:addChild(v)
        return v
    end
    local wrong = {}
    for _, class in ipairs({ ly.ScrollView }) do
        for kind, raise in pairs({ [0] = function(v) v:setContentOffset({ x = -10, y = -10 }) end,
                                   [1] = function(v) v:setZoomScale(2) end }) do
            local v = view(class)
            local received
            v:registerScriptHandler(function(...) received = received or { n = select("#", ...), ... } end, kind)
            raise(v)
            if not (received and received.n == 1 and rawequal(received[1], v)) then
                wrong[#wrong + 1] = t.type(v) .. " kind " .. kind .. ": got " ..
                                    (received and t.show(received[1]) or "no call")
            end
            v:removeFromParent()
        end
    end
    t.eq(table.concat(wrong, "\n"), "", "handlers that do not hear their view")
end)

t.case("an enumeration number with a fraction is refused like one outside its values, generated, hand-written, a table field or a registry kind", function()
    local scene = t.runScene()
    local font = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
    local particles = ly.ParticleSystemQuad:createWithTotalParticles(4)
    local layout, bar, scroll, widget = lyui.Layout:create(), lyui.LoadingBar:create(), lyui.ScrollView:create(), lyui.Widget:create()
    local label, layer = ly.Label:create(), ly.Layer:create()
    local tableView = ly.TableView:create({ width = 100, height = 100 })
    local extScroll = ly.ScrollView:create({ width = 100, height = 100 }, ly.Node:create())
    local button = ly.ControlButton:create()
    local keys = ly.EventListenerKeyboard:create()
    local contact = ly.EventListenerPhysicsContact:create()
    for _, n in ipairs({ layer, tableView, extScroll, button, label }) do scene:addChild(n) end
    local function none() end
    local function set(object, setter, getter)
        return function(v) return object[setter](object, v) end, function() return object[getter](object) end
    end
    local hAlign = "is no TextHAlignment (0 LEFT, 1 CENTER, 2 RIGHT)"
    -- { what, call(number), a value it takes, a number it refuses, the refusal, getter or nil }
    local rows = {}
    local function setter(what, object, name, valid, bad, enum)
        local call, get = set(object, "set" .. name, "get" .. name)
        rows[#rows + 1] = { what, call, valid, bad, bad .. " is no " .. enum, get }
    end
    setter("ly.ParticleSystem:setEmitterMode", particles, "EmitterMode", 1, 0.5, "ly.ParticleSystem.Mode")
    setter("ly.ParticleSystem:setPositionType", particles, "PositionType", 2, 1.5, "ly.ParticleSystem.PositionType")
    setter("ly.ParticleSystem:setEmitterMode below zero", particles, "EmitterMode", 0, -0.5, "ly.ParticleSystem.Mode")
    setter("lyui.Layout:setBackGroundColorType", layout, "BackGroundColorType", 2, 0.25, "lyui.Layout.BackGroundColorType")
    setter("lyui.LoadingBar:setDirection", bar, "Direction", 1, 0.5, "lyui.LoadingBar.Direction")
    setter("lyui.ScrollView:setDirection", scroll, "Direction", 2, 1.5, "lyui.ScrollView.Direction")
    setter("ly.TableView:setVerticalFillOrder", tableView, "VerticalFillOrder", 1, 0.5, "ly.TableView.VerticalFillOrder")
    setter("lyui.Widget:setSizeType", widget, "SizeType", 1, 0.5, "lyui.Widget.SizeType")
    setter("ly.Label:setHorizontalAlignment", label, "HorizontalAlignment", 2, 1.5, "TextHAlignment")
    setter("ly.Layer:setTouchMode", layer, "TouchMode", 1, 0.5, "ly.Touch.DispatchMode")
    -- A number past the int the reader gives the native is not taken as that int either.
    setter("ly.ParticleSystem:setPositionType past an int", particles, "PositionType", 1, 4294967297,
           "ly.ParticleSystem.PositionType")
    local function call(what, f, valid, bad, text)
        rows[#rows + 1] = { what, f, valid, bad, what .. ": " .. bad .. " " .. text }
    end
    call("ly.Label:createWithTTF", function(v)
        return ly.Label:createWithTTF("a", font, 12, { width = 40, height = 20 }, v)
    end, 1, 1.5, hAlign)
    call("ly.Label:createWithTTF", function(v)
        return ly.Label:createWithTTF({ fontFilePath = font, fontSize = 12 }, "a", v)
    end, 2, 0.5, hAlign)
    call("ly.ScrollView:registerScriptHandler", function(v) return extScroll:registerScriptHandler(none, v) end, 1, 0.5,
         "is no ly.ScrollView handler kind")
    call("ly.TableView:registerScriptHandler", function(v) return tableView:registerScriptHandler(none, v) end, 7, 6.5,
         "is no ly.TableView handler kind")
    call("ly.EventListenerKeyboard:registerScriptHandler", function(v) return keys:registerScriptHandler(none, v) end,
         38, 38.5, "is no ly.EventListenerKeyboard handler kind")
    call("ly.EventListenerPhysicsContact:registerScriptHandler",
         function(v) return contact:registerScriptHandler(none, v) end, 53, 53.5,
         "is no ly.EventListenerPhysicsContact handler kind")
    call("ly.Control:registerControlEventHandler", function(v) return button:registerControlEventHandler(none, v) end,
         1, 1.5, "is no set of ly.Control.EventType")
    call("ly.LYBProxy:setCallback", function(v) return ly.LYBProxy:setCallback(button, none, v) end, 32, 32.5,
         "is no set of ly.Control.EventType")
    -- The handler registry takes any whole kind of 32 bits (an object's custom kinds among
    -- them) and nothing else: 0.5 was filed under, or removed, the node's own kind 0.
    local registry, kindNode = ScriptHandlerMgr:getInstance(), ly.Node:create()
    scene:addChild(kindNode)
    registry:registerScriptHandler(kindNode, none, 0)
    local wholeKind = "is no ScriptHandlerMgr handler kind (a whole number from -2147483648 to 2147483647)"
    local function register(v) return registry:registerScriptHandler(kindNode, none, v) end
    local function unregister(v) return registry:unregisterScriptHandler(kindNode, v) end
    for _, bad in ipairs({ 0.5, -0.5, 1 / 0, -1 / 0, 2147483648 }) do
        call("ScriptHandlerMgr:registerScriptHandler", register, 10001, bad, wholeKind)
        call("ScriptHandlerMgr:unregisterScriptHandler", unregister, 10001, bad, wholeKind)
    end
    -- A NaN's sign is the C library's to print: the line is found by the rest of it.
    rows[#rows + 1] = { "ScriptHandlerMgr:registerScriptHandler", register, -7, 0 / 0, wholeKind }
    rows[#rows + 1] = { "ScriptHandlerMgr:unregisterScriptHandler", unregister, -7, 0 / 0, wholeKind }
    -- A request's response type is a kind (1 an array buffer) of any whole number.
    local xhr = ly.XMLHttpRequest:new()
    for _, bad in ipairs({ 1.5, -1 / 0 }) do
        rows[#rows + 1] = { "ly.XMLHttpRequest.responseType", function(v) xhr.responseType = v end, 2, bad,
                            "ly.XMLHttpRequest.responseType: " .. bad .. " is no ly.XMLHttpRequest response type " ..
                            "(a whole number from -2147483648 to 2147483647)", function() return xhr.responseType end }
    end
    -- A table field names itself in the refusal.
    call("ly.LabelTTF:createWithFontDefinition", function(v)
        return ly.LabelTTF:createWithFontDefinition("a", { fontName = font, fontSize = 12, fontAlignmentH = v })
    end, 1, 1.5, hAlign .. " in the field fontAlignmentH")
    call("ly.Label:setTTFConfig", function(v)
        return label:setTTFConfig({ fontFilePath = font, fontSize = 12, glyphs = v })
    end, 2, 0.5, "is no GlyphCollection (0 DYNAMIC, 1 NEHE, 2 ASCII, 3 CUSTOM) in the field glyphs")
    t.messages()
    for _, c in ipairs(rows) do
        c[2](c[3])
        t.eq(#t.messages(), 0, c[1] .. ": " .. c[3] .. " is taken without a word")
        local held = t.heldFunctions()
        t.none(c[1] .. " " .. c[4] .. ": nothing answered", c[2](c[4]))
        t.eq(toldHere(c[5]), 1, c[1] .. " " .. c[4] .. ": refused with a line naming the enumeration")
        t.eq(t.heldFunctions(), held, c[1] .. " " .. c[4] .. ": no function is kept for it")
        if c[6] then t.eq(c[6](), c[3], c[1] .. ": the old value is kept") end
    end
end)
