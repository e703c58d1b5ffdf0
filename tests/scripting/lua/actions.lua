-- The action, interval and easing tables and the hand-written action creators; how actions
-- follow their node's pause and removal, and run on one node at a time.
local t = ...

local function onStage()
    local scene = t.runScene()
    local node = ly.Node:create()
    scene:addChild(node)
    return node
end

local function at(node)
    return math.floor(node:getPositionX() + 0.5) .. "," .. math.floor(node:getPositionY() + 0.5)
end

t.case("a variadic Sequence runs MoveBy, an ease and a CallFunc that reaches Lua once", function()
    local node = onStage()
    local calls, seen, extra = 0, nil, nil
    local sequence = ly.Sequence:create(
        ly.MoveBy:create(0.5, { x = 30, y = 0 }),
        nil,
        ly.EaseSineOut:create(ly.MoveBy:create(0.5, { x = 0, y = 20 })),
        ly.CallFunc:create(function(target, value)
            calls = calls + 1
            seen, extra = target, value
        end, { 7 }))
    t.eq(t.type(sequence), "ly.Sequence", "type")
    t.near(sequence:getDuration(), 1, "the nil is skipped: two moves and the call")
    node:runAction(sequence)
    t.frames(15)
    t.ok(node:getPositionX() > 5 and node:getPositionX() < 25, "part way along the first move")
    t.eq(calls, 0, "not called before the end")
    t.frames(60)
    t.eq(at(node), "30,20", "both moves done")
    t.eq(calls, 1, "called once")
    t.ok(rawequal(seen, node), "with the target node")
    t.eq(type(extra) == "table" and extra[1], 7, "and the extra table")
    t.eq(node:getNumberOfRunningActions(), 0, "the sequence is finished")
end)

t.case("Sequence and Spawn creators: table and argument forms, empty lists, non-actions", function()
    local a, b = ly.MoveBy:create(0.5, { x = 1, y = 0 }), ly.DelayTime:create(0.25)
    t.near(ly.Sequence:create(a, b):getDuration(), 0.75, "variadic")
    t.near(ly.Sequence:create({ a, b }):getDuration(), 0.75, "table")
    -- A member the composite cannot hold refuses the call, told once (see ease_ends.lua).
    t.messages()
    t.eq(t.count(ly.Sequence:create({ a, 5, ly.Node:create(), b })), 0, "table entries that are no action refuse it")
    t.eq(t.count(ly.Sequence:create(a, "x", {}, ly.Node:create(), b)), 0, "arguments that are no action refuse it")
    t.eq(#t.messages(), 2, "each refusal told")
    t.near(ly.Spawn:create(a, nil, b):getDuration(), 0.5, "spawn lasts as its longest action")
    t.eq(t.type(ly.Spawn:create(a, b)), "ly.Spawn", "spawn type")
    t.eq(ly.Sequence:create({}), nil, "an empty table gives nil")
    t.eq(t.count(ly.Sequence:create({})), 1, "one result")
    t.none("no arguments", ly.Sequence:create())
    t.none("spawn without arguments", ly.Spawn:create())
    t.eq(t.type(ly.Sequence:create(a)), "ly.Sequence", "one action")
end)

t.case("CallFunc: extra value only on the first run of any copy; non-table extras and bad handlers", function()
    local node = onStage()
    local log = {}
    local seq = ly.Sequence:create(ly.DelayTime:create(0.05), ly.CallFunc:create(function(target, value)
        log[#log + 1] = (rawequal(target, node) and "node" or "?") .. ":" .. (value and value.tag or "-")
    end, { tag = "t" }))
    node:runAction(ly.Repeat:create(seq, 2))
    t.frames(30)
    t.eq(table.concat(log, " "), "node:t node:-", "extra on the first pass only")
    -- A clone calls through its own binding, after the original has gone.
    log = {}
    local original = ly.Sequence:create(ly.DelayTime:create(0.05), ly.CallFunc:create(function(target, value)
        log[#log + 1] = value and value.tag or "-"
    end, { tag = "c" }))
    local copy = original:clone()
    copy:retain()
    original = nil
    t.collect()
    node:runAction(copy)
    copy:release()
    t.frames(10)
    t.eq(table.concat(log, " "), "c", "the clone reaches the function with the shared extra")

    local got = {}
    node:runAction(ly.Sequence:create(ly.CallFunc:create(function(...) got[#got + 1] = select("#", ...) end, 5)))
    t.frames(3)
    t.eq(t.list(got), "1", "a non-table extra passes the node alone")

    -- Calling the function is the action's point: nil (a misspelt handler's name) is refused
    -- at the line, as any other value that is no function, and binds nothing.
    t.messages()
    local handlers = t.handlerCount()
    local values = { 5, "text", nil }
    for i = 1, 3 do
        local handler = values[i]
        t.none("refused for " .. tostring(handler), ly.CallFunc:create(handler))
        t.none("refused for " .. tostring(handler) .. " with a table", ly.CallFunc:create(handler, {}))
        t.eq(#t.toldWith("ly.CallFunc:create takes (function) or (function, table), not (" .. type(handler)),
             2, "told for " .. tostring(handler))
    end
    t.eq(t.handlerCount(), handlers, "nothing bound")
    t.none("too many arguments", ly.CallFunc:create(function() end, 1, 2))
    t.none("no arguments", ly.CallFunc:create())
    local action = ly.CallFunc:create(function() end)
    t.eq(t.type(action), "ly.CallFunc", "type")
    t.eq(action:getTargetCallback(), nil, "no target callback")
    action:setTargetCallback(node)
    t.ok(rawequal(action:getTargetCallback(), node), "target callback as its own type")
end)

t.case("a CallFunc that drops its own sequence and node while it runs", function()
    local scene = t.runScene()
    local node = ly.Node:create()
    scene:addChild(node)
    local calls = 0
    node:runAction(ly.Sequence:create(ly.CallFunc:create(function(target)
        calls = calls + 1
        target:stopAllActions()
        target:removeFromParent()
    end), ly.MoveBy:create(1, { x = 50, y = 0 })))
    node = nil
    t.frames(5)
    t.collect()
    t.frames(2)
    t.eq(calls, 1, "called once, and the engine survives the releases it caused")
    t.eq(#scene:getChildren(), 0, "removed")
end)

t.case("instant and composite creators: forms by count, defaults and refusals", function()
    local cases = {
        { "Show", function() return ly.Show:create() end, "ly.Show" },
        { "Hide", function() return ly.Hide:create() end, "ly.Hide" },
        { "ToggleVisibility", function() return ly.ToggleVisibility:create() end, "ly.ToggleVisibility" },
        { "RemoveSelf()", function() return ly.RemoveSelf:create() end, "ly.RemoveSelf" },
        { "RemoveSelf(nil)", function() return ly.RemoveSelf:create(nil) end, "ly.RemoveSelf" },
        { "FlipX", function() return ly.FlipX:create(true) end, "ly.FlipX" },
        { "FlipY", function() return ly.FlipY:create(false) end, "ly.FlipY" },
        { "Place", function() return ly.Place:create({ x = 1, y = 2 }) end, "ly.Place" },
        { "DelayTime", function() return ly.DelayTime:create(1) end, "ly.DelayTime" },
        { "Repeat", function() return ly.Repeat:create(ly.DelayTime:create(1), 2) end, "ly.Repeat" },
        { "RepeatForever", function() return ly.RepeatForever:create(ly.DelayTime:create(1)) end, "ly.RepeatForever" },
        { "Speed", function() return ly.Speed:create(ly.DelayTime:create(1), 2) end, "ly.Speed" },
        { "TargetedAction", function() return ly.TargetedAction:create(ly.Node:create(), ly.Show:create()) end, "ly.TargetedAction" },
        { "Follow", function() return ly.Follow:create(ly.Node:create()) end, "ly.Follow" },
        { "Follow with rect", function() return ly.Follow:create(ly.Node:create(), { x = 0, y = 0, width = 960, height = 640 }) end, "ly.Follow" },
        { "Show with an argument too many", function() return ly.Show:create(1) end, nil },
        { "Repeat without its count", function() return ly.Repeat:create(ly.DelayTime:create(1)) end, nil },
        { "Repeat of nil", function() return ly.Repeat:create(nil, 2) end, nil },
        { "Speed of nil", function() return ly.Speed:create(nil, 2) end, nil },
        { "RepeatForever of nil", function() return ly.RepeatForever:create(nil) end, nil },
        { "Follow of nil", function() return ly.Follow:create(nil) end, nil },
        { "Place of a number", function() return ly.Place:create(3) end, nil },
    }
    for _, c in ipairs(cases) do
        if c[3] then
            t.eq(t.type(c[2]()), c[3], c[1])
        else
            t.none(c[1], c[2]())
        end
    end
    t.eq(ly.Follow:create(ly.Node:create()):isBoundarySet(), false, "no boundary")
    t.eq(ly.Follow:create(ly.Node:create(), { x = 0, y = 0, width = 960, height = 640 }):isBoundarySet(), true, "boundary")
    local follow = ly.Follow:create(ly.Node:create())
    follow:setBoudarySet(true)
    t.eq(follow:isBoundarySet(), true, "setBoudarySet")
    local speed = ly.Speed:create(ly.DelayTime:create(1), 2)
    t.eq(speed:getSpeed(), 2, "speed")
    t.eq(t.type(speed:getInnerAction()), "ly.DelayTime", "inner action as its own type")
    local rep = ly.Repeat:create(ly.MoveBy:create(1, { x = 1, y = 1 }), 2)
    t.eq(t.type(rep:getInnerAction()), "ly.MoveBy", "repeat inner")
    t.near(ly.Sequence:create(ly.DelayTime:create(1)):getDuration(), 1, "a Sequence passes as a FiniteTimeAction")
    t.near(ly.Repeat:create(ly.Sequence:create(ly.DelayTime:create(1)), 3):getDuration(), 3, "inside a Repeat")
end)

t.case("instant actions act on their target", function()
    local node = onStage()
    node:runAction(ly.Sequence:create(ly.Hide:create(), ly.Place:create({ x = 12, y = 34 })))
    t.frames(3)
    t.eq(node:isVisible(), false, "hidden")
    t.eq(at(node), "12,34", "placed")
    node:runAction(ly.ToggleVisibility:create())
    t.frames(2)
    t.eq(node:isVisible(), true, "toggled")
    local scene = ly.Director:getInstance():getRunningScene()
    node:runAction(ly.RemoveSelf:create())
    t.frames(2)
    t.eq(#scene:getChildren(), 0, "removed itself")
end)

t.case("action base functions: tags, targets, duration, clone and reverse", function()
    local node = onStage()
    local move = ly.MoveBy:create(0.5, { x = 10, y = 0 })
    t.eq(move:getTag(), -1, "no tag")
    move:setTag(9)
    t.eq(move:getTag(), 9, "tag")
    t.near(move:getDuration(), 0.5, "duration")
    move:setDuration(0.25)
    t.near(move:getDuration(), 0.25, "new duration")
    t.eq(move:getTarget(), nil, "no target yet")
    node:runAction(move)
    t.ok(rawequal(move:getTarget(), node), "target once running")
    t.ok(rawequal(move:getOriginalTarget(), node), "original target")
    t.ok(rawequal(node:getActionByTag(9), move), "found by tag")
    t.eq(move:isDone(), false, "not done")
    t.eq(t.type(move:clone()), "ly.MoveBy", "clone type")
    t.eq(t.type(move:reverse()), "ly.MoveBy", "reverse type")
    move:setAmplitudeRate(0.5)
    t.eq(move:getAmplitudeRate(), 0, "only grid actions keep an amplitude rate")
    t.frames(2)
    t.ok(move:getElapsed() > 0, "elapsed")
    t.frames(30)
    t.eq(at(node), "10,0", "moved")
end)

t.case("ActionManager: an unscheduled manager, tags, counts and pausing", function()
    local node = onStage()
    local manager = ly.ActionManager:new()
    manager:retain() -- scripts' values do not keep objects past the frame
    t.eq(t.type(manager), "ly.ActionManager", "type")
    manager:addAction(ly.MoveBy:create(1, { x = 100, y = 0 }), node, false)
    t.frames(10)
    t.eq(at(node), "0,0", "not moved by the frames")
    t.eq(manager:getNumberOfRunningActionsInTarget(node), 1, "one action")
    manager:update(0.2) -- an action's first step starts its clock
    t.eq(at(node), "0,0", "first step")
    manager:update(0.5)
    t.eq(at(node), "50,0", "moved by update")
    t.eq(manager:getActionByTag(3, node), nil, "unknown tag")
    t.eq(manager:getNumberOfRunningActionsInTarget(ly.Node:create()), 0, "node without actions")
    local paused = manager:pauseAllRunningActions()
    t.eq(#paused, 1, "one paused target")
    t.ok(rawequal(paused[1], node), "the node")
    t.eq(#manager:pauseAllRunningActions(), 0, "none the second time")
    manager:update(0.25)
    t.eq(at(node), "50,0", "paused")
    manager:resumeTargets(paused)
    manager:update(0.25)
    t.eq(at(node), "75,0", "resumed")
    manager:removeAllActionsFromTarget(node)
    t.eq(manager:getNumberOfRunningActionsInTarget(node), 0, "removed")
    t.none("addAction with nil", manager:addAction(nil, node, false))
    manager:release()
end)

t.case("a manager an action of its own lets go of finishes its update", function()
    -- Each row: how a call in the first node's actions lets go of the last reference to the
    -- manager while it steps its nodes, and whether that node holds the manager. The update
    -- goes on to the second node; the manager goes once it has returned.
    local rows = {
        { "the node that holds it closes", true, function(s) s.node:removeFromParent() end },
        { "the node takes another manager", true, function(s) s.node:setActionManager(ly.ActionManager:new()) end },
        { "the script releases it", false, function(s) s.manager:release() end },
    }
    for _, row in ipairs(rows) do
        local what, nodeHolds, letGo = row[1], row[2], row[3]
        local s = { node = onStage(), manager = ly.ActionManager:new() }
        s.manager:retain()
        local other = ly.Node:create()
        s.node:getParent():addChild(other)
        local log = {}
        s.manager:addAction(ly.CallFunc:create(function()
            log[#log + 1] = "first"
            letGo(s)
        end), s.node, false)
        s.manager:addAction(ly.CallFunc:create(function() log[#log + 1] = "second" end), other, false)
        if nodeHolds then
            s.node:setActionManager(s.manager)
            s.manager:release()
        end
        t.frames(1) -- from here one holder is left: the node, or the script's retain
        s.manager:update(1 / 60)
        t.eq(t.list(log), "first,second", what)
        t.frames(1)
    end
end)

t.case("interval creators: forms by count and refused colour values", function()
    local node = onStage()
    local function run(action, frames)
        node:runAction(action)
        t.frames(frames or 10)
    end
    run(ly.RotateBy:create(0.05, 90))
    t.near(node:getRotation(), 90, "one angle")
    run(ly.RotateBy:create(0.05, { x = 0, y = 0, z = 90 }))
    t.near(node:getRotation(), 180, "Vec3 form")
    run(ly.RotateTo:create(0.05, 10, 20))
    t.near(node:getRotationSkewX(), 10, "two angles")
    run(ly.ScaleTo:create(0.05, 2))
    t.eq(node:getScaleX() .. "," .. node:getScaleY(), "2,2", "uniform scale")
    run(ly.ScaleTo:create(0.05, 3, 4))
    t.eq(node:getScaleX() .. "," .. node:getScaleY(), "3,4", "separate scales")
    -- An opacity or a colour component outside 0 to 255 is refused, never cut to its low 8 bits.
    t.none("opacity 256", ly.FadeTo:create(0.05, 256))
    t.none("red 300", ly.TintTo:create(0.05, 300, 0, 0))
    run(ly.FadeTo:create(0.05, 0))
    t.eq(node:getOpacity(), 0, "opacity")
    run(ly.TintTo:create(0.05, 44, 0, 0))
    t.eq(node:getColor().r, 44, "red")
    run(ly.TintBy:create(0.05, 65535, 0, 0))
    t.eq(node:getColor().r, 43, "a delta of 65535 is -1")
    run(ly.JumpBy:create(0.05, { x = 10, y = 0 }, 20, 2))
    t.eq(math.floor(node:getPositionX() + 0.5), 10, "jumped")
    t.eq(t.type(ly.SkewBy:create(1, 1, 2)), "ly.SkewBy", "skew")
    t.eq(t.type(ly.Blink:create(1, 3)), "ly.Blink", "blink")
    t.eq(t.type(ly.FadeIn:create(1)), "ly.FadeIn", "fade in")
    t.eq(t.type(ly.OrbitCamera:create(1, 1, 0, 0, 90, 0, 0)), "ly.OrbitCamera", "orbit camera")
    t.none("JumpBy without its count", ly.JumpBy:create(1, { x = 1, y = 1 }, 2))
    t.none("ScaleTo with five", ly.ScaleTo:create(1, 1, 1, 1, 1))
    t.eq(ly.BezierBy.initWithDuration, nil, "no generated Bezier function")
end)

t.case("camera eye forms and splines without points", function()
    local camera = ly.ActionCamera:new()
    camera:setEye(1, 2, 3)
    local eye = camera:getEye()
    t.eq(eye.x .. "," .. eye.y .. "," .. eye.z, "1,2,3", "three numbers")
    camera:setEye({ x = 4, y = 5, z = 6 })
    eye = camera:getEye()
    t.eq(eye.x .. "," .. eye.y .. "," .. eye.z, "4,5,6", "a table")
    t.none("two numbers", camera:setEye(7, 8))
    t.eq(camera:getEye().x, 4, "unchanged")
    camera:setCenter({ x = 0, y = 1, z = 0 })
    t.eq(camera:getCenter().y, 1, "center")
    local spline = ly.CardinalSplineTo:new()
    t.eq(spline:getPoints(), nil, "no points")
    t.eq(spline:clone(), nil, "no clone without points")
    t.eq(spline:reverse(), nil, "no reverse without points")
    t.eq(ly.CardinalSplineBy:new():clone(), nil, "nor of a relative spline")
    t.eq(ly.CardinalSplineBy:new():reverse(), nil, "nor its reverse")
    t.none("initWithDuration of nil points", spline:initWithDuration(1, nil, 0.5))
end)

t.case("spline and Bezier creators from point tables", function()
    local node = onStage()
    t.none("Bezier with two points", ly.BezierTo:create(1, { { x = 1, y = 1 }, { x = 2, y = 2 } }))
    t.none("spline without points", ly.CardinalSplineBy:create(2, {}, 0.5))
    t.none("a point that is no table", ly.CatmullRomTo:create(1, { { x = 1, y = 1 }, 5 }))
    t.none("tension missing", ly.CardinalSplineTo:create(1, { { x = 1, y = 1 } }))
    local bezier = ly.BezierTo:create(0.1, { { x = 0, y = 50 }, { x = 50, y = 50 }, { x = 60, y = 0 }, { x = 999, y = 999 } })
    t.eq(t.type(bezier), "ly.BezierTo", "type")
    node:runAction(bezier)
    t.frames(12)
    t.eq(at(node), "60,0", "the third point is the end, the fourth ignored")
    local spline = ly.CatmullRomBy:create(0.1, { { x = 0, y = 0 }, { x = 10, y = 10 }, { x = 20, y = 0 } })
    t.eq(t.type(spline), "ly.CatmullRomBy", "spline type")
    t.eq(spline:getPoints(), nil, "points of an unregistered type push nil")
    node:runAction(spline)
    t.frames(12)
    t.eq(at(node), "80,0", "moved by the last offset")
    t.eq(t.type(ly.CardinalSplineTo:create(1, { { x = 1, y = 1 } }, 0.5)), "ly.CardinalSplineTo", "one point is enough")
end)

t.case("easing tables: forms, inner actions and the base chain", function()
    local move = ly.MoveBy:create(1, { x = 1, y = 0 })
    local elastic = ly.EaseElasticIn:create(move)
    t.near(elastic:getPeriod(), 0.3, "default period")
    t.near(ly.EaseElasticOut:create(move, 0.6):getPeriod(), 0.6, "given period")
    t.none("rate missing", ly.EaseIn:create(move))
    t.none("nil inner action", ly.EaseSineIn:create(nil))
    local rate = ly.EaseIn:create(move, 2)
    t.eq(rate:getRate(), 2, "rate")
    rate:setRate(3)
    t.eq(rate:getRate(), 3, "new rate")
    t.eq(t.type(rate:getInnerAction()), "ly.MoveBy", "inner action as its own type")
    local bounce = ly.EaseBounceIn:create(move)
    t.eq(t.type(bounce), "ly.EaseBounceIn", "type")
    t.near(bounce:getDuration(), 1, "FiniteTimeAction reached through the chain")
    t.eq(bounce:getReferenceCount() >= 1, true, "Ref reached through the chain")
    local bezier = ly.EaseBezierAction:create(move)
    bezier:setBezierParamer(0, 0.2, 0.8, 1)
    t.eq(t.type(bezier), "ly.EaseBezierAction", "bezier ease")
    local names = { "EaseOut", "EaseInOut" }
    for _, name in ipairs(names) do t.eq(t.type(ly[name]:create(move, 2)), "ly." .. name, name) end
    names = { "EaseExponentialIn", "EaseExponentialOut", "EaseExponentialInOut", "EaseSineIn", "EaseSineOut",
        "EaseSineInOut", "EaseBackIn", "EaseBackOut", "EaseBackInOut", "EaseQuadraticActionIn",
        "EaseQuadraticActionOut", "EaseQuadraticActionInOut", "EaseQuarticActionIn", "EaseQuarticActionOut",
        "EaseQuarticActionInOut", "EaseQuinticActionIn", "EaseQuinticActionOut", "EaseQuinticActionInOut",
        "EaseCircleActionIn", "EaseCircleActionOut", "EaseCircleActionInOut", "EaseCubicActionIn",
        "EaseCubicActionOut", "EaseCubicActionInOut", "EaseBounceIn", "EaseBounceOut", "EaseBounceInOut",
        "EaseElasticIn", "EaseElasticOut", "EaseElasticInOut" }
    for _, name in ipairs(names) do t.eq(t.type(ly[name]:create(move)), "ly." .. name, name) end
    local node = onStage()
    node:runAction(ly.EaseQuadraticActionIn:create(ly.MoveBy:create(0.5, { x = 100, y = 0 })))
    t.frames(15)
    t.ok(node:getPositionX() < 50, "slow start of an in-curve")
    t.frames(30)
    t.eq(at(node), "100,0", "ends at the target")
end)

local told = t.told

t.case("an action spans at most 512 levels: deeper composites and cycles are refused, long lists still run", function()
    local node = onStage()
    local function move() return ly.MoveBy:create(0.1, { x = 1, y = 0 }) end
    local wraps = {
        { "Sequence", function(a) return ly.Sequence:create(a, ly.DelayTime:create(0)) end },
        -- A partner as long as the action, which a spawn then needs not pad.
        { "Spawn", function(a) return ly.Spawn:create(a, ly.DelayTime:create(a:getDuration())) end },
        { "Repeat", function(a) return ly.Repeat:create(a, 1) end },
        { "RepeatForever", function(a) return ly.RepeatForever:create(a) end },
        { "EaseIn", function(a) return ly.EaseIn:create(a, 2) end },
        { "TargetedAction", function(a) return ly.TargetedAction:create(node, a) end },
    }
    t.messages()
    for _, w in ipairs(wraps) do
        local action, levels = move(), 1
        for _ = 1, 600 do
            local outer = w[2](action)
            if outer == nil then break end
            action, levels = outer, levels + 1
        end
        t.eq(levels, 512, w[1] .. ": the levels reached")
        t.eq(told("An action cannot span more than 512 levels"), 1, w[1] .. ": the refusal is told")
        t.ok(action:clone() ~= nil, w[1] .. ": the deepest one is copied")
        node:runAction(action)
        t.frames(2)
        node:stopAllActions()
    end
    -- An inner action that is the action itself or holds it.
    local repeated = ly.Repeat:create(move(), 2)
    local forever = ly.RepeatForever:create(move())
    local cycles = {
        { "a repeat as its own inner action", repeated, repeated },
        { "a repeat under a sequence it is in", repeated, ly.Sequence:create(repeated, move()) },
        { "a forever under a spawn it is in", forever, ly.Spawn:create(move(), forever) },
    }
    for _, c in ipairs(cycles) do
        local before = c[2]:getInnerAction()
        c[2]:setInnerAction(c[3])
        t.ok(rawequal(c[2]:getInnerAction(), before), c[1] .. ": the inner action is kept")
        t.eq(told("An action cannot hold itself or an action that holds it"), 1, c[1] .. ": told")
    end
    node:runAction(repeated)
    t.frames(30)
    t.eq(node:getNumberOfRunningActions(), 0, "the repeat runs to its end")
    -- A list of a thousand actions, more than the levels allowed, still makes a sequence.
    local list = {}
    for i = 1, 1000 do list[i] = ly.MoveBy:create(0.001, { x = 1, y = 0 }) end
    local long = ly.Sequence:create(list)
    t.ok(long ~= nil, "a sequence of a long list")
    local x = node:getPositionX()
    node:runAction(long)
    t.frames(90)
    t.near(node:getPositionX(), x + 1000, "every action of the list ran once", 0.01)
    t.eq(#t.messages(), 0, "without a word")
end)

t.case("an inner action set later counts for every action holding it: the 512 levels hold as the actions run", function()
    local node = onStage()
    local function move() return ly.MoveBy:create(0.1, { x = 1, y = 0 }) end
    local function seq(a) return ly.Sequence:create(a, ly.DelayTime:create(0)) end
    local function over(action, levels, wrap)
        for _ = 1, levels do action = wrap(action) end
        return action
    end
    -- The actions whose inner action a script sets, each made around a move.
    local holders = {
        { "Repeat", function(a) return ly.Repeat:create(a, 1) end },
        { "RepeatForever", function(a) return ly.RepeatForever:create(a) end },
    }
    -- What stands 300 levels above the holder.
    local above = {
        { "sequences", function(h) return over(h, 300, seq) end },
        { "spawns", function(h) return over(h, 300, function(a) return ly.Spawn:create(a, ly.DelayTime:create(0.1)) end) end },
        { "eases", function(h) return over(h, 300, function(a) return ly.EaseIn:create(a, 2) end) end },
        { "targeted actions", function(h) return over(h, 300, function(a) return ly.TargetedAction:create(node, a) end) end },
        { "repeats", function(h) return over(h, 300, function(a) return ly.Repeat:create(a, 1) end) end },
        { "a speed over sequences", function(h) return ly.Speed:create(over(h, 299, seq), 1) end },
    }
    t.messages()
    for _, h in ipairs(holders) do
        for _, a in ipairs(above) do
            local what = h[1] .. " under " .. a[1]
            local holder = h[2](move())
            local top = a[2](holder)
            local kept = holder:getInnerAction()
            holder:setInnerAction(over(move(), 300, seq))
            t.ok(rawequal(holder:getInnerAction(), kept), what .. ": an inner action 300 levels deep is refused")
            t.eq(told("An action cannot span more than 512 levels"), 1, what .. ": the refusal is told")
            local fits = over(move(), 150, seq)
            holder:setInnerAction(fits)
            t.ok(rawequal(holder:getInnerAction(), fits), what .. ": one 150 levels deep is taken")
            t.eq(#t.messages(), 0, what .. ": without a word")
            node:runAction(top)
            t.frames(2)
            node:stopAllActions()
        end
    end
    -- Two chains of 300 levels, each ending in a repeat: the second taken into the first's
    -- repeat would pass the bound; once the first's repeat holds a move again, the room is back.
    local first = ly.Repeat:create(move(), 1)
    local firstTop = over(first, 300, seq)
    local second = ly.Repeat:create(move(), 1)
    local secondTop = over(second, 300, seq)
    first:setInnerAction(secondTop)
    t.eq(told("An action cannot span more than 512 levels"), 1, "two chains linked are refused")
    first:setInnerAction(over(move(), 200, seq))
    first:setInnerAction(move())
    second:setInnerAction(over(move(), 200, seq))
    t.eq(#t.messages(), 0, "a shallower inner action gives the room back")
    node:runAction(firstTop)
    node:runAction(secondTop)
    t.frames(2)
    node:stopAllActions()
end)

t.case("a list given to Sequence or Spawn runs frame by frame as the same actions nested pair by pair from the left", function()
    local function move(d, x, y) return ly.MoveBy:create(d, { x = x, y = y or 0 }) end
    local function delay(d) return ly.DelayTime:create(d) end
    -- Each scenario makes its list afresh with call(name), a CallFunc noting its frame.
    local scenarios = {
        { "ten 0.1 s steps", ly.Sequence, function(call)
            local list = {}
            for i = 1, 10 do list[#list + 1] = move(0.1, 10); list[#list + 1] = call("t" .. i) end
            return list
        end },
        { "uneven durations", ly.Sequence, function(call)
            return { delay(0.3), call("a"), move(0.15, 5), call("b"), delay(0.05), move(0.45, 7), call("c"),
                move(0.13, 3), call("d"), delay(0.27), call("e") }
        end },
        { "thirty 1/60 s moves", ly.Sequence, function(call)
            local list = {}
            for i = 1, 30 do list[#list + 1] = move(1 / 60, 1); list[#list + 1] = call("m" .. i) end
            return list
        end },
        { "seven 1/30 s moves", ly.Sequence, function(call)
            local list = {}
            for i = 1, 7 do list[#list + 1] = move(1 / 30, i, 1); list[#list + 1] = call("s" .. i) end
            return list
        end },
        { "calls alone", ly.Sequence, function(call)
            return { call("a"), call("b"), call("c"), call("d"), call("e") }
        end },
        { "zero-length delays between calls", ly.Sequence, function(call)
            return { call("a"), delay(0), call("b"), delay(0), call("c"), move(0.1, 4), call("d"), delay(0), call("e") }
        end },
        { "five 0.2 s delays", ly.Sequence, function(call)
            local list = {}
            for i = 1, 5 do list[#list + 1] = delay(0.2); list[#list + 1] = call("d" .. i) end
            return list
        end },
        { "eased moves", ly.Sequence, function(call)
            return { ly.EaseIn:create(move(0.25, 20), 2), call("e1"), ly.EaseSineOut:create(move(0.15, 0, 9)),
                call("e2"), ly.EaseBackInOut:create(move(0.3, -6, 2)), call("e3"), move(0.05, 1), call("e4") }
        end },
        { "spawns and repeats inside a list", ly.Sequence, function(call)
            return { move(0.1, 3), ly.Spawn:create(move(0.2, 0, 5), call("in")), call("after"),
                ly.Repeat:create(move(0.1, 2), 3), call("repeated"), delay(0.1), call("end") }
        end },
        { "a spawn of delayed calls", ly.Spawn, function(call)
            local list = {}
            for i = 1, 7 do list[#list + 1] = ly.Sequence:create(delay(0.07 * i), call("s" .. i)) end
            return list
        end },
        { "a spawn of uneven moves", ly.Spawn, function(call)
            return { move(0.3, 10), move(0.17, 0, 4), call("now"), move(0.45, -3, 0), move(0.1, 0, -2),
                ly.Sequence:create(delay(0.23), call("later")) }
        end },
        { "a spawn of 1/60 s moves", ly.Spawn, function(call)
            local list = {}
            for i = 1, 9 do list[#list + 1] = ly.Sequence:create(move(i / 60, 1, i), call("p" .. i)) end
            return list
        end },
    }
    -- Runs the action from the list on a node of its own under a manager of its own, stepped
    -- 1/60 s a frame as the director does; notes the calls and the position of every frame.
    local function run(make, form)
        local manager = ly.ActionManager:new()
        manager:retain()
        local node = ly.Node:create()
        local frame, log = 0, {}
        local action = form(make(function(name)
            return ly.CallFunc:create(function() log[#log + 1] = frame .. ":" .. name end)
        end))
        manager:addAction(action, node, false)
        for f = 1, 240 do
            frame = f
            manager:update(1 / 60)
            log[#log + 1] = string.format("%d@%.4f,%.4f", f, node:getPositionX(), node:getPositionY())
            if manager:getNumberOfRunningActionsInTarget(node) == 0 then break end
        end
        manager:release()
        return log
    end
    local differences = {}
    for _, s in ipairs(scenarios) do
        local class = s[2]
        local forms = {
            { "table", function(list) return class:create(list) end },
            { "arguments", function(list) return class:create(unpack(list)) end },
        }
        local paired = run(s[3], function(list)
            local action = list[1]
            for i = 2, #list do action = class:create(action, list[i]) end
            return action
        end)
        for _, form in ipairs(forms) do
            local log = run(s[3], form[2])
            for i = 1, math.max(#log, #paired) do
                if log[i] ~= paired[i] then
                    differences[#differences + 1] = string.format("%s (%s): %s where the pairs give %s", s[1], form[1],
                        tostring(log[i]), tostring(paired[i]))
                    break
                end
            end
        end
    end
    t.eq(table.concat(differences, "; "), "", "the runs that differ")
end)

t.case("a spline's updatePosition before it has a node, and after its node died, moves nothing", function()
    for _, class in ipairs({ ly.CardinalSplineTo, ly.CardinalSplineBy }) do
        local never = class:create(0.5, { { x = 0.5, y = 0.5 } }, 0.5)
        t.none("never started", never:updatePosition({ x = 1, y = 2 }))
        local spline = class:create(1, { { x = 0, y = 0 }, { x = 10, y = 10 } }, 0.5)
        spline:retain()
        local node = onStage()
        node:runAction(spline)
        t.frames(1)
        node:removeFromParent()
        t.frames(2)
        t.eq(spline:getTarget(), nil, "the dead node is forgotten")
        t.none("after the node died", spline:updatePosition({ x = 3, y = 4 }))
        spline:release()
    end
end)

t.case("Animate and a spline take any time a script gives update", function()
    -- Made after the scene's frames, which end autoreleased objects.
    local node = onStage()
    local path = t.writable .. "/frames.png"
    t.ok(t.sheet(path), "sheet")
    local frames = {
        ly.SpriteFrame:create(path, { x = 0, y = 0, width = 32, height = 32 }),
        ly.SpriteFrame:create(path, { x = 32, y = 0, width = 32, height = 32 }),
    }
    local sprite = ly.Sprite:createWithSpriteFrame(frames[2])
    node:addChild(sprite)
    local animate = ly.Animate:create(ly.Animation:createWithSpriteFrames(frames, 0.1, 3))
    local spline = ly.CardinalSplineTo:create(1, { { x = 0, y = 0 }, { x = 10, y = 0 }, { x = 20, y = 0 } }, 0.5)
    animate:retain()
    spline:retain()
    animate:startWithTarget(sprite)
    spline:startWithTarget(node)
    -- Before the start: the first loop's first frame, and the first point.
    animate:update(-5)
    spline:update(-5)
    t.ok(sprite:isFrameDisplayed(frames[1]), "the first frame")
    t.eq(at(node), "0,0", "the first point")
    -- Past any count of loops or points, or no number: nothing to tell but that it holds.
    for _, time in ipairs({ -math.huge, 0 / 0, 1e30, math.huge }) do
        animate:update(time)
        spline:update(time)
    end
    t.frames(1)
    animate:release()
    spline:release()
end)

t.case("an inner action or forced target swapped from a callback running inside it goes after its step; the swap runs from the next", function()
    local function move() return ly.MoveBy:create(0.05, { x = 10, y = 0 }) end
    -- A sequence that calls swap halfway through, held by nothing but what it is given to; the
    -- frame's pool is emptied straight after, as if the frame had ended inside the call.
    local function calling(swap)
        return ly.Sequence:create(ly.DelayTime:create(0.02), ly.CallFunc:create(function()
            swap(); t.collect() end), ly.DelayTime:create(0.02))
    end
    -- { what, make(node) -> the action run, the x the node ends at (nil: one repeating for ever) }
    local cases = {
        { "Repeat", function()
            local outer
            outer = ly.Repeat:create(calling(function() outer:setInnerAction(move()) end), 3)
            return outer end, 30 },
        { "RepeatForever", function()
            local outer
            outer = ly.RepeatForever:create(calling(function() outer:setInnerAction(move()) end))
            return outer end, nil },
        { "Speed", function()
            local outer
            outer = ly.Speed:create(calling(function() outer:setInnerAction(move()) end), 1)
            return outer end, 10 },
        { "Repeat, the call inside a spawn inside the sequence", function()
            local outer
            outer = ly.Repeat:create(ly.Sequence:create(ly.DelayTime:create(0.02),
                ly.Spawn:create(ly.CallFunc:create(function() outer:setInnerAction(move()) end), ly.DelayTime:create(0.01)),
                ly.DelayTime:create(0.02)), 2)
            return outer end, 20 },
        { "RepeatForever under an ease, swapped to a repeat of its own", function()
            local outer
            outer = ly.RepeatForever:create(ly.EaseIn:create(calling(function()
                outer:setInnerAction(ly.Repeat:create(move(), 1)) end), 2))
            return outer end, nil },
        { "Speed over an ease over the sequence, all actions stopped in the same callback", function(node)
            local outer
            outer = ly.Speed:create(ly.EaseIn:create(calling(function()
                outer:setInnerAction(move()); node:stopAllActions() end), 2), 1)
            return outer end, 0 },
        { "Repeat swapped twice in one callback", function()
            local outer
            outer = ly.Repeat:create(calling(function()
                outer:setInnerAction(ly.DelayTime:create(1)); outer:setInnerAction(move()) end), 2)
            return outer end, 20 },
        { "TargetedAction aimed elsewhere from its own action", function(node)
            local outer
            local other = ly.Node:create()
            outer = ly.TargetedAction:create(other, ly.Sequence:create(ly.CallFunc:create(function()
                outer:setForcedTarget(node) end), move()))
            other = nil
            -- The first round runs on the node it was aimed at, the second on the new one.
            return ly.Repeat:create(outer, 2) end, 10 },
    }
    local scene = t.runScene()
    t.messages()
    for _, c in ipairs(cases) do
        local node = ly.Node:create()
        scene:addChild(node)
        node:runAction(c[2](node))
        t.collect()
        t.frames(30)
        t.collect()
        if c[3] then
            t.eq(node:getNumberOfRunningActions(), 0, c[1] .. ": done")
            t.near(node:getPositionX(), c[3], c[1] .. ": the swapped action ran from the next step", 0.001)
        else
            t.ok(node:getPositionX() > 10, c[1] .. ": the swapped action runs on, now " .. node:getPositionX())
        end
        node:stopAllActions()
        node:removeFromParent()
        t.eq(#t.messages(), 0, c[1] .. ": without a word")
    end
    t.frames(2)
end)

t.case("a repeat given a new inner action takes its instant flag and duration from it, and keeps its count of rounds", function()
    local scene = t.runScene()
    local calls = 0
    local function call() return ly.CallFunc:create(function() calls = calls + 1 end) end
    local function move(d) return ly.MoveBy:create(d, { x = 10, y = 0 }) end
    -- { what, make the repeat and its new inner action, the duration then, the calls and x at
    -- the end }
    local cases = {
        { "an interval for an instant", function() return ly.Repeat:create(move(1), 3), call() end, 0, 3, 0 },
        { "a shorter interval", function() return ly.Repeat:create(move(1), 2), move(0.05) end, 0.1, 0, 20 },
        -- Made around an instant, the count was stored one less: two rounds.
        { "an instant for an interval", function() return ly.Repeat:create(call(), 3), move(0.05) end, 0.1, 0, 20 },
    }
    for _, c in ipairs(cases) do
        calls = 0
        local repeated, inner = c[2]()
        repeated:setInnerAction(inner)
        t.near(repeated:getDuration(), c[3], c[1] .. ": the duration", 0.0001)
        local node = ly.Node:create()
        scene:addChild(node)
        node:runAction(repeated)
        t.frames(20)
        t.eq(calls .. " " .. node:getPositionX(), c[4] .. " " .. c[5], c[1] .. ": the calls made and where the node is")
        t.eq(node:getNumberOfRunningActions(), 0, c[1] .. ": done")
        node:removeFromParent()
    end
end)

-- A blink in an "off" phase hides its node; one stopped before its end, by any road and inside
-- any composite, puts back the visibility it found, as one that finishes does. So does an
-- animation with the restore flag, which gives its sprite back the frame it found.
t.case("a blink or restoring animation stopped early puts back what it found, alone or held, however stopped", function()
    local wraps = {
        { "alone", function(a) return a end },
        { "in a sequence", function(a) return ly.Sequence:create(ly.DelayTime:create(0), a, ly.MoveBy:create(1, { x = 1, y = 0 })) end },
        { "in a spawn", function(a) return ly.Spawn:create(ly.MoveBy:create(0.1, { x = 1, y = 0 }), a) end },
        { "repeated", function(a) return ly.Repeat:create(a, 3) end },
        { "repeated forever", function(a) return ly.RepeatForever:create(a) end },
        { "sped up", function(a) return ly.Speed:create(a, 0.5) end },
        { "eased", function(a) return ly.EaseIn:create(a, 2) end },
        { "aimed by a targeted action", function(a, node) return ly.TargetedAction:create(node, a) end },
        { "deep", function(a) return ly.Speed:create(ly.RepeatForever:create(ly.EaseIn:create(ly.Sequence:create(ly.DelayTime:create(0), a), 2)), 1) end },
    }
    local stops = {
        { "stopAllActions", function(node, action) node:stopAllActions() end },
        { "stopAction", function(node, action) node:stopAction(action) end },
        { "stopActionByTag", function(node, action) node:stopActionByTag(7) end },
        { "removed with cleanup", function(node, action) node:removeFromParent() end },
        { "the scene replaced", function(node, action) t.runScene() end },
    }
    local path = t.writable .. "/blinks.png"
    t.ok(t.sheet(path), "sheet written")
    local first = ly.SpriteFrame:create(path, { x = 0, y = 0, width = 32, height = 32 })
    local second = ly.SpriteFrame:create(path, { x = 32, y = 0, width = 32, height = 32 })
    first:retain()
    second:retain()
    local kinds = {
        { "a blink", function() return ly.Blink:create(1, 2) end,
          function(node) return node:isVisible() end, false, true },
        { "an animation restoring its frame", function()
              local animation = ly.Animation:createWithSpriteFrames({ second }, 2)
              animation:setRestoreOriginalFrame(true)
              return ly.Animate:create(animation)
          end,
          function(node) return node:isFrameDisplayed(first) end, false, true },
    }
    for _, kind in ipairs(kinds) do
        for wi, w in ipairs(wraps) do
            -- Every road for the action alone; every composite by the first road (the
            -- manager stops them all alike).
            for si, s in ipairs(stops) do
                if wi > 1 and si > 1 then break end
                local what = kind[1] .. " " .. w[1] .. ", " .. s[1]
                local scene = t.runScene()
                local node = ly.Sprite:createWithSpriteFrame(first)
                node:retain()
                scene:addChild(node)
                local action = w[2](kind[2](), node)
                action:setTag(7)
                node:runAction(action)
                t.frames(3)
                t.eq(kind[3](node), kind[4], what .. ": changed while it runs")
                s[2](node, action)
                t.eq(kind[3](node), kind[5], what .. ": put back")
                t.frames(2)
                t.eq(kind[3](node), kind[5], what .. ": and left so")
                node:release()
            end
        end
    end
    first:release()
    second:release()
    -- Put back once, at the stop: a later change of the script's own stays.
    local scene = t.runScene()
    local node = ly.Node:create()
    scene:addChild(node)
    node:runAction(ly.Blink:create(1, 2))
    t.frames(3)
    node:stopAllActions()
    node:setVisible(false)
    t.frames(3)
    t.eq(node:isVisible(), false, "the script's own hiding after the stop stays")
    t.eq(#t.messages(), 0, "without a word")
end)

t.case("a paused node stays paused for the actions and updates it is given until resume", function()
    local node = onStage()
    local updates = 0
    node:pause()
    node:runAction(ly.MoveBy:create(0.25, { x = 60, y = 0 }))
    node:scheduleUpdateWithPriorityLua(function() updates = updates + 1 end, 0)
    t.frames(20)
    t.eq(at(node), "0,0", "the action stood still")
    t.eq(updates, 0, "no update")
    node:resume()
    t.frames(20)
    t.eq(at(node), "60,0", "the action ran after the resume")
    t.ok(updates > 0, "updates after the resume")
    node:unscheduleUpdate()
end)

t.case("a node that does not run stays still whatever resumes it, until it enters", function()
    local scene = t.runScene()
    -- Never put in, and taken out without cleanup: each keeps its action and update, paused.
    local never, out = ly.Node:create(), ly.Node:create()
    never:retain()
    out:retain()
    scene:addChild(out)
    local updates = { never = 0, out = 0 }
    for name, node in pairs({ never = never, out = out }) do
        node:runAction(ly.MoveBy:create(0.25, { x = 60, y = 0 }))
        node:scheduleUpdateWithPriorityLua(function() updates[name] = updates[name] + 1 end, 0)
    end
    out:removeFromParent(false)
    never:resume()
    out:resume()
    t.frames(20)
    t.eq(at(never) .. " " .. at(out), "0,0 0,0", "no action moved a node out of the tree")
    t.eq(updates.never + updates.out, 0, "no update of a node out of the tree")
    scene:addChild(never)
    scene:addChild(out)
    t.frames(20)
    t.eq(at(never) .. " " .. at(out), "60,0 60,0", "both move once in the tree")
    t.ok(updates.never > 0 and updates.out > 0, "and hear their updates")
    for _, node in ipairs({ never, out }) do
        node:unscheduleUpdate()
        node:removeFromParent()
        node:release()
    end
end)

t.case("an action runs on one node at a time, once: running it again is refused at the script's line", function()
    t.messages()
    local node = onStage()
    local move = ly.MoveBy:create(0.5, { x = 600, y = 0 })
    node:runAction(move)
    node:runAction(move) local line = debug.getinfo(1, "l").currentline
    local told = t.toldWith("already running on this node")
    t.eq(#told, 1, "the second run is refused once")
    t.ok(told[1].where:find(":" .. line, 1, true) ~= nil, "at the script's line: " .. told[1].where)
    t.eq(node:getNumberOfRunningActions(), 1, "held once")
    -- Fifteen frames of 1/60 s: the first step delivers 0, the other fourteen 20 each.
    t.frames(15)
    t.eq(at(node), "280,0", "stepped once a frame")

    -- Shared with a second node: refused there, and stopping it on the first ends it.
    local other = ly.Node:create()
    node:getParent():addChild(other)
    local calls = 0
    local shared = ly.RepeatForever:create(ly.Sequence:create(ly.DelayTime:create(0),
        ly.CallFunc:create(function() calls = calls + 1 end)))
    -- Kept across the frames between its stop and its next run.
    shared:retain()
    node:runAction(shared)
    other:runAction(shared)
    t.eq(t.told("already running on another node"), 1, "the second node is refused")
    t.eq(other:getNumberOfRunningActions(), 0, "the second node runs nothing")
    t.frames(4)
    t.ok(calls > 0, "running on the first node")
    node:stopAction(shared)
    calls = 0
    t.frames(10)
    t.eq(calls, 0, "stopped for good")
    -- Once stopped it may run again, anywhere.
    other:runAction(shared)
    t.frames(4)
    t.ok(calls > 0, "runs on the second node after the stop")
    t.eq(#t.messages(), 0, "nothing more told")
    other:stopAllActions()
    shared:release()
end)

t.case("a node's later actions do not step in the frame an earlier one took it out or paused it", function()
    local cases = {
        { "RemoveSelf(false)", function() return ly.RemoveSelf:create(false) end },
        { "removeFromParent(false) in a CallFunc",
          function(node) return ly.CallFunc:create(function() node:removeFromParent(false) end) end },
        { "pause() in a CallFunc", function(node) return ly.CallFunc:create(function() node:pause() end) end },
    }
    for _, c in ipairs(cases) do
        local node = onStage()
        local scene = node:getParent()
        local later = {}
        node:runAction(c[2](node))
        node:runAction(ly.CallFunc:create(function(target) later[#later + 1] = target:isRunning() end))
        t.frames(3)
        t.eq(#later, 0, c[1] .. ": the later action did not run")
        if node:getParent() == nil then scene:addChild(node) else node:resume() end
        t.frames(2)
        t.eq(t.list(later), "true", c[1] .. ": it runs once the node runs again")
        node:removeFromParent()
    end
end)

t.case("a repeat of rounds far shorter than a frame runs at most 1,024 of them a frame, carrying the rest over", function()
    local node = onStage()
    local calls = 0
    local round = ly.Sequence:create(ly.DelayTime:create(1e-9), ly.CallFunc:create(function() calls = calls + 1 end))
    node:runAction(ly.Repeat:create(round, 2147483647))
    t.frames(2)
    t.ok(calls >= 1024 and calls <= 2048, "two frames run at most 2,048 rounds: " .. calls)
    node:stopAllActions()

    -- A short count still runs every round, each once, and then ends.
    calls = 0
    node:runAction(ly.Repeat:create(ly.Sequence:create(ly.DelayTime:create(1e-6),
        ly.CallFunc:create(function() calls = calls + 1 end)), 2500))
    t.frames(1)
    t.eq(node:getNumberOfRunningActions(), 1, "not done after one frame")
    t.frames(4)
    t.eq(calls, 2500, "every round ran once")
    t.eq(node:getNumberOfRunningActions(), 0, "and the repeat ended")
end)

-- An instant action acts in its one update: a composite holding one gives it that update once
-- each time the composite runs, however often the composite's own time passes over the
-- instant's place (a spawn of no length updated at 0 and again at 1, a sequence walked back
-- and forth by an ease).
t.case("an instant action in any composite acts once per run of that composite", function()
    local scene = t.runScene()
    -- Every row runs at once, on a node of its own, with calls counted by row.
    local calls = {}
    local function call(name)
        local mine = calls
        return ly.CallFunc:create(function() mine[name] = (mine[name] or 0) + 1 end)
    end
    local function move(d) return ly.MoveBy:create(d, { x = 1, y = 0 }) end
    local function spawnAB() return ly.Spawn:create(call("a"), call("b")) end
    -- { what, the action made on the node, the calls made by the time it ends ("name=count") }
    local cases = {
        { "a spawn of two calls", function() return spawnAB() end, "a=1 b=1" },
        { "a spawn of one call", function() return ly.Spawn:create(call("a")) end, "a=1" },
        { "a spawn of three calls", function() return ly.Spawn:create(call("a"), call("b"), call("c")) end, "a=1 b=1 c=1" },
        { "a spawn of calls repeated three times", function() return ly.Repeat:create(spawnAB(), 3) end, "a=3 b=3" },
        { "a spawn of a call beside a delay", function() return ly.Spawn:create(call("a"), ly.DelayTime:create(0.05)) end, "a=1" },
        { "a spawn of calls in a sequence", function() return ly.Sequence:create(spawnAB(), move(0.05)) end, "a=1 b=1" },
        { "a spawn of calls eased", function() return ly.EaseIn:create(spawnAB(), 2) end, "a=1 b=1" },
        { "a spawn of calls sped up", function() return ly.Speed:create(spawnAB(), 0.5) end, "a=1 b=1" },
        { "a spawn of calls eased, repeated twice", function() return ly.Repeat:create(ly.EaseIn:create(spawnAB(), 2), 2) end, "a=2 b=2" },
        { "a targeted call", function(node) return ly.TargetedAction:create(node, call("a")) end, "a=1" },
        { "a targeted spawn of calls, repeated twice", function(node) return ly.Repeat:create(ly.TargetedAction:create(node, spawnAB()), 2) end, "a=2 b=2" },
        { "a sequence of two calls", function() return ly.Sequence:create(call("a"), call("b")) end, "a=1 b=1" },
        { "a sequence ending in a call, under an ease passing its end and coming back",
          function() return ly.EaseElasticOut:create(ly.Sequence:create(move(0.2), call("a")), 0.3) end, "a=1" },
        { "a sequence starting with a call, under an ease that starts backwards",
          function() return ly.EaseBackIn:create(ly.Sequence:create(call("a"), move(0.2))) end, "a=1" },
        { "a sequence with a call in the middle, under an ease swinging across it",
          function() return ly.EaseElasticIn:create(ly.Sequence:create(move(0.1), call("a"), move(0.1)), 0.1) end, "a=1" },
        -- The count a repeat of an instant keeps: one round fewer than asked.
        { "a call repeated three times", function() return ly.Repeat:create(call("a"), 3) end, "a=2" },
    }
    local function counted(made)
        local names = {}
        for name, n in pairs(made) do names[#names + 1] = name .. "=" .. n end
        table.sort(names)
        return table.concat(names, " ")
    end
    local runs = {}
    for i, c in ipairs(cases) do
        calls = {}
        local node = ly.Node:create()
        scene:addChild(node)
        node:runAction(c[2](node))
        runs[i] = { node = node, calls = calls }
    end
    -- Run endlessly, a spawn of calls of no length runs once a frame: each run calls each once.
    calls = {}
    local forever = { node = ly.Node:create(), calls = calls }
    scene:addChild(forever.node)
    forever.node:runAction(ly.RepeatForever:create(spawnAB()))
    t.frames(16)
    -- Every row that differs is told.
    local wrong = {}
    for i, c in ipairs(cases) do
        local got = counted(runs[i].calls) .. (runs[i].node:getNumberOfRunningActions() == 0 and "" or ", still running")
        if got ~= c[3] then wrong[#wrong + 1] = c[1] .. ": " .. got end
        runs[i].node:removeFromParent()
    end
    t.eq(table.concat(wrong, "; "), "", "the rows whose calls differ")
    t.eq(counted(forever.calls), "a=16 b=16", "an endless repeat of a spawn of calls: the calls in sixteen frames")
    forever.node:removeFromParent()
end)

-- Every round of every repeat in an action counts against one bound a frame, however the
-- repeats nest and whatever holds them; rounds the bound leaves over run in the next frames,
-- and the whole action ends only once they all ran.
t.case("a frame runs at most 1,024 rounds of an action's repeats in all, and every round asked for runs", function()
    local node = onStage()
    local other = ly.Node:create()
    node:getParent():addChild(other)
    local calls, after = 0, nil
    -- n rounds of a trillionth of a second, each calling once at its end.
    local function rounds(n)
        return ly.Repeat:create(ly.Sequence:create(ly.DelayTime:create(1e-12),
            ly.CallFunc:create(function() calls = calls + 1 end)), n)
    end
    local function ending() return ly.CallFunc:create(function() after = calls end) end
    -- { what, the action, the rounds it asks for, whether a call after them notes the count }
    local cases = {
        { "three repeats nested", function() return ly.Repeat:create(ly.Repeat:create(rounds(30), 30), 30) end, 27000 },
        { "an ease between two repeats", function() return ly.Repeat:create(ly.EaseIn:create(rounds(5000), 2), 3) end, 15000 },
        { "Speed over repeats nested", function() return ly.Speed:create(ly.Repeat:create(ly.Repeat:create(rounds(40), 40), 4), 2) end, 6400 },
        { "a targeted repeat in a repeat", function()
              return ly.Repeat:create(ly.TargetedAction:create(other, ly.Repeat:create(rounds(40), 40)), 3) end, 4800 },
        { "an ease over a spawn of repeats", function()
              return ly.EaseInOut:create(ly.Spawn:create(rounds(3000), ly.Repeat:create(rounds(30), 30)), 2) end, 3900 },
        { "a sequence of repeats and a call", function()
              return ly.Sequence:create(rounds(2500), ly.Repeat:create(rounds(50), 50), ending()) end, 5000, true },
        { "a spawn of a call and a repeat in a sequence", function()
              return ly.Sequence:create(ly.Spawn:create(rounds(3000), ly.DelayTime:create(0)), ending()) end, 3000, true },
    }
    local wrong = {}
    for _, c in ipairs(cases) do
        calls, after = 0, nil
        node:runAction(c[2]())
        local most, frames = 0, 0
        while node:getNumberOfRunningActions() > 0 and frames < 200 do
            local before = calls
            t.frames(1)
            frames = frames + 1
            most = math.max(most, calls - before)
        end
        local got = (most <= 1024 and "within the bound" or "a frame ran " .. most) .. ", rounds " .. calls
        if c[4] then got = got .. ", the call after " .. tostring(after) end
        local expected = "within the bound, rounds " .. c[3] .. (c[4] and ", the call after " .. c[3] or "")
        if node:getNumberOfRunningActions() > 0 then got = got .. ", still running" end
        node:stopAllActions()
        if got ~= expected then wrong[#wrong + 1] = c[1] .. ": " .. got end
    end
    t.eq(table.concat(wrong, "; "), "", "the rows that ran more than 1,024 rounds in a frame, or other rounds than asked")

    -- Endless: each frame still runs at most the bound.
    calls = 0
    node:runAction(ly.RepeatForever:create(ly.EaseIn:create(ly.Repeat:create(rounds(100), 100), 2)))
    for _ = 1, 5 do
        local before = calls
        t.frames(1)
        t.ok(calls - before <= 1024, "endless: at most 1,024 rounds a frame, not " .. (calls - before))
    end
    t.ok(calls >= 4 * 900, "endless: the rounds go on, " .. calls)
    node:stopAllActions()
end)
