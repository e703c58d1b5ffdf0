-- The older class names: "LY" followed by the class name stands for the class table of
-- module "ly" ("LYSprite" is ly.Sprite). Only classes that are registered get a name, and a
-- name already in use (LYPoint, LYArray, a bundle's own) is never replaced.
if type(ly) ~= "table" then
    return
end

local names = {}
for name, class in pairs(ly) do
    if type(name) == "string" and type(class) == "table" then
        names[#names + 1] = name
    end
end
-- In name order, so the result does not depend on the table's traversal.
table.sort(names)
for _, name in ipairs(names) do
    local old = "LY" .. name
    if rawget(_G, old) == nil then
        rawset(_G, old, ly[name])
    end
end
