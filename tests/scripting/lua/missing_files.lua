-- A file a script names that is not there: every loader a script reaches names it once in the
-- log as "file not found: <name>", says nothing else, tells no engine message, and the call
-- answers its usual failure.
local t = ...

local function isNil(v) return v == nil end
local function isEmptyTable(v) return type(v) == "table" and next(v) == nil end

t.case("every kind of missing file is named once and the call answers its usual failure", function()
    t.runScene()
    local audio = ly.SimpleAudioEngine:getInstance()
    local files = ly.FileUtils:getInstance()
    -- name, the call given a base name, the answer check, the endings of the files it names.
    local rows = {
        { "sprite", function(n) return ly.Sprite:create(n .. ".png") end, isNil, { ".png" } },
        { "texture", function(n) return ly.Director:getInstance():getTextureCache():addImage(n .. ".png") end, isNil, { ".png" } },
        { "image", function(n) return ly.Image:new():initWithImageFile(n .. ".png") end,
          function(v) return v == false end, { ".png" } },
        { "sprite batch", function(n) return ly.SpriteBatchNode:create(n .. ".png") end, isNil, { ".png" } },
        { "nine-slice sprite", function(n) return ly.Scale9Sprite:create(n .. ".png") end, isNil, { ".png" } },
        { "image widget", function(n) return lyui.ImageView:create(n .. ".png") end,
          function(v) return t.type(v) == "lyui.ImageView" end, { ".png" } },
        { "TrueType label", function(n) return ly.Label:createWithTTF("x", n .. ".ttf", 20) end, isNil, { ".ttf" } },
        { "text widget's font file", function(n) return lyui.Text:create("x", n .. ".ttf", 20) end,
          function(v) return t.type(v) == "lyui.Text" end, { ".ttf" } },
        { "bitmap-font label", function(n) return ly.Label:createWithBMFont(n .. ".fnt", "x") end, isNil, { ".fnt" } },
        { "LabelBMFont", function(n) return ly.LabelBMFont:create("x", n .. ".fnt") end, isNil, { ".fnt" } },
        { "character-map label", function(n) return ly.Label:createWithCharMap(n .. ".png", 8, 8, 32) end, isNil, { ".png" } },
        { "character-map list", function(n) return ly.Label:createWithCharMap(n .. ".plist") end, isNil, { ".plist" } },
        { "LabelAtlas", function(n) return ly.LabelAtlas:_create("x", n .. ".png", 8, 8, 32) end, isNil, { ".png" } },
        { "LabelAtlas list", function(n) return ly.LabelAtlas:_create("x", n .. ".plist") end,
          function(v) return t.type(v) == "ly.LabelAtlas" end, { ".plist" } },
        { "property list", function(n) return files:getValueMapFromFile(n .. ".plist") end, isEmptyTable, { ".plist" } },
        { "property list array", function(n) return files:getValueVectorFromFile(n .. ".plist") end, isEmptyTable, { ".plist" } },
        { "sprite sheet", function(n) return ly.SpriteFrameCache:getInstance():addSpriteFrames(n .. ".plist") end, isNil, { ".plist" } },
        { "animation list", function(n) return ly.AnimationCache:getInstance():addAnimations(n .. ".plist") end, isNil, { ".plist" } },
        { "particle list", function(n) return ly.ParticleSystemQuad:create(n .. ".plist") end,
          function(v) return t.type(v) == "ly.ParticleSystemQuad" and v:getTotalParticles() == 0 end, { ".plist" } },
        { "particle batch", function(n) return ly.ParticleBatchNode:create(n .. ".png") end,
          function(v) return t.type(v) == "ly.ParticleBatchNode" end, { ".png" } },
        { "tile map", function(n) return ly.TMXTiledMap:create(n .. ".tmx") end, isNil, { ".tmx" } },
        { "fast tile map", function(n) return lyexp.TMXTiledMap:create(n .. ".tmx") end, isNil, { ".tmx" } },
        { "armature", function(n) return lys.ArmatureDataManager:getInstance():addArmatureFileInfo(n .. ".ExportJson") end, isNil, { ".ExportJson" } },
        { "armature with its sheet", function(n)
              return lys.ArmatureDataManager:getInstance():addArmatureFileInfo(n .. ".png", n .. ".plist", n .. ".json")
          end, isNil, { ".json", ".png" } },
        { "skeleton", function(n) return sp.SkeletonAnimation:create(n .. ".json", n .. ".atlas") end,
          function(v) return t.type(v) == "sp.SkeletonAnimation" end, { ".atlas", ".json" } },
        { "GUI file", function(n) return lys.GUIReader:getInstance():widgetFromJsonFile(n .. ".json") end, isNil, { ".json" } },
        { "binary GUI file", function(n) return lys.GUIReader:getInstance():widgetFromBinaryFile(n .. ".csb") end, isNil, { ".csb" } },
        { "scene file", function(n) return lys.SceneReader:getInstance():createNodeWithSceneFile(n .. ".json") end, isNil, { ".json" } },
        { "node file", function(n) return lys.NodeReader:getInstance():createNode(n .. ".json") end, isNil, { ".json" } },
        { "timeline", function(n) return lys.ActionTimelineCache:getInstance():createAction(n .. ".json") end, isNil, { ".json" } },
        { "builder file", function(n) return ly.LYBReader:new():load(n .. ".lybi") end, isNil, { ".lybi" } },
        { "3D model", function(n) return ly.Sprite3D:create(n .. ".obj") end, isNil, { ".obj" } },
        { "3D animation", function(n) return ly.Animation3D:create(n .. ".l3t") end, isNil, { ".l3t" } },
        { "sound effect", function(n) return audio:playEffect(n .. ".wav") end,
          function(v) return v == 267312043 end, { ".wav" } },
        { "preloaded effect", function(n) return audio:preloadEffect(n .. ".wav") end, isNil, { ".wav" } },
        { "music", function(n) return audio:playMusic(n .. ".ogg", false) end,
          function(v) return v == nil and not audio:isMusicPlaying() end, { ".ogg" } },
        { "preloaded music", function(n) return audio:preloadMusic(n .. ".ogg") end, isNil, { ".ogg" } },
        { "shader", function(n) return ly.GLProgram:createWithFilenames(n .. ".vsh", n .. ".fsh") end, isNil, { ".fsh", ".vsh" } },
        { "required script", function(n)
              local ok, message = pcall(require, n)
              return not ok and message:find("module '" .. n .. "' not found", 1, true) ~= nil
          end, function(v) return v == true end, { ".lua" } },
    }
    t.logged()
    t.messages()
    for i, row in ipairs(rows) do
        local base = "absent/kind" .. i
        for round = 1, 2 do
            local what = row[1] .. (round == 1 and "" or ", asked again")
            local ok, result = pcall(row[2], base)
            t.ok(ok, what .. ": raised no error: " .. tostring(result))
            t.ok(row[3](result), what .. ": its usual failure, not " .. t.show(result))
            local lines = t.logged()
            for k, line in ipairs(lines) do
                -- A module none of require's loaders found also names what they tried (the
                -- case after this one looks at that).
                lines[k] = line:gsub(" %(require '.*$", "")
            end
            table.sort(lines)
            local expected = {}
            if round == 1 then
                for j, ending in ipairs(row[4]) do expected[j] = "file not found: " .. base .. ending end
            end
            t.eq(table.concat(lines, " | "), table.concat(expected, " | "), what .. ": the lines logged")
            local told = t.messages()
            t.eq(#told, 0, what .. ": no engine message (" .. (told[1] and told[1].message or "") .. ")")
        end
    end
end)

t.case("require of a missing script says the bundle was searched, beside the system paths", function()
    local ok, message = pcall(require, "script/not_in_the_bundle")
    t.eq(ok, false, "raises")
    message = tostring(message)
    t.ok(message:find("no file 'script/not_in_the_bundle.lua' in the bundle (searched ", 1, true), message)
    t.ok(message:find("no field package.preload['script/not_in_the_bundle']", 1, true), "and the other loaders' lines")
end)

-- LuaSocket's modules are the host's own (package.path), beside its preloaded core modules;
-- a module of the writable directory put on package.path is found the same way.
t.case("a module any loader finds is never said missing; one none finds is said once with the names tried", function()
    local directory = t.writable
    local savedPath = package.path
    package.path = directory .. "/?.lua;" .. package.path
    local file = assert(io.open(directory .. "/found_on_the_path.lua", "w"))
    file:write("return { on = 'the path' }")
    file:close()
    t.logged()
    for _, name in ipairs({ "socket", "mime", "ltn12", "found_on_the_path" }) do
        local ok, module = pcall(require, name)
        t.ok(ok and type(module) == "table", name .. " loads: " .. tostring(module))
    end
    t.eq(table.concat(t.logged(), " | "), "", "nothing said missing")

    for round = 1, 2 do
        local ok, message = pcall(require, "absent.module")
        t.eq(ok, false, "a module none finds raises")
        t.ok(tostring(message):find("module 'absent.module' not found", 1, true), tostring(message))
    end
    local lines = t.logged()
    t.eq(#lines, 1, "said once: " .. table.concat(lines, " | "))
    local line = lines[1] or ""
    local head = "file not found: absent/module.lua (require 'absent.module' found the module nowhere; tried "
        .. "package.preload['absent.module'], absent/module.lua in the bundle, " .. directory .. "/absent/module.lua, "
    t.eq(line:sub(1, #head), head, "names what was tried, in order")
    t.ok(line:find("/absent/module.so", 1, true), "the native modules' names too: " .. line)
    package.path = savedPath
    os.remove(directory .. "/found_on_the_path.lua")
end)

-- A sprite frame name the cache does not hold: said once per name, as a missing file is, with
-- the sheets it was looked for in and the script's line ("sprite frame not found: <name> (...;
-- asked at <file>:<line>)"); the call answers as before (nil, or nothing set and setSpriteFrame's
-- assertion). nil is no name: refused at the line as a nil object is.
t.case("a sprite frame name that is not there is said once, with the sheets read and the script's line", function()
    t.runScene()
    local cache = ly.SpriteFrameCache:getInstance()
    local sprite = ly.Sprite:create()
    -- (Each call is a value in brackets, not a tail call, so that its line is the function's.)
    local function place(call)
        local info = debug.getinfo(call, "S")
        return info.short_src .. ":" .. info.linedefined
    end
    local function check(what, call, answer, said, told)
        t.logged()
        t.messages()
        local ok, result = pcall(call)
        t.ok(ok, what .. ": raised no error: " .. tostring(result))
        t.ok(answer(result), what .. ": answers " .. t.show(result))
        local lines = {}
        for _, line in ipairs(t.logged()) do
            if line:find("sprite frame not found", 1, true) then lines[#lines + 1] = line end
        end
        t.eq(table.concat(lines, " | "), said and (said .. "; asked at " .. place(call) .. ")") or "", what .. ": the line")
        local messages = {}
        for i, m in ipairs(t.messages()) do
            messages[i] = m.message .. " @ " .. m.where
        end
        t.eq(table.concat(messages, " | "), told and (told .. " @ " .. place(call)) or "", what .. ": the engine messages")
    end
    local function isNil(v) return v == nil end
    check("a sprite made from the name, before any sheet",
          function() return (ly.Sprite:createWithSpriteFrameName("shipp.png")) end, isNil,
          "sprite frame not found: shipp.png (no sprite sheet read")
    check("the same name asked again", function() return (cache:getSpriteFrame("shipp.png")) end, isNil, nil)

    lytest_sheet(lytest_writable .. "/nf-frames.png")
    local sheet = lytest_writable .. "/nf-frames.plist"
    lytest_writeFile(sheet, [[<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>frames</key><dict>
<key>ship.png</key><dict><key>frame</key><string>{{0,0},{32,32}}</string><key>offset</key><string>{0,0}</string>
<key>rotated</key><false/><key>sourceSize</key><string>{32,32}</string></dict>
</dict><key>metadata</key><dict><key>format</key><integer>2</integer></dict></dict></plist>]])
    cache:addSpriteFrames(sheet, lytest_writable .. "/nf-frames.png")
    local inSheet = " (not in the sheets read: " .. sheet
    check("a frame that is there", function() return (ly.Sprite:createWithSpriteFrameName("ship.png")) end,
          function(v) return t.type(v) == "ly.Sprite" end, nil)
    check("the cache asked for the name", function() return (cache:getSpriteFrame("sheep.png")) end, isNil,
          "sprite frame not found: sheep.png" .. inSheet)
    check("a sprite set to the name", function() return (sprite:setSpriteFrame("shop.png")) end, isNil,
          "sprite frame not found: shop.png" .. inSheet, "Assert failed: Invalid spriteFrameName")
    check("a nine-slice sprite made from the name",
          function() return (ly.Scale9Sprite:createWithSpriteFrameName("chip.png")) end, isNil,
          "sprite frame not found: chip.png" .. inSheet, "Assert failed: LYSpriteFrame must be non-nullptr")
    check("nil set as the name", function() return (sprite:setSpriteFrame(nil)) end, isNil, nil,
          "ly.Sprite:setSpriteFrame takes (ly.SpriteFrame (not nil)) or (string (not nil)), not (nil); " ..
          "the call is refused and answers nothing")
    check("nil as the name to make a sprite from", function() return (ly.Sprite:createWithSpriteFrameName(nil)) end, isNil,
          nil, "ly.Sprite:createWithSpriteFrameName takes (string (not nil)), not (nil); the call is refused and answers nothing")
    check("nil asked of the cache", function() return (cache:getSpriteFrame(nil)) end, isNil, nil,
          "ly.SpriteFrameCache:getSpriteFrame takes (string (not nil)), not (nil); the call is refused and answers nothing")
end)
