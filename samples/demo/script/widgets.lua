-- The demo's game widgets: a blade trail that follows every drag, a title that shakes when
-- tapped, and a layer menu item that opens a modal dialog; the dialog's panel slides in under
-- an action while a band watcher riding on it reports each boundary it crosses. Play it with
-- scripts/run --input samples/demo/input/widgets.txt
local widgets = {}

local BLADE_IMAGE = "res/blade.png"
local SHAKE_TAG = 47

local function inside(box, at)
    return at.x >= box.x and at.x <= box.x + box.width and at.y >= box.y and at.y <= box.y + box.height
end

-- A coloured layer with a centred caption, for the item and the dialog's button.
local function captioned(colour, width, height, text)
    local look = ly.LayerColor:create(colour, width, height)
    local caption = ly.Label:createWithSystemFont(text, "WenQuanYi Micro Hei", 22)
    caption:setPosition(width / 2, height / 2)
    look:addChild(caption)
    return look
end

-- Every touch starts a blade that the finger draws and that drains and removes itself; a
-- touch on the title shakes it. The listener lets the touches go on to the rest of the scene.
local function trails(root, title, log)
    local layer = ly.Layer:create()
    root:addChild(layer, 200)
    local blade, moves
    local listener = ly.EventListenerTouchOneByOne:create()
    listener:setSwallowTouches(false)
    listener:registerScriptHandler(function(touch)
        local at = touch:getLocation()
        if inside(title:getBoundingBox(), at) and not title:getActionByTag(SHAKE_TAG) then
            local shake = LYShake:create(0.5, 6)
            shake:setTag(SHAKE_TAG)
            title:runAction(shake)
            log("title shaken")
        end
        blade = LYBlade:create(BLADE_IMAGE, 8, 50)
        if blade then
            blade:setColor({ r = 140, g = 230, b = 255 })
            blade:setDrainInterval(0.05)
            blade:autoCleanup()
            layer:addChild(blade)
            blade:push(at)
        end
        moves = 0
        return true
    end, 40)
    listener:registerScriptHandler(function(touch)
        if blade then
            blade:push(touch:getLocation())
            moves = moves + 1
        end
    end, 41)
    listener:registerScriptHandler(function(touch)
        if blade and moves > 0 then
            blade:push(touch:getLocation())
            log("blade trail drawn over " .. moves .. " moves")
        end
        blade = nil
    end, 42)
    layer:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, layer)
end

-- The dialog: a dimmed screen that swallows every touch, a panel sliding in from the left
-- with its close button, and a band watcher on the panel.
local function openDialog(root, log)
    local dialog = CModalDialogLayer:create()
    dialog:addChild(ly.LayerColor:create({ r = 0, g = 0, b = 0, a = 120 }), 0)
    local panel = ly.LayerColor:create({ r = 60, g = 70, b = 120, a = 255 }, 360, 200)
    panel:setPosition(-360, 220)
    dialog:addChild(panel, 1)
    local title = ly.Label:createWithSystemFont("模态对话框", "WenQuanYi Micro Hei", 26)
    title:setPosition(180, 150)
    panel:addChild(title)

    local close = LYMenuItemLayer:create(captioned({ r = 200, g = 90, b = 60, a = 255 }, 120, 44, "关闭"))
    close:setPosition(180, 50)
    local menu = ly.Menu:create(close)
    menu:setPosition(0, 0)
    panel:addChild(menu)
    dialog:SetMenu(menu)
    close:registerScriptTapHandler(function()
        log("dialog closed")
        dialog:removeFromParent()
    end)

    local watcher = CheckMoveLayer:create()
    panel:addChild(watcher)
    local crossed = CallFunManager:setFunction(function(x, y)
        log("band watcher: panel at x " .. x .. ", y " .. y)
    end)
    watcher:RegistXRect({ 0, 150, 300 }, crossed)

    root:addChild(dialog, 100)
    panel:runAction(ly.EaseOut:create(ly.MoveTo:create(0.8, { x = 300, y = 220 }), 2))
    log("dialog opened")
end

function widgets.build(root, title, log)
    trails(root, title, log)
    local item = LYMenuItemLayer:create(captioned({ r = 110, g = 60, b = 150, a = 255 }, 140, 44, "对话框"))
    item:setPosition(680, 110)
    item:registerScriptTapHandler(function() openDialog(root, log) end)
    local menu = ly.Menu:create(item)
    menu:setPosition(0, 0)
    root:addChild(menu)
    log("game widgets built")
end

return widgets
