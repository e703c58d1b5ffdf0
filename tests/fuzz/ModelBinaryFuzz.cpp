// Binary model bundles (".l3b") from untrusted bytes, read from a file.
//
// What must hold: a bundle either fails to load (leaving nothing loaded) or its sections load
// or fail without reading outside the file or allocating beyond it; a loaded skin has as many
// origins as names, a root and hierarchy within its bones, and builds a skeleton; curves of
// a loaded animation evaluate at any time; the same bytes read twice give the same result.
#include "ModelBundleFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lyra::fuzz::fuzzModelBundle("model.l3b", data, size);
    return 0;
}
