-- Which world holds a body: the world of the first physics scene above its node, whichever
-- came first (the body, the node's parent, a scene nested in another), through a plain scene
-- in between, and again after every removal and move of a subtree.
local t = ...

local function bodyNode(x, y)
    local node = ly.Node:create()
    node:setPosition(x, y)
    node:setPhysicsBody(ly.PhysicsBody:createCircle(10))
    return node
end

-- A physics scene kept by the script until done, to nest in the running one.
local function keptPhysicsScene()
    local scene = ly.Scene:createWithPhysics()
    scene:retain()
    return scene
end

t.case("a body is in the world of the first physics scene above its node, whatever the order", function()
    -- Each road builds a tree in the running physics scene A and answers the body checked, the
    -- scene whose world must hold it (nil: none) and what to release afterwards.
    local roads = {
        {"a body under a nested physics scene", function(a)
            local n = keptPhysicsScene()
            a:addChild(n)
            local node = bodyNode(100, 100)
            n:addChild(node)
            return node:getPhysicsBody(), n, {n}
        end},
        {"the nested scene taken out and put back", function(a)
            local n = keptPhysicsScene()
            a:addChild(n)
            local node = bodyNode(100, 100)
            n:addChild(node)
            n:removeFromParent()
            a:addChild(n)
            return node:getPhysicsBody(), n, {n}
        end},
        {"a physics scene with a body, nested afterwards", function(a)
            local n = keptPhysicsScene()
            local node = bodyNode(100, 100)
            n:addChild(node)
            a:addChild(n)
            return node:getPhysicsBody(), n, {n}
        end},
        {"a body under a node, put into a nested scene afterwards", function(a)
            local n = keptPhysicsScene()
            a:addChild(n)
            local holder = ly.Node:create()
            local node = bodyNode(100, 100)
            holder:addChild(node)
            n:addChild(holder)
            return node:getPhysicsBody(), n, {n}
        end},
        {"a body set before its node enters a plain scene inside the physics scene", function(a)
            local p = ly.Scene:create()
            a:addChild(p)
            local node = bodyNode(100, 100)
            p:addChild(node)
            return node:getPhysicsBody(), a, {}
        end},
        {"a body set after its node entered a plain scene inside the physics scene", function(a)
            local p = ly.Scene:create()
            a:addChild(p)
            local node = ly.Node:create()
            p:addChild(node)
            node:setPhysicsBody(ly.PhysicsBody:createCircle(10))
            return node:getPhysicsBody(), a, {}
        end},
        {"a plain scene with a body nested in a physics scene nested in the running one", function(a)
            local n = keptPhysicsScene()
            local p = ly.Scene:create()
            p:addChild(bodyNode(100, 100))
            n:addChild(p)
            a:addChild(n)
            return p:getChildren()[1]:getPhysicsBody(), n, {n}
        end},
        {"a body below the node taken out of the physics scene", function(a)
            local holder = ly.Node:create()
            holder:retain()
            local node = bodyNode(100, 100)
            holder:addChild(node)
            a:addChild(holder)
            holder:removeFromParent()
            return node:getPhysicsBody(), nil, {holder}
        end},
        {"a body below the node moved from a nested scene to the running one", function(a)
            local n = keptPhysicsScene()
            a:addChild(n)
            local holder = ly.Node:create()
            holder:retain()
            local node = bodyNode(100, 100)
            holder:addChild(node)
            n:addChild(holder)
            holder:removeFromParent()
            a:addChild(holder)
            return node:getPhysicsBody(), a, {n, holder}
        end},
        {"a nested physics scene taken out keeps the bodies under it", function(a)
            local n = keptPhysicsScene()
            a:addChild(n)
            local node = bodyNode(100, 100)
            n:addChild(node)
            n:removeFromParent()
            return node:getPhysicsBody(), n, {n}
        end},
    }
    -- Every road is walked, and those that went wrong are named together.
    local wrong = {}
    for _, road in ipairs(roads) do
        local a = t.physicsScene()
        local body, holder, kept = road[2](a)
        local expected = holder and holder:getPhysicsWorld() or nil
        local now = body:getWorld()
        t.frames(1)
        if now ~= expected or body:getWorld() ~= expected then wrong[#wrong + 1] = road[1] end
        for _, object in ipairs(kept) do object:release() end
    end
    t.eq(table.concat(wrong, "; "), "", "roads whose body is in another world")
end)

t.case("a body under a plain scene inside the physics scene is placed in that scene's space", function()
    local a = t.physicsScene()
    local p = ly.Scene:create()
    p:setPosition(100, 50)
    a:addChild(p)
    local before = bodyNode(200, 300)
    p:addChild(before)
    local after = ly.Node:create()
    after:setPosition(300, 300)
    p:addChild(after)
    after:setPhysicsBody(ly.PhysicsBody:createCircle(10))
    -- A node moved afterwards moves its body by the same rule.
    before:setPosition(250, 300)
    t.frames(1)
    local at = before:getPhysicsBody():getPosition()
    t.near(at.x, 350, "the body set before: x in the physics scene")
    t.near(at.y, 350, "the body set before: y in the physics scene")
    at = after:getPhysicsBody():getPosition()
    t.near(at.x, 400, "the body set after: x in the physics scene")
    t.near(at.y, 350, "the body set after: y in the physics scene")
end)

t.case("a ball in a physics scene nested afterwards lands on that scene's ground", function()
    local a = t.physicsScene()
    local n = keptPhysicsScene()
    n:getPhysicsWorld():setGravity({x = 0, y = -1000})
    n:setPosition(0, 200)
    local ball = bodyNode(300, 150)
    ball:getPhysicsBody():setContactTestBitmask(-1)
    n:addChild(ball)
    a:addChild(n)
    -- The ground comes after the nesting.
    local ground = ly.Node:create()
    ground:setPhysicsBody(ly.PhysicsBody:createEdgeSegment({x = 0, y = 100}, {x = 960, y = 100}))
    ground:getPhysicsBody():setContactTestBitmask(-1)
    n:addChild(ground)
    local heard = 0
    local listener = ly.EventListenerPhysicsContact:create()
    listener:registerScriptHandler(function()
        heard = heard + 1
        return true
    end, 53)
    n:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, n)
    t.frames(40)
    local y = ball:getPositionY()
    t.ok(y >= 100 and y < 115, "the ball rests on the ground of its scene (y = " .. y .. ")")
    t.ok(heard >= 1, "the scene's begin handler heard the landing")
    n:release()
end)

t.case("a separate handler heard while a subtree's bodies leave may change the subtree", function()
    -- Two touching crates under one node; the first one's leaving ends their contact, and the
    -- handler takes the second out of the subtree and lets it go before its turn comes.
    local a = t.physicsScene()
    local holder = ly.Node:create()
    holder:retain()
    local crates = {}
    for i = 1, 2 do
        local node = ly.Node:create()
        node:setPosition(300 + i * 5, 300)
        node:setPhysicsBody(ly.PhysicsBody:createBox({width = 20, height = 20}))
        node:getPhysicsBody():setContactTestBitmask(-1)
        holder:addChild(node)
        crates[i] = node
    end
    a:addChild(holder)
    local second = crates[2]:getPhysicsBody()
    second:retain()
    local began, separated = 0, 0
    local listener = ly.EventListenerPhysicsContact:create()
    listener:registerScriptHandler(function()
        began = began + 1
        return true
    end, 53)
    listener:registerScriptHandler(function()
        separated = separated + 1
        if crates[2] then
            crates[2]:removeFromParent()
            crates[2] = nil
            collectgarbage()
        end
    end, 56)
    a:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, a)
    t.frames(2)
    t.ok(began > 0, "the crates touch")
    holder:removeFromParent()
    t.ok(separated > 0, "their contact ended with the leaving")
    t.eq(crates[2], nil, "the handler took the second crate out meanwhile")
    t.frames(2)
    t.eq(crates[1]:getPhysicsBody():getWorld(), nil, "the first crate's body left")
    t.eq(second:getWorld(), nil, "the second crate's body left")
    second:release()
    holder:release()
end)

t.case("a query made before the next step meets a body where its node moved it, on stage and off", function()
    local stages = {
        {"on stage", function() return t.physicsScene(), nil end},
        {"kept off stage", function()
            local scene = keptPhysicsScene()
            return scene, scene
        end},
    }
    -- How the body leaves (300, 300) for (500, 200).
    local moves = {
        {"node:setPosition", function(node) node:setPosition(500, 200) end},
        {"its parent moved", function(node) node:getParent():setPosition(200, -100) end},
        {"body:setPositionOffset", function(_, body) body:setPositionOffset({x = 200, y = -100}) end},
    }
    for _, stage in ipairs(stages) do
        for _, move in ipairs(moves) do
            local what = stage[1] .. ", " .. move[1]
            local scene, kept = stage[2]()
            local world = scene:getPhysicsWorld()
            world:setGravity({x = 0, y = 0})
            local parent = ly.Node:create()
            scene:addChild(parent)
            local node = bodyNode(300, 300)
            parent:addChild(node)
            local body = node:getPhysicsBody()
            t.frames(2)
            move[2](node, body)
            local function metAt(x, y)
                local met = 0
                world:queryPoint(function(_, shape) if shape:getBody() == body then met = met + 1 end return true end,
                    {x = x, y = y})
                world:queryRect(function(_, shape) if shape:getBody() == body then met = met + 1 end return true end,
                    {x = x - 2, y = y - 2, width = 4, height = 4})
                for _, shape in ipairs(world:getShapes({x = x, y = y})) do
                    if shape:getBody() == body then met = met + 1 end
                end
                return met
            end
            t.eq(metAt(500, 200), 3, what .. ": met where it is")
            t.eq(metAt(300, 300), 0, what .. ": not where it was")
            if kept then kept:release() end
        end
    end
end)

t.case("a physics scene removed with cleanup and put back steps no more; one removed without it steps again", function()
    for _, cleanup in ipairs({true, false}) do
        local root = t.runScene()
        local scene = keptPhysicsScene()
        scene:getPhysicsWorld():setGravity({x = 0, y = -400})
        root:addChild(scene)
        local node = bodyNode(300, 300)
        scene:addChild(node)
        t.frames(2)
        scene:removeFromParent(cleanup)
        root:addChild(scene)
        local y = node:getPhysicsBody():getPosition().y
        t.frames(5)
        local fell = node:getPhysicsBody():getPosition().y < y - 1
        t.eq(fell, not cleanup, "cleanup " .. tostring(cleanup) .. ": steps again")
        scene:removeFromParent()
        scene:release()
    end
end)
