-- What a script hears of its calls that the bindings refuse: a nil where the function takes
-- "none" is a good call and says nothing; a call that no form of the function takes answers
-- nil and is told once, as an engine message at the call's own line naming the forms.
local t = ...

-- The caller's place (not a tail call, which would leave the caller's level).
local function here()
    local info = debug.getinfo(2, "Sl")
    return info
end

-- The place a message names for the line of info, as Lua names the chunk.
local function place(info) return info.short_src .. ":" .. info.currentline end

t.case("a nil where the function takes none is a good call and no engine message", function()
    t.messages()
    local node = ly.Node:create()
    local held = ly.Node:create()
    node:setUserObject(held)
    local bone = lys.Bone:create("child")
    local parent = lys.Bone:create("parent")
    parent:addChildBone(bone)
    local sprite = ly.Sprite:create()
    local clip = ly.ClippingNode:create(ly.Node:create())
    local cases = {
        {"setUserObject", function() node:setUserObject(nil) end, function() return (t.userObject(node)) end},
        {"setParentBone", function() bone:setParentBone(nil) end, function() return bone:getParentBone() end},
        {"setStencil", function() clip:setStencil(nil) end, function() return clip:getStencil() end},
        {"setParent", function() sprite:setParent(nil) end, function() return sprite:getParent() end},
    }
    for _, c in ipairs(cases) do
        c[2]()
        t.eq(c[3](), nil, c[1] .. ": none is kept")
        local told = t.messages()
        t.eq(#told, 0, c[1] .. "(nil): engine messages " .. (told[1] and told[1].message or ""))
    end
end)

t.case("an object that is gone is told in one wording, as the receiver or an argument, by every binding", function()
    local scene = t.runScene()
    local node = ly.Node:create()
    scene:addChild(node)
    local held = ly.Node:create()
    node:setUserObject(held)
    local bone = lys.Bone:create("held")
    bone:retain()
    local gone = ly.Sprite:create()
    local goneBone = lys.Bone:create("gone")
    t.frames(2)
    local refused = "; the call is refused and answers nothing"
    local onGone = "not on ly.Sprite whose object is gone" .. refused
    local cases = {
        -- Hand-written, on a gone object.
        {function() return t.count(gone:getPosition()) end,
         "ly.Node:getPosition is called on a live ly.Node (object:getPosition(...)), " .. onGone},
        {function() return t.count(gone:setContentSize(1, 2)) end,
         "ly.Node:setContentSize is called on a live ly.Node (object:setContentSize(...)), " .. onGone},
        {function() return t.count(gone:registerScriptHandler(function() end)) end,
         "ly.Node:registerScriptHandler is called on a live ly.Node (object:registerScriptHandler(...)), " .. onGone},
        -- Generated, on a gone object.
        {function() return t.count(gone:setPosition(1, 2)) end,
         "ly.Node:setPosition is called on a live ly.Node (object:setPosition(...)), " .. onGone},
        {function() return t.count(gone:getTag()) end,
         "ly.Node:getTag is called on a live ly.Node (object:getTag(...)), " .. onGone},
        {function() return t.count(gone:setFlippedX(true)) end,
         "ly.Sprite:setFlippedX is called on a live ly.Sprite (object:setFlippedX(...)), " .. onGone},
        -- Generated, given a gone object (where nil is refused, and where it is "none").
        {function() return t.count(node:addChild(gone)) end,
         "ly.Node:addChild is called with a live object as argument 1, not with ly.Sprite whose object is gone" ..
         refused},
        {function() return t.count(node:addChild(gone, 3, "name")) end,
         "ly.Node:addChild is called with a live object as argument 1, not with ly.Sprite whose object is gone" ..
         refused},
        {function() return t.count(node:setUserObject(gone)) end,
         "ly.Node:setUserObject is called with a live object as argument 1, not with ly.Sprite whose object is " ..
         "gone" .. refused},
        -- Hand-written, given a gone object.
        {function() return t.count(bone:setParentBone(goneBone)) end,
         "lys.Bone:setParentBone is called with a live object as argument 1, not with lys.Bone whose object is " ..
         "gone" .. refused},
    }
    t.refusedCalls(cases)
    t.eq(t.userObject(node), held, "a gone object does not clear what it was given for")
    t.eq(#node:getChildren(), 0, "nor is it added")
    bone:release()
end)

t.case("a class function called with a dot is refused even where the shifted arguments fit another form", function()
    local scene = t.runScene()
    local node = ly.Node:create()
    local colon = "is called with a colon and takes "
    local refused = "; the call is refused and answers nothing"
    -- Where the shifted arguments are one of the forms, the forms are not printed on both sides.
    local only = function(f, call) return f .. " is called with a colon (" .. call .. "), not with a dot" end
    local cases = {
        -- Generated: the shifted arguments fit create().
        {function() return t.count(ly.Sprite.create("res/coin.png")) end,
         only("ly.Sprite:create", "ly.Sprite:create(...)")},
        {function() return t.count(ly.ScaleTo.create(0.5, 1.2)) end,
         only("ly.ScaleTo:create", "ly.ScaleTo:create(...)")},
        {function() return t.count(ly.LayerColor.create({r = 1, g = 0, b = 0, a = 255}, 40, 40)) end,
         "ly.LayerColor:create " .. colon .. "() or (Color4B) or (Color4B, number, number), not with a dot and " ..
         "(table, number, number)"},
        {function() return t.count(ly.Director.getInstance(5)) end,
         "ly.Director:getInstance " .. colon .. "(), not with a dot and (number)"},
        -- Hand-written: a variadic form and a one-argument form.
        {function() return t.count(ly.Sequence.create(ly.DelayTime:create(1), ly.DelayTime:create(2))) end,
         "ly.Sequence:create " .. colon .. "(ly.FiniteTimeAction, ...) or (table of ly.FiniteTimeAction), " ..
         "not with a dot and (ly.DelayTime, ly.DelayTime)"},
        {function() return t.count(ly.MenuItemLabel.create(ly.Label:create())) end,
         "ly.MenuItemLabel:create " .. colon .. "(ly.Node), not with a dot and (ly.Label)"},
        {function() return t.count(ly.EventListenerKeyboard.create()) end,
         only("ly.EventListenerKeyboard:create", "ly.EventListenerKeyboard:create(...)")},
        {function() return t.count(ly.XMLHttpRequest.new()) end,
         only("ly.XMLHttpRequest:new", "ly.XMLHttpRequest:new(...)")},
        {function() return t.count(ly.WebSocket.create("ws://127.0.0.1:1/")) end,
         only("ly.WebSocket:create", "ly.WebSocket:create(...)")},
        -- Methods: hand-written and generated, with nothing, or an object, before the arguments.
        {function() return t.count(node.getPosition()) end,
         only("ly.Node:getPosition", "object:getPosition(...)")},
        {function() return t.count(scene.addChild(node)) end,
         "ly.Node:addChild " .. colon .. "(ly.Node (not nil)) or (ly.Node (not nil), int) or " ..
         "(ly.Node (not nil), int, int) or (ly.Node (not nil), int, string), not with a dot and (ly.Node)"},
        {function() return t.count(node.setContentSize(10, 20)) end,
         only("ly.Node:setContentSize", "object:setContentSize(...)")},
        {function() return t.count(node.setContentSize("wide")) end,
         "ly.Node:setContentSize " .. colon .. "(number, number) or (Size), not with a dot and (string)"},
        {function() return t.count(node.getTag()) end, only("ly.Node:getTag", "object:getTag(...)")},
    }
    t.refusedCalls(cases, refused)
    -- With the colon, on the class or through one of its objects, the calls are taken.
    t.eq(t.type(ly.Sprite:create()), "ly.Sprite", "create() with the colon")
    t.eq(t.type(ly.Sprite.create(ly.Sprite)), "ly.Sprite", "the class given by hand")
    t.eq(t.type(node:create()), "ly.Node", "through an object of the class")
    t.eq(t.type(ly.Sequence:create(ly.DelayTime:create(1), ly.DelayTime:create(2))), "ly.Sequence", "a sequence")
    t.eq(#t.messages(), 0, "the accepted calls")
end)

t.case("a call no form takes answers nothing and is told at its line with the function's forms", function()
    local scene = t.runScene()
    local node = ly.Node:create()
    scene:addChild(node)
    local label = ly.Label:create()
    local cases = {
        {function() return t.count(node:setPosition("left", "top")) end,
         "ly.Node:setPosition takes (Vec2) or (number, number), not (string, string); " ..
         "the call is refused and answers nothing"},
        {function() return t.count(ly.MoveBy:create("slow", 5)) end,
         "ly.MoveBy:create takes (number, Vec2), not (string, number); the call is refused and answers nothing"},
        {function() return t.count(label:setString(1, 2, 3)) end,
         "ly.Label:setString takes (string), not (number, number, number); the call is refused and answers nothing"},
        {function() return t.count(scene:addChild(nil)) end,
         "ly.Node:addChild takes (ly.Node (not nil)) or (ly.Node (not nil), int) or " ..
         "(ly.Node (not nil), int, int) or (ly.Node (not nil), int, string), not (nil); " ..
         "the call is refused and answers nothing"},
        {function() return t.count(node:runAction(ly.Node:create())) end,
         "ly.Node:runAction takes (ly.Action (not nil)), not (ly.Node); the call is refused and answers nothing"},
        -- A dot where the colon belongs: the receiver is the first argument.
        {function() return t.count(node.setPosition(10, 20)) end,
         "ly.Node:setPosition is called with a colon (object:setPosition(...)), not with a dot; " ..
         "the call is refused and answers nothing"},
    }
    t.refusedCalls(cases)
    t.eq(node:getPositionX(), 0, "the refused position changed nothing")
    -- The forms that are taken say nothing.
    node:setPosition(3, 4)
    node:setPosition({x = 5, y = 6})
    node:runAction(ly.MoveBy:create(1, {x = 1, y = 0}))
    label:setString("ok")
    t.eq(#t.messages(), 0, "the accepted calls")
end)

t.case("a hand-written binding tells its refused calls with the forms it declares", function()
    local node = ly.Node:create()
    local scheduler = ly.Director:getInstance():getScheduler()
    local cases = {
        {function() return t.count(ly.Sequence:create()) end,
         "ly.Sequence:create takes (ly.FiniteTimeAction, ...) or (table of ly.FiniteTimeAction), not ()"},
        {function() return t.count(ly.CallFunc:create()) end,
         "ly.CallFunc:create takes (function) or (function, table), not ()"},
        {function() return t.count(scheduler:scheduleScriptFunc(function() end)) end,
         "ly.Scheduler:scheduleScriptFunc takes (function, number, bool), not (function)"},
        {function() return t.count(node:setContentSize("wide", "tall")) end,
         "ly.Node:setContentSize takes (number, number) or (Size), not (string, string)"},
        {function() return t.count(node:registerScriptHandler()) end,
         "ly.Node:registerScriptHandler takes (function), not ()"},
    }
    t.refusedCalls(cases, "; the call is refused and answers nothing")
end)

t.case("a function of gl called with a dot tells what it does not take by its table and name", function()
    local FLOAT = 0x1406 -- no index type: GL draws bytes, shorts or ints only
    local cases = {
        {function() return t.count(gl._shaderSource(0, nil)) end,
         "gl._shaderSource takes (int, string), not (number, nil)"},
        {function() return t.count(gl._bindAttribLocation(0, 0, nil)) end,
         "gl._bindAttribLocation takes (int, int, string), not (number, number, nil)"},
        {function() return t.count(gl.drawElements(gl.TRIANGLES or 4, 3, FLOAT, 0)) end,
         "gl.drawElements takes (int, int, int, int) or (int, int, int, int, int list), not (number, number, number, number)"},
    }
    t.refusedCalls(cases, "; the call is refused and answers nothing")
end)

t.case("a class's own forms of a name keep its base's other forms, unless the engine refuses them on its objects", function()
    local scene = t.runScene()
    local particles = ly.ParticleSystemQuad:createWithTotalParticles(4)
    local scroll = ly.ScrollView:create({ width = 50, height = 50 }, ly.Node:create())
    scene:addChild(scroll)
    local ran = 0
    scroll:runAction(ly.CallFunc:create(function() ran = ran + 1 end))
    -- { what, the call of the base's form, a check of what it did }
    local cases = {
        { "lys.Bone:removeFromParent()", function()
            local bone = lys.Bone:create("b")
            scene:addChild(bone)
            bone:removeFromParent()
            return bone:getParent() == nil
        end },
        { "ly.ParticleSystem:setScale(x, y)", function()
            particles:setScale(2, 3)
            return particles:getScaleX() == 2 and particles:getScaleY() == 3
        end },
        { "ly.ScrollView:pause() and resume()", function()
            scroll:pause()
            t.frames(2)
            local paused = ran == 0
            scroll:resume()
            t.frames(2)
            return paused and ran == 1
        end },
        -- A hand-written function takes its base's forms too: a scroll view's node handler.
        { "ly.ScrollView:registerScriptHandler(handler) and unregisterScriptHandler()", function()
            local view = ly.ScrollView:create({ width = 20, height = 20 }, ly.Node:create())
            local heard = {}
            view:registerScriptHandler(function(event) heard[#heard + 1] = event.name end)
            scene:addChild(view)
            t.frames(1)
            view:unregisterScriptHandler()
            view:removeFromParent()
            t.frames(1)
            -- Heard entering; nothing of its leaving once the handler is let go.
            local exits = 0
            for _, name in ipairs(heard) do
                if name:find("^exit") then exits = exits + 1 end
            end
            return heard[1] == "enter" and exits == 0
        end },
        { "lyui.RichElementText:init(tag, colour, opacity)", function()
            local element = lyui.RichElementText:create(1, { r = 1, g = 2, b = 3 }, 255, "a", "Arial", 12)
            return element:init(7, { r = 1, g = 2, b = 3 }, 128) == true
        end },
    }
    t.messages()
    for _, c in ipairs(cases) do
        t.ok(c[2](), c[1] .. ": the base's form is taken")
        local told = t.messages()
        t.eq(#told, 0, c[1] .. ": without a word " .. (told[1] and told[1].message or ""))
    end
    -- A parallax node places its children only with their ratio and offset.
    local parallax = ly.ParallaxNode:create()
    t.none("ly.ParallaxNode:addChild(node): nothing answered", parallax:addChild(ly.Node:create()))
    local told = t.messages()
    t.eq(#told, 1, "the node's plain form is refused on a parallax node")
    t.ok(told[1] and told[1].message:find("ly.ParallaxNode:addChild takes (ly.Node (not nil), int, Vec2, Vec2), not (", 1, true),
         "naming its one form: " .. (told[1] and told[1].message or "nothing"))
    t.eq(parallax:getChildrenCount(), 0, "and adds nothing")
end)

t.case("a value the engine refuses deep in a call is told at the script's line and counted, as every refusal", function()
    local scene = t.runScene()
    local rows = 100001
    local tv = ly.TableView:create({ width = 100, height = 100 })
    tv:registerScriptHandler(function() return rows end, 8)
    tv:registerScriptHandler(function() return 20, 100 end, 6)
    tv:registerScriptHandler(function() return ly.TableViewCell:create() end, 7)
    scene:addChild(tv)
    t.frames(1)
    local grid = ly.TiledGrid3D:create({ width = 4, height = 2 })
    local at
    -- { what, call (noting its own line; no tail call, which would leave it), the refusal }
    local cases = {
        { "ly.Grid3D:create", function() at = place(here()); return (ly.Grid3D:create({ width = 2.5, height = 2 })) end,
          "Grid size 2.5 x 2 refused: the sides must be whole numbers from 0" },
        { "ly.Waves3D:create", function() at = place(here()); return (ly.Waves3D:create(1, { width = 10, height = -math.huge }, 1, 5)) end,
          "Grid size 10 x -inf refused" },
        { "ly.GridBase:setGridSize", function() at = place(here()); grid:setGridSize({ width = -1, height = 2 }) end,
          "Grid size -1 x 2 refused" },
        { "ly.SplitRows:create", function() at = place(here()); return (ly.SplitRows:create(1, 16385)) end,
          "Grid size 1 x 16385 refused" },
        { "ly.TableView:reloadData", function() at = place(here()); tv:reloadData() end,
          "TableView: 100001 rows refused, the most a table takes is 100000" },
        { "ly.TableView:reloadData with another count", function() rows = 2e9; at = place(here()); tv:reloadData() end,
          "TableView: 2000000000 rows refused" },
    }
    t.messages()
    for _, c in ipairs(cases) do
        t.eq(c[2](), nil, c[1] .. ": no object made")
        local told = t.messages()
        t.eq(#told, 1, c[1] .. ": told once as an engine message")
        t.ok(told[1] and told[1].message:find(c[3], 1, true), c[1] .. ": " .. (told[1] and told[1].message or "nothing"))
        t.eq(told[1] and told[1].where, at, c[1] .. ": at the call's line")
    end
    t.eq(grid:getGridSize().width, 4, "the grid keeps its size")
end)

t.case("a function's place given something else is refused at the call's line and keeps nothing, in every form that takes one", function()
    local scene = t.physicsScene()
    local node = ly.Node:create()
    scene:addChild(node)
    local world = scene:getPhysicsWorld()
    local scheduler = ly.Director:getInstance():getScheduler()
    local touches = ly.EventListenerTouchOneByOne:create()
    local keys = ly.EventListenerKeyboard:create()
    local button = lyui.Button:create()
    local layer = ly.Layer:create()
    local edit = ly.EditBox:create({ width = 50, height = 20 }, ly.Scale9Sprite:create())
    local xhr = ly.XMLHttpRequest:new()
    local refused = "; the call is refused and answers nothing"
    -- { the call, the refusal }
    local cases = {
        {function() return t.count(scheduler:scheduleScriptFunc("update", 0, false)) end,
         "ly.Scheduler:scheduleScriptFunc takes (function, number, bool), not (string, number, bool)"},
        {function() return t.count(touches:registerScriptHandler("began", 40)) end,
         "ly.EventListenerTouchOneByOne:registerScriptHandler takes (function, int), not (string, number)"},
        {function() return t.count(keys:registerScriptHandler(42, 38)) end,
         "ly.EventListenerKeyboard:registerScriptHandler takes (function, int), not (number, number)"},
        {function() return t.count(button:addTouchEventListener("onTap")) end,
         "lyui.Button:addTouchEventListener takes (function (nil clears it)), not (string)"},
        {function() return t.count(ly.CallFunc:create("done")) end,
         "ly.CallFunc:create takes (function) or (function, table), not (string)"},
        {function() return t.count(node:registerScriptHandler({})) end,
         "ly.Node:registerScriptHandler takes (function), not (table)"},
        {function() return t.count(node:scheduleUpdateWithPriorityLua(7, 0)) end,
         "ly.Node:scheduleUpdateWithPriorityLua takes (function, int), not (number, number)"},
        {function() return t.count(layer:registerScriptTouchHandler("touch", true)) end,
         "ly.Layer:registerScriptTouchHandler takes (function) or (function, bool) or (function, bool, int) or " ..
         "(function, bool, int, bool), not (string, bool)"},
        {function() return t.count(edit:registerScriptEditBoxHandler(1)) end,
         "ly.EditBox:registerScriptEditBoxHandler takes (function), not (number)"},
        {function() return t.count(xhr:registerScriptHandler("ready")) end,
         "ly.XMLHttpRequest:registerScriptHandler takes (function), not (string)"},
        {function() return t.count(ly.EventListenerCustom:create("ping", "pong")) end,
         "ly.EventListenerCustom:create takes (string, function), not (string, string)"},
        {function() return t.count(world:rayCast("not a function", { x = 0, y = 0 }, { x = 10, y = 10 })) end,
         "ly.PhysicsWorld:rayCast takes (function, Vec2, Vec2), not (string, table, table)"},
        {function() return t.count(world:queryRect(42, { x = 0, y = 0, width = 10, height = 10 })) end,
         "ly.PhysicsWorld:queryRect takes (function, Rect), not (number, table)"},
        {function() return t.count(world:queryPoint({}, { x = 0, y = 0 })) end,
         "ly.PhysicsWorld:queryPoint takes (function, Vec2), not (table, table)"},
        {function() return t.count(ScriptHandlerMgr:getInstance():registerScriptHandler(node, "f", 0)) end,
         "ScriptHandlerMgr:registerScriptHandler takes (ly.Ref, function, int), not (ly.Node, string, number)"},
    }
    local handlers, held = t.handlerCount(), t.heldFunctions()
    t.refusedCalls(cases, refused, function(i)
        t.eq(t.handlerCount(), handlers, "case " .. i .. ": no handler bound")
        t.eq(t.heldFunctions(), held, "case " .. i .. ": no function kept")
    end)
    -- nil stays the way to silence a listener (the reference says so beside the form).
    button:addTouchEventListener(nil)
    t.eq(#t.messages(), 0, "nil where a listener is silenced")
end)

t.case("a colour component or opacity outside 0 to 255, or no number, is refused at the line, never wrapped", function()
    local scene = t.runScene()
    local node = ly.Node:create()
    scene:addChild(node)
    node:setOpacity(200)
    node:setColor({ r = 10, g = 20, b = 30 })
    local label = ly.Label:create()
    scene:addChild(label)
    label:setTextColor({ r = 1, g = 2, b = 3, a = 4 })
    local layout = lyui.Layout:create()
    scene:addChild(layout)
    layout:setBackGroundColorOpacity(50)
    local byte = " is no colour component or opacity (a number from 0 to 255)"
    local refused = "; the call is refused and answers nothing"
    -- { the call, the refusal }
    local cases = {
        {function() return t.count(node:setOpacity(256)) end, "ly.Node:setOpacity: 256" .. byte},
        {function() return t.count(node:setOpacity(300)) end, "ly.Node:setOpacity: 300" .. byte},
        {function() return t.count(node:setOpacity(-1)) end, "ly.Node:setOpacity: -1" .. byte},
        {function() return t.count(node:setColor({ r = 300, g = -5, b = 256 })) end,
         "ly.Node:setColor: 300" .. byte .. " in the field r"},
        {function() return t.count(node:setColor({ b = "x" })) end,
         "ly.Node:setColor: string" .. byte .. " in the field b"},
        {function() return t.count(label:setTextColor({ r = 1, g = 2, b = 3, a = 300 })) end,
         "ly.Label:setTextColor: 300" .. byte .. " in the field a"},
        {function() return t.count(layout:setBackGroundColorOpacity(999)) end,
         "lyui.Layout:setBackGroundColorOpacity: 999" .. byte},
        {function() return t.count(ly.FadeTo:create(1, 256)) end, "ly.FadeTo:create: 256" .. byte},
        {function() return t.count(ly.TintTo:create(1, 0, 1000, 0)) end, "ly.TintTo:create: 1000" .. byte},
        {function() return t.count(ly.LayerColor:create({ r = 0, g = 0, b = 0, a = -3 })) end,
         "ly.LayerColor:create: -3" .. byte .. " in the field a"},
    }
    t.refusedCalls(cases, refused)
    t.none("not a number", node:setOpacity(0 / 0))
    t.eq(#t.messages(), 1, "a NaN is told too")
    t.eq(node:getOpacity(), 200, "the opacity kept")
    t.eq(t.json(node:getColor()), t.json({ r = 10, g = 20, b = 30 }), "the colour kept")
    t.eq(label:getTextColor().a, 4, "the text colour kept")
    t.eq(layout:getBackGroundColorOpacity(), 50, "the layout's opacity kept")
    -- Within the range: a number's whole part; a field left out is 0.
    node:setOpacity(127.9)
    t.eq(node:getOpacity(), 127, "a fraction's whole part")
    node:setColor({ r = 255 })
    t.eq(t.json(node:getColor()), t.json({ r = 255, g = 0, b = 0 }), "fields left out are 0")
    t.eq(#t.messages(), 0, "the taken calls say nothing")
end)

t.case("a script's mistake the engine once passed in silence is refused at its line, once, and not done", function()
    local scene = t.runScene()
    local sheet, other = t.writable .. "/refusal_sheet.png", t.writable .. "/refusal_other.png"
    t.sheet(sheet)
    t.sheet(other)
    local menu = ly.Menu:create(t.new("MenuItem"), t.new("MenuItem"))
    local batch = ly.SpriteBatchNode:create(sheet)
    local batched = ly.Sprite:create(sheet)
    batch:addChild(batched)
    local plain = ly.Node:create()
    local underPlain = ly.Sprite:create(sheet)
    plain:addChild(underPlain)
    local otherUnderPlain = ly.Sprite:create(sheet)
    plain:addChild(otherUnderPlain)
    scene:addChild(menu)
    scene:addChild(batch)
    scene:addChild(plain)
    local node = ly.Node:create()
    scene:addChild(node)
    local move = ly.MoveBy:create(1, { x = 10, y = 0 })
    local manager = ly.Director:getInstance():getActionManager()
    manager:addAction(move, node, false)
    t.frames(1)
    local stranger = ly.Sprite:create(other)
    local named = ly.Sprite:create(sheet)
    named:setBatchNode(batch)
    local kid = ly.Node:create()
    plain:addChild(kid, 1)
    local shielded = ly.ProtectedNode:create()
    scene:addChild(shielded)
    local at
    -- { what, call (noting its own line), the refusal, what shows it was not done }
    local cases = {
        { "alignItemsInColumns(3, 4) on two items", function() at = place(here()); menu:alignItemsInColumns(3, 4) end,
          "refused rows of 3, 4 for 2 item(s)",
          function() return menu:getChildren()[1]:getPositionX() == 0 and menu:getChildren()[2]:getPositionX() == 0 end },
        { "addAction of an action the node runs", function() at = place(here()); manager:addAction(move, node, false) end,
          "The action is already running on this node",
          function() return node:getNumberOfRunningActions() == 1 end },
        { "a sprite of another texture under a batched sprite", function() at = place(here()); batched:addChild(stranger) end,
          "refused a sprite of another texture under a batched sprite",
          function() return stranger:getParent() == nil and batched:getChildrenCount() == 0 end },
        { "setBatchNode on a sprite under a plain node", function() at = place(here()); underPlain:setBatchNode(batch) end,
          "refused a batch node for a sprite whose parent is neither",
          function() return underPlain:getBatchNode() == nil end },
        { "updateTransform on that sprite", function() at = place(here()); underPlain:updateTransform() end,
          "updateTransform is only valid when Sprite is being rendered using an SpriteBatchNode" },
        { "a sprite named a batch without a parent, then taken under a plain node and updated",
          function() plain:addChild(named); at = place(here()); named:updateTransform() end,
          "updateTransform is only valid when Sprite is being rendered using an SpriteBatchNode",
          function() return named:getBatchNode() == nil end },
        { "insertQuadFromSprite of a sprite under a plain node", function() at = place(here()); batch:insertQuadFromSprite(otherUnderPlain, 0) end,
          "refused a batch node for a sprite whose parent is neither",
          function() return otherUnderPlain:getBatchNode() == nil and #batch:getDescendants() == 1 end },
        { "reorderChild of a node under another parent", function() at = place(here()); scene:reorderChild(kid, 5) end,
          "refused reordering a node that is not a child of the node asked",
          function() return kid:getLocalZOrder() == 1 and kid:getParent() == plain end },
        { "reorderProtectedChild of a node that is not its protected child", function() at = place(here()); shielded:reorderProtectedChild(kid, 5) end,
          "refused reordering a node that is not a protected child of the node asked",
          function() return kid:getLocalZOrder() == 1 and kid:getParent() == plain end },
    }
    t.messages()
    for _, c in ipairs(cases) do
        c[2]()
        local told = t.messages()
        t.eq(#told, 1, c[1] .. ": told once as an engine message")
        t.ok(told[1] and told[1].message:find(c[3], 1, true), c[1] .. ": " .. (told[1] and told[1].message or "nothing"))
        t.eq(told[1] and told[1].where, at, c[1] .. ": at the call's line")
        if c[4] then t.ok(c[4](), c[1] .. ": not done") end
    end
    -- The frames after draw the batch and the plain node's sprites as they were.
    t.frames(2)
    t.eq(#t.messages(), 0, "nothing more told")
end)
