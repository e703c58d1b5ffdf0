-- The game's list of items: a horizontal extended table layer in adjust mode, built from ready
-- nodes. A drag that ends snaps the item nearest the view's centre into the centre, and the
-- selection handler (reached through a CallFunManager index) logs the table it is given.
-- Play it with scripts/run --input samples/demo/input/list.txt
local gamelist = {}

local ITEMS = { "剑", "盾", "弓", "药", "书", "戒", "甲", "符" }
local COLOURS = {
    { r = 190, g = 60, b = 60, a = 255 }, { r = 60, g = 150, b = 80, a = 255 },
    { r = 60, g = 90, b = 190, a = 255 }, { r = 200, g = 160, b = 40, a = 255 },
}
local CELL = { width = 60, height = 60 }
local VIEW = { width = 180, height = 60 }

local function describe(t)
    local parts = { "name=" .. tostring(t.name), "idx=" .. tostring(t.idx) }
    if t.oldidx then parts[#parts + 1] = "oldidx=" .. tostring(t.oldidx) end
    parts[#parts + 1] = "cell=" .. (t.cell and tolua.type(t.cell) or "nil")
    return "{" .. table.concat(parts, ", ") .. "}"
end

function gamelist.build(root, log)
    if not TableViewExLayer then
        log("list: TableViewExLayer is not registered")
        return nil
    end
    local nodes = {}
    for i, name in ipairs(ITEMS) do
        local item = ly.LayerColor:create(COLOURS[(i - 1) % #COLOURS + 1], CELL.width - 4, CELL.height - 4)
        item:setContentSize(CELL)
        local caption = ly.Label:createWithSystemFont(name, "WenQuanYi Micro Hei", 26)
        caption:setPosition(CELL.width / 2 - 2, CELL.height / 2 - 2)
        item:addChild(caption)
        nodes[#nodes + 1] = item
    end
    local handler = CallFunManager:setFunction(function(t)
        log("list selection " .. describe(t))
    end)
    local list = TableViewExLayer:create(nodes, 0, VIEW, handler, true)
    if not list then
        log("list: the layer was not made")
        return nil
    end
    list:setPosition(600, 18)
    root:addChild(list, 50)
    -- The frame around the view, drawn under it.
    local frame = ly.LayerColor:create({ r = 240, g = 240, b = 255, a = 255 }, VIEW.width + 4, VIEW.height + 4)
    frame:setPosition(598, 16)
    root:addChild(frame, 49)
    local view = TableViewExLayer:getTableview(list)
    log("list: " .. #nodes .. " items in an extended table layer, adjust mode, view "
        .. tolua.type(view) .. ", selected " .. tostring(view:getSelectedCell() and view:getSelectedCell():getIdx()))
    return list
end

return gamelist
