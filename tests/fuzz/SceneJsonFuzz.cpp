// Scene files in the JSON form from untrusted bytes (see SceneFuzz.h for what must hold).
#include "SceneFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    scene_fuzz::readScene(data, size, false);
    return 0;
}
