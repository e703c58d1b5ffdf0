-- The physics toy of the demo scene: a few boxes and balls dropped onto a ground edge in a
-- small corner of their own, with a Lua contact listener that logs the first touches.
local toy = {}

local ORIGIN = { x = 850, y = 470 }   -- bottom left of the toy's corner
local WIDTH = 100

local function dotNode(radius, color)
    local node = ly.DrawNode:create()
    node:drawDot({ x = 0, y = 0 }, radius, color)
    return node
end

local function boxNode(half, color)
    local node = ly.DrawNode:create()
    node:drawPolygon({ { x = -half, y = -half }, { x = half, y = -half }, { x = half, y = half },
                       { x = -half, y = half } }, 4, color, 0, color)
    return node
end

-- place (optional): { x, y, scale } puts the corner's bottom left elsewhere, enlarged.
function toy.build(root, log, place)
    local origin = place and { x = place.x, y = place.y } or ORIGIN
    local k = place and place.scale or 1
    local width = WIDTH * k
    local world = root:getPhysicsWorld()
    if not world then
        log("physics toy: the scene has no physics world")
        return
    end
    world:setGravity({ x = 0, y = -600 })
    local ground = ly.DrawNode:create()
    -- The ground is a solid slab, not a line: in a window the frame step is real time, and on a
    -- busy machine a step of a few tenths of a second carries a falling body further than a
    -- line is thick, so it would pass through.
    -- The single scene's corner is crowded: a thin slab there. Elsewhere the slab reaches below
    -- the screen, deeper than the bodies, whose speed is capped, go in a long step.
    local depth = place and 400 or 10
    local w, h = width / 2, depth / 2
    ground:drawPolygon({ { x = -w, y = -h }, { x = w, y = -h }, { x = w, y = h }, { x = -w, y = h } }, 4,
        { r = 0.25, g = 0.3, b = 0.4, a = 1 }, 1, { r = 0.8, g = 0.8, b = 0.8, a = 1 })
    ground:setPosition(origin.x + w, origin.y - h)
    local edge = ly.PhysicsBody:createBox({ width = width, height = depth })
    edge:setDynamic(false)
    edge:setContactTestBitmask(-1)
    ground:setPhysicsBody(edge)
    root:addChild(ground)

    local colors = { { r = 0.9, g = 0.3, b = 0.2, a = 1 }, { r = 0.3, g = 0.8, b = 0.3, a = 1 },
                     { r = 0.3, g = 0.5, b = 0.95, a = 1 } }
    for i = 1, 5 do
        local isBall = i % 2 == 0
        local size = 6 * k
        local node = isBall and dotNode(size, colors[i % 3 + 1]) or boxNode(size, colors[i % 3 + 1])
        local body = isBall and ly.PhysicsBody:createCircle(size)
            or ly.PhysicsBody:createBox({ width = 2 * size, height = 2 * size })
        body:setContactTestBitmask(-1)
        body:setTag(100 + i)
        body:setVelocityLimit(300)
        node:setPosition(origin.x + (10 + i * 15) * k, origin.y + (20 + i * 18) * k)
        node:setPhysicsBody(body)
        root:addChild(node)
    end

    local heard = 0
    local listener = ly.EventListenerPhysicsContact:create()
    listener:registerScriptHandler(function(contact)
        heard = heard + 1
        if heard <= 5 then
            local a = contact:getShapeA():getBody():getTag()
            local b = contact:getShapeB():getBody():getTag()
            log("physics toy: contact began between bodies " .. a .. " and " .. b)
        end
        return true
    end, 53)
    root:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, root)
    log("physics toy: 3 boxes and 2 balls dropped on the ground")
end

return toy
