-- The knob, the stepper and the colour picker through module "ly": their tables, value
-- changed (256) reaching Lua handlers with the control, doubles kept by the stepper, and the
-- picker's slider handlers refusing a sender of the wrong kind. Touches are frame pixels of
-- the 960 x 640 view, origin top left.
local t = ...

local function image()
    local path = t.writable .. "/value-controls.png"
    t.ok(t.sheet(path), "sheet written")
    return path
end

-- The demo bundle holds the colour picker's sheet (drawn by tools/extensions).
-- Answers the search paths to put back.
local function useDemoBundle()
    local files = ly.FileUtils:getInstance()
    local saved = files:getSearchPaths()
    local here = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$")
    files:addSearchPath(here .. "/../../../samples/demo")
    return saved
end

t.case("the value controls and pickers have their tables, counts and bases", function()
    for _, name in ipairs({ "ControlPotentiometer", "ControlStepper", "ControlHuePicker",
                            "ControlSaturationBrightnessPicker", "ControlColourPicker" }) do
        t.ok(ly[name] ~= nil, "ly." .. name)
        t.ok(ly[name].registerControlEventHandler ~= nil, name .. " reaches the control handlers")
    end
    local knob = ly.ControlPotentiometer:new()
    t.eq(knob:distanceBetweenPointAndPoint({ x = 0, y = 0 }, { x = 3, y = 4 }), 5, "distance")
    t.eq(knob:angleInDegreesBetweenLineFromPoint_toPoint_toLineFromPoint_toPoint(
        { x = 0, y = 0 }, { x = 1, y = 0 }, { x = 0, y = 0 }, { x = 0, y = 1 }), 90, "angle")
end)

t.case("knob and stepper report value changed with the control", function()
    local scene = t.runScene()
    local file = image()
    local knob = ly.ControlPotentiometer:create(file, file, file)
    t.eq(t.type(knob), "ly.ControlPotentiometer", "knob from three files")
    t.eq(t.type(knob:getProgressTimer()), "ly.ProgressTimer", "its progress timer")
    local got = {}
    knob:registerControlEventHandler(function(sender, mask) got[#got + 1] = { sender, mask } end, 256)
    knob:setMinimumValue(5)
    t.eq(knob:getValue(), 6, "the value goes to the new maximum")
    t.eq(got[1][1], knob, "the knob itself")
    t.eq(got[1][2], 256, "value changed")
    t.eq(ly.ControlPotentiometer:create("no-such.png", file, file), nil, "a missing file")

    local stepper = ly.ControlStepper:create(ly.Sprite:create(file), ly.Sprite:create(file))
    t.eq(t.type(stepper), "ly.ControlStepper", "stepper from two sprites")
    t.eq(t.type(stepper:getPlusLabel()), "ly.Label", "its labels")
    local steps = {}
    stepper:registerControlEventHandler(function(sender, mask) steps[#steps + 1] = { sender, mask, sender:getValue() } end, 256)
    stepper:setValue(0.1)
    t.eq(stepper:getValue(), 0.1, "the double unchanged")
    t.eq(steps[1][1], stepper, "the stepper itself")
    t.eq(steps[1][2], 256, "value changed")
    stepper:setValueWithSendingEvent(3, false)
    t.eq(#steps, 1, "nothing sent when asked not to")
    -- A tap on the plus half (each half is 64 wide, the left edge at 100).
    stepper:setAnchorPoint({ x = 0, y = 0 })
    stepper:setPosition({ x = 100, y = 100 })
    scene:addChild(stepper)
    scene:addChild(knob)
    t.frames(1)
    t.touch("began", 1, 200, 640 - 110)
    t.touch("ended", 1, 200, 640 - 110)
    t.eq(stepper:getValue(), 4, "one step up")
    t.eq(steps[#steps][3], 4, "heard by the handler")
end)

t.case("the colour picker recolours from its parts and refuses strangers", function()
    local saved = useDemoBundle()
    local scene = t.runScene()
    local picker = ly.ControlColourPicker:create()
    t.eq(t.type(picker:getHuePicker()), "ly.ControlHuePicker", "the hue part")
    t.eq(t.type(picker:getcolourPicker()), "ly.ControlSaturationBrightnessPicker", "the square")
    local got = {}
    picker:registerControlEventHandler(function(sender, mask) got[#got + 1] = { sender, mask } end, 256)
    picker:setColor({ r = 255, g = 0, b = 0 })
    local c = picker:getColor()
    t.eq(c.r * 65536 + c.g * 256 + c.b, 255 * 65536, "red")
    t.eq(#got, 0, "setColor sends nothing")
    t.eq(picker:getcolourPicker():getSaturation(), 1, "the square at full saturation")

    picker:getHuePicker():setHue(120)
    picker:hueSliderValueChanged(picker:getHuePicker(), 256)
    c = picker:getColor()
    t.eq(c.g, 255, "green from the hue")
    t.eq(#got, 1, "value changed")
    t.eq(got[1][1], picker, "the picker itself")
    t.eq(got[1][2], 256, "with its mask")

    -- Wrong senders: another control, the other part, nil.
    picker:hueSliderValueChanged(ly.Control:create(), 256)
    picker:colourSliderValueChanged(picker:getHuePicker(), 256)
    picker:hueSliderValueChanged(nil, 256)
    t.eq(#got, 1, "refused")

    picker:setPosition({ x = 480, y = 320 })
    scene:addChild(picker)
    t.frames(1)
    -- On the ring's right side (70 right of (-10, 0)): hue about 180.
    t.touch("began", 2, 480 + 60, 320)
    t.touch("ended", 2, 480 + 60, 320)
    t.eq(#got, 2, "a touch on the ring")
    t.near(picker:getHuePicker():getHue(), 185.7, "hue from the ring", 1)
    ly.FileUtils:getInstance():setSearchPaths(saved)
end)
