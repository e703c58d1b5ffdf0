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

t.case("a menu's items removed all at once mid-touch are not reached when the touch ends", function()
    local menu = menuWithItem(5)
    local taps = 0
    menu:getChildByTag(5):registerScriptTapHandler(function() taps = taps + 1 end)
    t.touch("began", 1, 480, 320)
    menu:removeAllChildren()
    -- The item is gone for good: nothing but the menu held it.
    collectgarbage()
    t.frames(2)
    t.touch("ended", 1, 480, 320)
    t.eq(taps, 0, "no tap")
    t.eq(menu:getChildrenCount(), 0, "no items")
end)

t.case("a menu that leaves the scene while a finger is down forgets the touch, and its end is no error", function()
    local director = ly.Director:getInstance()
    local ways = {
        { "taken out and put back", function(menu)
            local parent = menu:getParent()
            menu:retain()
            menu:removeFromParent()
            parent:addChild(menu)
            menu:release()
        end },
        { "its scene pushed over and popped", function()
            director:pushScene(t.new("Scene"))
            t.frames(2)
            director:popScene()
            t.frames(2)
        end },
    }
    for _, way in ipairs(ways) do
        local menu, item = menuWithItem(4)
        local taps = 0
        item:registerScriptTapHandler(function() taps = taps + 1 end)
        t.logged()
        t.messages()
        t.touch("began", 1, 480, 320)
        t.eq(item:isSelected(), true, way[1] .. ": the item is pressed")
        way[2](menu)
        t.eq(item:isSelected(), false, way[1] .. ": the menu's exit let go of the item")
        t.touch("moved", 1, 482, 320)
        t.touch("ended", 1, 482, 320)
        t.eq(taps, 0, way[1] .. ": the touch that began before the exit taps nothing")
        t.eq(t.loggedCount("invalid state"), 0, way[1] .. ": no assertion for the touch's end")
        t.eq(#t.messages(), 0, way[1] .. ": nothing told")
        tapAt(480, 320)
        t.eq(taps, 1, way[1] .. ": the next tap reaches the menu")
    end
end)

t.case("a menu paused while a finger is down takes touches again once the touch ended unheard", function()
    local menu, item = menuWithItem(6)
    local taps = 0
    item:registerScriptTapHandler(function() taps = taps + 1 end)
    t.touch("began", 1, 480, 320)
    menu:pause()
    t.touch("ended", 1, 480, 320)
    menu:resume()
    t.eq(taps, 0, "the touch that ended while paused taps nothing")
    tapAt(480, 320)
    t.eq(taps, 1, "the next tap reaches the menu")
    t.eq(item:isSelected(), false, "and lets go of the item")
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

-- Menus and items made by the creators and changed through their class tables. The sheet is
-- lytest_sheet's 64 x 32 picture: a first 32 x 32 frame red left and blue right, then
-- a white 32 x 32 frame.
local function sheet()
    local path = t.writable .. "/menu-sheet.png"
    t.ok(t.sheet(path), "sheet written")
    return path
end

local function rgb(x, y)
    local r, g, b = t.pixel(x, y)
    return r .. "," .. g .. "," .. b
end

t.case("an image item from the creators is drawn and its Lua handler runs once per tap", function()
    local path = sheet()
    local scene = t.runScene()
    local item = ly.MenuItemImage:create(path, path)
    t.eq(t.type(item), "ly.MenuItemImage", "item type")
    local menu = ly.Menu:create(item)
    t.eq(t.type(menu), "ly.Menu", "menu type")
    scene:addChild(menu)
    t.frames(1)
    -- The item sits at the menu's origin, the centre of the 960 x 640 design.
    t.eq(rgb(460, 320), "255,0,0", "red quarter of the sheet left of the centre")
    t.eq(rgb(500, 320), "255,255,255", "white half right of the centre")
    local calls = {}
    item:registerScriptTapHandler(function(tag, sender)
        calls[#calls + 1] = sender
        sender:setVisible(false)
    end)
    tapAt(480, 320)
    t.eq(#calls, 1, "handler calls")
    t.ok(rawequal(calls[1], item), "the handler gets the item")
    t.frames(1)
    t.eq(rgb(460, 320), "0,0,0", "the handler hid the item")
end)

t.case("Menu.create takes no items or a list of items and skips what holds none", function()
    local a = ly.MenuItemImage:create()
    local b = ly.MenuItemImage:create()
    local empty = ly.Menu:create()
    t.eq(t.type(empty), "ly.Menu", "empty menu type")
    t.eq(empty:getChildrenCount(), 0, "empty menu")
    local two = ly.Menu:create(a, nil, b)
    t.eq(two:getChildrenCount(), 2, "nil between the items is skipped")
    t.ok(rawequal(two:getChildren()[1], a) and rawequal(two:getChildren()[2], b), "items in order")
    local mixed = ly.Menu:create(ly.MenuItemImage:create(), 5, {}, ly.Node:create(), "x")
    t.eq(mixed:getChildrenCount(), 1, "numbers, tables, texts and plain nodes are not items")
end)

t.case("MenuItemImage.create takes no names, two or three", function()
    local path = sheet()
    t.eq(t.type(ly.MenuItemImage:create()), "ly.MenuItemImage", "no names")
    t.none("one name", ly.MenuItemImage:create(path))
    t.none("four names", ly.MenuItemImage:create(path, path, path, path))
    local two = ly.MenuItemImage:create(path, nil)
    t.eq(t.type(two:getNormalImage()), "ly.Sprite", "normal image")
    t.eq(t.count(two:getSelectedImage()), 1, "one value for a missing image")
    t.eq(two:getSelectedImage(), nil, "nil selects no image")
    t.eq(two:getDisabledImage(), nil, "no disabled image")
    local size = two:getContentSize()
    t.eq(size.width .. "x" .. size.height, "64x32", "the item takes the normal image's size")
    local three = ly.MenuItemImage:create(path, path, path)
    t.eq(t.type(three:getDisabledImage()), "ly.Sprite", "disabled image")
    local frame = ly.SpriteFrame:create(path, { x = 32, y = 0, width = 32, height = 32 })
    three:setNormalSpriteFrame(frame)
    t.eq(three:getNormalImage():getTextureRect().x, 32, "normal image from the frame")
    three:setDisabledSpriteFrame(nil)
    t.eq(three:getDisabledImage(), nil, "nil frame leaves no disabled image")
end)

t.case("sprite items switch their images with their state", function()
    local normal, pressed, off = ly.Node:create(), ly.Node:create(), ly.Node:create()
    t.none("one node", ly.MenuItemSprite:create(normal))
    local item = ly.MenuItemSprite:create(normal, pressed)
    t.eq(t.type(item), "ly.MenuItemSprite", "item type")
    t.eq(item:getDisabledImage(), nil, "made without a disabled image")
    t.ok(rawequal(item:getNormalImage(), normal), "normal image")
    item:setDisabledImage(off)
    t.ok(rawequal(item:getDisabledImage(), off), "disabled image set")
    item:selected()
    t.eq(item:isSelected(), true, "selected")
    t.eq(tostring(normal:isVisible()) .. "," .. tostring(pressed:isVisible()), "false,true", "pressed image shown")
    item:unselected()
    t.eq(item:isSelected(), false, "unselected")
    item:setEnabled(false)
    t.eq(item:isEnabled(), false, "disabled")
    t.eq(tostring(normal:isVisible()) .. "," .. tostring(off:isVisible()), "false,true", "disabled image shown")
    item:setEnabled(true)
    t.eq(normal:isVisible(), true, "normal image again")
    local three = ly.MenuItemSprite:create(ly.Node:create(), ly.Node:create(), ly.Node:create())
    t.eq(t.type(three:getDisabledImage()), "ly.Node", "three nodes")
    t.none("wrong type for setEnabled", item:setEnabled("yes"))
end)

t.case("a menu item's rectangle is a new table on every call", function()
    local item = ly.MenuItemImage:create(sheet(), "")
    item:setPosition(100, 50)
    local r1, r2 = item:rect(), item:rect()
    t.ok(not rawequal(r1, r2), "two tables")
    t.eq(r1.x .. "," .. r1.y .. "," .. r1.width .. "," .. r1.height, "68,34,64,32", "rectangle in the parent's space")
    r1.x = 0
    t.eq(item:rect().x, 68, "changing a result changes nothing")
    t.none("rect with an argument", item:rect(1))
end)

t.case("toggles from the creator: sub-items, selection and replaced lists", function()
    local a, b, c = ly.MenuItemImage:create(), ly.MenuItemImage:create(), ly.MenuItemImage:create()
    t.none("no sub-items", ly.MenuItemToggle:create())
    local toggle = ly.MenuItemToggle:create(a, nil, 7, b)
    t.eq(t.type(toggle), "ly.MenuItemToggle", "toggle type")
    t.eq(toggle:getSelectedIndex(), 0, "first sub-item selected")
    t.ok(rawequal(toggle:getSelectedItem(), a), "selected item")
    toggle:setSelectedIndex(1)
    t.ok(rawequal(toggle:getSelectedItem(), b), "second selected")
    t.ok(rawequal(toggle:getChildren()[1], b), "second shown")
    -- Indices the toggle has no sub-item for select nothing and raise nothing.
    toggle:setSelectedIndex(2)
    toggle:setSelectedIndex(1e10)
    t.eq(toggle:getSelectedIndex(), 1, "out-of-range index ignored")
    toggle:activate()
    t.eq(toggle:getSelectedIndex(), 0, "activation moves to the next sub-item, round")
    toggle:setSelectedIndex(1)
    -- A new list keeps the index and the shown item until the index changes.
    toggle:setSubItems({ c, a })
    t.eq(toggle:getSelectedIndex(), 1, "index kept")
    t.ok(rawequal(toggle:getSelectedItem(), a), "the new list's item at the old index")
    t.ok(rawequal(toggle:getChildren()[1], b), "still shows the old sub-item")
    toggle:setSelectedIndex(1)
    t.ok(rawequal(toggle:getChildren()[1], b), "the same index changes nothing")
    toggle:setSelectedIndex(0)
    t.ok(rawequal(toggle:getChildren()[1], c), "another index shows the new list's item")
    t.eq(toggle:getChildrenCount(), 1, "one sub-item shown")
    toggle:addSubItem(b)
    toggle:addSubItem(nil)
    toggle:addSubItem(ly.Node:create())
    toggle:setSelectedIndex(2)
    t.ok(rawequal(toggle:getSelectedItem(), b), "appended sub-item; nil and nodes refused")
    toggle:setSubItems("not a table")
    t.ok(rawequal(toggle:getSelectedItem(), b), "a value that is not a table changes nothing")
    toggle:setSubItems({})
    t.eq(toggle:getSelectedItem(), nil, "no sub-items: nothing selected")
    toggle:setSelectedIndex(0)
    t.eq(toggle:getSelectedIndex(), 2, "nothing to select")
end)

t.case("a disabled menu takes no taps and leaves its items enabled", function()
    local path = sheet()
    local scene = t.runScene()
    local item = ly.MenuItemImage:create(path, path)
    local menu = ly.Menu:create(item)
    scene:addChild(menu)
    t.frames(1)
    local calls = 0
    item:registerScriptTapHandler(function() calls = calls + 1 end)
    menu:setEnabled(false)
    t.eq(menu:isEnabled(), false, "menu disabled")
    tapAt(480, 320)
    t.eq(calls, 0, "no tap through a disabled menu")
    t.eq(item:isEnabled(), true, "item still enabled")
    menu:setEnabled(true)
    tapAt(480, 320)
    t.eq(calls, 1, "taps again once enabled")
end)

t.case("menus lay their items out in lines and grids", function()
    local function item() return ly.MenuItemImage:create(sheet(), "") end
    local a, b, c = item(), item(), item()
    local menu = ly.Menu:create(a, b, c)
    local function xs()
        return a:getPositionX() .. "," .. b:getPositionX() .. "," .. c:getPositionX()
    end
    local function ys()
        return a:getPositionY() .. "," .. b:getPositionY() .. "," .. c:getPositionY()
    end
    menu:alignItemsHorizontallyWithPadding(10)
    t.eq(xs(), "-74,0,74", "horizontal, padding 10")
    menu:alignItemsHorizontally()
    t.eq(xs(), "-69,0,69", "horizontal, padding 5")
    menu:alignItemsVertically()
    t.eq(ys(), "37,0,-37", "vertical, padding 5")
    menu:alignItemsVerticallyWithPadding(0)
    t.eq(ys(), "32,0,-32", "vertical, padding 0")
    -- Two columns in the first row, one in the second: the width is shared out per row.
    menu:alignItemsInColumns(2, 1)
    t.eq(xs(), "-160,160,0", "columns per row")
    t.ok(a:getPositionY() == b:getPositionY() and a:getPositionY() > c:getPositionY(), "rows top down")
    menu:alignItemsInRows(1, 2)
    t.ok(a:getPositionX() < b:getPositionX() and b:getPositionX() == c:getPositionX(), "rows per column")
    t.none("no counts", menu:alignItemsInRows())
    t.none("no counts", menu:alignItemsInColumns())
    t.eq(t.count(menu:alignItemsInColumns(2, 1)), 0, "no result")
end)

t.case("grid layouts take any count and any item size, and keep items where sizes allow", function()
    local function item() return ly.MenuItemImage:create(sheet(), "") end
    local cases = {
        { "columns, the largest count", function(menu) menu:alignItemsInColumns(2 ^ 31 - 1) end },
        { "rows, the largest count", function(menu) menu:alignItemsInRows(2 ^ 31 - 1) end },
        { "columns of items a billion high", function(menu, items)
            for _, i in ipairs(items) do i:setContentSize(1e9, 1e9) end
            menu:alignItemsInColumns(1, 1, 1)
        end },
        { "rows of items a billion wide", function(menu, items)
            for _, i in ipairs(items) do i:setContentSize(1e9, 1e9) end
            menu:alignItemsInRows(1, 1, 1)
        end },
    }
    for _, c in ipairs(cases) do
        local items = { item(), item(), item() }
        local menu = ly.Menu:create(items[1], items[2], items[3])
        c[2](menu, items)
        for n, i in ipairs(items) do
            local x, y = i:getPosition()
            t.ok(x == x and y == y and math.abs(x) < 1e10 and math.abs(y) < 1e10, c[1] .. ": item " .. n .. " placed")
        end
    end
end)

t.case("font and label items from the creators: sizes, labels and a tap", function()
    local scene = t.runScene()
    local defaultSize = ly.MenuItemFont:getFontSize()
    local before = ly.MenuItemFont:create("Go")
    t.eq(t.type(before), "ly.MenuItemFont", "font item type")
    ly.MenuItemFont:setFontSize(40)
    t.eq(ly.MenuItemFont:getFontSize(), 40, "default size")
    local after = ly.MenuItemFont:create("Go")
    t.eq(after:getFontSizeObj(), 40, "items made afterwards take the new size")
    t.eq(before:getFontSizeObj(), defaultSize, "earlier items keep theirs")
    ly.MenuItemFont:setFontSize(defaultSize)
    t.eq(t.type(before:getLabel()), "ly.Label", "the font item's label")
    -- An empty text is reported and refused: no item.
    t.messages()
    t.eq(ly.MenuItemFont:create(""), nil, "empty text")
    t.eq(t.told("Value length must be greater than 0"), 1, "empty text told")
    t.none("no text", ly.MenuItemFont:create())

    local label = ly.Label:createWithSystemFont("Press", "Arial", 48)
    local item = ly.MenuItemLabel:create(label)
    t.eq(t.type(item), "ly.MenuItemLabel", "label item type")
    t.ok(rawequal(item:getLabel(), label), "the label item holds the label it was made with")
    t.none("two arguments", ly.MenuItemLabel:create(label, 1))

    local menu = ly.Menu:create(item, before)
    menu:alignItemsVertically()
    scene:addChild(menu)
    t.frames(1)
    local calls = {}
    item:registerScriptTapHandler(function(_, sender) calls[#calls + 1] = sender end)
    before:registerScriptTapHandler(function(_, sender) calls[#calls + 1] = sender end)
    local x, y = item:getPosition()
    tapAt(480 + x, 320 - y)
    t.eq(#calls, 1, "one tap, one call")
    t.ok(rawequal(calls[1], item), "the label item was pressed")
end)

t.case("a toggle holding itself, a node above it or a toggle holding it is refused and everything goes", function()
    local scene = t.runScene()
    -- Made and dropped inside, so that the collector lets go of every one of them.
    local function loops()
        local toggle = ly.MenuItemToggle:create(ly.MenuItem:create())
        local menu = ly.Menu:create()
        menu:addChild(toggle)
        scene:addChild(menu)
        local outer = ly.MenuItemToggle:create(toggle)
        for _, item in ipairs({ toggle, outer }) do
            local count = item:getReferenceCount()
            t.messages()
            toggle:addSubItem(item)
            t.eq(item:getReferenceCount(), count, "a loop of sub-items is not taken")
            t.eq(t.told("A toggle cannot hold itself or a menu item that holds it"), 1, "the refusal is told")
        end
        -- A list holding the toggle or one holding it leaves no loop behind either.
        toggle:setSubItems({ toggle, outer, ly.MenuItem:create() })
        t.eq(t.told("A toggle cannot hold itself or a menu item that holds it"), 2, "each refused item is told")
        menu:removeFromParent()
    end
    loops()
    collectgarbage()
    t.frames(2)
    -- Nothing holds any of them now: a sanitizer build's leak check at exit finds none left.
    t.runScene()
end)
