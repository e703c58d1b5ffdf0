-- Scene transitions from scripts: every kind with each of its create forms, each run through
-- replaceScene to the hand-over, and the calls the tables refuse.
local t = ...

local BLUE = { r = 0, g = 0, b = 255, a = 255 }

-- A scene filled with one colour.
local function colourScene(colour)
    local scene = ly.Scene:create()
    scene:addChild(ly.LayerColor:create(colour))
    return scene
end

-- The kinds with their create forms: each entry makes a transition of duration d to scene s.
local forms = {
    { "ly.TransitionScene", function(d, s) return ly.TransitionScene:create(d, s) end },
    { "ly.TransitionSceneOriented", function(d, s) return ly.TransitionSceneOriented:create(d, s, 1) end },
    { "ly.TransitionRotoZoom", function(d, s) return ly.TransitionRotoZoom:create(d, s) end },
    { "ly.TransitionJumpZoom", function(d, s) return ly.TransitionJumpZoom:create(d, s) end },
    { "ly.TransitionMoveInL", function(d, s) return ly.TransitionMoveInL:create(d, s) end },
    { "ly.TransitionMoveInR", function(d, s) return ly.TransitionMoveInR:create(d, s) end },
    { "ly.TransitionMoveInT", function(d, s) return ly.TransitionMoveInT:create(d, s) end },
    { "ly.TransitionMoveInB", function(d, s) return ly.TransitionMoveInB:create(d, s) end },
    { "ly.TransitionSlideInL", function(d, s) return ly.TransitionSlideInL:create(d, s) end },
    { "ly.TransitionSlideInR", function(d, s) return ly.TransitionSlideInR:create(d, s) end },
    { "ly.TransitionSlideInT", function(d, s) return ly.TransitionSlideInT:create(d, s) end },
    { "ly.TransitionSlideInB", function(d, s) return ly.TransitionSlideInB:create(d, s) end },
    { "ly.TransitionShrinkGrow", function(d, s) return ly.TransitionShrinkGrow:create(d, s) end },
    { "ly.TransitionFlipX", function(d, s) return ly.TransitionFlipX:create(d, s) end },
    { "ly.TransitionFlipX", function(d, s) return ly.TransitionFlipX:create(d, s, 0) end },
    { "ly.TransitionFlipY", function(d, s) return ly.TransitionFlipY:create(d, s) end },
    { "ly.TransitionFlipY", function(d, s) return ly.TransitionFlipY:create(d, s, 1) end },
    { "ly.TransitionFlipAngular", function(d, s) return ly.TransitionFlipAngular:create(d, s) end },
    { "ly.TransitionFlipAngular", function(d, s) return ly.TransitionFlipAngular:create(d, s, 0) end },
    { "ly.TransitionZoomFlipX", function(d, s) return ly.TransitionZoomFlipX:create(d, s) end },
    { "ly.TransitionZoomFlipX", function(d, s) return ly.TransitionZoomFlipX:create(d, s, 0) end },
    { "ly.TransitionZoomFlipY", function(d, s) return ly.TransitionZoomFlipY:create(d, s) end },
    { "ly.TransitionZoomFlipY", function(d, s) return ly.TransitionZoomFlipY:create(d, s, 1) end },
    { "ly.TransitionZoomFlipAngular", function(d, s) return ly.TransitionZoomFlipAngular:create(d, s) end },
    { "ly.TransitionZoomFlipAngular", function(d, s) return ly.TransitionZoomFlipAngular:create(d, s, 0) end },
    { "ly.TransitionFade", function(d, s) return ly.TransitionFade:create(d, s) end },
    { "ly.TransitionFade", function(d, s) return ly.TransitionFade:create(d, s, { r = 0, g = 255, b = 0 }) end },
    { "ly.TransitionCrossFade", function(d, s) return ly.TransitionCrossFade:create(d, s) end },
    { "ly.TransitionTurnOffTiles", function(d, s) return ly.TransitionTurnOffTiles:create(d, s) end },
    { "ly.TransitionSplitCols", function(d, s) return ly.TransitionSplitCols:create(d, s) end },
    { "ly.TransitionSplitRows", function(d, s) return ly.TransitionSplitRows:create(d, s) end },
    { "ly.TransitionFadeTR", function(d, s) return ly.TransitionFadeTR:create(d, s) end },
    { "ly.TransitionFadeBL", function(d, s) return ly.TransitionFadeBL:create(d, s) end },
    { "ly.TransitionFadeUp", function(d, s) return ly.TransitionFadeUp:create(d, s) end },
    { "ly.TransitionFadeDown", function(d, s) return ly.TransitionFadeDown:create(d, s) end },
    { "ly.TransitionPageTurn", function(d, s) return ly.TransitionPageTurn:create(d, s, false) end },
    { "ly.TransitionPageTurn", function(d, s) return ly.TransitionPageTurn:create(d, s, true) end },
    { "ly.TransitionProgress", function(d, s) return ly.TransitionProgress:create(d, s) end },
    { "ly.TransitionProgressRadialCCW", function(d, s) return ly.TransitionProgressRadialCCW:create(d, s) end },
    { "ly.TransitionProgressRadialCW", function(d, s) return ly.TransitionProgressRadialCW:create(d, s) end },
    { "ly.TransitionProgressHorizontal", function(d, s) return ly.TransitionProgressHorizontal:create(d, s) end },
    { "ly.TransitionProgressVertical", function(d, s) return ly.TransitionProgressVertical:create(d, s) end },
    { "ly.TransitionProgressInOut", function(d, s) return ly.TransitionProgressInOut:create(d, s) end },
    { "ly.TransitionProgressOutIn", function(d, s) return ly.TransitionProgressOutIn:create(d, s) end },
}

t.case("every kind and create form runs through replaceScene to the hand-over", function()
    t.runScene()
    local director = ly.Director:getInstance()
    local kinds = {}
    for i, form in ipairs(forms) do
        local name, make = form[1], form[2]
        kinds[name] = true
        local incoming = colourScene(BLUE)
        local transition = make(0.2, incoming)
        t.eq(t.type(transition), name, "form " .. i .. " type")
        director:replaceScene(transition)
        t.frames(2)
        t.ok(rawequal(director:getRunningScene(), transition), name .. " runs")
        if name == "ly.TransitionScene" or name == "ly.TransitionSceneOriented" then
            -- The base kinds end only when a script finishes them.
            t.frames(20)
            t.ok(rawequal(director:getRunningScene(), transition), name .. " waits for finish")
            transition:finish()
        end
        local frames = 0
        while not rawequal(director:getRunningScene(), incoming) and frames < 60 do
            t.frames(1)
            frames = frames + 1
        end
        t.ok(rawequal(director:getRunningScene(), incoming), name .. " (form " .. i .. ") hands over")
        t.ok(incoming:isRunning(), "the incoming scene runs")
    end
    local count = 0
    for _ in pairs(kinds) do count = count + 1 end
    t.eq(count, 36, "the 34 kinds and the two bases")
end)

t.case("every kind hands over on a window of no number or of an extreme shape", function()
    t.runScene()
    local director = ly.Director:getInstance()
    local view = director:getOpenGLView()
    local design = view:getDesignResolutionSize()
    for _, size in ipairs({ { 960, 1e-30 }, { 0 / 0, 640 }, { 1e30, 640 } }) do
        view:setDesignResolutionSize(size[1], size[2], 0)
        local shown = tostring(size[1]) .. " x " .. tostring(size[2])
        for i, form in ipairs(forms) do
            local name, make = form[1], form[2]
            local incoming = colourScene(BLUE)
            local transition = make(0.05, incoming)
            director:replaceScene(transition)
            if name == "ly.TransitionScene" or name == "ly.TransitionSceneOriented" then
                t.frames(1)
                transition:finish()
            end
            local frames = 0
            while not rawequal(director:getRunningScene(), incoming) and frames < 30 do
                t.frames(1)
                frames = frames + 1
            end
            t.ok(rawequal(director:getRunningScene(), incoming), name .. " (form " .. i .. ") hands over on " .. shown)
        end
    end
    view:setDesignResolutionSize(design.width, design.height, 0)
    t.frames(1)
end)

t.case("action and easeActionWithAction answer with the object's own overrides", function()
    t.runScene()
    local rows = ly.TransitionSplitRows:create(1, colourScene(BLUE))
    t.eq(t.type(rows:action()), "ly.SplitRows", "SplitRows' action through its Lua base's table")
    local cols = ly.TransitionSplitCols:create(1, colourScene(BLUE))
    t.eq(t.type(cols:action()), "ly.SplitCols", "the columns' own")
    t.eq(t.type(cols:easeActionWithAction(ly.DelayTime:create(1))), "ly.EaseInOut", "split eases in and out")
    local slide = ly.TransitionSlideInT:create(1, colourScene(BLUE))
    t.eq(t.type(slide:action()), "ly.MoveBy", "slide action")
    t.eq(t.type(slide:easeActionWithAction(slide:action())), "ly.EaseOut", "slide ease")
    local move = ly.TransitionMoveInB:create(1, colourScene(BLUE))
    t.eq(t.type(move:action()), "ly.MoveTo", "move-in action")
    t.eq(t.type(ly.TransitionShrinkGrow:create(1, colourScene(BLUE)):easeActionWithAction(ly.DelayTime:create(1))),
        "ly.EaseOut", "shrink-grow ease")
    local tiles = ly.TransitionTurnOffTiles:create(1, colourScene(BLUE))
    local delay = ly.DelayTime:create(1)
    t.ok(rawequal(tiles:easeActionWithAction(delay), delay), "the tiles use the action itself")
    local fadeUp = ly.TransitionFadeUp:create(1, colourScene(BLUE))
    t.eq(t.type(fadeUp:actionWithSize({ width = 4, height = 3 })), "ly.FadeOutUpTiles", "FadeUp's tiles")
    t.eq(t.type(ly.TransitionFadeTR:create(1, colourScene(BLUE)):actionWithSize({ width = 4, height = 3 })),
        "ly.FadeOutTRTiles", "FadeTR's tiles")
    local page = ly.TransitionPageTurn:create(1, colourScene(BLUE), false)
    t.eq(t.type(page:actionWithSize({ width = 4, height = 3 })), "ly.PageTurn3D", "forwards")
    t.eq(page:initWithDuration(1, colourScene(BLUE), true), true, "initWithDuration")
    -- The time reversal has no class table of its own.
    local backwards = page:actionWithSize({ width = 4, height = 3 })
    t.eq(t.type(backwards), "ly.ActionInterval", "backwards: reversed in time")
    t.near(backwards:getDuration(), 1, "over the whole duration")

    -- Reached through the interface's own table, the object's interface is found at run time.
    local eased = ly.TransitionEaseScene.easeActionWithAction(slide, ly.DelayTime:create(1))
    t.eq(t.type(eased), "ly.EaseOut", "the slide's easing through ly.TransitionEaseScene")
    t.none("a transition without the interface",
        ly.TransitionEaseScene.easeActionWithAction(ly.TransitionFade:create(1, colourScene(BLUE)),
            ly.DelayTime:create(1)))
    t.none("a plain node", ly.TransitionEaseScene.easeActionWithAction(ly.Node:create(), ly.DelayTime:create(1)))
end)

t.case("refused calls return nothing", function()
    t.runScene()
    t.none("nil scene", ly.TransitionFade:create(1, nil))
    t.none("a table for the scene", ly.TransitionSlideInL:create(1, {}))
    t.none("a node that is not a scene", ly.TransitionCrossFade:create(1, ly.Node:create()))
    t.none("page turn without its direction", ly.TransitionPageTurn:create(1, colourScene(BLUE)))
    t.none("flip with four arguments", ly.TransitionFlipX:create(1, colourScene(BLUE), 1, 2))
    t.none("fade with a string colour", ly.TransitionFade:create(1, colourScene(BLUE), "red"))
    t.none("ease of nil", ly.TransitionSlideInL:create(1, colourScene(BLUE)):easeActionWithAction(nil))
    t.none("page turn init with nil", ly.TransitionPageTurn:create(1, colourScene(BLUE), true):initWithDuration(1, nil, true))
end)

t.case("the fade goes through its colour; flips keep their orientation", function()
    t.runScene()
    local director = ly.Director:getInstance()
    director:replaceScene(ly.TransitionFade:create(1, colourScene(BLUE), { r = 0, g = 255, b = 0 }))
    t.frames(32)
    local r, g, b = t.pixel(480, 320)
    t.eq(r .. "," .. g .. "," .. b, "0,255,0", "green at half time")
    t.frames(40)
    t.eq(ly.TransitionFlipX:create(1, colourScene(BLUE), 0):getTag(), -1, "a plain node otherwise")
end)

-- Records the node events of scenes by name; each scene keeps its own list.
local function eventLog()
    -- hooks[name], when set, is called with each event after it is recorded.
    local log = { names = {}, events = {}, hooks = {} }
    function log.watch(name, scene)
        local list = {}
        log.names[#log.names + 1] = name
        log.events[name] = list
        scene:registerScriptHandler(function(event)
            list[#list + 1] = event.name
            if log.hooks[name] then log.hooks[name](event.name) end
        end)
        return scene
    end
    -- A watched scene "s1" made the running one.
    function log.start()
        local scene = log.watch("s1", colourScene({ r = 255, g = 255, b = 255, a = 255 }))
        local director = ly.Director:getInstance()
        if director:getRunningScene() then director:replaceScene(scene) else director:runWithScene(scene) end
        t.frames(2)
        return scene
    end
    function log.count(name, event)
        local n = 0
        for _, seen in ipairs(log.events[name]) do
            if seen == event then n = n + 1 end
        end
        return n
    end
    -- Every scene entered once and left once: one exit and one cleanup, the cleanup last.
    function log.leftOnce(name)
        local list = log.events[name]
        local text = name .. " saw " .. t.list(list)
        t.eq(log.count(name, "enter"), 1, text .. ": enter")
        t.eq(log.count(name, "exit"), 1, text .. ": exit")
        t.eq(log.count(name, "cleanup"), 1, text .. ": cleanup")
        t.eq(list[#list], "cleanup", text .. ": cleanup last")
    end
    return log
end

-- Calls fn once, at the nth tick of a function scheduled now on the director's scheduler: inside
-- a frame, after the engine's own timers (a transition's hand-over among them).
local function atTick(n, fn)
    local scheduler = ly.Director:getInstance():getScheduler()
    local ticks, id = 0, nil
    id = scheduler:scheduleScriptFunc(function()
        ticks = ticks + 1
        if ticks < n then return end
        scheduler:unscheduleScriptEntry(id)
        fn()
    end, 0, false)
end

-- Frames until the scene is the running one and runs, at most the given number.
local function runUntil(scene, frames)
    local director = ly.Director:getInstance()
    for _ = 1, frames do
        if rawequal(director:getRunningScene(), scene) and scene:isRunning() then return true end
        t.frames(1)
    end
    return rawequal(director:getRunningScene(), scene) and scene:isRunning()
end

t.case("a transition replaced by another never installs its scene: the last request wins", function()
    local director = ly.Director:getInstance()
    local log = eventLog()
    log.start()
    local s2 = log.watch("s2", colourScene(BLUE))
    director:replaceScene(ly.TransitionFade:create(0.5, s2))
    t.frames(3)
    local s3 = log.watch("s3", colourScene({ r = 255, g = 0, b = 0, a = 255 }))
    director:replaceScene(ly.TransitionSlideInL:create(0.5, s3))
    -- Both transitions have long ended by then.
    t.frames(90)
    t.ok(rawequal(director:getRunningScene(), s3), "the scene asked for last runs")
    t.ok(s3:isRunning(), "and is entered")
    -- The second transition shows the first one's scene leaving (the first one ends there,
    -- as under a push), and that scene then leaves for good.
    t.eq(t.list(log.events.s2), "enter,enterTransitionFinish,exitTransitionStart,exit,cleanup",
        "the superseded transition's scene left")
    t.eq(log.count("s3", "exit") .. "," .. log.count("s3", "cleanup"), "0,0", "s3 never left: " .. t.list(log.events.s3))
    t.ok(director:getEventDispatcher():isEnabled(), "input is on again")
    local r, g, b = t.pixel(480, 320)
    t.eq(r .. "," .. g .. "," .. b, "255,0,0", "s3 is what shows")
    -- A plain scene asked for while the transition runs wins as well.
    local s4 = log.watch("s4", colourScene(BLUE))
    director:replaceScene(ly.TransitionFade:create(0.2, s4))
    t.frames(3)
    local s5 = colourScene({ r = 0, g = 255, b = 0, a = 255 })
    director:replaceScene(s5)
    t.frames(40)
    t.ok(rawequal(director:getRunningScene(), s5), "the plain scene asked for last runs")
    t.ok(s5:isRunning(), "and is entered")
    t.eq(t.list(log.events.s4), "enter,exit,cleanup", "the transition's scene left")
end)

t.case("a transition as the incoming scene of a transition is refused and the running scene stays", function()
    local director = ly.Director:getInstance()
    local log = eventLog()
    local s1 = log.start()
    local s2 = log.watch("s2", colourScene(BLUE))
    local inner = ly.TransitionSlideInL:create(0.3, s2)
    local makers = {
        { "Fade", function(d, s) return ly.TransitionFade:create(d, s) end },
        { "TransitionScene", function(d, s) return ly.TransitionScene:create(d, s) end },
        { "CrossFade", function(d, s) return ly.TransitionCrossFade:create(d, s) end },
        { "PageTurn", function(d, s) return ly.TransitionPageTurn:create(d, s, false) end },
        { "FlipX", function(d, s) return ly.TransitionFlipX:create(d, s, 0) end },
    }
    for _, maker in ipairs(makers) do
        t.eq(maker[2](0.3, inner), nil, maker[1] .. " around a transition")
    end
    local page = ly.TransitionPageTurn:create(0.3, colourScene(BLUE), true)
    t.eq(page:initWithDuration(0.3, inner, true), false, "initWithDuration with a transition")
    t.frames(40)
    t.ok(rawequal(director:getRunningScene(), s1), "the running scene stays")
    t.ok(s1:isRunning(), "and runs")
    t.eq(t.list(log.events.s1), "enter,enterTransitionFinish", "s1 saw only its own start")
    t.eq(#log.events.s2, 0, "s2 saw nothing: " .. t.list(log.events.s2))
    t.ok(director:getEventDispatcher():isEnabled(), "input stays on")
    -- A transition alone still works.
    local s3 = log.watch("s3", colourScene(BLUE))
    director:replaceScene(ly.TransitionSlideInL:create(0.3, s3))
    t.ok(runUntil(s3, 60), "the transition alone hands over")
    t.ok(director:getEventDispatcher():isEnabled(), "input on after it")
    log.leftOnce("s1")
end)

t.case("a transition kept for later shows the scene it replaces leaving, and is never a child", function()
    local director = ly.Director:getInstance()
    local log = eventLog()
    local s1 = log.start()
    -- Made over s1, kept while s2 takes its place, then started over s2.
    local s3 = log.watch("s3", colourScene(BLUE))
    local kept = ly.TransitionCrossFade:create(0.3, s3)
    kept:retain()
    local s2 = log.watch("s2", colourScene(BLUE))
    director:replaceScene(s2)
    t.frames(2)
    log.leftOnce("s1")
    -- A transition under a running scene would show s2 leaving and s3 coming without the
    -- director: refused, and nothing of it runs.
    s2:addChild(kept)
    t.eq(kept:getParent(), nil, "a transition is no child")
    t.frames(2)
    t.eq(#log.events.s3, 0, "s3 saw nothing: " .. t.list(log.events.s3))
    director:replaceScene(kept)
    t.ok(runUntil(s3, 60), "started over s2, it hands over to s3")
    log.leftOnce("s2")
    log.leftOnce("s1")
    t.eq(log.count("s3", "enter"), 1, "s3 entered once: " .. t.list(log.events.s3))
    kept:release()
end)

-- Chains of three replaces. Each gets the director, the event log and a maker of watched
-- scenes (by name; "s1" is the scene running at the start), does its replaces and returns
-- the scene asked for last, "s4".
local chains = {
    { "each transition ends before the next", function(director, log, scene)
        director:replaceScene(log.watch("t1", ly.TransitionFade:create(0.2, scene("s2"))))
        t.frames(30)
        director:replaceScene(log.watch("t2", ly.TransitionSlideInL:create(0.2, scene("s3"))))
        t.frames(30)
        local last = scene("s4")
        director:replaceScene(log.watch("t3", ly.TransitionCrossFade:create(0.2, last)))
        return last
    end },
    { "each transition replaced three frames into the last", function(director, log, scene)
        director:replaceScene(log.watch("t4", ly.TransitionFade:create(0.5, scene("s2"))))
        t.frames(3)
        director:replaceScene(log.watch("t5", ly.TransitionSlideInL:create(0.5, scene("s3"))))
        t.frames(3)
        local last = scene("s4")
        director:replaceScene(log.watch("t6", ly.TransitionMoveInR:create(0.5, last)))
        return last
    end },
    { "plain scenes and transitions replacing one another", function(director, log, scene)
        director:replaceScene(log.watch("t7", ly.TransitionFade:create(0.5, scene("s2"))))
        t.frames(3)
        director:replaceScene(scene("s3"))
        t.frames(3)
        local last = scene("s4")
        director:replaceScene(log.watch("t8", ly.TransitionSlideInL:create(0.5, last)))
        return last
    end },
    { "a transition replaced while it hands over", function(director, log, scene)
        -- The outgoing scene's exit comes inside the hand-over; its handler asks for s3.
        local s3 = scene("s3")
        s3:retain() -- kept by nothing else until the handler installs it
        log.hooks.s1 = function(event)
            if event == "exit" then director:replaceScene(s3) end
        end
        director:replaceScene(log.watch("t9", ly.TransitionFade:create(0.2, scene("s2"))))
        local handedOver = runUntil(s3, 60)
        s3:release()
        t.ok(handedOver, "s3 runs after the hand-over")
        local last = scene("s4")
        director:replaceScene(log.watch("t10", ly.TransitionFade:create(0.2, last)))
        return last
    end },
}

t.case("every scene of a chain of three replaces gets one exit and one cleanup per time it leaves", function()
    local director = ly.Director:getInstance()
    -- Every chain runs; the failures are told together.
    local failures = {}
    for _, chain in ipairs(chains) do
        local title = chain[1]
        local log = eventLog()
        log.start()
        local function scene(name) return log.watch(name, colourScene(BLUE)) end
        local ok, err = pcall(function()
            local last = chain[2](director, log, scene)
            t.ok(runUntil(last, 120), "the last scene runs")
            t.frames(5)
            t.ok(director:getEventDispatcher():isEnabled(), "input is on")
            t.eq(log.count("s4", "exit"), 0, "the last scene stays")
            for _, name in ipairs(log.names) do
                if name ~= "s4" then log.leftOnce(name) end
            end
        end)
        if not ok then failures[#failures + 1] = title .. ": " .. tostring(err) end
    end
    t.eq(table.concat(failures, "\n"), "", "failures")
end)

t.case("a scene change asked for in a transition's last callbacks behaves as the same change a frame later", function()
    local director = ly.Director:getInstance()
    local scheduler = director:getScheduler()
    -- The stack holds s1 below a; a fades to b. When the handler of `on` hears `event`, the
    -- change is asked for at once ("now") or from a scheduler entry on a following frame
    -- ("later"); both runs must leave every scene with the same events, and b must not tick
    -- once another scene runs over it.
    local changes = {
        { "push c", function(s) director:pushScene(s.c) end },
        { "pop", function() director:popScene() end },
        { "replace with c", function(s) director:replaceScene(s.c) end },
    }
    local triggers = { { on = "b", event = "enterTransitionFinish" }, { on = "a", event = "exit" } }
    local function run(change, trigger, when)
        local log = eventLog()
        local s = {}
        s.r = log.start()
        s.a = log.watch("a", colourScene(BLUE))
        s.b = log.watch("b", colourScene(BLUE))
        s.c = log.watch("c", colourScene(BLUE))
        -- Kept across frames until the changes install them.
        for _, name in ipairs({ "a", "b", "c" }) do s[name]:retain() end
        director:pushScene(s.a)
        t.frames(2)
        local stray = 0
        s.b:scheduleUpdateWithPriorityLua(function()
            local running = director:getRunningScene()
            if rawequal(running, s.c) or rawequal(running, s.r) then stray = stray + 1 end
        end, 0)
        local asked = false
        log.hooks[trigger.on] = function(event)
            if event ~= trigger.event or asked then return end
            asked = true
            if when == "now" then
                change[2](s)
            else
                atTick(1, function() change[2](s) end)
            end
        end
        director:replaceScene(ly.TransitionFade:create(0.2, s.b))
        t.frames(40)
        local seen = {}
        for _, name in ipairs({ "s1", "a", "b", "c" }) do
            seen[#seen + 1] = name .. ": " .. t.list(log.events[name])
        end
        for _, name in ipairs({ "r", "a", "b", "c" }) do
            if rawequal(director:getRunningScene(), s[name]) then seen[#seen + 1] = "running: " .. name end
        end
        seen[#seen + 1] = "b ticks under c or s1: " .. stray
        local result = table.concat(seen, "; ")
        s.b:unscheduleUpdate()
        director:popToRootScene()
        t.frames(2)
        for _, name in ipairs({ "a", "b", "c" }) do s[name]:release() end
        return asked, result
    end
    t.logged()
    local differ = {}
    for _, trigger in ipairs(triggers) do
        for _, change in ipairs(changes) do
            local what = change[1] .. " from " .. trigger.on .. "'s " .. trigger.event
            local askedNow, now = run(change, trigger, "now")
            local askedLater, later = run(change, trigger, "later")
            if not (askedNow and askedLater) then differ[#differ + 1] = what .. ": the handler did not ask" end
            if not now:find("b ticks under c or s1: 0", 1, true) then differ[#differ + 1] = what .. ": b ticks on" end
            if now ~= later then differ[#differ + 1] = what .. ":\n  now   " .. now .. "\n  later " .. later end
        end
    end
    t.runScene()
    t.frames(2)
    t.eq(table.concat(differ, "\n"), "", "changes asked for at once")
    t.eq(t.loggedCount("Node still marked as running"), 0, "no scene destroyed while running")
end)

t.case("a transition whose own parts a script removes still hands over", function()
    local director = ly.Director:getInstance()
    local kinds = {
        { "Fade", function(s) return ly.TransitionFade:create(0.1, s) end },
        { "CrossFade", function(s) return ly.TransitionCrossFade:create(0.1, s) end },
        { "FadeTR", function(s) return ly.TransitionFadeTR:create(0.1, s) end },
        { "SplitCols", function(s) return ly.TransitionSplitCols:create(0.1, s) end },
        { "TurnOffTiles", function(s) return ly.TransitionTurnOffTiles:create(0.1, s) end },
        { "PageTurn", function(s) return ly.TransitionPageTurn:create(0.1, s, false) end },
        { "ProgressRadialCW", function(s) return ly.TransitionProgressRadialCW:create(0.1, s) end },
    }
    local removals = {
        { "removeAllChildren", function(running) running:removeAllChildren() end },
        { "removeAllChildren(false)", function(running) running:removeAllChildren(false) end },
        { "each child removed", function(running)
            for _, child in ipairs(running:getChildren()) do child:removeFromParent() end
        end },
        { "each child taken out without cleanup", function(running)
            for _, child in ipairs(running:getChildren()) do child:removeFromParent(false) end
        end },
    }
    t.runScene()
    t.messages()
    local stuck = {}
    for _, kind in ipairs(kinds) do
        for _, removal in ipairs(removals) do
            local scene = colourScene(BLUE)
            local transition = kind[2](scene)
            director:replaceScene(transition)
            t.frames(2)
            -- What a script reaches as the running scene while the transition runs.
            t.ok(rawequal(director:getRunningScene(), transition), kind[1] .. " is the running scene")
            removal[2](director:getRunningScene())
            if not runUntil(scene, 60) or not director:getEventDispatcher():isEnabled() then
                stuck[#stuck + 1] = kind[1] .. " after " .. removal[1]
            end
        end
    end
    t.eq(table.concat(stuck, "\n"), "", "transitions that never handed over")
    t.eq(#t.messages(), 0, "nothing told")
end)

-- Every watched scene's record after a run: entered and left in turn, each leave once, and a
-- scene left for good cleaned up once, after its last exit. Answers the faults as text.
local function lifeFaults(log, director)
    local faults = {}
    for _, name in ipairs(log.names) do
        local depth, cleaned = 0, false
        for _, event in ipairs(log.events[name]) do
            if event == "enter" then
                depth = depth + 1
                if depth > 1 then faults[#faults + 1] = name .. " entered twice" end
                cleaned = false
            elseif event == "exit" then
                depth = depth - 1
                if depth < 0 then faults[#faults + 1] = name .. " exited without an enter" end
            elseif event == "cleanup" then
                if cleaned then faults[#faults + 1] = name .. " cleaned up twice" end
                if depth > 0 then faults[#faults + 1] = name .. " cleaned up while running" end
                cleaned = true
            elseif cleaned then
                faults[#faults + 1] = name .. " heard " .. event .. " after its cleanup"
            end
        end
    end
    if not director:getEventDispatcher():isEnabled() then faults[#faults + 1] = "input is off" end
    local running = director:getRunningScene()
    if running == nil or not running:isRunning() then faults[#faults + 1] = "no running scene runs" end
    if #faults > 0 then
        for _, name in ipairs(log.names) do faults[#faults + 1] = name .. ": " .. t.list(log.events[name]) end
    end
    return table.concat(faults, "; ")
end

t.case("a scene change asked for in any frame of a transition, hand-over included, waits for it", function()
    local director = ly.Director:getInstance()
    -- B comes in with a 0.1 s transition (pushed or replacing); on the nth frame after, a
    -- scheduled function asks for C with a slide. Some frame is the one the first
    -- transition hands over in.
    local faults = {}
    for _, install in ipairs({ "replaceScene", "pushScene" }) do
        for frame = 1, 10 do
            local log = eventLog()
            log.start()
            local b = log.watch("B", colourScene(BLUE))
            local c = log.watch("C", colourScene({ r = 255, g = 0, b = 0, a = 255 }))
            c:retain()
            director[install](director, ly.TransitionFade:create(0.1, b))
            atTick(frame, function() director:replaceScene(ly.TransitionSlideInL:create(0.3, c)) end)
            local ran = runUntil(c, 90)
            t.frames(3)
            c:release()
            local fault = lifeFaults(log, director)
            if not ran then fault = "C never runs; " .. fault end
            if fault ~= "" then faults[#faults + 1] = install .. ", frame " .. frame .. ": " .. fault end
            director:popToRootScene()
            t.frames(2)
        end
    end
    t.eq(table.concat(faults, "\n"), "", "faults")
end)

t.case("a scene change asked for while a transition starts leaves the scene it shows to it", function()
    local director = ly.Director:getInstance()
    -- A at the root, B pushed on it, C pushed over B with a fade; B's child hears
    -- exitTransitionStart and asks for a change.
    local requests = {
        { "popToRootScene", function() director:popToRootScene() end },
        { "popToSceneStackLevel(1)", function() director:popToSceneStackLevel(1) end },
        { "popToSceneStackLevel(2)", function() director:popToSceneStackLevel(2) end },
        { "popScene", function() director:popScene() end },
        { "replaceScene", function(s) director:replaceScene(s.D) end },
        { "pushScene", function(s) director:pushScene(s.D) end },
        { "replaceScene with a fade", function(s) director:replaceScene(ly.TransitionFade:create(0.1, s.D)) end },
        { "pushScene with a fade", function(s) director:pushScene(ly.TransitionFade:create(0.1, s.D)) end },
    }
    local faults = {}
    for _, request in ipairs(requests) do
        local log = eventLog()
        local s = {}
        s.A = log.start()
        s.B = log.watch("B", colourScene(BLUE))
        s.C = log.watch("C", colourScene(BLUE))
        s.D = log.watch("D", colourScene(BLUE))
        s.C:retain()
        s.D:retain()
        local child = ly.Node:create()
        local asked = false
        child:registerScriptHandler(function(event)
            if event.name == "exitTransitionStart" and not asked then
                asked = true
                request[2](s)
            end
        end)
        s.B:addChild(child)
        director:pushScene(s.B)
        t.frames(2)
        director:pushScene(ly.TransitionFade:create(0.2, s.C))
        t.frames(60)
        local fault = lifeFaults(log, director)
        if not asked then fault = "the handler never asked; " .. fault end
        if fault ~= "" then faults[#faults + 1] = request[1] .. ": " .. fault end
        director:popToRootScene()
        t.frames(2)
        s.C:release()
        s.D:release()
    end
    t.eq(table.concat(faults, "\n"), "", "faults")
end)

t.case("a transition the script holds up gives input back or still ends", function()
    local director = ly.Director:getInstance()
    local dispatcher = director:getEventDispatcher()
    local scheduler = director:getScheduler()
    -- Each hold-up, made by the key handler that asks for the transition to P (or a frame
    -- later, once it runs), with what undoes it (nil when the transition must end by itself).
    local holds = {
        { "the director paused", function() director:pause() end, function() director:resume() end },
        { "the time scale at 0", function() scheduler:setTimeScale(0) end, function() scheduler:setTimeScale(1) end },
        { "every action stopped", nil, nil, function() director:getActionManager():removeAllActions() end },
        { "the transition paused", nil, nil, function() director:getRunningScene():pause() end },
        { "the outgoing scene paused", nil, nil, function(s) s.base:pause() end },
    }
    local kinds = {
        { "Fade", function(p) return ly.TransitionFade:create(0.2, p) end },
        { "SlideInL", function(p) return ly.TransitionSlideInL:create(0.2, p) end },
    }
    local faults = {}
    for _, hold in ipairs(holds) do
        for _, kind in ipairs(kinds) do
            local what = hold[1] .. ", " .. kind[1]
            local s = { base = t.runScene() }
            local pauseScene = colourScene(BLUE)
            pauseScene:retain()
            -- A back key pushes the pause scene and holds the transition up; every key is counted.
            local keys = ly.EventListenerKeyboard:create()
            local heard = 0
            keys:registerScriptHandler(function()
                heard = heard + 1
                if heard == 1 then
                    director:pushScene(kind[2](pauseScene))
                    if hold[2] then hold[2](s) end
                end
            end, 38)
            dispatcher:addEventListenerWithFixedPriority(keys, 1)
            dispatcher:dispatchEvent(ly.EventKeyboard:new(6, true))
            t.frames(2)
            if hold[4] then hold[4](s) end
            t.frames(1)
            for _ = 1, 6 do
                dispatcher:dispatchEvent(ly.EventKeyboard:new(6, true))
                t.frames(10)
            end
            if hold[3] then
                if heard ~= 7 then faults[#faults + 1] = what .. ": " .. heard .. " of 7 keys heard while held up" end
                hold[3](s)
            end
            if not runUntil(pauseScene, 120) then faults[#faults + 1] = what .. ": the transition never ends" end
            t.frames(2)
            if not dispatcher:isEnabled() then faults[#faults + 1] = what .. ": input is off after" end
            local before = heard
            dispatcher:dispatchEvent(ly.EventKeyboard:new(6, true))
            if heard ~= before + 1 then faults[#faults + 1] = what .. ": a key after it is not heard" end
            dispatcher:removeEventListener(keys)
            s.base:resume()
            pauseScene:release()
            director:popToRootScene()
            t.frames(2)
        end
    end
    t.eq(table.concat(faults, "\n"), "", "faults")
end)

t.case("a transition that brings in the scene the running one brings in shows that one's leaving scene", function()
    local director = ly.Director:getInstance()
    -- A fade from s1 to b runs; two transitions back to s1 are made over it (both show b
    -- leaving); the first runs, then the second replaces it.
    local log = eventLog()
    local s1 = log.start()
    local b = log.watch("b", colourScene(BLUE))
    director:pushScene(ly.TransitionFade:create(0.2, b))
    t.frames(2)
    local second = log.watch("t3", ly.TransitionSlideInL:create(0.2, s1))
    second:retain()
    director:replaceScene(log.watch("t2", ly.TransitionTurnOffTiles:create(0.2, s1)))
    t.frames(2)
    director:replaceScene(second)
    local ran = runUntil(s1, 90)
    second:release()
    t.ok(ran, "s1 runs")
    t.frames(2)
    t.eq(lifeFaults(log, director), "", "faults")
    t.eq(log.count("b", "cleanup"), 1, "b left for good: " .. t.list(log.events.b))
end)

t.case("a request that names a scene a transition under way shows follows the frame's net effect", function()
    local director = ly.Director:getInstance()
    -- A fade from A to B (pushed over A, or replacing it) is two frames under way when a
    -- scheduled function hands the transition itself, A or B back to push or replace.
    local targets = {
        { "the running transition", function() return director:getRunningScene() end },
        { "its outgoing scene", function(s) return s.A end },
        { "its incoming scene", function(s) return s.B end },
    }
    local faults = {}
    t.logged()
    for _, install in ipairs({ "pushScene", "replaceScene" }) do
        for _, way in ipairs({ "pushScene", "replaceScene" }) do
            for _, target in ipairs(targets) do
                local what = way .. " of " .. target[1] .. " (fade installed by " .. install .. ")"
                local log = eventLog()
                local s = { A = log.start() }
                s.B = log.watch("B", colourScene(BLUE))
                director[install](director, ly.TransitionFade:create(0.1, s.B))
                t.frames(2)
                atTick(1, function() director[way](director, target[2](s)) end)
                -- The fade ends once, within its length and the hand-over's frames.
                local frames = 0
                while (director:getRunningScene() == nil or tolua.type(director:getRunningScene()) == "ly.TransitionFade")
                    and frames < 30 do
                    t.frames(1)
                    frames = frames + 1
                end
                t.frames(1)
                local fault = lifeFaults(log, director)
                if frames >= 15 then fault = fault .. "; the fade ran " .. frames .. " frames on" end
                local stale = t.loggedCount("is not running")
                if stale > 0 then fault = fault .. "; " .. stale .. " node(s) shown not running" end
                if fault ~= "" then faults[#faults + 1] = what .. ": " .. fault end
                director:popToRootScene()
                t.runScene()
            end
        end
    end
    t.eq(table.concat(faults, "\n"), "", "faults")
end)

t.case("a transition named again in the frame it hands over stands for the scene it brought in", function()
    local director = ly.Director:getInstance()
    local faults = {}
    for _, way in ipairs({ "pushScene", "replaceScene" }) do
        -- One tick finishes it; a later one names the running scene, the transition itself:
        -- before its hand-over (a scheduled selector, which runs ahead of the scripts' ticks),
        -- in the frame of it, or after.
        for later = 1, 3 do
            local log = eventLog()
            log.start()
            local b = log.watch("B", colourScene(BLUE))
            local transition = ly.TransitionScene:create(0.1, b)
            director:pushScene(transition)
            t.frames(2)
            atTick(1, function() transition:finish() end)
            atTick(later + 1, function() director[way](director, director:getRunningScene()) end)
            local ran = runUntil(b, 20)
            t.frames(1)
            local fault = lifeFaults(log, director)
            if not ran then fault = "B never runs; " .. fault end
            if fault ~= "" then faults[#faults + 1] = way .. " " .. later .. " tick(s) after the finish: " .. fault end
            director:popToRootScene()
            t.runScene()
        end
    end
    t.eq(table.concat(faults, "\n"), "", "faults")
end)

t.case("a scene a transition let go of while another showed it is cleaned up once that one is done with it", function()
    local director = ly.Director:getInstance()
    local log = eventLog()
    local a = log.start()
    local b = log.watch("B", colourScene(BLUE))
    director:pushScene(ly.TransitionCrossFade:create(0.3, b))
    t.frames(4)
    -- The pop to the root ends the crossfade under way: A, shown leaving, exits first, and its
    -- exit handler asks for a fade to itself, made while the crossfade still shows B, so over
    -- B. The crossfade then exits B, which that fade shows until it starts and takes A in its
    -- place.
    local asked = false
    log.hooks.s1 = function(event)
        if event == "exit" and not asked then
            asked = true
            director:pushScene(ly.TransitionFade:create(0.1, a))
        end
    end
    director:popToRootScene()
    -- The fade to A runs after the frame A came back in: its whole length and hand-over.
    t.frames(20)
    t.ok(rawequal(director:getRunningScene(), a) and a:isRunning(), "A runs")
    t.eq(lifeFaults(log, director), "", "faults")
    t.eq(log.count("B", "cleanup"), 1, "B let go of: " .. t.list(log.events.B))
    director:popToRootScene()
    t.runScene()
end)

t.case("a transition that shows another scene leaving when it comes back lets go of the first", function()
    local director = ly.Director:getInstance()
    local log = eventLog()
    local a = log.start()
    local x = log.watch("X", colourScene(BLUE))
    local y = log.watch("Y", colourScene(BLUE))
    x:retain()
    y:retain()
    -- A fade from A to X runs, owing A its leave; replacing it with Y exits A, whose exit
    -- handler asks for the running scene (the fade) again: it comes back over Y, showing Y
    -- leaving, and A, exited, is let go of.
    local asked = false
    log.hooks.s1 = function(event)
        if event == "exit" and not asked then
            asked = true
            director:replaceScene(director:getRunningScene())
        end
    end
    director:replaceScene(ly.TransitionFade:create(0.1, x))
    t.frames(3)
    director:replaceScene(y)
    t.frames(30)
    t.ok(rawequal(director:getRunningScene(), x) and x:isRunning(), "X runs")
    t.eq(lifeFaults(log, director), "", "faults")
    t.eq(log.count("s1", "cleanup"), 1, "A let go of: " .. t.list(log.events.s1))
    t.eq(log.count("Y", "cleanup"), 1, "Y let go of: " .. t.list(log.events.Y))
    x:release()
    y:release()
    director:popToRootScene()
    t.runScene()
end)

t.case("requests of one frame that name the scenes of a transition asked for in it follow the net effect", function()
    local director = ly.Director:getInstance()
    -- From A (alone on the stack), one scheduled function asks for a 0.1 s fade and a request
    -- naming one of its scenes, then the scene that must run, and those let go of once all is
    -- popped to the root ("s1" is A).
    local rows = {
        { "replace with a fade to X, push X", function(s) director:replaceScene(ly.TransitionFade:create(0.1, s.X)); director:pushScene(s.X) end, "X", { "s1" } },
        { "replace with a fade to X, replace with X", function(s) director:replaceScene(ly.TransitionFade:create(0.1, s.X)); director:replaceScene(s.X) end, "X", { "s1" } },
        { "replace with a fade to X, then with a fade to X", function(s)
            director:replaceScene(ly.TransitionFade:create(0.1, s.X))
            director:replaceScene(ly.TransitionFade:create(0.1, s.X))
        end, "X", { "s1" } },
        { "push a fade to X, push a fade to Y", function(s)
            director:pushScene(ly.TransitionFade:create(0.1, s.X))
            director:pushScene(ly.TransitionFade:create(0.1, s.Y))
        end, "Y", { "X", "Y" } },
        { "push a fade to X, push A", function(s) director:pushScene(ly.TransitionFade:create(0.1, s.X)); director:pushScene(s.A) end, "A", { "X" } },
        { "push a fade to X, pop", function(s) director:pushScene(ly.TransitionFade:create(0.1, s.X)); director:popScene() end, "A", { "X" } },
        -- X let go of twice over: by the request that takes it off the stack, and with the fade
        -- that was to bring it in, dropped before it started.
        { "push X, replace it with a fade to X, replace that with Y", function(s)
            director:pushScene(s.X)
            director:replaceScene(ly.TransitionFade:create(0.1, s.X))
            director:replaceScene(s.Y)
        end, "Y", { "X", "Y" } },
        { "push a fade to X, push X, pop to the root", function(s)
            director:pushScene(ly.TransitionFade:create(0.1, s.X))
            director:pushScene(s.X)
            director:popToRootScene()
        end, "A", { "X" } },
    }
    local faults = {}
    for _, row in ipairs(rows) do
        director:popToRootScene()
        t.frames(2)
        local log = eventLog()
        local s = { A = log.start() }
        s.X = log.watch("X", colourScene(BLUE))
        s.Y = log.watch("Y", colourScene(BLUE))
        s.X:retain()
        s.Y:retain()
        atTick(1, function() row[2](s) end)
        -- The scheduled function's first tick may wait a frame.
        t.frames(2)
        local ran = runUntil(s[row[3]], 20)
        t.frames(1)
        local fault = lifeFaults(log, director)
        if not ran then fault = row[3] .. " never runs; " .. fault end
        -- Back to the root: what the stack kept leaves once.
        director:popToRootScene()
        t.frames(2)
        local later = lifeFaults(log, director)
        if later ~= "" and fault == "" then fault = "after the pops: " .. later end
        -- Let go of by then, each was cleaned up once, last.
        for _, name in ipairs(row[4]) do
            local list = log.events[name]
            if log.count(name, "cleanup") ~= 1 or list[#list] ~= "cleanup" then
                fault = fault .. "; " .. name .. " left with " .. t.list(list)
            end
        end
        if fault ~= "" then faults[#faults + 1] = row[1] .. ": " .. fault end
        t.runScene()
        s.X:release()
        s.Y:release()
    end
    t.eq(table.concat(faults, "\n"), "", "faults")
end)

t.case("a kept transition dropped again and again before it starts cleans up its scene at every drop", function()
    -- At frames 5, 15 and 25 the script arms an update and an action on X for the stay to come,
    -- asks for a kept fade to X and drops it in the same call: each of those stays ends there,
    -- and X hears one cleanup for each, which stops what was armed for it.
    local director = ly.Director:getInstance()
    local scheduler = director:getScheduler()
    local ways = {
        { "push, pop", function(kept) director:pushScene(kept); director:popScene() end },
        { "replace, replace back", function(kept, P) director:replaceScene(kept); director:replaceScene(P) end },
    }
    local faults = {}
    for _, way in ipairs(ways) do
        local log = eventLog()
        local P = log.start()
        local X = log.watch("X", colourScene(BLUE))
        local child = ly.Node:create()
        X:addChild(child)
        local kept = ly.TransitionFade:create(0.3, X)
        kept:retain()
        local updates, frame, id = 0, 0, nil
        local heard = {}
        id = scheduler:scheduleScriptFunc(function()
            frame = frame + 1
            if frame == 5 or frame == 15 or frame == 25 then
                X:scheduleUpdateWithPriorityLua(function() updates = updates + 1 end, 0)
                child:runAction(ly.RepeatForever:create(ly.RotateBy:create(1, 360)))
                way[2](kept, P)
            elseif frame == 6 or frame == 16 or frame == 26 then
                heard[#heard + 1] = log.count("X", "cleanup") .. " cleanup(s), " ..
                    child:getNumberOfRunningActions() .. " action(s) left"
            end
            if frame == 26 then scheduler:unscheduleScriptEntry(id) end
        end, 0, false)
        t.frames(30)
        local want = "1 cleanup(s), 0 action(s) left, 2 cleanup(s), 0 action(s) left, 3 cleanup(s), 0 action(s) left"
        if table.concat(heard, ", ") ~= want then
            faults[#faults + 1] = way[1] .. ": X at each drop's next frame: " .. table.concat(heard, ", ")
        end
        if log.count("X", "enter") ~= 0 then faults[#faults + 1] = way[1] .. ": X entered: " .. t.list(log.events.X) end
        if not rawequal(director:getRunningScene(), P) then faults[#faults + 1] = way[1] .. ": P does not run" end
        -- Run at last: nothing armed for the stays that ended comes back with it.
        director:replaceScene(X)
        t.frames(3)
        if updates ~= 0 or child:getNumberOfRunningActions() ~= 0 then
            faults[#faults + 1] = way[1] .. ": X runs with " .. updates .. " update(s) and " ..
                child:getNumberOfRunningActions() .. " action(s) armed for stays that ended"
        end
        kept:release()
    end
    t.eq(table.concat(faults, "\n"), "", "faults")
end)
