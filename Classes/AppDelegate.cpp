/*
 * Brings the game up, pauses and resumes it, and takes it down. Launch must have a view and the
 * configuration in place before the scripts start, and teardown ends audio before it deletes the
 * two singletons, Global first.
 */
#include "AppDelegate.h"

#include "GUI/CUISystem.h"
#include "game/Global.h"
#include "game/Interface/CCrossPlatform.h"
#include "util/CallLuaFun.h"

#include "audio/SimpleAudioEngine.h"
#include "base/Director.h"
#include "base/UserDefault.h"
#include "platform/GLView.h"

using namespace lyra;

AppDelegate::~AppDelegate()
{
    LyraAudio::SimpleAudioEngine::end();
    Global* global = Global::getSingletonPtr();
    // The pointer is cleared before the delete, so code that runs during the teardown finds null
    // instead of a half-destroyed object.
    Global::setSingletonPtr(nullptr);
    delete global;
    CUISystem* ui = CUISystem::getSingletonPtr();
    CUISystem::setSingletonPtr(nullptr);
    delete ui;
}

bool AppDelegate::applicationDidFinishLaunching()
{
    Director* director = Director::getInstance();
    GLView* glview = director->getOpenGLView();
    if (!glview) {
        glview = GLView::create("Cpp Tests");
        director->setOpenGLView(glview);
    }
    director->setProjection(Director::Projection::_2D);
    if (glview) {
        glview->setDesignResolutionSize(kDesignWidth, kDesignHeight, ResolutionPolicy::EXACT_FIT);
    }
    CCrossPlatform::LoadGameConfig();
    CallLuaFun("launch", LUA_RETURN_NONE);
    return true;
}

void AppDelegate::applicationDidEnterBackground()
{
    Director::getInstance()->stopAnimation();
    LyraAudio::SimpleAudioEngine::getInstance()->pauseBackgroundMusic();
}

void AppDelegate::applicationWillEnterForeground()
{
    Director::getInstance()->startAnimation();
    // A key that was never stored reads as false, so the music resumes unless the setting is true.
    if (!UserDefault::getInstance()->getBoolForKey("system_var2", false)) {
        LyraAudio::SimpleAudioEngine::getInstance()->resumeBackgroundMusic();
    }
}
