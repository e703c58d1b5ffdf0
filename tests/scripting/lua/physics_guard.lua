-- Values the engine derives before they reach the physics library (a step's length, a body's
-- motion after a step, a joint's effective mass) stay within what the library accepts, so
-- that no call between two steps meets a state the library aborts on.
local t = ...

local finite = t.finite

local function finiteBody(body)
    local v, p = body:getVelocity(), body:getPosition()
    return finite(v.x) and finite(v.y) and finite(body:getAngularVelocity()) and finite(p.x) and finite(p.y)
        and finite(body:getRotation())
end

local function crate(scene, x, y, body)
    body = body or ly.PhysicsBody:createBox({width = 20, height = 20})
    local node = ly.Node:create()
    node:setPosition(x, y)
    node:setPhysicsBody(body)
    scene:addChild(node)
    return body, node
end

-- The node under another parent, held across the move.
local function moveNode(node, to)
    node:retain()
    node:removeFromParent()
    to:addChild(node)
    node:release()
end

t.case("a groove of no length is left out of the solver and no call between steps meets a NaN", function()
    -- The ways a groove comes to have no length, on the ground's body (whose local points are
    -- the scene's).
    local roads = {
        {"made so", function(a, b)
            return ly.PhysicsJointGroove:construct(a, b, {x = 300, y = 300}, {x = 300, y = 300}, {x = 0, y = 0})
        end},
        {"setGrooveB(getGrooveA())", function(a, b)
            local joint = ly.PhysicsJointGroove:construct(a, b, {x = 270, y = 300}, {x = 330, y = 300}, {x = 0, y = 0})
            return joint, function() joint:setGrooveB(joint:getGrooveA()) end
        end},
        -- The same as the one before it, from the other end: with a few of the calls.
        {"setGrooveA(getGrooveB())", function(a, b)
            local joint = ly.PhysicsJointGroove:construct(a, b, {x = 270, y = 300}, {x = 330, y = 300}, {x = 0, y = 0})
            return joint, function() joint:setGrooveA(joint:getGrooveB()) end
        end, 3},
    }
    -- What a game does to the grooved body after a step; each reaches the library's checks of
    -- the body's state.
    local calls = {
        {"nothing, damping set when made", function() end, true},
        {"node:setPosition", function(b, node) node:setPosition(310, 320) end},
        {"node:setRotation", function(b, node) node:setRotation(30) end},
        {"re-parenting the node", function(b, node, scene)
            local holder = ly.Node:create()
            holder:setPosition(5, 5)
            scene:addChild(holder)
            moveNode(node, holder)
        end},
        {"setVelocity", function(b) b:setVelocity({x = 1, y = 2}) end},
        {"setAngularVelocity", function(b) b:setAngularVelocity(1) end},
        {"setMass", function(b) b:setMass(3) end},
        {"setMoment", function(b) b:setMoment(300) end},
        {"setRotationEnable(false)", function(b) b:setRotationEnable(false) end},
        {"setDynamic(false)", function(b) b:setDynamic(false) end},
        {"applyImpulse", function(b) b:applyImpulse({x = 10, y = 10}) end},
    }
    for _, road in ipairs(roads) do
        for c = 1, road[3] or #calls do
            local call = calls[c]
            local what = road[1] .. ", then " .. call[1]
            local scene, world, ground = t.physicsScene({x = 0, y = -200})
            local b, node = crate(scene, 300, 300)
            if call[3] then
                b:setLinearDamping(0.5)
                b:setAngularDamping(0.5)
            end
            t.logged()
            local joint, shorten = road[2](ground:getPhysicsBody(), b)
            world:addJoint(joint)
            t.frames(2)
            if shorten then shorten() end
            t.frames(3)
            t.ok(finiteBody(b), what .. ": the body's motion is finite after the steps")
            call[2](b, node, scene)
            t.frames(3)
            t.ok(finiteBody(b), what .. ": and after the call")
            t.ok(finite(node:getPositionY()), what .. ": the node is somewhere")
            t.eq(t.loggedCount("left out of the solver"), 1, what .. ": setting the joint aside is said once")
        end
    end
    -- Given a length again, the groove holds its body once more.
    local scene, world, ground = t.physicsScene({x = 0, y = -200})
    local b, node = crate(scene, 300, 300)
    local joint = ly.PhysicsJointGroove:construct(ground:getPhysicsBody(), b, {x = 300, y = 300},
                                                  {x = 300, y = 300}, {x = 0, y = 0})
    world:addJoint(joint)
    t.frames(10)
    t.ok(node:getPositionY() < 299, "a crate on a groove of no length falls: " .. node:getPositionY())
    joint:setGrooveA({x = 200, y = 300})
    joint:setGrooveB({x = 400, y = 300})
    node:setPosition(300, 300)
    t.frames(30)
    t.near(node:getPositionY(), 300, "the crate hangs on the groove given a length", 2)
end)

t.case("a step's length stays within the bound whatever speed, time scale and update rate multiply", function()
    local scheduler = ly.Director:getInstance():getScheduler()
    local scene, world = t.physicsScene({x = 0, y = -200})
    local ball, node = crate(scene, 300, 111, ly.PhysicsBody:createCircle(10))
    t.frames(60)
    local resting = node:getPositionY()
    t.messages()
    -- Speeds that no frame of the director could turn into a step within the bound.
    for _, speed in ipairs({3.4e38, 1e10, 3601}) do
        world:setSpeed(speed)
        local told = t.messages()
        t.eq(#told, 1, "setSpeed(" .. speed .. "): told once")
        t.ok(told[1] and told[1].message:find("PhysicsWorld::setSpeed", 1, true)
             and told[1].where:find("physics_guard.lua", 1, true),
             "setSpeed(" .. speed .. "): at the script's line: " .. (told[1] and told[1].message or "nothing"))
        t.eq(world:getSpeed(), 1, "setSpeed(" .. speed .. "): the old speed is kept")
    end
    t.frames(5)
    t.near(node:getPositionY(), resting, "the ball still rests", 1)
    world:setSpeed(3600)
    t.eq(world:getSpeed(), 3600, "the largest speed is taken")
    t.eq(#t.messages(), 0, "and not refused")
    world:setSpeed(1)
    -- Speed, time scale and update rate that multiply past every float: the steps are limited.
    local combos = {
        {"speed 3600, time scale 100", 3600, 100, 1, 1},
        {"speed 3600, time scale 3.4e38", 3600, 3.4e38, 1, 1},
        {"speed 3600, time scale 1e30, update rate 2^31-1", 3600, 1e30, 2147483647, 0},
        {"speed 1, time scale 3.4e38, update rate 3", 1, 3.4e38, 3, 1},
    }
    for _, combo in ipairs(combos) do
        local s, w = t.physicsScene({x = 0, y = -200})
        local b, n = crate(s, 300, 111, ly.PhysicsBody:createCircle(10))
        t.frames(10)
        t.logged()
        w:setSpeed(combo[2])
        scheduler:setTimeScale(combo[3])
        w:setUpdateRate(combo[4])
        t.frames(4)
        scheduler:setTimeScale(1)
        t.ok(finiteBody(b), combo[1] .. ": the ball's motion is finite")
        t.ok(finite(n:getPositionY()), combo[1] .. ": the ball is somewhere: " .. n:getPositionY())
        b:setVelocity({x = 0, y = 0})
        n:setPosition(300, 200)
        t.eq(t.loggedCount("limited to"), combo[5],
             combo[1] .. ": the limit is said once")
        t.eq(#t.messages(), 0, combo[1] .. ": no script call is refused")
    end
    scheduler:setTimeScale(1)
end)

t.case("a joint whose effective mass the library cannot invert is left out of the solver", function()
    -- Mass and moment each accepted, far apart: the library's 2 × 2 system for a pin at an
    -- offset has a determinant that rounds to 0.
    local kinds = {
        {"pin", function(a, b) return ly.PhysicsJointPin:construct(a, b, {x = 301, y = 301}) end, true},
        -- Both bodies go to a fixed joint's anchor: no offset, nothing singular.
        {"fixed", function(a, b) return ly.PhysicsJointFixed:construct(a, b, {x = 301, y = 301}) end, false},
        {"groove", function(a, b)
            return ly.PhysicsJointGroove:construct(a, b, {x = 250, y = 301}, {x = 350, y = 301}, {x = 1, y = 1})
        end, true},
        {"distance", function(a, b)
            return ly.PhysicsJointDistance:construct(a, b, {x = 301, y = 301}, {x = 1, y = 1})
        end, false},
        {"spring", function(a, b)
            return ly.PhysicsJointSpring:construct(a, b, {x = 301, y = 301}, {x = 1, y = 1}, 50, 1)
        end, false},
    }
    local masses = {
        {"1e8 and 1e-8, made so", 1e8, 1e-8, "before"},
        {"1e8 and 1e-8, set after joining", 1e8, 1e-8, "after"},
        {"3.4e38 and 1e-30, made so", 3.4e38, 1e-30, "before"},
    }
    for _, kind in ipairs(kinds) do
        for _, m in ipairs(masses) do
            local what = kind[1] .. ", " .. m[1]
            local scene, world, ground = t.physicsScene({x = 0, y = -200})
            local b, node = crate(scene, 300, 300, ly.PhysicsBody:create(1, 200))
            if m[4] == "before" then b:setMass(m[2]); b:setMoment(m[3]) end
            world:addJoint(kind[2](ground:getPhysicsBody(), b))
            t.frames(2)
            t.logged()
            if m[4] == "after" then b:setMass(m[2]); b:setMoment(m[3]) end
            t.frames(3)
            t.ok(finiteBody(b), what .. ": the world steps on")
            node:setPosition(300, 290)
            t.frames(2)
            t.ok(finiteBody(b), what .. ": and a call between steps finds the body sound")
            local said = t.loggedCount("left out of the solver")
            if kind[3] then
                t.ok(said == 1 or (m[4] == "before" and said == 0), what .. ": set aside, said once: " .. said)
            else
                t.eq(said, 0, what .. ": a joint of one direction solves whatever the masses")
            end
        end
    end
    -- Mass and moment nearer each other hold, and the joint comes back once the body's own
    -- numbers allow it.
    local scene, world, ground = t.physicsScene({x = 0, y = -200})
    local b, node = crate(scene, 300, 300, ly.PhysicsBody:create(1e6, 1e-6))
    world:addJoint(ly.PhysicsJointPin:construct(ground:getPhysicsBody(), b, {x = 301, y = 301}))
    t.logged()
    t.frames(30)
    t.eq(t.loggedCount("left out of the solver"), 0, "1e6 and 1e-6: solved")
    t.near(node:getPositionY(), 300, "1e6 and 1e-6: the body hangs on its pin", 2)
    b:setMoment(1e-10)
    t.frames(30)
    t.eq(t.loggedCount("left out of the solver"), 1, "1e6 and 1e-10: set aside")
    t.ok(node:getPositionY() < 295, "and the body falls: " .. node:getPositionY())
    local fell = node:getPositionY()
    b:setMoment(1)
    t.frames(60)
    t.ok(node:getPositionY() > fell + 10, "back in the solver, the pin pulls the body up again: " .. fell .. " to "
         .. node:getPositionY())
end)

t.case("what a contact handler changes of a joint's numbers reaches the solver after the step", function()
    -- Inside a step the handlers run before the solver: a change that makes a joint singular
    -- would meet it there, before the world could set the joint aside.
    local changes = {
        {"mass and moment 1e18 apart", "pin", function(b) b:setMass(1e8); b:setMoment(1e-10) end},
        {"groove shortened to nothing", "groove", function(_, j)
            j:setGrooveB(j:getGrooveA())
            t.eq(j:getGrooveB().x, j:getGrooveA().x, "the groove answers its new end at once")
        end},
        {"groove end moved a billion points away", "groove", function(_, j) j:setGrooveA({x = -1e9, y = 301}) end},
    }
    for _, change in ipairs(changes) do
        local scene, world, ground = t.physicsScene({x = 0, y = -200}, -1)
        local b, node = crate(scene, 300, 112)
        b:setContactTestBitmask(-1)
        local joint
        if change[2] == "pin" then
            joint = ly.PhysicsJointPin:construct(ground:getPhysicsBody(), b, {x = 301, y = 113})
        else
            joint = ly.PhysicsJointGroove:construct(ground:getPhysicsBody(), b, {x = 250, y = 113},
                                                   {x = 350, y = 113}, {x = 1, y = 1})
        end
        world:addJoint(joint)
        local heard = 0
        local listener = ly.EventListenerPhysicsContact:create()
        listener:registerScriptHandler(function()
            heard = heard + 1
            if heard == 1 then change[3](b, joint) end
            return true
        end, 53)
        scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
        t.frames(30)
        t.ok(heard > 0, change[1] .. ": the crate touched the ground")
        t.ok(finiteBody(b), change[1] .. ": the world steps on")
        node:setPosition(300, 200)
        t.frames(2)
        t.ok(finite(node:getPositionY()), change[1] .. ": and the crate is somewhere")
    end
end)

-- The one message told since the last look, when it names the call at this file's line.
local function toldOnceAt(call, what)
    local told = t.messages()
    t.eq(#told, 1, what .. ": told once")
    t.ok(told[1] and told[1].message:find(call, 1, true) and told[1].where:find("physics_guard.lua", 1, true),
         what .. ": names " .. call .. " at the script's line: " .. (told[1] and told[1].message or "nothing"))
    return told[1] and told[1].message or ""
end

t.case("no world steps inside a step or a query: the update asked for there is refused", function()
    -- Before the refusal these ended the process (a contact graph the inner step left
    -- dangling, a contact freed under its dispatch) or hung in the world's pending work.
    local before = {
        {"nothing first", function() end},
        {"setMass first", function(b) b:setMass(3) end},
    }
    local phases = {{"begin", 53}, {"pre-solve", 54}, {"post-solve", 55}, {"separate", 56}}
    for _, phase in ipairs(phases) do
        for _, first in ipairs(before) do
            local what = phase[1] .. ", " .. first[1]
            local scene, world = t.physicsScene({x = 0, y = -400}, -1)
            local b, node = crate(scene, 300, 115)
            b:setContactTestBitmask(-1)
            local heard = 0
            local listener = ly.EventListenerPhysicsContact:create()
            listener:registerScriptHandler(function()
                heard = heard + 1
                if heard == 1 then
                    first[2](b)
                    scene:update(1 / 60)
                end
                return true
            end, phase[2])
            scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
            t.messages()
            t.frames(20)
            -- Thrown up and away from the ground: the contact separates.
            b:setVelocity({x = 0, y = 600})
            t.frames(10)
            t.ok(heard > 0, what .. ": the handler ran")
            toldOnceAt("Scene::update", what)
            node:setPosition(300, 400)
            b:setVelocity({x = 0, y = 0})
            t.frames(5)
            t.ok(node:getPositionY() < 400, what .. ": the world steps on: " .. node:getPositionY())
        end
    end
    -- From each query's callback, on a scene that steps every frame.
    local queries = {
        {"rayCast", function(world, f) world:rayCast(f, {x = 250, y = 300}, {x = 350, y = 300}) end},
        {"queryRect", function(world, f) world:queryRect(f, {x = 250, y = 250, width = 100, height = 100}) end},
        {"queryPoint", function(world, f) world:queryPoint(f, {x = 300, y = 300}) end},
    }
    for _, query in ipairs(queries) do
        for _, first in ipairs(before) do
            local what = query[1] .. ", " .. first[1]
            local scene, world = t.physicsScene({x = 0, y = 0})
            local b = crate(scene, 300, 300)
            local called = 0
            t.messages()
            query[2](world, function()
                called = called + 1
                first[2](b)
                scene:update(1 / 60)
                return false
            end)
            t.eq(called, 1, what .. ": the callback ran")
            toldOnceAt("Scene::update", what)
            t.frames(2)
            if first[1] == "setMass first" then
                t.eq(b:getMass(), 3, what .. ": the change that waited is made")
            end
        end
    end
end)

t.case("no world steps inside a separate handler that a removal outside any step makes heard", function()
    -- Before, the update ran inside the removal and carried out the world's waiting work
    -- again, the removal among it: the contact being dispatched was freed under its dispatch.
    local removals = {
        {"removeFromWorld", function(b, node) b:removeFromWorld() end},
        {"removeShape", function(b, node) b:removeShape(b:getFirstShape()) end},
        {"the node removed", function(b, node) node:removeFromParent() end},
    }
    for _, removal in ipairs(removals) do
        local scene = t.physicsScene({x = 0, y = -400}, -1)
        local b, node = crate(scene, 300, 115)
        b:setContactTestBitmask(-1)
        local heard = 0
        local listener = ly.EventListenerPhysicsContact:create()
        listener:registerScriptHandler(function()
            heard = heard + 1
            scene:update(1 / 60)
        end, 56)
        scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
        t.frames(20)
        -- Settled on the ground (the bounces before are heard too).
        heard = 0
        t.messages()
        removal[2](b, node)
        t.eq(heard, 1, removal[1] .. ": the separation is heard at the removal")
        toldOnceAt("Scene::update", removal[1])
        t.frames(2)
    end
end)

t.case("a body a separate handler brings back while its removal is carried out stays in its world", function()
    -- Taken out of the world outside any step, the body separates from the ground it rests on;
    -- the separate handler brings it back while the removal is still under way: on a new node
    -- in the scene, or enabled again.
    local function onNewNode(b, scene)
        local holder = ly.Node:create()
        holder:setPosition(300, 115)
        scene:addChild(holder)
        holder:setPhysicsBody(b)
    end
    local roads = {
        {"removeBody, then on a new node", function(b, scene) scene:getPhysicsWorld():removeBody(b) end, onNewNode},
        {"removeAllBodies, then on a new node", function(b, scene) scene:getPhysicsWorld():removeAllBodies() end,
         onNewNode},
        {"setEnable(false), then setEnable(true)", function(b, scene) b:setEnable(false) end,
         function(b, scene) b:setEnable(true) end},
    }
    for _, road in ipairs(roads) do
        local scene = t.physicsScene({x = 0, y = -400}, -1)
        local b = crate(scene, 300, 115)
        b:setContactTestBitmask(-1)
        local heard, back = 0, false
        local listener = ly.EventListenerPhysicsContact:create()
        listener:registerScriptHandler(function()
            heard = heard + 1
            if back then
                back = false
                road[3](b, scene)
            end
            return true
        end, 56)
        scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
        t.frames(20)
        -- Settled on the ground.
        heard, back = 0, true
        t.messages()
        road[2](b, scene)
        t.eq(heard, 1, road[1] .. ": the separation is heard at the removal")
        t.frames(2)
        t.eq(b:getWorld() == scene:getPhysicsWorld(), true, road[1] .. ": the body is in the world again")
        t.eq(#scene:getPhysicsWorld():getShapes(b:getPosition()) >= 1, true, road[1] .. ": and its box in the space")
        t.eq(#t.messages(), 0, road[1] .. ": nothing refused")
        scene:getEventDispatcher():removeEventListener(listener)
    end
end)

t.case("a change that waited for one world's query is made by the world that holds its body then", function()
    -- The inner scene's query defers the change and its callback moves the body's node to the
    -- outer scene; in the outer scene's next step, its handler asks for the inner scene's
    -- update, which would make the change on a body now in the outer, stepping space.
    local changes = {
        {"setMass(math.huge)", function(b) b:setMass(math.huge) end, function(b) return b:getMass() == math.huge end},
        {"setDynamic(false)", function(b) b:setDynamic(false) end, function(b) return not b:isDynamic() end},
    }
    for _, change in ipairs(changes) do
        local outer = t.physicsScene({x = 0, y = -400}, -1)
        local inner = ly.Scene:createWithPhysics()
        inner:getPhysicsWorld():setGravity({x = 0, y = 0})
        outer:addChild(inner)
        -- Stepped only when asked.
        inner:unscheduleUpdate()
        local moved, movedNode = crate(inner, 600, 300)
        local faller = crate(outer, 300, 115)
        faller:setContactTestBitmask(-1)
        local heard, asked, solved = 0, 0, 0
        local listener = ly.EventListenerPhysicsContact:create()
        listener:registerScriptHandler(function()
            heard = heard + 1
            inner:getPhysicsWorld():queryPoint(function()
                change[2](moved)
                moveNode(movedNode, outer)
                return false
            end, {x = 600, y = 300})
            return true
        end, 53)
        listener:registerScriptHandler(function()
            -- Pre-solved in the begin's own step, then in the next ones: by then the outer
            -- space holds the body.
            solved = heard > 0 and solved + 1 or solved
            if solved == 3 then
                asked = asked + 1
                inner:update(1 / 60)
            end
            return true
        end, 54)
        outer:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, outer)
        t.messages()
        t.frames(30)
        t.ok(heard > 0 and asked == 1, change[1] .. ": the handlers ran")
        toldOnceAt("Scene::update", change[1])
        t.eq(moved:getWorld() == outer:getPhysicsWorld(), true, change[1] .. ": the body is in the outer world")
        -- The inner scene's update, asked for outside any step, makes the change on the body
        -- where it is now.
        inner:update(1 / 60)
        t.eq(#t.messages(), 0, change[1] .. ": an update outside any step is taken")
        t.ok(change[3](moved), change[1] .. ": the change is made")
        movedNode:setPosition(600, 300)
        t.frames(5)
        t.near(movedNode:getPositionY(), 300, change[1] .. ": and the body no longer falls", 0.01)
    end
end)

t.case("a shape a body gains while its move between worlds waits goes into a space with its body", function()
    -- The body's node leaves the inner scene inside its query (the inner space keeps the body
    -- until its next update) for the outer scene, gains a circle 30 to its right, and comes
    -- back, within the query or after it, before that update.
    local backs = {
        {"after the query", false},
        {"within the query", true},
    }
    for _, back in ipairs(backs) do
        local outer = t.physicsScene({x = 0, y = 0})
        local inner = ly.Scene:createWithPhysics()
        inner:getPhysicsWorld():setGravity({x = 0, y = 0})
        outer:addChild(inner)
        local body, node = crate(inner, 300, 300)
        local function move(to) moveNode(node, to) end
        local function gainAndComeBack()
            body:addShape(ly.PhysicsShapeCircle:create(5, {}, {x = 30, y = 0}))
            move(inner)
        end
        t.messages()
        inner:getPhysicsWorld():queryPoint(function()
            move(outer)
            if back[2] then gainAndComeBack() end
            return false
        end, {x = 300, y = 300})
        if not back[2] then gainAndComeBack() end
        t.frames(2)
        t.eq(#t.messages(), 0, back[1] .. ": nothing refused")
        t.eq(body:getWorld() == inner:getPhysicsWorld(), true, back[1] .. ": the body is in the inner world")
        t.eq(#inner:getPhysicsWorld():getShapes({x = 330, y = 300}), 1, back[1] .. ": the circle is in its space")
        t.eq(#outer:getPhysicsWorld():getShapes({x = 330, y = 300}), 0, back[1] .. ": and in no other")
        -- The scenes go, and the body with them.
        t.runScene()
    end
end)

t.case("a body a separate handler moves on while its move between worlds is carried out ends in its own world's space", function()
    -- A pre-solve handler of the outer scene's step moves the body's node to the inner scene:
    -- the outer space keeps the body until the inner world takes it. Taking it out of the outer
    -- space separates it from the box it lies on, and that separate handler moves the node on
    -- again while the inner world is still adding the body: back to the outer scene, or to a
    -- third scene.
    local ends = {
        {"back to the outer scene", function(outer, third) return outer end},
        {"on to a third scene", function(outer, third) return third end},
    }
    for _, ending in ipairs(ends) do
        local outer = t.physicsScene({x = 0, y = 0}, -1)
        local inner, third = ly.Scene:createWithPhysics(), ly.Scene:createWithPhysics()
        inner:getPhysicsWorld():setGravity({x = 0, y = -400})
        outer:addChild(inner)
        outer:addChild(third)
        -- Stepped only when asked.
        inner:unscheduleUpdate()
        local body, node = crate(outer, 300, 300)
        local other = crate(outer, 300, 300)
        body:setContactTestBitmask(-1)
        other:setContactTestBitmask(-1)
        t.frames(2)
        local function move(to) moveNode(node, to) end
        local heard = 0
        local listener = ly.EventListenerPhysicsContact:create()
        listener:registerScriptHandler(function()
            heard = heard + 1
            if heard == 1 then move(ending[2](outer, third)) end
        end, 56)
        -- Moved inside the outer world's step: a query's end carries its removals out, a
        -- step's wait for the next update.
        local moveTo
        listener:registerScriptHandler(function()
            if moveTo then
                local to = moveTo
                moveTo = nil
                move(to)
            end
            return true
        end, 54)
        outer:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, outer)
        t.messages()
        moveTo = inner
        t.frames(1)
        t.eq(moveTo, nil, ending[1] .. ": moved inside the step")
        inner:update(1 / 60)
        t.eq(heard, 1, ending[1] .. ": the separation is heard while the inner world takes the body")
        t.frames(2)
        local home = ending[2](outer, third):getPhysicsWorld()
        t.eq(body:getWorld() == home, true, ending[1] .. ": the body is that scene's world's")
        t.eq(#inner:getPhysicsWorld():getShapes({x = 300, y = 300}), 0, ending[1] .. ": its box is in no other space")
        t.eq(#home:getShapes({x = 300, y = 300}) >= 1, true, ending[1] .. ": and in its world's")
        t.eq(#t.messages(), 0, ending[1] .. ": nothing refused")
        outer:getEventDispatcher():removeEventListener(listener)
        -- The scenes go, and the body with them.
        t.runScene()
    end
end)

t.case("a node a separate handler takes away while its add carries out a body's removal is neither exited unentered nor entered twice", function()
    -- A pre-solve handler of the outer scene's step moves the body's node to the inner scene:
    -- the outer space keeps the body until a world takes it. The script then moves the node on to a third scene,
    -- whose world, adding the body, has the outer world finish its removal first: the
    -- separation from the box it lay on is heard in the middle of the node's add, after the
    -- node was linked and before it was entered. The handler takes the node away again.
    local takes = {
        {"removed", function(node) node:removeFromParent() end, function() return nil end},
        {"moved on to a fourth scene", function(node, fourth) moveNode(node, fourth) end,
         function(third, fourth) return fourth end},
        {"moved back to the third scene", function(node, fourth, third) moveNode(node, third) end,
         function(third) return third end},
    }
    for _, take in ipairs(takes) do
        local outer = t.physicsScene({x = 0, y = 0}, -1)
        local inner, third, fourth = ly.Scene:createWithPhysics(), ly.Scene:createWithPhysics(),
            ly.Scene:createWithPhysics()
        for _, scene in ipairs({inner, third, fourth}) do
            outer:addChild(scene)
            scene:unscheduleUpdate()
        end
        local body, node = crate(outer, 300, 300)
        local other = crate(outer, 300, 300)
        body:setContactTestBitmask(-1)
        other:setContactTestBitmask(-1)
        node:retain()
        t.frames(2)
        local heard, entered, exited = 0, 0, 0
        node:registerScriptHandler(function(event)
            if event.name == "enter" then entered = entered + 1 elseif event.name == "exit" then exited = exited + 1 end
        end)
        local listener = ly.EventListenerPhysicsContact:create()
        listener:registerScriptHandler(function()
            heard = heard + 1
            if heard == 1 then take[2](node, fourth, third) end
        end, 56)
        -- Moved inside the outer world's step: a query's end carries its removals out, a
        -- step's wait for the next update.
        local moveTo
        listener:registerScriptHandler(function()
            if moveTo then
                local to = moveTo
                moveTo = nil
                moveNode(node, to)
            end
            return true
        end, 54)
        outer:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, outer)
        moveTo = inner
        t.frames(1)
        t.eq(moveTo, nil, take[1] .. ": moved inside the step")
        t.messages()
        moveNode(node, third)
        t.eq(heard, 1, take[1] .. ": the separation is heard during the add")
        local home = take[3](third, fourth)
        t.eq(node:getParent() == home, true, take[1] .. ": the node is where the handler put it")
        t.eq(node:isRunning(), home ~= nil, take[1] .. ": it runs as its place has it")
        -- It ran when the counts began.
        t.eq(1 + entered - exited, home and 1 or 0, take[1] .. ": every enter it heard has its exit, but for one when it runs ("
             .. entered .. " enters, " .. exited .. " exits)")
        t.frames(2)
        t.eq(body:getWorld() == (home and home:getPhysicsWorld()), true, take[1] .. ": the body is in its place's world")
        t.eq(#outer:getPhysicsWorld():getShapes({x = 300, y = 300}), 1, take[1] .. ": only the other box is left outside")
        t.eq(#t.messages(), 0, take[1] .. ": nothing refused")
        outer:getEventDispatcher():removeEventListener(listener)
        node:unregisterScriptHandler()
        node:release()
        t.runScene()
    end
end)

t.case("a joint's lengths and angles are worked out in the library's precision", function()
    local function far(scene, x, rotation)
        local b, node = crate(scene, x, 300)
        node:setRotation(rotation or 0)
        return b, node
    end
    -- Anchors 2e19 apart: the squares of the distance overflow a float, the distance does not.
    local scene, world = t.physicsScene({x = 0, y = 0})
    local a, b = far(scene, 300), far(scene, 400)
    local left, right = {x = -1e19 - 300, y = 0}, {x = 1e19 - 400, y = 0}
    t.messages()
    local spring = ly.PhysicsJointSpring:construct(a, b, left, right, 1, 0)
    t.ok(spring and t.finite(spring:getRestLength()), "a spring 2e19 long: made, its rest length finite: "
         .. (spring and spring:getRestLength() or "nothing"))
    t.near(spring and spring:getRestLength() or 0, 2e19, "and it is the bodies' distance", 1e13)
    local limit = ly.PhysicsJointLimit:construct(a, b, left, right)
    t.ok(limit and t.finite(limit:getMax()), "a limit 2e19 long: made, its length finite")
    t.eq(#t.messages(), 0, "neither is refused")
    world:addJoint(spring)
    world:addJoint(limit)
    b:applyForce({x = 5, y = 0})
    t.frames(3)
    t.ok(finiteBody(b), "a body pulled along the spring steps on")
    -- Anchors whose distance no float holds: refused at the call, naming what was given.
    local makers = {
        {"PhysicsJointSpring::construct", function(p, q, a1, a2)
            return ly.PhysicsJointSpring:construct(p, q, a1, a2, 1, 0) end},
        {"PhysicsJointLimit::construct", function(p, q, a1, a2)
            return ly.PhysicsJointLimit:construct(p, q, a1, a2) end},
        {"PhysicsJointDistance::construct", function(p, q, a1, a2)
            return ly.PhysicsJointDistance:construct(p, q, a1, a2) end},
    }
    local c, d = far(scene, 500), far(scene, 600)
    for _, maker in ipairs(makers) do
        t.messages()
        local joint = maker[2](c, d, {x = 3.4e38, y = 0}, {x = -3.4e38, y = 0})
        t.eq(joint, nil, maker[1] .. ": nothing made")
        local message = toldOnceAt(maker[1], maker[1])
        t.ok(message:find("3.4e+38", 1, true) and not message:find("old value", 1, true),
             maker[1] .. ": names the anchors given: " .. message)
    end
    -- Nodes turned ±3e38°: the rest angle is their difference, finite in the library's precision.
    local e, f = far(scene, 700, 3e38), far(scene, 800, -3e38)
    t.messages()
    local rotary = ly.PhysicsJointRotarySpring:construct(e, f, 1, 0)
    t.ok(rotary and t.finite(rotary:getRestAngle()), "a rotary spring of bodies turned ±3e38°: made, its rest "
         .. "angle finite: " .. (rotary and rotary:getRestAngle() or "nothing"))
    t.eq(#t.messages(), 0, "and not refused")
    world:addJoint(rotary)
    f:applyTorque(10)
    t.frames(3)
    t.ok(finiteBody(f), "a body turned on the rotary spring steps on")
end)

t.case("after every step a body's state is one its setters take", function()
    local scene, world = t.physicsScene({x = 0, y = 0})
    local b, node = crate(scene, 300, 300)
    t.frames(1)
    world:setGravity({x = 0, y = -3.4e38})
    world:setSpeed(100)
    t.logged()
    t.messages()
    t.frames(2)
    local v = b:getVelocity()
    t.ok(finiteBody(b), "the body's motion is finite: " .. v.x .. ", " .. v.y)
    b:setVelocity(v)
    node:setPosition(node:getPosition())
    t.eq(#t.messages(), 0, "what the getters answer, the setters take")
    t.eq(t.loggedCount("the body is stopped"), 1, "the body is stopped, said once")
    world:setGravity({x = 0, y = -100})
    world:setSpeed(1)
    t.frames(5)
    t.ok(node:getPositionY() < 300, "with a gravity the engine can carry, the body falls again: "
         .. node:getPositionY())
end)

t.case("a shape reaching past the stated extent, or a body past the stated distance, is refused", function()
    local huge = -3.4e38
    local cases = {
        {"PhysicsBody::createEdgeSegment", function()
            return ly.PhysicsBody:createEdgeSegment({x = huge, y = 100}, {x = 300, y = 100}) end},
        {"PhysicsBody::createEdgeChain", function()
            return ly.PhysicsBody:createEdgeChain({{x = 0, y = 100}, {x = 300, y = 100}, {x = 300, y = 2e10}}) end},
        {"PhysicsBody::createEdgePolygon", function()
            return ly.PhysicsBody:createEdgePolygon({{x = 0, y = 0}, {x = 1e11, y = 0}, {x = 0, y = 10}}) end},
        {"PhysicsBody::createEdgeBox", function()
            return ly.PhysicsBody:createEdgeBox({width = 10, height = 10}, {}, 1, {x = 2e10, y = 0}) end},
        {"PhysicsBody::createPolygon", function()
            return ly.PhysicsBody:createPolygon({{x = 0, y = 0}, {x = 1e11, y = 0}, {x = 0, y = 10}}) end},
        {"PhysicsBody::createBox", function()
            return ly.PhysicsBody:createBox({width = 10, height = 10}, {}, {x = 0, y = -2e10}) end},
        {"PhysicsBody::createCircle", function()
            return ly.PhysicsBody:createCircle(10, {}, {x = 1.1e10, y = 0}) end},
    }
    for _, case in ipairs(cases) do
        t.messages()
        t.eq(case[2](), nil, case[1] .. ": nothing made")
        local message = toldOnceAt(case[1], case[1])
        t.ok(message:find("1e+10", 1, true), case[1] .. ": names the limit: " .. message)
    end
    -- The limit itself is taken, and such a shape collides.
    local scene, world = t.physicsScene({x = 0, y = -400})
    local ledge = ly.Node:create()
    t.messages()
    ledge:setPhysicsBody(ly.PhysicsBody:createEdgeSegment({x = -9.9e9, y = 200}, {x = 9.9e9, y = 200}))
    scene:addChild(ledge)
    t.eq(#t.messages(), 0, "an edge from -9.9e9 to 9.9e9 is taken")
    local _, node = crate(scene, 300, 260, ly.PhysicsBody:createBox({width = 14, height = 26}))
    t.frames(60)
    t.near(node:getPositionY(), 213, "a box falling on it rests there", 2)
    -- A body placed, or flung, past the farthest a body goes from the origin.
    local flung, flungNode = crate(scene, 300, 400)
    flung:setGravityEnable(false)
    t.messages()
    flungNode:setPosition(2e10, 400)
    toldOnceAt("Node::setPosition", "setPosition(2e10, 400)")
    t.eq(flungNode:getPositionX(), 300, "the node stays where it was")
    flungNode:setPosition(9.9e9, 400)
    t.eq(#t.messages(), 0, "9.9e9 is taken")
    t.logged()
    flung:setVelocity({x = 1e9, y = 0})
    t.frames(10)
    t.ok(flungNode:getPositionX() <= 1e10, "flung, the body stops at the bound: " .. flungNode:getPositionX())
    t.eq(t.loggedCount("the body is stopped"), 1, "said once")
    flungNode:setPosition(300, 400)
    t.eq(#t.messages(), 0, "and it is placed again")
    -- A shape scaled past the extent meets nothing until it is scaled back within it.
    local ledgeScene = t.physicsScene({x = 0, y = -400})
    local wide = ly.Node:create()
    wide:setPhysicsBody(ly.PhysicsBody:createEdgeSegment({x = -1e9, y = 0}, {x = 1e9, y = 0}))
    wide:setPosition(0, 200)
    ledgeScene:addChild(wide)
    t.logged()
    wide:setScaleX(100)
    local dropped, droppedNode = crate(ledgeScene, 300, 260)
    t.frames(60)
    t.ok(droppedNode:getPositionY() < 150, "scaled past it, the edge lets a box through: "
         .. droppedNode:getPositionY())
    t.eq(t.loggedCount("meets nothing until"), 1, "said once")
    wide:setScaleX(1)
    droppedNode:setPosition(300, 260)
    dropped:setVelocity({x = 0, y = 0})
    t.frames(60)
    t.near(droppedNode:getPositionY(), 211, "scaled back, the box rests on it", 2)
end)
