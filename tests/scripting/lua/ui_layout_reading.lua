-- What docs/formats/ui-layouts.md says a layout file gives, from small layouts written as the
-- page shows them: where a loading bar stands, the defaults of the classes' own options, the
-- older reader's animations, the animations of a layout read twice; and a layout the reader
-- cannot read: said once in a line naming the file and what was wrong.
local t = ...

local function picture(path)
    return { path = path, plistFile = "", resourceType = 0 }
end

-- A layout of a 960 x 640 panel holding the widgets { classname, options } given.
local function writeLayout(name, widgets, extra)
    local children = {}
    for i, w in ipairs(widgets) do
        children[i] = { classname = w[1], options = w[2], children = {} }
    end
    local document = {
        version = "0.3.0.0", designWidth = 960, designHeight = 640, textures = {},
        widgetTree = { classname = "Panel", options = { name = "root", width = 960, height = 640, colorType = 0 },
                       children = children },
    }
    for k, v in pairs(extra or {}) do document[k] = v end
    local path = t.writable .. "/" .. name .. ".json"
    -- "__null__" stands for JSON null, which a Lua table cannot hold.
    t.writeFile(path, (t.json(document):gsub('"__null__"', "null")))
    return path
end

local function read(path)
    return lys.GUIReader:getInstance():widgetFromJsonFile(path)
end

-- The test sheet is 64 x 32: its left quarter red, the next quarter blue, its right half white.
t.case("a loading bar read from a layout stands where its options put it, as one made in code", function()
    local scene = t.runScene()
    lytest_sheet(t.writable .. "/bar.png")
    local scale = ly.Director:getInstance():getOpenGLView():getFrameSize().width / 960
    -- { what, the bar's options beyond its place and picture, its drawn width }
    local rows = {
        { "its picture's size", {}, 64 },
        { "a width it does not take", { width = 300, height = 32 }, 64 },
        { "a width it takes", { width = 300, height = 32, ignoreSize = false }, 300 },
        { "a width it takes, scale9", { width = 300, height = 32, scale9Enable = true }, 300 },
        { "anchored at its left", { anchorPointX = 0 }, 64, 0 },
    }
    for i, row in ipairs(rows) do
        local options = { name = "bar", x = 480, y = 320, textureData = picture("bar.png") }
        for k, v in pairs(row[2]) do options[k] = v end
        local root = read(writeLayout("bar" .. i, { { "LoadingBar", options } }))
        scene:addChild(root)
        local bar = lyui.Helper:seekWidgetByName(root, "bar")
        local anchor = row[4] or 0.5
        local left = 480 - anchor * row[3]
        t.eq(bar:getContentSize().width, row[3], row[1] .. ": its width")
        t.eq(bar:getAnchorPointInPoints().x, anchor * row[3], row[1] .. ": its anchor in points follows its width")
        t.eq(bar:getVirtualRenderer():convertToWorldSpace({ x = 0, y = 0 }).x, left, row[1] .. ": its picture's left edge")
        t.frames(1)
        local function red(x)
            local r, g, b = t.pixel(math.floor(x * scale), math.floor(320 * scale))
            return r > 200 and g < 50 and b < 50
        end
        t.ok(red(left + 2), row[1] .. ": drawn from its left edge")
        t.ok(not red(left - 2), row[1] .. ": nothing of it left of that")
        root:removeFromParent()
    end
    local made = lyui.LoadingBar:create(t.writable .. "/bar.png")
    made:setPosition(480, 320)
    scene:addChild(made)
    t.eq(made:getVirtualRenderer():convertToWorldSpace({ x = 0, y = 0 }).x, 448, "one made in code stands the same")
    made:removeFromParent()
end)

t.case("the classes' own options take the defaults the page gives", function()
    local scene = t.runScene()
    lytest_sheet(t.writable .. "/pic.png")
    local root = read(writeLayout("defaults", {
        { "ScrollView", { name = "scroll", width = 100, height = 100 } },
        { "ScrollView", { name = "wide", width = 300, height = 250 } },
        { "ListView", { name = "list", width = 100, height = 100 } },
        { "PageView", { name = "pages", width = 100, height = 100 } },
        { "Panel", { name = "panel", width = 100, height = 100, backGroundScale9Enable = true,
                     backGroundImageData = picture("pic.png") } },
        { "Button", { name = "button", scale9Enable = true, normalData = picture("pic.png") } },
        { "ImageView", { name = "image", scale9Enable = true, fileNameData = picture("pic.png") } },
        { "LoadingBar", { name = "bar", scale9Enable = true, textureData = picture("pic.png") } },
        { "TextField", { name = "field" } },
    }))
    scene:addChild(root)
    local function find(name) return lyui.Helper:seekWidgetByName(root, name) end
    local function rgb(c) return c.r .. "," .. c.g .. "," .. c.b end
    local function rect(r) return r.x .. "," .. r.y .. "," .. r.width .. "," .. r.height end
    -- { what, the value read, the value the page gives }
    local rows = {
        { "scroll view colour", rgb(find("scroll"):getBackGroundColor()), "255,150,100" },
        { "scroll view gradient end", rgb(find("scroll"):getBackGroundEndColor()), "255,150,100" },
        { "list view colour", rgb(find("list"):getBackGroundColor()), "150,150,255" },
        { "page view colour", rgb(find("pages"):getBackGroundColor()), "150,150,100" },
        { "page view gradient end", rgb(find("pages"):getBackGroundEndColor()), "255,150,100" },
        { "panel colour", rgb(find("panel"):getBackGroundColor()), "150,200,255" },
        { "scroll view inner size", find("scroll"):getInnerContainerSize().width, 200 },
        { "a scroll view larger than that", find("wide"):getInnerContainerSize().height, 250 },
        { "panel cap insets", rect(find("panel"):getBackGroundImageCapInsets()), "0,0,1,1" },
        { "button cap insets", rect(find("button"):getCapInsetsNormalRenderer()), "0,0,0,0" },
        { "image cap insets", rect(find("image"):getCapInsets()), "0,0,1,1" },
        { "loading bar cap insets", rect(find("bar"):getCapInsets()), "0,0,1,1" },
        { "button font", find("button"):getTitleFontName(), "微软雅黑" },
        { "button font size", find("button"):getTitleFontSize(), 14 },
        { "text field text", find("field"):getStringValue(), "Text Tield" },
        { "text field font", find("field"):getFontName(), "微软雅黑" },
    }
    for _, row in ipairs(rows) do t.eq(row[2], row[3], row[1]) end
    root:removeFromParent()
    local field = lyui.Helper:seekWidgetByName(read(writeLayout("placeholder", {
        { "TextField", { name = "field", placeHolder = "__null__" } } })), "field")
    t.eq(field:getPlaceHolder(), "input words here", "a JSON null place holder")
end)

t.case("the animations of a layout: older files, unittime, and a layout read twice", function()
    local scene = t.runScene()
    local manager = lys.ActionManagerEx:getInstance()
    manager:releaseActions()
    local function animation(unittime)
        local action = { name = "move", loop = false, actionnodelist = {
            { ActionTag = 7, actionframelist = { { frameid = 0, positionx = 0, positiony = 0 },
                                                 { frameid = 10, positionx = 100, positiony = 0 } } } } }
        action.unittime = unittime
        return { actionlist = { action } }
    end
    local button = { "Button", { name = "b", actiontag = 7, x = 5, y = 5 } }
    -- A file without a version is read by the older reader, animation and all.
    local old = writeLayout("older", { button }, { animation = animation(0.1) })
    local text = assert(io.open(old)):read("*a"):gsub('"version":"0.3.0.0",', "")
    t.writeFile(old, text)
    local root = read(old)
    scene:addChild(root)
    t.ok(manager:getActionByName("older.json", "move"), "an older file's animation is read")
    t.near(manager:getActionByName("older.json", "move"):getUnitTime(), 0.1, "its unittime", 1e-6)
    root:removeFromParent()
    -- Without unittime every step takes no time.
    root = read(writeLayout("no_unit", { button }, { animation = animation(nil) }))
    scene:addChild(root)
    t.eq(manager:getActionByName("no_unit.json", "move"):getUnitTime(), 0, "unittime missing reads 0")
    manager:playActionByName("no_unit.json", "move")
    t.frames(2)
    t.eq(lyui.Helper:seekWidgetByName(root, "b"):getPositionX(), 100, "the action ends at its last frame at once")
    root:removeFromParent()
    -- Read twice: the first read's animation stays, bound to the first tree.
    local path = writeLayout("twice", { button }, { animation = animation(0.001) })
    local first = read(path)
    local second = read(path)
    scene:addChild(first)
    scene:addChild(second)
    manager:playActionByName("twice.json", "move")
    t.frames(3)
    t.eq(lyui.Helper:seekWidgetByName(first, "b"):getPositionX(), 100, "the first tree's widget is the one animated")
    t.eq(lyui.Helper:seekWidgetByName(second, "b"):getPositionX(), 5, "the second tree's stays")
    first:removeFromParent()
    second:removeFromParent()
    manager:releaseActions()
    local third = read(path)
    scene:addChild(third)
    manager:playActionByName("twice.json", "move")
    t.frames(3)
    t.eq(lyui.Helper:seekWidgetByName(third, "b"):getPositionX(), 100, "after releaseActions the new tree's")
    third:removeFromParent()
    manager:releaseActions()
end)

t.case("a layout the reader cannot read is said once in a line naming it and what was wrong", function()
    local good = writeLayout("good", { { "Button", { name = "b" } } })
    local text = assert(io.open(good)):read("*a")
    -- { what, the file's text, how the line's parenthesis starts }
    local rows = {
        { "cut short", text:sub(1, 60), "the JSON does not parse (" },
        { "empty", "", "the file is empty" },
        { "not an object", "[1, 2]", "its JSON is not an object" },
        { "no widget", '{"version":"0.3.0.0","widgetTree":{"classname":"Gadget","options":{}}}',
          "its widgetTree makes no widget (no known classname)" },
    }
    for i, row in ipairs(rows) do
        local path = t.writable .. "/broken_layout" .. i .. ".json"
        t.writeFile(path, row[2])
        t.refusedOnceInALine(row[1], path, row[3], read)
    end
    local binary = t.writable .. "/broken_layout.lsb"
    t.writeFile(binary, "not a container at all, only some text")
    t.logged()
    t.eq(lys.GUIReader:getInstance():widgetFromBinaryFile(binary), nil, "a binary file that is no container: nil")
    t.eq(table.concat(t.logged(), " | "), "file not read: " .. binary .. " (it is not an editor container, or one cut short)",
         "a binary file that is no container: the line")
end)
