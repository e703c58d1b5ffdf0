-- A call that an engine assertion refuses changes nothing and keeps nothing: the script hears
-- the assertion as the call's error, and the node tree, the state the call would have set and
-- the script's own functions are as they were before it (none of them was called).
local t = ...

local kAssert = "ASSERT FAILED ON LUA EXECUTE: "

local inScriptCall = t.inScriptCall

-- A root with four children: three tagged 1 to 3 and named a to c, and one left without tag
-- or name (tag -1, name ""). Every child tells its node events to w.calls, and w.fn is a
-- script function that tells its calls there too.
local function world()
    local w = { calls = {} }
    w.root = ly.Node:create()
    local function listen(child, label)
        child:registerScriptHandler(function(event) w.calls[#w.calls + 1] = label .. ":" .. event end)
        w.root:addChild(child)
    end
    for i, name in ipairs({ "a", "b", "c" }) do
        local child = ly.Node:create()
        child:setTag(i)
        child:setName(name)
        listen(child, name)
    end
    listen(ly.Node:create(), "plain")
    w.fn = function(node) w.calls[#w.calls + 1] = "fn:" .. node:getName() end
    return w
end

-- The root's children as text, in their order.
local function tree(w)
    local parts = {}
    for _, child in ipairs(w.root:getChildren()) do
        parts[#parts + 1] = child:getTag() .. "/" .. child:getName()
    end
    return table.concat(parts, ",")
end

-- name, what the row makes (from the world), the refused call, the state the call must leave.
local rows = {
    { "removeChildByTag(-1)", nil, function(w) w.root:removeChildByTag(-1) end },
    { "removeChildByTag(-1, false)", nil, function(w) w.root:removeChildByTag(-1, false) end },
    { "removeChildByName('')", nil, function(w) w.root:removeChildByName("") end },
    { "removeChildByName('', false)", nil, function(w) w.root:removeChildByName("", false) end },
    { "enumerateChildren('')", nil, function(w) w.root:enumerateChildren("", w.fn) end },
    { "setOrderOfArrival(-1)", nil, function(w) w.root:setOrderOfArrival(-1) end,
      function(w) return w.root:getOrderOfArrival() end },
    { "Label:setTextColor on a character map", function(w) w.label = ly.Label:createWithCharMap(w.file, 8, 8, 48) end,
      function(w) w.label:setTextColor({ r = 1, g = 2, b = 3, a = 4 }) end,
      function(w) local c = w.label:getTextColor() return c.r .. "," .. c.g .. "," .. c.b .. "," .. c.a end },
    { "Menu:addChild of a node that is no item", function(w) w.menu = ly.Menu:create() end,
      function(w) w.menu:addChild(ly.Node:create()) end, function(w) return w.menu:getChildrenCount() end },
    { "ControlStepper:setMinimumValue above the maximum",
      function(w) w.stepper = ly.ControlStepper:create(ly.Sprite:create(w.file), ly.Sprite:create(w.file))
                  w.stepper:setValue(5) end,
      function(w) w.stepper:setMinimumValue(150) end, function(w) return w.stepper:getValue() end },
    { "ControlStepper:setMaximumValue below the minimum",
      function(w) w.stepper = ly.ControlStepper:create(ly.Sprite:create(w.file), ly.Sprite:create(w.file))
                  w.stepper:setValue(5) end,
      function(w) w.stepper:setMaximumValue(-5) end, function(w) return w.stepper:getValue() end },
    { "Sprite:ignoreAnchorPointForPosition in a batch",
      function(w)
          w.batch = ly.SpriteBatchNode:create(w.file)
          w.sprite = ly.Sprite:createWithTexture(w.batch:getTexture())
          w.batch:addChild(w.sprite)
      end,
      function(w) w.sprite:ignoreAnchorPointForPosition(true) end,
      function(w) return w.sprite:isIgnoreAnchorPointForPosition() end },
    { "ActionManager:removeActionByTag(-1)",
      function(w) w.root:runAction(ly.DelayTime:create(5)) end,
      function(w) ly.Director:getInstance():getActionManager():removeActionByTag(-1, w.root) end,
      function(w) return w.root:getNumberOfRunningActions() end },
    { "Node:addComponent of a component another node holds",
      function(w)
          w.other = ly.Node:create()
          w.component = ly.Component:create()
          w.component:setName("held")
          w.other:addComponent(w.component)
      end,
      function(w) w.root:addComponent(w.component) end,
      function(w)
          return tostring(w.component:getOwner() == w.other) .. "," .. tostring(w.root:getComponent("held") == nil)
      end },
}

t.case("a refused call raises its assertion and leaves the tree, the state and the script's functions as they were", function()
    t.runScene()
    local file = t.writable .. "/refused.png"
    t.sheet(file)
    for _, row in ipairs(rows) do
        local name, make, call, state = row[1], row[2], row[3], row[4]
        local answers = inScriptCall(function()
            local w = world()
            w.file = file
            if make then make(w) end
            w.calls = {}
            local before, stateBefore = tree(w), state and state(w)
            local ok, err = pcall(call, w)
            return ok, err, before, tree(w), table.concat(w.calls, " "), stateBefore, state and state(w)
        end)
        t.eq(answers[1], false, name .. ": the call raised")
        t.eq(type(answers[2]) == "string" and answers[2]:sub(1, #kAssert), kAssert,
             name .. ": the assertion is the error (" .. tostring(answers[2]) .. ")")
        t.eq(answers[4], answers[3], name .. ": the tree")
        t.eq(answers[5], "", name .. ": nothing of the script was called")
        t.eq(answers[7], answers[6], name .. ": the state")
        t.messages()
    end
    t.messages()
end)
