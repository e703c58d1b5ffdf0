-- Events, listeners and the dispatcher: the generated tables and the hand-written listener
-- creation, handler registration and cloning. Touches come through the GL view as the
-- device sends them (frame pixels, origin top left; the view is 960 x 640 at scale 1).
local t = ...

local function dispatcher() return ly.Director:getInstance():getEventDispatcher() end

-- A dispatcher the script made, turned on and kept past the frame's end.
local function madeDispatcher()
    local made = ly.EventDispatcher:new()
    made:retain()
    made:setEnabled(true)
    return made
end

t.case("a custom listener made from Lua hears events dispatched from Lua", function()
    local heard = {}
    local listener = ly.EventListenerCustom:create("score", function(event)
        heard[#heard + 1] = t.type(event) .. ":" .. event:getEventName()
    end)
    t.eq(t.type(listener), "ly.EventListenerCustom", "create")
    dispatcher():addEventListenerWithFixedPriority(listener, 1)
    dispatcher():dispatchEvent(ly.EventCustom:new("score"))
    dispatcher():dispatchEvent(ly.EventCustom:new("other"))
    dispatcher():dispatchEvent(ly.EventCustom:new("score"))
    t.eq(t.list(heard), "ly.EventCustom:score,ly.EventCustom:score", "calls")
    t.none("create with one argument", ly.EventListenerCustom:create("score"))
    -- A handler that is not a function binds nothing callable.
    local quiet = ly.EventListenerCustom:create("score", 42)
    dispatcher():addEventListenerWithFixedPriority(quiet, 2)
    dispatcher():dispatchEvent(ly.EventCustom:new("score"))
    t.eq(#heard, 3, "only the first listener's function ran")
    dispatcher():removeEventListener(listener)
    dispatcher():removeEventListener(quiet)
end)

t.case("an acceleration listener gets the event and four numbers", function()
    local got
    local listener = ly.EventListenerAcceleration:create(function(event, x, y, z, stamp)
        got = table.concat({ t.type(event), x, y, z, stamp }, ",")
    end)
    dispatcher():addEventListenerWithFixedPriority(listener, 1)
    t.accelerate(0.5, -1, 2, 7)
    t.eq(got, "ly.EventAcceleration,0.5,-1,2,7", "handler arguments")
    dispatcher():removeEventListener(listener)
end)

t.case("a one-by-one touch listener claims a touch only when began answers so", function()
    local scene = t.runScene()
    local answers = {
        { answer = true, expect = "began,moved,ended" },
        { answer = 1, expect = "began,moved,ended" },
        { answer = nil, expect = "began" },
        { answer = false, expect = "began" },
        { answer = 0, expect = "began" },
    }
    for i, c in ipairs(answers) do
        local calls = {}
        local listener = ly.EventListenerTouchOneByOne:create()
        listener:registerScriptHandler(function(touch, event)
            calls[#calls + 1] = "began"
            t.eq(t.type(touch), "ly.Touch", "the touch")
            t.eq(t.type(event), "ly.EventTouch", "the event")
            return c.answer
        end, 40)
        listener:registerScriptHandler(function() calls[#calls + 1] = "moved" end, 41)
        listener:registerScriptHandler(function() calls[#calls + 1] = "ended" end, 42)
        dispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
        t.touch("began", i, 100, 100)
        t.touch("moved", i, 110, 100)
        t.touch("ended", i, 110, 100)
        t.eq(t.list(calls), c.expect, "began answering " .. t.show(c.answer))
        dispatcher():removeEventListener(listener)
    end
end)

t.case("registering a kind again replaces only that phase", function()
    local scene = t.runScene()
    local calls = {}
    local listener = ly.EventListenerTouchOneByOne:create()
    listener:registerScriptHandler(function() calls[#calls + 1] = "began1" return true end, 40)
    listener:registerScriptHandler(function() calls[#calls + 1] = "moved1" end, 41)
    listener:registerScriptHandler(function() calls[#calls + 1] = "began2" return true end, 40)
    listener:registerScriptHandler(function() calls[#calls + 1] = "moved2" end, 41)
    -- Kinds of other listener kinds and values that are not functions.
    listener:registerScriptHandler(function() calls[#calls + 1] = "touches" end, 44)
    listener:registerScriptHandler("not a function", 42)
    t.none("registerScriptHandler with one argument", listener:registerScriptHandler(function() end))
    dispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
    t.touch("began", 1, 10, 10)
    t.touch("moved", 1, 20, 10)
    t.touch("ended", 1, 20, 10)
    t.eq(t.list(calls), "began2,moved2", "phases")
    dispatcher():removeEventListener(listener)
end)

t.case("an all-at-once listener gets an array of touches", function()
    local scene = t.runScene()
    local calls = {}
    local listener = ly.EventListenerTouchAllAtOnce:create()
    for kind, phase in pairs({ [44] = "began", [45] = "moved", [46] = "ended", [47] = "cancelled" }) do
        listener:registerScriptHandler(function(touches, event)
            calls[#calls + 1] = phase .. #touches .. ":" .. t.type(touches[1]) .. ":"
                .. math.floor(touches[1]:getLocation().x + 0.5)
        end, kind)
    end
    dispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
    t.touch("began", 3, 100, 200)
    t.touch("moved", 3, 150, 200)
    t.touch("cancelled", 3, 150, 200)
    t.eq(t.list(calls), "began1:ly.Touch:100,moved1:ly.Touch:150,cancelled1:ly.Touch:150", "phases")
    dispatcher():removeEventListener(listener)
end)

t.case("keyboard and mouse listeners hear dispatched events", function()
    local calls = {}
    local keys = ly.EventListenerKeyboard:create()
    keys:registerScriptHandler(function(code, event) calls[#calls + 1] = "down" .. code .. t.type(event) end, 38)
    keys:registerScriptHandler(function(code) calls[#calls + 1] = "up" .. code end, 39)
    dispatcher():addEventListenerWithFixedPriority(keys, 1)
    dispatcher():dispatchEvent(ly.EventKeyboard:new(7, true))
    dispatcher():dispatchEvent(ly.EventKeyboard:new(15, false))

    t.none("ly.EventListenerMouse:create()", ly.EventListenerMouse:create())
    local mouse = ly.EventListenerMouse:create(0)
    t.eq(t.type(mouse), "ly.EventListenerMouse", "create with one value")
    mouse:registerScriptHandler(function(event) calls[#calls + 1] = "mouse" .. event:getMouseButton() end, 48)
    dispatcher():addEventListenerWithFixedPriority(mouse, 2)
    local click = ly.EventMouse:new(1) -- a button press
    click:setMouseButton(2)
    dispatcher():dispatchEvent(click)
    t.eq(t.list(calls), "down7ly.EventKeyboard,up15,mouse2", "calls")
    dispatcher():removeEventListener(keys)
    dispatcher():removeEventListener(mouse)
end)

t.case("clone copies the Lua functions into ids of its own", function()
    local scene = t.runScene()
    local calls = {}
    local source = ly.EventListenerTouchOneByOne:create()
    source:registerScriptHandler(function() calls[#calls + 1] = "began" return true end, 40)
    source:registerScriptHandler(function() calls[#calls + 1] = "ended" end, 42)
    source:setSwallowTouches(true)
    source:retain()
    local clone = source:clone()
    clone:retain()
    t.eq(t.type(clone), "ly.EventListenerTouchOneByOne", "same Lua type")
    t.ok(not rawequal(clone, source), "a new listener")
    t.eq(clone:isSwallowTouches(), true, "swallowing copied")
    -- The clone is not registered: no touch reaches it until the script adds it.
    dispatcher():addEventListenerWithSceneGraphPriority(source, scene)
    t.touch("began", 1, 10, 10)
    t.touch("ended", 1, 10, 10)
    t.eq(t.list(calls), "began,ended", "only the source heard the first touch")
    -- Destroying the source leaves the clone's functions working.
    dispatcher():removeEventListener(source)
    t.collect()
    t.eq(source:getReferenceCount(), 1, "only the script's reference is left")
    source:release()
    t.none("the source is gone", source:isEnabled())
    dispatcher():addEventListenerWithSceneGraphPriority(clone, scene)
    t.touch("began", 2, 10, 10)
    t.touch("moved", 2, 12, 10)
    t.touch("ended", 2, 12, 10)
    t.eq(t.list(calls), "began,ended,began,ended", "the clone called its own copies")
    dispatcher():removeEventListener(clone)
    clone:release()
    -- The generated clone of the other kinds gives the same Lua type too.
    local custom = ly.EventListenerCustom:create("x", function() end)
    t.eq(t.type(custom:clone()), "ly.EventListenerCustom", "generated clone")
end)

t.case("focus listeners call their own handler id", function()
    local source = ly.EventListenerFocus:create()
    local calls = {}
    source:registerScriptHandler(function(lost, got)
        calls[#calls + 1] = "source:" .. tostring(lost) .. "," .. tostring(got)
    end)
    source:retain()
    local clone = source:clone()
    clone:retain()
    t.eq(t.type(clone), "ly.EventListenerFocus", "clone type")
    dispatcher():addEventListenerWithFixedPriority(source, 1)
    t.focus()
    t.eq(t.list(calls), "source:nil,nil", "the widgets, nil for none")
    dispatcher():removeEventListener(source)
    t.collect()
    source:release()
    t.none("the source is gone", source:isEnabled())
    dispatcher():addEventListenerWithFixedPriority(clone, 1)
    t.focus()
    t.eq(#calls, 2, "the clone called the function through its own id")
    dispatcher():removeEventListener(clone)
    clone:release()
    t.eq(t.type(ly.EventListenerFocus:create()), "ly.EventListenerFocus", "create")
    t.none("create with an argument", ly.EventListenerFocus:create(1))
end)

t.case("widgets first seen through a focus change are emptied when they die", function()
    local listener = ly.EventListenerFocus:create()
    local kept, calls = {}, 0
    listener:registerScriptHandler(function(lost, got)
        calls = calls + 1
        kept[#kept + 1] = lost
        kept[#kept + 1] = got
    end)
    dispatcher():addEventListenerWithFixedPriority(listener, 1)
    t.focus(true)
    dispatcher():removeEventListener(listener)
    t.eq(calls, 1, "one call")
    t.eq(#kept, 2, "both widgets")
    t.eq(t.type(kept[1]), "lyui.Widget", "the widget that lost the focus")
    t.eq(kept[1]:getName() .. "," .. kept[2]:getName(), "lost,got", "the widgets themselves")
    -- Nothing holds them but the frame's pool.
    t.frames(1)
    for i, widget in ipairs(kept) do
        t.none("widget " .. i .. " is gone", widget:getName())
    end
end)

t.case("pausing a target's listeners pauses its descendants only when asked", function()
    local scene = t.runScene()
    local parent, child = ly.Node:create(), ly.Node:create()
    scene:addChild(parent)
    parent:addChild(child)
    local heard = {}
    local function listen(node, name)
        local l = ly.EventListenerCustom:create("tick", function() heard[#heard + 1] = name end)
        dispatcher():addEventListenerWithSceneGraphPriority(l, node)
    end
    listen(parent, "parent")
    listen(child, "child")
    local function dispatch() heard = {} dispatcher():dispatchEvent(ly.EventCustom:new("tick")) table.sort(heard) return t.list(heard) end
    t.eq(dispatch(), "child,parent", "both listen")
    dispatcher():pauseEventListenersForTarget(parent)
    t.eq(dispatch(), "child", "only the node's own listeners paused")
    dispatcher():resumeEventListenersForTarget(parent)
    dispatcher():pauseEventListenersForTarget(parent, true)
    t.eq(dispatch(), "", "recursive pause")
    dispatcher():resumeEventListenersForTarget(parent, true)
    t.eq(dispatch(), "child,parent", "resumed")
    dispatcher():removeEventListenersForTarget(parent, true)
    t.eq(dispatch(), "", "removed")
end)

t.case("touches remember start, previous and current points", function()
    local touch = ly.Touch:new()
    touch:setTouchInfo(1, 10, 20)
    touch:setTouchInfo(1, 30, 40)
    local function point(p) return p.x .. "," .. p.y end
    t.eq(point(touch:getStartLocationInView()), "10,20", "start")
    t.eq(point(touch:getPreviousLocationInView()), "10,20", "previous")
    t.eq(point(touch:getLocationInView()), "30,40", "current")
    t.eq(touch:getId(), 1, "getId")
    t.ok(touch:getLocationInView() ~= touch:getLocationInView(), "new tables")
end)

t.case("event kinds and codes read back as numbers", function()
    local event = ly.EventTouch:new()
    event:setEventCode(2)
    t.eq(event:getEventCode(), 2, "event code")
    t.eq(event:isStopped(), false, "not stopped")
    event:stopPropagation()
    t.eq(event:isStopped(), true, "stopped")
    t.eq(event:getCurrentTarget(), nil, "no current target")
    local mouse = ly.EventMouse:new(3)
    mouse:setScrollData(1.5, -2)
    mouse:setCursorPosition(7, 8)
    t.eq(table.concat({ mouse:getScrollX(), mouse:getScrollY(), mouse:getCursorX(), mouse:getCursorY() }, ","),
        "1.5,-2,7,8", "mouse data")
    t.eq(type(ly.EventCustom:new("a"):getType()), "number", "getType")
end)

t.case("removeEventListenersForType removes the listeners of every kind it takes", function()
    local d = dispatcher()
    -- ly.EventListener.Type: 0 UNKNOWN, 6 FOCUS, 7 GAME_CONTROLLER, 8 CUSTOM.
    local heard = {}
    local custom = ly.EventListenerCustom:create("score", function() heard[#heard + 1] = "custom" end)
    local focus = ly.EventListenerFocus:create()
    focus:registerScriptHandler(function() heard[#heard + 1] = "focus" end)
    d:addEventListenerWithFixedPriority(custom, 1)
    d:addEventListenerWithFixedPriority(focus, 1)
    -- Kinds the dispatcher holds none of remove nothing and tell nothing.
    d:removeEventListenersForType(0)
    d:removeEventListenersForType(7)
    d:dispatchEvent(ly.EventCustom:new("score"))
    t.focus()
    t.eq(t.list(heard), "custom,focus", "both still heard")
    d:removeEventListenersForType(8)
    d:removeEventListenersForType(6)
    heard = {}
    d:dispatchEvent(ly.EventCustom:new("score"))
    t.focus()
    t.eq(t.list(heard), "", "both removed")
    t.eq(#t.messages(), 0, "nothing told")
end)

t.case("a claim ends with its touch even when its listener is paused then, and passes to no later touch", function()
    local scene = t.runScene()
    local node = ly.Node:create()
    scene:addChild(node)
    local calls, claim = {}, true
    local listener = ly.EventListenerTouchOneByOne:create()
    listener:registerScriptHandler(function() calls[#calls + 1] = "began" return claim end, 40)
    listener:registerScriptHandler(function() calls[#calls + 1] = "moved" end, 41)
    listener:registerScriptHandler(function() calls[#calls + 1] = "ended" end, 42)
    dispatcher():addEventListenerWithSceneGraphPriority(listener, node)
    t.touch("began", 1, 10, 10)
    node:pause()
    t.touch("ended", 1, 10, 10)
    node:resume()
    -- Later fingers in the same slot, which the allocator may make where the first one lay:
    -- refused, they are heard no further.
    claim = false
    for _ = 1, 10 do
        t.touch("began", 1, 10, 10)
        t.touch("moved", 1, 12, 10)
        t.touch("ended", 1, 12, 10)
    end
    t.eq(t.list(calls), "began" .. string.rep(",began", 10), "only the beginnings")
    dispatcher():removeEventListener(listener)
end)

t.case("input order is drawing order at every dispatch, whichever call changed it", function()
    local function keyOrder(nodes)
        local heard = {}
        local listeners = {}
        for name, node in pairs(nodes) do
            local l = ly.EventListenerKeyboard:create()
            l:registerScriptHandler(function() heard[#heard + 1] = name end, 38)
            dispatcher():addEventListenerWithSceneGraphPriority(l, node)
            listeners[#listeners + 1] = l
        end
        return function()
            heard = {}
            dispatcher():dispatchEvent(ly.EventKeyboard:new(7, true))
            return t.list(heard)
        end, function()
            for _, l in ipairs(listeners) do dispatcher():removeEventListener(l) end
        end
    end

    -- Raised above a sibling by setLocalZOrder, with no frame drawn since.
    local scene = t.runScene()
    local a, b = ly.Node:create(), ly.Node:create()
    scene:addChild(a, 1)
    scene:addChild(b, 2)
    local order, done = keyOrder({ A = a, B = b })
    t.eq(order(), "B,A", "B drawn last")
    a:setLocalZOrder(3)
    t.eq(order(), "A,B", "A raised in the same frame")
    done()

    -- A child added below its parent after a sibling above it.
    scene = t.runScene()
    local d, x, c = ly.Node:create(), ly.Node:create(), ly.Node:create()
    scene:addChild(d, 2)
    d:addChild(x, 0)
    order, done = keyOrder({ D = d, C = c })
    t.eq(order(), "D", "before C comes")
    d:addChild(c, -2)
    t.eq(order(), "D,C", "C is drawn under D")
    done()

    -- reorderChild, with frames drawn between.
    scene = t.runScene()
    local e, g = ly.Node:create(), ly.Node:create()
    scene:addChild(e, 1)
    scene:addChild(g, 2)
    order, done = keyOrder({ E = e, G = g })
    t.eq(order(), "G,E", "G drawn last")
    scene:reorderChild(e, 3)
    t.frames(2)
    t.eq(order(), "E,G", "E reordered above G")
    done()
end)

t.case("a paused node's listeners stay paused when it is given another", function()
    local scene = t.runScene()
    local node = ly.Node:create()
    scene:addChild(node)
    local heard = {}
    local function listen(name)
        local l = ly.EventListenerCustom:create("tick", function() heard[#heard + 1] = name end)
        dispatcher():addEventListenerWithSceneGraphPriority(l, node)
    end
    local function dispatch() heard = {} dispatcher():dispatchEvent(ly.EventCustom:new("tick")) table.sort(heard) return t.list(heard) end
    listen("first")
    node:pause()
    listen("second")
    t.eq(dispatch(), "", "both paused")
    node:resume()
    t.eq(dispatch(), "first,second", "both resumed")
    dispatcher():removeEventListenersForTarget(node)
end)

t.case("a node that does not run hears no input, whatever resumed it or its listeners", function()
    local scene = t.runScene()
    local heard = {}
    local function listenTo(node, name)
        local l = ly.EventListenerKeyboard:create()
        l:registerScriptHandler(function() heard[#heard + 1] = name end, 38)
        dispatcher():addEventListenerWithSceneGraphPriority(l, node)
    end
    local function press() heard = {} lytest_key(65, "press") lytest_key(65, "release") table.sort(heard) return t.list(heard) end
    -- Taken out of the scene, never put in, and under a parent taken out.
    local out, never, parent, child = ly.Node:create(), ly.Node:create(), ly.Node:create(), ly.Node:create()
    for _, n in ipairs({ out, never, parent, child }) do n:retain() end
    scene:addChild(out)
    scene:addChild(parent)
    parent:addChild(child)
    listenTo(out, "out")
    listenTo(never, "never")
    listenTo(child, "child")
    t.eq(press(), "child,out", "in the scene")
    out:removeFromParent()
    parent:removeFromParent()
    local resumes = {
        function() out:resume() never:resume() child:resume() end,
        function() for _, n in ipairs({ out, never, child }) do dispatcher():resumeEventListenersForTarget(n) end end,
        function() dispatcher():resumeEventListenersForTarget(parent, true) end,
    }
    for i, resume in ipairs(resumes) do
        resume()
        t.eq(press(), "", "resumed out of the scene, way " .. i)
    end
    scene:addChild(out)
    scene:addChild(parent)
    t.eq(press(), "child,out", "back in the scene")
    for _, n in ipairs({ out, never, parent, child }) do
        dispatcher():removeEventListenersForTarget(n)
        n:removeFromParent()
        n:release()
    end
end)

t.case("a node's death takes its listeners out of a dispatcher the script made", function()
    -- Each row: which of the node's listeners are on the second dispatcher when it dies.
    local rows = {
        { "one custom listener", { "ping" } },
        { "two listeners of two events", { "ping", "pong" } },
        { "one listener, its node paused", { "ping" }, true },
    }
    for _, row in ipairs(rows) do
        local what, events, paused = row[1], row[2], row[3]
        local scene = t.runScene()
        local second = madeDispatcher()
        local heard = {}
        local function listen(node, name, event)
            local l = ly.EventListenerCustom:create(event, function() heard[#heard + 1] = name end)
            second:addEventListenerWithSceneGraphPriority(l, node)
        end
        local survivor = ly.Node:create()
        scene:addChild(survivor)
        local doomed = ly.Node:create()
        scene:addChild(doomed)
        for _, event in ipairs(events) do
            listen(survivor, "survivor", event)
            listen(doomed, "doomed", event)
        end
        local function dispatch(event)
            heard = {}
            second:dispatchEvent(ly.EventCustom:new(event))
            return t.list(heard)
        end
        for _, event in ipairs(events) do
            t.eq(dispatch(event), "doomed,survivor", what .. ": both heard " .. event)
        end
        -- A node of the director's dispatcher that moves is ranked again here too.
        survivor:setLocalZOrder(1)
        for _, event in ipairs(events) do
            t.eq(dispatch(event), "survivor,doomed", what .. ": the raised node first at " .. event)
        end
        survivor:setLocalZOrder(0)
        doomed:setLocalZOrder(-1)
        t.eq(dispatch(events[1]), "survivor,doomed", what .. ": the lowered node last")
        if paused then doomed:pause() end
        doomed:removeFromParent(true)
        doomed = nil
        t.frames(1) -- the pool lets the node go: nothing else holds it
        survivor:setLocalZOrder(1) -- a change, ranked at the next dispatch
        for _, event in ipairs(events) do
            t.eq(dispatch(event), "survivor", what .. ": the dead node is not read at " .. event)
        end
        local late = ly.Node:create()
        scene:addChild(late)
        listen(late, "late", events[1])
        t.eq(dispatch(events[1]), "survivor,late", what .. ": a node added later ranks with the rest")
        second:release()
    end
end)

t.case("a node's enter, exit, pause and resume reach its listeners on a dispatcher the script made", function()
    -- Each row: the steps taken on a node out of the scene, and after each whether the node is
    -- heard ("y") or not ("n"). The node has one listener on the director's dispatcher and one on
    -- a second dispatcher from its "listen" step on: both must be heard alike.
    local rows = {
        { "listened to before it runs", { "listen", "enter" }, "ny" },
        { "out and back in", { "listen", "enter", "leave", "enter" }, "nyny" },
        { "paused and resumed", { "listen", "enter", "pause", "resume" }, "nyny" },
        { "paused, then out and back in", { "listen", "enter", "pause", "leave", "enter" }, "nynny" },
        { "paused before it runs", { "listen", "pause", "enter" }, "nny" },
        { "listened to while it runs", { "enter", "listen", "leave", "enter" }, "nyny" },
        { "listened to while paused", { "enter", "pause", "listen", "resume" }, "nnny" },
    }
    for _, row in ipairs(rows) do
        local what, steps, expected = row[1], row[2], row[3]
        local scene = t.runScene()
        local second = madeDispatcher()
        local node = ly.Node:create()
        node:retain()
        local heardOn = {}
        local function listen(on, name)
            on:addEventListenerWithSceneGraphPriority(
                ly.EventListenerCustom:create("presence", function() heardOn[name] = true end), node)
        end
        local act = {
            listen = function() listen(dispatcher(), "own"); listen(second, "second") end,
            enter = function() scene:addChild(node) end,
            leave = function() node:removeFromParent(false) end,
            pause = function() node:pause() end,
            resume = function() node:resume() end,
        }
        local got = { own = "", second = "" }
        for _, step in ipairs(steps) do
            act[step]()
            heardOn = {}
            dispatcher():dispatchEvent(ly.EventCustom:new("presence"))
            second:dispatchEvent(ly.EventCustom:new("presence"))
            for name in pairs(got) do
                got[name] = got[name] .. (heardOn[name] and "y" or "n")
            end
        end
        t.eq(got.own, expected, what .. ", on the director's dispatcher")
        t.eq(got.second, expected, what .. ", on the second dispatcher")
        dispatcher():removeEventListenersForTarget(node)
        second:removeEventListenersForTarget(node)
        node:removeFromParent()
        node:release()
        second:release()
    end
end)

t.case("a dispatcher its own listener lets go of finishes the dispatch", function()
    -- Each row: how a listener of the dispatcher lets go of the last reference to it while the
    -- dispatcher walks its listeners, and whether the panel holds the dispatcher. The walk goes
    -- on to the listener after it; the dispatcher goes once the dispatch has returned.
    local rows = {
        { "the panel that holds it closes", true, function(s) s.panel:removeFromParent() end },
        { "the panel takes another dispatcher", true, function(s)
            s.panel:setEventDispatcher(ly.EventDispatcher:new())
        end },
        { "the script releases it", false, function(s) s.dispatcher:release() end },
    }
    for _, row in ipairs(rows) do
        local what, panelHolds, letGo = row[1], row[2], row[3]
        local scene = t.runScene()
        local s = { panel = ly.Node:create(), dispatcher = madeDispatcher() }
        local button = ly.Node:create()
        s.panel:addChild(button)
        scene:addChild(s.panel)
        local heard = {}
        s.dispatcher:addEventListenerWithSceneGraphPriority(ly.EventListenerCustom:create("close", function()
            heard[#heard + 1] = "button"
            letGo(s)
        end), button)
        s.dispatcher:addEventListenerWithFixedPriority(ly.EventListenerCustom:create("close", function()
            heard[#heard + 1] = "after"
        end), 1)
        if panelHolds then
            s.panel:setEventDispatcher(s.dispatcher)
            s.dispatcher:release()
        end
        t.frames(1) -- from here one holder is left: the panel, or the script's retain
        s.dispatcher:dispatchEvent(ly.EventCustom:new("close"))
        t.eq(t.list(heard), "button,after", what)
        scene:removeAllChildren()
        t.frames(1)
    end
end)
