-- What the format pages of UI layouts, scenes, timelines and armatures promise of a broken file:
-- it is said once, in a line naming it and what was wrong ("file not read: <name> (<what>)" or
-- "file read in part: <name> (<what>)"), and the call gives the page's result; the same at the
-- top of a script (as `launch` runs) and inside a handler (a scheduled function), where no
-- engine assertion may stop the read. Each row is a file written here, the line and the result.
local t = ...

-- Runs read() as the case's own body runs (as `launch`), or from a scheduled function (as a
-- handler runs); answers whether it ran without error, and what it answered.
local function call(context, read)
    if context == "top" then
        return pcall(read)
    end
    local scheduler = ly.Director:getInstance():getScheduler()
    local outcome
    local id
    id = scheduler:scheduleScriptFunc(function()
        scheduler:unscheduleScriptEntry(id)
        outcome = { pcall(read) }
    end, 0, false)
    t.ok(t.waitFor(function() return outcome ~= nil end, 2), "the handler ran")
    return outcome[1], outcome[2]
end

-- Each row { what, file, write(path, name), line(path) or nil, result }: read(path, name) answers
-- a description of what the read gave, compared with result, and the read says line(path) and
-- nothing else, with no engine message.
local function checkRows(format, rows, read)
    for _, context in ipairs({ "top", "handler" }) do
        for i, row in ipairs(rows) do
            local what = format .. " at the " .. context .. ", " .. row[1]
            local name = format .. "_" .. context .. "_" .. i
            local path = t.writable .. "/editor_files/" .. context .. "/" .. row[2]
            row[3](path, name)
            t.logged()
            t.messages()
            local ok, got = call(context, function() return read(path, name) end)
            t.eq(ok, true, what .. ": no error (" .. tostring(got) .. ")")
            t.eq(got, row[5], what .. ": the result")
            t.eq(table.concat(t.logged(), " | "), row[4] and row[4](path) or "", what .. ": the line")
            local told = t.messages()
            t.eq(#told, 0, what .. ": no engine message (" .. tostring(told[1] and told[1].message) .. ")")
        end
    end
end

local function text(content)
    return function(path) t.writeFile(path, content) end
end

local function json(document)
    return function(path) t.writeFile(path, t.json(document)) end
end

local function notRead(why)
    return function(path) return "file not read: " .. path .. " (" .. why .. ")" end
end

local function readInPart(why)
    return function(path) return "file read in part: " .. path .. " (" .. why .. ")" end
end

-- A node chain of depth levels below top, each level made by level(child).
local function chain(depth, level)
    local node = nil
    for _ = 1, depth do node = level(node) end
    return node
end

t.case("broken UI layouts are said in a line naming them, at the top and in a handler", function()
    local function layout(children, version)
        return { version = version or "0.3.0.0", designWidth = 100, designHeight = 100, textures = {},
                 widgetTree = { classname = "Panel", options = { name = "root", width = 100, height = 100 },
                                children = children } }
    end
    local function panel(child) return { classname = "Panel", options = { name = "p" }, children = { child } } end
    local function button(options) return { classname = "Button", options = options, children = {} } end
    local function binary(document)
        return function(path)
            local source = path:gsub("%.lsb$", ".json")
            t.writeFile(source, t.json(document))
            t.ok(t.lsbPack(source, path), "packed " .. path)
        end
    end
    local function count(widget)
        local n = 1
        for _, child in ipairs(widget:getChildren()) do n = n + count(child) end
        return n
    end
    local reader = lys.GUIReader:getInstance()
    local function read(path)
        local root
        if path:find("%.lsb$") then root = reader:widgetFromBinaryFile(path) else root = reader:widgetFromJsonFile(path) end
        return root and ("widgets " .. count(root)) or "nil"
    end
    local older = "You current studio doesn't support binary format, please upgrade to the latest version!"
    checkRows("layouts", {
        { "a .lsb older than 0.2.5.0", "older.lsb", binary(layout({}, "0.2.0.0")),
          notRead('version "0.2.0.0": ' .. older), "nil" },
        { "options of the wrong type", "options.json", json(layout({ button(5), button({ name = "b" }) })),
          readInPart('a Button whose "options" is a number, not an object, is left out with its children'), "widgets 2" },
        { "options of the wrong type in a .lsb", "options.lsb", binary(layout({ button("x"), button({ name = "b" }) })),
          readInPart('a Button whose "options" is not an object is left out with its children'), "widgets 2" },
        { "children of the wrong type", "children.json",
          json({ version = "0.3.0.0", widgetTree = { classname = "Panel", options = { name = "root" }, children = "none" } }),
          readInPart('a Panel\'s "children" is a string, not an array: left out'), "widgets 1" },
        { "widgets nested deeper than 16", "deep.json", json(layout({ chain(20, panel) })),
          readInPart("widgets nested deeper than 16 levels are left out with their children"), "widgets 16" },
        { "widgets nested 16 deep", "deep16.json", json(layout({ chain(15, panel) })), nil, "widgets 16" },
    }, read)
end)

t.case("broken scenes are said in a line naming them, at the top and in a handler", function()
    local function component(classname, name, path)
        return { classname = classname, name = name, fileData = { path = path or "", plistFile = "", resourceType = 0 } }
    end
    local function scene(components, gameobjects)
        return { classname = "LYNode", name = "level", objecttag = 1, gameobjects = gameobjects or {
            { classname = "LYNode", name = "crate", objecttag = 10, components = components, gameobjects = {} } } }
    end
    local function object(child)
        return { classname = "LYNode", name = "o", gameobjects = { child } }
    end
    local function count(node)
        local n = 0
        for _, child in ipairs(node:getChildren()) do n = n + 1 + count(child) end
        return n
    end
    local function read(path)
        local root = lys.SceneReader:getInstance():createNodeWithSceneFile(path)
        if not root then return "nil" end
        local crate = root:getChildByTag(10)
        local names = {}
        for _, name in ipairs({ "brain", "legs", "look" }) do
            if crate and crate:getComponent(name) then names[#names + 1] = name end
        end
        return "objects " .. count(root) .. ", components " .. table.concat(names, " ")
    end
    -- An armature file naming in its armature_data an armature it gives no animation for.
    local function withArmature(path)
        local armature = path:gsub("%.json$", "_armature.json")
        t.writeFile(armature, t.json({ armature_data = { { name = "lonely", version = 1.1, bone_data = {} } } }))
        json(scene({ component("LYArmature", "look", armature), component("LYComController", "brain") }))(path)
    end
    checkRows("scenes", {
        { "two components of one name", "twice.json",
          json(scene({ component("LYComController", "brain"), component("LYComController", "brain") })),
          readInPart('object "crate": a second component named "brain" is left out'), "objects 1, components brain" },
        { "an unknown component class", "unknown.json",
          json(scene({ component("LYGadget", "legs"), component("LYComController", "brain") })),
          readInPart('object "crate": component class "LYGadget" is unknown: left out'), "objects 1, components brain" },
        { "gameobjects of the wrong type", "objects.json", json(scene({}, "none")),
          readInPart('object "level": "gameobjects" is a string, not an array: left out'), "objects 0, components " },
        { "components of the wrong type", "components.json", json(scene(7)),
          readInPart('object "crate": "components" is a number, not an array: left out'), "objects 1, components " },
        { "objects nested deeper than 128", "deep.json", json(scene({}, { chain(140, object) })),
          readInPart("game objects nested deeper than 128 levels are left out with their children"),
          "objects 127, components " },
        { "an armature component of a name nothing was read for", "armature.json", withArmature,
          function(path)
              return "file read in part: " .. path:gsub("%.json$", "_armature.json") .. ' (no animation "lonely" was ' ..
                  "read from it for its first armature: the scene's component is left out)"
          end, "objects 1, components brain" },
    }, read)
end)

t.case("broken timelines are said in a line naming them, at the top and in a handler", function()
    local function node(classname, options, children)
        return { classname = classname, options = options, children = children }
    end
    local function timeline(tree, timelines)
        return { textures = {}, nodeTree = tree, action = { duration = 10, speed = 1, timelines = timelines } }
    end
    local plain = node("Node", { visible = true, actionTag = 7 }, {})
    local function count(n)
        local c = 1
        for _, child in ipairs(n:getChildren()) do c = c + count(child) end
        return c
    end
    local function read(path)
        local tree = lys.NodeReader:getInstance():createNode(path)
        if not tree then return "nil" end
        local action = lys.ActionTimelineCache:getInstance():createAction(path)
        local frames = 0
        for _, line in ipairs(action:getTimelines()) do frames = frames + #line:getFrames() end
        return "nodes " .. count(tree) .. ", timelines " .. #action:getTimelines() .. ", frames " .. frames
    end
    local function selfNamed(path)
        json(timeline(node("Node", { visible = true }, { node("SubGraph", { fileName = path, visible = true }) }), {}))(path)
    end
    local position = { frameType = "PositionFrame", actionTag = 7, frames = {
        { frameIndex = 0, tween = true, x = 0, y = 0 }, { frameIndex = 2147483647, tween = true, x = 9, y = 0 } } }
    checkRows("timelines", {
        { "timelines of the wrong type", "timelines.json", json(timeline(plain, "none")),
          readInPart('the action\'s "timelines" is a string, not an array: left out'), "nodes 1, timelines 0, frames 0" },
        { "children of the wrong type", "children.json", json(timeline(node("Node", { visible = true }, 5), {})),
          readInPart('a Node\'s "children" is a number, not an array: left out'), "nodes 1, timelines 0, frames 0" },
        { "a frameIndex of 2147483647", "frame.json", json(timeline(plain, { position })),
          readInPart("a PositionFrame timeline's frame of frameIndex 2147483647, outside 0 to 16777216, is left out"),
          "nodes 1, timelines 1, frames 1" },
        { "a SubGraph naming its own file", "itself.json", selfNamed,
          function(path)
              return "file read in part: " .. path .. ' (a SubGraph naming "' .. path ..
                  '", a file being read already (it names itself), is left out)'
          end, "nodes 1, timelines 0, frames 0" },
        { "nodes nested deeper than 128", "deep.json",
          json(timeline(chain(140, function(child) return node("Node", { visible = true }, { child }) end), {})),
          readInPart("nodes nested deeper than 128 levels are left out with their children"),
          "nodes 128, timelines 0, frames 0" },
    }, read)
end)

t.case("broken armature files are said in a line naming them, at the top and in a handler", function()
    local manager = lys.ArmatureDataManager:getInstance()
    local function armature(bones, movement, extra)
        return function(path, name)
            local document = {
                armature_data = { { name = name, version = 1.1, bone_data = bones or { { name = "root" } } } },
                animation_data = { { name = name, mov_data = { movement or { name = "m", dr = 10, lp = false } } } },
            }
            for k, v in pairs(extra or {}) do document[k] = v end
            t.writeFile(path, t.json(document))
        end
    end
    local function read(path, name)
        manager:addArmatureFileInfo(path)
        local animation = manager:getAnimationData(name)
        local built = ""
        if manager:getArmatureData(name) and animation then
            local bone = lys.Armature:create(name):getBone("b")
            built = bone and (", b " .. (bone:getParentBone() and "under a parent" or "a top bone")) or ""
        end
        return "armature " .. (manager:getArmatureData(name) and "yes" or "no") .. ", movements " ..
            (animation and animation:getMovementCount() or 0) .. built
    end
    checkRows("armatures", {
        { "an empty file", "empty.ExportJson", text(""), notRead("the file is empty"), "armature no, movements 0" },
        { "an empty XML file", "empty.xml", text(""), notRead("the file is empty"), "armature no, movements 0" },
        { "XML cut short", "cut.xml", text('<skeleton version="1.1"><armatures>'), notRead("not well-formed XML: cut short?"),
          "armature no, movements 0" },
        { "a JSON array", "array.json", text("[1, 2]"), notRead("its JSON is not an object"), "armature no, movements 0" },
        { "an ending no reader takes", "odd.Json", armature(), notRead("its ending is none of .xml, .json, " ..
          ".ExportJson and .lsb: nothing is read"), "armature no, movements 0" },
        { "armature_data of the wrong type", "data.json", armature(nil, nil, { armature_data = "none" }),
          readInPart('"armature_data" is a string, not an array: left out'), "armature no, movements 1" },
        { "a bone whose parent is missing", "parent.json",
          armature({ { name = "root" }, { name = "b", parent = "gone" } }),
          function(path)
              local name = path:match("/top/") and "armatures_top_7" or "armatures_handler_7"
              return "file read in part: " .. path .. ' (armature "' .. name ..
                  '": bone "b" names a parent "gone" it does not hold: built as a top bone)'
          end, "armature yes, movements 1, b a top bone" },
        { "a dr of 2147483647", "long.json", armature(nil, { name = "m", dr = 2147483647, lp = false }),
          readInPart('movement "m": dr 2147483647 is outside 0 to 16777216: read as 16777216'), "armature yes, movements 1" },
    }, read)
end)
