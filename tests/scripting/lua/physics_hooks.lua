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

t.case("a world kept by a script answers nothing once its scene is gone", function()
    local scene = ly.Scene:createWithPhysics()
    local world = scene:getPhysicsWorld()
    t.eq(world:getGravity().y, -98, "the world answers while its scene lives")
    scene = nil
    t.collect()
    t.none("getGravity of a gone world", world:getGravity())
    t.none("getAllBodies of a gone world", world:getAllBodies())
    t.none("setSpeed of a gone world", world:setSpeed(2))
    -- A world made later, wherever it lives, has a value of its own.
    local other = ly.Scene:createWithPhysics()
    local again = other:getPhysicsWorld()
    t.eq(again:getGravity().y, -98, "a new world answers")
    t.ok(not rawequal(again, world), "a value of its own")
    t.none("the old value stays empty", world:getGravity())
end)
