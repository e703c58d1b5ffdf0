local function say(text)
    io.write("hello: ", text, "\n")
    io.flush()
end

-- Kept across frames outside the scene: retained here, released when the game ends.
local palette

function launch()
    local scene = ly.Scene:create()
    local layer = ly.LayerColor:create({ r = 30, g = 90, b = 160, a = 255 })
    scene:addChild(layer)

    local greeting = ly.Label:createWithSystemFont("你好 Lyra", "WenQuanYi Micro Hei", 48)
    greeting:setPosition(480, 500)
    layer:addChild(greeting)

    local marker = ly.LayerColor:create({ r = 250, g = 200, b = 40, a = 255 }, 40, 40)
    marker:setPosition(460, 300)
    layer:addChild(marker)

    palette = ly.Node:create()
    palette:retain()

    local taps = 0
    local caption = ly.Label:createWithSystemFont("Tap me", "WenQuanYi Micro Hei", 32)
    local button = ly.MenuItemLabel:create(caption)
    button:setPosition(480, 100)
    button:registerScriptTapHandler(function()
        taps = taps + 1
        say("tapped " .. taps)
    end)
    local menu = ly.Menu:create(button)
    menu:setPosition(0, 0)
    layer:addChild(menu)

    local steps = { [156] = { -40, 0 }, [157] = { 40, 0 }, [158] = { 0, 40 }, [159] = { 0, -40 } }
    local keys = ly.EventListenerKeyboard:create()
    keys:registerScriptHandler(function(code)
        local step = steps[code]
        if step then
            marker:setPosition(marker:getPositionX() + step[1], marker:getPositionY() + step[2])
            say("marker at " .. marker:getPositionX() .. "," .. marker:getPositionY())
        end
    end, 38)
    layer:getEventDispatcher():addEventListenerWithSceneGraphPriority(keys, layer)
    layer:registerScriptKeypadHandler(function(name)
        say(name)
        if name == "backClicked" and palette then
            palette:release()
            palette = nil
        end
    end)
    layer:setKeyboardEnabled(true)

    local missing = ly.Sprite:create("res/missing.png")
    say("missing picture gives " .. tostring(missing))

    ly.Director:getInstance():runWithScene(scene)
    say("launched")
end
