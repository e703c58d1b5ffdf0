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
-- or an enter left open by a node that no longer runs (an exit alone is a node that left
-- while it entered).
local function faults(name, events, running)
    local found = {}
    local entered, cleaned = false, false
    for _, e in ipairs(events) do
        if cleaned and e ~= "cleanup" then found[#found + 1] = name .. " hears " .. e .. " after its cleanup" end
        if e == "enter" then
            if entered then found[#found + 1] = name .. " enters twice" end
            entered = true
        end
        if e == "exit" then entered = false end
        if e == "cleanup" then cleaned = true end
    end
    if entered ~= running then
        found[#found + 1] = name .. (running and " runs without an enter" or " entered without an exit")
    end
    return found
end

t.case("a node that leaves while its tree enters gets no enter after its cleanup and exits once", function()
    local director = ly.Director:getInstance()
    local scheduler = director:getScheduler()
    local function node() return ly.Node:create() end
    local function layout()
        local l = lyui.Layout:create()
        l:setClippingEnabled(true)
        l:setBackGroundColorType(1)
        return l
    end
    local function clip() return ly.ClippingNode:create(ly.DrawNode:create()) end
    -- The tree: holder > popup > first, second. The holder goes into the running scene (via
    -- "add"), comes in with a new scene ("scene"), or goes in and is then removed ("leave");
    -- the first child's handler acts on its first `on` event (enter unless told). The popup
    -- ticks from its enter to its exit. Kinds are plain nodes unless a row says otherwise.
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
    local names = { "holder", "popup", "first", "second" }
    t.runScene()
    t.logged()
    t.messages()
    local problems = {}
    for _, row in ipairs(rows) do
        local what, via, on = row[1], row.via or "add", row.on or "enter"
        local n = { holder = node(), popup = (row.popup or node)(), first = (row.first or node)(), second = node() }
        n.scene = via == "scene" and ly.Scene:create() or director:getRunningScene()
        local log, ticks, tick = {}, 0, nil
        for _, name in ipairs(names) do n[name]:retain() end
        listen(n.holder, "holder", log)
        listen(n.popup, "popup", log, function(event)
            if event == "enter" and not tick then
                tick = scheduler:scheduleScriptFunc(function()
                    ticks = ticks + 1
                    n.popup:getPositionX()
                end, 0, false)
            elseif event == "exit" and tick then
                scheduler:unscheduleScriptEntry(tick)
                tick = nil
            end
        end)
        local acted = false
        listen(n.first, "first", log, function(event)
            if event == on and not acted then
                acted = true
                row.act(n)
            end
        end)
        listen(n.second, "second", log)
        n.holder:addChild(n.popup)
        n.popup:addChild(n.first)
        n.popup:addChild(n.second)
        n.scene:addChild(n.holder)
        if via == "scene" then director:replaceScene(n.scene) end
        if via == "leave" then n.holder:removeFromParent() end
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
        if via == "scene" then t.runScene() end
    end
    t.eq(table.concat(problems, "\n"), "", "the rows")
end)
