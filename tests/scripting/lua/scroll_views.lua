-- Module "lyui": scroll, list and page views from Lua. Items come back as their own types,
-- the list's two listeners stay side by side, pages turn, indexes and nil are refused, and an
-- item released in its own callback leaves nothing behind. Touches come through the GL view
-- (frame pixels, origin top left; the view is 960 x 640 at scale 1).
local t = ...

local H = 640

local function touch(phase, x, y) t.touch(phase, 1, x, H - y) end

-- A 200 x 200 list at the origin of ten 200 x 40 buttons, 10 apart (the first at y 160..200).
local function buttonList(scene)
    local list = lyui.ListView:create()
    list:setContentSize({ width = 200, height = 200 })
    list:setItemsMargin(10)
    for _ = 1, 10 do
        local b = lyui.Button:create()
        b:ignoreContentAdaptWithSize(false)
        b:setContentSize({ width = 200, height = 40 })
        list:pushBackCustomItem(b)
    end
    scene:addChild(list)
    t.frames(1)
    return list
end

t.case("a list filled from Lua gives its items back as their own types", function()
    local list = lyui.ListView:create()
    t.eq(t.type(list), "lyui.ListView", "list type")
    t.eq(#list:getItems(), 0, "an empty list gives an empty table")
    local button, image, layout = lyui.Button:create(), lyui.ImageView:create(), lyui.Layout:create()
    list:pushBackCustomItem(button)
    list:pushBackCustomItem(image)
    list:insertCustomItem(layout, 2)
    local items = list:getItems()
    t.eq(#items, 3, "three items")
    t.eq(t.type(items[1]) .. " " .. t.type(items[2]) .. " " .. t.type(items[3]),
        "lyui.Button lyui.ImageView lyui.Layout", "their own types")
    t.ok(rawequal(items[1], button), "the same userdata the script holds")
    t.eq(list:getItem(-1), nil, "index -1")
    t.eq(list:getItem(3), nil, "index past the end")
    t.eq(list:getItem(1), image, "index 1")
    t.eq(list:getIndex(layout), 2, "index of an item")
    t.eq(list:getIndex(lyui.Widget:create()), -1, "not an item")
    t.eq(list:getIndex(nil), -1, "nil is no item")
    -- Refused: nil items, insertions outside 0 .. count, removals outside the items.
    t.none("nil pushed", list:pushBackCustomItem(nil))
    t.none("nil inserted", list:insertCustomItem(nil, 0))
    list:insertCustomItem(lyui.Widget:create(), 4)
    list:insertCustomItem(lyui.Widget:create(), -1)
    list:insertDefaultItem(0)
    list:setItemModel(nil)
    list:setItemModel(lyui.Widget:create())
    list:insertDefaultItem(9)
    list:insertDefaultItem(-1)
    list:removeItem(-1)
    list:removeItem(3)
    t.eq(#list:getItems(), 3, "nothing added or removed")
    list:insertDefaultItem(3)
    list:pushBackDefaultItem()
    t.eq(#list:getItems(), 5, "default items")
    list:removeLastItem()
    list:removeItem(0)
    t.eq(list:getItem(0), image, "the first removed")
    -- setDirection reaches the list's own: both is ignored.
    list:setDirection(3)
    t.eq(list:getDirection(), 1, "still vertical")
    list:setDirection(2)
    t.eq(list:getDirection(), 2, "horizontal")
    list:setGravity(4)
    list:setItemsMargin(3)
    t.eq(list:getItemsMargin(), 3, "margin")
    list:requestRefreshView()
    list:doLayout()
    t.eq(list:getInnerContainerSize().height, 0, "a list outside the stage has no size yet")
    list:removeAllItems()
    t.eq(#list:getItems(), 0, "all removed")
    local made = lyui.ListView:createInstance()
    t.eq(t.type(made), "lyui.ListView", "createInstance arrives as a list")
    t.eq(#made:getItems(), 0, "and answers getItems")
    t.eq(t.type(list:getInnerContainer()), "lyui.Layout", "inner container")
end)

t.case("a list's selection and scroll listeners fire side by side", function()
    local scene = t.runScene()
    local list = buttonList(scene)
    local selections, scrolls = {}, {}
    list:addEventListener(function(sender, kind)
        t.ok(rawequal(sender, list), "the list is the sender")
        selections[#selections + 1] = kind
    end)
    list:addScrollViewEventListener(function(sender, kind)
        t.ok(rawequal(sender, list), "the list is the sender")
        scrolls[#scrolls + 1] = kind
    end)
    -- A tap on the second item: start and end, no scrolling.
    touch("began", 100, 130)
    touch("ended", 100, 130)
    t.eq(t.list(selections), "0,1", "selection")
    t.eq(list:getCurSelectedIndex(), 1, "selected index")
    t.eq(#scrolls, 0, "a tap does not scroll")
    -- A drag: the selection starts, then the list scrolls and no end follows.
    selections = {}
    touch("began", 100, 180)
    t.frames(1)
    touch("moved", 100, 200)
    touch("moved", 100, 220)
    touch("ended", 100, 220)
    t.eq(t.list(selections), "0", "only the start")
    t.eq(scrolls[1], 4, "scrolling")
    -- Replacing one listener keeps the other.
    local later = {}
    list:addEventListener(function(_, kind) later[#later + 1] = kind end)
    scrolls = {}
    list:jumpToTop()
    touch("began", 100, 130)
    touch("moved", 100, 150)
    touch("ended", 100, 150)
    t.ok(#scrolls > 0, "the scroll listener is still there")
    t.eq(later[1], 0, "the new selection listener")
    -- Wrong counts change nothing.
    list:addScrollViewEventListener()
    list:addScrollViewEventListener(print, print)
    scrolls = {}
    list:jumpToTop()
    touch("began", 100, 130)
    touch("moved", 100, 150)
    touch("ended", 100, 150)
    t.ok(#scrolls > 0, "kept")
end)

t.case("a scroll view scrolls from Lua only with both arguments", function()
    local scene = t.runScene()
    local view = lyui.ScrollView:create()
    view:setContentSize({ width = 100, height = 100 })
    view:setInnerContainerSize({ width = 100, height = 400 })
    scene:addChild(view)
    local events = {}
    view:addEventListener(function(_, kind) events[#events + 1] = kind end)
    t.frames(1)
    local inner = view:getInnerContainer()
    t.eq(inner:getPositionY(), -300, "at the top")
    t.none("scrollToBottom with only a time", view:scrollToBottom(0.5))
    t.frames(5)
    t.eq(inner:getPositionY(), -300, "did not move")
    view:scrollToBottom(0.5, true)
    t.frames(40)
    t.eq(math.floor(inner:getPositionY() + 0.5), 0, "at the bottom")
    t.ok(#events > 0, "events heard")
    view:jumpToPercentVertical(50)
    t.eq(inner:getPositionY(), -150, "half way")
    view:jumpToPercentBothDirection({ x = 0, y = 0 })
    t.eq(inner:getPositionY(), -150, "both-ways forms need both directions")
    view:setDirection(3)
    t.eq(view:getDirection(), 3, "both")
    view:jumpToPercentBothDirection({ x = 0, y = 0 })
    t.eq(inner:getPositionY(), -300, "the top again")
    view:setBounceEnabled(true)
    view:setInertiaScrollEnabled(false)
    t.ok(view:isBounceEnabled() and not view:isInertiaScrollEnabled(), "flags")
    t.eq(t.type(lyui.ScrollView:createInstance()), "lyui.ScrollView", "createInstance")
end)

t.case("a page view turns from Lua and refuses bad indexes", function()
    local scene = t.runScene()
    local pages = lyui.PageView:create()
    pages:setContentSize({ width = 300, height = 100 })
    for _ = 1, 2 do pages:addPage(lyui.Layout:create()) end
    local third = lyui.VBox:create()
    pages:insertPage(third, 100)
    t.eq(#pages:getPages(), 3, "inserted past the end: appended")
    t.eq(pages:getPage(2), third, "as the third")
    t.eq(t.type(pages:getPages()[3]), "lyui.VBox", "its own type")
    t.eq(pages:getPage(-1), nil, "index -1")
    t.eq(pages:getPage(3), nil, "index past the end")
    pages:insertPage(lyui.Layout:create(), -1)
    pages:addPage(nil)
    pages:removePage(nil)
    pages:removePageAtIndex(3)
    pages:scrollToPage(7)
    pages:addWidgetToPage(nil, 0, true)
    pages:addWidgetToPage(lyui.Widget:create(), 5, false)
    t.eq(#pages:getPages(), 3, "nothing changed")
    scene:addChild(pages)
    local turns = {}
    pages:addEventListener(function(sender, kind)
        t.ok(rawequal(sender, pages), "the page view is the sender")
        turns[#turns + 1] = kind
    end)
    t.frames(1)
    pages:scrollToPage(1)
    t.frames(15)
    t.eq(t.list(turns), "0", "turning")
    t.eq(pages:getCurPageIndex(), 1, "page 1")
    -- Dragged 160 points to the left by a finger: the next page.
    touch("began", 250, 50)
    touch("moved", 170, 50)
    touch("moved", 90, 50)
    touch("ended", 90, 50)
    t.frames(15)
    t.eq(pages:getCurPageIndex(), 2, "page 2")
    t.eq(#turns, 2, "turned again")
    pages:addWidgetToPage(lyui.Widget:create(), 3, true)
    t.eq(#pages:getPages(), 4, "a page made for the widget")
    pages:removeAllPages()
    t.eq(#pages:getPages(), 0, "none left")
    t.eq(t.type(lyui.PageView:createInstance()), "lyui.PageView", "createInstance")
end)

t.case("an item taken out in the list's selection callback hears no more of the touch and leaves nothing dangling", function()
    local scene = t.runScene()
    local list = buttonList(scene)
    local first = list:getItem(0)
    list:addEventListener(function(sender, kind)
        if kind == 0 then sender:removeItem(sender:getCurSelectedIndex()) end
    end)
    -- The list's start callback lets go of the item inside the item's own touch.
    local heard = {}
    first:addTouchEventListener(function(sender, kind) heard[#heard + 1] = kind end)
    touch("began", 100, 180)
    touch("moved", 100, 182)
    touch("ended", 100, 182)
    t.eq(t.list(heard), "", "the item taken out heard nothing")
    t.eq(#list:getItems(), 9, "only that item left the list")
    list:removeAllItems()
    t.frames(2)
    first = nil
    t.collect()
    t.eq(#list:getItems(), 0, "all gone")
    local gone = list:getItems()[1]
    t.eq(gone, nil, "nothing left")
    list:removeFromParent()
    t.frames(1)
    t.collect()
    t.none("a call on the released list", list:getItems())
end)

t.case("a list taken out in its own scroll callback is called back no more", function()
    local scene = t.runScene()
    local list = buttonList(scene)
    local scrolls = {}
    list:addScrollViewEventListener(function(sender, kind)
        scrolls[#scrolls + 1] = kind
        sender:removeFromParent(false)
    end)
    -- One long drag upwards: the list scrolls and reaches its bottom in the same move.
    touch("began", 100, 100)
    touch("moved", 100, 2000)
    touch("ended", 100, 2000)
    t.eq(t.list(scrolls), "4", "only the scrolling that took it out")
    scene:addChild(list)
    list:jumpToTop()
end)

-- Each builds, from objects of its own, what would make a page view or a list hold itself
-- through its pages or items, and answers the holder, how many it should list and (when it
-- tried) whether the holder stayed out of what it lists.
t.case("a page or an item the view cannot take as its child is not kept, so no view holds itself", function()
    local scene = t.runScene()
    local attempts = {
        ["its own page"] = function()
            local view = lyui.PageView:new()
            view:addPage(view)
            return view, 0
        end,
        ["its own page, inserted"] = function()
            local view = lyui.PageView:new()
            view:insertPage(view, 0)
            return view, 0
        end,
        ["a page above it"] = function()
            local view, above = lyui.PageView:new(), lyui.Layout:create()
            above:addChild(view)
            view:addPage(above)
            return view, 0
        end,
        ["a page made for itself"] = function()
            local view = lyui.PageView:new()
            view:addWidgetToPage(view, 0, true)
            return view, 0
        end,
        ["a page of another view"] = function()
            local view, other, page = lyui.PageView:new(), lyui.PageView:new(), lyui.Layout:create()
            other:addPage(page)
            view:insertPage(page, 0)
            return view, 0
        end,
        ["a page that left it and took it as a child"] = function()
            local view, page = lyui.PageView:new(), lyui.Layout:create()
            view:addPage(page)
            page:removeFromParent()
            page:addChild(view)
            return view, 0
        end,
        ["a page that left with all the children"] = function()
            local view, page = lyui.PageView:new(), lyui.Layout:create()
            view:addPage(page)
            view:removeAllChildren()
            page:addChild(view)
            return view, 0
        end,
        ["its own item, inserted"] = function()
            local list = lyui.ListView:create()
            list:insertCustomItem(list, 0)
            return list, 0
        end,
        -- An item that left the container some other way is no item any more: it may take the list.
        ["an item that left it and took it as a child"] = function()
            local list, item = lyui.ListView:create(), lyui.Layout:create()
            list:pushBackCustomItem(item)
            item:removeFromParent()
            item:addChild(list)
            return list, 0, list:getParent() ~= nil
        end,
    }
    local wrong = {}
    -- Made and dropped inside, so that nothing but what they hold keeps them.
    local function attempt(name, build)
        local holder, count, outside = build()
        local listed = #(tolua.type(holder) == "lyui.PageView" and holder:getPages() or holder:getItems())
        if listed ~= count then wrong[#wrong + 1] = name .. ": " .. listed .. " listed" end
        if outside == false then wrong[#wrong + 1] = name .. ": taken below what it lists" end
    end
    for name, build in pairs(attempts) do attempt(name, build) end
    t.messages()
    collectgarbage()
    t.frames(2)
    table.sort(wrong)
    t.eq(table.concat(wrong, "\n"), "", "views listing what they cannot hold")
    -- Nothing holds any of them now: a sanitizer build's leak check at exit finds none left.
    scene:addChild(lyui.PageView:create())
    t.runScene()
end)

t.case("a list's items and selection follow its children whichever call removed them", function()
    local scene = t.runScene()
    local list = buttonList(scene)
    local items = list:getItems()
    local function tapItem(index)
        local y = 200 - 20 - index * 50
        touch("began", 100, y)
        touch("ended", 100, y)
    end
    local cases = {
        { "the item's own removeFromParent", function(item) item:removeFromParent() end },
        { "the inner container's removeChild", function(item) list:getInnerContainer():removeChild(item) end },
        { "a removal by tag on the inner container", function(item)
            item:setTag(77)
            list:getInnerContainer():removeChildByTag(77)
        end },
        { "the list's removeItem", function(item) list:removeItem(list:getIndex(item)) end },
    }
    for _, c in ipairs(cases) do
        list:jumpToTop()
        t.frames(1)
        items = list:getItems()
        local count = #items
        tapItem(1)
        t.eq(list:getCurSelectedIndex(), 1, c[1] .. ": selected")
        local selected = list:getItem(1)
        local before = items[1]
        -- Held, so that the item that left can still be asked about.
        before:retain()
        c[2](before)
        t.eq(#list:getItems(), count - 1, c[1] .. ": one item fewer")
        t.eq(list:getIndex(before), -1, c[1] .. ": the item that left has no index")
        before:release()
        t.eq(list:getCurSelectedIndex(), 0, c[1] .. ": the selection follows its item")
        t.ok(rawequal(list:getItem(list:getCurSelectedIndex()), selected), c[1] .. ": the same item")
        -- The selected item itself leaves: nothing is selected.
        selected:removeFromParent()
        t.eq(list:getCurSelectedIndex(), -1, c[1] .. ": the selected item left")
        t.eq(#list:getItems(), count - 2, c[1] .. ": two fewer")
    end
    t.eq(#list:getItems(), 2, "two items left")
    t.eq(t.told(""), 0, "nothing refused")
    -- An item inserted before the selected one moves the selection with it.
    t.frames(1)
    tapItem(1)
    local selected = list:getItem(1)
    list:insertCustomItem(lyui.Button:create(), 0)
    t.eq(list:getCurSelectedIndex(), 2, "moved by an insertion in front")
    t.ok(rawequal(list:getItem(2), selected), "still the same item")
    list:removeAllItems()
    t.eq(list:getCurSelectedIndex(), -1, "nothing selected in an empty list")
    t.eq(list:getItem(list:getCurSelectedIndex()), nil, "and no item")
    t.frames(1)
end)

t.case("a page view's current page follows its pages whichever call removed them", function()
    local scene = t.runScene()
    local function pageView(count, current)
        local view = lyui.PageView:create()
        view:setContentSize({ width = 300, height = 100 })
        for _ = 1, count do view:addPage(lyui.Layout:create()) end
        scene:addChild(view)
        t.frames(1)
        view:scrollToPage(current)
        t.frames(15)
        t.eq(view:getCurPageIndex(), current, "on page " .. current)
        return view
    end
    -- {what, pages, current, removal, current after, the page shown after (its index before)}
    local cases = {
        { "the current last page by index", 3, 2, function(v) v:removePageAtIndex(2) end, 1, 1 },
        { "a page before the current one", 3, 2, function(v) v:removePageAtIndex(0) end, 1, 2 },
        { "a page after the current one", 3, 1, function(v) v:removePageAtIndex(2) end, 1, 1 },
        { "the current page by its own removeFromParent", 3, 1, function(v) v:getPage(1):removeFromParent() end, 1, 2 },
        { "a page before by removeChild", 3, 1, function(v) v:removeChild(v:getPage(0)) end, 0, 1 },
        { "every page", 3, 2, function(v) v:removeAllPages() end, 0, nil },
        { "every child", 3, 2, function(v) v:removeAllChildren() end, 0, nil },
        { "a page inserted in front", 3, 1, function(v) v:insertPage(lyui.Layout:create(), 0) end, 2, 1 },
    }
    for _, c in ipairs(cases) do
        local view = pageView(c[2], c[3])
        local pages = {}
        for i, page in ipairs(view:getPages()) do pages[i] = page end
        c[4](view)
        t.eq(view:getCurPageIndex(), c[5], c[1] .. ": current index")
        if c[6] then
            t.ok(rawequal(view:getPage(view:getCurPageIndex()), pages[c[6] + 1]), c[1] .. ": the page shown")
        else
            t.eq(#view:getPages(), 0, c[1] .. ": no pages")
        end
        t.frames(1)
        t.eq(view:getCurPageIndex(), c[5], c[1] .. ": after a layout pass")
        view:removeFromParent()
    end
end)
