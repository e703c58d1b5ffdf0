// The UI-system singleton, made on first use; the application delegate's destructor
// deletes it and clears the instance pointer. Its operations belong to the game widgets.
#pragma once

#include "util/Singleton.h"

class CUISystem : public Singleton<CUISystem>
{
public:
    CUISystem() = default;
    virtual ~CUISystem() = default;

    static CUISystem* getInstance()
    {
        if (!getSingletonPtr()) {
            setSingletonPtr(new CUISystem());
        }
        return getSingletonPtr();
    }
};
