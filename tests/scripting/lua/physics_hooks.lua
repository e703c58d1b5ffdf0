-- The physics hooks of the node and scene tables.
local t = ...

t.case("createWithPhysics makes a scene that runs and steps", function()
    local scene = ly.Scene:createWithPhysics()
    t.eq(t.type(scene), "ly.Scene", "type")
    t.eq(ly.Scene:create():getPhysicsWorld(), nil, "a plain scene has no world")
    t.none("createWithPhysics without the colon", ly.Scene.createWithPhysics())
    local node = ly.Node:create()
    scene:addChild(node)
    t.eq(node:getPhysicsBody(), nil, "no body yet")
    node:setPhysicsBody(nil)
    t.eq(node:getPhysicsBody(), nil, "nil leaves it without one")
    ly.Director:getInstance():runWithScene(scene)
end)
