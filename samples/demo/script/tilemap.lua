-- The demo's background strip: a tile map of the bundle's own (res/demo_map.tmx and its
-- tileset, written by tools/tmxmaps/tmxmaps.py --demo) drawn by the fast map, whose culled
-- layers write only the cells in view. It scrolls slowly through a clipped window, and a
-- walker stands where the map's "spawn" object says.
local tilemap = {}

local MAP = "res/demo_map.tmx"
local WINDOW = { x = 4, y = 230, width = 192, height = 64 }

-- place (optional): { x, y, scale } puts the window's bottom left corner elsewhere, enlarged.
function tilemap.build(root, log, place)
    local map = lyexp.TMXTiledMap:create(MAP)
    if not map then
        log("tile map " .. MAP .. " not loaded")
        return nil
    end
    local layers = {}
    for _, name in ipairs({ "sky", "ground" }) do
        local layer = map:getLayer(name)
        if layer then
            local size = layer:getLayerSize()
            layers[#layers + 1] = name .. " " .. size.width .. "x" .. size.height
        end
    end
    local group = map:getObjectGroup("spawns")
    local spawn = group and group:getObject("spawn") or {}
    log("tile map " .. MAP .. " \"" .. tostring(map:getProperty("name")) .. "\": layers " .. table.concat(layers, ", ")
        .. "; object " .. tostring(spawn.name) .. " (" .. tostring(spawn.type) .. ") at "
        .. tostring(spawn.x) .. "," .. tostring(spawn.y))

    local stencil = ly.DrawNode:create()
    stencil:drawPolygon({ { x = 0, y = 0 }, { x = WINDOW.width, y = 0 }, { x = WINDOW.width, y = WINDOW.height },
        { x = 0, y = WINDOW.height } }, 4, { r = 1, g = 1, b = 1, a = 1 }, 0, { r = 0, g = 0, b = 0, a = 0 })
    local window = ly.ClippingNode:create(stencil)
    window:setPosition(place and place.x or WINDOW.x, place and place.y or WINDOW.y)
    if place and place.scale then window:setScale(place.scale) end
    window:addChild(map)

    if spawn.x then
        local walker = ly.DrawNode:create()
        walker:drawDot({ x = spawn.x + spawn.width / 2, y = spawn.y + spawn.height / 2 }, 5,
            { r = 1, g = 0.9, b = 0.3, a = 1 })
        map:addChild(walker, 10)
    end

    -- Once across the part of the map outside the window, then back to the start.
    local travel = map:getMapSize().width * map:getTileSize().width - WINDOW.width
    map:runAction(ly.RepeatForever:create(ly.Sequence:create(
        ly.MoveBy:create(travel / 16, { x = -travel, y = 0 }),
        ly.Place:create({ x = 0, y = 0 }))))
    root:addChild(window)
    return map
end

return tilemap
