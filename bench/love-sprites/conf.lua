-- The window of the sprite benchmark: 960 × 640, no vsync, nothing the frame does not need
-- (an audio thread would add its CPU to the process's).
function love.conf(t)
    t.identity = "lyra-love-sprites"
    t.window.title = "love sprites"
    t.window.width = 960
    t.window.height = 640
    t.window.vsync = 0
    t.window.msaa = 0
    t.window.depth = nil
    t.window.stencil = nil
    t.window.resizable = false
    t.window.highdpi = false
    t.gammacorrect = false
    t.modules.audio = false
    t.modules.sound = false
    t.modules.joystick = false
    t.modules.physics = false
    t.modules.touch = false
    t.modules.video = false
end
