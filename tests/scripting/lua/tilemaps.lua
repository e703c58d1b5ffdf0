-- TMX tile maps from scripts: the "ly" family with its hand-written tile functions, the fast
-- "lyexp" map, and the TGA-laid map.
local t = ...

local H = -2147483648 -- the horizontal flip bit, in the signed form flags cross in

t.case("ly.TMXTiledMap:create and the tile queries", function()
    local map = ly.TMXTiledMap:create(t.writeMap("a.tmx"))
    t.eq(t.type(map), "ly.TMXTiledMap", "map type")
    local layer = map:getLayer("ground")
    t.eq(t.type(layer), "ly.TMXLayer", "layer type")
    t.eq(map:getLayer("missing"), nil, "no such layer")

    local gid, flags = layer:getTileGIDAt({ x = 1, y = 0 })
    t.eq(gid, 2, "one argument: the id")
    t.eq(flags, 0, "one argument: no flags")
    gid, flags = layer:getTileGIDAt({ x = 0, y = 0 })
    t.eq(gid, 1, "the id without its flag")
    t.eq(flags, 0, "flags only when asked")
    gid, flags = layer:getTileGIDAt({ x = 0, y = 0 }, 0)
    t.eq(gid, 1, "two arguments: the id")
    t.eq(flags, H, "two arguments: the flags, signed")
    t.none("outside the layer", layer:getTileGIDAt({ x = 3, y = 0 }))
    t.none("negative", layer:getTileGIDAt({ x = -1, y = 0 }, 0))
    t.none("flags must be a number", layer:getTileGIDAt({ x = 0, y = 0 }, true))
    t.none("no coordinate", layer:getTileGIDAt())
    t.none("three arguments", layer:getTileGIDAt({ x = 0, y = 0 }, 0, 0))

    t.eq(map:getProperty("title"), "demo", "map property")
    t.eq(map:getProperty("nope"), nil, "missing map property")
    t.eq(layer:getProperty("speed"), "2", "layer property as read")
    t.eq(layer:getProperty("nope"), nil, "missing layer property")
    t.eq(map:getPropertiesForGID(2).kind, "wall", "tile properties")
    t.eq(map:getPropertiesForGID(3), nil, "a tile without properties")
    t.none("gid must convert", map:getPropertiesForGID({}))
    t.eq(#map:getObjectGroups(), 1, "object groups")
    local group = map:getObjectGroup("things")
    t.eq(t.type(group), "ly.TMXObjectGroup", "group type")
    t.eq(group:getObject("spawn").x, 32, "object x")
    t.eq(group:getObject("spawn").y, 32, "object y from the bottom")
    t.eq(next(group:getObject("nobody")), nil, "missing object: an empty table")
    t.eq(map:getObjectGroup("nothing"), nil, "missing group")
    t.eq(map:getMapSize().width, 3, "map size")
    t.eq(map:getTileSize().height, 32, "tile size")
    t.eq(ly.TMXTiledMap:create(lytest_writable .. "/missing.tmx"), nil, "a missing file")
end)

t.case("setTileGID with flags, getTileAt and removeTileAt", function()
    local map = ly.TMXTiledMap:create(t.writeMap("b.tmx"))
    local layer = map:getLayer("ground")
    layer:setTileGID(1, { x = 2, y = 1 })
    t.eq(select(2, layer:getTileGIDAt({ x = 2, y = 1 }, 0)), 0, "two arguments: no flags")
    t.eq(layer:getTileGIDAt({ x = 2, y = 1 }), 1, "replaced")
    layer:setTileGID(2, { x = 2, y = 1 }, H)
    local gid, flags = layer:getTileGIDAt({ x = 2, y = 1 }, 0)
    t.eq(gid, 2, "id")
    t.eq(flags, H, "the horizontal flag went through")
    layer:setTileGID(2, { x = 0, y = 1 })
    t.eq(layer:getTileGIDAt({ x = 0, y = 1 }), 2, "an empty cell filled")

    local sprite = layer:getTileAt({ x = 1, y = 0 })
    t.eq(t.type(sprite), "ly.Sprite", "a tile sprite")
    t.ok(rawequal(layer:getTileAt({ x = 1, y = 0 }), sprite), "the same sprite again")
    t.eq(layer:getPositionAt({ x = 1, y = 0 }).y, 32, "position of the top row")
    layer:removeTileAt({ x = 1, y = 0 })
    t.eq(layer:getTileGIDAt({ x = 1, y = 0 }), 0, "removed")
    t.eq(layer:getTileAt({ x = 1, y = 0 }), nil, "no sprite for an empty cell")
end)

t.case("setTiles pads a short table and refuses an empty one", function()
    local map = ly.TMXTiledMap:create(t.writeMap("c.tmx"))
    local layer = map:getLayer("ground")
    layer:setTiles({ 2, 2, 2, 2, 2, 2 })
    t.eq(layer:getTileGIDAt({ x = 0, y = 1 }), 2, "the new array is read")
    layer:setTiles({ 2147483649 })
    local gid, flags = layer:getTileGIDAt({ x = 0, y = 0 }, 0)
    t.eq(gid, 1, "id of a flagged entry")
    t.eq(flags, H, "flag of a flagged entry")
    t.eq(layer:getTileGIDAt({ x = 2, y = 1 }), 0, "the rest is empty")
    layer:setTiles({})
    layer:setTiles(nil)
    t.eq(layer:getTileGIDAt({ x = 0, y = 0 }), 1, "nothing read ends the call")
    for _, notATable in ipairs({ 5, "12", true }) do
        t.ok(pcall(layer.setTiles, layer, notATable), "no error for " .. type(notATable))
        t.eq(layer:getTileGIDAt({ x = 0, y = 0 }), 1, "a " .. type(notATable) .. " holds no ids")
    end
end)

t.case("values set from Lua read back as they were given", function()
    local map = ly.TMXTiledMap:create(t.writeMap("d.tmx"))
    local layer = map:getLayer("ground")
    layer:setProperties({ k = 3, s = "x", b = true })
    t.eq(layer:getProperty("k"), 3, "a number stays a number")
    t.eq(layer:getProperty("s"), "x", "string")
    t.eq(layer:getProperty("b"), true, "boolean")
    t.eq(layer:getProperties().k, 3, "in the whole map too")
    map:setProperties({ level = 7 })
    t.eq(map:getProperty("level"), 7, "map property")
    local group = map:getObjectGroup("things")
    group:setProperties({ n = 1.5 })
    t.eq(group:getProperty("n"), 1.5, "group property")
    t.eq(group:getProperty("nope"), nil, "missing group property")
end)

t.case("ly.TMXMapInfo and the descriptions it holds", function()
    local info = ly.TMXMapInfo:create(t.writeMap("e.tmx"))
    t.eq(t.type(info), "ly.TMXMapInfo", "type")
    t.eq(info.retain, nil, "no Ref functions")
    t.eq(info.getReferenceCount, nil, "no Ref functions")
    t.eq(#info:getLayers(), 1, "layers")
    t.eq(t.type(info:getLayers()[1]), "ly.TMXLayerInfo", "layer description")
    t.eq(#info:getTilesets(), 1, "tilesets")
    local props = info:getTileProperties()
    t.eq(props["2"].kind, "wall", "tile properties keyed by decimal text")
    t.eq(props[2], nil, "not by number")
    t.eq(info:getOrientation(), 0, "orthogonal")
    local rect = info:getTilesets()[1]:getRectForGID(2)
    t.eq(rect.x, 0, "rect of a tile before the picture is known")
    t.eq(#ly.TMXMapInfo:new():getLayers(), 0, "a new description has no layers")
    t.eq(ly.TMXMapInfo:create(lytest_writable .. "/missing.tmx"), nil, "a missing file")
    t.eq(ly.TMXMapInfo:createWithXML("<map", ""), nil, "a broken document")
end)

t.case("lyexp: the fast map and its layer's flags", function()
    local map = lyexp.TMXTiledMap:create(t.writeMap("f.tmx"))
    t.eq(t.type(map), "lyexp.TMXTiledMap", "map type")
    local layer = map:getLayer("ground")
    t.eq(t.type(layer), "lyexp.TMXLayer", "layer type")
    local gid, flags = layer:getTileGIDAt({ x = 0, y = 0 }, 0)
    t.eq(gid, 1, "the id never carries a flag bit")
    t.eq(flags, H, "horizontal flip, signed")
    gid, flags = layer:getTileGIDAt({ x = 0, y = 0 })
    t.eq(gid, 1, "one argument")
    t.eq(flags, 0, "one argument: 0")
    t.none("flags must be a number", layer:getTileGIDAt({ x = 0, y = 0 }, true))
    t.none("no argument", layer:getTileGIDAt())
    t.none("three arguments", layer:getTileGIDAt({ x = 0, y = 0 }, 0, 0))
    t.none("outside", layer:getTileGIDAt({ x = 0, y = 2 }, 0))
    layer:setTileGID(2, { x = 1, y = 0 }, H + 536870912)
    gid, flags = layer:getTileGIDAt({ x = 1, y = 0 }, 0)
    t.eq(flags, -1610612736, "horizontal and diagonal")
    layer:setTileGID(1, { x = 1, y = 0 })
    t.eq(select(2, layer:getTileGIDAt({ x = 1, y = 0 }, 0)), 0, "two arguments keep the flags at 0")
    t.eq(layer:getProperty("nope"), nil, "missing layer property")
    t.eq(map:getProperty("nope"), nil, "missing map property")
    t.eq(map:getPropertiesForGID(3), nil, "no tile properties")
    t.eq(map:getPropertiesForGID(2).kind, "wall", "tile properties")
    t.eq(#map:getObjectGroups(), 1, "object groups")
    t.eq(t.type(layer:getTileAt({ x = 2, y = 0 })), "ly.Sprite", "tile sprite")
    t.eq(lyexp.TMXTiledMap:create(lytest_writable .. "/missing.tmx"), nil, "a missing file")
    t.eq(lytest_typeCast("TMXLayer"), "lyexp.TMXLayer", "TMXLayer casts to the lyexp type")
    t.eq(lytest_typeCast("TMXTiledMap"), "lyexp.TMXTiledMap", "TMXTiledMap casts to the lyexp type")
    t.eq(t.type(ly.TMXTiledMap:create(t.writeMap("g.tmx")):getLayer("ground")), "ly.TMXLayer",
        "a batched layer is still pushed as ly.TMXLayer")
end)

t.case("both maps drawn in a scene show the tiles flipped", function()
    local scene = t.runScene()
    local map = ly.TMXTiledMap:create(t.writeMap("h.tmx"))
    local fast = lyexp.TMXTiledMap:create(t.writeMap("i.tmx"))
    fast:setPosition({ x = 200, y = 0 })
    scene:addChild(map)
    scene:addChild(fast)
    t.frames(1)
    for _, x0 in ipairs({ 0, 200 }) do
        -- Cell (0, 0) is on the top row (y 32 to 64), flipped: blue left, red right.
        local r, g, b = t.pixel(x0 + 8, 48)
        t.eq(r .. "," .. b, "0,255", "flipped tile, left half at " .. x0)
        r, g, b = t.pixel(x0 + 24, 48)
        t.eq(r .. "," .. b, "255,0", "flipped tile, right half at " .. x0)
        -- Cell (2, 0) unflipped: red left.
        r, g, b = t.pixel(x0 + 64 + 8, 48)
        t.eq(r .. "," .. b, "255,0", "plain tile, left half at " .. x0)
    end
end)

t.case("ly.TileMapAtlas reads and changes cells", function()
    lytest_sheet(lytest_writable .. "/sheet.png")
    -- A 2 x 1 layout: cell (0, 0) red 1, cell (1, 0) empty.
    local header = string.char(0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 24, 0)
    lytest_writeFile(lytest_writable .. "/layout.tga", header .. string.char(0, 0, 1, 0, 0, 0))
    local map = ly.TileMapAtlas:create(lytest_writable .. "/sheet.png", lytest_writable .. "/layout.tga", 32, 32)
    t.eq(t.type(map), "ly.TileMapAtlas", "type")
    t.eq(map:getTileAt({ x = 0, y = 0 }).r, 1, "cell value")
    map:setTile({ r = 0, g = 0, b = 7 }, { x = 0, y = 0 })
    t.eq(map:getTileAt({ x = 0, y = 0 }).r, 1, "red 0 refused")
    map:setTile({ r = 2, g = 0, b = 0 }, { x = 0, y = 0 })
    t.eq(map:getTileAt({ x = 0, y = 0 }).r, 2, "changed")
    t.eq(ly.TileMapAtlas:create(lytest_writable .. "/sheet.png", lytest_writable .. "/none.tga", 32, 32), nil,
        "a missing layout")
end)

-- The layer data of a map the editor saved as infinite comes in chunks placed on the map: those
-- within the map's cells are read; a map holding tiles the reader does not read (outside the
-- map's cells, or in an encoding it does not know) is refused with a line naming them. An
-- object's kind the editor writes as its class is its type.
t.case("an infinite map's chunks within the map are read, what the reader cannot read is said with the rest made", function()
    lytest_sheet(lytest_writable .. "/tiles.png")
    local function base64(ids)
        local bytes = {}
        for _, id in ipairs(ids) do
            for k = 0, 3 do bytes[#bytes + 1] = string.char(math.floor(id / 256 ^ k) % 256) end
        end
        local s = table.concat(bytes)
        local chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
        local out = {}
        for i = 1, #s, 3 do
            local a, b, c = s:byte(i, i + 2)
            local n = a * 65536 + (b or 0) * 256 + (c or 0)
            for k = 3, 0, -1 do
                local v = math.floor(n / 64 ^ k) % 64
                out[#out + 1] = chars:sub(v + 1, v + 1)
            end
            if not b then out[#out] = "="; out[#out - 1] = "=" elseif not c then out[#out] = "=" end
        end
        return table.concat(out)
    end
    local function map(name, data, objects)
        local path = lytest_writable .. "/" .. name .. ".tmx"
        t.writeFile(path, [[<?xml version="1.0"?>
<map version="1.10" orientation="orthogonal" width="4" height="3" tilewidth="32" tileheight="32" infinite="1">
 <tileset firstgid="1" name="s" tilewidth="32" tileheight="32"><image source="tiles.png"/></tileset>
 <layer id="1" name="ground" width="4" height="3">
  ]] .. data .. [[

 </layer>
 <objectgroup name="things">]] .. (objects or "") .. [[</objectgroup>
</map>]])
        return path
    end
    -- Two chunks of 2 x 2: one at the origin, one at (2, 1); chunk cells past the map are empty.
    local read = {
        { "csv", '<data encoding="csv"><chunk x="0" y="0" width="2" height="2">1,2,\n2,1</chunk>\n'
            .. '<chunk x="2" y="1" width="2" height="2">2,0,1,0</chunk></data>' },
        { "base64", '<data encoding="base64"><chunk x="0" y="0" width="2" height="2">' .. base64({ 1, 2, 2, 1 })
            .. '</chunk><chunk x="2" y="1" width="2" height="2">' .. base64({ 2, 0, 1, 0 }) .. '</chunk></data>' },
        { "plain tiles", '<data><chunk x="0" y="0" width="2" height="2"><tile gid="1"/><tile gid="2"/><tile gid="2"/>'
            .. '<tile gid="1"/></chunk><chunk x="2" y="1" width="2" height="2"><tile gid="2"/><tile/><tile gid="1"/>'
            .. '<tile/></chunk></data>' },
    }
    local expected = "1,2,0,0/2,1,2,0/0,0,1,0"
    t.logged()
    for _, r in ipairs(read) do
        local tmx = ly.TMXTiledMap:create(map("read_" .. r[1], r[2]))
        t.eq(t.type(tmx), "ly.TMXTiledMap", r[1] .. ": made")
        local layer = tmx:getLayer("ground")
        t.eq(t.type(layer), "ly.TMXLayer", r[1] .. ": the layer")
        local rows = {}
        for y = 0, 2 do
            local row = {}
            for x = 0, 3 do row[#row + 1] = layer:getTileGIDAt({ x = x, y = y }) end
            rows[#rows + 1] = table.concat(row, ",")
        end
        t.eq(table.concat(rows, "/"), expected, r[1] .. ": the tiles where the chunks put them")
        t.eq(#t.logged(), 0, r[1] .. ": without a word")
    end
    -- What the reader cannot read of a layer is said once in a line naming the map; the rest
    -- is made: the cells inside the map, or nothing of a layer in an unknown encoding.
    local partial = {
        { "a chunk past the map", '<data encoding="csv"><chunk x="-2" y="0" width="2" height="2">1,0,0,2</chunk>'
            .. '<chunk x="0" y="0" width="2" height="2">1,1,1,1</chunk></data>',
          'layer "ground" holds 2 tiles outside the map\'s 4 x 3 cells, in chunks of an infinite map', "1,1,0,0/1,1,0,0/0,0,0,0" },
        { "an encoding the reader does not know", '<data encoding="hex">0001</data>',
          'layer "ground" holds its tiles in the encoding "hex"', nil },
    }
    for _, r in ipairs(partial) do
        local path = map("partial_" .. r[1]:gsub("%W", "_"), r[2])
        local made = ly.TMXTiledMap:create(path)
        t.eq(t.type(made), "ly.TMXTiledMap", r[1] .. ": made")
        local lines = t.logged()
        t.eq(#lines, 1, r[1] .. ": one line: " .. table.concat(lines, " / "))
        t.ok(lines[1]:find("file read in part: " .. path, 1, true) and lines[1]:find(r[3], 1, true),
             r[1] .. ": naming the map and what it holds: " .. lines[1])
        local layer = made:getLayer("ground")
        if r[4] then
            local rows = {}
            for y = 0, 2 do
                local row = {}
                for x = 0, 3 do row[#row + 1] = layer:getTileGIDAt({ x = x, y = y }) end
                rows[#rows + 1] = table.concat(row, ",")
            end
            t.eq(table.concat(rows, "/"), r[4], r[1] .. ": the cells inside the map")
        else
            t.eq(layer, nil, r[1] .. ": the layer is left out")
        end
        t.eq(t.type(lyexp.TMXTiledMap:create(path)), "lyexp.TMXTiledMap", r[1] .. ": made by the fast map too")
        t.eq(#t.logged(), 0, r[1] .. ": the line said once")
    end
    -- The kind: type where there is one, else the class the editor's newer files write.
    local objects = '<object name="coin" class="coin" x="0" y="0" width="8" height="8"/>'
        .. '<object name="old" type="spawn" x="0" y="0"/><object name="both" type="a" class="b" x="0" y="0"/>'
        .. '<object name="none" x="0" y="0"/>'
    local tmx = ly.TMXTiledMap:create(map("classes", read[1][2], objects))
    local group = tmx:getObjectGroup("things")
    t.eq(group:getObject("coin").type, "coin", "the class is the type")
    t.eq(group:getObject("old").type, "spawn", "a type as before")
    t.eq(group:getObject("both").type, "a", "the type where both are given")
    t.eq(group:getObject("none").type, nil, "neither")
    t.eq(#t.messages(), 0, "no engine message")
end)

-- A tileset's tile gives its kind as an object does: its type, or the class the editor's newer
-- files write, is the type of its properties. What else a tile holds that the reader does not
-- read (an animation, an own image, collision shapes, a place in the tileset's image) is said
-- with one line, and is neither the map's objects nor the tileset's image.
t.case("a tileset tile's class or type is its type property, and what the reader does not read of a tile is said", function()
    lytest_sheet(lytest_writable .. "/tiles.png")
    local path = lytest_writable .. "/tile_classes.tmx"
    t.writeFile(path, [[<?xml version="1.0"?>
<map version="1.10" orientation="orthogonal" width="2" height="1" tilewidth="32" tileheight="32">
 <tileset firstgid="1" name="s" tilewidth="32" tileheight="32"><image source="tiles.png"/>
  <tile id="0" class="wall"/>
  <tile id="1" type="door"><properties><property name="locked" value="yes"/></properties></tile>
  <tile id="2" type="a" class="b"/>
  <tile id="3"><properties><property name="kind" value="plain"/></properties></tile>
  <tile id="4" class="coin"><animation><frame tileid="4" duration="100"/><frame tileid="5" duration="100"/></animation></tile>
  <tile id="5"><objectgroup draworder="index"><object id="1" x="0" y="0" width="8" height="8">
   <properties><property name="p" value="v"/></properties></object></objectgroup>
   <properties><property name="solid" value="yes"/></properties></tile>
  <tile id="6" class="gem"><image width="32" height="32" source="gem.png"/></tile>
  <tile id="7" x="0" y="0" width="32" height="32"/>
  <tile id="8"><animation><frame tileid="0" duration="50"/></animation></tile>
 </tileset>
 <layer name="ground" width="2" height="1"><data encoding="csv">1,2</data></layer>
 <objectgroup name="things"><object name="spawn" x="0" y="0"/></objectgroup>
</map>]])
    t.logged()
    local map = ly.TMXTiledMap:create(path)
    t.eq(t.type(map), "ly.TMXTiledMap", "made")
    local lines = t.logged()
    t.eq(#lines, 1, "one line: " .. table.concat(lines, " / "))
    t.ok((lines[1] or ""):find("file read in part: " .. path .. " (what its tilesets' tiles hold that the reader does not read: "
        .. "the animation of 2 tiles, the first gid 5; the collision shapes of 1 tile, gid 6; "
        .. "the own image of 1 tile, gid 7; the place in the tileset's image (x, y, width, height) of 1 tile, gid 8",
        1, true), "naming the map and what its tiles hold: " .. tostring(lines[1]))
    -- { gid, its type, another property and its value }
    for _, c in ipairs({ { 1, "wall" }, { 2, "door", "locked", "yes" }, { 3, "a" }, { 4, nil, "kind", "plain" },
                         { 5, "coin" }, { 6, nil, "solid", "yes" }, { 7, "gem" } }) do
        local properties = map:getPropertiesForGID(c[1]) or {}
        t.eq(properties.type, c[2], "gid " .. c[1] .. ": type")
        if c[3] then t.eq(properties[c[3]], c[4], "gid " .. c[1] .. ": " .. c[3]) end
    end
    t.eq(#map:getObjectGroups(), 1, "a tile's collision shapes are no object group of the map")
    t.eq(#map:getObjectGroup("things"):getObjects(), 1, "nor objects of one")
    t.eq(t.type(map:getLayer("ground")), "ly.TMXLayer", "the layer, drawn from the tileset's own image")
    t.eq(#t.messages(), 0, "no engine message")
end)
