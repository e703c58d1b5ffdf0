-- The remaining core bindings: caches, the application, cameras, and the text field and
-- parallax node tables.
local t = ...

t.case("caches: a new texture cache is a cache of its own", function()
    lytest_sheet(lytest_writable .. "/sheet.png")
    local own = ly.TextureCache:new()
    t.eq(t.type(own), "ly.TextureCache", "type")
    t.eq(own:getTextureMemory(), 0, "an empty cache holds nothing")
    local texture = own:addImage(lytest_writable .. "/sheet.png")
    t.eq(t.type(texture), "ly.Texture2D", "added")
    t.near(own:getTextureMemory(), 64 * 32 * 32 / 8 / 1024 / 1024, "memory in megabytes", 1e-9)
    local shared = ly.Director:getInstance():getTextureCache()
    t.eq(shared:getTextureForKey(lytest_writable .. "/sheet.png"), nil, "not in the director's cache")
    t.ok(rawequal(own:getTextureForKey(lytest_writable .. "/sheet.png"), texture), "found in its own")
    t.eq(own:getTextureForKey("nothing.png"), nil, "nothing found")
    t.eq(type(own:getCachedTextureInfo()), "string", "info text")
    own:removeAllTextures()
    t.eq(own:getTextureMemory(), 0, "emptied")
end)

t.case("caches: sprite frames from a sheet by file name or by texture", function()
    lytest_sheet(lytest_writable .. "/frames.png")
    lytest_writeFile(lytest_writable .. "/frames.plist", [[<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>frames</key><dict>
<key>left.png</key><dict><key>frame</key><string>{{0,0},{32,32}}</string><key>offset</key><string>{0,0}</string>
<key>rotated</key><false/><key>sourceSize</key><string>{32,32}</string></dict>
</dict><key>metadata</key><dict><key>format</key><integer>2</integer></dict></dict></plist>]])
    local cache = ly.SpriteFrameCache:getInstance()
    t.eq(t.type(cache), "ly.SpriteFrameCache", "type")
    cache:addSpriteFrames(lytest_writable .. "/frames.plist", lytest_writable .. "/frames.png")
    local frame = cache:getSpriteFrame("left.png")
    t.eq(t.type(frame), "ly.SpriteFrame", "by texture file name")
    cache:removeSpriteFrameByName("left.png")
    t.eq(cache:getSpriteFrame("left.png"), nil, "removed")
    local texture = ly.Director:getInstance():getTextureCache():addImage(lytest_writable .. "/frames.png")
    cache:addSpriteFrames(lytest_writable .. "/frames.plist", texture)
    t.ok(rawequal(cache:getSpriteFrame("left.png"):getTexture(), texture), "by texture")
    cache:removeSpriteFramesFromTexture(texture)
    t.eq(cache:getSpriteFrame("left.png"), nil, "removed with its texture")
    t.eq(cache:getSpriteFrame("never.png"), nil, "an unknown name")

    local animations = ly.AnimationCache:getInstance()
    t.eq(animations:getAnimation("none"), nil, "no animation")
    local own = ly.AnimationCache:new()
    t.eq(t.type(own), "ly.AnimationCache", "a cache of its own")
    t.ok(not rawequal(own, animations), "not the shared one")
    local programs = ly.GLProgramCache:getInstance()
    t.eq(programs:getGLProgram("no such program"), nil, "no program")
    t.eq(t.type(programs:getGLProgram("ShaderPositionTextureColor")), "ly.GLProgram", "a built-in program")
end)

t.case("the application answers and is not 64-bit", function()
    lytest_application()
    local app = ly.Application:getInstance()
    t.eq(t.type(app), "ly.Application", "type")
    t.eq(app:isIOS64bit(), false, "32-bit code")
    t.eq(app:getTargetPlatform(), os.getenv("LYRA_IDIOM") == "tablet" and 5 or 4, "iPhone unless LYRA_IDIOM says tablet")
    -- The language is the first of LANGUAGE, else the locale (LC_ALL, LC_MESSAGES, LANG).
    local saved = {}
    for _, name in ipairs({ "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" }) do saved[name] = lytest_setenv(name, nil) end
    local cases = {
        { LANGUAGE = "fr_FR:de", LANG = "zh_CN.UTF-8", number = 2, code = "fr" },
        { LANGUAGE = "", LANG = "zh_CN.UTF-8", number = 1, code = "zh" },
        { LANG = "ko_KR.UTF-8", number = 8, code = "ko" },
        { LANG = "pt_BR", number = 11, code = "pt" },
        { LANG = "sv_SE.UTF-8", number = 0, code = "sv" },
        { LANG = "C", number = 0, code = "en" },
        { number = 0, code = "en" },
    }
    for i, c in ipairs(cases) do
        lytest_setenv("LANGUAGE", c.LANGUAGE)
        lytest_setenv("LANG", c.LANG)
        t.eq(app:getCurrentLanguage(), c.number, "language number, case " .. i)
        t.eq(app:getCurrentLanguageCode(), c.code, "language code, case " .. i)
    end
    for name, value in pairs(saved) do lytest_setenv(name, value) end
    t.none("isIOS64bit takes nothing", app:isIOS64bit(1))
end)

t.case("cameras: spherical coordinates and the reverse of a camera action", function()
    local orbit = ly.OrbitCamera:create(1, 10, 0, 0, 90, 0, 0)
    local r, zenith, azimuth = orbit:sphericalRadius(0, 0, 0)
    t.eq(type(r), "number", "radius")
    t.eq(type(zenith), "number", "zenith")
    t.eq(type(azimuth), "number", "azimuth")
    t.eq(t.count(orbit:sphericalRadius(5, 5, 5)), 3, "three results whatever is passed")
    t.none("three arguments needed", orbit:sphericalRadius(0, 0))
    local back = orbit:reverse()
    t.ok(back ~= nil, "a reverse")
    t.ok(back.getDuration ~= nil, "an interval action")
    t.near(back:getDuration(), 1, "as long as the camera action")
end)

t.case("the text field and the parallax node from scripts", function()
    local field = ly.TextFieldTTF:textFieldWithPlaceHolder("名字", "Arial", 20)
    t.eq(t.type(field), "ly.TextFieldTTF", "type")
    t.eq(field:getPlaceHolder(), "名字", "placeholder")
    field:setColorSpaceHolder({ r = 255, g = 0, b = 0 })
    local colour = field:getColorSpaceHolder()
    t.eq(colour.r .. "," .. colour.g .. "," .. colour.b .. "," .. colour.a, "255,0,0,0", "a table without a: alpha 0")
    field:setColorSpaceHolder({ r = 255, g = 0, b = 0, a = 255 })
    t.eq(field:getColorSpaceHolder().a, 255, "opaque")
    t.eq(field:getCharCount(), 0, "nothing typed")
    t.eq(t.type(ly.TextFieldTTF:textFieldWithPlaceHolder("x", { width = 100, height = 30 }, 1, "Arial", 20)),
        "ly.TextFieldTTF", "the five-argument form")

    local scene = t.runScene()
    local parallax = ly.ParallaxNode:create()
    local child = ly.Node:create()
    parallax:addChild(child)
    parallax:addChild(child, 1)
    parallax:addChild(child, 1, { x = 0.5, y = 0.5 })
    t.eq(parallax:getChildrenCount(), 0, "one to three arguments add nothing")
    parallax:addChild(child, 1, { x = 0.5, y = 0.5 }, { x = 10, y = 20 })
    t.eq(parallax:getChildrenCount(), 1, "four arguments add the child")
    parallax:setPosition({ x = 100, y = 0 })
    scene:addChild(parallax)
    t.frames(1)
    local x, y = child:getPosition()
    t.eq(x, 100 * 0.5 - 100 + 10, "half the parent's movement kept, plus the offset")
    t.eq(y, 20, "no vertical movement: the offset")
    parallax:removeAllChildrenWithCleanup(true)
    t.eq(parallax:getChildrenCount(), 0, "removed")
end)

t.case("a child a parallax node cannot take is neither added nor moved by it", function()
    local scene = t.runScene()
    local parallax = ly.ParallaxNode:create()
    scene:addChild(parallax)
    local other = ly.Node:create()
    scene:addChild(other)
    local child = ly.Node:create()
    other:addChild(child)
    for _, refused in ipairs({ child, parallax, scene }) do
        parallax:addChild(refused, 1, { x = 0.5, y = 0.5 }, { x = 10, y = 20 })
    end
    t.eq(t.told("added"), 3, "each refusal is told")
    t.eq(parallax:getChildrenCount(), 0, "none added")
    parallax:setPosition({ x = 100, y = 0 })
    t.frames(1)
    local x, y = child:getPosition()
    t.eq(x .. "," .. y, "0,0", "another's child stays where it was")
    -- Gone while the parallax node goes on: nothing of it may be reached by the next frames.
    other:removeChild(child)
    child = nil
    collectgarbage()
    t.frames(2)
end)

t.case("components and protected nodes", function()
    local scene = t.runScene()
    local component = ly.Component:create()
    t.eq(t.type(component), "ly.Component", "type")
    t.eq(component:getOwner(), nil, "no owner")
    local node = ly.Node:create()
    scene:addChild(node)
    component:setOwner(node)
    t.ok(rawequal(component:getOwner(), node), "the owner")
    component:setOwner(nil)
    t.eq(component:getOwner(), nil, "owner cleared")
    component:setName("c")
    t.eq(component:getName(), "c", "name")
    component:setEnabled(false)
    t.eq(component:isEnabled(), false, "disabled")
    t.eq(component:init(), true, "init")

    local protected = ly.ProtectedNode:create()
    t.eq(t.type(protected), "ly.ProtectedNode", "type")
    scene:addChild(protected)
    local a, b = ly.Node:create(), ly.Node:create()
    protected:addProtectedChild(a, 1, 7)
    protected:addProtectedChild(b, 2, 8)
    t.ok(rawequal(protected:getProtectedChildByTag(7), a), "found by tag")
    t.eq(protected:getProtectedChildByTag(99), nil, "no such tag")
    t.eq(protected:getChildrenCount(), 0, "not an ordinary child")
    a:runAction(ly.RepeatForever:create(ly.RotateBy:create(1, 10)))
    t.eq(a:getNumberOfRunningActions(), 1, "an action runs")
    protected:removeProtectedChild(a)
    t.eq(a:getNumberOfRunningActions(), 0, "one argument cleans the child up")
    t.eq(protected:getProtectedChildByTag(7), nil, "removed")
    protected:removeProtectedChildByTag(8)
    t.eq(protected:getProtectedChildByTag(8), nil, "removed by tag")
    t.none("three arguments to removeProtectedChild", protected:removeProtectedChild(b, true, 1))
end)

t.case("a component forgets an owner that goes before it", function()
    local scene = t.runScene()
    local kept = ly.Node:create()
    scene:addChild(kept)
    local cases = {
        { "an owner a script named", function(component) component:setOwner(ly.Node:create()) end },
        { "an owner that added it", function(component) ly.Node:create():addComponent(component) end },
        { "an owner named after another", function(component)
            component:setOwner(kept)
            component:setOwner(ly.Node:create())
        end },
    }
    for _, c in ipairs(cases) do
        local component = ly.Component:create()
        component:retain()
        c[2](component)
        t.ok(component:getOwner() ~= nil, c[1] .. ": owned")
        t.frames(2)
        t.eq(component:getOwner(), nil, c[1] .. ": forgotten when it goes")
        component:release()
    end
    -- A component that goes first leaves no record behind.
    local component = ly.Component:create()
    component:setOwner(kept)
    t.frames(2)
    kept:removeFromParent()
    t.frames(1)
end)

t.case("the audio engine: ids, argument counts and a value kept across destroyInstance", function()
    local engine = ly.SimpleAudioEngine:getInstance()
    t.eq(t.type(engine), "ly.SimpleAudioEngine", "type")
    t.eq(engine.retain, nil, "no Ref functions")
    -- A short mono 16-bit WAV of silence.
    local frames = 800
    local data = string.rep("\0\0", frames)
    local function u32(n) return string.char(n % 256, math.floor(n / 256) % 256, math.floor(n / 65536) % 256, math.floor(n / 16777216) % 256) end
    local function u16(n) return string.char(n % 256, math.floor(n / 256) % 256) end
    local wav = "RIFF" .. u32(36 + #data) .. "WAVE" .. "fmt " .. u32(16) .. u16(1) .. u16(1) .. u32(8000) .. u32(16000)
        .. u16(2) .. u16(16) .. "data" .. u32(#data) .. data
    lytest_writeFile(lytest_writable .. "/click.wav", wav)
    local id = engine:playEffect(lytest_writable .. "/click.wav")
    t.eq(type(id), "number", "an effect id")
    t.none("six arguments play nothing", engine:playEffect(lytest_writable .. "/click.wav", false, 1, 0, 1, 9))
    t.eq(type(engine:playEffect(lytest_writable .. "/click.wav", false, 1, 0, 1)), "number", "five arguments")
    engine:stopEffect(id)
    engine:setEffectsVolume(0.5)
    t.near(engine:getEffectsVolume(), 0.5, "effects volume")
    engine:stopMusic()
    t.eq(engine:isMusicPlaying(), false, "no music")
    ly.SimpleAudioEngine:destroyInstance()
    t.none("a value kept across destroyInstance is refused", engine:getEffectsVolume())
    t.none("and plays nothing", engine:playEffect(lytest_writable .. "/click.wav"))
    local again = ly.SimpleAudioEngine:getInstance()
    t.eq(t.type(again), "ly.SimpleAudioEngine", "a new engine")
    t.eq(type(again:getEffectsVolume()), "number", "usable")
end)

t.case("the audio engine: an effect played with only its path is heard once, centred, at full gain", function()
    lytest_audioLoopback(true)
    local engine = ly.SimpleAudioEngine:getInstance()
    -- A quarter second of a loud square wave: mono, 16-bit, 8000 Hz, samples of +-16384.
    local samples = {}
    for i = 1, 2000 do samples[i] = (math.floor(i / 20) % 2 == 0) and "\0\64" or "\0\192" end
    local data = table.concat(samples)
    local function u32(n) return string.char(n % 256, math.floor(n / 256) % 256, math.floor(n / 65536) % 256, math.floor(n / 16777216) % 256) end
    local function u16(n) return string.char(n % 256, math.floor(n / 256) % 256) end
    local path = lytest_writable .. "/tone.wav"
    lytest_writeFile(path, "RIFF" .. u32(36 + #data) .. "WAVE" .. "fmt " .. u32(16) .. u16(1) .. u16(1) .. u32(8000)
        .. u32(16000) .. u16(2) .. u16(16) .. "data" .. u32(#data) .. data)

    local id = engine:playEffect(path)
    t.eq(type(id), "number", "a sound id")
    local left, right = lytest_audioPeaks(2048)
    t.ok(left ~= nil, "played on the loopback device")
    t.ok(left > 0.2, "heard: " .. left)
    t.near(left, right, "pan 0: both sides alike", 1e-4)
    lytest_audioPeaks(96000)
    t.eq(lytest_audioPeaks(2048), 0, "played once, not looped")

    t.none("six arguments play nothing", engine:playEffect(path, false, 1, 0, 1, 9))
    t.eq(lytest_audioPeaks(2048), 0, "and nothing is heard")
    t.eq(type(engine:playEffect(path, false, 1, 0, 0.25)), "number", "five arguments")
    local quiet = lytest_audioPeaks(2048)
    t.ok(quiet > 0 and quiet < left * 0.5, "the gain given: " .. quiet .. " against " .. left)
    lytest_audioLoopback(false)
end)

t.case("the GL view answers through its drawing interface; views of a script's own; wrong and dead views", function()
    local director = ly.Director:getInstance()
    local main = director:getOpenGLView()
    t.eq(t.type(main), "ly.GLView", "the director's view")
    t.eq(main:isOpenGLReady(), true, "ready")
    local frame = main:getFrameSize()
    local scale = frame.width / 960
    t.ok(scale >= 1, "the frame in pixels")
    t.eq(frame.height, 640 * scale, "frame height")
    local design = main:getDesignResolutionSize()
    t.eq(design.width .. "x" .. design.height, "960x640", "design size")
    t.eq(main:getResolutionPolicy(), 0, "exact fit")
    t.eq(main:getScaleX(), scale, "scale x")
    t.eq(main:getScaleY(), scale, "scale y")
    local visible = main:getVisibleRect()
    t.eq(visible.x .. "," .. visible.y .. "," .. visible.width .. "," .. visible.height, "0,0,960,640", "visible rect")
    t.ok(not rawequal(visible, main:getVisibleRect()), "a new table on every call")
    local size = main:getVisibleSize()
    t.eq(size.width .. "x" .. size.height, "960x640", "visible size")
    local origin = main:getVisibleOrigin()
    t.eq(origin.x .. "," .. origin.y, "0,0", "visible origin")
    local port = main:getViewPortRect()
    t.eq(port.width .. "x" .. port.height, (960 * scale) .. "x" .. (640 * scale), "viewport in pixels")
    t.eq(main:isScissorEnabled(), false, "no scissor")
    main:setScissorInPoints(10, 20, 30, 40)
    local box = main:getScissorRect()
    t.eq(box.x .. "," .. box.y .. "," .. box.width .. "," .. box.height, "10,20,30,40", "scissor box in points")
    main:setViewPortInPoints(0, 0, 960, 640)
    main:pollInputEvents()
    t.none("setFrameSize wants two numbers, not a size", main:setFrameSize({ width = 10, height = 10 }))
    t.eq(main:getFrameSize().width, 960 * scale, "frame unchanged")
    t.none("setDesignResolutionSize without its policy", main:setDesignResolutionSize(10, 10))
    t.eq(main:getDesignResolutionSize().width, 960, "design unchanged")
    t.eq(type(ly.GLViewProtocol["end"]), "function", "end is reached by indexing with the string")

    -- Views of the script's own: the zoom factor is 1 when not given (and used by no form).
    local rect = { x = 0, y = 0, width = 40, height = 30 }
    local plain = ly.GLView:createWithRect("plain", rect)
    local one = ly.GLView:createWithRect("one", rect, 1)
    local three = ly.GLView:createWithRect("three", rect, 3)
    for _, view in ipairs({ plain, one, three }) do
        t.eq(t.type(view), "ly.GLView", "a view")
        local f = view:getFrameSize()
        t.eq(f.width .. "x" .. f.height, (40 * scale) .. "x" .. (30 * scale), "its frame in pixels")
    end
    t.none("createWithRect without a rectangle", ly.GLView:createWithRect("x"))
    t.none("createWithRect with a number for a rectangle", ly.GLView:createWithRect("x", 5))
    t.none("create without a name", ly.GLView:create())
    plain:setViewName("named")
    t.eq(plain:getViewName(), "named", "view name")
    plain:setFrameSize(50, 20)
    local f = plain:getFrameSize()
    t.eq(f.width .. "x" .. f.height, "50x20", "frame set from two numbers")
    plain:setDesignResolutionSize(25, 10, 2)
    t.eq(plain:getResolutionPolicy(), 2, "show all")
    t.eq(plain:getScaleX(), 2, "the smaller scale")
    t.eq(director:getWinSize().width, 960, "another view leaves the director's size alone")
    plain:setIMEKeyboardState(false)
    t.eq(plain:isOpenGLReady(), true, "ready before end")
    plain["end"](plain)
    t.eq(plain:isOpenGLReady(), false, "end ends the view")
    plain:swapBuffers()

    -- Receivers that are no view, or a view that is gone, answer nothing.
    local getFrameSize = ly.GLViewProtocol.getFrameSize
    t.none("a node is no view", getFrameSize(ly.Node:create()))
    t.none("the file utilities are no view", getFrameSize(ly.FileUtils:getInstance()))
    t.none("the class table", getFrameSize(ly.GLViewProtocol))
    t.none("nil", getFrameSize(nil))
    t.none("a number", getFrameSize(3))
    t.none("a node has no end", ly.GLViewProtocol["end"](ly.Node:create()))
    t.frames(1)
    t.none("a view gone answers nothing", one:getFrameSize())
    t.none("nor ends", one["end"](one))
    t.none("nor reports readiness", three:isOpenGLReady())
    t.eq(main:isOpenGLReady(), true, "the director's view goes on")
    t.frames(1)
end)

t.case("views a script makes of its own leave the frames drawing into the director's view", function()
    local director = ly.Director:getInstance()
    local scale = director:getOpenGLView():getFrameSize().width / 960
    local function rgb(x, y)
        local r, g, b = t.pixel(math.floor(x * scale), math.floor(y * scale))
        return r .. "," .. g .. "," .. b
    end
    local function sprite(path, frameX, x, y, parent)
        local s = ly.Sprite:createWithSpriteFrame(ly.SpriteFrame:create(path, { x = frameX, y = 0, width = 32, height = 32 }))
        s:setPosition(x, y)
        parent:addChild(s)
        return s
    end
    local before = t.writable .. "/views_before.png"
    t.ok(t.sheet(before), "sheet written")
    local scene = t.runScene()
    sprite(before, 0, 100, 100, scene)
    t.frames(1)
    t.eq(rgb(90, 100), "255,0,0", "drawn before any other view")

    -- Made, reshaped, shown, ended, and made from a callback within a frame; textures loaded
    -- after them belong to the frames' context as well.
    local own = ly.GLView:create("own")
    local small = ly.GLView:createWithRect("small", { x = 0, y = 0, width = 40, height = 30 })
    local ended = ly.GLView:createWithRect("ended", { x = 0, y = 0, width = 20, height = 20 })
    small:setFrameSize(50, 20)
    small:swapBuffers()
    ended["end"](ended)
    local fromFrame
    scene:runAction(ly.CallFunc:create(function()
        fromFrame = ly.GLView:createWithRect("from a frame", { x = 0, y = 0, width = 16, height = 16 })
        fromFrame:swapBuffers()
    end))
    local after = t.writable .. "/views_after.png"
    t.ok(t.sheet(after), "second sheet written")
    sprite(after, 32, 300, 200, scene)
    t.frames(2)
    t.eq(t.type(fromFrame), "ly.GLView", "a view made inside a frame")
    t.eq(rgb(90, 100), "255,0,0", "the first sprite still drawn")
    t.eq(rgb(110, 100), "0,0,255", "its right half")
    t.eq(rgb(300, 200), "255,255,255", "a texture loaded after the views were made")
    t.eq(director:getWinSize().width, 960, "the window keeps its size")
    own:swapBuffers()
    -- The script's views go (their own contexts with them); the frames go on.
    t.frames(2)
    t.eq(rgb(300, 200), "255,255,255", "drawn after the views went")
    t.none("a view gone answers nothing", small:getFrameSize())
end)

t.case("the director given a view with a context of its own draws every kind of node there", function()
    local director = ly.Director:getInstance()
    local path = t.writable .. "/own_context.png"
    t.ok(t.sheet(path), "sheet written")
    local scene = t.runScene()
    scene:addChild(ly.LayerColor:create({ r = 0, g = 0, b = 255, a = 255 }, 960, 640))
    -- Each kind that keeps GL buffers or a vertex array of its own, made in the first view's
    -- context: sprites (the renderer's), a batch (an atlas), a draw node, a model, a tile map.
    local sprite = ly.Sprite:createWithSpriteFrame(ly.SpriteFrame:create(path, { x = 0, y = 0, width = 32, height = 32 }))
    sprite:setPosition(100, 100)
    scene:addChild(sprite)
    local batch = ly.SpriteBatchNode:create(path)
    local batched = ly.Sprite:createWithTexture(batch:getTexture(), { x = 32, y = 0, width = 32, height = 32 })
    batched:setPosition(300, 200)
    batch:addChild(batched)
    scene:addChild(batch)
    local dot = ly.DrawNode:create()
    dot:drawDot({ x = 500, y = 300 }, 20, { r = 0, g = 1, b = 0, a = 1 })
    scene:addChild(dot)
    local model = ly.Sprite3D:create(t.writeModel(), t.writable .. "/tiles.png")
    model:setPosition(700, 100)
    scene:addChild(model)
    local map = ly.TMXTiledMap:create(t.writeMap("own_context.tmx"))
    map:setPosition(700, 400)
    scene:addChild(map)
    t.frames(1)
    local function rgb(x, y)
        local frame = director:getOpenGLView():getFrameSize()
        local scale = frame.width / 960
        local r, g, b = t.pixel(math.floor(x * scale), math.floor(y * scale))
        return r .. "," .. g .. "," .. b
    end
    t.eq(rgb(90, 100), "255,0,0", "a sprite in the first view")

    -- The first view goes with its context. A view a script makes has no share group, so what
    -- the game loaded (textures, programs) stays behind; every node is still drawn in the new
    -- context, with buffers of that context, and changed and drawn again.
    local frames = director:getTotalFrames()
    director:setOpenGLView(ly.GLView:createWithRect("own context", { x = 0, y = 0, width = 960, height = 640 }))
    director:getOpenGLView():setDesignResolutionSize(960, 640, 0)
    t.frames(2)
    dot:drawDot({ x = 600, y = 300 }, 10, { r = 1, g = 0, b = 0, a = 1 })
    batched:setPosition(320, 260)
    map:setPosition(650, 380)
    t.frames(1)
    t.eq(director:getTotalFrames(), frames + 3, "frames drawn in the new view")
    t.eq(director:getOpenGLView():getFrameSize().width, 960, "the new view")
    t.ok(rgb(10, 10), "its frame reads back")
end)

t.case("a GL view given sides that are no number or too large for pixels takes 0 or the largest", function()
    local director = ly.Director:getInstance()
    local main = director:getOpenGLView()
    local nan, huge = 0 / 0, 1e30
    -- Each once in every place: a plain conversion of such a number is undefined.
    main:setScissorInPoints(nan, huge, -huge, nan)
    main:setScissorInPoints(-huge, nan, huge, huge)
    main:setScissorInPoints(nan, 0, 30, 40)
    local box = main:getScissorRect()
    t.eq(box.x .. "," .. box.y, "0,0", "a side that is no number is 0")
    main:setViewPortInPoints(nan, -huge, huge, nan)
    main:setViewPortInPoints(0, 0, 960, 640)
    -- A view of the script's own whose frame is no number, or past an int, is a view of 0 or
    -- the largest number of pixels, and draws nothing of its own.
    for _, side in ipairs({ nan, huge, -huge }) do
        local view = ly.GLView:createWithRect("odd", { x = 0, y = 0, width = side, height = side })
        t.eq(t.type(view), "ly.GLView", "a view")
        view["end"](view)
    end
    t.frames(1)
end)

t.case("hand-written bindings answer their no-result for a nil where a text is expected", function()
    local shader = gl._createShader(35633) -- GL_VERTEX_SHADER
    local program = gl._createProgram()
    -- Each case: what it calls and what it answers; NONE for no values at all, or a check of
    -- the one value answered (a comparison promises only its sign, as strcmp does).
    local NONE = {}
    local function positive(v) return type(v) == "number" and v > 0 end
    local cases = {
        { "LYString:create", function() return LYString:create(nil) end, NONE },
        { "LYString:createWithContentsOfFile", function() return LYString:createWithContentsOfFile(nil) end, NONE },
        { "LYString compare, nil as the empty text", function() return LYString:create("a"):compare(nil) end, positive },
        { "LYArray:createWithContentsOfFile", function() return LYArray:createWithContentsOfFile(nil) end, NONE },
        { "sp.SkeletonAnimation:create(nil, nil)", function() return sp.SkeletonAnimation:create(nil, nil) end, NONE },
        { "sp.SkeletonAnimation:create(table, table)", function() return sp.SkeletonAnimation:create({}, {}) end, NONE },
        { "gl._shaderSource", function() return gl._shaderSource(shader, nil) end, NONE },
        { "gl._bindAttribLocation", function() return gl._bindAttribLocation(program, 0, nil) end, NONE },
        { "gl._getAttribLocation, GL's not found", function() return gl._getAttribLocation(program, nil) end, -1 },
        { "gl._getUniformLocation, GL's not found", function() return gl._getUniformLocation(program, nil) end, -1 },
    }
    local function pack(...) return { n = select("#", ...), ... } end
    local function expected(want, value)
        if type(want) == "function" then return want(value) end
        return value == want
    end
    local failures = {}
    for _, c in ipairs(cases) do
        local results = pack(pcall(c[2]))
        if not results[1] then
            failures[#failures + 1] = c[1] .. " raised " .. tostring(results[2])
        elseif c[3] == NONE and results.n ~= 1 then
            failures[#failures + 1] = c[1] .. " answered " .. t.show(results[2])
        elseif c[3] ~= NONE and (results.n ~= 2 or not expected(c[3], results[2])) then
            failures[#failures + 1] = c[1] .. " answered " .. t.show(results[2]) .. " of " .. (results.n - 1)
        end
    end
    t.eq(table.concat(failures, "; "), "", "failures")
    gl._deleteShader(shader)
    gl._deleteProgram(program)
end)
