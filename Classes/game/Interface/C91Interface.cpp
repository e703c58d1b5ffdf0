#include "game/Interface/C91Interface.h"

C91Interface* C91Interface::GetShared91Interface()
{
    static C91Interface* shared = new C91Interface();
    return shared;
}
