/*
 * Holds one shared channel object with its login texts, and hands the update dialog a class and
 * method name, so that its button leads back to Share91Update.
 */
#include "game/Interface/C91Interface.h"

#include "game/Interface/MsgViewController.h"

C91Interface* C91Interface::GetShared91Interface()
{
    // The static local is built once, on the first call; later calls get the same pointer, so the
    // session texts and the init flag are common to the whole program.
    static C91Interface* shared = new C91Interface();
    return shared;
}

void C91Interface::ResetSession()
{
    uin.clear();
    nickname.clear();
    session.clear();
}

void C91Interface::Share91Update()
{
    GetShared91Interface()->Update91();
}

void C91Interface::CheckVersionInfo(const std::string& message)
{
    MsgViewController::CreateMsgDlg(message, "C91Interface", "Share91Update");
}
