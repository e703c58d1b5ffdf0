-- The label table: labels of each font kind created and drawn from Lua, the two text colours,
-- the box and alignment setters, and the TrueType creator's two shapes.
local t = ...

local TTF = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"

local function sheet()
    local path = t.writable .. "/sheet.png"
    t.ok(t.sheet(path), "sheet written")
    return path
end

-- A bitmap font of one character, "A", drawn from the sheet's white frame.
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
    return fnt, png
end

local function size(node)
    local s = node:getContentSize()
    return s.width, s.height
end

t.case("a label created with each font kind", function()
    local fnt, png = bitmapFont()
    local scene = t.runScene()
    local kinds = {
        { "system font", function() return ly.Label:createWithSystemFont("文字 text", "sans-serif", 24) end },
        { "TrueType", function() return ly.Label:createWithTTF("文字 text", TTF, 24) end },
        { "TrueType configuration", function()
            return ly.Label:createWithTTF({ fontFilePath = TTF, fontSize = 24 }, "文字 text")
        end },
        { "bitmap font", function() return ly.Label:createWithBMFont(fnt, "AA") end },
        { "character map", function() return ly.Label:createWithCharMap(png, 16, 32, 48) end },
    }
    for i, kind in ipairs(kinds) do
        local label = kind[2]()
        t.eq(t.type(label), "ly.Label", kind[1])
        if kind[1] == "character map" then label:setString("0123") end
        label:setPosition(100, 60 * i)
        scene:addChild(label)
        t.frames(1)
        local w, h = size(label)
        t.ok(w > 0 and h > 0, kind[1] .. " has a size: " .. w .. "x" .. h)
    end
    t.eq(ly.Label:createWithBMFont(t.writable .. "/missing.fnt", "A"), nil, "a missing font gives nil")
end)

t.case("a character-map label drawn from the sheet, read back in pixels", function()
    local png = sheet()
    local scene = t.runScene()
    -- Cells of 16 x 32 from character 48 ("0"): red, blue, then white.
    local label = ly.Label:createWithCharMap(png, 16, 32, 48)
    label:setString("012")
    label:setAnchorPoint({ x = 0, y = 0 })
    label:setPosition(200, 300)
    scene:addChild(label)
    t.frames(1)
    local function rgb(x, y) local r, g, b = t.pixel(x, y) return r .. "," .. g .. "," .. b end
    t.eq(rgb(208, 316), "255,0,0", "0 is the red cell")
    t.eq(rgb(224, 316), "0,0,255", "1 is the blue cell")
    t.eq(rgb(240, 316), "255,255,255", "2 is white")
    t.eq(rgb(260, 316), "0,0,0", "nothing after the text")
    t.eq(label:getStringLength(), 3, "three characters")
end)

t.case("colours, box and alignment setters of a system-font label", function()
    local label = ly.Label:createWithSystemFont("abc", "sans-serif", 20)
    local box = label:getDimensions()
    t.eq(box.width .. "x" .. box.height, "0x0", "no fixed box")
    t.eq(label:getHorizontalAlignment(), 0, "left")
    t.eq(label:getVerticalAlignment(), 0, "top")
    label:setTextColor2({ r = 255, g = 0, b = 0, a = 255 }, { r = 0, g = 0, b = 255, a = 255 })
    t.eq(label:getTextColor().r, 255, "first colour")
    t.eq(label:getTextColor2().b, 255, "second colour")
    t.eq(label:getTextColor2().r, 0, "they differ")
    label:setTextColor({ r = 1, g = 2, b = 3, a = 4 })
    local a, b = label:getTextColor(), label:getTextColor2()
    t.eq(a.r .. a.g .. a.b .. a.a, b.r .. b.g .. b.b .. b.a, "setTextColor makes both equal")
    label:setDimensions(0, 50)
    label:setWidth(100)
    box = label:getDimensions()
    t.eq(box.width .. "x" .. box.height, "100x50", "setWidth keeps the height")
    t.eq(label:getWidth(), 100, "width")
    label:setAlignment(2)
    t.eq(label:getTextAlignment(), 2, "horizontal")
    t.eq(label:getHorizontalAlignment(), label:getTextAlignment(), "the two getters agree")
    t.eq(label:getVerticalAlignment(), 0, "one argument keeps the vertical alignment")
    label:setAlignment(1, 2)
    t.eq(label:getVerticalAlignment(), 2, "two arguments")
    t.eq(label:getString(), "abc", "text")
    label:setString("文字")
    t.eq(label:getStringLength(), 2, "UTF-16 units")
    t.eq(label:getFontAtlas(), nil, "an atlas has no Lua type")
    t.none("setTextColor2 with one colour", label:setTextColor2({ r = 1, g = 1, b = 1, a = 1 }))
end)

t.case("createWithTTF: positional and configuration shapes", function()
    local positional = ly.Label:createWithTTF("text", TTF, 24)
    t.eq(t.type(positional), "ly.Label", "positional")
    t.eq(positional:getHorizontalAlignment(), 0, "left by default")
    local boxed = ly.Label:createWithTTF("text", TTF, 24, { width = 200, height = 40 }, 2, 1)
    t.eq(boxed:getDimensions().width, 200, "box")
    t.eq(boxed:getHorizontalAlignment() .. boxed:getVerticalAlignment(), "21", "alignments")
    local configured = ly.Label:createWithTTF({ fontFilePath = TTF, fontSize = 18 }, "text")
    t.eq(t.type(configured), "ly.Label", "configuration")
    t.eq(configured:getHorizontalAlignment(), 1, "centred by default")
    t.eq(configured:getTTFConfig().fontSize, 18, "its configuration")
    t.none("one argument", ly.Label:createWithTTF("text"))
    t.none("five for the configuration shape", ly.Label:createWithTTF({ fontFilePath = TTF }, "t", 1, 0, 5))
    t.eq(ly.Label:createWithTTF("text", t.writable .. "/missing.ttf", 24), nil, "a missing font gives nil")
end)

t.case("a label changed after a visit outside the frame draws that frame without freed pictures", function()
    -- A snapshot visits the scene outside the frame (into a render texture, or straight into the
    -- renderer's queue); the queued commands are drawn with the next frame, after the label has
    -- made its new text picture in its own visit.
    local kinds = {
        { "system font", function() return ly.Label:createWithSystemFont("before", "sans", 24) end },
        { "system font with a shadow", function()
            local label = ly.Label:createWithSystemFont("before", "sans", 24)
            label:enableShadow({ r = 0, g = 0, b = 0, a = 255 }, { width = 2, height = -2 })
            return label
        end },
    }
    for _, kind in ipairs(kinds) do
        local scene = t.runScene()
        local label = kind[2]()
        label:setPosition(200, 200)
        scene:addChild(label)
        t.frames(1)
        scene:visit()
        label:setString("after " .. kind[1])
        t.frames(2)
        t.eq(label:getString(), "after " .. kind[1], kind[1])
    end
end)

t.case("a box side that is no number, negative or past any size is an empty or the widest box, not a converted one", function()
    local cases = {
        { { width = 0 / 0, height = 0 / 0 }, 0, 0 },
        { { width = -5, height = -1 }, 0, 0 },
        { { width = 2 ^ 40, height = 30 }, 2 ^ 32, 30 },
    }
    for _, case in ipairs(cases) do
        local size, width, height = case[1], case[2], case[3]
        for _, made in ipairs({ ly.Label:createWithSystemFont("text", "sans", 12, size),
                                ly.Label:createWithTTF("text", TTF, 12, size),
                                ly.TextFieldTTF:textFieldWithPlaceHolder("name", size, 0, "sans", 12) }) do
            local box = made:getDimensions()
            t.eq(box.width .. "x" .. box.height, width .. "x" .. height, t.type(made) .. " box")
        end
    end
    for _, fontSize in ipairs({ 0 / 0, math.huge }) do
        t.eq(ly.Label:createWithTTF("text", TTF, fontSize), nil, "no font of that size")
    end
    t.messages()
end)

t.case("a bitmap-font text made in a touch handler from a file that is no font leaves nothing behind", function()
    -- In a handler, a file that is there but cannot be read (a directory) is said in a line
    -- naming it, as a broken font is, and raises nothing; what the engine had made must still
    -- go.
    local png = sheet()
    local unreadable = t.writable .. "/unreadable.fnt"
    t.writeFile(unreadable .. "/inside", "")
    local scene = t.runScene()
    local listener = ly.EventListenerTouchAllAtOnce:create()
    local made = {}
    listener:registerScriptHandler(function()
        for _, file in ipairs({ png, unreadable }) do
            made[#made + 1] = tostring(pcall(lyui.TextBMFont.create, lyui.TextBMFont, "A", file))
        end
    end, 45)
    scene:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, scene)
    t.touch("began", 1, 100, 100)
    t.touch("moved", 1, 110, 110)
    t.touch("ended", 1, 110, 110)
    t.frames(2)
    scene:getEventDispatcher():removeEventListener(listener)
    t.eq(table.concat(made, ","), "true,true", "a widget without a font, twice, nothing raised")
    t.eq(t.loggedCount("file not read: " .. unreadable .. " ("), 1, "the file that cannot be read is said")
end)

-- A label whose font lacks letters leaves them out; each missing letter is said once per font
-- for the whole run, naming the font, however often the text changes (a timer's digits).
t.case("a letter a bitmap font lacks is said once per font and letter, naming the font", function()
    local fnt = bitmapFont()
    local other = t.writable .. "/other.fnt"
    t.writeFile(other, (io.open(fnt, "rb"):read("*a")))
    local scene = t.runScene()
    local timer = ly.Label:createWithBMFont(fnt, "A")
    local second = ly.Label:createWithBMFont(fnt, "A")
    scene:addChild(timer)
    scene:addChild(second)
    t.frames(1)
    t.logged()
    for i = 1, 120 do
        timer:setString("A" .. (i % 10) .. "." .. (i % 7))
        second:setString(tostring(i % 3))
        t.frames(1)
    end
    local lines = {}
    for _, line in ipairs(t.logged()) do
        if line:find("letter", 1, true) then lines[#lines + 1] = line end
    end
    t.eq(#lines, 11, "one line for each of the ten digits and the point: " .. table.concat(lines, " / "))
    t.ok(lines[1]:find(fnt, 1, true) ~= nil, "the font is named: " .. lines[1])
    t.eq(#t.messages(), 0, "no engine message")
    local named = 0
    for _, line in ipairs(lines) do
        if line:find("letter: 7 (U+0037)", 1, true) then named = named + 1 end
    end
    t.eq(named, 1, "the letter itself and its code")
    -- Another font lacking the same letters says them for itself.
    local elsewhere = ly.Label:createWithBMFont(other, "A")
    scene:addChild(elsewhere)
    elsewhere:setString("A12")
    t.frames(1)
    local told = t.logged()
    t.eq(#told, 2, "two letters of the other font: " .. table.concat(told, " / "))
    t.ok(told[1]:find(other, 1, true) ~= nil, "naming the other font: " .. told[1])
end)
