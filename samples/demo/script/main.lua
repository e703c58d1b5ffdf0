-- The demo's game scripts: the entry point "launch" and the host events the game loop
-- hands over. The demo writes what happens to standard output (print stays silent).
local log = function(text)
    io.write("demo: ", text, "\n")
    io.flush()
end

local received = 0
local net = require "script/net"
local account = require "script/account"
local scene = require "script/scene"
local web = require "script/web"
local update = require "script/update"
local platform = require "script/platform"

-- Host events: connection events (1000 connected, 1004 error, 1005 closed) and others.
function DequeueEvent(eventType)
    received = received + 1
    log("host event " .. tostring(eventType))
    net.onEvent(eventType)
end

function create_exit_dialog()
    log("exit requested")
end

function login_1_new_app()
    log("new version of the application")
end

-- The facade's loading overlay (the update's progress, the logins) tells the scripts.
function showmasklayer() log("loading overlay shown") end
function removemasklayer() log("loading overlay removed") end

function _G_GET_CALLSTACK()
    return debug.traceback("", 2)
end

function launch()
    log("launch: CallFunManager " .. (CallFunManager and "registered" or "missing")
        .. ", game server template " .. G_GetConfig("gamesvraddres"))
    -- The update check comes first; then the account logs in, and the game connection starts
    -- once the account is logged into the game server.
    local function online(log, accountLog)
        update.run(log, function()
            account.start(accountLog or log, function() net.start(log) end)
        end)
        require("script/nativelogin").start(log)
    end
    -- scripts/run plays the tour: a scene per area, the online scene last.
    if os.getenv("LYRA_DEMO_TOUR") == "1" then
        require("script/tour").play(log, scene.loadSheet, online)
        web.start(log)
        platform.start(log)
        return
    end
    -- The crowded scene shows the account step's result on screen (the tour's online scene
    -- shows every online line).
    online(log, require("script/status").logger(log))
    scene.build(log)
    web.start(log)
    platform.start(log)
end
