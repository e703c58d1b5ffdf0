-- The demo's sky in the top left corner as parallax layers: far and near stars in one
-- parallax node that drifts slowly, the far ones moving at a third of its pace, the near ones
-- at two thirds. Also the sounds and the console command of the scene: a click played
-- through the simple audio engine and a "demo" command on the debug console written in Lua.
local backdrop = {}

local CLICK = "res/click.wav"

local function stars(count, seed, radius, colour)
    local node = ly.DrawNode:create()
    local x, y = seed, seed * 7
    for _ = 1, count do
        x = (x * 37 + 11) % 190
        y = (y * 53 + 17) % 50
        node:drawDot({ x = 10 + x, y = 470 + y }, radius, colour)
    end
    return node
end

function backdrop.build(root, log)
    local sky = ly.ParallaxNode:create()
    sky:addChild(stars(12, 3, 1.5, { r = 0.6, g = 0.7, b = 1, a = 1 }), 1, { x = 0.33, y = 0 }, { x = 0, y = 0 })
    sky:addChild(stars(8, 5, 2.5, { r = 1, g = 1, b = 0.8, a = 1 }), 2, { x = 0.66, y = 0 }, { x = 0, y = 0 })
    sky:runAction(ly.RepeatForever:create(ly.Sequence:create(
        ly.MoveBy:create(4, { x = 24, y = 0 }), ly.MoveBy:create(4, { x = -24, y = 0 }))))
    root:addChild(sky)
    log("parallax sky: " .. sky:getChildrenCount() .. " layers of stars")

    local console = ly.Director:getInstance():getConsole()
    console:addCommand({ name = "demo", help = "says what the demo scene holds" }, function(socket, args)
        console:send(socket, "demo scene: gems, tile map, parallax sky " .. args .. "\n")
        log("console command demo " .. args)
    end)
    log("console command demo added")
end

-- Plays the click; the sound id, or nil.
function backdrop.click(log)
    local id = ly.SimpleAudioEngine:getInstance():playEffect(CLICK)
    log("click sound id " .. tostring(id))
    return id
end

return backdrop
