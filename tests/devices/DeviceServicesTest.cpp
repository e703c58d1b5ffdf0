// The application object, device queries and the accelerometer.
#include <gtest/gtest.h>

#include "base/AssertRecorder.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/EventAcceleration.h"
#include "base/EventDispatcher.h"
#include "base/EventListenerAcceleration.h"
#include "base/ScriptSupport.h"
#include "platform/Device.h"
#include "platform/linux/Application.h"
#include "platform/linux/LYAccelerometerDispatcher.h"
#include "platform/linux/LYDirectorCaller.h"
#include "platform/linux/MainScreen.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace lyra::test {
namespace {

// Sets environment variables for one test and puts the old values back.
class EnvGuard
{
public:
    // The old value is recorded before the change, so set() may be called many times for one name.
    // A null value removes the variable, which is not the same as setting it to an empty string.
    void set(const char* name, const char* value)
    {
        // Only the first call for a name saves anything. The language test sets LANGUAGE over and
        // over; saving each time would make the destructor restore the last test value instead of
        // the one found at the start.
        if (_saved.find(name) == _saved.end()) {
            const char* old = std::getenv(name);
            // The text is copied because the pointer from getenv may no longer hold the old value
            // after setenv. The bool keeps an unset variable apart from one set to an empty
            // string.
            _saved[name] = old ? std::make_pair(true, std::string(old)) : std::make_pair(false, std::string());
        }
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvGuard()
    {
        for (const auto& [name, old] : _saved) {
            if (old.first) {
                ::setenv(name.c_str(), old.second.c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::pair<bool, std::string>> _saved;
};

// The constructor argument decides what the launch callback returns, so a test can drive run()
// through both the accepted and the refused launch. The counter shows how often run() asked.
class TestApplication : public Application
{
public:
    explicit TestApplication(bool launches) : _launches(launches) {}
    bool applicationDidFinishLaunching() override
    {
        ++launched;
        return _launches;
    }
    void applicationDidEnterBackground() override {}
    void applicationWillEnterForeground() override {}

    int launched = 0;

private:
    bool _launches;
};

TEST(ApplicationLanguage, PreferredLanguagesMapThroughTheTable)
{
    struct Case
    {
        const char* identifier;
        LanguageType type;
        const char* code;
    };
    // Type and code are checked apart because they can disagree: "sv" and "fil_PH" fall back to
    // ENGLISH yet keep the codes "sv" and "fi", the first two letters. "C" and "POSIX" are
    // different, as their code becomes "en". "ZH-hant" shows that letter case does not matter.
    const Case cases[] = {
        {"zh-Hans", LanguageType::CHINESE, "zh"},   {"pt-BR", LanguageType::PORTUGUESE, "pt"},
        {"sv", LanguageType::ENGLISH, "sv"},        {"zh_CN.UTF-8", LanguageType::CHINESE, "zh"},
        {"en_US.UTF-8", LanguageType::ENGLISH, "en"}, {"fr_FR@euro", LanguageType::FRENCH, "fr"},
        {"it", LanguageType::ITALIAN, "it"},        {"de_DE", LanguageType::GERMAN, "de"},
        {"es", LanguageType::SPANISH, "es"},        {"nl_NL", LanguageType::DUTCH, "nl"},
        {"ru_RU", LanguageType::RUSSIAN, "ru"},     {"ko_KR", LanguageType::KOREAN, "ko"},
        {"ja_JP", LanguageType::JAPANESE, "ja"},    {"hu", LanguageType::HUNGARIAN, "hu"},
        {"ar", LanguageType::ARABIC, "ar"},         {"nb_NO", LanguageType::NORWEGIAN, "nb"},
        {"pl_PL", LanguageType::POLISH, "pl"},      {"C", LanguageType::ENGLISH, "en"},
        {"POSIX", LanguageType::ENGLISH, "en"},     {"ZH-hant", LanguageType::CHINESE, "zh"},
        {"fil_PH", LanguageType::ENGLISH, "fi"},
    };
    TestApplication app(true);
    EnvGuard env;
    // The stronger locale variables are cleared and LANG is set to German, so a case that wrongly
    // skips LANGUAGE shows up as "de" instead of passing by chance.
    env.set("LC_ALL", nullptr);
    env.set("LC_MESSAGES", nullptr);
    env.set("LANG", "de_DE.UTF-8");
    // One application object serves all the cases, so they pass only if the environment is read
    // again on each call.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        env.set("LANGUAGE", c.identifier);
        EXPECT_EQ(app.getCurrentLanguage(), c.type);
        EXPECT_STREQ(app.getCurrentLanguageCode(), c.code);
    }

    // LANGUAGE is a list whose first entry counts; without it the locale variables do.
    env.set("LANGUAGE", "ja:en");
    EXPECT_EQ(app.getCurrentLanguage(), LanguageType::JAPANESE);
    env.set("LANGUAGE", nullptr);
    EXPECT_STREQ(app.getCurrentLanguageCode(), "de");
    // Each variable is added while the weaker ones stay set, which proves the order: LC_ALL beats
    // LC_MESSAGES, and that beats LANG. With all of them gone the answer is ENGLISH.
    env.set("LC_MESSAGES", "ko_KR.UTF-8");
    EXPECT_EQ(app.getCurrentLanguage(), LanguageType::KOREAN);
    env.set("LC_ALL", "ru_RU.UTF-8");
    EXPECT_EQ(app.getCurrentLanguage(), LanguageType::RUSSIAN);
    env.set("LC_ALL", nullptr);
    env.set("LC_MESSAGES", nullptr);
    env.set("LANG", nullptr);
    EXPECT_EQ(app.getCurrentLanguage(), LanguageType::ENGLISH);

    // The code lives in one process-wide buffer that every call overwrites.
    const char* first = app.getCurrentLanguageCode();
    env.set("LANGUAGE", "pt");
    // This compares addresses, not text. The older pointer then reads "pt", so a caller that needs
    // the code later has to copy it.
    EXPECT_EQ(app.getCurrentLanguageCode(), first);
    EXPECT_STREQ(first, "pt");
}

TEST(ApplicationLifecycle, RunStartsTheFrameDriverOnlyAfterASuccessfulLaunch)
{
    // Holds only if each earlier test has destroyed its application, which is why the applications
    // here live in local scopes.
    EXPECT_EQ(Application::getInstance(), nullptr);
    {
        TestApplication refusing(false);
        EXPECT_EQ(Application::getInstance(), &refusing);
        // Drops a frame driver left from earlier use, so that the check of isMainLoopRunning()
        // below speaks of this run alone.
        LYDirectorCaller::destroy();
        // run() returns 0 for a refused launch as well, so the return value does not tell the two
        // outcomes apart; the state of the frame driver does.
        EXPECT_EQ(refusing.run(), 0);
        EXPECT_EQ(refusing.launched, 1);
        EXPECT_FALSE(LYDirectorCaller::sharedDirectorCaller()->isMainLoopRunning());
    }
    EXPECT_EQ(Application::getInstance(), nullptr);

    // Declared outside the block because the script engine reports its end here while the
    // application is being destroyed. The log has to outlive both.
    FakeScriptLog scriptLog;
    {
        TestApplication launching(true);
        EXPECT_EQ(launching.run(), 0);
        EXPECT_EQ(launching.launched, 1);
        EXPECT_TRUE(LYDirectorCaller::sharedDirectorCaller()->isMainLoopRunning());

        launching.setAnimationInterval(1.0 / 30.0);
        // The interval counts ticks of a sixtieth of a second: 1/30 s gives 2, and the 1/20 s used
        // further down gives 3.
        EXPECT_EQ(LYDirectorCaller::sharedDirectorCaller()->getInterval(), 2);
        LYDirectorCaller::destroy();

        // The application's end takes the script engine manager (and its engine) with it.
        ScriptEngineManager::getInstance()->setScriptEngine(new FakeScriptEngine(&scriptLog));
    }
    EXPECT_EQ(scriptLog.destroyed, 1);
    EXPECT_EQ(ScriptEngineManager::getInstanceIfExists(), nullptr);
    EXPECT_EQ(Application::getInstance(), nullptr);
    // The pool manager was destroyed too; a new one comes with the next use.
    EXPECT_NE(PoolManager::getInstance(), nullptr);
}

class IntervalApplication : public TestApplication
{
public:
    IntervalApplication() : TestApplication(true) {}
    // Records the value and then passes it on to the base class. Without the forwarding the frame
    // driver would not get the interval that the test reads back.
    void setAnimationInterval(double interval) override
    {
        intervals.push_back(interval);
        Application::setAnimationInterval(interval);
    }
    std::vector<double> intervals;
};

TEST(ApplicationLifecycle, TheDirectorSetsItsFrameRateThroughTheApplication)
{
    // The application outlives the pools: its end destroys the pool manager.
    IntervalApplication app;
    {
        AutoreleasePool pool("interval");
        Director* director = Director::getInstance();
        director->setAnimationInterval(1.0 / 20.0);
        ASSERT_EQ(app.intervals.size(), 1u);
        EXPECT_DOUBLE_EQ(app.intervals[0], 1.0 / 20.0);
        EXPECT_EQ(LYDirectorCaller::sharedDirectorCaller()->getInterval(), 3);
        LYDirectorCaller::destroy();
        director->end();
        director->mainLoop();
    }
}

TEST(ApplicationLifecycle, WithoutAnApplicationTheDirectorSetsTheFrameDriver)
{
    AutoreleasePool pool("no-application");
    // With an application alive the interval would go through it, and this test would no longer
    // cover the direct path to the frame driver.
    ASSERT_EQ(Application::getInstance(), nullptr);
    Director* director = Director::getInstance();
    director->setAnimationInterval(1.0 / 30.0);
    EXPECT_EQ(LYDirectorCaller::sharedDirectorCaller()->getInterval(), 2);
    LYDirectorCaller::destroy();
    director->end();
    director->mainLoop();
}

TEST(ApplicationLifecycle, TargetPlatformFollowsTheIdiom)
{
    TestApplication app(true);
    // The idiom is process-wide state, and the density test reads it too, so it is put back at the
    // end. The checks between are EXPECT, which lets the test reach that line even when one fails.
    const InterfaceIdiom saved = MainScreen::getIdiom();
    MainScreen::setIdiom(InterfaceIdiom::Pad);
    EXPECT_EQ(app.getTargetPlatform(), ApplicationProtocol::kPlatformTablet);
    MainScreen::setIdiom(InterfaceIdiom::Phone);
    EXPECT_EQ(app.getTargetPlatform(), 4);
    MainScreen::setIdiom(InterfaceIdiom::Unspecified);
    EXPECT_EQ(app.getTargetPlatform(), 4);
    MainScreen::setIdiom(saved);
}

TEST(DeviceDensity, IdiomAndScaleGiveTheDensity)
{
    struct Case
    {
        InterfaceIdiom idiom;
        float scale;
        int dpi;
    };
    // The phone at scale 1.5 shows that the fraction is dropped: 163 * 1.5 = 244.5 gives 244. A
    // scale of 0 counts as 1 and gives 163.
    const Case cases[] = {
        {InterfaceIdiom::Pad, 2.0f, 264},         {InterfaceIdiom::Phone, 2.0f, 326},
        {InterfaceIdiom::Pad, 1.0f, 132},         {InterfaceIdiom::Phone, 1.0f, 163},
        {InterfaceIdiom::Unspecified, 1.0f, 160}, {InterfaceIdiom::Phone, 1.5f, 244},
        {InterfaceIdiom::Phone, 0.0f, 163},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Device::computeDPI(c.idiom, c.scale), c.dpi) << c.scale;
    }

    // Computed once from the screen, then kept.
    const int dpi = Device::getDPI();
    EXPECT_EQ(dpi, Device::computeDPI(MainScreen::getIdiom(), MainScreen::getScale()));
    const float scale = MainScreen::getScale();
    // Doubling the scale would change a freshly computed density, so an equal result proves that
    // the kept value is returned.
    MainScreen::setScale(scale * 2);
    EXPECT_EQ(Device::getDPI(), dpi);
    MainScreen::setScale(scale);
}

class AccelerometerTest : public AssertRecorder
{
protected:
    void SetUp() override
    {
        AssertRecorder::SetUp();
        // The pool is created before the director is used and deleted after it has ended, so
        // objects autoreleased in between have a pool to go to.
        _pool = new AutoreleasePool("accelerometer");
        director = Director::getInstance();
        ASSERT_NE(director, nullptr);
        director->getEventDispatcher()->setEnabled(true);
        listener = EventListenerAcceleration::create([this](Acceleration* acc, Event*) {
            // The fields are copied out, so the samples stay readable after the callback returns,
            // whatever becomes of the event.
            received.push_back({acc->x, acc->y, acc->z, acc->timestamp});
        });
        director->getEventDispatcher()->addEventListenerWithFixedPriority(listener, 1);
        _savedOrientation = MainScreen::getStatusBarOrientation();
    }
    void TearDown() override
    {
        MainScreen::setStatusBarOrientation(_savedOrientation);
        // The accelerometer dispatcher goes before the director, whose event dispatcher it
        // delivers to.
        LYAccelerometerDispatcher::destroy();
        director->end();
        director->mainLoop();
        delete _pool;
        AssertRecorder::TearDown();
    }

    Director* director = nullptr;
    EventListenerAcceleration* listener = nullptr;
    std::vector<AccelerometerSample> received;

private:
    AutoreleasePool* _pool = nullptr;
    InterfaceOrientation _savedOrientation = InterfaceOrientation::LandscapeRight;
};

TEST_F(AccelerometerTest, SamplesAreTurnedToTheOrientationAndDispatched)
{
    struct Case
    {
        InterfaceOrientation orientation;
        double x, y;
    };
    // Both landscape cases swap the axes with opposite signs: (0.5, 0.25) becomes (-0.25, 0.5) on
    // the right and (0.25, -0.5) on the left. The two inputs differ in size, so a missing swap or
    // a wrong sign cannot go unnoticed.
    const Case cases[] = {
        {InterfaceOrientation::Portrait, 0.5, 0.25},
        {InterfaceOrientation::PortraitUpsideDown, -0.25, -0.5},
        {InterfaceOrientation::LandscapeRight, -0.25, 0.5},
        {InterfaceOrientation::LandscapeLeft, 0.25, -0.5},
    };
    LYAccelerometerDispatcher* accel = LYAccelerometerDispatcher::sharedAccelerometerDispather();
    EXPECT_EQ(accel, LYAccelerometerDispatcher::sharedAccelerometerDispather());
    Device::setAccelerometerEnabled(true);
    Device::setAccelerometerInterval(0.1f);
    EXPECT_TRUE(accel->isAccelerometerEnabled());
    EXPECT_FLOAT_EQ(accel->getAccelerometerInterval(), 0.1f);

    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.orientation));
        received.clear();
        MainScreen::setStatusBarOrientation(c.orientation);
        accel->injectSample({0.5, 0.25, -1.0, 12.5});
        ASSERT_EQ(received.size(), 1u);
        EXPECT_DOUBLE_EQ(received[0].x, c.x);
        EXPECT_DOUBLE_EQ(received[0].y, c.y);
        EXPECT_DOUBLE_EQ(received[0].z, -1.0);
        EXPECT_DOUBLE_EQ(received[0].timestamp, 12.5);
    }
    EXPECT_TRUE(asserts().empty());
}

TEST_F(AccelerometerTest, DisabledUpdatesAndUnknownOrientations)
{
    LYAccelerometerDispatcher* accel = LYAccelerometerDispatcher::sharedAccelerometerDispather();
    // injectSample() obeys the enabled switch, while accelerometer(), used further down, delivers
    // even when updates are off.
    accel->injectSample({1, 2, 3, 4});
    EXPECT_TRUE(received.empty()) << "updates are off until enabled";

    Device::setAccelerometerEnabled(true);
    Device::setAccelerometerEnabled(false);
    accel->injectSample({1, 2, 3, 4});
    EXPECT_TRUE(received.empty());

    // 9 is none of the four orientations tested above. The sample is still dispatched, with x and
    // y as they came, and one assert message is recorded.
    MainScreen::setStatusBarOrientation(static_cast<InterfaceOrientation>(9));
    accel->accelerometer({0.5, 0.25, -1.0, 1.0});
    ASSERT_EQ(received.size(), 1u);
    EXPECT_DOUBLE_EQ(received[0].x, 0.5);
    EXPECT_DOUBLE_EQ(received[0].y, 0.25);
    EXPECT_EQ(asserts(), std::vector<std::string>{"unknow orientation"});

    // A listener that goes away inside its own callback leaves the dispatch sound.
    EventDispatcher* dispatcher = director->getEventDispatcher();
    dispatcher->removeEventListener(listener);
    int calls = 0;
    // The listener is captured by reference because the variable has no value yet when the lambda
    // is made; it is read only when the callback runs.
    EventListenerAcceleration* leaving = EventListenerAcceleration::create([&](Acceleration*, Event*) {
        ++calls;
        dispatcher->removeEventListener(leaving);
    });
    dispatcher->addEventListenerWithFixedPriority(leaving, 1);
    MainScreen::setStatusBarOrientation(InterfaceOrientation::Portrait);
    accel->accelerometer({0, 0, 0, 0});
    // The second sample must find no listener, which keeps the count at 1.
    accel->accelerometer({0, 0, 0, 0});
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace lyra::test
