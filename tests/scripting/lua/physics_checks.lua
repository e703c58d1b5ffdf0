-- What the physics library cannot simulate never reaches it: masses and moments, joints
-- between bodies that cannot move, values that grow out of range in the library's own
-- arithmetic, and the factories' refusals, each told once at the script's line.
local t = ...

-- With gravity, so that crates fall and land.
local function physicsScene()
    return t.physicsScene({x = 0, y = -200})
end

local function crate(scene, x, y)
    local body = ly.PhysicsBody:createBox({width = 20, height = 20})
    local node = ly.Node:create()
    node:setPosition(x, y)
    node:setPhysicsBody(body)
    scene:addChild(node)
    return body, node
end

local finite, toldWith = t.finite, t.toldWith


t.case("masses and moments the library cannot simulate are refused at the call and told", function()
    local nan = 0 / 0
    local cases = {
        {"setMoment(0)", function(b) b:setMoment(0) end, "getMoment"},
        {"setMoment(-5)", function(b) b:setMoment(-5) end, "getMoment"},
        {"setMoment(NaN)", function(b) b:setMoment(nan) end, "getMoment"},
        {"setMass(0)", function(b) b:setMass(0) end, "getMass"},
        {"setMass(-1)", function(b) b:setMass(-1) end, "getMass"},
        {"setMass(NaN)", function(b) b:setMass(nan) end, "getMass"},
    }
    -- In the air at once, and after the crate has landed and come to rest.
    for _, settle in ipairs({0, 90}) do
        for _, case in ipairs(cases) do
            local what = case[1] .. (settle > 0 and " after landing" or " in the air")
            local scene = physicsScene()
            local body, node = crate(scene, 300, 140)
            t.frames(settle + 1)
            local before = body[case[3]](body)
            t.messages()
            case[2](body)
            local told = t.messages()
            t.eq(#told, 1, what .. ": told once")
            t.ok(told[1] and told[1].message:find("a number more than 0", 1, true),
                 what .. ": the wording says 0 is refused: " .. (told[1] and told[1].message or "nothing"))
            t.ok(told[1] and told[1].where:find("physics_checks.lua", 1, true), what .. ": at the script's line")
            t.eq(body[case[3]](body), before, what .. ": the old value is kept")
            body:applyImpulse({x = 50, y = 50})
            t.frames(3)
            t.ok(finite(node:getPositionY()), what .. ": the crate still moves")
        end
    end
    t.messages()
    t.eq(ly.PhysicsBody:create(1, 0), nil, "a body made with moment 0")
    t.eq(ly.PhysicsBody:create(0), nil, "a body made with mass 0")
    t.eq(ly.PhysicsBody:create(-2, 5), nil, "a body made with a negative mass")
    t.eq(#toldWith("a number more than 0"), 3, "each factory refusal told")
    local fine = ly.PhysicsBody:create(2, math.huge)
    t.eq(fine:getMoment(), math.huge, "an infinite moment is a body that does not turn")
end)

-- The joint kinds, each made between a and b near the point p.
local jointKinds = {
    {"fixed", function(a, b, p) return ly.PhysicsJointFixed:construct(a, b, p) end},
    {"pin", function(a, b, p) return ly.PhysicsJointPin:construct(a, b, p) end},
    {"limit", function(a, b) return ly.PhysicsJointLimit:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0}, 5, 30) end},
    {"distance", function(a, b) return ly.PhysicsJointDistance:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0}) end},
    {"spring", function(a, b) return ly.PhysicsJointSpring:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0}, 50, 1) end},
    {"groove", function(a, b)
        return ly.PhysicsJointGroove:construct(a, b, {x = -30, y = 0}, {x = 30, y = 0}, {x = 0, y = 0})
    end},
    {"rotary spring", function(a, b) return ly.PhysicsJointRotarySpring:construct(a, b, 50, 1) end},
    {"rotary limit", function(a, b) return ly.PhysicsJointRotaryLimit:construct(a, b, -1, 1) end},
    {"ratchet", function(a, b) return ly.PhysicsJointRatchet:construct(a, b, 0, 0.5) end},
    {"gear", function(a, b) return ly.PhysicsJointGear:construct(a, b, 0, 2) end},
    {"motor", function(a, b) return ly.PhysicsJointMotor:construct(a, b, 3) end},
}

t.case("a joint whose bodies cannot move is left out of the solver until one can", function()
    -- How the two bodies come to be unable to move, before or after the joint is made.
    local stills = {
        {"both frozen after gluing", "after", function(a, b) a:setDynamic(false); b:setDynamic(false) end},
        {"one frozen before gluing to the ground", "before", function(_, b) b:setDynamic(false) end, true},
        {"one frozen after gluing to the ground", "after", function(_, b) b:setDynamic(false) end, true},
        {"both of infinite mass", "after", function(a, b) a:setMass(math.huge); b:setMass(math.huge) end},
        {"neither may turn", "after", function(a, b) a:setRotationEnable(false); b:setRotationEnable(false) end},
        {"neither may turn, infinite moments", "before", function(a, b)
            a:setMoment(math.huge); b:setMoment(math.huge)
        end},
    }
    for _, kind in ipairs(jointKinds) do
        for _, still in ipairs(stills) do
            local what = kind[1] .. ", " .. still[1]
            local scene, world, ground = physicsScene()
            local a = crate(scene, 300, 300)
            local b, bNode = crate(scene, 320, 300)
            if still[4] then a = ground:getPhysicsBody() end
            if still[2] == "before" then still[3](a, b) end
            local joint = kind[2](a, b, {x = 310, y = 300})
            t.ok(joint ~= nil, what .. ": made")
            world:addJoint(joint)
            t.frames(2)
            if still[2] == "after" then still[3](a, b) end
            t.frames(3)
            t.ok(finite(bNode:getPositionY()), what .. ": the world steps on")
        end
    end
    -- Back in the solver once a body may move again: a crate glued to a frozen one hangs on.
    local scene, world = physicsScene()
    local a = crate(scene, 300, 400)
    local b, bNode = crate(scene, 330, 400)
    world:addJoint(ly.PhysicsJointFixed:construct(a, b, {x = 315, y = 400}))
    t.frames(2)
    t.logged()
    a:setDynamic(false)
    b:setDynamic(false)
    t.frames(2)
    t.ok(t.loggedCount("left out of the solver") >= 1, "setting the joint aside is said")
    b:setDynamic(true)
    t.frames(30)
    t.near(bNode:getPositionY(), 400, "the unfrozen crate hangs on its frozen partner", 2)
    local _, freeNode = crate(scene, 600, 400)
    t.frames(30)
    t.ok(freeNode:getPositionY() < 390, "a crate without a joint falls: " .. freeNode:getPositionY())
end)

t.case("bodies that stop turning inside a step leave their rotary joints to the next one", function()
    -- The contact listener runs inside the step, before the step solves the joints: a moment
    -- made infinite there reaches the library once the step is over.
    for _, kind in ipairs({"rotary spring", "rotary limit", "ratchet", "gear", "motor"}) do
        local make
        for _, k in ipairs(jointKinds) do if k[1] == kind then make = k[2] end end
        local scene, world, ground = physicsScene()
        ground:getPhysicsBody():setContactTestBitmask(-1)
        local a = crate(scene, 300, 125)
        local b, bNode = crate(scene, 340, 125)
        a:setContactTestBitmask(-1)
        world:addJoint(make(a, b))
        local heard = 0
        local listener = ly.EventListenerPhysicsContact:create()
        listener:registerScriptHandler(function()
            heard = heard + 1
            a:setRotationEnable(false)
            b:setMoment(math.huge)
            return true
        end, 53)
        scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
        t.frames(40)
        t.ok(heard > 0, kind .. ": the crate landed")
        t.ok(finite(bNode:getPositionY()), kind .. ": the world steps on")
    end
end)

t.case("motion the library's arithmetic takes out of range stops the body instead of the process", function()
    local scene, world = physicsScene()
    local a, aNode = crate(scene, 300, 400)
    local b, bNode = crate(scene, 360, 400)
    -- A spring this stiff overshoots further every step until its numbers overflow.
    local spring = ly.PhysicsJointSpring:construct(a, b, {x = 0, y = 0}, {x = 0, y = 0}, 3e38, 0)
    world:addJoint(spring)
    spring:setRestLength(0)
    b:applyImpulse({x = 1e30, y = 0})
    t.logged()
    t.frames(120)
    t.ok(finite(aNode:getPositionX()) and finite(bNode:getPositionX()), "the crates are somewhere")
    t.ok(finite(a:getVelocity().x) and finite(b:getVelocity().x), "and move at finite speeds")
    t.ok(t.loggedCount("the body is stopped where it was") >= 1, "the stop is said")
end)

t.case("shape factories that make nothing say why once at the script's line", function()
    local cases = {
        {"an empty box", function() return ly.PhysicsBody:createBox({width = 0, height = 0}) end},
        {"an empty shape box", function() return ly.PhysicsShapeBox:create({width = 0, height = 10}) end},
        {"a polygon of two points", function()
            return ly.PhysicsBody:createPolygon({{x = 0, y = 0}, {x = 10, y = 0}})
        end},
        {"a polygon of three points on a line", function()
            return ly.PhysicsBody:createPolygon({{x = 0, y = 0}, {x = 10, y = 0}, {x = 20, y = 0}})
        end},
        {"an empty polygon", function() return ly.PhysicsBody:createPolygon({}) end},
        {"an empty shape polygon", function() return ly.PhysicsShapePolygon:create({}) end},
        {"an empty edge chain", function() return ly.PhysicsBody:createEdgeChain({}) end},
    }
    for _, case in ipairs(cases) do
        t.messages()
        t.logged()
        t.eq(t.count(case[2]()), 1, case[1] .. ": one answer")
        t.eq(case[2](), nil, case[1] .. ": nil")
        local told = t.messages()
        t.eq(#told, 2, case[1] .. ": told once per call")
        t.ok(told[1] and told[1].where:find("physics_checks.lua", 1, true), case[1] .. ": at the script's line")
        for _, line in ipairs(t.logged()) do
            t.ok(not line:find("Invalid Native Object", 1, true) and not line:find("File engine/", 1, true),
                 case[1] .. ": no native source named: " .. line)
        end
    end
    local scene = physicsScene()
    local a = crate(scene, 300, 300)
    t.messages()
    t.eq(ly.PhysicsJointPin:construct(a, a, {x = 0, y = 0}), nil, "a pin joint of a body to itself")
    t.eq(#toldWith("the two bodies are equal"), 1, "told")
end)

t.case("a material's missing fields take the defaults", function()
    local cases = {
        -- body factories: density 0.1, restitution 0.5, friction 0.5 by default
        {"restitution only", function(m) return ly.PhysicsBody:createCircle(5, m):getFirstShape() end,
         {restitution = 0}, {0.1, 0, 0.5}},
        {"a misspelt key", function(m) return ly.PhysicsBody:createBox({width = 5, height = 5}, m):getFirstShape() end,
         {frcition = 1}, {0.1, 0.5, 0.5}},
        {"density only", function(m)
            return ly.PhysicsBody:createEdgeChain({{x = 0, y = 0}, {x = 1, y = 0}}, m):getFirstShape()
        end, {density = 1}, {1, 0.5, 0.5}},
        -- shape factories: density 0 by default
        {"a shape's friction only", function(m) return ly.PhysicsShapeCircle:create(5, m) end,
         {friction = 0.2}, {0, 0.5, 0.2}},
        {"a whole material", function(m) return ly.PhysicsShapeCircle:create(5, m) end,
         {density = 2, restitution = 0.25, friction = 0.75}, {2, 0.25, 0.75}},
    }
    for _, case in ipairs(cases) do
        local m = case[2](case[3]):getMaterial()
        t.near(m.density, case[4][1], case[1] .. ": density", 1e-6)
        t.near(m.restitution, case[4][2], case[1] .. ": restitution", 1e-6)
        t.near(m.friction, case[4][3], case[1] .. ": friction", 1e-6)
    end
end)
