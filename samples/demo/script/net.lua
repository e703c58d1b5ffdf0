-- The demo's talk with the local game server: connect when the runner names a port, log in
-- and chat once connected, and read every server message by its layout in
-- network/Protocol.xml. Compressed messages (mode 0x78, action 0x9C) carry the news.
local net = {}
local log

local function readField(msg, kind)
    if kind == "u1" then return msg:ReadInt(1) end
    if kind == "u2" then return msg:ReadInt(2) end
    if kind == "u4" then return msg:ReadInt(4) end
    if kind == "str" then
        local n = msg:ReadInt(2)
        -- ReadStr runs on to the next zero byte: keep the field's own n bytes.
        return string.sub(msg:ReadStr(n) or "", 1, n)
    end
    return nil
end

local function writeField(msg, kind, value)
    if kind == "u1" then msg:WriteInt(value, 1)
    elseif kind == "u2" then msg:WriteInt(value, 2)
    elseif kind == "u4" then msg:WriteInt(value, 4)
    elseif kind == "str" then
        msg:WriteInt(#value, 2)
        msg:WriteStr(value, #value)
    end
end

-- Layout texts are "kind name kind name ...".
local function fields(layout)
    local list = {}
    local words = {}
    for word in string.gmatch(layout or "", "%S+") do words[#words + 1] = word end
    for i = 1, #words - 1, 2 do list[#list + 1] = {kind = words[i], name = words[i + 1]} end
    return list
end

local function send(mode, action, values)
    local msg = CMsg:CreateMsgByType(mode, action)
    for _, field in ipairs(fields(sNetWork:GetNetProtocol(mode, action, false))) do
        writeField(msg, field.kind, values[field.name])
    end
    sNetWork:SendMsg(msg, mode * 256 + action)
    msg:Release()
end

-- What each message the demo gets says, by its mode and action (network/Protocol.xml has their
-- layouts): the log names it before giving its fields.
local NAMES = {
    ["1/1"] = "the game server's welcome",
    ["2/2"] = "the game server's answer to our login",
    ["3/2"] = "the game server's answer to our chat line",
}

local function describe(values, list)
    local parts = {}
    for _, field in ipairs(list) do parts[#parts + 1] = field.name .. "=" .. tostring(values[field.name]) end
    return table.concat(parts, " ")
end

function net.start(logger)
    log = logger
    net.state = "offline"
    net.messages = 0
    local port = tonumber(os.getenv("LYRA_GAME_SERVER_PORT") or "")
    if not port then
        log("no local game server (LYRA_GAME_SERVER_PORT unset): playing offline")
        return
    end
    net.state = "connecting"
    log("connecting to the game server at 127.0.0.1:" .. port .. ": "
        .. tostring(sNetWork:connect("127.0.0.1", port)))
end

function net.onEvent(eventType)
    if eventType == 1000 then
        net.state = "connected"
        log("connected; logging in")
        send(2, 1, {uid = 10001, name = "玩家一号"})
        send(3, 1, {text = "大家好"})
    elseif eventType == 1004 then
        net.state = "error"
        log("connection error (1004)")
        -- The runner named this server: it is the demo's own, and not reaching it is an error
        -- of the run, which the runner counts.
        error("the demo's connection to the local game server failed (host event 1004)", 0)
    elseif eventType == 1005 then
        net.state = "closed"
        log("the server closed the connection after " .. net.messages .. " messages")
    end
end

function PressNetWorkMsg()
    local msg = sNetWork:GetMsgInterface()
    net.messages = net.messages + 1
    local mode, action = msg:GetMode(), msg:GetAction()
    if mode == 0x78 and action == 0x9C then
        sNetWork:DecodeMsg()
        log("news (compressed, " .. msg:GetSize() .. " bytes inflated): " .. readField(msg, "str"))
        return
    end
    local list = fields(sNetWork:GetNetProtocol(mode, action, true))
    local values = {}
    for _, field in ipairs(list) do values[field.name] = readField(msg, field.kind) end
    local key = mode .. "/" .. action
    log(string.format("%s (message %s): %s", NAMES[key] or "a message the demo has no name for", key,
        describe(values, list)))
end

return net
