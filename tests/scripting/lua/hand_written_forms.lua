-- Every form the script reference gives a hand-written function of "ly" (the classes of the
-- module and its tables of functions), of a global class or of tolua (its cast) is called here
-- once, as a script would write it: the call must raise no error, tell no engine message (a
-- refusal) and answer what the form says.
-- A form the reference lists without a call here, or a call for a form it does not list,
-- fails too, so that the reference and the bindings cannot drift apart.
local t = ...

local TTF = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"

-- Classes whose calls start threads have their forms called by a threaded script instead.
local ELSEWHERE = {
    ["ly.WebSocket"] = "network.lua, its two forms cases (a socket starts its connection thread)",
}

-- The hand-written functions of ly's classes, of the global classes, of ly's tables and tolua's.
local function documentedForms()
    return t.documentedForms(function(section, owner)
        return not ELSEWHERE[owner] and (section == "Module `ly`" or section == "Global classes" or
            (section == "Tables of functions" and (owner:match("^ly%.") ~= nil or owner == "tolua")))
    end)
end

local function fn() end
local function points() return { { x = 0, y = 0 }, { x = 40, y = 0 }, { x = 40, y = 40 }, { x = 0, y = 30 } } end
local RED = { r = 1, g = 0, b = 0, a = 1 }
-- A picture of the case's own (made by fixtures()).
local PNG = lytest_writable .. "/forms.png"
-- GL numbers the calls pass.
local GL_FLOAT, GL_ONE, GL_ONE_MINUS_SRC_ALPHA = 0x1406, 1, 0x0303
local GL_LINEAR, GL_CLAMP_TO_EDGE = 0x2601, 0x812F

local MATERIAL = { density = 1, restitution = 0.5, friction = 0.5 }

-- A builder file of the case's own, as the builder tests write one.
local function plain()
    return lytest_lybi("forms", [==[{"sequences": [{"name": "a", "id": 0, "duration": 1, "chained": -1}],
      "root": {"class": "LYLayer", "props": [[1, "contentSize", [200, 100, 0]]],
        "children": [{"class": "LYSprite", "props": [[6, "tag", 3]]}]}}]==])
end

-- The objects the calls are made on, made once per case.
local function fixtures()
    t.sheet(PNG)
    local f = {}
    f.scene = t.runScene()
    local function held(node) f.scene:addChild(node) return node end
    f.node = held(ly.Node:create())
    f.layer = held(ly.Layer:create())
    f.sprite = held(ly.Sprite:create())
    f.menu = held(ly.Menu:create())
    f.item = ly.MenuItemFont:create("item")
    f.menu:addChild(f.item)
    f.draw = held(ly.DrawNode:create())
    f.action = function() return ly.MoveBy:create(1, { x = 1, y = 0 }) end
    f.program = ly.GLProgramCache:getInstance():getGLProgram("ShaderPositionTextureColor")
    return f
end

-- One call per documented form, keyed as the reference writes it.
local calls = {
    ["ly.Node.registerScriptHandler (function) → nothing"] = function(f) return f.node:registerScriptHandler(fn) end,
    ["ly.Node.unregisterScriptHandler () → nothing"] = function(f) return f.node:unregisterScriptHandler() end,
    ["ly.Node.scheduleUpdateWithPriorityLua (function, int) → nothing"] = function(f)
        return f.node:scheduleUpdateWithPriorityLua(fn, 0)
    end,
    ["ly.Node.unscheduleUpdate () → nothing"] = function(f) return f.node:unscheduleUpdate() end,
    ["ly.Node.getPosition () → number, number"] = function(f) return f.node:getPosition() end,
    ["ly.Node.setAnchorPoint (number, number) → nothing"] = function(f) return f.node:setAnchorPoint(0, 1) end,
    ["ly.Node.setAnchorPoint (Vec2) → nothing"] = function(f) return f.node:setAnchorPoint({ x = 0, y = 1 }) end,
    ["ly.Node.setContentSize (number, number) → nothing"] = function(f) return f.node:setContentSize(4, 5) end,
    ["ly.Node.setContentSize (Size) → nothing"] = function(f)
        return f.node:setContentSize({ width = 4, height = 5 })
    end,
    ["ly.Node.enumerateChildren (string, function) → nothing"] = function(f)
        return f.scene:enumerateChildren("//none", fn)
    end,
    ["ly.Node.setParent (ly.Node (its parent)) → nothing"] = function(f)
        return f.node:setParent(f.node:getParent())
    end,
    ["ly.MenuItem.registerScriptTapHandler (function) → nothing"] = function(f)
        return f.item:registerScriptTapHandler(fn)
    end,
    ["ly.MenuItem.unregisterScriptTapHandler () → nothing"] = function(f) return f.item:unregisterScriptTapHandler() end,
    ["ly.Scheduler.scheduleScriptFunc (function, number, bool) → int"] = function()
        local scheduler = ly.Director:getInstance():getScheduler()
        local id = scheduler:scheduleScriptFunc(fn, 1, false)
        scheduler:unscheduleScriptEntry(id)
        return id
    end,
    ["ly.Scheduler.unscheduleScriptEntry (int) → nothing"] = function()
        return ly.Director:getInstance():getScheduler():unscheduleScriptEntry(0)
    end,
    ["ly.DrawNode.drawPolygon (table of Vec2, int, Color4F, number, Color4F) → nothing"] = function(f)
        return f.draw:drawPolygon(points(), 4, RED, 1, RED)
    end,
    ["ly.FileUtils.getStringFromFile (string) → string"] = function()
        lytest_writeFile(lytest_writable .. "/forms.txt", "text")
        return ly.FileUtils:getInstance():getStringFromFile(lytest_writable .. "/forms.txt")
    end,
    ["ly.UserDefault.getInstance () → ly.UserDefault"] = function() return ly.UserDefault:getInstance() end,
    ["ly.Texture2D.convertDataToFormat () → nothing"] = function() return ly.Texture2D:convertDataToFormat() end,
    ["ly.utils.captureScreen (function (or nil, to call none), string) → nothing"] = function()
        return ly.utils:captureScreen(fn, lytest_writable .. "/forms-capture.png")
    end,
    ["ly.utils.findChildren (ly.Node, string) → table of ly.Node"] = function(f)
        return ly.utils:findChildren(f.scene, "none")
    end,
    ["tolua.cast (ly.Ref, string) → ly.Ref or nil"] = function(f) return tolua.cast(f.sprite, "ly.Node") end,
    ["ly.Ref.retain () → nothing"] = function()
        local node = ly.Node:create()
        return (function(...)
            node:release()
            return ...
        end)(node:retain())
    end,
    ["ly.Ref.release () → nothing"] = function()
        local node = ly.Node:create()
        node:retain()
        return node:release()
    end,

    ["ly.Sequence.create (ly.FiniteTimeAction, ...) → ly.Sequence"] = function(f)
        return ly.Sequence:create(f.action(), f.action())
    end,
    ["ly.Sequence.create (table of ly.FiniteTimeAction) → ly.Sequence"] = function(f)
        return ly.Sequence:create({ f.action(), f.action() })
    end,
    ["ly.Sequence.createWithTwoActions (ly.FiniteTimeAction, ly.FiniteTimeAction) → ly.Sequence"] = function(f)
        return ly.Sequence:createWithTwoActions(f.action(), f.action())
    end,
    ["ly.Spawn.create (ly.FiniteTimeAction, ...) → ly.Spawn"] = function(f)
        return ly.Spawn:create(f.action(), f.action())
    end,
    ["ly.Spawn.create (table of ly.FiniteTimeAction) → ly.Spawn"] = function(f)
        return ly.Spawn:create({ f.action(), f.action() })
    end,
    ["ly.CallFunc.create (function) → ly.CallFunc"] = function() return ly.CallFunc:create(fn) end,
    ["ly.CallFunc.create (function, table) → ly.CallFunc"] = function() return ly.CallFunc:create(fn, { 1 }) end,
    ["ly.CardinalSplineBy.create (number, table of Vec2, number) → ly.CardinalSplineBy"] = function()
        return ly.CardinalSplineBy:create(1, points(), 0.5)
    end,
    ["ly.CardinalSplineTo.create (number, table of Vec2, number) → ly.CardinalSplineTo"] = function()
        return ly.CardinalSplineTo:create(1, points(), 0.5)
    end,
    ["ly.CatmullRomBy.create (number, table of Vec2) → ly.CatmullRomBy"] = function()
        return ly.CatmullRomBy:create(1, points())
    end,
    ["ly.CatmullRomTo.create (number, table of Vec2) → ly.CatmullRomTo"] = function()
        return ly.CatmullRomTo:create(1, points())
    end,
    ["ly.BezierBy.create (number, table of Vec2) → ly.BezierBy"] = function()
        return ly.BezierBy:create(1, points())
    end,
    ["ly.BezierTo.create (number, table of Vec2) → ly.BezierTo"] = function()
        return ly.BezierTo:create(1, points())
    end,
    ["ly.LayerMultiplex.create (ly.Layer, ...) → ly.LayerMultiplex"] = function()
        return ly.LayerMultiplex:create(ly.Layer:create(), ly.Layer:create())
    end,
    ["ly.LayerMultiplex.createWithArray (LYArray of ly.Layer) → ly.LayerMultiplex"] = function()
        local layers = LYArray:create()
        layers:addObject(ly.Layer:create())
        return ly.LayerMultiplex:createWithArray(layers)
    end,
    ["ly.GridAction.reverse () → ly.ActionInterval"] = function()
        return ly.Waves3D:create(1, { width = 2, height = 2 }, 1, 1):reverse()
    end,
    ["ly.ActionCamera.reverse () → ly.ActionInterval"] = function()
        return ly.OrbitCamera:create(1, 1, 0, 0, 90, 0, 0):reverse()
    end,
    ["ly.OrbitCamera.sphericalRadius (number, number, number) → number, number, number"] = function()
        return ly.OrbitCamera:create(1, 1, 0, 0, 90, 0, 0):sphericalRadius(0, 0, 0)
    end,
    ["ly.Application.isIOS64bit () → bool"] = function()
        lytest_application()
        return ly.Application:getInstance():isIOS64bit()
    end,

    ["ly.Menu.create () → ly.Menu"] = function() return ly.Menu:create() end,
    ["ly.Menu.create (ly.MenuItem, ...) → ly.Menu"] = function()
        return ly.Menu:create(ly.MenuItemFont:create("a"), ly.MenuItemFont:create("b"))
    end,
    ["ly.Menu.createWithArray (LYArray of ly.MenuItem) → ly.Menu"] = function()
        local items = LYArray:create()
        items:addObject(ly.MenuItemFont:create("a"))
        return ly.Menu:createWithArray(items)
    end,
    ["ly.Menu.alignItemsInColumns (int, ...) → nothing"] = function(f) return f.menu:alignItemsInColumns(1) end,
    ["ly.Menu.alignItemsInRows (int, ...) → nothing"] = function(f) return f.menu:alignItemsInRows(1) end,
    ["ly.Menu.alignItemsInColumnsWithArray (LYArray of numbers) → nothing"] = function(f)
        local counts = LYArray:create()
        counts:addObject(LYString:create("1"))
        return f.menu:alignItemsInColumnsWithArray(counts)
    end,
    ["ly.Menu.alignItemsInRowsWithArray (LYArray of numbers) → nothing"] = function(f)
        local counts = LYArray:create()
        counts:addObject(LYString:create("1"))
        return f.menu:alignItemsInRowsWithArray(counts)
    end,
    ["ly.MenuItemFont.create (string) → ly.MenuItemFont"] = function() return ly.MenuItemFont:create("a") end,
    ["ly.MenuItemImage.create () → ly.MenuItemImage"] = function() return ly.MenuItemImage:create() end,
    ["ly.MenuItemImage.create (string, string) → ly.MenuItemImage"] = function()
        return ly.MenuItemImage:create(PNG, PNG)
    end,
    ["ly.MenuItemImage.create (string, string, string) → ly.MenuItemImage"] = function()
        return ly.MenuItemImage:create(PNG, PNG, PNG)
    end,
    ["ly.MenuItemLabel.create (ly.Node) → ly.MenuItemLabel"] = function()
        return ly.MenuItemLabel:create(ly.Label:create())
    end,
    ["ly.MenuItemSprite.create (ly.Node, ly.Node) → ly.MenuItemSprite"] = function()
        return ly.MenuItemSprite:create(ly.Sprite:create(), ly.Sprite:create())
    end,
    ["ly.MenuItemSprite.create (ly.Node, ly.Node, ly.Node) → ly.MenuItemSprite"] = function()
        return ly.MenuItemSprite:create(ly.Sprite:create(), ly.Sprite:create(), ly.Sprite:create())
    end,
    ["ly.MenuItemToggle.create (ly.MenuItem, ...) → ly.MenuItemToggle"] = function()
        return ly.MenuItemToggle:create(ly.MenuItemFont:create("on"), ly.MenuItemFont:create("off"))
    end,
    ["ly.MenuItemToggle.setSelectedIndex (int) → nothing"] = function()
        return ly.MenuItemToggle:create(ly.MenuItemFont:create("on"), ly.MenuItemFont:create("off")):setSelectedIndex(1)
    end,

    ["ly.Label.createWithTTF (string, string, number) → ly.Label"] = function()
        return ly.Label:createWithTTF("a", TTF, 12)
    end,
    ["ly.Label.createWithTTF (string, string, number, Size) → ly.Label"] = function()
        return ly.Label:createWithTTF("a", TTF, 12, { width = 40, height = 20 })
    end,
    ["ly.Label.createWithTTF (string, string, number, Size, int (TextHAlignment)) → ly.Label"] = function()
        return ly.Label:createWithTTF("a", TTF, 12, { width = 40, height = 20 }, 1)
    end,
    ["ly.Label.createWithTTF (string, string, number, Size, int (TextHAlignment), int (TextVAlignment)) → ly.Label"] = function()
        return ly.Label:createWithTTF("a", TTF, 12, { width = 40, height = 20 }, 1, 1)
    end,
    ["ly.Label.createWithTTF (TTFConfig, string) → ly.Label"] = function()
        return ly.Label:createWithTTF({ fontFilePath = TTF, fontSize = 12 }, "a")
    end,
    ["ly.Label.createWithTTF (TTFConfig, string, int (TextHAlignment)) → ly.Label"] = function()
        return ly.Label:createWithTTF({ fontFilePath = TTF, fontSize = 12 }, "a", 1)
    end,
    ["ly.Label.createWithTTF (TTFConfig, string, int (TextHAlignment), int) → ly.Label"] = function()
        return ly.Label:createWithTTF({ fontFilePath = TTF, fontSize = 12 }, "a", 1, 100)
    end,

    ["ly.Layer.registerScriptTouchHandler (function) → nothing"] = function(f)
        return f.layer:registerScriptTouchHandler(fn)
    end,
    ["ly.Layer.registerScriptTouchHandler (function, bool) → nothing"] = function(f)
        return f.layer:registerScriptTouchHandler(fn, true)
    end,
    ["ly.Layer.registerScriptTouchHandler (function, bool, int) → nothing"] = function(f)
        return f.layer:registerScriptTouchHandler(fn, false, 0)
    end,
    ["ly.Layer.registerScriptTouchHandler (function, bool, int, bool) → nothing"] = function(f)
        return f.layer:registerScriptTouchHandler(fn, false, 0, true)
    end,
    ["ly.Layer.unregisterScriptTouchHandler () → nothing"] = function(f) return f.layer:unregisterScriptTouchHandler() end,
    ["ly.Layer.registerScriptKeypadHandler (function) → nothing"] = function(f)
        return f.layer:registerScriptKeypadHandler(fn)
    end,
    ["ly.Layer.unregisterScriptKeypadHandler () → nothing"] = function(f)
        return f.layer:unregisterScriptKeypadHandler()
    end,
    ["ly.Layer.registerScriptAccelerateHandler (function) → nothing"] = function(f)
        return f.layer:registerScriptAccelerateHandler(fn)
    end,
    ["ly.Layer.unregisterScriptAccelerateHandler () → nothing"] = function(f)
        return f.layer:unregisterScriptAccelerateHandler()
    end,
    ["ly.Layer.setTouchEnabled (bool) → nothing"] = function(f) return f.layer:setTouchEnabled(true) end,
    ["ly.Layer.isTouchEnabled () → bool or nil"] = function(f) return f.layer:isTouchEnabled() end,
    ["ly.Layer.setTouchMode (int (ly.Touch.DispatchMode)) → nothing"] = function(f) return f.layer:setTouchMode(1) end,
    ["ly.Layer.getTouchMode () → int or nil"] = function(f) return f.layer:getTouchMode() end,
    ["ly.Layer.setSwallowsTouches (bool) → nothing"] = function(f) return f.layer:setSwallowsTouches(true) end,
    ["ly.Layer.isSwallowsTouches () → bool or nil"] = function(f) return f.layer:isSwallowsTouches() end,
    ["ly.Layer.setKeyboardEnabled (bool) → nothing"] = function(f) return f.layer:setKeyboardEnabled(true) end,
    ["ly.Layer.isKeyboardEnabled () → bool or nil"] = function(f) return f.layer:isKeyboardEnabled() end,
    ["ly.Layer.setAccelerometerEnabled (bool) → nothing"] = function(f)
        return f.layer:setAccelerometerEnabled(false)
    end,
    ["ly.Layer.isAccelerometerEnabled () → bool or nil"] = function(f) return f.layer:isAccelerometerEnabled() end,
    ["ly.Layer.setAccelerometerInterval (number) → nothing"] = function()
        return ly.Layer:setAccelerometerInterval(0.1)
    end,

    ["ly.EventListenerKeyboard.create () → ly.EventListenerKeyboard"] = function()
        return ly.EventListenerKeyboard:create()
    end,
    ["ly.EventListenerKeyboard.registerScriptHandler (function, int) → nothing"] = function()
        return ly.EventListenerKeyboard:create():registerScriptHandler(fn, 38)
    end,
    ["ly.EventListenerKeyboard.clone () → ly.EventListenerKeyboard"] = function()
        return ly.EventListenerKeyboard:create():clone()
    end,
    ["ly.EventListenerTouchOneByOne.create () → ly.EventListenerTouchOneByOne"] = function()
        return ly.EventListenerTouchOneByOne:create()
    end,
    ["ly.EventListenerTouchOneByOne.registerScriptHandler (function, int) → nothing"] = function()
        return ly.EventListenerTouchOneByOne:create():registerScriptHandler(fn, 40)
    end,
    ["ly.EventListenerTouchOneByOne.clone () → ly.EventListenerTouchOneByOne"] = function()
        return ly.EventListenerTouchOneByOne:create():clone()
    end,
    ["ly.EventListenerTouchAllAtOnce.create () → ly.EventListenerTouchAllAtOnce"] = function()
        return ly.EventListenerTouchAllAtOnce:create()
    end,
    ["ly.EventListenerTouchAllAtOnce.registerScriptHandler (function, int) → nothing"] = function()
        return ly.EventListenerTouchAllAtOnce:create():registerScriptHandler(fn, 44)
    end,
    ["ly.EventListenerTouchAllAtOnce.clone () → ly.EventListenerTouchAllAtOnce"] = function()
        return ly.EventListenerTouchAllAtOnce:create():clone()
    end,
    ["ly.EventListenerMouse.create (any) → ly.EventListenerMouse"] = function()
        return ly.EventListenerMouse:create(0)
    end,
    ["ly.EventListenerMouse.registerScriptHandler (function, int) → nothing"] = function()
        return ly.EventListenerMouse:create(0):registerScriptHandler(fn, 48)
    end,
    ["ly.EventListenerMouse.clone () → ly.EventListenerMouse"] = function()
        return ly.EventListenerMouse:create(0):clone()
    end,
    ["ly.EventListenerCustom.create (string, function) → ly.EventListenerCustom"] = function()
        return ly.EventListenerCustom:create("forms", fn)
    end,
    ["ly.EventListenerAcceleration.create (function) → ly.EventListenerAcceleration"] = function()
        return ly.EventListenerAcceleration:create(fn)
    end,
    ["ly.EventListenerFocus.create () → ly.EventListenerFocus"] = function() return ly.EventListenerFocus:create() end,
    ["ly.EventListenerFocus.registerScriptHandler (function) → nothing"] = function()
        return ly.EventListenerFocus:create():registerScriptHandler(fn)
    end,
    ["ly.EventListenerFocus.clone () → ly.EventListenerFocus"] = function()
        return ly.EventListenerFocus:create():clone()
    end,

    ["ly.GLProgram.create (string, string) → ly.GLProgram"] = function()
        local vsh, fsh = lytest_writable .. "/forms.vsh", lytest_writable .. "/forms.fsh"
        lytest_writeFile(vsh, "attribute vec4 a_position; void main() { gl_Position = LY_MVPMatrix * a_position; }\n")
        lytest_writeFile(fsh, "void main() { gl_FragColor = vec4(1.0); }\n")
        return ly.GLProgram:create(vsh, fsh)
    end,
    ["ly.GLProgram.getProgram () → int"] = function(f) return f.program:getProgram() end,
    ["ly.GLProgram.getUniform (string) → table or nil"] = function(f) return f.program:getUniform("LY_MVPMatrix") end,
    ["ly.GLProgram.getVertexAttrib (string) → table or nil"] = function(f)
        return f.program:getVertexAttrib("a_position")
    end,
    ["ly.GLProgram.setUniformLocationF32 (int, number) → nothing"] = function(f)
        return f.program:setUniformLocationF32(-1, 1)
    end,
    ["ly.GLProgram.setUniformLocationF32 (int, number, number) → nothing"] = function(f)
        return f.program:setUniformLocationF32(-1, 1, 2)
    end,
    ["ly.GLProgram.setUniformLocationF32 (int, number, number, number) → nothing"] = function(f)
        return f.program:setUniformLocationF32(-1, 1, 2, 3)
    end,
    ["ly.GLProgram.setUniformLocationWith2iv (int, number list, int) → nothing"] = function(f)
        return f.program:setUniformLocationWith2iv(-1, { 1, 2 }, 1)
    end,
    ["ly.GLProgram.setUniformLocationWith3iv (int, number list, int) → nothing"] = function(f)
        return f.program:setUniformLocationWith3iv(-1, { 1, 2, 3 }, 1)
    end,
    ["ly.GLProgram.setUniformLocationWith4iv (int, number list, int) → nothing"] = function(f)
        return f.program:setUniformLocationWith4iv(-1, { 1, 2, 3, 4 }, 1)
    end,
    ["ly.GLProgram.setUniformLocationWithMatrix2fv (int, number list, int) → nothing"] = function(f)
        return f.program:setUniformLocationWithMatrix2fv(-1, { 1, 0, 0, 1 }, 1)
    end,
    ["ly.GLProgram.setUniformLocationWithMatrix3fv (int, number list, int) → nothing"] = function(f)
        return f.program:setUniformLocationWithMatrix3fv(-1, { 1, 0, 0, 0, 1, 0, 0, 0, 1 }, 1)
    end,
    ["ly.GLProgram.setUniformLocationWithMatrix4fv (int, number list, int) → nothing"] = function(f)
        return f.program:setUniformLocationWithMatrix4fv(-1, { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }, 1)
    end,
    ["ly.GLProgramState.setVertexAttribPointer (string, int, int, bool, int, int) → nothing"] = function(f)
        return ly.GLProgramState:create(f.program):setVertexAttribPointer("a_position", 2, GL_FLOAT, false, 0, 0)
    end,
    ["ly.GLProgramState.setVertexAttribPointer (string, int, int, bool, int, number list, int) → nothing"] = function(f)
        return ly.GLProgramState:create(f.program):setVertexAttribPointer("a_position", 2, GL_FLOAT, false, 0,
                                                                          { 0, 0, 1, 1 }, 4)
    end,
    ["ly.GLNode.create () → ly.GLNode"] = function() return ly.GLNode:create() end,
    ["ly.GLNode.setShaderProgram (ly.GLProgram) → nothing"] = function(f)
        return ly.GLNode:create():setShaderProgram(f.program)
    end,
    ["ly.GLNode.registerScriptDrawHandler (function) → nothing"] = function()
        return ly.GLNode:create():registerScriptDrawHandler(fn)
    end,
    ["ly.GLNode.unregisterScriptDrawHandler () → nothing"] = function()
        return ly.GLNode:create():unregisterScriptDrawHandler()
    end,
    ["ly.Texture2D.setTexParameters (int, int, int, int) → nothing"] = function(f)
        return f.sprite:getTexture():setTexParameters(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE)
    end,
    ["ly.Mesh.getMeshVertexAttribute (int) → table or nil"] = function()
        return ly.Sprite3D:create(t.writeModel()):getMesh():getMeshVertexAttribute(0)
    end,
    ["ly.TMXLayer.getTileGIDAt (Vec2) → int, int"] = function()
        return ly.TMXTiledMap:create(t.writeMap("forms.tmx")):getLayer("ground"):getTileGIDAt({ x = 1, y = 0 })
    end,
    ["ly.TMXLayer.getTileGIDAt (Vec2, int) → int, int"] = function()
        return ly.TMXTiledMap:create(t.writeMap("forms.tmx")):getLayer("ground"):getTileGIDAt({ x = 1, y = 0 }, 0)
    end,
    ["ly.TMXLayer.setTiles (int list) → nothing"] = function()
        return ly.TMXTiledMap:create(t.writeMap("forms.tmx")):getLayer("ground"):setTiles({ 1, 2, 1, 2, 1, 2 })
    end,
    ["ly.TMXTiledMap.getPropertiesForGID (int) → Value"] = function()
        return ly.TMXTiledMap:create(t.writeMap("forms.tmx")):getPropertiesForGID(2)
    end,
    ["ly.TextureCache.addImageAsync (string, function) → nothing"] = function()
        return ly.Director:getInstance():getTextureCache():addImageAsync(PNG, fn)
    end,
    ["ly.Console.addCommand (ValueMap, function) → nothing"] = function()
        return ly.Director:getInstance():getConsole():addCommand({ name = "forms", help = "a form" }, fn)
    end,
    ["ly.Console.send (int, string) → nothing"] = function()
        return ly.Director:getInstance():getConsole():send(-1, "nobody")
    end,
    ["ly.Console.wait (int) → nothing"] = function() return ly.Director:getInstance():getConsole():wait(0) end,
    ["ly.EditBox.registerScriptEditBoxHandler (function) → nothing"] = function()
        return ly.EditBox:create({ width = 40, height = 20 }, ly.Scale9Sprite:create(PNG)):registerScriptEditBoxHandler(fn)
    end,
    ["ly.EditBox.unregisterScriptEditBoxHandler () → nothing"] = function()
        return ly.EditBox:create({ width = 40, height = 20 }, ly.Scale9Sprite:create(PNG)):unregisterScriptEditBoxHandler()
    end,
    ["ly.Control.registerControlEventHandler (function, int (ly.Control.EventType)) → nothing"] = function()
        return ly.ControlSwitch:create(ly.Sprite:create(PNG), ly.Sprite:create(PNG), ly.Sprite:create(PNG),
                                       ly.Sprite:create(PNG)):registerControlEventHandler(fn, 1)
    end,
    ["ly.Control.unregisterControlEventHandler (int (ly.Control.EventType)) → nothing"] = function()
        return ly.ControlSwitch:create(ly.Sprite:create(PNG), ly.Sprite:create(PNG), ly.Sprite:create(PNG),
                                       ly.Sprite:create(PNG)):unregisterControlEventHandler(1)
    end,
    ["ly.AssetsManager.setDelegate (function, int) → nothing"] = function()
        return ly.AssetsManager:create("a", "b", lytest_writable .. "/updates", fn, fn, fn):setDelegate(fn, 0)
    end,
    ["ly.TableView.create (Size) → ly.TableView"] = function()
        return ly.TableView:create({ width = 40, height = 40 })
    end,
    ["ly.TableView.create (Size, ly.Node) → ly.TableView"] = function()
        return ly.TableView:create({ width = 40, height = 40 }, ly.Node:create())
    end,
    ["ly.TableView.registerScriptHandler (function, int) → nothing"] = function()
        return ly.TableView:create({ width = 40, height = 40 }):registerScriptHandler(fn, 0)
    end,
    ["ly.TableView.unregisterScriptHandler (int) → nothing"] = function()
        return ly.TableView:create({ width = 40, height = 40 }):unregisterScriptHandler(0)
    end,
    ["ly.TableView.setDataSource () → nothing"] = function()
        return ly.TableView:create({ width = 40, height = 40 }):setDataSource()
    end,
    ["ly.TableView.setDelegate () → nothing"] = function()
        return ly.TableView:create({ width = 40, height = 40 }):setDelegate()
    end,
    ["ly.ScrollView.registerScriptHandler (function, int) → nothing"] = function()
        return ly.ScrollView:create():registerScriptHandler(fn, 0)
    end,
    ["ly.ScrollView.unregisterScriptHandler (int) → nothing"] = function()
        return ly.ScrollView:create():unregisterScriptHandler(0)
    end,
    ["ly.ScrollView.setDelegate () → nothing"] = function() return ly.ScrollView:create():setDelegate() end,
    -- The node's own handler, which a view takes from ly.Node.
    ["ly.ScrollView.registerScriptHandler (function) → nothing"] = function()
        return ly.ScrollView:create():registerScriptHandler(fn)
    end,
    ["ly.ScrollView.unregisterScriptHandler () → nothing"] = function()
        return ly.ScrollView:create():unregisterScriptHandler()
    end,
    ["ly.TableView.registerScriptHandler (function) → nothing"] = function()
        return ly.TableView:create({ width = 40, height = 40 }):registerScriptHandler(fn)
    end,
    ["ly.TableView.unregisterScriptHandler () → nothing"] = function()
        return ly.TableView:create({ width = 40, height = 40 }):unregisterScriptHandler()
    end,
    ["ly.LYBProxy.create () → ly.LYBProxy"] = function() return ly.LYBProxy:create() end,
    ["ly.LYBProxy.createLYBReader () → ly.LYBReader"] = function() return ly.LYBProxy:createLYBReader() end,
    ["ly.LYBProxy.getNodeTypeName (ly.Ref) → string or nil"] = function()
        return ly.LYBProxy:getNodeTypeName(ly.Sprite:create())
    end,
    ["ly.LYBProxy.setCallback (ly.Node, function) → nothing"] = function()
        return ly.LYBProxy:setCallback(ly.MenuItemFont:create("a"), fn)
    end,
    ["ly.LYBProxy.setCallback (ly.Node, function, int (ly.Control.EventType)) → nothing"] = function()
        return ly.LYBProxy:setCallback(ly.MenuItemFont:create("a"), fn, 1)
    end,
    ["ly.LYBProxy.readLYBFromFile (string, ly.LYBReader) → ly.Node"] = function()
        return ly.LYBProxy:create():readLYBFromFile(plain(), ly.LYBProxy:createLYBReader())
    end,
    ["ly.LYBProxy.readLYBFromFile (string, ly.LYBReader, bool) → ly.Node"] = function()
        return ly.LYBProxy:create():readLYBFromFile(plain(), ly.LYBProxy:createLYBReader(), false)
    end,
    ["ly.LYBReader.load (string) → ly.Node"] = function() return ly.LYBReader:new():load(plain()) end,
    ["ly.LYBReader.load (string, ly.Ref) → ly.Node"] = function()
        return ly.LYBReader:new():load(plain(), ly.Node:create())
    end,
    ["ly.LYBReader.load (string, ly.Ref, Size) → ly.Node"] = function()
        return ly.LYBReader:new():load(plain(), ly.Node:create(), { width = 200, height = 100 })
    end,
    ["ly.LYBAnimationManager.setCallFuncForLuaCallbackNamed (ly.CallFunc, string) → nothing"] = function()
        return ly.LYBAnimationManager:new():setCallFuncForLuaCallbackNamed(ly.CallFunc:create(fn), "0:forms")
    end,
    ["ly.XMLHttpRequest.send () → nothing"] = function() return ly.XMLHttpRequest:new():send() end,
    ["ly.XMLHttpRequest.send (string) → nothing"] = function() return ly.XMLHttpRequest:new():send("body") end,
    ["ly.XMLHttpRequest.new () → ly.XMLHttpRequest"] = function() return ly.XMLHttpRequest:new() end,
    ["ly.XMLHttpRequest.abort () → nothing"] = function() return ly.XMLHttpRequest:new():abort() end,
    ["ly.XMLHttpRequest.open (string, string) → nothing"] = function()
        return ly.XMLHttpRequest:new():open("GET", "http://127.0.0.1:1/")
    end,
    ["ly.XMLHttpRequest.open (string, string, bool) → nothing"] = function()
        return ly.XMLHttpRequest:new():open("GET", "http://127.0.0.1:1/", true)
    end,
    ["ly.XMLHttpRequest.setRequestHeader (string, string) → nothing"] = function()
        local request = ly.XMLHttpRequest:new()
        request:open("GET", "http://127.0.0.1:1/")
        return request:setRequestHeader("X-Form", "1")
    end,
    ["ly.XMLHttpRequest.getAllResponseHeaders () → string"] = function()
        return ly.XMLHttpRequest:new():getAllResponseHeaders()
    end,
    ["ly.XMLHttpRequest.getResponseHeader (string) → string or nil"] = function()
        return ly.XMLHttpRequest:new():getResponseHeader("X-Form")
    end,
    ["ly.XMLHttpRequest.registerScriptHandler (function) → nothing"] = function()
        return ly.XMLHttpRequest:new():registerScriptHandler(fn)
    end,
    ["ly.XMLHttpRequest.unregisterScriptHandler () → nothing"] = function()
        return ly.XMLHttpRequest:new():unregisterScriptHandler()
    end,
    ["ly.SpriteBatchNode.getDescendants () → table of ly.Sprite"] = function()
        return ly.SpriteBatchNode:create(PNG):getDescendants()
    end,
}

-- The blend functions of the eight classes that have one.
for owner, make in pairs({
    DrawNode = function() return ly.DrawNode:create() end,
    Sprite = function() return ly.Sprite:create() end,
    LayerColor = function() return ly.LayerColor:create({ r = 0, g = 0, b = 0, a = 255 }) end,
    ParticleSystem = function() return ly.ParticleSystemQuad:createWithTotalParticles(4) end,
    SpriteBatchNode = function() return ly.SpriteBatchNode:create(PNG) end,
    MotionStreak = function() return ly.MotionStreak:create(1, 1, 4, { r = 255, g = 255, b = 255 }, PNG) end,
    AtlasNode = function() return ly.LabelAtlas:_create() end,
    ParticleBatchNode = function() return ly.ParticleBatchNode:create(PNG) end,
}) do
    calls["ly." .. owner .. ".setBlendFunc (int, int) → nothing"] = function()
        return make():setBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA)
    end
end

-- ly.DrawPrimitives is called with a dot, inside a draw (outside one it draws into nothing).
local P = { x = 10, y = 10 }
local Q = { x = 30, y = 30 }
for form, call in pairs({
    ["drawPoint (Vec2) → nothing"] = function(d) return d.drawPoint(P) end,
    ["drawPoints (table of Vec2, int) → nothing"] = function(d) return d.drawPoints(points(), 4) end,
    ["drawLine (Vec2, Vec2) → nothing"] = function(d) return d.drawLine(P, Q) end,
    ["drawRect (Vec2, Vec2) → nothing"] = function(d) return d.drawRect(P, Q) end,
    ["drawSolidRect (Vec2, Vec2, Color4F) → nothing"] = function(d) return d.drawSolidRect(P, Q, RED) end,
    ["drawPoly (table of Vec2, int, bool) → nothing"] = function(d) return d.drawPoly(points(), 4, true) end,
    ["drawSolidPoly (table of Vec2, int, Color4F) → nothing"] = function(d) return d.drawSolidPoly(points(), 4, RED) end,
    ["drawCircle (Vec2, number, number, int, bool) → nothing"] = function(d) return d.drawCircle(P, 5, 0, 8, true) end,
    ["drawCircle (Vec2, number, number, int, bool, number) → nothing"] = function(d)
        return d.drawCircle(P, 5, 0, 8, true, 2)
    end,
    ["drawCircle (Vec2, number, number, int, bool, number, number) → nothing"] = function(d)
        return d.drawCircle(P, 5, 0, 8, true, 2, 1)
    end,
    ["drawSolidCircle (Vec2, number, number, int) → nothing"] = function(d) return d.drawSolidCircle(P, 5, 0, 8) end,
    ["drawSolidCircle (Vec2, number, number, int, number) → nothing"] = function(d)
        return d.drawSolidCircle(P, 5, 0, 8, 2)
    end,
    ["drawSolidCircle (Vec2, number, number, int, number, number) → nothing"] = function(d)
        return d.drawSolidCircle(P, 5, 0, 8, 2, 1)
    end,
    ["drawQuadBezier (Vec2, Vec2, Vec2, int) → nothing"] = function(d) return d.drawQuadBezier(P, Q, P, 8) end,
    ["drawCubicBezier (Vec2, Vec2, Vec2, Vec2, int) → nothing"] = function(d)
        return d.drawCubicBezier(P, Q, Q, P, 8)
    end,
    ["drawCatmullRom (table of Vec2, int) → nothing"] = function(d) return d.drawCatmullRom(points(), 8) end,
    ["drawCardinalSpline (table of Vec2, number, int) → nothing"] = function(d)
        return d.drawCardinalSpline(points(), 0.5, 8)
    end,
    ["drawColor4B (byte, byte, byte, byte) → nothing"] = function(d) return d.drawColor4B(255, 0, 0, 255) end,
    ["drawColor4F (number, number, number, number) → nothing"] = function(d) return d.drawColor4F(1, 0, 0, 1) end,
    ["setPointSize (number) → nothing"] = function(d) return d.setPointSize(2) end,
}) do
    calls["ly.DrawPrimitives." .. form] = function() return call(ly.DrawPrimitives) end
end

-- Physics: bodies and shapes from point lists, and a world's queries.
local function physicsCalls()
    local function byPoints(owner, name, third, result)
        calls[owner .. "." .. name .. " (table of Vec2) → " .. result] = function()
            return ly[owner:sub(4)][name](ly[owner:sub(4)], points())
        end
        -- The body factories' materials fill their gaps from the body's default material.
        local material = owner == "ly.PhysicsBody" and "BodyMaterial" or "PhysicsMaterial"
        calls[owner .. "." .. name .. " (table of Vec2, " .. material .. ") → " .. result] = function()
            return ly[owner:sub(4)][name](ly[owner:sub(4)], points(), MATERIAL)
        end
        calls[owner .. "." .. name .. " (table of Vec2, " .. material .. ", " .. third .. ") → " .. result] = function()
            return ly[owner:sub(4)][name](ly[owner:sub(4)], points(), MATERIAL, third == "Vec2" and { x = 1, y = 1 } or 1)
        end
    end
    byPoints("ly.PhysicsBody", "createPolygon", "Vec2", "ly.PhysicsBody")
    byPoints("ly.PhysicsBody", "createEdgePolygon", "number", "ly.PhysicsBody")
    byPoints("ly.PhysicsBody", "createEdgeChain", "number", "ly.PhysicsBody")
    byPoints("ly.PhysicsShapePolygon", "create", "Vec2", "ly.PhysicsShapePolygon")
    byPoints("ly.PhysicsShapeEdgePolygon", "create", "number", "ly.PhysicsShapeEdgePolygon")
    byPoints("ly.PhysicsShapeEdgeChain", "create", "number", "ly.PhysicsShapeEdgeChain")
    calls["ly.PhysicsBody.getJoints () → table of ly.PhysicsJoint"] = function()
        return ly.PhysicsBody:create():getJoints()
    end
    calls["ly.PhysicsShape.getPolyonCenter (table of Vec2) → Vec2"] = function()
        return ly.PhysicsShape:getPolyonCenter(points())
    end
    calls["ly.PhysicsShape.recenterPoints (table of Vec2) → table of Vec2"] = function()
        return ly.PhysicsShape:recenterPoints(points())
    end
    calls["ly.PhysicsShape.recenterPoints (table of Vec2, Vec2) → table of Vec2"] = function()
        return ly.PhysicsShape:recenterPoints(points(), { x = 1, y = 1 })
    end
    calls["ly.PhysicsShapePolygon.calculateArea (table of Vec2) → number"] = function()
        return ly.PhysicsShapePolygon:calculateArea(points())
    end
    calls["ly.PhysicsShapePolygon.calculateMoment (number, table of Vec2) → number"] = function()
        return ly.PhysicsShapePolygon:calculateMoment(1, points())
    end
    for owner, make in pairs({
        PhysicsShapePolygon = function() return ly.PhysicsShapePolygon:create(points()) end,
        PhysicsShapeBox = function() return ly.PhysicsShapeBox:create({ width = 4, height = 4 }) end,
        PhysicsShapeEdgePolygon = function() return ly.PhysicsShapeEdgePolygon:create(points()) end,
        PhysicsShapeEdgeBox = function() return ly.PhysicsShapeEdgeBox:create({ width = 4, height = 4 }) end,
        PhysicsShapeEdgeChain = function() return ly.PhysicsShapeEdgeChain:create(points()) end,
    }) do
        calls["ly." .. owner .. ".getPoints () → table of Vec2"] = function() return make():getPoints() end
    end
    local function world(f)
        f.physics = f.physics or ly.Scene:createWithPhysics()
        return f.physics:getPhysicsWorld()
    end
    calls["ly.PhysicsWorld.getScene () → ly.Scene"] = function(f) return world(f):getScene() end
    calls["ly.PhysicsWorld.queryPoint (function, Vec2) → nothing"] = function(f)
        return world(f):queryPoint(fn, { x = 1, y = 1 })
    end
    calls["ly.PhysicsWorld.queryRect (function, Rect) → nothing"] = function(f)
        return world(f):queryRect(fn, { x = 0, y = 0, width = 4, height = 4 })
    end
    calls["ly.PhysicsWorld.rayCast (function, Vec2, Vec2) → nothing"] = function(f)
        return world(f):rayCast(fn, { x = 0, y = 0 }, { x = 4, y = 4 })
    end
    calls["ly.EventListenerPhysicsContact.registerScriptHandler (function, int) → nothing"] = function()
        return ly.EventListenerPhysicsContact:create():registerScriptHandler(fn, 53)
    end
end
physicsCalls()

-- The global classes: the handler registry and the old array, string and value classes.
local function globalCalls()
    local function strings()
        local array = LYArray:create()
        for _, text in ipairs({ "a", "b", "c" }) do array:addObject(LYString:create(text)) end
        return array
    end
    local function text(f)
        f.text = f.text or lytest_writable .. "/forms.txt"
        lytest_writeFile(f.text, "12.5")
        return f.text
    end
    local function list(f)
        f.list = f.list or lytest_writable .. "/forms.plist"
        lytest_writeFile(f.list, '<?xml version="1.0"?><plist version="1.0"><array><string>a</string></array></plist>')
        return f.list
    end
    local g = {
        ["ScriptHandlerMgr.getInstance () → ScriptHandlerMgr"] = function() return ScriptHandlerMgr:getInstance() end,
        ["ScriptHandlerMgr.registerScriptHandler (ly.Ref, function, int) → int"] = function(f)
            return ScriptHandlerMgr:getInstance():registerScriptHandler(f.node, fn, 0)
        end,
        ["ScriptHandlerMgr.unregisterScriptHandler (ly.Ref, int) → int"] = function(f)
            return ScriptHandlerMgr:getInstance():unregisterScriptHandler(f.node, 0)
        end,
        ["ScriptHandlerMgr.removeObjectAllHandlers (ly.Ref) → ly.Ref"] = function(f)
            return ScriptHandlerMgr:getInstance():removeObjectAllHandlers(f.node)
        end,
        ["LYArray.addObject (ly.Ref (not nil)) → nothing"] = function() return strings():addObject(LYString:create("d")) end,
        ["LYArray.addObjectsFromArray (LYArray (not nil)) → nothing"] = function() return strings():addObjectsFromArray(strings()) end,
        ["LYArray.capacity () → int"] = function() return strings():capacity() end,
        ["LYArray.containsObject (ly.Ref) → bool"] = function() return strings():containsObject(LYString:create("a")) end,
        ["LYArray.count () → int"] = function() return strings():count() end,
        ["LYArray.create () → LYArray"] = function() return LYArray:create() end,
        ["LYArray.createWithArray (LYArray (not nil)) → LYArray"] = function() return LYArray:createWithArray(strings()) end,
        ["LYArray.createWithCapacity (int) → LYArray"] = function() return LYArray:createWithCapacity(4) end,
        ["LYArray.createWithContentsOfFile (string (not nil)) → LYArray"] = function(f)
            return LYArray:createWithContentsOfFile(list(f))
        end,
        ["LYArray.createWithObject (ly.Ref (not nil)) → LYArray"] = function(f) return LYArray:createWithObject(f.node) end,
        ["LYArray.exchangeObject (ly.Ref, ly.Ref) → nothing"] = function()
            local array = strings()
            return array:exchangeObject(array:objectAtIndex(0), array:objectAtIndex(2))
        end,
        ["LYArray.exchangeObjectAtIndex (int (below count), int (below count)) → nothing"] = function()
            return strings():exchangeObjectAtIndex(0, 2)
        end,
        ["LYArray.fastRemoveObject (ly.Ref) → nothing"] = function()
            local array = strings()
            return array:fastRemoveObject(array:objectAtIndex(1))
        end,
        ["LYArray.fastRemoveObjectAtIndex (int (below count)) → nothing"] = function() return strings():fastRemoveObjectAtIndex(1) end,
        ["LYArray.indexOfObject (ly.Ref) → int"] = function()
            local array = strings()
            return array:indexOfObject(array:objectAtIndex(1))
        end,
        ["LYArray.insertObject (ly.Ref (not nil), int (0 to count)) → nothing"] = function()
            return strings():insertObject(LYString:create("d"), 3)
        end,
        ["LYArray.isEqualToArray (LYArray) → bool"] = function() return strings():isEqualToArray(strings()) end,
        ["LYArray.lastObject () → ly.Ref or nil"] = function() return strings():lastObject() end,
        ["LYArray.objectAtIndex (int) → ly.Ref or nil"] = function() return strings():objectAtIndex(1) end,
        ["LYArray.randomObject () → ly.Ref or nil"] = function() return strings():randomObject() end,
        ["LYArray.reduceMemoryFootprint () → nothing"] = function() return strings():reduceMemoryFootprint() end,
        ["LYArray.removeAllObjects () → nothing"] = function() return strings():removeAllObjects() end,
        ["LYArray.removeLastObject () → nothing"] = function() return strings():removeLastObject() end,
        ["LYArray.removeLastObject (bool) → nothing"] = function() return strings():removeLastObject(true) end,
        ["LYArray.removeObject (ly.Ref) → nothing"] = function()
            local array = strings()
            return array:removeObject(array:objectAtIndex(0))
        end,
        ["LYArray.removeObject (ly.Ref, bool) → nothing"] = function()
            local array = strings()
            return array:removeObject(array:objectAtIndex(0), true)
        end,
        ["LYArray.removeObjectAtIndex (int (below count)) → nothing"] = function() return strings():removeObjectAtIndex(2) end,
        ["LYArray.removeObjectAtIndex (int (below count), bool) → nothing"] = function()
            return strings():removeObjectAtIndex(2, true)
        end,
        ["LYArray.removeObjectsInArray (LYArray (not nil)) → nothing"] = function()
            local array = strings()
            return array:removeObjectsInArray(LYArray:createWithObject(array:objectAtIndex(0)))
        end,
        ["LYArray.replaceObjectAtIndex (int (below count), ly.Ref (not nil)) → nothing"] = function()
            return strings():replaceObjectAtIndex(1, LYString:create("x"))
        end,
        ["LYArray.replaceObjectAtIndex (int (below count), ly.Ref (not nil), bool) → nothing"] = function()
            return strings():replaceObjectAtIndex(1, LYString:create("x"), true)
        end,
        ["LYArray.reverseObjects () → nothing"] = function() return strings():reverseObjects() end,
        ["LYString.boolValue () → bool"] = function() return LYString:create("true"):boolValue() end,
        ["LYString.compare (string) → int"] = function() return LYString:create("a"):compare("a") end,
        ["LYString.create (string (not nil)) → LYString"] = function() return LYString:create("a") end,
        ["LYString.createWithContentsOfFile (string (not nil)) → LYString"] = function(f)
            return LYString:createWithContentsOfFile(text(f))
        end,
        ["LYString.createWithData (string, int) → LYString"] = function() return LYString:createWithData("abc", 2) end,
        ["LYString.doubleValue () → number"] = function() return LYString:create("1.5"):doubleValue() end,
        ["LYString.floatValue () → number"] = function() return LYString:create("1.5"):floatValue() end,
        ["LYString.getCString () → string"] = function() return LYString:create("a"):getCString() end,
        ["LYString.intValue () → int"] = function() return LYString:create("12"):intValue() end,
        ["LYString.isEqual (ly.Ref) → bool"] = function() return LYString:create("a"):isEqual(LYString:create("a")) end,
        ["LYString.length () → int"] = function() return LYString:create("abc"):length() end,
        ["LYString.uintValue () → int"] = function() return LYString:create("12"):uintValue() end,
    }
    for _, new in ipairs({ "new", "new_local" }) do
        g["LYPoint." .. new .. " (number, number) → Vec2"] = function() return LYPoint[new](LYPoint, 1, 2) end
        g["LYPoint." .. new .. " () → Vec2"] = function() return LYPoint[new](LYPoint) end
        g["LYSize." .. new .. " (number, number) → Size"] = function() return LYSize[new](LYSize, 1, 2) end
        g["LYSize." .. new .. " () → Size"] = function() return LYSize[new](LYSize) end
        g["LYRect." .. new .. " (number, number, number, number) → Rect"] = function()
            return LYRect[new](LYRect, 1, 2, 3, 4)
        end
        g["LYRect." .. new .. " () → Rect"] = function() return LYRect[new](LYRect) end
    end
    for form, call in pairs(g) do calls[form] = call end
end
globalCalls()

t.case("every documented form of a hand-written function of ly has its call here, and only those", function()
    t.formsCalled(documentedForms(), calls)
end)

t.case("every documented form of a hand-written function of ly works as the reference says", function()
    t.formsWork(documentedForms(), calls, fixtures())
end)
