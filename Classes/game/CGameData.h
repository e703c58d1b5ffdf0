// The scripts' key/value store, owned by Global and made on first use; deleting it empties
// the store.
#pragma once

#include "game/CBaseData.h"

class CGameData
{
public:
    CGameData() = default;
    virtual ~CGameData();

    CBaseData* GetBaseData() { return &m_baseData; }

private:
    CBaseData m_baseData;
};
