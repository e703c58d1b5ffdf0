-- Texts with zero bytes between scripts and the engine: whole both ways where the engine keeps
-- them whole, refused with a message where the native takes text up to its first zero byte.
local t = ...

t.case("texts with zero bytes come back whole", function()
    local ud = ly.UserDefault:getInstance()
    local value = "head\0tail\0"
    ud:setStringForKey("zero.value", value)
    t.eq(ud:getStringForKey("zero.value"), value, "a stored string")
    t.eq(ud:getStringForKey("zero.absent", "de\0fault"), "de\0fault", "a default")
    local node = ly.Node:create()
    node:setName("a\0b")
    t.eq(node:getName(), "a\0b", "a node's name")
    local text = LYString:create("x\0y")
    t.eq(text:getCString(), "x\0y", "a compatibility string")
    t.eq(text:length(), 3, "and its length")
end)

t.case("a user default key with a zero byte is refused, not cut short", function()
    local ud = ly.UserDefault:getInstance()
    local cases = {
        { "String", "kept", "clobbered" },
        { "Integer", 5, 9 },
        { "Bool", true, false },
        { "Float", 1.5, 2.5 },
        { "Double", 0.25, 0.75 },
    }
    for _, c in ipairs(cases) do
        local kind, kept, other = c[1], c[2], c[3]
        local key = "zero.key." .. kind
        ud["set" .. kind .. "ForKey"](ud, key, kept)
        t.none("set" .. kind .. "ForKey refused", ud["set" .. kind .. "ForKey"](ud, key .. "\0tail", other))
        t.eq(ud["get" .. kind .. "ForKey"](ud, key), kept, kind .. ": the key before the zero byte is untouched")
        t.none("get" .. kind .. "ForKey refused", ud["get" .. kind .. "ForKey"](ud, key .. "\0tail"))
    end
    ud:flush()
end)

t.case("a text refused for its zero byte is told once at the call's line", function()
    local ud = ly.UserDefault:getInstance()
    local field = lyui.TextField:create()
    local refused = " takes text up to its first zero byte, not a text holding one; the call is refused and answers nothing"
    local cases = {
        {function() return t.count(ud:setStringForKey("zero.told\0tail", "x")) end, "ly.UserDefault:setStringForKey"},
        {function() return t.count(ud:getIntegerForKey("zero.told\0tail")) end, "ly.UserDefault:getIntegerForKey"},
        {function() return t.count(ly.GLProgram:createWithByteArrays("void main() {}\0", "f")) end,
         "ly.GLProgram:createWithByteArrays"},
        {function() return t.count(field:setPasswordStyleText("*\0")) end, "lyui.TextField:setPasswordStyleText"},
    }
    t.messages()
    for i, c in ipairs(cases) do
        local info = debug.getinfo(c[1], "S")
        -- (The call is an argument, not a tail call, so that its line is the function's.)
        t.eq(c[1](), 0, c[2] .. ": answers nothing")
        local told = t.messages()
        t.eq(#told, 1, c[2] .. ": one message")
        t.eq(told[1] and told[1].message, c[2] .. refused, c[2])
        t.eq(told[1] and told[1].where, info.short_src .. ":" .. info.linedefined, c[2] .. ": at the call's line")
    end
    t.eq(ud:getStringForKey("zero.told"), "", "nothing was stored under the text before the zero byte")
    ud:setStringForKey("zero.told", "kept")
    field:setPasswordStyleText("*")
    t.eq(#t.messages(), 0, "the same calls without a zero byte")
end)
