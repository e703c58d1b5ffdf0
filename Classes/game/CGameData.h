// The scripts' key/value store, owned by Global and made on first use. Its operations
// belong to the base script services and are added with them; the game host only makes
// and deletes it.
#pragma once

class CGameData
{
public:
    CGameData() = default;
    virtual ~CGameData() = default;
};
