-- A body in no space of its own (its node kept off stage), joined to a body of a running
-- world, is read by that world's solver all the same: what a contact handler changes of it
-- inside a step reaches the solver only after the step, and a joint it makes unsolvable is
-- left out of the solver while the world steps on.
local t = ...

local function crate(scene, x, y)
    local body = ly.PhysicsBody:createBox({width = 20, height = 20})
    body:setContactTestBitmask(-1)
    local node = ly.Node:create()
    node:setPosition(x, y)
    node:setPhysicsBody(body)
    scene:addChild(node)
    return body, node
end

t.case("a joint a handler makes unsolvable through a body in no space is left out of the solver", function()
    -- What the handler does to the body, and what the body answers afterwards.
    local changes = {
        {"an infinite mass", function(b) b:setMass(math.huge) end, function(b) return b:getMass() == math.huge end},
        {"made static", function(b) b:setDynamic(false) end, function(b) return not b:isDynamic() end},
        {"a moment 1e18 below its mass", function(b) b:setMass(1e8); b:setMoment(1e-10) end,
            function(b) return b:getMoment() < 1e-9 end},
    }
    -- The body's node: made and kept off stage, or taken out of the running scene and kept.
    local keepers = {
        {"never on stage", function() return ly.Node:create() end},
        {"taken off stage", function(scene)
            local node = ly.Node:create()
            scene:addChild(node)
            return node
        end},
    }
    local wrong = {}
    -- Begin and pre-solve handlers and both ways of keeping the node, in turn.
    for c, change in ipairs(changes) do
        local kind = c % 2 == 1 and 54 or 53
        local keeper = keepers[c % 2 + 1]
        local what = change[1] .. ", " .. keeper[1] .. ", from handler " .. kind
        local scene, world, ground = t.physicsScene({x = 0, y = -2000}, -1)
        crate(scene, 300, 110)
        local kept = keeper[2](scene)
        kept:retain()
        kept:removeFromParent()
        local body = ly.PhysicsBody:createBox({width = 20, height = 20})
        kept:setPhysicsBody(body)
        kept:setPosition(500, 300)
        world:addJoint(ly.PhysicsJointPin:construct(ground:getPhysicsBody(), body, {x = 501, y = 301}))
        t.messages()
        t.logged()
        local heard = 0
        local listener = ly.EventListenerPhysicsContact:create()
        listener:registerScriptHandler(function()
            heard = heard + 1
            if heard == 1 then change[2](body) end
            return true
        end, kind)
        scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
        t.frames(3)
        -- The world steps on: a crate dropped now falls.
        local _, falling = crate(scene, 600, 400)
        t.frames(4)
        local told = t.messages()
        if heard == 0 then
            wrong[#wrong + 1] = what .. ": no contact heard"
        elseif #told > 0 then
            wrong[#wrong + 1] = what .. ": told " .. told[1].message
        elseif t.loggedCount("left out of the solver") ~= 1 then
            wrong[#wrong + 1] = what .. ": the joint was not left out of the solver once"
        elseif not (falling:getPositionY() < 399.5) then
            wrong[#wrong + 1] = what .. ": the world stopped stepping"
        elseif not change[3](body) then
            wrong[#wrong + 1] = what .. ": the change was lost"
        end
        kept:release()
    end
    t.eq(table.concat(wrong, "; "), "", "roads gone wrong")
end)

t.case("a kept node a handler adds again elsewhere keeps its change waiting while its joint leaves the step", function()
    -- The handler brings the node into a nested physics scene: the joint leaves the stepping
    -- world but its constraint is still in that world's space until the step ends, and the
    -- change made right after waits as long.
    local changes = {
        {"an infinite mass", function(b) b:setMass(math.huge) end},
        {"made static", function(b) b:setDynamic(false) end},
        {"a moment 1e18 below its mass", function(b) b:setMass(1e8); b:setMoment(1e-10) end},
    }
    local wrong = {}
    for _, change in ipairs(changes) do
        local scene, world, ground = t.physicsScene({x = 0, y = -2000}, -1)
        local nested = ly.Scene:createWithPhysics()
        scene:addChild(nested)
        crate(scene, 300, 110)
        local kept = ly.Node:create()
        kept:retain()
        local body = ly.PhysicsBody:createBox({width = 20, height = 20})
        kept:setPhysicsBody(body)
        kept:setPosition(500, 300)
        world:addJoint(ly.PhysicsJointPin:construct(ground:getPhysicsBody(), body, {x = 501, y = 301}))
        t.messages()
        local heard = 0
        local listener = ly.EventListenerPhysicsContact:create()
        listener:registerScriptHandler(function()
            heard = heard + 1
            if heard == 1 then
                nested:addChild(kept)
                change[2](body)
            end
            return true
        end, 54)
        scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
        t.frames(3)
        local _, falling = crate(scene, 600, 400)
        t.frames(4)
        local told = t.messages()
        if heard == 0 then
            wrong[#wrong + 1] = change[1] .. ": no contact heard"
        elseif #told > 0 then
            wrong[#wrong + 1] = change[1] .. ": told " .. told[1].message
        elseif body:getWorld() ~= nested:getPhysicsWorld() then
            wrong[#wrong + 1] = change[1] .. ": the body is not in the nested scene's world"
        elseif not (falling:getPositionY() < 399.5) then
            wrong[#wrong + 1] = change[1] .. ": the world stopped stepping"
        end
        kept:release()
    end
    t.eq(table.concat(wrong, "; "), "", "roads gone wrong")
end)
