-- The demo's resource update through the script downloader CUpdate, against the local update
-- server (tools/updateserver) when the runner names its port in LYRA_UPDATE_SERVER_PORT.
-- At start it reads the server's version, and when the server's newest resource number is
-- above the local one it fetches the newer files of the server's list into Resources_tmp/,
-- copies them into the writable Resources/ (searched before the bundle), writes
-- localversion.txt and removes the staging. The next run finds the version current.
-- The badge in the top left corner is "res/update_badge.png": grey from the bundle, green once
-- the update is installed.
local update = {}

local function components(text)
    local out = {}
    for part in ((text or "") .. "."):gmatch("([^.]*)%.") do
        out[#out + 1] = tonumber(part:match("^%-?%d+")) or 0
    end
    return out
end

local function readAll(path)
    local file = io.open(path, "rb")
    if not file then return nil end
    local text = file:read("*a")
    file:close()
    return text
end

function update.run(log)
    local u = CUpdate:GetInstance()
    local current = CUpdate:GetCurVersionString()
    local port = os.getenv("LYRA_UPDATE_SERVER_PORT")
    if not port then
        log("update: no update server, resources at " .. current)
        return
    end
    local base = "http://127.0.0.1:" .. port .. "/"
    local root = u:GetLocalRootFolder()
    local stage = root .. "/Resources_tmp/"
    u:Init()
    u:CreateDirByPath(stage .. "version.xml")
    if not u:download(stage .. "version.xml", base .. "version.xml") then
        log("update: the update server does not answer, resources at " .. current)
        u:DeleteFolder(stage)
        return
    end
    local server = components((readAll(stage .. "version.xml") or ""):match("<curversion>([^<]*)</curversion>"))
    local localVersion = components(current)
    if #server < 5 then
        log("update: the server's version is not understood")
        u:DeleteFolder(stage)
        return
    end
    if (localVersion[3] or 0) >= server[5] then
        log("update: resources current at " .. current)
        u:DeleteFolder(stage)
        return
    end
    local target = string.format("%d.%d.%d", server[1], server[3], server[5])
    log("update: server offers " .. target .. " over " .. current)
    if not u:download(stage .. "versionlist.xml", base .. "versionlist.xml") then
        log("update: no file list")
        return
    end
    local names = {}
    for path, version in (readAll(stage .. "versionlist.xml") or ""):gmatch('<file path="([^"]*)" version="([^"]*)"') do
        if (tonumber(version) or 0) > (localVersion[3] or 0) then
            names[#names + 1] = path
        end
    end
    for _, name in ipairs(names) do
        u:CreateDirByPath(stage .. name)
        if not u:download(stage .. name, base .. "Resources/" .. name) then
            log("update: " .. name .. " failed; the update waits for the next start")
            return
        end
        log("update: fetched " .. name .. " (" .. u:GetFileSize(stage .. name) .. " bytes) into Resources_tmp/")
    end
    for _, name in ipairs(names) do
        if not u:CopyFiles(stage .. name, root .. "/Resources/" .. name) then
            log("update: " .. name .. " could not be installed")
            return
        end
    end
    u:UpdateLocalVersion(root .. "/localversion.txt", target)
    u:DeleteFolder(stage)
    ly.FileUtils:getInstance():purgeCachedEntries()
    log("update: installed " .. #names .. " files, resources now at " .. target)
end

-- The badge the update replaces, in the scene's top left corner.
function update.addBadge(root)
    local badge = ly.Sprite:create("res/update_badge.png")
    if badge then
        badge:setScale(0.6)
        badge:setPosition(32, 608)
        root:addChild(badge, 5)
    end
end

return update
