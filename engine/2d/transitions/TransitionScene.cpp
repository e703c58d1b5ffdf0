#include "2d/transitions/TransitionScene.h"

#include <algorithm>

#include "2d/drawing/Grid.h"
#include "actions/ActionInstants.h"
#include "base/Director.h"
#include "base/EventDispatcher.h"
#include "base/Log.h"
#include "base/Macros.h"
#include "base/NumericCasts.h"
#include "base/RefGuard.h"

namespace lyra {

TransitionScene::TransitionScene()
    : _inScene(nullptr),
      _outScene(nullptr),
      _duration(0.0f),
      _isInSceneOnTop(false),
      _isSendCleanupToScene(false),
      _self(std::make_shared<TransitionScene*>(this))
{
}

TransitionScene::~TransitionScene()
{
    // The callbacks still held by actions go quiet before anything is released.
    *_self = nullptr;
    std::vector<StartedAction> started;
    started.swap(_startedActions);
    Scene* in = _inScene;
    Scene* out = _outScene;
    _inScene = nullptr;
    _outScene = nullptr;
    recordHeldNode(this, in, nullptr);
    recordHeldNode(this, out, nullptr);
    for (const StartedAction& entry : started) {
        entry.action->release();
        entry.target->release();
    }
    LY_SAFE_RELEASE(in);
    LY_SAFE_RELEASE(out);
}

TransitionScene* TransitionScene::create(float t, Scene* scene)
{
    auto* transition = new TransitionScene();
    // Autoreleased first: an assertion that becomes a script error leaves it to the pool.
    transition->autorelease();
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

bool TransitionScene::initWithDuration(float t, Scene* scene)
{
    if (scene == nullptr) {
        LYASSERT(false, "Argument scene must be non-nil");
        return false;
    }
    // A transition shown by another would have two owners of its scenes' enter and exit
    // calls and could never hand over.
    if (dynamic_cast<TransitionScene*>(scene) != nullptr) {
        log("A transition cannot be the incoming scene of another transition");
        return false;
    }
    if (!Scene::init()) {
        return false;
    }
    _duration = t;

    Director* director = Director::getInstance();
    Scene* outgoing = sceneAfter(director ? director->getRunningScene() : nullptr);
    if (outgoing == nullptr) {
        outgoing = Scene::create();
    }
    // Both scenes are entered and drawn from this transition's own calls: a scene that draws
    // the transition (holding it as a child, say) would come back here without end.
    if ((scene != _inScene && !acceptsHeldNode(scene, "The incoming scene of a transition")) ||
        (outgoing != _outScene && !acceptsHeldNode(outgoing, "The outgoing scene of a transition"))) {
        return false;
    }
    if (scene == outgoing) {
        LYASSERT(false, "Incoming scene must be different from the outgoing scene");
        return false;
    }
    // Retained before the old ones go: either may be the same scene.
    scene->retain();
    LY_SAFE_RETAIN(outgoing);
    Scene* oldIn = _inScene;
    Scene* oldOut = _outScene;
    _inScene = scene;
    _outScene = outgoing;
    recordHeldNode(this, oldIn, scene);
    recordHeldNode(this, oldOut, outgoing);
    LY_SAFE_RELEASE(oldIn);
    LY_SAFE_RELEASE(oldOut);

    sceneOrder();
    return true;
}

bool TransitionScene::takeOutgoingScene(Scene* outgoing)
{
    if (outgoing == _outScene) {
        return true;
    }
    // The incoming scene itself is taken as initWithDuration takes it: a transition to the
    // scene that shows already.
    if (outgoing == nullptr || (outgoing != _inScene && !acceptsHeldNode(outgoing, "The outgoing scene of a transition"))) {
        return false;
    }
    outgoing->retain();
    Scene* old = _outScene;
    _outScene = outgoing;
    recordHeldNode(this, old, outgoing);
    LY_SAFE_RELEASE(old);
    return true;
}

Scene* TransitionScene::sceneAfter(Scene* scene)
{
    auto* transition = dynamic_cast<TransitionScene*>(scene);
    return transition != nullptr && transition->_inScene != nullptr ? transition->_inScene : scene;
}

void TransitionScene::appendHeldNodes(std::vector<const Node*>& held) const
{
    Scene::appendHeldNodes(held);
    if (_inScene) {
        held.push_back(_inScene);
    }
    if (_outScene) {
        held.push_back(_outScene);
    }
}

void TransitionScene::sceneOrder()
{
    _isInSceneOnTop = true;
}

void TransitionScene::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Scene::draw(renderer, transform, flags);
    Scene* first = _isInSceneOnTop ? _outScene : _inScene;
    Scene* second = _isInSceneOnTop ? _inScene : _outScene;
    if (first) {
        first->visit(renderer, transform, flags);
    }
    if (second) {
        second->visit(renderer, transform, flags);
    }
}

namespace {

// A scene as it is drawn when no transition moves it: untransformed, shown or hidden.
void putBackUntransformed(Scene* scene, bool visible)
{
    if (scene) {
        scene->setVisible(visible);
        scene->setPosition(Vec2(0, 0));
        scene->setScale(1.0f);
        scene->setRotation(0.0f);
        scene->setAdditionalTransform(nullptr);
    }
}

} // namespace

void TransitionScene::finish()
{
    _finished = true;
    putBackUntransformed(_inScene, true);
    putBackUntransformed(_outScene, false);
    schedule(LY_SCHEDULE_SELECTOR(TransitionScene::setNewScene), 0.0f);
}

void TransitionScene::setNewScene(float /*dt*/)
{
    RefGuard keepSelf(this);
    unschedule(LY_SCHEDULE_SELECTOR(TransitionScene::setNewScene));
    Director* director = Director::getInstance();
    if (director == nullptr || _inScene == nullptr) {
        return;
    }
    // Superseded: another scene was asked for after this transition (and may be showing it
    // as its outgoing scene). The last request wins; this one installs nothing.
    if (director->getRunningScene() != this || director->getNextScene() != nullptr) {
        return;
    }
    // The value the installing call left: replaceScene cleans the outgoing scene up at the
    // end, pushScene keeps it on the stack.
    _isSendCleanupToScene = director->isSendCleanupToScene();
    _handedOver = true;
    Scene* out = _outScene;
    RefGuard keepIn(_inScene);
    director->replaceScene(_inScene);
    // A scene kept on the director's stack must be visible when it comes back.
    if (out && out == _outScene) {
        out->setVisible(true);
    }
}

void TransitionScene::drive(float scheduledStep)
{
    if (!isUnderway()) {
        return;
    }
    // The frame it was entered and the next bring its actions no time (their first tick).
    if (_drivenFrames < 2) {
        ++_drivenFrames;
        return;
    }
    if (!_drivesItself || !(scheduledStep > 0.0f)) {
        return;
    }
    _drivenTime += scheduledStep;
    // Its actions end it at its duration; a margin covers their steps' rounding.
    constexpr float kHandOverMargin = 0.25f;
    const float duration = _duration > 0.0f ? _duration : 0.0f;
    if (!(_drivenTime > duration + kHandOverMargin)) {
        return;
    }
    // Its actions can no longer end it (stopped, or their nodes paused): it ends now, and
    // hands over at once, for its own scheduled hand-over may stand still with it.
    RefGuard keepSelf(this);
    if (!_finished) {
        stopTransitionActions();
        finish();
    }
    setNewScene(0.0f);
}

void TransitionScene::hideOutShowIn()
{
    if (_inScene) {
        _inScene->setVisible(true);
    }
    if (_outScene) {
        _outScene->setVisible(false);
    }
}

void TransitionScene::onEnter()
{
    Scene::onEnter();
    if (EventDispatcher* dispatcher = getEventDispatcher()) {
        dispatcher->setEnabled(false);
    }
    _entered = true;
    _inSceneExited = false;
    _finished = false;
    _drivenFrames = 0;
    _drivenTime = 0.0f;
    // Held across the calls out: scripts run from these may re-initialise the transition.
    Scene* out = _outScene;
    Scene* in = _inScene;
    if (out) {
        RefGuard keep(out);
        out->onExitTransitionDidStart();
    }
    // A transition to the scene that is running already enters nothing.
    if (in && !in->isRunning()) {
        RefGuard keep(in);
        in->onEnter();
    }
}

void TransitionScene::onExit()
{
    Scene::onExit();
    if (EventDispatcher* dispatcher = getEventDispatcher()) {
        dispatcher->setEnabled(true);
    }
    Scene* out = _outScene;
    Scene* in = _inScene;
    Director* director = Director::getInstance();
    // The transition the director switches to, when one comes instead: a scene it shows runs
    // on for it.
    auto* nextTransition = dynamic_cast<TransitionScene*>(director ? director->getIncomingScene() : nullptr);
    const auto shownNext = [this, nextTransition](const Scene* scene) {
        return nextTransition != nullptr && nextTransition != this &&
               (nextTransition->_outScene == scene || nextTransition->_inScene == scene);
    };
    // The outgoing scene goes, unless it is also the incoming one, which runs on, or the next
    // transition shows it.
    if (out && out != in && !shownNext(out)) {
        RefGuard keep(out);
        if (out->isRunning()) {
            out->onExit();
        }
    }
    if (!_entered) {
        return;
    }
    // Replaced (or pushed over) before the hand-over ran: what the transition started stops
    // with it, and both scenes are put back as shown, for a scene kept on the stack shows again.
    if (!_handedOver) {
        stopTransitionActions();
        putBackUntransformed(out, true);
        putBackUntransformed(in, true);
    }
    if (in == nullptr) {
        return;
    }
    RefGuard keep(in);
    // The incoming scene takes over when the director installs it, or a transition that
    // shows it leaving (one asked for while this one ran, see sceneAfter); one that brings
    // it in as well finds it running and finishes its entry itself.
    Scene* next = director ? director->getIncomingScene() : nullptr;
    _inSceneTookOver = next == in || (nextTransition != nullptr && nextTransition != this && nextTransition->_outScene == in);
    if (_inSceneTookOver) {
        in->onEnterTransitionDidFinish();
    } else if (shownNext(in)) {
        // Brought in by the next transition: it runs on.
    } else if (in->isRunning()) {
        // Another scene comes instead: the scene entered for the view that never came goes.
        in->onExit();
        _inSceneExited = true;
    }
}

void TransitionScene::cleanup()
{
    Scene::cleanup();
    // Only a scene that left the director for good is cleaned up here: one the director keeps
    // (a push leaves the outgoing scene on the stack, a push over this transition its incoming
    // one) or still owes its leave (a request let go of it while this transition showed it)
    // is not this transition's to clean up, and one another transition shows waits for that
    // one to be done with it (the director's leaving list takes it).
    Director* director = Director::peekInstance();
    auto leavesNow = [director, this](Scene* scene) { return director == nullptr || director->leavesNow(scene, this); };
    const bool entered = _entered;
    // Once per stay on the stage.
    _entered = false;
    // Let go of before it ever started (a request dropped it in the frame that asked for it):
    // the scene it was to bring in goes with it, never entered, unless the director runs or
    // keeps it otherwise. Each time the transition is asked for, that scene's stay begins
    // afresh (Director::joiningScene), and the scene's own record of that stay makes it hear
    // one cleanup for it, however often the transition is asked for and dropped.
    if (!entered && !_handedOver && _inScene && _inScene != _outScene && !_inScene->isRunning() &&
        leavesNow(_inScene)) {
        RefGuard keep(_inScene);
        _inScene->cleanupOnLeave();
        return;
    }
    if (entered && _outScene && _outScene != _inScene && !_outScene->isRunning() && leavesNow(_outScene)) {
        RefGuard keep(_outScene);
        _outScene->cleanupOnLeave();
    }
    // Only the exit made here is owed a cleanup: an incoming scene that the director took
    // out while it was pending (a replace during the hand-over) was cleaned up there.
    if (_inSceneExited && _inScene && !_inScene->isRunning() && leavesNow(_inScene)) {
        _inSceneExited = false;
        RefGuard keep(_inScene);
        _inScene->cleanupOnLeave();
    }
}

void TransitionScene::removeChild(Node* child, bool cleanup)
{
    RefGuard keepSelf(this);
    Scene::removeChild(child, cleanup);
    finishIfPartsGone();
}

void TransitionScene::removeAllChildrenWithCleanup(bool cleanup)
{
    RefGuard keepSelf(this);
    Scene::removeAllChildrenWithCleanup(cleanup);
    finishIfPartsGone();
}

void TransitionScene::finishIfPartsGone()
{
    // Only while it runs towards its hand-over: its own exit takes its parts away too.
    if (!_entered || _handedOver || !isRunning() || _startedActions.empty()) {
        return;
    }
    for (const StartedAction& entry : _startedActions) {
        Node* node = entry.target;
        while (node != nullptr && node != this && node != _inScene && node != _outScene) {
            node = node->getParent();
        }
        if (node == nullptr) {
            // What it started cannot end it any more: it ends now.
            stopTransitionActions();
            finish();
            return;
        }
    }
}

Action* TransitionScene::runTransitionAction(Node* target, Action* action)
{
    if (target == nullptr || action == nullptr) {
        return nullptr;
    }
    target->retain();
    action->retain();
    _drivesItself = true;
    _startedActions.push_back({target, action});
    return target->runAction(action);
}

void TransitionScene::stopTransitionActions()
{
    // Taken out first: stopping releases actions whose destructors may reach back here.
    std::vector<StartedAction> started;
    started.swap(_startedActions);
    for (const StartedAction& entry : started) {
        entry.target->stopAction(entry.action);
    }
    for (const StartedAction& entry : started) {
        entry.action->release();
        entry.target->release();
    }
}

CallFunc* TransitionScene::transitionCall(std::function<void()> function)
{
    std::shared_ptr<TransitionScene*> self = _self;
    return CallFunc::create([self, function]() {
        if (TransitionScene* transition = *self) {
            RefGuard keep(transition);
            function();
        }
    });
}

CallFunc* TransitionScene::finishCall()
{
    return transitionCall([this]() { finish(); });
}

Size TransitionScene::tiledGridOverWindow(int rows)
{
    const Size size = Director::getInstance()->getWinSize();
    const float aspect = size.width / size.height;
    const int widest = static_cast<int>(TiledGrid3D::kMaxTiles) / std::max(rows, 1);
    const int columns = std::clamp(truncateSaturating<int>(static_cast<float>(rows) * aspect), 0, widest);
    return Size(static_cast<float>(columns), static_cast<float>(rows));
}

} // namespace lyra
