-- The edit box through module "ly": made from nine-slice backgrounds, tapped open through the
-- headless view, typed into through the keyboard client; its Lua handler hears "began",
-- "changed", "ended" and "return" with the box. Touches are frame pixels of the 960 x 640
-- view, origin top left.
local t = ...

local function background()
    local path = t.writable .. "/edit-box.png"
    t.ok(t.sheet(path), "sheet written")
    return ly.Scale9Sprite:create(path)
end

t.case("the edit box handler hears the four events with the box", function()
    local scene = t.runScene()
    t.ok(ly.EditBox.registerScriptEditBoxHandler ~= nil, "the hand-written handler")
    t.ok(ly.EditBox.setTitleForState ~= nil, "inherited from the button")
    local box = ly.EditBox:create({ width = 200, height = 40 }, background())
    t.eq(t.type(box), "ly.EditBox", "made from one background")
    box:setAnchorPoint({ x = 0, y = 0 })
    box:setPosition({ x = 100, y = 300 })
    box:setPlaceHolder("name")
    t.eq(box:getPlaceHolder(), "name", "placeholder")
    box:setMaxLength(5)
    t.eq(box:getMaxLength(), 5, "maximum length")
    local heard = {}
    box:registerScriptEditBoxHandler(function(name, sender)
        heard[#heard + 1] = name
        t.eq(sender, box, "the box with " .. name)
    end)
    scene:addChild(box)
    t.frames(1)
    t.touch("began", 1, 150, 640 - 320)
    t.touch("ended", 1, 150, 640 - 320)
    t.typeText("abc")
    t.typeText("\n")
    t.eq(box:getText(), "abc", "typed")
    t.eq(table.concat(heard, " "), "began changed ended return", "the events in order")

    box:unregisterScriptEditBoxHandler()
    t.touch("began", 2, 150, 640 - 320)
    t.touch("ended", 2, 150, 640 - 320)
    t.typeText("\n")
    t.eq(#heard, 4, "nothing after unregistering")
    t.eq(ly.EditBox:create({ width = 10, height = 10 }, nil), nil, "no background")
end)

t.case("typed text past the maximum length is cut to fit at a character boundary, and the box says it changed", function()
    local scene = t.runScene()
    local function openBox(maximum)
        local box = ly.EditBox:create({ width = 400, height = 40 }, background())
        box:setAnchorPoint({ x = 0, y = 0 })
        box:setPosition({ x = 100, y = 300 })
        box:setMaxLength(maximum)
        local heard = {}
        box:registerScriptEditBoxHandler(function(name) heard[#heard + 1] = name end)
        scene:addChild(box)
        t.frames(1)
        t.touch("began", 1, 150, 640 - 320)
        t.touch("ended", 1, 150, 640 - 320)
        return box, heard
    end
    local function close(box)
        t.typeText("\n")
        box:removeFromParent()
    end
    local cjk = string.rep("\228\184\173", 12) -- twelve times U+4E2D, three bytes each
    local emoji = "\240\159\152\128"          -- U+1F600: two UTF-16 units
    -- { maximum, what is typed (in turns), the text left, how many "changed" }
    local cases = {
        { 8, { "abcde", "fghijk" }, "abcdefgh", 2 },
        { 8, { cjk }, string.rep("\228\184\173", 8), 1 },
        { 40, { string.rep("n", 3003) }, string.rep("n", 40), 1 },
        { 3, { "ab" .. emoji }, "ab", 1 },                   -- no half of a surrogate pair
        { 4, { "ab" .. emoji .. "c" }, "ab" .. emoji, 1 },
        { 2, { "ab", "c" }, "ab", 1 },                       -- full: nothing more, nothing said
        { 0, { "a" }, "", 0 },
    }
    for i, c in ipairs(cases) do
        local box, heard = openBox(c[1])
        for _, typed in ipairs(c[2]) do t.typeText(typed) end
        t.eq(box:getText(), c[3], "case " .. i .. ": the text that fits")
        local changed = 0
        for _, name in ipairs(heard) do if name == "changed" then changed = changed + 1 end end
        t.eq(changed, c[4], "case " .. i .. ": changed heard")
        close(box)
    end
    -- A script's text is cut to the maximum too, at a character boundary; a maximum set later
    -- leaves the text it finds.
    local box = ly.EditBox:create({ width = 200, height = 40 }, background())
    box:setMaxLength(5)
    box:setText("abc" .. cjk)
    t.eq(box:getText(), "abc\228\184\173\228\184\173", "setText cut to five characters")
    box:setMaxLength(2)
    t.eq(box:getText(), "abc\228\184\173\228\184\173", "a smaller maximum keeps the text")
end)

t.case("a box removed by its own handler ends its edit once", function()
    -- Each way of ending the edit, with the box removed by the handler of "ended" and then of
    -- "return".
    for _, c in ipairs({ { "\n", "ended" }, { "\n", "return" }, { "other", "ended" }, { "other", "return" } }) do
        local how, remover = c[1], c[2]
        local what = how == "\n" and "the return key" or "a tap on another box"
        local scene = t.runScene()
        local box = ly.EditBox:create({ width = 200, height = 40 }, background())
        box:setAnchorPoint({ x = 0, y = 0 })
        box:setPosition({ x = 100, y = 300 })
        local heard = {}
        box:registerScriptEditBoxHandler(function(name, sender)
            heard[#heard + 1] = name
            if name == remover then sender:removeFromParent() end
        end)
        scene:addChild(box)
        local other = ly.EditBox:create({ width = 200, height = 40 }, background())
        other:setAnchorPoint({ x = 0, y = 0 })
        other:setPosition({ x = 100, y = 200 })
        local otherHeard = {}
        other:registerScriptEditBoxHandler(function(name) otherHeard[#otherHeard + 1] = name end)
        scene:addChild(other)
        t.frames(1)
        t.touch("began", 1, 150, 640 - 320)
        t.touch("ended", 1, 150, 640 - 320)
        t.typeText("ab")
        if how == "\n" then
            t.typeText("\n")
        else
            t.touch("began", 2, 150, 640 - 220)
            t.touch("ended", 2, 150, 640 - 220)
        end
        t.eq(table.concat(heard, " "), "began changed ended return",
            what .. ", removed on " .. remover .. ": each event once")
        t.ok(box:getParent() == nil, "removed")
        t.typeText("\n")
        t.eq(table.concat(otherHeard, " "), how == "other" and "began ended return" or "",
            what .. ": the other box")
        t.frames(1)
    end
end)

t.case("the updater takes its strings from the end and reports to one Lua delegate", function()
    local scene = t.runScene()
    local two = ly.AssetsManager:new("http://127.0.0.1:1/pkg.zip", "http://127.0.0.1:1/version")
    t.eq(two:getStoragePath(), "", "no storage path")
    t.eq(two:getVersionFileUrl(), "http://127.0.0.1:1/version", "the version file")
    t.eq(ly.AssetsManager:new():getPackageUrl(), "", "all empty")
    local called = {}
    local made = ly.AssetsManager:create("a", "http://127.0.0.1:1/version", t.writable .. "/updates",
        function(code) called[#called + 1] = "error " .. code end,
        function(percent) called[#called + 1] = "progress " .. percent end,
        function() called[#called + 1] = "success" end)
    t.eq(t.type(made), "ly.AssetsManager", "create with six arguments")
    made:retain()
    t.eq(t.count(ly.AssetsManager:create("a", "b", "c", 1, 2)), 0, "five arguments: nothing")
    t.eq(t.count(ly.AssetsManager:create({}, "b", "c", 1, 2, 3)), 0, "a table for a string: nothing")
    made:setConnectionTimeout(2.9)
    t.eq(made:getConnectionTimeout(), 2, "whole seconds")

    local before = lytest_handlerCount()
    local errors = {}
    two:setStoragePath(t.writable .. "/updates")
    two:setDelegate(function(percent) end, 0)
    two:setDelegate(function() end, 1)
    two:setDelegate(function(code) errors[#errors + 1] = code end, 2)
    t.eq(lytest_handlerCount(), before + 3, "three handlers on one delegate")
    t.ok(not two:checkUpdate(), "no version file")
    t.frames(2)
    t.eq(errors[1], 1, "network error reported")
    -- The script-made updater reports to the functions create took.
    t.ok(not made:checkUpdate(), "nothing there either")
    t.frames(2)
    t.eq(table.concat(called, " "), "error 1", "the error function hears the network error")
    made:release()

    -- The delegate's handlers go with the updater.
    scene:addChild(two)
    t.frames(1)
    two:removeFromParent()
    two = nil
    t.collect()
    t.frames(2)
    t.eq(lytest_handlerCount(), before, "handlers gone with the delegate")
end)

t.case("an edit box of any size a script gives is made and shows its text", function()
    local scene = t.runScene()
    -- Sizes past what a font size or a label's dimensions hold, or no number at all, made
    -- sizes that were undefined to convert.
    for _, size in ipairs({ { width = 1, height = 0 / 0 }, { width = 0 / 0, height = 40 },
                            { width = math.huge, height = math.huge }, { width = 1e30, height = -1e30 } }) do
        local what = tostring(size.width) .. " x " .. tostring(size.height)
        local box = ly.EditBox:create(size, background())
        t.eq(t.type(box), "ly.EditBox", what .. ": made")
        box:setText("abc")
        scene:addChild(box)
        t.frames(1)
        t.eq(box:getText(), "abc", what .. ": its text")
        box:removeFromParent()
    end
end)
