-- A panel made in the scene editor's format (res/demo_panel.lybi, written by
-- tools/demo/make_panel.py), read through the builder proxy. Its auto-play sequence slides it in
-- with a click and calls back at the end; its button slides it out again. The log names the
-- file, its sequences and its callbacks.
local builderpanel = {}

local FILE = "res/demo_panel.lybi"
local SEQUENCES = { "slideIn", "slideOut" }

function builderpanel.build(root, log)
    local proxy = ly.LYBProxy:create()
    local reader = proxy:createLYBReader()
    local panel = proxy:readLYBFromFile(FILE, reader)
    if not panel then
        log("builder file " .. FILE .. " not loaded")
        return nil
    end
    local manager = reader:getActionManager()
    log("builder file " .. FILE .. " read: " .. proxy:getNodeTypeName(panel) .. " of controller "
        .. manager:getDocumentControllerName())
    for _, name in ipairs(SEQUENCES) do
        log("builder sequence " .. name .. " (" .. manager:getSequenceDuration(name) .. " s)")
    end

    -- The owner's callbacks: the button slides the panel out.
    local names = reader:getOwnerCallbackNames()
    local nodes = reader:getOwnerCallbackNodes()
    local events = reader:getOwnerCallbackControlEvents()
    for i, name in ipairs(names) do
        proxy:setCallback(nodes[i], function()
            log("builder callback " .. name)
            manager:runAnimationsForSequenceNamed("slideOut")
        end, events[i])
        log("builder callback " .. name .. " bound to " .. proxy:getNodeTypeName(nodes[i]))
    end
    -- The keyframe callbacks, by their keys ("2:onShown").
    for _, key in ipairs(manager:getKeyframeCallbacks()) do
        manager:setCallFuncForLuaCallbackNamed(ly.CallFunc:create(function()
            log("builder keyframe callback " .. key .. " reached")
        end), key)
        log("builder keyframe callback " .. key .. " registered")
    end

    proxy:addChild(panel)
    root:addChild(proxy)
    -- The auto-play sequence started while the file was read, before its callbacks had Lua
    -- functions: start it again now that they do.
    manager:runAnimationsForSequenceIdTweenDuration(manager:getAutoPlaySequenceId(), 0)
    log("builder sequence " .. manager:getRunningSequenceName() .. " playing")
    return proxy
end

return builderpanel
