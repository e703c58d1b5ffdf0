-- Timeline animations from scripts: module "lys"'s frame, timeline and action classes, the two
-- timeline readers, and event frames calling their Lua handler (the native classes' own
-- behaviour is tested in tests/studio).
local t = ...

-- A node tree with one node of action tag 1, moving 10 points a frame, and event frames "ten"
-- and "forty" at frames 10 and 40.
local function writeTimeline(name, duration)
    local path = t.writable .. "/" .. name
    t.writeFile(path, [[{"nodeTree": {"classname": "Node", "options": {"visible": true, "tag": 1},
  "children": [{"classname": "Node", "options": {"visible": true, "tag": 2, "actionTag": 1}}]},
 "action": {"duration": ]] .. duration .. [[, "speed": 1.0, "timelines": [
  {"frameType": "PositionFrame", "actionTag": 1, "frames": [{"frameIndex": 0, "x": 0, "tween": true},
    {"frameIndex": 20, "x": 200}]},
  {"frameType": "EventFrame", "actionTag": 1, "frames": [{"frameIndex": 10, "value": "ten"},
    {"frameIndex": 40, "value": "forty"}]}]}}]])
    return path
end

t.case("lys timeline classes hold the functions of their lists", function()
    local lists = {
        Frame = "clone setNode setTimeline getFrameIndex apply isTween setFrameIndex setTween getTimeline getNode",
        VisibleFrame = "new isVisible setVisible create",
        TextureFrame = "new getTextureName setNode setTextureName create",
        RotationFrame = "new setRotation getRotation create",
        SkewFrame = "new getSkewY setSkewX setSkewY getSkewX create",
        RotationSkewFrame = "new create",
        PositionFrame = "new getX getY setPosition setX setY getPosition create",
        ScaleFrame = "new setScaleY setScaleX getScaleY getScaleX setScale create",
        AnchorPointFrame = "new setAnchorPoint getAnchorPoint create",
        InnerActionFrame = "new getInnerActionType setStartFrameIndex setInnerActionType getStartFrameIndex create",
        ColorFrame = "new getAlpha getColor setAlpha setColor create",
        EventFrame = "new setEvent getEvent create",
        ZOrderFrame = "new getZOrder setZOrder create",
        Timeline = "new clone gotoFrame setNode getActionTimeline insertFrame setActionTag addFrame getFrames "
            .. "getActionTag getNode removeFrame setActionTimeline stepToFrame create",
        ActionTimelineData = "setActionTag getActionTag create",
        ActionTimeline = "new getTimelines getCurrentFrame getStartFrame pause setFrameEventCallFunc resume "
            .. "getDuration addTimeline getEndFrame setCurrentFrame setTimeSpeed init setDuration getTimeSpeed "
            .. "gotoFrameAndPause isPlaying gotoFrameAndPlay removeTimeline clearFrameEventCallFunc create",
        NodeReader = "new setJsonPath createNode loadNodeWithFile purge init loadNodeWithContent isRecordJsonPath "
            .. "getJsonPath setRecordJsonPath destroyInstance getInstance",
        ActionTimelineCache = "createAction purge init loadAnimationActionWithContent loadAnimationActionWithFile "
            .. "removeAction destroyInstance getInstance",
    }
    for class, names in pairs(lists) do
        local tbl = lys[class]
        t.eq(type(tbl), "table", "lys." .. class)
        local expected = {}
        for name in names:gmatch("%S+") do
            expected[name] = true
            t.eq(type(rawget(tbl, name)), "function", "lys." .. class .. "." .. name)
        end
        for name, value in pairs(tbl) do
            if type(value) == "function" and type(name) == "string" and not name:match("^%.") then
                t.ok(expected[name] or name == "__index" or name == "__newindex" or name == "__gc"
                    or name == "__call" or name:match("^__"), "lys." .. class .. " has no " .. name)
            end
        end
    end
    t.eq(rawget(lys.Frame, "new"), nil, "lys.Frame has no new")
    t.eq(rawget(lys.Frame, "create"), nil, "lys.Frame has no create")
    local event = lys.EventFrame:create()
    t.eq(t.type(event), "lys.EventFrame", "an event frame")
    t.eq(event:getFrameIndex(), 0, "answers lys.Frame")
    event:retain()
    event:release()
    t.eq(t.type(lys.TextureFrame:new()), "lys.TextureFrame", "new pushes its own type")
end)

t.case("lys frames and timelines convert their values", function()
    local color = lys.ColorFrame:create()
    color:setAlpha(300)
    t.eq(color:getAlpha(), 255, "300 refused, never cut to its low 8 bits")
    color:setColor({r = 1, g = 2, b = 3})
    local c = color:getColor()
    t.eq(c.r + c.g * 10 + c.b * 100, 321, "colour table")
    local scale = lys.ScaleFrame:create()
    scale:setScale(2)
    t.eq(scale:getScaleX(), 2, "x scale")
    t.eq(scale:getScaleY(), 2, "y scale")
    local position = lys.PositionFrame:create()
    position:setPosition({x = 3, y = 4})
    t.eq(position:getX() + position:getY() * 10, 43, "position")
    t.eq(lys.ActionTimelineData:create(5):getActionTag(), 5, "action tag data")
    t.none("create without a tag", lys.ActionTimelineData:create())

    local timeline = lys.Timeline:create()
    timeline:addFrame(position)
    timeline:insertFrame(lys.EventFrame:create(), 0)
    t.none("insert past the end is refused", timeline:insertFrame(lys.ZOrderFrame:create(), 5))
    local frames = timeline:getFrames()
    t.eq(#frames, 2, "two frames")
    t.eq(t.type(frames[1]), "lys.EventFrame", "the inserted frame first")
    t.eq(t.type(frames[2]), "lys.PositionFrame", "then the added one")
    t.eq(frames[2]:getTimeline(), timeline, "each frame knows its timeline")
    local copy = position:clone()
    t.eq(t.type(copy), "lys.PositionFrame", "a clone of its kind")
    t.eq(copy:getTimeline(), nil, "on no timeline")
    local action = lys.ActionTimeline:create()
    t.eq(#action:getTimelines(), 0, "no timelines yet")
    action:addTimeline(timeline)
    t.eq(timeline:getActionTimeline(), action, "the timeline knows its action")
    t.eq(t.type(action:getTimelines()[1]), "lys.Timeline", "the timeline")
end)

t.case("lys.ActionTimeline gotoFrameAndPlay takes one to four arguments", function()
    local action = lys.ActionTimeline:create()
    action:setDuration(60)
    action:gotoFrameAndPlay(5)
    t.eq(action:getStartFrame() .. "/" .. action:getEndFrame() .. "/" .. action:getCurrentFrame(), "5/60/5", "one")
    t.ok(action:isPlaying(), "playing")
    action:gotoFrameAndPlay(0, false)
    t.eq(action:getEndFrame(), 60, "two: to the duration")
    action:gotoFrameAndPlay(10, 20, true)
    t.eq(action:getStartFrame() .. "/" .. action:getEndFrame() .. "/" .. action:getCurrentFrame(), "10/20/10", "three")
    action:gotoFrameAndPlay(10, 40, 30, true)
    t.eq(action:getStartFrame() .. "/" .. action:getEndFrame() .. "/" .. action:getCurrentFrame(), "10/40/30", "four")
    action:pause()
    action:gotoFrameAndPlay()
    action:gotoFrameAndPlay("x")
    action:gotoFrameAndPlay(1, 2, 3, true, 5)
    t.ok(not action:isPlaying(), "the bad calls did nothing")
    t.eq(action:getCurrentFrame(), 30, "still at 30")
    action:setCurrentFrame(35)
    t.eq(action:getCurrentFrame(), 35, "inside the range")
    action:setCurrentFrame(45)
    t.eq(action:getCurrentFrame(), 35, "outside is ignored")
end)

t.case("an event frame at 10 calls its handler with a lys.EventFrame", function()
    local scene = t.runScene()
    local reader = lys.NodeReader:getInstance()
    local path = writeTimeline("events.json", 60)
    local root = reader:createNode(path)
    t.eq(t.type(root), "ly.Node", "the tree")
    scene:addChild(root)
    local cache = lys.ActionTimelineCache:getInstance()
    local action = cache:createAction(path)
    t.eq(t.type(action), "lys.ActionTimeline", "the action")
    t.ok(action ~= cache:createAction(path), "each createAction a new copy")
    root:runAction(action)
    action:gotoFrameAndPlay(0, 60, false)
    local heard = {}
    -- Installed from a coroutine: the frame still reaches the handler on the host's stack.
    local co = coroutine.create(function()
        action:setFrameEventCallFunc(function(frame)
            heard[#heard + 1] = { t.type(frame), frame:getEvent(), frame:getFrameIndex() }
        end)
    end)
    assert(coroutine.resume(co))
    t.frames(12)
    t.eq(#heard, 1, "one call")
    t.eq(heard[1][1], "lys.EventFrame", "the frame's own type")
    t.eq(heard[1][2], "ten", "its event")
    t.eq(heard[1][3], 10, "its frame")
    t.near(root:getChildByTag(2):getPositionX(), action:getCurrentFrame() * 10, "the node moves", 1e-3)

    -- Without an argument the handler stays; cleared, it is gone; a number installs nothing.
    action:setFrameEventCallFunc()
    action:gotoFrameAndPlay(0, 60, false)
    t.frames(12)
    t.eq(#heard, 2, "still installed")
    action:clearFrameEventCallFunc()
    action:gotoFrameAndPlay(0, 60, false)
    t.frames(12)
    t.eq(#heard, 2, "cleared")
    action:setFrameEventCallFunc(5)
    action:gotoFrameAndPlay(0, 60, false)
    t.frames(12)
    t.eq(#heard, 2, "a number calls nothing")
    root:removeFromParent()
end)

t.case("lys timeline readers: singletons, own readers, values past destroyInstance", function()
    local reader = lys.NodeReader:getInstance()
    t.eq(t.type(reader), "lys.NodeReader", "the reader")
    t.eq(lys.NodeReader:getInstance(), reader, "one reader")
    t.none("getInstance with an argument", lys.NodeReader:getInstance(1))
    t.eq(reader.retain, nil, "no functions of ly.Ref")
    local own = lys.NodeReader:new()
    t.ok(own ~= reader and own ~= lys.NodeReader:new(), "new gives a reader of its own each time")
    own:setRecordJsonPath(false)
    t.eq(own:isRecordJsonPath(), false, "its flag")
    own:setJsonPath("own/")
    local text = [[{"nodeTree": {"classname": "Node", "options": {"tag": 4}}}]]
    t.eq(own:loadNodeWithContent(text), nil, "no loaders before init")
    own:init()
    t.eq(own:loadNodeWithContent(text):getTag(), 4, "reads text")
    t.eq(own:loadNodeWithContent("{"), nil, "nil for text that does not parse")
    -- Readers made by new and dropped are deleted by the collector (the leak check sees it).
    for i = 1, 5 do
        lys.NodeReader:new():init()
    end
    collectgarbage("collect")

    local cache = lys.ActionTimelineCache:getInstance()
    t.eq(t.type(cache), "lys.ActionTimelineCache", "the cache")
    t.eq(cache.retain, nil, "no functions of ly.Ref")
    t.none("content without text", cache:loadAnimationActionWithContent("x.json"))
    t.eq(cache:loadAnimationActionWithContent("x.json", "[1]"), nil, "a root that is no object")

    lys.NodeReader:destroyInstance()
    lys.ActionTimelineCache:destroyInstance()
    t.none("the destroyed reader is refused", reader:getJsonPath())
    t.none("the destroyed cache is refused", cache:createAction("x.json"))
    t.eq(own:getJsonPath(), "own/", "a reader of one's own lives on")
    t.ok(lys.NodeReader:getInstance() ~= nil, "a new singleton")
    t.eq(lys.NodeReader:getInstance():getJsonPath(), "", "starting empty")
    own = nil
    collectgarbage("collect")
end)

t.case("lys event frames are entered once each time the playhead reaches them", function()
    local scene = t.runScene()
    local reader = lys.NodeReader:getInstance()
    local path = writeTimeline("once.json", 60)
    local root = reader:createNode(path)
    scene:addChild(root)
    local action = lys.ActionTimelineCache:getInstance():createAction(path)
    root:runAction(action)
    -- Stepped by hand only.
    action:pause()
    local heard = {}
    action:setFrameEventCallFunc(function(frame)
        heard[#heard + 1] = frame:getEvent() .. "@" .. action:getCurrentFrame()
    end)
    local interval = 1 / 60
    local cases = {
        -- Two loops of 0..60: "forty" is the last key frame, reached once a loop.
        { what = "looping", run = function()
            action:gotoFrameAndPlay(0, 60, true)
            for i = 1, 122 do action:step(interval) end
        end, expected = "ten@10,forty@40,ten@10,forty@40" },
        -- A jump into a span enters its key frame; played to the end and stopped there, the
        -- last key frame is not entered again.
        { what = "to the end", run = function()
            action:gotoFrameAndPlay(30, 60, false)
            for i = 1, 45 do action:step(interval) end
        end, expected = "ten@30,forty@40" },
        -- Frames before the first key frame reach no key frame; the step onto it does.
        { what = "before the first", run = function()
            action:gotoFrameAndPause(5)
            action:gotoFrameAndPause(0)
            action:gotoFrameAndPlay(3, 12, false)
            for i = 1, 9 do action:step(interval) end
        end, expected = "ten@10" },
        -- A jump onto a key frame reaches it, and one into another key frame's span enters
        -- that one; a jump within the span already entered enters nothing.
        { what = "jumps", run = function()
            action:gotoFrameAndPause(40)
            action:gotoFrameAndPause(50)
            action:gotoFrameAndPause(15)
            action:gotoFrameAndPause(20)
        end, expected = "forty@40,ten@15" },
    }
    for _, c in ipairs(cases) do
        heard = {}
        c.run()
        t.eq(table.concat(heard, ","), c.expected, c.what)
    end
    root:removeFromParent()
end)

t.case("a lys frame holds the node a script gives it", function()
    local frame = lys.PositionFrame:create()
    frame:retain()
    frame:setPosition({x = 7, y = 8})
    frame:setNode(ly.Node:create())
    -- The end of the frame: nothing but the key frame keeps the node now.
    t.collect()
    local timeline = lys.Timeline:create()
    timeline:retain()
    timeline:addFrame(frame)
    timeline:gotoFrame(0)
    t.eq(frame:getNode():getPositionX() * 10 + frame:getNode():getPositionY(), 78, "the kept node moved")
    -- Another node in its place: the first goes, the second is kept until the frame goes.
    frame:setNode(ly.Node:create())
    t.collect()
    timeline:gotoFrame(0)
    t.eq(frame:getNode():getPositionX() * 10 + frame:getNode():getPositionY(), 78, "the second node moved")
    timeline:release()
    frame:release()
end)
