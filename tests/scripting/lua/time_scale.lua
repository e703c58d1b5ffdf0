-- The scheduler's time scale from scripts: a scale that is no finite, non-negative number is
-- refused, and no step of one reaches a timer's clock.
local t = ...

t.case("a time scale that is no finite, non-negative number is refused; timers keep firing", function()
    t.runScene()
    local scheduler = ly.Director:getInstance():getScheduler()
    local fired = 0
    local id = scheduler:scheduleScriptFunc(function() fired = fired + 1 end, 0.1, false)
    t.frames(3)
    for _, bad in ipairs({ 0 / 0, math.huge, -math.huge, -1, 1e300 }) do
        scheduler:setTimeScale(bad)
        t.eq(scheduler:getTimeScale(), 1, "refused: " .. tostring(bad))
        t.frames(2)
    end
    fired = 0
    t.frames(31)
    t.ok(fired >= 4 and fired <= 6, "fires at its interval: " .. fired)
    for _, good in ipairs({ 0.5, 0, 2 }) do
        scheduler:setTimeScale(good)
        t.eq(scheduler:getTimeScale(), good, "taken: " .. good)
    end
    scheduler:setTimeScale(0)
    fired = 0
    t.frames(30)
    t.eq(fired, 0, "frozen at 0")
    scheduler:setTimeScale(1)
    t.frames(31)
    t.ok(fired >= 4, "running again: " .. fired)
    scheduler:unscheduleScriptEntry(id)
end)

t.case("speed setters outside the scheduler refuse what the time scale refuses and keep their speed", function()
    local bad = { 0 / 0, math.huge, -math.huge }
    local setters = {
        { "Speed", function() return ly.Speed:create(ly.DelayTime:create(1), 2) end,
            function(s, v) s:setSpeed(v) end, function(s) return s:getSpeed() end, true },
        { "ActionTimeline", function()
            local timeline = lys.ActionTimeline:create()
            timeline:setTimeSpeed(2)
            return timeline
        end, function(s, v) s:setTimeSpeed(v) end, function(s) return s:getTimeSpeed() end, true },
        -- A particle speed is a velocity: a negative one is kept, no finite one is not.
        { "ParticleSystem speed", function()
            local system = ly.ParticleSystemQuad:createWithTotalParticles(10)
            system:setSpeed(2)
            return system
        end, function(s, v) s:setSpeed(v) end, function(s) return s:getSpeed() end, false },
        { "ParticleSystem speed variance", function()
            local system = ly.ParticleSystemQuad:createWithTotalParticles(10)
            system:setSpeedVar(2)
            return system
        end, function(s, v) s:setSpeedVar(v) end, function(s) return s:getSpeedVar() end, false },
    }
    for _, s in ipairs(setters) do
        local name, make, set, get, refusesNegative = s[1], s[2], s[3], s[4], s[5]
        local subject = make()
        local values = { unpack(bad) }
        if refusesNegative then values[#values + 1] = -1 end
        for _, v in ipairs(values) do
            set(subject, v)
            t.eq(get(subject), 2, name .. " refuses " .. tostring(v))
        end
        set(subject, 0.5)
        t.eq(get(subject), 0.5, name .. " takes 0.5")
    end
    t.eq(ly.Speed:create(ly.DelayTime:create(1), 0 / 0), nil, "no Speed made with no speed")
    t.eq(ly.Speed:create(ly.DelayTime:create(1), -1), nil, "nor with a negative one")
end)

t.case("a Speed action whose speed was refused still ends when its inner action does", function()
    local scene = t.runScene()
    local node = ly.Node:create()
    scene:addChild(node)
    local speed = ly.Speed:create(ly.DelayTime:create(0.5), 1)
    node:runAction(speed)
    speed:setSpeed(0 / 0)
    speed:setSpeed(-3)
    t.frames(40)
    t.eq(node:getNumberOfRunningActions(), 0, "done after half a second")
end)
