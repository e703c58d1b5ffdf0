-- The demo's widgets of module "lyui": the menu button as a nine-slice Button with a title, a
-- CheckBox that stops and starts the ball, a Slider that sets the backdrop's brightness, a
-- LoadingBar that fills as gems are collected and a TextField that takes the player's name.
-- Every event they raise is logged. The pictures are the sheet's frames, entered into the
-- sprite-frame cache under their names so that the widgets can load them by name (kind 1).
local uikinds = {}

local FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
local FRAME = 1

local function cacheFrames(frames)
    local cache = ly.SpriteFrameCache:getInstance()
    for name, frame in pairs(frames) do
        cache:addSpriteFrame(frame, name)
    end
end

-- The menu button: the sheet's button pictures stretched to 200 x 64 around their rounded
-- corners, with a title. `onTap` runs when a touch ends on it.
function uikinds.menuButton(root, frames, onTap, log)
    cacheFrames(frames)
    local button = lyui.Button:create("button_normal.png", "button_pressed.png", "", FRAME)
    button:setScale9Enabled(true)
    button:setCapInsets({ x = 24, y = 16, width = 112, height = 32 })
    button:setContentSize({ width = 200, height = 64 })
    -- The picture carries a play mark in its middle: the title stands on either side of it.
    button:setTitleText("收集　　　宝石")
    button:setTitleFontName(FONT)
    button:setTitleFontSize(22)
    button:setTitleColor({ r = 255, g = 250, b = 220 })
    button:setPosition({ x = 480, y = 110 })
    button:addTouchEventListener(function(sender, kind)
        if kind == 2 then
            onTap()
        end
    end)
    root:addChild(button)
    log("ui button: nine-slice " .. tostring(button:isScale9Enabled()) .. ", title \"" .. button:getTitleText() .. "\"")
    return button
end

function uikinds.build(root, frames, ball, backdrop, log)
    cacheFrames(frames)
    local kinds = {}

    -- The ball runs while the box is checked.
    local box = lyui.CheckBox:create("ring.png", "ring.png", "ball.png", "", "", FRAME)
    box:setScale(0.6)
    box:setPosition({ x = 760, y = 300 })
    box:setSelectedState(true)
    box:addEventListener(function(sender, kind)
        if kind == 0 then
            ball:resume()
            log("check box selected: the ball moves")
        else
            ball:pause()
            log("check box unselected: the ball stops")
        end
    end)
    root:addChild(box)

    -- The backdrop's brightness: full at 100, a fifth at 0.
    local slider = lyui.Slider:create()
    slider:setScale9Enabled(true)
    slider:loadBarTexture("button_pressed.png", FRAME)
    slider:loadProgressBarTexture("button_normal.png", FRAME)
    slider:setCapInsets({ x = 24, y = 16, width = 112, height = 32 })
    slider:loadSlidBallTextures("gem_gold.png", "gem_red.png", "", FRAME)
    slider:setContentSize({ width = 240, height = 40 })
    slider:setScale(0.5)
    slider:setPercent(100)
    slider:setPosition({ x = 870, y = 300 })
    slider:addEventListener(function(sender)
        local percent = sender:getPercent()
        backdrop:setOpacity(math.floor(51 + 204 * percent / 100))
        log("slider: brightness " .. percent .. "%")
    end)
    root:addChild(slider)

    -- The gem bar: a tenth per gem.
    local bar = lyui.LoadingBar:create()
    bar:setScale9Enabled(true)
    bar:loadTexture("button_normal.png", FRAME)
    bar:setCapInsets({ x = 24, y = 16, width = 112, height = 32 })
    bar:setContentSize({ width = 200, height = 10 })
    bar:setPercent(0)
    bar:setPosition({ x = 480, y = 158 })
    root:addChild(bar)
    function kinds.gems(count)
        bar:setPercent(math.min(100, count * 10))
        log("loading bar: " .. bar:getPercent() .. "%")
    end

    -- The player's name, eight characters at most.
    local field = lyui.TextField:create("点这里输入名字", FONT, 20)
    field:setMaxLengthEnabled(true)
    field:setMaxLength(8)
    field:setPosition({ x = 220, y = 160 })
    local names = { [0] = "attach", [1] = "detach", [2] = "insert", [3] = "delete" }
    field:addEventListener(function(sender, kind)
        log("text field " .. names[kind] .. ": " .. sender:getStringValue())
    end)
    root:addChild(field)

    log("ui widgets: check box, slider, loading bar and text field")
    return kinds
end

return uikinds
