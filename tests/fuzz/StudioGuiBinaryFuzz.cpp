// GUI files in the binary container form from untrusted bytes (see StudioGuiFuzz.h for what
// must hold).
#include "StudioGuiFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    studio_fuzz::readGuiFile(data, size, true);
    return 0;
}
