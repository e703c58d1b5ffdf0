-- The demo's scene, built through module "ly": a backdrop, sprites cut from the bundle's own
-- sprite sheet (res/demo_sheet.png and .plist, drawn by tools/demo/make_sheet.py), a turning
-- star played as a frame animation, a row of gems under a node grid that ripples in waves, a ball on a
-- path of actions, and a menu button (a nine-slice lyui.Button of script/uikinds.lua, which
-- also adds the check box, slider, gem bar and name field) whose tap handler drops a new gem
-- into the tray, changes the backdrop's colour and breaks the gem row into shaking tiles for a moment;
-- script/drawing.lua adds the masked gem, shapes, the streak, a ring drawn from Lua and the
-- snapshot.
local scene = {}
local drawing = require "script/drawing"
local services = require "script/services"
local controls = require "script/controls"
local widgets = require "script/widgets"
local tilemap = require "script/tilemap"
local skyline = require "script/backdrop"

local SHEET_IMAGE = "res/demo_sheet.png"
local SHEET_LIST = "res/demo_sheet.plist"
local TITLE_FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"

-- "{{x,y},{w,h}}" -> rectangle table
local function parseRect(text)
    local x, y, w, h = string.match(text or "", "{{(%-?[%d.]+),(%-?[%d.]+)},{(%-?[%d.]+),(%-?[%d.]+)}}")
    if not x then return nil end
    return { x = tonumber(x), y = tonumber(y), width = tonumber(w), height = tonumber(h) }
end

-- The sheet's frames by name, read from its property list, and their rectangles. The frames
-- are autoreleased: they serve while the scene is built; later sprites are cut by rectangle.
local function loadSheet(log)
    local list = ly.FileUtils:getInstance():getValueMapFromFile(SHEET_LIST)
    local frames, rects = {}, {}
    for name, info in pairs((list and list.frames) or {}) do
        local rect = type(info) == "table" and parseRect(info.frame)
        local frame = rect and ly.SpriteFrame:create(SHEET_IMAGE, rect)
        if frame then
            frames[name] = frame
            rects[name] = rect
        end
    end
    local count = 0
    for _ in pairs(frames) do count = count + 1 end
    log("sheet " .. SHEET_LIST .. ": " .. count .. " frames")
    return frames, rects
end

scene.loadSheet = loadSheet

local function sprite(frames, name, x, y)
    local s = ly.Sprite:createWithSpriteFrame(frames[name])
    s:setPosition(x, y)
    return s
end

function scene.build(log)
    local frames, rects = loadSheet(log)
    local root = ly.Scene:createWithPhysics()

    local backdrop = ly.LayerColor:create({ r = 20, g = 28, b = 60, a = 255 })
    root:addChild(backdrop)
    -- Gradients run from the start colour at the top to the end colour at the bottom.
    local band = ly.LayerGradient:create({ r = 10, g = 20, b = 80, a = 0 }, { r = 10, g = 20, b = 80, a = 255 })
    band:setContentSize(960, 200)
    root:addChild(band)
    tilemap.build(root, log)
    skyline.build(root, log)

    -- Title: mixed Chinese and Latin text from the TrueType font the set-up installs, drawn
    -- from the glyph atlas with an outline and a shadow. Without that font the platform's
    -- text engine draws it instead.
    local title = ly.Label:createWithTTF("星海物语 Lyra 演示", TITLE_FONT, 44)
    if title then
        title:enableOutline({ r = 120, g = 40, b = 0, a = 255 }, 2)
        title:enableShadow({ r = 0, g = 0, b = 0, a = 200 }, { width = 3, height = -3 })
    else
        title = ly.Label:createWithSystemFont("星海物语 Lyra 演示", "WenQuanYi Micro Hei", 44)
    end
    title:setTextColor({ r = 255, g = 220, b = 120, a = 255 })
    title:setPosition(480, 580)
    root:addChild(title)
    require("script/update").addBadge(root)

    -- A row of gems: as cut, one flipped, one tinted, one turned. They sit under a node grid
    -- that draws them through a rippling mesh; the rest of the scene is drawn directly.
    local RIPPLE_TAG = 7
    local gems = ly.NodeGrid:create()
    root:addChild(gems)
    -- Thin bars behind the gems show how the mesh bends.
    for k = 0, 5 do
        local bar = ly.LayerColor:create({ r = 70, g = 110, b = 190, a = 255 }, 960, 3)
        bar:setPosition(0, 365 + k * 30)
        gems:addChild(bar)
    end
    local row = { "gem_red.png", "gem_green.png", "gem_blue.png", "gem_gold.png" }
    for i, name in ipairs(row) do
        local gem = sprite(frames, name, 240 + (i - 1) * 160, 440)
        gem:setScale(1.25)
        if i == 2 then gem:setFlippedX(true) end
        if i == 3 then gem:setColor({ r = 255, g = 160, b = 255 }) end
        if i == 4 then gem:setRotation(20) end
        gems:addChild(gem)
    end
    -- The game draws with the 2D projection, where only sideways movement shows: the gems
    -- ripple in the plane (Waves moves points across and up by waves through the picture).
    local function ripple()
        local effect = ly.RepeatForever:create(ly.Waves:create(2.0, { width = 32, height = 24 }, 2, 18, true, true))
        effect:setTag(RIPPLE_TAG)
        gems:runAction(effect)
        log("grid effect started: Waves on the gem row")
    end
    ripple()

    -- A star that turns: the four star frames of the sheet played over and over.
    local star = sprite(frames, "star_0.png", 110, 560)
    star:setScale(1.5)
    local starFrames = {}
    for i = 0, 3 do starFrames[#starFrames + 1] = frames["star_" .. i .. ".png"] end
    local starAnimation = services.starAnimation(SHEET_LIST, SHEET_IMAGE, log)
        or ly.Animation:createWithSpriteFrames(starFrames, 0.12)
    star:runAction(ly.RepeatForever:create(ly.Animate:create(starAnimation)))
    root:addChild(star)

    -- A ring that breathes.
    local ring = sprite(frames, "ring.png", 850, 560)
    ring:runAction(ly.RepeatForever:create(ly.Sequence:create(ly.ScaleTo:create(0.6, 1.3), ly.ScaleTo:create(0.6, 1.0))))
    root:addChild(ring)

    -- A ball crossing the stage: out with a plain move, back with an eased one, and at the
    -- end of each lap a Lua callback that gives it the next colour.
    local ball = sprite(frames, "ball.png", 160, 290)
    local colours = { { r = 255, g = 255, b = 255 }, { r = 120, g = 255, b = 160 }, { r = 140, g = 180, b = 255 } }
    local laps = 0
    local lap = ly.Sequence:create(
        ly.MoveBy:create(1.5, { x = 640, y = 0 }),
        ly.EaseInOut:create(ly.MoveBy:create(1.5, { x = -640, y = 0 }), 2.5),
        ly.CallFunc:create(function(node)
            laps = laps + 1
            node:setColor(colours[laps % #colours + 1])
            log("ball lap " .. laps)
        end))
    ball:runAction(ly.RepeatForever:create(lap))
    root:addChild(ball)

    -- The tray the button fills, and the button itself.
    local tray = require("script/tray").create(root, log)
    local backdrops = {
        { r = 20, g = 28, b = 60 }, { r = 60, g = 24, b = 52 }, { r = 18, g = 54, b = 44 }, { r = 56, g = 44, b = 20 },
    }
    local taps = 0
    -- The tap count, drawn by the platform's text engine and redrawn on every tap.
    local counter = ly.Label:createWithSystemFont("点击按钮收集宝石", "WenQuanYi Micro Hei", 24)
    counter:setPosition(480, 40)
    root:addChild(counter)
    local uikinds = require "script/uikinds"
    local gemBar
    uikinds.menuButton(root, frames, function()
        taps = services.countTap()
        skyline.click(log)
        tray.add(ly.Sprite:create(SHEET_IMAGE, rects[row[(taps - 1) % #row + 1]]))
        backdrop:setColor(backdrops[taps % #backdrops + 1])
        counter:setString("已收集宝石：" .. taps)
        log("button tapped " .. taps .. " time(s)")
        -- The gem row breaks into shaking tiles, comes back flat, then ripples again.
        gems:stopActionByTag(RIPPLE_TAG)
        gems:stopActionByTag(RIPPLE_TAG + 1)
        local shake = ly.Sequence:create(
            ly.ShakyTiles3D:create(0.4, { width = 16, height = 12 }, 6, false),
            ly.StopGrid:create(),
            ly.CallFunc:create(ripple))
        shake:setTag(RIPPLE_TAG + 1)
        gems:runAction(shake)
        log("grid effect started: ShakyTiles3D on the gem row")
        if gemBar then gemBar.gems(taps) end
    end, log)

    drawing.build(root, rects, ball, log)
    services.thumbnail(root, log)
    controls.build(root, log)
    require("script/inputs").build(root, backdrop, log)
    widgets.build(root, title, log)
    gemBar = uikinds.build(root, frames, ball, backdrop, log)
    require("script/scrollviews").build(root, log)
    require("script/gamelist").build(root, log)
    require("script/gamewidgets").build(root, log)
    require("script/richvideo").build(root, frames, log)
    require("script/skeleton").build(root, log)
    require("script/timeline").build(root, log)
    require("script/armature").build(root, log)
    require("script/models").build(root, log)
    require("script/builderpanel").build(root, log)
    require("script/editorscene").build(root, log)
    require("script/physicstoy").build(root, log)
    -- A second scene and the transitions that go back and forth to it.
    require("script/transitions").attach(root, log)

    local director = ly.Director:getInstance()
    if director:getRunningScene() then
        director:replaceScene(root)
    else
        director:runWithScene(root)
    end
    log("scene built from Lua")
    return root
end

return scene
