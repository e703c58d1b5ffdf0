-- A scene made in the scene editor's format (res/armature/scene/editorscene.lsb, written with
-- its JSON twin by tools/armature/scenes.py), read through lys.SceneReader: a gem, a spark
-- emitter, the robot waving, and a hero with its shadow, attribute store, controller and footstep sound. The
-- file's triggers come to the scripts as JSON text through __onParseConfig; the log names each
-- trigger with its conditions, actions and events.
local editorscene = {}

local FILE = "res/armature/scene/editorscene.lsb"

-- The texts of one member's class names, in file order.
local function classNames(text)
    local names = {}
    for name in text:gmatch('"classname":"([^"]*)"') do names[#names + 1] = name end
    return table.concat(names, ", ")
end

local function logTriggers(text, log)
    -- Each trigger object starts with its id; split the array on those starts.
    for id, body in text:gmatch('{"id":(%d+),(.-"events":%[[^%]]*%])}') do
        local conditions = body:match('"conditions":(%b[])') or "[]"
        local actions = body:match('"actions":(%b[])') or "[]"
        local events = {}
        for event in (body:match('"events":(%b[])') or ""):gmatch('"id":(%-?%d+)') do events[#events + 1] = event end
        log("scene trigger " .. id .. ": conditions [" .. classNames(conditions) .. "], actions ["
            .. classNames(actions) .. "], events [" .. table.concat(events, ", ") .. "]")
    end
end

function editorscene.build(root, log)
    local previous = rawget(_G, "__onParseConfig")
    __onParseConfig = function(kind, text)
        if kind == 1 then
            log("scene triggers received by the scripts (" .. #text .. " bytes of JSON)")
            logTriggers(text, log)
        elseif previous then
            previous(kind, text)
        end
    end
    local reader = lys.SceneReader:getInstance()
    local scene = reader:createNodeWithSceneFile(FILE, 1)
    __onParseConfig = previous
    if not scene then
        log("editor scene " .. FILE .. " not loaded")
        return nil
    end
    scene:setPosition(20, 420)
    root:addChild(scene)
    log("editor scene " .. FILE .. " read (reader " .. lys.SceneReader:sceneReaderVersion() .. ")")
    local hero = reader:getNodeByTag(15)
    if hero then
        local stats = hero:getComponent("stats")
        if stats then
            log("scene hero " .. stats:getString("name") .. ": hp " .. stats:getInt("hp") .. ", speed "
                .. stats:getFloat("speed"))
        end
        -- A controller keeps its own name: the file's is not read for it.
        log("scene hero controller: " .. tolua.type(hero:getComponent("LYComController")))
    end
    for tag = 10, 16 do
        local node = reader:getNodeByTag(tag)
        log("scene object " .. tag .. ": " .. (node and tolua.type(node) or "not made"))
    end
    return scene
end

return editorscene
