-- The game widgets as a script drives them: each class made from Lua, their calling forms and
-- refusals checked at start, then taps, a cancel and a drag from input/play.txt. Every finding
-- is written as a line "got <what> <value>".
function G_Is91Platform() return false end
function G_IsPPPlatform() return false end
function G_IsTBTPlatform() return false end
function G_IsJYPlatform() return false end
function G_IsYDPlatform() return false end
function G_IsYDAPPPlatform() return false end
function G_GetConfig(key) return '' end

local function say(...)
    local parts = {}
    for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
    io.write('got ', table.concat(parts, ' '), '\n')
    io.flush()
end

-- How many values a call answered (a refused call answers none).
local function count(...) return select('#', ...) end

local function touchListener(node, began, moved, swallow)
    local listener = ly.EventListenerTouchOneByOne:create()
    listener:setSwallowTouches(swallow)
    listener:registerScriptHandler(began, 40)
    if moved then listener:registerScriptHandler(moved, 41) end
    node:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, node)
end

-- Calling forms and refusals, at start.
local function checkForms(scene)
    -- The shake: one strength for both axes, the same as the three-number form.
    local one = LYShake:create(0.5, 4)
    local both = LYShake:createWithStrength(0.5, 4, 4)
    say('shake types', tolua.type(one), tolua.type(both))
    say('shake durations', one:getDuration(), both:getDuration())
    say('shake short form', count(LYShake:create(0.5)), count(LYShake:create(0.5, 4, 4)))
    say('shake init', one:initWithDuration(0.25, 1, 2), one:getDuration())

    -- The layer item: the layer's size, opacity through 16 bits to its low 8, nil refused.
    local look = ly.LayerColor:create({ r = 40, g = 160, b = 60, a = 255 }, 200, 80)
    local item = LYMenuItemLayer:create(look)
    local size = item:getContentSize()
    say('item', tolua.type(item), size.width, size.height, item:getTargetLayer() == look)
    item:setOpacity(255)
    say('item opacity', item:getOpacity())
    item:setColor({ r = 1, g = 2, b = 3 })
    local c = item:getColor()
    say('item colour', c.r, c.g, c.b, item:isOpacityModifyRGB())
    say('item nil layer', count(LYMenuItemLayer:create(nil)))
    item:setTargetLayer(nil)
    say('item keeps layer', item:getTargetLayer() == look)
    -- The layer above an item cannot be its target: each would keep the other for good.
    local above, lone = ly.Layer:create(), LYMenuItemLayer:new()
    above:addChild(lone)
    lone:setTargetLayer(above)
    say('item refuses the layer above', lone:getTargetLayer() == nil, above:getReferenceCount())
    -- Parts, images and sliders that hold their widget are refused, each with one message:
    -- kept, they would keep each other for good. Each case answers the held one's references.
    local function topOf(node, class)
        local top = class:create(); top:addChild(node); return top
    end
    local function radio(set)
        return function()
            local r = LYControlRadio:new()
            local part = topOf(r, ly.Scale9Sprite)
            set(r, part); return part:getReferenceCount()
        end
    end
    local function slider(layerClass)
        return function()
            local layer, bar = layerClass:new(), ly.Node:create()
            bar:setUserObject(layer)
            layer:setSliderNode(bar, 0); return bar:getReferenceCount()
        end
    end
    local rings = {
        { 'mask sprite', function()
            local mask = LYMaskSprite:new()
            local top = topOf(mask, ly.Sprite)
            mask:setSprite(top); return top:getReferenceCount() end },
        { 'progress bar', function()
            local bar = LYCustomProgressTimer:new()
            local top = topOf(bar, ly.Scale9Sprite)
            bar:setSprite(top); return top:getReferenceCount() end },
        { 'radio image', radio(function(r, part) r:setRadioSprite(part) end) },
        { 'radio background', radio(function(r, part) r:setBackgroundSprite(part) end) },
        { 'radio label', radio(function(r, part) r:setTitleLabel(part) end) },
        { 'radio state label', radio(function(r, part) r:setTitleLabelForState(part, 1) end) },
        { 'radio state background', radio(function(r, part) r:setBackgroundSpriteForState(part, 1) end) },
        { 'radio state image', radio(function(r, part) r:setRadioSpriteForState(part, 1) end) },
        { 'table ex cells', function()
            local layer = TableViewExLayer:new()
            local top = topOf(layer, ly.Node)
            layer:setCellArray({ top }); return top:getReferenceCount() end },
        { 'dialog menu', function()
            local dialog = CModalDialogLayer:create()
            local menu = ly.Menu:create()
            menu:setUserObject(dialog)
            dialog:SetMenu(menu); return menu:getReferenceCount() end },
        { 'table slider', slider(TableViewLayer) },
        { 'table ex slider', slider(TableViewExLayer) },
        { 'table n slider', slider(TableViewNLayer) },
    }
    for _, c in ipairs(rings) do say('ring refused', c[1], c[2]()) end
    local made = LYMenuItemLayer:new()
    say('item init', made:initWithLayer(ly.Layer:create()), count(made:initWithLayer(nil)))
    made:setEnabled(false)
    made:selected()
    say('disabled item selected', made:isSelected())

    -- The dialog layer: its factories, the hidden addChild and init forms, nil touches.
    local dialog = CModalDialogLayer:create()
    say('dialog', tolua.type(dialog), tolua.type(CModalDialogLayer:node()), tolua.type(CModalDialogLayer:create(-5)))
    local child = ly.Node:create()
    dialog:addChild(child)
    say('dialog addChild one', child:getParent() == nil)
    dialog:addChild(child, 3, 7)
    say('dialog addChild three', child:getParent() == nil)
    dialog:addChild(child, 3)
    say('dialog addChild two', child:getParent() == dialog, child:getLocalZOrder())
    say('dialog init', count(dialog:init()), dialog:init(-7))
    say('dialog nil touch', count(dialog:onTouchBegan(nil, nil)), count(dialog:onTouchBegan(nil)))
    dialog:SetMenu(nil)

    -- The blade: the file form, the texture form, refusals.
    say('blade missing file', LYBlade:create('res/none.png', 5, 10))
    say('blade nil texture', LYBlade:create(nil, 5, 10))
    local fromFile = LYBlade:create('res/blade.png', 5, 10)
    local texture = fromFile:getTexture()
    local fromTexture = LYBlade:create(texture, 0.5, 2)
    say('blade', tolua.type(fromFile), tolua.type(fromTexture), fromTexture:getTexture() == texture)
    say('blade stroke', fromFile:getStroke(), fromTexture:getStroke())
    say('blade huge limit', LYBlade:create(texture, 1, 1e9))
    fromFile:setDrainInterval(0.5)
    fromFile:autoCleanup()
    say('blade drain', fromFile:getDrainInterval(), fromTexture:getDrainInterval())
    fromTexture:autoCleanup()
    say('blade auto drain', string.format('%.6f', fromTexture:getDrainInterval()))
    fromTexture:push({ x = 1, y = 2 })
    fromTexture:clear()

    -- The watcher: number lists only; a non-number element is reported and skipped.
    local watcher = CheckMoveLayer:create()
    say('watcher', tolua.type(watcher))
    watcher:RegistXRect(5, 1)
    say('watcher list', 'done')
end

function launch()
    local scene = ly.Scene:create()
    ly.Director:getInstance():runWithScene(scene)
    checkForms(scene)

    local backdrop = ly.LayerColor:create({ r = 0, g = 0, b = 0, a = 255 })
    scene:addChild(backdrop)
    touchListener(backdrop, function() say('beneath') return true end, nil, true)

    -- A blade for each drag in the lower band of the screen, drained slowly.
    local bladeLayer = ly.Layer:create()
    scene:addChild(bladeLayer)
    local blade
    touchListener(bladeLayer, function(touch)
        local at = touch:getLocation()
        if at.y > 200 then return false end
        blade = LYBlade:create('res/blade.png', 10, 60)
        blade:setColor({ r = 255, g = 0, b = 0 })
        blade:setDrainInterval(10)
        bladeLayer:addChild(blade)
        blade:push(at)
        say('blade started')
        return true
    end, function(touch)
        blade:push(touch:getLocation())
    end, true)

    -- Two shaken squares: one strength, and the three-number form with the same strengths.
    local shaken = {}
    for i, shake in ipairs({ LYShake:create(0.5, 4), LYShake:createWithStrength(0.5, 4, 4) }) do
        local square = ly.LayerColor:create({ r = 0, g = 0, b = 255, a = 255 }, 20, 20)
        square:setPosition(700 + i * 60, 560)
        scene:addChild(square)
        square:runAction(shake)
        shaken[i] = { node = square, x = 700 + i * 60, y = 560, within = true, moved = false }
    end

    -- The band watcher, moved across (100, 200) by an action; "x" is not a number.
    local watcher = CheckMoveLayer:create()
    watcher:setPosition(50, 300)
    scene:addChild(watcher)
    local index = CallFunManager:setFunction(function(x, y)
        local band = x >= 200 and 'second' or (x >= 100 and 'first' or 'below')
        say('band', band, y)
    end)
    watcher:RegistXRect({ 100, 'x', 200 }, index)
    watcher:runAction(ly.MoveTo:create(0.5, { x = 260, y = 300 }))

    -- A layer item in a menu; its tap opens a modal dialog whose menu beneath it answers.
    local look = ly.LayerColor:create({ r = 40, g = 160, b = 60, a = 255 }, 200, 80)
    local item = LYMenuItemLayer:create(look)
    item:setPosition(200, 500)
    local menu = ly.Menu:create(item)
    menu:setPosition(0, 0)
    scene:addChild(menu)
    item:registerScriptTapHandler(function()
        say('item tapped')
        local okLook = ly.LayerColor:create({ r = 200, g = 200, b = 200, a = 255 }, 120, 60)
        local ok = LYMenuItemLayer:create(okLook)
        ok:setPosition(480, 320)
        local dialogMenu = ly.Menu:create(ok)
        dialogMenu:setPosition(0, 0)
        local dialog = CModalDialogLayer:create()
        dialog:addChild(dialogMenu, 1)
        dialog:SetMenu(dialogMenu)
        scene:addChild(dialog)
        ok:registerScriptTapHandler(function()
            say('dialog ok')
            dialog:removeFromParent()
        end)
    end)

    local frame = 0
    scene:scheduleUpdateWithPriorityLua(function()
        frame = frame + 1
        for i, s in ipairs(shaken) do
            local x, y = s.node:getPosition()
            if math.abs(x - s.x) > 4 or math.abs(y - s.y) > 4 then s.within = false end
            if x ~= s.x or y ~= s.y then s.moved = true end
            if frame == 45 then
                say('shake ' .. i, s.moved, s.within, x == s.x and y == s.y)
            end
        end
    end, 0)
end
