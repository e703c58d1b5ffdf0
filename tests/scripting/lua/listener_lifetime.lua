-- How long the Lua functions given to widget, video player and timeline listeners live: as
-- long as their listener, no longer. A replaced listener, a cleared one and a dead owner
-- let their function (and everything it closes over) go.
local t = ...

local H = 640

local function touch(phase, x, y) t.touch(phase, 1, x, H - y) end

local function fullCollect()
    collectgarbage("collect")
    collectgarbage("collect")
end

-- Each owner kind: a new owner, and how a function is installed on it.
local owners = {
    { "a widget's touch listener", function() return lyui.Widget:create() end,
        function(o, f) o:addTouchEventListener(f) end },
    { "a button's touch listener", function() return lyui.Button:create() end,
        function(o, f) o:addTouchEventListener(f) end },
    { "a check box's listener", function() return lyui.CheckBox:create() end,
        function(o, f) o:addEventListener(f) end },
    { "a slider's listener", function() return lyui.Slider:create() end,
        function(o, f) o:addEventListener(f) end },
    { "a text field's listener", function() return lyui.TextField:create() end,
        function(o, f) o:addEventListener(f) end },
    { "a page view's listener", function() return lyui.PageView:create() end,
        function(o, f) o:addEventListener(f) end },
    { "a scroll view's listener", function() return lyui.ScrollView:create() end,
        function(o, f) o:addEventListener(f) end },
    { "a list view's listener", function() return lyui.ListView:create() end,
        function(o, f) o:addEventListener(f) end },
    { "a list view's scroll listener", function() return lyui.ListView:create() end,
        function(o, f) o:addScrollViewEventListener(f) end },
    { "a video player's listener", function() return lyexp.VideoPlayer:create() end,
        function(o, f) o:addEventListener(f) end },
    { "a timeline's frame event handler", function() return lys.ActionTimeline:create() end,
        function(o, f) o:setFrameEventCallFunc(f) end },
}

t.case("a listener's function goes when it is replaced, cleared or its owner dies", function()
    t.runScene()
    for _, kind in ipairs(owners) do
        local what, make, install = kind[1], kind[2], kind[3]
        local alive = setmetatable({}, { __mode = "k" })
        local function listener(tag)
            local f = function() return tag end
            alive[f] = tag
            return f
        end
        local function live(tag)
            fullCollect()
            for _, v in pairs(alive) do
                if v == tag then return true end
            end
            return false
        end
        local before = t.heldFunctions()
        local owner = make()
        t.eq(t.type(owner) ~= "nil", true, what .. ": made")
        install(owner, listener("first"))
        install(owner, listener("second"))
        t.eq(live("first"), false, what .. ": the replaced function is released")
        t.eq(live("second"), true, what .. ": the installed one is held")
        install(owner, nil)
        t.eq(live("second"), false, what .. ": a cleared listener releases its function")
        install(owner, listener("third"))
        t.eq(t.heldFunctions(), before + 1, what .. ": one function held")
        owner = nil
        -- The owner was never retained: the end of the frame frees it.
        t.frames(1)
        t.eq(live("third"), false, what .. ": the owner's end releases its function")
        t.eq(t.heldFunctions(), before, what .. ": nothing left held")
    end
    local action = lys.ActionTimeline:create()
    action:setFrameEventCallFunc(function() end)
    local held = t.heldFunctions()
    action:clearFrameEventCallFunc()
    t.eq(t.heldFunctions(), held - 1, "clearFrameEventCallFunc releases the handler")
end)

t.case("1,000 frames of widgets made and removed leave the registry and the Lua heap flat", function()
    local scene = t.runScene()
    local big = string.rep("x", 32 * 1024)
    local kinds = #owners - 1 -- the timeline is no node
    local made = {}
    local function frame(n)
        for _, w in ipairs(made) do w:removeFromParent() end
        made = {}
        for i = 1, 10 do
            local kind = owners[(n * 10 + i) % kinds + 1]
            local w = kind[2]()
            -- Each listener closes over a text of its own.
            local text = big .. n .. ":" .. i
            kind[3](w, function() return #text end)
            scene:addChild(w)
            made[#made + 1] = w
        end
        t.frames(1)
    end
    for n = 1, 20 do frame(n) end
    frame(21)
    fullCollect()
    local entries, heap = t.heldFunctions(), collectgarbage("count")
    for n = 22, 1021 do frame(n) end
    fullCollect()
    local grewEntries = t.heldFunctions() - entries
    local grewKb = collectgarbage("count") - heap
    print(string.format("10,000 widgets over 1,000 frames: %d -> %d held functions, Lua heap %.0f -> %.0f KB",
        entries, entries + grewEntries, heap, heap + grewKb))
    t.ok(grewEntries <= 0, "registry entries grew by " .. grewEntries)
    t.ok(grewKb < 1024, string.format("the Lua heap grew by %.0f KB", grewKb))
    for _, w in ipairs(made) do w:removeFromParent() end
end)

t.case("a listener that replaces itself or ends its owner while it runs finishes its call", function()
    local scene = t.runScene()
    -- A video player's listener replacing itself, then one removing its player.
    local player = lyexp.VideoPlayer:create()
    scene:addChild(player)
    local steps = {}
    local mine = "kept"
    player:addEventListener(function()
        player:addEventListener(function() steps[#steps + 1] = "second" end)
        fullCollect()
        steps[#steps + 1] = "first " .. mine
    end)
    player:onPlayEvent(1)
    player:onPlayEvent(1)
    t.eq(table.concat(steps, ","), "first kept,second", "the video listener")
    player:addEventListener(function(sender)
        sender:addEventListener(nil)
        sender:removeFromParent()
        fullCollect()
        steps[#steps + 1] = "gone " .. mine
    end)
    player:onPlayEvent(1)
    t.frames(1)
    t.eq(steps[#steps], "gone kept", "the player removed by its listener")

    -- A widget's touch listener clearing itself on touch down.
    local w = lyui.Widget:create()
    w:setContentSize({ width = 40, height = 40 })
    w:setPosition({ x = 50, y = 50 })
    w:setTouchEnabled(true)
    scene:addChild(w)
    local kinds = {}
    w:addTouchEventListener(function(sender, kind)
        sender:addTouchEventListener(nil)
        fullCollect()
        kinds[#kinds + 1] = kind .. mine
    end)
    t.frames(1)
    touch("began", 50, 50)
    touch("ended", 50, 50)
    t.eq(t.list(kinds), "0kept", "only the touch down, with its upvalue intact")
    w:removeFromParent()
end)
