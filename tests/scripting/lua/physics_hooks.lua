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

t.case("a physics scene removed from inside its own contact handler or query ends after it", function()
    -- The scene is a child of a plain running scene, which holds it alone.
    local ways = {
        {"contact handler", function(inner, leave)
            local listener = ly.EventListenerPhysicsContact:create()
            listener:registerScriptHandler(function() leave(); return true end, 53)
            inner:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, inner)
            t.frames(40)
        end},
        {"queryPoint", function(inner, leave)
            t.frames(1)
            inner:getPhysicsWorld():queryPoint(function() leave(); return true end, {x = 300, y = 130})
        end},
        {"rayCast", function(inner, leave)
            t.frames(1)
            inner:getPhysicsWorld():rayCast(function() leave(); return true end, {x = 0, y = 130}, {x = 600, y = 130})
        end},
    }
    for _, way in ipairs(ways) do
        local root = t.runScene()
        local inner = ly.Scene:createWithPhysics()
        inner:getPhysicsWorld():setGravity({x = 0, y = -400})
        root:addChild(inner)
        local ground = ly.Node:create()
        ground:setPhysicsBody(ly.PhysicsBody:createEdgeSegment({x = 0, y = 100}, {x = 960, y = 100}))
        ground:getPhysicsBody():setContactTestBitmask(-1)
        inner:addChild(ground)
        local box = ly.Node:create()
        box:setPosition(300, 130)
        box:setPhysicsBody(ly.PhysicsBody:createBox({width = 20, height = 20}))
        box:getPhysicsBody():setContactTestBitmask(-1)
        inner:addChild(box)
        local world = inner:getPhysicsWorld()
        local removed = 0
        t.collect()
        way[2](inner, function()
            removed = removed + 1
            if removed == 1 then inner:removeFromParent() end
        end)
        t.ok(removed >= 1, way[1] .. ": the scene was removed")
        t.eq(root:getChildrenCount(), 0, way[1] .. ": the physics scene left")
        t.none(way[1] .. ": the scene is gone", inner:getChildrenCount())
        t.none(way[1] .. ": its world is gone", world:getGravity())
        t.frames(2)
    end
end)
