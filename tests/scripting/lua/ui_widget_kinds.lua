-- Module "lyui": the button, check box, image, text, bar, slider and text field classes made
-- from Lua with each create form, and their Lua listeners fed by touches through the GL view
-- (frame pixels, origin top left; the view is 960 x 640 at scale 1) and by typed text.
local t = ...

local H = 640

local function touch(phase, x, y) t.touch(phase, 1, x, H - y) end

local function sheet()
    local path = t.writable .. "/sheet.png"
    t.ok(t.sheet(path), "sheet written")
    return path
end

local function bitmapFont()
    local png = sheet()
    local fnt = t.writable .. "/font.fnt"
    t.writeFile(fnt, table.concat({
        'info face="test" size=32 bold=0 italic=0 charset="" unicode=1 stretchH=100 smooth=0 aa=1 padding=0,0,0,0 spacing=0,0',
        'common lineHeight=32 base=32 scaleW=64 scaleH=32 pages=1 packed=0',
        'page id=0 file="sheet.png"',
        'chars count=1',
        'char id=65 x=32 y=0 width=32 height=32 xoffset=0 yoffset=0 xadvance=32 page=0 chnl=0',
        '',
    }, "\n"))
    return fnt
end

t.case("each widget is made with the create forms of its class", function()
    local png = sheet()
    local made = {
        { "lyui.Button", lyui.Button:create(png) },
        { "lyui.Button", lyui.Button:create(png, png) },
        { "lyui.Button", lyui.Button:create(png, png, png, 0) },
        { "lyui.Button", lyui.Button:create() },
        { "lyui.CheckBox", lyui.CheckBox:create() },
        { "lyui.CheckBox", lyui.CheckBox:create(png, png, png, png, png) },
        { "lyui.ImageView", lyui.ImageView:create() },
        { "lyui.ImageView", lyui.ImageView:create(png) },
        { "lyui.Text", lyui.Text:create() },
        { "lyui.Text", lyui.Text:create("hi", "Thonburi", 20) },
        { "lyui.TextAtlas", lyui.TextAtlas:create() },
        { "lyui.TextAtlas", lyui.TextAtlas:create("12", png, 8, 32, "0") },
        { "lyui.LoadingBar", lyui.LoadingBar:create() },
        { "lyui.LoadingBar", lyui.LoadingBar:create(png, 40) },
        { "lyui.Slider", lyui.Slider:create() },
        { "lyui.TextField", lyui.TextField:create() },
        { "lyui.TextField", lyui.TextField:create("name", "Thonburi", 20) },
        { "lyui.TextBMFont", lyui.TextBMFont:create() },
        { "lyui.TextBMFont", lyui.TextBMFont:create("A", bitmapFont()) },
        { "lyui.UILYTextField", lyui.UILYTextField:create("name", "Thonburi", 20) },
        { "lyui.Button", lyui.Button:createInstance() },
        { "lyui.Slider", lyui.Slider:createInstance() },
        { "lyui.TextField", lyui.TextField:createInstance() },
    }
    for i, m in ipairs(made) do
        t.eq(t.type(m[2]), m[1], "made " .. i)
    end
    t.none("a button of five arguments", lyui.Button:create(png, png, png, 0, 1))
    t.none("a check box of four names", lyui.CheckBox:create(png, png, png, png))
    t.none("a text field of two arguments", lyui.TextField:create("a", "b"))
    t.none("an input node of two arguments", lyui.UILYTextField:create("a", "b"))
    t.eq(lyui.LoadingBar:create(png):getPercent(), 0, "a bar of one texture starts empty")
    t.eq(lyui.LoadingBar:create(png, 40):getPercent(), 40, "percent")
    t.eq(lyui.TextBMFont:create("A", bitmapFont()):getString(), "A", "bitmap text")
    local text = lyui.Text:create("hi", "Thonburi", 20)
    t.eq(text:getDescription(), "Label", "text description")
    text:enableShadow()
    text:enableOutline({ r = 0, g = 0, b = 0, a = 255 })
    t.eq(text:getType(), 0, "a system font")
    local button = lyui.Button:create(png)
    button:setTitleFontSize(12.7)
    t.eq(button:getTitleFontSize(), 12, "whole title size")
    -- Past what an int holds, the size saturates as any whole size does, for a system font
    -- and a font file alike; the title is drawn (or left empty) without a fault.
    local scene = t.runScene()
    local system, ttf = lyui.Button:create(png), lyui.Button:create(png)
    ttf:setTitleFontName("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc")
    scene:addChild(system)
    scene:addChild(ttf)
    for _, b in ipairs({ system, ttf }) do
        b:setTitleText("a")
        -- The getter answers the whole size as a float: the largest int reads as 2^31.
        for _, c in ipairs({ { math.huge, 2 ^ 31 }, { -math.huge, -2 ^ 31 }, { 0 / 0, 0 }, { 3e9, 2 ^ 31 },
                             { -12.7, -12 } }) do
            b:setTitleFontSize(c[1])
            t.eq(b:getTitleFontSize(), c[2], "title size " .. tostring(c[1]))
            t.frames(1)
        end
        b:removeFromParent()
    end
    local insets = lyui.Slider:create():getCapInsetsBarRenderer()
    t.eq(table.concat({ insets.x, insets.y, insets.width, insets.height }, ","), "0,0,0,0", "rect table")
    t.none("thumb textures of five arguments", lyui.Slider:create():loadSlidBallTextures(png, png, png, 0, 1))
end)

t.case("a tapped button calls its function with began and ended", function()
    local scene = t.runScene()
    local button = lyui.Button:create(sheet())
    button:setPosition({ x = 480, y = 320 })
    scene:addChild(button)
    local seen = {}
    button:addTouchEventListener(function(sender, kind)
        t.eq(sender, button, "the same userdata")
        seen[#seen + 1] = kind
    end)
    t.frames(1)
    touch("began", 480, 320)
    touch("ended", 480, 320)
    t.eq(table.concat(seen, ","), "0,2", "touch events")
end)

t.case("a check box and a slider report their values", function()
    local scene = t.runScene()
    local png = sheet()
    local box = lyui.CheckBox:create(png, png, png, png, png)
    box:setPosition({ x = 200, y = 320 })
    scene:addChild(box)
    local boxEvents = {}
    box:addEventListener(function(sender, kind) boxEvents[#boxEvents + 1] = kind end)
    local slider = lyui.Slider:create()
    slider:loadBarTexture(png)
    slider:loadSlidBallTextures(png, png, "")
    slider:setPosition({ x = 600, y = 320 })
    scene:addChild(slider)
    local percents = {}
    slider:addEventListener(function(sender, kind)
        t.eq(kind, 0, "percent changed")
        percents[#percents + 1] = sender:getPercent()
    end)
    t.frames(1)
    for _ = 1, 2 do
        touch("began", 200, 320)
        touch("ended", 200, 320)
    end
    t.eq(table.concat(boxEvents, ","), "0,1", "selected then unselected")
    -- The track runs from x 568 to 632; the thumb (64 wide) sits at its start.
    touch("began", 568, 320)
    touch("moved", 584, 320)
    touch("moved", 600, 320)
    touch("ended", 600, 320)
    t.eq(#percents, 3, "one event per touch and move")
    t.eq(percents[1], 0, "touched at the start")
    -- The view's scale may round the finger by a fraction of a point.
    t.near(percents[2], 25, "first move", 1)
    t.near(percents[3], 50, "second move", 1)
end)

t.case("typed text reaches a touched text field and reports on the next frame", function()
    local scene = t.runScene()
    local field = lyui.TextField:create("name", "Thonburi", 20)
    field:setPosition({ x = 480, y = 320 })
    scene:addChild(field)
    local seen = {}
    field:addEventListener(function(sender, kind) seen[#seen + 1] = kind end)
    field:setMaxLengthEnabled(true)
    field:setMaxLength(3)
    t.frames(1)
    touch("began", 480, 320)
    touch("ended", 480, 320)
    t.eq(#seen, 0, "nothing before the frame")
    t.frames(1)
    t.eq(table.concat(seen, ","), "0", "attached")
    local input = field:getVirtualRenderer()
    t.eq(t.type(input), "lyui.UILYTextField", "the input node")
    input:insertText("abcd", 9)
    t.eq(field:getStringValue(), "", "a length beyond the text is refused")
    input:insertText("abcd", 4)
    t.eq(field:getStringValue(), "abc", "cut to the maximum")
    t.frames(1)
    t.eq(table.concat(seen, ","), "0,2", "inserted")
    field:setPasswordEnabled(true)
    field:setPasswordStyleText("#")
    t.eq(input:getString(), "abc", "the real text")
    t.eq(field:getStringValue(), "abc", "the real text through the widget")
    t.none("hit test without a point", field:hitTest())
    t.eq(field:hitTest({ x = 480, y = 320 }), true, "hit test")
end)

t.case("a widget released in its own listener leaves nothing dangling", function()
    local scene = t.runScene()
    local png = sheet()
    local box = lyui.CheckBox:create(png, png, png, png, png)
    box:setPosition({ x = 200, y = 320 })
    scene:addChild(box)
    local calls = 0
    box:addEventListener(function(sender)
        calls = calls + 1
        sender:removeFromParent()
    end)
    t.frames(1)
    touch("began", 200, 320)
    touch("ended", 200, 320)
    box = nil
    t.collect()
    t.frames(2)
    t.eq(calls, 1, "called once")
    t.eq(scene:getChildrenCount(), 0, "removed")
end)

t.case("a text and a text field of any size a script gives keep their text", function()
    local scene = t.runScene()
    -- Sizes past what a label's dimensions hold, or no number at all, made sizes that were
    -- undefined to convert.
    for _, size in ipairs({ { width = math.huge, height = 0.5 }, { width = 0 / 0, height = 10 },
                            { width = 1e30, height = -math.huge } }) do
        local what = tostring(size.width) .. " x " .. tostring(size.height)
        local text = lyui.Text:create("abc", "", 20)
        text:setTextAreaSize(size)
        local field = lyui.TextField:create("name", "", 20)
        field:ignoreContentAdaptWithSize(false)
        field:setContentSize(size)
        field:setText("def")
        scene:addChild(text)
        scene:addChild(field)
        t.frames(1)
        t.eq(text:getString() .. " " .. field:getStringValue(), "abc def", what)
        text:removeFromParent()
        field:removeFromParent()
    end
end)
