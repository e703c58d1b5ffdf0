-- The console's listening functions, which start its thread.
local t = ...

t.case("listenOnTCP and listenOnFileDescriptor start and refuse as the console says", function()
    local console = ly.Director:getInstance():getConsole()
    t.eq(console:listenOnFileDescriptor(-1), false, "a negative descriptor")
    t.eq(console:listenOnTCP(0), true, "an ephemeral port")
    t.eq(console:listenOnTCP(0), false, "already started")
    t.eq(console:listenOnFileDescriptor(0), false, "already started, by descriptor")
    console:stop()
    t.none("listenOnTCP without its port", console:listenOnTCP())
    t.none("listenOnTCP with a text", console:listenOnTCP("x"))
end)
