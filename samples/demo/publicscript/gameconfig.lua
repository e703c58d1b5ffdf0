-- The demo's configuration: the values the native side asks for through G_GetConfig, the
-- channel answers (no channel: own accounts) and the host's script entry points.
local config = {
    loginsvraddres = "http://127.0.0.1:8080/login.php",
    gamesvraddres = "http://127.0.0.1:8080/gameserver.php",
    payaddres = "http://127.0.0.1:8080/pay.php",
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
