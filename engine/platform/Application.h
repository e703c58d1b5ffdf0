// The application object: the game derives its delegate from Application and makes exactly
// one, whose construction registers it as the shared application. run calls
// applicationDidFinishLaunching and, when that answers true, starts the frame driver.
#pragma once

namespace lyra {

class ApplicationProtocol
{
public:
    virtual ~ApplicationProtocol() = default;
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() = 0;
    virtual void applicationWillEnterForeground() = 0;
    // Frames per display refresh follow from the interval in seconds.
    virtual void setAnimationInterval(double interval) = 0;
};

class Application : public ApplicationProtocol
{
public:
    Application();
    ~Application() override;

    // The shared application, or null when none exists.
    static Application* getInstance();

    // 0 in either case.
    int run();
    void setAnimationInterval(double interval) override;
    virtual void applicationScreenSizeChanged(int newWidth, int newHeight) {}

private:
    static Application* s_sharedApplication;
};

} // namespace lyra
