// The game's application object: one per process. Launching gives the director its view,
// the 2D projection and the 960 × 640 exact-fit design resolution, hands control to the
// scripts (configuration script, then "launch" once) and carries the game through the
// background and foreground. Its destructor takes the host down.
#pragma once

#include "platform/Application.h"

class AppDelegate : public lyra::Application
{
public:
    static constexpr float kDesignWidth = 960.0f;
    static constexpr float kDesignHeight = 640.0f;

    AppDelegate() = default;
    ~AppDelegate() override;

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
};
