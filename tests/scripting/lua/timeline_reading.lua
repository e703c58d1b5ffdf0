-- What docs/formats/timelines.md says a timeline file gives, from small files written as the
-- page shows them: widget nodes, a SubGraph's folder, a particle node's count; and a file the
-- reader cannot read: said once in a line naming the file and what was wrong.
local t = ...

local function node(classname, options, children)
    return { classname = classname, options = options, children = children or {} }
end

local function writeTimeline(path, tree)
    t.writeFile(path, t.json({ textures = {}, nodeTree = tree, action = { duration = 10, speed = 1, timelines = {} } }))
    return path
end

local function create(path)
    return lys.NodeReader:getInstance():createNode(path)
end

t.case("widget nodes, a SubGraph's folder and a particle node read as the page says", function()
    local dir = t.writable .. "/timeline_page"
    writeTimeline(dir .. "/sub/inner.json", node("Node", { visible = true, tag = 50 },
        { node("Sprite", { fileName = "other.png", visible = true, tag = 51 }) }))
    lytest_sheet(dir .. "/dot.png")
    lytest_sheet(dir .. "/sub/other.png")
    t.writeFile(dir .. "/spark.plist", [[<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>maxParticles</key><integer>30</integer><key>duration</key><real>-1</real>
<key>particleLifespan</key><real>1</real><key>emitterType</key><integer>0</integer>
<key>startParticleSize</key><real>4</real><key>textureFileName</key><string>dot.png</string></dict></plist>]])
    local files = ly.FileUtils:getInstance()
    local paths = files:getSearchPaths()
    files:addSearchPath(dir, true)
    local tree = create(writeTimeline(dir .. "/outer.json", node("Node", { visible = true, tag = 1 }, {
        node("Button", { name = "plain", tag = 2 }),
        node("Button", { classname = "Button", name = "named", tag = 3 }),
        node("Sprite", { fileName = "dot.png", visible = true, tag = 4 }),
        node("SubGraph", { fileName = "sub/inner.json", visible = true, tag = 5 }),
        node("Sprite", { fileName = "dot.png", visible = true, tag = 6 }),
        node("Particle", { plistFile = "spark.plist", visible = true, tag = 7 }),
        node("Particle", { plistFile = "spark.plist", particleNum = 5, visible = true, tag = 8 }),
    })))
    files:setSearchPaths(paths)
    t.ok(tree, "made")
    t.eq(tree:getChildByTag(2), nil, "a widget node whose options do not name its class is left out")
    t.eq(t.type(tree:getChildByTag(3)), "lyui.Button", "one whose options name it is made")
    t.eq(tree:getChildByTag(3):isVisible(), true, "and shown without a visible option, as a layout's widget")
    t.eq(tree:getChildByTag(4):getContentSize().width, 64, "a picture before the SubGraph, beside the file")
    t.eq(tree:getChildByTag(5):getChildByTag(51):getContentSize().width, 64, "the SubGraph's own picture, beside it")
    t.eq(tree:getChildByTag(6):getContentSize().width, 0, "a picture after it is looked for in its folder")
    t.eq(tree:getChildByTag(7):getTotalParticles(), 0, "a particle node without particleNum has no particles")
    t.eq(tree:getChildByTag(8):getTotalParticles(), 5, "particleNum replaces the list's maxParticles")
end)

t.case("a timeline file the reader cannot read is said once in a line naming it and what was wrong", function()
    local whole = t.json({ textures = {}, nodeTree = node("Node", { visible = true }), action = { duration = 1, timelines = {} } })
    -- { what, the file's text, how the line's parenthesis starts, whether createAction answers }
    local rows = {
        { "cut short", whole:sub(1, 30), "the JSON does not parse (", false },
        { "empty", "", "the file is empty", false },
        { "not an object", "[]", "its JSON is not an object", false },
        { "no known class", t.json({ nodeTree = node("Gizmo", {}) }), "its nodeTree makes no node (no known classname)", true },
    }
    for i, row in ipairs(rows) do
        local path = t.writable .. "/broken_timeline" .. i .. ".json"
        t.writeFile(path, row[2])
        t.refusedOnceInALine(row[1], path, row[3], create)
        local action = lys.ActionTimelineCache:getInstance():createAction(path)
        t.eq(action ~= nil, row[4], row[1] .. ": the action")
        t.eq(#t.logged(), 0, row[1] .. ": nothing more said")
    end
end)
