-- Work a world keeps waiting (a removal asked for inside a step, an addition waiting for a lock)
-- and the changes a script makes to the same body meanwhile: each reaches the library in the
-- order asked, and what waits is carried out only for what still holds when its turn comes.
local t = ...

local BEGIN, SEPARATE = 53, 56

local function listen(scene, code, handler)
    local listener = ly.EventListenerPhysicsContact:create()
    listener:registerScriptHandler(handler, code)
    scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
    return listener
end

-- A node with the body at (x, y), under the parent.
local function place(parent, body, x, y)
    local node = ly.Node:create()
    node:setPosition(x, y)
    node:setPhysicsBody(body)
    body:setContactTestBitmask(-1)
    parent:addChild(node)
    return node
end

t.case("a trap door opened in a contact handler and changed from the frame is changed after its removal", function()
    -- How the begin handler opens the door, and whether the door is still in the world after.
    local opens = {
        {"removeFromWorld", function(door) door:removeFromWorld() end},
        {"removeFromParent(false)", function(door, doorNode) doorNode:removeFromParent(false) end},
        {"setEnable(false)", function(door) door:setEnable(false) end},
    }
    -- What the frame does to the door afterwards.
    local changes = {
        {"setDynamic(true)", function(door) door:setDynamic(true) end},
        {"setDynamic(true), setGravityEnable(false)", function(door)
            door:setDynamic(true)
            door:setGravityEnable(false)
        end},
        {"setDynamic(true), setMass(3), setMoment(50)", function(door)
            door:setDynamic(true)
            door:setMass(3)
            door:setMoment(50)
        end},
        {"setDynamic(true), setMass(infinity), setDynamic(false)", function(door)
            door:setDynamic(true)
            door:setMass(math.huge)
            door:setDynamic(false)
        end},
        {"setDynamic(true), setEnable(true)", function(door)
            door:setDynamic(true)
            door:setEnable(true)
        end},
    }
    for _, open in ipairs(opens) do
        for _, change in ipairs(changes) do
            local what = open[1] .. ", then " .. change[1]
            local scene, world = t.physicsScene({x = 0, y = -400})
            local door = ly.PhysicsBody:createEdgeSegment({x = -40, y = 0}, {x = 40, y = 0})
            local doorNode = place(scene, door, 480, 300)
            doorNode:retain()
            local ball = ly.PhysicsBody:createCircle(8)
            place(scene, ball, 480, 310)
            local opened = 0
            local listener = listen(scene, BEGIN, function(contact)
                local a, b = contact:getShapeA():getBody(), contact:getShapeB():getBody()
                if opened == 0 and (a == door or b == door) then
                    opened = 1
                    open[2](door, doorNode)
                end
                return true
            end)
            t.ok(t.waitFor(function() return opened == 1 end, 2), what .. ": the ball met the door")
            change[2](door)
            t.frames(3)
            t.ok(door:isDynamic() or change[1]:find("setDynamic%(false%)"), what .. ": the door's kind is kept")
            t.ok(ball:getPosition().y < 310, what .. ": the ball falls on")
            scene:getEventDispatcher():removeEventListener(listener)
            doorNode:release()
        end
    end
    t.eq(#t.messages(), 0, "nothing refused")
end)

t.case("a body that ignores gravity keeps one world's cancelling force whatever changes while its removal waits", function()
    -- What the frame changes while the removal asked for in the step waits, and whether the
    -- body then falls once it is back in the world (it hovers when it still ignores gravity).
    local changes = {
        {"setMass(5)", function(body) body:setMass(5) end, false},
        {"setGravityEnable(true)", function(body) body:setGravityEnable(true) end, true},
        {"the world's gravity doubled", function(_, world) world:setGravity({x = 0, y = -800}) end, false},
        {"setDynamic(false), setDynamic(true)", function(body)
            body:setDynamic(false)
            body:setDynamic(true)
        end, false},
    }
    for _, change in ipairs(changes) do
        local scene, world = t.physicsScene({x = 0, y = -400}, -1)
        local hover = ly.PhysicsBody:createBox({width = 20, height = 20})
        hover:setGravityEnable(false)
        local hoverNode = place(scene, hover, 700, 400)
        hoverNode:retain()
        local ball = ly.PhysicsBody:createCircle(8)
        place(scene, ball, 300, 110)
        local removed = false
        local listener = listen(scene, BEGIN, function()
            if not removed then
                removed = true
                hover:removeFromWorld()
            end
            return true
        end)
        t.ok(t.waitFor(function() return removed end, 2), change[1] .. ": the ball met the ground")
        change[2](hover, world)
        hoverNode:removeFromParent()
        scene:addChild(hoverNode)
        t.eq(hover:getWorld(), world, change[1] .. ": back in the world")
        local y = hover:getPosition().y
        t.frames(20)
        if change[3] then
            t.ok(hover:getPosition().y < y - 10, change[1] .. ": it falls")
        else
            t.near(hover:getPosition().y, y, change[1] .. ": it hovers", 0.01)
        end
        scene:getEventDispatcher():removeEventListener(listener)
        hoverNode:release()
    end
    t.eq(#t.messages(), 0, "nothing refused")
end)

-- A physics scene kept off stage by the script until released, with a static box at (100, 100)
-- for its queries to meet.
local function keptPhysicsScene()
    local scene = ly.Scene:createWithPhysics()
    scene:retain()
    place(scene, ly.PhysicsBody:createBox({width = 20, height = 20}), 100, 100):getPhysicsBody():setDynamic(false)
    return scene
end

-- The bodies of the shapes a world's space holds at the point.
local function bodiesAt(world, x, y)
    local found = {}
    world:queryPoint(function(_, shape)
        found[#found + 1] = shape:getBody()
        return true
    end, {x = x, y = y})
    return found
end

local function holds(list, body)
    for _, each in ipairs(list) do
        if each == body then return true end
    end
    return false
end

t.case("waiting additions carried out together are checked against where each body is when its turn comes", function()
    -- X waits to enter the kept scene A until the running scene B's space lets it go; Y waits
    -- for A's own query to end. Taking X in carries out B's removal of X, whose separate
    -- handler does this to Y, before A's turn for Y comes.
    local roads = {
        {"Y's node removed", function(yNode) yNode:removeFromParent() end, function() return nil end},
        {"Y's node moved into a nested scene whose space is locked", function(yNode, g)
            yNode:retain()
            yNode:removeFromParent()
            g:addChild(yNode)
            yNode:release()
        end, function(g) return g:getPhysicsWorld() end},
    }
    for _, road in ipairs(roads) do
        local b = t.physicsScene({x = 0, y = -400}, -1)
        local a = keptPhysicsScene()
        local g = keptPhysicsScene()
        local x = ly.PhysicsBody:createBox({width = 20, height = 20})
        local xNode = place(b, x, 480, 115)
        local y = ly.PhysicsBody:createCircle(10)
        y:retain()
        local yNode = ly.Node:create()
        yNode:retain()
        yNode:setPosition(600, 600)
        yNode:setPhysicsBody(y)
        local moved, separated = false, false
        local listeners = {
            listen(b, BEGIN, function(contact)
                if not moved and (contact:getShapeA():getBody() == x or contact:getShapeB():getBody() == x) then
                    moved = true
                    xNode:retain()
                    xNode:removeFromParent()
                    a:addChild(xNode)
                    xNode:release()
                end
                return true
            end),
            listen(b, SEPARATE, function(contact)
                if not separated and (contact:getShapeA():getBody() == x or contact:getShapeB():getBody() == x) then
                    separated = true
                    road[2](yNode, g)
                end
            end),
        }
        t.ok(t.waitFor(function() return moved end, 2), road[1] .. ": X met B's ground")
        t.eq(x:getWorld(), a:getPhysicsWorld(), road[1] .. ": X is A's, its addition waiting")
        -- G's query holds G's space while A's query adds Y and, at its end, carries out both.
        g:getPhysicsWorld():queryPoint(function()
            a:getPhysicsWorld():queryPoint(function()
                a:addChild(yNode)
                return false
            end, {x = 100, y = 100})
            return false
        end, {x = 100, y = 100})
        t.ok(separated, road[1] .. ": B let X go, and its separate handler was heard")
        local expected = road[3](g)
        t.eq(y:getWorld(), expected, road[1] .. ": Y is where the handler put it")
        t.ok(not holds(bodiesAt(a:getPhysicsWorld(), 600, 600), y), road[1] .. ": A's space does not hold Y")
        if expected then
            t.ok(holds(bodiesAt(expected, 600, 600), y), road[1] .. ": the world Y is listed in holds it")
        end
        t.ok(holds(bodiesAt(a:getPhysicsWorld(), 480, x:getPosition().y), x), road[1] .. ": A holds X")
        for _, listener in ipairs(listeners) do b:getEventDispatcher():removeEventListener(listener) end
        yNode:release()
        y:release()
        t.collect()
        a:release()
        g:release()
        t.collect()
        t.frames(1)
    end
    t.eq(#t.messages(), 0, "nothing refused")
end)

-- Blocks of varied sizes, made and partly let go of, so that what is made after them lands at
-- other addresses than it would have; answers what to let go of later.
local function stirAllocations(seed)
    local kept = {}
    local state = seed
    for i = 1, 200 do
        state = (state * 1103515245 + 12345) % 2147483648
        local sides = 3 + state % 6
        local points = {}
        for k = 1, sides do
            local angle = 2 * math.pi * k / sides
            points[k] = {x = 10 * math.cos(angle), y = 10 * math.sin(angle)}
        end
        local body = ly.PhysicsBody:createPolygon(points)
        for _ = 1, state % 4 do body:addShape(ly.PhysicsShapeCircle:create(3 + state % 7)) end
        if state % 3 ~= 0 then
            body:retain()
            kept[#kept + 1] = body
        end
    end
    return kept
end

-- The crates' tags in the order their separate handler was heard, for a scene of a row of
-- crates on the ground parted as `part` does it.
local function separationOrder(part)
    local scene, world, ground = t.physicsScene({x = 0, y = -400}, -1)
    local crates = {}
    for i = 1, 16 do
        local body = ly.PhysicsBody:createBox({width = 20, height = 20})
        body:setTag(i)
        place(scene, body, 60 * i, 111)
        crates[i] = body
    end
    t.frames(10)
    local heard = {}
    local listener = listen(scene, SEPARATE, function(contact)
        local a, b = contact:getShapeA():getBody(), contact:getShapeB():getBody()
        local crate = a:getTag() ~= 0 and a or b
        heard[#heard + 1] = crate:getTag()
    end)
    part(ground, crates)
    t.frames(2)
    scene:getEventDispatcher():removeEventListener(listener)
    return table.concat(heard, " ")
end

t.case("separate handlers are heard in the same order in every run, wherever the shapes were made", function()
    local roads = {
        {"the ground taken out", function(ground) ground:removeFromParent() end},
        {"the crates thrown up in one step", function(_, crates)
            for _, crate in ipairs(crates) do crate:setVelocity({x = 0, y = 3000}) end
        end},
    }
    for _, road in ipairs(roads) do
        local first = separationOrder(road[2])
        t.ok(#first > 0, road[1] .. ": separations heard")
        for round = 1, 2 do
            local kept = stirAllocations(round * 7919)
            t.eq(separationOrder(road[2]), first, road[1] .. ": the order of run " .. (round + 1))
            for _, body in ipairs(kept) do body:release() end
        end
    end
end)

t.case("bodies on a protected node's protected children follow their holder", function()
    -- Whether the holder is in the scene before its protected child gets its body, or after.
    for _, holderFirst in ipairs({true, false}) do
        local what = holderFirst and "holder in the scene first" or "holder added after"
        local scene, world = t.physicsScene()
        local holder = ly.ProtectedNode:create()
        holder:retain()
        holder:setPosition(200, 300)
        if holderFirst then scene:addChild(holder) end
        local child = ly.Node:create()
        child:setPosition(10, 20)
        child:setPhysicsBody(ly.PhysicsBody:createCircle(10))
        local body = child:getPhysicsBody()
        holder:addProtectedChild(child)
        if not holderFirst then scene:addChild(holder) end
        t.eq(body:getWorld(), world, what .. ": the body is in the scene's world")
        t.near(body:getPosition().x, 210, what .. ": placed with its holder (x)")
        t.near(body:getPosition().y, 320, what .. ": placed with its holder (y)")
        t.ok(holds(bodiesAt(world, 210, 320), body), what .. ": the world's space holds it where it is shown")
        holder:setPosition(400, 300)
        t.near(body:getPosition().x, 410, what .. ": the holder's move carries it")
        holder:setRotation(90)
        t.near(body:getPosition().x, 420, what .. ": the holder's turn carries it (x)")
        t.near(body:getPosition().y, 290, what .. ": the holder's turn carries it (y)")
        holder:removeFromParent()
        t.eq(body:getWorld(), nil, what .. ": the holder's removal takes it out")
        t.eq(#bodiesAt(world, 420, 290), 0, what .. ": nothing is left where it was")
        scene:addChild(holder)
        t.eq(body:getWorld(), world, what .. ": back with its holder")
        holder:release()
    end
end)

t.case("a body that ignores gravity stays put when a contact handler changes its mass", function()
    -- The change waits for the step's end inside a step: the cancelling force waits with it.
    local changes = {
        {"setMass", function(body) body:setMass(body:getMass() * 3) end},
        {"addMass", function(body) body:addMass(body:getMass() * 2) end},
        {"the shape's setMass", function(body)
            local shape = body:getFirstShape()
            shape:setMass(shape:getMass() * 3)
        end},
    }
    for _, kind in ipairs({{"begin", BEGIN}, {"pre-solve", 54}, {"post-solve", 55}}) do
        for _, change in ipairs(changes) do
            local what = kind[1] .. ", " .. change[1]
            local scene = t.physicsScene({x = 0, y = -400}, -1)
            local hover = ly.PhysicsBody:createBox({width = 20, height = 20})
            hover:setGravityEnable(false)
            place(scene, hover, 700, 400)
            place(scene, ly.PhysicsBody:createCircle(8), 300, 110)
            local mass = hover:getMass()
            local changed = false
            local listener = listen(scene, kind[2], function()
                if not changed then
                    changed = true
                    change[2](hover)
                end
                return true
            end)
            t.ok(t.waitFor(function() return changed end, 2), what .. ": the ball met the ground")
            t.near(hover:getMass(), mass * 3, what .. ": the mass changed", 0.001)
            local y = hover:getPosition().y
            t.frames(20)
            t.near(hover:getPosition().y, y, what .. ": it hovers", 0.01)
            t.near(hover:getVelocity().y, 0, what .. ": it stays still", 0.01)
            scene:getEventDispatcher():removeEventListener(listener)
        end
    end
    t.eq(#t.messages(), 0, "nothing refused")
end)
