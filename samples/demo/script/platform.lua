-- The demo's use of the platform facade's reports and sharing: the two analytics clients
-- (our stand-ins record one line per report in the writable "analytics/analytics.log" and the
-- log) hear the start, the account and a few events; a few frames after start the screen is
-- captured with CCrossPlatform:Cut_Screen_To_File and shared to WeChat chat through the
-- sharing kit's stand-in ("sharekit/sharekit.conf" in the writable directory makes shares
-- fail or cancel), and the kit's answer reaches the Lua function named.
local platform = {}

local log

function demo_share_succeeded()
    log("share: the kit reports success (demo_share_succeeded)")
    CCrossPlatform:YM_event("share", "wechat")
end

function demo_share_failed(text)
    log("share: the kit reports a failure (demo_share_failed): " .. tostring(text))
end

function platform.start(logger)
    log = logger
    CCrossPlatform:TDGA_OnStart("lyra-demo", "local")
    CCrossPlatform:YM_OnStart("lyra-demo-key", "local")
    CCrossPlatform:YM_startSession()
    CCrossPlatform:YM_event("launch", "")
    CCrossPlatform:YM_beginLogPageView("main")
    log("analytics: started (" .. CCrossPlatform:GetDeviceInfo():gsub("\n", "|") .. ")")
    local scheduler = ly.Director:getInstance():getScheduler()
    local frames, entry = 0, nil
    entry = scheduler:scheduleScriptFunc(function()
        frames = frames + 1
        if frames < 6 then return end
        scheduler:unscheduleScriptEntry(entry)
        local path = CCrossPlatform:Cut_Screen_To_File("demo_shot.png")
        log("share: screen captured into " .. path)
        CCrossPlatform:Share_Content_To_Platform(2, "团子岛太好玩了", path, "demo_share_succeeded", "demo_share_failed")
    end, 0, false)
end

-- The account the analytics reports belong to, once the game server took the login.
function platform.loggedIn(user, server)
    CCrossPlatform:TDGA_setAccount(user)
    CCrossPlatform:TDGA_setAccountName(user)
    CCrossPlatform:TDGA_setGender(0)
    CCrossPlatform:TDGA_setLevel(1)
    CCrossPlatform:TDGA_setGameServer(server)
    CCrossPlatform:YM_event_dectionary("login", user, "user", server, "server")
    log("analytics: account " .. user .. " on " .. server)
end

return platform
