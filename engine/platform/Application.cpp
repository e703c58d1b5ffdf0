/*
 * Keeps a static pointer to the latest application object constructed, and passes the start of the
 * main loop and the frame interval on to the shared LYDirectorCaller.
 */
#include "platform/Application.h"

#include "platform/linux/LYDirectorCaller.h"

namespace lyra {

Application* Application::s_sharedApplication = nullptr;

Application::Application()
{
    s_sharedApplication = this;
}

Application::~Application()
{
    // The end of an older object must not unregister a newer one.
    if (s_sharedApplication == this) {
        s_sharedApplication = nullptr;
    }
}

Application* Application::getInstance()
{
    return s_sharedApplication;
}

int Application::run()
{
    if (applicationDidFinishLaunching()) {
        LYDirectorCaller::sharedDirectorCaller()->startMainLoop();
    }
    return 0;
}

void Application::setAnimationInterval(double interval)
{
    LYDirectorCaller::sharedDirectorCaller()->setAnimationInterval(interval);
}

} // namespace lyra
