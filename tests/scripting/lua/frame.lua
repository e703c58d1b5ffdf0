-- The generated frame: argument counting, overloads chosen by conversion, lenient
-- conversions, value results as new tables, objects pushed as their most derived type.
local t = ...

t.case("create answers the colon and not the dot", function()
    local node = ly.Node:create()
    t.eq(t.type(node), "ly.Node", "ly.Node:create()")
    t.none("ly.Node.create()", ly.Node.create())
    -- Argument 1 of a static is never read: an instance serves as well as the class table.
    t.eq(t.type(node:create()), "ly.Node", "node:create()")
    t.none("ly.Node:create(1)", ly.Node:create(1))
end)

t.case("addChild takes a number or numeric string as tag and other text as name", function()
    local cases = {
        { third = 2, tag = 2, name = "" },
        { third = "2", tag = 2, name = "" },
        { third = "x", tag = -1, name = "x" },
    }
    for _, c in ipairs(cases) do
        local parent, child = ly.Node:create(), ly.Node:create()
        t.none("addChild", parent:addChild(child, 1, c.third))
        t.eq(child:getTag(), c.tag, "tag after addChild(child, 1, " .. t.show(c.third) .. ")")
        t.eq(child:getName(), c.name, "name after addChild(child, 1, " .. t.show(c.third) .. ")")
        t.eq(child:getLocalZOrder(), 1, "local z order")
        t.eq(child:getParent(), parent, "parent")
    end
end)

t.case("lenient conversions of numbers, strings and booleans", function()
    local node = ly.Node:create()
    local tags = { { "12", 12 }, { 2.9, 2 }, { -2.9, -2 }, { 3e10, 2147483647 }, { -3e10, -2147483648 } }
    for _, c in ipairs(tags) do
        node:setTag(c[1])
        t.eq(node:getTag(), c[2], "setTag(" .. t.show(c[1]) .. ")")
    end
    node:setTag(7)
    t.none("setTag(nil)", node:setTag(nil))
    t.eq(node:getTag(), 7, "nil matches no int")
    t.none("setTag('x')", node:setTag("x"))
    t.eq(node:getTag(), 7, "a non-numeric string matches no int")

    node:setName(5)
    t.eq(node:getName(), "5", "setName(5)")
    node:setName(nil)
    t.eq(node:getName(), "", "setName(nil)")

    node:setVisible(nil)
    t.eq(node:isVisible(), false, "setVisible(nil) hides")
    node:setVisible(true)
    t.none("setVisible(1)", node:setVisible(1))
    t.eq(node:isVisible(), true, "setVisible(1) changes nothing")
    node:setVisible("false")
    t.eq(node:isVisible(), true, "a string is no boolean")
end)

t.case("setPosition takes a point table or two numbers", function()
    local node = ly.Node:create()
    node:setPosition({ x = 10 })
    t.eq(node:getPositionX(), 10, "x from {x = 10}")
    t.eq(node:getPositionY(), 0, "missing y reads 0")
    node:setPosition({ x = "a", y = {} })
    t.eq(node:getPositionX(), 0, "a field that is not a number reads 0")
    node:setPosition(3, 4)
    t.none("setPosition(10)", node:setPosition(10))
    t.eq(node:getPositionX(), 3, "a single number changes nothing")
    node:setPosition(10, 20)
    t.eq(node:getPositionX(), 10, "x")
    t.eq(node:getPositionY(), 20, "y")
    node:setPosition("5", "6")
    t.eq(node:getPositionY(), 6, "numeric strings")
    t.none("one argument too many", node:setPosition(1, 2, 3))
    t.eq(node:getPositionX(), 5, "the call with too many arguments did nothing")
end)

t.case("setScale with one number scales both axes and with two apart", function()
    local node = ly.Node:create()
    node:setScale(2)
    t.eq(node:getScaleX(), 2, "scale x")
    t.eq(node:getScaleY(), 2, "scale y")
    node:setScale(3, 4)
    t.eq(node:getScaleX(), 3, "scale x")
    t.eq(node:getScaleY(), 4, "scale y")
end)

t.case("setOpacity takes 0 to 255 and refuses the rest, never keeping their low 8 bits", function()
    local node = ly.Node:create()
    -- { given, the opacity after it }: a refused one leaves the one before.
    for _, c in ipairs({ { 255, 255 }, { 300, 255 }, { 0, 0 }, { 256, 0 }, { "128", 128 }, { -1, 128 }, { 12.9, 12 } }) do
        node:setOpacity(c[1])
        t.eq(node:getOpacity(), c[2], "setOpacity(" .. t.show(c[1]) .. ")")
    end
end)

t.case("value results are new tables", function()
    local node = ly.Node:create()
    node:setPosition3D({ x = 1, y = 2, z = 3 })
    local a, b = node:getPosition3D(), node:getPosition3D()
    t.ok(a ~= b, "two calls give two tables")
    t.eq(a.z, 3, "z")
    a.x = 99
    t.eq(node:getPosition3D().x, 1, "changing a result leaves the node alone")
    node:setContentSize({ width = 5 })
    local box1, box2 = node:getBoundingBox(), node:getBoundingBox()
    t.ok(box1 ~= box2, "bounding boxes are new")
    t.eq(box1.width, 5, "width from {width = 5}")
    t.eq(box1.height, 0, "missing height")
    local size = node:getContentSize()
    t.eq(size.width .. "x" .. size.height, "5x0", "content size")
    node:setColor({ r = 255, g = 2.7, b = 0 })
    local color = node:getColor()
    t.eq(color.r .. "," .. color.g .. "," .. color.b, "255,2,0", "colour components, a fraction's whole part")
    local m = node:getNodeToParentTransform()
    t.eq(#m, 16, "a matrix is an array of 16 numbers")
end)

t.case("setAdditionalTransform shifts with a table and switches off with nil", function()
    local node = ly.Node:create()
    node:setAdditionalTransform({ a = 1, b = 0, c = 0, d = 1, tx = 5, ty = 0 })
    t.eq(node:getNodeToParentTransform()[13], 5, "x shift with the affine form")
    node:setAdditionalTransform(nil)
    t.eq(node:getNodeToParentTransform()[13], 0, "nil removes the shift")
    t.none("a number matches neither form", node:setAdditionalTransform(3))
end)

t.case("objects arrive as their most derived registered type and keep one userdata", function()
    local parent = ly.Node:create()
    local layer = t.new("LayerColor")
    parent:addChild(layer, 0, 5)
    local back = parent:getChildByTag(5)
    t.eq(t.type(back), "ly.LayerColor", "getChildByTag on a node gives the layer's own type")
    t.ok(rawequal(back, layer), "the same userdata")
    t.eq(parent:getChildByTag(6), nil, "no child with that tag")
    t.eq(t.count(parent:getChildByTag(6)), 1, "nil is one result")

    local stranger = t.new("UnregisteredNode")
    parent:addChild(stranger, 0, 6)
    t.eq(t.type(parent:getChildByTag(6)), "ly.Node", "an unregistered class arrives as the declared type")
    -- Functions of every registered ancestor reach the layer.
    t.eq(layer:getReferenceCount(), 2, "ly.Ref's function through ly.LayerColor")
end)

t.case("getChildren is dense and in order", function()
    local parent = ly.Node:create()
    local a, b, c = ly.Node:create(), t.new("Layer"), ly.Node:create()
    parent:addChild(a, 0, 1)
    parent:addChild(b, 0, 2)
    parent:addChild(c, 0, 3)
    local children = parent:getChildren()
    t.eq(#children, 3, "children")
    t.eq(t.list({ children[1]:getTag(), children[2]:getTag(), children[3]:getTag() }), "1,2,3", "order")
    t.eq(t.type(children[2]), "ly.Layer", "most derived type")
    t.eq(parent:getChildrenCount(), 3, "count")
end)

t.case("a released object's userdata is safe to call", function()
    local node = ly.Node:create()
    node:retain()
    t.collect()
    t.eq(node:getReferenceCount(), 1, "only the script's reference is left")
    node:release()
    t.none("getTag on a destroyed node", node:getTag())
    t.none("release again", node:release())
    t.none("setPosition on a destroyed node", node:setPosition(1, 2))
    local parent = ly.Node:create()
    t.none("a destroyed node as argument", parent:addChild(node))
    t.eq(parent:getChildrenCount(), 0, "nothing was added")
end)

t.case("a script releases only what it retained: other releases are refused at their line", function()
    local scene = t.runScene()
    local cases = {
        { what = "a new sprite in its parent", holder = "its parent", retains = 0,
          make = function() local s = ly.Sprite:create() scene:addChild(s) return s end,
          kept = function(s) return rawequal(s:getParent(), scene) end },
        { what = "an action the action manager runs", holder = "the action manager", retains = 0,
          make = function()
              local node = ly.Node:create()
              scene:addChild(node)
              local action = ly.MoveBy:create(1, { x = 10, y = 0 })
              node:runAction(action)
              return action
          end,
          kept = function(a) return a:getTarget() ~= nil and not a:isDone() end },
        { what = "a parented node retained twice", holder = "its parent", retains = 2,
          make = function() local n = ly.Node:create() scene:addChild(n) return n end,
          kept = function(n) return rawequal(n:getParent(), scene) end },
        { what = "a new node retained, released and released again", holder = "the autorelease pool", retains = 1,
          make = function() return ly.Node:create() end,
          kept = function(n) return n:getReferenceCount() == 1 end },
    }
    for _, c in ipairs(cases) do
        local object = c.make()
        for _ = 1, c.retains do object:retain() end
        for _ = 1, c.retains do object:release() end
        local line
        local ok, message = pcall(function()
            line = debug.getinfo(1, "l").currentline object:release()
        end)
        t.ok(not ok, c.what .. ": refused")
        t.ok(string.find(tostring(message), ":" .. line .. ": release refused: " .. c.holder .. " still holds", 1, true),
            c.what .. ": the message names the line and the holder: " .. tostring(message))
        t.ok(c.kept(object), c.what .. ": the object stays with its holder")
        t.frames(2)
        if c.holder ~= "the autorelease pool" then
            t.ok(c.kept(object), c.what .. ": and lives on with it")
        end
    end
end)

t.case("a receiver of another class or no object gets no values", function()
    local director = ly.Director:getInstance()
    t.none("ly.Node.getTag(director)", ly.Node.getTag(director))
    t.none("ly.Node.getTag(5)", ly.Node.getTag(5))
    t.none("ly.Node.getTag()", ly.Node.getTag())
    t.none("ly.Node.getTag(ly.Node)", ly.Node.getTag(ly.Node))
    local listener = ly.EventListenerKeyboard:create()
    t.none("a node function on a listener", ly.Node.setTag(listener, 3))
end)

t.case("nil objects: null where the engine can take it, nothing where it cannot", function()
    local parent = ly.Node:create()
    t.none("addChild(nil)", parent:addChild(nil))
    t.eq(parent:getChildrenCount(), 0, "nothing added")
    t.none("removeChild(nil)", parent:removeChild(nil))
    local child = ly.Node:create()
    child:setParent(parent)
    child:setParent(nil)
    t.eq(child:getParent(), nil, "setParent(nil) clears the parent")
    t.none("addChild with an object of another class", parent:addChild(ly.Director:getInstance()))
end)

t.case("new runs the constructor with exactly its arguments", function()
    local scheduler = ly.Scheduler:new()
    t.eq(t.type(scheduler), "ly.Scheduler", "ly.Scheduler:new()")
    t.eq(scheduler:getTimeScale(), 1, "a new scheduler's time scale")
    t.none("ly.Scheduler:new(1)", ly.Scheduler:new(1))
    t.eq(t.type(ly.EventKeyboard:new(7, true)), "ly.EventKeyboard", "ly.EventKeyboard:new(7, true)")
    t.none("ly.EventKeyboard:new(7)", ly.EventKeyboard:new(7))
    t.eq(t.type(ly.EventMouse:new(2)), "ly.EventMouse", "ly.EventMouse:new(2)")
    t.eq(ly.EventCustom:new("hi"):getEventName(), "hi", "ly.EventCustom:new(name)")
    t.eq(ly.EventAcceleration.new, nil, "ly.EventAcceleration has no new")
    t.eq(rawget(ly.Node, "new"), nil, "ly.Node has no new")
end)

t.case("an unretained new object dies at the end of the frame", function()
    local event = ly.EventCustom:new("gone")
    t.eq(event:getEventName(), "gone", "alive during the frame")
    t.collect()
    t.none("getEventName after the frame", event:getEventName())
    local kept = ly.EventCustom:new("kept")
    kept:retain()
    t.collect()
    t.eq(kept:getEventName(), "kept", "a retained event lives on")
    kept:release()
end)

t.case("classes without a Lua base answer none of ly.Ref's functions", function()
    local director = ly.Director:getInstance()
    t.eq(director.retain, nil, "ly.Director has no retain")
    t.eq(ly.FileUtils:getInstance().release, nil, "ly.FileUtils has no release")
    t.eq(t.type(ly.Touch:new().retain), "function", "ly.Touch inherits retain")
end)

t.case("callback parameters take the Lua function and call it", function()
    local dispatcher = ly.Director:getInstance():getEventDispatcher()
    local called = false
    local listener = dispatcher:addCustomEventListener("ping", function() called = true end)
    t.eq(t.type(listener), "ly.EventListenerCustom", "a listener comes back")
    t.eq(listener:checkAvailable(), true, "it has its callback")
    dispatcher:dispatchEvent(ly.EventCustom:new("ping"))
    t.eq(called, true, "the Lua function is called")
    dispatcher:removeEventListener(listener)
    local node = ly.Node:create()
    t.none("setOnExitCallback", node:setOnExitCallback(function() called = true end))
end)

t.case("visit draws with the director's renderer and refuses a nil renderer", function()
    local scene = t.runScene()
    local node = ly.Node:create()
    scene:addChild(node)
    t.none("visit()", node:visit())
    t.none("visit(nil, matrix, 0)", node:visit(nil, ly.Director:getInstance():getMatrix(0), 0))
    t.none("draw(nil, matrix, 0)", node:draw(nil, {}, 0))
end)

t.case("fields stored on an object come before the class functions", function()
    local layer = t.new("LayerGradient")
    t.eq(t.type(layer.setPosition), "function", "a function three classes up")
    t.eq(layer.noSuchFunction, nil, "an unknown name")
    layer.score = 5
    t.eq(layer.score, 5, "a stored field")
    layer.getTag = function() return "mine" end
    t.eq(layer:getTag(), "mine", "a stored field hides the class function")
    t.eq(ly.Node.getTag(layer), -1, "the class function is still there")
    layer[1] = "one"
    t.eq(layer[1], "one", "numeric keys")
end)
