-- Skeleton animations from scripts: module "sp", the factory, the event handler and its tables,
-- the switches and the track functions.
local t = ...

local writeSkeleton = t.writeSkeleton

t.case("sp.SkeletonAnimation:create and the classes it answers to", function()
    local json, atlas = writeSkeleton()
    local node = sp.SkeletonAnimation:create(json, atlas)
    t.eq(t.type(node), "sp.SkeletonAnimation", "type")
    t.ok(node.setSkin and node.setPosition and node.setMix, "sp.Skeleton, ly.Node and its own functions")
    t.eq(node:setSkin("default"), true, "the default skin")
    t.eq(node:setSkin("nope"), false, "no such skin")
    t.eq(t.type(sp.SkeletonAnimation:create(json, atlas, 0.5)), "sp.SkeletonAnimation", "with a scale")
    t.none("one argument", sp.SkeletonAnimation:create(json))
    t.none("four arguments", sp.SkeletonAnimation:create(json, atlas, 1, 2))
    t.eq(sp.SkeletonAnimation.new, nil, "no constructor")
end)

t.case("the handler hears start, user events, completion and end as tables", function()
    local json, atlas = writeSkeleton()
    local scene = t.runScene()
    local node = sp.SkeletonAnimation:create(json, atlas)
    scene:addChild(node)
    local heard = {}
    node:registerSkeletonEventHandler(function(e) heard[#heard + 1] = e end)
    t.eq(t.count(node:setAnimation(0, "run", false)), 0, "setAnimation returns nothing")
    t.eq(heard[1].type, "start", "start at once")
    t.eq(heard[1].animation, "run", "its animation")
    t.eq(heard[1].trackIndex, 0, "its track")
    t.eq(heard[1].eventData, nil, "no event data for start")
    t.ok(t.waitFor(function() return heard[#heard].type == "end" end, 5), "ends")
    local kinds = {}
    for i, e in ipairs(heard) do kinds[i] = e.type end
    t.eq(table.concat(kinds, " "), "start event event complete end", "in order")
    t.eq(heard[2].eventData.name, "hit", "first event")
    t.eq(heard[2].eventData.intValue, 3, "its int")
    t.eq(heard[2].eventData.stringValue, "", "no string gives the empty text")
    t.eq(heard[3].eventData.stringValue, "hi", "second event's string")
    t.near(heard[3].eventData.floatValue, 1.5, "its float")
    t.eq(heard[4].loopCount, 1, "complete once")
    node:removeFromParent()
end)

t.case("a time scale that is no finite, non-negative number is refused; the animation plays on", function()
    local json, atlas = writeSkeleton()
    local scene = t.runScene()
    local node = sp.SkeletonAnimation:create(json, atlas)
    scene:addChild(node)
    local ended = false
    node:registerSkeletonEventHandler(function(e) if e.type == "end" then ended = true end end)
    node:setTimeScale(2)
    for _, bad in ipairs({ 0 / 0, math.huge, -math.huge, -1 }) do
        node:setTimeScale(bad)
    end
    node:setAnimation(0, "run", false)
    -- At twice the speed the 0.2 s animation ends within a dozen frames.
    t.frames(14)
    t.ok(ended, "ended at the scale kept")
    node:removeFromParent()
end)

t.case("a second handler replaces the first; unregistered events are dropped", function()
    local json, atlas = writeSkeleton()
    local node = sp.SkeletonAnimation:create(json, atlas)
    local first, second = 0, 0
    node:registerSkeletonEventHandler(function() first = first + 1 end)
    node:registerSkeletonEventHandler(function() second = second + 1 end)
    node:setAnimation(0, "idle", true)
    t.eq(first, 0, "first replaced")
    t.eq(second, 1, "second hears start")
    node:unregisterSkeletonEventHandler()
    node:unregisterSkeletonEventHandler()
    node:clearTrack()
    t.eq(second, 1, "dropped after unregistering")
    node:registerSkeletonEventHandler(function(e) first = e.type end)
    node:setAnimation(0, "idle", true)
    node:clearTrack()
    t.eq(first, "end", "clearTrack() clears track 0")
    t.eq(t.count(node:addAnimation(0, "idle", true)), 0, "addAnimation returns nothing")
    t.eq(t.count(node:addAnimation(0, "idle", true, 0.5)), 0, "with a delay")
    node:clearTracks()
end)

t.case("a handler that removes its node and clears the tracks mid-event", function()
    local json, atlas = writeSkeleton()
    local scene = t.runScene()
    local node = sp.SkeletonAnimation:create(json, atlas)
    scene:addChild(node)
    local events = 0
    node:registerSkeletonEventHandler(function(e)
        if e.type == "event" then
            events = events + 1
            node:clearTracks()
            node:removeFromParent()
        end
    end)
    node:setAnimation(0, "run", true)
    t.ok(t.waitFor(function() return events > 0 end, 5), "an event came")
    t.frames(3)
    t.eq(events, 1, "nothing after the clear")
end)

t.case("switches, blend functions and their argument errors", function()
    local json, atlas = writeSkeleton()
    local node = sp.SkeletonAnimation:create(json, atlas)
    node:setDebugBones(true)
    node:setDebugSlots(false)
    node:setPremultipliedAlpha(false)
    node:setTimeScale(2)
    local ok, message = pcall(node.setDebugBones, node, 1)
    t.eq(ok, false, "a number is no boolean")
    t.ok(tostring(message):find("error in function 'setDebugBones'", 1, true), "message: " .. tostring(message))
    ok, message = pcall(node.setTimeScale, node, "fast")
    t.ok(not ok and tostring(message):find("error in function 'setTimeScale'", 1, true), "setTimeScale checks")
    t.messages()
    t.none("a handler must be a function", node:registerSkeletonEventHandler(5))
    t.eq(#t.toldWith("sp.SkeletonAnimation:registerSkeletonEventHandler takes (function), not (number)"), 1,
         "refused at the line")

    node:setBlendFunc(1, 771)
    local blend = node:getBlendFunc()
    t.eq(blend.src, 1, "src")
    t.eq(blend.dst, 771, "dst")
    node:setBlendFunc(770)
    t.eq(node:getBlendFunc().src, 1, "one number does nothing")
    sp.Skeleton.setBlendFunc(node, { src = 770, dst = 1 })
    t.eq(node:getBlendFunc().dst, 1, "the sp.Skeleton form reads a table")
    sp.Skeleton.setBlendFunc(node, 5)
    t.eq(node:getBlendFunc().src, 770, "anything else does nothing")
    -- The animation's own (src, dst) keeps the sp.Skeleton form it does not replace.
    node:setBlendFunc({ src = 1, dst = 771 })
    t.eq(node:getBlendFunc().src, 1, "an animation takes the table of sp.Skeleton")
    t.eq(node:getBlendFunc().dst, 771, "both of its numbers")
    t.eq(t.count(node:setAnimation(0, "nope", true)), 0, "an unknown animation")
end)

t.case("a track outside 0 to 255 is refused and told; the tracks within play", function()
    local json, atlas = writeSkeleton()
    local scene = t.runScene()
    local node = sp.SkeletonAnimation:create(json, atlas)
    scene:addChild(node)
    local tracks = {}
    node:registerSkeletonEventHandler(function(e) if e.type == "start" then tracks[#tracks + 1] = e.trackIndex end end)
    t.messages()
    for _, track in ipairs({ -1, 256, 1e6, 2 ^ 31 - 1, 2 ^ 31, -2 ^ 31 }) do
        node:setAnimation(track, "run", true)
        node:addAnimation(track, "idle", false, 0.1)
        local told = t.messages()
        t.eq(#told, 2, "both calls on track " .. track .. " told")
        t.ok(told[1].message:find("a track index is 0 to 255", 1, true), "the message: " .. told[1].message)
    end
    t.frames(2)
    t.eq(#tracks, 0, "no track started")
    node:setAnimation(255, "run", true)
    node:setAnimation(0, "idle", false)
    t.frames(2)
    t.eq(t.list(tracks), "255,0", "the highest track and the first play")
    node:removeFromParent()
end)

t.case("tracks cleared or set under their own end handler end every entry they started", function()
    local json, atlas = writeSkeleton()
    local scene = t.runScene()
    -- { what, the mix from run to idle, what the handler does on run's end (once), the call
    -- from outside that ends run }. Every entry that was started must hear its end by the time
    -- the tracks are cleared once more, and none after; LeakSanitizer sees any entry lost.
    local rows = {
        { "clearTracks, the handler sets the next", 0,
            function(n) n:setAnimation(0, "idle", true) end, function(n) n:clearTracks() end },
        { "clearTracks, the handler sets the next mixing in", 0.1,
            function(n) n:setAnimation(0, "idle", true) end, function(n) n:clearTracks() end },
        { "clearTracks, the handler sets another track", 0,
            function(n) n:setAnimation(3, "idle", true) end, function(n) n:clearTracks() end },
        { "clearTracks, the handler queues the next", 0,
            function(n) n:addAnimation(0, "idle", true) end, function(n) n:clearTracks() end },
        { "clearTrack(0), the handler sets the next mixing in", 0.1,
            function(n) n:setAnimation(0, "idle", true) end, function(n) n:clearTrack(0) end },
        { "setAnimation, the handler clears the tracks", 0,
            function(n) n:clearTracks() end, function(n) n:setAnimation(0, "idle", true) end },
        { "setAnimation mixing in, the handler clears the tracks", 0.1,
            function(n) n:clearTracks() end, function(n) n:setAnimation(0, "idle", true) end },
        { "setAnimation, the handler clears track 0", 0,
            function(n) n:clearTrack(0) end, function(n) n:setAnimation(0, "idle", true) end },
        { "setAnimation mixing in, the handler queues a third", 0.1,
            function(n) n:addAnimation(0, "run", true) end, function(n) n:setAnimation(0, "idle", true) end },
        { "setAnimation, the handler sets a third", 0.1,
            function(n) n:setAnimation(0, "run", true) end, function(n) n:setAnimation(0, "idle", true) end },
    }
    local wrong = {}
    for _, row in ipairs(rows) do
        local what, mix, onEnd, call = row[1], row[2], row[3], row[4]
        local node = sp.SkeletonAnimation:create(json, atlas)
        scene:addChild(node)
        node:setMix("run", "idle", mix)
        node:setMix("idle", "run", mix)
        local open, heard, acted = {}, {}, false
        node:registerSkeletonEventHandler(function(e)
            local key = e.trackIndex .. " " .. e.animation
            if e.type == "start" then
                open[key] = (open[key] or 0) + 1
                heard[#heard + 1] = "start " .. key
            elseif e.type == "end" then
                open[key] = (open[key] or 0) - 1
                heard[#heard + 1] = "end " .. key
                if e.animation == "run" and not acted then
                    acted = true
                    onEnd(node)
                end
            end
        end)
        node:setAnimation(0, "run", true)
        t.frames(2)
        call(node)
        t.frames(3)
        node:clearTracks()
        t.frames(2)
        local unbalanced = {}
        for key, n in pairs(open) do
            if n ~= 0 then unbalanced[#unbalanced + 1] = key .. " " .. n end
        end
        table.sort(unbalanced)
        if not acted or #unbalanced > 0 then
            wrong[#wrong + 1] = what .. ": " .. (acted and "" or "the handler never ran; ")
                .. "open " .. table.concat(unbalanced, ", ") .. " after " .. table.concat(heard, ", ")
        end
        node:unregisterSkeletonEventHandler()
        node:removeFromParent()
    end
    t.eq(table.concat(wrong, "\n"), "", "entries started and never ended")
end)
