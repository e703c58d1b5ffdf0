-- The native account screens: the demo remembers its own account for them and opens the
-- account list through LuaObjcBridge; they are drawn over the game and answer touches and
-- typing. The player may pick the remembered account ("native row 0", then the login
-- button), or cancel the list for an empty login dialog and type an account and a password
-- (samples/demo/input/login.txt), or tap quick registration in the login dialog for an
-- account of a name the account server proposes. A login or registration through them goes
-- on to the game server (script/account); without one the list stays up and the demo logs
-- in by itself.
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
    local function openAccountList()
        local opened, code = LuaObjcBridge.callStaticMethod("UserSelViewControllerEx", "CreateUserSelDlg", nil)
        if opened then
            log("account list opened through LuaObjcBridge")
        else
            log("account list through LuaObjcBridge: not opened (error " .. tostring(code) .. ")")
        end
    end
    -- The game's own login and registration screen, which the account client opens: after
    -- quick registration (registering "true") with the name the account server proposed (nil
    -- when it proposed none), otherwise with a name and password to log in with. The demo's
    -- screens are the native ones, which a script opens only empty: a proposed name is
    -- registered at once with the demo's password, and the registration goes on to the game
    -- server as a login through the screens does (script/account); without a name, or for a
    -- login, the account list opens again for the player to go on.
    function Create_Login_Layer(name, password, registering)
        if registering == "true" and type(name) == "string" and name ~= "" then
            log("quick registration: registering the proposed account " .. name)
            CHttpLoginAndRegist:GetLARObj():Regist(name, PASSWORD)
            return
        end
        if registering == "true" then
            log("quick registration: the account server proposed no name")
        end
        openAccountList()
    end
    -- callStaticMethod answers whether the call went through, then the method's own value.
    local ok, version = LuaObjcBridge.callStaticMethod("Util", "GetDevVersion", nil)
    if ok then
        log(string.format("device system version through LuaObjcBridge: %.1f", version or 0))
    else
        log("device system version through LuaObjcBridge: the call failed (" .. tostring(version) .. ")")
    end
    openAccountList()
end

return nativelogin
