-- 3D models from scripts: ly.Sprite3D, its ly.Mesh, ly.Animation3D and ly.Animate3D.
local t = ...

-- A square skinned to one bone "b", textured with the test sheet, with a two-second
-- animation that moves the bone; written as a JSON bundle.
local function writeModel()
    t.sheet(t.writable .. "/tiles.png")
    local path = t.writable .. "/square.l3t"
    t.writeFile(path, [[{
 "mesh": [{"attributes": [
    {"size": 3, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_POSITION"},
    {"size": 2, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_TEX_COORD"},
    {"size": 4, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_BLEND_WEIGHT"},
    {"size": 4, "type": "GL_FLOAT", "attribute": "VERTEX_ATTRIB_BLEND_INDEX"}],
   "body": [{"vertexsize": 52, "vertices": [
     0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
     1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0,
     1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
     0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0],
    "indexnum": 6, "indices": [0, 1, 2, 0, 2, 3]}]}],
 "skin": [{"bones": [{"node": "b", "bindshape": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]}]},
          {"id": "b", "tansform": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]}],
 "material": [{"base": [{"filename": "tiles.png"}]}],
 "animation": [{"length": 2, "bones": [{"boneId": "b", "keyframes": [
    {"keytime": 0, "translation": [0, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]},
    {"keytime": 1, "translation": [2, 0, 0], "rotation": [0, 0, 0, 1], "scale": [1, 1, 1]}]}]}]
}]])
    return path
end

t.case("ly.Sprite3D:create and its mesh", function()
    local path = writeModel()
    local sprite = ly.Sprite3D:create(path, t.writable .. "/tiles.png")
    t.eq(t.type(sprite), "ly.Sprite3D", "type")
    t.ok(sprite.setPosition and sprite.runAction, "ly.Node's functions")
    t.eq(t.type(ly.Sprite3D:create(path)), "ly.Sprite3D", "the model alone")
    local mesh = sprite:getMesh()
    t.eq(t.type(mesh), "ly.Mesh", "mesh type")
    t.eq(mesh:getMeshVertexAttribCount(), 4, "attributes")
    local position = mesh:getMeshVertexAttribute(0)
    t.eq(position.size, 3, "size")
    t.eq(position.type, 5126, "GL_FLOAT")
    t.eq(position.vertexAttrib, 0, "slot")
    t.eq(position.attribSizeBytes, 12, "bytes")
    t.eq(mesh:getMeshVertexAttribute(3).vertexAttrib, 5, "blend indices last")
    t.eq(mesh:getMeshVertexAttribute(4), nil, "past the end")
    t.eq(mesh:getMeshVertexAttribute(-1), nil, "negative")
    t.eq(mesh:getMeshVertexAttribute("x"), nil, "not a number")
    t.none("no index", mesh:getMeshVertexAttribute())
    t.eq(mesh:getVertexSizeInBytes(), 52, "vertex size")
    t.eq(mesh:getIndexCount(), 6, "indices")
    t.eq(mesh:getIndexFormat(), 5123, "GL_UNSIGNED_SHORT")
    t.eq(mesh:getPrimitiveType(), 4, "GL_TRIANGLES")
    t.eq(mesh:hasVertexAttrib(2), true, "texture coordinates")
    t.eq(mesh:hasVertexAttrib(3), false, "no normals")
    local buffer = mesh:getVertexBuffer()
    t.ok(buffer > 0 and mesh:getIndexBuffer() > 0, "buffers")
    mesh:restore()
    t.eq(mesh:getIndexCount(), 6, "indices after restore")
    t.eq(ly.Mesh.create, nil, "no factory")
    t.eq(ly.Sprite3D.new, nil, "no constructor")
end)

t.case("ly.Sprite3D:create fails with nil", function()
    local path = writeModel()
    t.writeFile(t.writable .. "/model.fbx", "{}")
    t.eq(ly.Sprite3D:create(t.writable .. "/model.fbx"), nil, "another extension")
    t.eq(ly.Sprite3D:create("a.b"), nil, "a name too short")
    t.eq(ly.Sprite3D:create(t.writable .. "/missing.l3b"), nil, "no file")
    t.none("a number", ly.Sprite3D:create({}))
    t.eq(t.type(ly.Sprite3D:create(path)), "ly.Sprite3D", "still loads")
end)

t.case("ly.Sprite3D blend functions and textures", function()
    local sprite = ly.Sprite3D:create(writeModel())
    local blend = sprite:getBlendFunc()
    t.eq(blend.src, 770, "GL_SRC_ALPHA")
    t.eq(blend.dst, 771, "GL_ONE_MINUS_SRC_ALPHA")
    sprite:setBlendFunc({src = 1, dst = 1})
    t.eq(sprite:getBlendFunc().src, 1, "set from {src, dst}")
    t.eq(sprite:getBlendFunc().dst, 1, "set from {src, dst}")
    sprite:setBlendFunc(7)
    sprite:setBlendFunc()
    sprite:setBlendFunc({src = 1, dst = 1}, 2)
    t.eq(sprite:getBlendFunc().src, 1, "a number or a wrong count changes nothing")
    sprite:setTexture(t.writable .. "/tiles.png")
    local texture = ly.Director:getInstance():getTextureCache():addImage(t.writable .. "/tiles.png")
    sprite:setTexture(texture)
    sprite:setTexture(nil)
end)

t.case("ly.Animation3D and ly.Animate3D run on a sprite", function()
    local path = writeModel()
    local scene = t.runScene()
    local sprite = ly.Sprite3D:create(path)
    sprite:setPosition(100, 100)
    sprite:setScale(40)
    scene:addChild(sprite)
    local animation = ly.Animation3D:create(path)
    t.eq(t.type(animation), "ly.Animation3D", "type")
    t.eq(animation:getDuration(), 2, "duration")
    t.eq(ly.Animation3D:create(path, ""), animation, "the empty name is the default")
    t.eq(ly.Animation3D:create(t.writable .. "/missing.l3t"), nil, "no file")
    local animate = ly.Animate3D:create(animation, 1.5, 1)
    t.eq(t.type(animate), "ly.Animate3D", "type")
    t.near(animate:getDuration(), 0.5, "the slice is cut at the end")
    t.eq(animate:getSpeed(), 1, "speed")
    animate:setSpeed(-2)
    t.eq(animate:getSpeed(), -2, "signed speed")
    for _, bad in ipairs({ 0 / 0, math.huge, -math.huge }) do
        animate:setSpeed(bad)
        t.eq(animate:getSpeed(), -2, "no finite speed is refused: " .. tostring(bad))
    end
    animate:setWeight(0.5)
    t.eq(animate:getWeight(), 0.5, "weight")
    sprite:runAction(animate)
    t.frames(30)
    t.eq(sprite:getNumberOfRunningActions(), 0, "done at double rate")
    local whole = ly.Animate3D:create(animation)
    t.near(whole:getDuration(), 2, "the whole animation")
    sprite:runAction(whole)
    t.frames(3)
    sprite:removeFromParent()
    t.frames(2)
    t.none("no animation", ly.Animate3D:create())
    t.none("a wrong count", ly.Animate3D:create(animation, 1))
end)
