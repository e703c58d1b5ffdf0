-- One rule for nil where a function goes. Every form the script reference gives that takes a
-- function (generated or hand-written, of every module this host opens) is called here with nil
-- in the place of each of its functions in turn, a function in the others. nil is refused at the
-- call's line, as any other value that is no function: the call answers nothing and tells one
-- engine message naming the function and the nil. Only where the reference says beside the form
-- what nil does there ("function (nil clears it)", "function (or nil, to call none)") is it
-- taken, without a message.
-- A form the reference lists without a call here, or a call for a form it does not list, fails
-- too, so that a form added later is held to the rule.
local t = ...

-- Forms whose objects this script does not make, and where their nil is checked instead.
local ELSEWHERE = {
    ["ly.WebSocket"] = "network.lua (a socket starts its connection thread)",
}
-- The game's module is opened by the game's host, not by this one (its one form,
-- CallFunManager:setFunction, reads its function with luaval_to_handler).
local SECTIONS_ELSEWHERE = { ["Module `qorlin`"] = true }

local PNG = lytest_writable .. "/nil-handlers.png"
local REFERENCE = debug.getinfo(1, "S").source:gsub("^@", ""):gsub("/tests/scripting/lua/[^/]*$", "")
    .. "/docs/script-reference.md"

-- "owner.name (kinds) → result" → the number of functions the form takes and whether the
-- reference lets nil stand for them, for every documented form taking a function.
local function formsTakingFunctions()
    local file = assert(io.open(REFERENCE, "r"))
    local forms = {}
    local section, owner
    for line in file:lines() do
        local heading = line:match("^## (.+)$")
        if heading then section, owner = heading, nil end
        local class = line:match("^### (.+)$")
        if class then owner = class end
        local name, cells = line:match("^| `([%w_]+)` |(.*)|$")
        if name and owner and not SECTIONS_ELSEWHERE[section] and not ELSEWHERE[owner] then
            for form in cells:gmatch("`(%b()[^`]*)`") do
                local params, result = form:match("^(%b())(.*)$")
                local functions, nilTaken = 0, nil
                -- Each parameter "name: kind" or "kind", its remark in brackets kept.
                local plain = params:sub(2, -2)
                local kinds = {}
                local depth, current = 0, ""
                for ch in plain:gmatch(".") do
                    if ch == "(" then depth = depth + 1 elseif ch == ")" then depth = depth - 1 end
                    if ch == "," and depth == 0 then
                        kinds[#kinds + 1] = current
                        current = ""
                    else
                        current = current .. ch
                    end
                end
                if current ~= "" then kinds[#kinds + 1] = current end
                local keyKinds = {}
                for i, param in ipairs(kinds) do
                    local kind = param:gsub("^%s*[%w_]+: ", ""):gsub("^%s+", "")
                    local base, remark = kind:match("^(%S+)%s*(.*)$")
                    if base == "function" then
                        functions = functions + 1
                        local says = remark:find("nil", 1, true) ~= nil
                        t.ok(nilTaken == nil or nilTaken == says, owner .. "." .. name .. ": one rule per form")
                        nilTaken = says
                        kind = "function"
                    end
                    keyKinds[i] = kind
                end
                if functions > 0 then
                    forms[owner .. "." .. name .. " (" .. table.concat(keyKinds, ", ") .. ")" .. result] =
                        { functions = functions, nilTaken = nilTaken }
                end
            end
        end
    end
    file:close()
    return forms
end

local function fn() end
local function pack(...) return { n = select("#", ...), ... } end

-- One call per form, keyed as formsTakingFunctions() keys it; h1, h2, h3 are its functions
-- in order. Objects are made afresh by each call.
local calls = {
    ["ly.AssetsManager.create (string, string, string, function, function, function) → ly.AssetsManager or nil"] =
        function(h1, h2, h3)
            return ly.AssetsManager:create("a", "b", lytest_writable .. "/nil-updates", h1, h2, h3)
        end,
    ["ly.AssetsManager.setDelegate (function, int) → nothing"] = function(h)
        return ly.AssetsManager:create("a", "b", lytest_writable .. "/nil-updates", fn, fn, fn):setDelegate(h, 0)
    end,
    ["ly.CallFunc.create (function) → ly.CallFunc"] = function(h) return ly.CallFunc:create(h) end,
    ["ly.CallFunc.create (function, table) → ly.CallFunc"] = function(h) return ly.CallFunc:create(h, {}) end,
    ["ly.Console.addCommand (ValueMap, function) → nothing"] = function(h)
        return ly.Director:getInstance():getConsole():addCommand({ name = "nilcase", help = "a case" }, h)
    end,
    ["ly.Control.registerControlEventHandler (function, int (ly.Control.EventType)) → nothing"] = function(h)
        return ly.Control:create():registerControlEventHandler(h, 1)
    end,
    ["ly.EditBox.registerScriptEditBoxHandler (function) → nothing"] = function(h)
        return ly.EditBox:create({ width = 40, height = 20 }, ly.Scale9Sprite:create(PNG)):registerScriptEditBoxHandler(h)
    end,
    ["ly.EventDispatcher.addCustomEventListener (string, function) → ly.EventListenerCustom or nil"] = function(h)
        return ly.Director:getInstance():getEventDispatcher():addCustomEventListener("nilcase", h)
    end,
    ["ly.EventListenerAcceleration.create (function) → ly.EventListenerAcceleration"] = function(h)
        return ly.EventListenerAcceleration:create(h)
    end,
    ["ly.EventListenerCustom.create (string, function) → ly.EventListenerCustom"] = function(h)
        return ly.EventListenerCustom:create("nilcase", h)
    end,
    ["ly.EventListenerFocus.registerScriptHandler (function) → nothing"] = function(h)
        return ly.EventListenerFocus:create():registerScriptHandler(h)
    end,
    ["ly.EventListenerKeyboard.registerScriptHandler (function, int) → nothing"] = function(h)
        return ly.EventListenerKeyboard:create():registerScriptHandler(h, 38)
    end,
    ["ly.EventListenerMouse.registerScriptHandler (function, int) → nothing"] = function(h)
        return ly.EventListenerMouse:create(0):registerScriptHandler(h, 48)
    end,
    ["ly.EventListenerPhysicsContact.registerScriptHandler (function, int) → nothing"] = function(h)
        return ly.EventListenerPhysicsContact:create():registerScriptHandler(h, 53)
    end,
    ["ly.EventListenerTouchAllAtOnce.registerScriptHandler (function, int) → nothing"] = function(h)
        return ly.EventListenerTouchAllAtOnce:create():registerScriptHandler(h, 44)
    end,
    ["ly.EventListenerTouchOneByOne.registerScriptHandler (function, int) → nothing"] = function(h)
        return ly.EventListenerTouchOneByOne:create():registerScriptHandler(h, 40)
    end,
    ["ly.GLNode.registerScriptDrawHandler (function) → nothing"] = function(h)
        return ly.GLNode:create():registerScriptDrawHandler(h)
    end,
    ["ly.Layer.registerScriptAccelerateHandler (function) → nothing"] = function(h)
        return ly.Layer:create():registerScriptAccelerateHandler(h)
    end,
    ["ly.Layer.registerScriptKeypadHandler (function) → nothing"] = function(h)
        return ly.Layer:create():registerScriptKeypadHandler(h)
    end,
    ["ly.Layer.registerScriptTouchHandler (function) → nothing"] = function(h)
        return ly.Layer:create():registerScriptTouchHandler(h)
    end,
    ["ly.Layer.registerScriptTouchHandler (function, bool) → nothing"] = function(h)
        return ly.Layer:create():registerScriptTouchHandler(h, true)
    end,
    ["ly.Layer.registerScriptTouchHandler (function, bool, int) → nothing"] = function(h)
        return ly.Layer:create():registerScriptTouchHandler(h, false, 0)
    end,
    ["ly.Layer.registerScriptTouchHandler (function, bool, int, bool) → nothing"] = function(h)
        return ly.Layer:create():registerScriptTouchHandler(h, false, 0, true)
    end,
    ["ly.LYBProxy.setCallback (ly.Node, function) → nothing"] = function(h)
        return ly.LYBProxy:setCallback(ly.MenuItemFont:create("a"), h)
    end,
    ["ly.LYBProxy.setCallback (ly.Node, function, int (ly.Control.EventType)) → nothing"] = function(h)
        return ly.LYBProxy:setCallback(ly.MenuItemFont:create("a"), h, 1)
    end,
    ["ly.MenuItem.registerScriptTapHandler (function) → nothing"] = function(h)
        return ly.MenuItemFont:create("a"):registerScriptTapHandler(h)
    end,
    ["ly.Node.enumerateChildren (string, function) → nothing"] = function(h)
        return ly.Node:create():enumerateChildren("a", h)
    end,
    ["ly.Node.registerScriptHandler (function) → nothing"] = function(h)
        return ly.Node:create():registerScriptHandler(h)
    end,
    ["ly.Node.scheduleUpdateWithPriorityLua (function, int) → nothing"] = function(h)
        return ly.Node:create():scheduleUpdateWithPriorityLua(h, 0)
    end,
    ["ly.Node.setOnEnterCallback (function) → nothing"] = function(h) return ly.Node:create():setOnEnterCallback(h) end,
    ["ly.Node.setonEnterTransitionDidFinishCallback (function) → nothing"] = function(h)
        return ly.Node:create():setonEnterTransitionDidFinishCallback(h)
    end,
    ["ly.Node.setOnExitCallback (function) → nothing"] = function(h) return ly.Node:create():setOnExitCallback(h) end,
    ["ly.Node.setonExitTransitionDidStartCallback (function) → nothing"] = function(h)
        return ly.Node:create():setonExitTransitionDidStartCallback(h)
    end,
    ["ly.PhysicsWorld.queryPoint (function, Vec2) → nothing"] = function(h, _, _, f)
        return f.world:queryPoint(h, { x = 0, y = 0 })
    end,
    ["ly.PhysicsWorld.queryRect (function, Rect) → nothing"] = function(h, _, _, f)
        return f.world:queryRect(h, { x = 0, y = 0, width = 10, height = 10 })
    end,
    ["ly.PhysicsWorld.rayCast (function, Vec2, Vec2) → nothing"] = function(h, _, _, f)
        return f.world:rayCast(h, { x = 0, y = 0 }, { x = 10, y = 10 })
    end,
    ["ly.Scheduler.scheduleScriptFunc (function, number, bool) → int"] = function(h)
        return ly.Director:getInstance():getScheduler():scheduleScriptFunc(h, 0, true)
    end,
    ["ly.ScrollView.registerScriptHandler (function, int) → nothing"] = function(h)
        return ly.ScrollView:create():registerScriptHandler(h, 0)
    end,
    ["ly.ScrollView.registerScriptHandler (function) → nothing"] = function(h)
        return ly.ScrollView:create():registerScriptHandler(h)
    end,
    ["ly.TableView.registerScriptHandler (function, int) → nothing"] = function(h)
        return ly.TableView:create({ width = 40, height = 40 }):registerScriptHandler(h, 0)
    end,
    ["ly.TableView.registerScriptHandler (function) → nothing"] = function(h)
        return ly.TableView:create({ width = 40, height = 40 }):registerScriptHandler(h)
    end,
    ["ly.TextureCache.addImageAsync (string, function) → nothing"] = function(h)
        return ly.Director:getInstance():getTextureCache():addImageAsync(PNG, h)
    end,
    ["ly.XMLHttpRequest.registerScriptHandler (function) → nothing"] = function(h)
        return ly.XMLHttpRequest:new():registerScriptHandler(h)
    end,
    ["lyexp.VideoPlayer.addEventListener (function) → nothing"] = function(h)
        return lyexp.VideoPlayer:create():addEventListener(h)
    end,
    ["lys.ActionTimeline.setFrameEventCallFunc (function) → nothing"] = function(h)
        return lys.ActionTimeline:create():setFrameEventCallFunc(h)
    end,
    ["lys.ArmatureAnimation.setFrameEventCallFunc (function) → nothing"] = function(h)
        return lys.Armature:create():getAnimation():setFrameEventCallFunc(h)
    end,
    ["lys.ArmatureAnimation.setMovementEventCallFunc (function) → nothing"] = function(h)
        return lys.Armature:create():getAnimation():setMovementEventCallFunc(h)
    end,
    -- A load on the loader's thread: its nil is loaded with in armature_data.lua, a threaded script.
    ["lys.ArmatureDataManager.addArmatureFileInfoAsync (string, function) → nothing"] =
        "armature_data.lua, a load's function case",
    ["lys.ArmatureDataManager.addArmatureFileInfoAsync (string, string, string, function) → nothing"] =
        "armature_data.lua, a load's function case",
    ["lys.SceneReader.setTarget (function) → nothing"] = function(h)
        return lys.SceneReader:getInstance():setTarget(h)
    end,
    ["lyui.CheckBox.addEventListener (function) → nothing"] = function(h) return lyui.CheckBox:create():addEventListener(h) end,
    ["lyui.ListView.addEventListener (function) → nothing"] = function(h) return lyui.ListView:create():addEventListener(h) end,
    ["lyui.ListView.addScrollViewEventListener (function) → nothing"] = function(h)
        return lyui.ListView:create():addScrollViewEventListener(h)
    end,
    ["lyui.PageView.addEventListener (function) → nothing"] = function(h) return lyui.PageView:create():addEventListener(h) end,
    ["lyui.ScrollView.addEventListener (function) → nothing"] = function(h)
        return lyui.ScrollView:create():addEventListener(h)
    end,
    ["lyui.Slider.addEventListener (function) → nothing"] = function(h) return lyui.Slider:create():addEventListener(h) end,
    ["lyui.TextField.addEventListener (function) → nothing"] = function(h)
        return lyui.TextField:create():addEventListener(h)
    end,
    ["lyui.Widget.addTouchEventListener (function) → nothing"] = function(h)
        return lyui.Widget:create():addTouchEventListener(h)
    end,
    ["sp.SkeletonAnimation.registerSkeletonEventHandler (function) → nothing"] = function(h)
        return sp.SkeletonAnimation:create(t.writeSkeleton()):registerSkeletonEventHandler(h)
    end,
    ["ScriptHandlerMgr.registerScriptHandler (ly.Ref, function, int) → int"] = function(h)
        return ScriptHandlerMgr:getInstance():registerScriptHandler(ly.Node:create(), h, 0)
    end,
    -- A capture waits for the next frame drawn: capture.lua takes its nil.
    ["ly.utils.captureScreen (function, string) → nothing"] = "capture.lua",
}

t.case("every documented form taking a function has its call here, and only those", function()
    local forms = formsTakingFunctions()
    local missing, extra = {}, {}
    for key in pairs(forms) do
        if calls[key] == nil then missing[#missing + 1] = key end
    end
    for key in pairs(calls) do
        if not forms[key] then extra[#extra + 1] = key end
    end
    table.sort(missing)
    table.sort(extra)
    t.eq(table.concat(missing, "\n"), "", "documented forms without a call")
    t.eq(table.concat(extra, "\n"), "", "calls for forms the reference does not give")
end)

t.case("nil where a function goes is refused at the line, unless the reference says what it does there", function()
    t.sheet(PNG)
    local scene = ly.Scene:createWithPhysics()
    ly.Director:getInstance():runWithScene(scene)
    t.frames(1)
    local f = { world = scene:getPhysicsWorld() }
    local keys = {}
    for key in pairs(formsTakingFunctions()) do keys[#keys + 1] = key end
    table.sort(keys)
    t.messages()
    local forms = formsTakingFunctions()
    for _, key in ipairs(keys) do
        local form = forms[key]
        local call = calls[key]
        local owner, name = key:match("^(%S+)%.([%w_]+) ")
        local shown = (owner == "ly.utils" and "ly.utils." or owner .. ":") .. name
        if type(call) == "string" then
            t.ok(form.nilTaken, key .. ": taken where " .. call .. " takes it, as the reference says")
        end
        for position = 1, type(call) == "function" and form.functions or 0 do
            local args = {}
            for i = 1, form.functions do
                if i ~= position then args[i] = fn end
            end
            local what = key .. ", nil for function " .. position
            local results = { n = 0 }
            local ok, failure = pcall(function() results = pack(call(args[1], args[2], args[3], f)) end)
            t.ok(ok, what .. ": raised no error: " .. tostring(failure))
            local told = t.messages()
            if form.nilTaken then
                t.eq(#told, 0, what .. ": taken without a message (" .. (told[1] and told[1].message or "") .. ")")
            else
                t.eq(results.n, 0, what .. ": answers nothing")
                t.eq(#told, 1, what .. ": one message")
                local message = told[1] and told[1].message or ""
                -- (A hand-written method names the class of the object it was called on.)
                t.ok(message:find(shown .. " ", 1, true) == 1 or message:find(":" .. name .. " takes ", 1, true) ~= nil,
                     what .. ": names the function: " .. message)
                t.ok(message:find("nil", 1, true) ~= nil, what .. ": names the nil: " .. message)
                t.ok(told[1] and told[1].where:find("nil_handlers", 1, true) ~= nil,
                     what .. ": at the script's line: " .. tostring(told[1] and told[1].where))
            end
        end
    end
end)
