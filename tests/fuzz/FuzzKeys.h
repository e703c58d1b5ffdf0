// The key the fuzz targets set for enciphered LYZ buffers. tests/fuzz/make-corpus packs
// its enciphered seeds with the same four parts, so that they decipher into valid streams.
#pragma once

#include <cstdint>

namespace lyra::fuzz {

constexpr uint32_t kLYZKey[4] = {0x4c59525au, 0x66757a7au, 0x0badf00du, 0x13572468u};

} // namespace lyra::fuzz
