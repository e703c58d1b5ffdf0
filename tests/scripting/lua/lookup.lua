-- How an object finds its functions: its peer table first, then its class table and those
-- of its bases. Whatever a script writes into a class table, by assignment or rawset, at
-- any level, is what the very next call finds, also right after calls that went through
-- the same name (and may have been answered from what an earlier lookup found).
local t = ...

-- Runs fn, then puts the named entries of the class tables back as they were.
local function restoring(entries, fn)
    local saved = {}
    for i, e in ipairs(entries) do saved[i] = rawget(e[1], e[2]) end
    local ok, err = pcall(fn)
    for i, e in ipairs(entries) do rawset(e[1], e[2], saved[i]) end
    if not ok then error(err, 0) end
end

local writers = {
    { "assignment", function(class, name, value) class[name] = value end },
    { "rawset", function(class, name, value) rawset(class, name, value) end },
}

local function answer(text) return function() return text end end

t.case("writes into base class tables after a subclass call are seen at once", function()
    for _, w in ipairs(writers) do
        local how, write = w[1], w[2]
        local layer = t.new("LayerGradient") -- LayerGradient, LayerColor, Layer, Node, Ref
        restoring({ { ly.Ref, "getTag" }, { ly.Node, "getTag" }, { ly.Layer, "getTag" },
                    { ly.LayerColor, "getTag" }, { ly.Ref, "lookupProbe" } }, function()
            local native = ly.Node.getTag
            t.eq(layer:getTag(), -1, how .. ": ly.Node's getTag three classes up")
            t.eq(layer:getTag(), -1, how .. ": again")

            write(ly.Layer, "getTag", answer("layer"))
            t.eq(layer:getTag(), "layer", how .. ": added on ly.Layer")
            write(ly.Layer, "getTag", answer("layer again"))
            t.eq(layer:getTag(), "layer again", how .. ": replaced on ly.Layer")
            write(ly.LayerColor, "getTag", answer("color"))
            t.eq(layer:getTag(), "color", how .. ": added on ly.LayerColor, below ly.Layer")
            write(ly.LayerColor, "getTag", 5)
            t.eq(layer.getTag, 5, how .. ": a value that is not a function")
            write(ly.LayerColor, "getTag", nil)
            t.eq(layer:getTag(), "layer again", how .. ": removed from ly.LayerColor")
            write(ly.Layer, "getTag", nil)
            t.eq(layer.getTag, native, how .. ": removed from ly.Layer, ly.Node's again")
            t.eq(layer:getTag(), -1, how .. ": and it answers")

            write(ly.Node, "getTag", answer("node"))
            t.eq(layer:getTag(), "node", how .. ": replaced on ly.Node")
            write(ly.Node, "getTag", false)
            t.eq(layer.getTag, false, how .. ": false on ly.Node")
            write(ly.Node, "getTag", nil)
            t.eq(layer.getTag, nil, how .. ": removed from ly.Node (ly.Ref has none)")
            write(ly.Ref, "getTag", answer("ref"))
            t.eq(layer:getTag(), "ref", how .. ": added on ly.Ref")
            write(ly.Node, "getTag", native)
            t.eq(layer:getTag(), -1, how .. ": ly.Node's back, hiding ly.Ref's")

            t.eq(layer.lookupProbe, nil, how .. ": a name no class has")
            write(ly.Ref, "lookupProbe", answer("probe"))
            t.eq(layer:lookupProbe(), "probe", how .. ": the name added on the root class")
        end)
        t.eq(layer:getTag(), -1, how .. ": the tables restored")
        t.eq(layer.lookupProbe, nil, how .. ": the probe removed")
    end
end)

t.case("a class reached through two paths of classes sees writes only on its own path", function()
    for _, w in ipairs(writers) do
        local how, write = w[1], w[2]
        local scene = t.new("Scene") -- Scene, Node
        local gradient = t.new("LayerGradient") -- LayerGradient, LayerColor, Layer, Node
        local menu = t.new("Menu") -- Menu, Layer, Node
        restoring({ { ly.Node, "getTag" }, { ly.Layer, "getTag" }, { ly.Scene, "getTag" } }, function()
            for _, object in ipairs({ scene, gradient, menu }) do
                t.eq(object:getTag(), -1, how .. ": " .. t.type(object) .. " before")
            end
            write(ly.Layer, "getTag", answer("layer"))
            t.eq(gradient:getTag(), "layer", how .. ": ly.LayerGradient below ly.Layer")
            t.eq(menu:getTag(), "layer", how .. ": ly.Menu below ly.Layer")
            t.eq(scene:getTag(), -1, how .. ": ly.Scene is not below ly.Layer")
            write(ly.Node, "getTag", answer("node"))
            t.eq(scene:getTag(), "node", how .. ": ly.Scene sees ly.Node's")
            t.eq(gradient:getTag(), "layer", how .. ": ly.Layer's still hides it")
            write(ly.Scene, "getTag", answer("scene"))
            t.eq(scene:getTag(), "scene", how .. ": ly.Scene's own")
            write(ly.Layer, "getTag", nil)
            t.eq(gradient:getTag(), "node", how .. ": ly.LayerGradient falls back to ly.Node")
            t.eq(menu:getTag(), "node", how .. ": ly.Menu falls back to ly.Node")
            t.eq(scene:getTag(), "scene", how .. ": ly.Scene keeps its own")
        end)
        for _, object in ipairs({ scene, gradient, menu }) do
            t.eq(object:getTag(), -1, how .. ": " .. t.type(object) .. " restored")
        end
    end
end)

t.case("peer tables come first and every change to them is seen", function()
    local layer = t.new("LayerGradient")
    t.eq(layer:getTag(), -1, "no peer")
    local peer = {}
    tolua.setpeer(layer, peer)
    t.eq(tolua.getpeer(layer), peer, "the peer is set")
    t.eq(layer:getTag(), -1, "an empty peer")
    peer.getTag = answer("peer")
    t.eq(layer:getTag(), "peer", "added on the peer")
    rawset(peer, "getTag", answer("peer again"))
    t.eq(layer:getTag(), "peer again", "replaced on the peer")
    peer.getTag = 0
    t.eq(layer.getTag, 0, "a value that is not a function")
    peer.getTag = nil
    t.eq(layer:getTag(), -1, "removed from the peer: the class's")
    -- A peer that inherits (as the scripts' class helpers make them) answers through its own
    -- metatable, still before the class tables.
    setmetatable(peer, { __index = { getTag = answer("inherited"), setPosition = answer("moved") } })
    t.eq(layer:getTag(), "inherited", "through the peer's __index")
    t.eq(layer:setPosition(1, 2), "moved", "a function one class up is hidden too")
    restoring({ { ly.Layer, "getTag" } }, function()
        ly.Layer.getTag = answer("layer")
        t.eq(layer:getTag(), "inherited", "the peer before a class function added later")
        setmetatable(peer, nil)
        t.eq(layer:getTag(), "layer", "without the peer's __index: the class function")
    end)
    tolua.setpeer(layer, nil)
    t.eq(tolua.getpeer(layer), nil, "the peer removed")
    t.eq(layer:getTag(), -1, "no peer again")
    layer:setPosition(3, 4)
    t.eq(layer:getPositionX(), 3, "the class's setPosition again")
end)

t.case("a hot loop sees a write made while it runs", function()
    local layer = t.new("LayerGradient")
    restoring({ { ly.Layer, "getTag" }, { ly.Node, "getTag" } }, function()
        local seen = {}
        for i = 1, 300 do
            if i == 100 then ly.Layer.getTag = answer("layer") end
            if i == 200 then rawset(ly.Layer, "getTag", nil) ; ly.Node.getTag = answer("node") end
            seen[i] = layer:getTag()
        end
        t.eq(seen[99], -1, "before the write")
        t.eq(seen[100], "layer", "the call right after the assignment")
        t.eq(seen[199], "layer", "until the next write")
        t.eq(seen[200], "node", "after the rawset removal and the replacement")
        t.eq(seen[300], "node", "to the end")
    end)
end)

t.case("an object with a peer stays the same object of the same class", function()
    local parent = ly.Node:create()
    local layer = t.new("LayerGradient")
    layer:retain()
    layer.score = 7 -- a stored field makes the peer
    t.eq(t.type(layer), "ly.LayerGradient", "its type")
    t.none("a base's function takes it as receiver", ly.Node.setTag(layer, 5))
    t.eq(layer:getTag(), 5, "and the call reached it")
    parent:addChild(layer)
    t.eq(parent:getChildrenCount(), 1, "accepted as an argument")
    local back = parent:getChildByTag(5)
    t.ok(rawequal(back, layer), "pushed again it is the same userdata")
    t.eq(back.score, 7, "with its field")
    back.getTag = answer("own")
    t.eq(layer:getTag(), "own", "a function stored on it comes first")
    local asNode = tolua.cast(layer, "ly.Node")
    t.eq(t.type(asNode), "ly.LayerGradient", "a cast to a base keeps its class")
    t.eq(asNode:getTag(), "own", "and its peer")
    layer:removeFromParent()
    layer:release()
    t.eq(parent:getChildrenCount(), 0, "removed")
    t.collect()
    t.eq(layer.score, nil, "a destroyed object's fields are dropped")
    t.none("a destroyed object's class function", layer:getTag())
end)

t.case("missing names, numeric keys and class tables read as tables", function()
    local layer = t.new("LayerGradient")
    local cases = { "noSuchFunction", 1, "1", "inf", 2.5, true }
    for _, key in ipairs(cases) do
        t.eq(layer[key], nil, "without a peer: " .. t.show(key))
    end
    layer.score = 1
    for _, key in ipairs(cases) do
        t.eq(layer[key], nil, "with a peer: " .. t.show(key))
    end
    layer[1] = "one"
    t.eq(layer[1], "one", "a numeric key stored on the object")
    t.eq(ly.LayerGradient.setPosition, ly.Node.setPosition, "a base's function through the class table")
    t.eq(ly.LayerGradient.noSuchFunction, nil, "a missing name through the class table")
    t.eq(ly.Director.retain, nil, "a class without a base has none of ly.Ref's")
end)
