-- The directions the reference promises: a new list or scroll view of the widgets runs vertically,
-- and the widgets' numbering differs from the extension scroll view's.
local t = ...

t.case("new widget lists and scroll views run vertically, in their own numbering", function()
    t.eq(lyui.ListView:create():getDirection(), 1, "a list: VERTICAL of lyui.ScrollView.Direction")
    t.eq(lyui.ScrollView:create():getDirection(), 1, "a scroll view: the same")
    local widget = lyui.ScrollView:create()
    widget:setDirection(2)
    local view = ly.ScrollView:create({ width = 20, height = 20 }, ly.Node:create())
    view:setDirection(0)
    t.eq(widget:getDirection() .. " " .. view:getDirection(), "2 0", "horizontal is 2 for the widget, 0 for the view")
end)

t.case("a new extension scroll view starts with the direction the reference gives", function()
    local here = debug.getinfo(1, "S").source:gsub("^@", "")
    local file = assert(io.open(here:gsub("/tests/scripting/lua/[^/]*$", "") .. "/docs/script-reference.md", "r"))
    local reference = file:read("*a")
    file:close()
    local section = reference:match("\n### ly%.ScrollView\n(.-)\n### ")
    local said = tonumber(section and section:match("starts with direction (%-?%d+)"))
    t.ok(said, "the reference says what a new ly.ScrollView starts with")
    -- { what, the view }
    local rows = {
        { "create()", ly.ScrollView:create() },
        { "create(size)", ly.ScrollView:create({ width = 20, height = 20 }) },
        { "create(size, container)", ly.ScrollView:create({ width = 20, height = 20 }, ly.Node:create()) },
        { "new()", ly.ScrollView:new() },
    }
    for _, row in ipairs(rows) do t.eq(row[2]:getDirection(), said, row[1]) end
end)
