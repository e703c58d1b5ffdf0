-- Armature nodes from scripts: the demo bundle's robot (drawn and written by tools/armature)
-- made into a "lys.Armature", played by name, index and list, its bones and displays, and its
-- movement and frame events reaching Lua handlers. The nodes themselves are tested in tests/studio.
local t = ...

local here = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$")
local bundle = here .. "/../../../samples/demo/res/armature/"

local function keys(map)
    local names = {}
    for k in pairs(map) do names[#names + 1] = k end
    table.sort(names)
    return table.concat(names, ",")
end

-- A robot in a running scene (so that it updates every frame), from a fresh manager.
local function robot()
    lys.ArmatureDataManager:destroyInstance()
    lys.ArmatureDataManager:getInstance():addArmatureFileInfo(bundle .. "robot.ExportJson")
    local scene = t.runScene()
    local armature = lys.Armature:create("robot")
    armature:setPosition({ x = 480, y = 320 })
    scene:addChild(armature)
    return armature, scene
end

t.case("an armature made from the robot's data has its bones, and plays by name, index and list", function()
    local armature = robot()
    t.eq(t.type(armature), "lys.Armature", "the armature")
    t.eq(armature:getName(), "robot", "named after its data")
    t.eq(t.type(armature:getArmatureData()), "lys.ArmatureData", "its data")
    local bones = armature:getBoneDic()
    t.eq(keys(bones), "arm,body,head", "the bones by name")
    t.eq(t.type(bones.arm), "lys.Bone", "each under its class")
    t.eq(bones.arm, armature:getBone("arm"), "the same bone as getBone")
    t.eq(bones.arm:getParentBone(), bones.body, "the arm hangs from the body")
    t.eq(armature:getBone("tail"), nil, "no such bone")
    t.eq(keys(lys.Armature:create():getBoneDic()), "", "an armature without bones gives an empty table")

    local animation = armature:getAnimation()
    t.eq(t.type(animation), "lys.ArmatureAnimation", "its animation")
    t.eq(animation:getMovementCount(), 2, "two movements")
    t.eq(t.type(animation:getAnimationData()), "lys.AnimationData", "the animation data")

    animation:play("wave")
    t.eq(animation:getCurrentMovementID(), "wave", "played by name")
    t.ok(animation:isPlaying(), "playing")
    t.frames(3)
    t.ok(animation:getCurrentFrameIndex() > 0, "and moving on with the frames")
    animation:playWithIndex(0)
    t.eq(animation:getCurrentMovementID(), "idle", "played by index")
    animation:playWithIndex(5)
    t.eq(animation:getCurrentMovementID(), "idle", "an index out of range plays nothing")
    animation:playWithNames({ "wave", "idle" }, -1, false)
    t.eq(animation:getCurrentMovementID(), "wave", "a list starts with its first")
    animation:playWithIndexes({ 0, 1 })
    t.eq(animation:getCurrentMovementID(), "idle", "a list of indexes too")
    t.none("four numbers match no form of play", animation:play(1, 2, 3, 4))
    t.eq(animation:getCurrentMovementID(), "idle", "nothing played")
    animation:play("run")
    t.eq(animation:getCurrentMovementID(), "idle", "a missing movement plays nothing")
    animation:play("wave", 10, 0)
    t.eq(animation:getCurrentMovementID(), "wave", "name, blend frames and loop")
    animation:setSpeedScale(2)
    t.eq(animation:getSpeedScale(), 2, "the speed")
    animation:pause()
    t.ok(animation:isPause(), "paused")
    animation:resume()
    t.ok(not animation:isPause(), "resumed")
    animation:stop()
    t.ok(not animation:isPlaying(), "stopped")

    -- The three factories, and a fourth count that makes nothing.
    local plain = lys.Armature:create()
    t.eq(t.type(plain), "lys.Armature", "no argument")
    t.eq(t.type(lys.Armature:create("robot", bones.arm)), "lys.Armature", "with a parent bone")
    t.none("three arguments", lys.Armature:create("robot", bones.arm, 3))
    t.eq(lys.Armature:create("robot", bones.arm):getParentBone(), bones.arm, "which it keeps")
    t.eq(armature:init("robot"), true, "init with a name")
    t.eq(keys(armature:getBoneDic()), "arm,body,head", "the bones rebuilt")
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("bones take node and description displays, and switch between them", function()
    local armature = robot()
    local arm = armature:getBone("arm")
    local manager = arm:getDisplayManager()
    t.eq(t.type(manager), "lys.DisplayManager", "the bone's displays")
    t.eq(#manager:getDecorativeDisplayList(), 2, "the arm's two skins")
    t.eq(t.type(manager:getDecorativeDisplayList()[1]), "lys.DecorativeDisplay", "each under its class")
    t.eq(#lys.DisplayManager:create(lys.Bone:create("bare")):getDecorativeDisplayList(), 0,
        "a manager without displays gives an empty table")

    arm:changeDisplayWithIndex(0, true)
    local skin = arm:getDisplayRenderNode()
    t.eq(t.type(skin), "lys.Skin", "a sprite display is a skin")
    t.eq(skin:getBone(), arm, "of its bone")
    t.eq(skin:getDisplayName(), "robot_arm.png", "showing its image")
    arm:changeDisplayWithName("robot_arm_up.png", true)
    t.eq(manager:getCurrentDisplayIndex(), 1, "switched by name")
    t.eq(arm:getDisplayRenderNode():getDisplayName(), "robot_arm_up.png", "the other skin")

    -- A node of the script's own as display 2, a description as display 3.
    local sprite = ly.Sprite:createWithSpriteFrameName("robot_head.png")
    arm:addDisplay(sprite, 2)
    arm:changeDisplayWithIndex(2, true)
    t.eq(arm:getDisplayRenderNode(), sprite, "the node form")
    arm:addDisplay(lys.SpriteDisplayData:create(), 3)
    t.eq(#manager:getDecorativeDisplayList(), 4, "the description form")
    t.none("one argument adds nothing", arm:addDisplay(sprite))
    t.none("nor a display of the wrong class", arm:addDisplay(lys.BoneData:create(), 4))
    t.eq(#manager:getDecorativeDisplayList(), 4, "still four")
    t.eq(t.type(manager:getDecorativeDisplayList()[3]:getDisplay()), "ly.Sprite", "the node held by its slot")
    arm:removeDisplay(3)
    t.eq(#manager:getDecorativeDisplayList(), 3, "removed by index")
    manager:addDisplay(sprite, 3)
    t.eq(#manager:getDecorativeDisplayList(), 4, "the manager takes displays too")
    arm:addDisplay(nil, 4)
    t.eq(#manager:getDecorativeDisplayList(), 5, "nil takes the node form: an empty slot")
    t.eq(manager:getDecorativeDisplayList()[5]:getDisplay(), nil, "without a node")
    arm:changeDisplayWithIndex(-1, true)
    t.eq(arm:getDisplayRenderNode(), nil, "index -1 shows nothing")

    -- Contain tests give one answer for a point and for its coordinates.
    local body = armature:getBone("body")
    body:changeDisplayWithIndex(0, true)
    armature:getAnimation():play("idle")
    t.frames(2)
    local bodyManager = body:getDisplayManager()
    for _, p in ipairs({ { 480, 330 }, { 0, 0 } }) do
        t.eq(bodyManager:containPoint({ x = p[1], y = p[2] }), bodyManager:containPoint(p[1], p[2]),
            "containPoint " .. p[1] .. "," .. p[2])
    end
    t.none("containPoint with three numbers", bodyManager:containPoint(1, 2, 3))
    t.eq(t.type(bodyManager:getContentSize()), "table", "its size")

    -- The detector is a value of its own class, or nil.
    -- The body's texture has a contour, so its skin has a detector; the arm's has none.
    local detector = body:getColliderDetector()
    t.eq(t.type(detector), "lys.ColliderDetector", "a detector, under its minimal class")
    t.eq(type(detector:getReferenceCount()), "number", "which answers the functions of ly.Ref")
    t.eq(armature:getBone("arm"):getColliderDetector(), nil, "a skin without contours has none")
    t.eq(lys.Bone:create("bare"):getColliderDetector(), nil, "nor a bone without displays")
    local deco = lys.DecorativeDisplay:create()
    t.eq(deco:getColliderDetector(), nil, "a display without one gives nil")
    deco:setColliderDetector(detector)
    t.eq(deco:getColliderDetector(), detector, "a detector handed to another display")
    deco:setColliderDetector(nil)
    t.eq(deco:getColliderDetector(), nil, "and taken away")
    deco:setDisplay(sprite)
    t.eq(deco:getDisplay(), sprite, "a decorative display's node")
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("bone functions: ignore-movement flag, removeFromParent forms, the tween's playback functions", function()
    local armature = robot()
    local head = armature:getBone("head")
    head:setIgnoreMovementBoneData(0)
    t.eq(head:getIgnoreMovementBoneData(), true, "0 is a true value")
    t.eq(head:isIgnoreMovementBoneData(), true, "read by the generated getter too")
    head:setIgnoreMovementBoneData(nil)
    t.eq(head:getIgnoreMovementBoneData(), false, "nil is false")
    t.none("two arguments set nothing", head:setIgnoreMovementBoneData(true, 1))
    t.eq(head:getIgnoreMovementBoneData(), false, "unchanged")
    t.none("the getter with an argument gives nothing", head:getIgnoreMovementBoneData(1))

    local tween = head:getTween()
    t.eq(t.type(tween), "lys.Tween", "the bone's tween")
    t.eq(tween:getAnimation(), armature:getAnimation(), "of the armature's animation")
    t.eq(type(tween:getCurrentPercent()), "number", "a process function through the base")
    t.eq(type(tween:getReferenceCount()), "number", "and a ly.Ref one")
    t.eq(t.type(head:getTweenData()), "lys.FrameData", "its tween data")
    t.eq(t.type(head:getWorldInfo()), "lys.BaseData", "and world info")
    t.eq(t.type(head:getNodeToArmatureTransform()), "table", "its matrix")
    local track = lys.ArmatureDataManager:getInstance():getAnimationData("robot"):getMovement("idle")
        :getMovementBoneData("head")
    tween:play(track, 0, 20, 1, 0)
    t.ok(tween:isPlaying(), "a tween plays a bone's track")
    t.none("the base's four-number form is hidden for tweens", tween:play(0, 20, 1, 0))
    tween:play(nil, 0, 20, 1, 0)
    t.ok(not tween:isPlaying(), "without a track it stops")

    -- Without an argument a bone's removeFromParent does nothing; with a flag it leaves its parent.
    local body = armature:getBone("body")
    t.none("no argument", head:removeFromParent())
    t.eq(head:getParentBone(), body, "still below the body")
    head:removeFromParent(true)
    t.eq(head:getParentBone(), nil, "removed from its parent bone")
    armature:changeBoneParent(head, "body")
    t.eq(head:getParentBone(), body, "back below the body")
    armature:changeBoneParent(head, "")
    t.eq(head:getParentBone(), nil, "a top bone")
    t.none("changeBoneParent needs a bone", armature:changeBoneParent(nil, "body"))
    local extra = lys.Bone:create("extra")
    armature:addBone(extra, "body")
    t.eq(armature:getBone("extra"), extra, "a bone added")
    armature:removeBone(extra, true)
    t.eq(armature:getBone("extra"), nil, "and removed")
    t.none("addBone needs a bone", armature:addBone(nil, "body"))
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("movement and frame events reach their handlers with their arguments", function()
    local armature = robot()
    local animation = armature:getAnimation()
    local movements, frames = {}, {}
    animation:setMovementEventCallFunc(function(who, kind, id)
        t.eq(who, armature, "the armature")
        movements[#movements + 1] = kind .. ":" .. id
    end)
    animation:setFrameEventCallFunc(function(bone, name, origin, current)
        frames[#frames + 1] = { t.type(bone), bone:getName(), name, type(origin), type(current) }
    end)
    animation:play("wave")
    t.frames(60)
    t.eq(table.concat(movements, ","), "0:wave,1:wave", "a movement that does not loop starts and completes")

    movements = {}
    animation:play("idle")
    t.frames(90)
    t.eq(movements[1], "0:idle", "a looping movement starts")
    t.eq(movements[2], "2:idle", "then completes its loops")
    t.ok(#frames >= 1, "the head's blink reached its handler")
    t.eq(table.concat(frames[1], " "), "lys.Bone head blink number number", "with the bone, name and frames")
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("replacing or clearing a callback lets its wrapper go; values that are no function call nothing", function()
    local armature = robot()
    local animation = armature:getAnimation()
    local bindings = t.handlerCount()
    local calls = {}
    animation:setMovementEventCallFunc(function(_, _, id) calls[#calls + 1] = "f " .. id end)
    t.eq(t.handlerCount(), bindings + 1, "one wrapper bound")
    animation:setMovementEventCallFunc(function(_, _, id) calls[#calls + 1] = "g " .. id end)
    t.frames(1)
    t.eq(t.handlerCount(), bindings + 1, "the first wrapper is gone with its binding")
    animation:play("wave")
    t.frames(60)
    t.eq(table.concat(calls, ","), "g wave,g wave", "only the second is called, at the start and the end")

    animation:setMovementEventCallFunc()
    t.frames(1)
    t.eq(t.handlerCount(), bindings, "cleared: no wrapper left")
    animation:play("wave")
    t.frames(60)
    t.eq(#calls, 2, "nothing called")

    animation:setMovementEventCallFunc(5)
    animation:setFrameEventCallFunc("text")
    t.eq(t.handlerCount(), bindings, "nothing bound for values that are no function")
    animation:play("idle")
    t.frames(60)
    t.eq(#calls, 2, "and nothing called")
    t.none("two arguments", animation:setMovementEventCallFunc(function() end, 1))
    t.eq(t.handlerCount(), bindings, "nothing bound")

    -- Dropping the armature drops its callbacks and their wrappers.
    animation:setFrameEventCallFunc(function() end)
    t.eq(t.handlerCount(), bindings + 1, "bound")
    armature:removeFromParent()
    armature = nil
    animation = nil
    t.collect()
    t.frames(2)
    t.eq(t.handlerCount(), bindings, "gone with the armature")
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("a handler may stop, replay or remove its armature while it is called", function()
    local armature, scene = robot()
    local animation = armature:getAnimation()
    local seen = {}
    animation:setMovementEventCallFunc(function(who, kind, id)
        seen[#seen + 1] = kind .. ":" .. id
        if kind == 0 then
            who:getAnimation():stop()
        end
    end)
    animation:play("wave")
    t.frames(40)
    t.eq(table.concat(seen, ","), "0:wave", "stopped at its start")

    -- Replacing the callback from inside it, then removing the armature from the scene.
    seen = {}
    animation:setMovementEventCallFunc(function(who, kind, id)
        seen[#seen + 1] = kind .. ":" .. id
        who:getAnimation():setMovementEventCallFunc(function(w, k, i)
            seen[#seen + 1] = "second " .. k .. ":" .. i
            w:removeFromParent()
        end)
        who:getAnimation():play("wave")
    end)
    animation:play("idle")
    armature = nil
    animation = nil
    t.frames(60)
    t.collect()
    t.frames(2)
    t.eq(seen[1], "0:idle", "the first handler")
    t.eq(seen[2], "second 0:wave", "then the one it installed, which removed the armature")
    t.eq(#scene:getChildren(), 0, "the armature left the scene")
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("objects made by new answer their functions without data", function()
    local bone = lys.Bone:new()
    t.eq(t.type(bone), "lys.Bone", "a bone")
    t.eq(bone:init("made"), true, "initialised by the script")
    t.eq(bone:getName(), "made", "named")
    t.eq(t.type(bone:getDisplayManager()), "lys.DisplayManager", "with its displays")
    t.eq(t.type(lys.Armature:new():init()), "boolean", "an armature")
    t.eq(t.type(lys.Skin:create()), "lys.Skin", "a skin")
    t.eq(t.type(lys.Skin:createWithSpriteFrameName("nothing.png")), "nil", "an uncached frame makes no skin")
    t.eq(t.type(lys.BatchNode:create()), "lys.BatchNode", "a batch node")
    t.eq(t.type(lys.Tween:create(bone)), "lys.Tween", "a tween")
    t.eq(t.type(lys.ArmatureAnimation:create(lys.Armature:create())), "lys.ArmatureAnimation", "an animation")
    t.eq(t.type(lys.DecorativeDisplay:new()), "lys.DecorativeDisplay", "a decorative display")
end)

t.case("objects made by new and never initialised answer their calls", function()
    local bone = lys.Bone:new()
    t.eq(bone:getDisplayRenderNode(), nil, "no display node")
    t.eq(bone:getDisplayRenderNodeType(), lys.Bone:create():getDisplayRenderNodeType(), "of no type")
    bone:addDisplay(ly.Sprite:create(), 0)
    bone:changeDisplayWithIndex(0, true)
    bone:changeDisplayWithName("x", true)
    bone:removeDisplay(0)
    bone:setArmature(lys.Armature:create())
    t.eq(t.type(bone:getTween()), "lys.Tween", "its tween")
    local scene = t.runScene()
    local armature = lys.Armature:new()
    scene:addChild(armature)
    armature:addChild(lys.Bone:new())
    t.frames(2)
    t.eq(armature:getAnimation(), nil, "no animation")
    local animation = lys.ArmatureAnimation:new()
    animation:play("idle")
    animation:update(0.1)
    t.eq(lys.Tween:new():gotoAndPlay(1), nil, "a bare tween")
    t.eq(lys.DisplayManager:new():getDisplayRenderNode(), nil, "a bare display manager")
    t.eq(lys.DisplayManager:new():containPoint(1, 2), false, "contains nothing")
end)

-- Armature files the cases write themselves, in the XML form: a skeleton per armature (bones
-- with their parent and displays; a display named in caps is a nested armature) and its
-- movements, each a list of tracks of key frames ({ dr, dI, mov, x }).
local function xmlArmatures(armatures)
    local out = { '<skeleton version="2.0"><armatures>' }
    for _, a in ipairs(armatures) do
        out[#out + 1] = string.format('<armature name="%s">', a.name)
        for _, b in ipairs(a.bones) do
            out[#out + 1] = string.format('<b name="%s"%s>', b[1], b.parent and (' parent="' .. b.parent .. '"') or "")
            for _, d in ipairs(b.displays or {}) do
                out[#out + 1] = string.format('<d name="%s" isArmature="%d"/>', d, d:match("^%u") and 1 or 0)
            end
            out[#out + 1] = "</b>"
        end
        out[#out + 1] = "</armature>"
    end
    out[#out + 1] = "</armatures><animations>"
    for _, a in ipairs(armatures) do
        out[#out + 1] = string.format('<animation name="%s">', a.name)
        for _, m in ipairs(a.movements or {}) do
            out[#out + 1] = string.format('<mov name="%s" dr="%d" to="0" drTW="%d" lp="%d">', m.name, m.dr, m.dr,
                m.loop == false and 0 or 1)
            for _, track in ipairs(m.tracks) do
                out[#out + 1] = string.format('<b name="%s">', track[1])
                for _, f in ipairs(track.frames) do
                    out[#out + 1] = string.format('<f dr="%d" dI="%d" lyra_x="%g"%s/>', f.dr or 1, f.dI or 0, f.x or 0,
                        f.mov and (' mov="' .. f.mov .. '"') or "")
                end
                out[#out + 1] = "</b>"
            end
            out[#out + 1] = "</mov>"
        end
        out[#out + 1] = "</animation>"
    end
    out[#out + 1] = "</animations></skeleton>"
    return table.concat(out, "\n")
end

-- A fresh manager holding the file written from text under name; the file's path.
local function loadFile(name, text)
    lys.ArmatureDataManager:destroyInstance()
    local path = t.writable .. "/" .. name
    t.writeFile(path, text)
    lys.ArmatureDataManager:getInstance():addArmatureFileInfo(path)
    return path
end

-- An outer armature "O" whose bone "holder" shows the nested armature "N"; N's movement "go"
-- loops over four frames; O's movement "hold" lasts three and starts "go" at its second key
-- frame, at each lap.
local function nestedPair()
    return loadFile("nested.xml", xmlArmatures({
        { name = "O", bones = { { "root" }, { "holder", parent = "root", displays = { "N" } } },
          movements = { { name = "hold", dr = 3, tracks = {
              { "root", frames = { { dr = 3 } } },
              { "holder", frames = { { dr = 1 }, { dr = 2, mov = "go" } } } } } } },
        { name = "N", bones = { { "tip", displays = { "tip.png" } } },
          movements = { { name = "go", dr = 4, tracks = { { "tip", frames = { { dr = 2 }, { dr = 2, x = 5 } } } } } } },
    }))
end

t.case("a nested armature's listener may remove or rebuild the outer armature's bone being updated", function()
    -- Each way the listener drops the bone that holds its armature, reached from the nested
    -- armature's own update (its loop completing) and from the outer key frame that starts it.
    local drops = {
        remove = function(outer) outer:removeBone(outer:getBone("holder"), true) end,
        init = function(outer) outer:init("O") end,
        unload = function(outer, path)
            lys.ArmatureDataManager:getInstance():removeArmatureFileInfo(path)
            outer:removeBone(outer:getBone("holder"), true)
        end,
    }
    for _, route in ipairs({ "loop", "start" }) do
        for _, how in ipairs({ "remove", "init", "unload" }) do
            local what = route .. " " .. how
            local path = nestedPair()
            local scene = t.runScene()
            local outer = lys.Armature:create("O")
            scene:addChild(outer)
            outer:getAnimation():play("hold")
            local nested = outer:getBone("holder"):getChildArmature()
            t.eq(t.type(nested), "lys.Armature", what .. ": the nested armature")
            if route == "loop" then
                outer:getAnimation():stop()
                nested:getAnimation():play("go", 0, 1)
            end
            local calls = 0
            local wanted = route == "loop" and 2 or 0
            nested:getAnimation():setMovementEventCallFunc(function(_, kind)
                if kind == wanted and calls == 0 then
                    calls = 1
                    drops[how](outer, path)
                    t.collect()
                end
            end)
            nested = nil
            t.frames(12)
            t.eq(calls, 1, what .. ": the listener ran")
            t.ok(how == "init" or outer:getBone("holder") == nil, what .. ": the bone is gone")
            outer:removeFromParent()
            t.collect()
            t.frames(2)
        end
    end
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("drawing an armature, a batch node or a plain widget keeps every order of arrival", function()
    -- Each is added between two plain nodes of the same z order, the second added after a
    -- frame drew it: the three keep the order they arrived in.
    for _, make in ipairs({
        { "armature", function()
            lys.ArmatureDataManager:getInstance():addArmatureFileInfo(bundle .. "robot.ExportJson")
            return lys.Armature:create("robot")
        end },
        { "batch node", function() return lys.BatchNode:create() end },
        { "widget", function() return lyui.Widget:create() end },
    }) do
        local scene = t.runScene()
        local first = ly.Node:create()
        scene:addChild(first)
        local subject = make[2]()
        scene:addChild(subject)
        t.frames(2)
        local later = ly.Node:create()
        scene:addChild(later)
        t.ok(first:getOrderOfArrival() < subject:getOrderOfArrival(), make[1] .. ": after the node before it")
        t.ok(subject:getOrderOfArrival() < later:getOrderOfArrival(), make[1] .. ": before the node added later")
    end
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("an armature that outlives its batch node forgets it, and may take another", function()
    lys.ArmatureDataManager:destroyInstance()
    lys.ArmatureDataManager:getInstance():addArmatureFileInfo(bundle .. "robot.ExportJson")
    local cases = {
        { "its child", function(scene, armature, batch) batch:addChild(armature) end },
        { "named without being its child", function(scene, armature, batch)
            scene:addChild(armature)
            armature:setBatchNode(batch)
        end },
        { "a child of another batch naming it", function(scene, armature, batch, other)
            other:addChild(armature)
            armature:setBatchNode(batch)
        end },
    }
    for _, c in ipairs(cases) do
        local scene = t.runScene()
        local armature = lys.Armature:create("robot")
        armature:retain()
        do
            local batch = lys.BatchNode:create()
            local other = lys.BatchNode:create()
            scene:addChild(batch)
            scene:addChild(other)
            c[2](scene, armature, batch, other)
            t.frames(2)
            batch:removeFromParent()
        end
        collectgarbage()
        t.collect()
        t.frames(3)
        t.eq(armature:getBatchNode(), nil, c[1] .. ": the batch is forgotten")
        armature:removeFromParent()
        scene:removeAllChildren()
        local batch = lys.BatchNode:create()
        scene:addChild(batch)
        batch:addChild(armature)
        t.frames(2)
        t.ok(rawequal(armature:getBatchNode(), batch), c[1] .. ": a new batch is named")
        lys.BatchNode:create():addChild(armature)
        t.ok(rawequal(armature:getBatchNode(), batch), c[1] .. ": not one that refused it as a child")
        batch:removeChild(armature, true)
        t.eq(armature:getBatchNode(), nil, c[1] .. ": and forgotten when it leaves")
        armature:release()
    end
    lys.ArmatureDataManager:destroyInstance()
end)

-- Counts the nested armatures built below an armature, at any depth.
local function builtBelow(armature)
    local count = 0
    for _, bone in pairs(armature:getBoneDic()) do
        for _, slot in ipairs(bone:getDisplayManager():getDecorativeDisplayList()) do
            local display = slot:getDisplay()
            if display and t.type(display) == "lys.Armature" then
                count = count + 1 + builtBelow(display)
            end
        end
    end
    return count
end

t.case("nested armatures are built when first shown, and one armature builds a bounded number", function()
    -- Armatures L0 .. Ld, each with six bones that show the next one; "show" shows them.
    local function levels(depth, shown)
        local armatures = {}
        for level = 0, depth do
            local bones, tracks = {}, {}
            for i = 1, level < depth and 6 or 1 do
                bones[i] = { "b" .. i, displays = { level < depth and ("L" .. (level + 1)) or "tip.png" } }
                tracks[i] = { "b" .. i, frames = { { dr = 2, dI = 0 } } }
            end
            armatures[#armatures + 1] = { name = "L" .. level, bones = bones,
                movements = shown and { { name = "show", dr = 2, tracks = tracks } } or nil }
        end
        return xmlArmatures(armatures)
    end
    loadFile("levels.xml", levels(4, false))
    local top = lys.Armature:create("L0")
    t.eq(builtBelow(top), 0, "nothing shown, nothing built (the old reader built 6 + 36 + 216 + 1296)")
    local first = top:getBone("b1")
    first:changeDisplayWithIndex(0, true)
    t.eq(t.type(first:getDisplayRenderNode()), "lys.Armature", "shown, the nested armature is built")
    t.eq(first:getChildArmature(), first:getDisplayRenderNode(), "and is the bone's child armature")
    t.eq(builtBelow(top), 1, "and nothing below it")

    -- Every level shows all six of the next: 6^7 armatures are asked for; the build stops at the
    -- bound, and the armatures it built play.
    loadFile("levels.xml", levels(7, true))
    local scene = t.runScene()
    local wide = lys.Armature:create("L0")
    scene:addChild(wide)
    wide:getAnimation():play("show")
    t.frames(2)
    local built = builtBelow(wide)
    t.ok(built >= 6 and built <= 1024, "bounded: " .. built)
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("a nested armature built while the outer one builds a bone's parents has all its bones", function()
    -- I's five bones all share names with bones of O that hang below the bone showing I.
    local inner = { "r", "arm", "leg", "head", "tail" }
    local outerBones = { { "base" }, { "holder", parent = "base", displays = { "I" } } }
    local innerBones = {}
    for i, name in ipairs(inner) do
        outerBones[#outerBones + 1] = { name, parent = "holder" }
        innerBones[i] = { name, parent = i > 1 and "r" or nil, displays = { "tip.png" } }
    end
    loadFile("shared.xml", xmlArmatures({
        { name = "O", bones = outerBones,
          movements = { { name = "show", dr = 2, tracks = { { "holder", frames = { { dr = 2, dI = 0 } } } } } } },
        { name = "I", bones = innerBones } }))
    local outer = lys.Armature:create("O")
    outer:getBone("holder"):changeDisplayWithIndex(0, true)
    local nested = outer:getBone("holder"):getChildArmature()
    t.eq(t.type(nested), "lys.Armature", "the nested armature")
    local names = {}
    for name in pairs(nested:getBoneDic()) do names[#names + 1] = name end
    table.sort(names)
    t.eq(table.concat(names, ","), "arm,head,leg,r,tail", "all of its bones")
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("a chain of 100,000 bones is built and updated without running out of stack", function()
    -- A JSON file (6 MB) whose bones each hang from the one before, the last showing a skin.
    local count = 100000
    local bones = { '{"name":"b1","display_data":[]}' }
    for i = 2, count do
        bones[i] = string.format('{"name":"b%d","parent":"b%d","x":1,"display_data":[]}', i, i - 1)
    end
    loadFile("chain.ExportJson", '{"armature_data":[{"name":"chain","version":2.0,"bone_data":['
        .. table.concat(bones, ",") .. ']}],"animation_data":[{"name":"chain","mov_data":[]}]}')
    local scene = t.runScene()
    local chain = lys.Armature:create("chain")
    scene:addChild(chain)
    t.frames(2)
    local last = chain:getBone("b" .. count)
    t.eq(last:getParentBone(), chain:getBone("b" .. (count - 1)), "the chain is whole")
    t.near(last:getNodeToArmatureTransform()[13], count - 1, "each bone one point right of its parent", 1)
    chain:removeFromParent()
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("a chain of bones a script adds is released without running out of stack", function()
    local armature = robot()
    local parent = "head"
    for i = 1, 10000 do
        armature:addBone(lys.Bone:create("link" .. i), parent)
        parent = "link" .. i
    end
    t.eq(armature:getBone("link10000"):getParentBone(), armature:getBone("link9999"), "the chain is whole")
    t.frames(2)
    -- The armature goes at once, and with it each bone that only the one above it holds.
    armature:removeFromParent()
    t.frames(2)
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("a bone never goes below itself: a change of parent that would close a cycle is refused", function()
    local armature = robot()
    local body, head = armature:getBone("body"), armature:getBone("head")
    armature:changeBoneParent(body, "head")
    t.eq(body:getParentBone(), nil, "changeBoneParent: the body stays a top bone")
    t.eq(head:getParentBone(), body, "and the head below it")
    armature:changeBoneParent(head, "head")
    t.eq(head:getParentBone(), body, "nor is a bone its own parent")
    head:addChildBone(body)
    t.eq(body:getParentBone(), nil, "addChildBone refuses a parent")
    body:setParentBone(head)
    t.eq(body:getParentBone(), nil, "setParentBone refuses a bone below")
    head:setParentBone(head)
    t.eq(head:getParentBone(), body, "or the bone itself")
    t.frames(3)
    armature:removeBone(body, true)
    t.eq(armature:getBone("body"), nil, "a recursive removal ends")
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("a tween moved onto another bone lets go of it when that bone goes", function()
    local armature = robot()
    local head = armature:getBone("head")
    local tween = head:getTween()
    local track = lys.ArmatureDataManager:getInstance():getAnimationData("robot"):getMovement("idle")
        :getMovementBoneData("head")
    do
        local stray = lys.Bone:create("stray")
        tween:init(stray)
        tween:play(track, 0, 20, 1, 0)
        t.ok(tween:isPlaying(), "plays on the stray bone")
    end
    armature:getAnimation():play("idle")
    t.collect()
    t.frames(3)
    tween:play(track, 0, 20, 1, 0)
    t.ok(not tween:isPlaying(), "with its bone gone the tween has none to play")
    t.frames(2)
    tween:init(head)
    tween:play(track, 0, 20, 1, 0)
    t.ok(tween:isPlaying(), "back on its own bone")
    t.frames(2)

    -- A bone made afresh by init detaches the tweens on it, as its records are new.
    local other = armature:getBone("arm"):getTween()
    other:init(head)
    head:init("head")
    other:play(track, 0, 20, 1, 0)
    t.ok(not other:isPlaying(), "the arm's tween lost the head")
    t.frames(2)
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("a display whose description names another class is drawn as a plain node", function()
    local armature = robot()
    local arm = armature:getBone("arm")
    local slot = arm:getDisplayManager():getDecorativeDisplayList()[2]
    slot:setDisplay(ly.Sprite:create())
    arm:changeDisplayWithIndex(1, true)
    t.eq(arm:getDisplayRenderNodeType(), lys.Bone:create():getDisplayRenderNodeType(), "not taken as a skin")
    armature:getAnimation():play("wave")
    t.frames(3)
    arm:changeDisplayWithIndex(0, true)
    t.frames(1)
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("an armature's speed scales refuse what the scheduler's time scale refuses", function()
    local armature = robot()
    local animation = armature:getAnimation()
    animation:setSpeedScale(2)
    local tween = armature:getBone("head"):getTween()
    local scale = tween:getProcessScale()
    for _, bad in ipairs({ 0 / 0, math.huge, -math.huge, -1 }) do
        animation:setSpeedScale(bad)
        t.eq(animation:getSpeedScale(), 2, "the speed scale refuses " .. tostring(bad))
        tween:setProcessScale(bad)
        t.eq(tween:getProcessScale(), scale, "a tween's process scale refuses " .. tostring(bad))
    end
    animation:setSpeedScale(0.5)
    t.eq(animation:getSpeedScale(), 0.5, "0.5 is taken")
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("a skin or a display manager a script keeps longer than its bone or armature forgets them", function()
    local skin = lys.Skin:create()
    skin:retain()
    local manager
    do
        local bone = lys.Bone:create("short")
        skin:setBone(bone)
        manager = lys.DisplayManager:create(bone)
        manager:retain()
        t.eq(skin:getBone(), bone, "the skin's bone")
    end
    t.collect()
    t.frames(2)
    t.eq(skin:getBone(), nil, "forgotten with the bone")
    skin:updateArmatureTransform()
    t.eq(type(skin:getNodeToWorldTransform()), "table", "a skin without a bone still answers")
    manager:addDisplay(ly.Sprite:create(), 0)
    manager:changeDisplayWithIndex(0, true)
    t.eq(#manager:getDecorativeDisplayList(), 1, "a manager without a bone still takes displays")
    skin:release()
    manager:release()

    -- A skin of the robot, kept after the robot goes.
    local armature = robot()
    local kept = armature:getBone("arm"):getDisplayRenderNode()
    t.eq(t.type(kept), "lys.Skin", "the arm's skin")
    kept:retain()
    armature:removeFromParent()
    armature = nil
    lys.ArmatureDataManager:destroyInstance()
    t.collect()
    t.frames(2)
    t.eq(kept:getBone(), nil, "its bone forgotten")
    t.eq(type(kept:getNodeToWorldTransform()), "table", "its armature too")
    kept:release()
end)

t.case("the demo's robot keeps its head while it waves, however long its frames are", function()
    -- A movement hides the bones it has no frames for, and the robot's wave moves only the body
    -- and the arm. The tour's picture falls on a wave when frames are long (a window on a busy
    -- machine), so the demo's robot must keep its head through one.
    local files = ly.FileUtils:getInstance()
    local saved = files:getSearchPaths()
    files:addSearchPath(here .. "/../../../samples/demo")
    lys.ArmatureDataManager:destroyInstance()
    local build = dofile(here .. "/../../../samples/demo/script/armature.lua").build
    local scene = t.runScene()
    local lines = {}
    local robot = build(scene, function(line) lines[#lines + 1] = line end, { x = 480, y = 320, scale = 1, stride = 40 })
    files:setSearchPaths(saved)
    t.ok(robot ~= nil, "built: " .. table.concat(lines, " | "))
    local animation = robot:getAnimation()
    local head = robot:getBone("head"):getDisplayManager()
    local waved = 0
    -- Each walk takes 2.5 s, so the first wave comes within 200 frames of 1/60 s.
    for _ = 1, 400 do
        t.frames(1)
        if animation:getCurrentMovementID() == "wave" then
            waved = waved + 1
            t.eq(head:getCurrentDisplayIndex(), 0, "the head's display during the wave")
            t.ok(head:getDisplayRenderNode() ~= nil and head:getDisplayRenderNode():isVisible(), "the head drawn")
        end
    end
    t.ok(waved > 0, "the robot waved")
    t.eq(head:getCurrentDisplayIndex(), 0, "the head's display after the wave")
end)

t.case("setParentBone from a script takes only the bone holding it, so no parent is left dangling", function()
    local armature = robot()
    local body, arm = armature:getBone("body"), armature:getBone("arm")
    t.messages()
    local loose = lys.Bone:create("loose")
    loose:retain()
    local nested = lys.Armature:create("robot")
    nested:retain()
    local cases = {
        { "a bone to a bone that does not hold it", loose, lys.Bone:create("passing") },
        { "a bone to one of the armature's", loose, body },
        { "a held bone to another bone", arm, armature:getBone("head") },
        { "an armature to a bone that does not show it", nested, lys.Bone:create("passing") },
    }
    for _, c in ipairs(cases) do
        local before = c[2]:getParentBone()
        c[2]:setParentBone(c[3])
        t.eq(c[2]:getParentBone(), before, c[1] .. ": the parent is kept")
        t.eq(#t.messages(), 1, c[1] .. ": told")
    end
    arm:setParentBone(body)
    t.eq(arm:getParentBone(), body, "the bone holding it is taken")
    t.eq(#t.messages(), 0, "without a word")
    -- The passing bones are gone; nothing points at them.
    t.frames(2)
    t.eq(loose:getParentBone(), nil, "the loose bone has no parent")
    t.eq(nested:getParentBone(), nil, "nor the armature")
    loose:release()
    nested:release()
    lys.ArmatureDataManager:destroyInstance()
end)
