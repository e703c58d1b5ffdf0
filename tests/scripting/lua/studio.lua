-- Editor GUI files and UI actions from scripts: module "lys", its reader and action manager
-- (the native classes' own behaviour is tested in tests/studio).
local t = ...

-- A full-screen transparent panel holding a red 40 x 40 box (action tag 7) and a button; the
-- action "slide" moves the box from (100, 100) to (600, 100) in 10 frames of 0.1 s.
local function writeScreen(name)
    local path = t.writable .. "/" .. name
    t.writeFile(path, [[{"version": "0.3.0.0", "designWidth": 960, "designHeight": 640,
 "widgetTree": {"classname": "Panel", "options": {"name": "root", "width": 960, "height": 640,
   "bgColorOpacity": 0},
  "children": [
   {"classname": "Panel", "options": {"name": "box", "actiontag": 7, "x": 100, "y": 100, "width": 40,
     "height": 40, "bgColorR": 255, "bgColorG": 0, "bgColorB": 0, "bgColorOpacity": 255, "colorType": 1}},
   {"classname": "Button", "options": {"name": "ok", "x": 400, "y": 400}}]},
 "animation": {"actionlist": [{"name": "slide", "unittime": 0.1, "actionnodelist": [
   {"ActionTag": 7, "actionframelist": [
     {"frameid": 0, "positionx": 100, "positiony": 100},
     {"frameid": 10, "positionx": 600, "positiony": 100}]}]}]}}]])
    return path
end

t.case("lys.GUIReader loads a screen as its root widget, nil for a missing file", function()
    local reader = lys.GUIReader:getInstance()
    t.eq(t.type(reader), "lys.GUIReader", "the reader")
    t.eq(lys.GUIReader:getInstance(), reader, "one reader")
    local root = reader:widgetFromJsonFile(writeScreen("screen.json"))
    t.eq(t.type(root), "lyui.Layout", "a root panel")
    t.eq(t.type(root:getChildByName("box")), "lyui.Layout", "its box by name")
    t.eq(t.type(root:getChildByName("ok")), "lyui.Button", "its button by name")
    t.eq(reader:widgetFromJsonFile(t.writable .. "/missing.json"), nil, "missing file")
    t.none("two arguments", reader:widgetFromJsonFile(writeScreen("again.json"), 1))
    t.eq(reader:getVersionInteger("0.3.0.0"), 300, "version number")
    t.eq(reader:getFilePath(), t.writable .. "/", "the directory of the last file")
end)

t.case("lys.ActionManagerEx plays a screen's action, which moves the widget in pixels", function()
    local scene = t.runScene()
    local root = lys.GUIReader:getInstance():widgetFromJsonFile(writeScreen("slide.json"))
    scene:addChild(root)
    t.frames(1)
    local r = t.pixel(120, 120)
    t.eq(r, 255, "the box at its start")
    r = t.pixel(620, 120)
    t.eq(r, 0, "nothing at the end yet")
    local manager = lys.ActionManagerEx:getInstance()
    t.eq(manager, lys.ActionManagerEx:getInstance(), "one manager")
    t.eq(manager:playActionByName("ui/slide.json", "slide"), nil, "kept under the file name only")
    local action = manager:playActionByName("slide.json", "slide")
    t.eq(t.type(action), "lys.ActionObject", "the action")
    t.eq(action:getName(), "slide", "its name")
    t.near(action:getTotalTime(), 1.0, "its length", 1e-4)
    t.frames(70)
    r = t.pixel(620, 120)
    t.eq(r, 255, "the box at its end")
    r = t.pixel(120, 120)
    t.eq(r, 0, "gone from the start")
end)

t.case("lys action frames build their actions", function()
    local move = lys.ActionMoveFrame:new()
    move:setPosition({x = 3, y = 4})
    t.eq(t.type(move:getAction(1)), "ly.MoveTo", "a move")
    -- The base's form with a source frame: a move goes to its own position whatever the source.
    t.eq(t.type(move:getAction(1, lys.ActionRotationFrame:new())), "ly.MoveTo", "a move with a source frame")
    local from = lys.ActionRotationFrame:new()
    local to = lys.ActionRotationFrame:new()
    to:setRotation(90)
    t.ok(to:getAction(1, from) ~= nil, "a rotation from a source frame")
    local fade = lys.ActionFadeFrame:new()
    fade:setOpacity(128)
    t.eq(fade:getOpacity(), 128, "fade opacity")
    local frame = lys.ActionFrame:new()
    frame:setEasingParameter({})
    frame:setEasingType(11)
    t.eq(frame:getEasingType(), 11, "easing type")
    t.eq(frame:getAction(1), nil, "the base frame has no action")
    local object = lys.ActionObject:new()
    object:setName("solo")
    t.eq(object:getName(), "solo", "name")
    t.none("play with a non-callback", object:play(lys.ActionFrame:new()))
end)
