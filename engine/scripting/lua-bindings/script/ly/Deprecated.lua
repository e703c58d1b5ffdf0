-- Older helper functions: the value constructors under their earlier names. Each is made
-- only when its class exists and the name is free.
local function keep(name, class, make)
    if type(rawget(_G, class)) == "table" and rawget(_G, name) == nil then
        rawset(_G, name, make)
    end
end

keep("LYPointMake", "LYPoint", function(x, y) return LYPoint(x, y) end)
keep("LYSizeMake", "LYSize", function(width, height) return LYSize(width, height) end)
keep("LYRectMake", "LYRect", function(x, y, width, height) return LYRect(x, y, width, height) end)
