-- Who holds a shape, a joint and a shape's size: a shape moved between bodies, a joint whose
-- bodies are in two worlds, a node scaled to 0 and back, and the values the engine derives
-- from a script's values, which it never refuses as if the script had called a setter.
local t = ...

local finite, toldWith = t.finite, t.toldWith


local function nodeWith(body, x, y)
    local node = ly.Node:create()
    node:setPosition(x, y)
    node:setPhysicsBody(body)
    return node
end

t.case("a shape moved to another body stays alive through the move", function()
    local shapes = {
        {"circle", function() return ly.PhysicsBody:createCircle(10) end},
        {"box", function() return ly.PhysicsBody:createBox({width = 20, height = 10}) end},
        {"polygon", function()
            return ly.PhysicsBody:createPolygon({{x = 0, y = 0}, {x = 20, y = 0}, {x = 0, y = 20}})
        end},
        {"edge segment", function() return ly.PhysicsBody:createEdgeSegment({x = 0, y = 0}, {x = 50, y = 0}) end},
    }
    -- Where the two bodies are when the shape moves: put(a, b) places them, done(a, b) after.
    local places = {
        -- Kept by the script alone, as a game keeps bodies to hand out.
        {"on no node", function()
            return function(a, b) a:retain(); b:retain() end, function(a, b) a:release(); b:release() end
        end},
        {"on nodes of a running physics scene", function()
            local scene = t.physicsScene()
            return function(a, b)
                scene:addChild(nodeWith(a, 300, 300))
                scene:addChild(nodeWith(b, 500, 300))
            end, function() end
        end},
    }
    for _, place in ipairs(places) do
        for _, kind in ipairs(shapes) do
            local what = kind[1] .. ", bodies " .. place[1]
            local put, done = place[2]()
            local a = kind[2]()
            local b = ly.PhysicsBody:create()
            put(a, b)
            local area = a:getFirstShape():getArea()
            -- The bodies alone hold the shape once the frame's pool is drained.
            t.frames(1)
            local shape = b:addShape(a:getFirstShape())
            t.ok(shape ~= nil, what .. ": the moved shape answered")
            collectgarbage()
            t.frames(2)
            t.eq(shape:getBody(), b, what .. ": on its new body")
            t.eq(#a:getShapes(), 0, what .. ": gone from the old body")
            t.eq(#b:getShapes(), 1, what .. ": listed by the new body")
            t.eq(shape:getArea(), area, what .. ": the same shape")
            -- And back again.
            a:addShape(b:getFirstShape())
            collectgarbage()
            t.frames(1)
            t.eq(a:getFirstShape(), shape, what .. ": moved back")
            t.eq(#b:getShapes(), 0, what .. ": gone from the second body")
            done(a, b)
        end
    end
end)

-- A running physics scene with a crate that tells of its contacts, and another physics scene
-- nested in it or not running (kept by the script until done() is called).
local function twoWorlds(nested)
    local scene, world = t.physicsScene({x = 0, y = -200}, -1)
    local other = ly.Scene:createWithPhysics()
    other:retain()
    if nested then scene:addChild(other) end
    local a = ly.PhysicsBody:createBox({width = 20, height = 20})
    a:setContactTestBitmask(-1)
    local aNode = nodeWith(a, 300, 130)
    scene:addChild(aNode)
    local b = ly.PhysicsBody:createBox({width = 20, height = 20})
    local bNode = nodeWith(b, 320, 300)
    bNode:retain()
    return {scene = scene, world = world, other = other, a = a, aNode = aNode, b = b, bNode = bNode,
            done = function() bNode:release(); other:release() end}
end

-- Runs f once from the first contact that begins in the scene.
local function fromContact(scene, f)
    local ran = false
    local listener = ly.EventListenerPhysicsContact:create()
    listener:registerScriptHandler(function()
        if not ran then ran = true; f() end
        return true
    end, 53)
    scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
    t.frames(40)
    t.ok(ran, "the crate landed")
end

t.case("a joint whose bodies are in two worlds is refused, whichever world is asked", function()
    for _, nested in ipairs({true, false}) do
        for _, fromHandler in ipairs({false, true}) do
            local what = (nested and "a nested scene" or "a scene not running") ..
                (fromHandler and ", added from a contact handler" or "")
            local w = twoWorlds(nested)
            w.other:addChild(w.bNode)
            t.frames(1)
            local joint = ly.PhysicsJointPin:construct(w.a, w.b, {x = 310, y = 300})
            t.messages()
            local inWorld
            local function addAndLeave()
                w.world:addJoint(joint)
                inWorld = joint:getWorld()
                w.bNode:removeFromParent()
            end
            if fromHandler then fromContact(w.scene, addAndLeave) else addAndLeave() end
            t.frames(3)
            t.eq(inWorld, nil, what .. ": in no world")
            local told = toldWith("PhysicsWorld::addJoint")
            t.eq(#told, 1, what .. ": told once")
            t.ok(told[1] and told[1].where:find("physics_owners.lua", 1, true), what .. ": at the script's line")
            t.eq(#w.a:getJoints(), 0, what .. ": the joint went with the body that left its world")
            -- The other way round: the other world asked for a joint to the running one's body.
            w.other:addChild(w.bNode)
            local back = ly.PhysicsJointPin:construct(w.a, w.b, {x = 310, y = 300})
            w.other:getPhysicsWorld():addJoint(back)
            t.eq(#toldWith("PhysicsWorld::addJoint"), 1, what .. ": refused by the other world too")
            w.aNode:removeFromParent()
            t.frames(3)
            t.eq(#w.b:getJoints(), 0, what .. ": and gone with the running world's body")
            w.done()
        end
    end
end)

t.case("a joint whose body enters another world leaves the world that held it", function()
    -- The body on no node when the joint is added, then put into another physics scene and
    -- taken out again; from a contact handler of the joint's world too, where that world is
    -- locked and the joint waits to leave its space.
    for _, nested in ipairs({true, false}) do
        for _, fromHandler in ipairs({false, true}) do
            local what = (nested and "a nested scene" or "a scene not running") ..
                (fromHandler and ", from a contact handler" or "")
            local w = twoWorlds(nested)
            local joint = ly.PhysicsJointLimit:construct(w.a, w.b, {x = 0, y = 0}, {x = 0, y = 0}, 0, 1000)
            w.world:addJoint(joint)
            t.eq(joint:getWorld(), w.world, what .. ": added while its other body is in no world")
            t.logged()
            local heldBy, kept
            local function enterAndLeave()
                w.other:addChild(w.bNode)
                heldBy, kept = joint:getWorld(), #w.a:getJoints()
                w.bNode:removeFromParent()
            end
            if fromHandler then fromContact(w.scene, enterAndLeave) else enterAndLeave() end
            t.frames(3)
            t.eq(heldBy, nil, what .. ": out of the world that held it")
            t.eq(kept, 1, what .. ": still on its bodies")
            t.ok(t.loggedCount("in two worlds") >= 1, what .. ": said")
            t.eq(#w.a:getJoints(), 0, what .. ": destroyed with the body that left")
            w.aNode:removeFromParent()
            t.frames(2)
            w.done()
        end
    end
    -- The body ended inside the handler while its joint still waits to leave the locked space.
    local w = twoWorlds(true)
    w.world:addJoint(ly.PhysicsJointLimit:construct(w.a, w.b, {x = 0, y = 0}, {x = 0, y = 0}, 0, 1000))
    fromContact(w.scene, function()
        w.other:addChild(w.bNode)
        w.done()
        w.bNode:removeFromParent()
    end)
    t.frames(3)
    t.eq(#w.a:getJoints(), 0, "the joint ended with its body")
end)

t.case("a node scaled to 0 and back keeps its body's shapes and their answers", function()
    local kinds = {
        {"circle", function() return ly.PhysicsBody:createCircle(10) end, function(s)
            return s:getRadius(), s:getArea()
        end},
        {"box", function() return ly.PhysicsBody:createBox({width = 20, height = 20}) end, function(s)
            local p = s:getPoint(0)
            return math.abs(p.x) + math.abs(p.y), s:getArea()
        end},
        {"polygon", function()
            return ly.PhysicsBody:createPolygon({{x = -10, y = -10}, {x = 10, y = -10}, {x = 0, y = 10}})
        end, function(s)
            local p = s:getPoint(0)
            return math.abs(p.x) + math.abs(p.y), s:getArea()
        end},
    }
    -- The node's scale when the body is attached, and the scales it goes through after.
    local roads = {
        {"attached at 1, to 0 and back", 1, {0, 0.5, 1}},
        {"attached at 0, grown to 1", 0, {0.25, 1}},
        {"attached at 2, to 0 and back to 2", 2, {0, 2}},
    }
    for _, kind in ipairs(kinds) do
        for _, road in ipairs(roads) do
            local what = kind[1] .. ", " .. road[1]
            local scene = t.physicsScene({x = 0, y = -200})
            local body = kind[2]()
            local shape = body:getFirstShape()
            local size, area = kind[3](shape)
            local node = ly.Node:create()
            node:setPosition(300, 300)
            node:setScale(road[2])
            t.messages()
            node:setPhysicsBody(body)
            scene:addChild(node)
            t.eq(#t.messages(), 0, what .. ": nothing refused")
            t.frames(2)
            -- A body attached to a node of scale 0 keeps the size it was made with at scale 1.
            local base = road[2] == 0 and 1 or road[2]
            for _, scale in ipairs(road[3]) do
                node:setScale(scale)
                t.frames(2)
                local nowSize, nowArea = kind[3](shape)
                local factor = scale / base
                t.near(nowSize, size * factor, what .. ": size at scale " .. scale, 1e-3)
                t.near(nowArea, area * factor * factor, what .. ": area at scale " .. scale, 1e-2)
            end
            t.eq(#t.messages(), 0, what .. ": nothing refused while scaling")
        end
    end
    -- The pop-in effect on a ball that then lands on the ground.
    local scene = t.physicsScene({x = 0, y = -200})
    local node = nodeWith(ly.PhysicsBody:createCircle(10), 300, 200)
    scene:addChild(node)
    t.frames(2)
    node:setScale(0)
    t.frames(1)
    node:runAction(ly.ScaleTo:create(0.2, 1))
    t.frames(120)
    t.eq(#t.messages(), 0, "pop-in: nothing refused")
    t.near(node:getPhysicsBody():getFirstShape():getRadius(), 10, "pop-in: the ball has its radius back", 1e-3)
    t.ok(node:getPositionY() > 105, "pop-in: the ball rests on the ground: " .. node:getPositionY())
    -- While its size is 0 a shape takes no part in collisions.
    local flat = nodeWith(ly.PhysicsBody:createBox({width = 20, height = 20}), 500, 200)
    scene:addChild(flat)
    t.frames(1)
    flat:setScale(0)
    t.frames(90)
    t.ok(flat:getPositionY() < 90, "a box of size 0 falls through the ground: " .. flat:getPositionY())
end)

t.case("what the engine cannot make of a script's values is refused once at that call", function()
    local far = {{x = 0, y = 0}, {x = 1e30, y = 0}, {x = 0, y = 1e30}}
    local cases = {
        {"createPolygon, density 0", function() return ly.PhysicsBody:createPolygon(far, {density = 0}) end,
         "PhysicsBody::createPolygon"},
        {"createPolygon, default density", function() return ly.PhysicsBody:createPolygon(far) end,
         "PhysicsBody::createPolygon"},
        {"PhysicsShapePolygon:create", function() return ly.PhysicsShapePolygon:create(far, {density = 1}) end,
         "PhysicsShapePolygon::create"},
        {"createBox", function() return ly.PhysicsBody:createBox({width = 3e38, height = 3e38}) end,
         "PhysicsBody::createBox"},
        {"createCircle", function() return ly.PhysicsBody:createCircle(1e20) end, "PhysicsBody::createCircle"},
    }
    for _, case in ipairs(cases) do
        t.messages()
        local made = case[2]()
        local told = t.messages()
        t.eq(made, nil, case[1] .. ": nothing made")
        t.eq(#told, 1, case[1] .. ": told once")
        t.ok(told[1] and told[1].message:find(case[3], 1, true),
             case[1] .. ": names the call: " .. (told[1] and told[1].message or "nothing"))
        t.ok(told[1] and told[1].where:find("physics_owners.lua", 1, true), case[1] .. ": at the script's line")
    end
    -- A density whose mass overflows is the setter's to refuse.
    local shape = ly.PhysicsBody:createBox({width = 1e10, height = 1e10}):getFirstShape()
    local mass = shape:getMass()
    t.ok(finite(mass), "a large box weighs a finite mass")
    t.messages()
    shape:setDensity(1e30)
    t.eq(#toldWith("PhysicsShape::setDensity"), 1, "a density whose mass overflows is refused")
    t.eq(shape:getMass(), mass, "the mass is kept")
    -- The force that cancels gravity on a body that ignores it: one out of range is refused at
    -- the call that would make it, and never told as a call of applyForce.
    local scene, world = t.physicsScene({x = 0, y = -100})
    local heavy = ly.PhysicsBody:createCircle(10)
    heavy:setMass(1e37)
    local heavyNode = nodeWith(heavy, 300, 300)
    scene:addChild(heavyNode)
    local light = ly.PhysicsBody:createCircle(10)
    light:setMass(10)
    scene:addChild(nodeWith(light, 500, 300))
    t.frames(1)
    t.messages()
    heavy:setGravityEnable(false)
    light:setGravityEnable(false)
    world:setGravity({x = 0, y = -1e38})
    local told = t.messages()
    t.eq(#told, 2, "two calls refused")
    t.ok(told[1] and told[1].message:find("PhysicsBody::setGravityEnable", 1, true), "setGravityEnable named")
    t.ok(told[2] and told[2].message:find("PhysicsWorld::setGravity", 1, true), "setGravity named")
    t.ok(heavy:isGravityEnabled() and not light:isGravityEnabled(), "the heavy body keeps its gravity")
    t.eq(world:getGravity().y, -100, "the old gravity is kept")
    t.frames(3)
    t.ok(finite(heavyNode:getPositionY()) and finite(light:getVelocity().y), "the world steps on")
    t.eq(#t.messages(), 0, "nothing told while stepping")
    -- The setters still refuse what a script passes them.
    local body = ly.PhysicsBody:createCircle(5)
    t.messages()
    body:addMass(0 / 0)
    body:getFirstShape():setMass(-1)
    local told = t.messages()
    t.eq(#told, 2, "both told")
    t.ok(told[1] and told[1].message:find("PhysicsBody::addMass", 1, true), "addMass(NaN) refused")
    t.ok(told[2] and told[2].message:find("PhysicsShape::setMass", 1, true), "setMass(-1) refused")
end)

t.case("a node setter a body cannot follow is refused as the node's call, node and body kept", function()
    local nan, inf = 0 / 0, math.huge
    -- A body on `node` at (300, 300) in a running physics scene, `holder` its parent (at
    -- (10, 10) in the scene); each call names the setter the script made.
    local cases = {
        {"setPosition(NaN, 300)", function(c) c.node:setPosition(nan, 300) end, "Node::setPosition"},
        {"setPositionX(inf)", function(c) c.node:setPositionX(inf) end, "Node::setPosition"},
        {"setPosition3D(NaN, 300, 5)", function(c) c.node:setPosition3D({x = nan, y = 300, z = 5}) end,
         "Node::setPosition"},
        {"setRotation(NaN)", function(c) c.node:setRotation(nan) end, "Node::setRotation"},
        {"setScale(NaN)", function(c) c.node:setScale(nan) end, "Node::setScale"},
        {"setScaleX(-inf)", function(c) c.node:setScaleX(-inf) end, "Node::setScaleX"},
        {"the parent's setPosition(0, NaN)", function(c) c.holder:setPosition(0, nan) end, "Node::setPosition"},
        {"the parent's setRotation(inf)", function(c) c.holder:setRotation(inf) end, "Node::setRotation"},
        {"the parent's setScale(inf)", function(c) c.holder:setScale(inf) end, "Node::setScale"},
        -- Finite, but out of range with the body's offset.
        {"setPosition past the offset", function(c) c.node:setPosition(3e38, 300) end, "Node::setPosition",
         function(c) c.body:setPositionOffset({x = 3e38, y = 0}) end},
    }
    for _, case in ipairs(cases) do
        local scene = t.physicsScene()
        local holder = ly.Node:create()
        holder:setPosition(10, 10)
        scene:addChild(holder)
        local body = ly.PhysicsBody:createCircle(10)
        local node = nodeWith(body, 290, 290)
        holder:addChild(node)
        t.frames(1)
        local c = {scene = scene, holder = holder, node = node, body = body}
        if case[4] then case[4](c) end
        local function state()
            local b = body:getPosition()
            return {node:getPositionX(), node:getPositionY(), node:getPositionZ(), node:getRotation(), node:getScaleX(), node:getScaleY(), b.x, b.y, body:getRotation(),
                    holder:getPositionX(), holder:getPositionY(), holder:getRotation(), holder:getScaleX()}
        end
        t.messages()
        local before = state()
        case[2](c)
        local told = t.messages()
        t.eq(#told, 1, case[1] .. ": told once")
        t.ok(told[1] and told[1].message:find(case[3] .. ":", 1, true) and not told[1].message:find("Physics", 1, true),
             case[1] .. ": names the script's call: " .. (told[1] and told[1].message or "nothing"))
        t.ok(told[1] and told[1].where:find("physics_owners.lua", 1, true), case[1] .. ": at the script's line")
        t.eq(t.json(state()), t.json(before), case[1] .. ": node, parent and body as they were")
        t.frames(2)
        t.ok(finite(body:getPosition().x) and finite(node:getPositionY()), case[1] .. ": the world steps on")
    end
    -- A node at no finite place has none to give a body attached to it.
    local scene = t.physicsScene()
    local loose = ly.Node:create()
    loose:setPosition(nan, 300)
    scene:addChild(loose)
    t.messages()
    loose:setPhysicsBody(ly.PhysicsBody:createCircle(3))
    local told = t.messages()
    t.eq(#told, 1, "setPhysicsBody on a node at no finite place: told once")
    t.ok(told[1] and told[1].message:find("Node::setPhysicsBody:", 1, true),
         "setPhysicsBody: names the script's call: " .. (told[1] and told[1].message or "nothing"))
    t.eq(loose:getPhysicsBody(), nil, "setPhysicsBody: no body attached")
end)

t.case("a setter refused for a value it would derive changes nothing", function()
    local scene = t.physicsScene()
    local body = ly.PhysicsBody:createCircle(10)
    local node = nodeWith(body, 1e10, 300)
    node:setRotation(2e38)
    scene:addChild(node)
    t.frames(1)
    t.messages()
    body:setPositionOffset({x = 2e38, y = 0})
    body:setRotationOffset(2e38)
    local told = t.messages()
    t.eq(#told, 2, "both told")
    t.ok(told[1] and told[1].message:find("PhysicsBody::setPositionOffset", 1, true),
         "the position offset named: " .. (told[1] and told[1].message or "nothing"))
    t.ok(told[2] and told[2].message:find("PhysicsBody::setRotationOffset", 1, true),
         "the rotation offset named: " .. (told[2] and told[2].message or "nothing"))
    t.eq(body:getPositionOffset().x, 0, "the position offset is kept")
    t.eq(body:getRotationOffset(), 0, "the rotation offset is kept")
    t.eq(body:getPosition().x, node:getPositionX(), "the body stays where its node is")
    -- A material is taken whole or not at all.
    local shape = body:getFirstShape()
    local materials = {
        {"a restitution below 0", {density = 2, restitution = -1, friction = 0.2}},
        {"a friction that is NaN", {density = 2, restitution = 0.2, friction = 0 / 0}},
        {"a density whose mass overflows", {density = 1e38, restitution = 0.2, friction = 0.2}},
    }
    for _, m in ipairs(materials) do
        local before = t.json(shape:getMaterial())
        t.messages()
        shape:setMaterial(m[2])
        local told = t.messages()
        t.eq(#told, 1, "setMaterial with " .. m[1] .. ": told once")
        t.ok(told[1] and told[1].message:find("PhysicsShape::setMaterial", 1, true),
             "setMaterial with " .. m[1] .. ": named: " .. (told[1] and told[1].message or "nothing"))
        t.eq(t.json(shape:getMaterial()), before, "setMaterial with " .. m[1] .. ": the old material is kept")
    end
    shape:setMaterial({density = 2, restitution = 0.25, friction = 0.75})
    t.eq(t.json(shape:getMaterial()), t.json({density = 2, restitution = 0.25, friction = 0.75}), "a sound one is taken")
end)

t.case("shapes whose masses or moments add up past a number are refused at the call", function()
    local function heavy(mass, moment)
        local shape = ly.PhysicsShapeCircle:create(10, {density = 1})
        if mass then shape:setMass(mass) end
        if moment then shape:setMoment(moment) end
        return shape
    end
    -- Each case: a body holding a first shape, then the call that would take its mass or
    -- moment past the largest float; what is asked of the body after.
    local cases = {
        {"addShape, masses", function(b) return b:addShape(heavy(2e38)) end, "PhysicsBody::addShape",
         function(b) return #b:getShapes() == 1 end, 2e38},
        {"addShape, moments", function(b) return b:addShape(heavy(nil, 2e38)) end, "PhysicsBody::addShape",
         function(b) return #b:getShapes() == 1 end, nil, 2e38},
        {"addMass", function(b) b:addMass(2e38) end, "PhysicsBody::addMass", function() return true end, 2e38},
        {"addMoment", function(b) b:addMoment(2e38) end, "PhysicsBody::addMoment", function() return true end,
         nil, 2e38},
        {"a shape's setMass", function(b)
            local light = b:addShape(heavy())
            t.messages()
            light:setMass(2e38)
            return light
        end, "PhysicsShape::setMass", function(b, light) return light:getMass() < 1e38 end, 2e38},
        {"a shape's setMoment", function(b)
            local light = b:addShape(heavy())
            t.messages()
            light:setMoment(2e38)
            return light
        end, "PhysicsShape::setMoment", function(b, light) return light:getMoment() < 1e38 end, nil, 2e38},
        {"a shape's setDensity", function(b)
            local light = b:addShape(heavy())
            t.messages()
            light:setDensity(1e36)
            return light
        end, "PhysicsShape::setDensity", function(b, light) return light:getDensity() == 1 end, 2e38},
    }
    for _, case in ipairs(cases) do
        local scene = t.physicsScene({x = 0, y = -100})
        local body = ly.PhysicsBody:create()
        body:addShape(heavy(case[5], case[6]))
        scene:addChild(nodeWith(body, 300, 300))
        t.frames(1)
        local mass, moment = body:getMass(), body:getMoment()
        t.messages()
        local answer = case[2](body)
        local told = t.messages()
        t.eq(#told, 1, case[1] .. ": told once")
        t.ok(told[1] and told[1].message:find(case[3], 1, true),
             case[1] .. ": names the call: " .. (told[1] and told[1].message or "nothing"))
        t.ok(told[1] and told[1].where:find("physics_owners.lua", 1, true), case[1] .. ": at the script's line")
        if case[3] == "PhysicsBody::addShape" then t.eq(answer, nil, case[1] .. ": answers nil") end
        t.ok(case[4](body, answer), case[1] .. ": the refused part is not taken")
        if case[5] then t.eq(body:getMass(), mass, case[1] .. ": the body's mass is kept") end
        if case[6] then t.eq(body:getMoment(), moment, case[1] .. ": the body's moment is kept") end
        t.ok(finite(body:getMass()) and finite(body:getMoment()), case[1] .. ": mass and moment are numbers")
        t.frames(2)
        t.ok(finite(body:getPosition().y), case[1] .. ": the world steps on")
    end
end)

t.case("a factory given a material out of range makes nothing and says so once", function()
    local nan = 0 / 0
    local makers = {
        {"PhysicsBody::createCircle", function(m) return ly.PhysicsBody:createCircle(10, m) end},
        {"PhysicsBody::createBox", function(m) return ly.PhysicsBody:createBox({width = 10, height = 10}, m) end},
        {"PhysicsBody::createPolygon", function(m)
            return ly.PhysicsBody:createPolygon({{x = 0, y = 0}, {x = 10, y = 0}, {x = 0, y = 10}}, m)
        end},
        {"PhysicsBody::createEdgeSegment", function(m)
            return ly.PhysicsBody:createEdgeSegment({x = 0, y = 0}, {x = 10, y = 0}, m)
        end},
        {"PhysicsBody::createEdgeBox", function(m) return ly.PhysicsBody:createEdgeBox({width = 10, height = 10}, m) end},
        {"PhysicsShapeBox::create", function(m) return ly.PhysicsShapeBox:create({width = 10, height = 10}, m) end},
        {"PhysicsShapeEdgeChain::create", function(m)
            return ly.PhysicsShapeEdgeChain:create({{x = 0, y = 0}, {x = 10, y = 0}}, m)
        end},
    }
    local materials = {
        {"density -1", {density = -1, restitution = 0.5, friction = 0.5}, "density"},
        {"density NaN", {density = nan, restitution = 0.5, friction = 0.5}, "density"},
        {"restitution -1", {density = 1, restitution = -1, friction = 0.5}, "restitution"},
        {"friction inf", {density = 1, restitution = 0.5, friction = math.huge}, "friction"},
    }
    for _, maker in ipairs(makers) do
        for _, material in ipairs(materials) do
            local what = maker[1] .. ", " .. material[1]
            t.messages()
            local made = maker[2](material[2])
            local told = t.messages()
            t.eq(made, nil, what .. ": nothing made")
            t.eq(#told, 1, what .. ": told once")
            t.ok(told[1] and told[1].message:find(maker[1] .. ": refused a " .. material[3], 1, true),
                 what .. ": names the factory and the value: " .. (told[1] and told[1].message or "nothing"))
            t.ok(told[1] and told[1].where:find("physics_owners.lua", 1, true), what .. ": at the script's line")
        end
    end
    t.ok(ly.PhysicsBody:createBox({width = 10, height = 10}, {density = 0, restitution = 0, friction = 0}) ~= nil,
         "a material of zeros makes a box")
    t.eq(#t.messages(), 0, "and is not refused")
end)

t.case("an add that puts a body at no finite place is refused as the script's add, nothing changed", function()
    -- `parent` in a running physics scene (made by make(scene)), the body's node at (x, 0)
    -- (1e10 unless given), or one level down in a carrier node when deep is set; add(c) adds
    -- c.node as the script would, naming that call; c.added is the node the add must leave
    -- without a parent.
    local function scaledOf(class, scale) return function(scene)
        local parent = class:create()
        parent:setScale(scale)
        scene:addChild(parent)
        return parent
    end end
    local function scaled(scale) return scaledOf(ly.Node, scale) end
    local function placed(x) return function(scene)
        local parent = ly.Node:create()
        parent:setPosition(x, 0)
        scene:addChild(parent)
        return parent
    end end
    local protected = scaledOf(ly.ProtectedNode, 1e30)
    local parallax = scaledOf(ly.ParallaxNode, 1e30)
    local function addNode(c) c.parent:addChild(c.node) end
    local cases = {
        {what = "addChild(node) under a parent scaled 1e30", make = scaled(1e30), add = addNode, call = "Node::addChild"},
        {what = "addChild(node, z)", make = scaled(1e30), add = function(c) c.parent:addChild(c.node, 2) end,
         call = "Node::addChild"},
        {what = "addChild(node, z, tag)", make = scaled(1e30), add = function(c) c.parent:addChild(c.node, 2, 7) end,
         call = "Node::addChild"},
        {what = "addChild(node, z, name)", make = scaled(-1e30),
         add = function(c) c.parent:addChild(c.node, 2, "n") end, call = "Node::addChild"},
        {what = "addChild under a parent placed at 3.4e38", make = placed(3.4e38), x = 0, add = addNode,
         call = "Node::addChild"},
        -- Finite, but past the farthest a body goes from the origin.
        {what = "addChild under a parent placed at 2e10", make = placed(2e10), x = 0, add = addNode,
         call = "Node::addChild"},
        {what = "addChild of a node whose child carries the body", make = scaled(1e30), deep = true, add = addNode,
         call = "Node::addChild"},
        {what = "the scene's addChild of a parent scaled off-scene", make = function()
            local parent = ly.Node:create()
            parent:setScale(1e30)
            return parent
        end, add = function(c) c.scene:addChild(c.parent) end, call = "Node::addChild", offScene = true},
        {what = "addProtectedChild(node)", make = protected, add = function(c) c.parent:addProtectedChild(c.node) end,
         call = "ProtectedNode::addProtectedChild"},
        {what = "addProtectedChild(node, z)", make = protected,
         add = function(c) c.parent:addProtectedChild(c.node, 1) end, call = "ProtectedNode::addProtectedChild"},
        {what = "addProtectedChild(node, z, tag)", make = protected,
         add = function(c) c.parent:addProtectedChild(c.node, 1, 3) end, call = "ProtectedNode::addProtectedChild"},
        {what = "ParallaxNode's addChild", make = parallax,
         add = function(c) c.parent:addChild(c.node, 1, {x = 1, y = 1}, {x = 1e10, y = 0}) end,
         call = "ParallaxNode::addChild"},
    }
    for _, case in ipairs(cases) do
        local what = case.what
        local scene = t.physicsScene()
        local parent = case.make(scene)
        local body = ly.PhysicsBody:createCircle(10)
        local node = nodeWith(body, case.x or 1e10, 0)
        node:setRotation(5)
        if case.deep then
            local carrier = ly.Node:create()
            carrier:addChild(node)
            node = carrier
        end
        -- Held by the script while they are on no node, as a game holds what it adds later.
        node:retain()
        parent:retain()
        local c = {scene = scene, parent = parent, node = node, added = node}
        if case.offScene then
            parent:addChild(node)
            c.added = parent
        end
        t.frames(1)
        local function state()
            local b = body:getPosition()
            return {node:getPositionX(), node:getPositionY(), node:getRotation(), b.x, b.y, body:getRotation(),
                    parent:getChildrenCount(), scene:getChildrenCount(), body:getWorld() == nil}
        end
        t.messages()
        local before = state()
        case.add(c)
        local told = t.messages()
        t.eq(#told, 1, what .. ": told once")
        t.ok(told[1] and told[1].message:find(case.call .. ":", 1, true) and not told[1].message:find("Physics", 1, true),
             what .. ": names the script's call: " .. (told[1] and told[1].message or "nothing"))
        t.ok(told[1] and told[1].where:find("physics_owners.lua", 1, true), what .. ": at the script's line")
        t.eq(c.added:getParent(), nil, what .. ": not added")
        t.eq(t.json(state()), t.json(before), what .. ": node, parent and body as they were")
        t.frames(2)
        t.eq(#t.messages(), 0, what .. ": nothing told while stepping")
        node:release()
        parent:release()
    end
    -- The same add where the body has a finite place is taken.
    local scene = t.physicsScene()
    local parent = ly.Node:create()
    parent:setScale(1e10)
    scene:addChild(parent)
    local node = nodeWith(ly.PhysicsBody:createCircle(10), 1, 0)
    t.messages()
    parent:addChild(node)
    t.eq(#t.messages(), 0, "a finite place: nothing refused")
    t.eq(node:getParent(), parent, "a finite place: added")
    t.ok(node:getPhysicsBody():getWorld() ~= nil, "a finite place: the body is in the world")
    -- A protected child's body goes where its node is, as a plain child's does.
    local holder = ly.ProtectedNode:create()
    holder:setPosition(100, 50)
    holder:setScale(2)
    scene:addChild(holder)
    local guarded = nodeWith(ly.PhysicsBody:createCircle(10), 10, 20)
    holder:addProtectedChild(guarded)
    local at = guarded:getPhysicsBody():getPosition()
    t.eq(#t.messages(), 0, "a protected child at a finite place: nothing refused")
    t.eq(guarded:getParent(), holder, "a protected child at a finite place: added")
    t.near(at.x, 120, "a protected child's body: x where its node is", 1e-3)
    t.near(at.y, 90, "a protected child's body: y where its node is", 1e-3)
end)

t.case("a body given from a separate handler heard during a node's body swap is given after the swap", function()
    -- The crate rests on the ground; swapping its body takes the old one out of the world,
    -- whose separate handler asks for another change of the same node or bodies. Each road
    -- answers, from the crate's node, its old and new bodies, a third body and another node,
    -- the body each node holds once the swap has returned.
    local roads = {
        {"the node given a third body", function(crate, old, new, third) crate:setPhysicsBody(third) end,
            function(_, _, _, third) return third, nil end},
        {"the old body given to another node", function(_, old, _, _, other) other:setPhysicsBody(old) end,
            function(_, old, new) return new, old end},
        {"the new body given to another node", function(_, _, new, _, other) other:setPhysicsBody(new) end,
            function(_, _, new) return nil, new end},
        {"the node's body taken away", function(crate) crate:setPhysicsBody(nil) end,
            function() return nil, nil end},
        {"the node given its old body back", function(crate, old) crate:setPhysicsBody(old) end,
            function(_, old) return old, nil end},
    }
    local function box()
        local body = ly.PhysicsBody:createBox({width = 20, height = 20})
        body:setContactTestBitmask(-1)
        return body
    end
    for _, road in ipairs(roads) do
        local scene, world = t.physicsScene({x = 0, y = -400}, -1)
        local old, new, third = box(), box(), box()
        -- Kept by the script for the checks; the nodes and the world hold what the road leaves.
        for _, body in ipairs({old, new, third}) do body:retain() end
        local crate = nodeWith(old, 300, 111)
        scene:addChild(crate)
        local other = nodeWith(nil, 600, 300)
        scene:addChild(other)
        -- Separations heard during the swap (the crate may bounce before it).
        local heard
        local listener = ly.EventListenerPhysicsContact:create()
        listener:registerScriptHandler(function() return true end, 53)
        listener:registerScriptHandler(function()
            if heard then
                heard = heard + 1
                if heard == 1 then road[2](crate, old, new, third, other) end
            end
        end, 56)
        scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
        t.frames(3)
        t.messages()
        heard = 0
        crate:setPhysicsBody(new)
        t.ok(heard >= 1, road[1] .. ": the old body's separation was heard")
        local crateHolds, otherHolds = road[3](crate, old, new, third)
        t.eq(crate:getPhysicsBody(), crateHolds, road[1] .. ": the crate's body")
        t.eq(other:getPhysicsBody(), otherHolds, road[1] .. ": the other node's body")
        -- Every body names the node that holds it, and the world holds the nodes' bodies alone.
        for _, body in ipairs({old, new, third}) do
            local node = body:getNode()
            local holder = crate:getPhysicsBody() == body and crate or other:getPhysicsBody() == body and other or nil
            t.eq(node, holder, road[1] .. ": a body names its holder")
            t.eq(body:getWorld(), holder and world or nil, road[1] .. ": in the world while held")
        end
        t.eq(#world:getAllBodies(), 1 + (crateHolds and 1 or 0) + (otherHolds and 1 or 0),
            road[1] .. ": the ground and the held bodies")
        -- The nodes go; the world steps on without them.
        scene:getEventDispatcher():removeEventListener(listener)
        crate:removeFromParent()
        other:removeFromParent()
        crate, other = nil, nil
        t.collect()
        t.frames(2)
        t.eq(#world:getAllBodies(), 1, road[1] .. ": the ground alone")
        for _, body in ipairs({old, new, third}) do
            t.eq(body:getNode(), nil, road[1] .. ": a body of a node gone names none")
            body:release()
        end
        t.eq(#t.messages(), 0, road[1] .. ": nothing refused")
    end
end)

t.case("a shape given from a separate handler heard during its removal is given after the removal", function()
    -- The crate, of two shapes, rests on the ground by its lower one, which the frame takes
    -- off; the separate handler heard meanwhile gives that shape on. Each road answers the
    -- body that holds the shape then.
    local roads = {
        {"to another body", function(shape, crate, other) other:addShape(shape) end,
            function(crate, other) return other end},
        {"back to the crate", function(shape, crate) crate:addShape(shape) end, function(crate) return crate end},
    }
    for _, road in ipairs(roads) do
        local scene = t.physicsScene({x = 0, y = -400}, -1)
        local crate = ly.PhysicsBody:createBox({width = 20, height = 20})
        local material = {density = 0.1, restitution = 0.5, friction = 0.5}
        local lower = ly.PhysicsShapeBox:create({width = 20, height = 20}, material, {x = 0, y = -20})
        crate:addShape(lower)
        crate:setContactTestBitmask(-1)
        local crateNode = nodeWith(crate, 300, 131)
        scene:addChild(crateNode)
        local other = ly.PhysicsBody:create()
        scene:addChild(nodeWith(other, 600, 300))
        local mass = crate:getMass()
        -- Separations heard during the removal (the crate may bounce before it).
        local heard
        local listener = ly.EventListenerPhysicsContact:create()
        listener:registerScriptHandler(function() return true end, 53)
        listener:registerScriptHandler(function()
            if heard then
                heard = heard + 1
                if heard == 1 then road[2](lower, crate, other) end
            end
        end, 56)
        scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
        t.frames(3)
        t.messages()
        heard = 0
        crate:removeShape(lower)
        t.ok(heard >= 1, road[1] .. ": the lower shape's separation was heard")
        local holder = road[3](crate, other)
        t.eq(lower:getBody(), holder, road[1] .. ": the shape's body")
        for _, body in ipairs({crate, other}) do
            local listed = false
            for _, shape in ipairs(body:getShapes()) do listed = listed or shape == lower end
            t.eq(listed, body == holder, road[1] .. ": listed by its body alone")
        end
        t.near(crate:getMass(), holder == crate and mass or mass - lower:getMass(), road[1] .. ": the crate's mass",
            0.001)
        scene:getEventDispatcher():removeEventListener(listener)
        t.frames(2)
        t.eq(#t.messages(), 0, road[1] .. ": nothing refused")
    end
end)
