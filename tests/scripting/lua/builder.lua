-- Builder files through module "ly": the reader's "load", the proxy that reads script-controlled
-- files and binds their callbacks, keyframe callbacks registered by key, and what the
-- builder's functions refuse. The files come from the project's writer (lytest_lybi).
local t = ...

local function panel(name, autoPlay)
    return lytest_lybi(name, [==[{"jsControlled": true, "autoPlay": ]==] .. (autoPlay or -1) .. [==[,
      "sequences": [{"name": "open", "id": 0, "duration": 1, "chained": -1,
                     "callbacks": [{"time": 0.5, "name": "onOpen", "target": 2}]},
                    {"name": "close", "id": 1, "duration": 0.5, "chained": -1}],
      "root": {"class": "LYLayer", "controller": "Panel", "props": [[1, "contentSize", [200, 100, 0]]],
        "children": [
          {"class": "LYMenu", "member": [2, "menu"], "props": [[0, "position", [0, 0, 0]]], "children": [
            {"class": "LYMenuItemImage", "props": [[0, "position", [20, 20, 0]],
              [10, "normalSpriteFrame", ["lyb_sheet.plist", "red.png"]], [21, "block", ["onTap", 2]]]}]},
          {"class": "LYControlButton", "member": [1, "button"], "props": [[0, "position", [100, 20, 0]],
            [25, "lyControl", ["onPress", 2, 33]]]},
          {"class": "LYLayerGradient"},
          {"class": "LYSprite", "animated": [{"seq": 0, "props": [{"name": "position", "type": 0,
            "keyframes": [{"time": 0, "easing": 1, "value": [0, 50]}, {"time": 1, "easing": 1, "value": [100, 50]}]}]}],
            "props": [[0, "position", [0, 50, 0]], [10, "displayFrame", ["lyb_sheet.plist", "blue.png"]]]}
        ]}}]==])
end

local function plain(name)
    return lytest_lybi(name, [==[{"sequences": [{"name": "a", "id": 0, "duration": 1, "chained": -1},
        {"name": "b", "id": 1, "duration": 2, "chained": -1}],
      "root": {"class": "LYLayer", "props": [[1, "contentSize", [200, 100, 0]]],
        "children": [{"class": "LYSprite", "props": [[6, "tag", 3]]}]}}]==])
end

t.case("load gives the root under its own type and its manager as user object", function()
    local path = plain("plain")
    local reader = ly.LYBReader:new()
    local root = reader:load(path)
    t.eq(t.type(root), "ly.Layer", "root")
    local manager = t.userObject(root)
    t.eq(t.type(manager), "ly.LYBAnimationManager", "user object")
    t.eq(manager, reader:getActionManager(), "the reader's manager")
    t.eq(manager:getRootNode(), root, "root node")
    t.eq(t.type(root:getChildByTag(3)), "ly.Sprite", "child")
    t.eq(manager:getRunningSequenceName(), nil, "nothing has run")
    t.eq(manager:getLastCompletedSequenceName(), "", "a string in any case")
    t.eq(#manager:getSequences(), 0, "sequences have no Lua type")
    t.eq(manager:getSequenceId("b"), 1, "sequence b")
    t.near(manager:getSequenceDuration("b"), 2, "duration of b")
    -- A root layer switched to touch input keeps its manager.
    root:setTouchEnabled(true)
    t.eq(t.userObject(root), manager, "manager kept")
    -- A Lua table as owner reads without one; a size that is no table returns nothing.
    t.eq(t.type(ly.LYBReader:new():load(path, {})), "ly.Layer", "table owner")
    t.none("load with a number for a size", ly.LYBReader:new():load(path, nil, 5))
    local sized = ly.LYBReader:new():load(path, nil, { width = 400, height = 300 })
    t.eq(t.userObject(sized):getRootContainerSize().width, 400, "parent size")
    t.eq(ly.LYBReader:new():load(t.writable .. "/missing"), nil, "missing file")
    t.none("load without a name", reader:load())
end)

t.case("the reader and manager functions refuse what they cannot use", function()
    t.none("new with nil", ly.LYBReader:new(nil))
    local reader = ly.LYBReader:new()
    local copy = ly.LYBReader:new(reader)
    t.eq(t.type(copy), "ly.LYBReader", "copy form")
    local manager = reader:getActionManager()
    reader:setActionManager(nil)
    t.eq(reader:getActionManager(), manager, "a nil manager is refused")
    local other = ly.LYBAnimationManager:new()
    reader:setActionManager(other)
    t.eq(reader:getActionManager(), other, "replaced")
    t.none("readSoundKeyframesForSeq(nil)", reader:readSoundKeyframesForSeq(nil))
    t.none("readCallbackKeyframesForSeq(nil)", reader:readCallbackKeyframesForSeq(nil))
    t.none("actionForSoundChannel(nil)", other:actionForSoundChannel(nil))
    t.none("actionForCallbackChannel(nil)", other:actionForCallbackChannel(nil))
    t.eq(reader:readUTF8(), "", "nothing to read")
    t.none("setResolutionScale with a point", ly.LYBReader:setResolutionScale({ x = 1, y = 2 }, 2))
    ly.LYBReader:setResolutionScale(1)

    local root = ly.LYBReader:new():load(plain("edges"))
    local m = t.userObject(root)
    t.eq(m:getContainerSize(nil).width, m:getRootContainerSize().width, "nil: the root container")
    t.eq(m:getContainerSize(root).width, 200, "a node: its content size")
    m:setSequences({ ly.Node:create(), "text", 3 })
    t.eq(m:getSequenceId("a"), -1, "elements that are not sequences are left out")
    m:setBaseValue({ 1, 2, 0 }, root, "position")
    m:addDocumentOutletName("x")
    t.eq(m:getDocumentOutletNames()[1], "x", "outlet name")
    m:addDocumentCallbackControlEvents(32)
    t.eq(m:getDocumentCallbackControlEvents()[1], 32, "event")
    m:setAutoPlaySequenceId(4)
    t.eq(m:getAutoPlaySequenceId(), 4, "auto-play")
    m:runAnimationsForSequenceNamed("nope")
    t.eq(m:getRunningSequenceName(), nil, "an unknown sequence starts nothing")
    m:setCallFuncForLuaCallbackNamed(nil, "1:x")
    m:setCallFuncForLuaCallbackNamed(ly.Node:create(), "1:x")
end)

t.case("the proxy reads a script-controlled file and binds its callbacks", function()
    local scene = t.runScene()
    local proxy = ly.LYBProxy:create()
    t.eq(t.type(proxy), "ly.LYBProxy", "proxy")
    scene:addChild(proxy)
    local reader = proxy:createLYBReader()
    t.eq(t.type(reader), "ly.LYBReader", "reader")
    local root = proxy:readLYBFromFile(panel("panel"), reader)
    t.eq(t.type(root), "ly.Layer", "root")
    proxy:addChild(root)
    t.eq(t.list(reader:getOwnerCallbackNames()), "onTap,onPress", "owner callbacks")
    t.eq(t.list(reader:getOwnerCallbackControlEvents()), "1,33", "their events")
    t.eq(t.list(reader:getOwnerOutletNames()), "menu", "owner outlets")
    local nodes = reader:getOwnerCallbackNodes()
    local item, button = nodes[1], nodes[2]
    t.eq(t.type(item), "ly.MenuItemImage", "item")
    t.eq(t.type(button), "ly.ControlButton", "button")
    local manager = t.userObject(root)
    t.eq(manager:getDocumentControllerName(), "Panel", "controller")
    t.eq(t.list(manager:getDocumentOutletNames()), "button", "document outlets")
    t.eq(t.list(manager:getKeyframeCallbacks()), "2:onOpen", "keyframe callbacks")
    t.eq(#reader:getNodesWithAnimationManagers(), 1, "documents read")
    t.eq(reader:getAnimationManagersForNodes()[1], manager, "their managers")

    local taps, presses = {}, {}
    proxy:setCallback(item, function(tag, sender) taps[#taps + 1] = sender end, 33)
    proxy:setCallback(button, function(sender, mask) presses[#presses + 1] = mask end, 33)
    item:activate()
    t.eq(#taps, 1, "the item's handler")
    t.eq(taps[1], item, "with the item")
    button:sendActionsForControlEvents(1)
    button:sendActionsForControlEvents(32)
    button:sendActionsForControlEvents(2)
    t.eq(t.list(presses), "1,32", "touch down and touch up inside only")
    local touched = {}
    proxy:setCallback(button, function(sender, mask) touched[#touched + 1] = mask end)
    button:sendActionsForControlEvents(1)
    t.eq(t.list(touched), "1", "no mask: touch down")

    t.eq(proxy:getNodeTypeName(item), "ly.MenuItemImage", "item type")
    t.eq(proxy:getNodeTypeName(button), "ly.ControlButton", "button type")
    t.eq(proxy:getNodeTypeName(lytest_new("LayerGradient")), "ly.LayerGradient", "gradient type")
    t.eq(proxy:getNodeTypeName(lytest_new("LayerColor")), "ly.LayerColor", "colour layer type")
    t.eq(proxy:getNodeTypeName(ly.Sprite:create()), "ly.Sprite", "sprite type")
    t.eq(proxy:getNodeTypeName(ly.Node:create()), "No Support", "plain node")
    t.eq(proxy:getNodeTypeName(nil), nil, "nil")

    t.none("readLYBFromFile with a name only", proxy:readLYBFromFile(panel("panel2")))
    t.eq(proxy:readLYBFromFile(panel("panel3"), nil), nil, "no reader")
    t.eq(proxy:readLYBFromFile("", reader), nil, "no name")
    local unowned = proxy:createLYBReader()
    t.eq(t.type(proxy:readLYBFromFile(panel("panel4"), unowned, false)), "ly.Layer", "without owner")
    proxy:setCallback(nil, function() end)
    proxy:setCallback(ly.Node:create(), function() end, 33)
end)

t.case("a keyframe callback set under its key runs at its keyframe", function()
    local scene = t.runScene()
    local reader = ly.LYBReader:new()
    local root = reader:load(panel("keyed"))
    scene:addChild(root)
    local manager = t.userObject(root)
    local frame, calledAt = 0, nil
    manager:setCallFuncForLuaCallbackNamed(ly.CallFunc:create(function() calledAt = frame end), "2:onOpen")
    manager:runAnimationsForSequenceNamed("open")
    t.eq(manager:getRunningSequenceName(), "open", "running")
    for i = 1, 45 do
        frame = i
        t.frames(1)
    end
    t.ok(calledAt ~= nil, "called")
    t.ok(calledAt >= 29 and calledAt <= 33, "at 0.5 s, not frame " .. tostring(calledAt))
    t.frames(30)
    t.eq(manager:getLastCompletedSequenceName(), "open", "completed")
end)

-- A document of many nodes, each with a timeline in sequence "go" and tagged with its place
-- in the document; every tenth is a sub-file, whose timeline moves to the embedded root. Many,
-- so that the order of their addresses (and of any hash of them) cannot match the
-- document's by chance.
local function crowd(name, count)
    lytest_lybi("crowdpart", [==[{"root": {"class": "LYNode"}}]==])
    local children = {}
    for i = 1, count do
        local class = i % 10 == 5 and [==["LYBFile", "props": [[23, "lybFile", "crowdpart"], ]==]
            or [==["LYSprite", "props": [ ]==]
        children[i] = string.format([==[{"class": %s[6, "tag", %d]],
          "animated": [{"seq": 0, "props": [{"name": "position", "type": 0, "keyframes": [
            {"time": 0, "easing": 1, "value": [0, %d]}, {"time": 1, "easing": 1, "value": [10, %d]}]}]}]}]==],
            class, i, i, i)
    end
    return lytest_lybi(name, [==[{"sequences": [{"name": "go", "id": 0, "duration": 1, "chained": -1}],
      "root": {"class": "LYNode", "children": [ ]==] .. table.concat(children, ",") .. "]}}")
end

local function counting(count, last)
    local numbers = {}
    for i = 1, count do numbers[i] = i end
    numbers[#numbers + 1] = last
    return table.concat(numbers, ",")
end

t.case("a run starts the nodes' actions in the document's order, run after run", function()
    local scene = t.runScene()
    local root = ly.LYBReader:new():load(crowd("crowd", 60))
    scene:addChild(root)
    local manager = t.userObject(root)
    local actions = ly.Director:getInstance():getActionManager()
    local function started()
        -- Nodes whose timeline moved away keep what they were running: not this run's.
        actions:removeAllActions()
        manager:runAnimationsForSequenceNamed("go")
        local paused = actions:pauseAllRunningActions()
        actions:resumeTargets(paused)
        local tags = {}
        for _, node in ipairs(paused) do
            if node:getParent() == root then tags[#tags + 1] = node:getTag() end
        end
        t.frames(2)
        return table.concat(tags, ",")
    end
    local order = counting(60)
    t.eq(started(), order, "the action manager's order")
    t.eq(started(), order, "the same order in a second run")
    -- A moved timeline takes the place of the one it came from; one the new node had goes.
    local newcomer = ly.Sprite:create()
    newcomer:setTag(1000)
    root:addChild(newcomer)
    manager:moveAnimationsFromNode(root:getChildByTag(30), newcomer)
    manager:moveAnimationsFromNode(root:getChildByTag(10), root:getChildByTag(20))
    order = order:gsub(",10,", ",20,"):gsub(",20,21,", ",21,"):gsub(",30,", ",1000,")
    t.eq(started(), order, "after moves")
end)

t.case("a script-controlled read lists its documents in the order they were read", function()
    lytest_lybi("part", [==[{"jsControlled": true, "root": {"class": "LYNode"}}]==])
    local children = {}
    for i = 1, 40 do
        children[i] = string.format([==[{"class": "LYBFile", "props": [[23, "lybFile", "part"], [6, "tag", %d]]}]==], i)
    end
    local path = lytest_lybi("parts", [==[{"jsControlled": true, "root": {"class": "LYNode", "props": [[6, "tag", 99]],
      "children": [ ]==] .. table.concat(children, ",") .. "]}}")
    local reader = ly.LYBReader:new()
    local root = reader:load(path)
    local nodes, managers = reader:getNodesWithAnimationManagers(), reader:getAnimationManagersForNodes()
    local tags = {}
    for i, node in ipairs(nodes) do tags[i] = node:getTag() end
    t.eq(table.concat(tags, ","), counting(40, 99), "each embedded document as its read ended, the outer one last")
    t.eq(nodes[#nodes], root, "the outer root")
    for i, node in ipairs(nodes) do
        t.eq(managers[i], t.userObject(node), "the manager beside node " .. i)
    end
end)

t.case("module ly holds the extension classes and the proxy", function()
    for _, name in ipairs({ "Control", "ControlHuePicker", "TableViewCell", "Scale9Sprite", "AssetsManager",
        "ControlColourPicker", "LYBAnimationManager", "ControlButton", "ControlSlider",
        "ControlSaturationBrightnessPicker", "ScrollView", "ControlPotentiometer", "ControlStepper", "TableView",
        "EditBox", "LYBReader", "ControlSwitch", "LYBProxy" }) do
        t.ok(type(ly[name]) == "table", "ly." .. name)
    end
    t.ok(ly.LYBReader.load ~= nil, "load")
    t.ok(ly.LYBAnimationManager.setCallFuncForLuaCallbackNamed ~= nil, "setCallFuncForLuaCallbackNamed")
    t.ok(ly.LYBProxy.setTouchEnabled ~= nil, "a layer")
    t.eq(lytest_typeCast("LYBReader"), "ly.LYBReader", "type cast")
end)
