local t = ...

-- Objects that hold one another keep each other alive for good: the engine refuses the
-- reference that would close the ring, at the script's line, and the objects still go once
-- the script lets them go (LeakSanitizer names any that stay).

t.case("an object is refused a reference on itself or on an object that holds it", function()
    local ARRAY = "An array cannot hold itself or an object that holds it"
    local USER = "A node's user object cannot be the node or an object that holds it"
    local ACTION = "An action cannot hold an object that holds it"
    local MANAGER = "An animation manager cannot hold itself or an object that holds it"
    local READER = "A builder reader cannot hold itself or an object that holds it"
    local CONTROL = "A control cannot hold a part that holds it"
    local SCROLL = "A scroll view cannot take itself or a node that holds it as its container"
    local TIMER = "A progress timer cannot draw a sprite that holds it"
    local MODEL = "A list view's item model cannot be the list or a widget that holds it"
    local RICH = "A rich text cannot hold an element whose node is the text or holds it"
    local function custom(node) return lyui.RichElementCustomNode:create(1, { r = 0, g = 0, b = 0 }, 255, node) end
    local BELOW = "A node cannot be added to itself or to one of its descendants"
    local HOLDS = "A node cannot be added to a node it holds"
    local DISPLAY = "The display of a bone cannot be a node that holds it"
    local CHILD_BONE = "A bone's child bone cannot be the bone or a bone that holds it"
    local function move() return ly.MoveBy:create(1, { x = 1, y = 0 }) end
    -- A manager and a node (not its document's root) holding it as user object.
    local function managed()
        local m, n = ly.LYBAnimationManager:new(), ly.Node:create()
        n:setUserObject(m); return m, n
    end
    -- A table of one row, each shown with a new cell, and the cell shown.
    local function shown()
        local tv = ly.TableView:create({ width = 100, height = 100 })
        tv:registerScriptHandler(function() return 1 end, 8)
        tv:registerScriptHandler(function() return 20, 100 end, 6)
        tv:registerScriptHandler(function() return ly.TableViewCell:create() end, 7)
        tv:reloadData()
        return tv, tv:cellAtIndex(0)
    end
    -- An armature whose bone shows one node and keeps another in a slot it does not show.
    local function slotted()
        local arm, bone, n = lys.Armature:create(), lys.Bone:create("b"), ly.Node:create()
        arm:addBone(bone, "")
        bone:addDisplay(ly.Node:create(), 0); bone:changeDisplayWithIndex(0, true)
        bone:addDisplay(n, 1)
        return arm, n
    end
    -- { what, make the ring (answers how much is held: the array's count, the held object's
    -- references or whether the action keeps a target), what it answers, told }
    local cases = {
        { "an array adding itself", function()
            local a = LYArray:create(); a:addObject(a); return a:count() end, 0, ARRAY },
        { "an array inserting itself", function()
            local a = LYArray:create(); a:insertObject(a, 0); return a:count() end, 0, ARRAY },
        { "an array replacing an element with itself", function()
            local a = LYArray:createWithObject(ly.Node:create())
            a:replaceObjectAtIndex(0, a); return a:count() end, 1, ARRAY },
        { "an array adding an array that holds it", function()
            local a, b = LYArray:create(), LYArray:create()
            b:addObject(a); a:addObject(b); return a:count() end, 0, ARRAY },
        { "an array adding the elements of an array, one of which holds it", function()
            local a, b = LYArray:create(), LYArray:create()
            b:addObject(a)
            local list = LYArray:create(); list:addObject(ly.Node:create()); list:addObject(b)
            a:addObjectsFromArray(list); return a:count() end, 0, ARRAY },
        { "an array adding a node whose user object is the array", function()
            local a, n = LYArray:create(), ly.Node:create()
            n:setUserObject(a); a:addObject(n); return a:count() end, 0, ARRAY },
        { "a node as its own user object", function()
            local n = ly.Node:create(); n:setUserObject(n); return n:getReferenceCount() end, 1, USER },
        { "a node with its parent as user object", function()
            local parent, child = ly.Node:create(), ly.Node:create()
            parent:addChild(child); child:setUserObject(parent)
            return parent:getReferenceCount() end, 1, USER },
        { "a node with an array holding it as user object", function()
            local n, a = ly.Node:create(), LYArray:create()
            a:addObject(n); n:setUserObject(a); return a:getReferenceCount() end, 1, USER },
        { "a node with an action following it as user object", function()
            local n = ly.Node:create()
            local follow = ly.Follow:create(n)
            n:setUserObject(follow); return follow:getReferenceCount() end, 1, USER },
        { "a targeted action aimed at a node holding it", function()
            local n, a = ly.Node:create(), ly.TargetedAction:create(nil, move())
            n:setUserObject(a); a:setForcedTarget(n); return a:getForcedTarget() and 1 or 0 end, 0, ACTION },
        -- The inner action holds the node holding the action, directly or deeper, by each way
        -- an action keeps an object: a forced target, a call's target, a followed node.
        { "a repeat given a targeted action on a node holding the repeat", function()
            local a, r = ly.Node:create(), ly.Repeat:create(move(), 2)
            local kept = r:getInnerAction()
            a:setUserObject(r); r:setInnerAction(ly.TargetedAction:create(a, move()))
            return rawequal(r:getInnerAction(), kept) and 1 or 0 end, 1, ACTION },
        { "a speed given a sequence holding a targeted action on a node holding the speed", function()
            local a, s = ly.Node:create(), ly.Speed:create(move(), 1)
            local kept = s:getInnerAction()
            a:setUserObject(s)
            s:setInnerAction(ly.Sequence:create(move(), ly.TargetedAction:create(a, move())))
            return rawequal(s:getInnerAction(), kept) and 1 or 0 end, 1, ACTION },
        { "a forever under a sequence kept by a node, given a call whose target is that node", function()
            local a, f = ly.Node:create(), ly.RepeatForever:create(move())
            local kept = f:getInnerAction()
            a:setUserObject(ly.Sequence:create(move(), f))
            local call = ly.CallFunc:create(function() end); call:setTargetCallback(a)
            f:setInnerAction(ly.Sequence:create(move(), call))
            return rawequal(f:getInnerAction(), kept) and 1 or 0 end, 1, ACTION },
        { "a repeat kept in an array a node keeps, given a targeted action on the node's parent", function()
            local parent, a, r = ly.Node:create(), ly.Node:create(), ly.Repeat:create(move(), 1)
            local kept = r:getInnerAction()
            parent:addChild(a); a:setUserObject(LYArray:createWithObject(r))
            r:setInnerAction(ly.Spawn:create(move(), ly.TargetedAction:create(parent, move())))
            return rawequal(r:getInnerAction(), kept) and 1 or 0 end, 1, ACTION },
        { "a repeat given a targeted action aimed elsewhere, then aimed at a node holding the repeat", function()
            local a, r = ly.Node:create(), ly.Repeat:create(move(), 1)
            local targeted = ly.TargetedAction:create(ly.Node:create(), move())
            r:setInnerAction(targeted); a:setUserObject(r); targeted:setForcedTarget(a)
            return targeted:getForcedTarget() == a and 0 or 1 end, 1, ACTION },
        { "a call keeping itself as its target", function()
            local call = ly.CallFunc:create(function() end)
            call:setTargetCallback(call); return call:getTargetCallback() and 1 or 0 end, 0, ACTION },
        { "a call keeping an array that holds it", function()
            local call = ly.CallFunc:create(function() end)
            call:setTargetCallback(LYArray:createWithObject(call))
            return call:getTargetCallback() and 1 or 0 end, 0, ACTION },
        { "an animation manager keeping itself as a node's object", function()
            local m = ly.LYBAnimationManager:new()
            m:setObject(m, ly.Node:create(), "displayFrame"); return m:getReferenceCount() end, 1, MANAGER },
        { "an animation manager keeping an array that holds it as a node's object", function()
            local m = ly.LYBAnimationManager:new()
            local a = LYArray:createWithObject(m)
            m:setObject(a, ly.Node:create(), "displayFrame"); return a:getReferenceCount() end, 1, MANAGER },
        { "an animation manager keeping an object for a node that holds it", function()
            local m, n = managed()
            m:setObject(ly.Node:create(), n, "displayFrame"); return n:getReferenceCount() end, 1, MANAGER },
        { "an animation manager keeping a base value for the parent of a node that holds it", function()
            local m, n = managed()
            local parent = ly.Node:create(); parent:addChild(n)
            m:setBaseValue(1, parent, "opacity"); return parent:getReferenceCount() end, 1, MANAGER },
        { "an animation manager moving animations to a node that holds it", function()
            local m, n = managed()
            local from = ly.Node:create(); m:setBaseValue(1, from, "opacity")
            m:moveAnimationsFromNode(from, n); return n:getReferenceCount() end, 1, MANAGER },
        { "an animation manager listing an outlet node that holds it", function()
            local m, n = managed()
            m:addDocumentOutletNode(n); return #m:getDocumentOutletNodes() end, 0, MANAGER },
        { "an animation manager listing a callback node that holds it", function()
            local m, n = managed()
            m:addDocumentCallbackNode(n); return #m:getDocumentCallbackNodes() end, 0, MANAGER },
        { "an animation manager keeping a call whose target is the manager", function()
            local m, call = ly.LYBAnimationManager:new(), ly.CallFunc:create(function() end)
            call:setTargetCallback(m)
            m:setCallFuncForLuaCallbackNamed(call, "1:done"); return call:getReferenceCount() end, 1, MANAGER },
        { "a builder reader taking a manager that holds it", function()
            local r, m = ly.LYBReader:new(), ly.LYBAnimationManager:new()
            m:setObject(r, ly.Node:create(), "displayFrame")
            r:setActionManager(m); return rawequal(r:getActionManager(), m) and 1 or 0 end, 0, READER },
        { "a builder reader reading for itself as owner", function()
            local r = ly.LYBReader:new()
            r:load(t.writable .. "/missing", r); return r:getReferenceCount() end, 1, READER },
        { "a builder reader listing an owner outlet node that holds it", function()
            local r, n = ly.LYBReader:new(), ly.Node:create()
            n:setUserObject(r)
            r:addOwnerOutletNode(n); return #r:getOwnerOutletNodes() end, 0, READER },
        { "a slider taking the sprite above it as its thumb", function()
            local slider, above = ly.ControlSlider:new(), ly.Sprite:create()
            above:addChild(slider); slider:setThumbSprite(above); return above:getReferenceCount() end, 1, CONTROL },
        { "a stepper taking a sprite that holds it as its minus sprite", function()
            local stepper, sprite = ly.ControlStepper:new(), ly.Sprite:create()
            sprite:setUserObject(stepper)
            stepper:setMinusSprite(sprite); return sprite:getReferenceCount() end, 1, CONTROL },
        { "a colour picker taking the hue picker above it", function()
            local picker, hue = ly.ControlColourPicker:new(), ly.ControlHuePicker:new()
            hue:addChild(picker); picker:setHuePicker(hue); return hue:getReferenceCount() end, 1, CONTROL },
        { "a potentiometer taking a progress timer that holds it", function()
            local knob, timer = ly.ControlPotentiometer:new(), ly.ProgressTimer:create(ly.Sprite:create())
            timer:setUserObject(knob)
            knob:setProgressTimer(timer); return timer:getReferenceCount() end, 1, CONTROL },
        { "a hue picker taking the sprite above it as its slider", function()
            local hue, above = ly.ControlHuePicker:new(), ly.Sprite:create()
            above:addChild(hue); hue:setSlider(above); return above:getReferenceCount() end, 1, CONTROL },
        { "a button taking the node above it as a state's title label", function()
            local button, above = ly.ControlButton:create(), ly.Node:create()
            above:addChild(button)
            button:setTitleLabelForState(above, 1)
            return above:getReferenceCount() end, 1, CONTROL },
        { "a button taking a background that holds it for a state", function()
            local button, background = ly.ControlButton:create(), ly.Scale9Sprite:create()
            background:setUserObject(button)
            button:setBackgroundSpriteForState(background, 1); return background:getReferenceCount() end, 1, CONTROL },
        { "a list view taking itself as its item model", function()
            local list = lyui.ListView:create()
            list:setItemModel(list); return list:getReferenceCount() end, 1, MODEL },
        { "a rich text adding an element that draws the text", function()
            local text = lyui.RichText:create()
            local element = custom(text)
            text:pushBackElement(element); return element:getReferenceCount() end, 1, RICH },
        { "a rich text inserting an element that draws the node above it", function()
            local text, above = lyui.RichText:create(), ly.Node:create()
            above:addChild(text)
            local element = custom(above)
            text:insertElement(element, 0); return element:getReferenceCount() end, 1, RICH },
        { "a scroll view taking itself as its container", function()
            local view = ly.ScrollView:create()
            view:setContainer(view); return view:getReferenceCount() end, 1, SCROLL },
        { "a scroll view taking the node above it as its container", function()
            local view, above = ly.ScrollView:create(), ly.Node:create()
            above:addChild(view); view:setContainer(above); return above:getReferenceCount() end, 1, SCROLL },
        { "a scroll view made again with itself as its container", function()
            local view = ly.ScrollView:create()
            view:initWithViewSize({ width = 100, height = 50 }, view); return view:getReferenceCount() end, 1, SCROLL },
        { "a scroll view made again with the node above it as its container", function()
            local view, above = ly.ScrollView:create(), ly.Node:create()
            above:addChild(view)
            view:initWithViewSize({ width = 100, height = 50 }, above); return above:getReferenceCount() end, 1, SCROLL },
        { "a node taking as child a node whose user object is the node", function()
            local n, c = ly.Node:create(), ly.Node:create()
            c:setUserObject(n); n:addChild(c); return #n:getChildren() end, 0, HOLDS },
        { "a node taking as child a node whose user object is an array holding its parent", function()
            local parent, n, c = ly.Node:create(), ly.Node:create(), ly.Node:create()
            parent:addChild(n); c:addChild(ly.Node:create())
            c:getChildren()[1]:setUserObject(LYArray:createWithObject(parent))
            n:addChild(c); return #n:getChildren() end, 0, HOLDS },
        { "a clipping node taking as stencil a node whose user object is the clipping node", function()
            local clip, stencil = ly.ClippingNode:create(), ly.Node:create()
            stencil:setUserObject(clip); clip:setStencil(stencil)
            return stencil:getReferenceCount() end, 1,
          "The stencil of a clipping node cannot be a node that holds it" },
        { "a scroll view's container, taken out of the view, taking the view", function()
            local view = ly.ScrollView:create()
            local container = view:getContainer()
            container:removeFromParent(); container:addChild(view)
            return #container:getChildren() end, 0, BELOW },
        { "a table view's freed cell taking the table", function()
            local tv, cell = shown()
            -- Shown again with a new cell: the first one waits in the free list.
            tv:reloadData()
            cell:addChild(tv); return #cell:getChildren() end, 0, BELOW },
        { "a table view's freed cell taking the table as user object", function()
            local tv, cell = shown()
            tv:reloadData()
            cell:setUserObject(tv); return tv:getReferenceCount() end, 1, USER },
        { "a progress timer drawing the sprite above it", function()
            local timer, above = ly.ProgressTimer:create(ly.Sprite:create()), ly.Sprite:create()
            above:addChild(timer); timer:setSprite(above); return above:getReferenceCount() end, 1, TIMER },
        { "a sprite taking as child a progress timer that draws it", function()
            local sprite = ly.Sprite:create()
            sprite:addChild(ly.ProgressTimer:create(sprite)); return #sprite:getChildren() end, 0, HOLDS },
        { "a node kept in a bone's display slot, not shown, taking the armature as user object", function()
            local arm, n = slotted()
            n:setUserObject(arm); return arm:getReferenceCount() end, 1, USER },
        { "a node kept in a bone's display slot, not shown, taking the armature as child", function()
            local arm, n = slotted()
            n:addChild(arm); return #n:getChildren() end, 0, HOLDS },
        { "a child of a node kept in a bone's display slot, not shown, taking the armature", function()
            local arm, n = slotted()
            local child = ly.Node:create(); n:addChild(child)
            child:setUserObject(arm); return arm:getReferenceCount() end, 1, USER },
        { "a bone showing the bone it is a child bone of", function()
            local a, b = lys.Bone:create("a"), lys.Bone:create("b")
            a:addChildBone(b); b:addDisplay(a, 0); b:changeDisplayWithIndex(0, true)
            return a:getReferenceCount() end, 1, DISPLAY },
        { "a bone keeping in a slot, not shown, the bone it is a child bone of", function()
            local a, b = lys.Bone:create("a"), lys.Bone:create("b")
            a:addChildBone(b); b:addDisplay(ly.Node:create(), 0); b:changeDisplayWithIndex(0, true)
            b:addDisplay(a, 1); return a:getReferenceCount() end, 1, DISPLAY },
        { "a bone taking as child bone a bone whose slot keeps it", function()
            local a, b = lys.Bone:create("a"), lys.Bone:create("b")
            b:addDisplay(a, 0); a:addChildBone(b); return tostring(b:getParentBone()) end, "nil", CHILD_BONE },
    }
    t.messages()
    for _, c in ipairs(cases) do
        t.eq(c[2](), c[3], c[1] .. ": what it holds")
        local messages = t.messages()
        t.eq(#messages, 1, c[1] .. ": told once")
        t.ok(messages[1].message:find(c[4], 1, true), c[1] .. ": told " .. messages[1].message)
        t.ok(messages[1].where:find("holding_rings.lua:%d+$"), c[1] .. ": at the script's line, not " .. messages[1].where)
    end
    -- Holders that close no ring keep what they are given.
    local a, n = LYArray:create(), ly.Node:create()
    a:addObject(n)
    local user = LYArray:createWithObject(ly.Node:create())
    n:setUserObject(user)
    a:addObjectsFromArray(LYArray:createWithObject(ly.Node:create()))
    local call = ly.CallFunc:create(function() end)
    call:setTargetCallback(a)
    -- A node keeping objects beside its children, and a scroll view, go below a node they do
    -- not hold.
    local parent = ly.Node:create()
    parent:addChild(n); parent:addChild(ly.ScrollView:create())
    t.eq(a:count() .. " " .. user:getReferenceCount() .. " " .. tostring(rawequal(call:getTargetCallback(), a)) ..
         " " .. #parent:getChildren(), "2 2 true 2", "kept")
    -- A table's shown cell taken out of its container is the table's no more: it takes the table.
    local tv, cell = shown()
    cell:removeFromParent(); cell:addChild(tv)
    t.eq(#cell:getChildren(), 1, "a cell taken out of its table takes the table")
    -- The document's root holds its manager, which keeps its objects and lists it unheld.
    local m, root = managed()
    m:setRootNode(root)
    m:setObject(ly.Node:create(), root, "displayFrame")
    m:addDocumentOutletNode(root)
    local reader = ly.LYBReader:new()
    reader:setActionManager(m)
    t.eq(root:getReferenceCount() .. " " .. #m:getDocumentOutletNodes() .. " " ..
         tostring(rawequal(reader:getActionManager(), m)), "1 1 true", "a root kept unheld")
    t.eq(#t.messages(), 0, "and nothing told")
    t.frames(1)
end)
