-- The demo's account: registered with the local account server on every run before anyone
-- logs in, logged in, and logged into the game server "demo-1" before the game connection
-- starts. The server keeps its accounts apart from the writable directory (scripts/run keeps
-- them in out/accountserver), so either may be cleared without the other: the registration
-- is how the demo learns whether the server still knows the account ("用户名已存在" is the
-- answer a later run hopes for, and no dialog shows it). Without a server
-- (LYRA_ACCOUNT_SERVER_PORT unset) the demo goes straight on.
--
-- The servers the runner named are the demo's own: a login or a game connection that fails
-- against them is an error of the run (a Lua error, which the runner counts and which makes
-- its exit status non-zero), not a way to go on without an account.
--
-- The login scene: before the demo logs in by itself, the native account screens
-- (script/nativelogin) wait DIALOG_FRAMES frames for the player. A login through them (the
-- account list's row, or the login dialog typed into) goes on to the game server in place of
-- the demo's own; samples/demo/input/login.txt types one.
local account = {}

local USER = "demo"
local PASSWORD = "demo-password"
local SERVER = "demo-1"

-- How long the player has to log in through the account screens.
local DIALOG_FRAMES = 90

local log
local onReady
local phase = "idle"
local client
-- Set when the demo's own registration was told that the name is taken.
local nameTaken = false

-- failed: the login did not come through; against the runner's own server that raises, after
-- the game connection has started all the same.
local function finish(how, failed)
    if phase == "done" then return end
    phase = "done"
    log(how)
    onReady()
    if failed then
        error("the demo's login against the local account server failed: " .. how, 0)
    end
end

-- Runs fn once on the next frame: a login started from inside a reply handler would see the
-- handler's own start flag.
local function nextFrame(fn)
    local scheduler = ly.Director:getInstance():getScheduler()
    local entry
    entry = scheduler:scheduleScriptFunc(function()
        scheduler:unscheduleScriptEntry(entry)
        fn()
    end, 0, false)
end

local function login()
    phase = "login"
    log("logging in as " .. USER .. " (start game on acceptance)")
    client:Login(USER, PASSWORD, true)
end

-- Waits for a login through the account screens; without one the demo logs in itself.
local function awaitPlayer()
    phase = "dialog"
    log("waiting " .. DIALOG_FRAMES .. " frames for a login through the account screens")
    local scheduler = ly.Director:getInstance():getScheduler()
    local left = DIALOG_FRAMES
    local entry
    entry = scheduler:scheduleScriptFunc(function()
        left = left - 1
        if left > 0 and phase == "dialog" then return end
        scheduler:unscheduleScriptEntry(entry)
        if phase == "dialog" then
            login()
        end
    end, 0, false)
end

-- The functions the account client reports to.
function UDK_Get_HashCode(user) return nil end
function UDK_Set_Hashcode(hashcode, uid)
    -- The hash code's first eight characters tell it apart; the rest would only fill the line.
    log("account server accepted the " .. (phase == "register" and "registration" or "login")
        .. ": uid " .. uid .. ", hash code " .. string.sub(tostring(hashcode), 1, 8) .. "…")
end
local function remember()
    ly.UserDefault:getInstance():setBoolForKey("demo_account_registered", true)
    ly.UserDefault:getInstance():flush()
end

function LoginFrame_LoginSuccess()
    if phase == "register" then
        if ly.UserDefault:getInstance():getBoolForKey("demo_account_registered", false) then
            log("the account server did not know account " .. USER
                .. " any more (its accounts were cleared since this writable directory registered it): registered it again")
        end
        remember()
        nextFrame(awaitPlayer)
    elseif phase == "dialog" then
        -- The player logged in on the account screens: on to the game server.
        phase = "player"
        log("logged in through the account screens; logging into game server " .. SERVER)
        nextFrame(function() client:LoginGameServer(SERVER) end)
    end
end
function G_Get_CurServerName() return SERVER end
function LoginFrame_OpenLoginSuc_Brodcast_Dlg()
    CCrossPlatformStopLoading()
    require("script/platform").loggedIn(USER, SERVER)
    finish("game server " .. SERVER .. " accepted the login")
end
function LoginFrame_stop_loading() end
function LoginFrame_LoginGameFailed_WithErrorStr(text)
    if phase == "register" and nameTaken then
        -- The server knows the account: on to the login.
        nameTaken = false
        log("the account server knows account " .. USER .. " already")
        remember()
        nextFrame(awaitPlayer)
        return
    end
    if phase == "dialog" then
        -- The player may try again until the demo logs in itself.
        log("the account screens' login failed (" .. tostring(text) .. ")")
        return
    end
    finish("account login failed (" .. tostring(text) .. "): playing without an account", true)
end
LoginFrame_LoginFailed_WithErrorStr = LoginFrame_LoginGameFailed_WithErrorStr
function msg_brodcast_login_failed_dialg(text)
    finish("game server refused the login (" .. tostring(text) .. ")", true)
end
function G_brimoak_log_Error(text) log("account server reply unreadable: " .. tostring(text)) end
function g_set_process_finish() end
function msg_confirm_dialog(text) log("dialog: " .. tostring(text)) end
function msg_confirm_dialog_regist_and_login(text) log("dialog: " .. tostring(text)) end
function GetString(key) return key end
function GetErrorString(code)
    if phase == "register" and code == 2 then
        -- The demo's own registration asks whether the server knows the account: a taken name
        -- is that answer, not a failure to show (an empty text opens no dialog).
        nameTaken = true
        return ""
    end
    local texts = {[2] = "用户名已存在", [3] = "密码错误", [4] = "签名错误", [6] = "用户不存在"}
    return texts[code] or ("错误 " .. tostring(code))
end

-- The overlay stays after the game-server acceptance for the scripts to remove.
function CCrossPlatformStopLoading()
    CCrossPlatform:StopLoading()
end

function account.start(logger, ready)
    log = logger
    onReady = ready
    if not os.getenv("LYRA_ACCOUNT_SERVER_PORT") then
        log("no local account server (LYRA_ACCOUNT_SERVER_PORT unset): no account login")
        onReady()
        return
    end
    client = CHttpLoginAndRegist:GetLARObj()
    phase = "register"
    nameTaken = false
    if ly.UserDefault:getInstance():getBoolForKey("demo_account_registered", false) then
        log("registering account " .. USER .. " again unless the account server knows it")
    else
        log("first run: registering account " .. USER)
    end
    client:Regist(USER, PASSWORD)
end

return account
