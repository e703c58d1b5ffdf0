-- The older script interface: the old value and container classes, the kmGL matrix functions,
-- the older labels, the array-taking forms of four classes, the cast with old names and the
-- engine's compatibility scripts.
local t = ...

local function errorOf(fn, ...)
    local ok, message = pcall(fn, ...)
    t.ok(not ok, "the call raises an error")
    return tostring(message)
end

local function contains(text, part, what)
    t.ok(string.find(text, part, 1, true) ~= nil, string.format("%s: %q in %q", what, part, text))
end

local function strings(...)
    local array = LYArray:create()
    for _, text in ipairs({ ... }) do
        array:addObject(LYString:create(text))
    end
    return array
end

t.case("the old point, size and rectangle classes build plain tables", function()
    local cases = {
        { "LYPoint(3, 4)", LYPoint(3, 4), { x = 3, y = 4 } },
        { "LYPoint:new(3, 4)", LYPoint:new(3, 4), { x = 3, y = 4 } },
        { "LYPoint:new_local(3, 4)", LYPoint:new_local(3, 4), { x = 3, y = 4 } },
        { "LYPoint()", LYPoint(), { x = 0, y = 0 } },
        { "LYSize(5, 6)", LYSize(5, 6), { width = 5, height = 6 } },
        { "LYSize()", LYSize(), { width = 0, height = 0 } },
        { "LYRect(1, 2, 3, 4)", LYRect(1, 2, 3, 4), { x = 1, y = 2, width = 3, height = 4 } },
        { "LYRect(\"1\", 2, 3, 4)", LYRect("1", 2, 3, 4), { x = 1, y = 2, width = 3, height = 4 } },
    }
    for _, c in ipairs(cases) do
        t.eq(type(c[2]), "table", c[1])
        for key, value in pairs(c[3]) do
            t.eq(c[2][key], value, c[1] .. "." .. key)
        end
    end
    for _, bad in ipairs({ function() return LYPoint(3) end, function() return LYRect(1, 2, 3) end,
        function() return LYSize(1, 2, 3) end, function() return LYPoint("a", 1) end }) do
        contains(errorOf(bad), "error in function 'new'", "wrong arguments")
    end
end)

t.case("LYArray counts, finds and removes objects and leaves indices out of range alone", function()
    local empty = LYArray:create()
    t.eq(t.type(empty), "LYArray", "type")
    t.eq(empty:count(), 0, "count of a new array")
    t.eq(empty:lastObject(), nil, "last object of an empty array")
    t.eq(empty:randomObject(), nil, "random object of an empty array")
    local a, b, c = LYString:create("a"), LYString:create("b"), LYString:create("c")
    t.eq(empty:indexOfObject(a), 4294967295, "index of an absent object")
    local array = LYArray:createWithObject(a)
    array:addObject(b)
    array:insertObject(c, 2)
    t.eq(array:count(), 3, "count")
    t.eq(array:objectAtIndex(2):getCString(), "c", "inserted at the count")
    t.eq(t.type(array:objectAtIndex(0)), "LYString", "elements come back as what they are")
    t.ok(rawequal(array:lastObject(), c), "last object")
    t.eq(array:indexOfObject(b), 1, "index")
    t.ok(array:containsObject(b), "contains")
    t.eq(array:objectAtIndex(3), nil, "object past the end")
    t.eq(array:objectAtIndex(-1):getCString(), "a", "a negative index reads as 0")
    -- Out-of-range indices and nil objects change nothing, and each call is told once as
    -- a refusal at its line naming the forms the function takes.
    local refused = {
        {"insertObject", "(ly.Ref (not nil), int (0 to count))", function() return array:insertObject(LYString:create("x"), 9) end},
        {"insertObject", "(ly.Ref (not nil), int (0 to count))", function() return array:insertObject(nil, 0) end},
        {"removeObjectAtIndex", "(int (below count))", function() return array:removeObjectAtIndex(3) end},
        {"fastRemoveObjectAtIndex", "(int (below count))", function() return array:fastRemoveObjectAtIndex(7) end},
        {"exchangeObjectAtIndex", "(int (below count), int (below count))", function() return array:exchangeObjectAtIndex(0, 5) end},
        {"replaceObjectAtIndex", "(int (below count), ly.Ref (not nil))", function() return array:replaceObjectAtIndex(3, LYString:create("y")) end},
        {"replaceObjectAtIndex", "(int (below count), ly.Ref (not nil))", function() return array:replaceObjectAtIndex(0, nil) end},
        {"addObject", "(ly.Ref (not nil))", function() return array:addObject(nil) end},
        {"addObjectsFromArray", "(LYArray (not nil))", function() return array:addObjectsFromArray(nil) end},
        {"removeObjectsInArray", "(LYArray (not nil))", function() return array:removeObjectsInArray(nil) end},
        {"createWithObject", "(ly.Ref (not nil))", function() return LYArray:createWithObject(nil) end},
        {"createWithArray", "(LYArray (not nil))", function() return LYArray:createWithArray(nil) end},
        {"createWithContentsOfFile", "(string (not nil))", function() return LYArray:createWithContentsOfFile(nil) end},
        {"create", "(string (not nil))", function() return LYString:create(nil) end},
        {"createWithContentsOfFile", "(string (not nil))", function() return LYString:createWithContentsOfFile(nil) end},
    }
    t.messages()
    for _, c in ipairs(refused) do
        t.eq(c[3](), nil, c[1] .. " answers nil")
        local told = t.messages()
        t.eq(#told, 1, c[1] .. ": told once")
        contains(told[1] and told[1].message or "", ":" .. c[1] .. " takes " .. c[2], c[1] .. " names its forms")
    end
    t.eq(array:count(), 3, "count after calls out of range")
    t.eq(array:objectAtIndex(0):getCString() .. array:objectAtIndex(1):getCString() ..
        array:objectAtIndex(2):getCString(), "abc", "order after calls out of range")
    array:exchangeObjectAtIndex(0, 2)
    array:reverseObjects()
    t.eq(array:objectAtIndex(0):getCString() .. array:objectAtIndex(2):getCString(), "ac", "exchanged and reversed")
    local same = LYArray:create()
    same:addObjectsFromArray(array)
    t.ok(same:isEqualToArray(array), "an array of the same objects is equal")
    local copy = LYArray:createWithArray(array)
    t.eq(copy:count(), 3, "a copy of strings")
    t.ok(not rawequal(copy:objectAtIndex(0), array:objectAtIndex(0)), "the copy holds clones")
    t.eq(copy:objectAtIndex(0):getCString(), array:objectAtIndex(0):getCString(), "clones of the same text")
    same:removeObjectsInArray(array)
    t.eq(same:count(), 0, "removeObjectsInArray")
    array:removeAllObjects()
    t.eq(array:count(), 0, "emptied")
    t.ok(LYArray:createWithCapacity(10):capacity() >= 10, "capacity")
end)

t.case("LYArray reserves at most 65536 slots up front, whatever capacity it is asked", function()
    for _, asked in ipairs({ 65536, 65537, 2 ^ 31 - 1, 2 ^ 32, 2 ^ 40, 1 / 0, 0 / 0, -1 }) do
        local array = LYArray:createWithCapacity(asked)
        t.eq(t.type(array), "LYArray", "an array for " .. asked)
        t.ok(array:capacity() >= 1 and array:capacity() <= 65536, "the slots reserved for " .. asked)
        array:addObject(LYString:create("x"))
        t.eq(array:count(), 1, "an array that works for " .. asked)
    end
    -- It still grows past them.
    local big = LYArray:createWithCapacity(2 ^ 40)
    local item = LYString:create("y")
    for _ = 1, 65537 do big:addObject(item) end
    t.eq(big:count(), 65537, "grown past the reservation")
end)

t.case("removeObject releases the object unless told not to", function()
    for _, c in ipairs({ { "default", nil, 1 }, { "true", true, 1 }, { "false", false, 2 } }) do
        local s = LYString:create("held")
        s:retain()
        local array = LYArray:create()
        array:addObject(s)
        t.eq(s:getReferenceCount(), 3, c[1] .. ": in the array and the pool")
        if c[2] == nil then array:removeObject(s) else array:removeObject(s, c[2]) end
        t.eq(s:getReferenceCount(), c[3] + 1, c[1] .. ": references after removal")
        s:release()
        -- Not released by the array: the caller gives that reference back.
        if c[2] == false then s:release() end
    end
end)

t.case("LYString reads numbers, compares and makes strings of data", function()
    local s = LYString:create("42abc")
    t.eq(s:intValue(), 42, "leading number")
    t.eq(s:length(), 5, "length")
    t.eq(LYString:create("2.5"):floatValue(), 2.5, "float")
    t.eq(LYString:create("2.5"):doubleValue(), 2.5, "double")
    t.eq(LYString:create("true"):boolValue(), true, "bool")
    t.eq(LYString:create("7"):uintValue(), 7, "uint")
    t.ok(LYString:create("abc"):compare("abd") < 0, "compare below")
    t.eq(LYString:create("abc"):compare("abc"), 0, "compare equal")
    t.ok(LYString:create("b"):compare("a") > 0, "compare above")
    t.ok(s:isEqual(LYString:create("42abc")), "isEqual with an equal string")
    t.ok(not s:isEqual(ly.Node:create()), "isEqual takes any engine object")
    t.eq(LYString:createWithData("hello", 3):getCString(), "hel", "the first n bytes")
    t.eq(LYString:createWithData("hello", 99):getCString(), "hello", "n cut to the length")
    t.eq(LYString:createWithData("ab\0cd", 5):getCString(), "ab", "ends at the first zero byte")
    local path = t.writable .. "/text.txt"
    t.writeFile(path, "from a file")
    t.eq(LYString:createWithContentsOfFile(path):getCString(), "from a file", "file text")
end)

t.case("the old classes raise their argument and dead-receiver errors", function()
    contains(errorOf(function() return LYArray:create():objectAtIndex("x") end),
        "error in function 'objectAtIndex'", "non-number index")
    contains(errorOf(function() return LYString:createWithData("x") end),
        "error in function 'createWithData'", "missing count")
    contains(errorOf(function() return LYArray.count(LYString:create("x")) end),
        "error in function 'count'", "wrong receiver")
    contains(errorOf(function() return LYArray:create():addObject({}) end),
        "error in function 'addObject'", "a table is no object")
    local array = LYArray:create()
    array:retain()
    array:release()
    t.collect()
    contains(errorOf(function() return array:count() end), "invalid 'self' in function 'count'", "dead receiver")
end)

t.case("kmGL functions act on the model-view stack", function()
    local director = ly.Director:getInstance()
    director:loadIdentityMatrix(0)
    kmGLPushMatrix()
    kmGLTranslatef(5, 6, 7)
    local m = director:getMatrix(0)
    t.eq(m[13], 5, "x translation")
    t.eq(m[14], 6, "y translation")
    t.eq(m[15], 7, "z translation")
    kmGLPopMatrix()
    t.eq(director:getMatrix(0)[13], 0, "popped")
    local twelve = {}
    for i = 1, 12 do twelve[i] = i + 10 end
    kmGLLoadMatrix(twelve)
    m = director:getMatrix(0)
    t.eq(m[12], 22, "twelfth element loaded")
    t.eq(m[13] .. "," .. m[14] .. "," .. m[15] .. "," .. m[16], "0,0,0,1", "the identity's last four")
    local twenty = {}
    for i = 1, 20 do twenty[i] = i end
    kmGLLoadMatrix(twenty)
    t.eq(director:getMatrix(0)[16], 16, "only 16 read")
    contains(errorOf(kmGLLoadMatrix, { 1, "two", 3 }), "error in function 'kmGLLoadMatrix'", "a word among them")
    t.eq(director:getMatrix(0)[16], 16, "nothing loaded after the error")
    contains(errorOf(kmGLLoadMatrix, 5), "error in function 'kmGLLoadMatrix'", "not a table")
    contains(errorOf(kmGLTranslatef, 1, 2), "error in function 'kmGLTranslatef'", "two numbers")
    contains(errorOf(kmGLPushMatrix, 1), "error in function 'kmGLPushMatrix'", "an argument")
    director:loadIdentityMatrix(0)
end)

t.case("the older labels take their forms by count and answer nothing otherwise", function()
    local font = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
    local centred = ly.LabelTTF:create("text", font, 20)
    t.eq(t.type(centred), "ly.LabelTTF", "type")
    t.eq(centred:getHorizontalAlignment(), 1, "create centres")
    t.eq(centred:getVerticalAlignment(), 0, "top")
    local left = ly.LabelTTF:new()
    t.eq(left:initWithString("text", font, 20), true, "initWithString")
    t.eq(left:getHorizontalAlignment(), 0, "initWithString aligns left")
    t.none("create with text and font only", ly.LabelTTF:create("text", font))
    t.none("setString without a value", centred:setString())
    centred:setString(12)
    t.eq(centred:getString(), "12", "a number as text")
    local blend = centred:getBlendFunc()
    centred:setBlendFunc(blend)
    local again = centred:getBlendFunc()
    t.eq(again.src .. "," .. again.dst, blend.src .. "," .. blend.dst, "blend function round trip")
    centred:setDimensions({ width = 100, height = 50 })
    t.eq(centred:getDimensions().width, 100, "dimensions")
    -- A one-character bitmap font drawn from the sheet's white frame.
    local png = t.writable .. "/sheet.png"
    t.ok(t.sheet(png), "sheet")
    local fnt = t.writable .. "/font.fnt"
    t.writeFile(fnt, table.concat({
        'info face="test" size=32 bold=0 italic=0 charset="" unicode=1 stretchH=100 smooth=0 aa=1 padding=0,0,0,0 spacing=0,0',
        'common lineHeight=32 base=32 scaleW=64 scaleH=32 pages=1 packed=0',
        'page id=0 file="sheet.png"',
        'chars count=1',
        'char id=65 x=32 y=0 width=32 height=32 xoffset=0 yoffset=0 xadvance=32 page=0 chnl=0',
        '',
    }, "\n"))
    local letters = ly.LabelBMFont:create("AA", fnt)
    t.eq(t.type(letters), "ly.LabelBMFont", "created from text and font file")
    t.eq(letters:getString(), "AA", "text")
    t.eq(letters:getFntFile(), fnt, "font file")
    t.eq(letters:getContentSize().width, 64, "one line of two letters: no width limit")
    local bm = ly.LabelBMFont:create()
    t.eq(t.type(bm), "ly.LabelBMFont", "bitmap label type")
    t.none("a bitmap label with too many values", ly.LabelBMFont:create("a", "b", 0, 0, { x = 0, y = 0 }, 1))
    t.eq(tolua.type(tolua.cast(bm, "LYLabelBMFont")), "ly.LabelBMFont", "cast through the old name")
end)

t.case("array forms of Sequence, Animation, Menu and LayerMultiplex", function()
    local move, fade = ly.MoveBy:create(1, { x = 10, y = 0 }), ly.FadeOut:create(2)
    local actions = LYArray:create()
    actions:addObject(move)
    actions:addObject(fade)
    local sequence = ly.Sequence:create(actions)
    t.eq(t.type(sequence), "ly.Sequence", "sequence of an array")
    t.near(sequence:getDuration(), 3, "duration of the two")
    t.near(ly.Sequence:create(move:clone(), fade:clone()):getDuration(), 3, "the core list form still works")
    t.near(ly.Sequence:createWithTwoActions(move:clone(), fade:clone()):getDuration(), 3, "two actions")
    contains(errorOf(function() return ly.Sequence:createWithTwoActions(move) end),
        "error in function 'createWithTwoActions'", "one action")
    t.eq(ly.Sequence:create(LYArray:create()), nil, "an empty array gives nil")

    local path = t.writable .. "/frames.png"
    t.ok(t.sheet(path), "sheet")
    local frames = LYArray:create()
    frames:addObject(ly.SpriteFrame:create(path, { x = 0, y = 0, width = 32, height = 32 }))
    frames:addObject(LYString:create("not a frame"))
    frames:addObject(ly.SpriteFrame:create(path, { x = 32, y = 0, width = 32, height = 32 }))
    local animation = ly.Animation:createWithSpriteFrames(frames)
    t.eq(#animation:getFrames(), 2, "frames of the array, the string left out")
    t.eq(animation:getDelayPerUnit(), 0, "delay 0")
    t.eq(ly.Animation:createWithSpriteFrames(frames, 0.5):getDelayPerUnit(), 0.5, "with a delay")
    local listed = ly.Animation:createWithSpriteFrames({ frames:objectAtIndex(0) }, 0.25)
    t.eq(#listed:getFrames(), 1, "the core table form")
    t.eq(listed:getDelayPerUnit(), 0.25, "core form delay")

    local items = LYArray:create()
    for _ = 1, 5 do items:addObject(t.new("MenuItem")) end
    items:addObject(LYString:create("not an item"))
    local menu = ly.Menu:createWithArray(items)
    t.eq(menu:getChildrenCount(), 5, "the items, the string skipped")
    menu:alignItemsInColumnsWithArray(strings("2", "3"))
    local ys = {}
    for i = 0, 4 do ys[i + 1] = items:objectAtIndex(i):getPositionY() end
    t.eq(ys[1], ys[2], "first row")
    t.eq(ys[3], ys[4], "second row")
    t.eq(ys[4], ys[5], "second row, third item")
    t.ok(ys[1] ~= ys[3], "two rows")
    menu:alignItemsInRowsWithArray(strings("3", "2"))
    local x1, x4 = items:objectAtIndex(0):getPositionX(), items:objectAtIndex(3):getPositionX()
    t.ok(x1 ~= x4, "two columns")
    contains(errorOf(function() return menu:alignItemsInRowsWithArray({}) end),
        "error in function 'alignItemsInRowsWithArray'", "a table for the array")

    local layers = LYArray:create()
    layers:addObject(t.new("Layer"))
    layers:addObject(t.new("Layer"))
    t.eq(t.type(ly.LayerMultiplex:createWithArray(layers)), "ly.LayerMultiplex", "multiplex of an array")
end)

t.case("an array of values keeps what it can and reports the rest", function()
    local menu = ly.Menu:create()
    local items = {}
    for i = 1, 3 do
        items[i] = t.new("MenuItem")
        menu:addChild(items[i])
    end
    local counts = strings("3")
    counts:addObject(ly.Node:create())
    -- The node is reported and left out; the string still counts.
    menu:alignItemsInColumnsWithArray(counts)
    t.eq(items[1]:getPositionY(), items[3]:getPositionY(), "three in one row")
end)

t.case("tolua.cast understands old, short and full names", function()
    local sprite = ly.Sprite:create()
    local node = ly.Node:create()
    for _, name in ipairs({ "LYSprite", "Sprite", "ly.Sprite" }) do
        local cast = tolua.cast(sprite, name)
        t.ok(rawequal(cast, sprite), name .. ": the same value")
        t.eq(tolua.type(cast), "ly.Sprite", name .. ": type")
    end
    t.eq(tolua.type(tolua.cast(node, "LYNode")), "ly.Node", "LYNode")
    local array = LYArray:create()
    t.eq(tolua.type(tolua.cast(array, "LYArray")), "LYArray", "LYArray keeps its name")
    t.eq(tolua.cast(sprite), nil, "no name")
    t.eq(tolua.cast(nil, "Sprite"), nil, "no object")
end)

t.case("the engine's compatibility scripts give old names to registered classes", function()
    for _, name in ipairs({ "ly/DeprecatedEnum.lua", "ly/DeprecatedClass.lua", "ly/Deprecated.lua" }) do
        t.eq(type(package.loaded[name]), "boolean", name .. " ran")
    end
    t.ok(rawequal(LYSprite, ly.Sprite), "LYSprite")
    t.ok(rawequal(LYMenu, ly.Menu), "LYMenu")
    t.eq(t.type(LYArray:create()), "LYArray", "LYArray is still the array class")
    t.eq(LYWebSocket, ly.WebSocket, "LYWebSocket")
    t.eq(kLYTextAlignmentCenter, 1, "an old constant")
    t.eq(LYPointMake(1, 2).y, 2, "an old helper")
end)
