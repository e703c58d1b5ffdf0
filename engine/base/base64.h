// Standard base64 decoding, for texture data embedded in particle and tile-map files and
// for uploads through the debug console.
//
// The decoder skips every byte outside the alphabet (line breaks, spaces, anything else),
// stops at the first "=", and drops an incomplete final group that has no "=" after it.
#pragma once

namespace lyra {

// Decodes inLength bytes of `in` into a malloc'ed buffer the caller frees with free.
// Returns the number of bytes produced. Returns 0 with *out null on a decoding error (a
// single digit before "="), on an allocation failure, on bad arguments, and when nothing
// was produced, so a 0 result never leaves a buffer behind.
int base64Decode(const unsigned char* in, unsigned int inLength, unsigned char** out);

// The decoder proper: writes into `out`, which must hold inLength * 3 / 4 + 1 bytes, and
// stores the number of bytes written in *outLength. Returns the number of errors: 0, or 1
// when the data ends in a single digit before "=" (or when an argument is null).
int _base64Decode(const unsigned char* in, unsigned int inLength, unsigned char* out,
                  unsigned int* outLength);

} // namespace lyra
