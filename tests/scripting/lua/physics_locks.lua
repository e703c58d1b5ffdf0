-- What a query's callback asks of the world it queries waits only for that query: a scene kept
-- off stage (retained, never run) never steps, and whatever waited for its step would wait for
-- ever, a joint destroyed there outliving the bodies it names.
local t = ...

-- A function putting 20 x 20 boxes on scene at height y, listening for contacts when heard:
-- it returns the box's body and node.
local function boxMaker(scene, y, heard)
    return function(x)
        local node = ly.Node:create()
        node:setPosition(x, y)
        node:setPhysicsBody(ly.PhysicsBody:createBox({width = 20, height = 20}))
        if heard then
            node:getPhysicsBody():setContactTestBitmask(-1)
        end
        scene:addChild(node)
        return node:getPhysicsBody(), node
    end
end

-- A physics scene kept by the script and never run, with two boxes 60 apart at y = 300.
local function offStage()
    local scene = ly.Scene:createWithPhysics()
    scene:retain()
    local world = scene:getPhysicsWorld()
    world:setGravity({x = 0, y = 0})
    local box = boxMaker(scene, 300)
    local a, aNode = box(300)
    local b, bNode = box(360)
    -- The nodes are held by the scene alone from here.
    t.frames(1)
    return scene, world, a, aNode, b, bNode
end

local queries = {
    {"queryPoint", function(world, f) world:queryPoint(f, {x = 300, y = 300}) end},
    {"queryRect", function(world, f) world:queryRect(f, {x = 290, y = 290, width = 20, height = 20}) end},
    {"rayCast", function(world, f) world:rayCast(f, {x = 250, y = 300}, {x = 320, y = 300}) end},
}

t.case("a joint destroyed inside a query of a world kept off stage is gone, and its body's end touches nothing", function()
    for _, query in ipairs(queries) do
        local scene, world, a, aNode, b, bNode = offStage()
        local joint = ly.PhysicsJointDistance:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0})
        world:addJoint(joint)
        local called = 0
        t.messages()
        query[2](world, function()
            called = called + 1
            ly.PhysicsJoint:destroy(joint)
            t.none(query[1] .. ": destroyed, the joint answers nothing inside the query", joint:getBodyA())
            return false
        end)
        t.eq(called, 1, query[1] .. ": the callback ran")
        t.none(query[1] .. ": nor after it", joint:getDistance())
        t.eq(#a:getJoints() + #b:getJoints(), 0, query[1] .. ": the bodies list no joint")
        -- The body the joint named goes with its node; the joint is used again, and destroyed
        -- again: both refused, as for any joint destroyed; then the scene goes, and its world
        -- with it.
        bNode:removeFromParent()
        t.messages()
        world:addJoint(joint)
        ly.PhysicsJoint:destroy(joint)
        t.eq(t.told("whose object is gone"), 2, query[1] .. ": a gone joint's calls are refused")
        t.eq(#a:getJoints(), 0, query[1] .. ": the other body lists no joint")
        scene:release()
        t.collect()
        t.frames(1)
        t.eq(#t.messages(), 0, query[1] .. ": nothing else refused")
    end
end)

t.case("a joint destroyed inside a contact handler answers nothing from then on", function()
    -- The step's own removals wait for the world's next update, which never comes: the handler
    -- takes the physics scene off stage. The joint is destroyed at once all the same.
    local root = t.runScene()
    local scene = ly.Scene:createWithPhysics()
    scene:retain()
    local world = scene:getPhysicsWorld()
    world:setGravity({x = 0, y = -400})
    root:addChild(scene)
    local ground = ly.Node:create()
    ground:setPhysicsBody(ly.PhysicsBody:createEdgeSegment({x = 0, y = 100}, {x = 960, y = 100}))
    ground:getPhysicsBody():setContactTestBitmask(-1)
    scene:addChild(ground)
    local box = boxMaker(scene, 112, true)
    local a = box(300)
    local b, bNode = box(360)
    local joint = ly.PhysicsJointDistance:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0})
    world:addJoint(joint)
    local heard = 0
    local listener = ly.EventListenerPhysicsContact:create()
    listener:registerScriptHandler(function()
        heard = heard + 1
        if heard == 1 then
            ly.PhysicsJoint:destroy(joint)
            t.none("destroyed inside the step, the joint answers nothing", joint:getBodyA())
            scene:removeFromParent()
        end
        return true
    end, 53)
    scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
    t.frames(20)
    t.ok(heard >= 1, "the boxes touched the ground")
    t.eq(scene:getParent(), nil, "the scene left the stage")
    bNode:removeFromParent()
    t.messages()
    world:addJoint(joint)
    ly.PhysicsJoint:destroy(joint)
    t.eq(t.told("whose object is gone"), 2, "a gone joint's calls are refused")
    t.eq(#a:getJoints(), 0, "the box left lists no joint")
    scene:getEventDispatcher():removeEventListener(listener)
    scene:release()
    t.collect()
    t.frames(1)
    t.eq(#t.messages(), 0, "nothing else refused")
end)

t.case("a change asked for inside a query of a world kept off stage is made when the query ends", function()
    -- Each change, and what shows that the library has it: a world kept off stage never steps.
    local changes = {
        {"setMass(5)", function(a) a:setMass(5) end, function(a)
            t.eq(a:getMass(), 5, "the mass answered")
            a:applyImpulse({x = 10, y = 0})
            t.near(a:getVelocity().x, 2, "the library's mass is the one answered", 1e-4)
        end},
        {"setMoment(50)", function(a) a:setMoment(50) end, function(a)
            a:applyImpulse({x = 10, y = 0}, {x = 0, y = 10})
            t.near(a:getAngularVelocity(), -2, "the library's moment is the one answered", 1e-4)
        end},
        {"setDynamic(false)", function(a) a:setDynamic(false) end, function(a)
            t.eq(a:isDynamic(), false, "the body is static")
        end},
        {"a circle added", function(a) a:addShape(ly.PhysicsShapeCircle:create(5, {}, {x = 0, y = 30})) end,
         function(a, world)
            t.eq(#world:getShapes({x = 300, y = 330}), 1, "the circle is in the space")
        end},
        {"removeFromWorld", function(a) a:removeFromWorld() end, function(a, world)
            t.eq(#world:getShapes({x = 300, y = 300}), 0, "the box is out of the space")
        end},
        {"the node removed", function(a, aNode) aNode:removeFromParent() end, function(a, world)
            t.eq(#world:getShapes({x = 300, y = 300}), 0, "the box is out of the space")
        end},
    }
    for _, query in ipairs(queries) do
        for _, change in ipairs(changes) do
            local what = query[1] .. ", " .. change[1]
            local scene, world, a, aNode = offStage()
            aNode:retain()
            t.messages()
            query[2](world, function()
                change[2](a, aNode)
                return false
            end)
            change[3](a, world)
            t.eq(#t.messages(), 0, what .. ": nothing refused")
            aNode:release()
            scene:release()
        end
    end
    -- A query inside another of the same world: the inner one's end leaves the change to the
    -- outer one's.
    local scene, world, a = offStage()
    local mass = a:getMass()
    local massInside
    world:queryPoint(function()
        world:queryRect(function() a:setMass(4) return false end, {x = 290, y = 290, width = 20, height = 20})
        a:applyImpulse({x = 4, y = 0})
        massInside = a:getVelocity().x
        return false
    end, {x = 300, y = 300})
    t.near(massInside, 4 / mass, "inside the outer query the library keeps the old mass", 1e-4)
    a:setVelocity({x = 0, y = 0})
    a:applyImpulse({x = 4, y = 0})
    t.near(a:getVelocity().x, 1, "after it, the new one", 1e-4)
    scene:release()
end)

t.case("a body moved into a world kept off stage while another world holds it is in its space once that one lets go", function()
    -- The body's node moves from a locked world's scene to a scene kept off stage: the locked
    -- space keeps the body until that world lets it go, and the world kept off stage, which
    -- never updates, takes it then.
    local function moveNode(node, to)
        node:retain()
        node:removeFromParent()
        to:addChild(node)
        node:release()
    end
    local roads = {
        {"a query of a world kept off stage", function(target)
            local scene, world, a, aNode = offStage()
            world:queryPoint(function() moveNode(aNode, target) return false end, {x = 300, y = 300})
            return a, function() scene:release() end
        end},
        {"a query of the running scene's world", function(target)
            local scene, world = t.physicsScene()
            local node = ly.Node:create()
            node:setPosition(300, 300)
            node:setPhysicsBody(ly.PhysicsBody:createBox({width = 20, height = 20}))
            scene:addChild(node)
            world:queryPoint(function() moveNode(node, target) return false end, {x = 300, y = 300})
            return node:getPhysicsBody(), function() end
        end},
        {"a contact handler of the running scene's step", function(target)
            local scene, world = t.physicsScene({x = 0, y = -400}, -1)
            local node = ly.Node:create()
            node:setPosition(300, 112)
            node:setPhysicsBody(ly.PhysicsBody:createBox({width = 20, height = 20}))
            node:getPhysicsBody():setContactTestBitmask(-1)
            scene:addChild(node)
            local heard = 0
            local listener = ly.EventListenerPhysicsContact:create()
            listener:registerScriptHandler(function()
                heard = heard + 1
                if heard == 1 then moveNode(node, target) end
                return true
            end, 53)
            scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
            t.frames(20)
            t.eq(heard, 1, "the box touched the ground")
            scene:getEventDispatcher():removeEventListener(listener)
            return node:getPhysicsBody(), function() end
        end},
    }
    for _, road in ipairs(roads) do
        local target = ly.Scene:createWithPhysics()
        target:retain()
        local targetWorld = target:getPhysicsWorld()
        t.messages()
        local body, done = road[2](target)
        local at = body:getPosition()
        t.eq(body:getWorld() == targetWorld, true, road[1] .. ": the body is the kept scene's world's")
        t.eq(#targetWorld:getShapes(at), 1, road[1] .. ": and in its space")
        t.eq(#t.messages(), 0, road[1] .. ": nothing refused")
        done()
        target:release()
    end
end)

t.case("a separate handler that lets its scene go ends the world after the call, and the call's other separations go unheard", function()
    -- Each road takes a box out of the space from the script, outside any step: the library
    -- reports the box's separations from the two it touches inside that call. How many are
    -- heard: one, unless the road's own call still holds the scene (a node holds itself while
    -- it removes a child), when the world lives to the call's end and hears both.
    local roads = {
        {"body:removeFromWorld", function(a) a:removeFromWorld() end, 1},
        {"world:removeBody", function(a, world) world:removeBody(a) end, 1},
        {"body:removeAllShapes", function(a) a:removeAllShapes() end, 1},
        {"the box's node removed", function(a, world, aNode) aNode:removeFromParent() end, 2},
    }
    for _, road in ipairs(roads) do
        local root = t.runScene()
        local scene = ly.Scene:createWithPhysics()
        scene:retain()
        local world = scene:getPhysicsWorld()
        world:setGravity({x = 0, y = 0})
        root:addChild(scene)
        local box = boxMaker(scene, 300, true)
        -- The middle box overlaps both others.
        box(285)
        local a, aNode = box(300)
        box(315)
        local begun, separated = 0, 0
        local listener = ly.EventListenerPhysicsContact:create()
        listener:registerScriptHandler(function() begun = begun + 1 return true end, 53)
        listener:registerScriptHandler(function()
            separated = separated + 1
            if separated == 1 then
                -- The scene's last holders let it go: the stage, then the script.
                scene:removeFromParent()
                scene:release()
            end
        end, 56)
        local dispatcher = scene:getEventDispatcher()
        dispatcher:addEventListenerWithFixedPriority(listener, 1)
        t.frames(3)
        t.ok(begun >= 2, road[1] .. ": the boxes touch: " .. begun)
        t.messages()
        road[2](a, world, aNode)
        t.eq(separated, road[3], road[1] .. ": separations heard")
        t.frames(1)
        t.collect()
        -- The dispatcher is the director's: the listener outlives the scene.
        dispatcher:removeEventListener(listener)
        t.eq(#t.messages(), 0, road[1] .. ": nothing refused")
        world:getSpeed()
        t.eq(t.told("whose object is gone"), 1, road[1] .. ": the world ended with the frame")
    end
    -- A query's callback that lets the scene go is the query's last: each query meets both boxes.
    local both = {
        {"queryRect", function(world, f) world:queryRect(f, {x = 280, y = 290, width = 100, height = 20}) end},
        {"rayCast", function(world, f) world:rayCast(f, {x = 250, y = 300}, {x = 400, y = 300}) end},
    }
    for _, query in ipairs(both) do
        local scene, world = offStage()
        local called = 0
        query[2](world, function()
            called = called + 1
            scene:release()
            return true
        end)
        t.eq(called, 1, query[1] .. ": called once")
        t.frames(1)
        world:getSpeed()
        t.eq(t.told("whose object is gone"), 1, query[1] .. ": the world ended with the frame")
    end
end)

t.case("a scene a separate handler lets go and the script keeps right after answers queries and hears contacts", function()
    local root = t.runScene()
    local scene = ly.Scene:createWithPhysics()
    local world = scene:getPhysicsWorld()
    world:setGravity({x = 0, y = 0})
    root:addChild(scene)
    local box = boxMaker(scene, 300, true)
    -- Two pairs of overlapping boxes, and three coins apart.
    local a = box(300)
    box(315)
    local c = box(600)
    box(615)
    for _, x in ipairs({100, 130, 160}) do
        local coin = ly.PhysicsBody:createCircle(5)
        coin:setDynamic(false)
        local node = ly.Node:create()
        node:setPosition(x, 100)
        node:setPhysicsBody(coin)
        scene:addChild(node)
    end
    local separated = 0
    local listener = ly.EventListenerPhysicsContact:create()
    listener:registerScriptHandler(function() return true end, 53)
    listener:registerScriptHandler(function()
        separated = separated + 1
        if separated == 1 then
            scene:removeFromParent()
        end
    end, 56)
    local dispatcher = scene:getEventDispatcher()
    dispatcher:addEventListenerWithFixedPriority(listener, 1)
    t.frames(3)
    t.messages()
    a:removeFromWorld()
    scene:retain()
    t.eq(separated, 1, "the first separation took the scene off stage")
    t.eq(scene:getParent(), nil, "off stage")
    local found = 0
    local function coins()
        world:queryRect(function() found = found + 1 return true end, {x = 90, y = 90, width = 80, height = 20})
    end
    coins()
    t.eq(found, 3, "in the same frame, the query meets every coin")
    t.frames(1)
    t.collect()
    found = 0
    coins()
    t.eq(found, 3, "once the frame's pool let its reference go, the query meets every coin")
    found = 0
    for _, x in ipairs({100, 130, 160}) do
        world:queryPoint(function() found = found + 1 return true end, {x = x, y = 100})
    end
    t.eq(found, 3, "each point query meets its coin")
    c:removeFromWorld()
    t.eq(separated, 2, "the other pair's separation is heard")
    dispatcher:removeEventListener(listener)
    scene:release()
    t.collect()
    t.frames(1)
    t.eq(#t.messages(), 0, "nothing refused")
end)
