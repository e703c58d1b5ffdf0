-- The demo's scrolling containers of module "lyui": a list of gems (a clipped ListView, one
-- gem picture and name per item, more items than fit) and three pages (a PageView, one
-- coloured page with a gem each). The list logs the item a touch selects and the ends it
-- reaches; the pages log each turn. Play them with
-- scripts/run --input samples/demo/input/scroll.txt
-- The gem pictures are the sheet's frames, cached by name (kind 1) by script/uikinds.lua.
local scrollviews = {}

local FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
local FRAME = 1

local GEMS = {
    { "gem_red.png", "红宝石" }, { "gem_green.png", "绿宝石" }, { "gem_blue.png", "蓝宝石" },
    { "gem_gold.png", "金宝石" }, { "gem_red.png", "火晶" }, { "gem_green.png", "翡翠" },
    { "gem_blue.png", "海晶" }, { "gem_gold.png", "琥珀" },
}
local PAGES = {
    { { r = 120, g = 40, b = 60 }, "gem_red.png", "第一页" },
    { { r = 40, g = 110, b = 70 }, "gem_green.png", "第二页" },
    { { r = 40, g = 60, b = 130 }, "gem_blue.png", "第三页" },
}
local SCROLL_EVENTS = { [0] = "top", [1] = "bottom" }

local function gemItem(picture, name)
    local item = lyui.Layout:create()
    item:setContentSize({ width = 84, height = 32 })
    item:setBackGroundColorType(1)
    item:setBackGroundColor({ r = 30, g = 50, b = 100 })
    item:setTouchEnabled(true)
    local image = lyui.ImageView:create(picture, FRAME)
    image:setScale(0.4)
    image:setPosition({ x = 15, y = 16 })
    item:addChild(image)
    local text = lyui.Text:create(name, FONT, 18)
    text:setPosition({ x = 54, y = 16 })
    item:addChild(text)
    return item
end

function scrollviews.build(root, log)
    -- The list: 84 x 120 at design (206, 232), eight items of 32 with 4 between (284 high).
    local list = lyui.ListView:create()
    list:setContentSize({ width = 84, height = 120 })
    list:setPosition({ x = 206, y = 232 })
    list:setItemsMargin(4)
    list:setBounceEnabled(true)
    list:setBackGroundColorType(1)
    list:setBackGroundColor({ r = 12, g = 16, b = 40 })
    for _, gem in ipairs(GEMS) do
        list:pushBackCustomItem(gemItem(gem[1], gem[2]))
    end
    -- Scrolling into an end raises its event on every step: logged once per touch.
    local lastSide
    list:addEventListener(function(sender, kind)
        if kind == 0 then
            lastSide = nil
        else
            log("gem list: selected item " .. sender:getCurSelectedIndex() .. " of " .. #sender:getItems())
        end
    end)
    list:addScrollViewEventListener(function(sender, kind)
        local side = SCROLL_EVENTS[kind]
        if side and side ~= lastSide then
            lastSide = side
            log("gem list: scrolled to the " .. side)
        end
    end)
    root:addChild(list)

    -- The pages: 108 x 120 at design (300, 232); the backdrop shows between the two.
    local pages = lyui.PageView:create()
    pages:setContentSize({ width = 108, height = 120 })
    pages:setPosition({ x = 300, y = 232 })
    for _, spec in ipairs(PAGES) do
        local page = lyui.Layout:create()
        page:setBackGroundColorType(1)
        page:setBackGroundColor(spec[1])
        local image = lyui.ImageView:create(spec[2], FRAME)
        image:setScale(0.7)
        image:setPosition({ x = 54, y = 72 })
        page:addChild(image)
        local text = lyui.Text:create(spec[3], FONT, 20)
        text:setPosition({ x = 54, y = 22 })
        page:addChild(text)
        pages:addPage(page)
    end
    pages:addEventListener(function(sender)
        log("pages: turned to page " .. (sender:getCurPageIndex() + 1) .. " of " .. #sender:getPages())
    end)
    root:addChild(pages)
    log("scroll views: a list of " .. #list:getItems() .. " gems and " .. #pages:getPages() .. " pages")
    return list, pages
end

return scrollviews
