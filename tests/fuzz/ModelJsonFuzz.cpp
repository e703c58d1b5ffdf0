// JSON model bundles (".l3t") from untrusted bytes, read from a file.
//
// What must hold: as for binary bundles (ModelBinaryFuzz.cpp): keys missing or of the wrong
// kind fail their section without aborting, arrays longer than their declared sizes are not
// written past, declared sizes never allocate beyond the text's length, and deep nesting
// neither overflows the stack nor is walked without end.
#include "ModelBundleFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lyra::fuzz::fuzzModelBundle("model.l3t", data, size);
    return 0;
}
