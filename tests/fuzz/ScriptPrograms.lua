-- The programs of the script-face fuzz target: Lua source text built from the input bytes, out
-- of the classes, functions and call forms the script reference lists (read from
-- docs/script-reference.md when the target starts, so the programs follow the bindings).
--
-- This file runs in a Lua state of its own, never in the engine's: a program cannot change
-- how the next one is made. The engine's state only ever sees the text made here, which is
-- also what a finding prints, so the printed program is exactly what ran.
--
-- A program is a prelude (the pool of values every call draws its arguments from) followed by
-- statements, each a call wrapped in pcall: Lua errors and refusals are answers, and the next
-- statement still runs. Frames pass through lytest_frames(n), which the Lua tests' runner has
-- too, so a program pasted into a test case runs there unchanged.
local M = {}

-- What no program calls, each with the reason. A class name keeps out all its functions.
M.excluded = {
    ["ly.WebSocket"] = "connects to whatever host it is given",
    ["ly.XMLHttpRequest.send"] = "sends a request to whatever host open named",
    ["ly.AssetsManager"] = "downloads from the addresses it is given",
    ["ly.Console.listenOnTCP"] = "opens a listening socket",
    ["ly.Console.listenOnFileDescriptor"] = "reads commands from a descriptor of the process (standard input)",
    ["ly.Console.send"] = "writes to any descriptor of the process (the fuzzer's own files among them)",
    ["ly.Console.wait"] = "waits on the console's thread",
    ["ly.TextureCache.waitForQuit"] = "waits for the loading thread to end",
    ["sNetWork"] = "connects to the game server",
    ["CHttpLoginAndRegist"] = "sends requests to the account service",
    ["CUpdate"] = "downloads the resource update from the update server",
    ["CFileIoFun.removeFile"] = "deletes the named file wherever it is",
    ["ly.Application.openURL"] = "hands the address to the desktop's opener, another process",
    ["CCrossPlatform.OpenUrl"] = "hands the address to the desktop's opener, another process",
    ["CCrossPlatform.OpenWebPage"] = "hands the address to the desktop's opener, another process",
}

-- Tables of functions whose functions read their arguments from position 2 (the table itself
-- is position 1, not read): a script calls them with the colon, `ly.utils:captureScreen(f, name)`.
M.colon = { ["ly.utils"] = true }

local function excluded(owner, name)
    return M.excluded[owner] ~= nil or M.excluded[owner .. "." .. name] ~= nil
end

-- ---------------------------------------------------------------------------------------------
-- The reference

local function splitTop(text)
    local parts, depth, current = {}, 0, ""
    for ch in text:gmatch(".") do
        if ch == "(" or ch == "{" then depth = depth + 1 elseif ch == ")" or ch == "}" then depth = depth - 1 end
        if ch == "," and depth == 0 then
            parts[#parts + 1] = current
            current = ""
        else
            current = current .. ch
        end
    end
    if current:match("%S") then parts[#parts + 1] = current end
    for i, p in ipairs(parts) do parts[i] = p:match("^%s*(.-)%s*$") end
    return parts
end

-- A parameter's kind without its name and notes: "child: ly.Node (not nil)" and "int (below
-- count)" are "ly.Node" and "int"; an enumeration's "int (Type)" is an int.
local function kindOf(param)
    return (param:gsub("^[%w_]+:%s+", ""):gsub("%s*%b()", ""))
end

local function parseForm(text)
    local params, result = text:match("^(%b())%s*→%s*(.*)$")
    if not params then return nil end
    local kinds = {}
    for i, p in ipairs(splitTop(params:sub(2, -2))) do kinds[i] = kindOf(p) end
    return { text = text, params = kinds, result = result }
end

-- The catalog: every documented function as {owner, name, kind, forms, id}, where owner is a
-- class or a table of functions ("" for plain globals), kind "static", "method",
-- "constructor", "—" or "function" (tables of functions), forms a list of
-- {text, params, result}; classes by name with their base; the functions left out.
function M.catalog(path)
    local file = assert(io.open(path, "r"))
    local functions, classes, left = {}, {}, {}
    local section, owner, tableSection, events
    -- The event numbers a handler function hears, by its id ("ly.Control.registerControlEventHandler").
    local heard = {}
    for line in file:lines() do
        local heading = line:match("^## (.+)$")
        -- From the event numbers on, only the numbers each handler function hears are read.
        if heading == "Event numbers" then events = true end
        if events then
            local eventClass, eventName, numbers = line:match("^| `([^`]+)` | `([%w_]+)` |(.*)|$")
            if eventClass then
                local list = {}
                for n in numbers:gmatch("(%-?%d+) `") do list[#list + 1] = n end
                if #list > 0 then heard[eventClass .. "." .. eventName] = list end
            end
            line = ""
        elseif heading then
            section, owner = heading, nil
            tableSection = heading == "Tables of functions"
        end
        local class = line:match("^### (.+)$")
        if class then
            owner = class == "Global functions" and "" or class
            if not tableSection then classes[owner] = { name = owner } end
        end
        local base = line:match("^Base: `([^`]+)`")
        if base and owner and classes[owner] then classes[owner].base = base end
        local name, rest = line:match("^| `([%w_]+)` |(.*)|$")
        if name and owner and section then
            local kind, cells
            if tableSection then
                kind, cells = "function", rest
            else
                kind, cells = rest:match("^%s*(%S+)%s*|(.*)$")
            end
            if kind then
                local entry = { owner = owner, name = name, kind = kind, forms = {} }
                entry.id = (owner == "" and "" or owner .. ".") .. name
                for form in cells:gmatch("`(%b()[^`]*)`") do
                    entry.forms[#entry.forms + 1] = parseForm(form)
                end
                if excluded(owner, name) then
                    left[#left + 1] = entry
                else
                    functions[#functions + 1] = entry
                end
            end
        end
    end
    file:close()
    -- Creators: for each class, the functions whose result is an object of it.
    local creators = {}
    for _, f in ipairs(functions) do
        for fi, form in ipairs(f.forms) do
            local made = form.result:match("^([%w_.:]+)")
            if classes[made] and (f.kind == "static" or f.kind == "constructor" or f.kind == "function") then
                creators[made] = creators[made] or {}
                table.insert(creators[made], { f = f, form = fi })
            end
        end
    end
    local makeable = {}
    for name in pairs(creators) do makeable[#makeable + 1] = name end
    table.sort(makeable)
    return { functions = functions, classes = classes, creators = creators, makeable = makeable, left = left,
             heard = heard }
end

-- Whether class a is b or a class below it.
local function isa(catalog, a, b)
    local seen = 0
    while a and seen < 64 do
        if a == b then return true end
        local c = catalog.classes[a]
        a = c and c.base
        seen = seen + 1
    end
    return false
end

-- ---------------------------------------------------------------------------------------------
-- The pool

-- The values every program starts with, in slots 1 to FIXED; slot SCENE holds the running
-- scene; the slots after it hold what the program makes.
local PRELUDE = [[
local V = {}
V[1] = true
V[2] = false
V[3] = 0
V[4] = -1
V[5] = 2^31
V[6] = 2^53
V[7] = 0/0
V[8] = math.huge
V[9] = -math.huge
V[10] = ""
V[11] = "a\0b"
V[12] = "\255\254\192\128"
V[13] = string.rep("long text ", 500)
V[14] = {}
V[15] = {}
for i = 1, 300 do V[15] = { V[15], x = i } end
V[16] = { 1, 2 }
V[16].self = V[16]
V[16][3] = V[16]
V[17] = function() error("raised by a callback") end
V[18] = function(...)
    local director = ly.Director:getInstance()
    local scene = director and director:getRunningScene()
    if scene then
        scene:addChild(ly.Node:create())
        scene:getChildren()
        scene:runAction(ly.DelayTime:create(0.1))
    end
    return ...
end
V[19] = function(...)
    for i = 1, select("#", ...) do
        local v = select(i, ...)
        if type(v) == "userdata" then
            pcall(function() v:removeFromParent() end)
            pcall(function() v:removeAllChildren() end)
            pcall(function() v:release() end)
        end
    end
end
V[20] = function() ly.Director:getInstance():replaceScene(ly.Scene:create()) end
V[21] = 1
V[22] = 0.5
V[23] = "a"
V[24] = nil
V[25] = ly.Director:getInstance():getRunningScene()
local function S(k, f)
    local ok, r = pcall(f)
    if ok and r ~= nil and type(r) ~= "string" then V[k] = r end
end
local function C(f) pcall(f) end
-- A generated callback's body counts its run here before its calls, under the form of the call
-- it was given to (both read by the fuzz target). Bodies that schedule bodies on the director's
-- scheduler multiply every frame: past a few thousand runs in one program, a body raises
-- instead of making its calls, so that the program's work stays bounded.
local function B(form)
    LY_CALLBACK_CALLS = (LY_CALLBACK_CALLS or 0) + 1
    LY_CALLBACK_FORMS = LY_CALLBACK_FORMS or {}
    LY_CALLBACK_FORMS[form] = true
    if LY_CALLBACK_CALLS > 4000 then error("callback bodies ran enough for one program", 0) end
end
-- A scheduler's script entries outlive the program on the director's scheduler: each is kept
-- with its scheduler, for the fuzz target to unschedule once the program is over. Past a few
-- hundred in one program (bodies scheduling bodies every frame), a new one is unscheduled at
-- once.
local function K(scheduler, id)
    LY_SCHEDULED = LY_SCHEDULED or {}
    if #LY_SCHEDULED >= 256 then
        pcall(function() scheduler:unscheduleScriptEntry(id) end)
    else
        LY_SCHEDULED[#LY_SCHEDULED + 1] = { scheduler, id }
    end
end
-- What a function hands over as the script's own, and every reference the program takes, is
-- given back when the program ends. Callbacks still run after that (the program's last frames,
-- and later ones for those that outlive it): what they take goes into the list of that moment,
-- which the fuzz target gives back once the program's script entries no longer run.
LY_OWNED = LY_OWNED or {}
local function O(k, f)
    local ok, r = pcall(f)
    if ok and r ~= nil then
        V[k] = r
        LY_OWNED[#LY_OWNED + 1] = r
    end
end
]]
local FIXED = 24
local SCENE = 25
local DYNAMIC = 24 -- slots SCENE + 1 .. SCENE + DYNAMIC
local FUNCTIONS = { 17, 18, 19, 20 }
M.prelude = PRELUDE

-- ---------------------------------------------------------------------------------------------
-- Programs

-- The input read as choices: a statement's kind, an index into a long list (two bytes), a
-- choice among a few (one byte), and plain data bytes for everything else. A missing byte
-- reads 0.
--
-- An input that begins with LATER is read with the choices added after the first reproducers
-- were kept: function arguments whose bodies are generated (CALLBACK_GENERATED) and input
-- (touches, keys, mouse, acceleration, custom and focus events, typing, actions run,
-- listeners added) sent to the program's objects before its frames. Every other input reads
-- as it always has, so that a reproducer keeps decoding into the program it was found with.
local LATER = "\0LY\2"
-- The kind of a function argument whose body is generated (see valueText).
local CALLBACK_GENERATED = 5

-- Data bytes are read with a label saying what they decide ("slot", "object", "bool", ...):
-- a reader ignores it; a planner uses it to serve a seed's wishes.
local Reader = {}
Reader.__index = Reader
local function reader(bytes)
    local later = bytes:sub(1, #LATER) == LATER
    if later then bytes = bytes:sub(#LATER + 1) end
    return setmetatable({ bytes = bytes, pos = 1, later = later }, Reader)
end
function Reader:more() return self.pos <= #self.bytes end
function Reader:byte()
    local b = self.bytes:byte(self.pos) or 0
    self.pos = self.pos + 1
    return b
end
function Reader:pick(list, label) return list[self:byte(label) % #list + 1] end
function Reader:op() return self:byte() end
function Reader:index(n) return (self:byte() * 256 + self:byte()) % n end
function Reader:choice(n) return self:byte() % n end
-- Two data bytes read as an index below n.
function Reader:data(n, label) return (self:byte(label) * 256 + self:byte(label)) % n end
-- The kind of a function argument: one of the fixed ones, one that keeps its arguments or
-- one with a generated body.
function Reader:callbackKind() return self:byte() % 6 end

-- A reader that serves planned choices (queued values) and writes down the bytes that give
-- them, with 1 for every data byte (the documented kind, the first slot found): the seeds.
-- A seed may also wish for data bytes: {label, value} in `wishes`, each served to the first
-- data byte read with its label after the wish before it was served.
local Planner = {}
Planner.__index = Planner
local function planner(later, wishes)
    return setmetatable({ queue = {}, out = {}, stop = false, later = later, wishes = wishes or {} }, Planner)
end
function Planner:more() return #self.queue > 0 end
function Planner:plan(...) for _, v in ipairs({ ... }) do self.queue[#self.queue + 1] = v end end
function Planner:put(b) self.out[#self.out + 1] = string.char(b) end
function Planner:take() return table.remove(self.queue, 1) or 0 end
function Planner:byte(label)
    local wish = self.wishes[1]
    local v = 1
    if wish and label and wish[1] == label then
        v = table.remove(self.wishes, 1)[2]
    end
    self:put(v)
    return v
end
function Planner:pick(list, label) return list[self:byte(label) % #list + 1] end
function Planner:op() local v = self:take() self:put(v) return v end
function Planner:index(n)
    local v = self:take() % n
    self:put(math.floor(v / 256)) self:put(v % 256)
    return v
end
function Planner:choice(n) local v = self:take() % n self:put(v) return v end
function Planner:data(n, label)
    local wish = self.wishes[1]
    if wish and label and wish[1] == label then
        local v = table.remove(self.wishes, 1)[2] % n
        self:put(math.floor(v / 256)) self:put(v % 256)
        return v
    end
    return (self:byte() * 256 + self:byte()) % n
end
-- The seeds of callbacks plan generated bodies for every function argument.
function Planner:callbackKind()
    local v = self.callbacks and CALLBACK_GENERATED or 1
    self:put(v)
    return v
end
function Planner:bytes()
    if #self.wishes > 0 then error("a seed's wishes were not all served: " .. self.wishes[1][1]) end
    return (self.later and LATER or "") .. table.concat(self.out)
end

-- How deep callbacks may install callbacks with generated bodies, and how many calls a body
-- makes at most.
local CALLBACK_DEPTH = 3
local CALLBACK_CALLS = 3
-- New values go at the end, so that an input's small bytes keep their values: the last ones
-- are extremes that multiply (a float's largest, an update rate of the most frames an int
-- counts, a speed at the world's bound) or lie far apart (a mass and a moment 1e16 apart).
local INTS = { "0", "1", "2", "3", "5", "10", "100", "255", "-1", "2^31", "2^53", "-2^31", "7", "2147483647" }
local NUMBERS = { "0", "0.5", "1", "10", "100", "-1", "0/0", "math.huge", "-math.huge", "1e-9", "360", "2^31",
                  "3.4e38", "1e8", "1e-8", "1e30", "3600" }
-- The last are names the demo's files define: the skeleton's animation "wave" and the
-- armature "robot". New ones go at the end, so that an input keeps its program.
local STRINGS = { '""', '"a"', '"name"', '"a\\0b"', '"\\255\\254"', '"%s%n"', '"/"', '"x.png"', '"wave"', '"robot"' }
local WAVE, ROBOT = 8, 9 -- their data bytes

-- The text of a value of the documented kind; a wrong one now and then, drawn from the pool.
local function valueText(g, kind, depth)
    local r = g.r
    if r:byte("wrong") % 5 == 0 then
        return "V[" .. (r:byte("pool") % (SCENE + DYNAMIC) + 1) .. "]"
    end
    depth = depth or 0
    local object = kind:match("^([%w_.:]+)$")
    if kind == "int" or kind == "uint" or kind == "ushort" or kind == "long" then return r:pick(INTS, "int") end
    if kind == "number" or kind == "float" then return r:pick(NUMBERS, "number") end
    if kind == "bool" then return r:byte("bool") % 2 == 0 and "true" or "false" end
    if kind == "string" then
        -- The byte is read whether or not there are files, so that an input reads back the
        -- same with or without them.
        local file = r:byte("file") % 2 == 0
        if file and #g.assets > 0 then return string.format("%q", r:pick(g.assets, "asset")) end
        return r:pick(STRINGS, "string")
    end
    if kind == "function" then
        local k = r:callbackKind()
        if k < 4 then return "V[" .. FUNCTIONS[k + 1] .. "]" end
        if k == CALLBACK_GENERATED and r.later and g.depth < CALLBACK_DEPTH then
            -- Its body is drawn once the call it is given to is known (see Generator:call).
            g.pending[#g.pending + 1] = true
            return "@CALLBACK" .. #g.pending .. "@"
        end
        -- A callback that keeps what it is given, to be used after the call that gave it.
        return "function(a, b) V[" .. g:slot() .. "] = a; V[" .. g:slot() .. "] = b end"
    end
    local function n() return r:pick(NUMBERS, "coord") end
    if kind == "Vec2" then return "{x = " .. n() .. ", y = " .. n() .. "}" end
    if kind == "Vec3" then return "{x = " .. n() .. ", y = " .. n() .. ", z = " .. n() .. "}" end
    if kind == "Size" then return "{width = " .. n() .. ", height = " .. n() .. "}" end
    if kind == "Rect" then
        return "{x = " .. n() .. ", y = " .. n() .. ", width = " .. n() .. ", height = " .. n() .. "}"
    end
    if kind == "Color3B" then return "{r = " .. r:pick(INTS) .. ", g = " .. r:pick(INTS) .. ", b = 0}" end
    if kind == "Color4B" then return "{r = " .. r:pick(INTS) .. ", g = 0, b = 0, a = " .. r:pick(INTS) .. "}" end
    if kind == "Color4F" then return "{r = " .. n() .. ", g = 0.5, b = 0, a = " .. n() .. "}" end
    if kind == "Mat4" then return "{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, " .. n() .. ", 0, 0, 1}" end
    if kind == "ValueMap" then return "{name = " .. valueText(g, "string", depth + 1) .. ", count = " .. r:pick(INTS) .. "}" end
    if kind == "ValueVector" or kind == "number list" or kind == "int list" then
        local parts = {}
        for i = 1, r:byte() % 6 do parts[i] = r:pick(INTS) end
        return "{" .. table.concat(parts, ", ") .. "}"
    end
    if kind == "string list" then return "{" .. valueText(g, "string", depth + 1) .. ", \"b\"}" end
    local listed = kind:match("^table of ([%w_.:]+)")
    if listed and depth < 2 then
        local parts = {}
        for i = 1, r:byte("items") % 4 do parts[i] = valueText(g, listed, depth + 1) end
        return "{" .. table.concat(parts, ", ") .. "}"
    end
    if object and g.catalog.classes[object] then return "V[" .. g:objectSlot(object) .. "]" end
    return "V[" .. (r:byte("pool") % (SCENE + DYNAMIC) + 1) .. "]"
end

local function expression(name)
    if name == "" then return "_G" end
    if name:match("^[%a_][%w_]*$") or name:match("^[%a_][%w_]*%.[%a_][%w_]*$") then return name end
    return string.format("_G[%q]", name)
end

local Generator = {}
Generator.__index = Generator

-- A slot for what a statement makes.
function Generator:slot() return SCENE + 1 + self.r:byte("slot") % DYNAMIC end

-- A slot holding (as far as the program knows) an object of the class or one below it; the
-- scene's slot for nodes, or any slot when there is none.
function Generator:objectSlot(class)
    local found = {}
    for k = SCENE, SCENE + DYNAMIC do
        local c = self.classes[k]
        if c and isa(self.catalog, c, class) then found[#found + 1] = k end
    end
    if #found > 0 and self.r:byte("found") % 8 ~= 0 then return self.r:pick(found, "object") end
    return self.r:byte("pool") % (SCENE + DYNAMIC) + 1
end

function Generator:emit(line, form)
    self.lines[#self.lines + 1] = line
    if form then self.called[#self.called + 1] = form end
end

-- One call of f in its form number fi, storing an object answer in slot `into` (or none).
function Generator:call(f, fi, into)
    -- The callbacks with generated bodies among this call's arguments.
    local outerPending = self.pending
    self.pending = {}
    local form = f.forms[fi]
    local args = {}
    local params = form and form.params or {}
    -- The event numbers the handler function given in this call hears, if it takes one.
    local heard
    for _, kind in ipairs(params) do
        if kind == "function" then heard = self.catalog.heard[f.id] end
    end
    local count = #params
    if not form then count = self.r:byte("count") % 4 end
    -- Now and then one argument too few or too many.
    local shape = self.r:byte("shape") % 16
    if shape == 0 and count > 0 then count = count - 1 elseif shape == 15 then count = count + 1 end
    for i = 1, count do
        local kind = params[i]
        if kind == nil or kind == "any" or kind == "..." then
            args[i] = "V[" .. (self.r:byte("pool") % (SCENE + DYNAMIC) + 1) .. "]"
        elseif kind == "int" and heard and self.r.later then
            -- A number the handler given with it hears; the seeds' data byte 1 is the first.
            args[i] = heard[(self.r:byte("event") + #heard - 1) % #heard + 1]
        else
            args[i] = valueText(self, kind)
        end
    end
    local owner = expression(f.owner)
    local text
    local receiverSlot
    if f.kind == "function" then
        local call = M.colon[f.owner] and ":" or "."
        text = (f.owner == "" and "" or owner .. call) .. f.name .. "(" .. table.concat(args, ", ") .. ")"
    elseif f.kind == "static" or f.kind == "constructor" then
        if self.r:byte("self") % 10 == 0 then
            table.insert(args, 1, "V[" .. (self.r:byte("pool") % (SCENE + DYNAMIC) + 1) .. "]")
            text = owner .. "." .. f.name .. "(" .. table.concat(args, ", ") .. ")"
        else
            text = owner .. ":" .. f.name .. "(" .. table.concat(args, ", ") .. ")"
        end
    else
        receiverSlot = self.forced or self:objectSlot(f.owner)
        self.forced = nil
        local receiver = "V[" .. receiverSlot .. "]"
        table.insert(args, 1, receiver)
        text = owner .. "." .. f.name .. "(" .. table.concat(args, ", ") .. ")"
        -- A reference the program takes is its own to give back at the end, as a script's is.
        if f.id == "ly.Ref.retain" then text = text .. "; LY_OWNED[#LY_OWNED + 1] = " .. receiver end
        if f.id == "ly.Scheduler.scheduleScriptFunc" then text = "K(" .. receiver .. ", " .. text .. ")" end
    end
    local id = f.id .. " " .. (form and form.text or "(declares no forms)")
    local made = form and form.result:match("^([%w_.:]+)")
    if into == nil and made and self.catalog.classes[made] then into = self:slot() end
    if into then self.classes[into] = made end
    -- The object that runs the callbacks given here: the one made, or the receiver.
    if #self.pending > 0 then
        local running, class = into, made
        if receiverSlot then running, class = receiverSlot, self.classes[receiverSlot] or f.owner end
        for n = 1, #self.pending do
            local body = self:callbackBody(running, class, id)
            text = text:gsub("@CALLBACK" .. n .. "@", function() return body end)
        end
    end
    self.pending = outerPending
    if into then
        local keep = form.result:find("yours to release", 1, true) and "O(" or "S("
        self:emit(keep .. into .. ", function() return " .. text .. " end)", id)
    else
        self:emit("C(function() " .. text .. " end)", id)
    end
end

-- The documented methods of a class and its bases.
function Generator:methodsOf(class)
    local cache = self.catalog.methodsOf
    if not cache then
        cache = {}
        self.catalog.methodsOf = cache
    end
    if not cache[class] then
        local list = {}
        for _, f in ipairs(self.catalog.functions) do
            if f.kind == "method" and isa(self.catalog, class, f.owner) then list[#list + 1] = f end
        end
        cache[class] = list
    end
    return cache[class]
end

-- The text of a callback whose body makes a few documented calls, drawn like the program's
-- own, on the live objects of the pool: what the callback is given (kept in slots first),
-- the object running it (slot `running`, of class `class`) and whatever else the pool holds.
-- A call in the body may give callbacks of its own, down to CALLBACK_DEPTH.
function Generator:callbackBody(running, class, given)
    local r = self.r
    local outerLines = self.lines
    self.lines = {}
    self.depth = self.depth + 1
    -- What the callback is given goes into a slot of the pool, never over the running object.
    local kept = self:slot()
    if kept == running then kept = SCENE + 1 + (kept - SCENE) % DYNAMIC end
    self:emit("V[" .. kept .. "] = a")
    -- Read from data bytes only, so that the planned choices of a seed stay with its statements.
    local function pick(n) return r:data(n, "callee") end
    for _ = 1, r:byte("calls") % CALLBACK_CALLS + 1 do
        local kind = r:byte("callkind") % 4
        local methods = running and class and self:methodsOf(class) or {}
        local f, into
        if kind == 1 and #methods > 0 then
            -- A method of the object running the callback, called on it.
            f = methods[pick(#methods) + 1]
            self.forced = running
        elseif kind == 2 then
            local names = self.catalog.makeable
            local choices = self.catalog.creators[names[pick(#names) + 1]]
            local c = choices[r:byte("creator") % #choices + 1]
            f, into = c.f, self:slot()
            self:call(f, c.form, into)
            f = nil
        else
            f = self.catalog.functions[pick(#self.catalog.functions) + 1]
        end
        if f then self:call(f, #f.forms > 0 and (r:byte("form") % #f.forms + 1) or 0) end
        self.forced = nil
    end
    self.depth = self.depth - 1
    local body = table.concat(self.lines, "; ")
    self.lines = outerLines
    return "function(a, ...) B(" .. string.format("%q", given) .. "); " .. body .. " end"
end

function Generator:pickFunction()
    local fs = self.catalog.functions
    return fs[self.r:index(#fs) + 1]
end

function Generator:create()
    local names = self.catalog.makeable
    local class = names[self.r:index(#names) + 1]
    local choices = self.catalog.creators[class]
    local c = choices[self.r:choice(#choices) + 1]
    self:call(c.f, c.form, self:slot())
end

local OP_CALL, OP_CREATE, OP_ADD, OP_FRAMES = 0, 18, 24, 27

-- The frames a later input's frames step passes: a few, or enough for a half-second interval.
local FRAMES = { 1, 2, 4, 32 }
-- What a later input's frames step sends before its frames, one bit of its choice each.
local INPUT_ACTIONS, INPUT_LISTENERS, INPUT_TOUCHES, INPUT_KEYS = 1, 2, 4, 8
local INPUT_MOUSE, INPUT_ACCELERATION, INPUT_CUSTOM, INPUT_FOCUS = 16, 32, 64, 128
-- Key codes: none, back, menu, return, a letter.
local KEYS = { "0", "7", "15", "35", "124" }

local function has(mask, bit) return math.floor(mask / bit) % 2 == 1 end

-- The slots whose objects are (as far as the program knows) of the class or one below it.
function Generator:slotsOf(class)
    local found = {}
    for k = SCENE + 1, SCENE + DYNAMIC do
        local c = self.classes[k]
        if c and isa(self.catalog, c, class) then found[#found + 1] = k end
    end
    return found
end

-- Input sent to the program's objects before a frames step, so that the handlers it installed
-- hear something: the actions of the pool run on the running scene, its listeners added to
-- the director's dispatcher, a tap and a drag on a node, a key, the mouse, an acceleration, a
-- custom event (to the director's dispatcher and those of the pool), a focus change and typed
-- text. The touches and the acceleration go through lytest_touch and lytest_accelerate, as in
-- the Lua tests, from the device's side.
function Generator:input(mask)
    local r = self.r
    local dispatcher = "ly.Director:getInstance():getEventDispatcher()"
    if has(mask, INPUT_ACTIONS) then
        for _, k in ipairs(self:slotsOf("ly.Action")) do
            self:emit("C(function() V[" .. SCENE .. "]:runAction(V[" .. k .. "]) end)")
        end
    end
    if has(mask, INPUT_LISTENERS) then
        for _, k in ipairs(self:slotsOf("ly.EventListener")) do
            self:emit("C(function() " .. dispatcher .. ":addEventListenerWithSceneGraphPriority(V[" .. k ..
                      "], V[" .. SCENE .. "]) end)")
        end
    end
    if has(mask, INPUT_TOUCHES) then
        -- At the middle of a node, in the view's pixels (the frame is the design size).
        local node = self:objectSlot("ly.Node")
        local far = r:pick({ "8", "40", "-40" }, "drag")
        self:emit("C(function() local p = {x = 120, y = 80}; pcall(function() local n = V[" .. node ..
                  "]; local s = n:getContentSize(); p = ly.Director:getInstance():convertToUI(" ..
                  "n:convertToWorldSpace({x = s.width / 2, y = s.height / 2})) end); " ..
                  "lytest_touch(\"began\", 1, p.x, p.y); lytest_touch(\"ended\", 1, p.x, p.y); " ..
                  "lytest_touch(\"began\", 2, p.x, p.y); lytest_touch(\"moved\", 2, p.x + 4, p.y + 4); " ..
                  "lytest_touch(\"moved\", 2, p.x + " .. far .. ", p.y + " .. far .. "); " ..
                  "lytest_touch(\"ended\", 2, p.x + " .. far .. ", p.y + " .. far .. ") end)")
    end
    if has(mask, INPUT_KEYS) then
        local key = r:pick(KEYS, "key")
        self:emit("C(function() local d = " .. dispatcher .. "; d:dispatchEvent(ly.EventKeyboard:new(" .. key ..
                  ", true)); d:dispatchEvent(ly.EventKeyboard:new(" .. key .. ", false)) end)")
    end
    if has(mask, INPUT_MOUSE) then
        local x, y = r:pick(NUMBERS, "number"), r:pick(NUMBERS, "number")
        self:emit("C(function() local d = " .. dispatcher .. "; for t = 1, 4 do local e = ly.EventMouse:new(t); " ..
                  "e:setCursorPosition(" .. x .. ", " .. y .. "); e:setScrollData(0, 1); d:dispatchEvent(e) end end)")
    end
    if has(mask, INPUT_ACCELERATION) then
        self:emit("C(function() lytest_accelerate(" .. r:pick(NUMBERS, "number") .. ", " ..
                  r:pick(NUMBERS, "number") .. ", 0, 1) end)")
    end
    if has(mask, INPUT_CUSTOM) then
        local name = r:pick(STRINGS, "string")
        self:emit("C(function() " .. dispatcher .. ":dispatchEvent(ly.EventCustom:new(" .. name .. ")) end)")
        for _, k in ipairs(self:slotsOf("ly.EventDispatcher")) do
            self:emit("C(function() V[" .. k .. "]:dispatchEvent(ly.EventCustom:new(" .. name .. ")) end)")
        end
    end
    if has(mask, INPUT_FOCUS) then
        self:emit("C(function() lytest_focus(true) end)")
        self:emit("C(function() lytest_type(" .. r:pick({ '"a"', '"ab\\n"', '"\\b"' }, "text") .. ") end)")
    end
end

local function play(g, limit)
    local r = g.r
    while r:more() and #g.lines < limit do
        local op = r:op() % 32
        if op < OP_CREATE then
            local f = g:pickFunction()
            g:call(f, #f.forms > 0 and (r:choice(#f.forms) + 1) or 0)
        elseif op < OP_ADD then
            g:create()
        elseif op < OP_FRAMES then
            -- Into the running scene or under another node, so that it is drawn and updated.
            local parent = r:byte("parent") % 3 == 0 and g:objectSlot("ly.Node") or SCENE
            g:emit("C(function() V[" .. parent .. "]:addChild(V[" .. g:objectSlot("ly.Node") .. "]) end)")
        elseif op < 30 and r.later then
            local frames = FRAMES[r:choice(#FRAMES) + 1]
            g:input(r:choice(256))
            g:emit("lytest_frames(" .. frames .. ")")
        elseif op < 30 then
            g:emit("lytest_frames(" .. (r:byte() % 4 + 1) .. ")")
        elseif op == 30 then
            g:emit("collectgarbage()")
        elseif r:byte() % 4 == 0 then
            -- The director ended and a new one started. A script cannot keep the old view (a
            -- GL view is no ly.Ref to it, and the ended director ends its view), so the new
            -- director runs without one until the target gives it a view after the program.
            g:emit("C(function() local d = ly.Director:getInstance(); d:endToLua(); lytest_frames(1); " ..
                   "ly.Director:getInstance():runWithScene(ly.Scene:create()) end)")
            g:emit("C(function() V[" .. SCENE .. "] = ly.Director:getInstance():getRunningScene() end)")
        else
            g:emit("C(function() V[" .. SCENE .. "] = ly.Scene:create(); " ..
                   "ly.Director:getInstance():replaceScene(V[" .. SCENE .. "]) end)")
        end
    end
    -- Taken out before the releases, whose destructors may run callbacks that take more.
    g:emit("do local owned = LY_OWNED; LY_OWNED = {}; for _, o in ipairs(owned) do pcall(function() o:release() end) end end")
    g:emit("lytest_frames(2)")
end

local function generator(catalog, assets, r)
    return setmetatable({ catalog = catalog, assets = assets, r = r, lines = {}, called = {},
                          classes = { [SCENE] = "ly.Scene" }, pending = {}, depth = 0 }, Generator)
end

-- ---------------------------------------------------------------------------------------------
-- Scene programs

-- An input that begins with SCENES is read as a scene program: scene changes (push, pop,
-- replace, pop to the root or to a level, with and without transitions) and the director's
-- pause and resume, asked for at once, from the lifecycle handlers of scenes and of nodes in
-- them (enter, exit, enterTransitionFinish, exitTransitionStart, cleanup), and from scheduled
-- functions on a later frame (so on the frames a transition starts and hands over), with
-- frames between. One that begins with SCENES_MORE reads the choices added since: two and
-- three requests in one call (so in one frame), the running scene, a transition under way and
-- a scene on the stack handed back to push and replace, a nested mainLoop or drawScene from
-- each of those callbacks, a finger put down on the scene's menu, moved and lifted, and the
-- menu taken out and put back while it is down, and at the end the director's end asked for
-- from a callback followed by a nested mainLoop. One that begins with SCENES_KEPT reads those
-- and more: at its start-up (lytest_startup: the host holds the director, as while the game's
-- configuration script and launch run) a pass of the loop, or the director's end followed by
-- passes of the loop, which must leave the director to the first frame; and transitions the
-- script keeps for good and asks for again, alone or dropped in the same call before they
-- start (each such stay of the scene they bring in ends with one cleanup). Every request goes through a model of the
-- stack in the program that follows the net-effect rule; each scene counts its cleanups
-- through its handler and its updates. After every frame that left no request for the next
-- one and shows no transition, the program checks that the running scene is the model's top,
-- that every scene let go of was cleaned up exactly once since it last came onto the stack and
-- no scene on the stack was, and that the running scene's update ran if it ran before the
-- frame and the director was not paused. The end-of-frame node check watches every frame; at
-- the end, with the handlers quiet, the director resumed and two seconds of frames, the
-- running scene must run and input must be on.
local SCENES = "\0LY\4"
local SCENES_MORE = "\0LY\6"
local SCENES_KEPT = "\0LY\7"
M.scenesPrefix = SCENES
M.scenesMorePrefix = SCENES_MORE
M.scenesKeptPrefix = SCENES_KEPT
local SCENE_SLOTS = 4
local SCENE_EVENTS = { "enter", "exit", "enterTransitionFinish", "exitTransitionStart", "cleanup" }
local TRANSITIONS = { "ly.TransitionFade", "ly.TransitionSlideInL", "ly.TransitionCrossFade", "ly.TransitionMoveInR",
                      "ly.TransitionFlipX", "ly.TransitionTurnOffTiles" }
local TRANSITION_TIMES = { "0", "0.05", "0.1", "0.3" }
local SCENE_FRAMES = { 1, 2, 3, 6, 20 }

-- The model of the director's stack a scene program keeps, as Lua text. Q.st is the stack as
-- slot numbers (a transition counts as its incoming scene), Q.cl each slot's cleanups heard,
-- Q.base its cleanups when it last came onto the stack, Q.tk its update ticks. Q.pend says a
-- handler called at the frame's switch asked for a change (it waits for the next frame);
-- Q.lost that the model no longer knows the stack (the director ended, a scene it does not
-- know was asked for), after which nothing more is checked.
local SCENE_MODEL = [[
local D = ly.Director:getInstance()
LY_SCENES_QUIET = false
local SC, MN = {}, {}
local Q = { st = {}, cl = {}, base = {}, tk = {}, sched = {}, x = {}, tr = {}, paused = false, moved = false,
            pend = false, lost = false }
local function slotOf(s)
    if s == nil then return nil end
    for i = 1, #SC do if rawequal(SC[i], s) then return i end end
    for _, p in ipairs(Q.tr) do if rawequal(p[1], s) then return p[2] end end
end
local function on(i) local n = 0; for _, v in ipairs(Q.st) do if v == i then n = n + 1 end end; return n end
local function join(i) if on(i) == 0 then Q.base[i] = Q.cl[i] end end
local function TR(kind, t, i)
    local tr = kind:create(t, SC[i])
    if tr ~= nil then Q.tr[#Q.tr + 1] = { tr, i } end
    return tr
end
-- The script's kept transitions: the kth is made once (to the kind, time and slot asked for the
-- first time), kept for good and asked for again as it is, whatever it did meanwhile.
local KT = {}
local function KTR(k, kind, t, i)
    if KT[k] == nil then
        local tr = TR(kind, t, i)
        if tr == nil then return nil end
        tr:retain(); LY_OWNED[#LY_OWNED + 1] = tr; KT[k] = tr
    end
    return KT[k]
end
local P = {}
function P.push(x)
    local i = slotOf(x)
    D:pushScene(x)
    if x == nil then return end
    if i == nil then Q.lost = true return end
    join(i); Q.st[#Q.st + 1] = i
end
function P.replace(x)
    local i = slotOf(x)
    D:replaceScene(x)
    if x == nil then return end
    if i == nil then Q.lost = true return end
    Q.st[#Q.st] = nil; join(i); Q.st[#Q.st + 1] = i
end
function P.pop()
    D:popScene()
    if #Q.st <= 1 then Q.lost = true end
    Q.st[#Q.st] = nil
end
function P.level(n) D:popToSceneStackLevel(n); while #Q.st > n do Q.st[#Q.st] = nil end end
function P.root() D:popToRootScene(); while #Q.st > 1 do Q.st[#Q.st] = nil end end
function P.pause() D:pause(); Q.paused = true; Q.moved = true end
function P.resume() D:resume(); Q.paused = false; Q.moved = true end
-- A scene on the stack, from the top (1) down.
function P.held(k) local i = Q.st[#Q.st - (k - 1) % math.max(#Q.st, 1)]; return i and SC[i] end
local function broken(text)
    (lytest_broken or error)("scene program: " .. text .. " (the stack: " .. table.concat(Q.st, " ") .. ")")
end
function Q.check(before, ticks)
    if Q.lost or Q.pend then return end
    local running = D:getRunningScene()
    local r = slotOf(running)
    if r == nil or not rawequal(running, SC[r]) then return end -- a transition under way
    if r ~= Q.st[#Q.st] then broken("scene " .. r .. " runs, the requests left scene " .. tostring(Q.st[#Q.st]) .. " on top") return end
    for i = 1, #SC do
        if Q.base[i] ~= nil then
            local d = Q.cl[i] - Q.base[i]
            if on(i) > 0 and d ~= 0 then broken("scene " .. i .. " is on the stack and was cleaned up " .. d .. " times") end
            if on(i) == 0 and d ~= 1 then broken("scene " .. i .. " was let go of and cleaned up " .. d .. " times") end
        end
    end
    if rawequal(before, running) and not Q.paused and not Q.moved and Q.tk[r] == ticks then
        broken("the running scene " .. r .. " did not update")
    end
end
-- Frames, each checked. A frame the director skips (the zeroed step after a resume) applies
-- nothing and runs nothing: what waited for it waits for the next.
local function F(n)
    for _ = 1, n do
        local before = D:getRunningScene()
        local i = slotOf(before)
        local ticks, frames = i and Q.tk[i], D:getTotalFrames()
        local pend, moved = Q.pend, Q.moved
        Q.pend, Q.moved = false, false
        lytest_frames(1)
        if frames == nil or D:getTotalFrames() == frames then
            Q.pend, Q.moved = Q.pend or pend, Q.moved or moved
        else
            Q.check(before, ticks)
        end
    end
end
for i = 1, 4 do C(function()
    local s = ly.Scene:create()
    s:addChild(ly.LayerColor:create({r = 40 * i, g = 0, b = 0, a = 255})); s:addChild(ly.Node:create(), 0, 7)
    s:retain(); LY_OWNED[#LY_OWNED + 1] = s; SC[i] = s
    Q.cl[i], Q.tk[i], Q.sched[i] = 0, 0, 0
    local function tick() Q.tk[i] = Q.tk[i] + 1 end
    s:scheduleUpdateWithPriorityLua(tick, 0)
    s:registerScriptHandler(function(e)
        local name = type(e) == "table" and e.name or e
        if name == "cleanup" then Q.cl[i] = Q.cl[i] + 1 end
        -- A scene cleaned up and brought back has lost its update: it is scheduled again.
        if name == "enter" and Q.sched[i] ~= Q.cl[i] then Q.sched[i] = Q.cl[i]; s:scheduleUpdateWithPriorityLua(tick, 0) end
        if Q.x[i] then Q.x[i](e) end
    end)
    local item = ly.MenuItemFont:create("x"); item:setContentSize({width = 240, height = 160})
    local menu = ly.Menu:create(item); menu:retain(); LY_OWNED[#LY_OWNED + 1] = menu; s:addChild(menu); MN[i] = menu
end) end
C(function() P.replace(SC[1]) end)
]]
-- The start-up's first frames, after what start-up asked for.
local SCENE_STARTED = "F(2)\n"

-- What a SCENES_KEPT program's start-up (where the game's configuration script and launch
-- run, the host holding the director) asks for, as Lua text, or nothing: a pass of the loop,
-- or the director's end followed by passes of the loop (refused there: the director must still
-- be the one start-up began with, and its first frame ends it, after which the model knows
-- nothing more).
local STARTUPS = {
    "lytest_startup(function() D:mainLoop() end)",
    "lytest_startup(function() D:endToLua(); D:mainLoop() end); Q.lost = true",
    "lytest_startup(function() D:endToLua(); D:mainLoop(); D:drawScene(); D:mainLoop() end); Q.lost = true",
}
local STARTUP_CHECK = "if not rawequal(ly.Director:getInstance(), D) or D:getRunningScene() == nil then " ..
                      "(lytest_broken or error)(\"scene program: the director start-up held was ended under it\") end"

-- A scene to hand to a request: a slot's scene, with a transition, or (in SCENES_MORE
-- programs) the running scene or one on the stack.
local function sceneArgument(r, more)
    local a = "SC[" .. (r:byte() % SCENE_SLOTS + 1) .. "]"
    if not more then return a end
    local which = r:byte() % 4
    if which == 1 then return "D:getRunningScene()" end
    if which == 2 then return "P.held(" .. (r:byte() % 3 + 1) .. ")" end
    return a
end

-- A scene change or a pause as Lua text, from the reader's choices.
local function sceneRequest(r, more, kept)
    local kind = r:byte() % (kept and 15 or more and 13 or 10)
    if kind == 13 or kind == 14 then
        -- A kept transition asked for; with 14, dropped again in the same call, before it
        -- starts (popped, or replaced by the scene that was on top).
        local k = r:byte() % 3 + 1
        local slot = r:byte() % SCENE_SLOTS + 1
        local transition = "KTR(" .. k .. ", " .. TRANSITIONS[r:byte() % #TRANSITIONS + 1] .. ", " ..
                           TRANSITION_TIMES[r:byte() % #TRANSITION_TIMES + 1] .. ", " .. slot .. ")"
        local push = r:byte() % 2 == 0
        if kind == 13 then return (push and "P.push(" or "P.replace(") .. transition .. ")" end
        if push then return "P.push(" .. transition .. "); P.pop()" end
        return "local top = Q.st[#Q.st]; P.replace(" .. transition .. "); if top then P.replace(SC[top]) end"
    end
    if kind == 10 then
        -- Two or three requests in one call.
        local n = r:byte() % 2 + 2
        local parts = {}
        for k = 1, n do parts[k] = sceneRequest(r, false) end
        -- A kept program's second request may be a kept transition's.
        if kept and r:byte() % 2 == 0 then parts[n] = sceneRequest(r, true, true) end
        return table.concat(parts, "; ")
    end
    if kind == 11 then return "D:mainLoop()" end
    if kind == 12 then return "D:drawScene()" end
    local a = more and sceneArgument(r, true) or ("SC[" .. (r:byte() % SCENE_SLOTS + 1) .. "]")
    if kind == 0 then return "P.push(" .. a .. ")" end
    if kind == 1 then return "P.replace(" .. a .. ")" end
    if kind == 2 then return "P.pop()" end
    if kind == 3 then return "P.root()" end
    if kind == 4 then return "P.level(" .. (r:byte() % 3 + 1) .. ")" end
    if kind == 5 then return "P.pause()" end
    if kind == 6 then return "P.resume()" end
    local slot = a:match("^SC%[(%d)%]$")
    local transition = TRANSITIONS[r:byte() % #TRANSITIONS + 1]
    local time = TRANSITION_TIMES[r:byte() % #TRANSITION_TIMES + 1]
    -- A transition over a scene the model knows by its slot; over the running scene or one
    -- held, the model finds the slot when it is asked.
    transition = slot and ("TR(" .. transition .. ", " .. time .. ", " .. slot .. ")")
                      or ("TR(" .. transition .. ", " .. time .. ", slotOf(" .. a .. ") or 1)")
    if kind == 7 then return "P.push(" .. transition .. ")" end
    return "P.replace(" .. transition .. ")"
end

local function sceneProgram(bytes, limit, more, kept)
    local r = reader(bytes)
    local lines = {}
    local startup = kept and r:byte() % 8 or 0
    if startup >= 5 then
        lines[1] = STARTUPS[startup - 4]
        lines[2] = STARTUP_CHECK
    end
    lines[#lines + 1] = SCENE_STARTED
    local function emit(line) lines[#lines + 1] = line end
    -- A handler asks for its request when it hears its event, at most a few times; what it
    -- asks for waits for the next frame.
    local function handler(event, request)
        return "function(e) local name = type(e) == \"table\" and e.name or e; " ..
               "if LY_SCENES_QUIET or name ~= \"" .. event .. "\" or n >= 3 then return end; n = n + 1; " ..
               "Q.pend = true; C(function() " .. request .. " end) end"
    end
    while r:more() and #lines < limit do
        local step = r:byte() % (more and 8 or 6)
        if step == 0 or step == 1 then
            -- On a scene of a slot, or on the node in it.
            local i = r:byte() % SCENE_SLOTS + 1
            local event = SCENE_EVENTS[r:byte() % #SCENE_EVENTS + 1]
            local h = handler(event, sceneRequest(r, more, kept))
            if step == 0 then
                emit("C(function() local n = 0; Q.x[" .. i .. "] = " .. h .. " end)")
            else
                emit("C(function() local n = 0; SC[" .. i .. "]:getChildByTag(7):registerScriptHandler(" .. h .. ") end)")
            end
        elseif step == 2 then
            emit("C(function() " .. sceneRequest(r, more, kept) .. " end)")
        elseif step == 3 then
            -- On the nth frame from now, from the director's scheduler.
            local frames = r:byte() % 8 + 1
            emit("C(function() local s = D:getScheduler(); local n, id = 0, nil; id = s:scheduleScriptFunc(function() " ..
                 "n = n + 1; if n < " .. frames .. " then return end; s:unscheduleScriptEntry(id); " ..
                 "C(function() " .. sceneRequest(r, more, kept) .. " end) end, 0, false); K(s, id) end)")
        elseif step == 6 then
            -- An action's CallFunc on the running scene, run within the frame's actions.
            emit("C(function() local s = D:getRunningScene(); s:runAction(ly.CallFunc:create(function() " ..
                 "C(function() " .. sceneRequest(r, more, kept) .. " end) end)) end)")
        elseif step == 7 then
            -- A finger on the menu of a slot's scene: down, moved, up, or the menu taken out
            -- and put back while it may be down.
            local i = r:byte() % SCENE_SLOTS + 1
            local what = r:byte() % 4
            if what == 0 then emit("lytest_touch(\"began\", 1, 120, 80)")
            elseif what == 1 then emit("lytest_touch(\"moved\", 1, 124, 84)")
            elseif what == 2 then emit("lytest_touch(\"ended\", 1, 124, 84)")
            else
                emit("C(function() local m = MN[" .. i .. "]; m:removeFromParent(); SC[" .. i .. "]:addChild(m) end)")
            end
        else
            emit("F(" .. SCENE_FRAMES[r:byte() % #SCENE_FRAMES + 1] .. ")")
        end
    end
    local ending = more and r:byte() % 4 or 0
    emit("LY_SCENES_QUIET = true")
    emit("C(function() P.resume() end)")
    emit("F(60)")
    emit("F(60)")
    emit("C(function() local d = ly.Director:getInstance(); local running = d:getRunningScene(); if running == nil then return end; " ..
         "local problem; if not running:isRunning() then problem = \"the running scene does not run\" " ..
         "elseif not d:getEventDispatcher():isEnabled() then problem = \"input is still off two seconds after the scene changes\" end; " ..
         "if problem then (lytest_broken or error)(problem) end end)")
    if ending > 0 then
        -- The director's end asked for from a callback, then a pass of the loop there: the
        -- pass is refused inside the frame and the end comes at the loop's next pass; the
        -- fuzz target makes the director again for the next program.
        local call = "function() D:endToLua(); D:mainLoop() end"
        if ending == 1 then
            emit("C(function() local s = D:getScheduler(); local id; id = s:scheduleScriptFunc(function() " ..
                 "s:unscheduleScriptEntry(id); C(" .. call .. ") end, 0, false); K(s, id) end)")
        elseif ending == 2 then
            emit("C(function() D:getRunningScene():runAction(ly.CallFunc:create(" .. call .. ")) end)")
        else
            emit("C(function() local done = false; Q.x[Q.st[#Q.st]] = function(e) local name = type(e) == \"table\" and e.name or e; " ..
                 "if name == \"exit\" and not done then done = true; C(" .. call .. ") end end; P.replace(SC[Q.st[#Q.st] % 4 + 1]) end)")
        end
        emit("lytest_frames(3)")
    end
    return PRELUDE .. SCENE_MODEL .. table.concat(lines, "\n") .. "\n"
end

-- Seeds of one kind of program: count inputs of the prefix and size bytes each, their choices
-- spread by a fixed sequence from start (the same seeds every time they are made).
local function spreadSeeds(prefix, count, size, start)
    local seeds, x = {}, start
    for _ = 1, count do
        local bytes = {}
        for i = 1, size do
            x = x * 16807 % 2147483647
            bytes[i] = string.char(math.floor(x / 65536) % 256)
        end
        seeds[#seeds + 1] = prefix .. table.concat(bytes)
    end
    return seeds
end

-- The seeds of scene programs, each a few dozen steps: those read as they always were, then
-- those with the choices added since.
function M.sceneSeeds()
    local seeds = spreadSeeds(SCENES, 24, 160, 12345)
    for _, bytes in ipairs(spreadSeeds(SCENES_MORE, 8, 200, 54321)) do seeds[#seeds + 1] = bytes end
    return seeds
end

-- ---------------------------------------------------------------------------------------------
-- Listener programs

-- An input that begins with LISTENERS is read as a listener program: a scene of six nodes
-- (two under the scene, two under each of them) with listeners of every kind on them and at
-- fixed priorities, fed touches (several fingers, each began, moved, ended or cancelled) and
-- keys through the device's side, mouse and custom events through the dispatcher. The
-- listeners' callbacks and the nodes' lifecycle handlers reorder the nodes (setLocalZOrder,
-- reorderChild, setGlobalZOrder), pause and resume them, take them out and put them back, add
-- and remove listeners, turn swallowing and listeners on and off, change fixed priorities,
-- stop the event, dispatch a custom event from inside the dispatch and ask for scene changes.
-- A model in the program follows every change and checks each call a listener hears against
-- what the engine promises: only a listener that is registered (not added during the
-- dispatch: those wait for the next event), enabled, of a running node that is not paused
-- hears; the order heard is the order of the dispatch's start (fixed priorities below zero
-- ascending, then the nodes from the one drawn last, then the other fixed priorities): a
-- reordering takes effect for the next event; no listener that could hear is passed over; a
-- touch's moves and end reach only the listeners that claimed that touch (never an earlier
-- finger's claim), and a swallowed touch or a stopped event goes no further.
local LISTENERS = "\0LY\5"
M.listenersPrefix = LISTENERS
local LISTEN_NODES = 6
local LISTEN_ACTS = 6
local LISTEN_KINDS = { "one", "all", "key", "mouse", "custom" }
local LISTEN_PRIORITIES = { "-3", "-1", "1", "2", "5" }
local LISTEN_Z = { "-2", "-1", "0", "1", "2", "3" }
local LISTEN_EVENTS = { "enter", "exit", "enterTransitionFinish", "exitTransitionStart", "cleanup" }
local LISTEN_GLFW_KEYS = { "65", "256", "32", "257" }
-- The moves a callback or handler makes, by name: what --reach counts as reached.
M.listenerMoves = { "setLocalZOrder", "reorderChild", "setGlobalZOrder", "pause", "resume", "removeFromParent",
                    "addChild", "removeListener", "addListener", "setEnabled", "setSwallowTouches", "setPriority",
                    "dispatchCustom", "stopPropagation", "scene", "claim" }
M.listenerPlaces = { "one began", "one moved", "one ended", "one cancelled", "all began", "all moved", "all ended",
                     "all cancelled", "key pressed", "key released", "mouse", "custom", "enter", "exit",
                     "enterTransitionFinish", "exitTransitionStart", "cleanup" }

-- The model and the moves, the same text in every listener program.
local LISTEN_MODEL = [==[
local D = ly.Director:getInstance()
local ED = D:getEventDispatcher()
LY_LISTEN_QUIET = false
-- What earlier programs left (fingers down, listeners of the kinds heard here) goes first, so
-- that the model knows every listener and every touch.
for id = 1, 3 do lytest_touch("cancelled", id, 0, 0) end
for t = 1, 4 do ED:removeEventListenersForType(t) end
ED:removeCustomEventListeners("fz")
local function broken(text) (lytest_broken or error)("listener program: " .. text) end
local function reached(place, move)
    LY_CALLBACK_FORMS = LY_CALLBACK_FORMS or {}
    LY_CALLBACK_FORMS["listener move: " .. move .. " from " .. place] = true
end
local SC, OT = ly.Scene:create(), ly.Scene:create()
for _, s in ipairs({ SC, OT }) do s:retain(); LY_OWNED[#LY_OWNED + 1] = s end
-- The model: each node's parent (0 the scene, false none), local and global Z, order of arrival
-- and paused flag; the listeners.
local N, parent, z, gz, arrival, paused = {}, {}, {}, {}, {}, {}
local arrivals, LS, frames, gen, touchGen, depth, pushes = 0, {}, {}, 0, {}, 0, 0
-- The nodes' lifecycle handlers' moves, by node.
local LIFE = {}
-- A listener or handler of an earlier program that is still called does nothing.
local PROGRAM = {}
LY_LISTEN_PROGRAM = PROGRAM
local function arrive(i) arrivals = arrivals + 1; arrival[i] = arrivals end
for i = 1, 6 do
    local n = ly.Node:create(); n:retain(); LY_OWNED[#LY_OWNED + 1] = n
    N[i], parent[i], z[i], gz[i], paused[i] = n, false, 0, 0, false
    -- Back in a running tree, a node is resumed (its enter says so, after its children's).
    n:registerScriptHandler(function(e)
        if LY_LISTEN_PROGRAM ~= PROGRAM then return end
        e = type(e) == "table" and e.name or e
        if e == "enter" then paused[i] = false end
        if LIFE[i] then LIFE[i](e) end
    end)
end
local function under(i, p) -- whether p is i or below it
    local seen = 0
    while p and p ~= 0 and seen < 10 do if p == i then return true end; p = parent[p]; seen = seen + 1 end
    return false
end
local function inScene(i)
    local seen = 0
    while i and seen < 10 do if i == 0 then return true end; i = parent[i]; seen = seen + 1 end
    return false
end
local function canHear(rec)
    if not rec.reg or rec.pending or not rec.enabled then return false end
    if rec.node == nil then return true end
    -- While the scene leaves, a node still runs (and hears) until its own exit comes.
    return inScene(rec.node) and N[rec.node]:isRunning() and not paused[rec.node]
end
local function sameParent(i)
    local p = N[i]:getParent()
    if parent[i] == false then return p == nil end
    return p == (parent[i] == 0 and SC or N[parent[i]])
end
-- The rank of each node in the scene: drawing order (children by local Z, then arrival; those
-- below zero before their parent), then by global Z.
local function ranks()
    local order, rank = {}, {}
    if D:getRunningScene() ~= SC then return rank end
    local function kids(p)
        local list = {}
        for i = 1, 6 do if parent[i] == p then list[#list + 1] = i end end
        table.sort(list, function(a, b) if z[a] ~= z[b] then return z[a] < z[b] end return arrival[a] < arrival[b] end)
        return list
    end
    local function walk(p)
        local list, k = kids(p), 1
        while k <= #list and z[list[k]] < 0 do walk(list[k]); k = k + 1 end
        if p ~= 0 then order[#order + 1] = p end
        while k <= #list do walk(list[k]); k = k + 1 end
    end
    walk(0)
    local stable = {}
    for k, i in ipairs(order) do stable[i] = k end
    table.sort(order, function(a, b) if gz[a] ~= gz[b] then return gz[a] < gz[b] end return stable[a] < stable[b] end)
    for k, i in ipairs(order) do rank[i] = k end
    return rank
end
-- The listeners of an id as the dispatch will walk them: groups of equal keys, in order.
local function snapshot(id)
    local rank, keyed = ranks(), {}
    for _, rec in ipairs(LS) do
        if rec.id == id and rec.reg and not rec.pending then
            local key
            if rec.node then key = { 1, -(rank[rec.node] or 0) }
            elseif rec.prio < 0 then key = { 0, rec.prio } else key = { 2, rec.prio } end
            keyed[#keyed + 1] = { rec = rec, key = key }
        end
    end
    table.sort(keyed, function(a, b)
        if a.key[1] ~= b.key[1] then return a.key[1] < b.key[1] end
        if a.key[2] ~= b.key[2] then return a.key[2] < b.key[2] end
        return a.rec.n < b.rec.n
    end)
    local groups, last = {}, nil
    for _, e in ipairs(keyed) do
        if not last or e.key[1] ~= last[1] or e.key[2] ~= last[2] then groups[#groups + 1] = {} end
        table.insert(groups[#groups], e.rec)
        last = e.key
    end
    return groups
end
local function groupOf(snap, rec)
    for g, list in ipairs(snap) do for _, r in ipairs(list) do if r == rec then return g end end end
end
local function callable(f, rec, walk)
    return canHear(rec) and (walk ~= "one" or f.phase == "began" or rec.claims[f.gen] == true)
end
-- Passing from the cursor to group g (or past the end): a lone listener passed over must not
-- have been able to hear (nothing ran since its turn came).
local function pass(f, walk, g)
    local w = f[walk]
    if f.swallowed or f.stopped then return end
    for k = w.cursor, math.min(g, #w.snap + 1) - 1 do
        local list = w.snap[k]
        if #list == 1 and not w.heard[list[1]] and callable(f, list[1], walk) then
            broken(list[1].name .. " was passed over by a " .. f.what)
        end
    end
end
local function innermost(id)
    local f = frames[#frames]
    if f and (f.one and (id == "one" or id == "all") or f.id == id) then return f end
end
-- A listener heard its event: checked against the model, then the frame moves on.
local function hear(rec, phase)
    local id = rec.id
    local f = innermost(id)
    if not f then broken(rec.name .. " heard " .. phase .. " outside a dispatch of its kind"); return false end
    if f.disabled then broken(rec.name .. " heard " .. phase .. " while the dispatcher is off"); return false end
    if not canHear(rec) then
        local why = not rec.reg and "removed" or rec.pending and "added during the dispatch" or not rec.enabled and "disabled"
                    or paused[rec.node] and "of a paused node" or "of a node that does not run"
        broken(rec.name .. ", " .. why .. ", heard " .. phase)
        return false
    end
    if f.stopped then broken(rec.name .. " heard a stopped " .. f.what) end
    local walk = (id == "all") and "all" or (id == "one") and "one" or "walk"
    if id == "all" then
        if f.swallowed then broken(rec.name .. " heard a swallowed " .. f.what) end
        if not f.allStarted then pass(f, "one", #f.one.snap + 1); f.allStarted = true end
    elseif id == "one" then
        if f.allStarted then broken(rec.name .. " heard the touch after the all-at-once listeners") end
        if f.swallowed then broken(rec.name .. " heard a swallowed " .. f.what) end
        if f.phase ~= "began" and not rec.claims[f.gen] then broken(rec.name .. " heard " .. phase .. " of a touch it did not claim") end
    end
    local w = f[walk]
    local g = groupOf(w.snap, rec)
    if not g then broken(rec.name .. " heard " .. phase .. " but was not among the listeners when the dispatch began"); return false end
    if g < w.cursor or w.heard[rec] then broken(rec.name .. " heard " .. phase .. " out of order (" .. f.what .. ")"); return false end
    pass(f, walk, g)
    w.cursor, w.heard[rec] = g, true
    return true
end
-- A dispatch under the model: the walks' snapshots first, the checks of the tail after.
local function send(what, id, phase, dispatch)
    local f = { what = what, id = id, phase = phase, disabled = not ED:isEnabled() }
    if id == "touch" then
        f.one = { snap = snapshot("one"), cursor = 1, heard = {} }
        f.all = { snap = snapshot("all"), cursor = 1, heard = {} }
        if phase == "began" then gen = gen + 1; touchGen[what] = gen end
        f.gen = touchGen[what]
    else
        -- An outer dispatch of the same kind is walking its listeners: they are not sorted again.
        local outer
        for k = #frames, 1, -1 do if frames[k].id == id then outer = frames[k]; break end end
        f.walk = { snap = outer and outer.walk.snap or snapshot(id), cursor = 1, heard = {} }
    end
    frames[#frames + 1] = f
    depth = depth + 1
    C(dispatch)
    depth = depth - 1
    table.remove(frames)
    if not f.disabled then
        if id == "touch" then
            if not f.allStarted then pass(f, "one", #f.one.snap + 1) end
            if not f.swallowed then pass(f, "all", #f.all.snap + 1) end
        else
            pass(f, "walk", #f.walk.snap + 1)
        end
    end
    if f.gen and (phase == "ended" or phase == "cancelled") then
        for _, rec in ipairs(LS) do rec.claims[f.gen] = nil end
        touchGen[what] = nil
    end
    if depth == 0 then for _, rec in ipairs(LS) do rec.pending = false end end
end
local down = {}
local function touch(id, phase, x, y)
    if (phase == "began") == (down[id] == true) then return end
    if phase == "began" then down[id] = true elseif phase ~= "moved" then down[id] = nil end
    send("touch " .. id, "touch", phase, function() lytest_touch(phase, id, x, y) end)
end
local function key(code, press)
    send("key", "key", nil, function() lytest_key(code, press and "press" or "release") end)
end
local function mouse(t)
    send("mouse", "mouse", nil, function() local e = ly.EventMouse:new(t); e:setCursorPosition(60, 40); ED:dispatchEvent(e) end)
end
local function custom()
    if depth < 3 then send("custom event", "custom", nil, function() ED:dispatchEvent(ly.EventCustom:new("fz")) end) end
end
-- The moves, each made on the engine and in the model.
local A = {}
function A.setLocalZOrder(i, v)
    N[i]:setLocalZOrder(v)
    if z[i] ~= v then z[i] = v; if parent[i] then arrive(i) end end
end
-- Asked of another node than its parent (j), a reordering is refused: nothing changes.
function A.reorderChild(i, v, j)
    if j and j ~= parent[i] and j ~= i then
        (j == 0 and SC or N[j]):reorderChild(N[i], v)
        return
    end
    if not parent[i] then return end
    local p = parent[i] == 0 and SC or N[parent[i]]
    p:reorderChild(N[i], v)
    z[i] = v; arrive(i)
end
function A.setGlobalZOrder(i, v) N[i]:setGlobalZOrder(v); gz[i] = v end
function A.pause(i) N[i]:pause(); paused[i] = true end
function A.resume(i) N[i]:resume(); paused[i] = false end
-- Once the outermost of the moves that take nodes out and put them in has ended (their
-- handlers make more), every node has the parent the moves gave it.
local moving = 0
local function settle(what)
    moving = moving - 1
    if moving > 0 then return end
    for k = 1, 6 do
        if not sameParent(k) then broken("node " .. k .. " has another parent than the moves gave it, after " .. what) end
    end
end
function A.removeFromParent(i)
    moving = moving + 1
    C(function() N[i]:removeFromParent() end)
    parent[i] = false
    settle("removeFromParent of node " .. i)
end
function A.addChild(i, p, v)
    if parent[i] or under(i, p) then return end
    local pn = p == 0 and SC or N[p]
    parent[i], z[i] = p, v; arrive(i)
    moving = moving + 1
    C(function() pn:addChild(N[i], v) end)
    settle("addChild of node " .. i .. " under " .. p)
end
local listen
function A.removeListener(k)
    local rec = #LS > 0 and LS[k % #LS + 1]
    if rec then ED:removeEventListener(rec.l); rec.reg = false end
end
function A.addListener(kind, where, act)
    if #LS < 16 then listen(kind, where, act) end
end
function A.setEnabled(k, on)
    local rec = #LS > 0 and LS[k % #LS + 1]
    if rec then rec.l:setEnabled(on); rec.enabled = on end
end
function A.setSwallowTouches(k, on)
    local rec = #LS > 0 and LS[k % #LS + 1]
    if rec and rec.id == "one" then rec.l:setSwallowTouches(on); rec.swallow = on end
end
function A.setPriority(k, p)
    local rec = #LS > 0 and LS[k % #LS + 1]
    if rec and rec.node == nil and rec.reg and not rec.pending then ED:setPriority(rec.l, p); rec.prio = p end
end
function A.dispatchCustom() custom() end
function A.stopPropagation(ev)
    if ev and frames[#frames] then ev:stopPropagation(); frames[#frames].stopped = true end
end
function A.scene(kind)
    if LY_LISTEN_QUIET then return end
    if kind == 0 then D:pushScene(OT); pushes = pushes + 1
    elseif kind == 1 then if pushes > 0 then D:popScene(); pushes = pushes - 1 else D:popToRootScene() end
    elseif kind == 2 then D:replaceScene(ly.TransitionFade:create(0.1, OT))
    elseif kind == 3 then D:replaceScene(ly.TransitionFade:create(0.1, SC))
    elseif kind == 4 then D:replaceScene(SC)
    elseif kind == 5 then D:pushScene(ly.TransitionSlideInL:create(0.05, OT)); pushes = pushes + 1
    elseif kind == 6 then D:pause()
    else D:resume() end
end
function A.claim(rec) rec.claim = not rec.claim end
-- The moves of callbacks and handlers: ACT[k](place, rec, event), each list at most a few
-- dozen times a program.
local ACT, actRuns = {}, {}
local function act(k, place, rec, ev)
    local f = ACT[k]
    actRuns[k] = (actRuns[k] or 0) + 1
    if f and actRuns[k] <= 40 and not LY_LISTEN_QUIET then f(place, rec, ev) end
end
local count = 0
function listen(kind, where, a)
    count = count + 1
    local rec = { n = count, id = kind, reg = true, enabled = true, pending = depth > 0, claims = {}, act = a,
                  claim = true, swallow = false }
    rec.name = kind .. " listener " .. count .. (where > 0 and (" of node " .. where) or (" at " .. -where))
    local l
    local function on(place, phase, ev)
        if LY_LISTEN_PROGRAM == PROGRAM and hear(rec, phase) then act(rec.act, place, rec, ev) end
    end
    -- After a one-by-one callback: began's answer true claims the touch for a listener still
    -- registered; a claimed touch goes no further than a listener still registered that
    -- swallows.
    local function claimed(phase, yes)
        local f = LY_LISTEN_PROGRAM == PROGRAM and innermost("one")
        if not f or not yes or not rec.reg then return end
        if phase == "began" then rec.claims[f.gen] = true end
        if rec.swallow then f.swallowed = true end
    end
    if kind == "one" then
        l = ly.EventListenerTouchOneByOne:create()
        l:registerScriptHandler(function(t, e) on("one began", "began", e); local yes = rec.claim; claimed("began", yes); return yes end, 40)
        for k, phase in ipairs({ "moved", "ended", "cancelled" }) do
            l:registerScriptHandler(function(t, e) on("one " .. phase, phase, e); claimed(phase, true) end, 40 + k)
        end
    elseif kind == "all" then
        l = ly.EventListenerTouchAllAtOnce:create()
        for k, phase in ipairs({ "began", "moved", "ended", "cancelled" }) do
            l:registerScriptHandler(function(t, e) on("all " .. phase, phase, e) end, 43 + k)
        end
    elseif kind == "key" then
        l = ly.EventListenerKeyboard:create()
        l:registerScriptHandler(function(c, e) on("key pressed", "a key press", e) end, 38)
        l:registerScriptHandler(function(c, e) on("key released", "a key release", e) end, 39)
    elseif kind == "mouse" then
        l = ly.EventListenerMouse:create(0)
        for t = 48, 51 do l:registerScriptHandler(function(e) on("mouse", "the mouse", e) end, t) end
    else
        l = ly.EventListenerCustom:create("fz", function(e) on("custom", "a custom event", e) end)
    end
    l:retain(); LY_OWNED[#LY_OWNED + 1] = l
    rec.l = l
    LS[#LS + 1] = rec
    -- A claim of a touch listener is made when its began answers true; a listener added during
    -- a dispatch waits for the next event.
    if where > 0 then
        rec.node = where
        ED:addEventListenerWithSceneGraphPriority(l, N[where])
    else
        rec.prio = -where
        ED:addEventListenerWithFixedPriority(l, -where)
    end
end
]==]

-- Rounds of drawing order, the same text in every listener program: under a node of the
-- scene, plain nodes, a protected node with protected children and a scroll view with items
-- (its inner container draws them) listen to two custom events on three dispatchers: the
-- director's, one the program made and a reference one that ranks everything at each event
-- (a listener filed on the scene for the dispatch has no place there). Each round makes a few
-- changes (Z orders of nodes, of the protected node and of the scroll view, nodes added
-- anywhere there, moved, taken out for good to die at the frame's end, listeners added and
-- removed), then each event is heard on the three and checked against the order the scene is
-- drawn in, worked out here from each node's parent, Z orders and order of arrival.
local LISTEN_ROUNDS = [==[
ED:removeCustomEventListeners("fr"); ED:removeCustomEventListeners("fs")
local RD = {}
RD.own = ly.EventDispatcher:new(); RD.own:retain(); RD.own:setEnabled(true); LY_OWNED[#LY_OWNED + 1] = RD.own
RD.ref = ly.EventDispatcher:new(); RD.ref:retain(); RD.ref:setEnabled(true); LY_OWNED[#LY_OWNED + 1] = RD.ref
RD.root = ly.Node:create(); RD.root:retain(); LY_OWNED[#LY_OWNED + 1] = RD.root
RD.guard = ly.ProtectedNode:create(); RD.root:addChild(RD.guard, 0)
-- It takes no touches: the model of the listener program knows nothing of its own listener.
RD.view = lyui.ScrollView:create(); RD.view:setContentSize({ width = 60, height = 60 }); RD.view:setTouchEnabled(false)
RD.root:addChild(RD.view, 1)
RD.inner = RD.view:getInnerContainer()
-- The nodes followed: the node, whether it is a protected child, and its listeners.
RD.nodes = { { n = RD.root }, { n = RD.guard }, { n = RD.view }, { n = RD.inner, guarded = true } }
RD.heard, RD.made = {}, 0
local function RD_listen(e, name)
    RD.made = RD.made + 1
    local tag = name .. RD.made
    e.tags = e.tags or {}
    local ls = {}
    for k, d in ipairs({ ED, RD.own, RD.ref }) do
        local l = ly.EventListenerCustom:create(name, function() RD.heard[k][#RD.heard[k] + 1] = tag end)
        d:addEventListenerWithSceneGraphPriority(l, e.n)
        ls[k] = l
    end
    e.tags[#e.tags + 1] = { tag = tag, name = name, ls = ls }
end
for _, e in ipairs(RD.nodes) do RD_listen(e, "fr") end
local function RD_place(e, b)
    local to = RD.nodes[b % #RD.nodes + 1]
    local z = b % 5 - 2
    -- Never under itself.
    local p = to.n
    while p do if rawequal(p, e.n) then return end; p = p:getParent() end
    if rawequal(to.n, RD.guard) and b % 2 == 0 then RD.guard:addProtectedChild(e.n, z); e.guarded = true
    elseif rawequal(to.n, RD.view) then RD.view:addChild(e.n, z); e.guarded = false
    else to.n:addChild(e.n, z); e.guarded = false end
end
local function RD_out(e)
    if e.guarded and rawequal(e.n:getParent(), RD.guard) then RD.guard:removeProtectedChild(e.n, true)
    else e.n:removeFromParent(true) end
end
-- The listeners of name in drawing order, the last drawn first.
local function RD_drawn(name)
    local order = {}
    local function sorted(p, guarded)
        local list = {}
        for _, e in ipairs(RD.nodes) do
            if e.n:getParent() and rawequal(e.n:getParent(), p) and (e.guarded == true) == guarded then list[#list + 1] = e end
        end
        table.sort(list, function(a, b)
            local za, zb = a.n:getLocalZOrder(), b.n:getLocalZOrder()
            if za ~= zb then return za < zb end
            return a.n:getOrderOfArrival() < b.n:getOrderOfArrival()
        end)
        return list
    end
    local function visit(e)
        local kids, guarded = sorted(e.n, false), sorted(e.n, true)
        local i, j = 1, 1
        while i <= #kids and kids[i].n:getLocalZOrder() < 0 do visit(kids[i]); i = i + 1 end
        while j <= #guarded and guarded[j].n:getLocalZOrder() < 0 do visit(guarded[j]); j = j + 1 end
        order[#order + 1] = e
        while j <= #guarded do visit(guarded[j]); j = j + 1 end
        while i <= #kids do visit(kids[i]); i = i + 1 end
    end
    visit(RD.nodes[1])
    local stable = {}
    for k, e in ipairs(order) do stable[e] = k end
    table.sort(order, function(a, b)
        local ga, gb = a.n:getGlobalZOrder(), b.n:getGlobalZOrder()
        if ga ~= gb then return ga < gb end
        return stable[a] < stable[b]
    end)
    local tags = {}
    for k = #order, 1, -1 do
        for _, t in ipairs(order[k].tags or {}) do if t.name == name then tags[#tags + 1] = t.tag end end
    end
    return table.concat(tags, ",")
end
function ROUND(ops)
    if not RD.root:getParent() then
        SC:addChild(RD.root, 7)
        -- A node's enter resumes its listeners on its own dispatcher only: those the other two
        -- filed while it was out are resumed here.
        for _, e in ipairs(RD.nodes) do RD.own:resumeEventListenersForTarget(e.n); RD.ref:resumeEventListenersForTarget(e.n) end
    end
    for k = 1, #ops, 3 do
        local op, a, b = ops[k] % 9, ops[k + 1] or 0, ops[k + 2] or 0
        local e = RD.nodes[a % #RD.nodes + 1]
        local plain = not (rawequal(e.n, RD.root) or rawequal(e.n, RD.inner) or rawequal(e.n, RD.guard)
                           or rawequal(e.n, RD.view))
        if op == 0 then
            if not rawequal(e.n, RD.root) and e.n:getParent() then e.n:setLocalZOrder(b % 7 - 3) end
        elseif op == 1 then
            if #RD.nodes < 20 then
                local fresh = { n = ly.Node:create() }
                RD.nodes[#RD.nodes + 1] = fresh
                RD_place(fresh, b)
                if fresh.n:getParent() then RD_listen(fresh, b % 3 == 0 and "fs" or "fr") else table.remove(RD.nodes) end
            end
        elseif op == 2 then
            if plain and e.n:getParent() then
                e.n:retain(); RD_out(e); RD_place(e, b); e.n:release()
                if not e.n:getParent() then RD.root:addChild(e.n, 0); e.guarded = false end
            end
        elseif op == 3 then
            -- Out for good, with every followed node under it: they die at the frame's end and
            -- take their listeners out of all three dispatchers.
            if plain and e.n:getParent() then
                local gone = {}
                for _, f in ipairs(RD.nodes) do
                    local p = f.n
                    while p do if rawequal(p, e.n) then gone[f] = true; break end; p = p:getParent() end
                end
                RD_out(e)
                local kept = {}
                for _, f in ipairs(RD.nodes) do if not gone[f] then kept[#kept + 1] = f end end
                RD.nodes = kept
            end
        elseif op == 4 then
            if e.tags and #e.tags > 0 then
                local t = table.remove(e.tags, b % #e.tags + 1)
                ED:removeEventListener(t.ls[1]); RD.own:removeEventListener(t.ls[2]); RD.ref:removeEventListener(t.ls[3])
            end
        elseif op == 5 then
            RD_listen(e, b % 2 == 0 and "fr" or "fs")
        elseif op == 6 then
            RD.guard:setLocalZOrder(b % 5 - 2)
        elseif op == 7 then
            RD.view:setLocalZOrder(b % 5 - 2)
        else
            if plain then e.n:setGlobalZOrder(b % 4 == 0 and 1 or 0) end
        end
    end
    if D:getRunningScene() ~= SC or not SC:isRunning() or not RD.root:isRunning() then return end
    for _, name in ipairs(ops[1] % 2 == 0 and { "fr", "fs" } or { "fs", "fr" }) do
        local want = RD_drawn(name)
        RD.heard = { {}, {}, {} }
        ED:dispatchEvent(ly.EventCustom:new(name))
        RD.own:dispatchEvent(ly.EventCustom:new(name))
        local passing = ly.EventListenerCustom:create(name, function() end)
        RD.ref:addEventListenerWithSceneGraphPriority(passing, SC)
        RD.ref:dispatchEvent(ly.EventCustom:new(name))
        RD.ref:removeEventListener(passing)
        for k, who in ipairs({ "the director's dispatcher", "the program's dispatcher", "a full ranking" }) do
            local got = table.concat(RD.heard[k], ",")
            if got ~= want then broken(who .. " heard " .. name .. " as " .. got .. ", drawn " .. want) end
        end
    end
end
]==]

-- A move as Lua text, from the reader's choices; `place` names where it runs.
local function listenerMove(r)
    local kind = r:byte() % #M.listenerMoves + 1
    local name = M.listenerMoves[kind]
    local i = r:byte() % LISTEN_NODES + 1
    local call
    if name == "setLocalZOrder" then
        call = "A.setLocalZOrder(" .. i .. ", " .. LISTEN_Z[r:byte() % #LISTEN_Z + 1] .. ")"
    elseif name == "reorderChild" then
        -- Now and then asked of a node that is not the child's parent.
        local z = LISTEN_Z[r:byte() % #LISTEN_Z + 1]
        local other = r:byte()
        call = "A.reorderChild(" .. i .. ", " .. z .. (other % 4 == 0 and (", " .. (other % (LISTEN_NODES + 1))) or "") .. ")"
    elseif name == "setGlobalZOrder" then
        call = "A.setGlobalZOrder(" .. i .. ", " .. (r:byte() % 3 - 1) .. ")"
    elseif name == "pause" or name == "resume" or name == "removeFromParent" then
        call = "A." .. name .. "(" .. i .. ")"
    elseif name == "addChild" then
        call = "A.addChild(" .. i .. ", " .. (r:byte() % (LISTEN_NODES + 1)) .. ", " .. LISTEN_Z[r:byte() % #LISTEN_Z + 1] .. ")"
    elseif name == "removeListener" then
        call = "A.removeListener(" .. r:byte() .. ")"
    elseif name == "addListener" then
        local kind2 = LISTEN_KINDS[r:byte() % #LISTEN_KINDS + 1]
        local where = r:byte() % 2 == 0 and tostring(i) or ("-" .. LISTEN_PRIORITIES[r:byte() % #LISTEN_PRIORITIES + 1]):gsub("^%-%-", "")
        call = "A.addListener(\"" .. kind2 .. "\", " .. where .. ", " .. (r:byte() % LISTEN_ACTS + 1) .. ")"
    elseif name == "setEnabled" or name == "setSwallowTouches" then
        call = "A." .. name .. "(" .. r:byte() .. ", " .. (r:byte() % 2 == 0 and "true" or "false") .. ")"
    elseif name == "setPriority" then
        call = "A.setPriority(" .. r:byte() .. ", " .. LISTEN_PRIORITIES[r:byte() % #LISTEN_PRIORITIES + 1] .. ")"
    elseif name == "dispatchCustom" then
        call = "A.dispatchCustom()"
    elseif name == "stopPropagation" then
        call = "A.stopPropagation(ev)"
    elseif name == "scene" then
        call = "A.scene(" .. (r:byte() % 8) .. ")"
    else
        call = "if rec then A.claim(rec) end"
    end
    return "reached(place, \"" .. name .. "\"); C(function() " .. call .. " end)"
end

local function listenerProgram(bytes, limit)
    local r = reader(bytes)
    local lines = { LISTEN_MODEL, LISTEN_ROUNDS }
    local function emit(line) lines[#lines + 1] = line end
    -- The moves of each list.
    for k = 1, LISTEN_ACTS do
        local moves = {}
        for m = 1, r:byte() % 3 + 1 do moves[m] = listenerMove(r) end
        emit("ACT[" .. k .. "] = function(place, rec, ev) " .. table.concat(moves, "; ") .. " end")
    end
    -- The tree: nodes 1 and 2 in the scene, 3 and 4 under 1, 5 and 6 under 2.
    for i = 1, LISTEN_NODES do
        local p = i <= 2 and 0 or (i <= 4 and 1 or 2)
        emit("C(function() A.addChild(" .. i .. ", " .. p .. ", " .. LISTEN_Z[r:byte() % #LISTEN_Z + 1] .. ") end)")
    end
    emit("C(function() D:replaceScene(SC) end)")
    emit("lytest_frames(2)")
    -- The listeners, on nodes or at fixed priorities.
    for _ = 1, r:byte() % 6 + 3 do
        local kind = LISTEN_KINDS[r:byte() % #LISTEN_KINDS + 1]
        local where = r:byte() % 3 ~= 0 and tostring(r:byte() % LISTEN_NODES + 1)
                      or ("-" .. LISTEN_PRIORITIES[r:byte() % #LISTEN_PRIORITIES + 1]):gsub("^%-%-", "")
        emit("C(function() listen(\"" .. kind .. "\", " .. where .. ", " .. (r:byte() % LISTEN_ACTS + 1) .. ") end)")
        if kind == "one" and r:byte() % 2 == 0 then emit("C(function() A.setSwallowTouches(#LS - 1, true) end)") end
    end
    local steps = 0
    while r:more() and steps < limit do
        steps = steps + 1
        local step = r:byte() % 8
        if step <= 2 then
            local id = r:byte() % 3 + 1
            local phase = ({ "began", "moved", "ended", "cancelled", "moved", "began" })[r:byte() % 6 + 1]
            emit("C(function() touch(" .. id .. ", \"" .. phase .. "\", " .. (20 + 30 * id) .. ", " .. (20 + r:byte() % 100) .. ") end)")
        elseif step == 3 then
            local code = LISTEN_GLFW_KEYS[r:byte() % #LISTEN_GLFW_KEYS + 1]
            emit("C(function() key(" .. code .. ", true); key(" .. code .. ", false) end)")
        elseif step == 4 then
            local which = r:byte() % 3
            if which == 2 then
                -- A round of changes under the drawing-order check.
                local ops = {}
                for _ = 1, 3 * (r:byte() % 4 + 1) do ops[#ops + 1] = r:byte() end
                emit("C(function() ROUND({ " .. table.concat(ops, ", ") .. " }) end)")
            else
                emit(which == 0 and "C(function() mouse(" .. (r:byte() % 4 + 1) .. ") end)" or "C(custom)")
            end
        elseif step == 5 then
            -- A node's lifecycle handler makes a list of moves when it hears its event.
            local i = r:byte() % LISTEN_NODES + 1
            local event = LISTEN_EVENTS[r:byte() % #LISTEN_EVENTS + 1]
            emit("LIFE[" .. i .. "] = function(e) if e == \"" .. event .. "\" then act(" .. (r:byte() % LISTEN_ACTS + 1) ..
                 ", \"" .. event .. "\") end end")
        elseif step == 6 then
            emit("C(function() local place = \"program\"; local rec, ev; " .. listenerMove(r) .. " end)")
        else
            emit("lytest_frames(" .. SCENE_FRAMES[r:byte() % #SCENE_FRAMES + 1] .. ")")
        end
    end
    -- Quiet: every finger lifted, the listeners removed, the director resumed, the scene back.
    emit("LY_LISTEN_QUIET = true")
    emit("for id = 1, 3 do C(function() touch(id, \"ended\", 10, 10) end) end")
    emit("for _, rec in ipairs(LS) do C(function() ED:removeEventListener(rec.l) end) end")
    emit("C(function() ED:removeCustomEventListeners(\"fr\"); ED:removeCustomEventListeners(\"fs\") end)")
    emit("LIFE, LY_LISTEN_PROGRAM = {}, nil")
    emit("C(function() D:resume() end)")
    emit("lytest_frames(30)")
    return PRELUDE .. table.concat(lines, "\n") .. "\n"
end

-- The seeds of listener programs.
function M.listenerSeeds()
    return spreadSeeds(LISTENERS, 12, 200, 54321)
end

-- ---------------------------------------------------------------------------------------------
-- Action programs

-- An input that begins with ACTIONS is read as an action program: a few action trees, each run
-- on a node of the running scene until it ends. A tree nests sequences, spawns, repeats (of
-- rounds of a trillionth of a second, of short moves and of calls), eases, targeted actions,
-- reverses and copies, with a Speed or an endless repeat at its root, and calls (CallFunc) in
-- every composite. A model of the tree gives each call's count and the rounds the tree asks
-- for: every instant acts once per run of what holds it (a repeat of an instant one round
-- short), so at the end each count must be the model's, and the tree must have ended within
-- the frames its length and its rounds need. Every frame must run at most 1,024 rounds of the
-- tree's repeats (a round's calls counted for each of its leaves). Trees under an ease that
-- swings back and forth, or an endless repeat, are checked for the bound only.
local ACTIONS = "\0LYA"
M.actionsPrefix = ACTIONS
local ACTION_BOUND = 1024
-- Eases whose time only grows, from 0 to exactly 1, and eases that swing.
local STEADY_EASES = { "ly.EaseIn:create(%s, 2)", "ly.EaseOut:create(%s, 3)", "ly.EaseInOut:create(%s, 2)" }
local SWINGING_EASES = { "ly.EaseBackInOut:create(%s)", "ly.EaseElasticOut:create(%s, 0.3)", "ly.EaseBounceIn:create(%s)",
                         "ly.EaseBackIn:create(%s)" }
local ACTION_COUNTS = { 0, 1, 2, 3, 7, 40, 300, 2000 }
local MOVE_TIMES = { "0", "1e-9", "1/60", "0.05" }
local MOVE_SECONDS = { 0, 1e-9, 1 / 60, 0.05 }

-- What the checks need, as Lua text: A.c each call's count, A.r the rounds' leaves run.
local ACTION_STAGE = [[
local D = ly.Director:getInstance()
local A = { c = {}, r = 0 }
local host = D:getRunningScene()
local node, other = ly.Node:create(), ly.Node:create()
node:retain(); other:retain(); LY_OWNED[#LY_OWNED + 1] = node; LY_OWNED[#LY_OWNED + 1] = other
if host then host:addChild(node); host:addChild(other) end
local function K(i) A.c[i] = A.c[i] or 0; return ly.CallFunc:create(function() A.c[i] = A.c[i] + 1 end) end
local function R() return ly.Sequence:create(ly.DelayTime:create(1e-12), ly.CallFunc:create(function() A.r = A.r + 1 end)) end
local function M(d) return ly.MoveBy:create(d, { x = 1, y = 0 }) end
local function broken(text) (lytest_broken or error)("action program: " .. text) end
-- Runs the tree on the node: at most bound leaves of rounds a frame; when counted, ended within
-- frames, with each call's count and the rounds as the model says.
local function T(name, make, frames, bound, counted, calls, rounds)
    if host == nil or not node:isRunning() then return end
    for i in pairs(A.c) do A.c[i] = 0 end
    A.r = 0
    local ok, action = pcall(make)
    if not ok or action == nil then broken(name .. ": not made: " .. tostring(action)) return end
    node:runAction(action)
    local f = 0
    while node:getNumberOfRunningActions() > 0 and f < frames do
        local before = A.r
        lytest_frames(1)
        f = f + 1
        if A.r - before > bound then broken(name .. ": a frame ran " .. (A.r - before) .. " leaves of rounds, above " .. bound) end
    end
    if counted then
        if node:getNumberOfRunningActions() > 0 then broken(name .. ": still running after " .. frames .. " frames") end
        if A.r ~= rounds then broken(name .. ": " .. A.r .. " rounds ran, " .. rounds .. " asked for") end
        for i, n in pairs(calls) do
            if A.c[i] ~= n then broken(name .. ": call " .. i .. " ran " .. tostring(A.c[i]) .. " times, not " .. n) end
        end
    end
    node:stopAllActions()
end
]]

-- One action tree from the reader, as Lua text with its model: whether it is instant, its
-- length in seconds, each call's count and the rounds' leaves run per run (calls, leaves), the
-- rounds the count of a step pays for (takes), the leaves of rounds outside any repeat in it
-- (direct), the most such leaves one round of a repeat in it reaches (fan), its repeats and
-- leaves of rounds as written (repeats, nodes), and whether an ease in it swings.
local function actionTree(r, depth, ids)
    local kind = depth >= 5 and r:byte() % 3 or r:byte() % 11
    local t = { instant = false, seconds = 0, calls = {}, leaves = 0, takes = 0, direct = 0, fan = 0, repeats = 0,
                nodes = 0, swing = false }
    if kind == 0 then
        ids.n = ids.n + 1
        t.text, t.instant, t.calls[ids.n] = "K(" .. ids.n .. ")", true, 1
        return t
    elseif kind == 1 then
        t.text, t.seconds, t.leaves, t.direct, t.nodes = "R()", 1e-12, 1, 1, 1
        return t
    elseif kind == 2 then
        local m = r:byte() % #MOVE_TIMES + 1
        t.text, t.seconds = "M(" .. MOVE_TIMES[m] .. ")", MOVE_SECONDS[m]
        return t
    end
    -- The members' sums.
    local function add(p)
        for i, n in pairs(p.calls) do t.calls[i] = (t.calls[i] or 0) + n end
        t.leaves, t.takes, t.direct = t.leaves + p.leaves, t.takes + p.takes, t.direct + p.direct
        t.repeats, t.nodes = t.repeats + p.repeats, t.nodes + p.nodes
        t.fan, t.swing = math.max(t.fan, p.fan), t.swing or p.swing
    end
    if kind == 3 or kind == 4 then
        local texts = {}
        for k = 1, r:byte() % 2 + 2 do
            local p = actionTree(r, depth + 1, ids)
            add(p)
            texts[k] = p.text
            t.seconds = kind == 3 and t.seconds + p.seconds or math.max(t.seconds, p.seconds)
        end
        t.text = (kind == 3 and "ly.Sequence" or "ly.Spawn") .. ":create(" .. table.concat(texts, ", ") .. ")"
        return t
    end
    local inner = actionTree(r, depth + 1, ids)
    add(inner)
    t.seconds = inner.seconds
    if kind == 5 or kind == 6 then
        local n = ACTION_COUNTS[r:byte() % #ACTION_COUNTS + 1]
        -- Kept to some thousands of rounds and a few seconds in all.
        if n * (1 + inner.takes) > 20000 then n = math.floor(20000 / (1 + inner.takes)) end
        if inner.seconds > 0 and n * inner.seconds > 2 then n = math.floor(2 / inner.seconds) end
        -- A repeat of an instant runs it one round short.
        local runs = inner.instant and math.max(n - 1, 0) or n
        for i, c in pairs(t.calls) do t.calls[i] = c * runs end
        t.leaves, t.takes = inner.leaves * runs, runs * (1 + inner.takes)
        t.fan, t.direct, t.repeats = math.max(inner.fan, inner.direct), 0, inner.repeats + 1
        t.seconds = inner.instant and 0 or inner.seconds * n
        t.text = "ly.Repeat:create(" .. inner.text .. ", " .. n .. ")"
    elseif kind == 7 then
        -- An ease takes an interval: an instant comes in a sequence of its own.
        local text = inner.instant and "ly.Sequence:create(" .. inner.text .. ")" or inner.text
        local swing = r:byte() % 4 == 0
        local list = swing and SWINGING_EASES or STEADY_EASES
        t.swing = t.swing or swing
        t.text = string.format(list[r:byte() % #list + 1], text)
    elseif kind == 8 then
        t.text = "ly.TargetedAction:create(other, " .. inner.text .. ")"
    else
        -- A copy, reversed or cloned: the same calls (a call's copy calls the same function). A
        -- call's own copy reaches a script as a plain ly.Action, which no composite takes: a
        -- call is copied inside a sequence of its own.
        local text = inner.instant and "ly.Sequence:create(" .. inner.text .. ")" or inner.text
        t.text = "(" .. text .. "):" .. (kind == 9 and "reverse" or "clone") .. "()"
    end
    return t
end

local function actionProgram(bytes, limit)
    local r = reader(bytes)
    local lines = {}
    local trees = 0
    while r:more() and trees < 4 and #lines < limit do
        trees = trees + 1
        local ids = { n = 0 }
        local t = actionTree(r, 0, ids)
        local root = r:byte() % 4
        local text, speed, counted = t.text, 1, not t.swing
        if t.instant and root ~= 0 then text = "ly.Sequence:create(" .. text .. ")" end
        if root == 1 then
            speed = ({ 0.5, 1, 4 })[r:byte() % 3 + 1]
            text = "ly.Speed:create(" .. text .. ", " .. speed .. ")"
        elseif root == 2 then
            text, counted = "ly.RepeatForever:create(" .. text .. ")", false
        end
        -- The frames its length takes, and those its rounds take at what a step has left after
        -- the rounds its repeats start again for the ones they carried.
        local left = ACTION_BOUND - t.repeats - 1
        local frames = math.ceil(t.seconds / speed * 60) + 4
        if left > 0 then frames = frames + math.ceil(t.takes / left) + t.repeats + 4 end
        if not counted then frames = 20 end
        if frames > 600 or left <= 0 then counted, frames = false, 600 end
        local calls = {}
        for i, n in pairs(t.calls) do calls[#calls + 1] = "[" .. i .. "] = " .. n end
        local bound = ACTION_BOUND * math.max(t.fan, 1) + 2 * t.nodes
        lines[#lines + 1] = "T(" .. string.format("%q", "tree " .. trees) .. ", function() return " .. text .. " end, " ..
            frames .. ", " .. bound .. ", " .. tostring(counted) .. ", { " .. table.concat(calls, ", ") .. " }, " ..
            t.leaves .. ")"
    end
    return PRELUDE .. ACTION_STAGE .. table.concat(lines, "\n") .. "\n"
end

-- The seeds of action programs: spread ones, and trees written out choice by choice.
function M.actionSeeds()
    local seeds = spreadSeeds(ACTIONS, 6, 60, 24680)
    local trees = {
        -- Speed 4 over a repeat of 7 rounds of an ease over a repeat of 2,000 rounds of a spawn
        -- of a round and a call; then 3 rounds of a targeted action on 7 rounds of 300 rounds
        -- of a sequence of a round and a call.
        { 5, 7, 5, 4, 0, 1, 0, 7, 1, 0, 4, 1, 2, 5, 8, 5, 5, 3, 0, 1, 0, 6, 4, 3, 0 },
        -- A sequence of an ease over 2,000 rounds of a call and a round, a call, and a spawn of
        -- two calls; an endless repeat of a swinging ease over 40 rounds of 300 rounds; a
        -- reversed repeat of a call, sped to half.
        { 3, 1, 7, 5, 3, 0, 0, 1, 7, 1, 2, 0, 4, 0, 0, 0, 0, 7, 5, 5, 1, 6, 5, 0, 0, 2, 9, 5, 0, 4, 1, 0 },
    }
    for _, choices in ipairs(trees) do seeds[#seeds + 1] = ACTIONS .. string.char(unpack(choices)) end
    return seeds
end

-- The program for the bytes: its text and the documented forms it calls (one entry per call).
function M.program(catalog, assets, bytes, limit)
    if bytes:sub(1, #SCENES) == SCENES then
        return sceneProgram(bytes:sub(#SCENES + 1), limit, false), {}
    end
    if bytes:sub(1, #SCENES_MORE) == SCENES_MORE then
        return sceneProgram(bytes:sub(#SCENES_MORE + 1), limit, true), {}
    end
    if bytes:sub(1, #SCENES_KEPT) == SCENES_KEPT then
        return sceneProgram(bytes:sub(#SCENES_KEPT + 1), limit, true, true), {}
    end
    if bytes:sub(1, #LISTENERS) == LISTENERS then
        return listenerProgram(bytes:sub(#LISTENERS + 1), limit), {}
    end
    if bytes:sub(1, #ACTIONS) == ACTIONS then
        return actionProgram(bytes:sub(#ACTIONS + 1), limit), {}
    end
    local g = generator(catalog, assets, reader(bytes))
    play(g, limit)
    return PRELUDE .. table.concat(g.lines, "\n") .. "\n", g.called
end

-- The seed inputs: together they call every documented form at least once, each owner's
-- functions after an object of that class was made, with frames between.
local SETUP
local physicsSeeds
function M.seeds(catalog, limit, assets)
    local position, makeable = {}, {}
    for i, f in ipairs(catalog.functions) do position[f] = i - 1 end
    for i, name in ipairs(catalog.makeable) do makeable[name] = i - 1 end
    -- The object to make for name's functions: its own, or one of a class below owner when
    -- name has no creator.
    local function madeFor(name, owner)
        local made = makeable[name]
        if made == nil and catalog.classes[owner] then
            for i, other in ipairs(catalog.makeable) do
                if isa(catalog, other, owner) then return i - 1 end
            end
        end
        return made
    end
    -- The statements of each owner: one making its object, one call per form.
    local groups, order = {}, {}
    for _, f in ipairs(catalog.functions) do
        if not groups[f.owner] then
            groups[f.owner] = {}
            order[#order + 1] = f.owner
            -- The class's own object, or one of a class below it when it has no creator.
            local made = madeFor(f.owner, f.owner)
            if made then table.insert(groups[f.owner], { OP_CREATE, made, 0 }) end
        end
        local forms = math.max(#f.forms, 1)
        for fi = 1, forms do
            local step = { OP_CALL, position[f] }
            if #f.forms > 0 then step[3] = fi - 1 end
            table.insert(groups[f.owner], step)
        end
    end
    local seeds, p, statements = {}, nil, 0
    -- A seed's bytes are the ones the planner wrote while the generator took its choices.
    local function flush()
        if p then
            play(generator(catalog, assets or {}, p), limit)
            seeds[#seeds + 1] = p:bytes()
        end
        p, statements = nil, 0
    end
    for _, owner in ipairs(order) do
        local steps = groups[owner]
        if p and statements + #steps > limit - 4 then flush() end
        for _, step in ipairs(steps) do
            if statements >= limit - 4 then flush() end
            p = p or planner()
            p:plan(unpack(step))
            statements = statements + 1
            if statements % 12 == 0 then
                p:plan(OP_FRAMES)
                statements = statements + 1
            end
        end
        p:plan(OP_FRAMES)
        statements = statements + 1
    end
    flush()
    -- Then one seed per documented form that takes a function, its owner's object made first
    -- (with what it needs to hear input, SETUP), every function argument given a generated
    -- body, and two frames steps that send every kind of input before their frames.
    for _, f in ipairs(catalog.functions) do
        for fi, form in ipairs(f.forms) do
            local takes = false
            for _, kind in ipairs(form.params) do takes = takes or kind == "function" end
            if takes then
                local setup = SETUP[f.id] or SETUP[f.owner] or {}
                -- A wish for a file names it: the data byte that picks it from the assets.
                -- A wish for the event a handler hears is for the forms that take its number
                -- beside the function; a form with the function alone reads no such byte.
                local hearsNumber = false
                for _, kind in ipairs(form.params) do hearsNumber = hearsNumber or kind == "int" end
                local wishes = {}
                for _, w in ipairs(setup.wishes or {}) do
                    if w[1] ~= "event" or hearsNumber then
                        local wish = w
                        if type(w[2]) == "string" then
                            local found
                            for ai, name in ipairs(assets or {}) do
                                if name == w[2] then found = ai - 1 end
                            end
                            wish = { w[1], found or error("no asset " .. w[2] .. " for " .. f.id) }
                        end
                        wishes[#wishes + 1] = wish
                    end
                end
                p = planner(true, wishes)
                p.callbacks = true
                local made = setup.make ~= false and madeFor(setup.make or f.owner, f.owner)
                if made then
                    -- By the class's own creator that takes the fewest arguments, which makes it
                    -- from nothing (a reader's creator would be given no file to read).
                    local class, best, fewest = catalog.makeable[made + 1], 0, math.huge
                    for ci, c in ipairs(catalog.creators[class]) do
                        local n = #c.f.forms[c.form].params + (c.f.owner == class and 0 or 100)
                        if n < fewest then best, fewest = ci - 1, n end
                    end
                    p:plan(OP_CREATE, made, best)
                    if not setup.apart then p:plan(OP_ADD) end
                end
                for _, step in ipairs(setup.before or {}) do p:plan(unpack(step(catalog))) end
                p:plan(OP_CALL, position[f], fi - 1)
                for _, step in ipairs(setup.after or {}) do p:plan(unpack(step(catalog))) end
                p:plan(OP_FRAMES, 1, 255, OP_FRAMES, 3, 252)
                flush()
            end
        end
    end
    for _, bytes in ipairs(physicsSeeds(catalog, limit)) do seeds[#seeds + 1] = bytes end
    for _, bytes in ipairs(M.sceneSeeds()) do seeds[#seeds + 1] = bytes end
    for _, bytes in ipairs(M.listenerSeeds()) do seeds[#seeds + 1] = bytes end
    -- Last, so that the earlier seeds keep their numbers.
    for _, bytes in ipairs(M.actionSeeds()) do seeds[#seeds + 1] = bytes end
    for _, bytes in ipairs(spreadSeeds(SCENES_KEPT, 12, 200, 24680)) do seeds[#seeds + 1] = bytes end
    return seeds
end

-- The steps of a seed's plan: a call of the function by id in its form number fi (from 1),
-- and the making of an object of a class by its creator's function name and form number.
local function callStep(id, fi)
    return function(catalog)
        for i, f in ipairs(catalog.functions) do
            if f.id == id then return { OP_CALL, i - 1, fi - 1 } end
        end
        error("no documented function " .. id)
    end
end
local function createStep(class, name, fi)
    return function(catalog)
        for n, made in ipairs(catalog.makeable) do
            if made == class then
                for ci, c in ipairs(catalog.creators[class]) do
                    if c.f.name == name and c.form == fi then return { OP_CREATE, n - 1, ci - 1 } end
                end
            end
        end
        error("no creator " .. class .. "." .. name .. " form " .. fi)
    end
end
local function addStep() return function() return { OP_ADD } end end
local function framesStep(frames, input)
    return function()
        for i, n in ipairs(FRAMES) do
            if n == frames then return { OP_FRAMES, i - 1, input } end
        end
        error("no frames step of " .. frames)
    end
end

-- What the seeds of some handler functions do before installing theirs, so that the handler
-- hears the input sent: layers take touches, keys and acceleration once enabled; a menu item
-- is tapped in a menu. Wishes are the data bytes they need ({label, byte}).
SETUP = {
    ["ly.Layer.registerScriptTouchHandler"] = {
        make = "ly.Layer", before = { callStep("ly.Layer.setTouchEnabled", 1) }, wishes = { { "bool", 0 } },
    },
    ["ly.Layer.registerScriptKeypadHandler"] = {
        make = "ly.Layer", before = { callStep("ly.Layer.setKeyboardEnabled", 1) }, wishes = { { "bool", 0 } },
    },
    ["ly.Layer.registerScriptAccelerateHandler"] = {
        make = "ly.Layer", before = { callStep("ly.Layer.setAccelerometerEnabled", 1) }, wishes = { { "bool", 0 } },
    },
    -- A labelled item (V[27]) in a menu (V[28]:  ly.Menu:create(V[27])) in the scene.
    ["ly.MenuItem.registerScriptTapHandler"] = {
        make = "ly.MenuItemFont", apart = true,
        before = { createStep("ly.Menu", "create", 2), addStep() },
        wishes = { { "shape", 1 }, { "slot", 2 }, { "shape", 0 }, { "found", 1 }, { "object", 0 },
                   { "found", 1 }, { "object", 2 } },
    },
    -- The same tapped item, given its handler through the proxy (the item is the first node).
    ["ly.LYBProxy.setCallback"] = {
        make = "ly.MenuItemFont", apart = true,
        before = { createStep("ly.Menu", "create", 2), addStep() },
        wishes = { { "shape", 1 }, { "slot", 2 }, { "shape", 0 }, { "found", 1 }, { "object", 0 },
                   { "found", 1 }, { "object", 2 } },
    },
    -- A widget of 100 x 100 points that takes touches.
    ["lyui.Widget.addTouchEventListener"] = {
        before = { callStep("lyui.Widget.setTouchEnabled", 1), callStep("ly.Node.setContentSize", 1) },
        wishes = { { "bool", 0 }, { "number", 4 }, { "number", 4 } },
    },
    -- A button with a title (V[27]) in the scene, touched at its middle.
    ["ly.Control.registerControlEventHandler"] = {
        make = false, before = { createStep("ly.ControlButton", "create", 4), addStep() },
        wishes = { { "number", 4 } },
    },
    -- An edit box (V[27], over a picture-less frame in V[29]) in the scene, touched and typed in.
    ["ly.EditBox.registerScriptEditBoxHandler"] = {
        make = false,
        before = { createStep("ly.Scale9Sprite", "create", 1), createStep("ly.EditBox", "create", 3), addStep() },
        wishes = { { "slot", 3 }, { "slot", 1 } },
    },
    -- A list of 100 x 100 points (V[27]) in the scene holding one item of its size (V[28]) that
    -- takes touches: the touch at the list's middle selects it.
    ["lyui.ListView.addEventListener"] = {
        make = false,
        before = { createStep("lyui.ListView", "create", 1), addStep(), callStep("ly.Node.setContentSize", 1),
                   createStep("lyui.Widget", "create", 1), callStep("lyui.Widget.setTouchEnabled", 1),
                   callStep("ly.Node.setContentSize", 1), callStep("lyui.ListView.pushBackCustomItem", 1) },
        wishes = { { "slot", 1 }, { "object", 1 }, { "number", 4 }, { "number", 4 }, { "object", 1 }, { "slot", 2 },
                   { "bool", 0 }, { "object", 1 }, { "number", 4 }, { "number", 4 }, { "object", 2 },
                   { "object", 1 } },
    },
    -- A page view of 100 x 100 points (V[27]) in the scene with two pages (V[28], V[29]),
    -- turned to the second.
    ["lyui.PageView.addEventListener"] = {
        make = false,
        before = { createStep("lyui.PageView", "create", 1), addStep(), callStep("ly.Node.setContentSize", 1),
                   createStep("lyui.Layout", "create", 1), callStep("lyui.PageView.addPage", 1),
                   createStep("lyui.Layout", "create", 1), callStep("lyui.PageView.addPage", 1) },
        after = { callStep("lyui.PageView.scrollToPage", 1) },
        wishes = { { "slot", 1 }, { "object", 1 }, { "number", 4 }, { "number", 4 }, { "object", 1 }, { "slot", 2 },
                   { "object", 1 }, { "slot", 3 }, { "object", 2 } },
    },
    -- A dispatcher of the script's own, enabled; the listener it answers goes into V[30].
    ["ly.EventDispatcher.addCustomEventListener"] = {
        before = { callStep("ly.EventDispatcher.setEnabled", 1) }, wishes = { { "bool", 0 }, { "slot", 4 } },
    },
    -- The director's scheduler (V[27], over the director), which the frames tick.
    ["ly.Scheduler.scheduleScriptFunc"] = {
        make = "ly.Director", apart = true, before = { callStep("ly.Director.getScheduler", 1) },
    },
    -- A node named "a" (V[27]) in the scene, whose children are searched for "a".
    ["ly.Node.enumerateChildren"] = {
        make = "ly.Node", before = { callStep("ly.Node.setName", 1) },
        wishes = { { "object", 1 }, { "object", 1 }, { "object", 0 } },
    },
    -- A picture the demo has, loaded first, so that the answer comes at the call rather than
    -- whenever the loading thread is done.
    ["ly.TextureCache.addImageAsync"] = {
        before = { callStep("ly.TextureCache.addImage", 1) },
        wishes = { { "file", 0 }, { "asset", "res/blade.png" }, { "slot", 2 }, { "file", 0 },
                   { "asset", "res/blade.png" } },
    },
    -- Views made with their container, in the scene, answering their own delegate; scrolled.
    ["ly.ScrollView.registerScriptHandler"] = {
        make = false,
        before = { createStep("ly.ScrollView", "create", 3), addStep(), callStep("ly.ScrollView.setDelegate", 1) },
        after = { callStep("ly.ScrollView.setContentOffset", 2) },
    },
    -- The table's handler is its data source's count of cells (event 8), asked when it scrolls.
    ["ly.TableView.registerScriptHandler"] = {
        make = false,
        before = { createStep("ly.TableView", "create", 1), addStep(), callStep("ly.TableView.setDelegate", 1),
                   callStep("ly.TableView.setDataSource", 1) },
        after = { callStep("ly.ScrollView.setContentOffset", 2) },
        wishes = { { "event", 0 } },
    },
    -- The demo's skeleton (V[27]) in the scene, playing its animation "wave".
    ["sp.SkeletonAnimation.registerSkeletonEventHandler"] = {
        make = false,
        before = { createStep("sp.SkeletonAnimation", "create", 1), addStep(),
                   callStep("sp.SkeletonAnimation.setAnimation", 1) },
        wishes = { { "file", 0 }, { "asset", "res/demo_hero.json" }, { "file", 0 }, { "asset", "res/demo_hero.atlas" },
                   { "string", WAVE } },
    },
    -- A movie player (V[27]) in the scene, given a file and played.
    ["lyexp.VideoPlayer.addEventListener"] = {
        after = { callStep("lyexp.VideoPlayer.setFileName", 1), callStep("lyexp.VideoPlayer.play", 1) },
    },
    -- A node (V[27]) given its callback before it goes into the scene, which it then enters.
    ["ly.Node.setOnEnterCallback"] = { make = "ly.Node", apart = true, after = { addStep() } },
    ["ly.Node.setonEnterTransitionDidFinishCallback"] = { make = "ly.Node", apart = true, after = { addStep() } },
    -- The scene reader, which then reads the demo's editor scene: its function hears each
    -- component made.
    ["lys.SceneReader.setTarget"] = {
        after = { callStep("lys.SceneReader.createNodeWithSceneFile", 2) },
        wishes = { { "file", 0 }, { "asset", "res/armature/scene/editorscene.json" } },
    },
    -- The demo's timeline (V[28]) run on the node tree of its file (V[30]) in the scene, from
    -- its first frame: its event frames come at frames 10 and 50.
    ["lys.ActionTimeline.setFrameEventCallFunc"] = {
        make = false,
        before = { createStep("lys.ActionTimelineCache", "getInstance", 1),
                   callStep("lys.ActionTimelineCache.createAction", 1), createStep("lys.NodeReader", "getInstance", 1),
                   callStep("lys.NodeReader.createNode", 1), addStep(), callStep("ly.Node.runAction", 1),
                   callStep("lys.ActionTimeline.gotoFrameAndPlay", 1) },
        wishes = { { "slot", 1 }, { "file", 0 }, { "asset", "res/timeline/demo.json" }, { "slot", 2 }, { "slot", 3 },
                   { "file", 0 }, { "asset", "res/timeline/demo.json" }, { "slot", 4 } },
    },
}

-- A physics scene (V[27]) the director has gone to (over V[28]), then given two nodes (V[30], V[32])
-- with round bodies of radius 100 (V[29], V[31]) that overlap and test every contact; the
-- contact listener (V[33]) goes to the scene's dispatcher (V[34]).
-- The wishes of one body and its node: the body (the last made, 1 among the bodies) into slot
-- `slot`, its node into the next, the node being the `node`-th (from 0) among the nodes.
local function physicsBody(slot, node)
    return { { "slot", slot }, { "number", 4 }, { "slot", slot + 1 }, { "object", 1 }, { "object", node },
             { "parent", 0 }, { "object", 1 }, { "object", node }, { "int", 8 }, { "object", 1 } }
end
local CONTACT = { { "slot", 1 }, { "slot", 2 }, { "object", 1 }, { "object", 0 } }
for _, w in ipairs(physicsBody(3, 2)) do CONTACT[#CONTACT + 1] = w end
for _, w in ipairs(physicsBody(5, 3)) do CONTACT[#CONTACT + 1] = w end
for _, w in ipairs({ { "slot", 7 }, { "object", 1 }, { "slot", 8 } }) do
    CONTACT[#CONTACT + 1] = w
end
local bodySteps = { createStep("ly.PhysicsBody", "createCircle", 3), createStep("ly.Node", "create", 1),
                    callStep("ly.Node.setPhysicsBody", 1), addStep(), callStep("ly.PhysicsBody.setContactTestBitmask", 1) }
local contactSteps = { createStep("ly.Scene", "createWithPhysics", 1), createStep("ly.Director", "getInstance", 1),
                       callStep("ly.Director.replaceScene", 1), framesStep(2, 0) }
for _ = 1, 2 do
    for _, step in ipairs(bodySteps) do contactSteps[#contactSteps + 1] = step end
end
for _, step in ipairs({ createStep("ly.EventListenerPhysicsContact", "create", 1), callStep("ly.Node.getEventDispatcher", 1) }) do
    contactSteps[#contactSteps + 1] = step
end
-- The dispatcher takes a listener only once it has a handler: added after the call, on the
-- first node the program knows of after the running scene.
SETUP["ly.EventListenerPhysicsContact.registerScriptHandler"] = {
    make = false, before = contactSteps, wishes = CONTACT,
    after = { callStep("ly.EventDispatcher.addEventListenerWithSceneGraphPriority", 1) },
}

-- The demo's armature "robot" (V[28], its file read into the armature data, V[27]) in the
-- scene, its animation (V[29]) playing its first movement ("idle", whose frames send an event).
local ARMATURE = {
    make = false,
    before = { createStep("lys.ArmatureDataManager", "getInstance", 1),
               callStep("lys.ArmatureDataManager.addArmatureFileInfo", 1), createStep("lys.Armature", "create", 2),
               addStep(), callStep("lys.Armature.getAnimation", 1), callStep("lys.ArmatureAnimation.playWithIndex", 1) },
    wishes = { { "slot", 1 }, { "file", 0 }, { "asset", "res/armature/robot.ExportJson" }, { "slot", 2 },
               { "string", ROBOT }, { "slot", 3 }, { "int", 0 } },
}
SETUP["lys.ArmatureAnimation.setFrameEventCallFunc"] = ARMATURE
SETUP["lys.ArmatureAnimation.setMovementEventCallFunc"] = ARMATURE

-- A physics scene (V[27]), its world (V[28]) and a node (V[30]) in it with a round body of
-- radius 100 (V[29]) around the point the queries ask about.
local PHYSICS_WORLD = {
    make = false,
    before = { createStep("ly.Scene", "createWithPhysics", 1), callStep("ly.Scene.getPhysicsWorld", 1),
               createStep("ly.PhysicsBody", "createCircle", 3), createStep("ly.Node", "create", 1),
               callStep("ly.Node.setPhysicsBody", 1), addStep() },
    wishes = { { "slot", 1 }, { "object", 1 }, { "slot", 2 }, { "slot", 3 }, { "number", 4 }, { "slot", 4 },
               { "object", 0 }, { "object", 2 }, { "parent", 0 }, { "object", 1 }, { "object", 2 } },
}
for _, query in ipairs({ "queryPoint", "queryRect", "rayCast" }) do SETUP["ly.PhysicsWorld." .. query] = PHYSICS_WORLD end

-- ---------------------------------------------------------------------------------------------
-- Physics scenes

-- A planner whose wishes are given statement by statement: each statement's table maps a label
-- to the values its data bytes of that label take, in the order they are read (1 for the
-- others), so that a long plan is written without counting the reads of every other statement.
local StepPlanner = setmetatable({}, { __index = Planner })
StepPlanner.__index = StepPlanner
local function stepPlanner(catalog, steps)
    local p = setmetatable(planner(true), StepPlanner)
    p.callbacks = true
    p.stepWishes, p.step = {}, 0
    for _, s in ipairs(steps) do
        p:plan(unpack(s[1](catalog)))
        p.stepWishes[#p.stepWishes + 1] = s[2] or {}
    end
    return p
end
function StepPlanner:op()
    self.step = self.step + 1
    self.current = {}
    for label, values in pairs(self.stepWishes[self.step] or {}) do
        self.current[label] = { unpack(values) }
    end
    return Planner.op(self)
end
function StepPlanner:wished(label)
    local queue = label and self.current and self.current[label]
    if queue and #queue > 0 then return table.remove(queue, 1) end
    return nil
end
function StepPlanner:byte(label)
    local v = self:wished(label) or 1
    self:put(v)
    return v
end
function StepPlanner:data(n, label)
    local v = self:wished(label)
    if v == nil then return (self:byte() * 256 + self:byte()) % n end
    v = v % n
    self:put(math.floor(v / 256)) self:put(v % 256)
    return v
end

-- Data bytes of the values the plans below pick: NUMBERS and INTS positions.
local N0, N05, N1, N10, N100 = 0, 1, 2, 3, 4
local N_FLOAT_MAX, N1E8, N1E_8, N1E30, N3600 = 12, 13, 14, 15, 16
local I2, I_MINUS1, I_INT_MAX = 2, 8, 13

-- A physics scene (V[27]) that the director has gone to (V[28]), and its world (V[29]).
local function physicsStage()
    return {
        { createStep("ly.Scene", "createWithPhysics", 1), { slot = { 1 } } },
        { createStep("ly.Director", "getInstance", 1), { slot = { 2 } } },
        -- The scene among the scenes (the first program's V[25], then V[27]); the director.
        { callStep("ly.Director.replaceScene", 1), { object = { 1, 0 } } },
        { framesStep(2, 0) },
        { callStep("ly.Scene.getPhysicsWorld", 1), { object = { 1 }, slot = { 3 } } },
    }
end

-- A body made by `factory` in its form `form` (its data bytes `wish`) into slot `bodySlot`, on a
-- new node in the next slot, in the physics scene: `nth` counts the bodies made before it (they
-- come before it among the bodies) and the nodes' place among the nodes is 2 + nth (after the
-- two scenes, V[25] and V[27]). `position`, when given, are the node's x and y (NUMBERS bytes).
local function physicsBody(steps, factory, form, wish, bodySlot, nth, position)
    wish.slot = { bodySlot - SCENE - 1 }
    steps[#steps + 1] = { createStep("ly.PhysicsBody", factory, form), wish }
    steps[#steps + 1] = { createStep("ly.Node", "create", 1), { slot = { bodySlot - SCENE } } }
    steps[#steps + 1] = { callStep("ly.Node.setPhysicsBody", 1), { object = { nth, 2 + nth } } }
    if position then
        steps[#steps + 1] = { callStep("ly.Node.setPosition", 2), { number = position, object = { 2 + nth } } }
    end
    steps[#steps + 1] = { addStep(), { parent = { 0 }, object = { 1, 2 + nth } } }
end

-- Three points of a triangle, as a table of Vec2's data bytes: its length, then x and y of each.
local TRIANGLE = { items = { 3 }, coord = { N0, N0, N10, N0, N0, N10 } }

local function copy(t)
    local c = {}
    for k, v in pairs(t) do c[k] = { unpack(v) } end
    return c
end

-- The running scene of these plans is a physics scene, so that whatever the fuzzer adds to them
-- is followed by world steps:
--   physics-shapes: a body of every shape kind (circle, box, polygon; edge segment, box,
--     polygon and chain) on its own node, the solid ones testing every contact, and a contact
--     listener with a generated body heard by the scene's dispatcher (V[44], V[45]);
--   physics-joints-linear and -rotary: a static ground edge (V[30], its node V[31]) and two
--     boxes (V[32], V[34]; nodes V[33], V[35]) joined by every kind of joint in turn, each made
--     into V[36] and added to the world (the fixed and pin joints glue a box to the ground).
local function physicsPlans()
    local plans = {}
    local shapes = physicsStage()
    local kinds = {
        { "createCircle", 3, { number = { N10 } }, true },
        { "createBox", 3, { coord = { N10, N10 } }, true },
        { "createPolygon", 1, copy(TRIANGLE), true },
        { "createEdgeSegment", 3, { coord = { N0, N0, N100, N0 } } },
        { "createEdgeBox", 4, { coord = { N100, N100 } } },
        { "createEdgePolygon", 1, copy(TRIANGLE) },
        { "createEdgeChain", 1, copy(TRIANGLE) },
    }
    -- The solid bodies apart above the edges, which stay at the scene's corner.
    local positions = { { N10, N100 }, { N100, N100 }, { N1, N100 } }
    for i, k in ipairs(kinds) do
        physicsBody(shapes, k[1], k[2], k[3], SCENE + 5 + 2 * (i - 1), i - 1, positions[i])
        if k[4] then
            shapes[#shapes + 1] = { callStep("ly.PhysicsBody.setContactTestBitmask", 1),
                                    { int = { I_MINUS1 }, object = { i - 1 } } }
        end
    end
    local listener = SCENE + 19
    shapes[#shapes + 1] = { createStep("ly.EventListenerPhysicsContact", "create", 1), { slot = { listener - SCENE - 1 } } }
    -- Its generated body keeps what it is given, and makes what it makes, in the last slots,
    -- away from the scene and the bodies.
    shapes[#shapes + 1] = { callStep("ly.EventListenerPhysicsContact.registerScriptHandler", 1),
                            { object = { 0 }, slot = { 20, 21, 22, 23, 20, 21, 22, 23 } } }
    -- The physics scene's dispatcher (the scene is the second node), then the listener added
    -- on the scene.
    shapes[#shapes + 1] = { callStep("ly.Node.getEventDispatcher", 1), { object = { 1 }, slot = { listener - SCENE } } }
    shapes[#shapes + 1] = { callStep("ly.EventDispatcher.addEventListenerWithSceneGraphPriority", 1),
                            { object = { 0, 1, 0 } } }
    shapes[#shapes + 1] = { framesStep(32, 0) }
    plans[#plans + 1] = shapes

    -- Ground and two boxes; joint constructs take (a, b, ...) among the bodies [ground, A, B].
    local function jointStage()
        local steps = physicsStage()
        physicsBody(steps, "createEdgeSegment", 3, { coord = { N0, N0, N100, N0 } }, SCENE + 5, 0)
        physicsBody(steps, "createBox", 3, { coord = { N10, N10 } }, SCENE + 7, 1, { N10, N100 })
        physicsBody(steps, "createBox", 3, { coord = { N10, N10 } }, SCENE + 9, 2, { N100, N100 })
        return steps
    end
    local function joint(steps, class, form, wish)
        wish.slot = { 10 }
        steps[#steps + 1] = { createStep(class, "construct", form), wish }
        steps[#steps + 1] = { callStep("ly.PhysicsWorld.addJoint", 1), { object = { 0, 0 } } }
    end
    local linear = jointStage()
    joint(linear, "ly.PhysicsJointFixed", 1, { object = { 0, 1 }, coord = { N10, N100 } })
    joint(linear, "ly.PhysicsJointPin", 1, { object = { 0, 2 }, coord = { N100, N0 } })
    joint(linear, "ly.PhysicsJointLimit", 1, { object = { 1, 2 }, coord = { N0, N0, N0, N0 } })
    joint(linear, "ly.PhysicsJointDistance", 1, { object = { 1, 2 }, coord = { N1, N0, N0, N1 } })
    joint(linear, "ly.PhysicsJointSpring", 1, { object = { 1, 2 }, coord = { N0, N0, N0, N0 }, number = { N10, N1 } })
    joint(linear, "ly.PhysicsJointGroove", 1, { object = { 1, 2 }, coord = { N0, N0, N10, N0, N0, N0 } })
    linear[#linear + 1] = { framesStep(32, 0) }
    plans[#plans + 1] = linear
    local rotary = jointStage()
    joint(rotary, "ly.PhysicsJointRotarySpring", 1, { object = { 1, 2 }, number = { N10, N1 } })
    joint(rotary, "ly.PhysicsJointRotaryLimit", 1, { object = { 1, 2 }, number = { N0, N1 } })
    joint(rotary, "ly.PhysicsJointRatchet", 1, { object = { 1, 2 }, number = { N0, N05 } })
    joint(rotary, "ly.PhysicsJointGear", 1, { object = { 1, 2 }, number = { N0, N1 } })
    joint(rotary, "ly.PhysicsJointMotor", 1, { object = { 1, 2 }, number = { N1 } })
    rotary[#rotary + 1] = { framesStep(32, 0) }
    plans[#plans + 1] = rotary
    return plans
end

-- The roads by which values the engine derives (a step's length, a body's motion after a
-- step, a joint's effective mass) or objects it moves (a shape between bodies, a joint across
-- worlds, a shape through a node's scale of 0) once reached the physics library's checks or
-- freed memory, as named plans: {name, steps} each.
local function physicsRoads()
    local roads = {}
    -- The joint stage's bodies are [ground V[30], A V[32], B V[34]], their nodes the 2nd to
    -- 4th nodes (V[31], V[33], V[35]; after the two scenes).
    local function jointStage()
        local steps = physicsStage()
        physicsBody(steps, "createEdgeSegment", 3, { coord = { N0, N0, N100, N0 } }, SCENE + 5, 0)
        physicsBody(steps, "createBox", 3, { coord = { N10, N10 } }, SCENE + 7, 1, { N10, N100 })
        physicsBody(steps, "createBox", 3, { coord = { N10, N10 } }, SCENE + 9, 2, { N100, N100 })
        return steps
    end
    local function add(steps, step) steps[#steps + 1] = step end
    -- A joint made into V[36 + nth] and added to the world; `nth` counts the joints before it.
    local function joint(steps, class, wish, nth)
        wish.slot = { 10 + nth }
        add(steps, { createStep(class, "construct", 1), wish })
        add(steps, { callStep("ly.PhysicsWorld.addJoint", 1), { object = { nth, 0 } } })
    end
    -- Calls that meet the library's checks of a body between steps: the node of body A moved,
    -- A pushed, B frozen.
    local function meet(steps)
        add(steps, { callStep("ly.Node.setPosition", 2), { number = { N100, N100 }, object = { 3 } } })
        add(steps, { callStep("ly.PhysicsBody.setVelocity", 1), { coord = { N1, N1 }, object = { 1 } } })
        add(steps, { callStep("ly.PhysicsBody.setDynamic", 1), { bool = { 1 }, object = { 2 } } })
        add(steps, { framesStep(4, 0) })
    end

    -- A groove of no length under A (its ends both at (10, 100)), and one between A and B
    -- shortened to none after two frames (setGrooveB at its grooveA).
    local groove = jointStage()
    joint(groove, "ly.PhysicsJointGroove", { object = { 0, 1 }, coord = { N10, N100, N10, N100, N0, N0 } }, 0)
    joint(groove, "ly.PhysicsJointGroove", { object = { 1, 2 }, coord = { N0, N0, N10, N0, N0, N0 } }, 1)
    add(groove, { framesStep(2, 0) })
    add(groove, { callStep("ly.PhysicsJointGroove.setGrooveB", 1), { coord = { N0, N0 }, object = { 1 } } })
    add(groove, { framesStep(2, 0) })
    meet(groove)
    roads[#roads + 1] = { name = "crash-physics-groove-of-no-length", steps = groove }

    -- Speed, time scale and update rate that multiply past a float: a ball (V[32], node V[33])
    -- resting on the ground, the director's scheduler in V[36].
    local speed = physicsStage()
    physicsBody(speed, "createEdgeSegment", 3, { coord = { N0, N0, N100, N0 } }, SCENE + 5, 0)
    physicsBody(speed, "createCircle", 3, { number = { N10 } }, SCENE + 7, 1, { N10, N10 })
    add(speed, { callStep("ly.Director.getScheduler", 1), { object = { 0 }, slot = { 10 } } })
    add(speed, { callStep("ly.Scheduler.setTimeScale", 1), { number = { N100 }, object = { 0 } } })
    add(speed, { callStep("ly.PhysicsWorld.setSpeed", 1), { number = { N_FLOAT_MAX }, object = { 0 } } })
    add(speed, { framesStep(2, 0) })
    add(speed, { callStep("ly.PhysicsWorld.setSpeed", 1), { number = { N3600 }, object = { 0 } } })
    add(speed, { callStep("ly.Scheduler.setTimeScale", 1), { number = { N_FLOAT_MAX }, object = { 0 } } })
    add(speed, { framesStep(2, 0) })
    add(speed, { callStep("ly.PhysicsWorld.setUpdateRate", 1), { int = { I2 }, object = { 0 } } })
    add(speed, { callStep("ly.Scheduler.setTimeScale", 1), { number = { N1E30 }, object = { 0 } } })
    add(speed, { framesStep(4, 0) })
    add(speed, { callStep("ly.Node.setPosition", 2), { number = { N10, N100 }, object = { 3 } } })
    add(speed, { callStep("ly.PhysicsWorld.setUpdateRate", 1), { int = { I_INT_MAX }, object = { 0 } } })
    add(speed, { framesStep(4, 0) })
    roads[#roads + 1] = { name = "crash-physics-step-past-a-float", steps = speed }

    -- Mass 1e8 and moment 1e-8: A pinned to the ground 9 points from its centre (made so), B
    -- on a groove anchored (1, 1) from its centre (its moment set after joining).
    local apart = jointStage()
    add(apart, { callStep("ly.PhysicsBody.setMass", 1), { number = { N1E8 }, object = { 1 } } })
    add(apart, { callStep("ly.PhysicsBody.setMoment", 1), { number = { N1E_8 }, object = { 1 } } })
    joint(apart, "ly.PhysicsJointPin", { object = { 0, 1 }, coord = { N1, N100 } }, 0)
    add(apart, { callStep("ly.PhysicsBody.setMass", 1), { number = { N1E8 }, object = { 2 } } })
    joint(apart, "ly.PhysicsJointGroove", { object = { 0, 2 }, coord = { N0, N100, N100, N100, N1, N1 } }, 1)
    add(apart, { framesStep(2, 0) })
    add(apart, { callStep("ly.PhysicsBody.setMoment", 1), { number = { N1E_8 }, object = { 2 } } })
    add(apart, { framesStep(4, 0) })
    meet(apart)
    roads[#roads + 1] = { name = "crash-physics-pin-mass-and-moment-apart", steps = apart }

    -- A ball (V[32], node V[33]) over the ground, its node scaled to 0 and then by ScaleTo (V[34])
    -- back to 1 over half a second.
    local scale = physicsStage()
    physicsBody(scale, "createEdgeSegment", 3, { coord = { N0, N0, N100, N0 } }, SCENE + 5, 0)
    physicsBody(scale, "createCircle", 3, { number = { N10 } }, SCENE + 7, 1, { N10, N100 })
    add(scale, { callStep("ly.Node.setScale", 1), { number = { N0 }, object = { 3 } } })
    add(scale, { framesStep(2, 0) })
    add(scale, { createStep("ly.ScaleTo", "create", 1), { number = { N05, N1 }, slot = { 8 } } })
    add(scale, { callStep("ly.Node.runAction", 1), { object = { 0, 3 }, slot = { 9 } } })
    add(scale, { framesStep(32, 0) })
    add(scale, { framesStep(32, 0) })
    roads[#roads + 1] = { name = "seed-physics-scale-zero-and-back", steps = scale }

    -- Two balls on no node (V[27], V[28]); the first one's shape (V[29]) added to the second.
    local moved = {
        { createStep("ly.PhysicsBody", "createCircle", 3), { number = { N10 }, slot = { 1 } } },
        { createStep("ly.PhysicsBody", "createCircle", 3), { number = { N10 }, slot = { 2 } } },
        { callStep("ly.PhysicsBody.getFirstShape", 1), { object = { 0 }, slot = { 3 } } },
        { callStep("ly.PhysicsBody.addShape", 2), { object = { 0, 1 }, slot = { 4 } } },
        { framesStep(2, 0) },
    }
    roads[#roads + 1] = { name = "seed-physics-shape-moved-between-bodies", steps = moved }

    -- A ball of the running physics scene (V[30], node V[31]) pinned to a ball (V[33], node
    -- V[34]) of a physics scene that does not run (V[32]); the pin (V[36]) added to the running
    -- world, which steps, then the other ball's node removed.
    local worlds = physicsStage()
    physicsBody(worlds, "createCircle", 3, { number = { N10 } }, SCENE + 5, 0, { N10, N100 })
    add(worlds, { createStep("ly.Scene", "createWithPhysics", 1), { slot = { 7 } } })
    add(worlds, { createStep("ly.PhysicsBody", "createCircle", 3), { number = { N10 }, slot = { 8 } } })
    add(worlds, { createStep("ly.Node", "create", 1), { slot = { 9 } } })
    add(worlds, { callStep("ly.Node.setPhysicsBody", 1), { object = { 1, 4 } } })
    add(worlds, { addStep(), { parent = { 0 }, object = { 3, 4 } } })
    add(worlds, { createStep("ly.PhysicsJointPin", "construct", 1),
                  { object = { 0, 1 }, coord = { N10, N100 }, slot = { 10 } } })
    add(worlds, { callStep("ly.PhysicsWorld.addJoint", 1), { object = { 0, 0 } } })
    add(worlds, { framesStep(2, 0) })
    add(worlds, { callStep("ly.Node.removeFromParent", 1), { object = { 4 } } })
    add(worlds, { framesStep(4, 0) })
    roads[#roads + 1] = { name = "seed-physics-joint-across-worlds", steps = worlds }
    return roads
end

-- The physics seeds: their plans' bytes, then those of the roads that are no known fault's
-- reproducer.
function physicsSeeds(catalog, limit)
    local out = {}
    local plans = physicsPlans()
    for _, road in ipairs(physicsRoads()) do
        if not road.name:match("^crash%-") then plans[#plans + 1] = road.steps end
    end
    for _, steps in ipairs(plans) do
        local p = stepPlanner(catalog, steps)
        play(generator(catalog, {}, p), limit)
        out[#out + 1] = p:bytes()
    end
    return out
end

-- The physics faults once found by hand: a falling box given moment 0, and two boxes glued by
-- a fixed joint, both then made static (a "freeze"), stepped.
local function physicsReproducers(catalog)
    local list = {}
    local moment = physicsStage()
    physicsBody(moment, "createBox", 3, { coord = { N10, N10 } }, SCENE + 5, 0, { N10, N100 })
    moment[#moment + 1] = { framesStep(2, 0) }
    moment[#moment + 1] = { callStep("ly.PhysicsBody.setMoment", 1), { number = { N0 }, object = { 0 } } }
    moment[#moment + 1] = { framesStep(4, 0) }
    list[#list + 1] = { name = "crash-physics-moment-zero", planner = stepPlanner(catalog, moment) }
    local frozen = physicsStage()
    physicsBody(frozen, "createBox", 3, { coord = { N10, N10 } }, SCENE + 5, 0, { N10, N100 })
    physicsBody(frozen, "createBox", 3, { coord = { N10, N10 } }, SCENE + 7, 1, { N100, N100 })
    frozen[#frozen + 1] = { createStep("ly.PhysicsJointFixed", "construct", 1),
                            { object = { 0, 1 }, coord = { N10, N100 }, slot = { 10 } } }
    frozen[#frozen + 1] = { callStep("ly.PhysicsWorld.addJoint", 1), { object = { 0, 0 } } }
    frozen[#frozen + 1] = { framesStep(2, 0) }
    frozen[#frozen + 1] = { callStep("ly.PhysicsBody.setDynamic", 1), { bool = { 1 }, object = { 0 } } }
    frozen[#frozen + 1] = { callStep("ly.PhysicsBody.setDynamic", 1), { bool = { 1 }, object = { 1 } } }
    frozen[#frozen + 1] = { framesStep(4, 0) }
    list[#list + 1] = { name = "crash-physics-joint-bodies-frozen", planner = stepPlanner(catalog, frozen) }
    for _, road in ipairs(physicsRoads()) do
        if road.name:match("^crash%-") then
            list[#list + 1] = { name = road.name, planner = stepPlanner(catalog, road.steps) }
        end
    end
    return list
end

-- Named inputs that decode into the programs of known faults, each a plan of steps and the
-- data bytes it wishes for, in the order they are read.
local function reproducers(catalog, assets)
    local function fn(id)
        for i, f in ipairs(catalog.functions) do
            if f.id == id then return i - 1 end
        end
        error("no documented function " .. id)
    end
    local function made(class)
        for i, name in ipairs(catalog.makeable) do
            if name == class then return i - 1 end
        end
        error("no creator of " .. class)
    end
    local list = {}
    -- An outer action whose inner Sequence holds a CallFunc that swaps the outer action's
    -- inner action while the Sequence is being stepped; run on the scene, with frames.
    --   V[27] a DelayTime of 1e-9 s, V[28] the CallFunc (whose body makes V[45], a DelayTime of
    --   0.5 s, and gives it to V[30]), V[29] the Sequence {V[27], V[28], V[27]}, V[30] the outer
    --   action over V[29], run on the scene (V[25]).
    -- (the outer action's class, the rest of its arguments, and where V[45] and V[29] are among
    -- the slots holding actions of the kind its setInnerAction and create take)
    local outers = {
        { "", "ly.Repeat", { { "int", 3 } }, 2 },
        { "-forever", "ly.RepeatForever", {}, 1 },
        { "-speed", "ly.Speed", { { "number", 2 } }, 1 },
    }
    for _, o in ipairs(outers) do
        local suffix, class, outerArgs, position = unpack(o)
        local wishes = {
            { "number", 9 },                          -- DelayTime:create(1e-9) into V[27]
            { "slot", 2 },                            -- CallFunc:create(<body>) into V[28]
            { "slot", 20 },                           -- its body keeps its argument in V[46]
            { "calls", 1 }, { "callkind", 2 },        -- two calls: a DelayTime made ...
            { "callee", made("ly.DelayTime") }, { "creator", 0 }, { "slot", 19 },
            { "callkind", 0 },                        -- ... and the outer action's setInnerAction
            { "callee", fn(class .. ".setInnerAction") }, { "form", 0 },
            { "found", 1 }, { "object", position },   -- given V[45]
            { "pool", 29 },                           -- on V[30]
            { "slot", 3 }, { "items", 3 },            -- Sequence:create({V[27], V[28], V[27]}) into V[29]
            { "found", 1 }, { "object", 0 }, { "found", 1 }, { "object", 1 }, { "found", 1 }, { "object", 0 },
            { "slot", 4 }, { "found", 1 }, { "object", position }, -- the outer action over V[29] into V[30]
        }
        for _, w in ipairs(outerArgs) do wishes[#wishes + 1] = w end
        for _, w in ipairs({ { "found", 1 }, { "object", 3 }, { "found", 1 }, { "object", 0 }, { "slot", 10 } }) do
            wishes[#wishes + 1] = w                   -- V[25]:runAction(V[30]), its answer into V[36]
        end
        local p = planner(true, wishes)
        p.callbacks = true
        for _, step in ipairs({ createStep("ly.DelayTime", "create", 1), createStep("ly.CallFunc", "create", 1),
                                createStep("ly.Sequence", "create", 2), createStep(class, "create", 1),
                                callStep("ly.Node.runAction", 1), framesStep(32, 0), framesStep(32, 0) }) do
            p:plan(unpack(step(catalog)))
        end
        list[#list + 1] = { name = "crash-inner-action-swapped-while-running" .. suffix, planner = p }
    end
    -- A node whose user object is a Repeat that is then given, as its inner action, a
    -- TargetedAction on that node: V[27] the node, V[28] a DelayTime, V[29] the Repeat,
    -- V[30] a MoveBy, V[31] the TargetedAction.
    local p = planner(true, {
        { "slot", 1 },                                -- Node:create() into V[27]
        { "slot", 2 },                                -- DelayTime:create(0.5) into V[28]
        { "slot", 3 }, { "found", 1 }, { "object", 0 }, { "int", 3 }, -- Repeat:create(V[28], 3) into V[29]
        { "found", 1 }, { "object", 3 }, { "found", 1 }, { "object", 1 }, -- V[27]:setUserObject(V[29])
        { "slot", 4 }, { "number", 4 },               -- MoveBy:create(100, ...) into V[30]
        { "slot", 5 }, { "found", 1 }, { "object", 1 }, { "found", 1 }, { "object", 2 }, -- TargetedAction:create(V[27], V[30]) into V[31]
        { "found", 1 }, { "object", 3 }, { "found", 1 }, { "object", 0 }, -- V[29]:setInnerAction(V[31])
    })
    for _, step in ipairs({ createStep("ly.Node", "create", 1), createStep("ly.DelayTime", "create", 1),
                            createStep("ly.Repeat", "create", 1), callStep("ly.Node.setUserObject", 1),
                            createStep("ly.MoveBy", "create", 1), createStep("ly.TargetedAction", "create", 1),
                            callStep("ly.Repeat.setInnerAction", 1) }) do
        p:plan(unpack(step(catalog)))
    end
    list[#list + 1] = { name = "leak-ring-through-inner-action", planner = p }
    -- An entry of the director's scheduler (every frame) whose body takes a reference to the
    -- scheduler and ends the director: it first runs in the frames after the program gave back
    -- what it took, and the reference it takes there keeps the scheduler of the ended director.
    --   V[27] the director, V[28] its scheduler; the body keeps its argument in V[31].
    local methods = Generator.methodsOf({ catalog = catalog }, "ly.Scheduler")
    local retain
    for i, f in ipairs(methods) do
        if f.id == "ly.Ref.retain" then retain = i - 1 end
    end
    p = planner(true, {
        { "slot", 1 },                                -- Director:getInstance() into V[27]
        { "slot", 2 },                                -- V[27]:getScheduler() into V[28]
        { "number", 0 },                              -- V[28]:scheduleScriptFunc(<body>, 0, false)
        { "slot", 5 },                                -- its body keeps its argument in V[31]
        { "calls", 1 },                               -- two calls: the scheduler's retain ...
        { "callkind", 1 }, { "callee", retain },
        { "callkind", 0 }, { "callee", fn("ly.Director.endToLua") }, -- ... and V[27]:endToLua()
    })
    p.callbacks = true
    for _, step in ipairs({ createStep("ly.Director", "getInstance", 1), callStep("ly.Director.getScheduler", 1),
                            callStep("ly.Scheduler.scheduleScriptFunc", 1) }) do
        p:plan(unpack(step(catalog)))
    end
    list[#list + 1] = { name = "leak-reference-taken-after-the-program-ended", planner = p }
    for _, entry in ipairs(physicsReproducers(catalog)) do list[#list + 1] = entry end
    -- The scene reader's last root let go within one program: the demo's editor scene read
    -- (V[28], by the reader in V[27]), the script's value of it replaced by the reader, the
    -- garbage collected and a frame passed (its pool lets the root go), then a search by tag.
    -- The reader must not search the root it read through a pointer nobody holds.
    local scene
    for i, name in ipairs(assets or {}) do
        if name == "res/armature/scene/editorscene.json" then scene = i - 1 end
    end
    if scene then
        local steps = {
            { createStep("lys.SceneReader", "getInstance", 1), { slot = { 1 } } },
            { callStep("lys.SceneReader.createNodeWithSceneFile", 2),
              { file = { 0 }, asset = { scene }, found = { 1 }, object = { 0 }, slot = { 2 } } },
            { createStep("lys.SceneReader", "getInstance", 1), { slot = { 2 } } },
            { function() return { 30 } end },
            { framesStep(1, 0) },
            { callStep("lys.SceneReader.getNodeByTag", 1), { int = { 1 }, found = { 1 }, object = { 0 }, slot = { 3 } } },
        }
        list[#list + 1] = { name = "crash-scenereader-root-let-go-in-one-program", planner = stepPlanner(catalog, steps) }
    end
    return list
end

-- The named inputs of known faults (see reproducers): {name, bytes} each. The demo's files
-- (assets) are there for those that read one; the others read no file byte that names one.
function M.reproducers(catalog, limit, assets)
    local out = {}
    for _, entry in ipairs(reproducers(catalog, assets)) do
        play(generator(catalog, assets or {}, entry.planner), limit)
        out[#out + 1] = { name = entry.name, bytes = entry.planner:bytes() }
    end
    return out
end

-- ---------------------------------------------------------------------------------------------
-- Reach

-- For the forms the programs called (a list of lists of ids), lines that say how many
-- documented functions and forms were called out of how many, and which were not.
function M.reach(catalog, calledLists)
    local called = {}
    for _, list in ipairs(calledLists) do
        for _, id in ipairs(list) do called[id] = true end
    end
    local functions, forms, functionsCalled, formsCalled = 0, 0, 0, 0
    local missed = {}
    for _, f in ipairs(catalog.functions) do
        functions = functions + 1
        local any = false
        local ids = {}
        if #f.forms == 0 then ids[1] = f.id .. " (declares no forms)" end
        for _, form in ipairs(f.forms) do ids[#ids + 1] = f.id .. " " .. form.text end
        for _, id in ipairs(ids) do
            forms = forms + 1
            if called[id] then
                formsCalled = formsCalled + 1
                any = true
            else
                missed[#missed + 1] = "not called: " .. id
            end
        end
        if any then functionsCalled = functionsCalled + 1 end
    end
    local lines = {
        string.format("reach: %d of %d documented functions called, %d of %d forms", functionsCalled, functions,
                      formsCalled, forms),
    }
    for _, f in ipairs(catalog.left) do
        local owner = M.excluded[f.owner] and f.owner or f.id
        lines[#lines + 1] = "left out: " .. f.id .. " (" .. M.excluded[owner] .. ")"
    end
    for _, m in ipairs(missed) do lines[#lines + 1] = m end
    return lines
end

-- For the forms whose generated callbacks ran (a set of ids, as B names them), lines that say
-- how many of the documented forms taking a function had a body of theirs run, and which not.
function M.callbackReach(catalog, ran)
    local total, reached, missed = 0, 0, {}
    for _, f in ipairs(catalog.functions) do
        for _, form in ipairs(f.forms) do
            local takes = false
            for _, kind in ipairs(form.params) do takes = takes or kind == "function" end
            if takes then
                total = total + 1
                local id = f.id .. " " .. form.text
                if ran[id] then reached = reached + 1 else missed[#missed + 1] = "callback not run: " .. id end
            end
        end
    end
    local lines = {
        string.format("callback kinds: %d of %d documented forms taking a function had their generated body run",
                      reached, total),
    }
    for _, m in ipairs(missed) do lines[#lines + 1] = m end
    -- The listener programs' moves, by where they ran (a listener's callback during its
    -- dispatch, a node's lifecycle handler, the program itself).
    local places = { "program" }
    for _, p in ipairs(M.listenerPlaces) do places[#places + 1] = p end
    local total2, done, notDone = 0, 0, {}
    for _, move in ipairs(M.listenerMoves) do
        for _, place in ipairs(places) do
            total2 = total2 + 1
            if ran["listener move: " .. move .. " from " .. place] then done = done + 1
            else notDone[#notDone + 1] = "listener move not made: " .. move .. " from " .. place end
        end
    end
    lines[#lines + 1] = string.format("listener moves: %d of %d (move, place) pairs made", done, total2)
    for _, m in ipairs(notDone) do lines[#lines + 1] = m end
    return lines
end

return M
