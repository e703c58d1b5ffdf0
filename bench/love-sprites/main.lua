-- LÖVE drawing the picture of bench/SpriteBench.cpp, as a measuring baseline for it: N moving,
-- alpha-blended 26 × 37 sprites of one texture on a 960 × 640 frame, each moved every frame.
--
--     love bench/love-sprites [sprites] [--frames N] [--warmup N] [--batch] [--shot] [--texture]
--
-- Prints one line: sprites, frames, fps (wall clock), frame_cpu_ms (process CPU per frame,
-- os.clock deltas: this thread and llvmpipe's rasterising threads) and the GL device, then quits.
-- --batch draws through one SpriteBatch updated every frame instead of one love.graphics.draw
-- per sprite (which LÖVE batches itself); --shot saves the first frame, at the benchmark's
-- first-frame positions, as shot.png in the save directory, prints its lit pixels (counted as
-- the benchmark's lit_pixels) and quits; --texture writes the texture's raw RGBA bytes there
-- as texture.rgba.
local ffi = require("ffi")

local kWidth, kHeight = 960, 640
local kSpriteWidth, kSpriteHeight = 26, 37

local options = {sprites = 10000, frames = 60, warmup = 10}

local function parse(args)
    local i = 1
    while i <= #args do
        local a = args[i]
        if a == "--frames" or a == "--warmup" then
            options[a:sub(3)] = assert(tonumber(args[i + 1]), a .. " wants a number")
            i = i + 1
        elseif a == "--batch" or a == "--shot" or a == "--texture" then
            options[a:sub(3)] = true
        elseif tonumber(a) then
            options.sprites = tonumber(a)
        else
            error("love-sprites: unknown argument " .. a)
        end
        i = i + 1
    end
end

-- The benchmark computes its texture in single precision and truncates to bytes; every step
-- is rounded to float here so that the bytes come out the same.
local f32 = ffi.new("float[1]")
local function float(x)
    f32[0] = x
    return f32[0]
end

local function spriteImageData()
    local data = love.image.newImageData(kSpriteWidth, kSpriteHeight, "rgba8")
    local pixels = ffi.cast("uint8_t*", data:getPointer())
    local halfW, halfH = float(kSpriteWidth / 2), float(kSpriteHeight / 2)
    for y = 0, kSpriteHeight - 1 do
        for x = 0, kSpriteWidth - 1 do
            local dx = float(float(x - halfW) / halfW)
            local dy = float(float(y - halfH) / halfH)
            local a = math.max(0, float(1 - float(float(dx * dx) + float(dy * dy))))
            local alpha = math.floor(float(a * 255))
            local p = pixels + (y * kSpriteWidth + x) * 4
            p[0] = math.floor(float(alpha * float(0.9)))
            p[1] = math.floor(float(alpha * float(0.6)))
            p[2] = math.floor(float(alpha * float(0.2)))
            p[3] = alpha
        end
    end
    return data
end

-- The benchmark's positions: sprite centres, y up from the bottom edge.
local function positionOf(i, frame)
    return (i * 37 + frame * 3) % kWidth, (i * 53 + frame * 2) % kHeight
end

local image, batch
local ox, oy = kSpriteWidth / 2, kSpriteHeight / 2

local function drawFrame(frame)
    love.graphics.origin()
    love.graphics.clear(0, 0, 0, 1)
    local n = options.sprites
    if batch then
        for i = 0, n - 1 do
            local x, y = positionOf(i, frame)
            batch:set(i + 1, x, kHeight - y, 0, 1, 1, ox, oy)
        end
        love.graphics.draw(batch)
    else
        local draw = love.graphics.draw
        for i = 0, n - 1 do
            local x, y = positionOf(i, frame)
            draw(image, x, kHeight - y, 0, 1, 1, ox, oy)
        end
    end
    love.graphics.present()
end

function love.run()
    parse(arg and love.arg.parseGameArguments(arg) or {})
    local data = spriteImageData()
    if options.texture then
        love.filesystem.write("texture.rgba", data:getString())
    end
    image = love.graphics.newImage(data)
    image:setFilter("linear", "linear")
    -- LÖVE's "alpha" blend with "alphamultiply" is SRC_ALPHA, ONE_MINUS_SRC_ALPHA on colour,
    -- the benchmark's blending of a texture that is not premultiplied.
    love.graphics.setBlendMode("alpha", "alphamultiply")
    love.graphics.setColor(1, 1, 1, 1)
    if options.batch then
        batch = love.graphics.newSpriteBatch(image, options.sprites, "stream")
        for i = 0, options.sprites - 1 do
            local x, y = positionOf(i, 0)
            batch:add(x, kHeight - y, 0, 1, 1, ox, oy)
        end
    end

    local frame, measured = 0, -1
    local cpuStart, wallStart
    local shotTaken = false
    return function()
        love.event.pump()
        for name, a in love.event.poll() do
            if name == "quit" then
                return a or 0
            end
        end
        if options.shot then
            if shotTaken then
                -- The screenshot is written when the frame it was asked in is presented.
                print("love-sprites: shot.png in " .. love.filesystem.getSaveDirectory())
                return 0
            end
            love.graphics.captureScreenshot(function(shot)
                shot:encode("png", "shot.png")
                -- Pixels not black, counted as the benchmark counts its lit_pixels.
                local lit = 0
                shot:mapPixel(function(_, _, r, g, b, a)
                    if r + g + b > 0 then
                        lit = lit + 1
                    end
                    return r, g, b, a
                end)
                print(string.format("love-sprites sprites=%d lit_pixels=%d", options.sprites, lit))
            end)
            drawFrame(0)
            shotTaken = true
            return
        end
        frame = frame + 1
        if frame == options.warmup + 1 then
            cpuStart, wallStart, measured = os.clock(), love.timer.getTime(), 0
        end
        drawFrame(frame)
        if measured >= 0 then
            measured = measured + 1
            if measured == options.frames then
                local cpu = os.clock() - cpuStart
                local wall = love.timer.getTime() - wallStart
                local _, _, _, device = love.graphics.getRendererInfo()
                io.write(string.format(
                    "love-sprites sprites=%d mode=%s frames=%d fps=%.3f frame_cpu_ms=%.3f device=\"%s\"\n",
                    options.sprites, batch and "batch" or "draw", measured, measured / wall,
                    cpu * 1e3 / measured, device))
                io.flush()
                return 0
            end
        end
    end
end
