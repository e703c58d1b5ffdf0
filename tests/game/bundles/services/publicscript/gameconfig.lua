-- The scripts' base, file and sprite services as a game calls them (sBaseFun, CFileIoFun,
-- CSpriteBaseFun), each check printed as "services: <name> ok" or with what it got.
function G_Is91Platform() return false end
function G_IsPPPlatform() return false end
function G_IsTBTPlatform() return false end
function G_IsJYPlatform() return false end
function G_IsYDPlatform() return false end
function G_IsYDAPPPlatform() return false end
function G_GetConfig(key) return "" end

local function say(text)
    io.write("services: ", text, "\n")
    io.flush()
end

local function check(name, got, want)
    if got == want then
        say(name .. " ok")
    else
        say(name .. " got [" .. tostring(got) .. "] want [" .. tostring(want) .. "]")
    end
end

local function hex(text)
    return (text:gsub(".", function(c) return string.format("%02X", c:byte()) end))
end

local function count(...)
    return select("#", ...)
end

local function store()
    sBaseFun:setD("k", 0.1234567)
    check("setD getD", sBaseFun:getD("k"), 0.123457)
    check("setD text", sBaseFun:getS("k"), "0.123457")
    sBaseFun:setI("k", 7.9)
    check("setI truncates", sBaseFun:getS("k"), "7")
    sBaseFun:setS("s", "7x")
    check("getI of text", sBaseFun:getI("s"), 7)
    check("missing getS", sBaseFun:getS("never"), "")
    check("missing getI", sBaseFun:getI("never"), 0)
    check("missing getD", sBaseFun:getD("never"), 0)
    sBaseFun:ClearBaseData()
    check("cleared", sBaseFun:getI("k") .. sBaseFun:getS("s"), "0")
    check("setI without value", count(sBaseFun:setI("k")), 0)
end

local function texts()
    local digits = sBaseFun:GetSimpleRandomStr(6, true)
    check("six digits", digits:match("^%d%d%d%d%d%d$") ~= nil, true)
    check("empty random", sBaseFun:GetSimpleRandomStr(0), "")
    check("long random", #sBaseFun:GetSimpleRandomStr(1000, false), 63)
    sBaseFun:ReleaseSimpleRandomStr()
    local now = sBaseFun:getTime()
    check("time in 32 bits", now >= 0 and now < 4294967296 and now == math.floor(now), true)
    check("utoa", hex(sBaseFun:utoa("登录游戏")), "B5C7C2BCD3CECFB7")
    check("atou", sBaseFun:atou(sBaseFun:utoa("登录游戏")), "登录游戏")
    check("u2a a2u", CSpriteBaseFun:Lua_a2u(CSpriteBaseFun:Lua_u2a("你好，世界")), "你好，世界")
    check("u2g g2u", CSpriteBaseFun:Lua_g2u(CSpriteBaseFun:Lua_u2g("镕")), "镕")
    check("invalid a2u", CSpriteBaseFun:Lua_a2u("\255\255"), "")
    check("IsChinese B0 A1", CSpriteBaseFun:IsChinese("\176\161", 0), 1)
    check("IsChinese 80 A1", CSpriteBaseFun:IsChinese("\128\161", 0), 0)
    check("IsChinese B0 41", CSpriteBaseFun:IsChinese("\176\65", 0), 0)
    check("IsChinese letter", CSpriteBaseFun:IsChinese("a\176\161", 0), 0)
    check("IsChinese at the end", CSpriteBaseFun:IsChinese("a\176", 1), 0)
    check("IsChinese past the end", CSpriteBaseFun:IsChinese("\176\161", 9), 0)
    check("platform", CSpriteBaseFun:GetPlatform(), 3)
    CSpriteBaseFun:LYLogLua("services-never-logged")
    sBaseFun:LYLuaLog("services-logged 100%")
    check("new", type(CSpriteBaseFun:new()), "userdata")
    check("new without the class", count(CSpriteBaseFun.new()), 0)
end

local function files()
    check("getFileData one argument", count(CFileIoFun:getFileData("data/services-note.txt")), 0)
    check("getFileData", CFileIoFun:getFileData("data/services-note.txt", "rb"), "note from the bundle\n")
    check("getFileData missing", CFileIoFun:getFileData("data/none.txt", "r"), nil)
    check("isFileAccess search path only", CFileIoFun:isFileAccess("data/services-note.txt"), false)
    local list = CFileIoFun:loadXmlFile("data/services-list.plist")
    check("loadXmlFile", #list .. list[1] .. list[2] .. list[3][1] .. tostring(list[3][2]) .. list[4].name,
          "4first21.5true第三")
    check("loadXmlFile missing", #CFileIoFun:loadXmlFile("data/none.plist"), 0)
    local path = ly.FileUtils:getInstance():getWritablePath() .. "services-doomed.txt"
    local out = io.open(path, "w")
    out:write("x")
    out:close()
    check("isFileAccess full path", CFileIoFun:isFileAccess(path), true)
    check("removeFile", count(CFileIoFun:removeFile(path)), 0)
    check("removed", CFileIoFun:isFileAccess(path), false)
end

local function frames()
    check("getSpriteFrame missing", sBaseFun:getSpriteFrame("services-none.png"), nil)
    sBaseFun:preLoadPlistFile(nil)
    sBaseFun:preLoadPlist("data/none.plist")
    sBaseFun:addToResourceManager("data/none.png", 0, 5)
    sBaseFun:addPreloadAsset("data/none.png", 0, 0, 8)
    sBaseFun:purgeCommonAssets(5, 1)
    sBaseFun:removeFromeResouceManager("data/none.png")
    say("frames done")
end

function launch()
    store()
    texts()
    files()
    frames()
    local scene = ly.Scene:create()
    local node = ly.LayerColor:create({ r = 200, g = 40, b = 40, a = 255 }, 101, 64)
    scene:addChild(node)
    ly.Director:getInstance():runWithScene(scene)
    local index = CallFunManager:setFunction(function(sprite)
        local size = sprite:getContentSize()
        say("captured " .. tolua.type(sprite) .. " " .. size.width .. "x" .. size.height)
        node:removeFromParent()
    end)
    CSpriteBaseFun:CutNodeSprite(node, index, 101, 64)
end
