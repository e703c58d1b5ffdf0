-- The account step on the crowded scene, as a player sees it: its latest line (the login's
-- result last) on a strip along the top edge, green once a server accepted the login, red
-- when the login failed or was refused. The lines come from callbacks, some while a frame is
-- drawn, so the strip takes them on the next tick.
local status = {}

local FONT = "WenQuanYi Micro Hei"
local ACCEPTED = { r = 120, g = 230, b = 120 }
local REFUSED = { r = 255, g = 110, b = 100 }
local PLAIN = { r = 255, g = 255, b = 255 }

local function colourOf(text)
    if text:find("failed") or text:find("refused") then return REFUSED end
    if text:find("accepted the login") then return ACCEPTED end
    return PLAIN
end

-- A logger that writes as log does and shows each line on the running scene.
function status.logger(log)
    local director = ly.Director:getInstance()
    local latest, label
    director:getScheduler():scheduleScriptFunc(function()
        local scene = director:getRunningScene()
        if not latest or not scene then return end
        if not label then
            local strip = ly.LayerColor:create({ r = 20, g = 20, b = 20, a = 255 }, 960, 28)
            strip:setPosition(0, 612)
            label = ly.Label:createWithSystemFont("", FONT, 18)
            label:setPosition(480, 14)
            strip:addChild(label)
            scene:addChild(strip, 1000)
        end
        label:setString("account: " .. latest)
        label:setColor(colourOf(latest))
        latest = nil
    end, 0, false)
    return function(text)
        log(text)
        latest = text
    end
end

return status
