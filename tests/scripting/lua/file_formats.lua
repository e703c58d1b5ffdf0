-- The pages of docs/formats/: each page's example files, taken from the page itself, load
-- through the engine and give what the page says they give. The pictures the examples name are
-- made here.
local t = ...

local here = debug.getinfo(1, "S").source:gsub("^@", "")
local root = here:gsub("/tests/scripting/lua/[^/]*$", "")

-- Writes every block of the page that names a file (```kind file=NAME) into a folder of its
-- own under the writable directory; answers that folder and the page's Lua blocks.
local function examples(page)
    local file = assert(io.open(root .. "/docs/formats/" .. page, "r"))
    local dir = t.writable .. "/formats/" .. page:gsub("%.md$", "")
    local written, lua = {}, {}
    local name, kind, body
    for line in file:lines() do
        if body then
            if line == "```" then
                if name then
                    t.writeFile(dir .. "/" .. name, table.concat(body, "\n") .. "\n")
                    written[#written + 1] = name
                elseif kind == "lua" then
                    lua[#lua + 1] = table.concat(body, "\n")
                end
                name, kind, body = nil, nil, nil
            else
                body[#body + 1] = line
            end
        else
            local info = line:match("^```(.+)$")
            if info then
                kind = info:match("^(%S+)")
                name = info:match("file=(%S+)")
                body = {}
            end
        end
    end
    file:close()
    t.ok(#written > 0, page .. " has an example file")
    return dir, written, lua
end

t.case("particle list", function()
    local dir = examples("particles.md")
    t.sheet(dir .. "/spark.png")
    local fountain = ly.ParticleSystemQuad:create(dir .. "/fountain.plist")
    t.ok(fountain, "the example loads")
    t.eq(fountain:getTotalParticles(), 50, "maxParticles")
    t.eq(fountain:getEmitterMode(), 0, "emitterType")
    t.eq(fountain:getLife(), 1, "particleLifespan")
    t.eq(fountain:getDuration(), -1, "duration")
    t.eq(fountain:getAngle(), 90, "angle")
    t.eq(fountain:getSpeed(), 200, "speed")
    t.eq(fountain:getGravity().y, -300, "gravityy")
    t.eq(fountain:getStartSize(), 8, "startParticleSize")
    t.eq(fountain:getEndSize(), -1, "finishParticleSize")
    t.eq(fountain:getEmissionRate(), 50, "maxParticles / particleLifespan")
    t.eq(fountain:getEndColor().a, 0, "a missing key reads 0")
    t.ok(fountain:getTexture(), "textureFileName, relative to the list")
    t.eq(fountain:getTexture():getPixelsWide(), 64, "the picture beside the list")
end)

t.case("bitmap font", function()
    local dir = examples("bitmap-fonts.md")
    t.sheet(dir .. "/letters.png")
    local label = ly.Label:createWithBMFont(dir .. "/letters.fnt", "AB")
    t.ok(label, "the example loads")
    -- The line is as wide as its advances, the pair's kerning taken off.
    t.eq(label:getContentSize().width, 12 - 2 + 12, "advances and kerning")
    t.eq(label:getLetter(0):getTextureRect().x, 0, "A's rectangle")
    t.eq(label:getLetter(1):getTextureRect().x, 10, "B's rectangle")
end)

t.case("tile map", function()
    local dir = examples("tile-maps.md")
    t.sheet(dir .. "/tiles.png")
    local map = ly.TMXTiledMap:create(dir .. "/level.tmx")
    t.ok(map, "the example loads")
    t.eq(map:getMapSize().width, 3, "map width")
    t.eq(map:getTileSize().height, 32, "tileheight")
    t.eq(map:getMapOrientation(), 0, "orthogonal")
    t.eq(map:getProperty("title"), "first", "the map's property")
    local floor = map:getLayer("floor")
    t.ok(floor, "the layer by name")
    t.eq(floor:getTileGIDAt({x = 1, y = 0}), 2, "the second cell of the top row")
    t.eq(floor:getTileGIDAt({x = 0, y = 1}), 0, "an empty cell")
    local gid, flags = floor:getTileGIDAt({x = 0, y = 0}, 0)
    t.eq(gid, 1, "a flipped cell's id")
    t.eq(flags, -2147483648, "its horizontal flag")
    t.eq(map:getPropertiesForGID(2).solid, "true", "a tileset tile's property, under its global id")
    local player = map:getObjectGroup("spawns"):getObject("player")
    t.eq(player.x, 32, "object x")
    t.eq(player.y, 2 * 32 - 0 - 32, "object y, from the bottom edge")
end)

t.case("skeleton and atlas", function()
    local dir = examples("skeletons.md")
    t.sheet(dir .. "/hero.png")
    local scene = t.runScene()
    local hero = sp.SkeletonAnimation:create(dir .. "/hero.json", dir .. "/hero.atlas")
    t.ok(hero, "the example loads")
    t.eq(hero:setSkin("default"), true, "its default skin")
    scene:addChild(hero)
    local heard = {}
    hero:registerSkeletonEventHandler(function(e) heard[#heard + 1] = e end)
    hero:setAnimation(0, "wave", false)
    t.ok(t.waitFor(function() return heard[#heard].type == "end" end, 5), "the animation plays to its end")
    local kinds = {}
    for i, e in ipairs(heard) do kinds[i] = e.type end
    t.eq(table.concat(kinds, " "), "start event complete end", "one event")
    t.eq(heard[2].eventData.name, "step", "the event's name")
    t.eq(heard[2].eventData.intValue, 2, "the key's int over the event's")
    hero:removeFromParent()
end)

t.case("UI layout", function()
    local dir = examples("ui-layouts.md")
    t.sheet(dir .. "/button.png")
    local scene = t.runScene()
    local file = dir .. "/menu.json"
    local root = lys.GUIReader:getInstance():widgetFromJsonFile(file)
    t.ok(root, "the example loads")
    scene:addChild(root)
    t.eq(t.type(root), "lyui.Layout", "Panel")
    t.eq(root:getContentSize().width, 480, "its width")
    t.eq(root:getBackGroundColorType(), 1, "colorType")
    local title = lyui.Helper:seekWidgetByName(root, "title")
    t.eq(t.type(title), "lyui.Text", "Label")
    t.eq(title:getString(), "标题", "its text")
    t.eq(title:getFontSize(), 32, "its font size")
    local start = lyui.Helper:seekWidgetByName(root, "start")
    t.eq(t.type(start), "lyui.Button", "Button")
    t.eq(start:getTitleText(), "Start", "its title")
    t.eq(start:getTag(), 5, "tag")
    t.eq(start:getContentSize().width, 160, "scale9Width")
    t.eq(start:isTouchEnabled(), true, "touchAble")
    t.ok(lys.ActionManagerEx:getInstance():playActionByName("menu.json", "enter"), "the animation by the file's own name")
    t.eq(start:getPositionX(), -100, "its first frame at once")
    t.frames(2)
    t.ok(start:getPositionX() > -100 and start:getPositionX() < 240, "on its way to the last frame")
    root:removeFromParent()
end)

t.case("scene file", function()
    local dir = examples("scenes.md")
    t.sheet(dir .. "/crate.png")
    local files = ly.FileUtils:getInstance()
    local paths = files:getSearchPaths()
    files:addSearchPath(dir)
    local level = lys.SceneReader:getInstance():createNodeWithSceneFile(dir .. "/level.json")
    files:setSearchPaths(paths)
    t.ok(level, "the example loads")
    t.eq(level:getTag(), 1, "the root's objecttag")
    local crate = level:getChildByTag(10)
    t.ok(crate, "the object by its tag")
    t.eq(crate:getPositionX(), 100, "x")
    local look = crate:getComponent("look")
    t.eq(t.type(look), "lys.ComRender", "LYSprite")
    t.eq(t.type(look:getNode()), "ly.Sprite", "a sprite")
    t.eq(look:getNode():getContentSize().width, 64, "of the picture")
    local stats = crate:getComponent("stats")
    t.eq(stats:getInt("weight"), 12, "a value of the attribute file")
    t.eq(stats:getString("label"), "wood", "another")
end)

t.case("timeline file", function()
    local dir = examples("timelines.md")
    t.sheet(dir .. "/dot.png")
    local scene = t.runScene()
    local file = dir .. "/slide.json"
    local tree = lys.NodeReader:getInstance():createNode(file)
    t.ok(tree, "the example loads")
    local action = lys.ActionTimelineCache:getInstance():createAction(file)
    t.eq(action:getDuration(), 10, "duration")
    local dot = tree:getChildByTag(2)
    t.eq(t.type(dot), "ly.Sprite", "Sprite")
    t.eq(dot:isVisible(), true, "visible")
    t.eq(dot:getContentSize().width, 64, "its picture, beside the file")
    local events = {}
    action:setFrameEventCallFunc(function(frame) events[#events + 1] = frame:getEvent() end)
    scene:addChild(tree)
    tree:runAction(action)
    action:gotoFrameAndPlay(0, false)
    t.frames(12)
    t.eq(action:isPlaying(), false, "plays its 10 frames")
    t.eq(dot:getPositionX(), 300, "the last key's x")
    t.eq(table.concat(events, " "), "half", "the event frame")
    tree:removeFromParent()
end)

t.case("armature file", function()
    local dir = examples("armatures.md")
    t.sheet(dir .. "/lamp_parts.png")
    local manager = lys.ArmatureDataManager:getInstance()
    manager:addArmatureFileInfo(dir .. "/lamp.ExportJson")
    local scene = t.runScene()
    local lamp = lys.Armature:create("lamp")
    t.eq(lamp:getName(), "lamp", "the skeleton by its name")
    t.eq(lamp:getBone("shade"):getParentBone(), lamp:getBone("post"), "the shade hangs from the post")
    scene:addChild(lamp)
    local animation = lamp:getAnimation()
    t.eq(animation:getMovementCount(), 1, "one movement")
    local heard = {}
    animation:setFrameEventCallFunc(function(bone, name) heard[#heard + 1] = bone:getName() .. " " .. name end)
    animation:play("swing")
    t.eq(animation:getCurrentMovementID(), "swing", "played by name")
    t.frames(8)
    t.eq(heard[1], "shade tick", "on its bone")
    lamp:removeFromParent()
    lys.ArmatureDataManager:destroyInstance()
end)
