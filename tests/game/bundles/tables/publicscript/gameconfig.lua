-- The game's table views as a script drives them: calling forms and refusals of the five
-- classes at start, then three layers on screen (array mode in adjust mode, createEx2 with a
-- CallFunManager index, create() then createTableView) and a stock layer, dragged by
-- input/play.txt. Every finding is written as a line "got <what> <value>".
function G_Is91Platform() return false end
function G_IsPPPlatform() return false end
function G_IsTBTPlatform() return false end
function G_IsJYPlatform() return false end
function G_IsYDPlatform() return false end
function G_IsYDAPPPlatform() return false end
function G_GetConfig(key) return '' end

local function say(...)
    local parts = {}
    for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
    io.write('got ', table.concat(parts, ' '), '\n')
    io.flush()
end

local function count(...) return select('#', ...) end

local COLOURS = {
    { r = 255, g = 0, b = 0, a = 255 }, { r = 0, g = 255, b = 0, a = 255 }, { r = 0, g = 0, b = 255, a = 255 },
    { r = 255, g = 255, b = 0, a = 255 },
}

local function block(i, w, h)
    return ly.LayerColor:create(COLOURS[(i - 1) % #COLOURS + 1], w, h)
end

do
    local size = { width = 100, height = 100 }
    say('view nil source', count(LYTableViewEx:create(nil, size)), count(TableViewN:create(nil, size)))
    local empty = TableViewNLayer:create()
    say('empty layer', tolua.type(empty), tostring(empty:getTableView()))
    local four = TableViewNLayer:create(nil, 1, size, 0)
    say('four arguments', tolua.type(four:getTableView()), four:numberOfCellsInTableView(four:getTableView()))
    say('zero cells', TableViewExLayer:createEx2(0, 0, 1, size, 0, size):getTableView():getContainer():getContentSize().height)
end

local selections, grows, scrolls = {}, 0, 0

function launch()
    local scene = ly.Scene:create()
    ly.Director:getInstance():runWithScene(scene)

    -- A: array mode, vertical, adjust mode; rows 200 x 60 in four colours.
    local nodes = {}
    for i = 1, 8 do nodes[i] = block(i, 200, 60) end
    local onSelect = CallFunManager:setFunction(function(t)
        selections[#selections + 1] = t.name .. ' ' .. t.idx .. ' ' .. tostring(t.oldidx)
    end)
    local a = TableViewExLayer:create(nodes, 1, { width = 200, height = 240 }, onSelect, true)
    a:setPosition(40, 200)
    scene:addChild(a)
    local view = a:getTableView()
    say('A view', tolua.type(view), rawequal(TableViewExLayer:getTableview(a), view))
    say('A serves', tolua.type(view:getDataSource()), rawequal(view:getDataSource(), a), rawequal(view:getDelegate(), a))
    say('A cells', a:numberOfCellsInTableView(view), a:cellSizeForTable(view, 0).height,
        a:totalSizeForTable(view).height, a:maxCellSizeForTable(view).height)
    say('A refusals', count(a:tableCellAtIndex(nil, 0)), count(a:registScriptEvent(nil, 1)),
        count(view:onTouchBegan(nil, nil)))
    view:setSelectedCell(3)
    say('A number select', view:getSelectedCell():getIdx())
    view:setSelectedCell(view:cellAtIndex(2))
    say('A cell select', view:getSelectedCell():getIdx())
    view:setSelectedCell('x')
    say('A string select', view:getSelectedCell():getIdx())
    local before = view:getContentOffset().y
    view:setContentOffset({ x = 0, y = before + 7 })
    view:adjustCellPosition()
    say('A adjust animates', view:getContentOffset().y == before + 7)
    local slider = ly.Node:create()
    slider:setContentSize({ width = 8, height = 200 })
    a:setSliderNode(slider)
    say('A slider x', slider:getPositionX())
    local ok, err = pcall(function() a:setSliderNode(nil) end)
    say('A nil slider', ok or string.find(tostring(err), 'TableViewLayer:slider is null', 1, true) ~= nil)
    say('A slider kept', rawequal(a:getChildByTag(2), slider))
    a:setSelectCell(0, false)
    selections = {}

    -- B: createEx2 with a CallFunManager index; cells filled by the handler.
    local fills = 0
    local fill = CallFunManager:setFunction(function(cell, idx)
        fills = fills + 1
        if cell:getChildrenCount() == 0 then cell:addChild(block(2, 100, 80)) end
    end)
    local b = TableViewExLayer:createEx2(fill, 10, 0, { width = 300, height = 80 }, 0, { width = 100, height = 80 })
    b:setPosition(300, 500)
    scene:addChild(b)
    say('B cells', fills > 0, b:totalSizeForTable(b:getTableView()).width, b:getTableView():getContainer():getContentSize().width)

    -- C: made empty, then given its two-size view.
    local c = TableViewNLayer:create()
    c:setCellSize({ width = 100, height = 80 }, { width = 150, height = 120 })
    c:registScriptCellCreateHandler(CallFunManager:setFunction(function(cell, idx)
        if cell:getChildrenCount() == 0 then cell:addChild(block(3, 150, 120)) end
    end))
    c:registScriptHandler(CallFunManager:setFunction(function(t)
        if t.name == 'movedin' then grows = grows + 1 end
    end))
    c:setNumberOfCell(6)
    say('C view', c:createTableView(0, { width = 400, height = 120 }), tolua.type(c:getTableView()),
        c:getTableView():getSelectIndex(), c:totalSizeForTable(c:getTableView()).width)
    local r = c:getTableView():getSelectedRect()
    say('C rect', r.x, r.y, r.width, r.height)
    c:setPosition(300, 300)
    scene:addChild(c)

    -- D: the stock layer with a scroll handler.
    local d = TableViewLayer:createEx(CallFunManager:setFunction(function(cell, idx)
        if cell:getChildrenCount() == 0 then cell:addChild(block(4, 200, 50)) end
    end), 1, { width = 200, height = 200 }, { width = 200, height = 50 }, 10)
    d:registerEventScriptHandler(CallFunManager:getFunction(CallFunManager:setFunction(function(kind)
        scrolls = scrolls + 1
    end)), 0)
    say('D handlers', d:getScriptHandler(0) > 0, d:getScriptHandler(5))
    d:setPosition(740, 200)
    scene:addChild(d)

    local frame = 0
    scene:scheduleUpdateWithPriorityLua(function()
        frame = frame + 1
        if frame == 55 then
            say('A selections', table.concat(selections, ';'))
            say('A selected', view:getSelectedCell() and view:getSelectedCell():getIdx())
            say('C grew', grows > 0)
            say('D scrolled', scrolls > 1)
        end
    end, 0)
end

