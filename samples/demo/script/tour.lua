-- The demo as a tour, which scripts/run plays: one scene per area of the engine, each with a
-- caption along the top, each kept as a picture (out/tour/NN-name.png) on its last frame
-- before the next comes in. Every scene is built by the same small scripts the single-scene
-- demo uses; a scene is only a place to put them where nothing else covers them.
local tour = {}

local FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
local SYSTEM_FONT = "WenQuanYi Micro Hei"
-- Frames each scene stays (60 a second). The online scene waits for the servers' replies.
local FRAMES = 90
local ONLINE_FRAMES = 300

local function backdrop(root, colour)
    local layer = ly.LayerColor:create({ r = colour[1], g = colour[2], b = colour[3], a = 255 })
    root:addChild(layer, -10)
    return layer
end

-- The caption: a dark band along the top with the scene's title; the scenes keep below it.
local function caption(root, text)
    local band = ly.LayerColor:create({ r = 0, g = 0, b = 0, a = 200 }, 960, 48)
    band:setPosition(0, 592)
    root:addChild(band, 100)
    local label = ly.Label:createWithSystemFont(text, SYSTEM_FONT, 26)
    label:setPosition(480, 616)
    label:setTextColor({ r = 255, g = 255, b = 255, a = 255 })
    root:addChild(label, 101)
end

local function label(root, text, size, x, y, colour)
    local l = ly.Label:createWithTTF(text, FONT, size) or ly.Label:createWithSystemFont(text, SYSTEM_FONT, size)
    l:setPosition(x, y)
    l:setTextColor(colour or { r = 255, g = 255, b = 255, a = 255 })
    root:addChild(l)
    return l
end

local function sprite(frames, name, x, y)
    local s = ly.Sprite:createWithSpriteFrame(frames[name])
    s:setPosition(x, y)
    return s
end

-- A ball going back and forth along a line.
local function travellingBall(root, frames, x, y, distance)
    local ball = sprite(frames, "ball.png", x, y)
    ball:runAction(ly.RepeatForever:create(ly.Sequence:create(
        ly.MoveBy:create(1.2, { x = distance, y = 0 }),
        ly.EaseInOut:create(ly.MoveBy:create(1.2, { x = -distance, y = 0 }), 2.5))))
    root:addChild(ball)
    return ball
end

local SCENES = {
    { "title", "Lyra: a tour of the engine", function(root, frames)
        backdrop(root, { 20, 28, 60 })
        local title = label(root, "星海物语 Lyra 演示", 56, 480, 380, { r = 255, g = 220, b = 120, a = 255 })
        title:enableOutline({ r = 120, g = 40, b = 0, a = 255 }, 2)
        title:enableShadow({ r = 0, g = 0, b = 0, a = 200 }, { width = 3, height = -3 })
        label(root, "widgets · text · sprites · drawing · content · online", 26, 480, 280)
        local star = sprite(frames, "star_0.png", 480, 170)
        star:setScale(2)
        local starFrames = {}
        for i = 0, 3 do starFrames[#starFrames + 1] = frames["star_" .. i .. ".png"] end
        star:runAction(ly.RepeatForever:create(ly.Animate:create(ly.Animation:createWithSpriteFrames(starFrames, 0.12))))
        root:addChild(star)
    end },
    { "widgets", "Widgets from a GUI file: ui/widgets.lsb", function(root, frames, log)
        local layer = backdrop(root, { 30, 40, 70 })
        -- The panel's check box stops and starts the ball; its slider dims the backdrop.
        local ball = travellingBall(root, frames, 200, 440, 400)
        local bar = require("script/uikinds").build(root, frames, ball, layer, log)
        bar.gems(4)
        for _, name in ipairs({ { "check box", 760, 255 }, { "slider", 870, 255 }, { "loading bar", 480, 125 },
                                { "text field", 220, 120 } }) do
            label(root, name[1], 18, name[2], name[3], { r = 170, g = 190, b = 230, a = 255 })
        end
    end },
    { "text", "Text: CJK, outline, shadow, system and bitmap fonts, rich text", function(root, frames)
        backdrop(root, { 40, 30, 50 })
        local outlined = label(root, "描边文字 Outline", 44, 480, 500, { r = 255, g = 230, b = 140, a = 255 })
        outlined:enableOutline({ r = 160, g = 30, b = 30, a = 255 }, 3)
        local shadowed = label(root, "阴影文字 Shadow", 44, 480, 410)
        shadowed:enableShadow({ r = 0, g = 0, b = 0, a = 255 }, { width = 4, height = -4 })
        local system = ly.Label:createWithSystemFont("系统字体 drawn by the platform's text engine", SYSTEM_FONT, 28)
        system:setPosition(480, 320)
        root:addChild(system)
        -- Rich text: coloured runs around a gem on one line.
        local rich = lyui.RichText:create()
        rich:pushBackElement(lyui.RichElementText:create(1, { r = 255, g = 230, b = 140 }, 255, "获得 ", FONT, 32))
        local gem = sprite(frames, "gem_red.png", 0, 0)
        gem:setAnchorPoint({ x = 0, y = 0 })
        local holder = ly.Node:create()
        holder:setContentSize(gem:getContentSize())
        holder:addChild(gem)
        rich:pushBackElement(lyui.RichElementCustomNode:create(2, { r = 255, g = 255, b = 255 }, 255, holder))
        rich:pushBackElement(lyui.RichElementText:create(3, { r = 140, g = 220, b = 255 }, 255, " rich text ×3", FONT, 32))
        rich:setPosition(480, 200)
        root:addChild(rich)
        -- A bitmap font whose letters are the sheet's pictures (res/gems.fnt): R, G, B and Y
        -- are the gems, O the ball, * the star.
        local gems = ly.Label:createWithBMFont("res/gems.fnt", "RGBY O *")
        if gems then
            gems:setScale(0.75)
            gems:setPosition(480, 90)
            root:addChild(gems)
        end
    end },
    { "sprites", "Sprites, actions and particles", function(root, frames)
        backdrop(root, { 18, 40, 50 })
        -- Gems as cut, flipped, tinted and turned.
        for i, name in ipairs({ "gem_red.png", "gem_green.png", "gem_blue.png", "gem_gold.png" }) do
            local gem = sprite(frames, name, 180 + (i - 1) * 120, 460)
            if i == 2 then gem:setFlippedX(true) end
            if i == 3 then gem:setColor({ r = 255, g = 160, b = 255 }) end
            if i == 4 then gem:setRotation(20) end
            root:addChild(gem)
        end
        local ring = sprite(frames, "ring.png", 700, 460)
        ring:runAction(ly.RepeatForever:create(ly.Sequence:create(ly.ScaleTo:create(0.6, 1.3), ly.ScaleTo:create(0.6, 1.0))))
        root:addChild(ring)
        travellingBall(root, frames, 180, 300, 520)
        local sparks = ly.ParticleSystemQuad:create("res/armature/scene/spark.plist")
        if sparks then
            sparks:setPosition(480, 150)
            root:addChild(sparks)
        end
    end },
    { "drawing", "Drawing: clipping, render textures, grids, a transition", function(root, frames, log, rects)
        backdrop(root, { 20, 28, 60 })
        local ball = travellingBall(root, frames, 300, 290, 300)
        -- The ring turns below the caption.
        require("script/drawing").build(root, rects, ball, log, { x = 420, y = 130 })
        -- Gems under a node grid that ripples them.
        local gems = ly.NodeGrid:create()
        for i, name in ipairs({ "gem_red.png", "gem_green.png", "gem_blue.png" }) do
            gems:addChild(sprite(frames, name, 380 + (i - 1) * 130, 470))
        end
        gems:runAction(ly.RepeatForever:create(ly.Waves:create(2.0, { width = 32, height = 24 }, 2, 18, true, true)))
        root:addChild(gems)
    end, "transition" },
    { "content", "Content: a tile map, an armature, a skeleton, a 3D model, physics", function(root, frames, log)
        backdrop(root, { 20, 28, 60 })
        require("script/tilemap").build(root, log)
        require("script/armature").build(root, log)
        require("script/skeleton").build(root, log)
        require("script/models").build(root, log)
        require("script/physicstoy").build(root, log)
    end },
}

-- The online scene: the update's progress, the login and the game server's replies, each
-- line as the demo logs it.
local function online(root, start)
    backdrop(root, { 16, 24, 40 })
    -- The update's badge: grey from the bundle, green once the update is installed.
    require("script/update").addBadge(root, { x = 60, y = 540 })
    label(root, "update", 18, 60, 500)
    local board = ly.Label:createWithSystemFont("", SYSTEM_FONT, 20)
    board:setAnchorPoint({ x = 0, y = 1 })
    board:setPosition(120, 570)
    root:addChild(board)
    start(function(lines) board:setString(table.concat(lines, "\n")) end)
end

-- Plays the scenes one after the other; startOnline(log) starts the update, the logins and the
-- game connection. The sheet comes from script/scene.
function tour.play(log, loadSheet, startOnline)
    local quiet = function() end
    local director = ly.Director:getInstance()
    local list = {}
    for i, s in ipairs(SCENES) do list[i] = s end
    list[#list + 1] = { "online", "Online: the update, the login, the game server's replies" }

    -- The online lines come from any callback, some while a frame is drawn: the board takes
    -- them on the next tick.
    local lines, shown, fresh = {}, nil, false
    local function onlineLog(text)
        log(text)
        lines[#lines + 1] = text
        if #lines > 20 then table.remove(lines, 1) end
        fresh = true
    end

    local index, left = 0, 0
    local function show(i, transition)
        local entry = list[i]
        -- The sheet's frames are autoreleased: each scene cuts its own.
        local frames, rects = loadSheet(i == 1 and log or quiet)
        local root = ly.Scene:createWithPhysics()
        caption(root, entry[2])
        if entry[1] == "online" then
            online(root, function(update) shown = update; startOnline(onlineLog) end)
        else
            entry[3](root, frames, log, rects)
        end
        if not director:getRunningScene() then
            director:runWithScene(root)
        elseif transition then
            director:replaceScene(ly.TransitionSlideInL:create(0.5, root))
        else
            director:replaceScene(root)
        end
        index, left = i, entry[1] == "online" and ONLINE_FRAMES or FRAMES
        log(string.format("tour: scene %d %s from frame %d", i, entry[1], director:getTotalFrames()))
    end

    local scheduler = director:getScheduler()
    local entry
    entry = scheduler:scheduleScriptFunc(function()
        left = left - 1
        if fresh and shown then
            fresh = false
            shown(lines)
        end
        local name = list[index][1]
        if left == 1 then
            -- The frame this tick begins is the scene's last: keep it.
            local file = string.format("tour/%02d-%s.png", index, name)
            if Runner and Runner.capture then Runner.capture(file) end
        elseif left <= 0 and index < #list then
            show(index + 1, list[index][4] == "transition")
        elseif left <= 0 then
            scheduler:unscheduleScriptEntry(entry)
        end
    end, 0, false)
    show(1)
end

return tour
