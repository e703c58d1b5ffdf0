// Layers taking input through the director's real event dispatcher: touch registration in
// both modes with claiming and swallowing, keys and accelerometer samples, the default
// forwarding of all of them to a recording script engine, and the multiplex's switching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "2d/Layer.h"
#include "2d/LayerMultiplex.h"
#include "2d/Scene.h"
#include "LayerTestSupport.h"
#include "actions/Action.h"
#include "base/AutoreleasePool.h"
#include "base/Director.h"
#include "base/EventAcceleration.h"
#include "base/EventDispatcher.h"
#include "base/EventKeyboard.h"
#include "base/EventListener.h"
#include "base/EventTouch.h"
#include "base/FakeScriptEngine.h"
#include "base/ScriptSupport.h"
#include "base/Touch.h"
#include "platform/Device.h"

namespace lyra::test {
namespace {

using Calls = std::vector<std::string>;

// One input event the layers forwarded to the scripts, copied while its record was valid.
struct ScriptCall
{
    // The one-argument form is the starting point for a record being filled in. An accelerometer
    // call has no action, so its code stays -1 on both sides of a comparison.
    explicit ScriptCall(ScriptEventType inType, void* inNode = nullptr, int inCode = -1)
        : type(inType), node(inNode), code(inCode)
    {
    }

    ScriptEventType type;
    // Used only for identity: the tests compare and print the address and never go through it.
    void* node = nullptr;
    int code = -1;
    // Ids are kept instead of Touch pointers, so a stored call stays readable after the touches
    // are gone. A single-touch record with a null touch is stored as -1.
    std::vector<int> touchIds;
    // Compared with plain ==, without a tolerance. The samples used here (0.25, -0.5, -1.0) are
    // exact in binary, so no rounding gets in the way.
    double ax = 0.0;
    double ay = 0.0;
    double az = 0.0;

    // Compares every field whatever the type, so a field that an event does not fill must keep its
    // default in the expected call too.
    bool operator==(const ScriptCall& other) const
    {
        return type == other.type && node == other.node && code == other.code && touchIds == other.touchIds &&
               ax == other.ax && ay == other.ay && az == other.az;
    }
};

// googletest finds this through the namespace of ScriptCall and uses it to print both sides of a
// failed comparison, instead of dumping raw bytes.
std::ostream& operator<<(std::ostream& out, const ScriptCall& call)
{
    out << "{type " << call.type << ", node " << call.node << ", code " << call.code << ", touches";
    for (int id : call.touchIds) {
        out << " " << id;
    }
    return out << ", acc " << call.ax << "," << call.ay << "," << call.az << "}";
}

// Expected call for a touch phase, where the code is 0 for began, 1 for moved, 2 for ended and 3
// for cancelled.
ScriptCall touchCall(Node* node, int code, std::vector<int> ids)
{
    // One id gives TOUCH_EVENT, any other count TOUCHES_EVENT. The size has to be read here,
    // before ids is moved from below.
    ScriptCall call(ids.size() == 1 ? TOUCH_EVENT : TOUCHES_EVENT);
    call.node = node;
    call.code = code;
    call.touchIds = std::move(ids);
    return call;
}

// For layers in all-at-once mode, which send a list even for a single touch: touchCall would turn
// {1} into TOUCH_EVENT, so the type is set again afterwards.
ScriptCall touchesCall(Node* node, int code, std::vector<int> ids)
{
    ScriptCall call = touchCall(node, code, std::move(ids));
    call.type = TOUCHES_EVENT;
    return call;
}

// The Lua engine as far as layers see it: records the input events and answers touch
// events as the test says (the script host answers a touch with its handler's result, 0
// without a handler). Other events go to the plain recording engine.
class InputScriptEngine : public FakeScriptEngine
{
public:
    // The calls vector is only borrowed. It belongs to the fixture and has to stay alive for as
    // long as layers can still reach this engine.
    InputScriptEngine(FakeScriptLog* log, std::vector<ScriptCall>* calls)
        : FakeScriptEngine(log), _calls(calls)
    {
    }

    // A layer takes its script type when it is made and keeps it. A test can therefore change this
    // value around one create() call to get a single layer with another type.
    ScriptType scriptType = kScriptTypeLUA;
    // The answer to TOUCH_EVENT / TOUCHES_EVENT by node; 0 for nodes not listed.
    std::vector<std::pair<Node*, int>> touchAnswers;

    ScriptType getScriptType() override { return scriptType; }

    // Copies what matters out of the event, appends it to the shared list and then picks the
    // answer. The data pointer is untyped, so each case must cast to the record that belongs to
    // its event type; a mismatch would go unnoticed by the compiler.
    int sendEvent(ScriptEvent* event) override
    {
        ScriptCall call(event->type);
        switch (event->type) {
        case TOUCH_EVENT: {
            auto* record = static_cast<TouchScriptRecord*>(event->data);
            call.node = record->nativeObject;
            call.code = static_cast<int>(record->actionType);
            // The id is copied at once because the record is valid only during this call.
            call.touchIds.push_back(record->touch ? record->touch->getID() : -1);
            break;
        }
        case TOUCHES_EVENT: {
            auto* record = static_cast<TouchesScriptRecord*>(event->data);
            call.node = record->nativeObject;
            call.code = static_cast<int>(record->actionType);
            for (Touch* touch : record->touches) {
                call.touchIds.push_back(touch->getID());
            }
            break;
        }
        case KEYPAD_EVENT: {
            auto* record = static_cast<KeypadScriptRecord*>(event->data);
            call.node = record->nativeObject;
            call.code = static_cast<int>(record->actionType);
            break;
        }
        case ACCELEROMETER_EVENT: {
            auto* record = static_cast<BasicScriptRecord*>(event->data);
            // The sample travels behind an untyped value pointer, so its three axes are copied out
            // as numbers and the pointer is not kept.
            auto* acc = static_cast<Acceleration*>(record->value);
            call.node = record->nativeObject;
            call.ax = acc->x;
            call.ay = acc->y;
            call.az = acc->z;
            break;
        }
        default:
            // Returns before the push below, so scriptCalls holds input events only and the tests
            // can compare the whole list exactly.
            return FakeScriptEngine::sendEvent(event);
        }
        _calls->push_back(call);
        if (event->type == TOUCH_EVENT || event->type == TOUCHES_EVENT) {
            // The first entry for the node wins. Keys and accelerometer samples skip the lookup
            // and are answered with 0. For a Lua layer in one-by-one mode, a 1 on TOUCH_EVENT
            // began is what makes it claim the touch.
            for (const auto& [node, answer] : touchAnswers) {
                if (node == call.node) {
                    return answer;
                }
            }
        }
        return 0;
    }

private:
    std::vector<ScriptCall>* _calls;
};

// A layer that notes each input handler call ("<name>:<handler>") before the base class
// forwards it to the scripts.
class ProbeLayer : public Layer
{
public:
    // The result is autoreleased, so it lasts only until the pool is cleared unless a parent, a
    // list or a retain() holds it. The calls list is borrowed and must outlive the layer.
    static ProbeLayer* create(Calls* calls, const std::string& name)
    {
        auto* layer = new ProbeLayer(calls);
        layer->setName(name);
        layer->init();
        layer->autorelease();
        return layer;
    }

    // Run from onTouchBegan, before the base class answers.
    std::function<void(ProbeLayer*)> beganHook;
    // Counts update() calls, which shows whether the layer is still scheduled after being hidden
    // and shown again.
    int updates = 0;
    // Counts cleanup() calls. The multiplex tests expect exactly one per hidden or destroyed
    // layer, so both a missed and a doubled cleanup show up.
    int cleanups = 0;

    // The order is note, hook, base class. The hook can thus change the layer's registration while
    // the dispatcher is still inside this callback, and the base class's answer still decides
    // whether the touch is claimed.
    bool onTouchBegan(Touch* touch, Event* event) override
    {
        note("began");
        if (beganHook) {
            beganHook(this);
        }
        return Layer::onTouchBegan(touch, event);
    }
    void onTouchMoved(Touch* touch, Event* event) override
    {
        note("moved");
        Layer::onTouchMoved(touch, event);
    }
    void onTouchEnded(Touch* touch, Event* event) override
    {
        note("ended");
        Layer::onTouchEnded(touch, event);
    }
    void onTouchCancelled(Touch* touch, Event* event) override
    {
        note("cancelled");
        Layer::onTouchCancelled(touch, event);
    }
    void onTouchesBegan(const std::vector<Touch*>& touches, Event* event) override
    {
        note("touchesBegan");
        Layer::onTouchesBegan(touches, event);
    }
    void onTouchesMoved(const std::vector<Touch*>& touches, Event* event) override
    {
        note("touchesMoved");
        Layer::onTouchesMoved(touches, event);
    }
    void onTouchesEnded(const std::vector<Touch*>& touches, Event* event) override
    {
        note("touchesEnded");
        Layer::onTouchesEnded(touches, event);
    }
    void onTouchesCancelled(const std::vector<Touch*>& touches, Event* event) override
    {
        note("touchesCancelled");
        Layer::onTouchesCancelled(touches, event);
    }
    // The numeric key code goes into the note, so a test can tell keys apart: KEY_MENU gives
    // "keyPressed 15".
    void onKeyPressed(EventKeyboard::KeyCode key, Event* event) override
    {
        note("keyPressed " + std::to_string(static_cast<int>(key)));
        Layer::onKeyPressed(key, event);
    }
    void onKeyReleased(EventKeyboard::KeyCode key, Event* event) override
    {
        note("keyReleased " + std::to_string(static_cast<int>(key)));
        Layer::onKeyReleased(key, event);
    }
    void onAcceleration(Acceleration* acc, Event* event) override
    {
        note("acceleration");
        Layer::onAcceleration(acc, event);
    }
    void update(float dt) override
    {
        ++updates;
        Layer::update(dt);
    }
    // The hook runs last, when the base class has finished the exit, and may remove the layer's
    // owner from the scene. Nothing touches the layer after it.
    void onExit() override
    {
        Layer::onExit();
        if (exitHook) {
            exitHook(this);
        }
    }
    // Counted before the base class runs, with the hook at the very end, so a handler that looks
    // at the layer or its multiplex finds this cleanup already counted and done.
    void cleanup() override
    {
        ++cleanups;
        Layer::cleanup();
        if (cleanupHook) {
            cleanupHook(this);
        }
    }

    std::function<void(ProbeLayer*)> exitHook;
    std::function<void(ProbeLayer*)> cleanupHook;

private:
    explicit ProbeLayer(Calls* calls) : _calls(calls) {}
    // Reads the name at the time of the call, so a layer must be named before its first input;
    // create() sees to that.
    void note(const std::string& what) { _calls->push_back(getName() + ":" + what); }

    Calls* _calls;
};

// An interval action that only holds its target for a while.
class HoldAction : public ActionInterval
{
public:
    static HoldAction* create(float duration)
    {
        auto* action = new HoldAction();
        action->initWithDuration(duration);
        action->autorelease();
        return action;
    }
    // Clone and reverse are the same thing here, since holding has no direction. Both give a fresh
    // autoreleased action with the full duration; elapsed time is not carried over.
    HoldAction* clone() const override { return create(_duration); }
    HoldAction* reverse() const override { return create(_duration); }
};

// A running scene in the director (no GL view), its dispatcher enabled, and the recording
// Lua engine installed before anything is made, so that new layers report to Lua.
class LayerInputTest : public ClockedDirectorTest
{
protected:
    LayerInputTest() : ClockedDirectorTest("layer tests") {}

    // The order matters: a layer asks for its script type when it is made, so the engine is
    // installed before the scene and before any test creates a layer.
    void SetUp() override
    {
        ClockedDirectorTest::SetUp();
        engine = new InputScriptEngine(&scriptLog, &scriptCalls);
        ScriptEngineManager::getInstance()->setScriptEngine(engine);
        director = Director::getInstance();
        ASSERT_NE(director, nullptr);
        dispatcher = director->getEventDispatcher();
        dispatcher->setEnabled(true);
        scene = Scene::create();
        director->runWithScene(scene);
        // The frames let the director take up the scene passed to runWithScene(). The assertion
        // below stops the test if it is still not the running one, because listeners of nodes
        // outside the running scene stay paused.
        frame();
        frame();
        ASSERT_EQ(director->getRunningScene(), scene);
        // The device settings are global to the process, so they are reset here and switched off
        // again in TearDown(); otherwise one test's accelerometer state could leak into the next.
        Device::setAccelerometerEnabled(false);
        Device::setAccelerometerInterval(Device::kDefaultAccelerometerInterval);
    }

    // The engine is taken out after the base class has shut down, so whatever nodes send on their
    // way out still finds an engine. It must be gone before the fixture is destroyed, because it
    // points at the fixture's scriptCalls.
    void TearDown() override
    {
        ClockedDirectorTest::TearDown();
        ScriptEngineManager::getInstance()->setScriptEngine(nullptr);
        Device::setAccelerometerEnabled(false);
    }

    void frame() { director->mainLoop(); }

    // A probe layer added to the running scene (drawn after the earlier ones).
    ProbeLayer* addLayer(const std::string& name)
    {
        // Being added last also puts the layer first in line for touches, which is why the tests
        // name the later one "above". After the pool is cleared, the scene's reference is the one
        // that keeps it alive.
        ProbeLayer* layer = ProbeLayer::create(&calls, name);
        scene->addChild(layer);
        return layer;
    }

    // Sends a single event carrying all the touches. The dispatch is synchronous, so the event can
    // live on the stack and the calls are recorded by the time this returns. The touches remain
    // the caller's.
    void touch(EventTouch::EventCode code, const std::vector<Touch*>& touches)
    {
        EventTouch event;
        event.setEventCode(code);
        event.setTouches(touches);
        dispatcher->dispatchEvent(&event);
    }

    // Began, moved and ended of the given touches, one event each.
    void tap(const std::vector<Touch*>& touches)
    {
        // Began has to come first: in one-by-one mode, the layer that claims the touch here is the
        // one that hears the moved and ended events.
        touch(EventTouch::EventCode::BEGAN, touches);
        touch(EventTouch::EventCode::MOVED, touches);
        touch(EventTouch::EventCode::ENDED, touches);
    }

    // Drops the empty messages, so tests compare only those with text. The log is read but not
    // cleared; a test that wants just the latest reports clears offeredAsserts itself.
    std::vector<std::string> nonEmptyAsserts() const
    {
        std::vector<std::string> messages;
        for (const std::string& message : scriptLog.offeredAsserts) {
            if (!message.empty()) {
                messages.push_back(message);
            }
        }
        return messages;
    }

    // Swapping with an empty list hands over the notes and clears the log in one step, so each
    // expectation covers only what happened since the last take.
    Calls takeCalls()
    {
        Calls taken;
        taken.swap(calls);
        return taken;
    }

    // Independent of takeCalls(): draining one log leaves the other as it was, so script calls
    // pile up over several steps until they are taken.
    std::vector<ScriptCall> takeScriptCalls()
    {
        std::vector<ScriptCall> taken;
        taken.swap(scriptCalls);
        return taken;
    }

    FakeScriptLog scriptLog;
    std::vector<ScriptCall> scriptCalls;
    InputScriptEngine* engine = nullptr;
    EventDispatcher* dispatcher = nullptr;
    Calls calls;
};

TEST_F(LayerInputTest, NewLayerStartsWithoutInputAndDescribesItself)
{
    Layer* layer = Layer::create();
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(layer->getContentSize().equals(director->getWinSize()));
    EXPECT_TRUE(layer->getAnchorPoint().equals(Vec2(0.5f, 0.5f)));
    EXPECT_TRUE(layer->isIgnoreAnchorPointForPosition());
    // The anchor is the centre, yet it does not shift the layer because it is ignored for
    // positioning; at the origin that leaves the identity.
    EXPECT_EQ(layer->getNodeToParentTransform(), Mat4::IDENTITY);
    EXPECT_FALSE(layer->isTouchEnabled());
    EXPECT_FALSE(layer->isKeyboardEnabled());
    EXPECT_FALSE(layer->isKeypadEnabled());
    EXPECT_FALSE(layer->isAccelerometerEnabled());
    EXPECT_EQ(layer->getTouchMode(), Touch::DispatchMode::ALL_AT_ONCE);
    EXPECT_TRUE(layer->isSwallowsTouches());
    EXPECT_EQ(layer->getDescription(), "<Layer | Tag = -1>");
    layer->setTag(7);
    EXPECT_EQ(layer->getDescription(), "<Layer | Tag = 7>");

    // The older entry points do nothing and claim nothing.
    Touch finger;
    // Called directly, not through the dispatcher, so no listener is involved and a null event is
    // enough.
    EXPECT_FALSE(layer->lyTouchBegan(&finger, nullptr));
    layer->lyTouchesBegan({&finger}, nullptr);
    layer->keyBackClicked();
    layer->keyMenuClicked();
    layer->registerWithTouchDispatcher();
    EXPECT_TRUE(scriptCalls.empty());
}

TEST_F(LayerInputTest, EnablingTouchesTwiceRegistersOneListenerInTheCurrentMode)
{
    ProbeLayer* layer = addLayer("layer");
    Touch finger;
    finger.setTouchInfo(0, 10, 10);

    // Mode and swallowing changes while disabled register nothing.
    layer->setTouchMode(Touch::DispatchMode::ONE_BY_ONE);
    layer->setSwallowsTouches(false);
    layer->setTouchMode(Touch::DispatchMode::ALL_AT_ONCE);
    touch(EventTouch::EventCode::BEGAN, {&finger});
    EXPECT_EQ(takeCalls(), Calls{});

    layer->setTouchEnabled(true);
    // If this second call registered another listener, the began event below would leave two
    // "touchesBegan" notes instead of one.
    layer->setTouchEnabled(true);
    EXPECT_TRUE(layer->isTouchEnabled());
    touch(EventTouch::EventCode::BEGAN, {&finger});
    EXPECT_EQ(takeCalls(), Calls{"layer:touchesBegan"});

    // A mode change while enabled swaps the listener for one of the new kind.
    layer->setTouchMode(Touch::DispatchMode::ONE_BY_ONE);
    // A Lua layer in one-by-one mode must accept the touch to hear its later phases. With the
    // default answer 0 only "began" would be noted.
    engine->touchAnswers = {{layer, 1}};
    tap({&finger});
    EXPECT_EQ(takeCalls(), (Calls{"layer:began", "layer:moved", "layer:ended"}));

    layer->setTouchEnabled(false);
    EXPECT_FALSE(layer->isTouchEnabled());
    tap({&finger});
    EXPECT_EQ(takeCalls(), Calls{});
}

// Two layers compete for one touch. Since "above" was added later it is asked first, and its
// script's answer decides whether "below" is asked at all.
TEST_F(LayerInputTest, OneByOneLuaLayerClaimsOnlyWhatItsScriptAccepts)
{
    ProbeLayer* below = addLayer("below");
    ProbeLayer* above = addLayer("above");
    for (ProbeLayer* layer : {below, above}) {
        layer->setTouchMode(Touch::DispatchMode::ONE_BY_ONE);
        layer->setTouchEnabled(true);
    }
    Touch finger;
    finger.setTouchInfo(3, 10, 10);

    // No handler: the script answers 0, the upper layer claims nothing, the touch goes on.
    engine->touchAnswers = {{below, 1}};
    tap({&finger});
    EXPECT_EQ(takeCalls(), (Calls{"above:began", "below:began", "below:moved", "below:ended"}));
    EXPECT_EQ(takeScriptCalls(),
              (std::vector<ScriptCall>{touchCall(above, 0, {3}), touchCall(below, 0, {3}),
                                       touchCall(below, 1, {3}), touchCall(below, 2, {3})}));

    // A handler that accepts: the upper layer claims and swallows, and hears the rest.
    engine->touchAnswers = {{above, 1}, {below, 1}};
    tap({&finger});
    EXPECT_EQ(takeCalls(), (Calls{"above:began", "above:moved", "above:ended"}));
    EXPECT_EQ(takeScriptCalls(), (std::vector<ScriptCall>{touchCall(above, 0, {3}), touchCall(above, 1, {3}),
                                                          touchCall(above, 2, {3})}));

    // Without swallowing both layers claim it; the change re-registers at once.
    above->setSwallowsTouches(false);
    EXPECT_FALSE(above->isSwallowsTouches());
    touch(EventTouch::EventCode::BEGAN, {&finger});
    touch(EventTouch::EventCode::CANCELLED, {&finger});
    EXPECT_EQ(takeCalls(), (Calls{"above:began", "below:began", "above:cancelled", "below:cancelled"}));
    // Both scripts still answer 1. Only the last call is compared: the cancel, code 3, reaching
    // the lower layer after the upper one.
    EXPECT_EQ(takeScriptCalls().back(), touchCall(below, 3, {3}));
}

TEST_F(LayerInputTest, AllAtOnceLayerForwardsEveryPhaseWithTheTouchList)
{
    ProbeLayer* layer = addLayer("layer");
    layer->setTouchEnabled(true);
    Touch first;
    Touch second;
    first.setTouchInfo(0, 10, 10);
    second.setTouchInfo(1, 20, 20);

    // No answers are set, so the script returns 0 each time. In all-at-once mode this does not
    // hold back the later phases, unlike in one-by-one mode.
    tap({&first, &second});
    touch(EventTouch::EventCode::CANCELLED, {&second});
    EXPECT_EQ(takeCalls(), (Calls{"layer:touchesBegan", "layer:touchesMoved", "layer:touchesEnded",
                                  "layer:touchesCancelled"}));
    EXPECT_EQ(takeScriptCalls(),
              (std::vector<ScriptCall>{touchesCall(layer, 0, {0, 1}), touchesCall(layer, 1, {0, 1}),
                                       touchesCall(layer, 2, {0, 1}), touchesCall(layer, 3, {1})}));
}

TEST_F(LayerInputTest, LayerWithoutScriptTypeClaimsTouchesAndForwardsNothing)
{
    ProbeLayer* below = addLayer("below");
    // The type is switched just while "plain" is made. Afterwards both layers exist side by side
    // under a Lua engine, one with a script type and one without.
    engine->scriptType = kScriptTypeNone;
    ProbeLayer* plain = addLayer("plain");
    engine->scriptType = kScriptTypeLUA;
    ASSERT_EQ(plain->getScriptType(), kScriptTypeNone);
    for (ProbeLayer* layer : {below, plain}) {
        layer->setTouchMode(Touch::DispatchMode::ONE_BY_ONE);
        layer->setTouchEnabled(true);
        layer->setKeyboardEnabled(true);
        layer->setAccelerometerEnabled(true);
    }

    Touch finger;
    finger.setTouchInfo(0, 5, 5);
    // The upper layer claims without any script answer, and swallowing is on by default, so
    // "below" gets no part of this tap and the script log stays empty so far.
    tap({&finger});
    // The plain layer claims (and swallows) the touch after the report.
    EXPECT_EQ(takeCalls(), (Calls{"plain:began", "plain:moved", "plain:ended"}));
    EXPECT_EQ(nonEmptyAsserts(), std::vector<std::string>{"Layer#lyTouchBegan override me"});

    EventKeyboard release(EventKeyboard::KeyCode::KEY_BACK, false);
    // Keys and samples are not claimed like touches. Both layers receive them, but only "below"
    // passes them on: one keypad call with code 7 and one accelerometer call.
    dispatcher->dispatchEvent(&release);
    Acceleration sample;
    EventAcceleration acceleration(sample);
    dispatcher->dispatchEvent(&acceleration);
    // Only the layers with a script type reach the scripts.
    EXPECT_EQ(takeScriptCalls(), (std::vector<ScriptCall>{ScriptCall(KEYPAD_EVENT, below, 7),
                                                          ScriptCall(ACCELEROMETER_EVENT, below)}));
}

TEST_F(LayerInputTest, KeyReleasesReachTheScriptsAndPressesDoNot)
{
    ProbeLayer* layer = addLayer("layer");
    layer->setKeypadEnabled(true);
    EXPECT_TRUE(layer->isKeyboardEnabled());
    EXPECT_TRUE(layer->isKeypadEnabled());
    // Keypad and keyboard are two names for one switch, so this call finds it already on. A second
    // listener would double each note below.
    layer->setKeyboardEnabled(true);

    // One press and two releases: the layer's own handlers note all three, while the script log
    // gets just the two releases, with codes 15 and 7.
    for (auto [key, pressed] : {std::pair{EventKeyboard::KeyCode::KEY_MENU, true},
                                std::pair{EventKeyboard::KeyCode::KEY_MENU, false},
                                std::pair{EventKeyboard::KeyCode::KEY_BACK, false}}) {
        EventKeyboard event(key, pressed);
        dispatcher->dispatchEvent(&event);
    }
    EXPECT_EQ(takeCalls(), (Calls{"layer:keyPressed 15", "layer:keyReleased 15", "layer:keyReleased 7"}));
    EXPECT_EQ(takeScriptCalls(), (std::vector<ScriptCall>{ScriptCall(KEYPAD_EVENT, layer, 15),
                                                          ScriptCall(KEYPAD_EVENT, layer, 7)}));

    layer->setKeyboardEnabled(false);
    EventKeyboard event(EventKeyboard::KeyCode::KEY_BACK, false);
    dispatcher->dispatchEvent(&event);
    EXPECT_EQ(takeCalls(), Calls{});
    EXPECT_TRUE(scriptCalls.empty());
}

// The switch acts on the one shared device, not just on this layer, so the test reads the state
// back from Device.
TEST_F(LayerInputTest, AccelerometerSwitchesTheDeviceAndForwardsSamples)
{
    ProbeLayer* layer = addLayer("layer");
    layer->setAccelerometerEnabled(true);
    EXPECT_TRUE(layer->isAccelerometerEnabled());
    EXPECT_TRUE(Device::isAccelerometerEnabled());

    layer->setAccelerometerInterval(0.5);
    EXPECT_FLOAT_EQ(Device::getAccelerometerInterval(), 0.5f);

    Acceleration sample;
    sample.x = 0.25;
    sample.y = -0.5;
    sample.z = -1.0;
    EventAcceleration event(sample);
    dispatcher->dispatchEvent(&event);
    EXPECT_EQ(takeCalls(), Calls{"layer:acceleration"});
    ScriptCall expected(ACCELEROMETER_EVENT, layer);
    expected.ax = 0.25;
    expected.ay = -0.5;
    expected.az = -1.0;
    EXPECT_EQ(takeScriptCalls(), std::vector<ScriptCall>{expected});

    // The interval reaches the device only while the layer runs with the accelerometer on.
    scene->removeChild(layer, false);
    // The layer is out of the scene, so 0.25 never gets to the device and the earlier 0.5 stands.
    // Its accelerometer is still on at this point, so not running is reason enough.
    layer->setAccelerometerInterval(0.25);
    EXPECT_FLOAT_EQ(Device::getAccelerometerInterval(), 0.5f);

    // Switching off reaches the device even though the layer is not running. The next interval,
    // 0.125, is again held back.
    layer->setAccelerometerEnabled(false);
    EXPECT_FALSE(Device::isAccelerometerEnabled());
    layer->setAccelerometerInterval(0.125);
    EXPECT_FLOAT_EQ(Device::getAccelerometerInterval(), 0.5f);
    scene->addChild(layer);
    // Back in the running scene, the layer hears nothing, because being added does not bring back
    // a listener that was switched off.
    dispatcher->dispatchEvent(&event);
    EXPECT_EQ(takeCalls(), Calls{});
}

// Follows one layer through paused, running, removed, added again and destroyed, with the
// reference count kept under control so that the last removal really destroys it.
TEST_F(LayerInputTest, ListenersFollowTheLayerInAndOutOfTheRunningScene)
{
    // Enabled before the layer is in a scene: the listeners wait paused.
    ProbeLayer* layer = ProbeLayer::create(&calls, "layer");
    layer->setTouchEnabled(true);
    layer->setKeyboardEnabled(true);
    Touch finger;
    finger.setTouchInfo(0, 1, 1);
    EventKeyboard key(EventKeyboard::KeyCode::KEY_BACK, false);

    touch(EventTouch::EventCode::BEGAN, {&finger});
    dispatcher->dispatchEvent(&key);
    EXPECT_EQ(takeCalls(), Calls{});

    scene->addChild(layer);
    // From now on the scene holds the only reference.
    PoolManager::getInstance()->getCurrentPool()->clear();
    touch(EventTouch::EventCode::BEGAN, {&finger});
    dispatcher->dispatchEvent(&key);
    EXPECT_EQ(takeCalls(), (Calls{"layer:touchesBegan", "layer:keyReleased 7"}));

    // The scene's reference is the only one left, so without this retain() the removal would
    // destroy the layer before it can be added again.
    layer->retain();
    scene->removeChild(layer);
    touch(EventTouch::EventCode::BEGAN, {&finger});
    EXPECT_EQ(takeCalls(), Calls{});
    scene->addChild(layer);
    // Hands the layer back to the scene alone, which makes the next removal the one that destroys
    // it. A listener left behind then would call into freed memory.
    layer->release();

    // A destroyed layer takes its listeners along.
    scene->removeChild(layer);
    touch(EventTouch::EventCode::BEGAN, {&finger});
    dispatcher->dispatchEvent(&key);
    EXPECT_EQ(takeCalls(), Calls{});
}

TEST_F(LayerInputTest, ListenersDroppedByTheDispatcherCanStillBeSwitchedOff)
{
    ProbeLayer* layer = addLayer("layer");
    layer->setTouchEnabled(true);
    layer->setKeyboardEnabled(true);
    layer->setAccelerometerEnabled(true);

    // Someone else clears the layer's listeners; the layer still switches cleanly.
    dispatcher->removeEventListenersForTarget(layer);
    // Drops the references still waiting in the pool, including the layer's own; the scene keeps
    // the layer alive. The switches below must then cope with listeners that the dispatcher no
    // longer knows.
    PoolManager::getInstance()->getCurrentPool()->clear();
    layer->setTouchEnabled(false);
    layer->setKeyboardEnabled(false);
    layer->setAccelerometerEnabled(false);

    layer->setTouchEnabled(true);
    Touch finger;
    finger.setTouchInfo(0, 1, 1);
    touch(EventTouch::EventCode::BEGAN, {&finger});
    // Exactly one note: switching off forgot the old listener, so switching on registered a single
    // new one.
    EXPECT_EQ(takeCalls(), Calls{"layer:touchesBegan"});
}

TEST_F(LayerInputTest, HandlerMaySwitchTouchesOffDuringTheDispatch)
{
    ProbeLayer* below = addLayer("below");
    ProbeLayer* above = addLayer("above");
    for (ProbeLayer* layer : {below, above}) {
        layer->setTouchMode(Touch::DispatchMode::ONE_BY_ONE);
        layer->setTouchEnabled(true);
    }
    engine->touchAnswers = {{below, 1}};
    // Runs inside the layer's own touch callback, so the listener is removed while it is being
    // called. The mode change comes after the switch-off and therefore registers nothing.
    above->beganHook = [](ProbeLayer* self) {
        self->setTouchEnabled(false);
        self->setTouchMode(Touch::DispatchMode::ALL_AT_ONCE);
    };
    Touch finger;
    finger.setTouchInfo(0, 1, 1);
    // In the first tap "above" notes its began and then, having no scripted answer, lets "below"
    // claim. By the second tap it has no listener, so "below" is alone in the log.
    tap({&finger});
    tap({&finger});
    EXPECT_EQ(takeCalls(), (Calls{"above:began", "below:began", "below:moved", "below:ended", "below:began",
                                  "below:moved", "below:ended"}));
}

// ---- LayerMultiplex ----

class LayerMultiplexTest : public LayerInputTest
{
protected:
    // A multiplex of three probe layers in the running scene, showing the first.
    LayerMultiplex* makeMultiplex()
    {
        // This list holds references only until the function returns; from then on the multiplex
        // keeps the layers, shown or hidden.
        Vector<Layer*> layers;
        for (const char* name : {"zero", "one", "two"}) {
            ProbeLayer* layer = ProbeLayer::create(&calls, name);
            probes.push_back(layer);
            layers.pushBack(layer);
        }
        LayerMultiplex* multiplex = LayerMultiplex::createWithArray(layers);
        scene->addChild(multiplex);
        return multiplex;
    }

    // The multiplex's children by name.
    static std::vector<std::string> shown(LayerMultiplex* multiplex)
    {
        std::vector<std::string> names;
        for (Node* child : multiplex->getChildren()) {
            names.push_back(child->getName());
        }
        return names;
    }

    // Plain pointers without a reference. A test that looks at a layer after its multiplex has let
    // go of it must retain it first. makeMultiplex() appends here, so a test that calls it twice
    // clears the list in between.
    std::vector<ProbeLayer*> probes;
};

TEST_F(LayerMultiplexTest, ShowsTheFirstLayerAndDescribesItselfWithoutClosingBracket)
{
    LayerMultiplex* multiplex = makeMultiplex();
    EXPECT_EQ(shown(multiplex), std::vector<std::string>{"zero"});
    EXPECT_EQ(multiplex->getEnabledLayer(), 0);
    EXPECT_TRUE(multiplex->getContentSize().equals(director->getWinSize()));
    EXPECT_EQ(multiplex->getDescription(), "<LayerMultiplex | Tag = -1, Layers = 3");

    // addLayer appends without showing.
    LayerMultiplex* empty = LayerMultiplex::create();
    ASSERT_NE(empty, nullptr);
    // The index is 0 even with no layer in the list, so it does not by itself say that something
    // is shown.
    EXPECT_EQ(empty->getEnabledLayer(), 0);
    empty->addLayer(Layer::create());
    EXPECT_EQ(empty->getChildrenCount(), 0);
    EXPECT_EQ(empty->getLayerCount(), 1);
    // Index 0 is already the enabled one, but nothing is on show yet; the switch must still add
    // the layer as a child.
    empty->switchTo(0);
    EXPECT_EQ(empty->getChildrenCount(), 1);
}

TEST_F(LayerMultiplexTest, SwitchingCleansUpTheHiddenLayer)
{
    LayerMultiplex* multiplex = makeMultiplex();
    ProbeLayer* zero = probes[0];
    zero->scheduleUpdate();
    // At 1/60 s per clock step, 100 seconds cannot run out in this test, so a missing action later
    // can only be the work of the cleanup.
    zero->runAction(HoldAction::create(100.0f));
    frame();
    EXPECT_EQ(zero->updates, 1);

    multiplex->switchTo(1);
    EXPECT_EQ(shown(multiplex), std::vector<std::string>{"one"});
    EXPECT_EQ(multiplex->getEnabledLayer(), 1);
    EXPECT_EQ(zero->cleanups, 1);
    EXPECT_FALSE(zero->isRunning());
    EXPECT_TRUE(probes[1]->isRunning());

    // Shown again, the layer has lost its update and its action.
    multiplex->switchTo(0);
    EXPECT_TRUE(zero->isRunning());
    frame();
    // Still 1 although the layer runs again and another frame has passed: the cleanup unscheduled
    // it, and showing it does not schedule it again.
    EXPECT_EQ(zero->updates, 1);
    EXPECT_EQ(zero->getNumberOfRunningActions(), 0);
}

TEST_F(LayerMultiplexTest, SwitchToAndReleaseMeLetsGoOfTheShownLayer)
{
    LayerMultiplex* multiplex = makeMultiplex();
    ProbeLayer* zero = probes[0];
    zero->retain();
    // The count includes the pool's and the test's own references, so only the difference means
    // anything. No frame or pool clear may come between this line and the check.
    const unsigned int before = zero->getReferenceCount();

    multiplex->switchToAndReleaseMe(2);
    EXPECT_EQ(shown(multiplex), std::vector<std::string>{"two"});
    // The slot is emptied, not erased: the count stays 3 and the later layers keep their indices.
    EXPECT_EQ(multiplex->getLayerAt(0), nullptr);
    EXPECT_EQ(multiplex->getLayerCount(), 3);
    // The list's reference and the child reference are both gone.
    EXPECT_EQ(zero->getReferenceCount(), before - 2);
    EXPECT_EQ(zero->cleanups, 1);
    zero->release();
}

TEST_F(LayerMultiplexTest, BadSwitchesAreReportedAndChangeNothing)
{
    LayerMultiplex* multiplex = makeMultiplex();
    // Sets the stage for all the cases: slot 0 is empty, slot 1 is shown and slot 2 is filled.
    // That makes 3 the first index past the end, and 0 in range but without a layer.
    multiplex->switchToAndReleaseMe(1);
    ASSERT_EQ(multiplex->getEnabledLayer(), 1);
    scriptLog.offeredAsserts.clear();

    struct Case
    {
        const char* what;
        std::function<void()> call;
    };
    const std::vector<Case> cases = {
        {"past the end", [&] { multiplex->switchTo(3); }},
        {"far past the end", [&] { multiplex->switchToAndReleaseMe(300); }},
        {"negative", [&] { multiplex->switchTo(-1); }},
        {"emptied slot", [&] { multiplex->switchTo(0); }},
        {"emptied slot, releasing", [&] { multiplex->switchToAndReleaseMe(0); }},
        {"releasing the shown layer", [&] { multiplex->switchToAndReleaseMe(1); }},
    };
    for (const Case& bad : cases) {
        scriptLog.offeredAsserts.clear();
        bad.call();
        // Cleared before each case, the log must hold exactly one report, so a switch that
        // complains twice fails as well.
        EXPECT_EQ(nonEmptyAsserts(),
                  std::vector<std::string>{"Invalid index in MultiplexLayer switchTo message"})
            << bad.what;
        EXPECT_EQ(shown(multiplex), std::vector<std::string>{"one"}) << bad.what;
        EXPECT_EQ(multiplex->getEnabledLayer(), 1) << bad.what;
        EXPECT_EQ(multiplex->getLayerAt(1), probes[1]) << bad.what;
        // Zero cleanups shows that the bad request was refused before the shown layer was touched,
        // not undone afterwards.
        EXPECT_EQ(probes[1]->cleanups, 0) << bad.what;
    }

    // The list's own checks.
    scriptLog.offeredAsserts.clear();
    multiplex->addLayer(nullptr);
    EXPECT_EQ(multiplex->getLayerCount(), 3);
    // With no first layer to show, the multiplex is still created, just without a child. The
    // lookup of index 0 in the empty list is what produces the second report below.
    LayerMultiplex* empty = LayerMultiplex::createWithArray(Vector<Layer*>());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->getChildrenCount(), 0);
    EXPECT_EQ(nonEmptyAsserts(), (std::vector<std::string>{"The object should not be nullptr",
                                                           "index out of range in getObjectAtIndex()"}));
}

TEST_F(LayerMultiplexTest, DestructionCleansUpEveryListedLayer)
{
    LayerMultiplex* multiplex = makeMultiplex();
    for (ProbeLayer* layer : probes) {
        // Keeps the layers readable after the multiplex is gone.
        layer->retain();
    }
    // Leaves cleanup out of the removal, so the counts below come from the destructor, which runs
    // when the pool lets go of the last reference.
    multiplex->removeFromParentAndCleanup(false);
    PoolManager::getInstance()->getCurrentPool()->clear();
    for (ProbeLayer* layer : probes) {
        // The shown layer is both a child and a list entry, yet it too must be cleaned up just
        // once.
        EXPECT_EQ(layer->cleanups, 1) << layer->getName();
        EXPECT_EQ(layer->getReferenceCount(), 1u) << layer->getName();
        layer->release();
    }
}

// The hidden layer's exit takes the multiplex off the parent that held its last reference:
// the multiplex must outlive its own switch.
TEST_F(LayerMultiplexTest, ASwitchSurvivesTheHiddenLayerRemovingTheMultiplex)
{
    struct Case
    {
        const char* what;
        bool releaseMe;
    };
    for (const Case& c : {Case{"switchTo", false}, Case{"switchToAndReleaseMe", true}}) {
        SCOPED_TRACE(c.what);
        // makeMultiplex() appends, so without this the second round would pick up the first
        // round's layers, which no longer exist.
        probes.clear();
        LayerMultiplex* multiplex = makeMultiplex();
        PoolManager::getInstance()->getCurrentPool()->clear();
        // The rest of the case depends on this: only if the scene holds the sole reference does
        // the removal in the hook drop the last one in the middle of the switch.
        ASSERT_EQ(multiplex->getReferenceCount(), 1u);
        ProbeLayer* one = probes[1];
        one->retain();
        // Captures the bare pointer, because a counted reference would keep the multiplex alive
        // and defeat the test. The parent check makes the hook act only while there is a parent to
        // leave.
        probes[0]->exitHook = [multiplex](ProbeLayer*) {
            if (multiplex->getParent()) {
                multiplex->removeFromParent();
            }
        };
        if (c.releaseMe) {
            multiplex->switchToAndReleaseMe(1);
        } else {
            multiplex->switchTo(1);
        }
        EXPECT_EQ(scene->getChildrenCount(), 0);
        // The multiplex went once its switch was done, and cleaned up the layer it showed.
        EXPECT_EQ(one->cleanups, 1);
        // Only the test's own reference is left, so the multiplex gave back both its list
        // reference and its child reference.
        EXPECT_EQ(one->getReferenceCount(), 1u);
        one->release();
    }
}

// Cleanup handlers run while the multiplex goes; one that adds a layer to it must neither
// move the list being walked nor leave the new layer behind.
TEST_F(LayerMultiplexTest, DestructionSurvivesACleanupHandlerAddingALayer)
{
    LayerMultiplex* multiplex = makeMultiplex();
    ProbeLayer* late = ProbeLayer::create(&calls, "late");
    // Keeps the late layer alive past the multiplex, so that its counters can still be read at the
    // end.
    late->retain();
    probes[0]->cleanupHook = [multiplex, late](ProbeLayer*) { multiplex->addLayer(late); };
    // Without cleanup: the handler first runs from the destructor.
    multiplex->removeFromParentAndCleanup(false);
    // Destroys the multiplex. The cleanup of "zero" then adds "late" to the list while the
    // destructor is going through it, and also drops the pool's reference to "late".
    PoolManager::getInstance()->getCurrentPool()->clear();
    // The newcomer gets its cleanup like the layers listed from the start, and the count of 1
    // below shows that the list's reference to it was returned.
    EXPECT_EQ(late->cleanups, 1);
    EXPECT_EQ(late->getReferenceCount(), 1u);
    late->release();
}

} // namespace
} // namespace lyra::test
