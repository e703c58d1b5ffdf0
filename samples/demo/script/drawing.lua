-- The demo's drawing corner: a gem seen through a round mask, shapes from a draw node, a
-- fading streak behind the travelling ball, a ring drawn each frame by a Lua function through
-- the immediate primitives, and, once the scene is up, a snapshot of it saved in the writable
-- directory and shown as a thumbnail.
local drawing = {}

local SHEET_IMAGE = "res/demo_sheet.png"

-- A round mask: a twenty-four-sided draw node polygon as the stencil of a clipping node
-- holding a large gem. (A dot would not do: the stencil counts its whole square.)
local function maskedGem(root, rects)
    local stencil = ly.DrawNode:create()
    local rim = {}
    for i = 1, 24 do
        local a = i * math.pi / 12
        rim[i] = { x = 34 * math.cos(a), y = 34 * math.sin(a) }
    end
    stencil:drawPolygon(rim, 24, { r = 1, g = 1, b = 1, a = 1 }, 0, { r = 0, g = 0, b = 0, a = 0 })
    local mask = ly.ClippingNode:create(stencil)
    mask:setPosition(110, 420)
    local gem = ly.Sprite:create(SHEET_IMAGE, rects["gem_gold.png"])
    gem:setScale(2.4)
    mask:addChild(gem)
    local bar = ly.DrawNode:create()
    bar:drawSegment({ x = -36, y = -8 }, { x = 36, y = -8 }, 3, { r = 1, g = 0.85, b = 0.4, a = 1 })
    mask:addChild(bar)
    root:addChild(mask)
end

local function shapes(root)
    local node = ly.DrawNode:create()
    node:drawDot({ x = 760, y = 250 }, 14, { r = 1, g = 0.4, b = 0.4, a = 1 })
    node:drawSegment({ x = 800, y = 230 }, { x = 900, y = 270 }, 6, { r = 0.4, g = 1, b = 0.6, a = 0.8 })
    node:drawPolygon({ { x = 700, y = 170 }, { x = 760, y = 170 }, { x = 760, y = 220 }, { x = 700, y = 220 } }, 4,
        { r = 0.2, g = 0.3, b = 0.9, a = 0.7 }, 2, { r = 1, g = 1, b = 1, a = 1 })
    node:drawQuadraticBezier({ x = 780, y = 170 }, { x = 840, y = 230 }, { x = 900, y = 170 }, 16,
        { r = 1, g = 0.8, b = 0.2, a = 0.9 })
    root:addChild(node)
end

-- A streak whose head follows the ball every frame, textured with a small render texture
-- cleared to white.
local function streak(root, ball)
    local white = ly.RenderTexture:create(4, 4)
    white:clear(1, 1, 1, 1)
    local ribbon = ly.MotionStreak:create(0.6, -1, 18, { r = 255, g = 200, b = 120 }, white:getSprite():getTexture())
    -- Above the backdrop, below the ball.
    root:addChild(ribbon)
    ball:setLocalZOrder(1)
    -- The ribbon's own update: it stops with the ribbon when the scene goes, instead of
    -- calling on a ball and a ribbon that are gone.
    ribbon:scheduleUpdateWithPriorityLua(function()
        local x, y = ball:getPosition()
        ribbon:setPosition(x, y)
    end, 0)
end

-- A ring of twelve circles drawn by a Lua function at render time, around the node. The
-- primitives draw with the current model-view matrix: the handler loads the node's transform,
-- which it is given, so the ring goes where the node goes (a transition sliding its scene away).
local function ring(root, at)
    local node = ly.GLNode:create()
    node:setPosition(at.x, at.y)
    local turn = 0
    node:registerScriptDrawHandler(function(transform)
        turn = turn + 0.02
        kmGLPushMatrix()
        kmGLLoadMatrix(transform)
        ly.DrawPrimitives.drawColor4F(0.6, 0.9, 1, 1)
        for i = 0, 11 do
            local a = turn + i * math.pi / 6
            ly.DrawPrimitives.drawCircle({ x = 40 * math.cos(a), y = 40 * math.sin(a) }, 6, 0, 12, false)
        end
        ly.DrawPrimitives.drawSolidRect({ x = -5, y = -5 }, { x = 5, y = 5 }, { r = 1, g = 1, b = 1, a = 1 })
        kmGLPopMatrix()
    end)
    root:addChild(node)
end

-- Two frames after start, the scene drawn into a render texture, saved as "snapshot.png" in
-- the writable directory and shown small in a corner.
local function snapshot(root, log, at)
    local scheduler = ly.Director:getInstance():getScheduler()
    local frames, entry = 0, nil
    entry = scheduler:scheduleScriptFunc(function()
        frames = frames + 1
        if frames < 2 then return end
        scheduler:unscheduleScriptEntry(entry)
        -- RGBA8888 (2) with a depth-stencil buffer (GL_DEPTH24_STENCIL8_OES), so that the
        -- masked gem stays masked in the snapshot.
        local rt = ly.RenderTexture:create(960, 640, 2, 0x88F0)
        if not rt then
            log("snapshot: no render texture")
            return
        end
        rt:beginWithClear(0, 0, 0, 1)
        root:visit()
        rt["end"](rt)
        local name = "snapshot.png"
        if rt:saveToFile(name, true) then
            log("snapshot saved to " .. ly.FileUtils:getInstance():getWritablePath() .. name)
        end
        rt:setScale(at and at.scale or 0.15)
        rt:setPosition(at and at.x or 890, at and at.y or 60)
        root:addChild(rt, 10)
    end, 0, false)
end

-- ringAt: where the ring turns (the single scene's top, by default); snapshotAt: { x, y,
-- scale } of the snapshot (small in the bottom right corner, by default).
function drawing.build(root, rects, ball, log, ringAt, snapshotAt)
    maskedGem(root, rects)
    shapes(root)
    streak(root, ball)
    ring(root, ringAt or { x = 600, y = 560 })
    snapshot(root, log, snapshotAt)
    log("drawing corner built")
end

return drawing
