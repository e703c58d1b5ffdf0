-- Editor scenes from scripts: lys.SceneReader, the four scene components, and the trigger
-- section that reaches the scripts through __onParseConfig (the native side is tested in
-- tests/studio).
local t = ...

-- A scene of the exporter's shape: a root with one child object holding a sprite of the
-- test sheet at (60, 40), an attribute component, and the given triggers.
local function writeScene(name, triggers)
    lytest_sheet(t.writable .. "/scene_sheet.png")
    t.writeFile(t.writable .. "/scene_stats.json", [[{"hp": 9, "title": "knight"}]])
    local path = t.writable .. "/" .. name
    t.writeFile(path, [[{"name": "scene", "classname": "LYNode", "x": 0, "y": 0, "objecttag": 1,
 "gameobjects": [{"name": "hero", "classname": "LYNode", "x": 60, "y": 40, "objecttag": 2,
   "components": [{"classname": "LYSprite", "name": "look",
     "fileData": {"path": "]] .. t.writable .. [[/scene_sheet.png", "plistFile": "", "resourceType": 0}},
    {"classname": "LYComAttribute", "name": "stats",
     "fileData": {"path": "]] .. t.writable .. [[/scene_stats.json", "plistFile": "", "resourceType": 0}}]}],
 "Triggers": []] .. (triggers or "") .. [[],
 "components": []}]])
    return path
end

-- Records the calls of __onParseConfig while fn runs, restoring whatever was there.
local function parseConfigCalls(fn)
    local calls = {}
    local old = rawget(_G, "__onParseConfig")
    __onParseConfig = function(kind, text) calls[#calls + 1] = { kind, text } end
    local ok, err = pcall(fn)
    __onParseConfig = old
    if not ok then error(err, 0) end
    return calls
end

t.case("a scene with two triggers calls __onParseConfig once with their compact JSON", function()
    local triggers = [[{"id": 1, "conditions": [{"classname": "TriggerNear", "dataitems": [{"key": "d", "value": 30}]}],
   "actions": [], "events": [{"id": 4}]},
  {"id": 2, "conditions": [], "actions": [{"classname": "TriggerSay", "dataitems": [{"key": "text", "value": "hi"}]}],
   "events": [{"id": 5}]}]]
    local reader = lys.SceneReader:getInstance()
    local root
    local calls = parseConfigCalls(function()
        root = reader:createNodeWithSceneFile(writeScene("two_triggers.json", triggers))
    end)
    t.eq(t.type(root), "ly.Node", "the root")
    t.eq(#calls, 1, "one call")
    t.eq(calls[1][1], 1, "the editor's configuration type")
    t.eq(calls[1][2], '[{"id":1,"conditions":[{"classname":"TriggerNear","dataitems":[{"key":"d","value":30}]}],'
        .. '"actions":[],"events":[{"id":4}]},{"id":2,"conditions":[],"actions":[{"classname":"TriggerSay",'
        .. '"dataitems":[{"key":"text","value":"hi"}]}],"events":[{"id":5}]}]', "the compact text")
    calls = parseConfigCalls(function() reader:createNodeWithSceneFile(writeScene("no_triggers.json")) end)
    t.eq(#calls, 0, "no triggers, no call")
end)

t.case("lys.SceneReader loads nodes with components and answers by tag", function()
    local reader = lys.SceneReader:getInstance()
    t.eq(t.type(reader), "lys.SceneReader", "a plain userdata of its own type")
    t.eq(reader.retain, nil, "no functions of ly.Ref")
    t.eq(lys.SceneReader:sceneReaderVersion(), "1.0.0.0", "version")
    local file = writeScene("plain.json")
    local root = reader:createNodeWithSceneFile(file)
    local hero = root:getChildByTag(2)
    t.eq(t.type(hero), "ly.Node", "an empty node in the default mode")
    t.eq(t.type(hero:getComponent("look")), "lys.ComRender", "holding its render component")
    t.eq(t.type(hero:getComponent("look"):getNode()), "ly.Sprite", "which holds the sprite")
    local stats = hero:getComponent("stats")
    t.eq(t.type(stats), "lys.ComAttribute", "the attribute component")
    t.eq(stats:getInt("hp"), 9, "from its file")
    t.eq(stats:getString("title"), "knight", "a text from its file")
    t.eq(reader:getNodeByTag(2), hero, "by tag")
    t.eq(reader:getNodeByTag(1), root, "the root's own tag")
    t.eq(reader:getNodeByTag(77), nil, "no such tag")
    local direct = reader:createNodeWithSceneFile(file, 1)
    t.eq(t.type(direct:getChildByTag(2)), "ly.Sprite", "render-node mode gives the sprite itself")
    t.eq(reader:getAttachComponentType(), 0, "the mode of a load is not kept")
    t.none("a mode that is not a number", reader:createNodeWithSceneFile(file, true))
    t.eq(reader:createNodeWithSceneFile(t.writable .. "/scene.xml"), nil, "an unknown extension")
    local components = {}
    reader:setTarget(function(component) components[#components + 1] = t.type(component) end)
    reader:createNodeWithSceneFile(file)
    t.eq(table.concat(components, " "), "lys.ComRender lys.ComAttribute", "setTarget's function hears each component")
    t.none("setTarget without its argument", reader:setTarget())
    reader:setTarget(function() end)

    -- The whole 64 x 32 sheet centred on (60, 40): red, blue, then white from left to right.
    local scene = t.runScene()
    scene:addChild(reader:createNodeWithSceneFile(file, 1))
    t.frames(1)
    local r, g, b = t.pixel(36, 40)
    t.eq(r + g + b, 255 + 0 + 0, "red at the left")
    t.eq(r, 255, "red at the left")
    r, g, b = t.pixel(52, 40)
    t.eq(b, 255, "blue next")
    t.eq(r, 0, "blue next")
    r, g, b = t.pixel(76, 40)
    t.eq(r + g + b, 765, "white on the right")
    r, g, b = t.pixel(120, 40)
    t.eq(r + g + b, 0, "nothing beyond")
end)

t.case("the scene reader answers nil for a scene that was let go, and keeps one still held", function()
    local reader = lys.SceneReader:getInstance()
    local file = writeScene("let_go.json")
    -- Each way a game lets the last scene read go; the reader must not answer through it.
    local ways = {
        { "never kept", function() end },
        { "shown, then removed", function(root)
            local scene = t.runScene()
            scene:addChild(root)
            t.frames(1)
            root:removeFromParent()
        end },
        { "retained, then released", function(root)
            root:retain()
            t.collect()
            root:release()
        end },
    }
    for _, way in ipairs(ways) do
        local root = reader:createNodeWithSceneFile(file)
        way[2](root)
        root = nil
        t.collect()
        t.eq(reader:getNodeByTag(1), nil, way[1] .. ": the root")
        t.eq(reader:getNodeByTag(2), nil, way[1] .. ": a child")
        t.eq(reader:getNodeByTag(77), nil, way[1] .. ": no such tag")
        t.eq(reader:getAttachComponentType(), 0, way[1] .. ": the mode")
    end
    local held = reader:createNodeWithSceneFile(file)
    held:retain()
    t.collect()
    t.eq(reader:getNodeByTag(1), held, "a scene someone holds still answers")
    t.eq(reader:getNodeByTag(2), held:getChildByTag(2), "and its children")
    held:release()
end)

t.case("values of the scene reader kept past destroyInstance are refused", function()
    local kept = lys.SceneReader:getInstance()
    lys.SceneReader:destroyInstance()
    t.none("a call through the old value", kept:getAttachComponentType())
    t.none("a load through the old value", kept:createNodeWithSceneFile(writeScene("late.json")))
    local fresh = lys.SceneReader:getInstance()
    t.eq(fresh:getAttachComponentType(), 0, "a new reader answers")
end)

t.case("lys scene components answer their Lua functions", function()
    local expected = {
        ComAttribute = { "getFloat", "getString", "setFloat", "setString", "getBool", "setInt", "parse", "getInt",
            "setBool", "create", "createInstance" },
        ComAudio = { "stopAllEffects", "getEffectsVolume", "stopEffect", "getBackgroundMusicVolume",
            "willPlayBackgroundMusic", "setBackgroundMusicVolume", "end", "stopBackgroundMusic",
            "pauseBackgroundMusic", "isBackgroundMusicPlaying", "isLoop", "resumeAllEffects", "pauseAllEffects",
            "preloadBackgroundMusic", "playBackgroundMusic", "playEffect", "preloadEffect", "setLoop",
            "unloadEffect", "rewindBackgroundMusic", "pauseEffect", "resumeBackgroundMusic", "setFile",
            "setEffectsVolume", "getFile", "resumeEffect", "create", "createInstance" },
        ComController = { "new", "create", "createInstance" },
        ComRender = { "setNode", "getNode", "create", "createInstance" },
        SceneReader = { "setTarget", "createNodeWithSceneFile", "getAttachComponentType", "getNodeByTag",
            "destroyInstance", "sceneReaderVersion", "getInstance" },
    }
    for class, names in pairs(expected) do
        local tbl = lys[class]
        t.ok(tbl ~= nil, class)
        local listed = {}
        for _, name in ipairs(names) do
            listed[name] = true
            t.eq(type(rawget(tbl, name)), "function", class .. "." .. name)
        end
        for key, value in pairs(tbl) do
            if type(key) == "string" and type(value) == "function" and not key:find("^[_.]") then
                t.ok(listed[key], class .. " has no function " .. key)
            end
        end
    end

    local attr = lys.ComAttribute:create()
    t.eq(attr:getInt("hp"), 0, "missing int")
    t.eq(attr:getInt("hp", 7), 7, "missing int with a default")
    t.eq(attr:getString("name"), "", "missing text")
    t.eq(attr:getBool("on"), false, "missing flag")
    t.none("a default that is no number", attr:getInt("hp", "x"))
    attr:setInt("hp", 5)
    attr:setFloat("speed", 1.5)
    attr:setBool("on", true)
    attr:setString("name", "ann")
    t.eq(attr:getInt("hp", 7), 5, "set int")
    t.near(attr:getFloat("speed"), 1.5, "set float", 1e-6)
    t.eq(attr:getBool("on"), true, "set flag")
    t.eq(attr:getString("name"), "ann", "set text")
    t.eq(attr:parse(t.writable .. "/missing.json"), false, "a missing file")
    local made = lys.ComAttribute:createInstance()
    t.eq(t.type(made), "lys.ComAttribute", "createInstance pushes the component's own type")
    t.eq(made:getFloat("x", 2.5), 2.5, "and its functions work")

    local sprite = ly.Sprite:create()
    local render = lys.ComRender:create(sprite, "render")
    t.eq(t.type(render), "lys.ComRender", "a render component")
    t.eq(render:getNode(), sprite, "carrying the sprite")
    t.eq(render:getName(), "render", "named")
    t.none("create with one argument", lys.ComRender:create(sprite))
    t.eq(t.type(lys.ComRender:create()), "lys.ComRender", "create without arguments")
    t.eq(t.type(lys.ComRender:createInstance()), "lys.ComRender", "createInstance")

    t.eq(t.type(lys.ComController:new()), "lys.ComController", "new")
    t.none("new with an argument", lys.ComController:new(1))
    t.eq(t.type(lys.ComController:createInstance()), "lys.ComController", "createInstance")
    local owner = ly.Node:create()
    t.eq(owner:addComponent(lys.ComController:create()), true, "a node takes a controller")

    local audio = lys.ComAudio:create()
    t.eq(t.type(audio), "lys.ComAudio", "an audio component")
    audio:setFile("tone.wav")
    audio:setLoop(true)
    t.eq(audio:getFile(), "tone.wav", "its file")
    t.eq(audio:isLoop(), true, "its loop flag")
    t.eq(type(audio["end"]), "function", "end is reached by indexing")
    t.eq(t.type(lys.ComAudio:createInstance()), "lys.ComAudio", "createInstance")
end)

t.case("a ComAudio plays its own file and ends the audio engine", function()
    lytest_audioLoopback(true)
    local samples = {}
    for i = 1, 2000 do samples[i] = (math.floor(i / 20) % 2 == 0) and "\0\64" or "\0\192" end
    local data = table.concat(samples)
    local function u32(n) return string.char(n % 256, math.floor(n / 256) % 256, math.floor(n / 65536) % 256, math.floor(n / 16777216) % 256) end
    local function u16(n) return string.char(n % 256, math.floor(n / 256) % 256) end
    local path = t.writable .. "/scene_tone.wav"
    t.writeFile(path, "RIFF" .. u32(36 + #data) .. "WAVEfmt " .. u32(16) .. u16(1) .. u16(1) .. u32(8000)
        .. u32(16000) .. u16(2) .. u16(16) .. "data" .. u32(#data) .. data)
    local audio = lys.ComAudio:create()
    audio:preloadEffect(path)
    t.eq(audio:getFile(), path, "preloading keeps the file")
    local id = audio:playEffect()
    t.ok(type(id) == "number" and id > 0, "its own file plays: " .. tostring(id))
    audio:stopEffect(id)
    local engine = ly.SimpleAudioEngine:getInstance()
    audio["end"](audio)
    t.none("the engine's old value is refused", engine:getEffectsVolume())
    lytest_audioLoopback(false)
end)
