-- Every ease starts the action it holds at exactly 0 and ends it at exactly 1, so an eased move
-- lands where it was sent and an instant at the end of an eased sequence acts each time the
-- action holding it runs; a member that Sequence or Spawn cannot hold refuses the call.
local t = ...

local function plain(class) return function(inner) return class:create(inner) end end
local function rated(class, rate) return function(inner) return class:create(inner, rate) end end
local function bezier(p0, p1, p2, p3)
    return function(inner)
        local ease = ly.EaseBezierAction:create(inner)
        if p0 then ease:setBezierParamer(p0, p1, p2, p3) end
        return ease
    end
end

-- name, the ease made over an inner action.
local eases = {
    { "EaseIn 2", rated(ly.EaseIn, 2) }, { "EaseIn 0", rated(ly.EaseIn, 0) }, { "EaseIn 0.3", rated(ly.EaseIn, 0.3) },
    { "EaseOut 2", rated(ly.EaseOut, 2) }, { "EaseOut 0", rated(ly.EaseOut, 0) },
    { "EaseInOut 2", rated(ly.EaseInOut, 2) }, { "EaseInOut 0", rated(ly.EaseInOut, 0) },
    { "EaseInOut 7.5", rated(ly.EaseInOut, 7.5) },
    { "EaseElasticIn", plain(ly.EaseElasticIn) }, { "EaseElasticIn 1", rated(ly.EaseElasticIn, 1) },
    { "EaseElasticOut", plain(ly.EaseElasticOut) }, { "EaseElasticOut 0", rated(ly.EaseElasticOut, 0) },
    { "EaseElasticInOut", plain(ly.EaseElasticInOut) }, { "EaseElasticInOut 0", rated(ly.EaseElasticInOut, 0) },
    { "EaseBackIn", plain(ly.EaseBackIn) }, { "EaseBackOut", plain(ly.EaseBackOut) },
    { "EaseBackInOut", plain(ly.EaseBackInOut) },
    { "EaseBounceIn", plain(ly.EaseBounceIn) }, { "EaseBounceOut", plain(ly.EaseBounceOut) },
    { "EaseBounceInOut", plain(ly.EaseBounceInOut) },
    { "EaseBezierAction", bezier() }, { "EaseBezierAction 0.5 0.2 0.3 0.8", bezier(0.5, 0.2, 0.3, 0.8) },
    { "EaseBezierAction 0 0.2 0.8 1", bezier(0, 0.2, 0.8, 1) },
    { "EaseQuadraticActionIn", plain(ly.EaseQuadraticActionIn) },
    { "EaseQuadraticActionOut", plain(ly.EaseQuadraticActionOut) },
    { "EaseQuadraticActionInOut", plain(ly.EaseQuadraticActionInOut) },
    { "EaseCubicActionIn", plain(ly.EaseCubicActionIn) }, { "EaseCubicActionOut", plain(ly.EaseCubicActionOut) },
    { "EaseCubicActionInOut", plain(ly.EaseCubicActionInOut) },
    { "EaseQuarticActionIn", plain(ly.EaseQuarticActionIn) }, { "EaseQuarticActionOut", plain(ly.EaseQuarticActionOut) },
    { "EaseQuarticActionInOut", plain(ly.EaseQuarticActionInOut) },
    { "EaseQuinticActionIn", plain(ly.EaseQuinticActionIn) }, { "EaseQuinticActionOut", plain(ly.EaseQuinticActionOut) },
    { "EaseQuinticActionInOut", plain(ly.EaseQuinticActionInOut) },
    { "EaseSineIn", plain(ly.EaseSineIn) }, { "EaseSineOut", plain(ly.EaseSineOut) },
    { "EaseSineInOut", plain(ly.EaseSineInOut) },
    { "EaseExponentialIn", plain(ly.EaseExponentialIn) }, { "EaseExponentialOut", plain(ly.EaseExponentialOut) },
    { "EaseExponentialInOut", plain(ly.EaseExponentialInOut) },
    { "EaseCircleActionIn", plain(ly.EaseCircleActionIn) }, { "EaseCircleActionOut", plain(ly.EaseCircleActionOut) },
    { "EaseCircleActionInOut", plain(ly.EaseCircleActionInOut) },
}

t.case("every ease starts its action at exactly 0 and ends it at exactly 1", function()
    for _, row in ipairs(eases) do
        local node = ly.Node:create()
        local ease = row[2](ly.MoveBy:create(1, { x = 1000, y = 0 }))
        ease:startWithTarget(node)
        ease:update(0)
        t.eq(node:getPositionX(), 0, row[1] .. " at its start")
        ease:update(1)
        t.eq(node:getPositionX(), 1000, row[1] .. " at its end")
    end
end)

t.case("a sequence ending in a CallFunc calls it once each time the eased sequence runs", function()
    for _, row in ipairs(eases) do
        local node = ly.Node:create()
        local calls = 0
        local sequence = ly.Sequence:create(ly.MoveBy:create(0.5, { x = 1000, y = 0 }),
                                            ly.CallFunc:create(function() calls = calls + 1 end))
        local repeated = ly.Repeat:create(row[2](sequence), 3)
        repeated:startWithTarget(node)
        local steps = 0
        while not repeated:isDone() and steps < 100 do
            repeated:step(0.1)
            steps = steps + 1
        end
        t.ok(repeated:isDone(), row[1] .. ": the repeat ends")
        t.eq(calls, 3, row[1] .. ": calls")
    end
end)

t.case("an eased move run on a node lands where it was sent and the call after it runs", function()
    local scene = t.runScene()
    local node = ly.Node:create()
    scene:addChild(node)
    local called = 0
    node:runAction(ly.Sequence:create(ly.EaseExponentialIn:create(ly.MoveBy:create(0.1, { x = 1000, y = 0 })),
                                      ly.CallFunc:create(function() called = called + 1 end)))
    t.ok(t.waitFor(function() return node:getNumberOfRunningActions() == 0 end, 2), "the sequence ends")
    t.eq(node:getPositionX(), 1000, "the move's end")
    t.eq(called, 1, "the call")
end)

t.case("a member that Sequence or Spawn cannot hold refuses the call, told once at its line", function()
    t.messages()
    local function move() return ly.MoveBy:create(0.1, { x = 10, y = 0 }) end
    local function call() return ly.CallFunc:create(function() end) end
    local cases = {
        { "Sequence with a Speed", function() return t.count(ly.Sequence:create(ly.Speed:create(move(), 2), call())) end },
        { "Spawn with a Speed", function() return t.count(ly.Spawn:create(ly.Speed:create(move(), 2), call())) end },
        { "Sequence of a list with a Speed",
          function() return t.count(ly.Sequence:create({ ly.Speed:create(move(), 2), call() })) end },
        { "Spawn of a list with a Speed",
          function() return t.count(ly.Spawn:create({ move(), ly.Speed:create(move(), 2) })) end },
        { "Sequence with a Follow",
          function() return t.count(ly.Sequence:create(move(), ly.Follow:create(ly.Node:create()))) end },
        { "Sequence with a number", function() return t.count(ly.Sequence:create(move(), 5)) end },
        { "Sequence with a node", function() return t.count(ly.Sequence:create(move(), ly.Node:create())) end },
        { "Spawn of a list with text", function() return t.count(ly.Spawn:create({ move(), "x" })) end },
        -- The composites that take one action say what kind they take, and refuse a Speed the same way.
        { "Repeat of a Speed", function() return t.count(ly.Repeat:create(ly.Speed:create(move(), 2), 2)) end },
        { "RepeatForever of a Speed",
          function() return t.count(ly.RepeatForever:create(ly.Speed:create(move(), 2))) end },
        { "EaseIn of a Speed", function() return t.count(ly.EaseIn:create(ly.Speed:create(move(), 2), 2)) end },
        { "EaseSineIn of a Speed",
          function() return t.count(ly.EaseSineIn:create(ly.Speed:create(move(), 2))) end },
        { "TargetedAction of a Speed",
          function() return t.count(ly.TargetedAction:create(ly.Node:create(), ly.Speed:create(move(), 2))) end },
    }
    for _, c in ipairs(cases) do
        local info = debug.getinfo(c[2], "S")
        t.eq(c[2](), 0, c[1] .. ": answers nothing")
        local told = t.messages()
        t.eq(#told, 1, c[1] .. ": one message")
        t.eq(told[1] and told[1].where, info.short_src .. ":" .. info.linedefined, c[1] .. ": at the call's line")
    end
    -- nil is taken as none: the members around it make the action.
    t.near(ly.Spawn:create(move(), nil, call()):getDuration(), 0.1, "a nil between members")
    t.eq(#t.messages(), 0, "nil is no refusal")
end)
