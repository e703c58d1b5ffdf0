-- A small character of our own (res/demo_hero.*, written by tools/skeleton/make_skeleton.py)
-- walking on the right of the main scene. Its walk mixes into a wave and back; the handler
-- logs what the animation state reports.
local skeleton = {}

local JSON = "res/demo_hero.json"
local ATLAS = "res/demo_hero.atlas"
local MAX_LINES = 12

-- place (optional): { x, y, scale } for another scene than the single one.
function skeleton.build(root, log, place)
    local hero = sp.SkeletonAnimation:create(JSON, ATLAS)
    if not hero then
        log("skeleton " .. JSON .. " not loaded")
        return nil
    end
    hero:setPosition(place and place.x or 830, place and place.y or 330)
    hero:setScale(place and place.scale or 2)
    hero:setMix("walk", "wave", 0.3)
    hero:setMix("wave", "walk", 0.3)
    local lines = 0
    hero:registerSkeletonEventHandler(function(e)
        if lines >= MAX_LINES then return end
        lines = lines + 1
        local text = "skeleton track " .. e.trackIndex .. " " .. e.type .. " " .. e.animation
        if e.type == "complete" then text = text .. " loop " .. e.loopCount end
        if e.eventData then
            text = text .. ": " .. e.eventData.name .. " " .. e.eventData.intValue .. " \"" .. e.eventData.stringValue .. "\""
        end
        log(text)
    end)
    hero:setAnimation(0, "walk", true)
    -- After a stride and a half, wave once, then walk on.
    hero:runAction(ly.Sequence:create(ly.DelayTime:create(1.5), ly.CallFunc:create(function()
        hero:setAnimation(0, "wave", false)
        hero:addAnimation(0, "walk", true)
    end)))
    root:addChild(hero)
    log("skeleton " .. JSON .. " walking")
    return hero
end

return skeleton
