-- What follows an engine assertion that a script's call meets: the error log's listeners (the
-- game host asks the scripts for their call stack there) run once the refused call has
-- returned, never while the engine is still working on it; and a finalizer never gets the
-- assertion as an error, since an error leaving a finalizer ends the process with this LuaJIT.
local t = ...

local function dispatcher() return ly.Director:getInstance():getEventDispatcher() end

-- Runs fn as a scheduled function of the next frame (a script call of the engine's, where an
-- assertion is a Lua error) and answers what pcall gave for it.
local function inAScheduledFunction(fn)
    local scheduler = ly.Director:getInstance():getScheduler()
    local answer
    local id
    id = scheduler:scheduleScriptFunc(function()
        scheduler:unscheduleScriptEntry(id)
        answer = {pcall(fn)}
    end, 0, false)
    t.frames(2)
    t.ok(answer, "the scheduled function ran")
    return answer
end

local function readLog()
    local file = io.open(t.writable .. "/error.log", "rb")
    if not file then return "" end
    local text = file:read("*a")
    file:close()
    return text
end

t.case("the error log's listener runs once the refused call has returned, even one that removes the node it works on", function()
    local scene = t.runScene()
    local parent = ly.Node:create()
    parent:addChild(ly.Node:create())
    scene:addChild(parent)
    -- The frame's pool lets go of the new nodes: the scene alone holds the parent.
    t.frames(1)
    local heard = {}
    local listener = ly.EventListenerCustom:create("write_lua_callstack", function()
        -- The entry is written before its listeners hear of it.
        local log = readLog()
        heard[#heard + 1] = log:sub(-200):find("Invalid tag \n memoryinfo: ", 1, true) ~= nil
        scene:removeAllChildren()
    end)
    dispatcher():addEventListenerWithFixedPriority(listener, 1)
    local answer = inAScheduledFunction(function() parent:removeChildByTag(-1) end)
    dispatcher():removeEventListener(listener)
    t.eq(answer[1], false, "the refused call raises")
    t.eq(answer[2], "ASSERT FAILED ON LUA EXECUTE: Invalid tag", "the error")
    t.ok(#heard >= 1, "the listener heard of the entry")
    for i, written in ipairs(heard) do t.eq(written, true, "entry " .. i .. " was written when it heard") end
    t.eq(scene:getChildrenCount(), 0, "what the listener did holds")
    t.eq(t.count(parent:getTag()), 0, "the parent is gone: a call on it is refused")
end)

t.case("an assertion met in a finalizer is logged, and the finalizer and the code it interrupted go on", function()
    local scene = t.runScene()
    local node = ly.Node:create()
    scene:addChild(node)
    local done = {}
    local function finalized()
        local proxy = newproxy(true)
        getmetatable(proxy).__gc = function()
            node:removeChildByTag(-1)
            done[#done + 1] = "went on"
        end
    end
    t.messages()
    t.logged()
    local answer = inAScheduledFunction(function()
        -- Garbage made in a loop the compiler takes: the collector runs the finalizer from
        -- compiled code, where an error leaving it would end the process.
        finalized()
        local keep = {}
        local i = 0
        while #done == 0 and i < 20000000 do
            i = i + 1
            keep[i % 64 + 1] = {i}
        end
        -- And from a collection the script asks for.
        finalized()
        collectgarbage()
        collectgarbage()
        return #done
    end)
    t.eq(answer[1], true, "no error reached the scheduled function: " .. tostring(answer[2]))
    t.eq(answer[2], 2, "both finalizers ran to their end")
    local logged = t.loggedCount("Assert failed: Invalid tag")
    t.ok(logged >= 2, "each assertion is logged")
    t.eq(#t.toldWith("Assert failed: Invalid tag"), logged, "and told as an engine message of the script's")
    t.eq(node:getParent(), scene, "the node is as it was")
end)
