-- Menu items' tap handlers: a tap through the GL view on a menu item drawn in the running
-- scene runs the item's Lua function once with (tag, item), after the item's native
-- callback. Touches are frame pixels, origin top left; the menu's origin is the centre.
local t = ...

local function tapAt(x, y)
    t.touch("began", 1, x, y)
    t.touch("ended", 1, x, y)
end

local function menuWithItem(tag)
    local scene = t.runScene()
    local menu = t.new("Menu")
    local item = t.new("MenuItem")
    item:setTag(tag)
    menu:addChild(item)
    scene:addChild(menu)
    t.frames(1)
    return menu, item
end

t.case("a tap on an item runs its tap handler once with the tag and the item", function()
    local _, item = menuWithItem(7)
    menu_log = {}
    local got = {}
    item:registerScriptTapHandler(function(tag, sender)
        menu_log[#menu_log + 1] = "lua"
        got[#got + 1] = { tag, sender }
    end)
    tapAt(480, 320)
    t.eq(t.list(menu_log), "native,lua", "native callback first, then the Lua handler")
    t.eq(#got, 1, "handler calls")
    t.eq(got[1][1], 7, "tag")
    t.ok(rawequal(got[1][2], item), "the item itself")
    -- Outside the item nothing is pressed.
    tapAt(700, 100)
    t.eq(#got, 1, "handler calls after a tap beside the item")
    menu_log = nil
end)

t.case("an unregistered or replaced tap handler is not called", function()
    local _, item = menuWithItem(3)
    local first, second = 0, 0
    item:registerScriptTapHandler(function() first = first + 1 end)
    item:registerScriptTapHandler(function() second = second + 1 end)
    tapAt(480, 320)
    t.eq(first .. "," .. second, "0,1", "the second registration replaces the first")
    item:unregisterScriptTapHandler()
    tapAt(480, 320)
    t.eq(second, 1, "no call after unregistering")
    -- The wrong number of arguments binds and unbinds nothing, without an error.
    item:registerScriptTapHandler()
    item:registerScriptTapHandler(function() second = second + 10 end)
    item:unregisterScriptTapHandler(1)
    tapAt(480, 320)
    t.eq(second, 11, "still bound after an unregister call with an argument")
end)

t.case("a tap handler may remove the menu from the scene", function()
    local menu, item = menuWithItem(1)
    local calls = 0
    item:registerScriptTapHandler(function(tag, sender)
        calls = calls + 1
        menu:removeFromParent()
        t.collect()
    end)
    tapAt(480, 320)
    t.frames(1)
    tapAt(480, 320)
    t.eq(calls, 1, "handler calls")
end)
