-- The demo's web traffic: a text fetched with ly.XMLHttpRequest and a message echoed over
-- ly.WebSocket by the local demo web server (tools/webdemo, whose port scripts/run passes in
-- LYRA_WEB_DEMO_PORT). Without the server the demo says it plays offline.
local web = {}

-- Kept here: the Lua value owns the socket, which would close if it were collected.
local socket

function web.start(log)
    local port = os.getenv("LYRA_WEB_DEMO_PORT")
    if not port or port == "" then
        log("no local web server (LYRA_WEB_DEMO_PORT unset): web requests play offline")
        return
    end

    local request = ly.XMLHttpRequest:new()
    request:registerScriptHandler(function()
        if request.status == 200 then
            log("web text fetched: " .. request.responseText)
        else
            log("web text could not be fetched: playing offline")
        end
    end)
    request:open("GET", "http://127.0.0.1:" .. port .. "/greeting")
    request:send()

    socket = ly.WebSocket:create("ws://127.0.0.1:" .. port .. "/echo")
    socket:registerScriptHandler(function() socket:sendString("hello over WebSocket") end,
        kLYWebSocketScriptHandlerOpen or 0)
    socket:registerScriptHandler(function(message)
        log("web socket echoed: " .. tostring(message))
        socket:close()
    end, kLYWebSocketScriptHandlerMessage or 1)
    socket:registerScriptHandler(function(code)
        log("web socket failed (" .. tostring(code) .. "): playing offline")
    end, kLYWebSocketScriptHandlerError or 3)
end

return web
