-- Armature data from scripts: the records and the data manager of module "lys", loading the demo
-- bundle's robot (drawn and written by tools/armature), and the asynchronous load with its Lua
-- completion function. The readers themselves are tested in tests/studio.
local t = ...

local here = debug.getinfo(1, "S").source:match("^@(.*)/[^/]*$")
local bundle = here .. "/../../../samples/demo/res/armature/"

-- A manager of its own for each case: the one before (and its loader) is gone.
local function freshManager()
    lys.ArmatureDataManager:destroyInstance()
    return lys.ArmatureDataManager:getInstance()
end

local function keys(map)
    local names = {}
    for k in pairs(map) do names[#names + 1] = k end
    table.sort(names)
    return table.concat(names, ",")
end

t.case("the robot file's records reach Lua under their own classes", function()
    local manager = freshManager()
    t.resourceAssets()
    manager:addArmatureFileInfo(bundle .. "robot.ExportJson")
    t.eq(table.concat(t.resourceAssets(), ","), bundle .. "robot_parts.plist," .. bundle .. "robot_extra.plist",
        "the file's sheets announced to the game")
    local armature = manager:getArmatureData("robot")
    t.eq(t.type(armature), "lys.ArmatureData", "the skeleton")
    local arm = armature:getBoneData("arm")
    t.eq(t.type(arm), "lys.BoneData", "a bone")
    t.eq(armature:getBoneData("tail"), nil, "no such bone")
    local display = arm:getDisplayData(0)
    t.eq(t.type(display), "lys.SpriteDisplayData", "its display, under its most derived class")
    t.eq(arm:getDisplayData(5), nil, "no display there")
    t.eq(arm:getDisplayData(-1), nil, "nor before the first")
    local body = armature:getBoneData("body")
    local color = body:getColor()
    t.eq(string.format("%d %d %d %d", color.r, color.g, color.b, color.a), "200 220 255 255", "the bone's colour")

    local animation = manager:getAnimationData("robot")
    t.eq(t.type(animation), "lys.AnimationData", "the animation")
    t.eq(animation:getMovementCount(), 2, "two movements")
    local wave = animation:getMovement("wave")
    t.eq(t.type(wave), "lys.MovementData", "a movement")
    t.eq(animation:getMovement("run"), nil, "no such movement")
    local track = wave:getMovementBoneData("arm")
    t.eq(t.type(track), "lys.MovementBoneData", "a bone's track")
    t.eq(t.type(track:getFrameData(0)), "lys.FrameData", "its first key frame")
    t.eq(track:getFrameData(1000), nil, "no frame there")

    local texture = manager:getTextureData("robot_arm")
    t.eq(t.type(texture), "lys.TextureData", "a texture description")
    t.eq(manager:getTextureData("robot_tail"), nil, "no such texture")
    t.eq(keys(manager:getArmatureDatas()), "robot", "the skeletons by id")
    t.eq(keys(manager:getAnimationDatas()), "robot", "the animations by id")
    t.eq(keys(manager:getTextureDatas()), "robot_arm,robot_arm_up,robot_body,robot_head", "the textures by id")
    t.eq(t.type(manager:getTextureDatas().robot_head), "lys.TextureData", "held under their class")
    t.ok(manager:isAutoLoadSpriteFile(), "the file's own sheets were loaded")

    manager:removeArmatureFileInfo(bundle .. "robot.ExportJson")
    t.eq(manager:getArmatureData("robot"), nil, "unloaded with its file")
    t.eq(keys(manager:getTextureDatas()), "", "an empty table when nothing is stored")
    -- Two arguments match no form.
    t.none("two arguments", manager:addArmatureFileInfo(bundle .. "robot_parts.png", bundle .. "robot.ExportJson"))
    t.eq(manager:getArmatureData("robot"), nil, "nothing loaded")
    manager:addArmatureFileInfo(bundle .. "robot_extra.png", bundle .. "robot_extra.plist", bundle .. "robot_v02.json")
    t.eq(t.type(manager:getArmatureData("robot")), "lys.ArmatureData", "the three-argument form loads")
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("one manager until destroyInstance; a value kept past it is refused", function()
    local manager = freshManager()
    t.eq(t.type(manager), "lys.ArmatureDataManager", "the manager")
    t.eq(lys.ArmatureDataManager:getInstance(), manager, "the same on every call")
    t.eq(manager:init(), true, "init")
    manager:addArmatureData("kept", lys.ArmatureData:create())
    lys.ArmatureDataManager:destroyInstance()
    local again = lys.ArmatureDataManager:getInstance()
    t.ok(not rawequal(again, manager), "a new manager")
    t.eq(again:getArmatureData("kept"), nil, "which holds nothing of the old one")
    t.none("the old value calls nothing", manager:getArmatureData("kept"))
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("records are stored by id under the configuration file path given, or the empty one", function()
    local manager = freshManager()
    local skeleton = lys.ArmatureData:create()
    manager:addArmatureData("plain", skeleton)
    manager:addArmatureData("filed", lys.ArmatureData:create(), "robot.cfg")
    manager:addAnimationData("moves", lys.AnimationData:create(), "robot.cfg")
    manager:addTextureData("sheet", lys.TextureData:create())
    t.eq(manager:getArmatureData("plain"), skeleton, "the record stored")
    t.eq(keys(manager:getArmatureDatas()), "filed,plain", "both ids")
    manager:removeArmatureFileInfo("robot.cfg")
    t.eq(keys(manager:getArmatureDatas()), "plain", "the file's record went with it")
    t.eq(manager:getAnimationData("moves"), nil, "and its animation")
    manager:removeArmatureFileInfo("")
    t.eq(keys(manager:getArmatureDatas()), "", "the others are under the empty path")
    t.eq(manager:getTextureData("sheet"), nil, "the texture too")
    -- A record that is not of the class, or nil, is not stored.
    t.none("wrong class", manager:addArmatureData("wrong", lys.AnimationData:create()))
    t.none("nil", manager:addTextureData("none", nil))
    t.eq(keys(manager:getArmatureDatas()) .. "|" .. keys(manager:getTextureDatas()), "|", "nothing stored")
    manager:addTextureData("again", lys.TextureData:create())
    manager:removeTextureData("again")
    t.eq(manager:getTextureData("again"), nil, "removed by id")
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("record classes make, copy and build their records", function()
    t.eq(lys.DisplayData:changeDisplayToTexture("robot_arm.png"), "robot_arm", "a display name's texture")
    t.eq(lys.DisplayData:changeDisplayToTexture("plain"), "plain", "a name without extension")
    for _, name in ipairs({ "BaseData", "DisplayData", "SpriteDisplayData", "ArmatureDisplayData",
                            "ParticleDisplayData", "BoneData", "ArmatureData", "FrameData", "MovementBoneData",
                            "MovementData", "AnimationData", "ContourData", "TextureData" }) do
        t.eq(t.type(lys[name]:create()), "lys." .. name, name .. ".create")
        t.eq(t.type(lys[name]:new()), "lys." .. name, name .. ".new")
    end

    local bone = lys.BoneData:create()
    bone:setColor({ r = 10, g = 20, b = 30, a = 40 })
    local frame = lys.FrameData:create()
    frame:copy(bone)
    local color = frame:getColor()
    t.eq(string.format("%d %d %d %d", color.r, color.g, color.b, color.a), "10 20 30 40", "a bone record copied into a frame")
    t.none("a display is no base record", frame:copy(lys.DisplayData:create()))
    t.none("nil is no source", frame:copy(nil))

    local sprite = lys.SpriteDisplayData:create()
    local source = lys.ArmatureDisplayData:create()
    sprite:copy(source)
    t.none("nil is no display", sprite:copy(nil))
    bone:addDisplayData(sprite)
    t.eq(bone:getDisplayData(0), sprite, "a display added to a bone")
    t.none("nil is no display to add", bone:addDisplayData(nil))
    t.eq(bone:getDisplayData(1), nil, "nothing added")
    t.eq(bone:init(), true, "bone init")

    local contour = lys.ContourData:create()
    contour:addVertex({ x = 1, y = 2 })
    local texture = lys.TextureData:create()
    texture:addContourData(contour)
    t.eq(texture:getContourData(0), contour, "a contour added to a texture")
    local track = lys.MovementBoneData:create()
    track:addFrameData(frame)
    t.eq(track:getFrameData(0), frame, "a frame added to a track")
    local movement = lys.MovementData:create()
    t.none("a movement needs a track", movement:addMovementBoneData(nil))
    local animation = lys.AnimationData:create()
    t.none("an animation needs a movement", animation:addMovement(nil))
    t.eq(animation:getMovementCount(), 0, "nothing added")
    local skeleton = lys.ArmatureData:create()
    t.none("a skeleton needs a bone", skeleton:addBoneData(nil))
end)

t.case("addArmatureFileInfoAsync reports each load once on a later frame, then lets its wrapper go", function()
    local manager = freshManager()
    t.runScene()
    local bindings = t.handlerCount()
    local reports = {}
    manager:addArmatureFileInfoAsync(bundle .. "robot.ExportJson", function(percent)
        reports[#reports + 1] = "json " .. percent
    end)
    manager:addArmatureFileInfoAsync(bundle .. "robot.xml", function(percent)
        reports[#reports + 1] = "xml " .. percent
    end)
    t.eq(#reports, 0, "nothing at once")
    t.eq(t.handlerCount(), bindings + 2, "one binding per load")
    t.ok(t.waitFor(function() return #reports == 2 end, 20), "both reported")
    t.frames(3)
    t.eq(table.concat(reports, ","), "json 0.5,xml 1", "half, then all")
    t.eq(t.type(manager:getArmatureData("robot")), "lys.ArmatureData", "the data is in")
    t.eq(t.handlerCount(), bindings, "the wrappers and their bindings are gone")

    -- A file loaded before reports 1 inside the call; its wrapper goes at the end of the frame.
    local again = {}
    manager:addArmatureFileInfoAsync(bundle .. "robot.xml", function(percent) again[#again + 1] = percent end)
    t.eq(table.concat(again, ","), "1", "reported at once")
    t.frames(1)
    t.eq(t.handlerCount(), bindings, "its wrapper went with the frame")
    t.eq(#again, 1, "and only once")
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("addArmatureFileInfoAsync with a sheet of the caller's, and calls that load nothing", function()
    local manager = freshManager()
    t.runScene()
    local bindings = t.handlerCount()
    local reports = {}
    manager:addArmatureFileInfoAsync(bundle .. "robot_extra.png", bundle .. "robot_extra.plist",
        bundle .. "robot_v02.json", function(percent) reports[#reports + 1] = percent end)
    t.ok(t.waitFor(function() return #reports == 1 end, 20), "reported")
    t.eq(reports[1], 1, "all done")
    t.eq(t.type(manager:getArmatureData("robot")), "lys.ArmatureData", "the data is in")
    t.ok(ly.SpriteFrameCache:getInstance():getSpriteFrame("robot_arm_up.png") ~= nil, "with the caller's sheet")

    -- No function, three arguments, or a file that is no text: nothing is loaded or bound.
    local path = bundle .. "robot.lsb"
    t.none("no function", manager:addArmatureFileInfoAsync(path))
    t.none("three arguments", manager:addArmatureFileInfoAsync(path, path, function() reports[#reports + 1] = "3" end))
    t.none("a table as file", manager:addArmatureFileInfoAsync({}, function() reports[#reports + 1] = "table" end))
    t.none("nil as file", manager:addArmatureFileInfoAsync(nil, function() reports[#reports + 1] = "nil" end))
    t.none("a boolean among the files", manager:addArmatureFileInfoAsync(path, true, path,
        function() reports[#reports + 1] = "bool" end))
    t.eq(t.handlerCount(), bindings, "nothing bound")
    t.frames(5)
    t.eq(#reports, 1, "nothing reported")

    -- A number is a file name in its text form: nothing of that name loads, and it still reports.
    local numbered = {}
    manager:addArmatureFileInfoAsync(12, function(percent) numbered[#numbered + 1] = percent end)
    t.ok(t.waitFor(function() return #numbered == 1 end, 20), "a number reported")
    t.eq(numbered[1], 1, "as done")
    t.eq(t.handlerCount(), bindings, "and let its wrapper go")

    -- A handler that is no function refuses the call; nil loads, and its completion calls nothing.
    manager:removeArmatureFileInfo(bundle .. "robot_v02.json")
    t.messages()
    manager:addArmatureFileInfoAsync(bundle .. "robot.lsb", 5)
    t.eq(#t.toldWith("lys.ArmatureDataManager:addArmatureFileInfoAsync takes "), 1, "a number for the function: told")
    manager:addArmatureFileInfoAsync(bundle .. "robot.lsb", nil)
    t.ok(t.waitFor(function() return manager:getArmatureData("robot") ~= nil end, 20), "loaded without a function")
    t.frames(2)
    t.eq(#reports, 1, "and nothing called")
    t.eq(t.handlerCount(), bindings, "nothing bound")
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("a load's function may tear the manager down while it is called", function()
    local manager = freshManager()
    t.runScene()
    local reports = {}
    manager:addArmatureFileInfoAsync(bundle .. "robot.ExportJson", function(percent)
        reports[#reports + 1] = percent
        lys.ArmatureDataManager:destroyInstance()
    end)
    manager:addArmatureFileInfoAsync(bundle .. "robot.xml", function(percent)
        reports[#reports + 1] = "second " .. percent
    end)
    t.ok(t.waitFor(function() return #reports >= 1 end, 20), "the first reported")
    t.frames(5)
    t.eq(table.concat(reports, ","), "0.5", "the second went with the loader")
    t.eq(lys.ArmatureDataManager:getInstance():getArmatureData("robot"), nil, "a new, empty manager")
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("an armature file nested 400,000 deep is refused without running out of stack", function()
    local manager = freshManager()
    local path = t.writable .. "/brackets.ExportJson"
    -- 800 KB: an array inside an array, 400,000 times; then the same inside a document's data.
    t.writeFile(path, string.rep("[", 400000) .. string.rep("]", 400000))
    manager:addArmatureFileInfo(path)
    t.eq(keys(manager:getArmatureDatas()), "", "nothing read")
    local inside = t.writable .. "/inside.ExportJson"
    t.writeFile(inside, '{"armature_data":[{"name":"deep","bone_data":' .. string.rep("[", 400000)
        .. string.rep("]", 400000) .. '}]}')
    manager:addArmatureFileInfo(inside)
    t.eq(keys(manager:getArmatureDatas()), "", "nor from a deep member")
    -- A file nested as deep as an editor's is read.
    local shallow = t.writable .. "/shallow.ExportJson"
    t.writeFile(shallow, t.json({ armature_data = { { name = "flat", bone_data = { { name = "b", x = { { { 1 } } } } } } } }))
    manager:addArmatureFileInfo(shallow)
    t.eq(keys(manager:getArmatureDatas()), "flat", "a plain file still reads")
    lys.ArmatureDataManager:destroyInstance()
end)

t.case("a file that is no picture, loaded as an image in a load's answer, leaves nothing behind", function()
    -- In the answer, the decoder's complaint about the file is raised in Lua through the
    -- engine's frames: the image, the texture and the decoder's buffers made on the way
    -- must still go.
    local manager = freshManager()
    t.runScene()
    local cache = ly.Director:getInstance():getTextureCache()
    local notPicture = bundle .. "robot_v02.json"
    local made = {}
    manager:addArmatureFileInfoAsync(bundle .. "robot.xml", function()
        made[#made + 1] = tostring(pcall(cache.addImage, cache, notPicture))
        made[#made + 1] = tostring(pcall(manager.addArmatureFileInfo, manager, notPicture,
            bundle .. "robot_extra.plist", notPicture))
        made[#made + 1] = tostring(pcall(cache.addImage, cache, bundle .. "robot_extra.png"))
    end)
    t.ok(t.waitFor(function() return #made == 3 end, 20), "answered")
    t.eq(table.concat(made, ","), "false,false,true", "the complaint raised twice, then a picture loads")
    t.eq(cache:getTextureForKey(notPicture), nil, "nothing stored for the file")
    lys.ArmatureDataManager:destroyInstance()
end)
