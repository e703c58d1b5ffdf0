-- The older scripts' tolua.cast: an object under another of its own classes, never under a
-- class it is not.
local t = ...

t.case("tolua.cast refuses a class the object is not", function()
    local node = ly.Node:create()
    for _, name in ipairs({ "ly.Sprite", "Sprite", "LYSprite", "ly.Label", "LYArray", "ly.NoSuchClass" }) do
        t.eq(tolua.cast(node, name), nil, "a node as " .. name)
    end
    t.eq(tolua.type(node), "ly.Node", "the node keeps its class")
    node:setPosition(3, 4)
    t.eq(node:getPositionX(), 3, "and its use")
    local call = ly.CallFunc:create(function() end)
    t.eq(tolua.cast(call, "ly.Sprite"), nil, "an action as a sprite")
    t.eq(tolua.cast(LYArray:create(), "ly.Node"), nil, "an array as a node")
    for _, value in ipairs({ 5, "ly.Node", {}, true }) do
        t.eq(tolua.cast(value, "ly.Node"), nil, "a " .. type(value))
    end
end)

t.case("tolua.cast keeps an object under its own class and its bases", function()
    local sprite = ly.Sprite:create()
    for _, name in ipairs({ "ly.Node", "Node", "LYNode", "ly.Ref", "ly.Sprite", "LYSprite" }) do
        t.ok(rawequal(tolua.cast(sprite, name), sprite), "a sprite as " .. name)
        t.eq(tolua.type(sprite), "ly.Sprite", "still a sprite after " .. name)
    end
    -- The native class of a Lua callback is not registered itself: its registered bases count.
    local call = ly.CallFunc:create(function() end)
    t.ok(rawequal(tolua.cast(call, "ly.ActionInstant"), call), "a callback as an instant action")
    t.ok(rawequal(tolua.cast(call, "LYCallFunc"), call), "and as its own class")
    local dead = ly.Node:create()
    t.frames(2)
    t.eq(tolua.cast(dead, "ly.Node"), nil, "an object that is gone")
end)

t.case("tolua.cast takes a light user value only as the live engine object Lua knows there", function()
    local sprite = ly.Sprite:create()
    t.ok(rawequal(tolua.cast(t.light(sprite), "ly.Sprite"), sprite), "a sprite's address as a sprite")
    t.ok(rawequal(tolua.cast(t.light(sprite), "Node"), sprite), "and as a node")
    t.eq(tolua.cast(t.light(sprite), "ly.Label"), nil, "not as a label")
    local node = ly.Node:create()
    t.eq(tolua.cast(t.light(node), "ly.Sprite"), nil, "a node's address as a sprite")
    local light = t.light(ly.Node:create())
    t.frames(2)
    t.eq(tolua.cast(light, "ly.Node"), nil, "the address of an object that is gone")
end)
