/*
 * Clears the store in the destructor body, before the member itself goes.
 */
#include "game/CGameData.h"

CGameData::~CGameData()
{
    m_baseData.clear();
}
