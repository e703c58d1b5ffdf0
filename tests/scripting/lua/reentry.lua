-- Lifecycle handlers that change the tree or the scene stack under the walk that calls them:
-- every node that entered leaves once, nothing enters after its cleanup, and what a handler
-- scheduled for a node that left stops with it.
local t = ...

local stillRunning = "Node still marked as running on node destruction"

-- The events a node's script handler hears, in order, into log[name].
local function listen(node, name, log, also)
    log[name] = log[name] or {}
    node:registerScriptHandler(function(event)
        local seen = log[name]
        seen[#seen + 1] = event.name
        if also then also(event.name) end
    end)
end

-- What is wrong with one node's events: an event after its cleanup, an enter while entered,
-- an exit (or an exit transition start) heard twice for one stay or without an enter before
-- it, a cleanup while entered, or an enter left open by a node that no longer runs.
local function faults(name, events, running, revived)
    local found = {}
    local entered, cleaned, exited, leaving = false, false, false, false
    for _, e in ipairs(events) do
        -- A node its own handler put back after its cleanup lives again from its enter.
        if revived and cleaned and e == "enter" then cleaned = false end
        if cleaned and e ~= "cleanup" then found[#found + 1] = name .. " hears " .. e .. " after its cleanup" end
        if e == "enter" then
            if entered then found[#found + 1] = name .. " enters twice" end
            entered, exited, leaving = true, false, false
        end
        if e == "exit" then
            if exited then
                found[#found + 1] = name .. " exits twice"
            elseif not entered then
                found[#found + 1] = name .. " exits without an enter"
            end
            entered, exited = false, true
        end
        if e == "exitTransitionStart" then
            if leaving then
                found[#found + 1] = name .. " hears exitTransitionStart twice"
            elseif not entered then
                found[#found + 1] = name .. " hears exitTransitionStart while not entered"
            end
            leaving = true
        end
        if e == "cleanup" then
            if entered then found[#found + 1] = name .. " is cleaned up while entered" end
            cleaned = true
        end
    end
    if entered ~= running then
        found[#found + 1] = name .. (running and " runs without an enter" or " entered without an exit")
    end
    return found
end

local function node() return ly.Node:create() end
local function layout()
    local l = lyui.Layout:create()
    l:setClippingEnabled(true)
    l:setBackGroundColorType(1)
    return l
end
local function clip() return ly.ClippingNode:create(ly.DrawNode:create()) end
local function scroll() return lyui.ScrollView:create() end

-- Runs each row on a tree holder > popup > (first > grand), second and answers what went wrong,
-- a line per faulty row. The holder goes into the running scene (via "add"), comes in with a
-- new scene ("scene"), goes in and is then removed ("leave"), goes in and its scene is cleared
-- ("clear") or replaced ("replace"). The node `by` (the first child unless told) acts on its
-- first `on` event (enter unless told). The popup ticks from its enter to its exit; with
-- `grandTicks` the grandchild has an update of its own, which must tick while it runs. Kinds
-- are plain nodes unless a row says otherwise; with `guarded` the popup is a protected child
-- of the holder; `revives` names the node (or a set of the nodes) the row's act puts back
-- after its cleanup. A node `outside` the scene is there for the act to move nodes under; with
-- `later` it goes into the scene before the checks, bringing in what was moved there.
local function runRows(rows)
    local director = ly.Director:getInstance()
    local scheduler = director:getScheduler()
    local names = { "holder", "popup", "first", "grand", "second" }
    t.runScene()
    t.logged()
    t.messages()
    local problems = {}
    for _, row in ipairs(rows) do
        local what, via, on, by = row[1], row.via or "add", row.on or "enter", row.by or "first"
        local n = { holder = (row.holder or node)(), popup = (row.popup or node)(), first = (row.first or node)(),
            grand = node(), second = node(), outside = node() }
        n.outside:retain()
        n.scene = via == "scene" and ly.Scene:create() or director:getRunningScene()
        local log, ticks, tick, acted = {}, 0, nil, false
        for _, name in ipairs(names) do
            n[name]:retain()
            listen(n[name], name, log, function(event)
                if name == "popup" and event == "enter" and not tick then
                    tick = scheduler:scheduleScriptFunc(function()
                        ticks = ticks + 1
                        n.popup:getPositionX()
                    end, 0, false)
                elseif name == "popup" and event == "exit" and tick then
                    scheduler:unscheduleScriptEntry(tick)
                    tick = nil
                end
                if name == by and event == on and not acted then
                    acted = true
                    row.act(n)
                end
            end)
        end
        local grandTicks = 0
        if row.grandTicks then
            n.grand:scheduleUpdateWithPriorityLua(function() grandTicks = grandTicks + 1 end, 0)
        end
        if row.guarded then n.holder:addProtectedChild(n.popup) else n.holder:addChild(n.popup) end
        n.popup:addChild(n.first)
        n.first:addChild(n.grand)
        n.popup:addChild(n.second)
        n.scene:addChild(n.holder)
        if via == "scene" then director:replaceScene(n.scene) end
        if via == "leave" then n.holder:removeFromParent() end
        if via == "clear" then n.scene:removeAllChildren() end
        if via == "replace" then director:replaceScene(ly.Scene:create()) end
        t.frames(3)
        -- A row that moved nodes under the node outside the scene brings that tree in now.
        if row.later then
            director:getRunningScene():addChild(n.outside)
            t.frames(3)
        end
        local wrong = {}
        if not acted then wrong[#wrong + 1] = "the handler did not run" end
        if (ticks > 0) ~= n.popup:isRunning() then wrong[#wrong + 1] = "the popup ticks while it does not run" end
        if row.grandTicks and (grandTicks > 0) ~= n.grand:isRunning() then
            wrong[#wrong + 1] = "the grandchild ticked " .. grandTicks .. " times, running: " .. tostring(n.grand:isRunning())
        end
        for _, name in ipairs(names) do
            local top = n[name]
            while top:getParent() do top = top:getParent() end
            if n[name]:isRunning() ~= (top == director:getRunningScene()) then
                wrong[#wrong + 1] = name .. (n[name]:isRunning() and " runs outside the scene" or " is in the scene but not running")
            end
            local revived = row.revives == name or (type(row.revives) == "table" and row.revives[name])
            for _, f in ipairs(faults(name, log[name], n[name]:isRunning(), revived)) do
                wrong[#wrong + 1] = f
            end
        end
        if row.guarded and n.popup:getParent() == n.holder then n.holder:removeProtectedChild(n.popup) end
        for _, name in ipairs(names) do n[name]:removeFromParent() end
        n.outside:removeFromParent()
        n.outside:release()
        for _, name in ipairs(names) do n[name]:unregisterScriptHandler() end
        if row.grandTicks then n.grand:unscheduleUpdate() end
        ticks = 0
        t.frames(2)
        if ticks > 0 then wrong[#wrong + 1] = ticks .. " ticks once removed" end
        -- Gone either way before the nodes go, so that one row's fault stays in its row.
        if tick then scheduler:unscheduleScriptEntry(tick) end
        for _, name in ipairs(names) do n[name]:release() end
        t.frames(1)
        local destroyed = t.loggedCount(stillRunning)
        if destroyed > 0 then wrong[#wrong + 1] = destroyed .. " destroyed while running" end
        local told = t.messages()
        if #told > 0 then wrong[#wrong + 1] = #told .. " messages: " .. told[1].message end
        if #wrong > 0 then problems[#problems + 1] = what .. ": " .. table.concat(wrong, "; ") end
        if via == "scene" or via == "replace" then t.runScene() end
    end
    return table.concat(problems, "\n")
end

t.case("a node that leaves while its tree enters gets no enter after its cleanup and exits once", function()
    local function popupGone(n) n.popup:removeFromParent() end
    local rows = {
        { "the first child removes the popup", act = popupGone },
        { "a layout as first child removes the popup", first = layout, act = popupGone },
        { "a clipping node as first child removes the popup", first = clip, act = popupGone },
        { "a layout popup is removed by its first child", popup = layout, act = popupGone },
        { "the first child removes itself", act = function(n) n.first:removeFromParent() end },
        { "a layout as first child removes itself", first = layout, act = function(n) n.first:removeFromParent() end },
        { "a clipping node as first child removes itself", first = clip,
            act = function(n) n.first:removeFromParent() end },
        { "the first child removes its sibling", act = function(n) n.second:removeFromParent() end },
        { "the first child removes the holder", act = function(n) n.holder:removeFromParent() end },
        { "the first child clears the scene", act = function(n) n.scene:removeAllChildren() end },
        { "the first child takes the popup out without cleanup", act = function(n) n.popup:removeFromParent(false) end },
        { "the first child moves the popup to the scene",
            act = function(n) n.popup:removeFromParent(false); n.scene:addChild(n.popup) end },
        { "the first child removes the popup while its scene enters", via = "scene", act = popupGone },
        { "a layout as first child removes the holder while its scene enters", first = layout, via = "scene",
            act = function(n) n.holder:removeFromParent() end },
        { "the first child clears its entering scene", via = "scene", act = function(n) n.scene:removeAllChildren() end },
        { "the first child removes the popup when its enter transition finishes", on = "enterTransitionFinish",
            act = popupGone },
        { "a layout as first child removes the popup when its enter transition finishes", first = layout,
            on = "enterTransitionFinish", act = popupGone },
        { "the first child removes the popup when its exit transition starts", via = "leave",
            on = "exitTransitionStart", act = popupGone },
        { "the first child clears the scene when its exit transition starts", via = "leave",
            on = "exitTransitionStart", act = function(n) n.scene:removeAllChildren() end },
    }
    t.eq(runRows(rows), "", "the rows")
end)

t.case("a node removed while its tree exits hears no exit after its cleanup and exits once", function()
    local function popupGone(n) n.popup:removeFromParent() end
    local rows = {
        { "the first child removes the popup as the holder leaves", via = "leave", on = "exit", act = popupGone },
        { "the grandchild removes the popup as the holder leaves", via = "leave", on = "exit", by = "grand",
            act = popupGone },
        { "the first child has the holder remove the popup", via = "leave", on = "exit",
            act = function(n) n.holder:removeChild(n.popup, true) end },
        { "the first child clears the holder", via = "leave", on = "exit",
            act = function(n) n.holder:removeAllChildren() end },
        { "the grandchild removes the first child as the holder leaves", via = "leave", on = "exit", by = "grand",
            act = function(n) n.first:removeFromParent() end },
        { "the first child removes the popup as the scene is cleared", via = "clear", on = "exit", act = popupGone },
        { "the first child removes the popup as its scene is replaced", via = "replace", on = "exit",
            act = popupGone },
        { "the first child removes a layout popup", popup = layout, via = "leave", on = "exit", act = popupGone },
        { "the first child removes a clipping popup", popup = clip, via = "leave", on = "exit", act = popupGone },
        { "the first child has a layout holder remove its protected popup", holder = layout, guarded = true,
            via = "leave", on = "exit", act = function(n) n.holder:removeProtectedChild(n.popup, true) end },
        { "a layout as first child removes the popup", first = layout, via = "leave", on = "exit", act = popupGone },
        { "the first child takes the popup out without cleanup", via = "leave", on = "exit",
            act = function(n) n.popup:removeFromParent(false) end },
        { "the first child moves the popup to the scene", via = "leave", on = "exit",
            act = function(n) n.popup:removeFromParent(false); n.scene:addChild(n.popup) end },
        { "the grandchild removes the popup when its exit transition starts", via = "leave",
            on = "exitTransitionStart", by = "grand", act = popupGone },
        { "the first child clears the holder when its exit transition starts", via = "leave",
            on = "exitTransitionStart", act = function(n) n.holder:removeAllChildren() end },
        { "the second child removes the first when its exit transition starts", via = "leave",
            on = "exitTransitionStart", by = "second", act = function(n) n.first:removeFromParent() end },
    }
    t.eq(runRows(rows), "", "the rows")
end)

t.case("a node put back under its parent while that parent enters runs, and one put back into the scene from its cleanup keeps its children", function()
    local function rejoin(n) n.first:removeFromParent(false); n.popup:addChild(n.first) end
    local function backIn(name)
        return function(n) n[name]:removeFromParent(false); n.scene:addChild(n[name]) end
    end
    local rows = {
        { "the first child puts itself back into its popup", act = rejoin },
        { "the first child puts itself back while its scene enters", via = "scene", act = rejoin },
        { "a layout as first child puts itself back", first = layout, act = rejoin },
        { "the first child puts itself back into a layout popup", popup = layout, act = rejoin },
        { "the first child puts itself back into a scroll view", popup = scroll, act = rejoin },
        { "the first child puts itself back into a scroll view while its scene enters", popup = scroll,
            via = "scene", act = rejoin },
        { "the popup puts itself back as a protected child", holder = layout, guarded = true, by = "popup",
            act = function(n) n.holder:removeProtectedChild(n.popup, false); n.holder:addProtectedChild(n.popup) end },
        { "the first child goes back into the scene from its cleanup", via = "leave", on = "cleanup",
            grandTicks = true, revives = "first", act = backIn("first") },
        { "the popup goes back into the scene from its cleanup", via = "leave", on = "cleanup", by = "popup",
            grandTicks = true, revives = "popup", act = backIn("popup") },
        { "a layout as first child goes back into the scene from its cleanup", first = layout, via = "leave",
            on = "cleanup", grandTicks = true, revives = "first", act = backIn("first") },
        { "a layout popup goes back into the scene from its cleanup", popup = layout, via = "leave",
            on = "cleanup", by = "popup", grandTicks = true, revives = "popup", act = backIn("popup") },
    }
    t.eq(runRows(rows), "", "the rows")
end)

-- A node moved under a node outside the running scene while its tree leaves is out of the
-- walk that cleans that tree, with everything under it: its children keep their updates and
-- run them once the tree they went to enters.
t.case("a node moved into a tree that does not run while its old tree is cleaned up keeps its children's updates", function()
    local function away(name)
        return function(n) n[name]:removeFromParent(false); n.outside:addChild(n[name]) end
    end
    local function kept(row)
        row.via, row.grandTicks, row.later = row.via or "leave", true, true
        return row
    end
    local rows = {
        kept({ "the first child moves itself away from its cleanup", on = "cleanup", revives = "first",
            act = away("first") }),
        kept({ "the first child moves itself away as it exits", on = "exit", act = away("first") }),
        kept({ "the first child moves the popup away from its cleanup", on = "cleanup",
            revives = { popup = true, first = true }, act = away("popup") }),
        kept({ "the popup moves itself away from its cleanup", by = "popup", on = "cleanup", revives = "popup",
            act = away("popup") }),
        kept({ "a layout as first child moves itself away from its cleanup", first = layout, on = "cleanup",
            revives = "first", act = away("first") }),
        kept({ "the first child moves itself away from its cleanup while its scene is replaced", via = "replace",
            on = "cleanup", revives = "first", act = away("first") }),
        kept({ "the first child moves the protected popup of a layout away from its cleanup", holder = layout,
            guarded = true, on = "cleanup", revives = { popup = true, first = true },
            act = function(n) n.holder:removeProtectedChild(n.popup, false); n.outside:addChild(n.popup) end }),
    }
    t.eq(runRows(rows), "", "the rows")
end)

-- A script's call of a lifecycle step is taken only where it agrees with the node tree: a
-- cleanup of a node that runs (its updates and actions would stop while it runs on) is refused
-- at the script's line, one of a node that left is made.
t.case("a script's cleanup of a running node is refused and one of a node that left is made", function()
    local scene = t.runScene()
    t.messages()
    local n = ly.Node:create()
    n:retain()
    local ticks = 0
    n:scheduleUpdateWithPriorityLua(function() ticks = ticks + 1 end, 0)
    scene:addChild(n)
    local rows = {
        { "running", function() n:cleanup() end, 1, true },
        { "entering, from its own enter callback", function()
            n:removeFromParent(false)
            n:setOnEnterCallback(function() n:cleanup() end)
            scene:addChild(n)
            n:setOnEnterCallback(function() end)
        end, 1, true },
        { "taken out without cleanup", function() n:removeFromParent(false); n:cleanup() end, 0, false },
    }
    for _, row in ipairs(rows) do
        row[2]()
        local told = t.messages()
        t.eq(#told, row[3], row[1] .. ": refusals")
        if told[1] then
            t.ok(told[1].message:find("ly.Node:cleanup is refused: the node runs", 1, true), told[1].message)
            t.ok(told[1].where:find("reentry.lua", 1, true), row[1] .. ": told at " .. told[1].where)
        end
        if n:getParent() == nil then scene:addChild(n) end
        ticks = 0
        t.frames(2)
        t.eq(ticks > 0, row[4], row[1] .. ": the update ticks afterwards")
    end
    n:removeFromParent()
    n:release()
end)

-- Scene stack orders around a running 0.1 s fade. The stack holds the root r and a over it;
-- each row's steps run in turn, with the frames given after each; then the row's scene must
-- be the one running, every other scene must not run, and, once everything went back to a
-- new root, every scene has entered and left in pairs and been cleaned up once, last, and so
-- has every fade (one that another change ended included).
t.case("scene changes asked for while a transition runs keep every scene's enters and exits paired", function()
    local director = ly.Director:getInstance()
    local names = { "r", "a", "b", "c", "d" }
    -- The fades a row makes are listened to as well ("fade 1 to b", ...), and held to the end.
    local fades, log = {}, nil
    local function fade(s, name)
        local f = ly.TransitionFade:create(0.1, s[name])
        f:retain()
        local called = "fade " .. (#fades + 1) .. " to " .. name
        fades[#fades + 1] = { called, f }
        listen(f, called, log)
        return f
    end
    local push = function(name) return function(s) director:pushScene(s[name]) end end
    local pushFade = function(name) return function(s) director:pushScene(fade(s, name)) end end
    local replace = function(name) return function(s) director:replaceScene(s[name]) end end
    local replaceFade = function(name) return function(s) director:replaceScene(fade(s, name)) end end
    local pop = function() director:popScene() end
    local popToRoot = function() director:popToRootScene() end
    local rows = {
        { "c pushed over the fade to b, then popped", { pushFade("b"), 2 }, { push("c"), 20 }, { pop, 20 },
            runs = "b", { pop, 20 }, thenRuns = "a" },
        { "c pushed over the fade to b, then all popped to the root", { pushFade("b"), 2 }, { push("c"), 20 },
            { popToRoot, 20 }, runs = "r" },
        { "c pushed over the fade, replaced by d, popped", { pushFade("b"), 2 }, { push("c"), 20 },
            { replace("d"), 20 }, { pop, 20 }, runs = "b" },
        { "c pushed in the frame the fade was pushed", { pushFade("b"), 0 }, { push("c"), 20 }, { pop, 20 },
            runs = "b" },
        { "a fade to c pushed over the fade to b, then popped", { pushFade("b"), 2 }, { pushFade("c"), 20 },
            { pop, 20 }, runs = "b", { pop, 20 }, thenRuns = "a" },
        { "a fade to c pushed over the fade to b in its first frame", { pushFade("b"), 1 }, { pushFade("c"), 20 },
            { pop, 20 }, runs = "b" },
        { "a fade to c replacing the fade to b, then popped", { pushFade("b"), 2 }, { replaceFade("c"), 20 },
            { pop, 20 }, runs = "a" },
        { "c pushed over a fade that replaced a, then popped", { replaceFade("b"), 2 }, { push("c"), 20 },
            { pop, 20 }, runs = "b", { pop, 20 }, thenRuns = "r" },
        { "the fade replaced by c, then popped", { pushFade("b"), 2 }, { replace("c"), 20 }, { pop, 20 },
            runs = "a" },
        { "the fade popped", { pushFade("b"), 2 }, { pop, 20 }, runs = "a" },
        { "the fade popped to the root", { pushFade("b"), 2 }, { popToRoot, 20 }, runs = "r" },
        { "c pushed over the fade, popped at once", { pushFade("b"), 2 }, { push("c"), 0 }, { pop, 20 },
            runs = "b" },
    }
    t.runScene()
    t.logged()
    t.messages()
    local problems = {}
    for _, row in ipairs(rows) do
        local s = {}
        log, fades = {}, {}
        for _, name in ipairs(names) do
            s[name] = ly.Scene:create()
            s[name]:addChild(ly.LayerColor:create({ r = 0, g = 0, b = 255, a = 255 }))
            s[name]:retain()
            listen(s[name], name, log)
        end
        director:replaceScene(s.r)
        t.frames(2)
        director:pushScene(s.a)
        t.frames(2)
        local wrong = {}
        local function check(expected)
            for _, name in ipairs(names) do
                local isIt = rawequal(director:getRunningScene(), s[name])
                if isIt ~= (name == expected) then
                    wrong[#wrong + 1] = name .. (isIt and " is the running scene" or " is not the running scene")
                end
                if s[name]:isRunning() ~= (name == expected) then
                    wrong[#wrong + 1] = name .. (s[name]:isRunning() and " runs" or " does not run")
                end
            end
        end
        for i = 2, #row do
            row[i][1](s)
            t.frames(row[i][2])
            if i == #row or (row.thenRuns and i == #row - 1) then
                check(i == #row and (row.thenRuns or row.runs) or row.runs)
            end
        end
        -- Everything leaves: back to the root, which a new scene replaces.
        director:popToRootScene()
        t.frames(2)
        t.runScene()
        for _, name in ipairs(names) do
            for _, f in ipairs(faults(name, log[name], s[name]:isRunning())) do wrong[#wrong + 1] = f end
            local cleanups = 0
            for _, e in ipairs(log[name]) do if e == "cleanup" then cleanups = cleanups + 1 end end
            if #log[name] > 0 and (cleanups ~= 1 or log[name][#log[name]] ~= "cleanup") then
                wrong[#wrong + 1] = name .. " heard " .. table.concat(log[name], ",")
            end
        end
        -- Every fade ran its course or was ended: it entered and left once, then was cleaned up.
        for _, f in ipairs(fades) do
            local name, events = f[1], log[f[1]]
            for _, found in ipairs(faults(name, events, f[2]:isRunning())) do wrong[#wrong + 1] = found end
            if #events > 0 and events[#events] ~= "cleanup" then
                wrong[#wrong + 1] = name .. " heard " .. table.concat(events, ",")
            end
        end
        for _, name in ipairs(names) do s[name]:unregisterScriptHandler(); s[name]:release() end
        for _, f in ipairs(fades) do f[2]:unregisterScriptHandler(); f[2]:release() end
        t.frames(1)
        local destroyed = t.loggedCount(stillRunning)
        if destroyed > 0 then wrong[#wrong + 1] = destroyed .. " destroyed while running" end
        local told = t.messages()
        if #told > 0 then wrong[#wrong + 1] = #told .. " messages: " .. told[1].message end
        if #wrong > 0 then problems[#problems + 1] = row[1] .. ": " .. table.concat(wrong, "; ") end
    end
    t.eq(table.concat(problems, "\n"), "", "the rows")
end)

t.case("an update's priority changed from inside another update takes effect after the walk", function()
    local scene = t.runScene()
    local order = {}
    local first, second = ly.Node:create(), ly.Node:create()
    scene:addChild(first)
    scene:addChild(second)
    local changed = false
    first:scheduleUpdateWithPriorityLua(function()
        order[#order + 1] = "first"
        if not changed then
            changed = true
            -- Ahead of first's own priority from the next update on.
            second:scheduleUpdateWithPriorityLua(function() order[#order + 1] = "second now" end, -10)
        end
    end, 0)
    second:scheduleUpdateWithPriorityLua(function() order[#order + 1] = "second" end, 10)
    t.frames(1)
    order = {}
    t.frames(2)
    t.eq(t.list(order), "second now,first,second now,first", "the order of the next two updates")
    first:unscheduleUpdate()
    second:unscheduleUpdate()
    t.eq(#t.messages(), 0, "nothing told")
end)
