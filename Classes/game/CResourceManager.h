// The resource manager, made by Global's constructor (Global holds one reference) and
// released by its destructor. Its records, preloads and sweeps belong to the resource and
// sprite managers and are added with them; the game host only makes and releases it.
#pragma once

#include "base/Ref.h"

class CResourceManager : public lyra::Ref
{
public:
    CResourceManager() = default;
    ~CResourceManager() override = default;
};
