-- The layer and scene tables and the layer multiplexer's creator.
local t = ...

t.case("layer and scene creators by count", function()
    local cases = {
        { "Layer", function() return ly.Layer:create() end, "ly.Layer" },
        { "LayerColor()", function() return ly.LayerColor:create() end, "ly.LayerColor" },
        { "LayerColor(c)", function() return ly.LayerColor:create({ r = 1, g = 2, b = 3, a = 4 }) end, "ly.LayerColor" },
        { "LayerColor(c, w, h)", function() return ly.LayerColor:create({ r = 1, g = 2, b = 3, a = 4 }, 10, 20) end, "ly.LayerColor" },
        { "LayerColor(c, w)", function() return ly.LayerColor:create({ r = 1, g = 2, b = 3, a = 4 }, 10) end, nil },
        { "LayerGradient()", function() return ly.LayerGradient:create() end, "ly.LayerGradient" },
        { "LayerGradient(a, b)", function() return ly.LayerGradient:create({ r = 1, g = 2, b = 3, a = 4 }, { r = 5, g = 6, b = 7, a = 8 }) end, "ly.LayerGradient" },
        { "Scene", function() return ly.Scene:create() end, "ly.Scene" },
        { "Scene with size", function() return ly.Scene:createWithSize({ width = 10, height = 20 }) end, "ly.Scene" },
    }
    for _, c in ipairs(cases) do
        if c[3] then t.eq(t.type(c[2]()), c[3], c[1]) else t.none(c[1], c[2]()) end
    end
    local sized = ly.LayerColor:create({ r = 1, g = 2, b = 3, a = 4 }, 10, 20)
    local size = sized:getContentSize()
    t.eq(size.width .. "x" .. size.height, "10x20", "sized layer")
    sized:changeWidthAndHeight(30, 40)
    size = sized:getContentSize()
    t.eq(size.width .. "x" .. size.height, "30x40", "changed")
    local gradient = ly.LayerGradient:create()
    gradient:setStartOpacity(128)
    t.eq(gradient:getStartOpacity(), 128, "start opacity")
    gradient:setStartOpacity(300)
    t.eq(gradient:getStartOpacity(), 128, "300 refused, never cut to its low 8 bits")
    gradient:setVector({ x = 1, y = 0 })
    t.eq(gradient:getVector().x, 1, "vector")
    gradient:setEndColor({ r = 9, g = 8, b = 7 })
    t.eq(gradient:getEndColor().g, 8, "end colour")
    local scene = ly.Scene:createWithSize({ width = 10, height = 20 })
    t.eq(scene:getContentSize().height, 20, "scene size")
end)

t.case("LayerMultiplex.create gathers layers and refuses foreign userdata", function()
    local scene = t.runScene()
    local a, b = ly.Layer:create(), ly.LayerColor:create()
    local multiplex = ly.LayerMultiplex:create(a, 5, ly.Node:create(), b)
    t.eq(t.type(multiplex), "ly.LayerMultiplex", "type")
    scene:addChild(multiplex)
    t.ok(rawequal(a:getParent(), multiplex), "the first layer shown")
    multiplex:switchTo(1)
    t.ok(rawequal(b:getParent(), multiplex), "switched to the second")
    t.eq(a:getParent(), nil, "the first one off")
    t.none("a userdata that is no engine object", ly.LayerMultiplex:create(a, io.stdout))
    t.none("no arguments", ly.LayerMultiplex:create())
    multiplex:switchTo(7)
    t.ok(rawequal(b:getParent(), multiplex), "an index beyond the layers changes nothing")
end)

t.case("a held layer or toggle item a script put into the running scene is not cleaned up when its holder goes", function()
    -- Each row makes a holder of two nodes, the second held beside its children, puts that one
    -- into the running scene with an action, and lets the holder go.
    local rows = {
        { "a multiplex's layer", function(first, second) return ly.LayerMultiplex:create(first, second) end,
          function() return ly.Layer:create() end },
        { "a toggle's item", function(first, second) return ly.MenuItemToggle:create(first, second) end,
          function() return ly.MenuItem:create() end },
    }
    for _, row in ipairs(rows) do
        local name, make, part = row[1], row[2], row[3]
        local scene = t.runScene()
        local kept, moved = part(), part()
        do
            local holder = make(kept, moved)
            scene:addChild(moved)
            moved:runAction(ly.RepeatForever:create(ly.RotateBy:create(1, 90)))
            holder = nil
        end
        collectgarbage()
        t.frames(2)
        t.eq(moved:isRunning(), true, name .. ": runs in the scene")
        t.eq(moved:getNumberOfRunningActions(), 1, name .. ": keeps its action")
        local before = moved:getRotation()
        t.frames(2)
        t.ok(moved:getRotation() ~= before, name .. ": still turns")
        moved:removeFromParent()
    end
end)

t.case("a multiplex holding itself, or a node its own user object, is refused and everything goes", function()
    local scene = t.runScene()
    -- Made and dropped inside, so that the collector lets go of every one of them.
    local function loops()
        local mux = ly.LayerMultiplex:create(ly.Layer:create())
        local other = ly.LayerMultiplex:create(ly.Layer:create())
        other:addLayer(mux)
        for _, layer in ipairs({ mux, other }) do
            local count = layer:getReferenceCount()
            t.messages()
            mux:addLayer(layer)
            t.eq(layer:getReferenceCount(), count, "a loop of layers is not taken")
            t.eq(t.told("A layer multiplex cannot hold itself or a node that holds it"), 1, "the refusal is told")
        end
        local node = ly.Node:create()
        scene:addChild(node)
        for _, held in ipairs({ node, scene }) do
            node:setUserObject(held)
            t.eq(t.userObject(node), nil, "no loop through the user object")
        end
        local second = ly.Node:create()
        second:setUserObject(node)
        node:setUserObject(second)
        t.eq(t.userObject(node), nil, "nor through another node's user object")
        node:setUserObject(ly.Node:create())
        t.ok(t.userObject(node) ~= nil, "any other node is taken")
    end
    loops()
    collectgarbage()
    -- Nothing holds any of them now: a sanitizer build's leak check at exit finds none left.
    t.runScene()
end)
