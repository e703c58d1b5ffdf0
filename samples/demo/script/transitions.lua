-- The demo's second scene and the transitions between the two: a tap on "切换场景" in
-- either scene, and a timer (2.5 s after the start, then every 3 s, so that headless runs
-- switch by themselves), go to the other scene through the next kind of a fixed sequence.
-- Each switch is pushed on the director's stack, so neither scene is ever cleaned up: the one
-- off the screen keeps its actions paused and goes on where it was when it comes back (the
-- stack grows by one scene per switch, which a demo can afford).
local transitions = {}

local DURATION = 1.0
local FIRST_SWITCH = 2.5
local INTERVAL = 3.0

-- The kinds in the order they are played.
local KINDS = {
    { "TransitionSlideInL", function(s) return ly.TransitionSlideInL:create(DURATION, s) end },
    { "TransitionCrossFade", function(s) return ly.TransitionCrossFade:create(DURATION, s) end },
    { "TransitionPageTurn", function(s) return ly.TransitionPageTurn:create(DURATION, s, false) end },
    { "TransitionTurnOffTiles", function(s) return ly.TransitionTurnOffTiles:create(DURATION, s) end },
    { "TransitionProgressRadialCCW", function(s) return ly.TransitionProgressRadialCCW:create(DURATION, s) end },
    { "TransitionSplitCols", function(s) return ly.TransitionSplitCols:create(DURATION, s) end },
    { "TransitionFade", function(s) return ly.TransitionFade:create(DURATION, s) end },
    { "TransitionFlipX", function(s) return ly.TransitionFlipX:create(DURATION, s) end },
    { "TransitionJumpZoom", function(s) return ly.TransitionJumpZoom:create(DURATION, s) end },
    { "TransitionFadeTR", function(s) return ly.TransitionFadeTR:create(DURATION, s) end },
    { "TransitionZoomFlipAngular", function(s) return ly.TransitionZoomFlipAngular:create(DURATION, s) end },
    { "TransitionRotoZoom", function(s) return ly.TransitionRotoZoom:create(DURATION, s) end },
}

local FONT = "WenQuanYi Micro Hei"

-- A "切换场景" button at the bottom right of the scene that calls onTap.
local function switchButton(scene, onTap)
    local label = ly.Label:createWithSystemFont("切换场景", FONT, 28)
    label:setTextColor({ r = 255, g = 255, b = 255, a = 255 })
    local item = ly.MenuItemLabel:create(label)
    item:setPosition(860, 40)
    item:registerScriptTapHandler(onTap)
    local menu = ly.Menu:create(item)
    menu:setPosition(0, 0)
    scene:addChild(menu, 20)
end

-- The second scene: a dusk sky, a moon that sways and a caption.
local function buildSecond(log)
    local second = ly.Scene:create()
    second:addChild(ly.LayerGradient:create({ r = 250, g = 150, b = 60, a = 255 }, { r = 90, g = 30, b = 110, a = 255 }))
    local moon = ly.DrawNode:create()
    moon:drawDot({ x = 0, y = 0 }, 70, { r = 1, g = 0.95, b = 0.75, a = 1 })
    moon:setPosition(480, 380)
    moon:runAction(ly.RepeatForever:create(ly.Sequence:create(
        ly.MoveBy:create(1.2, { x = 120, y = 0 }), ly.MoveBy:create(1.2, { x = -120, y = 0 }))))
    second:addChild(moon)
    local caption = ly.Label:createWithSystemFont("第二场景", FONT, 48)
    caption:setTextColor({ r = 255, g = 255, b = 255, a = 255 })
    caption:setPosition(480, 160)
    second:addChild(caption)
    return second
end

function transitions.attach(main, log)
    local director = ly.Director:getInstance()
    local second = buildSecond(log)
    -- Held for the whole run: the scene off the screen belongs to nobody else for a while.
    main:retain()
    second:retain()
    local showingMain = true
    local played = 0
    local busy = false
    -- The switch under way, reported when its incoming scene hears the end of its entering
    -- transition: the hand-over.
    local pending = nil
    local function handOver(event)
        if event.name == "enterTransitionFinish" and pending then
            log("transition " .. pending.number .. ": " .. pending.kind .. " handed over to the " .. pending.target)
            pending = nil
            busy = false
        end
    end
    main:registerScriptHandler(handOver)
    second:registerScriptHandler(handOver)

    local function switch(why)
        if busy then return end
        played = played + 1
        local kind = KINDS[(played - 1) % #KINDS + 1]
        local target = showingMain and second or main
        local targetName = showingMain and "second scene" or "main scene"
        local transition = kind[2](target)
        if not transition then return end
        busy = true
        showingMain = not showingMain
        log("transition " .. played .. ": " .. kind[1] .. " to the " .. targetName .. " (" .. why .. ")")
        pending = { number = played, kind = kind[1], target = targetName }
        director:pushScene(transition)
    end

    switchButton(main, function() switch("tap") end)
    switchButton(second, function() switch("tap") end)

    local scheduler = director:getScheduler()
    local first = true
    local timer
    timer = scheduler:scheduleScriptFunc(function()
        if first then
            first = false
            scheduler:unscheduleScriptEntry(timer)
            timer = scheduler:scheduleScriptFunc(function() switch("timer") end, INTERVAL, false)
        end
        switch("timer")
    end, FIRST_SWITCH, false)
    log("transitions ready: " .. #KINDS .. " kinds between the main scene and the second scene")
end

return transitions
