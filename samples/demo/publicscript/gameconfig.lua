-- The demo's configuration: the values the native side asks for through G_GetConfig, the
-- channel answers (no channel: own accounts) and the host's script entry points.
-- The account and payment server is the local one (tools/accountserver) when the runner
-- names its port.
local accountServer = "http://127.0.0.1:" .. (os.getenv("LYRA_ACCOUNT_SERVER_PORT") or "8080")
-- The update manager reads the local update server (tools/updateserver) when the runner names
-- its port; its reserve address is the same server.
local updateServer = os.getenv("LYRA_UPDATE_SERVER_PORT")
updateServer = updateServer and ("http://127.0.0.1:" .. updateServer .. "/") or ""
local config = {
    loginsvraddres = accountServer .. "/login.php",
    gamesvraddres = accountServer .. "/gameserver.php",
    payaddres = accountServer .. "/pay.php",
    resaddress = updateServer,
    reserveresadr = updateServer,
}

function G_GetConfig(key)
    return config[key] or ""
end

function G_Is91Platform() return false end
function G_IsPPPlatform() return false end
function G_IsTBTPlatform() return false end
function G_IsJYPlatform() return false end
function G_IsYDPlatform() return false end
function G_IsYDAPPPlatform() return false end

require "script/main"
