-- An editor timeline file of our own (res/timeline/demo.json, written by
-- tools/armature/timelines.py): the node reader builds its tree, the cache hands out a copy
-- of its animation, which loops on the tree; the handler logs the file's event frames.
local timeline = {}

local FILE = "res/timeline/demo.json"
local MAX_LINES = 6

function timeline.build(root, log)
    local tree = lys.NodeReader:getInstance():createNode(FILE)
    local action = tree and lys.ActionTimelineCache:getInstance():createAction(FILE)
    if not action then
        log("timeline " .. FILE .. " not loaded")
        return nil
    end
    -- The file's square runs from x 160 to 400 at y 160: here below the gem bar, on the right.
    tree:setPosition(380, 0)
    root:addChild(tree)
    tree:runAction(action)
    action:gotoFrameAndPlay(0)
    local lines, last = 0, nil
    action:setFrameEventCallFunc(function(frame)
        -- The last key frame is entered again on every step until the loop starts over.
        if lines >= MAX_LINES or frame == last then return end
        lines, last = lines + 1, frame
        log("timeline event \"" .. frame:getEvent() .. "\" at frame " .. frame:getFrameIndex())
    end)
    log("timeline " .. FILE .. ": " .. #action:getTimelines() .. " timelines, playing")
    return tree
end

return timeline
