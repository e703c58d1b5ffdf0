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
