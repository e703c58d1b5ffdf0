-- The director, scheduler and timer tables.
local t = ...

t.case("getInstance gives the one director and only with the colon", function()
    local a, b = ly.Director:getInstance(), ly.Director:getInstance()
    t.ok(rawequal(a, b), "the same userdata")
    t.eq(t.type(a), "ly.Director", "type")
    t.none("ly.Director.getInstance()", ly.Director.getInstance())
end)

t.case("scene stack, sizes and conversions", function()
    local director = ly.Director:getInstance()
    t.eq(director:getRunningScene(), nil, "no scene before the first one runs")
    local scene = t.runScene()
    t.ok(rawequal(director:getRunningScene(), scene), "the running scene")
    t.eq(t.type(director:getRunningScene()), "ly.Scene", "type")
    local size = director:getWinSize()
    t.eq(size.width .. "x" .. size.height, "960x640", "win size")
    local visible = director:getVisibleSize()
    t.eq(visible.width .. "x" .. visible.height, "960x640", "visible size")
    local origin = director:getVisibleOrigin()
    t.eq(origin.x .. "," .. origin.y, "0,0", "visible origin")
    local gl = director:convertToGL({ x = 10, y = 40 })
    t.eq(math.floor(gl.x + 0.5) .. "," .. math.floor(gl.y + 0.5), "10,600", "convertToGL")
    local ui = director:convertToUI(gl)
    t.eq(math.floor(ui.x + 0.5) .. "," .. math.floor(ui.y + 0.5), "10,40", "convertToUI")
    t.eq(t.type(director:getScheduler()), "ly.Scheduler", "scheduler")
    t.eq(t.type(director:getEventDispatcher()), "ly.EventDispatcher", "event dispatcher")
    t.eq(t.type(director:getActionManager()), "ly.ActionManager", "action manager")
    t.eq(t.type(director:getOpenGLView()), "ly.GLView", "GL view")
    t.eq(director:getNotificationNode(), nil, "no notification node")
    t.eq(director:isPaused(), false, "not paused")
    t.ok(director:getTotalFrames() > 0, "frames counted")
    t.near(director:getAnimationInterval(), 1 / 60, "animation interval")
    director:pushScene(t.new("Scene"))
    t.frames(1)
    director:popScene()
    t.frames(1)
    t.ok(rawequal(director:getRunningScene(), scene), "back to the first scene")
end)

t.case("matrix stacks read back as arrays of 16 numbers", function()
    local director = ly.Director:getInstance()
    t.runScene()
    local projection = director:getMatrix(1)
    t.eq(#projection, 16, "16 numbers")
    director:pushMatrix(0)
    local m = {}
    for i = 1, 16 do m[i] = (i % 5 == 1) and 1 or 0 end
    m[13] = 42
    director:loadMatrix(0, m)
    t.eq(director:getMatrix(0)[13], 42, "the loaded model-view top")
    director:multiplyMatrix(0, m)
    t.eq(director:getMatrix(0)[13], 84, "multiplied")
    director:loadIdentityMatrix(0)
    t.eq(director:getMatrix(0)[13], 0, "identity")
    director:popMatrix(0)
    t.eq(director:getMatrix(1)[1], projection[1], "projection untouched")
end)

t.case("the director's scheduler time scale and a scheduler of the script's own", function()
    local scheduler = ly.Scheduler:new()
    scheduler:setTimeScale(2.5)
    t.eq(scheduler:getTimeScale(), 2.5, "time scale")
    local node = ly.Node:create()
    node:setScheduler(scheduler)
    t.ok(rawequal(node:getScheduler(), scheduler), "the node took it")
    t.none("setScheduler(nil)", node:setScheduler(nil))
    t.ok(rawequal(node:getScheduler(), scheduler), "nil is refused")
end)

t.case("timers made natively answer their table", function()
    local timer = t.new("ScriptTimer")
    t.eq(timer:getInterval(), 0.5, "interval")
    timer:setInterval(2)
    t.eq(timer:getInterval(), 2, "setInterval")
    timer:setupTimerWithInterval(1.5, 3, 0)
    t.eq(timer:getInterval(), 1.5, "setupTimerWithInterval")
    t.eq(ly.Timer.new, nil, "no constructor")
end)

t.case("endToLua ends the director on its next main-loop pass", function()
    local director = ly.Director:getInstance()
    local scene = t.runScene()
    local names = {}
    scene:registerScriptHandler(function(event) names[#names + 1] = event.name end)
    director:endToLua()
    t.eq(#names, 0, "nothing happens at once")
    t.frames(1)
    t.ok(#names > 0 and names[#names] == "cleanup", "the scene was cleaned up on the next pass")
end)

t.case("an end and a loop pass asked for while the game starts up leave the director to the first frame", function()
    -- The host holds the director across start-up's calls: the pass ended it under the host.
    local director = ly.Director:getInstance()
    local scene = t.runScene()
    local names = {}
    scene:registerScriptHandler(function(event) names[#names + 1] = event.name end)
    -- Without an end asked for, a pass at start-up draws a frame as any pass would.
    local frames = director:getTotalFrames()
    t.messages()
    lytest_startup(function() director:mainLoop() end)
    t.eq(t.told("refused"), 0, "a pass without an end is not refused")
    t.eq(director:getTotalFrames(), frames + 1, "and draws a frame")
    local after
    lytest_startup(function()
        director:endToLua()
        director:mainLoop()
        director:mainLoop()
        after = rawequal(ly.Director:getInstance(), director) and director:getRunningScene() ~= nil
    end)
    t.eq(t.told("Director::mainLoop: refused during the game's start-up, which holds the director"), 2, "told twice")
    t.ok(after, "the director lives on through start-up")
    t.eq(t.list(names), "", "the scene heard nothing")
    t.frames(1)
    t.eq(names[#names], "cleanup", "the first pass after start-up ended it")
    t.ok(not rawequal(ly.Director:getInstance(), director), "a director afresh after")
end)

t.case("services the director's end deletes leave the values scripts kept answering nothing", function()
    -- Not counted, so nothing told the scripts when the purge deleted them: a kept value
    -- reached freed memory, or a new object made at the same address.
    local kept = {
        {"ly.FileUtils", ly.FileUtils:getInstance(), function(o) return o:setSearchPaths({"a"}) end},
        {"ly.UserDefault", ly.UserDefault:getInstance(), function(o) return o:getBoolForKey("k") end},
    }
    ly.Director:getInstance():endToLua()
    t.frames(1)
    for _, row in ipairs(kept) do
        local luaType, value, call = row[1], row[2], row[3]
        t.messages()
        t.none(luaType .. ": a call on the ended instance", call(value))
        t.eq(t.told("is called on a live " .. luaType), 1, luaType .. ": refused as no live object")
    end
    local files = ly.FileUtils:getInstance()
    t.ok(not rawequal(files, kept[1][2]), "a new instance gets a value of its own")
    t.eq(t.type(files), "ly.FileUtils", "the new instance answers")
    t.ok(#files:getSearchPaths() > 0, "and has its search paths")
end)

t.case("the director's console takes log lines and stops", function()
    local console = ly.Director:getInstance():getConsole()
    t.eq(t.type(console), "ly.Console", "type")
    t.none("log", console:log("hello from Lua"))
    t.none("log(5)", console:log(5))
    t.none("log() with no text", console:log())
    t.none("stop", console:stop())
    t.eq(console:getReferenceCount() >= 1, true, "still alive after stop")
end)

t.case("init of the running director is refused and its services stay", function()
    local director = ly.Director:getInstance()
    local scheduler, dispatcher = director:getScheduler(), director:getEventDispatcher()
    local actions = director:getActionManager()
    t.messages()
    t.eq(director:init(), false, "a second init")
    t.eq(t.told("already initialised"), 1, "the refusal is told")
    t.ok(rawequal(director:getScheduler(), scheduler), "the same scheduler")
    t.ok(rawequal(director:getEventDispatcher(), dispatcher), "the same dispatcher")
    t.ok(rawequal(director:getActionManager(), actions), "the same action manager")
    t.frames(1)
end)

-- Numbers the frame clock and the pixel sizes cannot use, as the refusal shows them.
local UNUSABLE = {
    { 0, "0" },
    { -1, "-1" },
    { 0 / 0, "nan" },
    { math.huge, "inf" },
    { -math.huge, "-inf" },
}

t.case("a content scale factor or animation interval that is not a positive number is refused at its line", function()
    local director = ly.Director:getInstance()
    t.runScene()
    lytest_application()
    local app = ly.Application:getInstance()
    director:setContentScaleFactor(1.5)
    director:setAnimationInterval(1 / 30)
    -- The restart's zero step is skipped here; a refused call restarts nothing.
    t.frames(1)
    -- Each setter with what must still hold after a refusal.
    local setters = {
        { "Director::setContentScaleFactor", function(v) director:setContentScaleFactor(v) end,
          function() return director:getContentScaleFactor() == 1.5 end },
        { "Director::setAnimationInterval", function(v) director:setAnimationInterval(v) end,
          function() return math.abs(director:getAnimationInterval() - 1 / 30) < 1e-12 end },
        { "Application::setAnimationInterval", function(v) app:setAnimationInterval(v) end,
          function() return true end },
    }
    for _, setter in ipairs(setters) do
        local name, set, kept = setter[1], setter[2], setter[3]
        local line = debug.getinfo(set, "S")
        for _, row in ipairs(UNUSABLE) do
            local value, shown = row[1], row[2]
            local what = name .. "(" .. shown .. ")"
            t.messages()
            set(value)
            local told = t.messages()
            t.eq(#told, 1, what .. ": one message")
            t.eq(told[1] and told[1].message,
                 name .. ": refused " .. shown .. ", which is not a positive finite number; the old value is kept", what)
            t.eq(told[1] and told[1].where, line.short_src .. ":" .. line.linedefined, what .. ": at the call's line")
            t.ok(kept(), what .. ": the old value kept")
        end
    end
    local drawn = director:getTotalFrames()
    t.frames(2)
    t.eq(director:getTotalFrames() - drawn, 2, "both frames drawn")
    director:setContentScaleFactor(1)
    director:setAnimationInterval(1 / 60)
    t.frames(1)
end)

t.case("a scene the director runs or keeps is never another node's child", function()
    local director = ly.Director:getInstance()
    local refusal = "cannot be added as a child"
    -- Each row answers the node to add while the director (or what it runs) holds it, from a
    -- plain running scene of its own; the parent then lets go of its children with cleanup,
    -- which exited a running one while it was still shown.
    local rows = {
        { "the running scene", function(current) return current end },
        { "the next scene", function()
            local nextScene = t.new("Scene")
            director:replaceScene(nextScene)
            return nextScene
        end },
        { "a scene kept on the stack", function(current)
            director:pushScene(t.new("Scene"))
            t.frames(1)
            return current
        end },
        { "the incoming scene of a transition about to run", function()
            local incoming = t.new("Scene")
            director:replaceScene(ly.TransitionFade:create(0.5, incoming))
            return incoming
        end },
        { "the incoming scene of a running transition", function()
            local incoming = t.new("Scene")
            director:replaceScene(ly.TransitionFade:create(0.5, incoming))
            t.frames(1)
            return incoming
        end },
        { "a running clipping node's stencil", function(current)
            local stencil = ly.Node:create()
            current:addChild(ly.ClippingNode:create(stencil))
            t.frames(1)
            return stencil
        end },
    }
    for _, row in ipairs(rows) do
        director:popToRootScene()
        local name, held = row[1], row[2](t.runScene())
        t.messages()
        local parent = ly.Node:create()
        t.none(name, parent:addChild(held))
        t.eq(#t.toldWith(refusal), 1, name .. ": told once")
        t.eq(held:getParent(), nil, name .. ": no parent")
        parent:removeAllChildren()
        t.frames(2)
        t.eq(director:getRunningScene():isRunning(), true, name .. ": the running scene runs")
    end

    -- The other way round: a scene that is a child cannot be the director's.
    director:popToRootScene()
    local base = t.runScene()
    local holder = ly.Node:create()
    holder:retain()
    local child = ly.Scene:create()
    holder:addChild(child)
    for _, way in ipairs({ "pushScene", "replaceScene" }) do
        t.messages()
        director[way](director, child)
        t.eq(#t.toldWith("cannot be run by the director"), 1, way .. " of a child scene: told once")
        t.frames(2)
        t.ok(rawequal(director:getRunningScene(), base), way .. " of a child scene: the scene before still runs")
        t.eq(child:isRunning(), false, way .. " of a child scene: not entered")
    end
    holder:release()

    -- A scene nobody runs is still a child like any node.
    local nested = ly.Scene:create()
    base:addChild(nested)
    t.frames(1)
    t.eq(nested:isRunning(), true, "a nested scene runs with its parent")
    nested:removeFromParent()
    t.eq(#t.messages(), 0, "nothing told for a nested scene")
end)

t.case("a replace that drops a change still to come leaves alone the scenes the director shows or keeps", function()
    local director = ly.Director:getInstance()
    local spin = function() return ly.RepeatForever:create(ly.RotateBy:create(1, 90)) end
    -- Replaced by itself, then by another: it leaves once, with the second change.
    director:popToRootScene()
    local base = t.runScene()
    base:retain()
    local heard = {}
    base:registerScriptHandler(function(event) heard[#heard + 1] = event.name end)
    director:replaceScene(base)
    local after = t.new("Scene")
    director:replaceScene(after)
    t.eq(table.concat(heard, ","), "", "nothing heard before the change is made")
    t.frames(2)
    t.ok(rawequal(director:getRunningScene(), after), "the second change is made")
    t.eq(table.concat(heard, ","), "exitTransitionStart,exit,cleanup", "the running scene leaves once")
    base:release()

    -- Pushed again while lower on the stack, then replaced before it came in: it stays there
    -- with its actions, and comes back when the scene above goes.
    local root = t.runScene()
    director:pushScene(t.new("Scene"))
    t.frames(1)
    root:runAction(spin())
    director:pushScene(root)
    director:replaceScene(t.new("Scene"))
    t.frames(2)
    t.eq(root:getNumberOfRunningActions(), 1, "a scene kept lower keeps its action")
    director:popScene()
    t.frames(1)
    director:popScene()
    t.frames(2)
    t.ok(rawequal(director:getRunningScene(), root), "back to the scene kept lower")
    t.eq(root:isRunning(), true, "it runs")
    t.eq(root:getNumberOfRunningActions(), 1, "with its action")

    -- Pushed over itself, with another pushed in the same frame, then all popped to the root:
    -- the frame's requests leave it running, so it hears nothing and runs on.
    director:popToRootScene()
    t.frames(1)
    local twice = t.runScene()
    director:pushScene(twice)
    t.frames(1)
    local events = {}
    twice:registerScriptHandler(function(event) events[#events + 1] = event.name end)
    director:pushScene(t.new("Scene"))
    director:popToRootScene()
    t.eq(table.concat(events, ","), "", "nothing heard before the change is made")
    t.frames(2)
    t.ok(rawequal(director:getRunningScene(), twice), "the root runs")
    t.eq(table.concat(events, ","), "", "the running scene pushed over itself hears nothing")
    t.eq(twice:isRunning(), true, "and runs on")
end)

-- The running scene (a scene, or a transition still under way) is replaced by a scene, then
-- in the same frame by a fade over it: the first is dropped and leaves at the apply, and its
-- cleanup handler pops the last scene, which ends the run. The fade, with no stack left, is
-- dropped too; what it was to show leaving has to leave all the same. `show` makes the scene
-- given the one that shows.
local function dropTheFadeOver(show, way)
    local director = ly.Director:getInstance()
    t.runScene()
    -- Made and held by the script, so that they report to its handlers.
    local shown, dropped = ly.Scene:create(), ly.Scene:create()
    shown:retain()
    dropped:retain()
    show(director, shown)
    t.frames(3)
    local running = director:getRunningScene()
    running:retain()
    local heard = {}
    shown:registerScriptHandler(function(event) heard[#heard + 1] = event.name end)
    dropped:registerScriptHandler(function(event) if event.name == "cleanup" then director:popScene() end end)
    director:replaceScene(dropped)
    director:replaceScene(ly.TransitionFade:create(0.3, ly.Scene:create()))
    t.frames(1)
    t.eq(shown:isRunning(), false, way .. ": the scene shown no longer runs")
    t.eq(running:isRunning(), false, way .. ": nor what ran")
    -- A transition cut short hands its scene over first.
    local left = table.concat(heard, ","):gsub("^enterTransitionFinish,", "")
    t.eq(left, "exitTransitionStart,exit,cleanup", way .. ": the scene shown left once")
    shown:unregisterScriptHandler()
    dropped:unregisterScriptHandler()
    shown:release()
    dropped:release()
    running:release()
end

t.case("a transition dropped because a handler emptied the stack leaves no scene running", function()
    dropTheFadeOver(function(director, shown) director:replaceScene(shown) end, "over a scene")
end)

t.case("a transition dropped over a transition under way leaves neither running", function()
    dropTheFadeOver(function(director, shown) director:replaceScene(ly.TransitionFade:create(5, shown)) end,
        "over a transition under way")
end)

-- A scene that counts its scheduleUpdate calls and turns a child by a repeated action, and
-- records the events its handler hears. Held until the row ends.
local function countedScene(name)
    local rec = { name = name, events = {}, updates = 0, scene = ly.Scene:create(), child = ly.Node:create() }
    rec.scene:retain()
    rec.scene:addChild(rec.child)
    rec.scene:registerScriptHandler(function(event) rec.events[#rec.events + 1] = event.name end)
    rec.scene:scheduleUpdateWithPriorityLua(function() rec.updates = rec.updates + 1 end, 0)
    rec.child:runAction(ly.RepeatForever:create(ly.RotateBy:create(1, 360)))
    return rec
end

-- Whether the scene runs on: entered, its update counted and its child turned by the next frame.
local function runsOn(rec)
    t.frames(2)
    local updates, angle = rec.updates, rec.child:getRotation()
    t.frames(1)
    return rec.scene:isRunning() and rec.updates > updates and rec.child:getRotation() ~= angle
        and rec.child:getNumberOfRunningActions() == 1
end

-- Two requests (or one) asked for in one scheduled function, over a stack built in earlier
-- frames; with `fade`, each scene a request brings in comes with a 0.1 s fade. `heard` gives
-- what each scene hears from the requests on (missing: nothing), `running` the scene that runs
-- then, `uncover` the scenes each pop after that must bring back running.
local netEffectRows = {
    { "A; push X, pop", "A", function(d, s, w) d:pushScene(w(s.X)); d:popScene() end,
      "A", { X = "cleanup" }, {}, true },
    { "A; push X, pop to the root", "A", function(d, s, w) d:pushScene(w(s.X)); d:popToRootScene() end,
      "A", { X = "cleanup" }, {}, true },
    { "A; push X, pop to level 1", "A", function(d, s, w) d:pushScene(w(s.X)); d:popToSceneStackLevel(1) end,
      "A", { X = "cleanup" }, {}, true },
    { "A; replace X, replace A", "A", function(d, s, w) d:replaceScene(w(s.X)); d:replaceScene(s.A.scene) end,
      "A", { X = "cleanup" }, {}, true },
    { "A; replace A", "A", function(d, s) d:replaceScene(s.A.scene) end, "A", {}, {}, false },
    { "A; push X, replace Y", "A", function(d, s, w) d:pushScene(w(s.X)); d:replaceScene(w(s.Y)) end,
      "Y", { A = "exitTransitionStart,exit", X = "cleanup", Y = "enter,enterTransitionFinish" }, { "A" }, true },
    { "A B; pop, push X", "AB", function(d, s, w) d:popScene(); d:pushScene(w(s.X)) end,
      "X", { B = "exitTransitionStart,exit,cleanup", X = "enter,enterTransitionFinish" }, { "A" }, true },
    { "A; replace X, push Y", "A", function(d, s, w) d:replaceScene(w(s.X)); d:pushScene(w(s.Y)) end,
      "Y", { A = "exitTransitionStart,exit,cleanup", Y = "enter,enterTransitionFinish" }, { "X" }, true },
    { "A B C; pop, pop", "ABC", function(d) d:popScene(); d:popScene() end,
      "A", { A = "enter,enterTransitionFinish", B = "cleanup", C = "exitTransitionStart,exit,cleanup" }, {}, false },
    { "A B; replace X, pop", "AB", function(d, s, w) d:replaceScene(w(s.X)); d:popScene() end,
      "A", { A = "enter,enterTransitionFinish", B = "exitTransitionStart,exit,cleanup", X = "cleanup" }, {}, true },
}

t.case("a frame's scene requests count by their net effect", function()
    local director = ly.Director:getInstance()
    local scheduler = director:getScheduler()
    local faults = {}
    for _, fade in ipairs({ false, true }) do
        for _, row in ipairs(netEffectRows) do
            local title, stack, ask, running, heard, uncover, fades = unpack(row)
            if fades or not fade then
                local what = title .. (fade and " (0.1 s fades)" or "")
                local s = {}
                for _, name in ipairs({ "A", "B", "C", "X", "Y" }) do s[name] = countedScene(name) end
                if not director:getRunningScene() then t.runScene() end
                director:popToRootScene()
                director:replaceScene(s.A.scene)
                t.frames(1)
                for i = 2, #stack do
                    director:pushScene(s[stack:sub(i, i)].scene)
                    t.frames(1)
                end
                for _, name in ipairs({ "A", "B", "C", "X", "Y" }) do s[name].events = {} end
                local wrap = function(rec)
                    return fade and ly.TransitionFade:create(0.1, rec.scene) or rec.scene
                end
                local id
                id = scheduler:scheduleScriptFunc(function()
                    scheduler:unscheduleScriptEntry(id)
                    ask(director, s, wrap)
                end, 0, false)
                t.messages()
                -- A fade of 0.1 s has handed over within 15 frames.
                local waited = 0
                repeat
                    t.frames(1)
                    waited = waited + 1
                until waited >= 15 or (waited >= 3 and rawequal(director:getRunningScene(), s[running].scene))
                local found = {}
                for _, name in ipairs({ "A", "B", "C", "X", "Y" }) do
                    local got, want = t.list(s[name].events), heard[name] or ""
                    if got ~= want then found[#found + 1] = name .. " heard \"" .. got .. "\", not \"" .. want .. "\"" end
                end
                if not rawequal(director:getRunningScene(), s[running].scene) then
                    found[#found + 1] = running .. " is not the running scene"
                elseif not runsOn(s[running]) then
                    found[#found + 1] = running .. " does not run on (updates, action)"
                end
                for _, name in ipairs(uncover) do
                    director:popScene()
                    t.frames(2)
                    if not rawequal(director:getRunningScene(), s[name].scene) or not runsOn(s[name]) then
                        found[#found + 1] = name .. " does not run on once uncovered"
                    end
                end
                local told = t.messages()
                if #told > 0 then found[#found + 1] = "told: " .. told[1].message end
                if #found > 0 then faults[#faults + 1] = what .. ": " .. table.concat(found, "; ") end
                for _, name in ipairs({ "A", "B", "C", "X", "Y" }) do
                    s[name].scene:unregisterScriptHandler()
                    s[name].scene:release()
                end
            end
        end
    end
    t.eq(table.concat(faults, "\n"), "", "faults")
end)

t.case("a kept scene whose exit handler asks to be let go of is cleaned up once, at the next frame", function()
    -- Stack A B; the frame's request covers B (kept on the stack), and B's exit handler asks
    -- for the root: B goes at the next frame, and hears cleanup there only.
    local director = ly.Director:getInstance()
    local faults = {}
    for _, way in ipairs({ "push X", "push A", "push A twice" }) do
        local log = {}
        local s = {}
        for _, name in ipairs({ "A", "B", "X" }) do
            s[name] = ly.Scene:create()
            s[name]:retain()
            s[name]:registerScriptHandler(function(event)
                log[#log + 1] = name .. " " .. event.name
                if name == "B" and event.name == "exit" and not s.asked then
                    s.asked = true
                    director:popToRootScene()
                end
            end)
        end
        if not director:getRunningScene() then t.runScene() end
        director:popToRootScene()
        director:replaceScene(s.A)
        t.frames(1)
        director:pushScene(s.B)
        t.frames(1)
        log = {}
        if way == "push X" then director:pushScene(s.X) else director:pushScene(s.A) end
        if way == "push A twice" then director:pushScene(s.A) end
        t.frames(1)
        local first = t.list(log)
        t.frames(2)
        local cleanups = 0
        for _, e in ipairs(log) do if e == "B cleanup" then cleanups = cleanups + 1 end end
        if first:find("B cleanup", 1, true) or cleanups ~= 1 then
            faults[#faults + 1] = way .. ": B cleaned up " .. cleanups .. " times: " .. t.list(log)
        end
        if not rawequal(director:getRunningScene(), s.A) then faults[#faults + 1] = way .. ": A does not run" end
        for _, name in ipairs({ "A", "B", "X" }) do
            s[name]:unregisterScriptHandler()
            s[name]:release()
        end
    end
    t.eq(table.concat(faults, "\n"), "", "faults")
end)

t.case("a request a cleanup handler makes while a frame's changes are applied waits for the next frame", function()
    -- Stack A B C. One frame pushes E and replaces it with F: E, never entered, is let go of
    -- at the apply before C is covered. E's cleanup handler makes a request there; what each
    -- scene hears, and in which frame, must be what the same request made by a scheduled
    -- function of the next frame brings.
    local director = ly.Director:getInstance()
    local scheduler = director:getScheduler()
    local rows = {
        { "pop to the root", function(d) d:popToRootScene() end },
        { "pop to level 1", function(d) d:popToSceneStackLevel(1) end },
        { "pop to level 2", function(d) d:popToSceneStackLevel(2) end },
        { "pop", function(d) d:popScene() end },
        { "replace with Y", function(d, s) d:replaceScene(s.Y) end },
        { "push Y", function(d, s) d:pushScene(s.Y) end },
        { "push Y, pop to the root", function(d, s) d:pushScene(s.Y); d:popToRootScene() end },
    }
    local names = { "A", "B", "C", "E", "F", "Y" }
    local function play(row, inHandler)
        local log, s, frame, pending = {}, {}, 0, false
        for _, name in ipairs(names) do
            s[name] = ly.Scene:create()
            s[name]:retain()
            s[name]:registerScriptHandler(function(event)
                log[#log + 1] = frame .. " " .. name .. " " .. event.name
                if name == "E" and event.name == "cleanup" then
                    if inHandler then row[2](director, s) else pending = true end
                end
            end)
        end
        if not director:getRunningScene() then t.runScene() end
        director:popToRootScene()
        director:replaceScene(s.A)
        t.frames(1)
        director:pushScene(s.B)
        t.frames(1)
        director:pushScene(s.C)
        t.frames(1)
        log = {}
        local id
        id = scheduler:scheduleScriptFunc(function()
            frame = frame + 1
            if frame == 1 then
                director:pushScene(s.E)
                director:replaceScene(s.F)
            elseif pending then
                pending = false
                row[2](director, s)
            end
            if frame == 6 then scheduler:unscheduleScriptEntry(id) end
        end, 0, false)
        t.frames(8)
        local running
        for _, name in ipairs(names) do
            if rawequal(director:getRunningScene(), s[name]) then running = name end
        end
        t.runScene()
        t.frames(1)
        for _, name in ipairs(names) do
            s[name]:unregisterScriptHandler()
            s[name]:release()
        end
        return table.concat(log, ", ") .. "; running " .. tostring(running)
    end
    local faults = {}
    for _, row in ipairs(rows) do
        local got, want = play(row, true), play(row, false)
        if got ~= want then faults[#faults + 1] = row[1] .. ":\n  heard " .. got .. "\n  not   " .. want end
    end
    t.eq(table.concat(faults, "\n"), "", "faults")
end)

t.case("no handler a frame calls ends the director or draws under that frame", function()
    -- Each place a frame calls a script from, asking for the end and then a pass of the loop
    -- (or a drawing): the pass (drawing) is refused at its line, the frame ends whole, and the
    -- end comes at the loop's own next pass.
    local places = {
        { "a scheduled function", function(scene, call)
            local scheduler = ly.Director:getInstance():getScheduler()
            local id
            id = scheduler:scheduleScriptFunc(function()
                scheduler:unscheduleScriptEntry(id)
                call()
            end, 0, false)
        end },
        { "a CallFunc", function(scene, call)
            scene:runAction(ly.CallFunc:create(function() call() end))
        end },
        { "a draw handler", function(scene, call)
            local node = ly.GLNode:create()
            local done = false
            node:registerScriptDrawHandler(function()
                if not done then
                    done = true
                    call()
                end
            end)
            scene:addChild(node)
        end },
        { "a scene's exit handler at the switch", function(scene, call)
            scene:registerScriptHandler(function(event)
                if event.name == "exit" then call() end
            end)
            ly.Director:getInstance():replaceScene(t.new("Scene"))
        end },
        { "a listener of the frame's after-update event", function(scene, call)
            local dispatcher = ly.Director:getInstance():getEventDispatcher()
            local listener
            listener = ly.EventListenerCustom:create("director_after_update", function()
                dispatcher:removeEventListener(listener)
                call()
            end)
            dispatcher:addEventListenerWithFixedPriority(listener, 1)
        end },
    }
    local faults = {}
    -- A director ended here is not brought back whole by the harness: the end is asked for
    -- once, last, from the draw handler.
    local rows = {}
    for _, way in ipairs({ "drawScene", "mainLoop" }) do
        for _, place in ipairs(places) do rows[#rows + 1] = { way, place, false } end
    end
    rows[#rows + 1] = { "mainLoop", places[3], true }
    for _, row in ipairs(rows) do
        local way, place, ended = row[1], row[2], row[3]
        do
            local what = way .. " from " .. place[1] .. (ended and " after endToLua" or "")
            local scene = t.runScene()
            local director = ly.Director:getInstance()
            local line = nil
            place[2](scene, function()
                if ended then director:endToLua() end
                line = debug.getinfo(1, "S").short_src .. ":" .. (debug.getinfo(1, "l").currentline + 1)
                director[way](director)
            end)
            t.messages()
            -- Frames until the handler has been called (its first tick may wait a frame).
            local drawn
            for _ = 1, 3 do
                if line then break end
                drawn = director:getTotalFrames()
                t.frames(1)
            end
            local told = t.messages()
            if line == nil then
                faults[#faults + 1] = what .. ": never called"
            elseif #told ~= 1 or not told[1].message:find("Director::" .. way .. ": refused inside a frame under way", 1, true)
                or told[1].where ~= line then
                faults[#faults + 1] = what .. ": told " .. #told .. " message(s): "
                    .. (told[1] and (told[1].message .. " at " .. told[1].where) or "") .. ", not at " .. line
            end
            if director:getTotalFrames() ~= drawn + 1 then faults[#faults + 1] = what .. ": the frame was not drawn once" end
            if ended then
                t.frames(1)
                if ly.Director:getInstance():getRunningScene() ~= nil then
                    faults[#faults + 1] = what .. ": the end did not come at the loop's next pass"
                end
            end
        end
    end
    t.eq(table.concat(faults, "\n"), "", "faults")
end)
