-- What the format pages promise of the skeleton, particle, bitmap-font and armature readers
-- when a file is broken or unusual: each file a reader refuses or reads in part is said in a
-- line naming it and the cause, and the rest is read as the page says. Fixtures are written here.
local t = ...

local function dir(name)
    return t.writable .. "/format_readers/" .. name
end

-- The log lines since the last look that contain a text (all of them are forgotten), or those
-- of a list of lines.
local function linesWith(text, lines)
    local found = {}
    for _, line in ipairs(lines or t.logged()) do
        if line:find(text, 1, true) then found[#found + 1] = line end
    end
    return found
end

-- Writes a sheet picture, its folder made first.
local function sheet(path)
    t.writeFile(path, "")
    t.sheet(path)
end

local ATLAS = [[
sheet.png
format: RGBA8888
filter: Linear,Linear
repeat: none
body
  rotate: false
  xy: 0, 0
  size: 32, 32
  orig: 32, 32
  offset: 0, 0
  index: -1
]]

t.case("a skeleton animation that does not read is left out with a line, the others read", function()
    local d = dir("skeleton")
    sheet(d .. "/sheet.png")
    t.writeFile(d .. "/body.atlas", ATLAS)
    local cases = {
        { "a missing bone", [[{"bones": {"arm": {"rotate": [{"time": 0, "angle": 0}]}}}]],
          "spBone not found: arm" },
        { "a curve of three numbers", [[{"bones": {"root": {"rotate": [{"time": 0, "angle": 0, "curve": [0, 0, 1]},
                                                                         {"time": 1, "angle": 5}]}}}]],
          "Curve needs four numbers: " },
    }
    for i, c in ipairs(cases) do
        local file = d .. "/case" .. i .. ".json"
        t.writeFile(file, [[{"bones": [{"name": "root"}],
            "slots": [{"name": "body", "bone": "root", "attachment": "body"}],
            "skins": {"default": {"body": {"body": {}}}},
            "animations": {"good": {"bones": {"root": {"rotate": [{"time": 0, "angle": 0}, {"time": 0.5, "angle": 9}]}}},
                           "bad": ]] .. c[2] .. [[}}]])
        t.logged()
        local node = sp.SkeletonAnimation:create(file, d .. "/body.atlas")
        t.ok(node, c[1] .. ": the skeleton is made")
        local said = linesWith("file read in part: " .. file .. " (animation \"bad\" left out: " .. c[3])
        t.eq(#said, 1, c[1] .. ": said once, naming the file, the animation and the cause")
        node:setAnimation(0, "good", false)
        t.eq(#linesWith("Animation not found"), 0, c[1] .. ": the other animation is there")
        node:setAnimation(0, "bad", false)
        t.eq(#linesWith("Skeleton: Animation not found: bad"), 1, c[1] .. ": the one left out is not")
    end
end)

t.case("a skeleton or atlas file the reader refuses is named with why", function()
    local d = dir("skeleton_refused")
    t.writeFile(d .. "/good.atlas", ATLAS)
    sheet(d .. "/sheet.png")
    t.writeFile(d .. "/bad.atlas", (ATLAS:gsub("xy: 0, 0", "xy: 0, 0, 0")))
    local json = [[{"bones": [{"name": "root"}], "slots": [{"name": "body", "bone": "root"}]}]]
    t.writeFile(d .. "/good.json", json)
    t.writeFile(d .. "/short.json", json:sub(1, 30))
    local cases = {
        { "an atlas line of three values", d .. "/good.json", d .. "/bad.atlas", d .. "/bad.atlas", "not an atlas" },
        { "a skeleton cut short", d .. "/short.json", d .. "/good.atlas", d .. "/short.json", "Invalid skeleton JSON: " },
    }
    for _, c in ipairs(cases) do
        t.logged()
        local node = sp.SkeletonAnimation:create(c[2], c[3])
        t.ok(node, c[1] .. ": an empty node")
        t.eq(#linesWith("file not read: " .. c[4] .. " (" .. c[5]), 1, c[1] .. ": said in a line naming the file")
    end
end)

local function plist(entries)
    local rows = {}
    for _, e in ipairs(entries) do
        rows[#rows + 1] = "<key>" .. e[1] .. "</key>" .. e[2]
    end
    return [[<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>]] .. table.concat(rows) ..
        "</dict></plist>"
end

t.case("a particle list that cannot be used is said in a line naming it", function()
    local d = dir("particles")
    local negative = d .. "/negative.plist"
    t.writeFile(negative, plist({ { "maxParticles", "<integer>-5</integer>" }, { "particleLifespan", "<real>1</real>" } }))
    local whole = plist({ { "maxParticles", "<integer>10</integer>" }, { "particleLifespan", "<real>1</real>" } })
    local short = d .. "/short.plist"
    t.writeFile(short, whole:sub(1, #whole - 20))

    t.logged()
    t.eq(ly.ParticleSystemQuad:create(negative), nil, "maxParticles -5: no system")
    t.eq(#linesWith("file not read: "), 1, "one line")
    t.logged()
    ly.ParticleSystemQuad:create(negative)
    t.eq(#linesWith("file not read: "), 0, "said once")

    t.logged()
    t.messages()
    -- Read as an empty list: the engine assertion the page names, and a system of no particles.
    local system = ly.ParticleSystemQuad:create(short)
    t.eq(system and system:getTotalParticles(), 0, "cut short: a system of no particles")
    t.eq(#t.messages(), 1, "cut short: one engine message")
    local lines = t.logged()
    t.eq(#linesWith("file not read: " .. short .. " (not a well-formed property list: cut short?)", lines), 1,
        "cut short: a line naming the file and the cause")
    t.eq(#linesWith("Assert failed: Particles: file not found", lines), 1, "then the assertion")
end)

t.case("a particle list named without a folder takes its picture's name as written", function()
    local d = dir("particle_root")
    sheet(d .. "/art/spark.png")
    t.writeFile(d .. "/root.plist", plist({ { "maxParticles", "<integer>4</integer>" },
        { "particleLifespan", "<real>1</real>" }, { "textureFileName", "<string>art/spark.png</string>" } }))
    local files = ly.FileUtils:getInstance()
    local paths = files:getSearchPaths()
    files:addSearchPath(d)
    local system = ly.ParticleSystemQuad:create("root.plist")
    files:setSearchPaths(paths)
    t.ok(system and system:getTexture(), "the folder written in the name is kept")
end)

-- A font of two letters, U+F600 and A, each advancing 10; the file also holds a letter and a
-- kerning pair beyond U+FFFF whose low 16 bits are those of U+F600.
local function font(extra)
    return "info face=\"x\" size=16 padding=0,0,0,0\n" ..
        "common lineHeight=16 base=13 scaleW=64 scaleH=32 pages=1\n" ..
        "page id=0 file=\"sheet.png\"\n" ..
        "char id=62976 x=0 y=0 width=8 height=16 xoffset=0 yoffset=0 xadvance=10\n" ..
        "char id=65 x=8 y=0 width=8 height=16 xoffset=0 yoffset=0 xadvance=10\n" ..
        (extra or "")
end

-- Letters are kept by their low 16 bits and pairs by a 32-bit key of first << 16 and the low
-- 16 bits of second, as the page says: beyond U+FFFF they take the place of others.
t.case("bitmap-font letters and pairs beyond U+FFFF count by their low 16 bits", function()
    local d = dir("fonts")
    sheet(d .. "/sheet.png")
    local cases = {
        { "a later letter U+1F600 replaces U+F600", "char id=128512 x=16 y=0 width=8 height=16 xoffset=0 yoffset=0 xadvance=30\n",
          30 + 10 },
        { "a pair U+1F600 A counts for U+F600 A", "kerning first=128512 second=65 amount=-5\n", 10 - 5 + 10 },
    }
    for i, c in ipairs(cases) do
        local file = d .. "/wide" .. i .. ".fnt"
        t.writeFile(file, font(c[2]))
        local label = ly.Label:createWithBMFont(file, "\239\152\128A")
        t.ok(label, c[1] .. ": the font loads")
        t.eq(label:getContentSize().width, c[3], c[1])
    end
end)

t.case("a bitmap font that gives nothing to draw is said in a line naming it", function()
    local d = dir("fonts")
    sheet(d .. "/sheet.png")
    local cases = {
        { "garbage lines", "hello there\nthis is no font\n", "no \"char\" line or record: no letters to draw" },
        { "no line height", "page id=0 file=\"sheet.png\"\nchar id=65 x=0 y=0 width=8 height=16 xadvance=10\n",
          "no line height" },
    }
    for i, c in ipairs(cases) do
        local file = d .. "/broken" .. i .. ".fnt"
        t.writeFile(file, c[2])
        t.logged()
        t.eq(ly.Label:createWithBMFont(file, "A"), nil, c[1] .. ": no label")
        t.eq(#linesWith("file not read: " .. file .. " (" .. c[3]), 1, c[1] .. ": said in a line")
    end
    -- A page numbered other than 0 refuses the font, as the page says, with a line and no
    -- engine assertion.
    local file = d .. "/page1.fnt"
    t.writeFile(file, (font():gsub("page id=0", "page id=1")))
    t.logged()
    t.messages()
    t.eq(ly.Label:createWithBMFont(file, "A"), nil, "page id 1: no label")
    t.eq(#linesWith("file not read: " .. file .. " (page id 1; only page 0 is read)"), 1, "page id 1: the line")
    t.eq(#t.messages(), 0, "page id 1: no engine message")
end)

t.case("an armature file that does not read is said in a line naming it", function()
    local d = dir("armatures")
    local whole = [[{"armature_data": [{"name": "cut", "version": 1.1, "bone_data": [{"name": "b"}]}]}]]
    local cases = {
        { "JSON cut short", "cut.ExportJson", whole:sub(1, 40), "not well-formed JSON: cut short?" },
        { "XML cut short", "cut.xml", "<skeleton version=\"1.1\"><armatures><armature name=\"cut\">",
          "not well-formed XML: cut short?" },
    }
    local manager = lys.ArmatureDataManager:getInstance()
    for _, c in ipairs(cases) do
        local file = d .. "/" .. c[2]
        t.writeFile(file, c[3])
        t.logged()
        pcall(manager.addArmatureFileInfo, manager, file)
        t.eq(manager:getArmatureData("cut"), nil, c[1] .. ": nothing added")
        t.eq(#linesWith("file not read: " .. file .. " (" .. c[4] .. ")"), 1, c[1] .. ": said in a line")
    end
    lys.ArmatureDataManager:destroyInstance()
end)
