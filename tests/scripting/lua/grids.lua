-- Node grids, grids and the grid, tiled effect and progress actions from scripts.
local t = ...

local RED = { r = 255, g = 0, b = 0, a = 255 }

-- A node grid in a fresh scene holding a red square from (100, 100) to (300, 300).
local function redGrid()
    local scene = t.runScene()
    local grid = ly.NodeGrid:create()
    local square = ly.LayerColor:create(RED, 200, 200)
    square:setPosition({ x = 100, y = 100 })
    grid:addChild(square)
    scene:addChild(grid)
    t.frames(1)
    return grid, scene
end

local function rgb(x, y)
    local r, g, b = t.pixel(x, y)
    return r .. "," .. g .. "," .. b
end

-- Which of the 8 × 6 tiles of the 960 × 640 window are showing the red square's colour, as
-- a string of "r" and ".", over the tiles inside the square.
local function redTiles()
    local parts = {}
    for i = 1, 2 do
        for j = 1, 2 do
            parts[#parts + 1] = rgb(i * 120 + 60, math.floor(j * 640 / 6 + 53)) == "255,0,0" and "r" or "."
        end
    end
    return table.concat(parts)
end

t.case("a Sequence of Waves3D, StopGrid and a tiled effect on a NodeGrid", function()
    local grid = redGrid()
    t.eq(t.type(grid), "ly.NodeGrid", "type")
    t.eq(grid:getGrid(), nil, "no grid at first")
    t.eq(rgb(150, 150), "255,0,0", "drawn directly")
    local waves = ly.Waves3D:create(0.2, { width = 15, height = 10 }, 2, 40)
    t.eq(t.type(waves), "ly.Waves3D", "waves type")
    t.near(waves:getAmplitude(), 40, "amplitude")
    waves:setAmplitudeRate(0.5)
    t.near(waves:getAmplitudeRate(), 0.5, "amplitude rate")
    local tiles = ly.FadeOutTRTiles:create(0.5, { width = 8, height = 6 })
    grid:runAction(ly.Sequence:create(waves, ly.StopGrid:create(), ly.DelayTime:create(0.1), tiles))
    t.frames(6)
    local g = grid:getGrid()
    t.eq(t.type(g), "ly.Grid3D", "the waves installed a Grid3D")
    t.ok(g:isActive(), "active")
    t.eq(g:getGridSize().width, 15, "grid width")
    t.eq(g:getGridSize().height, 10, "grid height")
    t.near(g:getStep().x, 1024 / 15, "step across the power-of-two capture", 1e-3)
    t.frames(12)
    t.ok(rawequal(grid:getGrid(), g), "StopGrid leaves the grid installed")
    t.ok(not g:isActive(), "but switched off")
    t.eq(rgb(150, 150), "255,0,0", "drawn directly again")
    t.frames(20)
    t.eq(t.type(grid:getGrid()), "ly.TiledGrid3D", "the tiled effect installed a TiledGrid3D")
    t.ok(grid:getGrid():isActive(), "active")
    t.frames(40)
    t.eq(grid:getNumberOfRunningActions(), 0, "the sequence ended")
    t.eq(rgb(150, 150), "0,0,0", "the faded-out tile at the origin stays off")
end)

t.case("getGrid of the actions makes new grids of their kind; GridBase functions", function()
    local waves = ly.Waves3D:create(1, { width = 4, height = 4 }, 1, 5)
    local a, b = waves:getGrid(), waves:getGrid()
    t.eq(t.type(a), "ly.Grid3D", "a Grid3D")
    t.ok(not rawequal(a, b), "a new grid each call")
    t.eq(t.type(ly.SplitRows:create(1, 3):getGrid()), "ly.TiledGrid3D", "a TiledGrid3D")
    t.eq(ly.SplitRows:create(1, 3):getGrid():getGridSize().height, 3, "one row per split")

    local grid = ly.Grid3D:create({ width = 2, height = 2 })
    t.eq(t.type(grid), "ly.Grid3D", "created Grid3D")
    t.ok(not grid:isActive(), "inactive")
    t.eq(grid:getReuseGrid(), 0, "reuse count")
    grid:setReuseGrid(3)
    t.eq(grid:getReuseGrid(), 3, "reuse count stored")
    grid:reuse()
    t.eq(grid:getReuseGrid(), 2, "reuse takes one")
    t.ok(not grid:isTextureFlipped(), "not flipped")
    grid:setTextureFlipped(true)
    t.ok(grid:isTextureFlipped(), "flipped")
    grid:setStep({ x = 3, y = 4 })
    t.eq(grid:getStep().y, 4, "step stored")
    t.eq(t.type(ly.TiledGrid3D:create({ width = 2, height = 1 })), "ly.TiledGrid3D", "created TiledGrid3D")
    t.eq(ly.Grid3D:create({ width = 400, height = 400 }), nil, "beyond 16-bit indices")
    t.eq(t.type(ly.Grid3D:new()), "ly.Grid3D", "new")
    t.eq(t.type(ly.GridBase:create({ width = 2, height = 2 })), "ly.GridBase", "the base grid")
    t.none("create without a size", ly.Grid3D:create())
    t.none("texture form without a texture", ly.Grid3D:create({ width = 2, height = 2 }, nil, false))

    local node = ly.NodeGrid:create()
    node:setGrid(grid)
    t.ok(rawequal(node:getGrid(), grid), "setGrid and getGrid")
    node:setGrid(nil)
    t.eq(node:getGrid(), nil, "cleared")
    node:setTarget(ly.Node:create())
    t.none("create takes no argument", ly.NodeGrid:create(1))
end)

t.case("TurnOffTiles in both forms; seeds repeat", function()
    -- Actions are made after the scene's frames, which end autoreleased objects.
    local function offAt(...)
        local grid = redGrid()
        local action = ly.TurnOffTiles:create(...)
        t.eq(t.type(action), "ly.TurnOffTiles", "type")
        action:startWithTarget(grid)
        action:update(0.5)
        t.frames(1)
        local tiles = redTiles()
        action:stop()
        return tiles
    end
    local size = { width = 8, height = 6 }
    local a, b = offAt(1, size), offAt(1, size, 0)
    t.eq(a, b, "the two-argument form is seed 0")
    t.eq(offAt(1, size, 7), offAt(1, size, 7), "seed 7 repeats")
    t.ok(a:find("r") and a:find("%."), "some tiles off and some on: " .. a)
    t.none("one argument", ly.TurnOffTiles:create(1))
    t.none("four arguments", ly.TurnOffTiles:create(1, { width = 8, height = 6 }, 7, 8))
    local grid = redGrid()
    local action = ly.TurnOffTiles:create(1, { width = 2, height = 2 })
    action:retain()
    action:startWithTarget(grid)
    action:turnOffTile({ x = 0, y = 0 })
    t.frames(1)
    t.eq(rgb(150, 150), "0,0,0", "tile (0, 0) off")
    action:turnOnTile({ x = 0, y = 0 })
    t.frames(1)
    t.eq(rgb(150, 150), "255,0,0", "and on again")
    action:release()
end)

t.case("missing or extra arguments give nothing; a negative uint is 0", function()
    t.none("ReuseGrid without a count", ly.ReuseGrid:create())
    t.eq(t.type(ly.ReuseGrid:create(2)), "ly.ReuseGrid", "ReuseGrid")
    t.none("StopGrid with an argument", ly.StopGrid:create(1))
    t.none("Waves3D short", ly.Waves3D:create(2, { width = 15, height = 10 }, 1))
    t.none("FlipX3D with a size", ly.FlipX3D:create(1, { width = 1, height = 1 }))
    t.none("SplitCols with a string", ly.SplitCols:create(1, "many"))
    t.eq(t.type(ly.FlipY3D:create(1)), "ly.FlipY3D", "FlipY3D")

    -- waves −1 arrives as 0: the deformation no longer changes with time.
    local function sample(waves, time)
        local grid = redGrid()
        local action = ly.Waves3D:create(2, { width = 15, height = 10 }, waves, 40)
        t.eq(t.type(action), "ly.Waves3D", "created")
        action:startWithTarget(grid)
        action:update(time)
        t.frames(1)
        local parts = {}
        for x = 60, 340, 10 do
            parts[#parts + 1] = rgb(x, 100) .. "/" .. rgb(x, 300)
        end
        return table.concat(parts, " ")
    end
    -- The z of Waves3D shows under the perspective projection only.
    local director = ly.Director:getInstance()
    director:setProjection(1)
    t.eq(sample(-1, 0.1), sample(0, 0.35), "no waves over time")
    local s1, s2 = sample(1, 0.1), sample(1, 0.35)
    t.ok(s1 ~= s2, "while one wave moves the picture: " .. s1 .. " | " .. s2)
    director:setProjection(0)
end)

t.case("the class chains reach their bases' functions", function()
    local down = ly.FadeOutDownTiles:create(1, { width = 4, height = 4 })
    t.eq(t.type(down), "ly.FadeOutDownTiles", "type")
    t.near(down:testFunc({ width = 0, height = 2 }, 0.5), 1, "row 0 stays on")
    t.ok(type(down.transformTile) == "function", "transformTile of FadeOutUpTiles")
    t.ok(type(down.turnOnTile) == "function" and type(down.turnOffTile) == "function", "of FadeOutTRTiles")
    t.near(ly.FadeOutTRTiles:create(1, { width = 4, height = 4 }):testFunc({ width = 3, height = 3 }, 1),
        (6 / 8) ^ 6, "testFunc", 1e-6)
    local grid = redGrid()
    local shuffle = ly.ShuffleTiles:create(1, { width = 4, height = 4 }, 7)
    t.eq(shuffle:getDelta({ width = 1, height = 1 }).width, 0, "no order before a start")
    shuffle:startWithTarget(grid)
    local d = shuffle:getDelta({ width = 0, height = 0 })
    t.ok(d.width >= 0 and d.width <= 3 and d.height >= 0 and d.height <= 3, "a delta inside the grid")

    local lens = ly.Lens3D:create(1, { width = 4, height = 4 }, { x = 10, y = 20 }, 50)
    t.eq(lens:getPosition().y, 20, "lens position")
    t.near(lens:getLensEffect(), 0.7, "lens effect", 1e-6)
    lens:setLensEffect(0.2)
    lens:setConcave(true)
    t.near(lens:getLensEffect(), 0.2, "lens effect set", 1e-6)
    local ripple = ly.Ripple3D:create(1, { width = 4, height = 4 }, { x = 5, y = 6 }, 30, 2, 8)
    ripple:setPosition({ x = 7, y = 8 })
    t.eq(ripple:getPosition().x, 7, "ripple position")
    local twirl = ly.Twirl:create(1, { width = 4, height = 4 }, { x = 1, y = 2 }, 1, 3)
    t.eq(twirl:getPosition().y, 2, "twirl position")
    t.near(twirl:getAmplitude(), 3, "twirl amplitude")
    for _, make in ipairs({
        function() return ly.Shaky3D:create(1, { width = 4, height = 4 }, 4, true) end,
        function() return ly.Liquid:create(1, { width = 4, height = 4 }, 2, 3) end,
        function() return ly.Waves:create(1, { width = 4, height = 4 }, 2, 3, true, false) end,
        function() return ly.PageTurn3D:create(1, { width = 4, height = 4 }) end,
        function() return ly.ShakyTiles3D:create(1, { width = 4, height = 4 }, 2, false) end,
        function() return ly.ShatteredTiles3D:create(1, { width = 4, height = 4 }, 2, true) end,
        function() return ly.FadeOutBLTiles:create(1, { width = 4, height = 4 }) end,
        function() return ly.FadeOutUpTiles:create(1, { width = 4, height = 4 }) end,
        function() return ly.WavesTiles3D:create(1, { width = 4, height = 4 }, 2, 3) end,
        function() return ly.JumpTiles3D:create(1, { width = 4, height = 4 }, 2, 3) end,
        function() return ly.SplitCols:create(1, 3) end,
    }) do
        local g = redGrid()
        local action = make()
        t.ok(action ~= nil and action:getDuration() == 1, "created " .. t.type(action))
        g:runAction(action)
        t.frames(3)
        t.ok(g:getGrid():isActive(), "running " .. t.type(action))
    end
end)

t.case("reverse of a grid action is a time-reversing interval action", function()
    local grid = redGrid()
    local flip = ly.FlipX3D:create(0.2)
    local back = flip:reverse()
    t.eq(t.type(back), "ly.ActionInterval", "pushed as an interval action")
    t.near(back:getDuration(), 0.2, "same duration", 1e-6)
    t.none("no grid functions on it", ly.GridAction.getGrid(back))
    grid:runAction(back)
    t.frames(3)
    t.eq(t.type(grid:getGrid()), "ly.Grid3D", "it installs the flip's grid")
    t.none("reverse takes no argument", flip:reverse(1))
end)

t.case("ProgressTo and ProgressFromTo drive a progress timer", function()
    local scene = t.runScene()
    local timer = ly.ProgressTimer:create(ly.Sprite:create())
    scene:addChild(timer)
    timer:setPercentage(20)
    timer:runAction(ly.ProgressTo:create(0.1, 60))
    t.frames(10)
    t.near(timer:getPercentage(), 60, "ProgressTo ends at its percentage")
    local fromTo = ly.ProgressFromTo:create(0.1, 90, 10)
    t.eq(t.type(fromTo), "ly.ProgressFromTo", "type")
    timer:runAction(fromTo)
    t.frames(1)
    t.near(timer:getPercentage(), 90, "starts from 90")
    t.frames(10)
    t.near(timer:getPercentage(), 10, "ends at 10")
    t.none("ProgressTo with one argument", ly.ProgressTo:create(0.1))
    -- On a node that is no progress timer the action keeps its time and changes nothing.
    local plain = ly.Node:create()
    scene:addChild(plain)
    plain:runAction(ly.ProgressTo:create(0.05, 50))
    t.frames(5)
    t.eq(plain:getNumberOfRunningActions(), 0, "finished")
end)

t.case("grid actions and ActionTween on nodes that cannot take them raise the engine's messages", function()
    local scene = t.runScene()
    local plain = ly.Node:create()
    scene:addChild(plain)
    -- Engine assertions become Lua errors while the engine is calling Lua: here, a CallFunc.
    local results = {}
    local runner = ly.Node:create()
    scene:addChild(runner)
    runner:runAction(ly.CallFunc:create(function()
        results.grid = { pcall(plain.runAction, plain, ly.Waves3D:create(1, { width = 4, height = 4 }, 1, 5)) }
        results.tween = { pcall(plain.runAction, plain, ly.ActionTween:create(0.2, "zoomScale", 1, 2)) }
    end))
    t.frames(3)
    t.eq(results.grid[1], false, "grid action raised")
    t.ok(tostring(results.grid[2]):find("GridActions can only used on NodeGrid", 1, true), "message: " .. tostring(results.grid[2]))
    t.eq(results.tween[1], false, "tween raised")
    t.ok(tostring(results.tween[2]):find("target must implement ActionTweenDelegate", 1, true),
        "message: " .. tostring(results.tween[2]))
    t.frames(20)
end)

t.case("a node grid removed by its own sequence while its effect runs", function()
    local grid, scene = redGrid()
    grid:runAction(ly.Sequence:create(
        ly.Ripple3D:create(0.1, { width = 8, height = 6 }, { x = 200, y = 200 }, 150, 2, 30),
        ly.CallFunc:create(function() grid:removeFromParent() end),
        ly.Shaky3D:create(0.1, { width = 8, height = 6 }, 3, false)))
    t.frames(20)
    t.eq(scene:getChildrenCount(), 0, "removed")
    collectgarbage()
    t.frames(2)
    t.eq(rgb(150, 150), "0,0,0", "nothing left on the screen")
end)

-- The nodes that visit a node they hold beside their children, each with its setter, a
-- getter of what it holds (nil where the tables have none), a maker of a value it takes, and
-- whether it can be offered itself (a render texture holds only sprites).
local holders = {
    { "NodeGrid:setTarget", function() return ly.NodeGrid:create() end,
        function(n, v) n:setTarget(v) end, nil, function() return ly.Node:create() end, true },
    { "ClippingNode:setStencil", function() return ly.ClippingNode:create() end,
        function(n, v) n:setStencil(v) end, function(n) return n:getStencil() end,
        function() return ly.Node:create() end, true },
    { "RenderTexture:setSprite", function() return ly.RenderTexture:create(8, 8) end,
        function(n, v) n:setSprite(v) end, function(n) return n:getSprite() end,
        function() return ly.Sprite:create() end, false },
}

t.case("a node refuses itself or an ancestor as the node it holds and visits", function()
    for _, h in ipairs(holders) do
        local name, make, set, get, makeValue, takesNodes = h[1], h[2], h[3], h[4], h[5], h[6]
        local scene = t.runScene()
        -- scene > outer (a sprite, so that every kind can be offered it) > holder > child
        local outer = ly.Sprite:create()
        local holder = make()
        scene:addChild(outer)
        outer:addChild(holder)
        local kept = makeValue()
        set(holder, kept)
        for _, bad in ipairs({ { holder, "itself" }, { outer, "its parent" }, { scene, "its scene" } }) do
            if takesNodes or t.type(bad[1]) == "ly.Sprite" then
                set(holder, bad[1])
                if get then t.ok(rawequal(get(holder), kept), name .. ": " .. bad[2] .. " refused") end
                -- Drawn, entered and left, nothing recurses.
                t.frames(1)
                holder:retain()
                holder:removeFromParent()
                outer:addChild(holder)
                holder:release()
                t.frames(1)
            end
        end
        -- A child is taken (set off the stage: a stencil replaced while it runs would go
        -- still marked running).
        local child = makeValue()
        holder:retain()
        holder:removeFromParent()
        holder:addChild(child)
        set(holder, child)
        if get then t.ok(rawequal(get(holder), child), name .. ": a child is taken") end
        outer:addChild(holder)
        holder:release()
        t.frames(1)
        -- Off the stage as well.
        if takesNodes then
            local lone = make()
            set(lone, lone)
            if get then t.eq(get(lone), nil, name .. ": a lone node refuses itself") end
            scene:addChild(lone)
            t.frames(1)
        end
    end
end)

t.case("a protected node refuses itself or an ancestor as a protected child", function()
    local scene = t.runScene()
    local outer = ly.ProtectedNode:create()
    local node = ly.ProtectedNode:create()
    scene:addChild(outer)
    outer:addProtectedChild(node, 0, 7)
    -- Neither has a parent, so only the cycle stands against them.
    local lone = ly.ProtectedNode:create()
    scene:addChild(ly.Node:create())
    for _, bad in ipairs({ { lone, lone, "itself" }, { node, scene, "its scene" } }) do
        bad[1]:addProtectedChild(bad[2], 0, 9)
        t.eq(bad[1]:getProtectedChildByTag(9), nil, bad[3] .. " not added")
        t.eq(bad[2]:getParent() and "parent" or "none", "none", bad[3] .. " keeps no parent")
    end
    scene:addChild(lone)
    t.frames(1)
end)

t.case("a refused grid target leaves the one before in place", function()
    local scene = t.runScene()
    local outer = ly.Node:create()
    local grid = ly.NodeGrid:create()
    scene:addChild(outer)
    outer:addChild(grid)
    -- The grid's target so far: a red square at (100, 100) to (300, 300), drawn by the grid.
    local square = ly.LayerColor:create(RED, 200, 200)
    square:setPosition({ x = 100, y = 100 })
    grid:setTarget(square)
    for _, bad in ipairs({ grid, outer, scene }) do
        grid:setTarget(bad)
        t.frames(1)
        t.eq(rgb(200, 200), "255,0,0", "the square still shows")
    end
    grid:setTarget(nil)
    t.frames(1)
    t.eq(rgb(200, 200), "0,0,0", "the target cleared")
end)

-- Tells that the one-line call made one engine message, the given one, at its own line.
local function refusedAt(call, n, message, what)
    t.messages()
    local info = debug.getinfo(call, "S")
    call(n)
    local told = t.messages()
    t.eq(#told, 1, what .. ": one message")
    t.eq(told[1].message, "Assert failed: " .. message, what)
    t.eq(told[1].where, info.short_src .. ":" .. info.linedefined, what .. ": at the call's line")
end

local DRAWS = " cannot be the node itself or a node that draws it"
local STENCIL = "The stencil of a clipping node" .. DRAWS
local TARGET = "The target of a node grid" .. DRAWS
local SPRITE = "The sprite of a render texture" .. DRAWS
local BONE = "The display of a bone" .. DRAWS
local CHILD = "A node cannot be added to itself or to one of its descendants"

-- Loops through the nodes a node holds beside its children, each with the links made first,
-- the one-line call that would close the loop, its message, what shows the link before was
-- kept, the node shown afterwards in the running scene and what undoes the links at the end. The nodes: clipping nodes a, b and
-- x, grids g and h, a render texture rt, a sprite s, a protected node p, a draw node old, an
-- armature arm with a bone and the running scene.
local loops = {
    { "two clipping nodes as each other's stencil",
        function(n) n.a:setStencil(n.b); n.b:setStencil(n.old) end,
        function(n) n.b:setStencil(n.a) end, STENCIL,
        function(n) return rawequal(n.b:getStencil(), n.old) end, "a" },
    { "a stencil taking its clipping node as a child",
        function(n) n.a:setStencil(n.b) end,
        function(n) n.b:addChild(n.a) end, CHILD,
        function(n) return n.a:getParent() == nil end, "a" },
    { "a clipping node taking its parent as its stencil",
        function(n) n.b:addChild(n.a); n.a:setStencil(n.old) end,
        function(n) n.a:setStencil(n.b) end, STENCIL,
        function(n) return rawequal(n.a:getStencil(), n.old) end, "b" },
    { "a child of a stencil taking the clipping node as its stencil",
        function(n) n.a:setStencil(n.b); n.b:addChild(n.x) end,
        function(n) n.x:setStencil(n.a) end, STENCIL,
        function(n) return n.x:getStencil() == nil end, "a" },
    { "two grids as each other's target",
        function(n) n.g:setTarget(n.h) end,
        function(n) n.h:setTarget(n.g) end, TARGET,
        function() return true end, "g" },
    { "a grid drawing the clipping node whose stencil it is",
        function(n) n.a:setStencil(n.g) end,
        function(n) n.g:setTarget(n.a) end, TARGET,
        function() return true end, "a" },
    { "a render texture showing a sprite that holds it through a stencil",
        function(n) n.s:addChild(n.a); n.a:setStencil(n.rt); n.old = n.rt:getSprite() end,
        function(n) n.rt:setSprite(n.s) end, SPRITE,
        function(n) return rawequal(n.rt:getSprite(), n.old) end, "s" },
    { "a protected node taking as protected child the clipping node it is the stencil of",
        function(n) n.a:setStencil(n.p) end,
        function(n) n.p:addProtectedChild(n.a) end, CHILD,
        function(n) return n.a:getParent() == nil end, "a" },
    { "a running scene taking as a child a transition away from it",
        function(n) n.tr = ly.TransitionFade:create(1, ly.Scene:create()) end,
        function(n) n.running:addChild(n.tr) end, CHILD,
        function(n) return n.tr:getParent() == nil end },
    { "a bone showing a node that holds its armature",
        function(n) n.arm:addBone(n.bone, ""); n.s:addChild(n.arm) end,
        function(n) n.bone:addDisplay(n.s, 0) end, BONE,
        function(n) return #n.bone:getDisplayManager():getDecorativeDisplayList() == 0 end, "s" },
    { "an armature going below the node its bone shows",
        function(n) n.arm:addBone(n.bone, ""); n.bone:addDisplay(n.s, 0); n.bone:changeDisplayWithIndex(0, true) end,
        function(n) n.s:addChild(n.arm) end, CHILD,
        function(n) return n.arm:getParent() == nil end, "arm" },
    -- The slot holds the sprite before it is shown: the armature below the sprite would be a
    -- ring that no count leaves, so the bone never comes to show a node drawing its armature.
    { "an armature going below a node its bone keeps but does not show",
        function(n) n.arm:addBone(n.bone, ""); n.bone:addDisplay(n.s, 0) end,
        function(n) n.s:addChild(n.arm) end, "A node cannot be added to a node it holds",
        function(n) return n.arm:getParent() == nil end, "s" },
}

t.case("a link that would let a node draw itself again is refused at its line, the old one kept", function()
    local scene = t.runScene()
    for _, loop in ipairs(loops) do
        local name, make, close, message, kept, shown, undo = unpack(loop)
        local n = {
            a = ly.ClippingNode:create(), b = ly.ClippingNode:create(), x = ly.ClippingNode:create(),
            g = ly.NodeGrid:create(), h = ly.NodeGrid:create(), rt = ly.RenderTexture:create(8, 8),
            s = ly.Sprite:create(), p = ly.ProtectedNode:create(), old = ly.DrawNode:create(),
            arm = lys.Armature:create(), bone = lys.Bone:create("b"), running = scene,
        }
        make(n)
        t.eq(#t.messages(), 0, name .. ": the links before are taken")
        refusedAt(close, n, message, name)
        t.ok(kept(n), name .. ": the link before is kept")
        -- Entered, drawn, left and released without coming back to itself.
        if shown then scene:addChild(n[shown]) end
        t.frames(1)
        if shown then n[shown]:removeFromParent() end
        if undo then undo(n) end
    end
    t.frames(1)
end)

t.case("a chain of stencils or grid targets is refused the link that would make it span more than 512 levels", function()
    local scene = t.runScene()
    local LEVELS = "A node tree cannot span more than 512 levels"
    local kinds = {
        { "stencils", function() return ly.ClippingNode:create() end, function(n, v) n:setStencil(v) end },
        { "grid targets", function() return ly.NodeGrid:create() end, function(n, v) n:setTarget(v) end },
    }
    for _, kind in ipairs(kinds) do
        local name, make, link = kind[1], kind[2], kind[3]
        t.messages()
        -- Grown downwards from a holder in the running scene (two levels), a link at a time.
        local bottom, levels = make(), 2
        scene:addChild(bottom)
        for _ = 1, 520 do
            local next = make()
            link(bottom, next)
            if t.told(LEVELS) == 0 then bottom, levels = next, levels + 1 end
        end
        t.eq(levels, 512, name .. ": the levels the scene's tree reaches")
        -- Grown upwards off the stage: each new holder takes the chain; it then fits nowhere.
        local top = make()
        for _ = 1, 520 do
            local holder = make()
            link(holder, top)
            if t.told(LEVELS) == 0 then top = holder end
        end
        scene:addChild(top)
        t.eq(top:getParent(), nil, name .. ": a chain of 512 levels fits in no scene")
        local deep = make()
        link(deep, top)
        t.eq(t.told(LEVELS), 2, name .. ": both told")
        t.frames(1)
        scene:removeAllChildren()
    end
    t.frames(1)
end)

t.case("the levels above a node count only the links it still has, however it got there", function()
    local scene = t.runScene()
    local LEVELS = "A node tree cannot span more than 512 levels"
    -- A line of n plain nodes: its top and its bottom.
    local function line(n)
        local top = ly.Node:create()
        local bottom = top
        for _ = 2, n do
            local next = ly.Node:create()
            bottom:addChild(next)
            bottom = next
        end
        return top, bottom
    end
    t.messages()
    -- The scene (1), 500 nodes (2 to 501), a clipping node (502) and its stencil (503).
    local top, bottom = line(500)
    scene:addChild(top)
    local fourHundredth = top
    for _ = 2, 400 do fourHundredth = fourHundredth:getChildren()[1] end
    local stencil = ly.Node:create()
    local deep = ly.ClippingNode:create(stencil)
    bottom:addChild(deep)
    scene:addChild(ly.ClippingNode:create(stencil))
    local cases = {
        { "under a stencil held deep down and near the top", function() return stencil end, 20, false },
        { "under the stencil once the deep holder left its tree",
          function() deep:removeFromParent() return stencil end, 20, true },
        { "below a line moved up nearer the scene, too long",
          function() fourHundredth:removeFromParent() scene:addChild(fourHundredth) return bottom end, 420, false },
        { "below the line moved up", function() return bottom end, 400, true },
    }
    for _, case in ipairs(cases) do
        local name, at, length, fits = case[1], case[2], case[3], case[4]
        local parent = at()
        local added = line(length)
        parent:addChild(added)
        t.eq(added:getParent() == parent, fits, name .. ": taken")
        t.eq(t.told(LEVELS), fits and 0 or 1, name .. ": told")
    end
    t.frames(1)
    scene:removeAllChildren()
    t.frames(1)
end)

-- Grid sizes no grid holds, as the refusal shows them: not numbers, infinite, fractional,
-- negative, or past every kind's sides.
local UNHELD_SIZES = {
    { { width = 10, height = -math.huge }, "10 x -inf" },
    { { width = 0 / 0, height = 4 }, "nan x 4" },
    { { width = math.huge, height = 2 }, "inf x 2" },
    { { width = 2.5, height = 2 }, "2.5 x 2" },
    { { width = -1, height = 2 }, "-1 x 2" },
    { { width = 2 ^ 53, height = 1 }, "9.0072e+15 x 1" },
}

-- The grids and grid actions that take a grid size, each with one it takes and, past the
-- limit of its kind's mesh, one it refuses.
local SIZED = {
    { "ShuffleTiles", function(s) return ly.ShuffleTiles:create(0.5, s, 1) end, { 128, 128 }, { 129, 128 } },
    { "TurnOffTiles", function(s) return ly.TurnOffTiles:create(1, s) end, { 0, 4 }, { 16385, 1 } },
    { "FadeOutTRTiles", function(s) return ly.FadeOutTRTiles:create(1, s) end, { 8, 6 }, { 256, 255 } },
    { "JumpTiles3D", function(s) return ly.JumpTiles3D:create(1, s, 2, 3) end, { 1, 16384 }, { 2, 8193 } },
    { "Waves3D", function(s) return ly.Waves3D:create(1, s, 1, 5) end, { 255, 255 }, { 256, 255 } },
    { "PageTurn3D", function(s) return ly.PageTurn3D:create(1, s) end, { 1, 32767 }, { 1, 32768 } },
    { "Twirl", function(s) return ly.Twirl:create(1, s, { x = 1, y = 2 }, 1, 3) end, { 4, 4 }, { 300, 300 } },
    { "Grid3D", function(s) return ly.Grid3D:create(s) end, { 2, 3 }, { 256, 255 } },
    { "TiledGrid3D", function(s) return ly.TiledGrid3D:create(s) end, { 128, 128 }, { 129, 128 } },
    { "GridBase", function(s) return ly.GridBase:create(s) end, { 65535, 1 }, { 65536, 1 } },
}

t.case("a grid size no grid holds is refused at the call with a line, by every grid and grid action", function()
    for _, kind in ipairs(SIZED) do
        local name, make, held, past = kind[1], kind[2], kind[3], kind[4]
        local rows = { { { width = past[1], height = past[2] }, past[1] .. " x " .. past[2] } }
        for _, size in ipairs(UNHELD_SIZES) do rows[#rows + 1] = size end
        for _, row in ipairs(rows) do
            local size, shown = row[1], row[2]
            t.logged()
            t.eq(make(size), nil, name .. " " .. shown .. ": refused")
            t.eq(t.loggedCount("Grid size " .. shown .. " refused: the sides must be whole numbers from 0"), 1,
                name .. " " .. shown .. ": told once")
            t.eq(t.told("Grid size " .. shown .. " refused"), 1, name .. " " .. shown .. ": counted as a refused call")
        end
        local taken = make({ width = held[1], height = held[2] })
        t.ok(taken ~= nil, name .. " takes " .. held[1] .. " x " .. held[2])
        t.eq(t.loggedCount("Grid size"), 0, name .. ": nothing told of the size it takes")
    end
    -- The split effects make their size from the count: one past a tiled grid's tiles.
    t.logged()
    t.messages()
    t.eq(ly.SplitRows:create(1, 16385), nil, "SplitRows of 16385 rows")
    t.eq(ly.SplitCols:create(1, 4294967295), nil, "SplitCols of 4294967295 columns")
    t.eq(t.loggedCount("Grid size"), 2, "both told")
    t.eq(t.told("Grid size"), 2, "both counted as refused calls")
    t.ok(ly.SplitRows:create(1, 16384) ~= nil, "SplitRows of 16384 rows")
    t.eq(#t.messages(), 0, "a size it takes is no refusal")
end)

t.case("a grid keeps its size when a script sets or initialises it with one it refuses", function()
    local node = redGrid()
    local grid = ly.TiledGrid3D:create({ width = 4, height = 2 })
    for _, row in ipairs(UNHELD_SIZES) do
        local size, shown = row[1], row[2]
        t.logged()
        grid:setGridSize(size)
        t.eq(grid:initWithSize(size), false, shown .. ": initWithSize refused")
        t.eq(t.loggedCount("Grid size " .. shown .. " refused"), 2, shown .. ": both told")
        local kept = grid:getGridSize()
        t.eq(kept.width .. " x " .. kept.height, "4 x 2", shown .. ": the size kept")
    end
    grid:setGridSize({ width = 129, height = 128 })
    t.eq(grid:getGridSize().width, 4, "past a tiled grid's tiles: kept")
    grid:setGridSize({ width = 8, height = 2 })
    t.eq(grid:getGridSize().width, 8, "a size it takes is stored")
    -- The mesh built for 4 x 2 still draws: the red square shows through it.
    node:setGrid(grid)
    grid:setActive(true)
    t.frames(1)
    t.eq(rgb(150, 150), "255,0,0", "drawn through the grid")
end)

t.case("tiled effects take any time, step and tile position a script gives them", function()
    local node = redGrid()
    -- The probes that show the square with every tile in place.
    local whole = redTiles()
    local off = ly.TurnOffTiles:create(1, { width = 8, height = 6 }, 7)
    off:retain()
    off:startWithTarget(node)
    for _, row in ipairs({ { -math.huge, whole }, { -5, whole }, { 0 / 0, whole }, { 1e30, "...." },
        { math.huge, "...." } }) do
        off:update(row[1])
        t.frames(1)
        t.eq(redTiles(), row[2], "TurnOffTiles at " .. tostring(row[1]))
    end
    off:stop()
    off:release()

    node = redGrid()
    local shuffle = ly.ShuffleTiles:create(1, { width = 8, height = 6 }, 7)
    shuffle:retain()
    shuffle:startWithTarget(node)
    -- The first would be slot 0 of the order, far outside the grid.
    for _, pos in ipairs({ { 2 ^ 100, -6 * 2 ^ 100 }, { -1, 0 }, { 8, 0 }, { 0 / 0, 0 }, { 0, 6 },
        { math.huge, -math.huge } }) do
        local d = shuffle:getDelta({ width = pos[1], height = pos[2] })
        t.eq(d.width .. "," .. d.height, "0,0", "getDelta outside the grid at " .. pos[1] .. ", " .. pos[2])
    end
    -- The probes that show the square where their tiles stay in place under a test of their
    -- deltas.
    local function staying(stays)
        local shown = {}
        for i = 1, 2 do
            for j = 1, 2 do
                local k = #shown + 1
                shown[k] = (whole:sub(k, k) == "r" and stays(shuffle:getDelta({ width = i, height = j }))) and "r" or "."
            end
        end
        return table.concat(shown)
    end
    -- Moved by a time far past the end, every tile that goes anywhere leaves the window.
    shuffle:update(1e30)
    t.frames(1)
    t.eq(redTiles(), staying(function(d) return d.width == 0 and d.height == 0 end), "far past its end")
    -- A step of no number moves nothing across; an infinite one takes every tile that moves
    -- up or down out of the window.
    node:getGrid():setStep({ x = 0 / 0, y = math.huge })
    shuffle:update(1)
    t.frames(1)
    t.eq(redTiles(), staying(function(d) return d.height == 0 end), "with a step of no number and an infinite one")
    shuffle:stop()
    shuffle:release()
end)
