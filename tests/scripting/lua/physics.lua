-- The physics classes of module "ly": world queries, bodies on nodes, shapes, contact
-- listeners with Lua handlers, joints, and the refusals of bad input.
local t = ...

-- No gravity unless asked; the ground reports every contact.
local function physicsScene(gravity)
    return t.physicsScene(gravity, -1)
end

local function bodyNode(scene, body, x, y)
    local node = ly.Node:create()
    node:setPosition(x, y)
    node:setPhysicsBody(body)
    body:setContactTestBitmask(-1)
    scene:addChild(node)
    return node
end

t.case("the world, its constants and its scene", function()
    t.eq(ly.PhysicsWorld.DEBUGDRAW_NONE, 0, "none")
    t.eq(ly.PhysicsWorld.DEBUGDRAW_SHAPE, 1, "shape")
    t.eq(ly.PhysicsWorld.DEBUGDRAW_JOINT, 2, "joint")
    t.eq(ly.PhysicsWorld.DEBUGDRAW_CONTACT, 4, "contact")
    t.eq(ly.PhysicsWorld.DEBUGDRAW_ALL, 7, "all")
    t.eq(PHYSICS_INFINITY, math.huge, "infinity is a global")
    local scene, world = physicsScene({x = 0, y = -98})
    t.eq(t.type(world), "ly.PhysicsWorld", "world type")
    t.ok(rawequal(world:getScene(), scene), "getScene is the scene")
    t.eq(t.type(world:getScene()), "ly.Scene", "scene type")
    t.eq(world:getGravity().y, -98, "gravity")
    world:setSpeed(2)
    t.eq(world:getSpeed(), 2, "speed")
    world:setDebugDrawMask(ly.PhysicsWorld.DEBUGDRAW_ALL)
    t.eq(world:getDebugDrawMask(), 7, "mask")
    world:setDebugDrawMask(0)
    t.eq(world:getShape({x = 5, y = 600}), nil, "no shape far away")
    t.eq(#world:getShapes({x = 5, y = 600}), 0, "no shapes far away")
    t.none("getScene with an argument", world:getScene(1))
end)

t.case("bodies made on nodes fall and are found by tag", function()
    local scene, world = physicsScene({x = 0, y = -100})
    local box = ly.PhysicsBody:createBox({width = 20, height = 20})
    t.eq(t.type(box), "ly.PhysicsBody", "box type")
    local m = box:getFirstShape():getMaterial()
    t.near(m.density, 0.1, "body default density", 1e-6)
    t.near(m.restitution, 0.5, "restitution", 1e-6)
    box:setTag(5)
    local node = bodyNode(scene, box, 300, 400)
    t.ok(rawequal(box:getNode(), node), "the body's node")
    t.eq(t.type(box:getWorld()), "ly.PhysicsWorld", "in the world")
    t.ok(rawequal(world:getBody(5), box), "found by tag")
    t.eq(#world:getAllBodies(), 2, "ground and box")
    t.frames(10)
    t.ok(node:getPositionY() < 400, "the node fell: " .. node:getPositionY())
    world:removeBody(5)
    t.eq(world:getBody(5), nil, "removed by tag")
    t.eq(box:getWorld(), nil, "out of the world")

    local tri = ly.PhysicsBody:createPolygon({{x = 0, y = 0}, {x = 10, y = 0}, {x = 0, y = 10}})
    t.eq(t.type(tri), "ly.PhysicsBody", "polygon body")
    t.eq(#tri:getShapes(), 1, "one shape")
    local shape = tri:getFirstShape()
    t.eq(t.type(shape), "ly.PhysicsShapePolygon", "polygon shape type")
    t.eq(shape:getPointsCount(), 3, "three points")
    local pts = shape:getPoints()
    t.eq(#pts, 3, "three listed")
    local p0 = shape:getPoint(0)
    t.eq(pts[1].x, p0.x, "getPoint(0) x")
    t.eq(pts[1].y, p0.y, "getPoint(0) y")
    bodyNode(scene, tri, 600, 400)
    t.eq(#world:getAllBodies(), 2, "ground and triangle")

    local plain = ly.PhysicsBody:create(10, 20)
    t.eq(plain:getMass(), 10, "mass")
    t.eq(plain:getMoment(), 20, "moment")
    t.eq(plain:getFirstShape(), nil, "no shape")
    plain:setCategoryBitmask(-1)
    t.eq(plain:getCategoryBitmask(), -1, "all bits read as -1")
    t.eq(#plain:getJoints(), 0, "no joints")
    local chain = ly.PhysicsBody:createEdgeChain({{x = 0, y = 0}, {x = 1, y = 0}, {x = 2, y = 1}, {x = 3, y = 0},
                                                  {x = 4, y = 0}}, {density = 1})
    local cshape = chain:getFirstShape()
    t.eq(t.type(cshape), "ly.PhysicsShapeEdgeChain", "chain type")
    t.eq(cshape:getPointsCount(), 5, "chain count")
    t.eq(#cshape:getPoints(), 5, "chain points")
    t.eq(cshape:getMaterial().friction, 0.5, "missing material fields take the body's default")
end)

t.case("shapes and their point functions", function()
    local circle = ly.PhysicsShapeCircle:create(5)
    t.eq(circle:getType(), 1, "circle type")
    t.eq(circle:getRadius(), 5, "radius")
    local m = circle:getMaterial()
    t.eq(m.density, 0, "shape default density")
    t.eq(m.friction, 0.5, "shape default friction")
    local box = ly.PhysicsShapeBox:create({width = 10, height = 20})
    t.eq(box:getType(), 2, "box type")
    t.eq(#box:getPoints(), 4, "four corners")
    local square = {{x = 0, y = 0}, {x = 2, y = 0}, {x = 2, y = 2}, {x = 0, y = 2}}
    local moved = ly.PhysicsShape:recenterPoints(square)
    local expect = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}
    for i, e in ipairs(expect) do
        t.near(moved[i].x, e[1], "recentered x " .. i, 1e-5)
        t.near(moved[i].y, e[2], "recentered y " .. i, 1e-5)
    end
    local around = ly.PhysicsShape:recenterPoints(square, {x = 5, y = 5})
    t.near(around[1].x, 4, "around center", 1e-5)
    local c = ly.PhysicsShape:getPolyonCenter(square)
    t.near(c.x, 1, "centroid x", 1e-5)
    t.near(c.y, 1, "centroid y", 1e-5)
    t.near(ly.PhysicsShapePolygon:calculateArea(square), 4, "area", 1e-5)
    t.none("calculateMoment with a table as the mass", ly.PhysicsShapePolygon:calculateMoment({}, square))
    local poly = ly.PhysicsShapePolygon:create(square)
    t.eq(t.type(poly), "ly.PhysicsShapePolygon", "polygon")
    local edge = ly.PhysicsShapeEdgePolygon:create(square)
    t.eq(#edge:getPoints(), 4, "edge polygon points")
    t.eq(#ly.PhysicsShapeEdgeBox:create({width = 10, height = 10}):getPoints(), 4, "edge box points")
    -- The point readers of one class refuse a shape of another.
    t.none("a polygon's getPoints on a circle", ly.PhysicsShapePolygon.getPoints(circle))
    t.none("a chain's getPoints on a box", ly.PhysicsShapeEdgeChain.getPoints(box))
    t.none("getPoints with an argument", poly:getPoints(1))
end)

t.case("point lists that are no lists make nothing; empty lists make what zero points make", function()
    t.none("an element that is not a table", ly.PhysicsBody:createPolygon({{x = 0, y = 0}, 5}))
    t.none("not a table", ly.PhysicsBody:createEdgeChain(7))
    t.none("a good list with a bad material", ly.PhysicsBody:createPolygon({{x = 0, y = 0}, {x = 1, y = 0},
                                                                            {x = 0, y = 1}}, 3))
    -- The factories refuse zero points themselves (told at the script's line) and answer nil.
    t.eq(t.count(ly.PhysicsBody:createPolygon({})), 1, "an empty list answers")
    t.eq(ly.PhysicsBody:createPolygon({}), nil, "an empty list")
    t.eq(ly.PhysicsBody:createEdgePolygon({}, {density = 1}, 2), nil, "empty edge polygon")
    t.eq(ly.PhysicsShapePolygon:create({}), nil, "empty shape polygon")
    t.eq(ly.PhysicsShapeEdgeChain:create({}), nil, "empty chain shape")
    t.eq(#ly.PhysicsShape:recenterPoints({}), 0, "empty recenter")
    local center = ly.PhysicsShape:getPolyonCenter({})
    t.eq(center.x + center.y, 0, "empty center")
    t.eq(ly.PhysicsShapePolygon:calculateArea({}), 0, "empty area")
end)

t.case("rayCast and queryPoint answer through the Lua function", function()
    local scene, world = physicsScene()
    for i = 1, 3 do
        local body = ly.PhysicsBody:createCircle(10)
        body:setGravityEnable(false)
        bodyNode(scene, body, 100 * i, 300)
    end
    t.frames(1)
    local function cast(answer)
        local hits = {}
        world:rayCast(function(w, info)
            t.eq(t.type(w), "ly.PhysicsWorld", "world first")
            hits[#hits + 1] = info
            return answer
        end, {x = 0, y = 300}, {x = 400, y = 300})
        return hits
    end
    t.eq(#cast(nil), 1, "nothing returned: one hit")
    t.eq(#cast(true), 3, "true: every hit")
    t.eq(#cast(0.5), 1, "0.5: stops")
    t.eq(#cast(2), 3, "2: goes on")
    local hit = cast(nil)[1]
    t.eq(t.type(hit.shape), "ly.PhysicsShapeCircle", "the shape")
    t.eq(hit.start.x, 0, "start")
    t.eq(hit.ended.x, 400, "ended")
    t.near(hit.contact.x, 400 * hit.fraction, "contact on the segment", 1e-3)
    t.near(hit.contact.x, 90, "first circle's edge", 0.5)
    t.ok(hit.normal.x < 0, "normal faces the ray")
    local called = false
    world:rayCast(function() called = true end, {x = 0, y = 300}, 5)
    t.ok(not called, "a bad end point queries nothing")
    -- A callback that is not a function: the query runs and stops at once.
    world:rayCast(nil, {x = 0, y = 300}, {x = 400, y = 300})

    -- Two overlapping circles at one point.
    local extra = ly.PhysicsBody:createCircle(10)
    extra:setGravityEnable(false)
    bodyNode(scene, extra, 105, 300)
    t.frames(1)
    local seen = {}
    world:queryPoint(function(w, shape) seen[#seen + 1] = t.type(shape); return true end, {x = 103, y = 300})
    t.eq(#seen, 2, "both shapes")
    t.eq(seen[1], "ly.PhysicsShapeCircle", "pushed under its class")
    local once = 0
    world:queryPoint(function() once = once + 1; return false end, {x = 103, y = 300})
    t.eq(once, 1, "false stops")
    local inRect = 0
    world:queryRect(function() inRect = inRect + 1; return true end, {x = 0, y = 250, width = 400, height = 100})
    t.eq(inRect, 4, "four circles in the rectangle")
    t.ok(world:getShape({x = 300, y = 300}) ~= nil, "getShape inside")
end)

t.case("a contact listener with Lua handlers decides the collision", function()
    local function drop(collide)
        local scene, world = physicsScene({x = 0, y = -400})
        local body = ly.PhysicsBody:createBox({width = 20, height = 20})
        local node = bodyNode(scene, body, 300, 130)
        local listener = ly.EventListenerPhysicsContact:create()
        local log = {}
        listener:registerScriptHandler(function() log[#log + 1] = "first" end, 53)
        listener:registerScriptHandler(function(contact)
            log[#log + 1] = "begin"
            t.eq(contact:getEventCode(), 1, "begin code")
            t.eq(t.type(contact), "ly.PhysicsContact", "contact type")
            local data = contact:getContactData()
            t.eq(data.POINT_MAX, 4, "POINT_MAX")
            t.ok(#data.points >= 1, "points")
            t.eq(contact:getPreContactData(), nil, "no earlier data in begin")
            if collide then return true end
        end, 53)
        listener:registerScriptHandler(function(contact, solve)
            if log[#log] ~= "pre" then log[#log + 1] = "pre" end
            t.eq(t.type(solve), "ly.PhysicsContactPreSolve", "view type")
            t.ok(contact:getPreContactData() ~= nil, "earlier data in pre-solve")
            _G.keptView = solve
            return true
        end, 54)
        listener:registerScriptHandler(function(contact, solve)
            t.eq(t.type(solve), "ly.PhysicsContactPostSolve", "post view type")
            t.ok(solve:getFriction() >= 0, "friction")
        end, 55)
        listener:registerScriptHandler(function(contact) log[#log + 1] = "separate" end, 57)
        scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
        t.frames(40)
        return log, node
    end
    local log, node = drop(true)
    t.eq(log[1], "begin", "only the second begin handler")
    local heard = table.concat(log, ",")
    t.eq(log[2], "pre", "then pre-solve: " .. heard)
    t.ok(not heard:find("first"), "the first begin handler was replaced: " .. heard)
    t.ok(not heard:find("separate"), "kind 57 registers nothing: " .. heard)
    t.ok(node:getPositionY() > 100, "resting on the ground: " .. node:getPositionY())
    -- A view kept past its call answers nothing.
    t.ok(_G.keptView ~= nil, "a view was kept")
    t.none("a kept view", _G.keptView:getFriction())
    t.none("a kept view's setter", _G.keptView:setFriction(1))
    _G.keptView = nil
    local passLog, passNode = drop(false)
    t.eq(passLog[1], "begin", "begin heard")
    t.ok(passNode:getPositionY() < 90, "passed through: " .. passNode:getPositionY())
end)

t.case("joints are made, listed, added and destroyed", function()
    local scene, world = physicsScene()
    local a = ly.PhysicsBody:createCircle(10)
    local b = ly.PhysicsBody:createCircle(10)
    bodyNode(scene, a, 200, 300)
    bodyNode(scene, b, 260, 300)
    local pin = ly.PhysicsJointPin:construct(a, b, {x = 0, y = 0})
    t.eq(t.type(pin), "ly.PhysicsJointPin", "pin type")
    t.ok(rawequal(a:getJoints()[1], pin), "in a's list")
    t.ok(rawequal(b:getJoints()[1], pin), "in b's list")
    ly.PhysicsJoint:destroy(pin)
    t.eq(#a:getJoints(), 0, "destroy takes it out of a")
    t.eq(#b:getJoints(), 0, "and out of b")
    t.none("a destroyed joint answers nothing", pin:getBodyA())

    local rot = ly.PhysicsJointRotaryLimit:construct(a, b)
    t.eq(rot:getMin(), 0, "rotary min")
    t.eq(rot:getMax(), 0, "rotary max")
    local limit = ly.PhysicsJointLimit:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0}, 10, 50)
    t.eq(limit:getMin(), 10, "limit min")
    t.eq(limit:getMax(), 50, "limit max")
    local motor = ly.PhysicsJointMotor:construct(a, b, 3)
    local listed = a:getJoints()
    t.eq(#listed, 3, "three joints")
    t.eq(t.type(listed[3]), "ly.PhysicsJointMotor", "listed under its own kind")
    t.eq(listed[3]:getRate(), 3, "motor rate through the list")
    world:addJoint(limit)
    t.eq(t.type(limit:getWorld()), "ly.PhysicsWorld", "in the world")
    t.frames(3)
    world:removeJoint(limit, false)
    t.eq(limit:getWorld(), nil, "removed without destroying")
    t.eq(limit:getMax(), 50, "still alive")
    world:addJoint(limit)
    world:removeJoint(limit)
    t.none("removeJoint destroys by default", limit:getMin())
    world:addJoint(motor)
    world:removeAllJoints()
    t.none("removeAllJoints destroys", motor:getRate())
    ly.PhysicsJoint:destroy(rot)
    t.eq(#a:getJoints(), 0, "all gone")

    t.none("construct with a nil body", ly.PhysicsJointPin:construct(nil, b, {x = 0, y = 0}))
    t.messages()
    t.eq(ly.PhysicsJointPin:construct(a, a, {x = 0, y = 0}), nil, "construct with equal bodies makes none")
    t.eq(t.told("the two bodies are equal"), 1, "and says why")
    t.none("a spring needs six arguments", ly.PhysicsJointSpring:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0}))
    ly.PhysicsJoint:destroy(nil)
    t.eq(#a:getJoints(), 0, "refusals made no joint")
end)

t.case("handlers may remove bodies, nodes and their own listener mid-step", function()
    local scene, world = physicsScene({x = 0, y = -400})
    local body = ly.PhysicsBody:createBox({width = 20, height = 20})
    local node = bodyNode(scene, body, 300, 130)
    local other = ly.PhysicsBody:createCircle(8)
    local otherNode = bodyNode(scene, other, 500, 130)
    local listener = ly.EventListenerPhysicsContact:create()
    local begins = 0
    listener:registerScriptHandler(function(contact)
        begins = begins + 1
        local a = contact:getShapeA():getBody()
        local b = contact:getShapeB():getBody()
        for _, hit in ipairs({a, b}) do
            local n = hit:getNode()
            if n and n ~= scene then
                world:removeBody(hit)
                n:removeFromParent()
            end
        end
        scene:getEventDispatcher():removeEventListener(listener)
        t.collect()
        return true
    end, 53)
    scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
    t.frames(40)
    t.ok(begins >= 1, "a begin was heard")
    t.eq(node:getParent(), nil, "the node left")
    t.eq(body:getWorld(), nil, "the body left the world")
    t.frames(5)
end)

t.case("a body taken out of a locked world gives up its shapes", function()
    -- Each way of taking the body out, each way of stripping it, from inside a contact
    -- handler and from inside each query callback (made outside any step).
    local removals = {
        {"removeFromParent", function(body) body:getNode():removeFromParent() end},
        {"removeFromWorld", function(body) body:removeFromWorld() end},
    }
    local strips = {
        {"removeShape", function(body, shape) body:removeShape(shape) end},
        {"removeShape by tag", function(body) body:removeShape(7) end},
        {"removeAllShapes", function(body) body:removeAllShapes() end},
        {"setDynamic, removeAllShapes", function(body) body:setDynamic(false); body:removeAllShapes() end},
    }
    local contexts = {
        {"contact", function(scene, world, act)
            local listener = ly.EventListenerPhysicsContact:create()
            listener:registerScriptHandler(function() act(); return true end, 53)
            scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
            t.frames(40)
        end},
        {"queryPoint", function(scene, world, act)
            world:queryPoint(function() act(); return true end, {x = 300, y = 130})
        end},
        {"queryRect", function(scene, world, act)
            world:queryRect(function() act(); return true end, {x = 280, y = 110, width = 40, height = 40})
        end},
        {"rayCast", function(scene, world, act)
            world:rayCast(function() act(); return true end, {x = 0, y = 130}, {x = 600, y = 130})
        end},
    }
    -- Stripped inside the callback too, or once the query is over but before the next update.
    local cases = {}
    for _, context in ipairs(contexts) do
        for _, removal in ipairs(removals) do
            for _, strip in ipairs(strips) do
                cases[#cases + 1] = {context, removal, strip, true}
                if context[1] ~= "contact" then cases[#cases + 1] = {context, removal, strip, false} end
            end
        end
    end
    for _, case in ipairs(cases) do
        local context, removal, strip, inside = case[1], case[2], case[3], case[4]
        local what = context[1] .. ", " .. removal[1] .. ", " .. strip[1] .. (inside and "" or " after")
        local gravity = context[1] == "contact" and {x = 0, y = -400} or nil
        local scene, world = physicsScene(gravity)
        local body = ly.PhysicsBody:createBox({width = 20, height = 20})
        local shape = body:getFirstShape()
        shape:setTag(7)
        bodyNode(scene, body, 300, 130)
        body:retain()
        shape:retain()
        t.frames(1)
        local acted = 0
        context[2](scene, world, function()
            if acted > 0 then return end
            acted = acted + 1
            removal[2](body)
            if inside then strip[2](body, shape) end
        end)
        t.eq(acted, 1, what .. ": acted")
        if not inside then strip[2](body, shape) end
        t.frames(3)
        t.eq(body:getWorld(), nil, what .. ": out of the world")
        t.eq(#body:getShapes(), 0, what .. ": no shapes left")
        t.eq(shape:getBody(), nil, what .. ": the shape is off its body")
        t.eq(#world:getShapes(body:getPosition()), 0, what .. ": nothing left in the space")
        shape:release()
        body:release()
    end
end)

t.case("a contact kept by a script still names its shapes after their nodes go", function()
    local scene, world = physicsScene({x = 0, y = -400})
    local body = ly.PhysicsBody:createBox({width = 20, height = 20})
    local node = bodyNode(scene, body, 300, 130)
    local kept
    local listener = ly.EventListenerPhysicsContact:create()
    listener:registerScriptHandler(function(contact)
        if not kept then
            kept = contact
            contact:retain()
        end
        return true
    end, 53)
    scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
    t.frames(40)
    t.ok(kept ~= nil, "a contact was kept")
    node:removeFromParent()
    scene:removeAllChildren()
    t.collect()
    t.frames(3)
    local a, b = kept:getShapeA(), kept:getShapeB()
    t.ok(a ~= nil and b ~= nil, "both shapes still named")
    local types = {[t.type(a)] = true, [t.type(b)] = true}
    t.ok(types["ly.PhysicsShapeBox"] and types["ly.PhysicsShapeEdgeSegment"], "the box and the ground edge")
    t.eq(a:getBody(), nil, "the first shape's body is gone")
    t.eq(b:getBody(), nil, "the second shape's body is gone")
    kept:release()
    t.collect()
end)

t.case("a node moved into another physics scene from a contact handler simulates there", function()
    -- Two physics scenes side by side under the running scene, each stepping with it.
    local root = t.runScene()
    local first = ly.Scene:createWithPhysics()
    local second = ly.Scene:createWithPhysics()
    for _, s in ipairs({first, second}) do
        s:getPhysicsWorld():setGravity({x = 0, y = -400})
        root:addChild(s)
    end
    local ground = ly.Node:create()
    ground:setPhysicsBody(ly.PhysicsBody:createEdgeSegment({x = 0, y = 100}, {x = 960, y = 100}))
    ground:getPhysicsBody():setContactTestBitmask(-1)
    first:addChild(ground)
    local control = bodyNode(second, ly.PhysicsBody:createCircle(10), 700, 500)
    local box = ly.PhysicsBody:createBox({width = 20, height = 20})
    local node = bodyNode(first, box, 300, 130)
    local moved = false
    local listener = ly.EventListenerPhysicsContact:create()
    listener:registerScriptHandler(function()
        if not moved then
            moved = true
            node:retain()
            node:removeFromParent()
            node:setPosition(300, 500)
            second:addChild(node)
            node:release()
        end
        return true
    end, 53)
    first:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, first)
    t.frames(40)
    t.ok(moved, "the handler moved the node")
    t.ok(rawequal(box:getWorld(), second:getPhysicsWorld()), "the body says it is in the second world")
    local listed = false
    for _, b in ipairs(second:getPhysicsWorld():getAllBodies()) do listed = listed or rawequal(b, box) end
    t.ok(listed, "the second world lists it")
    local startNode, startControl = node:getPositionY(), control:getPositionY()
    t.frames(20)
    local fell, controlFell = startNode - node:getPositionY(), startControl - control:getPositionY()
    t.ok(controlFell > 5, "the control ball falls: " .. controlFell)
    t.ok(fell > 5, "the moved node falls as well: " .. fell)
    t.ok(#second:getPhysicsWorld():getShapes({x = 300, y = node:getPositionY()}) == 1,
         "its shape is in the second space")
end)

t.case("values the library refuses are refused and the old value kept", function()
    local nan, inf = 0 / 0, math.huge
    local function finite(v) return v == v and v ~= inf and v ~= -inf end
    -- Each case changes one thing of a falling ball's scene and says what must still hold.
    local cases = {
        {"restitution below 0", function(c) c.shape:setRestitution(-1) end,
         function(c) return c.shape:getRestitution() == 0.5 end},
        {"restitution NaN", function(c) c.shape:setRestitution(nan) end,
         function(c) return c.shape:getRestitution() == 0.5 end},
        -- A material the setters would refuse makes no shape (told under the factory's name).
        {"restitution below 0 in a material", function(c)
            c.made = ly.PhysicsBody:createCircle(5, {density = 1, restitution = -1, friction = 0.5})
        end, function(c) return c.made == nil end},
        {"restitution NaN in a material", function(c)
            c.made = ly.PhysicsShapeCircle:create(5, {density = 1, restitution = nan, friction = 0.5})
            c.body:addShape(c.made)
        end, function(c) return c.made == nil and #c.body:getShapes() == 1 end},
        {"friction below 0", function(c) c.shape:setFriction(-1) end,
         function(c) return c.shape:getFriction() == 0.5 end},
        {"friction NaN", function(c) c.shape:setFriction(nan) end,
         function(c) return c.shape:getFriction() == 0.5 end},
        {"max force below 0", function(c) c.joint:setMaxForce(-1) end,
         function(c) return c.joint:getMaxForce() == inf end},
        {"max force NaN", function(c) c.joint:setMaxForce(nan) end,
         function(c) return c.joint:getMaxForce() == inf end},
        {"velocity NaN", function(c) c.body:setVelocity({x = nan, y = 0}) end,
         function(c) return finite(c.body:getVelocity().x) end},
        {"velocity infinite", function(c) c.body:setVelocity({x = 0, y = inf}) end,
         function(c) return finite(c.body:getVelocity().y) end},
        {"angular velocity NaN", function(c) c.body:setAngularVelocity(nan) end,
         function(c) return finite(c.body:getAngularVelocity()) end},
        {"angular velocity infinite", function(c) c.body:setAngularVelocity(-inf) end,
         function(c) return finite(c.body:getAngularVelocity()) end},
        {"node position NaN", function(c) c.node:setPosition(nan, 300) end,
         function(c) return finite(c.body:getPosition().x) and finite(c.node:getPositionX()) end},
        {"node rotation infinite", function(c) c.node:setRotation(inf) end,
         function(c) return finite(c.body:getRotation()) and finite(c.node:getRotation()) end},
        {"impulse infinite", function(c) c.body:applyImpulse({x = inf, y = 0}) end,
         function(c) return finite(c.body:getVelocity().x) end},
        {"impulse at a NaN offset", function(c) c.body:applyImpulse({x = 1, y = 0}, {x = nan, y = 0}) end,
         function(c) return finite(c.body:getAngularVelocity()) end},
        {"force NaN", function(c) c.body:applyForce({x = nan, y = 0}) end,
         function(c) return finite(c.body:getVelocity().x) end},
        {"torque NaN", function(c) c.body:applyTorque(nan) end,
         function(c) return finite(c.body:getAngularVelocity()) end},
        {"gravity NaN", function(c) c.world:setGravity({x = nan, y = 0}) end,
         function(c) return c.world:getGravity().y == -100 and finite(c.body:getVelocity().y) end},
        {"speed infinite", function(c) c.world:setSpeed(inf) end,
         function(c) return c.world:getSpeed() == 1 and finite(c.body:getPosition().y) end},
        {"speed NaN", function(c) c.world:setSpeed(nan) end, function(c) return c.world:getSpeed() == 1 end},
        {"spring with NaN stiffness", function(c)
            c.made = ly.PhysicsJointSpring:construct(c.body, c.other, {x = 0, y = 0}, {x = 0, y = 0}, nan, 1)
        end, function(c) return c.made == nil end},
        {"spring with negative damping", function(c)
            c.made = ly.PhysicsJointSpring:construct(c.body, c.other, {x = 0, y = 0}, {x = 0, y = 0}, 10, -5)
        end, function(c) return c.made == nil end},
        {"spring set to negative or NaN values", function(c)
            c.made = ly.PhysicsJointSpring:construct(c.body, c.other, {x = 0, y = 0}, {x = 0, y = 0}, 10, 1)
            c.world:addJoint(c.made)
            c.made:setStiffness(-10)
            c.made:setDamping(nan)
            c.made:setRestLength(-3)
        end, function(c) return c.made:getStiffness() == 10 and c.made:getDamping() == 1 and
                                 c.made:getRestLength() >= 0 end},
        {"a mass made infinite inside a query", function(c)
            c.world:queryPoint(function() c.body:setMass(inf); return false end, c.body:getPosition())
        end, function(c) return c.body:getMass() == inf end},
        {"gear with ratio 0", function(c)
            c.made = ly.PhysicsJointGear:construct(c.body, c.other, 0, 0)
        end, function(c) return c.made == nil end},
        {"gear set to ratio 0", function(c)
            c.made = ly.PhysicsJointGear:construct(c.body, c.other, 0, 2)
            c.world:addJoint(c.made)
            c.made:setRatio(0)
        end, function(c) return c.made:getRatio() == 2 end},
    }
    for _, case in ipairs(cases) do
        local c = {}
        c.scene, c.world = physicsScene({x = 0, y = -100})
        c.body = ly.PhysicsBody:createCircle(10)
        c.shape = c.body:getFirstShape()
        c.node = bodyNode(c.scene, c.body, 300, 300)
        c.other = ly.PhysicsBody:createCircle(10)
        bodyNode(c.scene, c.other, 340, 300)
        c.joint = ly.PhysicsJointPin:construct(c.body, c.other, {x = 320, y = 300})
        c.world:addJoint(c.joint)
        t.frames(1)
        case[2](c)
        t.frames(3)
        t.ok(case[3](c), case[1] .. ": the old value is kept")
        t.ok(finite(c.body:getPosition().y), case[1] .. ": the ball is somewhere")
    end
end)

t.case("polygon and chain shapes refuse more points than they may hold", function()
    local function circle(count)
        local points = {}
        for i = 1, count do
            local a = i * 2 * math.pi / count
            points[i] = {x = 100 * math.cos(a), y = 100 * math.sin(a)}
        end
        return points
    end
    local makers = {
        {"body polygon", function(p) return ly.PhysicsBody:createPolygon(p) end},
        {"body edge polygon", function(p) return ly.PhysicsBody:createEdgePolygon(p) end},
        {"body edge chain", function(p) return ly.PhysicsBody:createEdgeChain(p) end},
        {"shape polygon", function(p) return ly.PhysicsShapePolygon:create(p) end},
        {"shape edge polygon", function(p) return ly.PhysicsShapeEdgePolygon:create(p) end},
        {"shape edge chain", function(p) return ly.PhysicsShapeEdgeChain:create(p) end},
    }
    -- The limit is 4096 points (PHYSICSSHAPE_POINTS_MAX).
    local sizes = {{4096, true}, {4097, false}, {1200000, false}}
    for _, size in ipairs(sizes) do
        local points = circle(size[1])
        for _, maker in ipairs(makers) do
            local made = maker[2](points)
            t.eq(made ~= nil, size[2], maker[1] .. " of " .. size[1] .. " points")
        end
        t.collect()
    end
end)
