-- The demo's resource update through the platform facade: at start
-- CCrossPlatform:CheckUpdate(true) has the game's update manager read the local update
-- server's version files (tools/updateserver, when the runner names its port in
-- LYRA_UPDATE_SERVER_PORT), fetch the newer files into Resources_tmp/ and install them into the
-- writable Resources/ (searched before the bundle), with its progress in the loading overlay
-- and the log. The manager then hands back to the scripts: LoginFrame_StartGame when the
-- resources are current, G_log_out once it installed an update; the demo goes on to its login.
-- The badge in the top left corner is "res/update_badge.png": grey from the bundle, green once
-- the update is installed.
local update = {}

local badgeRoot, badge

function update.run(log, continue)
    local current = CUpdate:GetCurVersionString()
    if not os.getenv("LYRA_UPDATE_SERVER_PORT") then
        log("update: no update server, resources at " .. current)
        continue()
        return
    end
    local ended = false
    local function finish(how)
        if ended then return end
        ended = true
        log("update: " .. how .. ", resources at " .. CUpdate:GetCurVersionString())
        continue()
    end
    function LoginFrame_StartGame() finish("resources current") end
    function G_log_out()
        if CCrossPlatform:HadUpdated() then
            update.refreshBadge()
            finish("installed the update")
        end
    end
    function login_1_updatecomplet() finish("check complete") end
    log("update: CCrossPlatform:CheckUpdate(true) over resources at " .. current)
    -- The update manager's own lines are terse: say once what they report.
    log("update: the update manager logs \"a:N\" for the network it sees (0 none, 1 Wi-Fi, 2 another)"
        .. " and \"cur:S,max:M:FILE\" for each file it fetched (S counts the finished downloads, M the update"
        .. " packages to fetch, 0 while it reads the version files)")
    CCrossPlatform:CheckUpdate(true)
end

-- The badge the update replaces, in the scene's top left corner unless placed elsewhere.
local badgeAt = { x = 32, y = 608 }

function update.addBadge(root, at)
    badgeRoot = root
    badgeAt = at or badgeAt
    badge = ly.Sprite:create("res/update_badge.png")
    if badge then
        badge:setScale(0.6)
        badge:setPosition(badgeAt.x, badgeAt.y)
        root:addChild(badge, 5)
    end
end

-- The installed picture lies under another path than the bundle's, so a new sprite takes it.
function update.refreshBadge()
    if not badgeRoot then return end
    if badge then badge:removeFromParent() end
    update.addBadge(badgeRoot)
end

return update
