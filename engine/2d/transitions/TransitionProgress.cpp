/*
 * Draws one scene into a render texture on entry and animates a timer over that picture until the
 * hand-over. On entry, setupTransition picks the scene and percentages, the scene is visited into
 * the texture, and the virtual progressTimerNodeWithRenderTexture wraps it in a timer. Kinds can
 * build that timer through centredTimer and so differ only in a few settings.
 */
#include "2d/transitions/TransitionProgress.h"

#include "2d/drawing/ProgressTimer.h"
#include "2d/drawing/RenderTexture.h"
#include "2d/sprites/Sprite.h"
#include "actions/ActionComposite.h"
#include "actions/ActionInstants.h"
#include "actions/ActionProgressTimer.h"
#include "base/Director.h"
#include "base/NumericCasts.h"

namespace lyra {

const int TransitionProgress::kSceneRadial = 0xC001;

TransitionProgress::TransitionProgress() : _to(0.0f), _from(0.0f), _sceneToBeModified(nullptr) {}

TransitionProgress::~TransitionProgress() = default;

TransitionProgress* TransitionProgress::create(float t, Scene* scene)
{
    auto* transition = new TransitionProgress();
    // Autoreleased before initialising, so a failed initWithDuration can return null and leave the
    // object to the pool.
    transition->autorelease();
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

void TransitionProgress::sceneOrder()
{
    _isInSceneOnTop = false;
}

void TransitionProgress::setupTransition()
{
    _sceneToBeModified = _outScene;
    _from = 100;
    _to = 0;
}

ProgressTimer* TransitionProgress::progressTimerNodeWithRenderTexture(RenderTexture* /*texture*/)
{
    LYASSERT(false, "override me - abstract class");
    return nullptr;
}

// The type comes as an int because the header only forward-declares ProgressTimer and cannot name
// its nested Type.
ProgressTimer* TransitionProgress::centredTimer(RenderTexture* texture, int type,
                                                const std::function<void(ProgressTimer*)>& settings, float percentage)
{
    const Size size = Director::getInstance()->getWinSize();
    ProgressTimer* timer = ProgressTimer::create(texture->getSprite());
    if (Sprite* sprite = timer->getSprite()) {
        sprite->setFlippedY(true);
    }
    timer->setType(static_cast<ProgressTimer::Type>(type));
    settings(timer);
    timer->setPercentage(percentage);
    timer->setPosition(Vec2(size.width / 2, size.height / 2));
    timer->setAnchorPoint(Vec2(0.5f, 0.5f));
    return timer;
}

void TransitionProgress::onEnter()
{
    TransitionScene::onEnter();
    // Must precede the null check below: the constructor leaves _sceneToBeModified null until this
    // chooses a scene.
    setupTransition();

    const Size size = Director::getInstance()->getWinSize();
    // A window a script gave no number or a huge one: the render texture refuses the sides.
    RenderTexture* texture =
        RenderTexture::create(truncateSaturating<int>(size.width), truncateSaturating<int>(size.height));
    if (texture == nullptr || _sceneToBeModified == nullptr) {
        // Nothing to show the change through: hand over at once rather than leave input off.
        hideOutShowIn();
        // Only schedules setNewScene, so the director does not replace the scene from inside this
        // onEnter.
        finish();
        return;
    }
    texture->getSprite()->setAnchorPoint(Vec2(0.5f, 0.5f));
    texture->setPosition(Vec2(size.width / 2, size.height / 2));
    texture->setAnchorPoint(Vec2(0.5f, 0.5f));

    texture->beginWithClear(0, 0, 0, 1);
    _sceneToBeModified->visit();
    texture->end();

    // From now on only the outgoing scene's picture is seen.
    if (_sceneToBeModified == _outScene) {
        // Hiding follows the capture, as the scene must still be visible when visited.
        hideOutShowIn();
    }

    ProgressTimer* timer = progressTimerNodeWithRenderTexture(texture);
    if (timer == nullptr) {
        hideOutShowIn();
        finish();
        return;
    }
    // With 100 to 0 over 2 seconds, the timer stands at 50 after 1 second; finishCall runs once it
    // reaches 0.
    runTransitionAction(timer, Sequence::create(ProgressFromTo::create(_duration, _from, _to), finishCall(), nullptr));
    addChild(timer, 2, kSceneRadial);
}

void TransitionProgress::onExit()
{
    // Each successful onEnter adds a new timer, so the old one must not stay behind under the same
    // tag.
    removeChildByTag(kSceneRadial, true);
    TransitionScene::onExit();
}

} // namespace lyra
