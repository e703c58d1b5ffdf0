-- The extension classes through module "ly": the nine-slice sprite's factories, table views
-- filled by a Lua data source and scrolled by touches, Lua delegates, and control event
-- handlers. Touches are frame pixels of the 960 x 640 view, origin top left.
local t = ...

local function image()
    local path = t.writable .. "/extension-sheet.png"
    t.ok(t.sheet(path), "sheet written")
    return path
end

-- A 200 x 100 table at (100, 100) of rows 100 wide and 20 high, with a count of n; the
-- handlers log into the returned record.
local function luaTable(n)
    local scene = t.runScene()
    local record = { made = 0, dequeued = 0, touched = {}, recycled = 0, scrolls = 0 }
    local tv = ly.TableView:create({ width = 200, height = 100 })
    tv:registerScriptHandler(function() return n end, 8)
    tv:registerScriptHandler(function(table, idx) return 20, 100 end, 6)
    tv:registerScriptHandler(function(table, idx)
        local cell = table:dequeueCell()
        if cell then
            record.dequeued = record.dequeued + 1
        else
            cell = ly.TableViewCell:create()
            record.made = record.made + 1
        end
        return cell
    end, 7)
    tv:setDelegate()
    tv:registerScriptHandler(function(table, cell)
        record.touched[#record.touched + 1] = { table, cell, cell:getIdx() }
    end, 2)
    tv:registerScriptHandler(function() record.recycled = record.recycled + 1 end, 5)
    tv:registerScriptHandler(function(view) record.scrolls = record.scrolls + 1; record.scrolled = view end, 0)
    tv:setPosition({ x = 100, y = 100 })
    scene:addChild(tv)
    return tv, record
end

t.case("the extension classes have their tables and bases", function()
    for _, name in ipairs({ "Control", "ControlButton", "ControlSlider", "ControlSwitch", "Scale9Sprite",
                            "ScrollView", "TableView", "TableViewCell" }) do
        t.ok(ly[name] ~= nil, "ly." .. name)
    end
    t.ok(ly.TableView.setZoomScale ~= nil and ly.TableView.setTouchEnabled ~= nil, "inherited from the scroll view")
    t.ok(ly.TableView.addChild ~= nil, "inherited from the node")
    t.ok(ly.ControlButton.registerControlEventHandler ~= nil, "handlers of the control base")
    t.ok(ly.ControlSwitch.sendActionsForControlEvents ~= nil, "the control base")
    t.eq(type(ly.TableView.create), "function", "the hand-written create")
    t.eq(type(ly.ScrollView.setDelegate), "function", "the scroll view's delegate")
end)

t.case("nine-slice factories choose their form by argument kinds", function()
    local file = image()
    local insetsFirst = ly.Scale9Sprite:create({ x = 2, y = 3, width = 10, height = 12 }, file)
    t.eq(t.type(insetsFirst), "ly.Scale9Sprite", "cap insets first")
    t.eq(insetsFirst:getCapInsets().width, 10, "the insets")
    t.eq(insetsFirst:getOriginalSize().width, 64, "the whole picture")
    local rectForm = ly.Scale9Sprite:create(file, { x = 0, y = 0, width = 30, height = 20 })
    t.eq(rectForm:getOriginalSize().width, 30, "the rectangle")
    t.eq(rectForm:getCapInsets().width, 0, "no insets")
    t.eq(ly.Scale9Sprite:create(file):getOriginalSize().height, 32, "one file")
    t.eq(ly.Scale9Sprite:create():getOriginalSize().width, 0, "empty")
    t.eq(ly.Scale9Sprite:create("no such picture.png"), nil, "a missing picture")
    local s = ly.Scale9Sprite:create(file)
    s:setPreferredSize({ width = 90, height = 60 })
    t.eq(s:getPreferredSize().width, 90, "preferred size")
    s:setInsetLeft(4)
    t.eq(s:getInsetLeft(), 4, "edge inset")
    t.eq(s:getCapInsets().x, 4, "insets from the edges")
    t.eq(t.type(s:resizableSpriteWithCapInsets({ x = 1, y = 1, width = 2, height = 2 })), "ly.Scale9Sprite",
        "a resized copy")
    t.none("wrong kinds", s.setCapInsets(s, "not a rect"))
end)

t.case("a Lua data source fills the table and touches scroll it with recycled cells", function()
    local tv, record = luaTable(50)
    t.eq(tv:cellAtIndex(0), nil, "create reloads before any handler exists")
    tv:reloadData()
    t.eq(t.type(tv:cellAtIndex(0)), "ly.TableViewCell", "row 0 after the reload")
    t.eq(tv:getContentOffset().y, 100 - 50 * 20, "the first rows at the top")
    t.eq(tv:cellAtIndex(7), nil, "no cell below the view")
    local visible = record.made
    t.ok(visible <= 6, "cells for the visible rows only, made " .. visible)
    -- Drag the content up in steps: the table is 100 to 200 high on the screen (y down from
    -- the top: 440 to 540).
    for round = 1, 6 do
        t.touch("began", 1, 150, 530)
        for y = 520, 450, -10 do t.touch("moved", 1, 150, y) end
        t.touch("ended", 1, 150, 450)
        t.frames(30)
    end
    t.ok(tv:getContentOffset().y > 100 - 50 * 20 + 200, "scrolled, offset " .. tv:getContentOffset().y)
    t.ok(record.made <= visible + 1, "made at most visible + 1: " .. record.made)
    t.ok(record.dequeued > 5, "free cells came back: " .. record.dequeued)
    t.ok(record.recycled > 5, "recycling reported: " .. record.recycled)
    t.ok(record.scrolls > 0, "scroll handler")
    t.ok(rawequal(record.scrolled, tv), "a table's scroll handler gets the table")
end)

t.case("a script's row count past the table's limit is refused as a whole", function()
    for _, n in ipairs({ 100001, 2e9, 1e30, math.huge }) do
        local tv, record = luaTable(n)
        local sized = 0
        tv:registerScriptHandler(function(table, idx)
            sized = sized + 1
            return 20, 100
        end, 6)
        tv:reloadData()
        t.frames(1)
        t.eq(sized, 0, n .. ": no row asked for")
        t.eq(record.made, 0, n .. ": no cell made")
        t.eq(tv:cellAtIndex(0), nil, n .. ": no row shown")
    end
    local tv, record = luaTable(100000)
    tv:reloadData()
    t.ok(record.made > 0, "the limit itself is taken")
end)

t.case("a tap reaches the touched handler with the table and the cell", function()
    local tv, record = luaTable(10)
    tv:reloadData()
    -- Row 0 at the top of the view: screen y 440 to 460.
    t.touch("began", 2, 120, 450)
    t.touch("ended", 2, 120, 450)
    t.eq(#record.touched, 1, "touched calls")
    t.ok(rawequal(record.touched[1][1], tv), "the table")
    t.eq(t.type(record.touched[1][2]), "ly.TableViewCell", "the cell")
    t.eq(record.touched[1][3], 0, "row 0")
end)

t.case("a cell the script takes out of the table is no longer the table's to show or hand out", function()
    local takes = {
        { "its own removeFromParent", function(tv, cell) cell:removeFromParent() end },
        { "the container's removeChild", function(tv, cell) tv:getContainer():removeChild(cell) end },
        { "the container's removeAllChildren", function(tv, cell) tv:getContainer():removeAllChildren() end },
    }
    local tv, record = luaTable(10)
    local handed, recycled = {}, {}
    tv:registerScriptHandler(function(table, idx)
        local cell = table:dequeueCell()
        if cell then handed[#handed + 1] = cell end
        return cell or ly.TableViewCell:create()
    end, 7)
    tv:registerScriptHandler(function(table, cell) recycled[#recycled + 1] = cell end, 5)
    tv:reloadData()
    for _, take in ipairs(takes) do
        local what = take[1]
        handed, recycled = {}, {}
        local taken = tv:cellAtIndex(1)
        t.eq(t.type(taken), "ly.TableViewCell", what .. ": row 1 shown")
        take[2](tv, taken)
        t.eq(tv:cellAtIndex(1), nil, what .. ": row 1 has no cell once it left")
        local elsewhere = ly.Node:create()
        tv:getParent():addChild(elsewhere)
        elsewhere:addChild(taken)
        -- To the last rows and back, then reloaded: rows leave and come, cells are recycled.
        tv:setContentOffset({ x = 0, y = 0 })
        tv:setContentOffset({ x = 0, y = 100 - 10 * 20 })
        tv:reloadData()
        for _, cell in ipairs(handed) do t.ok(not rawequal(cell, taken), what .. ": never handed out again") end
        for _, cell in ipairs(recycled) do t.ok(not rawequal(cell, taken), what .. ": never recycled") end
        t.ok(#handed > 0 and #recycled > 0, what .. ": cells were recycled and handed out")
        t.ok(rawequal(taken:getParent(), elsewhere), what .. ": stays where the script put it")
        local row1 = tv:cellAtIndex(1)
        t.ok(row1 ~= nil and not rawequal(row1, taken), what .. ": row 1 has a cell of its own")
        t.ok(rawequal(row1:getParent(), tv:getContainer()), what .. ": in the container")
        t.eq(row1:getIdx(), 1, what .. ": showing row 1")
    end

    -- Taken out by the highlight handler while the finger is on it: not reported touched.
    tv:registerScriptHandler(function(table, cell) cell:removeFromParent() end, 3)
    t.touch("began", 3, 120, 450)
    t.touch("ended", 3, 120, 450)
    t.eq(#record.touched, 0, "a cell taken out during the touch is not touched")
    t.eq(tv:cellAtIndex(0), nil, "and is not row 0's any more")
end)

t.case("data source answers are read as the host reads them", function()
    local scene = t.runScene()
    local tv = ly.TableView:create({ width = 100, height = 100 })
    tv:setDirection(0)
    scene:addChild(tv)
    local count, size = 1, function() return 60, 200 end
    tv:registerScriptHandler(function() return count end, 8)
    tv:registerScriptHandler(function(...) return size(...) end, 6)
    tv:registerScriptHandler(function() return ly.TableViewCell:create() end, 7)
    tv:reloadData()
    t.eq(tv:getContentSize().width, 200, "the second result is the width")
    tv:setDirection(1)
    tv:reloadData()
    t.eq(tv:getContentSize().height, 60, "the first the height")
    size = function() return 40 end
    tv:reloadData()
    t.eq(tv:getContentSize().height, 40, "one number is the height")
    size = function() error("size fails") end
    tv:reloadData()
    t.eq(tv:getContentSize().height, 0, "an error gives a zero size")
    size = function() return 30, 100 end
    for _, c in ipairs({ { 4.9, 4 * 30 }, { "3", 3 * 30 }, { nil, 0 } }) do
        count = c[1]
        tv:reloadData()
        t.eq(tv:getContentSize().height, c[2], "count " .. tostring(c[1]))
    end
    -- A cell handler answering something else than a cell gives no cell.
    count = 2
    tv:registerScriptHandler(function() return ly.Node:create() end, 7)
    tv:reloadData()
    t.eq(tv:cellAtIndex(0), nil, "a node is no cell")
    tv:registerScriptHandler(function() return 5 end, 7)
    tv:reloadData()
    t.eq(tv:cellAtIndex(0), nil, "a number is no cell")
    -- A kind with a fraction is no kind: refused, not cut to 7.
    t.messages()
    tv:registerScriptHandler(function() return ly.TableViewCell:create() end, 7.8)
    t.eq(t.told("7.8 is no ly.TableView handler kind"), 1, "kind 7.8 is refused")
    tv:reloadData()
    t.eq(tv:cellAtIndex(0), nil, "the handler before it stays")
    tv:registerScriptHandler(function() return ly.TableViewCell:create() end, 7)
    tv:reloadData()
    t.eq(t.type(tv:cellAtIndex(0)), "ly.TableViewCell", "kind 7 is taken")
    t.none("wrong count", tv:registerScriptHandler(function() end))
end)

t.case("replacing the user object or the delegates leaves nothing dangling", function()
    local tv, record = luaTable(10)
    tv:reloadData()
    tv:setDelegate()
    tv:setDataSource()
    tv:reloadData()
    t.eq(t.type(tv:cellAtIndex(0)), "ly.TableViewCell", "the new data source answers")
    -- A script replacing the user object drops the Lua objects; the table has no rows then.
    tv:setUserObject(ly.Node:create())
    collectgarbage()
    tv:reloadData()
    tv:setContentOffset({ x = 0, y = -50 })
    t.touch("began", 3, 120, 450)
    t.touch("ended", 3, 120, 450)
    t.eq(tv:cellAtIndex(0), nil, "no data source any more")
    tv:setDataSource()
    tv:reloadData()
    t.eq(t.type(tv:cellAtIndex(0)), "ly.TableViewCell", "a data source again")
    -- A plain scroll view's delegate calls its scroll handler with the view.
    local sv = ly.ScrollView:create({ width = 100, height = 100 })
    local got = {}
    sv:setDelegate()
    sv:registerScriptHandler(function(...) got[#got + 1] = { select("#", ...), ... } end, 0)
    sv:setContentOffset({ x = 0, y = -10 })
    t.eq(#got, 1, "scroll handler calls")
    t.eq(got[1][1], 1, "one argument")
    t.ok(rawequal(got[1][2], sv), "the view")
    sv:setUserObject(ly.Node:create())
    sv:setContentOffset({ x = 0, y = -20 })
    t.eq(#got, 1, "no delegate after the user object was replaced")
    sv:unregisterScriptHandler(0)
end)

t.case("a tap on a button reaches its handler per bit with the bit it sent", function()
    local scene = t.runScene()
    local button = ly.ControlButton:create("OK", "Helvetica", 20)
    button:setPreferredSize({ width = 100, height = 40 })
    button:setPosition({ x = 480, y = 320 })
    scene:addChild(button)
    t.frames(1)
    local got = {}
    button:registerControlEventHandler(function(sender, mask) got[#got + 1] = { sender, mask } end, 33)
    t.touch("began", 1, 480, 320)
    t.touch("ended", 1, 480, 320)
    t.eq(#got, 2, "handler calls")
    t.ok(rawequal(got[1][1], button), "the button")
    t.eq(got[1][2], 1, "touch down")
    t.eq(got[2][2], 32, "touch up inside")
    t.eq(button:getState(), 1, "normal again")
    -- Two bits sent at once: the script event comes once per bit, each with the whole mask.
    got = {}
    button:unregisterControlEventHandler(33)
    button:sendActionsForControlEvents(3)
    t.eq(#got, 0, "only the lowest bit's handler was removed, bit 5 remains")
    button:registerControlEventHandler(function(sender, mask) got[#got + 1] = mask end, 1)
    button:sendActionsForControlEvents(3)
    t.eq(t.list(got), "3,3", "twice with the whole mask")
    button:SetIgnoreOutside(false)
    t.none("wrong count", button:registerControlEventHandler(function() end))
end)

t.case("a control released in its own handler leaves nothing dangling", function()
    local scene = t.runScene()
    local button = ly.ControlButton:create("X", "Helvetica", 20)
    button:setPreferredSize({ width = 100, height = 40 })
    button:setPosition({ x = 480, y = 320 })
    scene:addChild(button)
    t.frames(1)
    local calls = 0
    button:registerControlEventHandler(function(sender)
        calls = calls + 1
        sender:removeFromParent()
    end, 1)
    t.touch("began", 1, 480, 320)
    t.touch("ended", 1, 480, 320)
    t.frames(2)
    collectgarbage()
    t.eq(calls, 1, "handler ran once")
end)

t.case("a control that leaves the scene while a finger is down on it lets go of the touch", function()
    -- Each control at the centre; the touch begins on it, the control is taken out and put
    -- back, a second goes by (long enough for a stepper's repeat), and the touch ends.
    local file = image()
    local controls = {
        { "button", function()
            local button = ly.ControlButton:create("OK", "Helvetica", 20)
            button:setPreferredSize({ width = 100, height = 40 })
            return button
        end, function(c) return tostring(c:isPushed()) .. "," .. tostring(c:isHighlighted()) end, "false,false" },
        { "stepper", function()
            local stepper = ly.ControlStepper:create(ly.Sprite:create(file), ly.Sprite:create(file))
            stepper:setAnchorPoint({ x = 0.5, y = 0.5 }) -- the plus half right of the centre
            return stepper
        end, function(c) return tostring(c:getValue()) end, "0" },
        { "slider", function() return ly.ControlSlider:create(file, file, file) end,
            function(c) return tostring(c:isSelected()) end, "false" },
    }
    for _, c in ipairs(controls) do
        local scene = t.runScene()
        local control = c[2]()
        control:setPosition({ x = 480, y = 320 })
        scene:addChild(control)
        t.frames(1)
        t.touch("began", 1, 500, 320)
        -- Values changed from here on (a slider takes the touch's value as it begins).
        local events = 0
        control:registerControlEventHandler(function() events = events + 1 end, 256)
        control:retain()
        control:removeFromParent(false) -- its schedules kept, paused
        scene:addChild(control)
        control:release()
        t.frames(60)
        t.eq(c[3](control), c[4], c[1] .. ": nothing held after it came back")
        t.touch("ended", 1, 500, 320)
        t.eq(c[3](control), c[4], c[1] .. ": nor after the touch ended")
        t.eq(events, 0, c[1] .. ": no value changed after the exit")
    end
end)

t.case("a widget paused while a finger is down lets go of the touch it did not hear end", function()
    -- Each kind of widget that follows a touch, each at the centre under a layer. The touch
    -- begins on it, the widget is paused (its own pause, or its layer's listeners paused as
    -- behind a modal dialog), the touch ends unheard, and the pause is undone. Ten seconds
    -- later (a stepper would repeat all along) and after a tap elsewhere, nothing is held,
    -- and no value changed after the touch ended.
    local file = image()
    local kinds = {
        { "button", function()
            local button = ly.ControlButton:create("OK", "Helvetica", 20)
            button:setPreferredSize({ width = 100, height = 40 })
            return button
        end, function(c) return tostring(c:isPushed()) .. "," .. tostring(c:isHighlighted()) end, "false,false" },
        { "stepper", function()
            local stepper = ly.ControlStepper:create(ly.Sprite:create(file), ly.Sprite:create(file))
            stepper:setAnchorPoint({ x = 0.5, y = 0.5 }) -- the plus half right of the centre
            return stepper
        end, function(c) return "" end, "" },
        { "slider", function() return ly.ControlSlider:create(file, file, file) end,
            function(c) return tostring(c:isSelected()) end, "false" },
        { "knob", function() return ly.ControlPotentiometer:create(file, file, file) end,
            function(c) return tostring(c:isSelected()) end, "false" },
        { "switch", function()
            return ly.ControlSwitch:create(ly.Sprite:create(file), ly.Sprite:create(file), ly.Sprite:create(file),
                ly.Sprite:create(file))
        end, function(c) return tostring(c:isOn()) end, "true" },
        { "ui button", function()
            local button = lyui.Button:create()
            button:setContentSize({ width = 100, height = 40 })
            button:ignoreContentAdaptWithSize(false)
            button:setTouchEnabled(true)
            return button
        end, function(c) return tostring(c:isHighlighted()) end, "false" },
    }
    local ways = {
        { "its own pause", function(w) w:pause() end, function(w) w:resume() end },
        { "its layer's listeners paused", function(_, layer)
            ly.Director:getInstance():getEventDispatcher():pauseEventListenersForTarget(layer, true)
        end, function(_, layer)
            ly.Director:getInstance():getEventDispatcher():resumeEventListenersForTarget(layer, true)
        end },
    }
    for _, way in ipairs(ways) do
        for _, kind in ipairs(kinds) do
            local what = kind[1] .. ", " .. way[1]
            local scene = t.runScene()
            local layer = ly.Layer:create()
            scene:addChild(layer)
            local widget = kind[2]()
            widget:setPosition({ x = 480, y = 320 })
            layer:addChild(widget)
            t.frames(1)
            t.touch("began", 1, 500, 320)
            t.frames(2)
            way[2](widget, layer)
            t.touch("ended", 1, 500, 320)
            local events = 0
            if widget.registerControlEventHandler then
                widget:registerControlEventHandler(function() events = events + 1 end, 256)
            end
            way[3](widget, layer)
            -- Ten seconds in 60 frames: the stepper's repeat (every 0.15 s after 0.45 s) runs
            -- on the scheduler's time, and still comes due at nearly every frame.
            local scheduler = ly.Director:getInstance():getScheduler()
            scheduler:setTimeScale(10)
            t.frames(60)
            scheduler:setTimeScale(1)
            t.eq(events, 0, what .. ": no value changed after the touch ended")
            t.touch("began", 2, 100, 100)
            t.touch("ended", 2, 100, 100)
            t.eq(kind[3](widget), kind[4], what .. ": nothing held after a tap elsewhere")
            t.eq(events, 0, what .. ": nor a value changed by it")
        end
    end
end)

t.case("a control under a touch another listener claims and passes on follows it as under its own", function()
    -- Each control at the centre. A finger goes down on it, a second one taps elsewhere, the
    -- first moves a little, is held three seconds (a stepper repeats all along) and lifts. Run
    -- twice: heard by the control's own listener, and claimed by a listener before it that
    -- swallows every touch and passes the control's ones on, as a modal layer does. The
    -- control sends the same events in the same order both times, and holds nothing after.
    local file = image()
    local kinds = {
        { "button", function()
            local button = ly.ControlButton:create("OK", "Helvetica", 20)
            button:setPreferredSize({ width = 100, height = 40 })
            return button
        end, function(c) return tostring(c:isPushed()) .. "," .. tostring(c:isHighlighted()) end },
        { "stepper", function()
            local stepper = ly.ControlStepper:create(ly.Sprite:create(file), ly.Sprite:create(file))
            stepper:setAnchorPoint({ x = 0.5, y = 0.5 }) -- the plus half right of the centre
            stepper:setMaximumValue(1000)
            return stepper
        end, function(c) return tostring(c:getValue()) end },
        { "slider", function() return ly.ControlSlider:create(file, file, file) end,
            function(c) return tostring(c:isSelected()) end },
        { "knob", function() return ly.ControlPotentiometer:create(file, file, file) end,
            function(c) return tostring(c:isSelected()) end },
        { "switch", function()
            return ly.ControlSwitch:create(ly.Sprite:create(file), ly.Sprite:create(file), ly.Sprite:create(file),
                ly.Sprite:create(file))
        end, function(c) return tostring(c:isOn()) end },
    }
    local dispatcher = ly.Director:getInstance():getEventDispatcher()
    local scheduler = ly.Director:getInstance():getScheduler()
    local function run(make, state, forwarded)
        local scene = t.runScene()
        local control = make()
        control:setPosition({ x = 480, y = 320 })
        scene:addChild(control)
        local log = {}
        for bit = 0, 8 do
            control:registerControlEventHandler(function() log[#log + 1] = bit end, 2 ^ bit)
        end
        local forwarder
        if forwarded then
            local taken = {}
            forwarder = ly.EventListenerTouchOneByOne:create()
            forwarder:setSwallowTouches(true)
            forwarder:registerScriptHandler(function(touch, event)
                taken[touch:getId()] = control:onTouchBegan(touch, event)
                return true
            end, 40)
            forwarder:registerScriptHandler(function(touch, event)
                if taken[touch:getId()] then control:onTouchMoved(touch, event) end
            end, 41)
            forwarder:registerScriptHandler(function(touch, event)
                if taken[touch:getId()] then control:onTouchEnded(touch, event) end
                taken[touch:getId()] = nil
            end, 42)
            dispatcher:addEventListenerWithFixedPriority(forwarder, -1)
        end
        t.frames(1)
        t.touch("began", 1, 500, 320)
        t.touch("began", 2, 100, 100)
        t.touch("ended", 2, 100, 100)
        t.touch("moved", 1, 502, 321)
        scheduler:setTimeScale(10)
        t.frames(18)
        scheduler:setTimeScale(1)
        local held = state(control)
        t.touch("ended", 1, 502, 321)
        if forwarder then dispatcher:removeEventListener(forwarder) end
        return "held " .. held .. "; after " .. state(control) .. "; events " .. t.list(log)
    end
    for _, kind in ipairs(kinds) do
        local own = run(kind[2], kind[3], false)
        t.eq(run(kind[2], kind[3], true), own, kind[1] .. ": passed on as heard")
    end
    t.ok(tonumber(run(kinds[2][2], kinds[2][3], true):match("^held (%d+)")) > 0, "the stepper repeated")
end)

t.case("a table view paused while a finger is down lets go of the cell it highlighted", function()
    for _, pausing in ipairs({ "its own pause", "its listeners paused" }) do
        local tv = luaTable(10)
        tv:reloadData()
        local lit = 0
        tv:registerScriptHandler(function() lit = lit + 1 end, 3)
        tv:registerScriptHandler(function() lit = lit - 1 end, 4)
        local dispatcher = ly.Director:getInstance():getEventDispatcher()
        -- Row 0 at the top of the view (screen y 440 to 460), row 1 below it.
        t.touch("began", 1, 120, 450)
        t.eq(lit, 1, pausing .. ": the touched cell is highlighted")
        if pausing == "its own pause" then tv:pause() else dispatcher:pauseEventListenersForTarget(tv) end
        t.touch("ended", 1, 120, 450)
        if pausing == "its own pause" then tv:resume() else dispatcher:resumeEventListenersForTarget(tv) end
        t.touch("began", 2, 120, 470)
        t.eq(lit, 1, pausing .. ": only the row touched now is highlighted")
        t.touch("ended", 2, 120, 470)
        t.eq(lit, 0, pausing .. ": and nothing once it ended")
    end
end)

t.case("a table view under touches another listener claims and passes on follows them as under its own", function()
    -- A finger goes down on row 0, a second one taps row 2 and lifts, then the first lifts.
    -- Run twice: heard by the view's own listener, and claimed by a listener before it that
    -- swallows every touch and passes the view's ones on. The view highlights, unhighlights
    -- and reports touched cells alike both times.
    local dispatcher = ly.Director:getInstance():getEventDispatcher()
    local function run(forwarded)
        local tv = luaTable(10)
        tv:reloadData()
        local log = {}
        tv:registerScriptHandler(function(_, cell) log[#log + 1] = "h" .. cell:getIdx() end, 3)
        tv:registerScriptHandler(function(_, cell) log[#log + 1] = "u" .. cell:getIdx() end, 4)
        tv:registerScriptHandler(function(_, cell) log[#log + 1] = "t" .. cell:getIdx() end, 2)
        local forwarder
        if forwarded then
            local taken = {}
            forwarder = ly.EventListenerTouchOneByOne:create()
            forwarder:setSwallowTouches(true)
            forwarder:registerScriptHandler(function(touch, event)
                taken[touch:getId()] = tv:onTouchBegan(touch, event)
                return true
            end, 40)
            forwarder:registerScriptHandler(function(touch, event)
                if taken[touch:getId()] then tv:onTouchEnded(touch, event) end
                taken[touch:getId()] = nil
            end, 42)
            dispatcher:addEventListenerWithFixedPriority(forwarder, -1)
        end
        -- Row 0 at the top of the view (screen y 440 to 460), row 2 from 480 to 500.
        t.touch("began", 1, 120, 450)
        t.touch("began", 2, 120, 490)
        t.touch("ended", 2, 120, 490)
        t.touch("ended", 1, 120, 450)
        if forwarder then dispatcher:removeEventListener(forwarder) end
        return t.list(log)
    end
    t.eq(run(true), run(false), "passed on as heard")
end)

t.case("slider and switch are made from sprites and report value changes", function()
    local scene = t.runScene()
    local file = image()
    local slider = ly.ControlSlider:create(file, file, file)
    t.eq(t.type(slider), "ly.ControlSlider", "from three files")
    local values = {}
    slider:registerControlEventHandler(function(s) values[#values + 1] = s:getValue() end, 256)
    slider:setMinimumValue(5)
    t.eq(slider:getMaximumValue(), 6, "maximum moved")
    t.eq(values[#values], 5, "value changed sent")
    local sw = ly.ControlSwitch:create(ly.Sprite:create(file), ly.Sprite:create(file), ly.Sprite:create(file),
        ly.Sprite:create(file))
    t.eq(t.type(sw), "ly.ControlSwitch", "switch")
    t.ok(sw:isOn(), "on at first")
    sw:setOn(false)
    t.ok(not sw:isOn(), "off without animation")
    scene:addChild(slider)
    scene:addChild(sw)
end)

t.case("a cell that holds its table is not shown, so the table does not hold itself", function()
    t.runScene()
    -- Made and dropped inside, so that nothing but what they hold keeps them.
    local function offer()
        local tv = ly.TableView:create({ width = 100, height = 100 })
        local cell = ly.TableViewCell:create()
        cell:addChild(tv)
        tv:registerScriptHandler(function() return 1 end, 8)
        tv:registerScriptHandler(function() return 20, 100 end, 6)
        tv:registerScriptHandler(function() return cell end, 7)
        tv:reloadData()
        t.messages()
        return tv:cellAtIndex(0)
    end
    t.eq(offer(), nil, "the cell is not shown as row 0")
    collectgarbage()
    -- Nothing holds either now: a sanitizer build's leak check at exit finds none left.
    t.runScene()
end)
