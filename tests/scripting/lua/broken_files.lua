-- Tile maps, bitmap fonts, particle lists and sprite sheets that are broken, or written in ways
-- a reader could mistake: each broken file is said once in a line naming it as the script did
-- ("file not read: <name> (<what>)" when the call answers its failure, "file read in part:
-- <name> (<what>)" when the rest is made), the same in a top-level call (as in launch) and in a
-- function the engine calls (a scheduled function), where no engine assertion is raised; and a
-- refused file keeps nothing, so the same call refuses it again. Fixtures are written here.
local t = ...

local bit = require("bit")

local function dir(name)
    return t.writable .. "/broken_files/" .. name
end

-- Writes the 64 x 32 test sheet, its folder made first.
local function sheet(path)
    t.writeFile(path, "")
    t.sheet(path)
end

-- ---- bytes ------------------------------------------------------------------------------------

local function u16(n) return string.char(n % 256, math.floor(n / 256) % 256) end
local function u32(n) return u16(n % 65536) .. u16(math.floor(n / 65536) % 65536) end
local function be32(n)
    return string.char(math.floor(n / 16777216) % 256, math.floor(n / 65536) % 256, math.floor(n / 256) % 256, n % 256)
end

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

local function crc32(bytes)
    local crc = 0xFFFFFFFF
    for i = 1, #bytes do
        crc = bit.bxor(crc, bytes:byte(i))
        for _ = 1, 8 do
            local low = bit.band(crc, 1)
            crc = bit.rshift(crc, 1)
            if low == 1 then crc = bit.bxor(crc, 0xEDB88320) end
        end
    end
    crc = bit.bnot(crc)
    return crc < 0 and crc + 4294967296 or crc
end

local function adler32(bytes)
    local a, b = 1, 0
    for i = 1, #bytes do
        a = (a + bytes:byte(i)) % 65521
        b = (b + a) % 65521
    end
    return b * 65536 + a
end

-- Deflate of one stored block (the bytes as they are), in a zlib or a gzip wrapper.
local function stored(bytes)
    return "\1" .. u16(#bytes) .. u16(65535 - #bytes) .. bytes
end
local function zlib(bytes) return "\120\1" .. stored(bytes) .. be32(adler32(bytes)) end
local function gzip(bytes)
    return "\31\139\8\0\0\0\0\0\0\255" .. stored(bytes) .. u32(crc32(bytes)) .. u32(#bytes)
end

-- ---- calls as launch makes them and as a handler does ----------------------------------------

local inScriptCall = t.inScriptCall

local contexts = {
    { "top level", function(fn) return { fn() } end },
    { "in a scheduled function", inScriptCall },
}

-- ---- tile maps --------------------------------------------------------------------------------

local function layer(name, data, size)
    return ' <layer name="' .. name .. '" ' .. (size or 'width="3" height="2"') .. '>\n  ' .. data .. '\n </layer>\n'
end

local function map(body, attributes, tileset)
    return '<?xml version="1.0" encoding="UTF-8"?>\n<map version="1.0" ' ..
        (attributes or 'orientation="orthogonal" width="3" height="2" tilewidth="32" tileheight="32"') .. '>\n' ..
        (tileset or ' <tileset firstgid="1" name="ground" tilewidth="32" tileheight="32">\n' ..
                    '  <image source="sheet.png" width="64" height="32"/>\n </tileset>\n') ..
        body .. '</map>\n'
end

local function cellBytes(ids)
    local out = {}
    for i, id in ipairs(ids) do out[i] = u32(id) end
    return table.concat(out)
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

-- The names of the map's layers, in order, each with its cells.
local function layers(m)
    local made = {}
    for _, child in ipairs(m:getChildren()) do
        made[#made + 1] = child:getLayerName() .. "=" .. cells(child)
    end
    return table.concat(made, " ")
end

local ROW_A = { 1, 2, 1, 2, 1, 2 }
local ROW_B = { 2, 2, 1, 1, 0, 2 }
local CELLS_A = "1,2,1/2,1,2"
local CELLS_B = "2,2,1/1,0,2"

t.case("each layer of a map is read by its own data element's encoding and compression", function()
    local d = dir("mixed")
    sheet(d .. "/sheet.png")
    local function data(kind, ids)
        local bytes = cellBytes(ids)
        if kind == "csv" then
            local text = {}
            for i, id in ipairs(ids) do text[i] = tostring(id) end
            return '<data encoding="csv">' .. table.concat(text, ",") .. '</data>'
        elseif kind == "xml" then
            local tiles = {}
            for i, id in ipairs(ids) do tiles[i] = '<tile gid="' .. id .. '"/>' end
            return '<data>' .. table.concat(tiles) .. '</data>'
        elseif kind == "base64" then
            return '<data encoding="base64">' .. base64(bytes) .. '</data>'
        end
        local packed = kind == "zlib" and zlib(bytes) or gzip(bytes)
        return '<data encoding="base64" compression="' .. kind .. '">' .. base64(packed) .. '</data>'
    end
    local pairs_ = {
        { "base64", "csv" }, { "zlib", "base64" }, { "gzip", "csv" }, { "zlib", "gzip" },
        { "csv", "zlib" }, { "gzip", "xml" }, { "xml", "base64" }, { "base64", "zlib" },
    }
    local kinds = {
        { "ly", function(path) return ly.TMXTiledMap:create(path) end },
        { "lyexp", function(path) return lyexp.TMXTiledMap:create(path) end },
    }
    for i, p in ipairs(pairs_) do
        local path = d .. "/mixed" .. i .. ".tmx"
        t.writeFile(path, map(layer("a", data(p[1], ROW_A)) .. layer("b", data(p[2], ROW_B))))
        for _, kind in ipairs(kinds) do
            local what = kind[1] .. ": " .. p[1] .. " then " .. p[2]
            t.logged()
            t.messages()
            local m = kind[2](path)
            t.ok(m, what .. ": the map is made")
            t.eq(table.concat(t.logged(), " | "), "", what .. ": no line")
            t.eq(layers(m), "a=" .. CELLS_A .. " b=" .. CELLS_B, what .. ": both layers, each with its cells")
            t.eq(#t.messages(), 0, what .. ": no engine message")
        end
    end
end)

-- ---- bitmap fonts -----------------------------------------------------------------------------

-- A font of A and B, each 10 x 16 and advancing 12, on the 64 x 32 test sheet; parts replaced
-- by the row.
local function fnt(parts)
    parts = parts or {}
    return "info face=\"x\" size=16 padding=0,0,0,0\n" ..
        (parts.common or "common lineHeight=16 base=13 scaleW=64 scaleH=32 pages=1\n") ..
        (parts.page or "page id=0 file=\"sheet.png\"\n") ..
        "char id=65 x=0 y=0 width=10 height=16 xoffset=0 yoffset=0 xadvance=12 page=0 chnl=0\n" ..
        (parts.b or "char id=66 x=10 y=0 width=10 height=16 xoffset=0 yoffset=0 xadvance=12 page=0 chnl=0\n")
end

local function binaryFnt(version)
    local common = u16(16) .. u16(13) .. u16(64) .. u16(32) .. u16(1) .. "\0" .. "\0\0\0\4"
    local pages = "sheet.png\0"
    local chars = u32(65) .. u16(0) .. u16(0) .. u16(10) .. u16(16) .. u16(0) .. u16(0) .. u16(12) .. "\0\15"
    local function block(kind, bytes) return string.char(kind) .. u32(#bytes) .. bytes end
    return "BMF" .. string.char(version) .. block(2, common) .. block(3, pages) .. block(4, chars)
end

-- ---- particle lists ---------------------------------------------------------------------------

local function plist(entries)
    local rows = {}
    for _, e in ipairs(entries) do rows[#rows + 1] = "<key>" .. e[1] .. "</key>" .. e[2] end
    return '<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>' .. table.concat(rows) .. "</dict></plist>"
end

local function particles(extra)
    local entries = { { "maxParticles", "<integer>10</integer>" }, { "particleLifespan", "<real>1</real>" } }
    for _, e in ipairs(extra) do entries[#entries + 1] = e end
    return plist(entries)
end

-- A PNG whose header says 60,000 x 60,000 pixels, with a few bytes of pixels.
local function hugePng()
    local function chunk(kind, bytes) return be32(#bytes) .. kind .. bytes .. be32(crc32(kind .. bytes)) end
    return "\137PNG\r\n\26\n" .. chunk("IHDR", be32(60000) .. be32(60000) .. "\8\6\0\0\0") ..
        chunk("IDAT", zlib("\0\0\0\0\0")) .. chunk("IEND", "")
end

-- ---- sprite sheets ----------------------------------------------------------------------------

local function sheetList(frames)
    local rows = {}
    for _, f in ipairs(frames) do
        rows[#rows + 1] = "<key>" .. f[1] .. "</key><dict><key>frame</key><string>" .. f[2] ..
            "</string><key>offset</key><string>{0,0}</string><key>sourceSize</key><string>{32,32}</string></dict>"
    end
    return plist({ { "frames", "<dict>" .. table.concat(rows) .. "</dict>" },
        { "metadata", "<dict><key>format</key><integer>1</integer><key>textureFileName</key><string>sheet.png</string></dict>" } })
end

-- { what, file name, contents, the call, the line (%s the file as named), a check of the answer }
local function rows(d)
    local function isNil(v) return v == nil end
    -- A label of "A" from a font of only A: what a font read in part draws of it.
    t.writeFile(d .. "/only_a.fnt", fnt({ b = "" }))
    local onlyA = ly.Label:createWithBMFont(d .. "/only_a.fnt", "A"):getContentSize().width
    local function mapOf(expected)
        return function(m) return m ~= nil and layers(m) == expected end
    end
    local function labelOf(width)
        return function(label) return label ~= nil and label:getContentSize().width == width end
    end
    local function readMap(path) return ly.TMXTiledMap:create(path) end
    local function readFont(path) return ly.Label:createWithBMFont(path, "A") end
    local function readList(path) return ly.ParticleSystemQuad:create(path) end
    local floor = layer("floor", '<data encoding="csv">1,2,1,\n2,1,2</data>')
    return {
        -- Tile maps.
        { "a layer compressed as zstd", "zstd.tmx",
          map(floor .. layer("packed", '<data encoding="base64" compression="zstd">' .. base64(cellBytes(ROW_B)) .. '</data>')),
          readMap, 'file read in part: %s (layer "packed" holds its tiles compressed as "zstd", which the reader does not read; the layer is left out)',
          mapOf("floor=" .. CELLS_A) },
        { "a layer of 100,000 x 100,000 cells", "huge_layer.tmx",
          map(floor .. layer("huge", '<data encoding="csv">1</data>', 'width="100000" height="100000"')),
          readMap, 'file read in part: %s (layer "huge" of 100000 x 100000 cells is larger than the 16777216 cells a layer may have; the layer is left out)',
          mapOf("floor=" .. CELLS_A) },
        { "tile size 0", "tile_size_0.tmx",
          map(floor, 'orientation="orthogonal" width="3" height="2" tilewidth="0" tileheight="32"'),
          readMap, "file not read: %s (its tile size is 0 x 32: no tile has a place)", isNil },
        { "a tileset's tile size 0", "tileset_size_0.tmx",
          map(floor, nil, ' <tileset firstgid="1" name="ground" tilewidth="0" tileheight="0"><image source="sheet.png"/></tileset>\n'),
          readMap, 'file not read: %s (tileset "ground" has tiles of 0 x 0 pixels: none can be cut)', isNil },
        { "tile ids beyond the tileset", "beyond.tmx",
          map(layer("floor", '<data encoding="csv">1,2,9,\n2,3,2</data>')),
          readMap, 'file read in part: %s (layer "floor": 2 cells name a tile beyond the 2 of tileset "ground" (the first gid 9); they are left empty)',
          mapOf("floor=1,2,0/2,0,2") },
        { "an unknown orientation", "staggered.tmx",
          map(floor, 'orientation="staggered" width="3" height="2" tilewidth="32" tileheight="32"'),
          readMap, 'file read in part: %s (its orientation "staggered" is not one the reader knows; the map is drawn as orthogonal)',
          function(m) return m ~= nil and m:getMapOrientation() == 0 and layers(m) == "floor=" .. CELLS_A end },
        { "no tileset", "no_tileset.tmx", map(floor, nil, ""),
          readMap, "file not read: %s (it holds no tileset: its layers have no tiles to draw)", isNil },
        -- Bitmap fonts.
        { "an empty font", "empty.fnt", "", readFont, "file not read: %s (the file is empty or cannot be read)", isNil },
        { "a first page id 1", "page1.fnt", fnt({ page = "page id=1 file=\"sheet.png\"\n" }), readFont,
          "file not read: %s (page id 1; only page 0 is read)", isNil },
        { "two pages", "two_pages.fnt", fnt({ common = "common lineHeight=16 base=13 scaleW=64 scaleH=32 pages=2\n",
                                            page = "page id=0 file=\"sheet.png\"\npage id=1 file=\"sheet.png\"\n" }),
          readFont, "file not read: %s (pages=2; only a font of one page is read)", isNil },
        { "a picture larger than a texture", "large_page.fnt",
          fnt({ common = "common lineHeight=16 base=13 scaleW=99999 scaleH=32 pages=1\n" }), readFont,
          "file not read: %s (its picture of 99999 x 32 is larger than the largest texture, " .. t.maxTextureSize() .. ")", isNil },
        { "binary version 2", "version2.fnt", binaryFnt(2), readFont,
          "file not read: %s (binary version 2; only version 3 is read)", isNil },
        { "a font cut in a letter line", "cut.fnt", fnt({ b = "char id=66 x=10 y=0 wid" }), readFont,
          'file read in part: %s (its last line is cut short in a letter: "char id=66 x=10 y=0 wid")', labelOf(onlyA) },
        { "a letter 70,000 px wide", "wide.fnt",
          fnt({ b = "char id=66 x=10 y=0 width=70000 height=16 xoffset=0 yoffset=0 xadvance=12 page=0 chnl=0\n" }), readFont,
          "file read in part: %s (1 letter's rectangle lies outside its 64 x 32 picture (letter 66 at 10, 0, 70000 x 16) and is left out)",
          labelOf(onlyA) },
        { "a letter outside the picture", "outside.fnt",
          fnt({ b = "char id=66 x=60 y=20 width=10 height=16 xoffset=0 yoffset=0 xadvance=12 page=0 chnl=0\n" }), readFont,
          "file read in part: %s (1 letter's rectangle lies outside its 64 x 32 picture (letter 66 at 60, 20, 10 x 16) and is left out)",
          labelOf(onlyA) },
        -- Particle lists.
        { "emitterType 7", "emitter7.plist", particles({ { "emitterType", "<integer>7</integer>" } }), readList,
          "file not read: %s (emitterType 7 is neither 0 (gravity) nor 1 (radius))", isNil },
        { "textureImageData not base64", "not_base64.plist", particles({ { "textureImageData", "<string>%%%%</string>" } }),
          readList, "file not read: %s (its textureImageData is not base64)", isNil },
        { "textureImageData not a picture", "not_picture.plist",
          particles({ { "textureImageData", "<string>" .. base64(gzip("not a picture")) .. "</string>" } }),
          readList, "file not read: %s (its textureImageData is not a picture the engine reads)", isNil },
        { "a 60,000 x 60,000 embedded picture", "huge_picture.plist",
          particles({ { "textureImageData", "<string>" .. base64(gzip(hugePng())) .. "</string>" } }),
          readList, "file not read: %s (its textureImageData is not a picture the engine reads)", isNil },
        { "a dictionary for maxParticles", "dict_max.plist",
          plist({ { "maxParticles", "<dict/>" }, { "particleLifespan", "<real>1</real>" } }), readList,
          "file read in part: %s (a value of another kind than its key's, read as its default: maxParticles)",
          function(s) return s ~= nil and s:getTotalParticles() == 0 and s:getEmissionRate() == 0 end },
        { "more particles than the cap", "many.plist", particles({ { "maxParticles", "<integer>20000</integer>" } }),
          readList, "file read in part: %s (maxParticles 20000 is capped at 16384, what the quads' indices reach)",
          function(s) return s ~= nil and s:getTotalParticles() == 16384 end },
        -- Sprite sheets.
        { "an atlas region of 2,147,483,647 x 2,147,483,647", "regions.plist",
          sheetList({ { "fine.png", "{{0,0},{32,32}}" }, { "vast.png", "{{0,0},{2147483647,2147483647}}" } }),
          function(path)
              local cache = ly.SpriteFrameCache:getInstance()
              cache:addSpriteFrames(path)
              -- (Asking for the frame left out would say a line of its own.)
              local fine = cache:getSpriteFrame("fine.png") ~= nil
              cache:removeSpriteFrames()
              return fine
          end,
          'file read in part: %s (1 frame lies outside its 64 x 32 picture ("vast.png") and is left out)',
          function(fine) return fine == true end },
    }
end

t.case("each broken map, font, particle list and sheet is said once in a line naming it, in launch and in a handler", function()
    t.runScene()
    for i, ctx in ipairs(contexts) do
        local d = dir("table" .. i)
        sheet(d .. "/sheet.png")
        for _, row in ipairs(rows(d)) do
            local path = d .. "/" .. row[2]
            t.writeFile(path, row[3])
            local what = ctx[1] .. ": " .. row[1]
            for round = 1, 2 do
                t.logged()
                t.messages()
                -- The answer is looked at inside the call: what a scheduled function made is
                -- gone with its frame.
                local answers = ctx[2](function()
                    local ok, answer = pcall(row[4], path)
                    return ok, ok and row[6](answer), t.show(answer)
                end)
                t.eq(answers[1], true, what .. ": no error raised: " .. tostring(answers[3]))
                t.ok(answers[2], what .. ", round " .. round .. ": the answer, not " .. answers[3])
                local lines = t.logged()
                local expected = round == 1 and row[5]:format(path) or nil
                t.eq(table.concat(lines, " | "), expected or "", what .. ", round " .. round .. ": the line, once")
                t.eq(#t.messages(), 0, what .. ", round " .. round .. ": no engine message")
            end
        end
    end
end)
