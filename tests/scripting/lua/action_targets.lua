-- Actions kept by scripts and the nodes they ran on: an action never answers (or writes into)
-- a node that is gone, and the action manager's walk cannot be restarted from an action.
local t = ...

local function onStage(scene)
    local node = ly.Node:create()
    scene:addChild(node)
    return node
end

-- Each kind: a new action, composites included (their members name the node too).
local kinds = {
    { "MoveBy", function() return ly.MoveBy:create(1, { x = 10, y = 0 }) end },
    { "Sequence", function()
        return ly.Sequence:create(ly.MoveBy:create(0.5, { x = 10, y = 0 }), ly.RotateBy:create(0.5, 90))
    end },
    { "RepeatForever", function() return ly.RepeatForever:create(ly.RotateBy:create(0.5, 90)) end },
    { "Speed", function() return ly.Speed:create(ly.MoveBy:create(1, { x = 5, y = 0 }), 2) end },
    { "EaseIn", function() return ly.EaseIn:create(ly.ScaleTo:create(1, 2), 2) end },
}

t.case("an action kept past its node's end answers nil and can run again", function()
    local scene = t.runScene()
    for _, kind in ipairs(kinds) do
        local what, make = kind[1], kind[2]
        local action = make()
        action:retain()
        local node = onStage(scene)
        node:runAction(action)
        t.frames(2)
        t.ok(rawequal(action:getOriginalTarget(), node), what .. ": the original target while it runs")
        node:removeFromParent()
        node = nil
        collectgarbage()
        t.frames(2)
        t.eq(action:getOriginalTarget(), nil, what .. ": no original target once the node is gone")
        t.eq(action:getTarget(), nil, what .. ": no target once the node is gone")
        action:step(0.1)
        action:step(0.1)
        local again = onStage(scene)
        again:runAction(action)
        t.frames(2)
        t.ok(rawequal(action:getTarget(), again), what .. ": runs on a new node")
        again:removeFromParent()
        action:release()
        t.frames(1)
    end
end)

t.case("an action started or aimed by hand at a node that dies steps nothing", function()
    t.runScene()
    for _, kind in ipairs(kinds) do
        local what, make = kind[1], kind[2]
        local action = make()
        action:retain()
        action:startWithTarget(ly.Node:create())
        t.frames(2)
        t.eq(action:getTarget(), nil, what .. ": started by hand, then the node died")
        t.eq(action:getOriginalTarget(), nil, what .. ": and the original target too")
        action:step(0.1)
        action:step(0.1)
        action:setTarget(ly.Node:create())
        action:setOriginalTarget(ly.Node:create())
        t.frames(2)
        t.eq(action:getTarget(), nil, what .. ": a target set by hand")
        t.eq(action:getOriginalTarget(), nil, what .. ": an original target set by hand")
        action:step(0.1)
        action:release()
    end
end)

t.case("a stopped action forgets its node and is still removed through it", function()
    local scene = t.runScene()
    local node = onStage(scene)
    local cases = {
        { "stopAction", function(a) node:stopAction(a) end },
        { "stopActionByTag", function() node:stopActionByTag(5) end },
    }
    for _, c in ipairs(cases) do
        local action = ly.MoveBy:create(1, { x = 10, y = 0 })
        action:setTag(5)
        node:runAction(action)
        t.frames(1)
        action:stop()
        t.eq(action:getTarget(), nil, c[1] .. ": no target after stop")
        t.eq(action:getOriginalTarget(), nil, c[1] .. ": no original target after stop")
        t.eq(node:getNumberOfRunningActions(), 1, c[1] .. ": still the node's")
        c[2](action)
        t.eq(node:getNumberOfRunningActions(), 0, c[1] .. ": removed")
    end
    -- A finished action leaves its node as before.
    node:runAction(ly.MoveBy:create(0.05, { x = 10, y = 0 }))
    t.frames(10)
    t.eq(node:getNumberOfRunningActions(), 0, "a finished action is removed")
    t.eq(node:getPositionX(), 10, "after moving the node")
end)

t.case("ActionManager:update from inside an action is refused and the running sequence survives", function()
    local scene = t.runScene()
    local node = onStage(scene)
    local other = onStage(scene)
    local manager = ly.Director:getInstance():getActionManager()
    local calls = 0
    local sequence = ly.Sequence:create(ly.DelayTime:create(0.05), ly.CallFunc:create(function()
        calls = calls + 1
        manager:update(0.5)
        node:stopAllActions()
        collectgarbage()
    end), ly.DelayTime:create(0.05))
    node:runAction(sequence)
    other:runAction(ly.MoveBy:create(1, { x = 60, y = 0 }))
    t.frames(8)
    t.eq(calls, 1, "the call ran once")
    t.eq(node:getNumberOfRunningActions(), 0, "the node's actions stopped")
    t.ok(other:getPositionX() < 15, "the nested update stepped nothing: " .. other:getPositionX())
    t.frames(70)
    t.eq(other:getPositionX(), 60, "the other node's move ends as usual")
end)
