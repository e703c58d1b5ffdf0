-- Every form the script reference gives a function of the gl table or a global function (the
-- kmGL matrix functions) is called here once, as a script would write it, with arguments GL
-- takes on the headless context: the call must raise no error, tell no engine message, answer
-- what the form says and leave no GL error; the matrix functions leave the model-view stack as
-- they found it. A form without a call here, or a call for a form the reference does not list,
-- fails too. The objects the calls need are the case's own, drawn into a 4 x 4 framebuffer of
-- its own, and deleted at its end; the state it set is put back for the frames that follow.
local t = ...

local GL_TEXTURE0, GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_TEXTURE_WRAP_S = 0x84C0, 0x0DE1, 0x2801, 0x2802
local GL_NEAREST, GL_LINEAR, GL_CLAMP_TO_EDGE = 0x2600, 0x2601, 0x812F
local GL_RGBA, GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_FLOAT = 0x1908, 0x1401, 0x1403, 0x1406
local GL_COMPRESSED_RGB8_ETC2 = 0x9274
local GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW = 0x8892, 0x8893, 0x88E4
local GL_FRAMEBUFFER, GL_RENDERBUFFER, GL_FRAMEBUFFER_COMPLETE = 0x8D40, 0x8D41, 0x8CD5
local GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT16 = 0x8CE0, 0x8D00, 0x81A5
local GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_COMPILE_STATUS, GL_LINK_STATUS = 0x8B31, 0x8B30, 0x8B81, 0x8B82
local GL_TRIANGLES, GL_COLOR_BUFFER_BIT = 4, 0x4000
local GL_FUNC_ADD, GL_ONE, GL_ONE_MINUS_SRC_ALPHA = 0x8006, 1, 0x0303
local GL_BACK, GL_FRONT_AND_BACK, GL_CCW, GL_LEQUAL = 0x0405, 0x0408, 0x0901, 0x0203
local GL_CULL_FACE, GL_BLEND = 0x0B44, 0x0BE2
local GL_GENERATE_MIPMAP_HINT, GL_DONT_CARE, GL_PACK_ALIGNMENT = 0x8192, 0x1100, 0x0D05
local GL_ALWAYS, GL_KEEP, ALL_BITS = 0x0207, 0x1E00, 0xFFFFFFFF
-- Vertex attributes the engine may have enabled (its cache knows 16).
local ATTRIBUTES = 16

local VERTEX = [[
attribute vec2 a_pos;
uniform mat2 u_m2;
uniform mat3 u_m3;
uniform mat4 u_m4;
void main() {
    vec3 p = u_m3 * vec3(u_m2 * a_pos, 1.0);
    gl_Position = u_m4 * vec4(p.xy, 0.0, 1.0);
}
]]
local FRAGMENT = [[
precision mediump float;
uniform float u_f;
uniform vec2 u_v2;
uniform vec3 u_v3;
uniform vec4 u_v4;
uniform int u_i;
uniform ivec2 u_i2;
uniform ivec3 u_i3;
uniform ivec4 u_i4;
void main() {
    float n = float(u_i + u_i2.x + u_i3.x + u_i4.x) * 0.001;
    gl_FragColor = u_v4 + vec4(u_v3, u_f) + vec4(u_v2, n, 0.0);
}
]]
local UNIFORMS = { "u_m2", "u_m3", "u_m4", "u_f", "u_v2", "u_v3", "u_v4", "u_i", "u_i2", "u_i3", "u_i4" }
local IDENTITY4 = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 }

local function glForms()
    return t.documentedForms(function(section, owner)
        return section == "Tables of functions" and (owner == "gl" or owner == "Global functions")
    end)
end

local compile = t.compileShader

-- A new program of the case's two shaders with a_pos at attribute 0, not linked yet.
local function newProgram(f)
    local program = gl._createProgram()
    gl._attachShader(program, f.vs)
    gl._attachShader(program, f.fs)
    gl._bindAttribLocation(program, 0, "a_pos")
    return program
end

local function bytes(n)
    local list = {}
    for i = 1, n do list[i] = (i * 37) % 256 end
    return list
end

-- The model-view matrix on top of the stack, as text.
local function modelView() return t.list(ly.Director:getInstance():getMatrix(0)) end

-- The objects the calls are made with: a program of two shaders (one uniform of every kind the
-- uniform functions set) in use, an array buffer feeding attribute 0, a texture bound to unit
-- 0, an element buffer, and a framebuffer of a 4 x 4 texture bound with a viewport over it.
local function fixtures()
    local f = { loc = {} }
    f.vs = compile(GL_VERTEX_SHADER, VERTEX)
    f.fs = compile(GL_FRAGMENT_SHADER, FRAGMENT)
    f.program = newProgram(f)
    gl._linkProgram(f.program)
    t.eq(gl._getProgramParameter(f.program, GL_LINK_STATUS), 1, "linked: " .. gl._getProgramInfoLog(f.program))
    for _, name in ipairs(UNIFORMS) do
        f.loc[name] = gl._getUniformLocation(f.program, name)
        t.ok(f.loc[name] >= 0, "uniform " .. name)
    end
    gl.activeTexture(GL_TEXTURE0)
    f.target = gl._createTexture()
    gl._bindTexture(GL_TEXTURE_2D, f.target)
    gl._texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0, {})
    gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST)
    f.renderbuffer = gl._createRenderbuffer(0)
    gl._bindRenderbuffer(GL_RENDERBUFFER, f.renderbuffer)
    gl.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 4, 4)
    f.framebuffer = gl._createFramebuffer(0)
    gl._bindFramebuffer(GL_FRAMEBUFFER, f.framebuffer)
    gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, f.target, 0)
    t.eq(gl.checkFramebufferStatus(GL_FRAMEBUFFER), GL_FRAMEBUFFER_COMPLETE, "the case's framebuffer")
    gl.viewport(0, 0, 4, 4)
    f.texture = gl._createTexture()
    gl._bindTexture(GL_TEXTURE_2D, f.texture)
    gl._texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, 64, bytes(64))
    f.compressed = gl._createTexture()
    f.elements = gl._createBuffer()
    gl._bindBuffer(GL_ELEMENT_ARRAY_BUFFER, f.elements)
    -- Two zero floats: four zero indices of two bytes.
    gl.bufferData(GL_ELEMENT_ARRAY_BUFFER, 2, { 0, 0 }, GL_STATIC_DRAW)
    gl._bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0)
    f.buffer = gl._createBuffer()
    gl._bindBuffer(GL_ARRAY_BUFFER, f.buffer)
    gl.bufferData(GL_ARRAY_BUFFER, 6, { -1, -1, 1, -1, -1, 1 }, GL_STATIC_DRAW)
    -- Only attribute 0 reads an array: an engine's array left enabled would be read by the draws.
    for i = 1, ATTRIBUTES - 1 do gl.disableVertexAttribArray(i) end
    gl.enableVertexAttribArray(0)
    gl.vertexAttribPointer(0, 2, GL_FLOAT, false, 8, 0)
    gl._useProgram(f.program)
    t.eq(gl.getError(), 0, "no GL error in the fixtures")
    f.matrix = modelView()
    return f
end

-- Every object of the case deleted, the bindings and arrays left as the engine's cache will
-- take them (after lytest_restoreGL: nothing bound, no array enabled) and its framebuffer
-- bound again.
local function release(f)
    gl._useProgram(0)
    for i = 0, ATTRIBUTES - 1 do gl.disableVertexAttribArray(i) end
    gl._bindBuffer(GL_ARRAY_BUFFER, 0)
    gl._bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0)
    gl._bindTexture(GL_TEXTURE_2D, 0)
    gl._bindRenderbuffer(GL_RENDERBUFFER, 0)
    gl._bindFramebuffer(GL_FRAMEBUFFER, 0)
    for _, buffer in ipairs({ f.buffer, f.elements }) do gl._deleteBuffer(buffer) end
    for _, texture in ipairs({ f.texture, f.target, f.compressed }) do gl._deleteTexture(texture) end
    gl._deleteFramebuffer(f.framebuffer)
    gl._deleteRenderbuffer(f.renderbuffer)
    gl._deleteProgram(f.program)
    gl._deleteShader(f.vs)
    gl._deleteShader(f.fs)
    lytest_restoreGL()
end

-- The values after them, once undo() has put back what the call changed.
local function undone(undo, ...)
    undo()
    return ...
end

-- The name a create call answered (and anything after it), once the object is deleted.
local function deleted(delete, name, ...)
    delete(name)
    return name, ...
end

-- A call between a push and a pop of the model-view stack.
local function pushed(call)
    kmGLPushMatrix()
    return undone(kmGLPopMatrix, call())
end

local calls = {
    -- Objects, programs and shaders.
    ["gl._createBuffer () → int"] = function() return deleted(gl._deleteBuffer, gl._createBuffer()) end,
    ["gl._createTexture () → int"] = function() return deleted(gl._deleteTexture, gl._createTexture()) end,
    ["gl._createFramebuffer (int) → int"] = function()
        return deleted(gl._deleteFramebuffer, gl._createFramebuffer(1))
    end,
    ["gl._createRenderbuffer (int) → int"] = function()
        return deleted(gl._deleteRenderbuffer, gl._createRenderbuffer(1))
    end,
    ["gl._createProgram () → int"] = function() return deleted(gl._deleteProgram, gl._createProgram()) end,
    ["gl._createShader (int) → int"] = function()
        return deleted(gl._deleteShader, gl._createShader(GL_VERTEX_SHADER))
    end,
    ["gl._deleteBuffer (int) → nothing"] = function() return gl._deleteBuffer(gl._createBuffer()) end,
    ["gl._deleteTexture (int) → nothing"] = function() return gl._deleteTexture(gl._createTexture()) end,
    ["gl._deleteFramebuffer (int) → nothing"] = function() return gl._deleteFramebuffer(gl._createFramebuffer(1)) end,
    ["gl._deleteRenderbuffer (int) → nothing"] = function()
        return gl._deleteRenderbuffer(gl._createRenderbuffer(1))
    end,
    ["gl._deleteProgram (int) → nothing"] = function() return gl._deleteProgram(gl._createProgram()) end,
    ["gl._deleteShader (int) → nothing"] = function() return gl._deleteShader(gl._createShader(GL_FRAGMENT_SHADER)) end,
    ["gl._bindBuffer (int, int) → nothing"] = function(f) return gl._bindBuffer(GL_ARRAY_BUFFER, f.buffer) end,
    ["gl._bindTexture (int, int) → nothing"] = function(f) return gl._bindTexture(GL_TEXTURE_2D, f.texture) end,
    ["gl._bindFramebuffer (int, int) → nothing"] = function(f)
        return gl._bindFramebuffer(GL_FRAMEBUFFER, f.framebuffer)
    end,
    ["gl._bindRenderbuffer (int, int) → nothing"] = function(f)
        return gl._bindRenderbuffer(GL_RENDERBUFFER, f.renderbuffer)
    end,
    ["gl.isBuffer (int) → bool"] = function(f) return gl.isBuffer(f.buffer) end,
    ["gl.isTexture (int) → bool"] = function(f) return gl.isTexture(f.texture) end,
    ["gl.isFramebuffer (int) → bool"] = function(f) return gl.isFramebuffer(f.framebuffer) end,
    ["gl.isRenderbuffer (int) → bool"] = function(f) return gl.isRenderbuffer(f.renderbuffer) end,
    ["gl.isProgram (int) → bool"] = function(f) return gl.isProgram(f.program) end,
    ["gl.isShader (int) → bool"] = function(f) return gl.isShader(f.vs) end,
    ["gl._attachShader (int, int) → nothing"] = function(f)
        local program = gl._createProgram()
        return undone(function() gl._deleteProgram(program) end, gl._attachShader(program, f.vs))
    end,
    ["gl.detachShader (int, int) → nothing"] = function(f)
        local program = gl._createProgram()
        gl._attachShader(program, f.vs)
        return undone(function() gl._deleteProgram(program) end, gl.detachShader(program, f.vs))
    end,
    ["gl._bindAttribLocation (int, int, string) → nothing"] = function(f)
        return gl._bindAttribLocation(f.program, 0, "a_pos")
    end,
    ["gl._shaderSource (int, string) → nothing"] = function(f) return gl._shaderSource(f.vs, VERTEX) end,
    ["gl._compileShader (int) → nothing"] = function(f) return gl._compileShader(f.vs) end,
    ["gl._linkProgram (int) → nothing"] = function(f)
        local program = newProgram(f)
        return undone(function() gl._deleteProgram(program) end, gl._linkProgram(program))
    end,
    ["gl._useProgram (int) → nothing"] = function(f) return gl._useProgram(f.program) end,
    ["gl._validateProgram (int) → nothing"] = function(f) return gl._validateProgram(f.program) end,
    ["gl.releaseShaderCompiler () → nothing"] = function() return gl.releaseShaderCompiler() end,
    ["gl._getActiveAttrib (int, int) → int, int, string"] = function(f) return gl._getActiveAttrib(f.program, 0) end,
    ["gl._getActiveUniform (int, int) → int, int, string"] = function(f)
        return gl._getActiveUniform(f.program, 0)
    end,
    ["gl._getAttachedShaders (int) → int list"] = function(f) return gl._getAttachedShaders(f.program) end,
    ["gl._getAttribLocation (int, string) → int"] = function(f) return gl._getAttribLocation(f.program, "a_pos") end,
    ["gl._getUniformLocation (int, string) → int"] = function(f)
        return gl._getUniformLocation(f.program, "u_v4")
    end,
    ["gl._getUniform (int, int) → number list"] = function(f) return gl._getUniform(f.program, f.loc.u_v4) end,
    ["gl._getProgramParameter (int, int) → int"] = function(f)
        return gl._getProgramParameter(f.program, GL_LINK_STATUS)
    end,
    ["gl._getProgramInfoLog (int) → string"] = function(f) return gl._getProgramInfoLog(f.program) end,
    ["gl._getShaderParameter (int, int) → int"] = function(f)
        return gl._getShaderParameter(f.vs, GL_COMPILE_STATUS)
    end,
    ["gl._getShaderInfoLog (int) → string"] = function(f) return gl._getShaderInfoLog(f.vs) end,
    ["gl._getShaderSource (int) → string"] = function(f) return gl._getShaderSource(f.vs) end,
    ["gl.getError () → int"] = function() return gl.getError() end,
    ["gl.getSupportedExtensions () → string list"] = function() return gl.getSupportedExtensions() end,

    -- Uniforms of the program in use, and generic attribute values.
    ["gl.uniform1f (int, number) → nothing"] = function(f) return gl.uniform1f(f.loc.u_f, 0.5) end,
    ["gl.uniform2f (int, number, number) → nothing"] = function(f) return gl.uniform2f(f.loc.u_v2, 0.5, 0.25) end,
    ["gl.uniform3f (int, number, number, number) → nothing"] = function(f)
        return gl.uniform3f(f.loc.u_v3, 0.5, 0.25, 0.125)
    end,
    ["gl.uniform4f (int, number, number, number, number) → nothing"] = function(f)
        return gl.uniform4f(f.loc.u_v4, 0.5, 0.25, 0.125, 1)
    end,
    ["gl.uniform1i (int, int) → nothing"] = function(f) return gl.uniform1i(f.loc.u_i, 1) end,
    ["gl.uniform2i (int, int, int) → nothing"] = function(f) return gl.uniform2i(f.loc.u_i2, 1, 2) end,
    ["gl.uniform3i (int, int, int, int) → nothing"] = function(f) return gl.uniform3i(f.loc.u_i3, 1, 2, 3) end,
    ["gl.uniform4i (int, int, int, int, int) → nothing"] = function(f)
        return gl.uniform4i(f.loc.u_i4, 1, 2, 3, 4)
    end,
    ["gl.uniform1fv (int, int, int, number list) → nothing"] = function(f)
        return gl.uniform1fv(f.loc.u_f, 1, 1, { 0.5 })
    end,
    ["gl.uniform2fv (int, int, int, number list) → nothing"] = function(f)
        return gl.uniform2fv(f.loc.u_v2, 1, 2, { 0.5, 0.25 })
    end,
    ["gl.uniform3fv (int, int, int, number list) → nothing"] = function(f)
        return gl.uniform3fv(f.loc.u_v3, 1, 3, { 0.5, 0.25, 0.125 })
    end,
    ["gl.uniform4fv (int, int, int, number list) → nothing"] = function(f)
        return gl.uniform4fv(f.loc.u_v4, 1, 4, { 0.5, 0.25, 0.125, 1 })
    end,
    ["gl.uniform1iv (int, int, int, int list) → nothing"] = function(f) return gl.uniform1iv(f.loc.u_i, 1, 1, { 1 }) end,
    ["gl.uniform2iv (int, int, int, int list) → nothing"] = function(f)
        return gl.uniform2iv(f.loc.u_i2, 1, 2, { 1, 2 })
    end,
    ["gl.uniform3iv (int, int, int, int list) → nothing"] = function(f)
        return gl.uniform3iv(f.loc.u_i3, 1, 3, { 1, 2, 3 })
    end,
    ["gl.uniform4iv (int, int, int, int list) → nothing"] = function(f)
        return gl.uniform4iv(f.loc.u_i4, 1, 4, { 1, 2, 3, 4 })
    end,
    -- ES 2 takes no transposed matrix: the flag is 0 (false).
    ["gl.uniformMatrix2fv (int, int, int, number list) → nothing"] = function(f)
        return gl.uniformMatrix2fv(f.loc.u_m2, 0, 4, { 1, 0, 0, 1 })
    end,
    ["gl.uniformMatrix3fv (int, int, int, number list) → nothing"] = function(f)
        return gl.uniformMatrix3fv(f.loc.u_m3, 0, 9, { 1, 0, 0, 0, 1, 0, 0, 0, 1 })
    end,
    ["gl.uniformMatrix4fv (int, bool, int, number list) → nothing"] = function(f)
        return gl.uniformMatrix4fv(f.loc.u_m4, false, 16, IDENTITY4)
    end,
    ["gl.vertexAttrib1f (int, number) → nothing"] = function() return gl.vertexAttrib1f(1, 0.5) end,
    ["gl.vertexAttrib2f (int, number, number) → nothing"] = function() return gl.vertexAttrib2f(1, 0.5, 0.25) end,
    ["gl.vertexAttrib3f (int, number, number, number) → nothing"] = function()
        return gl.vertexAttrib3f(1, 0.5, 0.25, 0.125)
    end,
    ["gl.vertexAttrib4f (int, number, number, number, number) → nothing"] = function()
        return gl.vertexAttrib4f(1, 0.5, 0.25, 0.125, 1)
    end,
    ["gl.vertexAttrib1fv (int, int, number list) → nothing"] = function() return gl.vertexAttrib1fv(1, 1, { 0.5 }) end,
    ["gl.vertexAttrib2fv (int, int, number list) → nothing"] = function()
        return gl.vertexAttrib2fv(1, 2, { 0.5, 0.25 })
    end,
    ["gl.vertexAttrib3fv (int, int, number list) → nothing"] = function()
        return gl.vertexAttrib3fv(1, 3, { 0.5, 0.25, 0.125 })
    end,
    ["gl.vertexAttrib4fv (int, int, number list) → nothing"] = function()
        return gl.vertexAttrib4fv(1, 4, { 0.5, 0.25, 0.125, 1 })
    end,
    ["gl.vertexAttribPointer (int, int, int, bool, int, int) → nothing"] = function()
        return gl.vertexAttribPointer(0, 2, GL_FLOAT, false, 8, 0)
    end,
    ["gl.enableVertexAttribArray (int) → nothing"] = function()
        return undone(function() gl.disableVertexAttribArray(7) end, gl.enableVertexAttribArray(7))
    end,
    ["gl.disableVertexAttribArray (int) → nothing"] = function() return gl.disableVertexAttribArray(7) end,
    ["gl.glEnableVertexAttribs (int) → nothing"] = function() return gl.glEnableVertexAttribs(1) end,

    -- Buffers, textures and pixels.
    ["gl.bufferData (int, int, number list, int) → nothing"] = function()
        return gl.bufferData(GL_ARRAY_BUFFER, 6, { -1, -1, 1, -1, -1, 1 }, GL_STATIC_DRAW)
    end,
    ["gl.bufferSubData (int, int, int, number list) → nothing"] = function()
        return gl.bufferSubData(GL_ARRAY_BUFFER, 4, 2, { -1, 1 })
    end,
    ["gl.activeTexture (int) → nothing"] = function() return gl.activeTexture(GL_TEXTURE0) end,
    ["gl._texImage2D (int, int, int, int, int, int, int, int, int, int list) → nothing"] = function()
        return gl._texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, 64, bytes(64))
    end,
    ["gl._texSubImage2D (int, int, int, int, int, int, int, int, int, int list) → nothing"] = function()
        return gl._texSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, 16, bytes(16))
    end,
    -- One 4 x 4 block of the ETC2 format every ES 3 context decodes.
    ["gl.compressedTexImage2D (int, int, int, int, int, int, int, int, int list) → nothing"] = function(f)
        gl._bindTexture(GL_TEXTURE_2D, f.compressed)
        return undone(function() gl._bindTexture(GL_TEXTURE_2D, f.texture) end,
            gl.compressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB8_ETC2, 4, 4, 0, 8, 8, bytes(8)))
    end,
    ["gl.compressedTexSubImage2D (int, int, int, int, int, int, int, int, int, int list) → nothing"] = function(f)
        gl._bindTexture(GL_TEXTURE_2D, f.compressed)
        gl.compressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB8_ETC2, 4, 4, 0, 8, 8, bytes(8))
        return undone(function() gl._bindTexture(GL_TEXTURE_2D, f.texture) end,
            gl.compressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_COMPRESSED_RGB8_ETC2, 8, 8, bytes(8)))
    end,
    ["gl.copyTexImage2D (int, int, int, int, int, int, int, int) → nothing"] = function()
        return gl.copyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 0, 0, 4, 4, 0)
    end,
    ["gl.copyTexSubImage2D (int, int, int, int, int, int, int, int) → nothing"] = function()
        return gl.copyTexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 0, 0, 2, 2)
    end,
    ["gl.texParameterf (int, int, number) → nothing"] = function()
        return gl.texParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR)
    end,
    ["gl.texParameteri (int, int, int) → nothing"] = function()
        return gl.texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE)
    end,
    ["gl.getTexParameter (int, int) → number"] = function()
        return gl.getTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER)
    end,
    ["gl.generateMipmap (int) → nothing"] = function() return gl.generateMipmap(GL_TEXTURE_2D) end,
    ["gl.hint (int, int) → nothing"] = function() return gl.hint(GL_GENERATE_MIPMAP_HINT, GL_DONT_CARE) end,
    ["gl.pixelStorei (int, int) → nothing"] = function() return gl.pixelStorei(GL_PACK_ALIGNMENT, 4) end,
    ["gl.readPixels (int, int, int, int, int, int, int) → int list"] = function()
        return gl.readPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4)
    end,

    -- The case's framebuffer.
    ["gl.checkFramebufferStatus (int) → int"] = function() return gl.checkFramebufferStatus(GL_FRAMEBUFFER) end,
    ["gl.framebufferTexture2D (int, int, int, int, int) → nothing"] = function(f)
        return gl.framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, f.target, 0)
    end,
    ["gl.framebufferRenderbuffer (int, int, int, int) → nothing"] = function(f)
        return gl.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, f.renderbuffer)
    end,
    ["gl.renderbufferStorage (int, int, int, int) → nothing"] = function()
        return gl.renderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 4, 4)
    end,
    ["gl.viewport (int, int, int, int) → nothing"] = function() return gl.viewport(0, 0, 4, 4) end,
    ["gl.scissor (int, int, int, int) → nothing"] = function() return gl.scissor(0, 0, 4, 4) end,
    ["gl.clearColor (number, number, number, number) → nothing"] = function() return gl.clearColor(0, 0, 0, 1) end,
    ["gl.clearDepthf (number) → nothing"] = function() return gl.clearDepthf(1) end,
    ["gl.clearStencil (int) → nothing"] = function() return gl.clearStencil(0) end,
    ["gl.clear (int) → nothing"] = function() return gl.clear(GL_COLOR_BUFFER_BIT) end,
    ["gl.drawArrays (int, int, int) → nothing"] = function() return gl.drawArrays(GL_TRIANGLES, 0, 3) end,
    -- Indices from the element buffer, then from a list (with no element buffer bound).
    ["gl.drawElements (int, int, int, int) → nothing"] = function(f)
        gl._bindBuffer(GL_ELEMENT_ARRAY_BUFFER, f.elements)
        return undone(function() gl._bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0) end,
            gl.drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 0))
    end,
    ["gl.drawElements (int, int, int, int, int list) → nothing"] = function()
        return gl.drawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, 3, { 0, 1, 2 })
    end,
    ["gl.finish () → nothing"] = function() return gl.finish() end,
    ["gl.flush () → nothing"] = function() return gl.flush() end,

    -- Fixed-function state, each set to GL's initial value or the engine's own (or put back).
    ["gl.blendColor (number, number, number, number) → nothing"] = function() return gl.blendColor(0, 0, 0, 0) end,
    ["gl.blendEquation (int) → nothing"] = function() return gl.blendEquation(GL_FUNC_ADD) end,
    ["gl.blendEquationSeparate (int, int) → nothing"] = function()
        return gl.blendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD)
    end,
    ["gl.blendFunc (int, int) → nothing"] = function() return gl.blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA) end,
    ["gl.blendFuncSeparate (int, int, int, int) → nothing"] = function()
        return gl.blendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA)
    end,
    ["gl.colorMask (int, int, int, int) → nothing"] = function() return gl.colorMask(1, 1, 1, 1) end,
    ["gl.cullFace (int) → nothing"] = function() return gl.cullFace(GL_BACK) end,
    ["gl.frontFace (int) → nothing"] = function() return gl.frontFace(GL_CCW) end,
    ["gl.depthFunc (int) → nothing"] = function() return gl.depthFunc(GL_LEQUAL) end,
    ["gl.depthMask (int) → nothing"] = function() return gl.depthMask(1) end,
    ["gl.depthRangef (number, number) → nothing"] = function() return gl.depthRangef(0, 1) end,
    ["gl.enable (int) → nothing"] = function()
        return undone(function() gl.disable(GL_CULL_FACE) end, gl.enable(GL_CULL_FACE))
    end,
    ["gl.disable (int) → nothing"] = function() return gl.disable(GL_CULL_FACE) end,
    ["gl.isEnabled (int) → bool"] = function() return gl.isEnabled(GL_BLEND) end,
    ["gl.lineWidth (number) → nothing"] = function() return gl.lineWidth(1) end,
    ["gl.polygonOffset (number, number) → nothing"] = function() return gl.polygonOffset(0, 0) end,
    ["gl.sampleCoverage (number, int) → nothing"] = function() return gl.sampleCoverage(1, 0) end,
    ["gl.stencilFunc (int, int, int) → nothing"] = function() return gl.stencilFunc(GL_ALWAYS, 0, ALL_BITS) end,
    ["gl.stencilFuncSeparate (int, int, int, int) → nothing"] = function()
        return gl.stencilFuncSeparate(GL_FRONT_AND_BACK, GL_ALWAYS, 0, ALL_BITS)
    end,
    ["gl.stencilMask (int) → nothing"] = function() return gl.stencilMask(ALL_BITS) end,
    ["gl.stencilMaskSeparate (int, int) → nothing"] = function()
        return gl.stencilMaskSeparate(GL_FRONT_AND_BACK, ALL_BITS)
    end,
    ["gl.stencilOp (int, int, int) → nothing"] = function() return gl.stencilOp(GL_KEEP, GL_KEEP, GL_KEEP) end,
    ["gl.stencilOpSeparate (int, int, int, int) → nothing"] = function()
        return gl.stencilOpSeparate(GL_FRONT_AND_BACK, GL_KEEP, GL_KEEP, GL_KEEP)
    end,

    -- The matrix functions, each between a push and a pop of its own.
    ["kmGLPushMatrix () → nothing"] = function() return undone(kmGLPopMatrix, kmGLPushMatrix()) end,
    ["kmGLPopMatrix () → nothing"] = function()
        kmGLPushMatrix()
        return kmGLPopMatrix()
    end,
    ["kmGLTranslatef (number, number, number) → nothing"] = function()
        return pushed(function() return kmGLTranslatef(5, 6, 7) end)
    end,
    ["kmGLLoadMatrix (number list) → nothing"] = function()
        return pushed(function() return kmGLLoadMatrix(IDENTITY4) end)
    end,
}

t.case("every documented form of gl and of the global functions has its call here, and only those", function()
    t.formsCalled(glForms(), calls)
end)

t.case("every documented form of gl and of the global functions works as the reference says", function()
    local f = fixtures()
    local ok, failure = pcall(t.formsWork, glForms(), calls, f, function()
        local wrong = {}
        local err = gl.getError()
        if err ~= 0 then wrong[#wrong + 1] = string.format("GL error 0x%04X", err) end
        if modelView() ~= f.matrix then wrong[#wrong + 1] = "the model-view matrix changed" end
        return wrong[1] and table.concat(wrong, "; ")
    end)
    release(f)
    if not ok then error(failure, 0) end
    -- The engine draws as before: nothing it relies on was left changed.
    local scene = t.runScene()
    scene:addChild(ly.LayerColor:create({ r = 255, g = 0, b = 0, a = 255 }, 100, 100))
    t.frames(1)
    local r, g, b = t.pixel(50, 50)
    t.eq(r .. "," .. g .. "," .. b, "255,0,0", "a layer drawn after the calls")
    r, g, b = t.pixel(150, 150)
    t.eq(r .. "," .. g .. "," .. b, "0,0,0", "beyond it")
end)
