-- Module "lyui"'s rich text and module "lyexp"'s video player from Lua: rich text built from
-- its elements and drawn where it is laid out, the nil and index refusals, and a video player
-- on the device's stand-in movie player whose listener hears (player, 0) to (player, 3).
local t = ...

local FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
local MOVIE = { 66, 109, 189 }
local function movieColour()
    local function q(v, bits)
        local steps = 2 ^ bits - 1
        return math.floor(math.floor(v * steps / 255 + 0.5) * 255 / steps + 0.5)
    end
    return q(MOVIE[1], 5) .. "," .. q(MOVIE[2], 6) .. "," .. q(MOVIE[3], 5)
end

-- The colour at (x, y) as "r,g,b", each channel rounded to the view's 16-bit colour (5, 6
-- and 5 bits), so that the colours below compare exactly.
local function pixel(x, y)
    local r, g, b = t.pixel(x, y)
    local function q(v, bits)
        local steps = 2 ^ bits - 1
        return math.floor(math.floor(v * steps / 255 + 0.5) * 255 / steps + 0.5)
    end
    return q(r, 5) .. "," .. q(g, 6) .. "," .. q(b, 5)
end

t.case("rich text is built from its elements and drawn where it is laid out", function()
    local scene = t.runScene()
    local text = lyui.RichText:create()
    t.eq(t.type(text), "lyui.RichText")
    local run = lyui.RichElementText:create(1, { r = 255, g = 0, b = 0 }, 255, "Lyra", FONT, 20)
    t.eq(t.type(run), "lyui.RichElementText")
    local sheet = t.writable .. "/rich_sheet.png"
    t.ok(t.sheet(sheet), "sheet written")
    local image = lyui.RichElementImage:create(2, { r = 255, g = 255, b = 255 }, 255, sheet)
    t.eq(t.type(image), "lyui.RichElementImage")
    local block = ly.LayerColor:create({ r = 0, g = 0, b = 255, a = 255 }, 10, 10)
    local custom = lyui.RichElementCustomNode:create(3, { r = 0, g = 0, b = 255 }, 255, block)
    t.eq(t.type(custom), "lyui.RichElementCustomNode")

    text:pushBackElement(run)
    text:pushBackElement(image)
    text:insertElement(custom, 0)
    text:setAnchorPoint({ x = 0, y = 0 })
    text:setPosition(100, 100)
    scene:addChild(text)
    t.frames(1)

    local size = text:getContentSize()
    t.eq(size.height, 32, "the sheet is the tallest")
    t.ok(size.width > 10 + 64, "the run has a width")
    -- The node first, then the run, then the sheet (its right half blue, left half red).
    t.eq(pixel(105, 105), "0,0,255", "the node")
    local sheetX = 100 + size.width - 64
    t.eq(pixel(sheetX + 8, 120), "255,0,0", "the sheet's red quarter")
    t.eq(pixel(sheetX + 24, 120), "0,0,255", "the sheet's blue quarter")
    t.eq(pixel(sheetX + 48, 120), "255,255,255", "the sheet's white half")

    -- Wrapped to 40 wide: the run goes below the node, the sheet below the run.
    text:ignoreContentAdaptWithSize(false)
    text:setContentSize({ width = 40, height = 120 })
    text:setVerticalSpace(2)
    text:formatText()
    t.frames(1)
    -- The first line is as high as the run's fragment on it; the node sits at its bottom.
    local top = nil
    for y = 100, 219 do
        if pixel(105, y) == "0,0,255" then top = y end
    end
    t.ok(top and top >= 180 and top <= 217, "the node on the first line, below the gap")
    t.ok(pixel(105, 150) ~= "0,0,255", "not lower down")
end)

t.case("rich text refuses nil, indexes outside its list and an opacity past 255", function()
    local scene = t.runScene()
    local text = lyui.RichText:create()
    text:setAnchorPoint({ x = 0, y = 0 })
    scene:addChild(text)
    local function node(w, opacity)
        local n = ly.Node:create()
        n:setContentSize({ width = w, height = 10 })
        return n, lyui.RichElementCustomNode:create(0, { r = 255, g = 255, b = 255 }, opacity, n)
    end
    t.none("opacity 300", select(2, node(10, 300)))
    t.none("opacity 256", select(2, node(20, 256)))
    local n1, a = node(10, 44)
    local n2, b = node(20, 0)
    local _, c = node(40, 255)

    t.none("custom node of nil", lyui.RichElementCustomNode:create(0, { r = 1, g = 2, b = 3 }, 255, nil))
    t.none("push nil", text:pushBackElement(nil))
    t.none("insert nil", text:insertElement(nil, 0))
    t.none("two many arguments", text:pushBackElement(a, b))
    text:pushBackElement(a)
    text:insertElement(b, 1)
    text:insertElement(c, 3)
    text:insertElement(c, -1)
    text:removeElement(2)
    text:removeElement(-1)
    t.frames(1)
    t.eq(text:getContentSize().width, 30, "a and b only")
    t.eq(n1:getOpacity(), 44, "44 arrives")
    t.eq(n2:getOpacity(), 0, "0 arrives")

    pcall(function() text:removeElement(nil) end)
    t.frames(1)
    t.eq(text:getContentSize().width, 30, "nil removes nothing")
    text:removeElement(0)
    t.frames(1)
    t.eq(text:getContentSize().width, 20, "the number 0 removes the first")
    text:removeElement(b)
    t.frames(1)
    t.eq(text:getContentSize().width, 0, "by element")
    local e = lyui.RichElement:new()
    t.eq(e:init(1, { r = 1, g = 2, b = 3 }, 4), true)
    t.none("init of two", e:init(1, 2))
    -- A plain element has no text of its own: it is laid out as nothing.
    text:pushBackElement(e)
    text:pushBackElement(lyui.RichElementText:new())
    t.frames(1)
    t.eq(text:getContentSize().width, 0, "plain and empty elements take no room")
    t.none("init of a nil node", lyui.RichElementCustomNode:new():init(0, { r = 1, g = 2, b = 3 }, 255, nil))
end)

t.case("rich text refuses itself or an ancestor as a custom node and stays in the scene", function()
    local white = { r = 255, g = 255, b = 255 }
    for _, which in ipairs({ "itself", "its parent", "its grandparent" }) do
        local scene = t.runScene()
        local outer = ly.Node:create()
        local holder = ly.Node:create()
        local text = lyui.RichText:create()
        scene:addChild(outer)
        outer:addChild(holder)
        holder:addChild(text)
        local node = ({ itself = text, ["its parent"] = holder, ["its grandparent"] = outer })[which]
        local plain = ly.Node:create()
        plain:setContentSize({ width = 10, height = 10 })
        text:pushBackElement(lyui.RichElementCustomNode:create(0, white, 255, node))
        text:pushBackElement(lyui.RichElementCustomNode:create(1, white, 255, plain))
        t.frames(1)
        t.ok(text:getParent() == holder, which .. ": the text stays where it was")
        t.ok(holder:getParent() == outer and outer:getParent() == scene, which .. ": so do its ancestors")
        t.ok(plain:getParent() ~= nil, which .. ": the other element is laid out")
        t.eq(text:getContentSize().width, 10, which .. ": only the other element takes room")
        -- The element holding the node goes first, or the two would hold each other.
        text:removeElement(0)
        text:removeFromParent()
    end
end)

-- An element drawing the text itself would leave the text's last reference with its own
-- element; the text refuses it, so both go with the frame and no removal meets that reference.
t.case("an element that would hold the rich text's last reference is refused, and both go", function()
    local white = { r = 255, g = 255, b = 255 }
    for _, form in ipairs({ "pushed", "inserted" }) do
        local text = lyui.RichText:create()
        local element = lyui.RichElementCustomNode:create(0, white, 255, text)
        t.messages()
        if form == "pushed" then text:pushBackElement(element) else text:insertElement(element, 0) end
        t.eq(t.told("A rich text cannot hold an element whose node is the text or holds it"), 1,
            form .. ": refused at the call")
        t.frames(1)
        t.none(form .. ": the text went with the frame", text:getDescription())
        t.none(form .. ": and the element with it", element:getReferenceCount())
    end
end)

t.case("a video player hears its movie from playing to completed", function()
    local scene = t.runScene()
    local player = lyexp.VideoPlayer:create()
    t.eq(t.type(player), "lyexp.VideoPlayer")
    player:setAnchorPoint({ x = 0, y = 0 })
    player:setContentSize({ width = 100, height = 60 })
    player:setPosition(300, 200)
    scene:addChild(player)

    local heard = {}
    local senderOk = true
    player:addEventListener(function(sender, event)
        senderOk = senderOk and rawequal(sender, player)
        heard[#heard + 1] = event
    end)
    t.none("no source yet", player:play())
    t.frames(2)
    t.eq(#heard, 0, "commands before a source are ignored")

    player:setURL("http://127.0.0.1/clip.mp4")
    t.eq(player:getURL(), "http://127.0.0.1/clip.mp4")
    player:play()
    t.frames(1)
    t.eq(player:isPlaying(), true)
    t.eq(pixel(310, 210), movieColour(), "the movie over the widget")
    t.ok(pixel(290, 210) ~= movieColour(), "and not beside it")
    player:pause()
    t.frames(1)
    t.eq(player:isPlaying(), false)
    player:stop()
    t.frames(1)
    player:seekTo(9.95)
    player:play()
    t.frames(10)
    t.eq(t.list(heard), "0,1,2,0,1,3")
    t.ok(senderOk, "the player is the sender")

    player:setVisible(false)
    t.frames(1)
    t.ok(pixel(310, 210) ~= movieColour(), "hidden with the widget")

    heard = {}
    player:onPlayEvent(2)
    t.eq(player:isPlaying(), false)
    player:onPlayEvent(0)
    t.eq(player:isPlaying(), true)
    t.eq(t.list(heard), "2,0")

    -- A player is a widget too.
    t.none("touch listener", player:addTouchEventListener(function() end))
end)

t.case("the video listener refuses a wrong count and silences on a non-function", function()
    local scene = t.runScene()
    local player = lyexp.VideoPlayer:create()
    scene:addChild(player)
    local heard = 0
    player:addEventListener(function() heard = heard + 1 end)
    t.none("no argument", player:addEventListener())
    t.none("two arguments", player:addEventListener(function() end, 1))
    player:onPlayEvent(1)
    t.eq(heard, 1, "the first listener stays")
    player:addEventListener(nil)
    player:onPlayEvent(1)
    t.eq(heard, 1, "a nil listener calls nothing")
    t.none("setURL of nil", player:setURL(nil))
    t.eq(player:getURL(), "")
    t.none("seekTo of a string", player:seekTo("far"))
end)

t.case("rich text changed after a visit outside the frame draws that frame without freed pictures", function()
    -- As a snapshot does: the scene visited outside the frame, then an element added, so that
    -- the next frame's visit lays the text out afresh while the early commands still wait.
    local scene = t.runScene()
    local text = lyui.RichText:create()
    text:pushBackElement(lyui.RichElementText:create(1, { r = 255, g = 0, b = 0 }, 255, "Lyra", FONT, 20))
    text:setPosition(200, 200)
    scene:addChild(text)
    t.frames(1)
    scene:visit()
    text:pushBackElement(lyui.RichElementText:create(2, { r = 0, g = 255, b = 0 }, 255, " again", FONT, 20))
    t.frames(2)
    t.ok(text:getContentSize().width > 0, "laid out")
end)
