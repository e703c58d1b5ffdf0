-- What docs/formats/scenes.md says a scene file gives, from small scenes written as the page
-- shows them: the components' names, the root's render component, an unknown component class
-- at start-up and inside a handler (the same line, no assertion); and a scene the reader
-- cannot read: said once in a line naming the file and what was wrong.
local t = ...

local function writeScene(name, root)
    local path = t.writable .. "/" .. name .. ".json"
    t.writeFile(path, t.json(root))
    return path
end

local function object(tag, components)
    return { classname = "LYNode", name = "o" .. tag, objecttag = tag, components = components, gameobjects = {} }
end

local function component(classname, name, path)
    return { classname = classname, name = name, fileData = { path = path or "", plistFile = "", resourceType = 0 } }
end

local function read(path)
    return lys.SceneReader:getInstance():createNodeWithSceneFile(path)
end

t.case("components are found by the names the file gives them; the root draws nothing", function()
    lytest_sheet(t.writable .. "/scene_pic.png")
    local path = writeScene("names", {
        classname = "LYNode", name = "level", objecttag = 1,
        components = { component("LYSprite", "backdrop", t.writable .. "/scene_pic.png") },
        gameobjects = { object(10, { component("LYComController", "brain"), component("LYComController", "legs"),
                                     component("LYComController") }) },
    })
    local level = read(path)
    t.ok(level, "made")
    t.eq(level:getComponent("backdrop"), nil, "the root's render component is left out")
    t.eq(level:getChildrenCount(), 1, "the root holds only its object")
    local o = level:getChildByTag(10)
    t.eq(t.type(o:getComponent("brain")), "lys.ComController", "a controller by its name")
    t.eq(t.type(o:getComponent("legs")), "lys.ComController", "a second one by its own")
    t.eq(t.type(o:getComponent("LYComController")), "lys.ComController", "one without a name by its class")
end)

t.case("an unknown component class is left out with the file's line, at start-up and inside a handler", function()
    local path = writeScene("unknown", {
        classname = "LYNode", name = "level", objecttag = 1,
        gameobjects = { object(10, { component("LYGadget", "g"), component("LYComController", "brain") }) },
    })
    local line = "file read in part: " .. path .. ' (object "o10": component class "LYGadget" is unknown: left out)'
    t.logged()
    t.messages()
    local level = read(path)
    t.ok(level, "start-up: the scene is made")
    t.ok(level:getChildByTag(10):getComponent("brain"), "start-up: reading went on past it")
    t.eq(table.concat(t.logged(), " | "), line, "start-up: the line naming the file")
    t.eq(#t.messages(), 0, "start-up: no engine message")
    local copy = t.writable .. "/unknown_in_handler.json"
    t.writeFile(copy, assert(io.open(path)):read("*a"))
    local scheduler = ly.Director:getInstance():getScheduler()
    local outcome
    local id
    id = scheduler:scheduleScriptFunc(function()
        scheduler:unscheduleScriptEntry(id)
        local ok, result = pcall(read, copy)
        outcome = { ok = ok, brain = ok and result and result:getChildByTag(10):getComponent("brain") ~= nil }
    end, 0, false)
    t.ok(t.waitFor(function() return outcome ~= nil end, 2), "the handler ran")
    t.eq(outcome.ok, true, "inside a handler: the read does not raise")
    t.eq(outcome.brain, true, "inside a handler: reading went on past it")
    t.eq(table.concat(t.logged(), " | "), (line:gsub("unknown%.json", "unknown_in_handler.json")),
         "inside a handler: the same line")
    t.eq(#t.messages(), 0, "inside a handler: no engine message")
end)

t.case("a scene the reader cannot read is said once in a line naming it and what was wrong", function()
    local whole = t.json({ classname = "LYNode", name = "level", gameobjects = {} })
    -- { what, the file's text, how the line's parenthesis starts }
    local rows = {
        { "cut short", whole:sub(1, 20), "the JSON does not parse (" },
        { "empty", "", "the file is empty" },
        { "not an object", "[]", "its JSON is not an object" },
        { "a root of another class", t.json({ classname = "LYLayer" }), 'its root\'s classname is not "LYNode"' },
    }
    for i, row in ipairs(rows) do
        local path = t.writable .. "/broken_scene" .. i .. ".json"
        t.writeFile(path, row[2])
        t.refusedOnceInALine(row[1], path, row[3], read)
    end
    -- A component's own file cut short: the component is left out, the file named.
    local values = t.writable .. "/cut_values.json"
    t.writeFile(values, '{"weight": 1')
    local path = writeScene("with_cut_values", { classname = "LYNode", name = "level",
        gameobjects = { object(10, { component("LYComAttribute", "stats", values) }) } })
    t.logged()
    local level = read(path)
    t.ok(level, "a scene whose attribute file is cut short is made")
    t.eq(level:getChildByTag(10):getComponent("stats"), nil, "without that component")
    local lines = t.logged()
    t.eq(#lines, 1, "one line: " .. table.concat(lines, " | "))
    t.ok((lines[1] or ""):find("file not read: " .. values .. " (the JSON does not parse (", 1, true),
         "naming the attribute file: " .. tostring(lines[1]))
end)
