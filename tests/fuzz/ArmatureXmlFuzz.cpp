// Armature files in the XML form from untrusted bytes (see ArmatureFuzz.h for what must hold).
#include "ArmatureFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    armature_fuzz::readArmature(data, size, armature_fuzz::Form::Xml);
    return 0;
}
