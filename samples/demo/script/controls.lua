-- The extension classes in the demo: a table of fifty rows filled by a Lua data source, which
-- keeps cells only for the rows in view and clips the rest, beside a push button, a slider
-- and a switch whose events the log reports. input/tap.txt scrolls the table and works the
-- controls after tapping the menu button.
local controls = {}

local SHEET_IMAGE = "res/demo_sheet.png"
local SWITCH_MASK = "res/switch_mask.png"
local ROWS, ROW_HEIGHT, VIEW = 50, 24, { width = 120, height = 120 }
local LABEL_TAG = 1

local function slice(x, y, w, h)
    return ly.Sprite:create(SHEET_IMAGE, { x = x, y = y, width = w, height = h })
end

local function table50(root, log)
    local made, dequeued = 0, 0
    local tv = ly.TableView:create(VIEW)
    tv:setPosition(12, 232)
    tv:registerScriptHandler(function() return ROWS end, 8)
    -- Height first, then width.
    tv:registerScriptHandler(function() return ROW_HEIGHT, VIEW.width end, 6)
    tv:registerScriptHandler(function(table, idx)
        local cell = table:dequeueCell()
        if cell then
            dequeued = dequeued + 1
        else
            made = made + 1
            cell = ly.TableViewCell:create()
            local shade = ly.LayerColor:create({ r = 40, g = 70, b = 120, a = 255 }, VIEW.width, ROW_HEIGHT - 2)
            cell:addChild(shade)
            local label = ly.Label:createWithSystemFont("", "WenQuanYi Micro Hei", 16)
            label:setAnchorPoint(0, 0.5)
            label:setPosition(8, ROW_HEIGHT / 2)
            label:setTag(LABEL_TAG)
            cell:addChild(label)
        end
        cell:getChildByTag(LABEL_TAG):setString("第 " .. (idx + 1) .. " 行")
        return cell
    end, 7)
    tv:setDelegate()
    tv:registerScriptHandler(function(table, cell)
        log("table row " .. (cell:getIdx() + 1) .. " touched")
    end, 2)
    root:addChild(tv)
    tv:reloadData()
    log("table of " .. ROWS .. " rows: " .. made .. " cells made for the rows in view")

    -- The cell counts, whenever they changed, once a second.
    local last = ""
    ly.Director:getInstance():getScheduler():scheduleScriptFunc(function()
        local text = "table cells made " .. made .. ", dequeued " .. dequeued
        if text ~= last then
            last = text
            log(text .. ", offset " .. math.floor(tv:getContentOffset().y))
        end
    end, 1, false)
end

local function button(root, log)
    local background = ly.Scale9Sprite:create(SHEET_IMAGE, { x = 0, y = 128, width = 160, height = 64 },
        { x = 24, y = 20, width = 112, height = 24 })
    local pressed = ly.Scale9Sprite:create(SHEET_IMAGE, { x = 160, y = 128, width = 160, height = 64 },
        { x = 24, y = 20, width = 112, height = 24 })
    local b = ly.ControlButton:create(ly.Label:createWithSystemFont("扩展按钮", "WenQuanYi Micro Hei", 18), background)
    b:setBackgroundSpriteForState(pressed, 2)
    b:setPreferredSize({ width = 140, height = 44 })
    b:setPosition(90, 120)
    b:registerControlEventHandler(function(sender, event)
        log("control button event " .. event)
    end, 1 + 32 + 64)
    root:addChild(b)
end

local function slider(root, log)
    local s = ly.ControlSlider:create(slice(10, 150, 140, 16), slice(170, 150, 140, 16), slice(272, 16, 32, 32))
    s:setPosition(320, 64)
    s:setMaximumValue(100)
    s:registerControlEventHandler(function(sender)
        log("slider value " .. math.floor(sender:getValue() + 0.5))
    end, 256)
    root:addChild(s)
end

local function switch(root, log)
    local sw = ly.ControlSwitch:create(ly.Sprite:create(SWITCH_MASK), slice(170, 144, 80, 32), slice(10, 144, 80, 32),
        slice(272, 16, 32, 32))
    if not sw then
        log("switch mask " .. SWITCH_MASK .. " missing")
        return
    end
    sw:setPosition(220, 120)
    sw:registerControlEventHandler(function(sender)
        log("switch " .. (sender:isOn() and "on" or "off"))
    end, 256)
    root:addChild(sw)
end

function controls.build(root, log)
    table50(root, log)
    button(root, log)
    slider(root, log)
    switch(root, log)
end

return controls
