-- The native account screens: the demo remembers its own account for them and opens the
-- account list through LuaObjcBridge; they are drawn over the game and answer touches and
-- typing. The player may pick the remembered account ("native row 0", then the login
-- button), or cancel the list for an empty login dialog and type an account and a password
-- (samples/demo/input/login.txt). A login through them goes on to the game server
-- (script/account); without one the list stays up and the demo logs in by itself.
local nativelogin = {}

local USER = "demo"
local PASSWORD = "demo-password"

function nativelogin.start(log)
    if not os.getenv("LYRA_ACCOUNT_SERVER_PORT") then
        return
    end
    local digest = CHttpLoginAndRegist:GetLARObj():GetStringMD5(PASSWORD)
    local remembered = {{USER, digest}}
    function UDK_GetLastUserPwdsCount() return #remembered end
    function UDK_GetLastUserPwdByPos(pos, field)
        return remembered[pos] and remembered[pos][field]
    end
    function UDK_DelUserPwd(name)
        log("forgetting remembered account " .. tostring(name))
        for i, account in ipairs(remembered) do
            if account[1] == name then table.remove(remembered, i) break end
        end
    end
    function modal_dialog_forget_password_dialog() log("forgot-password dialog asked for") end
    -- callStaticMethod answers whether the call went through, then the method's own value.
    local ok, version = LuaObjcBridge.callStaticMethod("Util", "GetDevVersion", nil)
    if ok then
        log(string.format("device system version through LuaObjcBridge: %.1f", version or 0))
    else
        log("device system version through LuaObjcBridge: the call failed (" .. tostring(version) .. ")")
    end
    local opened, code = LuaObjcBridge.callStaticMethod("UserSelViewControllerEx", "CreateUserSelDlg", nil)
    if opened then
        log("account list opened through LuaObjcBridge")
    else
        log("account list through LuaObjcBridge: not opened (error " .. tostring(code) .. ")")
    end
end

return nativelogin
