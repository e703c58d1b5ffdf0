-- 3D models of our own (res/models, written by tools/models/make_models.py) in the bottom
-- left corner of the main scene: the textured cube turning about two axes, and the skinned
-- bar bending its middle bone up and back through its animation.
local models = {}

local CUBE = "res/models/cube.l3b"
local BAR = "res/models/bar.l3b"

-- place (optional): { x, y, scale } moves both models from the bottom left corner and
-- enlarges them.
function models.build(root, log, place)
    local dx, dy, k = 0, 0, 1
    if place then dx, dy, k = place.x - 70, place.y - 70, place.scale or 1 end
    local cube = ly.Sprite3D:create(CUBE)
    if cube then
        cube:setPosition(70 + dx, 70 + dy)
        cube:setScale(36 * k)
        cube:setRotation3D({ x = 20, y = 30, z = 0 })
        cube:runAction(ly.RepeatForever:create(ly.RotateBy:create(6, { x = 360, y = 360, z = 0 })))
        root:addChild(cube)
        log("3d model " .. CUBE .. " turning")
    else
        log("3d model " .. CUBE .. " not loaded")
    end

    local bar = ly.Sprite3D:create(BAR)
    local animation = ly.Animation3D:create(BAR)
    if bar and animation then
        bar:setPosition(70 + dx + 50 * k, 70 + dy - 30 * k)
        bar:setScale(30 * k)
        local there = ly.Animate3D:create(animation)
        local back = ly.Animate3D:create(animation)
        back:setSpeed(-1)
        bar:runAction(ly.RepeatForever:create(ly.Sequence:create(there, back)))
        root:addChild(bar)
        log("3d model " .. BAR .. " animating its bend (" .. animation:getDuration() .. " s each way)")
    else
        log("3d model " .. BAR .. " not loaded")
    end
    return cube, bar
end

return models
