-- Lua functions attached to nodes and the scheduler, the node functions of another script
-- form, and the child searches.
local t = ...

t.case("a node's script handler hears enter, exit and cleanup", function()
    local scene = t.runScene()
    local names = {}
    local node = ly.Node:create()
    node:registerScriptHandler(function(event)
        t.eq(type(event), "table", "the argument")
        names[#names + 1] = event.name
    end)
    scene:addChild(node)
    t.eq(t.list(names), "enter,enterTransitionFinish", "entering the running scene")
    names = {}
    node:removeFromParent()
    t.eq(t.list(names), "exitTransitionStart,exit,cleanup", "leaving it with cleanup")
    names = {}
    scene:addChild(node)
    node:unregisterScriptHandler()
    node:removeFromParent(false)
    t.eq(#names, 2, "no calls after unregisterScriptHandler besides the re-entry")
    t.none("registerScriptHandler with two arguments", node:registerScriptHandler(print, 1))
end)

t.case("scheduler script entries run every frame until unscheduled", function()
    local scheduler = ly.Director:getInstance():getScheduler()
    local steps = {}
    local id = scheduler:scheduleScriptFunc(function(dt) steps[#steps + 1] = dt end, 0, false)
    local second = scheduler:scheduleScriptFunc(function() end, 0, false)
    t.eq(type(id), "number", "an entry id")
    t.eq(second, id + 1, "ids count up by one")
    -- A timer's first update only starts its clock.
    t.frames(1)
    steps = {}
    t.frames(3)
    t.eq(#steps, 3, "one call per frame")
    t.near(steps[3], 1 / 60, "the frame's step", 1e-3)
    scheduler:unscheduleScriptEntry(id)
    scheduler:unscheduleScriptEntry(second)
    t.frames(2)
    t.eq(#steps, 3, "no calls after unscheduling")
    local paused = 0
    local third = scheduler:scheduleScriptFunc(function() paused = paused + 1 end, 1, true)
    t.eq(third, second + 1, "no id is reused")
    t.frames(90)
    t.eq(paused, 0, "a paused entry is never called")
    scheduler:unscheduleScriptEntry(third)
    scheduler:unscheduleScriptEntry(-5)
    t.none("scheduleScriptFunc with two arguments", scheduler:scheduleScriptFunc(function() end, 0))
end)

t.case("a node's Lua update starts when it enters the running scene and can be replaced", function()
    local scene = t.runScene()
    local calls = {}
    local node = ly.Node:create()
    node:retain() -- kept across frames while it is in no tree
    node:scheduleUpdateWithPriorityLua(function(dt) calls[#calls + 1] = "f" end, 0)
    t.frames(2)
    t.eq(#calls, 0, "not running yet")
    scene:addChild(node)
    node:release()
    t.frames(2)
    t.eq(t.list(calls), "f,f", "runs once in the scene")
    node:scheduleUpdateWithPriorityLua(function(dt) calls[#calls + 1] = "g" end, 0)
    t.frames(1)
    t.eq(t.list(calls), "f,f,g", "replaced")
    node:unscheduleUpdate()
    t.frames(1)
    t.eq(#calls, 3, "unscheduled")
    t.none("a priority that is no number", node:scheduleUpdateWithPriorityLua(function() end, "x"))
end)

t.case("removeChild cleans the child up unless told not to", function()
    local scene = t.runScene()
    local cases = { { args = {}, runs = 0 }, { args = { true }, runs = 0 }, { args = { false }, runs = 1 } }
    for _, c in ipairs(cases) do
        local child = ly.Node:create()
        child:retain()
        local runs = 0
        child:scheduleUpdateWithPriorityLua(function() runs = runs + 1 end, 0)
        scene:addChild(child)
        scene:removeChild(child, unpack(c.args))
        scene:addChild(child)
        t.frames(1)
        t.eq(runs, c.runs, "update after removeChild(child" .. (c.args[1] ~= nil and ", " .. tostring(c.args[1]) or "") .. ")")
        child:removeFromParent()
        child:release()
    end
    for _, c in ipairs(cases) do
        local parent, child = ly.Node:create(), ly.Node:create()
        scene:addChild(parent)
        parent:addChild(child)
        local runs = 0
        child:scheduleUpdateWithPriorityLua(function() runs = runs + 1 end, 0)
        child:retain()
        parent:removeAllChildren(unpack(c.args))
        parent:addChild(child)
        child:release()
        t.frames(1)
        t.eq(runs, c.runs, "update after removeAllChildren(" .. tostring(c.args[1]) .. ")")
    end
end)

t.case("getPosition gives two numbers, setContentSize and setAnchorPoint take two forms", function()
    local node = ly.Node:create()
    node:setPosition(3, 4)
    t.eq(t.count(node:getPosition()), 2, "two results")
    local x, y = node:getPosition()
    t.eq(x .. "," .. y, "3,4", "coordinates")
    local x2, y2 = node:getPosition(5, 6)
    t.eq(x2 .. "," .. y2, "3,4", "arguments are not used")
    t.none("three arguments", node:getPosition(1, 2, 3))

    node:setContentSize(100, 50)
    local a = node:getContentSize()
    node:setContentSize({ width = 1, height = 1 })
    node:setContentSize({ width = 100, height = 50 })
    local b = node:getContentSize()
    t.eq(a.width .. "x" .. a.height, b.width .. "x" .. b.height, "both forms give one size")
    node:setContentSize(7)
    t.eq(node:getContentSize().width, 100, "one number changes nothing")
    node:setContentSize(7, "x")
    t.eq(node:getContentSize().width, 100, "a second value that is no number changes nothing")

    node:setAnchorPoint(0.25, 0.75)
    local p = node:getAnchorPoint()
    t.eq(p.x .. "," .. p.y, "0.25,0.75", "two numbers")
    node:setAnchorPoint({ x = 1 })
    p = node:getAnchorPoint()
    t.eq(p.x .. "," .. p.y, "1,0", "a table")
end)

t.case("enumerateChildren calls the function per match until it answers true", function()
    local root = ly.Node:create()
    for i = 1, 3 do
        local child = ly.Node:create()
        child:setName("n")
        child:setTag(i)
        root:addChild(child)
    end
    local other = ly.Node:create()
    other:setName("m")
    root:addChild(other)
    local seen = {}
    root:enumerateChildren("n", function(node) seen[#seen + 1] = node:getTag() end)
    t.eq(t.list(seen), "1,2,3", "every match")
    seen = {}
    root:enumerateChildren("n", function(node) seen[#seen + 1] = node:getTag() return true end)
    t.eq(t.list(seen), "1", "true stops the search")
    seen = {}
    root:enumerateChildren("n", function(node) seen[#seen + 1] = node:getTag() return 0 end)
    t.eq(#seen, 3, "0 does not stop it")
    t.none("enumerateChildren with a nil handler", root:enumerateChildren("n", nil))
end)

t.case("ly.utils.findChildren returns the matches as a dense array", function()
    t.eq(getmetatable(ly.utils), nil, "ly.utils is a plain table")
    local root = ly.Node:create()
    for i = 1, 3 do
        local child = t.new(i == 2 and "Layer" or "Scene")
        child:setName("n")
        root:addChild(child)
    end
    local found = ly.utils:findChildren(root, "n")
    t.eq(#found, 3, "three matches")
    t.eq(t.type(found[2]), "ly.Layer", "most derived type")
    t.eq(#ly.utils:findChildren(root, "none"), 0, "an empty table when nothing matches")
    t.eq(type(ly.utils:findChildren(5, "n")), "table", "something that is no node finds nothing")
    t.eq(#ly.utils:findChildren(ly.Director:getInstance(), "n"), 0, "an object of another class finds nothing")
end)

t.case("a destructor that re-enters the engine during removal", function()
    -- Children that unregister and unschedule from their exit and cleanup handlers while their
    -- parent removes them all.
    local scene = t.runScene()
    local parent = ly.Node:create()
    scene:addChild(parent)
    local events = 0
    for i = 1, 5 do
        local child = ly.Node:create()
        child:scheduleUpdateWithPriorityLua(function() end, 0)
        child:registerScriptHandler(function(event)
            events = events + 1
            if event.name == "cleanup" then
                child:unscheduleUpdate()
                child:unregisterScriptHandler()
                parent:removeChildByTag(i + 1)
            end
        end)
        child:setTag(i)
        parent:addChild(child)
    end
    parent:removeAllChildren()
    t.collect()
    t.frames(2)
    t.eq(parent:getChildrenCount(), 0, "every child went")
    t.ok(events > 0, "the handlers ran")
end)

t.case("children removed in shuffled order, some by their own exit handlers", function()
    -- Every fifth child takes the next one away and asks for its own removal again from its
    -- exit handler; the list read between removals is always the remaining children in order.
    local scene = t.runScene()
    local parent = ly.Node:create()
    scene:addChild(parent)
    local count = 40
    local remaining = {}
    for i = 1, count do
        local child = ly.Node:create()
        child:setTag(i)
        parent:addChild(child)
        remaining[#remaining + 1] = i
        if i % 5 == 0 then
            child:registerScriptHandler(function(event)
                if event.name == "exit" then
                    parent:removeChildByTag(i + 1)
                    child:removeFromParent()
                end
            end)
        end
    end
    local function tags()
        local list = {}
        for _, child in ipairs(parent:getChildren()) do list[#list + 1] = child:getTag() end
        return table.concat(list, ",")
    end
    local function forget(tag)
        for k, v in ipairs(remaining) do
            if v == tag then
                table.remove(remaining, k)
                return
            end
        end
    end
    local seed = 93
    local step = 0
    while #remaining > 0 do
        seed = (seed * 16807) % 2147483647
        local tag = remaining[seed % #remaining + 1]
        step = step + 1
        if step % 2 == 0 then
            parent:getChildByTag(tag):removeFromParent()
        else
            parent:removeChildByTag(tag)
        end
        forget(tag)
        if tag % 5 == 0 then forget(tag + 1) end
        t.eq(tags(), table.concat(remaining, ","), "the children after removing " .. tag)
        t.eq(parent:getChildrenCount(), #remaining, "the count after removing " .. tag)
        if step % 7 == 0 then t.collect() end
    end
end)

t.case("destructors that re-enter the engine while a binding releases", function()
    -- A chain a -> b -> c of nodes whose destructors detach and release what they hold,
    -- remove their children and run Lua, set off by one release from Lua.
    local scene = t.runScene()
    local a, b, c = t.new("ReentrantNode"), t.new("ReentrantNode"), t.new("ReentrantNode")
    scene:addChild(b)
    scene:addChild(c)
    a:addChild(ly.Node:create())
    t.hold(a, b)
    t.hold(b, c)
    a:retain()
    t.collect()
    reentrantDestroyed = 0
    a:release()
    t.eq(reentrantDestroyed, 3, "the whole chain went")
    t.none("a is empty", a:getTag())
    t.none("b is empty", b:getTag())
    t.eq(scene:getChildrenCount(), 0, "b and c left the scene")
    -- Removing all children whose destructors remove their siblings.
    local parent = ly.Node:create()
    scene:addChild(parent)
    local first, second = t.new("ReentrantNode"), ly.Node:create()
    parent:addChild(first)
    parent:addChild(second)
    t.hold(first, second)
    t.collect()
    parent:removeAllChildren()
    t.eq(parent:getChildrenCount(), 0, "every child went")
end)

t.case("enumerateChildren survives a function that removes what it finds", function()
    local root = ly.Node:create()
    for i = 1, 4 do
        local child = ly.Node:create()
        child:setName("n")
        root:addChild(child)
    end
    root:retain()
    local seen = 0
    root:enumerateChildren("n", function(node) seen = seen + 1 node:removeFromParent() end)
    t.ok(seen >= 1, "the function ran")
    t.collect()
    local found = ly.utils:findChildren(root, "n")
    t.eq(#found, root:getChildrenCount(), "findChildren agrees with the tree")
    root:release()
end)

t.case("nodes whose enter and exit handlers remove their peers all stop running", function()
    -- Each of 200 children removes its mirror peer, unregisters itself and collects garbage
    -- from its handler while their parent enters or leaves the scene; half of them are kept
    -- alive by the script, so a removed node still marked as running would show here.
    local scene = t.runScene()
    for _, phase in ipairs({ "enter", "exit" }) do
        local parent = ly.Node:create()
        parent:retain()
        local nodes, kept = {}, {}
        for i = 1, 200 do
            local node = ly.Node:create()
            nodes[i] = node
            if i % 2 == 0 then
                node:retain()
                kept[#kept + 1] = node
            end
            parent:addChild(node)
        end
        if phase == "exit" then scene:addChild(parent) end
        for i = 1, 200 do
            local node = nodes[i]
            node:registerScriptHandler(function(event)
                if event.name == phase then
                    parent:removeChild(nodes[201 - i])
                    node:unregisterScriptHandler()
                    collectgarbage()
                end
            end)
        end
        if phase == "enter" then scene:addChild(parent) else parent:removeFromParent() end
        for _, node in ipairs(kept) do
            local placed = node:getParent() ~= nil and parent:isRunning()
            t.eq(node:isRunning(), placed, phase .. ": a node runs exactly while it is in the running scene")
        end
        parent:removeAllChildren()
        nodes = {}
        collectgarbage()
        t.frames(2)
        for _, node in ipairs(kept) do
            t.eq(node:isRunning(), false, phase .. ": removed")
            node:release()
        end
        parent:removeFromParent()
        parent:release()
    end
end)

local told = t.told

t.case("a node tree is refused the child that would make it span more than 512 levels", function()
    local scene = t.runScene()
    t.messages()
    -- Grown downwards under the running scene (one level), a child at a time.
    local bottom, levels = scene, 1
    for _ = 1, 600 do
        local child = ly.Node:create()
        bottom:addChild(child)
        if child:getParent() ~= nil then bottom, levels = child, levels + 1 end
    end
    t.eq(levels, 512, "the levels the scene's tree reaches")
    t.eq(told("A node tree cannot span more than 512 levels"), 89, "each refusal is told")
    -- Grown upwards out of any tree: each new root takes the chain as its child; then the chain
    -- goes under a node of the scene, under a protected node, and under a particle batch.
    local top = ly.ParticleSystemQuad:createWithTotalParticles(4)
    for _ = 1, 5000 do
        local root = ly.Node:create()
        root:addChild(top)
        if top:getParent() ~= nil then top = root end
    end
    t.eq(told("A node tree cannot span more than 512 levels"), 4489, "a chain stops growing at 512 levels")
    local protected = ly.ProtectedNode:create()
    scene:addChild(protected)
    local holders = {
        { "a node", function() scene:addChild(top) end },
        { "a protected node", function() protected:addProtectedChild(top) end },
    }
    for _, h in ipairs(holders) do
        h[2]()
        t.eq(top:getParent(), nil, "refused under " .. h[1])
        t.eq(told("A node tree cannot span more than 512 levels"), 1, "told under " .. h[1])
    end
    local particle = ly.ParticleRain:create()
    local batch = ly.ParticleBatchNode:createWithTexture(particle:getTexture())
    bottom:addChild(batch)
    t.eq(batch:getParent(), nil, "a batch at the last level is refused itself")
    local low = scene
    for _ = 1, 509 do local child = ly.Node:create(); low:addChild(child); low = child end
    low:addChild(batch)
    batch:addChild(particle)
    t.ok(rawequal(particle:getParent(), batch), "a particle system at the last level")
    particle:addChild(ly.Node:create())
    t.eq(particle:getChildrenCount(), 0, "and nothing below it")
    t.eq(told("A node tree cannot span more than 512 levels"), 2, "both told")
    -- A particle system holding a batch is no child of that batch: the tree would be a cycle.
    local holder = ly.ParticleRain:create()
    local held = ly.ParticleBatchNode:createWithTexture(holder:getTexture())
    holder:addChild(held)
    held:addChild(holder)
    t.eq(holder:getParent(), nil, "a batch refuses its ancestor")
    t.eq(told("A node cannot be added to itself or to one of its descendants"), 1, "and tells it")
    -- The deepest tree allowed is drawn, taken apart and released.
    t.frames(2)
    scene:removeAllChildren()
    t.frames(2)
end)

t.case("a Lua function calling itself through the engine is refused its call 200 levels deep", function()
    local scene = t.runScene()
    local dispatcher = ly.Director:getInstance():getEventDispatcher()
    -- Each with the calls refused at the deepest level: the node's handler hears five events
    -- there (leaving: exitTransitionStart, exit, cleanup; entering: enter, enterTransitionFinish).
    local shapes = {
        { "a custom listener dispatching its own event", 1, function(again)
            local listener = ly.EventListenerCustom:create("again", again)
            dispatcher:addEventListenerWithFixedPriority(listener, 1)
            return function() dispatcher:dispatchEvent(ly.EventCustom:new("again")) end,
                function() dispatcher:removeEventListener(listener) end
        end },
        { "an enter handler adding its node again", 5, function(again)
            local node = ly.Node:create()
            node:registerScriptHandler(function(event) if event.name == "enter" then again() end end)
            local function enter() node:removeFromParent(); scene:addChild(node) end
            return enter, function() node:unregisterScriptHandler(); node:removeFromParent() end
        end },
        { "a callback action stepping a copy of itself", 1, function(again)
            local node = ly.Node:create()
            scene:addChild(node)
            local action
            local function step() local copy = action:clone(); node:runAction(copy); copy:update(1) end
            action = ly.CallFunc:create(function() again() end)
            node:runAction(action)
            return step, function() node:removeFromParent() end
        end },
    }
    for _, shape in ipairs(shapes) do
        local depth, deepest, call = 0, 0, nil
        local start, finish = shape[3](function()
            depth = depth + 1
            deepest = math.max(deepest, depth)
            call()
            depth = depth - 1
        end)
        call = start
        t.messages()
        start()
        t.eq(deepest, 200, shape[1] .. ": the deepest call")
        t.eq(told("nest more than 200 levels deep"), shape[2], shape[1] .. ": the refusals are told")
        finish()
    end
    -- The engine calls Lua as before.
    local heard = 0
    local listener = ly.EventListenerCustom:create("once", function() heard = heard + 1 end)
    dispatcher:addEventListenerWithFixedPriority(listener, 1)
    dispatcher:dispatchEvent(ly.EventCustom:new("once"))
    dispatcher:removeEventListener(listener)
    t.eq(heard, 1, "a call afterwards")
end)

t.case("an error raised by the calls of the scripts' error handler is not handed to that handler again", function()
    local scene = t.runScene()
    -- { what, the events whose errors make the handler move the failing node again (every
    -- move raises in the node's handler), the errors the handler hears, the node's events }.
    -- A move ends the node's entry, so the enter that the move interrupted goes no further.
    local rows = {
        { "moved on every error", { enter = true, enterTransitionFinish = true }, "enter",
            "enter,exitTransitionStart,exit,cleanup,enter,enterTransitionFinish" },
        { "moved on the finish's error", { enterTransitionFinish = true }, "enter,enterTransitionFinish",
            "enter,enterTransitionFinish,exitTransitionStart,exit,cleanup,enter,enterTransitionFinish" },
    }
    for _, row in ipairs(rows) do
        local what, moveOn = row[1], row[2]
        local node = ly.Node:create()
        local events = {}
        node:registerScriptHandler(function(event)
            events[#events + 1] = event.name
            error("in " .. event.name)
        end)
        local handled = {}
        local saved = __G__TRACKBACK__
        __G__TRACKBACK__ = function(message)
            local event = tostring(message):match("in (%a+)$")
            handled[#handled + 1] = event
            if moveOn[event] then
                node:removeFromParent()
                scene:addChild(node)
            end
            return message
        end
        scene:addChild(node)
        __G__TRACKBACK__ = saved
        t.eq(t.list(handled), row[3], what .. ": the handler hears the errors of the scene's own calls")
        t.eq(t.list(events), row[4], what .. ": each move inside it is heard by the node once per event")
        t.ok(rawequal(node:getParent(), scene), what .. ": the node ends in the scene")
        t.ok(node:isRunning(), what .. ": and runs")
        node:unregisterScriptHandler()
        node:removeFromParent()
    end
end)

t.case("setParent from a script takes only the parent that holds the node", function()
    local scene = t.runScene()
    local parent, node, child, other = ly.Node:create(), ly.Node:create(), ly.Node:create(), ly.Node:create()
    scene:addChild(parent)
    parent:addChild(node)
    node:addChild(child)
    t.messages()
    local cases = {
        { "itself", node },
        { "its own child", child },
        { "a node that does not hold it", other },
        { "nil while its parent holds it", nil },
    }
    for _, c in ipairs(cases) do
        t.none("setParent to " .. c[1], node:setParent(c[2]))
        t.ok(rawequal(node:getParent(), parent), "setParent to " .. c[1] .. " keeps its parent")
        t.eq(told("ly.Node:setParent takes"), 1, "setParent to " .. c[1] .. " is told")
    end
    node:setParent(parent)
    t.ok(rawequal(node:getScene(), scene), "its own parent again")
    t.eq(#t.messages(), 0, "without a word")
    -- A node without a parent: nil is its parent, any node is refused and never kept.
    local loose = ly.Node:create()
    loose:retain()
    loose:setParent(nil)
    loose:setParent(ly.Node:create())
    t.eq(told("ly.Node:setParent takes"), 1, "a parent that does not hold a loose node is told")
    t.frames(2)
    t.eq(loose:getParent(), nil, "no parent kept")
    t.eq(loose:getScene(), nil, "in no scene")
    t.eq(loose:convertToWorldSpace({ x = 1, y = 2 }).x, 1, "its transform is its own")
    loose:release()
end)

-- Every handler line of the text the script reference is made from (tools/bindings/handlers),
-- in order, keyed "TYPE FUNCTION" (", 2" for a function's second line): the arguments its
-- "called with (WHAT: KIND, ...)" gives (nil when it gives none) and the event kinds it lists,
-- read back from the reference's table of event numbers (numbers, or names for the lines that
-- name their events), so that neither can part from what the engine does.
local function documentedHandlers()
    local here = debug.getinfo(1, "S").source:gsub("^@", "")
    local root = here:gsub("/tests/scripting/lua/[^/]*$", "")
    local file = assert(io.open(root .. "/tools/bindings/handlers", "r"))
    local documented, order, seen = {}, {}, {}
    for raw in file:lines() do
        local line = raw:gsub("#.*$", "")
        local luaType, fn, form = line:match("^(%S+)%s+(%S+)%s+(%S+)")
        if form == "enum" or form == "names" or form == "calls" then
            local key = luaType .. " " .. fn
            seen[key] = (seen[key] or 0) + 1
            if seen[key] > 1 then key = key .. ", " .. seen[key] end
            local list, args = line:match("called with (%b())"), nil
            if list then
                args = {}
                local depth, current = 0, ""
                for c in (list:match("^%(%s*%)$") and "" or list:sub(2, -2) .. ","):gmatch(".") do
                    if c == "{" then depth = depth + 1 elseif c == "}" then depth = depth - 1 end
                    if c == "," and depth == 0 then
                        -- "what: kind or kind or nil {key, ...}"
                        local what, kinds = current:match("^%s*([^:]-)%s*:%s*(.-)%s*$")
                        local arg = { what = what or current, kinds = {}, orNil = false, keys = {} }
                        local keys = (kinds or ""):match("{(.*)}") or ""
                        for kind in (kinds or "?"):gsub("{.*}", ""):gmatch("[^%s]+") do
                            if kind == "nil" then arg.orNil = true elseif kind ~= "or" then arg.kinds[#arg.kinds + 1] = kind end
                        end
                        for k in keys:gmatch("[%w_]+") do arg.keys[#arg.keys + 1] = k end
                        args[#args + 1] = arg
                        current = ""
                    else
                        current = current .. c
                    end
                end
            end
            -- Kinds a line says its function is never called for: "(not for `NAME`, ...".
            local never = {}
            for name in (line:match("%(not for ([^)]*)") or ""):gmatch("`([%w_]+)`") do never[name] = true end
            documented[key] = { args = args, never = never }
            order[#order + 1] = key
        end
    end
    file:close()
    local reference = assert(io.open(root .. "/docs/script-reference.md", "r"))
    local row, inTable = 0, false
    for line in reference:lines() do
        if line:match("^| Class | Function | Events |") then inTable = true
        elseif inTable and line:match("^| `") then
            row = row + 1
            local luaType, fn, events = line:match("^| `([^`]+)` | `([^`]+)` | (.*) |$")
            local entry = documented[order[row] or ""]
            if entry and order[row]:match("^(%S+ %S+)"):gsub(",$", "") == luaType .. " " .. fn then
                entry.events = {}
                for number, name in events:gmatch("(%-?%d+) `([%w_]+)`") do
                    entry.events[#entry.events + 1] = { kind = tonumber(number), name = name }
                end
                for name in events:gmatch('"([^"]+)"') do
                    entry.events[#entry.events + 1] = { kind = name, name = name }
                end
            end
        elseif inTable and not line:match("^|") and row > 0 then
            break
        end
    end
    reference:close()
    return documented, order
end

local function isKindOf(value, luaType)
    local class = debug.getregistry()[luaType]
    local mt = type(value) == "userdata" and getmetatable(value)
    while mt and class do
        if rawequal(mt, class) then return true end
        mt = getmetatable(mt)
    end
    return false
end

-- The arguments as the documentation would write them ("table {name}", "ly.Touch", ...), and
-- whether they fit what it says.
local function describe(value)
    if type(value) == "userdata" then return tostring(t.type(value)) end
    if type(value) == "table" then
        local keys = {}
        for k in pairs(value) do if type(k) == "string" then keys[#keys + 1] = k end end
        table.sort(keys)
        return #keys > 0 and "table {" .. table.concat(keys, ", ") .. "}" or "table"
    end
    return type(value)
end

local function fits(value, arg)
    if value == nil then return arg.orNil end
    for _, kind in ipairs(arg.kinds) do
        local ok
        if kind:find(".", 1, true) then
            ok = isKindOf(value, kind)
        else
            ok = type(value) == kind
            for _, k in ipairs(arg.keys) do
                ok = ok and type(value) == "table" and value[k] ~= nil
            end
        end
        if ok then return true end
    end
    return false
end

local function said(args)
    local out = {}
    for i, arg in ipairs(args) do
        out[i] = arg.what .. ": " .. table.concat(arg.kinds, " or ") .. (arg.orNil and " or nil" or "") ..
                 (#arg.keys > 0 and " {" .. table.concat(arg.keys, ", ") .. "}" or "")
    end
    return "(" .. table.concat(out, ", ") .. ")"
end

t.case("every handler function is called with the arguments the reference gives, for every kind it lists", function()
    local png = t.writable .. "/handler-args.png"
    t.sheet(png)
    local function dispatcher() return ly.Director:getInstance():getEventDispatcher() end
    local function tap(x, y)
        t.touch("began", 1, x, y)
        t.touch("ended", 1, x, y)
    end
    -- A touch that moves and ends, or is cancelled.
    local function drag(x, y, dx, dy, cancelled)
        t.touch("began", 1, x, y)
        for i = 1, 4 do t.touch("moved", 1, x + dx * i / 4, y + dy * i / 4) end
        t.touch(cancelled and "cancelled" or "ended", 1, x + dx, y + dy)
    end
    local function placed(scene, widget)
        widget:setPosition({ x = 480, y = 320 })
        scene:addChild(widget)
        t.frames(1)
        return widget
    end
    -- A list of ten buttons, 200 points square, at the scene's corner.
    local function list(scene)
        local items = lyui.ListView:create()
        items:setContentSize({ width = 200, height = 200 })
        for _ = 1, 10 do
            local b = lyui.Button:create()
            b:ignoreContentAdaptWithSize(false)
            b:setContentSize({ width = 200, height = 40 })
            items:pushBackCustomItem(b)
        end
        scene:addChild(items)
        t.frames(1)
        return items
    end
    -- A scroll view (or list) scrolled to each edge, then dragged past each and let go to bounce.
    local function scrollEverywhere(view)
        view:setBounceEnabled(true)
        for _, to in ipairs({ "scrollToBottom", "scrollToTop", "scrollToRight", "scrollToLeft" }) do
            view[to](view, 0.05, true)
            t.frames(6)
        end
        for _, d in ipairs({ { 0, -400 }, { 0, 400 }, { -400, 0 }, { 400, 0 } }) do
            drag(100, 540, d[1], d[2])
            t.frames(30)
        end
    end
    -- A 200 x 100 table at (100, 100) of n rows 100 wide and 20 high, shown; row 0 at the top
    -- (screen y 440 to 460).
    local function tableView(scene, n)
        local tv = ly.TableView:create({ width = 200, height = 100 })
        tv:registerScriptHandler(function() return n end, 8)
        tv:registerScriptHandler(function() return 20, 100 end, 6)
        tv:registerScriptHandler(function() return ly.TableViewCell:create() end, 7)
        tv:setDelegate()
        tv:setPosition({ x = 100, y = 100 })
        scene:addChild(tv)
        tv:reloadData()
        return tv
    end
    local function physicsContact(register)
        local scene = ly.Scene:createWithPhysics()
        scene:getPhysicsWorld():setGravity({ x = 0, y = -400 })
        ly.Director:getInstance():replaceScene(scene)
        t.frames(2)
        local box
        for i, body in ipairs({ ly.PhysicsBody:createEdgeSegment({ x = 0, y = 100 }, { x = 960, y = 100 }),
                                ly.PhysicsBody:createBox({ width = 20, height = 20 }) }) do
            box = ly.Node:create()
            box:setPosition(300, i == 1 and 0 or 130)
            box:setPhysicsBody(body)
            body:setContactTestBitmask(-1)
            scene:addChild(box)
        end
        local listener = ly.EventListenerPhysicsContact:create()
        register(listener)
        scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
        t.frames(40)
        -- Leaving the world ends the box's contact.
        box:removeFromParent()
        t.frames(2)
    end
    local function listening(listener, fixed, scene)
        if fixed then
            dispatcher():addEventListenerWithFixedPriority(listener, 1)
        else
            dispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
        end
        return listener
    end
    -- The waits below end when a handler calls done, or after 10 s: a call that never comes is
    -- told as the line's kind receiving no call, among the others.
    -- A package update from the local HTTP server: a new version and a zip of one file, its
    -- handlers set by register(manager, done).
    local function update(register)
        local version = t.serve("handlers-version.txt", "v" .. os.time() .. "." .. math.random(1e9))
        local package = t.serve("handlers-package.zip", { ["handlers-updated.txt"] = "new" })
        local files = ly.FileUtils:getInstance()
        local paths = files:getSearchPaths()
        local manager = ly.AssetsManager:new(package, version, t.writable .. "/handler-updates")
        manager:retain()
        local finished = false
        register(manager, function() finished = true end)
        manager:update()
        t.waitFor(function() return finished end, 10)
        manager:release()
        -- The update put its directory first: the other cases keep their own paths.
        files:setSearchPaths(paths)
    end
    -- A socket to the local WebSocket server whose handlers register(socket, done) sets.
    local function socket(url, register)
        local _, ws = t.servers()
        local s = ly.WebSocket:create(url or "ws://127.0.0.1:" .. ws .. "/")
        local finished = false
        register(s, function() finished = true end)
        t.waitFor(function() return finished end, 10)
        s:close()
    end
    -- Each raises every event kind of its line: raise(on, scene) registers on(kind) for each
    -- kind of a line whose function is given a kind, or on() once for a line whose one function
    -- hears every kind (which(arguments, kind) then tells the calls of each kind apart).
    local cases = {
        ["lyui.Widget addTouchEventListener"] = { which = function(a, kind) return a[2] == kind end,
            raise = function(on, scene)
                placed(scene, lyui.Button:create(png)):addTouchEventListener(on())
                drag(480, 320, 4, 0)
                drag(480, 320, 4, 0, true)
            end },
        ["lyui.CheckBox addEventListener"] = { which = function(a, kind) return a[2] == kind end,
            raise = function(on, scene)
                placed(scene, lyui.CheckBox:create(png, png, png, png, png)):addEventListener(on())
                tap(480, 320)
                tap(480, 320)
            end },
        ["lyui.Slider addEventListener"] = { which = function(a, kind) return a[2] == kind end,
            raise = function(on, scene)
                local slider = lyui.Slider:create()
                slider:loadBarTexture(png)
                slider:loadSlidBallTextures(png, png, "")
                placed(scene, slider):addEventListener(on())
                tap(480, 320)
            end },
        ["lyui.TextField addEventListener"] = { which = function(a, kind) return a[2] == kind end,
            raise = function(on, scene)
                local field = placed(scene, lyui.TextField:create("name", "Thonburi", 20))
                field:addEventListener(on())
                tap(480, 320)
                t.frames(1)
                t.typeText("ab")
                t.frames(1)
                field:getVirtualRenderer():deleteBackward()
                t.frames(1)
                field:didNotSelectSelf()
                t.frames(1)
            end },
        ["lyui.PageView addEventListener"] = { which = function(a, kind) return a[2] == kind end,
            raise = function(on, scene)
                local pages = lyui.PageView:create()
                pages:setContentSize({ width = 100, height = 100 })
                pages:addPage(lyui.Layout:create())
                pages:addPage(lyui.Layout:create())
                placed(scene, pages):addEventListener(on())
                pages:scrollToPage(1)
                t.frames(15)
            end },
        ["lyui.ScrollView addEventListener"] = { which = function(a, kind) return a[2] == kind end,
            raise = function(on, scene)
                local view = lyui.ScrollView:create()
                view:setDirection(3)
                view:setContentSize({ width = 200, height = 200 })
                view:setInnerContainerSize({ width = 400, height = 400 })
                scene:addChild(view)
                t.frames(1)
                view:addEventListener(on())
                scrollEverywhere(view)
            end },
        ["lyui.ListView addEventListener"] = { which = function(a, kind) return a[2] == kind end,
            raise = function(on, scene)
                list(scene):addEventListener(on())
                tap(100, 640 - 180)
            end },
        ["lyui.ListView addScrollViewEventListener"] = { which = function(a, kind) return a[2] == kind end,
            raise = function(on, scene)
                -- A list scrolls one way: one of each.
                for _, direction in ipairs({ 1, 2 }) do
                    local items = list(scene)
                    items:setDirection(direction)
                    t.frames(1)
                    items:addScrollViewEventListener(on())
                    scrollEverywhere(items)
                    items:removeFromParent()
                end
            end },
        ["lyexp.VideoPlayer addEventListener"] = { which = function(a, kind) return a[2] == kind end,
            raise = function(on, scene)
                local player = lyexp.VideoPlayer:create()
                player:setContentSize({ width = 100, height = 60 })
                placed(scene, player):addEventListener(on())
                player:setURL("http://127.0.0.1/clip.mp4")
                player:play()
                t.frames(1)
                player:pause()
                t.frames(1)
                player:stop()
                t.frames(1)
                player:seekTo(9.95)
                player:play()
                t.frames(10)
            end },
        ["ly.EventListenerKeyboard registerScriptHandler"] = { raise = function(on)
            local listener = ly.EventListenerKeyboard:create()
            listener:registerScriptHandler(on(38), 38)
            listener:registerScriptHandler(on(39), 39)
            listening(listener, true)
            dispatcher():dispatchEvent(ly.EventKeyboard:new(7, true))
            dispatcher():dispatchEvent(ly.EventKeyboard:new(7, false))
            dispatcher():removeEventListener(listener)
        end },
        ["ly.EventListenerTouchOneByOne registerScriptHandler"] = { raise = function(on, scene)
            local listener = ly.EventListenerTouchOneByOne:create()
            local began = on(40)
            -- The touch goes on to the other phases only when the began handler takes it.
            listener:registerScriptHandler(function(...) began(...); return true end, 40)
            for kind = 41, 43 do listener:registerScriptHandler(on(kind), kind) end
            listening(listener, false, scene)
            drag(100, 100, 5, 5)
            drag(100, 100, 5, 5, true)
            dispatcher():removeEventListener(listener)
        end },
        ["ly.EventListenerTouchAllAtOnce registerScriptHandler"] = { raise = function(on, scene)
            local listener = ly.EventListenerTouchAllAtOnce:create()
            for kind = 44, 47 do listener:registerScriptHandler(on(kind), kind) end
            listening(listener, false, scene)
            drag(100, 100, 5, 5)
            drag(100, 100, 5, 5, true)
            dispatcher():removeEventListener(listener)
        end },
        ["ly.EventListenerMouse registerScriptHandler"] = { raise = function(on)
            local listener = ly.EventListenerMouse:create(0)
            for kind = 48, 51 do listener:registerScriptHandler(on(kind), kind) end
            listening(listener, true)
            for kind = 48, 51 do
                -- The mouse's own numbers run from 1 (down) in the same order.
                dispatcher():dispatchEvent(ly.EventMouse:new(kind - 47))
            end
            dispatcher():removeEventListener(listener)
        end },
        ["ly.EventListenerFocus registerScriptHandler"] = { raise = function(on)
            local listener = ly.EventListenerFocus:create()
            listener:registerScriptHandler(on(57))
            listening(listener, true)
            t.focus(true)
            dispatcher():removeEventListener(listener)
        end },
        ["ly.EventListenerPhysicsContact registerScriptHandler"] = { raise = function(on)
            physicsContact(function(listener)
                listener:registerScriptHandler(on(53), 53)
                listener:registerScriptHandler(on(56), 56)
            end)
        end },
        ["ly.EventListenerPhysicsContact registerScriptHandler, 2"] = { raise = function(on)
            physicsContact(function(listener) listener:registerScriptHandler(on(54), 54) end)
        end },
        ["ly.EventListenerPhysicsContact registerScriptHandler, 3"] = { raise = function(on)
            physicsContact(function(listener) listener:registerScriptHandler(on(55), 55) end)
        end },
        ["ly.Node registerScriptHandler"] = { which = function(a, kind) return a[1].name == kind end,
            raise = function(on, scene)
                local leaving, coming = ly.Node:create(), ly.Node:create()
                leaving:registerScriptHandler(on())
                scene:addChild(leaving)
                local next = ly.Scene:create()
                coming:registerScriptHandler(on())
                next:addChild(coming)
                ly.Director:getInstance():replaceScene(ly.TransitionFade:create(0.05, next))
                t.frames(10)
            end },
        ["ly.Layer registerScriptTouchHandler"] = { which = function(a, kind) return a[1] == kind end,
            raise = function(on, scene)
                local layer = ly.Layer:create()
                scene:addChild(layer)
                local heard = on()
                -- The layer keeps the touch only when the began phase answers true.
                layer:registerScriptTouchHandler(function(...) heard(...); return true end)
                layer:setTouchEnabled(true)
                t.frames(1)
                drag(100, 100, 5, 5)
                drag(100, 100, 5, 5, true)
            end },
        ["ly.Layer registerScriptTouchHandler, 2"] = { which = function(a, kind) return a[1] == kind end,
            raise = function(on, scene)
                local layer = ly.Layer:create()
                scene:addChild(layer)
                layer:registerScriptTouchHandler(on(), true)
                layer:setTouchEnabled(true)
                t.frames(1)
                drag(100, 100, 5, 5)
                drag(100, 100, 5, 5, true)
            end },
        ["ly.EditBox registerScriptEditBoxHandler"] = { which = function(a, kind) return a[1] == kind end,
            raise = function(on, scene)
                local box = ly.EditBox:create({ width = 200, height = 40 }, ly.Scale9Sprite:create(png))
                box:registerScriptEditBoxHandler(on())
                placed(scene, box)
                tap(480, 320)
                t.typeText("ab")
                t.typeText("\n")
            end },
        ["sp.SkeletonAnimation registerSkeletonEventHandler"] = { which = function(a, kind) return a[1].type == kind end,
            raise = function(on, scene)
                local node = sp.SkeletonAnimation:create(t.writeSkeleton())
                scene:addChild(node)
                node:registerSkeletonEventHandler(on())
                node:setAnimation(0, "run", false)
                t.frames(20)
            end },
        ["ly.Control registerControlEventHandler"] = { which = function(a, kind) return a[2] == kind end,
            raise = function(on, scene, kinds)
                local button = ly.ControlButton:create()
                scene:addChild(button)
                for _, kind in ipairs(kinds) do
                    button:registerControlEventHandler(on(), kind)
                    button:sendActionsForControlEvents(kind)
                    button:unregisterControlEventHandler(kind)
                end
            end },
        ["ly.ScrollView registerScriptHandler"] = { raise = function(on, scene)
            local view = ly.ScrollView:create({ width = 100, height = 100 }, ly.Node:create())
            view:setDelegate()
            view:registerScriptHandler(on(0), 0)
            view:registerScriptHandler(on(1), 1)
            scene:addChild(view)
            view:setContentOffset({ x = 0, y = -10 })
            view:setZoomScale(2)
        end },
        ["ly.TableView registerScriptHandler"] = { raise = function(on, scene)
            local tv = tableView(scene, 3)
            tv:registerScriptHandler(on(0), 0)
            tv:registerScriptHandler(on(1), 1)
            tv:setContentOffset({ x = 0, y = -10 })
            tv:setZoomScale(2)
        end },
        ["ly.TableView registerScriptHandler, 2"] = { raise = function(on, scene)
            local tv = tableView(scene, 20)
            for kind = 2, 5 do tv:registerScriptHandler(on(kind), kind) end
            tap(120, 450)
            -- Rows scrolled out of the view are given back for reuse.
            tv:setContentOffset({ x = 0, y = 0 })
        end },
        ["ly.TableView registerScriptHandler, 3"] = { raise = function(on, scene)
            local tv, heard = tableView(scene, 3), on(6)
            tv:registerScriptHandler(function(...) heard(...); return 20, 100 end, 6)
            tv:reloadData()
        end },
        ["ly.TableView registerScriptHandler, 4"] = { raise = function(on, scene)
            local tv, heard = tableView(scene, 3), on(7)
            tv:registerScriptHandler(function(...) heard(...); return ly.TableViewCell:create() end, 7)
            tv:reloadData()
        end },
        ["ly.TableView registerScriptHandler, 5"] = { raise = function(on, scene)
            local tv, heard = tableView(scene, 3), on(8)
            tv:registerScriptHandler(function(...) heard(...); return 3 end, 8)
            tv:reloadData()
        end },
        ["ly.AssetsManager setDelegate"] = { raise = function(on)
            update(function(manager, done)
                manager:setDelegate(on(0), 0)
                manager:setDelegate(done, 1)
                manager:setDelegate(done, 2)
            end)
        end },
        ["ly.AssetsManager setDelegate, 2"] = { waits = true, raise = function(on)
            update(function(manager, done)
                local heard = on(1)
                manager:setDelegate(function(...) heard(...); done() end, 1)
                manager:setDelegate(done, 2)
            end)
        end },
        ["ly.AssetsManager setDelegate, 3"] = { waits = true, raise = function(on)
            -- A version file on a port nobody listens on.
            local manager = ly.AssetsManager:new("http://127.0.0.1:1/p.zip", "http://127.0.0.1:1/version",
                                                 t.writable .. "/handler-updates")
            local heard, finished = on(2), false
            manager:setDelegate(function(...) heard(...); finished = true end, 2)
            manager:checkUpdate()
            t.waitFor(function() return finished end, 10)
        end },
        ["ly.WebSocket registerScriptHandler"] = { raise = function(on)
            socket(nil, function(s, done)
                local opened, closed = on(0), on(2)
                -- The server closes the connection when it is sent "close".
                s:registerScriptHandler(function(...) opened(...); s:sendString("close") end, 0)
                s:registerScriptHandler(function(...) closed(...); done() end, 2)
            end)
        end },
        ["ly.WebSocket registerScriptHandler, 2"] = { raise = function(on)
            socket(nil, function(s, done)
                local heard, count = on(1), 0
                s:registerScriptHandler(function() s:sendString("hello"); s:sendString("a\0\255") end, 0)
                s:registerScriptHandler(function(...)
                    heard(...)
                    count = count + 1
                    if count == 2 then done() end
                end, 1)
            end)
        end },
        ["ly.WebSocket registerScriptHandler, 3"] = { raise = function(on)
            socket("ws://127.0.0.1:1/", function(s, done)
                s:registerScriptHandler(on(3), 3)
                s:registerScriptHandler(done, 2)
            end)
        end },
        ["ly.EventListenerCustom create"] = { raise = function(on, _, kinds)
            local listener = ly.EventListenerCustom:create("handler-arguments", on(kinds[1]))
            listening(listener, true)
            dispatcher():dispatchEvent(ly.EventCustom:new("handler-arguments"))
            dispatcher():removeEventListener(listener)
        end },
        ["ly.EventListenerAcceleration create"] = { raise = function(on, _, kinds)
            local listener = listening(ly.EventListenerAcceleration:create(on(kinds[1])), true)
            t.accelerate(0.5, -1, 0.25, 3)
            dispatcher():removeEventListener(listener)
        end },
        ["ly.Layer registerScriptKeypadHandler"] = { raise = function(on, scene, kinds)
            local layer = ly.Layer:create()
            scene:addChild(layer)
            layer:registerScriptKeypadHandler(on(kinds[1]))
            layer:setKeyboardEnabled(true)
            -- The back key, then the menu key.
            for _, code in ipairs({ 7, 15 }) do dispatcher():dispatchEvent(ly.EventKeyboard:new(code, false)) end
            layer:setKeyboardEnabled(false)
        end },
        ["ly.Layer registerScriptAccelerateHandler"] = { raise = function(on, scene, kinds)
            local layer = ly.Layer:create()
            scene:addChild(layer)
            layer:registerScriptAccelerateHandler(on(kinds[1]))
            layer:setAccelerometerEnabled(true)
            t.accelerate(0.5, -1, 0.25, 3)
            layer:setAccelerometerEnabled(false)
        end },
        ["ly.MenuItem registerScriptTapHandler"] = { raise = function(on, scene, kinds)
            local item = ly.MenuItemFont:create("x")
            scene:addChild(ly.Menu:create(item))
            item:registerScriptTapHandler(on(kinds[1]))
            item:activate()
        end },
        ["ly.CallFunc create"] = { raise = function(on, scene, kinds)
            local node = ly.Node:create()
            scene:addChild(node)
            node:runAction(ly.CallFunc:create(on(kinds[1])))
            t.frames(2)
        end },
        ["ly.CallFunc create, 2"] = { raise = function(on, scene, kinds)
            local node = ly.Node:create()
            scene:addChild(node)
            node:runAction(ly.CallFunc:create(on(kinds[1]), { 1 }))
            t.frames(2)
        end },
        ["ly.GLNode registerScriptDrawHandler"] = { raise = function(on, scene, kinds)
            local node = ly.GLNode:create()
            node:setContentSize({ width = 10, height = 10 })
            node:registerScriptDrawHandler(on(kinds[1]))
            scene:addChild(node)
            t.frames(2)
            node:removeFromParent()
        end },
        ["ly.XMLHttpRequest registerScriptHandler"] = { raise = function(on, _, kinds)
            local http = t.servers()
            local heard, finished = on(kinds[1]), false
            for _, path in ipairs({ "/ok", "/missing" }) do
                finished = false
                local request = ly.XMLHttpRequest:new()
                request:registerScriptHandler(function(...) heard(...); finished = true end)
                request:open("GET", "http://127.0.0.1:" .. http .. path)
                request:send()
                t.waitFor(function() return finished end, 10)
            end
        end },
        ["lys.ArmatureAnimation setFrameEventCallFunc"] = { raise = function(on, scene, kinds)
            local here = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$")
            lys.ArmatureDataManager:destroyInstance()
            lys.ArmatureDataManager:getInstance():addArmatureFileInfo(here .. "/../../../samples/demo/res/armature/robot.ExportJson")
            local armature = lys.Armature:create("robot")
            scene:addChild(armature)
            armature:getAnimation():setFrameEventCallFunc(on(kinds[1]))
            -- The head blinks while idle.
            armature:getAnimation():play("idle")
            t.frames(90)
            armature:removeFromParent()
            lys.ArmatureDataManager:destroyInstance()
        end },
        ["lys.ArmatureAnimation setMovementEventCallFunc"] = { which = function(a, kind) return a[2] == kind end,
            raise = function(on, scene)
                local here = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$")
                lys.ArmatureDataManager:destroyInstance()
                lys.ArmatureDataManager:getInstance():addArmatureFileInfo(here .. "/../../../samples/demo/res/armature/robot.ExportJson")
                local armature = lys.Armature:create("robot")
                scene:addChild(armature)
                armature:getAnimation():setMovementEventCallFunc(on())
                armature:getAnimation():play("wave", -1, 1)
                t.frames(90)
                armature:getAnimation():play("wave", -1, 0)
                t.frames(60)
                armature:removeFromParent()
                lys.ArmatureDataManager:destroyInstance()
            end },
    }
    local documented, order = documentedHandlers()
    local wrong = {}
    local kindsRaised = 0
    -- Raises the line's kinds (only those of `only` when given) through its case and compares
    -- each call with the line; `as` names the registration the calls went through.
    local function check(key, line, case, only, as, never)
        local byKind, unsorted = {}, {}
        local kinds = {}
        for i, e in ipairs(line.events) do kinds[i] = e.kind end
        local function on(kind)
            local calls = kind == nil and unsorted or {}
            if kind ~= nil then byKind[kind] = calls end
            return function(...) calls[#calls + 1] = { n = select("#", ...), ... } end
        end
        case.raise(on, t.runScene(), kinds)
        for _, e in ipairs(line.events) do
            if only == nil or only[e.kind] then
                local calls = byKind[e.kind]
                if calls == nil then
                    calls = {}
                    for _, call in ipairs(unsorted) do
                        if case.which and case.which(call, e.kind) then calls[#calls + 1] = call end
                    end
                end
                local what = (as or "") .. key .. " (" .. tostring(e.kind) .. " " .. e.name .. ")"
                if never and never[e.name] then
                    if #calls > 0 then wrong[#wrong + 1] = what .. ": called, though the line says it never is" end
                    calls = {}
                elseif #calls == 0 then
                    wrong[#wrong + 1] = what .. ": documented " .. said(line.args) .. ", received no call"
                end
                for _, call in ipairs(calls) do
                    local ok, got = call.n == #line.args, {}
                    for i, arg in ipairs(line.args) do ok = ok and fits(call[i], arg) end
                    for i = 1, call.n do got[i] = describe(call[i]) end
                    if not ok then
                        wrong[#wrong + 1] = what .. ": documented " .. said(line.args) .. ", received (" ..
                                            table.concat(got, ", ") .. ")"
                        break
                    end
                end
                kindsRaised = kindsRaised + 1
            end
        end
    end
    -- The registry's own line: a function bound through it to an object under a kind is called
    -- as the object's own registration of that kind is. Each kind that another line lists by the
    -- registry's name for it is raised again through that line's case, its registration handing
    -- the case's function to the registry instead.
    local generic = "ScriptHandlerMgr registerScriptHandler"
    local checkedThrough = 0
    local function checkThroughRegistry()
        local registry = ScriptHandlerMgr:getInstance()
        local byName = {}
        local nameOf = {}
        for _, e in ipairs(documented[generic].events or {}) do byName[e.name] = e.kind; nameOf[e.kind] = e.name end
        for _, key in ipairs(order) do
            local luaType, fn = key:match("^(%S+) ([^%s,]+)")
            local line, case = documented[key], cases[key]
            local class = debug.getregistry()[luaType]
            local own = type(class) == "table" and rawget(class, fn)
            local through, only = {}, {}
            for _, e in ipairs(line.events or {}) do
                if byName[e.name] and type(e.kind) == "number" then through[e.kind] = byName[e.name]; only[e.kind] = true end
            end
            -- The registry binds engine objects only (a socket is none).
            local counted = false
            local mt = class
            while type(mt) == "table" and not counted do
                counted = rawequal(mt, debug.getregistry()["ly.Ref"])
                mt = getmetatable(mt)
            end
            -- A function that makes its object (create) leaves nothing to bind beforehand.
            -- A case that waits for its own function's call cannot end when none comes.
            local checkable = false
            for kind in pairs(only) do
                checkable = checkable or not (case and case.waits and documented[generic].never[nameOf[through[kind]]])
            end
            if key ~= generic and fn ~= "create" and own and counted and case and line.args and checkable then
                -- The object's registration with a stand-in, then the registry's in its place.
                rawset(class, fn, function(self, f, kind, ...)
                    local bound = through[kind or line.events[1].kind]
                    if bound == nil then return own(self, f, kind, ...) end
                    if kind == nil then own(self, function() end) else own(self, function() end, kind, ...) end
                    registry:registerScriptHandler(self, f, bound)
                end)
                -- Kinds the line itself never calls stay uncalled through the registry too.
                local never = {}
                for name in pairs(documented[generic].never) do never[name] = true end
                for name in pairs(line.never or {}) do never[name] = true end
                local ok, err = pcall(check, key, line, case, only, generic .. " as ", never)
                rawset(class, fn, own)
                if not ok then error(err, 0) end
                checkedThrough = checkedThrough + 1
            end
        end
        if checkedThrough == 0 then wrong[#wrong + 1] = generic .. ": no line raised through the registry" end
    end
    for _, key in ipairs(order) do
        local line, case = documented[key], cases[key]
        if key == generic then
            checkThroughRegistry()
        elseif line.args == nil then
            wrong[#wrong + 1] = key .. ": no \"called with\" says what its function receives"
        elseif case == nil then
            wrong[#wrong + 1] = key .. ": no case raises it"
        elseif line.events == nil or #line.events == 0 then
            wrong[#wrong + 1] = key .. ": no event kinds read from the reference's table"
        else
            check(key, line, case, nil, nil, line.never)
        end
    end
    for key in pairs(cases) do
        if documented[key] == nil then wrong[#wrong + 1] = key .. ": a case for no documented handler" end
    end
    table.sort(wrong)
    t.eq(table.concat(wrong, "\n"), "", "handlers called otherwise than documented")
    t.ok(#order >= 20, "handler lines read (" .. #order .. ")")
    t.ok(kindsRaised >= 100, "event kinds raised (" .. kindsRaised .. ")")
end)

t.case("a callback that changes or drops the object running it finishes its call, and the change holds", function()
    local scene = t.runScene()
    local png = t.writable .. "/callbacks-sheet.png"
    t.ok(t.sheet(png), "sheet written")
    local function collected() t.collect(); collectgarbage() end
    -- Runs a callback on node once, through a sequence that moves it after.
    local function onRun(node, call)
        node:runAction(ly.Sequence:create(ly.CallFunc:create(call), ly.MoveBy:create(0.05, { x = 1, y = 0 })))
    end
    -- { what, set up in the scene (answers a check run after the frames, giving a string) , expected }
    local cases = {
        { "a followed node's own action ends the follow and removes the node", function()
            local layer, hero = ly.Node:create(), ly.Node:create()
            scene:addChild(layer); layer:addChild(hero)
            layer:runAction(ly.Follow:create(hero))
            onRun(hero, function() layer:stopAllActions(); hero:removeFromParent(); collected() end)
            return function() return #layer:getChildren() .. " " .. layer:getNumberOfRunningActions() end
        end, "0 0" },
        { "a grid target's action gives the grid another target and removes itself", function()
            local grid, target = ly.NodeGrid:create(), ly.Node:create()
            scene:addChild(grid); grid:addChild(target); grid:setTarget(target)
            local other = ly.Node:create()
            grid:addChild(other)
            onRun(target, function() grid:setTarget(other); target:removeFromParent(); collected() end)
            return function() return #grid:getChildren() end
        end, "1" },
        { "a stencil's action gives its clipping node another stencil", function()
            local clip, stencil = ly.ClippingNode:create(ly.DrawNode:create()), nil
            stencil = clip:getStencil()
            scene:addChild(clip)
            onRun(stencil, function() clip:setStencil(ly.DrawNode:create()); stencil = nil; collected() end)
            return function() return tostring(stencil) .. " " .. t.type(clip:getStencil()) end
        end, "nil ly.DrawNode" },
        { "a batch's sprite empties the batch from its own action", function()
            local batch = ly.SpriteBatchNode:create(png)
            scene:addChild(batch)
            local sprite = ly.Sprite:createWithTexture(batch:getTexture())
            batch:addChild(sprite); batch:addChild(ly.Sprite:createWithTexture(batch:getTexture()))
            onRun(sprite, function() batch:removeAllChildrenWithCleanup(true); sprite = nil; collected() end)
            return function() return #batch:getChildren() end
        end, "0" },
        { "a node drops, as user object, the sequence it runs from a call in it", function()
            local node = ly.Node:create()
            scene:addChild(node)
            local seq = ly.Sequence:create(ly.CallFunc:create(function()
                node:setUserObject(nil); node:stopAllActions(); collected() end), ly.MoveBy:create(0.05, { x = 1, y = 0 }))
            node:setUserObject(seq)
            node:runAction(seq)
            seq = nil
            return function() return node:getPositionX() .. " " .. node:getNumberOfRunningActions() end
        end, "0 0" },
        { "a node removes its component from its own update", function()
            local node = ly.Node:create()
            scene:addChild(node)
            local component = ly.Component:create()
            component:setName("c")
            node:addComponent(component)
            component = nil
            local calls = 0
            node:scheduleUpdateWithPriorityLua(function()
                calls = calls + 1
                node:removeComponent("c"); node:unscheduleUpdate(); collected()
            end, 0)
            return function() return calls .. " " .. tostring(node:getComponent("c")) end
        end, "1 nil" },
        { "a scheduler entry unschedules itself and schedules another", function()
            local scheduler = ly.Director:getInstance():getScheduler()
            local calls, id, next = 0, nil, nil
            id = scheduler:scheduleScriptFunc(function()
                calls = calls + 1
                scheduler:unscheduleScriptEntry(id)
                next = scheduler:scheduleScriptFunc(function()
                    calls = calls + 10; scheduler:unscheduleScriptEntry(next) end, 0, false)
                collected()
            end, 0, false)
            return function() return calls end
        end, "11" },
        { "a menu item's handler unregisters itself and takes the item out of its menu", function()
            local item = ly.MenuItemFont:create("x")
            local menu = ly.Menu:create(item)
            scene:addChild(menu)
            local calls = 0
            item:registerScriptTapHandler(function()
                calls = calls + 1
                item:unregisterScriptTapHandler(); menu:removeChild(item, true); item = nil; collected()
            end)
            local held = item
            held:retain()
            held:activate(); held:activate()
            held:release(); held = nil
            return function() return calls .. " " .. #menu:getChildren() end
        end, "1 0" },
        { "a control's handler unregisters itself and removes the control", function()
            local button = ly.ControlButton:create()
            scene:addChild(button)
            local calls = 0
            button:registerControlEventHandler(function()
                calls = calls + 1
                button:unregisterControlEventHandler(32); button:removeFromParent(); collected()
            end, 32)
            -- Its last reference goes inside its own dispatch.
            button:sendActionsForControlEvents(32)
            button = nil
            return function() return calls end
        end, "1" },
    }
    t.messages()
    for _, c in ipairs(cases) do
        local check = c[2]()
        t.frames(10)
        collected()
        t.eq(tostring(check()), c[3], c[1])
    end
    local told = t.messages()
    t.eq(#told, 0, "without a word: " .. (told[1] and told[1].message or ""))
end)
