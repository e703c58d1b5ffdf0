-- A mass, moment, impulse, force or torque whose outcome is a velocity past what a float holds
-- is refused at the script's line, and the velocities a body answers are always ones that
-- setVelocity and setAngularVelocity take back.
local t = ...

local past = " would carry the body's velocity past what a float holds"

-- Whether a message is the text expected, in which each "%S+" stands for a number.
local function matches(message, expected)
    local parts = {}
    for piece in (expected .. "%S+"):gmatch("(.-)%%S%+") do
        parts[#parts + 1] = (piece:gsub("%p", "%%%0"))
    end
    return message:find("^" .. table.concat(parts, "%S+") .. "$") ~= nil
end

-- A box in the running physics scene, without gravity, so that nothing but the case moves it.
local function box()
    local scene = t.physicsScene()
    local body = ly.PhysicsBody:createBox({width = 20, height = 20})
    local node = ly.Node:create()
    node:setPosition(300, 300)
    node:setPhysicsBody(body)
    scene:addChild(node)
    return body
end

t.case("a call whose velocity would be past a float is refused, and the getters answer what the setters take", function()
    -- Each case: a name, what readies the body, the call, the message told ("%S+" a number),
    -- and whether what readies it would drive the body away within a few steps.
    local cases = {
        {"an impulse on a tiny mass", function(b) b:setMass(1e-39) end,
            function(b) b:applyImpulse({x = 1000, y = 0}) end,
            "PhysicsBody::applyImpulse: refused (1000, 0), which" .. past .. "; nothing is changed"},
        {"an impulse off the middle of a tiny moment", function(b) b:setMoment(1e-39) end,
            function(b) b:applyImpulse({x = 0, y = 1000}, {x = 10, y = 0}) end,
            "PhysicsBody::applyImpulse: refused (0, 1000), which" .. past .. "; nothing is changed"},
        {"a force on a tiny mass", function(b) b:setMass(1e-30) end,
            function(b) b:applyForce({x = 1e10, y = 0}) end,
            "PhysicsBody::applyForce: refused (1e+10, 0), which" .. past .. "; nothing is changed"},
        {"a torque on a tiny moment", function(b) b:setMoment(1e-39) end,
            function(b) b:applyTorque(1) end,
            "PhysicsBody::applyTorque: refused 1, which" .. past .. "; nothing is changed"},
        {"a tiny mass under a force", function(b) b:applyForce({x = 10, y = 0}) end,
            function(b) b:setMass(1e-39) end,
            "PhysicsBody::setMass: refused 1e-39, which" .. past .. "; the old value is kept"},
        {"a tiny moment under a torque", function(b) b:applyTorque(1) end,
            function(b) b:setMoment(1e-39) end,
            "PhysicsBody::setMoment: refused 1e-39, which" .. past .. "; the old value is kept"},
        {"turning again with a tiny moment under a torque", function(b)
            b:setRotationEnable(false); b:setMoment(1e-39); b:applyTorque(1)
        end, function(b) b:setRotationEnable(true) end,
            "PhysicsBody::setRotationEnable: refused true, which" .. past .. "; the old value is kept"},
        {"a tiny mass given by the body's shape", function(b) b:applyForce({x = 10, y = 0}) end,
            function(b) b:getFirstShape():setMass(1e-39) end,
            "PhysicsShape::setMass: refused; the body's mass and moment of 1e-39 and " ..
                "%S+" .. past .. "; nothing is changed"},
        {"a mass taken away down to a tiny one", function(b) b:setMass(2); b:applyForce({x = 1e30, y = 0}) end,
            function(b) b:addMass(-1.9999999) end,
            "PhysicsBody::addMass: refused; the body's mass and moment of %S+ and %S+" .. past ..
                "; nothing is changed", "drives the body past the farthest place a body goes"},
    }
    local wrong = {}
    for _, case in ipairs(cases) do
        local body = box()
        case[2](body)
        t.messages()
        local mass, moment = body:getMass(), body:getMoment()
        case[3](body)
        local told = t.messages()
        local message = told[1] and told[1].message or "(none)"
        if #told ~= 1 or not matches(message, case[4]) then
            wrong[#wrong + 1] = case[1] .. ": told " .. #told .. ": " .. message
        elseif not told[1].where:find("physics_velocity.lua", 1, true) then
            wrong[#wrong + 1] = case[1] .. ": told at " .. told[1].where
        end
        if body:getMass() ~= mass or body:getMoment() ~= moment then
            wrong[#wrong + 1] = case[1] .. ": the mass or moment changed"
        end
        -- A push that carries the body past the farthest place within a few steps is the
        -- step guard's to stop, and is taken off before them.
        if case[5] then body:resetForces() end
        -- Whatever the body answers is taken back, before and after steps.
        for _ = 1, 2 do
            local v, w = body:getVelocity(), body:getAngularVelocity()
            body:setVelocity(v)
            body:setAngularVelocity(w)
            if not (t.finite(v.x) and t.finite(v.y) and t.finite(w)) or #t.messages() > 0 then
                wrong[#wrong + 1] = case[1] .. ": answered a velocity its setter refuses"
            end
            t.frames(2)
        end
        if t.loggedCount("the body is stopped where it was") > 0 then
            wrong[#wrong + 1] = case[1] .. ": the step's guard stopped the body"
        end
    end
    t.eq(table.concat(wrong, "; "), "", "cases gone wrong")
end)

t.case("a tiny mass with ordinary pushes moves as any body does", function()
    -- Nothing is refused that a float holds: a mass of 1e-30 takes an impulse of 1 and a force
    -- of 1 (1e30 points a second, and 1e30 more every second).
    local body = box()
    t.messages()
    body:setMass(1e-30)
    body:applyImpulse({x = 1, y = 0})
    body:applyForce({x = 0, y = 1})
    t.eq(#t.messages(), 0, "nothing refused")
    t.near(body:getVelocity().x / 1e30, 1, "the impulse made its velocity", 1e-6)
    -- The force that cancels a huge gravity on a body that ignores it is no push of the
    -- script's: the body still takes ordinary ones.
    local still = box()
    still:getWorld():setGravity({x = 0, y = -6e36})
    still:setGravityEnable(false)
    still:applyImpulse({x = 1, y = 0})
    still:applyForce({x = 1, y = 0})
    still:setMass(2)
    t.eq(#t.messages(), 0, "nothing refused of a body that ignores gravity")
    t.eq(still:getMass(), 2, "its new mass")
end)
