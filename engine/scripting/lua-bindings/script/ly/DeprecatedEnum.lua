-- Older global constants that scripts written for the engine's earlier interface still read.
-- Each is set only when the name is free, so a bundle's own definitions and the engine's
-- registered names always win.
local function keep(name, value)
    if rawget(_G, name) == nil then
        rawset(_G, name, value)
    end
end

-- Text alignment of the labels (horizontal and vertical).
keep("kLYTextAlignmentLeft", 0)
keep("kLYTextAlignmentCenter", 1)
keep("kLYTextAlignmentRight", 2)
keep("kLYVerticalTextAlignmentTop", 0)
keep("kLYVerticalTextAlignmentCenter", 1)
keep("kLYVerticalTextAlignmentBottom", 2)

-- An action repeated for ever.
keep("kLYRepeatForever", 4294967294)

-- The handler numbers of ly.WebSocket:registerScriptHandler and its ready states.
keep("kLYWebSocketScriptHandlerOpen", 0)
keep("kLYWebSocketScriptHandlerMessage", 1)
keep("kLYWebSocketScriptHandlerClose", 2)
keep("kLYWebSocketScriptHandlerError", 3)
keep("kLYWebSocketStateConnecting", 0)
keep("kLYWebSocketStateOpen", 1)
keep("kLYWebSocketStateClosing", 2)
keep("kLYWebSocketStateClosed", 3)

-- The response types of ly.XMLHttpRequest.
keep("kLYXMLHttpRequestResponseTypeString", 0)
keep("kLYXMLHttpRequestResponseTypeArrayBuffer", 1)
keep("kLYXMLHttpRequestResponseTypeJSON", 4)
