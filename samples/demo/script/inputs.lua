-- Text input and value controls: a name box the player types into (its four events go to
-- the log, the name then shows in the box), a stepper and a knob that choose how many small
-- gems show beside them, and a colour picker whose colour tints the backdrop.
-- input/inputs.txt taps the box, types a name, steps, turns the knob and touches the ring.
local inputs = {}

local SHEET_IMAGE = "res/demo_sheet.png"
local MAX_GEMS = 5

local function cut(x, y)
    return ly.Sprite:create(SHEET_IMAGE, { x = x, y = y, width = 64, height = 64 })
end

function inputs.build(root, backdrop, log)
    -- The name box: 200 x 36 with its lower-left corner at (420, 300).
    local background = ly.Scale9Sprite:create(SHEET_IMAGE, { x = 12, y = 140, width = 50, height = 40 })
    local box = ly.EditBox:create({ width = 200, height = 36 }, background)
    box:setAnchorPoint({ x = 0, y = 0 })
    box:setPosition({ x = 420, y = 300 })
    box:setPlaceHolder("输入名字")
    box:setFontColor({ r = 255, g = 255, b = 255 })
    box:setMaxLength(12)
    box:setReturnType(1)
    box:registerScriptEditBoxHandler(function(event, sender)
        log("name box " .. event .. ": " .. sender:getText())
    end)
    root:addChild(box)

    -- A row of small gems; the stepper and the knob choose how many show.
    local gems = {}
    for i = 1, MAX_GEMS do
        local gem = cut(64 * ((i - 1) % 4), 0)
        gem:setScale(0.35)
        gem:setPosition(505 + (i - 1) * 24, 266)
        root:addChild(gem)
        gems[i] = gem
    end
    local function show(count)
        for i = 1, MAX_GEMS do
            gems[i]:setVisible(i <= count)
        end
    end

    -- The stepper: blue minus, red plus, half size, lower-left corner at (420, 250).
    local stepper = ly.ControlStepper:create(cut(128, 0), cut(0, 0))
    stepper:setAnchorPoint({ x = 0, y = 0 })
    stepper:setScale(0.5)
    stepper:setPosition({ x = 420, y = 250 })
    stepper:setMaximumValue(MAX_GEMS)
    stepper:setValue(2)
    show(2)
    stepper:registerControlEventHandler(function(sender)
        local count = math.floor(sender:getValue() + 0.5)
        show(count)
        log("stepper: " .. count .. " gem(s) show")
    end, 256)
    root:addChild(stepper)

    -- The knob: the ring as its track, the ball as its progress, a star as its thumb.
    local knob = ly.ControlPotentiometer:new()
    local progress = ly.ProgressTimer:create(cut(256, 0))
    if knob:initWithTrackSprite_ProgressTimer_ThumbSprite(cut(256, 64), progress, cut(0, 64)) then
        knob:setScale(0.8)
        knob:setPosition({ x = 690, y = 300 })
        knob:setValue(0.4)
        knob:registerControlEventHandler(function(sender)
            local count = math.floor(sender:getValue() * MAX_GEMS + 0.5)
            if count ~= math.floor(stepper:getValue() + 0.5) then
                stepper:setValue(count)
            end
        end, 256)
        root:addChild(knob)
    end

    -- The colour picker at half size, centred at (790, 300); its colour tints the backdrop.
    local picker = ly.ControlColourPicker:create()
    picker:setAnchorPoint({ x = 0, y = 0 })
    picker:setScale(0.5)
    picker:setPosition({ x = 790, y = 300 })
    -- Starts at the backdrop's colour, three times as bright (no event).
    picker:setColor({ r = 60, g = 84, b = 180 })
    picker:registerControlEventHandler(function(sender)
        local c = sender:getColor()
        backdrop:setColor({ r = math.floor(c.r / 3), g = math.floor(c.g / 3), b = math.floor(c.b / 3) })
        log("colour picker: backdrop tinted " .. c.r .. "," .. c.g .. "," .. c.b)
    end, 256)
    root:addChild(picker)
    log("inputs: name box, stepper, knob and colour picker ready")
end

return inputs
