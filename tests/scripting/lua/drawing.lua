-- Scripts that draw: the gl table, a GLNode whose Lua function draws each frame, the immediate
-- primitives, render textures, programs and images, draw nodes, clipping nodes, streaks and
-- the particle creators.
local t = ...

local GL_VERTEX_SHADER, GL_FRAGMENT_SHADER = 35633, 35632
local GL_ARRAY_BUFFER, GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW = 34962, 34963, 35044
local GL_FLOAT, GL_UNSIGNED_SHORT, GL_UNSIGNED_BYTE, GL_RGBA = 5126, 5123, 5121, 6408
local GL_TRIANGLE_STRIP, GL_LINK_STATUS = 5, 35714
local GL_FRAMEBUFFER, GL_FRAMEBUFFER_BINDING, GL_INT_VEC3 = 36160, 36006, 35668

local function rgb(x, y)
    local r, g, b = t.pixel(x, y)
    return r .. "," .. g .. "," .. b
end

-- The error a call raises, or nil.
local function raised(fn, ...)
    local ok, message = pcall(fn, ...)
    if ok then return nil end
    return tostring(message)
end

local function expectError(fn, name, ...)
    local message = raised(fn, ...)
    t.ok(message ~= nil, name .. " raises")
    t.ok(message:find(name, 1, true), "the error names " .. name .. ": " .. message)
end

local compile = t.compileShader

local function plainProgram()
    local program = gl._createProgram()
    gl._attachShader(program, compile(GL_VERTEX_SHADER,
        "attribute vec2 a_pos;\nvoid main() { gl_Position = vec4(a_pos, 0.0, 1.0); }\n"))
    gl._attachShader(program, compile(GL_FRAGMENT_SHADER,
        "precision mediump float;\nuniform vec4 u_col;\nuniform ivec3 u_iv;\n" ..
        "void main() { gl_FragColor = u_col + vec4(float(u_iv.x + u_iv.y + u_iv.z) * 0.0001); }\n"))
    gl._bindAttribLocation(program, 0, "a_pos")
    gl._linkProgram(program)
    t.eq(gl._getProgramParameter(program, GL_LINK_STATUS), 1, "linked")
    return program
end

local function glnode(scene, handler)
    local node = ly.GLNode:create()
    t.eq(t.type(node), "ly.GLNode", "type")
    if handler then node:registerScriptDrawHandler(handler) end
    scene:addChild(node)
    return node
end

t.case("gl holds its entries and tests its arguments", function()
    local names = 0
    for _ in pairs(gl) do names = names + 1 end
    t.eq(names, 128, "gl entries")
    expectError(gl.clear, "glClear")
    expectError(gl.blendColor, "glBlendColor", 1, 2, {}, 4)
    expectError(gl._getProgramParameter, "glGetProgramiv", 1)
    expectError(gl._createFramebuffer, "glGenFramebuffers")
    expectError(gl._createBuffer, "glGenBuffers", 1)
    expectError(gl.getSupportedExtensions, "glGetSupportedExtensions", 1)
    expectError(gl.glEnableVertexAttribs, "glEnableVertexAttribs")
    expectError(gl.clear, "glClear", 1, 2)

    gl.clearColor(0.5, 0.25, 0, 1)
    gl.clear(16384)
    local pixels = gl.readPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4)
    t.eq(#pixels, 4, "four bytes")
    -- The view is RGB565: within a step of five or six bits.
    t.near(pixels[1], 128, "red", 5)
    t.near(pixels[2], 64, "green", 3)
    t.eq(pixels[3], 0, "blue")
    gl.clearColor(0, 0, 0, 1)
    t.eq(#gl.readPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 0), 0, "n 0 reads nothing")
    -- Fewer bytes than the rectangle needs: refused before GL writes a byte.
    expectError(gl.readPixels, "glReadPixels", 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 63)
    t.eq(#gl.readPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 64), 64, "exactly enough")

    local extensions = gl.getSupportedExtensions()
    t.ok(#extensions > 1, "several extensions")
    t.ok(extensions[#extensions] ~= "", "no empty last name")

    local framebuffer = gl._createFramebuffer(0)
    t.ok(framebuffer > 0, "a framebuffer name")
    t.ok(not gl.isFramebuffer(framebuffer), "not yet a framebuffer before binding")
    local old = gl.getError() -- clears any earlier error
    gl._bindFramebuffer(GL_FRAMEBUFFER, framebuffer)
    t.ok(gl.isFramebuffer(framebuffer), "bound once, a framebuffer")
    gl._bindFramebuffer(GL_FRAMEBUFFER, 0)
    gl._deleteFramebuffer(framebuffer)
    t.ok(not gl.isFramebuffer(framebuffer), "deleted")
    t.eq(gl.getError(), 0, "no GL error")
end)

t.case("gl._getUniform reads the uniform at the location it is given, whatever its index", function()
    -- Locations and active-uniform indices are numbered apart: an array takes a location per
    -- element, and GL orders the active list as it likes.
    local program = gl._createProgram()
    gl._attachShader(program, compile(GL_VERTEX_SHADER, "attribute vec2 a_pos;\nuniform vec4 u_a[3];\n" ..
        "uniform float u_f;\nuniform ivec2 u_i;\n" ..
        "void main() { gl_Position = vec4(a_pos, u_f + float(u_i.x), 1.0) + u_a[0] + u_a[1] + u_a[2]; }\n"))
    gl._attachShader(program, compile(GL_FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(1.0); }\n"))
    gl._linkProgram(program)
    t.eq(gl._getProgramParameter(program, GL_LINK_STATUS), 1, "linked")
    gl._useProgram(program)
    local f = gl._getUniformLocation(program, "u_f")
    local i = gl._getUniformLocation(program, "u_i")
    local second = gl._getUniformLocation(program, "u_a[1]")
    t.ok(f >= 0 and i >= 0 and second >= 0, "locations")
    gl.uniform1f(f, 0.5)
    gl.uniform2i(i, 7, 8)
    gl.uniform4f(second, 1, 2, 3, 4)
    local cases = {
        { "u_f", f, "0.5" },
        { "u_i", i, "7,8" },
        { "u_a[1]", second, "1,2,3,4" },
        { "u_a[0]", gl._getUniformLocation(program, "u_a"), "0,0,0,0" },
    }
    for _, case in ipairs(cases) do
        local ok, values = pcall(gl._getUniform, program, case[2])
        t.eq(ok and t.list(values) or tostring(values), case[3], case[1] .. " at location " .. case[2])
    end
    -- A location no uniform has is refused as a type the call cannot read.
    expectError(gl._getUniform, "glGetUniformfv", program, 9999)
    gl._useProgram(0)
    gl._deleteProgram(program)
    t.eq(gl.getError(), 0, "no GL error")
end)

t.case("table-fed wrappers refuse counts below what GL uses", function()
    local program = plainProgram()
    gl._useProgram(program)
    local col = gl._getUniformLocation(program, "u_col")
    local iv = gl._getUniformLocation(program, "u_iv")
    t.ok(col >= 0 and iv >= 0, "locations")
    expectError(gl.uniform4fv, "glUniform4fv", col, 1, 3, { 1, 2, 3 })
    gl.uniform4fv(col, 1, 4, { 0.25, 0.5, 0.75, 1 })
    t.eq(t.list(gl._getUniform(program, col)), "0.25,0.5,0.75,1", "vec4 set from a table")
    gl.uniform3i(iv, 4, 5, 6)
    t.eq(t.list(gl._getUniform(program, iv)), "4,5,6", "an ivec3 gives three numbers")
    expectError(gl.uniform3iv, "glUniform3iv", iv, 2, 3, { 1, 2, 3 })
    expectError(gl.uniformMatrix4fv, "glUniformMatrix4fv", col, 0, 16, {})
    expectError(gl.uniformMatrix2fv, "glUniformMatrix2fv", col, 0, 3, { 1, 2, 3 })
    expectError(gl.vertexAttrib4fv, "glVertexAttrib4fv", 1, 3, { 1, 2, 3 })
    gl.vertexAttrib4fv(1, 4, { 1, 2, 3, 4 })
    expectError(gl._texImage2D, "glTexImage2D", 3553, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, 63, {})
    expectError(gl.compressedTexImage2D, "glCompressedTexImage2D", 3553, 0, 0, 4, 4, 0, 16, 8, {})
    expectError(gl.drawElements, "glDrawElements", 4, 6, GL_UNSIGNED_SHORT, 3, { 0, 1, 2 })
    expectError(gl.drawElements, "glDrawElements", 4, 6, GL_UNSIGNED_SHORT, 0)
    gl.drawElements(4, 6, GL_FLOAT, 0) -- not an index type: nothing, no error
    expectError(gl.vertexAttribPointer, "glVertexAttribPointer", 0, 2, GL_FLOAT, false, 8, 16)
    expectError(gl.bufferData, "glBufferData", GL_ARRAY_BUFFER, -1, {}, GL_STATIC_DRAW)

    local _, _, name = gl._getActiveUniform(program, 0)
    t.ok(name == "u_col" or name == "u_iv", "an active uniform's name: " .. name)
    t.eq(#gl._getAttachedShaders(program), 2, "two shaders")
    local size, kind, attribute = gl._getActiveAttrib(program, 0)
    t.eq(attribute, "a_pos", "the attribute")
    t.eq(size, 1, "size")
    t.eq(kind, 35664, "GL_FLOAT_VEC2")
    local sampler = gl._createProgram()
    gl._attachShader(sampler, compile(GL_VERTEX_SHADER, "void main() { gl_Position = vec4(0.0); }\n"))
    gl._attachShader(sampler, compile(GL_FRAGMENT_SHADER,
        "precision mediump float;\nuniform sampler2D s;\nvoid main() { gl_FragColor = texture2D(s, vec2(0.0)); }\n"))
    gl._linkProgram(sampler)
    expectError(gl._getUniform, "glGetUniformfv", sampler, gl._getUniformLocation(sampler, "s"))
    gl._useProgram(0)
    gl._deleteProgram(sampler)
    gl._deleteProgram(program)

    -- bufferSubData counts its offset in floats.
    local buffer = gl._createBuffer()
    gl._bindBuffer(GL_ARRAY_BUFFER, buffer)
    gl.bufferData(GL_ARRAY_BUFFER, 6, { 0, 0, 0, 0, 0, 0 }, GL_STATIC_DRAW)
    gl.bufferSubData(GL_ARRAY_BUFFER, 3, 2, { 7, 8 })
    gl.vertexAttribPointer(0, 2, GL_FLOAT, false, 8, 16)
    gl._bindBuffer(GL_ARRAY_BUFFER, 0)
    gl._deleteBuffer(buffer)
    t.eq(gl.getError(), 0, "no GL error")
end)

t.case("image sizes whose bytes pass what the size arithmetic holds are refused before GL", function()
    local GL_TEXTURE_2D, LARGEST = 3553, 2 ^ 31 - 1
    gl.getError()
    local rows = {
        -- As the script fuzzer found it: sides that saturate to the largest int.
        { gl._texImage2D, "glTexImage2D", 7, 2 ^ 53, 7, 2 ^ 53, 2 ^ 31, 7, 7, 7, 7, {} },
        { gl._texImage2D, "glTexImage2D", GL_TEXTURE_2D, 0, GL_RGBA, LARGEST, LARGEST, 0, GL_RGBA,
            GL_UNSIGNED_BYTE, 64, {} },
        { gl._texSubImage2D, "glTexSubImage2D", GL_TEXTURE_2D, 0, 0, 0, LARGEST, LARGEST, GL_RGBA,
            GL_UNSIGNED_BYTE, 64, {} },
        { gl.readPixels, "glReadPixels", 0, 0, LARGEST, LARGEST, GL_RGBA, GL_UNSIGNED_BYTE, 64 },
    }
    for _, row in ipairs(rows) do
        expectError(row[1], row[2], unpack(row, 3))
    end
    t.eq(gl.getError(), 0, "none reached GL")
end)

t.case("a GLNode handler draws with its own shader and the primitives", function()
    local scene = t.runScene()
    local program = plainProgram()
    local buffer = gl._createBuffer()
    local seen = {}
    glnode(scene, function(matrix, flags)
        seen.entries = #matrix
        seen.m11 = matrix[11]
        seen.flags = type(flags)
        -- The primitives first: they go through the engine's state cache.
        ly.DrawPrimitives.drawColor4F(0, 1, 0, 1)
        ly.DrawPrimitives.drawSolidRect({ x = 600, y = 400 }, { x = 700, y = 500 }, { r = 1, g = 1, b = 0, a = 1 })
        ly.DrawPrimitives.drawLine({ x = 600, y = 100.5 }, { x = 900, y = 100.5 })
        ly.DrawPrimitives.drawSolidCircle({ x = 300, y = 450 }, 40, 0, 32, 2)
        -- A quad over the bottom left eighth of the screen, straight in clip space.
        gl._useProgram(program)
        gl.uniform4f(gl._getUniformLocation(program, "u_col"), 0, 0, 1, 1)
        gl._bindBuffer(GL_ARRAY_BUFFER, buffer)
        gl.bufferData(GL_ARRAY_BUFFER, 8, { -1, -1, -0.5, -1, -1, -0.5, -0.5, -0.5 }, GL_STATIC_DRAW)
        gl.glEnableVertexAttribs(1)
        gl.vertexAttribPointer(0, 2, GL_FLOAT, false, 8, 0)
        gl.drawArrays(GL_TRIANGLE_STRIP, 0, 4)
        gl._bindBuffer(GL_ARRAY_BUFFER, 0)
        gl._useProgram(0)
    end)
    t.frames(1)
    t.eq(seen.entries, 16, "a 16-entry matrix")
    t.eq(seen.m11, 1, "column-major: the z scale of a 2D node")
    t.eq(seen.flags, "number", "the flags")
    t.eq(rgb(100, 100), "0,0,255", "the shader's quad")
    t.eq(rgb(300, 300), "0,0,0", "beyond the quad")
    t.eq(rgb(650, 450), "255,255,0", "the solid rectangle in its own colour")
    t.eq(rgb(750, 100), "0,255,0", "the line in the drawing colour")
    t.eq(rgb(300 + 70, 450), "0,255,0", "the circle stretched along x")
    t.eq(rgb(300, 450 + 60), "0,0,0", "not along y")
    gl._deleteBuffer(buffer)
    gl._deleteProgram(program)
end)

t.case("GLNode handlers: none, replaced, failing, unregistered", function()
    local scene = t.runScene()
    local node = glnode(scene, nil)
    t.frames(1) -- without a handler: queued, draws nothing
    local first, second = 0, 0
    node:registerScriptDrawHandler(function() first = first + 1 end)
    t.frames(1)
    node:registerScriptDrawHandler(function() second = second + 1 end)
    t.frames(2)
    t.eq(first, 1, "the first handler stopped when replaced")
    t.eq(second, 2, "the second runs each frame")
    node:registerScriptDrawHandler(function() error("drawing went wrong") end)
    t.frames(2) -- the error is caught; the frames go on
    node:unregisterScriptDrawHandler()
    t.frames(1)
    expectError(ly.GLNode.create, "create", ly.GLNode, 1)
    t.messages()
    t.none("a number for the handler", node:registerScriptDrawHandler(5))
    t.eq(#t.toldWith("ly.GLNode:registerScriptDrawHandler takes (function), not (number)"), 1, "refused at the line")
    expectError(node.setShaderProgram, "setShaderProgram", node, 5)
    local program = ly.GLProgram:createWithByteArrays(
        "attribute vec4 a_position;\nvoid main() { gl_Position = a_position; }\n",
        "void main() { gl_FragColor = vec4(1.0); }\n")
    node:setShaderProgram(program)
    t.eq(node:getGLProgram(), program, "program set")
    -- A handler that removes its own node: the frame finishes with the node alive.
    node:registerScriptDrawHandler(function() node:removeFromParent() end)
    t.frames(2)
    t.eq(node:getParent(), nil, "removed")
end)

t.case("DrawPrimitives arguments", function()
    local DP = ly.DrawPrimitives
    local scene = t.runScene()
    local errors = {}
    glnode(scene, function()
        DP.drawPoints({}, 0)
        errors.points = raised(DP.drawPoints, { { x = 1, y = 1 }, 5, { x = 2, y = 2 } }, 3)
        errors.short = raised(DP.drawPoints, { { x = 1 }, { x = 2 }, { x = 3 }, { x = 4 } }, 5)
        -- A count far past the list: refused before room for its points is taken.
        errors.huge = raised(DP.drawPoints, { { x = 1, y = 1 } }, 2^53)
        errors.hugePoly = raised(DP.drawPoly, { { x = 1, y = 1 } }, 2^31, false)
        errors.poly = raised(DP.drawPoly, { { x = 1, y = 1 } }, 1, 1)
        errors.spline = raised(DP.drawCatmullRom, {}, 10)
        errors.nonTable = raised(DP.drawCatmullRom, { 1, 2 }, 10)
        errors.circle = raised(DP.drawCircle, { x = 1, y = 1 }, 1, 0, 4, true, 1, 1, 1)
        -- A red of 300 is refused (never cut to its low byte): the colour set before stays.
        DP.drawColor4B(44, 0, 0, 255)
        DP.drawColor4B(300, 0, 0, 255)
        DP.drawSolidRect({ x = 0, y = 0 }, { x = 1, y = 1 }, { r = 0, g = 0, b = 0, a = 0 })
        DP.drawSolidCircle({ x = 100 }, 30, 0, 16)
    end)
    t.frames(1)
    t.ok(errors.points and errors.points:find("drawPoints", 1, true), "a number in the list")
    t.ok(errors.short and errors.short:find("drawPoints", 1, true), "element 5 is nil")
    t.ok(errors.huge and errors.huge:find("drawPoints", 1, true), "a count of 2^53 past a list of one")
    t.ok(errors.hugePoly and errors.hugePoly:find("lyDrawPoly", 1, true), "a count of 2^31 past a list of one")
    t.ok(errors.poly and errors.poly:find("lyDrawPoly", 1, true), "closed must be a boolean")
    t.eq(errors.spline, nil, "an empty spline draws nothing")
    t.eq(errors.nonTable, nil, "a non-table spline element draws nothing")
    t.ok(errors.circle and errors.circle:find("drawCircle", 1, true), "too many arguments")
    local r, g = t.pixel(100, 10)
    t.near(r, 44, "red 300 refused, red 44 kept; y missing reads 0", 4)
    t.eq(#t.toldWith("ly.DrawPrimitives.drawColor4B: 300 is no colour component or opacity"), 1, "told")
    t.eq(g, 0, "green")
end)

t.case("render texture from a script", function()
    local scene = t.runScene()
    local rt = ly.RenderTexture:create(64, 32)
    t.eq(t.type(rt), "ly.RenderTexture", "type")
    rt:retain()
    rt:beginWithClear(1, 0, 0, 1)
    rt["end"](rt)
    t.eq(rt:getClearFlags(), 16384, "colour only")
    t.frames(1)
    local image = rt:newImage()
    t.eq(t.type(image), "ly.Image", "an image")
    t.frames(2) -- not autoreleased: it survives the frames
    t.eq(image:getWidth(), 64, "width")
    t.eq(image:getHeight(), 32, "height")
    local path = t.writable .. "/captured.png"
    t.ok(image:saveToFile(path, false), "saved")
    image:release()
    local reloaded = ly.Image:new()
    t.ok(reloaded:initWithImageFile(path), "reloaded")
    t.eq(reloaded:getWidth(), 64, "reloaded width")
    t.ok(reloaded:hasAlpha(), "with alpha")
    local shown = ly.Sprite:create(path)
    shown:setPosition(480, 320)
    scene:addChild(shown)
    t.frames(1)
    t.eq(rgb(480, 320), "255,0,0", "the capture shown back")

    t.ok(rt:saveToFile("script_shot.png", 1), "the format form")
    t.ok(not io.open(ly.FileUtils:getInstance():getWritablePath() .. "script_shot.png"), "not before the render")
    rt:beginWithClear(0, 1, 0, 1, 0.5)
    rt:endToLua()
    t.frames(1)
    local file = io.open(ly.FileUtils:getInstance():getWritablePath() .. "script_shot.png", "rb")
    t.ok(file, "written at the render")
    file:close()
    local c = rt:getClearColor()
    t.eq(c.g, 1, "clear colour kept")
    rt:release()
    t.eq(ly.RenderTexture:create(), nil, "no form without arguments")
end)

t.case("saveToFile writes inside the writable directory, in the format asked, or answers false and says why", function()
    t.runScene()
    local rt = ly.RenderTexture:create(16, 8)
    rt:retain()
    rt:beginWithClear(0, 0, 1, 1)
    rt:endToLua()
    local writable = ly.FileUtils:getInstance():getWritablePath()
    local PNG, JPG = 1, 0 -- ly.Image.Format
    local function head(name)
        local file = io.open(writable .. name, "rb")
        if not file then return nil end
        local bytes = file:read(4) or ""
        file:close()
        return bytes
    end
    t.messages()
    -- Refused at once, each with its line: nothing is written anywhere.
    local refused = {
        { "../outside.png", PNG, "writes only inside the writable directory" },
        { "shots/../../up.png", PNG, "writes only inside the writable directory" },
        { writable .. "absolute.png", PNG, "writes only inside the writable directory" },
        { "shots/", PNG, "writes only inside the writable directory" },
        { "named.png", JPG, "ends as a PNG name, but the format asked is JPG" },
        { "named.JPEG", PNG, "ends as a JPG name, but the format asked is PNG" },
    }
    for _, c in ipairs(refused) do
        t.eq(rt:saveToFile(c[1], c[2]), false, c[1] .. ": refused")
        t.eq(t.told(c[3]), 1, c[1] .. ": said")
    end
    -- Written after the next render, as the format asks, under directories made for them.
    local written = {
        { "new/dir/shot.png", PNG, "\137PNG" },
        { "photo.jpg", JPG, "\255\216\255" },
        { "photo-as-png", PNG, "\137PNG" },
        { "photo-as-jpeg.bin", JPG, "\255\216\255" },
    }
    for _, c in ipairs(written) do
        t.eq(rt:saveToFile(c[1], c[2]), true, c[1] .. ": queued")
    end
    t.frames(1)
    t.eq(#t.messages(), 0, "nothing said of the names written")
    for _, c in ipairs(written) do
        t.eq((head(c[1]) or ""):sub(1, #c[3]), c[3], c[1] .. ": written in its format")
    end
    t.eq(head("../outside.png"), nil, "nothing outside")
    -- A directory that cannot be made: a file stands where it goes.
    local blocker = io.open(writable .. "afile", "wb")
    blocker:write("x")
    blocker:close()
    t.eq(rt:saveToFile("afile/shot.png", PNG), false, "under a file: false")
    t.eq(t.told("'afile/shot.png' cannot be written"), 1, "and why")
    os.remove(writable .. "afile")
    for _, c in ipairs(written) do
        t.eq(io.open(writable .. c[1] .. ".lock"), nil, c[1] .. ": nothing beside the picture")
        os.remove(writable .. c[1])
        os.remove(writable .. c[1] .. ".lock")
    end
    os.remove(writable .. "new/dir")
    os.remove(writable .. "new")
    rt:release()
end)

t.case("an image from newImage is the script's own: kept across frames, freed by its release", function()
    t.runScene()
    local rt = ly.RenderTexture:create(32, 16)
    rt:retain()
    rt:beginWithClear(0, 0, 1, 1)
    rt["end"](rt)
    t.frames(1)
    for _, flipped in ipairs({ true, false }) do
        local image = rt:newImage(flipped)
        t.frames(2)
        t.eq(image:getWidth() .. "x" .. image:getHeight(), "32x16", "kept across frames")
        -- The script's one reference: its release frees the image (the sanitizers' leak
        -- check would report one that stayed).
        image:release()
        t.none("freed by the release", image:getWidth())
    end
    rt:release()
end)

-- The peak resident memory of this process in KiB, from the kernel's account; the peak is
-- reset first when the kernel allows it.
local function peakKiB(reset)
    if reset then
        local f = io.open("/proc/self/clear_refs", "w")
        if f then f:write("5") f:close() end
    end
    local f = io.open("/proc/self/status", "r")
    local text = f:read("*a")
    f:close()
    return tonumber(text:match("VmHWM:%s*(%d+)"))
end

t.case("a render texture beyond the GL size limit is refused before its pixels are allocated", function()
    t.runScene()
    local max = t.maxTextureSize()
    t.ok(max >= 64, "a size limit: " .. tostring(max))
    local before = peakKiB(true)
    t.eq(ly.RenderTexture:create(max + 1, max + 1), nil, "one beyond on both sides")
    local grown = peakKiB(false) - before
    -- The refused texture's pixels would be (max + 1)² × 4 bytes; nothing near that is taken.
    local pixelsKiB = (max + 1) * (max + 1) * 4 / 1024
    t.ok(grown < pixelsKiB / 4, string.format("peak grew by %d KiB of %d", grown, pixelsKiB))
    t.eq(ly.RenderTexture:create(max + 1, 4), nil, "too wide")
    t.eq(ly.RenderTexture:create(4, max + 1), nil, "too tall")
    local edge = ly.RenderTexture:create(max, 1)
    t.eq(t.type(edge), "ly.RenderTexture", "the limit itself is taken")
end)

-- Each row makes the window (or a script's number) one pixel past the GL's largest texture on
-- one side and one pixel on the other, so that even without the bound nothing near a gigabyte is
-- asked for: the refusal is told in the log, and nothing is made from the oversized buffer.
t.case("what is sized from the window or a script's number is refused past the GL's largest texture", function()
    local max = t.maxTextureSize()
    t.ok(max >= 64, "a size limit: " .. tostring(max))
    local function huge(main, w, h) main:setDesignResolutionSize(w, h, 0) end
    local rows = {
        { "a TiledGrid3D over a wide window", "GridBase:", function(main)
            huge(main, max + 1, 1)
            return ly.TiledGrid3D:create({ width = 1, height = 1 })
        end },
        { "a Grid3D over a tall window", "GridBase:", function(main)
            huge(main, 1, max + 1)
            return ly.Grid3D:create({ width = 1, height = 1 })
        end },
        { "a window rounded up past the limit", "GridBase:", function(main)
            huge(main, max / 2 + 1, 1)
            ly.Director:getInstance():setContentScaleFactor(2)
            return ly.TiledGrid3D:create({ width = 1, height = 1 })
        end },
        { "a grid action on a node grid", "GridBase:", function(main)
            local scene = t.runScene()
            local grid = ly.NodeGrid:create()
            scene:addChild(grid)
            huge(main, max + 1, 1)
            grid:runAction(ly.Waves3D:create(0.2, { width = 1, height = 1 }, 2, 4))
            t.frames(2)
            return grid:getGrid()
        end },
        { "a screen capture of a wide frame", "captureScreen:", function(main)
            t.runScene()
            main:setFrameSize(max + 1, 1)
            local answers = {}
            ly.utils:captureScreen(function(ok, path) answers[#answers + 1] = ok end, "wide.png")
            t.frames(1)
            t.eq(#answers, 1, "answered once")
            return answers[1] or nil
        end },
        { "a text bitmap wider than the limit", "Device: a text bitmap:", function()
            local scene = t.runScene()
            local label = ly.Label:createWithSystemFont("a", "", 12, { width = max + 1, height = 1 })
            scene:addChild(label)
            t.frames(1)
            return label:getTexture()
        end },
    }
    for _, row in ipairs(rows) do
        local name, told, make = row[1], row[2], row[3]
        local director = ly.Director:getInstance()
        local main = director:getOpenGLView()
        local frame, design = main:getFrameSize(), main:getDesignResolutionSize()
        t.logged()
        local made = make(main)
        t.eq(made or nil, nil, name .. ": refused")
        t.eq(t.loggedCount(told), 1, name .. ": told " .. told)
        director:setContentScaleFactor(1)
        main:setFrameSize(frame.width, frame.height)
        main:setDesignResolutionSize(design.width, design.height, 0)
    end
end)

t.case("programs and images", function()
    local p = ly.GLProgram:new()
    t.ok(p:initWithByteArrays(
        "attribute vec4 a_position;\nvoid main() { gl_Position = LY_MVPMatrix * a_position; }\n",
        "void main() { gl_FragColor = vec4(1.0); }\n"), "compiled")
    p:bindAttribLocation("a_position", 0)
    t.ok(p:link(), "linked")
    p:updateUniforms()
    t.eq(p:getAttribLocation("a_position"), 0, "bound")
    t.eq(p:getAttribLocation("a_missing"), -1, "unknown attribute")
    t.eq(ly.GLProgram:createWithByteArrays("this is not glsl", "nor this"), nil, "nil for broken sources")
    local made = ly.GLProgram:createWithByteArrays(
        "attribute vec4 a_position;\nvoid main() { gl_Position = a_position; }\n",
        "uniform int u_i;\nvoid main() { gl_FragColor = vec4(float(u_i)); }\n")
    t.eq(t.type(made), "ly.GLProgram", "made in one step")
    made:use()
    made:setUniformLocationI32(made:getUniform("u_i").location, 3)
    t.eq(made.setUniformLocationWith1i, nil, "the native name is not a Lua function")

    local image = ly.Image:new()
    t.eq(image:getFileType(), 10, "unknown")
    t.eq(image:getWidth(), 0, "width")
    t.eq(image:hasPremultipliedAlpha(), true, "known")
    t.eq(image:isPremultipliedAlpha(), false, "not premultiplied")
    t.eq(image:initWithImageFile(t.writable .. "/missing.png"), false, "missing file")
    t.eq(image:getHeight(), 0, "height stays")
end)

t.case("a stencil replaced while its clipping node runs leaves and enters as a child would", function()
    local scene = t.runScene()
    local heard = {}
    local function listen(node, name)
        node:registerScriptHandler(function(event) heard[#heard + 1] = name .. " " .. event.name end)
        return node
    end
    local first = listen(ly.DrawNode:create(), "first")
    local clip = ly.ClippingNode:create(first)
    scene:addChild(clip)
    t.frames(1)
    t.ok(first:isRunning(), "the first stencil runs with its node")
    first:retain()
    heard = {}
    local second = listen(ly.DrawNode:create(), "second")
    clip:setStencil(second)
    t.eq(first:isRunning(), false, "the old stencil left")
    t.eq(second:isRunning(), true, "the new one came in")
    t.eq(table.concat(heard, ","), "first exitTransitionStart,first exit,second enter,second enterTransitionFinish",
        "in the order of a removed and an added child")
    first:release()
    t.frames(2)

    -- A stencil's exit handler that replaces the stencil again: the last one given runs.
    local third = ly.DrawNode:create()
    second:registerScriptHandler(function(event)
        if event.name == "exit" then clip:setStencil(third) end
    end)
    clip:setStencil(ly.DrawNode:create())
    t.eq(clip:getStencil(), third, "the handler's stencil holds")
    t.eq(third:isRunning(), true, "and runs")
    t.frames(1)
    clip:retain()
    clip:removeFromParent()
    t.eq(third:isRunning(), false, "it leaves with its node")
    -- A node that is not running takes a stencil without entering it.
    local idle = ly.DrawNode:create()
    clip:setStencil(idle)
    t.eq(idle:isRunning(), false, "not entered")
    clip:release()
end)

t.case("draw nodes, clipping nodes and streaks from a script", function()
    local scene = t.runScene()
    local shape = ly.DrawNode:create()
    shape:drawPolygon({ { x = 0, y = 0 }, { x = 1, y = 0 }, { x = 1, y = 1 } }, 4,
        { r = 1, g = 0, b = 0, a = 1 }, 0, { r = 0, g = 0, b = 0, a = 0 })
    shape:drawPolygon({ { x = 100, y = 100 }, { x = 300, y = 100 }, { x = 300, y = 300 }, { x = 100, y = 300 } }, 4,
        { r = 1, g = 1, b = 1, a = 1 }, 0, { r = 0, g = 0, b = 0, a = 0 })
    local clip = ly.ClippingNode:create(shape)
    local fill = ly.LayerColor:create({ r = 0, g = 0, b = 255, a = 255 }, 960, 640)
    clip:addChild(fill)
    scene:addChild(clip)
    t.frames(1)
    t.eq(rgb(200, 200), "0,0,255", "inside the stencil")
    t.eq(rgb(400, 200), "0,0,0", "outside")
    clip:setInverted(true)
    t.frames(1)
    t.eq(rgb(200, 200), "0,0,0", "inverted: inside hidden")
    t.eq(rgb(400, 200), "0,0,255", "inverted: outside shown")
    t.eq(clip:getStencil(), shape, "the stencil")
    clip:removeFromParent()

    local dots = ly.DrawNode:create()
    dots:drawDot({ x = 500, y = 500 }, 20, { r = 0, g = 1, b = 0, a = 1 })
    dots:setBlendFunc(1, 0)
    scene:addChild(dots)
    t.frames(1)
    t.eq(rgb(500, 500), "0,255,0", "a dot")
    t.eq(rgb(517, 517), "0,0,0", "its square's corner")

    local streak = ly.MotionStreak:create(0.5, -1, 10, { r = 255, g = 255, b = 255 }, "missing_streak.png")
    t.eq(t.type(streak), "ly.MotionStreak", "a streak without its texture")
    scene:addChild(streak)
    streak:setPosition(10, 10)
    t.frames(1)
    streak:setPosition(100, 10)
    t.frames(1)
    t.ok(streak:isStartingPositionInitialized(), "placed")
    t.eq(streak:getTexture(), nil, "no texture: nothing drawn")
end)

t.case("particle creators", function()
    t.eq(t.type(ly.ParticleFire:create()), "ly.ParticleFire", "a fire")
    t.none("create takes no argument", ly.ParticleFire:create(1))
    local rain = ly.ParticleRain:createWithTotalParticles(50)
    t.eq(rain:getTotalParticles(), 50, "room for 50")
    local empty = ly.ParticleSystemQuad:create()
    t.eq(t.type(empty), "ly.ParticleSystemQuad", "an empty system")
    t.eq(empty:getParticleCount(), 0, "no particle")
    local color = rain:getStartColor()
    color.r = 0.123
    t.ok(rain:getStartColor().r ~= 0.123, "a new table each call")
    rain:setGravity({ x = 1, y = -2 })
    t.eq(rain:getGravity().y, -2, "gravity")
    local batch = ly.ParticleBatchNode:createWithTexture(rain:getTexture())
    t.eq(t.type(batch), "ly.ParticleBatchNode", "a batch")
    t.eq(batch:getTextureAtlas(), nil, "the atlas has no Lua type")
end)

t.case("a particle capacity above the limit is capped", function()
    local limit = 16384
    local cases = {
        { "createWithTotalParticles", function() return ly.ParticleSystemQuad:createWithTotalParticles(40000) end },
        { "the largest integer", function() return ly.ParticleSystemQuad:createWithTotalParticles(2147483647) end },
        { "a preset", function() return ly.ParticleRain:createWithTotalParticles(40000) end },
        { "setTotalParticles", function()
            local system = ly.ParticleSystemQuad:createWithTotalParticles(10)
            system:setTotalParticles(40000)
            return system
        end },
    }
    for _, c in ipairs(cases) do
        t.eq(c[2]():getTotalParticles(), limit, c[1])
    end
    local full = ly.ParticleSystemQuad:createWithTotalParticles(limit)
    t.eq(full:getTotalParticles(), limit, "the limit itself")
    -- A batch asked for more room than an atlas holds is still made, without that room.
    local batch = ly.ParticleBatchNode:createWithTexture(ly.ParticleRain:create():getTexture(), 2147483647)
    t.eq(t.type(batch), "ly.ParticleBatchNode", "a batch")
end)

-- A system that emits one still red square, as large as its texture, at the middle of the screen.
local function redSquare()
    local system = ly.ParticleSystemQuad:createWithTotalParticles(4)
    system:setTexture(ly.ParticleRain:create():getTexture())
    system:setDuration(-1)
    system:setEmitterMode(0)
    system:setGravity({ x = 0, y = 0 })
    system:setSpeed(0)
    system:setSpeedVar(0)
    system:setPosVar({ x = 0, y = 0 })
    system:setLife(100)
    system:setLifeVar(0)
    system:setStartSize(64)
    system:setStartSizeVar(0)
    system:setEndSize(-1)
    system:setStartSpin(0)
    system:setStartSpinVar(0)
    system:setEndSpin(0)
    system:setEndSpinVar(0)
    system:setStartColor({ r = 1, g = 0, b = 0, a = 1 })
    system:setStartColorVar({ r = 0, g = 0, b = 0, a = 0 })
    system:setEndColor({ r = 1, g = 0, b = 0, a = 1 })
    system:setEndColorVar({ r = 0, g = 0, b = 0, a = 0 })
    system:setEmissionRate(100)
    system:setPosition({ x = 480, y = 320 })
    return system
end

t.case("a particle system that outlives its batch node forgets it and draws on its own", function()
    local cases = {
        -- What the square looks like drawn on its own.
        { "never batched", function(scene, system) scene:addChild(system) end },
        { "named without being its child", function(scene, system, batch)
            scene:addChild(system)
            system:setBatchNode(batch)
        end },
        { "a child of another batch naming it", function(scene, system, batch, other)
            other:addChild(system)
            system:setBatchNode(batch)
        end },
        { "its child", function(scene, system, batch) batch:addChild(system) end },
    }
    for _, c in ipairs(cases) do
        local scene = t.runScene()
        local system = redSquare()
        system:retain()
        do
            local batch = ly.ParticleBatchNode:createWithTexture(system:getTexture())
            local other = ly.ParticleBatchNode:createWithTexture(system:getTexture())
            scene:addChild(batch)
            scene:addChild(other)
            c[2](scene, system, batch, other)
            t.frames(2)
            batch:removeFromParent()
        end
        collectgarbage()
        t.collect()
        t.frames(3)
        t.eq(system:getBatchNode(), nil, c[1] .. ": the batch is forgotten")
        system:removeFromParent()
        scene:removeAllChildren()
        scene:addChild(system)
        t.frames(3)
        local r, g = t.pixel(480, 320)
        t.ok(r > 128 and g < 64, c[1] .. ": drawn on its own, " .. r .. "," .. g)
        system:release()
    end
end)

t.case("a particle system whose atlas index lies past its batch's atlas writes nothing there", function()
    local scene = t.runScene()
    local system = redSquare()
    local batch = ly.ParticleBatchNode:createWithTexture(system:getTexture())
    scene:addChild(batch)
    scene:addChild(system)
    for _, index in ipairs({ 2147483647, -2147483648, 500 }) do
        system:setBatchNode(nil)
        system:setTotalParticles(4)
        system:setLife(0.01)
        system:setAtlasIndex(index)
        system:setBatchNode(batch)
        t.frames(3)
        system:setTexture(system:getTexture())
        system:setTotalParticles(2)
        t.frames(2)
        t.eq(system:getTotalParticles(), 2, index .. ": the capacity went down")
        t.ok(rawequal(system:getBatchNode(), batch), index .. ": still naming the batch")
        -- The batch's own insertion, which a script may call with any index too.
        batch:insertChild(system, index)
        t.frames(1)
    end
    -- A child given such an index gives its surplus quads back without overflowing either.
    system:retain()
    system:removeFromParent()
    system:setBatchNode(nil)
    batch:addChild(system)
    system:setAtlasIndex(2147483647)
    system:setTotalParticles(1)
    t.frames(1)
    t.eq(system:getTotalParticles(), 1, "a child's capacity went down")
    system:release()
end)

t.case("creators given a file that cannot be read answer nil, particle systems an inert system", function()
    local dir = t.writable .. "/"
    t.writeFile(dir .. "empty.plist", '<?xml version="1.0" encoding="UTF-8"?>\n'
        .. '<plist version="1.0"><dict/></plist>\n')
    t.writeFile(dir .. "broken.plist", "not a property list")
    local refused = {
        { "Sprite", function() return ly.Sprite:create("missing.png") end },
        { "SpriteBatchNode", function() return ly.SpriteBatchNode:create("missing.png") end },
        { "TMXTiledMap", function() return ly.TMXTiledMap:create("missing.tmx") end },
        { "Label with a bitmap font", function() return ly.Label:createWithBMFont("missing.fnt", "text") end },
        { "LabelAtlas", function() return ly.LabelAtlas:_create("1", "missing.png", 8, 8, 48) end },
    }
    for _, c in ipairs(refused) do
        local ok, result = pcall(c[2])
        t.ok(ok, c[1] .. " raised no error: " .. tostring(result))
        t.eq(result, nil, c[1])
    end
    -- A particle list that cannot be read is reported ("Particles: file not found") and gives
    -- a system of no particles that never emits, so that a script's chained calls on a missing
    -- effect go on; a batch without its picture draws nothing.
    local inert = {
        { "ParticleSystemQuad", "ly.ParticleSystemQuad",
          function() return ly.ParticleSystemQuad:create("missing.plist") end },
        { "ParticleSystemQuad, empty list", "ly.ParticleSystemQuad",
          function() return ly.ParticleSystemQuad:create(dir .. "empty.plist") end },
        { "ParticleSystemQuad, damaged list", "ly.ParticleSystemQuad",
          function() return ly.ParticleSystemQuad:create(dir .. "broken.plist") end },
        { "ParticleSystem", "ly.ParticleSystem", function() return ly.ParticleSystem:create("missing.plist") end },
    }
    for _, c in ipairs(inert) do
        local ok, result = pcall(c[3])
        t.ok(ok, c[1] .. " raised no error: " .. tostring(result))
        t.eq(t.type(result), c[2], c[1])
        t.eq(result:getTotalParticles(), 0, c[1] .. " has no room")
    end
    t.eq(t.type(ly.ParticleBatchNode:create("missing.png")), "ly.ParticleBatchNode", "a batch without its picture")
end)

t.case("a particle list naming a picture that is no picture, read in a scheduled function, leaves nothing behind", function()
    -- In a function the engine calls, the decoder's complaint about the picture is raised in
    -- Lua through the engine's frames: the system being made must still go.
    local dir = t.writable .. "/"
    t.writeFile(dir .. "not-a-picture.png", '{"frames": [1, 2, 3]}\n')
    t.writeFile(dir .. "effect.plist", '<?xml version="1.0" encoding="UTF-8"?>\n'
        .. '<plist version="1.0"><dict><key>maxParticles</key><integer>10</integer>'
        .. '<key>duration</key><real>1</real><key>emitterType</key><integer>0</integer>'
        .. '<key>textureFileName</key><string>not-a-picture.png</string></dict></plist>\n')
    t.runScene()
    local scheduler = ly.Director:getInstance():getScheduler()
    local made = {}
    local entry
    entry = scheduler:scheduleScriptFunc(function()
        scheduler:unscheduleScriptEntry(entry)
        for _, class in ipairs({ ly.ParticleSystemQuad, ly.ParticleSystem }) do
            made[#made + 1] = tostring(pcall(class.create, class, dir .. "effect.plist"))
        end
    end, 0, false)
    t.frames(2)
    t.eq(table.concat(made, ","), "false,false", "the complaint raised for each")
end)

-- A batch draws its children's runs of quads in the order of its list: after any change of Z
-- (setLocalZOrder, reorderChild, to the child's own Z too) the list and the runs follow the
-- order a plain node gives the same children, and the next addition lands where a plain node
-- puts it.
t.case("a particle batch's children and their runs follow a plain node's order after every Z change", function()
    local scene = t.runScene()
    local texture = ly.ParticleRain:create():getTexture()
    local batch = ly.ParticleBatchNode:createWithTexture(texture)
    local plain = ly.Node:create()
    scene:addChild(batch)
    scene:addChild(plain)
    local systems, nodes = {}, {}
    local capacities = { a = 3, b = 1, c = 2, d = 4, e = 1, f = 2 }
    local steps = {
        { "add", "a", 0 }, { "add", "b", 0 }, { "add", "c", 1 }, { "add", "d", -1 },
        { "set", "a", 2 },       -- before: the run stayed first and the list unsorted
        { "add", "e", 1 },       -- lands after c, before a
        { "reorder", "b", 0 },   -- its own Z: after its equals (none left at 0)
        { "reorder", "c", 1 },   -- its own Z: after e
        { "set", "d", 1 },
        { "add", "f", 1 },       -- after d
        { "set", "a", -5 },
        { "reorder", "e", 3 },
        { "set", "f", 0 },
    }
    local function order(parent, names)
        local shown = {}
        for _, child in ipairs(parent:getChildren()) do shown[#shown + 1] = names[child:getName()] end
        return table.concat(shown, ",")
    end
    local same = {}
    for name in pairs(capacities) do same[name] = name end
    for i, step in ipairs(steps) do
        local kind, name, z = step[1], step[2], step[3]
        if kind == "add" then
            local system = ly.ParticleSystemQuad:createWithTotalParticles(capacities[name])
            system:setTexture(texture)
            system:setName(name)
            systems[name] = system
            batch:addChild(system, z)
            local node = ly.Node:create()
            node:setName(name)
            nodes[name] = node
            plain:addChild(node, z)
        elseif kind == "set" then
            systems[name]:setLocalZOrder(z)
            nodes[name]:setLocalZOrder(z)
        else
            batch:reorderChild(systems[name], z)
            plain:reorderChild(nodes[name], z)
        end
        t.frames(1)
        local what = i .. " (" .. kind .. " " .. name .. " " .. z .. ")"
        t.eq(order(batch, same), order(plain, same), what .. ": the batch's list")
        -- Each run starts where the one before it ends, in the list's order.
        local at = 0
        for _, child in ipairs(batch:getChildren()) do
            t.eq(child:getAtlasIndex(), at, what .. ": the run of " .. child:getName())
            t.eq(child:getLocalZOrder(), nodes[child:getName()]:getLocalZOrder(), what .. ": the Z of " .. child:getName())
            at = at + child:getTotalParticles()
        end
    end
    t.eq(#t.messages(), 0, "without a word")
end)
