-- The gem tray: a horizontal box (module "lyui") that places each gem it is given from left to
-- right, framed by the sheet's button picture stretched as a nine-slice (its rounded corners
-- keep their size) and clipped through the stencil, so the gem that does not fit is cut at
-- the tray's right edge. The tray keeps the last SLOTS gems: a new one pushes the oldest out
-- and the row slides left. After each change the log tells where the box put the gems.
local tray = {}

local SHEET_LIST = "res/demo_sheet.plist"
local WIDTH, HEIGHT = 880, 64
local SLOTS = 12
local GEM = 64
local GAP = 12
local ROW = { "gem_red.png", "gem_green.png", "gem_blue.png", "gem_gold.png" }

function tray.create(root, log)
    -- The box's frame is a sheet frame: the sheet goes into the frame cache first.
    ly.SpriteFrameCache:getInstance():addSpriteFrames(SHEET_LIST)
    local box = lyui.HBox:create({ width = WIDTH, height = HEIGHT })
    box:setPosition({ x = 40, y = 168 })
    box:setBackGroundImageScale9Enabled(true)
    box:setBackGroundImageCapInsets({ x = 20, y = 20, width = 120, height = 24 })
    box:setBackGroundImage("button_normal.png", 1)
    box:setBackGroundImageOpacity(140)
    box:setClippingEnabled(true)
    root:addChild(box)

    local slots = {}
    local self = {}

    -- Logged once the box has laid the gems out (it does so when it is next drawn).
    local function report()
        local xs = {}
        for i, cell in ipairs(slots) do xs[i] = cell:getPositionX() end
        local y = #slots > 0 and slots[1]:getPositionY() or 0
        log("tray: HBox placed " .. #slots .. " gems at x = " .. table.concat(xs, ", ") .. " (y " .. y .. ")")
    end

    -- Each gem rides in a widget cell: the box lays out widgets, centred across its height,
    -- with a gap on their left.
    function self.add(gem)
        local cell = lyui.Widget:create()
        cell:setContentSize({ width = GEM, height = GEM })
        local parameter = lyui.LinearLayoutParameter:create()
        parameter:setGravity(5)
        parameter:setMargin({ left = GAP })
        cell:setLayoutParameter(parameter)
        gem:setPosition(GEM / 2, GEM / 2)
        gem:setScale(0.8)
        cell:addChild(gem)
        if #slots == SLOTS then
            table.remove(slots, 1):removeFromParent()
        end
        slots[#slots + 1] = cell
        box:addChild(cell)
        box:stopActionByTag(31)
        local later = ly.Sequence:create(ly.DelayTime:create(0.05), ly.CallFunc:create(report))
        later:setTag(31)
        box:runAction(later)
    end

    for i = 1, SLOTS do
        self.add(ly.Sprite:createWithSpriteFrameName(ROW[(i - 1) % #ROW + 1]))
    end
    log("tray: an HBox of " .. WIDTH .. " x " .. HEIGHT .. " with a nine-slice frame and stencil clipping")
    return self
end

return tray
