-- The console's listening functions, which start its thread.
local t = ...

t.case("listenOnTCP and listenOnFileDescriptor start and refuse as the console says", function()
    local console = ly.Director:getInstance():getConsole()
    t.eq(console:listenOnFileDescriptor(-1), false, "a negative descriptor")
    t.eq(console:listenOnTCP(0), true, "an ephemeral port")
    t.eq(console:listenOnTCP(0), false, "already started")
    t.eq(console:listenOnFileDescriptor(0), false, "already started, by descriptor")
    console:stop()
    t.none("listenOnTCP without its port", console:listenOnTCP())
    t.none("listenOnTCP with a text", console:listenOnTCP("x"))
end)

t.case("a command added from Lua runs its function on the main thread with the client's socket", function()
    local socket = require("socket.core")
    local probe = socket.tcp()
    assert(probe:bind("127.0.0.1", 0))
    local _, port = probe:getsockname()
    probe:close()
    local console = ly.Director:getInstance():getConsole()
    local calls = {}
    local framing = false
    console:addCommand({ name = "hi", help = "h" }, function(fd, args)
        calls[#calls + 1] = { fd = fd, args = args, framing = framing }
        console:send(fd, "pong " .. args .. "\n")
    end)
    t.none("addCommand without a function table", console:addCommand({ name = "x" }))
    t.eq(console:listenOnTCP(tonumber(port)), true, "listening")
    local client = socket.tcp()
    client:settimeout(5)
    assert(client:connect("127.0.0.1", tonumber(port)))
    assert(client:send("hi there\n"))
    for _ = 1, 400 do
        if #calls > 0 then break end
        framing = true
        t.frames(1)
        framing = false
        socket.sleep(0.005)
    end
    t.eq(#calls, 1, "called once")
    t.eq(calls[1].args, "there", "the rest of the line")
    t.eq(type(calls[1].fd), "number", "the client's socket")
    t.ok(calls[1].framing, "called from the frame loop, on the main thread")
    local reply = ""
    client:settimeout(0.05)
    for _ = 1, 100 do
        local data, err, partial = client:receive(1)
        reply = reply .. (data or partial or "")
        if reply:find("pong there", 1, true) then break end
        framing = true
        t.frames(1)
        framing = false
    end
    t.ok(reply:find("pong there", 1, true) ~= nil, "send reached the client: " .. reply)
    local fd = calls[1].fd
    client:close()
    socket.sleep(0.05)
    t.frames(2)
    -- Sends to a closed or an invalid socket are ignored; the process goes on.
    console:send(fd, "gone")
    console:send(-1, "nothing")
    console:send(987654, "nothing")
    t.none("send with one argument", console:send(fd))
    console:wait(0)
    console:wait(-3)
    console:stop()
end)

t.case("console:send never waits for a client that does not read; one that owes too much is dropped", function()
    local socket = require("socket.core")
    local probe = socket.tcp()
    assert(probe:bind("127.0.0.1", 0))
    local _, port = probe:getsockname()
    probe:close()
    local console = ly.Director:getInstance():getConsole()
    local fd
    console:addCommand({ name = "me", help = "m" }, function(sock) fd = sock end)
    t.eq(console:listenOnTCP(tonumber(port)), true, "listening")
    local client = socket.tcp()
    client:settimeout(5)
    assert(client:connect("127.0.0.1", tonumber(port)))
    assert(client:send("me\n"))
    t.ok(t.waitFor(function() return fd ~= nil end), "the command ran")
    -- 16 MB to a client that reads nothing: far more than the sockets hold.
    local chunk = string.rep("x", 256 * 1024)
    for _ = 1, 64 do
        console:send(fd, chunk)
    end
    local received, closed = 0, false
    client:settimeout(0)
    t.ok(t.waitFor(function()
        local data, err, partial = client:receive(65536)
        received = received + #(data or partial or "")
        closed = err == "closed"
        return closed
    end, 20), "the client was dropped after " .. received .. " bytes")
    client:close()
    console:stop()
end)
