-- A first bundle, written from the README's "Writing a bundle" alone: a greeting, a button
-- that counts taps, and the keys that move a marker and go back.
function G_Is91Platform() return false end
function G_IsPPPlatform() return false end
function G_IsTBTPlatform() return false end
function G_IsJYPlatform() return false end
function G_IsYDPlatform() return false end
function G_IsYDAPPPlatform() return false end
function G_GetConfig(key) return "" end

require "script/game"
