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

-- A subject's name, below or beside it: smaller and dimmer than the subjects themselves.
local NAME_COLOUR = { r = 170, g = 190, b = 230, a = 255 }
local function name(root, text, x, y)
    return label(root, text, 22, x, y, NAME_COLOUR)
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
        local ball = travellingBall(root, frames, 200, 490, 560)
        name(root, "ball: runs while the check box is checked", 480, 430)
        local kinds = require("script/uikinds").build(root, frames, ball, layer, log)
        if not kinds.box then return end
        -- The panel's widgets, laid out larger than the single scene has them, each named
        -- with the state it shows.
        kinds.box:setPosition({ x = 240, y = 330 })
        kinds.box:setScale(1.2)
        kinds.slider:setPosition({ x = 680, y = 330 })
        kinds.slider:setScale(1.0)
        kinds.field:setPosition({ x = 220, y = 170 })
        kinds.field:setScale(1.6)
        -- The loading bar draws only its filled part: a track behind it shows the whole.
        kinds.bar:setPosition({ x = 640, y = 170 })
        kinds.bar:setScale(1.6)
        -- Its nine-slice picture stands taller than the bar's own height, and from its bottom.
        local box = kinds.bar:getBoundingBox()
        local left, right = box.x - 4, box.x + box.width + 4
        local bottom, top = 170, 206
        local track = ly.DrawNode:create()
        track:drawPolygon({ { x = left, y = bottom }, { x = right, y = bottom }, { x = right, y = top },
                            { x = left, y = top } }, 4, { r = 0.1, g = 0.12, b = 0.2, a = 1 }, 1,
            { r = 0.6, g = 0.65, b = 0.8, a = 1 })
        root:addChild(track)
        kinds.gems(4)
        local boxName = name(root, "", 240, 262)
        local sliderName = name(root, "", 680, 262)
        local fieldName = name(root, "", 220, 110)
        local barName = name(root, "", 640, 110)
        return function()
            boxName:setString("check box: " .. (kinds.box:getSelectedState() and "checked" or "unchecked"))
            sliderName:setString("slider: backdrop brightness " .. kinds.slider:getPercent() .. " %")
            local text = kinds.field:getStringValue()
            fieldName:setString("text field: " .. (text ~= "" and text or "(empty)"))
            barName:setString("loading bar: " .. kinds.bar:getPercent() .. " % (4 gems of 10)")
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
            gems:setPosition(620, 90)
            root:addChild(gems)
            name(root, "bitmap font res/gems.fnt:", 300, 90)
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
        name(root, "sprites as cut, flipped, tinted and turned", 360, 395)
        local ring = sprite(frames, "ring.png", 760, 460)
        ring:runAction(ly.RepeatForever:create(ly.Sequence:create(ly.ScaleTo:create(0.6, 1.3), ly.ScaleTo:create(0.6, 1.0))))
        root:addChild(ring)
        name(root, "ScaleTo, repeated", 760, 395)
        travellingBall(root, frames, 180, 300, 520)
        name(root, "MoveBy, then eased back", 440, 245)
        local sparks = ly.ParticleSystemQuad:create("res/armature/scene/spark.plist")
        if sparks then
            -- The effect is small as made: enlarged so that its sparks are seen. They rise about
            -- a hundred points from the emitter, which stands just above its name.
            sparks:setPosition(760, 140)
            sparks:setScale(4)
            root:addChild(sparks)
            name(root, "particles: spark.plist", 760, 90)
        end
    end },
    { "drawing", "Drawing: clipping, render textures, grids, a transition", function(root, frames, log, rects)
        backdrop(root, { 20, 28, 60 })
        local ball = travellingBall(root, frames, 300, 290, 300)
        -- The ring turns below the caption.
        require("script/drawing").build(root, rects, ball, log, { x = 480, y = 130 }, { x = 180, y = 120, scale = 0.3 })
        name(root, "clipping", 110, 365)
        name(root, "a motion streak behind the ball", 450, 345)
        name(root, "immediate primitives", 480, 60)
        name(root, "a draw node", 800, 135)
        name(root, "render texture: a snapshot", 180, 235)
        -- A frame around the snapshot, which is the scene's own colours.
        local border = ly.DrawNode:create()
        border:drawPolygon({ { x = 34, y = 22 }, { x = 326, y = 22 }, { x = 326, y = 218 }, { x = 34, y = 218 } }, 4,
            { r = 0, g = 0, b = 0, a = 0 }, 2, { r = 0.67, g = 0.75, b = 0.9, a = 1 })
        root:addChild(border, 11)
        name(root, "a node grid, waving", 510, 410)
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
        require("script/tilemap").build(root, log, { x = 20, y = 400, scale = 2.2 })
        name(root, "tile map", 231, 378)
        require("script/models").build(root, log, { x = 110, y = 200, scale = 2 })
        name(root, "3D models", 180, 50)
        require("script/armature").build(root, log, { x = 560, y = 430, scale = 1.3, stride = 100 })
        name(root, "armature", 610, 345)
        require("script/skeleton").build(root, log, { x = 870, y = 340, scale = 2.4 })
        name(root, "skeleton", 870, 310)
        require("script/physicstoy").build(root, log, { x = 600, y = 120, scale = 2.2 })
        name(root, "physics", 710, 60)
    end },
}

-- The online scene: the update's progress, the login and the game server's replies, each
-- line as the demo logs it.
local function online(root, start)
    backdrop(root, { 16, 24, 40 })
    -- The update's badge: grey from the bundle, green once the update is installed.
    require("script/update").addBadge(root, { x = 60, y = 540 })
    label(root, "update", 18, 60, 500)
    -- The log's lines wrap inside the screen; the oldest give way to the newest.
    local board = ly.Label:createWithSystemFont("", SYSTEM_FONT, 18)
    board:setAnchorPoint({ x = 0, y = 1 })
    board:setPosition(120, 575)
    board:setDimensions(800, 0)
    root:addChild(board)
    -- What came of each online step, in large letters along the bottom.
    local band = ly.LayerColor:create({ r = 0, g = 0, b = 0, a = 160 }, 960, 84)
    root:addChild(band)
    local results = ly.Label:createWithSystemFont("", SYSTEM_FONT, 20)
    results:setPosition(480, 42)
    results:setDimensions(920, 0)
    results:setHorizontalAlignment(1)
    root:addChild(results)
    start(function(lines, outcome)
        board:setString(table.concat(lines, "\n"))
        results:setString(outcome)
    end)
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
    -- The outcome of each step, read from the lines as they come.
    local steps = { update = "checking", account = "waiting", login = "waiting", server = "not connected" }
    local OUTCOMES = {
        { "^update: installed", "update", "installed" }, { "^update: resources current", "update", "current" },
        { "^update: no update server", "update", "no server" },
        { "^logged in through the account screens", "account", "demo, by the login dialog" },
        { "^logging in as", "account", "the demo's own login" },
        { "^account server accepted the login", "account", "demo, accepted" },
        { "^game server demo%-1 accepted", "login", "accepted" },
        { "^account login failed", "account", "FAILED" }, { "^game server refused", "login", "REFUSED" },
        { "^no local account server", "account", "no server" },
        { "^connected", "server", "connected" }, { "^connection error", "server", "FAILED" },
        { "^the server closed the connection after (%d+)", "server", "%1 messages" },
        { "^no local game server", "server", "no server" },
    }
    local function outcome()
        return "update: " .. steps.update .. "  ·  account: " .. steps.account .. "  ·  login on demo-1: " .. steps.login
            .. "  ·  game server: " .. steps.server
    end
    local function onlineLog(text)
        log(text)
        for _, o in ipairs(OUTCOMES) do
            if string.find(text, o[1]) then steps[o[2]] = (string.gsub(text, o[1] .. ".*", o[3])) end
        end
        lines[#lines + 1] = text
        if #lines > 14 then table.remove(lines, 1) end
        fresh = true
    end

    local index, left = 0, 0
    -- A scene may hand back a function that brings its names up to date each frame.
    local refresh
    local function show(i, transition)
        local entry = list[i]
        -- The sheet's frames are autoreleased: each scene cuts its own.
        local frames, rects = loadSheet(i == 1 and log or quiet)
        local root = ly.Scene:createWithPhysics()
        refresh = nil
        caption(root, entry[2])
        if entry[1] == "online" then
            online(root, function(update) shown = update; startOnline(onlineLog) end)
        else
            refresh = entry[3](root, frames, log, rects)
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
        if refresh then refresh() end
        if fresh and shown then
            fresh = false
            shown(lines, outcome())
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
