-- Script networking against the local test servers (tests/network/net_test_servers.py):
-- ly.XMLHttpRequest over HTTP and ly.WebSocket, their handlers called on the main thread.
local t = ...

local function httpUrl(path)
    local http = t.servers()
    return "http://127.0.0.1:" .. http .. path
end

local function wsUrl(path)
    local _, ws = t.servers()
    return "ws://127.0.0.1:" .. ws .. (path or "/")
end

-- Opens and sends a request; the handler records each call with what the request reads then.
local function request(method, path, body, setup)
    local xhr = ly.XMLHttpRequest:new()
    local calls = {}
    xhr:registerScriptHandler(function(name)
        calls[#calls + 1] = {
            name = name, status = xhr.status, readyState = xhr.readyState,
            text = xhr.responseText, statusText = xhr.statusText,
        }
    end)
    xhr:open(method, httpUrl(path))
    if setup then setup(xhr) end
    if body ~= nil then xhr:send(body) else xhr:send() end
    return xhr, calls
end

local function wait(calls, n, what)
    t.ok(t.waitFor(function() return #calls >= n end, 10), what or "the handler was called")
end

t.case("XMLHttpRequest sends POST bodies and GET for other method names", function()
    local cases = {
        { "POST", "POST 4 |\nbody" },
        { "post", "POST 4 |\nbody" },
        { "Post", "GET 0 |\n" },
        { "GET", "GET 0 |\n" },
    }
    for _, c in ipairs(cases) do
        local _, calls = request(c[1], "/echo", "body")
        wait(calls, 1, c[1])
        t.eq(#calls, 1, c[1] .. ": one call")
        t.eq(calls[1].name, "", c[1] .. ": the empty event name")
        t.eq(calls[1].status, 200, c[1] .. ": status")
        t.eq(calls[1].readyState, 4, c[1] .. ": ready state")
        t.eq(calls[1].text, c[2], c[1] .. ": what the server saw")
        t.eq(calls[1].statusText, "200 OK\r", c[1] .. ": status text")
    end
end)

t.case("XMLHttpRequest joins a repeated request header and reads response headers as sent", function()
    local xhr, calls = request("POST", "/echo", "x", function(r)
        r:setRequestHeader("X-Lyra", "v1")
        r:setRequestHeader("X-Lyra", "v2")
        r:setRequestHeader("X-Second", "s")
    end)
    xhr:retain()
    wait(calls, 1)
    t.eq(calls[1].text, "POST 1 v1,v2|s\nx", "one header line with both values")
    t.eq(xhr:getResponseHeader("Content-Length"), " 16\r", "value with its blank and carriage return")
    t.none("a field in other letter case", xhr:getResponseHeader("content-length"))
    t.none("a field never sent", xhr:getResponseHeader("X-Missing"))
    t.ok(string.find(xhr:getAllResponseHeaders(), "Content-Length:  16\r\n", 1, true), "all headers")
    xhr:release()

    local twice, twiceCalls = request("GET", "/headers/repeated")
    twice:retain()
    wait(twiceCalls, 1)
    t.eq(twice:getResponseHeader("X-Twice"), " second\r", "the later line replaces the earlier")
    t.eq(twice:getResponseHeader("Content-Type"), " text/html\r", "content type")
    twice:release()
end)

t.case("XMLHttpRequest reads odd header blocks and both status lines of a redirect", function()
    local xhr, calls = request("GET", "/headers/odd")
    xhr:retain()
    wait(calls, 1)
    t.eq(calls[1].status, 200, "status")
    t.eq(calls[1].text, "odd", "body")
    t.eq(#xhr:getResponseHeader("X-Long"), 6002, "the long value whole")
    t.eq(xhr:getResponseHeader(""), " empty field\r", "a line starting with a colon has an empty field")
    t.eq(xhr:getResponseHeader("X-Sp ace"), " v\r", "a field with a blank")
    xhr:release()

    local moved, movedCalls = request("GET", "/redirect")
    moved:retain()
    wait(movedCalls, 1)
    t.eq(movedCalls[1].text, "hello", "followed")
    t.eq(movedCalls[1].statusText, "200 OK\r", "the last status line")
    t.eq(moved:getResponseHeader("Location"), " /ok\r", "headers of both answers")
    moved:release()
end)

t.case("XMLHttpRequest gives every byte as an array while responseText stops at a zero", function()
    local xhr, calls = request("POST", "/echo", "ab\0cd", function(r) r.responseType = 1 end)
    xhr:retain()
    wait(calls, 1)
    t.eq(xhr.responseText, "POST 5 |\nab", "text up to the zero byte")
    local bytes = xhr.response
    t.eq(#bytes, 14, "every byte")
    t.eq(bytes[12] .. "," .. bytes[13] .. "," .. bytes[14], "0,99,100", "zero included")
    local again = xhr.response
    t.eq(table.concat(again, ","), table.concat(bytes, ","), "reading twice gives the same")
    xhr.responseType = 0
    t.eq(xhr.response, "POST 5 |\nab", "as text with another type")
    xhr:release()
end)

-- The status text of any answer is the two pieces after the version on its status line, as the
-- line has them: a reason of more words keeps its first.
t.case("XMLHttpRequest reports a 404 once with status 0, and failed transfers too", function()
    local cases = {
        { "404", httpUrl("/missing"), "404 Not", " 8\r" },
        { "refused", "http://127.0.0.1:1/", "" },
        { "a header line without a colon", httpUrl("/headers/nocolon"), "200 OK\r" },
    }
    for _, c in ipairs(cases) do
        local xhr = ly.XMLHttpRequest:new()
        local calls = {}
        xhr:registerScriptHandler(function()
            calls[#calls + 1] = { xhr.status, xhr.readyState, xhr.statusText, xhr:getResponseHeader("Content-Length") }
        end)
        xhr:open("GET", c[2])
        xhr:send()
        -- In flight the request keeps itself alive past the end of the frame.
        t.collect()
        wait(calls, 1, c[1])
        t.frames(3)
        t.eq(#calls, 1, c[1] .. ": one call")
        t.eq(calls[1][1], 0, c[1] .. ": status")
        t.eq(calls[1][2], 1, c[1] .. ": ready state")
        t.eq(calls[1][3], c[3], c[1] .. ": status text")
        t.eq(calls[1][4], c[4], c[1] .. ": a header of the answer")
        t.eq(select("#", xhr:getAllResponseHeaders()), 0, c[1] .. ": released after the completion")
    end
end)

-- Every piece of a status line holding "HTTP" makes the two pieces after it the text, so a
-- reason holding "HTTP" counts again, and one at the line's end leaves nothing after it.
t.case("XMLHttpRequest takes the status text after the last piece holding HTTP", function()
    local cases = {
        { "/status/http-reason", 0, "Version Not" },
        { "/status/https-ok", 200, "" },
    }
    for _, c in ipairs(cases) do
        local xhr, calls = request("GET", c[1])
        wait(calls, 1, c[1])
        t.eq(calls[1].status, c[2], c[1] .. ": status")
        t.eq(calls[1].statusText, c[3], c[1] .. ": status text")
        xhr:release()
    end
end)

-- One worker runs the requests in the order sent: a slow answer holds a later request to
-- another server, and the handlers come in the order of send.
t.case("XMLHttpRequest runs requests one at a time in the order sent", function()
    local heard = {}
    local slow = ly.XMLHttpRequest:new()
    slow:registerScriptHandler(function() heard[#heard + 1] = "slow" end)
    slow:open("GET", httpUrl("/slow?ms=300"))
    local quick = ly.XMLHttpRequest:new()
    quick:registerScriptHandler(function() heard[#heard + 1] = "quick " .. quick.status end)
    -- A port nothing listens on answers at once when asked alone.
    quick:open("GET", "http://127.0.0.1:1/")
    slow:send()
    quick:send()
    wait(heard, 2, "both handlers")
    t.eq(table.concat(heard, ", "), "slow, quick 0", "the later request waited for the slow one")
    slow:release()
    quick:release()
end)

t.case("XMLHttpRequest properties, bad arguments and reuse of one object", function()
    local xhr = ly.XMLHttpRequest:new()
    xhr:retain()
    t.eq(t.type(xhr), "ly.XMLHttpRequest", "type")
    t.eq(xhr.withCredentials, true, "with credentials at first")
    xhr.withCredentials = false
    xhr.timeout = 7.9
    t.eq(xhr.withCredentials, false, "with credentials written")
    t.eq(xhr.timeout, 7, "timeout truncated")
    t.none("new with an argument", ly.XMLHttpRequest:new(1))
    t.none("getAllResponseHeaders with an argument", xhr:getAllResponseHeaders(1))
    xhr:open("GET")
    t.eq(xhr.readyState, 0, "open with one argument does nothing")
    for _, c in ipairs({ { "/data.json", 4 }, { ".json", 0 } }) do
        xhr.responseType = 0
        xhr:open("GET", c[1])
        t.eq(xhr.responseType, c[2], c[1])
    end
    local calls = {}
    xhr:registerScriptHandler(function() calls[#calls + 1] = xhr.responseText end)
    xhr:open("GET", httpUrl("/ok"))
    xhr:send()
    wait(calls, 1)
    -- The same object again, while the first request may still be held by the client.
    xhr:open("POST", httpUrl("/echo"))
    xhr:send("again")
    xhr:send("twice")
    wait(calls, 3)
    t.eq(calls[1], "hello", "first answer")
    t.eq(calls[2], "POST 5 |\nagain", "second answer, a fresh request")
    t.eq(calls[3], "POST 5 |\ntwice", "third answer")
    xhr:unregisterScriptHandler()
    xhr:open("GET", httpUrl("/ok"))
    xhr:send()
    t.ok(t.waitFor(function() return xhr.status == 200 and xhr.responseText == "hello" end), "answered")
    t.eq(#calls, 3, "no call after unregistering")
    xhr:release()
end)

t.case("XMLHttpRequest may be sent again from its own handler", function()
    local xhr = ly.XMLHttpRequest:new()
    local texts = {}
    xhr:registerScriptHandler(function()
        texts[#texts + 1] = xhr.responseText
        if #texts == 1 then
            -- The request in hand is still the client's; this one must be a new one.
            xhr:open("POST", httpUrl("/echo"))
            xhr:send("inner")
            t.collect()
        end
    end)
    xhr:open("GET", httpUrl("/ok"))
    xhr:send()
    t.collect()
    t.ok(t.waitFor(function() return #texts == 2 end), "both answers")
    t.eq(texts[1] .. "|" .. texts[2], "hello|POST 5 |\ninner", "in order")
    t.frames(2)
    t.eq(select("#", xhr:getAllResponseHeaders()), 0, "released after the last completion")
end)

-- A socket with a recorder for each of the four handler numbers; after(n, socket), when
-- given, is called at the end of each handler with its number.
local function socket(url, after)
    local ws = ly.WebSocket:create(url or wsUrl())
    local log = { open = 0, close = 0, messages = {}, errors = {} }
    -- The handlers must not hold the socket, or it could never be collected.
    local weak = setmetatable({ ws }, { __mode = "v" })
    local function recorder(n, record)
        ws:registerScriptHandler(function(...)
            record(...)
            if after then after(n, weak[1]) end
        end, n)
    end
    recorder(0, function(name)
        log.open = log.open + 1
        log.openState = weak[1] and weak[1]:getReadyState()
        log.openName = name
    end)
    recorder(1, function(data) log.messages[#log.messages + 1] = data end)
    recorder(2, function() log.close = log.close + 1 end)
    recorder(3, function(code) log.errors[#log.errors + 1] = code end)
    return ws, log
end

t.case("WebSocket reads 0 until open and delivers text and binary messages", function()
    local ws, log = socket()
    t.eq(t.type(ws), "ly.WebSocket", "type")
    t.eq(ws:getReadyState(), 0, "connecting")
    t.ok(t.waitFor(function() return log.open == 1 end), "opened")
    t.eq(log.openState, 1, "open in the open handler")
    t.eq(log.openName, "", "the empty event name")
    ws:sendString("hello")
    ws:sendString("a\0\255")
    t.ok(t.waitFor(function() return #log.messages == 2 end), "two answers")
    t.eq(log.messages[1], "hello", "text as a string")
    t.eq(type(log.messages[2]), "table", "binary as a table")
    t.eq(table.concat(log.messages[2], ","), "97,0,255", "every byte")
    ws:sendString(nil)
    ws:close()
    t.eq(log.close, 1, "close handler")
    t.eq(ws:getReadyState(), 3, "closed")
    t.eq(#log.errors, 0, "no error")
end)

t.case("WebSocket handlers hear nothing more once one of them closes the socket", function()
    -- The server's texts wait behind the open; the refused port fails at once. A failed
    -- socket's close has nothing left to report. The sockets live side by side.
    local flood = wsUrl("/chat?flood=20")
    local cases = {
        { "open", 0, flood, "open 1, messages 0, errors 0, close 1" },
        { "message", 1, flood, "open 1, messages 1, errors 0, close 1" },
        { "error", 3, "ws://127.0.0.1:1/", "open 0, messages 0, errors 1, close 0" },
    }
    local acted = 0
    for _, c in ipairs(cases) do
        c.ws, c.log = socket(c[3], function(n, self)
            if n == c[2] and not c.acted then
                c.acted = true
                acted = acted + 1
                self:close()
            end
        end)
    end
    t.ok(t.waitFor(function() return acted == #cases end), "every handler was called")
    t.frames(10)
    for _, c in ipairs(cases) do
        local log = c.log
        t.eq(string.format("open %d, messages %d, errors %d, close %d", log.open, #log.messages, #log.errors,
            log.close), c[4], c[1])
        t.eq(c.ws:getReadyState() >= 2, true, c[1] .. ": closing or closed")
    end
end)

t.case("WebSocket sends a string with a zero byte as one binary frame", function()
    t.fetch("/wslog?clear=1")
    local ws, log = socket()
    t.ok(t.waitFor(function() return log.open == 1 end), "opened")
    ws:sendString("te\0xt")
    ws:sendString("plain")
    t.ok(t.waitFor(function() return #log.messages == 2 end), "echoed")
    local record = t.fetch("/wslog")
    t.ok(string.find(record, '"event": "message", "op": 2, "len": 5', 1, true), "binary message of 5: " .. record)
    t.ok(string.find(record, '"event": "message", "op": 1, "len": 5', 1, true), "text message of 5: " .. record)
    ws:close()
end)

t.case("WebSocket hears every message once and in order, empty and fragmented ones included", function()
    local ws, log = socket()
    t.ok(t.waitFor(function() return log.open == 1 end), "opened")
    ws:sendString("empties")
    ws:sendString("fragments")
    ws:sendString("")
    ws:sendString("last")
    t.ok(t.waitFor(function() return log.messages[#log.messages] == "last" end), "the last message")
    local heard = {}
    for i, m in ipairs(log.messages) do
        heard[i] = type(m) == "table" and "{" .. table.concat(m, ",") .. "}" or "'" .. m .. "'"
    end
    t.eq(table.concat(heard, " "), "'' 'one' '' 'two' {} 'end' 'fragment' {0,1} '' '' 'last'", "every message")
    ws:close()
end)

t.case("WebSocket delivers a mebibyte message as soon as the socket brought it", function()
    local ws, log = socket()
    t.ok(t.waitFor(function() return log.open == 1 end), "opened")
    ws:sendString("big:1048576")
    t.ok(t.waitFor(function() return #log.messages == 1 end), "the message arrived")
    t.eq(#(log.messages[1] or ""), 1048576, "whole")
    ws:close()
end)

-- Messages all waiting when the frames begin: a frame calls the handler for the first, then for
-- more only while its budget lasts (1 MiB of messages, the next one's bytes included, and 1,024
-- messages); the rest come in the next frames, whole and in order.
t.case("WebSocket spreads what waits over frames within each frame's delivery budget", function()
    local ws, log = socket()
    t.ok(t.waitFor(function() return log.open == 1 end), "opened")
    local director = ly.Director:getInstance()
    local frames = {}
    ws:registerScriptHandler(function(data)
        log.messages[#log.messages + 1] = data
        frames[#frames + 1] = director:getTotalFrames()
    end, 1)
    local cases = {
        { "bigs:4:600000", 4, "1,1,1,1", 600000 },
        { "bigs:4:300000", 4, "3,1", 300000 },
        { "flood:1100", 1100, "1024,76" },
    }
    for _, c in ipairs(cases) do
        log.messages, frames = {}, {}
        ws:sendString(c[1])
        -- No frame runs until every message waits.
        for _ = 1, 10000 do
            if t.wsWaiting(ws) >= c[2] then break end
            t.sleep(1)
        end
        t.eq(t.wsWaiting(ws), c[2], c[1] .. ": all waiting")
        t.ok(t.waitFor(function() return #log.messages == c[2] end), c[1] .. ": all delivered")
        local perFrame, last = {}, nil
        for _, f in ipairs(frames) do
            if f ~= last then perFrame[#perFrame + 1] = 0 last = f end
            perFrame[#perFrame] = perFrame[#perFrame] + 1
        end
        t.eq(table.concat(perFrame, ","), c[3], c[1] .. ": messages per frame")
        for i, m in ipairs(log.messages) do
            local expected = c[4] and string.rep(string.char(96 + i), c[4]) or tostring(i - 1)
            if m ~= expected then t.eq(#m, #expected, c[1] .. ": message " .. i) break end
        end
    end
    ws:close()
end)

t.case("WebSocket ends a handshake the server never answers at its time limit", function()
    local http = t.servers()
    local heard = {}
    t.wsHandshakeLimit(300)
    local ws, log = socket("ws://127.0.0.1:" .. http .. "/silent", function(n) heard[#heard + 1] = n end)
    t.wsHandshakeLimit(0)
    t.eq(ws:getReadyState(), 0, "connecting")
    t.ok(t.waitFor(function() return log.close == 1 end), "closed")
    t.eq(table.concat(heard, ","), "3,2", "the error handler, then the close handler")
    t.eq(table.concat(log.errors, ","), "1", "the connection failure code")
end)

t.case("WebSocket reports a refused port to the error handler and closes", function()
    local ws, log = socket("ws://127.0.0.1:1/")
    t.ok(t.waitFor(function() return log.close == 1 end), "closed")
    t.eq(table.concat(log.errors, ","), "1", "the connection failure code")
    t.eq(log.open, 0, "never opened")
    t.ok(ws:getReadyState() >= 2, "closing or closed")
end)

t.case("WebSocket calls the close handler when the server closes", function()
    local ws, log = socket()
    t.ok(t.waitFor(function() return log.open == 1 end), "opened")
    ws:sendString("close")
    t.ok(t.waitFor(function() return log.close == 1 end), "closed by the server")
end)

-- However the server ends a connection (a close, a reset as a crashed server's system sends it,
-- with its messages or after them, an end of its sending while it still reads), the messages
-- before it come in order, then the close handler once, and the socket reads closed. (A reset
-- lets the systems drop what they had not handed over yet: those cases check the order only.)
t.case("WebSocket calls the close handler once however the server ends the connection", function()
    local cases = {
        { "closed", "bye:300", 301 },
        { "reset with the messages", "reset:300" },
        { "reset after the messages", "reset:300:100" },
        { "half closed", "halfclose:300", 300 },
        { "half closed after the messages", "halfclose:300:100", 300 },
    }
    for _, c in ipairs(cases) do
        local ws, log = socket()
        t.ok(t.waitFor(function() return log.open == 1 end), c[1] .. ": opened")
        ws:sendString(c[2])
        t.ok(t.waitFor(function() return log.close == 1 end), c[1] .. ": the close handler")
        t.frames(5)
        t.eq(log.close, 1, c[1] .. ": once")
        if c[3] then t.eq(#log.messages, c[3], c[1] .. ": every message") end
        for i = 1, math.min(#log.messages, 300) do
            if log.messages[i] ~= tostring(i - 1) then t.eq(log.messages[i], tostring(i - 1), c[1] .. ": in order") end
        end
        t.eq(#log.errors, 0, c[1] .. ": no error")
        t.eq(ws:getReadyState(), 3, c[1] .. ": closed")
        ws:close()
        t.eq(log.close, 1, c[1] .. ": a close afterwards tells nothing")
    end
end)

t.case("WebSocket calls the close handler once when a handler closes the socket the server has closed", function()
    -- The server sends a burst, "bye" and its close at once; the script closes the socket in
    -- its message handler at the message named. Everything has reached the transport before
    -- a frame delivers any of it, so the close event waits behind the messages.
    local cases = {
        { "bye at once", 0, "bye" },
        { "bye after a burst", 3000, "bye" },
        { "in the burst's last frame", 3000, "2500" },
        { "in the burst's first frame", 3000, "10" },
    }
    for _, c in ipairs(cases) do
        local closeAt = c[3]
        local heardAfterClose = 0
        local closed = false
        local ws, log
        ws, log = socket(nil, function(n, self)
            if n == 1 and closed then heardAfterClose = heardAfterClose + 1 end
            if n == 1 and not closed and log.messages[#log.messages] == closeAt then
                closed = true
                self:close()
            end
        end)
        t.ok(t.waitFor(function() return log.open == 1 end), c[1] .. ": opened")
        ws:sendString("bye:" .. c[2])
        -- The messages, "bye" and the close event.
        for _ = 1, 2000 do
            if t.wsWaiting(ws) >= c[2] + 2 then break end
            t.sleep(5)
        end
        t.eq(t.wsWaiting(ws), c[2] + 2, c[1] .. ": all waiting")
        t.ok(t.waitFor(function() return closed end), c[1] .. ": the script closed the socket")
        t.frames(5)
        t.eq(log.close, 1, c[1] .. ": the close handler, once")
        t.eq(heardAfterClose, 0, c[1] .. ": nothing after the close")
        t.eq(ws:getReadyState(), 3, c[1] .. ": closed")
        ws:close()
        t.eq(log.close, 1, c[1] .. ": a second close tells nothing")
    end
end)

-- A socket the script drops while it is open is closed as close() closes it: what waited is
-- dropped, and its close handler is called in a later frame (never inside the collector);
-- then its handlers go.
t.case("WebSocket closes a collected open socket, its close handler called in a later frame", function()
    local before = t.handlerCount()
    local ws, log = socket()
    t.eq(t.handlerCount(), before + 4, "four bindings")
    t.ok(t.waitFor(function() return log.open == 1 end), "opened")
    ws:sendString("three")
    -- The answers wait in the socket's queue: no frame has run.
    t.sleep(200)
    ws = nil
    collectgarbage("collect")
    collectgarbage("collect")
    t.eq(log.close, 0, "no handler called by the collection itself")
    t.ok(t.waitFor(function() return log.close == 1 end, 20), "the close handler")
    t.frames(10)
    t.eq(log.close, 1, "once")
    t.eq(#log.messages, 0, "nothing delivered after collection")
    t.eq(t.handlerCount(), before, "bindings gone")
end)

t.case("WebSocket survives a handler that lets its own socket be collected", function()
    local before = t.handlerCount()
    local holder = {}
    local got = 0
    holder.ws = ly.WebSocket:create(wsUrl())
    holder.ws:registerScriptHandler(function() holder.ws:sendString("three") end, 0)
    holder.ws:registerScriptHandler(function()
        got = got + 1
        holder.ws = nil
        collectgarbage("collect")
        collectgarbage("collect")
    end, 1)
    t.ok(t.waitFor(function() return got == 1 end), "a message")
    t.frames(10)
    t.eq(got, 1, "nothing after the socket went")
    -- They go with the socket, once its thread has let the connection go.
    t.ok(t.waitFor(function() return t.handlerCount() == before end, 20), "bindings gone")
end)

-- A connection that ended on its own (refused, or closed by the server) still has its service
-- thread on its last pass: a socket collected then waits for that thread before any of it
-- goes. One is collected from inside its own error handler, the other as soon as it reads
-- closed, before a frame delivers the close.
t.case("WebSocket collected while its connection ends on its own", function()
    local before = t.handlerCount()
    local holder = {}
    local collectedInHandler = false
    local refusedLog
    holder.refused, refusedLog = socket("ws://127.0.0.1:1/", function(n)
        if n == 3 then
            holder.refused = nil
            collectgarbage("collect")
            collectgarbage("collect")
            collectedInHandler = true
        end
    end)
    t.ok(t.waitFor(function() return collectedInHandler end), "collected in the error handler")

    local closedLog
    holder.closed, closedLog = socket()
    t.ok(t.waitFor(function() return closedLog.open == 1 end), "opened")
    holder.closed:sendString("close")
    for _ = 1, 2000 do
        if holder.closed:getReadyState() == 3 then break end
        t.sleep(1)
    end
    t.eq(holder.closed:getReadyState(), 3, "closed by the server")
    holder.closed = nil
    collectgarbage("collect")
    collectgarbage("collect")

    t.ok(t.waitFor(function() return closedLog.close == 1 end, 20), "the close of the connection that opened")
    t.frames(5)
    t.ok(t.waitFor(function() return t.handlerCount() == before end, 20), "bindings gone")
    t.eq(string.format("errors %d, close %d", #refusedLog.errors, refusedLog.close), "errors 1, close 0", "refused")
    t.eq(closedLog.close, 1, "the close handler once")
end)

-- The sockets of earlier cases go once their threads have let their connections go: the
-- cases that count sockets start when none is left.
local function noSocketLeft()
    t.ok(t.waitFor(function() collectgarbage("collect") return t.wsLive() == 0 end, 20), "no socket left")
    return 0
end

-- close() and a collection never wait for the socket's thread: with every service thread held
-- (as one busy in the transport would be), a socket to a server that never answers the
-- handshake is closed and another to a refused port collected, and the frames go on.
t.case("WebSocket close and collection return while the socket's thread cannot answer", function()
    local http = t.servers()
    local live = noSocketLeft()
    t.wsHold(true)
    local silent, silentLog = socket("ws://127.0.0.1:" .. http .. "/silent")
    local refused = socket("ws://127.0.0.1:1/")
    if not t.waitFor(function() return t.wsHold() == 2 end, 20) then
        t.wsHold(false)
        t.ok(false, "both threads held")
    end
    silent:close()
    t.eq(silent:getReadyState(), 3, "closed")
    t.eq(silentLog.close, 1, "the close handler, from close()")
    refused = nil
    collectgarbage("collect")
    collectgarbage("collect")
    local ticks = 0
    local scheduler = ly.Director:getInstance():getScheduler()
    local entry = scheduler:scheduleScriptFunc(function() ticks = ticks + 1 end, 0, false)
    t.frames(5)
    scheduler:unscheduleScriptEntry(entry)
    local held = t.wsHold()
    t.wsHold(false)
    t.eq(held, 2, "the threads were still held when close and the collection returned")
    t.ok(ticks >= 4, "the frames' work went on: " .. ticks)
    silent = nil
    collectgarbage("collect")
    t.ok(t.waitFor(function() collectgarbage("collect") return t.wsLive() == live end, 20), "both sockets gone")
    t.eq(silentLog.close, 1, "the close handler once")
end)

-- A handler naming its own socket holds it only while its connection may still call it: once
-- the connection has ended (closed by the script, by the server, or reset) the handlers go,
-- so a game that reconnects again and again holds one socket.
t.case("WebSocket reconnected many times holds one socket", function()
    local live = noSocketLeft()
    local endings = { "script", "close", "reset:3" }
    local current
    for i = 1, 12 do
        local ws = ly.WebSocket:create(wsUrl())
        local state = { open = false, closed = false }
        ws:registerScriptHandler(function() state.open = ws:getReadyState() == 1 end, 0)
        ws:registerScriptHandler(function() state.lastMessage = ws:getReadyState() end, 1)
        ws:registerScriptHandler(function() state.closed = ws:getReadyState() == 3 end, 2)
        t.ok(t.waitFor(function() return state.open end), i .. ": opened")
        local ending = endings[i % #endings + 1]
        if ending == "script" then ws:close() else ws:sendString(ending) end
        t.ok(t.waitFor(function() return state.closed end), i .. ": closed (" .. ending .. ")")
        current = ws
    end
    collectgarbage("collect")
    collectgarbage("collect")
    t.ok(t.waitFor(function() collectgarbage("collect") return t.wsLive() == live + 1 end, 20),
        "the socket held and none other: " .. t.wsLive() - live)
    -- A handler given to an ended socket is not kept.
    local held = t.heldFunctions()
    current:registerScriptHandler(function() return current end, 0)
    t.eq(t.heldFunctions(), held, "nothing kept by an ended socket")
    current = nil
    t.ok(t.waitFor(function() collectgarbage("collect") return t.wsLive() == live end, 20), "none once dropped")
end)

t.case("WebSocket argument errors and sub-protocols", function()
    -- Refused at the call's line as every binding's calls are, nothing raised and nothing kept.
    local socket = ly.WebSocket:create(wsUrl())
    local refused = "; the call is refused and answers nothing"
    local cases = {
        { function() return t.count(ly.WebSocket:create()) end, "ly.WebSocket:create takes (string), not ()" },
        { function() return t.count(ly.WebSocket:createByAProtocol(wsUrl())) end,
          "ly.WebSocket:createByAProtocol takes (string, string), not (string)" },
        { function() return t.count(ly.WebSocket:createByProtocolArray(wsUrl(), {})) end,
          "ly.WebSocket:createByProtocolArray takes (string, LYArray), not (string, table)" },
        { function() return t.count(ly.WebSocket.getReadyState({})) end,
          "ly.WebSocket:getReadyState is called with a colon and takes (), not with a dot and (table)" },
        { function() return t.count(socket:sendString({})) end,
          "ly.WebSocket:sendString takes (string), not (table)" },
        { function() return t.count(socket:registerScriptHandler(1, 0)) end,
          "ly.WebSocket:registerScriptHandler takes (function, int), not (number, number)" },
        { function() return t.count(socket:registerScriptHandler("onOpen", 0)) end,
          "ly.WebSocket:registerScriptHandler takes (function, int), not (string, number)" },
        -- nil too (nil_handlers.lua holds every other form to the same rule).
        { function() return t.count(socket:registerScriptHandler(nil, 0)) end,
          "ly.WebSocket:registerScriptHandler takes (function, int), not (nil, number)" },
        { function() return t.count(socket:unregisterScriptHandler("x")) end,
          "ly.WebSocket:unregisterScriptHandler takes (int), not (string)" },
        { function() return t.count(ly.WebSocket.create(wsUrl())) end,
          "ly.WebSocket:create is called with a colon (ly.WebSocket:create(...)), not with a dot" },
    }
    local held = t.heldFunctions()
    t.refusedCalls(cases, refused)
    t.eq(t.heldFunctions(), held, "no function kept")
    socket:close()
    t.fetch("/wslog?clear=1")
    local protocols = LYArray:create()
    protocols:addObject(LYString:create("chat"))
    protocols:addObject(LYString:create("echo"))
    local ws = ly.WebSocket:createByProtocolArray(wsUrl(), protocols)
    local opened = false
    ws:registerScriptHandler(function() opened = true end, 0)
    t.ok(t.waitFor(function() return opened end), "opened")
    t.ok(string.find(t.fetch("/wslog"), '"protocol": "chat, echo"', 1, true), "both protocols asked for")
    ws:close()
    collectgarbage("collect")
end)

t.case("WebSocket refuses a handler kind it does not hear, a fraction among them, instead of taking another", function()
    local ws = ly.WebSocket:create(wsUrl())
    local opened = 0
    ws:registerScriptHandler(function() opened = opened + 1 end, 0)
    local function none() end
    local kinds = "is no ly.WebSocket handler kind (0 WEBSOCKET_OPEN, 1 WEBSOCKET_MESSAGE, 2 WEBSOCKET_CLOSE, " ..
                  "3 WEBSOCKET_ERROR)"
    t.messages()
    -- 0.5 and -0.5 were the open handler's kind, 4 a table view's; a NaN's sign is the C
    -- library's to print, so its line is found by the rest of it.
    for _, bad in ipairs({ 0.5, -0.5, 3.5, 4, -1, 1 / 0, 0 / 0 }) do
        local text = (bad == bad and bad .. " " or "") .. kinds
        local held = t.heldFunctions()
        t.none("registerScriptHandler(f, " .. bad .. ")", ws:registerScriptHandler(none, bad))
        t.eq(t.heldFunctions(), held, "registerScriptHandler(f, " .. bad .. "): no function is kept for it")
        t.none("unregisterScriptHandler(" .. bad .. ")", ws:unregisterScriptHandler(bad))
        local lines = t.toldWith(text)
        t.eq(#lines, 2, bad .. ": refused with the kinds' line")
        for _, m in ipairs(lines) do t.ok(m.where:find("network.lua", 1, true), "told at the script's line") end
    end
    t.ok(t.waitFor(function() return opened == 1 end), "the open handler is the one given for 0")
    ws:close()
    collectgarbage("collect")
end)

t.case("WebSocket creators given nil for a text answer nothing and raise nothing", function()
    local protocols = LYArray:create()
    protocols:addObject(LYString:create("chat"))
    local cases = {
        { "create(nil)", function() return ly.WebSocket:create(nil) end },
        { "createByAProtocol(url, nil)", function() return ly.WebSocket:createByAProtocol(wsUrl(), nil) end },
        { "createByAProtocol(nil, protocol)", function() return ly.WebSocket:createByAProtocol(nil, "chat") end },
        { "createByAProtocol(nil, nil)", function() return ly.WebSocket:createByAProtocol(nil, nil) end },
        { "createByProtocolArray(nil, array)", function() return ly.WebSocket:createByProtocolArray(nil, protocols) end },
    }
    local function pack(...) return { n = select("#", ...), ... } end
    for _, c in ipairs(cases) do
        local results = pack(pcall(c[2]))
        t.ok(results[1], c[1] .. " raises nothing: " .. tostring(results[2]))
        t.eq(results.n, 1, c[1] .. " answers nothing")
    end
    -- A number still counts as a text, as everywhere in the bindings.
    local ws = ly.WebSocket:createByAProtocol(wsUrl(), 7)
    t.eq(t.type(ws), "ly.WebSocket", "a number for the protocol")
    ws:close()
end)

-- Every form the script reference gives ly.WebSocket is called once here, as for the other
-- hand-written functions in hand_written_forms.lua (whose cases start no threads).
local function socketForms()
    return t.documentedForms(function(_, owner) return owner == "ly.WebSocket" end)
end

local function protocols()
    local array = LYArray:create()
    array:addObject(LYString:create("chat"))
    return array
end

-- The case's open socket, made at its first use; closed at the case's end.
local function opened(f)
    if not f.open then
        local ws, log = socket()
        f.sockets[#f.sockets + 1] = ws
        t.ok(t.waitFor(function() return log.open == 1 end), "opened")
        f.open = ws
    end
    return f.open
end

-- A socket made by the call, closed at the case's end.
local function kept(f, ws)
    f.sockets[#f.sockets + 1] = ws
    return ws
end

local socketCalls = {
    ["ly.WebSocket.create (string) → ly.WebSocket"] = function(f)
        return kept(f, ly.WebSocket:create(wsUrl()))
    end,
    ["ly.WebSocket.createByAProtocol (string, string) → ly.WebSocket"] = function(f)
        return kept(f, ly.WebSocket:createByAProtocol(wsUrl(), "chat"))
    end,
    ["ly.WebSocket.createByProtocolArray (string, LYArray) → ly.WebSocket"] = function(f)
        return kept(f, ly.WebSocket:createByProtocolArray(wsUrl(), protocols()))
    end,
    ["ly.WebSocket.getReadyState () → int"] = function(f) return opened(f):getReadyState() end,
    ["ly.WebSocket.sendString (string) → nothing"] = function(f) return opened(f):sendString("hello") end,
    ["ly.WebSocket.registerScriptHandler (function, int) → nothing"] = function(f)
        return opened(f):registerScriptHandler(function() end, 1)
    end,
    ["ly.WebSocket.unregisterScriptHandler (int) → nothing"] = function(f)
        return opened(f):unregisterScriptHandler(1)
    end,
    ["ly.WebSocket.close () → nothing"] = function(f) return kept(f, ly.WebSocket:create(wsUrl())):close() end,
}

t.case("every documented form of ly.WebSocket has its call here, and only those", function()
    t.formsCalled(socketForms(), socketCalls)
end)

t.case("every documented form of ly.WebSocket works as the reference says", function()
    local f = { sockets = {} }
    local ok, failure = pcall(t.formsWork, socketForms(), socketCalls, f)
    for _, ws in ipairs(f.sockets) do ws:close() end
    if not ok then error(failure, 0) end
end)
