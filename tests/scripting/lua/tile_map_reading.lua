-- What docs/formats/tile-maps.md says a map file gives, from small maps written as the page
-- shows them, read by both map nodes (ly and lyexp): hidden and empty layers, layer and group
-- offsets, polygon points; and a map the reader cannot read whole: said once in a line
-- naming the file and what was wrong, the rest made.
local t = ...

local kinds = {
    { "ly", function(path) return ly.TMXTiledMap:create(path) end },
    { "lyexp", function(path) return lyexp.TMXTiledMap:create(path) end },
}

-- A 3 x 2 map of 32-pixel tiles on the test sheet (tiles 1 and 2), with the given layers and
-- object groups; answers its path.
local function writeMap(name, body)
    lytest_sheet(t.writable .. "/tiles.png")
    local path = t.writable .. "/" .. name .. ".tmx"
    t.writeFile(path, [[<?xml version="1.0" encoding="UTF-8"?>
<map version="1.0" orientation="orthogonal" width="3" height="2" tilewidth="32" tileheight="32">
 <tileset firstgid="1" name="ground" tilewidth="32" tileheight="32">
  <image source="tiles.png" width="64" height="32"/>
 </tileset>
]] .. body .. "\n</map>\n")
    return path
end

local function layer(name, attributes, data)
    return ' <layer name="' .. name .. '" width="3" height="2"' .. (attributes or "") .. '>\n  ' ..
        (data or '<data encoding="csv">1,2,1,\n2,1,2</data>') .. '\n </layer>\n'
end

local function cells(l)
    local rows = {}
    for y = 0, 1 do
        local row = {}
        for x = 0, 2 do row[#row + 1] = l:getTileGIDAt({ x = x, y = y }) end
        rows[#rows + 1] = table.concat(row, ",")
    end
    return table.concat(rows, "/")
end

t.case("layers and objects of a map read as its page says", function()
    local path = writeMap("page_statements",
        layer("floor") ..
        layer("collision", ' visible="0"') ..
        layer("empty", "", '<data encoding="csv">0,0,0,\n0,0,0</data>') ..
        layer("raised", ' x="1" y="1"') ..
        ' <objectgroup name="shapes" x="1" y="2">\n' ..
        '  <object name="fence" x="10" y="20"><polyline points="0,0 16,8"/></object>\n' ..
        '  <object name="pond" x="40" y="8" width="8" height="8"><polygon points="0,0 4,-6"/></object>\n' ..
        ' </objectgroup>\n')
    for _, kind in ipairs(kinds) do
        t.logged()
        local map = kind[2](path)
        t.ok(map, kind[1] .. ": made")
        t.eq(#t.logged(), 0, kind[1] .. ": without a line")
        t.eq(map:getLayer("collision"), nil, kind[1] .. ": a hidden layer is not made")
        -- The tags count the layers made: floor 0, empty 1, raised 2.
        local tags = {}
        for _, name in ipairs({ "floor", "empty", "raised" }) do tags[#tags + 1] = map:getLayer(name):getTag() end
        t.eq(table.concat(tags, " "), "0 1 2", kind[1] .. ": tags count only the layers made")
        local empty = map:getLayer("empty")
        t.ok(empty, kind[1] .. ": a layer of only empty cells is made")
        t.eq(cells(empty), "0,0,0/0,0,0", kind[1] .. ": with its empty cells")
        empty:setTileGID(2, { x = 1, y = 1 })
        t.eq(cells(empty), "0,0,0/0,2,0", kind[1] .. ": and takes tiles from the map's first tileset")
        local raised = map:getLayer("raised")
        t.eq(raised:getPositionX(), 32, kind[1] .. ": layer x counts in tiles")
        t.eq(raised:getPositionY(), -32, kind[1] .. ": layer y counts in tiles, downwards")
        local group = map:getObjectGroup("shapes")
        t.eq(group:getPositionOffset().x, 32, kind[1] .. ": group x in tiles, kept in pixels")
        t.eq(group:getPositionOffset().y, 64, kind[1] .. ": group y in tiles, kept in pixels")
        local fence = group:getObject("fence")
        t.eq(t.json(fence.polylinePoints), t.json({ { x = 32, y = 64 }, { x = 48, y = 72 } }),
             kind[1] .. ": polyline points: as written (y down), moved by the group's offset")
        t.eq(fence.x, 10 + 32, kind[1] .. ": the object's own x, moved by the group's offset")
        t.eq(fence.y, 2 * 32 - 20 - 64 - 0, kind[1] .. ": its y from the bottom, the group's offset taken off")
        local pond = group:getObject("pond")
        t.eq(t.json(pond.points), t.json({ { x = 32, y = 64 }, { x = 36, y = 58 } }),
             kind[1] .. ": polygon points likewise")
        t.eq(#t.messages(), 0, kind[1] .. ": no engine message")
    end
end)

-- { what, the file's layers (or the whole text), the lines (file name put in front), the
--   layers made with their cells }
t.case("a map read in part or not at all is said once in a line naming it and what was wrong", function()
    local cut = writeMap("cut_short", layer("floor"))
    local text = assert(io.open(cut)):read("*a")
    local function base64(bytes)
        local chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
        local out = {}
        for i = 1, #bytes, 3 do
            local a, b, c = bytes:byte(i, i + 2)
            local n = a * 65536 + (b or 0) * 256 + (c or 0)
            for k = 3, 0, -1 do
                local v = math.floor(n / 64 ^ k) % 64
                out[#out + 1] = chars:sub(v + 1, v + 1)
            end
            if not b then out[#out] = "="; out[#out - 1] = "=" elseif not c then out[#out] = "=" end
        end
        return table.concat(out)
    end
    local five = base64(string.rep("\1\0\0\0", 5))
    local rows = {
        { "cut short", nil, "file not read: %s (the XML does not parse (XML_ERROR_", nil },
        { "no map element", '<?xml version="1.0"?><tileset name="x"/>', "file not read: %s (it holds no map element)", nil },
        { "an encoding the reader does not read", layer("floor") .. layer("odd", "", '<data encoding="hex">0001</data>'),
          'file read in part: %s (layer "odd" holds its tiles in the encoding "hex", which the reader does not read; the layer is left out)',
          { floor = "1,2,1/2,1,2" } },
        { "a CSV cell that is not a number", layer("floor") .. layer("bad", "", '<data encoding="csv">1,x,1,\n2,1,2</data>'),
          'file read in part: %s (layer "bad": its CSV cell 2 is "x", not a tile id; the layer is left out)',
          { floor = "1,2,1/2,1,2" } },
        { "a short CSV row", layer("short", "", '<data encoding="csv">1,2,\n2,1,2</data>') .. layer("floor"),
          'file read in part: %s (layer "short": its CSV text holds 5 tile ids for its 6 cells; the layer is left out)',
          { floor = "1,2,1/2,1,2" } },
        { "base64 of the wrong length", layer("floor") .. layer("few", "", '<data encoding="base64">' .. five .. '</data>'),
          'file read in part: %s (layer "few": its tile data holds 20 bytes where its 6 cells need 24; the layer is left out)',
          { floor = "1,2,1/2,1,2" } },
        { "base64 that does not decode", layer("floor") .. layer("junk", "", '<data encoding="base64">@@@@</data>'),
          'file read in part: %s (layer "junk": its base64 text does not decode; the layer is left out)',
          { floor = "1,2,1/2,1,2" } },
        { "two broken layers", layer("bad", "", '<data encoding="csv">x</data>') .. layer("floor") ..
            layer("odd", "", '<data encoding="hex">00</data>'),
          'file read in part: %s (layer "bad": its CSV cell 1 is "x", not a tile id; the layer is left out; ' ..
            'layer "odd" holds its tiles in the encoding "hex", which the reader does not read; the layer is left out)',
          { floor = "1,2,1/2,1,2" } },
    }
    for i, row in ipairs(rows) do
        local path = t.writable .. "/broken" .. i .. ".tmx"
        if row[1] == "cut short" then
            t.writeFile(path, text:sub(1, math.floor(#text * 2 / 3)))
        elseif row[2]:find("^<%?xml") then
            t.writeFile(path, row[2])
        else
            path = writeMap("broken" .. i, row[2])
        end
        for _, kind in ipairs(kinds) do
            local what = kind[1] .. ": " .. row[1]
            t.logged()
            t.messages()
            local map = kind[2](path)
            local lines = t.logged()
            t.eq(#lines, kind[1] == "ly" and 1 or 0, what .. ": one line, once: " .. table.concat(lines, " | "))
            if kind[1] == "ly" then
                local expected = row[3]:format(path)
                t.eq((lines[1] or ""):sub(1, #expected), expected, what .. ": the line")
            end
            if row[4] then
                t.ok(map, what .. ": the map is made")
                local made = {}
                for _, child in ipairs(map:getChildren()) do made[#made + 1] = child:getLayerName() end
                local names = {}
                for name in pairs(row[4]) do names[#names + 1] = name end
                t.eq(table.concat(made, " "), table.concat(names, " "), what .. ": the layers made")
                for name, expected in pairs(row[4]) do t.eq(cells(map:getLayer(name)), expected, what .. ": " .. name) end
            else
                t.eq(map, nil, what .. ": no map")
            end
            t.eq(#t.messages(), 0, what .. ": no engine message")
        end
    end
    -- A map given as text says the same, naming the text's resources folder.
    t.logged()
    t.eq(ly.TMXTiledMap:createWithXML(text:sub(1, 200), t.writable), nil, "text cut short: no map")
    local lines = t.logged()
    t.eq(#lines, 1, "text cut short: one line")
    t.ok((lines[1] or ""):find('file not read: (a map given as text, resources in "' .. t.writable .. '") (the XML does not parse', 1, true),
         "text cut short: the line: " .. tostring(lines[1]))
end)
