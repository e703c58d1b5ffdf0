-- Shader programs with uniforms and attributes from Lua arrays, blend functions by GL numbers,
-- texture parameters and the sprites of a batch node.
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

local VERTEX = [[
attribute vec4 a_position;
uniform vec2 u_vec;
uniform vec3 u_vec3;
uniform float u_one;
uniform ivec2 u_iv[2];
uniform ivec3 u_iv3;
uniform ivec4 u_iv4;
uniform mat2 u_m2;
uniform mat3 u_m3;
uniform mat4 u_m4;
void main()
{
    float s = u_vec.x + u_vec3.y + u_one + float(u_iv[0].x + u_iv[1].y + u_iv3.z + u_iv4.w)
        + u_m2[0][0] + u_m3[0][0] + u_m4[0][0];
    gl_Position = LY_MVPMatrix * a_position + vec4(s);
}
]]
local FRAGMENT = "void main() { gl_FragColor = vec4(1.0); }\n"

local function program()
    local vsh, fsh = t.writable .. "/test.vsh", t.writable .. "/test.fsh"
    t.writeFile(vsh, VERTEX)
    t.writeFile(fsh, FRAGMENT)
    local made = ly.GLProgram:create(vsh, fsh)
    t.eq(t.type(made), "ly.GLProgram", "type")
    return made
end

local function values(...) return table.concat({ ... }, ",") end

t.case("a program from files: uniform and attribute records by name", function()
    local p = program()
    t.ok(p:getProgram() > 0, "a GL program")
    local vec = p:getUniform("u_vec")
    t.eq(vec.name, "u_vec", "uniform name")
    t.eq(vec.type, 35664, "GL_FLOAT_VEC2")
    t.eq(vec.size, 1, "size")
    t.ok(vec.location >= 0, "location")
    t.eq(t.count(p:getUniform("u_absent")), 1, "an absent uniform gives one value")
    t.eq(p:getUniform("u_absent"), nil, "nil")
    t.none("a name that does not convert", p:getUniform({}))
    t.none("no name", p:getUniform())
    local position = p:getVertexAttrib("a_position")
    t.eq(position.index, 0, "the position slot")
    t.eq(position.name, "a_position", "attribute name")
    t.eq(p:getVertexAttrib("a_absent"), nil, "absent attribute")
    t.none("getProgram with an argument", p:getProgram(1))
    local broken = ly.GLProgram:create(t.writable .. "/missing.vsh", t.writable .. "/missing.fsh")
    t.eq(t.type(broken), "ly.GLProgram", "pushed even when initialisation fails")
    t.eq(broken:getUniform("u_vec"), nil, "and it has no uniforms")
    t.none("create with one file", ly.GLProgram:create("a.vsh"))
end)

t.case("uniforms set from numbers and arrays read back from GL", function()
    local p = program()
    local function loc(name) return (p:getUniform(name) or p:getUniform(name .. "[0]")).location end
    p:setUniformLocationF32(loc("u_vec"), 0.5, 0.25)
    t.eq(values(t.uniform(p, "u_vec", "f", 2)), "0.5,0.25", "vec2 from two numbers")
    p:setUniformLocationF32(loc("u_one"), 2)
    t.eq(values(t.uniform(p, "u_one", "f", 1)), "2", "float")
    p:setUniformLocationF32(loc("u_vec3"), 1, 2, 3)
    t.eq(values(t.uniform(p, "u_vec3", "f", 3)), "1,2,3", "vec3")
    p:setUniformLocationF32(loc("u_vec3"), 7, 8, 9, 10)
    t.eq(values(t.uniform(p, "u_vec3", "f", 3)), "1,2,3", "four values set nothing")
    p:setUniformLocationWith2iv(loc("u_iv"), { 1, 2, 3, 4 }, 2)
    t.eq(values(t.uniform(p, "u_iv[0]", "i", 2)), "1,2", "first ivec2")
    t.eq(values(t.uniform(p, "u_iv[1]", "i", 2)), "3,4", "second ivec2")
    p:setUniformLocationWith3iv(loc("u_iv3"), { 5, "x", 7.9 }, 1)
    t.eq(values(t.uniform(p, "u_iv3", "i", 3)), "5,0,7", "non-numbers read 0, numbers truncate")
    p:setUniformLocationWith4iv(loc("u_iv4"), { 1, 2 }, 1)
    t.eq(values(t.uniform(p, "u_iv4", "i", 4)), "1,2,0,0", "a short table reads zeros")
    p:setUniformLocationWithMatrix2fv(loc("u_m2"), { 1, 2, 3, 4 }, 1)
    t.eq(values(t.uniform(p, "u_m2", "f", 4)), "1,2,3,4", "mat2")
    p:setUniformLocationWithMatrix3fv(loc("u_m3"), { 9, 8, 7, 6, 5, 4, 3, 2, 1 }, 1)
    t.eq(values(t.uniform(p, "u_m3", "f", 9)), "9,8,7,6,5,4,3,2,1", "mat3")
    local m = {}
    for i = 1, 16 do m[i] = i / 2 end
    p:setUniformLocationWithMatrix4fv(loc("u_m4"), m, 1)
    t.eq(values(t.uniform(p, "u_m4", "f", 16)), "0.5,1,1.5,2,2.5,3,3.5,4,4.5,5,5.5,6,6.5,7,7.5,8", "mat4")
    p:setUniformLocationWithMatrix4fv(loc("u_m4"), { 1, 1 }, 1)
    t.eq(values(t.uniform(p, "u_m4", "f", 4)), "1,1,0,0", "a shorter matrix table reads zeros")
    -- Refusals: wrong counts and conversions set nothing; a value that cannot be indexed
    -- raises Lua's own error.
    t.none("no count", p:setUniformLocationWith2iv(loc("u_iv"), { 9, 9 }))
    t.none("count not a number", p:setUniformLocationWith2iv(loc("u_iv"), { 9, 9 }, "x"))
    t.none("location not a number", p:setUniformLocationWithMatrix2fv({}, { 9, 9, 9, 9 }, 1))
    t.eq(values(t.uniform(p, "u_iv[0]", "i", 2)), "1,2", "unchanged")
    t.eq(pcall(p.setUniformLocationWith2iv, p, loc("u_iv"), nil, 1), false, "nil cannot be indexed")
    t.eq(pcall(p.setUniformLocationWithMatrix2fv, p, loc("u_m2"), 5, 1), false, "nor can a number")
    t.none("a foreign receiver", ly.GLProgram.getProgram(ly.Node:create()))
    local ivLocation = loc("u_iv")
    local dead = program()
    t.collect()
    t.none("a dead program", dead:setUniformLocationWith2iv(ivLocation, { 1, 2 }, 1))
    t.none("a dead program's uniform", dead:getUniform("u_vec"))
end)

t.case("vertex attributes: arrays kept until drawing, offsets only into a bound buffer", function()
    local state = ly.GLProgramState:create(program())
    state:setVertexAttribPointer("a_position", 2, 5126, false, 0, { 1.5, 2.5, 3.5, 4.5 }, 4)
    collectgarbage("collect")
    local pointer, a, b, c, d = t.attrib(state, "a_position", 4, false)
    t.ok(pointer ~= 0, "a pointer is set")
    t.eq(values(a, b, c, d), "1.5,2.5,3.5,4.5", "the values are still there when drawing")
    state:setVertexAttribPointer("a_position", 2, 5126, false, 0, { 7, 7, 7 }, 4)
    local _, a2 = t.attrib(state, "a_position", 1, false)
    t.eq(a2, 1.5, "a length other than count sets nothing")
    state:setVertexAttribPointer("a_position", 2, 5126, false, 0, 8)
    t.ok(t.attrib(state, "a_position", 0, false) ~= 8, "no buffer bound: the offset is not used as an address")
    t.eq(t.attrib(state, "a_position", 0, true), 8, "with a buffer it is an offset into it")
    t.none("five arguments", state:setVertexAttribPointer("a_position", 2, 5126, false, 0))
    t.none("an unknown attribute is ignored", state:setVertexAttribPointer("a_absent", 2, 5126, false, 0, 0))
end)

t.case("blend functions by GL numbers on each class that has one", function()
    local path = sheet()
    local makers = {
        { "Sprite", function() return ly.Sprite:create(path) end },
        { "LayerColor", function() return ly.LayerColor:create() end },
        { "SpriteBatchNode", function() return ly.SpriteBatchNode:create(path) end },
        { "AtlasNode", function() return ly.AtlasNode:create(path, 16, 16, 4) end },
        { "ParticleSystem", function() return t.new("ParticleSystemQuad") end },
        { "ParticleBatchNode", function() return t.new("ParticleBatchNode") end },
    }
    for _, m in ipairs(makers) do
        local node = m[2]()
        node:setBlendFunc(1, 0)
        t.eq(values(t.blend(node)), "1,0", m[1] .. " set")
        t.none(m[1] .. " one factor", node:setBlendFunc(770))
        node:setBlendFunc("x", 771)
        node:setBlendFunc(770, {})
        t.eq(values(t.blend(node)), "1,0", m[1] .. " unchanged by refused calls")
        node:setBlendFunc(770, 771)
        t.eq(values(t.blend(node)), "770,771", m[1] .. " source alpha")
    end
    t.none("on a node", ly.Sprite.setBlendFunc(ly.Node:create(), 1, 0))
    -- Drawn: a white sprite over black, then with (zero, one) which keeps what is behind.
    local scene = t.runScene()
    local white = ly.Sprite:create(path, { x = 32, y = 0, width = 32, height = 32 })
    white:setPosition(200, 200)
    scene:addChild(white)
    t.frames(1)
    t.eq(rgb(200, 200), "255,255,255", "drawn")
    white:setBlendFunc(0, 1)
    t.frames(1)
    t.eq(rgb(200, 200), "0,0,0", "(zero, one) leaves the background")
end)

t.case("texture parameters by GL numbers change the filtering", function()
    local path = sheet()
    local scene = t.runScene()
    -- The red-blue frame scaled eight times: its halves meet at x = 200.
    local sprite = ly.Sprite:create(path, { x = 0, y = 0, width = 32, height = 32 })
    sprite:setScale(8)
    sprite:setPosition(200, 200)
    scene:addChild(sprite)
    local texture = sprite:getTexture()
    texture:setTexParameters(9729, 9729, 33071, 33071)
    t.frames(1)
    local r, _, b = t.pixel(199, 200)
    t.ok(r > 0 and r < 255 and b > 0 and b < 255, "linear filtering mixes the halves: " .. rgb(199, 200))
    texture:setTexParameters(9728, 9728, 33071, 33071)
    t.frames(1)
    t.eq(rgb(199, 200), "255,0,0", "nearest keeps red")
    t.eq(rgb(201, 200), "0,0,255", "and blue")
    t.none("three parameters", texture:setTexParameters(9729, 9729, 33071))
    t.frames(1)
    t.eq(rgb(199, 200), "255,0,0", "unchanged")
end)

t.case("getDescendants lists the batched sprites and hands no reference of its own", function()
    local path = sheet()
    local scene = t.runScene()
    local batch = ly.SpriteBatchNode:create(path)
    scene:addChild(batch)
    local texture = batch:getTexture()
    local a = ly.Sprite:createWithTexture(texture, { x = 0, y = 0, width = 8, height = 8 })
    local b = ly.Sprite:createWithTexture(texture, { x = 8, y = 0, width = 8, height = 8 })
    batch:addChild(a)
    batch:addChild(b)
    t.frames(1)
    t.eq(a:getReferenceCount(), 1, "held by its batch alone")
    local first = batch:getDescendants()
    t.eq(#first, 2, "two sprites")
    t.ok(rawequal(first[1], a) and rawequal(first[2], b), "in atlas order")
    t.eq(t.type(first[1]), "ly.Sprite", "as sprites")
    -- Read every frame, as a game does: nothing piles up.
    for _ = 1, 10 do
        t.ok(rawequal(batch:getDescendants()[1], a), "the same sprites again")
    end
    t.eq(a:getReferenceCount(), 1, "still held by its batch alone")
    t.eq(#ly.SpriteBatchNode:create(path):getDescendants(), 0, "an empty batch gives an empty table")
    t.none("with an argument", batch:getDescendants(1))
    -- A sprite its batch lets go dies with the frame, though the script kept the table.
    batch:removeChild(a, true)
    t.frames(1)
    t.messages()
    t.eq(first[1]:getReferenceCount(), nil, "the removed sprite is gone")
    t.eq(t.told("whose object is gone"), 1, "and answers as a dead object")
    t.eq(first[2]:getReferenceCount(), 1, "the other is still the batch's")
    scene:removeAllChildren()
end)
