-- The game's drawing widgets in the demo: a group of three radio buttons kept by the UI service
-- (samples/demo/input/tap.txt taps the middle one), an outlined title, a star seen through the
-- ring of the sheet, a clipped panel and a progress bar that fills over the frames.
local gamewidgets = {}

local SHEET_IMAGE = "res/demo_sheet.png"
local GEM_GOLD = { x = 192, y = 0, width = 64, height = 64 }
local BUTTON = { x = 0, y = 128, width = 160, height = 64 }
local BUTTON_PRESSED = { x = 160, y = 128, width = 160, height = 64 }
local CAPS = { x = 24, y = 20, width = 112, height = 24 }

local function radios(root, log)
    local group = CUISystem:getRadioGroup("demo tabs")
    for i = 1, 3 do
        local radio = LYControlRadio:create(ly.Scale9Sprite:create(SHEET_IMAGE, GEM_GOLD),
            ly.Scale9Sprite:create(SHEET_IMAGE, BUTTON, CAPS))
        radio:setRadioScale9Enabled(true)
        radio:setPreferredSize({ width = 40, height = 40 })
        radio:setSingleSelect(true)
        radio:setGroup(group)
        radio:setPosition(590 + 50 * i, 320)
        radio:registerControlEventHandler(function(sender, event)
            if event == 256 and sender:isSelected() then
                log("radio " .. i .. " selected in group " .. sender:getGrounpId())
            end
        end, 256)
        root:addChild(radio)
        if i == 1 then radio:setSelected(true) end
    end
    log("radio group '" .. group:getGroupId() .. "' holds " .. group:getChildrenCount() .. " radios")
end

local function title(root)
    local label = LYLabelFX:create("控件", "WenQuanYi Micro Hei", 20, { width = 0, height = 0 }, 1, 0, 2,
        { r = 120, g = 40, b = 0, a = 255 })
    label:setColor2({ r = 255, g = 230, b = 120 }, { r = 255, g = 150, b = 40 })
    label:setPosition(830, 320)
    root:addChild(label)
end

local function masked(root, log)
    local ring = ly.Sprite:create(SHEET_IMAGE, { x = 256, y = 64, width = 64, height = 64 })
    local star = ly.Sprite:create(SHEET_IMAGE, { x = 0, y = 64, width = 64, height = 64 })
    local picture = LYMaskSprite:create(ring, star)
    if not picture then
        log("mask sprite could not be made")
        return
    end
    picture:needsLayout()
    picture:setPosition(88, 12)
    root:addChild(picture)
end

local function panel(root)
    local view = LYScissorView:create({ width = 60, height = 30 })
    view:setPosition(770, 100)
    view:addChild(ly.LayerColor:create({ r = 60, g = 120, b = 90, a = 255 }, 200, 200))
    local text = ly.Label:createWithSystemFont("裁剪面板", "WenQuanYi Micro Hei", 18)
    text:setPosition(30, 15)
    view:addChild(text)
    root:addChild(view)
end

local function bar(root, log)
    local progress = LYCustomProgressTimer:create(ly.Scale9Sprite:create(SHEET_IMAGE, BUTTON_PRESSED, CAPS),
        { width = 200, height = 14 })
    progress:setPosition(720, 352)
    root:addChild(progress)
    local frames = 0
    local reported = false
    progress:scheduleUpdateWithPriorityLua(function()
        frames = frames + 1
        progress:setPercentage(frames)
        if progress:getPercentage() >= 100 and not reported then
            reported = true
            log("progress bar full after " .. frames .. " frames")
        end
    end, 0)
end

function gamewidgets.build(root, log)
    radios(root, log)
    title(root)
    masked(root, log)
    panel(root)
    bar(root, log)
end

return gamewidgets
