-- The demo's use of the game host's script services: the tap count lives in the key/value
-- store (sBaseFun), the turning star's animation comes from the sheet through
-- CSpriteBaseFun:LoadAnimation, the sheet is announced to the resource manager, and a few
-- frames after start the scene is captured with CSpriteBaseFun:CutNodeSprite and shown as a
-- thumbnail in the top right corner.
local services = {}

local TAPS_KEY = "demo_taps"

-- The tap count after one more tap, kept in the store for the whole run.
function services.countTap()
    sBaseFun:setI(TAPS_KEY, sBaseFun:getI(TAPS_KEY) + 1)
    return sBaseFun:getI(TAPS_KEY)
end

-- The star's animation: LoadAnimation numbers frames from 1 up to count - 1, so the sheet's
-- star_1 to star_3 turn in a loop (the sprite starts on star_0).
function services.starAnimation(sheetList, sheetImage, log)
    local animation = CSpriteBaseFun:LoadAnimation(sheetList, sheetImage, "star_%d.png", 4, 0.12)
    -- Recorded with keep 0: the manager knows the sheet and never sweeps it while the demo runs.
    sBaseFun:addToResourceManager(sheetList, 1, 0)
    log("star animation from the sheet: " .. (animation and #animation:getFrames() or 0) .. " frames")
    return animation
end

-- Four frames after start, the scene drawn into a sprite handed to a Lua function after the
-- frame that drew it, then shown small.
function services.thumbnail(root, log)
    local scheduler = ly.Director:getInstance():getScheduler()
    local frames, entry = 0, nil
    entry = scheduler:scheduleScriptFunc(function()
        frames = frames + 1
        if frames < 4 then return end
        scheduler:unscheduleScriptEntry(entry)
        local index = CallFunManager:setFunction(function(sprite)
            local size = sprite:getContentSize()
            sprite:setAnchorPoint({ x = 1, y = 1 })
            sprite:setScale(0.12)
            sprite:setPosition(950, 632)
            root:addChild(sprite, 20)
            log("thumbnail of the scene captured: " .. size.width .. "x" .. size.height)
        end)
        CSpriteBaseFun:CutNodeSprite(root, index, 960, 640)
    end, 0, false)
end

return services
