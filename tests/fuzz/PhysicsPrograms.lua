-- The physics programs of the script-face fuzz target: an input that begins with PREFIX is read
-- as a program on a running physics scene with physics scenes nested in it, whose bodies meet
-- on grounds of their own, and in which:
--   * scene:update(dt), of the running scene and of a nested one, is asked for from the four
--     contact handlers (begin, pre-solve, post-solve, separate) and from the callbacks of
--     rayCast, queryRect and queryPoint, themselves asked for from the handlers too;
--   * those handlers and callbacks make the changes a world puts off until its step or query
--     is over (a mass, math.huge among them, a kind, a moment, a shape, a removal), then move
--     the body's node to the outer scene or to another nested scene before the world's turn;
--   * spring, rotary spring, limit and distance joints (pin and groove too) join bodies by
--     anchors far apart, or bodies placed or turned far apart, up to the extremes of the
--     argument pool (1e10, 2e19, 3.4e38, inf, nan);
--   * edge segments, edge boxes, edge polygons and chains and polygons take their points from
--     those extremes;
--   * forces, torques and gravity turned off go to such bodies, the worlds' settings to their
--     extremes, and frames pass;
--   * physics scenes are kept off stage (retained, never run): their worlds are queried, and
--     the callbacks destroy the joint found there and change the bodies (a mass, 200 times
--     over), then a joined body's node is removed and the joint used again (added to a world,
--     destroyed once more), and the scene let go of;
--   * physics scenes are nested in either order (a scene with a body nested afterwards, a
--     nested scene taken out and put back) and with a plain scene between (a body set on a
--     node before it joins the plain scene and after);
--   * bodies are given masses too small for a float's velocity and large impulses;
--   * contact handlers open bodies (removed, disabled, their node taken out with or without
--     cleanup, gravity turned off and on, enabled again) and the program changes them again
--     after the step, while the removals wait (kind, gravity, mass);
--   * waiting additions are chained across worlds: a body moved by a begin handler into an
--     off-stage scene waits for its old space, a second body waits for a query of that scene,
--     and the separate handler heard as the first is taken in moves or removes the second;
--   * bodies ride on protected children of holders added before and after the body, taken
--     out, put back and moved to another scene.
-- Every program ends as the target's others do (what it took given back, frames), after a
-- check that every body still in a world holds a state the engine's floats carry and that each
-- protected child's body is in its holder's world. Each program runs twice, the first run's
-- scenes gone and blocks of other sizes made and let go of in between, and the two runs must
-- hear every contact handler and query callback in the same order.
--
-- Like ScriptPrograms.lua it runs in the generator's own Lua state; the text it makes is what
-- runs and what --print shows. Each choice reads one byte (a missing one reads 0) and takes it
-- modulo the number of choices, so a seed is the list of its choices.
--
-- A road this family is made to reach is recorded as it runs (R(name), into the engine state's
-- LY_PHYSICS_ROADS); in reach mode the target gathers them and M.reach names those missed.
local M = {}

M.prefix = "\0LYP"

-- ---------------------------------------------------------------------------------------------
-- What the programs draw from

-- Where a handler or a callback runs, by the road names' words.
local PHASES = { { "begin", 53 }, { "pre-solve", 54 }, { "post-solve", 55 }, { "separate", 56 } }
local QUERIES = { "rayCast", "queryRect", "queryPoint" }
local CALLBACKS = { "begin", "pre-solve", "post-solve", "separate", "rayCast", "queryRect", "queryPoint" }
-- The far values, with the words a road names them by; the last one is near, for contrast.
local EXTREMES = { { "1e10", "1e10" }, { "2e19", "2e19" }, { "3.4e38", "3.4e38" }, { "math.huge", "inf" },
                   { "0/0", "nan" }, { "100", "100" } }
local FAR = 5 -- the first FAR of EXTREMES are the pool's extremes the roads name
-- A coordinate drawn with an extreme E: E itself, around it, or a near number among them.
local AROUND = { "E", "-E", "0", "10", "-0.5 * E", "E / 3" }
local NEAR = { "10", "20", "5", "30", "-10", "0" }
local GRAVITIES = { "{x = 0, y = -400}", "{x = 0, y = -100}", "{x = 0, y = 0}", "{x = 50, y = -400}" }
-- Bodies start just over their scene's ground (y = 20), now and then far off.
local POSITIONS = { "120, 40", "60, 60", "180, 30", "120, 100", "9.9e9, 40", "-9.9e9, 40", "1e10, 0", "120, 2e19" }
local DTS = { "1 / 60", "0", "1", "-1", "0/0", "math.huge" }
local FORCE_VALUES = { "100", "1e4", "1e10", "3.4e38", "math.huge", "0/0", "-1e4" }
local FRAMES = { 1, 2, 4, 10, 30 }
-- The kinds of CHANGES in HELPERS a callback draws from.
local CHANGE_KINDS = 18
-- The frames one program passes at most in its steps (its end adds its own).
local FRAME_BUDGET = 120
local MAX_BODIES = 8
local GEOMETRY = {
    rayCast = { "{x = 0, y = 40}, {x = 240, y = 40}", "{x = 120, y = 160}, {x = 120, y = 0}",
                "{x = -1e10, y = 30}, {x = 1e10, y = 30}" },
    queryRect = { "{x = 0, y = 0, width = 240, height = 160}", "{x = 100, y = 20, width = 40, height = 40}",
                  "{x = -1e10, y = -1e10, width = 2e10, height = 2e10}" },
    queryPoint = { "{x = 120, y = 40}", "{x = 60, y = 60}", "{x = 180, y = 30}" },
}
local WORLD_SETTINGS = {
    { "setGravity", { "{x = 0, y = -400}", "{x = 0, y = 0}", "{x = 0, y = -3.4e38}", "{x = 1e10, y = 0}",
                      "{x = 0, y = math.huge}", "{x = 0/0, y = 0}" } },
    { "setSpeed", { "1", "0", "100", "3600", "1e10", "0/0" } },
    { "setUpdateRate", { "1", "2", "0", "-1", "2147483647" } },
}

-- The shapes of a body: each reads its points' coordinates with `c`, and says what a road
-- calls it (nil: no road of its own).
local function points(r, c)
    local list = {}
    for n = 1, r:choice(3) + 3 do list[n] = "{x = " .. c() .. ", y = " .. c() .. "}" end
    return "{" .. table.concat(list, ", ") .. "}"
end
local SHAPES = {
    { nil, function(r, c) return "ly.PhysicsBody:createCircle(" .. c() .. ")" end },
    { nil, function(r, c) return "ly.PhysicsBody:createBox({width = " .. c() .. ", height = " .. c() .. "})" end },
    { "polygon", function(r, c)
        return "ly.PhysicsBody:createPolygon(" .. points(r, c) .. ", {}, {x = " .. c() .. ", y = 0})" end },
    { "edge segment", function(r, c)
        return "ly.PhysicsBody:createEdgeSegment({x = " .. c() .. ", y = " .. c() .. "}, {x = " .. c() ..
               ", y = " .. c() .. "}, {}, 1)" end },
    { "edge box", function(r, c)
        return "ly.PhysicsBody:createEdgeBox({width = " .. c() .. ", height = " .. c() .. "}, {}, 1, {x = " ..
               c() .. ", y = " .. c() .. "})" end },
    { "edge polygon", function(r, c) return "ly.PhysicsBody:createEdgePolygon(" .. points(r, c) .. ", {}, 1)" end },
    { "edge chain", function(r, c) return "ly.PhysicsBody:createEdgeChain(" .. points(r, c) .. ", {}, 1)" end },
}

-- The joints: the words of their roads, whether they are anchored (else the bodies are turned
-- by the extreme, in degrees), and the construct call of bodies a and b (anchors p and q).
local JOINTS = {
    { "spring", true, function(p, q) return "ly.PhysicsJointSpring:construct(a, b, " .. p .. ", " .. q .. ", 10, 1)" end },
    { "limit", true, function(p, q) return "ly.PhysicsJointLimit:construct(a, b, " .. p .. ", " .. q .. ")" end },
    { "distance", true, function(p, q) return "ly.PhysicsJointDistance:construct(a, b, " .. p .. ", " .. q .. ")" end },
    { "rotary spring", false, function() return "ly.PhysicsJointRotarySpring:construct(a, b, 10, 1)" end },
    { "pin", true, function(p) return "ly.PhysicsJointPin:construct(a, b, " .. p .. ")" end },
    { "groove", true, function(p, q) return "ly.PhysicsJointGroove:construct(a, b, " .. p .. ", " .. q .. ", " .. p .. ")" end },
    { "limit with bounds", true, function(p, q) return "ly.PhysicsJointLimit:construct(a, b, " .. p .. ", " .. q .. ", 0, E)" end },
}

-- The helpers every program starts with (after the target's pool, for C): the scenes (1 the
-- running physics scene, then the nested ones), the bodies and their nodes, and which bodies
-- were joined far apart or made of extreme points.
local HELPERS = [[
local D = ly.Director:getInstance()
local SC, B, ND, JOINED, EXTREME = {}, {}, {}, {}, {}
LY_PHYSICS_QUIET = false
LY_PHYSICS_ROADS = LY_PHYSICS_ROADS or {}
local function R(road) LY_PHYSICS_ROADS[road] = true end
local function UPDATE(k, dt, from)
    local s = SC[k]
    if s == nil then return end
    R("update of " .. (k == 1 and "the running scene" or "a nested scene") .. " from " .. from)
    s:update(dt)
end
-- The changes a world puts off while it steps or answers a query.
local CHANGES = {
    { "setMass", function(b) b:setMass(3) end },
    { "setMass(math.huge)", function(b) b:setMass(math.huge) end },
    { "setDynamic(false)", function(b) b:setDynamic(false) end },
    { "setMoment", function(b) b:setMoment(50) end },
    { "removal", function(b) b:removeFromWorld() end },
    { "removal", function(b, i) ND[i]:removeFromParent() end },
    { "removal", function(b) b:getWorld():removeBody(b) end },
    { "setDynamic(true)", function(b) b:setDynamic(true) end },
    { "setMoment(math.huge)", function(b) b:setMoment(math.huge) end },
    { "shape removal", function(b) b:removeShape(b:getFirstShape()) end },
    { "shape added", function(b) b:addShape(ly.PhysicsShapeCircle:create(5)) end },
    { "setMass(1e-39)", function(b) b:setMass(1e-39) end },
    { "applyImpulse(1e30)", function(b) b:applyImpulse({x = 1e30, y = 0}) end },
    { "disabled", function(b) b:setEnable(false) end },
    { "enabled", function(b) b:setEnable(true) end },
    { "setGravityEnable(false)", function(b) b:setGravityEnable(false) end },
    { "setGravityEnable(true)", function(b) b:setGravityEnable(true) end },
    { "removal without cleanup", function(b, i) ND[i]:removeFromParent(false) end },
}
local function CHANGE(i, c, from)
    local b = B[i]
    if b == nil then return end
    R(CHANGES[c][1] .. " in " .. from)
    CHANGES[c][2](b, i)
end
-- Body i's node moved under scene k (k = 0: a nested scene other than the one holding it),
-- held across the move.
local function MOVE(i, k, from, changed)
    local node = ND[i]
    if node == nil then return end
    local parent = node:getParent()
    local to = SC[k]
    if k == 0 then
        for s = #SC, 2, -1 do
            if SC[s] ~= parent then to = SC[s] break end
        end
    end
    if to == nil then return end
    local where = to == parent and "its own scene" or to == SC[1] and "the outer scene" or "another nested scene"
    R((changed and "change then " or "") .. "moved to " .. where .. " in " .. from)
    node:retain()
    pcall(function() node:removeFromParent(); to:addChild(node) end)
    node:release()
end
local FORCES = {
    { "applyForce", function(b, v) b:applyForce({x = v, y = v}) end },
    { "applyTorque", function(b, v) b:applyTorque(v) end },
    { "gravity off", function(b) b:setGravityEnable(false) end },
}
local function FORCE(i, f, v)
    local b = B[i]
    if b == nil then return end
    R(FORCES[f][1] .. " on " .. (JOINED[i] and "a body joined far away" or EXTREME[i] and "a body of extreme points" or "a body"))
    FORCES[f][2](b, v)
end
-- A joint of bodies i and j made by `make`, added to the world of scene w (w = 0: i's world);
-- `far` when its anchors or turns are one of the extremes.
local function JOINT(i, j, road, make, w, far)
    local a, b = B[i], B[j]
    if a == nil or b == nil then return end
    R(road)
    local joint = make(a, b)
    if joint == nil then return end
    if far then JOINED[i], JOINED[j] = true, true end
    local world = w == 0 and a:getWorld() or SC[w] and SC[w]:getPhysicsWorld()
    if world then world:addJoint(joint) end
end
-- A body made by `make` on a new node at (x, y) in scene k, into slot i, hearing every contact.
local function BODY(i, k, x, y, road, make, extreme)
    local scene = SC[k]
    if scene == nil then return end
    if road then R(road) end
    local body = make()
    if body == nil then return end
    local node = ly.Node:create()
    node:setPosition(x, y)
    node:setPhysicsBody(body)
    body:setContactTestBitmask(-1)
    scene:addChild(node)
    B[i], ND[i], EXTREME[i], JOINED[i] = body, node, extreme, nil
end
-- A physics scene under scene `parent`, with a ground; stepped only when asked when `asked`.
local function NESTED(parent, asked, gravity)
    local s = ly.Scene:createWithPhysics()
    s:getPhysicsWorld():setGravity(gravity)
    SC[parent]:addChild(s)
    if asked then s:unscheduleUpdate() end
    SC[#SC + 1] = s
end
local function GROUND(s)
    local ground = ly.Node:create()
    ground:setPhysicsBody(ly.PhysicsBody:createEdgeSegment({x = -1000, y = 20}, {x = 1000, y = 20}))
    ground:getPhysicsBody():setContactTestBitmask(-1)
    s:addChild(ground)
end
-- Physics scenes kept off stage: retained (given back at the program's end), never run, each
-- with a ground and two boxes joined by a distance joint.
local OFF = {}
local function OFFSTAGE()
    R("an off-stage world made")
    local s = ly.Scene:createWithPhysics()
    s:retain()
    LY_OWNED[#LY_OWNED + 1] = s
    GROUND(s)
    local nodes = {}
    for n = 1, 2 do
        local node = ly.Node:create()
        node:setPosition(100 + 10 * n, 40)
        node:setPhysicsBody(ly.PhysicsBody:createBox({width = 10, height = 10}))
        s:addChild(node)
        nodes[n] = node
    end
    local joint = ly.PhysicsJointDistance:construct(nodes[1]:getPhysicsBody(), nodes[2]:getPhysicsBody(),
                                                    {x = 0, y = 0}, {x = 0, y = 0})
    if joint then s:getPhysicsWorld():addJoint(joint) end
    OFF[#OFF + 1] = { scene = s, nodes = nodes, joint = joint }
end
-- A query of off-stage world o whose callback, once, destroys the joint (what 1), changes the
-- mass of the body it found (2), both (3), or changes it 200 times (4).
local function OFFQUERY(o, what)
    local off = OFF[o]
    if off == nil then return end
    local world = off.scene:getPhysicsWorld()
    local done = false
    world:queryPoint(function(w, shape)
        if done then return false end
        done = true
        if what == 1 or what == 3 then
            R("joint destroyed in a query of an off-stage world")
            if off.joint then ly.PhysicsJoint:destroy(off.joint) end
        end
        if what >= 2 then
            R("setMass in a query of an off-stage world")
            local body = shape:getBody()
            for n = 1, what == 4 and 200 or 1 do body:setMass(1 + n) end
        end
        return true
    end, {x = 110, y = 40})
end
-- Body n's node of off-stage scene o removed, then its joint used again: added to the off-stage
-- world (use 1), to the running scene's world (2), or destroyed again (3); or the off-stage scene
-- let go of (4).
local function OFFAFTER(o, n, use)
    local off = OFF[o]
    if off == nil then return end
    if use == 4 then
        R("an off-stage scene let go of")
        for k, owned in ipairs(LY_OWNED) do
            if owned == off.scene then table.remove(LY_OWNED, k) off.scene:release() break end
        end
        OFF[o] = nil
        return
    end
    R("an off-stage body's node removed, its joint " .. ({ "added again", "added to the running world", "destroyed again" })[use])
    C(function() off.nodes[n]:removeFromParent() end)
    local joint = off.joint
    if joint == nil then return end
    if use == 1 then
        C(function() off.scene:getPhysicsWorld():addJoint(joint) end)
    elseif use == 2 then
        C(function() SC[1]:getPhysicsWorld():addJoint(joint) end)
    else
        C(function() ly.PhysicsJoint:destroy(joint) end)
    end
end
-- Bodies and scenes nested in an order of their own under scene k: a physics scene holding a
-- ball over its own ground, nested afterwards (kind 1); the last nested scene taken out of its
-- parent and put back (2); a plain scene between, its nodes given bodies before and after they
-- join it (3).
local function NESTING(k, kind)
    local parent = SC[k]
    if parent == nil then return end
    if kind == 1 then
        R("a physics scene nested after its body")
        local s = ly.Scene:createWithPhysics()
        local ball = ly.Node:create()
        ball:setPosition(120, 60)
        ball:setPhysicsBody(ly.PhysicsBody:createCircle(5))
        ball:getPhysicsBody():setContactTestBitmask(-1)
        s:addChild(ball)
        parent:addChild(s)
        GROUND(s)
        SC[#SC + 1] = s
    elseif kind == 2 then
        local s = SC[#SC]
        local holder = s and s ~= SC[1] and s:getParent()
        if not holder then return end
        R("a nested physics scene taken out and put back")
        s:retain()
        C(function() s:removeFromParent(); holder:addChild(s) end)
        s:release()
    else
        R("a body set on a node before and after it joins a plain scene")
        local plain = ly.Scene:create()
        parent:addChild(plain)
        local before, after = ly.Node:create(), ly.Node:create()
        before:setPosition(120, 80)
        after:setPosition(130, 80)
        before:setPhysicsBody(ly.PhysicsBody:createBox({width = 10, height = 10}))
        plain:addChild(before)
        plain:addChild(after)
        after:setPhysicsBody(ly.PhysicsBody:createBox({width = 10, height = 10}))
    end
end
-- Every handler and query callback heard, in order, by the number the generator gave it: the
-- program runs twice and the two lists must be the same.
local HEARD = {}
local function HEAR(id) HEARD[#HEARD + 1] = id end
local function touches(contact, body)
    return contact:getShapeA():getBody() == body or contact:getShapeB():getBody() == body
end
-- Waiting additions chained across worlds: body i's node goes into a nested scene of its own,
-- stepped here until i meets that scene's ground, where the begin handler moves it into an
-- off-stage scene O (its addition there waits for the nested space to let it go); a query of O
-- then moves body j's node into O (its addition waits for the query's end). At that end O takes
-- i in first, carrying out the nested world's removal of i, whose separate handler removes j's
-- node (how 1), moves it to the running scene (2) or into the nested scene (3) before O's turn
-- for j comes.
local function CHAIN(i, j, how)
    local node, other = ND[i], ND[j]
    if node == nil or other == nil or B[i] == nil or i == j then return end
    R("a waiting addition chained across worlds")
    local s = ly.Scene:createWithPhysics()
    s:getPhysicsWorld():setGravity({x = 0, y = -400})
    SC[1]:addChild(s)
    s:unscheduleUpdate()
    GROUND(s)
    OFFSTAGE()
    local off = OFF[#OFF]
    local body = B[i]
    local moved, done = false, false
    local l = ly.EventListenerPhysicsContact:create()
    l:registerScriptHandler(function(contact)
        if not moved and touches(contact, body) then
            moved = true
            node:retain()
            C(function() node:removeFromParent(); off.scene:addChild(node) end)
            node:release()
        end
        return true
    end, 53)
    l:registerScriptHandler(function(contact)
        if moved and not done and touches(contact, body) then
            done = true
            R("a separate handler moved a waiting body on (" .. ({ "removed", "to the running scene", "to a nested scene" })[how] .. ")")
            other:retain()
            C(function()
                other:removeFromParent()
                if how == 2 then SC[1]:addChild(other) elseif how == 3 then s:addChild(other) end
            end)
            other:release()
        end
    end, 56)
    SC[1]:getEventDispatcher():addEventListenerWithSceneGraphPriority(l, SC[1])
    node:retain()
    C(function() node:removeFromParent(); node:setPosition(120, 25); s:addChild(node) end)
    node:release()
    for _ = 1, 30 do
        if moved then break end
        C(function() s:update(1 / 60) end)
    end
    if moved then
        other:retain()
        C(function()
            off.scene:getPhysicsWorld():queryPoint(function()
                other:removeFromParent()
                other:setPosition(110, 40)
                off.scene:addChild(other)
                return false
            end, {x = 110, y = 40})
        end)
        other:release()
    end
    C(function() SC[1]:getEventDispatcher():removeEventListener(l) end)
end
-- Holders of bodies on protected children, each with its child.
local PROTECTED = {}
-- A body on a protected child of a holder added to scene k before the child has its body (first)
-- or after, then moved and turned.
local function PROTECT(k, first)
    local parent = SC[k]
    if parent == nil then return end
    R("a body on a protected child, the holder added " .. (first and "first" or "after"))
    local holder = ly.ProtectedNode:create()
    local child = ly.Node:create()
    child:setPosition(10, 30)
    if first then parent:addChild(holder) end
    child:setPhysicsBody(ly.PhysicsBody:createBox({width = 10, height = 10}))
    child:getPhysicsBody():setContactTestBitmask(-1)
    holder:addProtectedChild(child)
    if not first then parent:addChild(holder) end
    holder:setPosition(100, 20)
    holder:setRotation(15)
    PROTECTED[#PROTECTED + 1] = { holder = holder, child = child }
end
-- The last holder taken out (kept, 1), taken out and put back (2), or moved to scene k (3).
local function PROTECTMOVE(k, how)
    local p = PROTECTED[#PROTECTED]
    if p == nil then return end
    R("a protected child's holder " .. ({ "taken out", "taken out and put back", "moved to another scene" })[how])
    local holder = p.holder
    local parent = holder:getParent()
    holder:retain()
    if how == 1 then LY_OWNED[#LY_OWNED + 1] = holder holder:retain() end
    C(function()
        holder:removeFromParent()
        if how == 2 and parent then parent:addChild(holder) elseif how == 3 and SC[k] then SC[k]:addChild(holder) end
    end)
    holder:release()
end
-- What every body still in a world must hold after the program's steps: a place, turn and
-- motion the engine's floats carry.
local function CHECK()
    local largest = 3.4028234663852886e38
    local function fits(v) return v == v and v >= -largest and v <= largest end
    for i = 1, ]] .. MAX_BODIES .. [[ do
        local b = B[i]
        local ok, problem = pcall(function()
            if b == nil or b:getWorld() == nil then return nil end
            local p, v = b:getPosition(), b:getVelocity()
            if not (fits(p.x) and fits(p.y) and fits(v.x) and fits(v.y) and fits(b:getRotation())
                    and fits(b:getAngularVelocity())) then
                return "body " .. i .. " in a world holds a state no float carries: position " .. p.x .. ", " .. p.y
                       .. ", velocity " .. v.x .. ", " .. v.y
            end
        end)
        if ok and problem then (lytest_broken or error)("physics program: " .. problem) end
    end
    -- A protected child's body is in the world of the first physics scene above its holder.
    for n, p in ipairs(PROTECTED) do
        local ok, problem = pcall(function()
            local expected
            local up = p.holder:getParent()
            while up do
                if tolua.type(up) == "ly.Scene" and up:getPhysicsWorld() then expected = up:getPhysicsWorld() break end
                up = up:getParent()
            end
            local body = p.child:getPhysicsBody()
            if body and body:getWorld() ~= expected then
                return "the body on protected child " .. n .. " is in another world than its holder's"
            end
        end)
        if ok and problem then (lytest_broken or error)("physics program: " .. problem) end
    end
end
]]

-- The program runs twice, the first run's scenes gone and blocks of other sizes made and let go
-- of in between, so that the second run's objects land at other addresses: every handler and
-- query callback must be heard in the same order.
local TWICE = [[
local first = {}
for n, id in ipairs(PROGRAM()) do first[n] = id end
C(function() ly.Director:getInstance():replaceScene(ly.Scene:create()) end)
lytest_frames(2)
local stirred = {}
for n = 1, 64 + #first % 64 do
    local body = ly.PhysicsBody:createCircle(1 + n % 9)
    if body and n % 3 == 0 then body:retain() stirred[#stirred + 1] = body end
end
local second = {}
for n, id in ipairs(PROGRAM()) do second[n] = id end
for _, body in ipairs(stirred) do body:release() end
for n = 1, math.max(#first, #second) do
    if first[n] ~= second[n] then
        (lytest_broken or error)("physics program: the second run heard " .. tostring(second[n]) .. " where the first heard "
                                 .. tostring(first[n]) .. ", at hearing " .. n .. " of " .. #first)
        break
    end
end
]]

-- ---------------------------------------------------------------------------------------------
-- Programs

local Reader = {}
Reader.__index = Reader
local function reader(bytes) return setmetatable({ bytes = bytes, pos = 1 }, Reader) end
function Reader:more() return self.pos <= #self.bytes end
function Reader:choice(n)
    local b = self.bytes:byte(self.pos) or 0
    self.pos = self.pos + 1
    return b % n
end

local Generator = {}
Generator.__index = Generator

local function pick(r, list) return list[r:choice(#list) + 1] end

function Generator:scene() return self.r:choice(self.scenes) + 1 end
function Generator:body() return self.r:choice(math.max(self.bodies, 1)) + 1 end

-- A body's statement, into slot i.
function Generator:newBody(i)
    local r = self.r
    local k = self:scene()
    local position = pick(r, POSITIONS)
    local shape = SHAPES[r:choice(#SHAPES) + 1]
    local extreme = r:choice(3) == 2
    local c, road
    if extreme then
        local e = EXTREMES[r:choice(#EXTREMES) + 1]
        c = function() return (pick(r, AROUND):gsub("E", e[1])) end
        if shape[1] and e ~= EXTREMES[#EXTREMES] then road = shape[1] .. " with points at " .. e[2] end
    else
        c = function() return pick(r, NEAR) end
    end
    local make = shape[2](r, c)
    return "C(function() BODY(" .. i .. ", " .. k .. ", " .. position .. ", " .. (road and string.format("%q", road) or "nil") ..
           ", function() return " .. make .. " end, " .. tostring(extreme) .. ") end)"
end

-- The next body, into the slot after the last one's (past the last slot, the first again).
function Generator:made()
    self.count = self.count + 1
    self.bodies = math.min(self.count, MAX_BODIES)
    return self:newBody((self.count - 1) % MAX_BODIES + 1)
end

function Generator:joint()
    local r = self.r
    local kind = JOINTS[r:choice(#JOINTS) + 1]
    local i, j = self:body(), self:body()
    local e = EXTREMES[r:choice(#EXTREMES) + 1]
    local function c() return (pick(r, AROUND):gsub("E", e[1])) end
    local apart = r:choice(3)
    local w = r:choice(self.scenes + 1)
    local before = ""
    if apart == 1 then
        before = "pcall(function() ND[" .. i .. "]:setPosition(-9.9e9, 40); ND[" .. j .. "]:setPosition(9.9e9, 40) end); "
    end
    local make, road
    if kind[2] then
        make = kind[3]("{x = " .. c() .. ", y = " .. c() .. "}", "{x = " .. c() .. ", y = " .. c() .. "}")
        road = kind[1] .. " joint, anchors at " .. e[2]
    else
        -- Turned by the extreme, the two the other way round.
        before = before .. "pcall(function() ND[" .. i .. "]:setRotation(" .. e[1] .. "); ND[" .. j ..
                 "]:setRotation(-(" .. e[1] .. ")) end); "
        make = kind[3]()
        road = kind[1] .. " joint, bodies turned " .. e[2]
    end
    return "C(function() local E = " .. e[1] .. "; JOINT(" .. i .. ", " .. j .. ", " .. string.format("%q", road) ..
           ", function(a, b) " .. before .. "return " .. make .. " end, " .. w .. ", " ..
           tostring(e ~= EXTREMES[#EXTREMES]) .. ") end)"
end

function Generator:force()
    local r = self.r
    return "C(function() FORCE(" .. self:body() .. ", " .. (r:choice(3) + 1) .. ", " .. pick(r, FORCE_VALUES) .. ") end)"
end

-- A query of scene k's world whose callback, at most three times, makes the actions.
function Generator:query(depth)
    local r = self.r
    local q = QUERIES[r:choice(#QUERIES) + 1]
    local k = self:scene()
    local geometry = pick(r, GEOMETRY[q])
    local answer = r:choice(2) == 0 and "true" or "false"
    local actions = self:actions(q, depth)
    self.heard = self.heard + 1
    return "C(function() local n = 0; SC[" .. k .. "]:getPhysicsWorld():" .. q .. "(function() HEAR(\"q" .. self.heard .. "\"); n = n + 1; " ..
           "if LY_PHYSICS_QUIET or n > 3 then return false end; " .. actions .. " return " .. answer .. " end, " ..
           geometry .. ") end)"
end

-- One to three actions of a handler or callback running `from` (a name of CALLBACKS, or "the
-- program" outside any).
function Generator:actions(from, depth)
    local r = self.r
    local list = {}
    local name = string.format("%q", from)
    for n = 1, r:choice(3) + 1 do
        local kind = r:choice(7)
        if kind == 3 and depth >= 2 then kind = 0 end
        if kind == 0 then
            list[n] = "C(function() UPDATE(" .. self:scene() .. ", " .. pick(r, DTS) .. ", " .. name .. ") end);"
        elseif kind == 1 then
            list[n] = "C(function() CHANGE(" .. self:body() .. ", " .. (r:choice(CHANGE_KINDS) + 1) .. ", " .. name .. ") end);"
        elseif kind == 2 then
            -- The change, then the move before the world's turn: to the outer scene, or to
            -- another nested one.
            local i = self:body()
            local c = r:choice(CHANGE_KINDS) + 1
            local to = r:choice(2) == 0 and 1 or 0
            list[n] = "C(function() CHANGE(" .. i .. ", " .. c .. ", " .. name .. ") end); C(function() MOVE(" .. i ..
                      ", " .. to .. ", " .. name .. ", true) end);"
        elseif kind == 3 then
            list[n] = self:query(depth + 1) .. ";"
        elseif kind == 4 then
            list[n] = self:force() .. ";"
        elseif kind == 5 then
            list[n] = self:joint() .. ";"
        else
            list[n] = "C(function() MOVE(" .. self:body() .. ", " .. r:choice(self.scenes + 1) .. ", " .. name .. ") end);"
        end
    end
    return table.concat(list, " ")
end

function Generator:handler()
    local r = self.r
    local k = self:scene()
    local phase = PHASES[r:choice(#PHASES) + 1]
    local times = pick(r, { 1, 2, 3, 8 })
    local answer = r:choice(4) == 3 and "false" or "true"
    self.heard = self.heard + 1
    local id = self.heard
    local actions = self:actions(phase[1], 1)
    return "C(function() local n = 0; local l = ly.EventListenerPhysicsContact:create(); " ..
           "l:registerScriptHandler(function() HEAR(\"h" .. id .. "\"); n = n + 1; if LY_PHYSICS_QUIET or n > " .. times .. " then return true end; " ..
           actions .. " return " .. answer .. " end, " .. phase[2] .. "); " ..
           "SC[" .. k .. "]:getEventDispatcher():addEventListenerWithSceneGraphPriority(l, SC[" .. k .. "]) end)"
end

function Generator:offStage()
    local r = self.r
    local kind = r:choice(3)
    if kind == 0 or self.offScenes == 0 then
        self.offScenes = self.offScenes + 1
        return "C(function() OFFSTAGE() end)"
    end
    local o = r:choice(self.offScenes) + 1
    if kind == 1 then return "C(function() OFFQUERY(" .. o .. ", " .. (r:choice(4) + 1) .. ") end)" end
    return "C(function() OFFAFTER(" .. o .. ", " .. (r:choice(2) + 1) .. ", " .. (r:choice(4) + 1) .. ") end)"
end

function Generator:nesting()
    local r = self.r
    local k = self:scene()
    local kind = r:choice(3) + 1
    if kind == 1 then self.scenes = self.scenes + 1 end
    return "C(function() NESTING(" .. k .. ", " .. kind .. ") end)"
end

-- Waiting additions chained across worlds (see CHAIN in HELPERS).
function Generator:chain()
    local r = self.r
    return "C(function() CHAIN(" .. self:body() .. ", " .. self:body() .. ", " .. (r:choice(3) + 1) .. ") end)"
end

-- A body on a protected child (its holder added first or after), or the last holder taken out,
-- taken out and put back, or moved to another scene.
function Generator:protected()
    local r = self.r
    local kind = r:choice(2)
    local k = self:scene()
    if kind == 0 then return "C(function() PROTECT(" .. k .. ", " .. tostring(r:choice(2) == 0) .. ") end)" end
    return "C(function() PROTECTMOVE(" .. k .. ", " .. (r:choice(3) + 1) .. ") end)"
end

function Generator:worldSetting()
    local r = self.r
    local setting = WORLD_SETTINGS[r:choice(#WORLD_SETTINGS) + 1]
    return "C(function() SC[" .. self:scene() .. "]:getPhysicsWorld():" .. setting[1] .. "(" .. pick(r, setting[2]) .. ") end)"
end

function Generator:frames()
    local n = pick(self.r, FRAMES)
    if self.frameCount + n > FRAME_BUDGET then n = 1 end
    self.frameCount = self.frameCount + n
    return "lytest_frames(" .. n .. ")"
end

local function program(r, prelude, limit)
    local g = setmetatable({ r = r, scenes = 1, bodies = 0, count = 0, frameCount = 0, offScenes = 0, heard = 0 },
                           Generator)
    local lines = {
        "C(function() SC[1] = ly.Scene:createWithPhysics(); SC[1]:getPhysicsWorld():setGravity(" .. pick(r, GRAVITIES) ..
        "); D:replaceScene(SC[1]) end)",
        "lytest_frames(2)",
    }
    local function emit(line) lines[#lines + 1] = line end
    for _ = 1, r:choice(3) do
        local parent = r:choice(g.scenes) + 1
        local asked = r:choice(2) == 1
        emit("C(function() NESTED(" .. parent .. ", " .. tostring(asked) .. ", " .. pick(r, GRAVITIES) .. ") end)")
        g.scenes = g.scenes + 1
    end
    emit("for s = 1, #SC do C(function() GROUND(SC[s]) end) end")
    for _ = 1, r:choice(4) + 1 do emit(g:made()) end
    local steps = 0
    while r:more() and steps < limit do
        steps = steps + 1
        local step = r:choice(12)
        if step == 0 then
            emit(g:handler())
        elseif step == 1 then
            emit(g:query(1))
        elseif step == 2 then
            emit(g:actions("the program", 1))
        elseif step == 3 then
            emit(g:joint())
        elseif step == 4 then
            emit(g:made())
        elseif step == 5 then
            emit(g:force())
        elseif step == 6 then
            emit(g:worldSetting())
        elseif step == 7 then
            emit(g:frames())
        elseif step == 8 then
            emit(g:offStage())
        elseif step == 9 then
            emit(g:nesting())
        elseif step == 10 then
            emit(g:chain())
        else
            emit(g:protected())
        end
    end
    emit("LY_PHYSICS_QUIET = true")
    emit("lytest_frames(4)")
    emit("CHECK()")
    -- Taken out before the releases, whose destructors may run callbacks that take more.
    emit("do local owned = LY_OWNED; LY_OWNED = {}; for _, o in ipairs(owned) do pcall(function() o:release() end) end end")
    emit("lytest_frames(2)")
    return prelude .. "local function PROGRAM()\n" .. HELPERS .. table.concat(lines, "\n") .. "\nreturn HEARD\nend\n" .. TWICE
end

-- The program of an input that begins with the prefix (bytes without it), after the pool of
-- the target's other programs (`prelude`), with at most `limit` steps.
function M.program(prelude, bytes, limit)
    return program(reader(bytes), prelude, limit)
end

-- ---------------------------------------------------------------------------------------------
-- Seeds

-- A reader that serves a seed's planned choices, each checked against the choices there are,
-- and writes down the bytes that give them.
local Planner = {}
Planner.__index = Planner
function Planner:more() return #self.queue > 0 end
function Planner:choice(n)
    local v = table.remove(self.queue, 1)
    if v == nil or v >= n then error("a seed's choice " .. tostring(v) .. " is not one of " .. n .. " at byte " .. #self.out + 1) end
    self.out[#self.out + 1] = string.char(v)
    return v
end

-- A plan: its parts flattened, in the order the generator reads them.
local function plan(...)
    local out = {}
    local function add(part)
        if type(part) == "table" then
            for _, p in ipairs(part) do add(p) end
        else
            out[#out + 1] = part
        end
    end
    add({ ... })
    return out
end
-- The choices by the generator's order (all from 0): a scene's and a body's are their slot
-- less one; gravities, positions, time steps, force values, geometry and frames are places
-- in their lists.
local function setup(gravity, nested, bodies)
    local out = { gravity, #nested, nested, #bodies - 1, bodies }
    return plan(out)
end
local function nestedScene(parent, asked, gravity) return { parent, asked and 1 or 0, gravity } end
-- A body of shape (SHAPES place) at a POSITIONS place in scene k, its coordinates' choices
-- (NEAR places, or AROUND places for extreme e).
local function body(k, position, shape, coordinates, e)
    if e then return plan(k, position, shape, 2, e, coordinates) end
    return plan(k, position, shape, 0, coordinates)
end
local function actions(...) local list = { ... } return plan(#list - 1, list) end
local function update(k, dt) return plan(0, k, dt) end
local function change(i, c) return plan(1, i, c) end
local function changeThenMove(i, c, toNested) return plan(2, i, c, toNested and 1 or 0) end
local function query(q, k, geometry, answer, acts) return plan(3, q, k, geometry, answer, acts) end
local function force(i, f, value) return plan(4, i, f, value) end
local function joint(kind, i, j, e, apart, w, anchors) return plan(5, kind, i, j, e, apart, w, anchors or {}) end
-- As steps of the program rather than actions of a callback.
local function step(action) local s = plan(action) s[1] = ({ [3] = 1, [4] = 5, [5] = 3 })[s[1]] return s end
local function handler(k, phase, times, answer, acts) return plan(0, k, phase, times, answer, acts) end
local function topActions(...) return plan(2, actions(...)) end
local function frames(f) return plan(7, f) end
local function newBody(b) return plan(4, b) end
-- Off-stage scenes: one made; a query of scene o (from 0) whose callback does `what` (from 0:
-- destroy the joint, change a mass, both, 200 masses); body n's node removed and the joint used
-- (from 0: added again, added to the running world, destroyed again) or the scene let go of (3).
local function offStage() return plan(8, 0) end
local function offQuery(o, what) return plan(8, 1, o, what) end
local function offAfter(o, n, use) return plan(8, 2, o, n, use) end
local function nesting(k, kind) return plan(9, k, kind) end
-- Waiting additions chained across worlds (how from 0: removed, to the running scene, to the
-- nested one); a body on a protected child of a holder in scene k added first or after; the
-- last holder taken out, taken out and put back, or moved to scene k (how from 0).
local function chain(i, j, how) return plan(10, i, j, how) end
local function protect(k, first) return plan(11, 0, k, first and 0 or 1) end
local function protectMove(k, how) return plan(11, 1, k, how) end

-- Choices by name.
local BEGIN, PRESOLVE, POSTSOLVE, SEPARATE = 0, 1, 2, 3
local RAYCAST, QUERYRECT, QUERYPOINT = 0, 1, 2
local SET_MASS, SET_MASS_HUGE, SET_STATIC, SET_MOMENT, REMOVE_FROM_WORLD = 0, 1, 2, 3, 4
local SET_DYNAMIC_TRUE, SET_MASS_TINY, LARGE_IMPULSE = 7, 11, 12
local DISABLED, ENABLED, GRAVITY_IGNORED, REMOVAL_NO_CLEANUP = 13, 14, 15, 17
local CIRCLE, BOX, POLYGON, EDGE_SEGMENT, EDGE_BOX, EDGE_POLYGON = 0, 1, 2, 3, 4, 5
local SPRING, LIMIT, DISTANCE, ROTARY_SPRING = 0, 1, 2, 3
local E1E10, E2E19, EMAX, EINF, ENAN = 0, 1, 2, 3, 4
local E, MINUS_E, ZERO, TEN, MINUS_HALF_E, THIRD_E = 0, 1, 2, 3, 4, 5
local ONCE, TWICE, EIGHT_TIMES = 0, 1, 3
local DT, GRAVITY_DOWN, NO_GRAVITY = 0, 0, 2
local BOX10 = { 0, 0 }
local THIRTY_FRAMES, TEN_FRAMES, FOUR_FRAMES = 4, 3, 2

-- The seeds of opened bodies changed after the step, chained additions and protected children
-- (apart from seedPlans, whose upvalues would pass the compiler's limit).
local function moreSeedPlans(seeds)
    -- Trap doors: a box meets a static box it overlaps, in a nested scene stepped only when
    -- asked; the begin handler opens that door (out of its world) and two others (disabled,
    -- the node taken out without cleanup); after each step the program makes each dynamic and
    -- static again (so that none moves), turns gravity off and changes a mass.
    local rounds = {}
    for _ = 1, 4 do
        rounds[#rounds + 1] = topActions(update(1, DT), change(0, SET_DYNAMIC_TRUE), change(0, SET_STATIC))
        rounds[#rounds + 1] = topActions(change(2, SET_DYNAMIC_TRUE), change(2, SET_STATIC), change(3, SET_DYNAMIC_TRUE))
        rounds[#rounds + 1] = topActions(change(3, SET_STATIC), change(2, GRAVITY_IGNORED), change(0, SET_MASS))
    end
    seeds["seed-physics-doors-opened-in-a-handler-and-changed-after-the-step"] = plan(
        setup(GRAVITY_DOWN, { nestedScene(0, true, GRAVITY_DOWN) },
              { body(1, 0, BOX, BOX10), body(1, 0, BOX, BOX10), body(1, 2, BOX, BOX10), body(1, 1, BOX, BOX10) }),
        topActions(change(0, SET_STATIC), change(2, SET_STATIC), change(3, SET_STATIC)),
        handler(1, BEGIN, ONCE, 0, actions(change(0, REMOVE_FROM_WORLD), change(2, DISABLED), change(3, REMOVAL_NO_CLEANUP))),
        rounds, topActions(change(2, ENABLED)), frames(FOUR_FRAMES))
    -- Waiting additions chained across worlds, the separate handler taking each way with the
    -- second body; then bodies on protected children, their holders added first and after,
    -- taken out and put back, moved to the nested scene and taken out.
    seeds["seed-physics-chained-additions-and-protected-children"] = plan(
        setup(GRAVITY_DOWN, { nestedScene(0, false, GRAVITY_DOWN) },
              { body(0, 0, BOX, BOX10), body(0, 1, BOX, BOX10), body(0, 2, BOX, BOX10), body(1, 0, BOX, BOX10) }),
        newBody(body(0, 3, BOX, BOX10)), newBody(body(1, 1, BOX, BOX10)),
        chain(0, 1, 0), chain(2, 3, 1), chain(4, 5, 2), frames(FOUR_FRAMES),
        protect(0, true), protect(1, false), frames(TEN_FRAMES), protectMove(0, 1), protect(0, false),
        protectMove(1, 2), frames(FOUR_FRAMES), protectMove(0, 0), frames(FOUR_FRAMES))
end

local function seedPlans()
    local seeds = {}
    -- Every contact phase of the running scene, and a begin of a nested scene stepping on its
    -- own, asking for both scenes' updates (the first after a mass it puts off); a box falls on
    -- the ground in each scene and bounces off it.
    local both = actions(update(0, DT), update(1, DT))
    seeds["seed-physics-update-in-contact-handlers"] = plan(
        setup(GRAVITY_DOWN, { nestedScene(0, false, GRAVITY_DOWN) },
              { body(0, 0, BOX, BOX10), body(1, 1, CIRCLE, { 0 }) }),
        handler(0, BEGIN, TWICE, 0, actions(change(0, SET_MASS), update(0, DT), update(1, DT))),
        handler(0, PRESOLVE, TWICE, 0, both), handler(0, POSTSOLVE, TWICE, 0, both),
        handler(0, SEPARATE, TWICE, 0, both), handler(1, BEGIN, TWICE, 0, both),
        handler(1, SEPARATE, TWICE, 0, both),
        frames(THIRTY_FRAMES), frames(THIRTY_FRAMES))
    -- The three queries of each scene's world, their callbacks asking for both updates after a
    -- change they put off.
    local asking = actions(change(0, SET_MASS), update(0, DT), update(1, DT))
    seeds["seed-physics-update-in-query-callbacks"] = plan(
        setup(GRAVITY_DOWN, { nestedScene(0, false, GRAVITY_DOWN) },
              { body(0, 0, BOX, BOX10), body(1, 0, BOX, BOX10) }),
        step(query(RAYCAST, 0, 0, 1, asking)), step(query(QUERYRECT, 0, 0, 1, asking)),
        step(query(QUERYPOINT, 0, 0, 1, asking)), step(query(QUERYRECT, 1, 0, 1, asking)),
        frames(FOUR_FRAMES))
    -- The shape of the issue: a nested scene stepped only when asked; the outer scene's begin
    -- handler queries it, and the callback puts off setMass(math.huge) (setDynamic(false) in
    -- the second) on a body of the nested scene and moves its node to the outer scene; the
    -- outer scene's pre-solve then asks for the nested scene's update.
    seeds["seed-physics-change-then-moved-to-the-outer-scene"] = plan(
        setup(GRAVITY_DOWN, { nestedScene(0, true, NO_GRAVITY) },
              { body(0, 0, BOX, BOX10), body(1, 1, BOX, BOX10), body(1, 2, BOX, BOX10) }),
        handler(0, BEGIN, ONCE, 0, actions(
            query(QUERYPOINT, 1, 1, 1, actions(changeThenMove(1, SET_MASS_HUGE, false))),
            query(QUERYPOINT, 1, 2, 1, actions(changeThenMove(2, SET_STATIC, false))))),
        handler(0, PRESOLVE, EIGHT_TIMES, 0, actions(update(1, DT))),
        frames(THIRTY_FRAMES), topActions(update(1, DT)), frames(FOUR_FRAMES))
    -- The same between two nested scenes, with a removal and a moment put off too.
    seeds["seed-physics-change-then-moved-between-nested-scenes"] = plan(
        setup(GRAVITY_DOWN, { nestedScene(0, true, NO_GRAVITY), nestedScene(0, true, NO_GRAVITY) },
              { body(0, 0, BOX, BOX10), body(1, 1, BOX, BOX10), body(1, 2, BOX, BOX10) }),
        handler(0, BEGIN, ONCE, 0, actions(
            query(QUERYRECT, 1, 0, 0, actions(changeThenMove(1, SET_MASS, true), changeThenMove(2, SET_MOMENT, true),
                                               change(1, REMOVE_FROM_WORLD))))),
        handler(0, PRESOLVE, EIGHT_TIMES, 0, actions(update(1, DT), update(2, DT))),
        frames(THIRTY_FRAMES), topActions(update(1, DT), update(2, DT)), frames(FOUR_FRAMES))
    -- In every contact phase of the running scene, and in every query of its world: the
    -- changes a world puts off (a mass, an infinite one, a moment, a static kind, a removal)
    -- on its boxes, and a change then a move, of a box of a nested scene to the running one
    -- and of a box between the two nested scenes.
    local function everyChange(moved)
        return actions(change(0, SET_MASS), change(0, SET_MASS_HUGE), change(1, SET_MOMENT)),
               actions(change(0, SET_STATIC), change(2, REMOVE_FROM_WORLD), changeThenMove(moved, SET_MASS, false)),
               actions(changeThenMove(7, SET_MASS, true))
    end
    local twoNested = { nestedScene(0, false, GRAVITY_DOWN), nestedScene(0, false, GRAVITY_DOWN) }
    local boxes = { body(0, 0, BOX, BOX10), body(0, 1, BOX, BOX10), body(0, 2, BOX, BOX10), body(1, 0, BOX, BOX10) }
    local moreBoxes = { newBody(body(1, 1, BOX, BOX10)), newBody(body(2, 0, BOX, BOX10)), newBody(body(2, 1, BOX, BOX10)),
                        newBody(body(1, 2, BOX, BOX10)) }
    local handlers, queries = {}, {}
    for phase = BEGIN, SEPARATE do
        for _, acts in ipairs({ everyChange(3 + phase) }) do handlers[#handlers + 1] = handler(0, phase, ONCE, 0, acts) end
    end
    for q = RAYCAST, QUERYPOINT do
        for _, acts in ipairs({ everyChange(3 + q) }) do queries[#queries + 1] = step(query(q, 0, 0, 0, acts)) end
    end
    seeds["seed-physics-changes-in-contact-handlers"] = plan(
        setup(GRAVITY_DOWN, twoNested, boxes), moreBoxes, handlers, frames(THIRTY_FRAMES), frames(THIRTY_FRAMES))
    seeds["seed-physics-changes-in-query-callbacks"] = plan(
        setup(GRAVITY_DOWN, twoNested, boxes), moreBoxes, queries, frames(FOUR_FRAMES))
    -- Springs, limits, distance and rotary springs of the four boxes of a world without
    -- gravity, far apart by each extreme, then pushed, turned and let go of gravity.
    local far = {}
    local kinds = { SPRING, LIMIT, DISTANCE, ROTARY_SPRING }
    for e = E1E10, ENAN do
        for n, kind in ipairs(kinds) do
            local anchors = kind ~= ROTARY_SPRING and { MINUS_HALF_E, ZERO, THIRD_E, ZERO } or nil
            far[#far + 1] = step(joint(kind, (n - 1) % 4, n % 4, e, 0, 0, anchors))
        end
    end
    seeds["seed-physics-far-joints-pushed"] = plan(
        setup(NO_GRAVITY, {}, { body(0, 0, BOX, BOX10), body(0, 1, BOX, BOX10), body(0, 2, BOX, BOX10),
                                body(0, 3, BOX, BOX10) }),
        far, step(force(0, 0, 0)), step(force(1, 1, 1)), step(force(2, 2, 0)), frames(TEN_FRAMES),
        step(force(3, 0, 1)), frames(TEN_FRAMES))
    -- Edge segments, edge boxes, edge polygons and polygons with points at each extreme (the
    -- accepted ones within 1e10), under a falling box, pushed, then frames.
    local shapes = {}
    local points = { MINUS_HALF_E, TEN, THIRD_E, TEN }
    local triangle = { 0, MINUS_HALF_E, TEN, THIRD_E, TEN, ZERO, THIRD_E }
    local coordinates = {
        [EDGE_SEGMENT] = points, [EDGE_BOX] = { THIRD_E, TEN, ZERO, ZERO }, [EDGE_POLYGON] = triangle,
        [POLYGON] = { triangle, ZERO },
    }
    for e = E1E10, ENAN do
        for _, shape in ipairs({ EDGE_SEGMENT, EDGE_BOX, EDGE_POLYGON, POLYGON }) do
            shapes[#shapes + 1] = newBody(body(0, 0, shape, coordinates[shape], e))
        end
    end
    seeds["seed-physics-extreme-edges-and-polygons"] = plan(
        setup(GRAVITY_DOWN, {}, { body(0, 3, BOX, BOX10), body(0, 0, POLYGON, coordinates[POLYGON], E1E10) }),
        frames(FOUR_FRAMES), shapes, step(force(1, 0, 0)), step(force(1, 1, 0)), step(force(1, 2, 0)),
        frames(THIRTY_FRAMES))
    -- A scene kept off stage: a query destroys its joint, another changes a body's mass 200
    -- times; one joined body's node goes and, once a frame has let it go, the joint is added
    -- again to its world and to the running one; the other's goes and the joint is destroyed
    -- again; then the scene is let go of. (frames(0): one frame.)
    seeds["seed-physics-off-stage-joint-outlives-its-body"] = plan(
        setup(GRAVITY_DOWN, {}, { body(0, 0, BOX, BOX10) }),
        offStage(), offQuery(0, 0), offQuery(0, 3), offAfter(0, 0, 0), frames(0), offAfter(0, 0, 0),
        offAfter(0, 0, 1), offAfter(0, 1, 2), frames(0), offAfter(0, 1, 2), offAfter(0, 0, 3),
        frames(FOUR_FRAMES), offStage(), offQuery(1, 2), offAfter(1, 0, 3), frames(FOUR_FRAMES))
    -- Nesting in each order: a physics scene nested after its ball, the last nested scene taken
    -- out and put back, a plain scene between; then a tiny mass pushed hard in a pre-solve
    -- handler, a query's callback and the program, and frames.
    seeds["seed-physics-nesting-orders-and-tiny-masses"] = plan(
        setup(GRAVITY_DOWN, { nestedScene(0, false, GRAVITY_DOWN) }, { body(0, 0, BOX, BOX10) }),
        nesting(0, 0), nesting(1, 1), nesting(2, 2), frames(TEN_FRAMES),
        handler(0, PRESOLVE, ONCE, 0, actions(change(0, SET_MASS_TINY), change(0, LARGE_IMPULSE))),
        step(query(QUERYRECT, 0, 0, 1, actions(change(0, SET_MASS_TINY), change(0, LARGE_IMPULSE)))),
        topActions(change(0, SET_MASS_TINY), change(0, LARGE_IMPULSE)), frames(TEN_FRAMES))
    return seeds
end

-- The seeds: {name, bytes} each, named for the roads they take.
function M.seeds()
    local out, names = {}, {}
    local plans = seedPlans()
    moreSeedPlans(plans)
    for name in pairs(plans) do names[#names + 1] = name end
    table.sort(names)
    for _, name in ipairs(names) do
        local p = setmetatable({ queue = plans[name], out = {} }, Planner)
        program(p, "", 1000)
        if #p.queue > 0 then error(name .. ": " .. #p.queue .. " choices left unread") end
        out[#out + 1] = { name = name, bytes = M.prefix .. table.concat(p.out) }
    end
    return out
end

-- ---------------------------------------------------------------------------------------------
-- Roads

-- The roads the family is made to reach, by the names R records.
function M.roads()
    local roads = {}
    local function add(name) roads[#roads + 1] = name end
    for _, from in ipairs(CALLBACKS) do
        add("update of the running scene from " .. from)
        add("update of a nested scene from " .. from)
    end
    for _, change in ipairs({ "setMass", "setMass(math.huge)", "setDynamic(false)", "setMoment", "removal" }) do
        for _, from in ipairs(CALLBACKS) do add(change .. " in " .. from) end
    end
    for _, from in ipairs(CALLBACKS) do
        add("change then moved to the outer scene in " .. from)
        add("change then moved to another nested scene in " .. from)
    end
    for e = 1, FAR do
        for _, kind in ipairs({ "spring", "limit", "distance" }) do add(kind .. " joint, anchors at " .. EXTREMES[e][2]) end
        add("rotary spring joint, bodies turned " .. EXTREMES[e][2])
    end
    for e = 1, FAR do
        for _, shape in ipairs({ "edge segment", "edge box", "edge polygon", "polygon" }) do
            add(shape .. " with points at " .. EXTREMES[e][2])
        end
    end
    for _, change in ipairs({ "setMass(1e-39)", "applyImpulse(1e30)" }) do
        for _, from in ipairs({ "pre-solve", "queryRect", "the program" }) do add(change .. " in " .. from) end
    end
    add("an off-stage world made")
    add("joint destroyed in a query of an off-stage world")
    add("setMass in a query of an off-stage world")
    for _, use in ipairs({ "added again", "added to the running world", "destroyed again" }) do
        add("an off-stage body's node removed, its joint " .. use)
    end
    add("an off-stage scene let go of")
    add("a physics scene nested after its body")
    add("a nested physics scene taken out and put back")
    add("a body set on a node before and after it joins a plain scene")
    for _, force in ipairs({ "applyForce", "applyTorque", "gravity off" }) do
        add(force .. " on a body joined far away")
        add(force .. " on a body of extreme points")
    end
    for _, change in ipairs({ "disabled", "removal without cleanup" }) do add(change .. " in begin") end
    for _, change in ipairs({ "setDynamic(true)", "setGravityEnable(false)", "setDynamic(false)", "setMass" }) do
        add(change .. " in the program")
    end
    add("a waiting addition chained across worlds")
    for _, how in ipairs({ "removed", "to the running scene", "to a nested scene" }) do
        add("a separate handler moved a waiting body on (" .. how .. ")")
    end
    add("a body on a protected child, the holder added first")
    add("a body on a protected child, the holder added after")
    for _, how in ipairs({ "taken out", "taken out and put back", "moved to another scene" }) do
        add("a protected child's holder " .. how)
    end
    return roads
end

-- For the roads that ran (a set of names), lines saying how many of the family's roads were
-- reached, and which were not.
function M.reach(ran)
    local roads, reached, missed = M.roads(), 0, {}
    for _, road in ipairs(roads) do
        if ran[road] then reached = reached + 1 else missed[#missed + 1] = "physics road not reached: " .. road end
    end
    local lines = { string.format("physics roads: %d of %d reached", reached, #roads) }
    for _, m in ipairs(missed) do lines[#lines + 1] = m end
    return lines
end

return M
