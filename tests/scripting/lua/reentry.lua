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
-- an exit (or an exit transition start) heard twice for one stay, or an enter left open by a
-- node that no longer runs (an exit alone is a node that left while it entered).
local function faults(name, events, running)
    local found = {}
    local entered, cleaned, exited, leaving = false, false, false, false
    for _, e in ipairs(events) do
        if cleaned and e ~= "cleanup" then found[#found + 1] = name .. " hears " .. e .. " after its cleanup" end
        if e == "enter" then
            if entered then found[#found + 1] = name .. " enters twice" end
            entered, exited, leaving = true, false, false
        end
        if e == "exit" then
            if exited then found[#found + 1] = name .. " exits twice" end
            entered, exited = false, true
        end
        if e == "exitTransitionStart" then
            if leaving then found[#found + 1] = name .. " hears exitTransitionStart twice" end
            leaving = true
        end
        if e == "cleanup" then cleaned = true end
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

-- Runs each row on a tree holder > popup > (first > grand), second and answers what went wrong,
-- a line per faulty row. The holder goes into the running scene (via "add"), comes in with a
-- new scene ("scene"), goes in and is then removed ("leave"), goes in and its scene is cleared
-- ("clear") or replaced ("replace"). The node `by` (the first child unless told) acts on its
-- first `on` event (enter unless told). The popup ticks from its enter to its exit. Kinds are
-- plain nodes unless a row says otherwise; with `guarded` the popup is a protected child of
-- the holder.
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
            grand = node(), second = node() }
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
        local wrong = {}
        if not acted then wrong[#wrong + 1] = "the handler did not run" end
        if (ticks > 0) ~= n.popup:isRunning() then wrong[#wrong + 1] = "the popup ticks while it does not run" end
        for _, name in ipairs(names) do
            local top = n[name]
            while top:getParent() do top = top:getParent() end
            if n[name]:isRunning() ~= (top == director:getRunningScene()) then
                wrong[#wrong + 1] = name .. (n[name]:isRunning() and " runs outside the scene" or " is in the scene but not running")
            end
            for _, f in ipairs(faults(name, log[name], n[name]:isRunning())) do wrong[#wrong + 1] = f end
        end
        if row.guarded and n.popup:getParent() == n.holder then n.holder:removeProtectedChild(n.popup) end
        for _, name in ipairs(names) do n[name]:removeFromParent() end
        for _, name in ipairs(names) do n[name]:unregisterScriptHandler() end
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
