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
