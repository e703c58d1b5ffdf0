-- Sprite frames, animations and sprites, drawn and read back in pixels.
local t = ...

local function sheet()
    local path = t.writable .. "/sheet.png"
    t.ok(t.sheet(path), "sheet written")
    return path
end

local function rgb(x, y)
    local r, g, b = t.pixel(x, y)
    return r .. "," .. g .. "," .. b
end

local RED, BLUE, GREEN, WHITE = "255,0,0", "0,0,255", "0,255,0", "255,255,255"

t.case("a sprite from a sheet frame, positioned, flipped and tinted, read back in pixels", function()
    local path = sheet()
    local scene = t.runScene()
    local frame = ly.SpriteFrame:create(path, { x = 0, y = 0, width = 32, height = 32 })
    t.eq(t.type(frame), "ly.SpriteFrame", "frame type")
    local sprite = ly.Sprite:createWithSpriteFrame(frame)
    t.eq(t.type(sprite), "ly.Sprite", "sprite type")
    sprite:setPosition(100, 100)
    scene:addChild(sprite)
    local white = ly.Sprite:createWithSpriteFrame(ly.SpriteFrame:create(path, { x = 32, y = 0, width = 32, height = 32 }))
    white:setPosition({ x = 300, y = 200 })
    scene:addChild(white)
    t.frames(1)
    t.eq(rgb(90, 100), RED, "left half red")
    t.eq(rgb(110, 100), BLUE, "right half blue")
    t.eq(rgb(300, 200), WHITE, "white frame")
    t.eq(rgb(130, 100), "0,0,0", "nothing beside the sprite")
    sprite:setFlippedX(true)
    white:setColor({ r = 0, g = 255, b = 0 })
    t.frames(1)
    t.eq(sprite:isFlippedX(), true, "flipped")
    t.eq(rgb(90, 100), BLUE, "flipped: left half blue")
    t.eq(rgb(110, 100), RED, "flipped: right half red")
    t.eq(rgb(300, 200), GREEN, "tinted green")
    sprite:setPosition(500, 300)
    t.frames(1)
    t.eq(rgb(90, 100), "0,0,0", "moved away")
    t.eq(rgb(490, 300), BLUE, "at its new place")
    local rect = sprite:getTextureRect()
    t.eq(rect.x .. "," .. rect.y .. "," .. rect.width .. "," .. rect.height, "0,0,32,32", "texture rect")
    t.ok(rawequal(sprite:getSpriteFrame():getTexture(), sprite:getTexture()), "the sheet's texture")
end)

t.case("sprite creators and setters: forms by count and what they refuse", function()
    local path = sheet()
    local texture = ly.SpriteFrame:create(path, { x = 0, y = 0, width = 1, height = 1 }):getTexture()
    t.eq(t.type(texture), "ly.Texture2D", "texture")
    local cases = {
        { "create()", function() return ly.Sprite:create() end, "ly.Sprite" },
        { "create(file)", function() return ly.Sprite:create(path) end, "ly.Sprite" },
        { "create(file, rect)", function() return ly.Sprite:create(path, { x = 0, y = 0, width = 8, height = 8 }) end, "ly.Sprite" },
        { "createWithTexture(t)", function() return ly.Sprite:createWithTexture(texture) end, "ly.Sprite" },
        { "createWithTexture(t, r)", function() return ly.Sprite:createWithTexture(texture, { x = 0, y = 0, width = 4, height = 4 }) end, "ly.Sprite" },
        { "createWithTexture(nil)", function() return ly.Sprite:createWithTexture(nil) end, nil },
        { "SpriteFrame with three arguments", function() return ly.SpriteFrame:create(path, { x = 0, y = 0, width = 4, height = 4 }, false) end, nil },
        { "AnimationFrame without user info", function() return ly.AnimationFrame:create(ly.SpriteFrame:create(path, { x = 0, y = 0, width = 4, height = 4 }), 1) end, nil },
        { "AnimationFrame of nil", function() return ly.AnimationFrame:create(nil, 1, {}) end, nil },
        { "Animate of nil", function() return ly.Animate:create(nil) end, nil },
    }
    for _, c in ipairs(cases) do
        if c[3] then t.eq(t.type(c[2]()), c[3], c[1]) else t.none(c[1], c[2]()) end
    end
    t.eq(ly.Sprite:create(t.writable .. "/missing.png"), nil, "an image that cannot be loaded gives nil")
    t.eq(ly.Sprite:createWithSpriteFrame(nil), nil, "nil frame gives nil")
    t.eq(ly.Sprite:createWithTexture(texture, { x = 0, y = 0, width = 4, height = 4 }, true):isTextureRectRotated(), true, "rotated")
    t.eq(ly.Sprite:createWithTexture(texture, { x = 0, y = 0, width = 4, height = 4 }):isTextureRectRotated(), false, "unrotated")
    local sprite = ly.Sprite:create(path)
    local rect = sprite:getTextureRect()
    t.eq(rect.width .. "x" .. rect.height, "64x32", "the whole image")
    t.none("setTextureRect with two arguments", sprite:setTextureRect({ x = 0, y = 0, width = 2, height = 2 }, true))
    t.eq(sprite:getTextureRect().width, 64, "unchanged")
    sprite:setTextureRect({ x = 0, y = 0, width = 2, height = 2 })
    t.eq(sprite:getTextureRect().width, 2, "one argument")
    local before = sprite:getSpriteFrame()
    t.none("setSpriteFrame(nil)", sprite:setSpriteFrame(nil))
    t.none("isFrameDisplayed(nil)", sprite:isFrameDisplayed(nil))
    sprite:setTexture(nil)
    t.ok(sprite:getTexture() ~= nil, "a default texture for nil")
    local frame = ly.SpriteFrame:create(path, { x = 32, y = 0, width = 32, height = 32 })
    sprite:setSpriteFrame(frame)
    t.eq(sprite:isFrameDisplayed(frame), true, "frame object")
    local offset = frame:getOffset()
    offset.x = 99
    t.eq(frame:getOffset().x, 0, "a new table every call")
    t.eq(sprite:getBatchNode(), nil, "not batched")
    local batch = ly.SpriteBatchNode:create(path)
    t.eq(t.type(batch), "ly.SpriteBatchNode", "batch node")
    t.ok(rawequal(batch:getTexture(), ly.Sprite:create(path):getTexture()), "the cached texture")
    t.eq(t.type(ly.ProgressTimer:create(ly.Sprite:create(path))), "ly.ProgressTimer", "progress timer")
    t.none("ProgressTimer of nil", ly.ProgressTimer:create(nil))
    local timer = ly.ProgressTimer:create(ly.Sprite:create(path))
    timer:setReverseDirection(true)
    t.eq(timer:isReverseDirection(), true, "reverse direction")
    timer:setType(1)
    t.eq(timer:getType(), 1, "bar")
end)

t.case("animations: creators by count, frames and user info", function()
    local path = sheet()
    local a = ly.SpriteFrame:create(path, { x = 0, y = 0, width = 32, height = 32 })
    local b = ly.SpriteFrame:create(path, { x = 32, y = 0, width = 32, height = 32 })
    local anim = ly.Animation:createWithSpriteFrames({ a, b })
    t.eq(anim:getDelayPerUnit() .. "/" .. anim:getLoops(), "0/1", "defaults")
    anim = ly.Animation:createWithSpriteFrames({ a, b }, 0.1)
    t.near(anim:getDelayPerUnit(), 0.1, "delay")
    t.eq(anim:getLoops(), 1, "one loop")
    t.eq(ly.Animation:createWithSpriteFrames({ a, 5, b }, 0.1, 3):getLoops(), 3, "three loops")
    t.eq(#ly.Animation:createWithSpriteFrames({ a, 5, b }):getFrames(), 2, "non-objects skipped")
    local empty = ly.Animation:create()
    t.eq(#empty:getFrames(), 0, "empty")
    local frames = anim:getFrames()
    t.eq(t.type(frames[1]), "ly.AnimationFrame", "frame type")
    t.ok(rawequal(frames[2]:getSpriteFrame(), b), "second sprite frame")
    t.eq(ly.Animation:create(frames, 0.2):getLoops(), 1, "create with frames: one loop")
    anim:setFrames({})
    t.eq(#anim:getFrames(), 0, "emptied")
    local frame = ly.AnimationFrame:create(a, 2, {})
    t.eq(next(frame:getUserInfo()), nil, "empty user info")
    frame:setUserInfo({ name = "x" })
    t.eq(frame:getUserInfo().name, "x", "user info")
    t.eq(frame:getDelayUnits(), 2, "delay units")
end)

t.case("an Animate of sheet frames shows each frame in turn", function()
    local path = sheet()
    local scene = t.runScene()
    local a = ly.SpriteFrame:create(path, { x = 0, y = 0, width = 32, height = 32 })
    local b = ly.SpriteFrame:create(path, { x = 32, y = 0, width = 32, height = 32 })
    local sprite = ly.Sprite:createWithSpriteFrame(b)
    sprite:setPosition(200, 200)
    scene:addChild(sprite)
    local animation = ly.Animation:createWithSpriteFrames({ a, b }, 0.25)
    local animate = ly.Animate:create(animation)
    t.eq(t.type(animate), "ly.Animate", "type")
    t.near(animate:getDuration(), 0.5, "two frames of 0.25 s")
    t.ok(rawequal(animate:getAnimation(), animation), "its animation")
    sprite:runAction(animate)
    t.frames(3)
    t.ok(sprite:isFrameDisplayed(a), "first frame")
    t.eq(rgb(190, 200), RED, "first frame drawn")
    t.frames(15)
    t.ok(sprite:isFrameDisplayed(b), "second frame")
    t.eq(rgb(190, 200), WHITE, "second frame drawn")
end)

-- A batch and its sprites name each other without holding: a script can keep either one
-- past the other, or hand a batch that never got an atlas (a text field made by new) a
-- sprite. Each row makes one such pair; none may reach freed memory or a missing atlas.
t.case("a batch and its sprites never answer one another after either dies, and a batch without an atlas takes no sprites", function()
    local path = sheet()
    local function red() return ly.Sprite:create(path, { x = 0, y = 0, width = 16, height = 32 }) end
    local function settle()
        collectgarbage()
        t.frames(2)
        collectgarbage()
        t.frames(2)
    end
    local rows = {
        { "a sprite added to a batch without an atlas", function(scene)
            local batch = ly.TextFieldTTF:new()
            scene:addChild(batch)
            batch:addChild(red())
            t.eq(batch:getChildrenCount(), 0, "no child taken")
            return 1
        end },
        { "a sprite appended or inserted into a batch without an atlas", function(scene)
            local batch = ly.TextFieldTTF:new()
            scene:addChild(batch)
            local sprite = red()
            batch:appendChild(sprite)
            batch:insertQuadFromSprite(sprite, 0)
            batch:increaseAtlasCapacity()
            t.eq(#batch:getDescendants(), 0, "nothing listed")
            t.eq(sprite:getBatchNode(), nil, "the sprite names no batch")
            return 3
        end },
        { "a child of a batched sprite whose batch has no atlas", function(scene)
            local batch = ly.TextFieldTTF:new()
            local holder = red()
            -- Without a parent: under a plain node it would draw on its own, named no batch.
            holder:setBatchNode(batch)
            holder:addChild(red())
            t.eq(holder:getChildrenCount(), 0, "no child taken")
            holder:setBatchNode(nil)
            return 1
        end },
        { "a sprite the script keeps past its batch", function(scene)
            local sprite = red()
            sprite:retain()
            do
                local batch = ly.SpriteBatchNode:create(path)
                batch:addChild(sprite)
                scene:addChild(batch)
                t.frames(1)
                sprite:removeFromParent()
                batch:addChild(sprite)
                batch:removeFromParent()
            end
            settle()
            t.eq(sprite:getBatchNode(), nil, "names no batch once it died")
            return 0, sprite
        end },
        { "a sprite given a batch by setBatchNode that then dies", function(scene)
            -- Without a parent: under a plain node the batch would be refused.
            local sprite = red()
            sprite:retain()
            sprite:setBatchNode(ly.SpriteBatchNode:create(path))
            settle()
            t.eq(sprite:getBatchNode(), nil, "names no batch once it died")
            return 0, sprite
        end },
        { "a sprite appended without being a child, that then dies", function(scene)
            local batch = ly.SpriteBatchNode:create(path)
            scene:addChild(batch)
            batch:appendChild(red())
            settle()
            t.eq(#batch:getDescendants(), 0, "off the batch's list once it died")
            local placed = red()
            placed:setBatchNode(batch)
            batch:addSpriteWithoutQuad(placed, 0, 0)
            batch:addChild(red())
            t.frames(1)
            t.eq(#batch:getDescendants(), 2, "the two children listed")
            return 0
        end },
        { "a sprite added twice, or appended to another batch that is not its parent", function(scene)
            local one = ly.SpriteBatchNode:create(path)
            local other = ly.SpriteBatchNode:create(path)
            scene:addChild(one)
            scene:addChild(other)
            local sprite = red()
            one:addChild(sprite)
            one:addChild(sprite)
            one:appendChild(sprite)
            t.eq(#one:getDescendants(), 1, "listed once")
            -- Refused: the other batch could not place a sprite under the first.
            other:appendChild(sprite)
            t.eq(#one:getDescendants(), 1, "still on the first batch's list")
            t.eq(#other:getDescendants(), 0, "not on the second's")
            sprite:removeFromParent()
            settle()
            t.eq(#one:getDescendants(), 0, "off the first's once it died")
            return 4
        end },
    }
    for _, row in ipairs(rows) do
        local name, play = row[1], row[2]
        local scene = t.runScene()
        t.messages()
        -- A kept sprite comes back retained by the script.
        local told, kept = play(scene)
        t.eq(#t.messages(), told, name .. ": engine messages")
        if kept then
            -- Drawn on its own again, where it stands.
            kept:setPosition(200, 200)
            kept:setColor({ r = 255, g = 255, b = 255 })
            scene:addChild(kept)
            kept:release()
            t.frames(1)
            t.eq(rgb(200, 200), RED, name .. ": drawn on its own afterwards")
        end
        settle()
    end
end)

t.case("sprites taken out of a batch one by one: the script reads the rest in atlas order, and only they are drawn", function()
    local path = sheet()
    local scene = t.runScene()
    local batch = ly.SpriteBatchNode:create(path)
    scene:addChild(batch)
    local sprites = {}
    for i = 1, 6 do
        local sprite = ly.Sprite:create(path, { x = 0, y = 0, width = 16, height = 32 })
        sprite:setPosition(40 * i, 100)
        batch:addChild(sprite)
        sprites[i] = sprite
    end
    t.frames(1)
    batch:removeChild(sprites[1], true)
    batch:removeChild(sprites[4], true)
    t.eq(sprites[6]:getAtlasIndex(), 3, "a later sprite's index moved down past both")
    batch:removeChild(sprites[2], true)
    local listed = batch:getDescendants()
    t.eq(#listed, 3, "three sprites listed")
    for i, kept in ipairs({ sprites[3], sprites[5], sprites[6] }) do
        t.ok(rawequal(listed[i], kept), "listed in order: " .. i)
        t.eq(listed[i]:getAtlasIndex(), i - 1, "its atlas index: " .. i)
    end
    t.frames(1)
    for i, shown in ipairs({ false, false, true, false, true, true }) do
        t.eq(rgb(40 * i, 100) == RED, shown, "drawn where a sprite is left: " .. i)
    end
end)
