-- A line of rich text (coloured runs around an inline gem, module "lyui") and a video player
-- (module "lyexp") on the device's stand-in movie player: its rectangle stands over the game
-- where the widget is, and its events are logged as the movie plays, pauses, jumps near its
-- end and completes.
local richvideo = {}

local FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
local EVENTS = { [0] = "playing", [1] = "paused", [2] = "stopped", [3] = "completed" }

local function richLine(root, frames, log)
    local text = lyui.RichText:create()
    local white = { r = 255, g = 255, b = 255 }
    text:pushBackElement(lyui.RichElementText:create(1, { r = 255, g = 230, b = 140 }, 255, "获得 ", FONT, 22))
    local gem = ly.Sprite:createWithSpriteFrame(frames["gem_red.png"])
    gem:setScale(0.5)
    -- The gem's place on the line is its own size: a small gem.
    local holder = ly.Node:create()
    local w, h = gem:getContentSize().width * 0.5, gem:getContentSize().height * 0.5
    holder:setContentSize({ width = w, height = h })
    gem:setPosition(w / 2, h / 2)
    holder:addChild(gem)
    text:pushBackElement(lyui.RichElementCustomNode:create(2, white, 255, holder))
    text:pushBackElement(lyui.RichElementText:create(3, { r = 255, g = 120, b = 120 }, 255, " 红宝石", FONT, 22))
    text:pushBackElement(lyui.RichElementText:create(4, { r = 140, g = 220, b = 255 }, 255, " ×3", FONT, 22))
    text:setAnchorPoint({ x = 0, y = 0 })
    text:setPosition(205, 345)
    root:addChild(text)
    text:formatText()
    local size = text:getContentSize()
    log(string.format("rich text: 4 elements on one line, %d x %d", size.width, size.height))
end

local function videoPlayer(root, log)
    local player = lyexp.VideoPlayer:create()
    player:setAnchorPoint({ x = 0, y = 0 })
    player:setContentSize({ width = 70, height = 40 })
    player:setPosition(210, 295)
    player:addEventListener(function(sender, event)
        log("video event " .. event .. " (" .. (EVENTS[event] or "?") .. "), playing " .. tostring(sender:isPlaying()))
    end)
    root:addChild(player)
    -- The movie stands over whatever is drawn: it goes with the scene when another one
    -- takes the screen, and comes back with it. The handler gets a table: the event's name is
    -- its field "name".
    player:registerScriptHandler(function(event)
        if event.name == "exit" then
            player:setVisible(false)
            log("video player hidden with its scene")
        elseif event.name == "enter" then
            player:setVisible(true)
            log("video player shown with its scene")
        end
    end)
    player:setURL("http://127.0.0.1/lyra/intro.mp4")
    log("video player: " .. player:getURL())

    -- Play, pause, then jump near the end and go on, by the frame clock.
    local steps = {
        { 0.2, function() player:play() end },
        { 0.6, function() player:pause() end },
        { 0.8, function() player:seekTo(9.6); player:resume() end },
    }
    local scheduler = ly.Director:getInstance():getScheduler()
    local elapsed, nextStep, entry = 0, 1, nil
    entry = scheduler:scheduleScriptFunc(function(dt)
        elapsed = elapsed + dt
        while steps[nextStep] and elapsed >= steps[nextStep][1] do
            steps[nextStep][2]()
            nextStep = nextStep + 1
        end
        if not steps[nextStep] then
            scheduler:unscheduleScriptEntry(entry)
        end
    end, 0, false)
end

function richvideo.build(root, frames, log)
    richLine(root, frames, log)
    videoPlayer(root, log)
end

return richvideo
