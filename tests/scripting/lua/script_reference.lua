-- The script reference (docs/script-reference.md, written by tools/bindings/reference) against
-- the live script host with every binding module registered: every class table of every module
-- is there with its base and exactly the native functions the host gives it, and every table of
-- plain functions with its functions. The game's module ("qorlin") is registered by the game's
-- host, not the engine's, and is left to the game's listing checks.
local t = ...

local here = debug.getinfo(1, "S").source:gsub("^@", "")
local root = here:gsub("/tests/scripting/lua/[^/]*$", "")

-- The document's classes: Lua type -> {base = ..., functions = {name = true}}; and its plain
-- tables of functions: path -> {name = true}.
local function readReference()
    local file = assert(io.open(root .. "/docs/script-reference.md", "r"))
    local classes, tables, gameClasses = {}, {}, {}
    local current, inTables, game
    for line in file:lines() do
        if line:match("^## ") then
            inTables = line == "## Tables of functions"
            -- The game's host registers its module, the runner its own table: their checks are theirs.
            game = line == "## Module `qorlin`" or line == "## The runner's table"
            current = nil
        end
        local heading = line:match("^### (.+)$")
        if heading and game then
            current = nil
            gameClasses[heading] = true
        elseif heading then
            current = { functions = {}, base = "" }
            if inTables then
                tables[heading == "Global functions" and "" or heading] = current.functions
            else
                classes[heading] = current
            end
        elseif current then
            local base = line:match("^Base: `([^`]+)`%.$")
            if base then current.base = base end
            local name = line:match("^| `([^`]+)` |")
            if name then current.functions[name] = true end
            if inTables and not line:match("^|") and not line:match("^Events of ") then
                for listed in line:gmatch("`([%w_]+)`[,%s]") do
                    if not listed:match("%.cpp$") then current.functions[listed] = true end
                end
            end
        end
    end
    file:close()
    return classes, tables, gameClasses
end

-- The native functions stored in a table (tolua's own entries and the scripts' aside).
local function nativeFunctions(tbl)
    local names = {}
    for key, value in pairs(tbl) do
        if type(key) == "string" and type(value) == "function" and debug.getinfo(value, "S").what == "C"
            and not key:match("^__") and not key:match("^%.") then
            names[key] = true
        end
    end
    return names
end

local function sortedKeys(set)
    local list = {}
    for k in pairs(set) do list[#list + 1] = k end
    table.sort(list)
    return list
end

-- The class tables reachable from the modules and the globals: Lua type -> class table.
local function liveClasses()
    local registry = debug.getregistry()
    local found = {}
    local function look(prefix, holder)
        for name, value in pairs(holder) do
            if type(name) == "string" and type(value) == "table" then
                local luaType = prefix .. name
                if rawequal(registry[luaType], value) then found[luaType] = value end
            end
        end
    end
    look("", _G)
    for _, module in ipairs({ "ly", "lyui", "lys", "lyexp", "sp" }) do
        look(module .. ".", _G[module])
    end
    return found, registry
end

local function baseOf(registry, class)
    local mt = getmetatable(class)
    local base = mt and registry[mt]
    if base == nil or base == "tolua_commonclass" then return "" end
    return base
end

t.case("every live class table is in the reference with its base and its functions", function()
    local classes, _, gameClasses = readReference()
    local live, registry = liveClasses()
    local missing, wrong = {}, {}
    for _, luaType in ipairs(sortedKeys(live)) do
        local listed = classes[luaType]
        if gameClasses[luaType] then
            -- registered by the game's host
        elseif not listed then
            missing[#missing + 1] = luaType
        else
            t.eq(baseOf(registry, live[luaType]), listed.base, luaType .. "'s base")
            for name in pairs(nativeFunctions(live[luaType])) do
                if not listed.functions[name] then wrong[#wrong + 1] = luaType .. "." .. name end
            end
        end
    end
    table.sort(wrong)
    t.eq(table.concat(missing, " ") .. " | " .. table.concat(wrong, " "), " | ",
         "live classes | live functions the reference leaves out")
end)

t.case("every class and function of the reference is live", function()
    local classes, tables = readReference()
    local registry = debug.getregistry()
    local absent = {}
    local count = 0
    for _, luaType in ipairs(sortedKeys(classes)) do
        count = count + 1
        local class = registry[luaType]
        if type(class) ~= "table" then
            absent[#absent + 1] = luaType
        else
            for name in pairs(classes[luaType].functions) do
                if type(rawget(class, name)) ~= "function" then absent[#absent + 1] = luaType .. "." .. name end
            end
        end
    end
    for _, path in ipairs(sortedKeys(tables)) do
        local holder = _G
        for part in path:gmatch("[^.]+") do holder = holder and holder[part] end
        for name in pairs(tables[path]) do
            if type(holder) ~= "table" or type(rawget(holder, name)) ~= "function" then
                absent[#absent + 1] = (path == "" and "" or path .. ".") .. name
            end
        end
    end
    table.sort(absent)
    t.ok(count > 300, "the reference lists the classes (" .. count .. ")")
    t.eq(table.concat(absent, " "), "", "listed but not live")
end)

t.case("every table of plain functions is in the reference with its functions", function()
    local _, tables = readReference()
    local missing = {}
    for _, path in ipairs({ "gl", "ly.DrawPrimitives", "ly.utils" }) do
        local holder = _G
        for part in path:gmatch("[^.]+") do holder = holder[part] end
        t.ok(tables[path], path .. " is listed")
        for name in pairs(nativeFunctions(holder)) do
            if not (tables[path] or {})[name] then missing[#missing + 1] = path .. "." .. name end
        end
    end
    table.sort(missing)
    t.eq(table.concat(missing, " "), "", "live functions the reference leaves out")
end)
