-- The robot of res/armature (drawn and written by tools/armature/make_armature.py) as a
-- skeletal armature: it bobs through its looping "idle" movement while a repeated MoveBy walks
-- it to and fro below the gem bar, waves at each end of its walk, and logs the movement
-- events it gets.
local armature = {}

-- The JSON form of version 0.3: the same robot as robot.ExportJson without the particle display
-- that the richer form adds to its head.
local FILE = "res/armature/robot_v03.json"
-- Each kind of event of each movement is logged at most this often: the bobbing loops three
-- times a second.
local MAX_LINES_PER_EVENT = 2

local MOVEMENT_KINDS = { [0] = "start", [1] = "complete", [2] = "loop complete" }

-- place (optional): { x, y, scale, stride } for another scene than the single one.
function armature.build(root, log, place)
    lys.ArmatureDataManager:getInstance():addArmatureFileInfo(FILE)
    local robot = lys.Armature:create("robot")
    if not robot or not robot:getAnimation() or robot:getAnimation():getMovementCount() == 0 then
        log("armature " .. FILE .. " not loaded")
        return nil
    end
    -- Below the gem bar, clear of the panels around it.
    robot:setPosition(place and place.x or 440, place and place.y or 146)
    robot:setScale(place and place.scale or 0.55)
    root:addChild(robot, 5)

    local animation = robot:getAnimation()
    -- A movement hides the bones it has no frames for, and the wave moves only the body and the
    -- arm: the head keeps its display (and its last pose) through a wave.
    robot:getBone("head"):setIgnoreMovementBoneData(true)
    local lines = {}
    animation:setMovementEventCallFunc(function(who, kind, id)
        local text = id .. " " .. (MOVEMENT_KINDS[kind] or tostring(kind))
        lines[text] = (lines[text] or 0) + 1
        if lines[text] <= MAX_LINES_PER_EVENT then
            log("armature: " .. who:getName() .. " " .. text)
        end
        -- A wave, once done, gives way to the walk's bobbing again.
        if id == "wave" and kind == 1 then
            who:getAnimation():play("idle")
        end
    end)
    animation:play("idle")

    local function wave()
        animation:play("wave")
    end
    local stride = ly.MoveBy:create(2.5, { x = place and place.stride or 150, y = 0 })
    robot:runAction(ly.RepeatForever:create(ly.Sequence:create(
        stride, ly.CallFunc:create(wave), stride:reverse(), ly.CallFunc:create(wave))))
    log("armature " .. FILE .. ": " .. animation:getMovementCount() .. " movements, walking")
    return robot
end

return armature
