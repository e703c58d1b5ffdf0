-- The demo's widgets of module "lyui": the menu button as a nine-slice Button with a title, and
-- a panel read from a GUI file: a CheckBox that stops and starts the ball, a Slider that sets
-- the backdrop's brightness, a LoadingBar that fills as gems are collected and a TextField
-- that takes the player's name.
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

-- The widget panel comes from the GUI file ui/widgets.json, read in its binary twin
-- ui/widgets.lsb (written by tools/lsb-pack); its "open" action fades the widgets in.
local PANEL_FILE = "ui/widgets.lsb"
local PANEL_SOURCE = "ui/widgets.json"

function uikinds.build(root, frames, ball, backdrop, log)
    cacheFrames(frames)
    local kinds = {}
    local reader = lys.GUIReader:getInstance()
    local panel = reader:widgetFromBinaryFile(PANEL_FILE)
    if not panel then
        log("ui panel: " .. PANEL_FILE .. " could not be read")
        return { gems = function() end }
    end
    -- Above the scene's other widgets (the colour picker overlaps the check box), as the
    -- widgets made one by one were.
    root:addChild(panel, 1)
    local source = ly.FileUtils:getInstance():getStringFromFile(PANEL_SOURCE)
    local version = string.match(source, '"version"%s*:%s*"([^"]+)"') or "?"

    -- The ball runs while the box is checked.
    local box = panel:getChildByName("ballBox")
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

    -- The backdrop's brightness: full at 100, a fifth at 0.
    local slider = panel:getChildByName("brightness")
    slider:setCapInsets({ x = 24, y = 16, width = 112, height = 32 })
    slider:addEventListener(function(sender)
        local percent = sender:getPercent()
        backdrop:setOpacity(math.floor(51 + 204 * percent / 100))
        log("slider: brightness " .. percent .. "%")
    end)

    -- The gem bar: a tenth per gem.
    local bar = panel:getChildByName("gemBar")
    function kinds.gems(count)
        bar:setPercent(math.min(100, count * 10))
        log("loading bar: " .. bar:getPercent() .. "%")
    end

    -- The player's name, eight characters at most.
    local field = panel:getChildByName("playerName")
    local names = { [0] = "attach", [1] = "detach", [2] = "insert", [3] = "delete" }
    field:addEventListener(function(sender, kind)
        log("text field " .. names[kind] .. ": " .. sender:getStringValue())
    end)

    local action = lys.ActionManagerEx:getInstance():playActionByName("widgets.lsb", "open")
    log("ui panel: " .. PANEL_FILE .. ", version " .. version .. " (" .. reader:getVersionInteger(version)
        .. "), action \"" .. (action and action:getName() or "none") .. "\" playing")
    log("ui widgets: check box, slider, loading bar and text field")
    kinds.box, kinds.slider, kinds.bar, kinds.field = box, slider, bar, field
    return kinds
end

return uikinds
