-- A create whose init meets an engine assertion while a script call runs (a scheduled
-- function, a listener): the script gets "ASSERT FAILED ON LUA EXECUTE: <message>" as the
-- call's error, raised once the engine call has returned, so the engine frees whatever it
-- made on its way out. (A broken file raises none: broken_files.lua.) The leak check at the end of the process sees every object these
-- cases make.
local t = ...

local kAssert = "ASSERT FAILED ON LUA EXECUTE: "

local inScriptCall = t.inScriptCall

t.case("each refused create raises its assertion after the engine call and frees what it made", function()
    t.runScene()
    -- name, the call, the assertion's message.
    local rows = {
        { "nine-slice sprite of a missing frame",
          function() return ly.Scale9Sprite:createWithSpriteFrameName("missing.png") end },
        { "sprite of an empty name", function() return ly.Sprite:create("") end },
        { "armature of a name nothing was read for", function() return lys.Armature:create("never_read") end },
    }
    local liveBefore = t.liveNodes()
    t.ok(liveBefore, "the node record is on")
    for _, row in ipairs(rows) do
        local answers = inScriptCall(function() return pcall(row[2]) end)
        t.eq(answers[1], false, row[1] .. ": the call raised")
        t.eq(type(answers[2]), "string", row[1] .. ": the error is text")
        t.eq(answers[2]:sub(1, #kAssert), kAssert, row[1] .. ": " .. tostring(answers[2]))
        -- What a refused create made is freed, or autoreleased and gone with the frame.
        t.frames(2)
        t.eq(t.liveNodes(), liveBefore, row[1] .. ": no node left alive")
    end
end)

t.case("a statement after an assertion in a script call never runs, and the next call is whole", function()
    t.runScene()
    local answers = inScriptCall(function()
        local reached = false
        local ok = pcall(function()
            ly.Sprite:create("")
            reached = true
        end)
        local sprite = ly.Sprite:create()
        return ok, reached, sprite ~= nil and t.type(sprite)
    end)
    t.eq(answers[1], false, "the create raised")
    t.eq(answers[2], false, "the statement after it did not run")
    t.eq(answers[3], "ly.Sprite", "a create after it answers its object")
end)
