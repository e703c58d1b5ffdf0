#pragma once
// The game names the engine's extension classes and its own widgets there from global scope,
// as extension::X (its code and the generated script bindings alike).
namespace lyra::extension {
}
namespace extension = lyra::extension;
