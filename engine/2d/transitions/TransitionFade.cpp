/*
 * Runs a colour layer through fade-in, scene swap and fade-out as one sequence on the layer, each
 * fade taking half the duration. The colour is fixed at initialisation, used when the transition
 * enters, and the layer is found again by its tag on exit.
 */
#include "2d/transitions/TransitionFade.h"

#include "2d/LayerColor.h"
#include "actions/ActionComposite.h"
#include "actions/ActionInstants.h"
#include "actions/ActionProperty.h"

namespace lyra {

const int TransitionFade::kSceneFade = static_cast<int>(0xFADEFADEu);

TransitionFade::TransitionFade() : _color(0, 0, 0, 0) {}

TransitionFade::~TransitionFade() = default;

TransitionFade* TransitionFade::create(float t, Scene* scene, const Color3B& color)
{
    auto* transition = new TransitionFade();
    transition->autorelease();
    return transition->initWithDuration(t, scene, color) ? transition : nullptr;
}

TransitionFade* TransitionFade::create(float t, Scene* scene)
{
    return create(t, scene, Color3B::BLACK);
}

bool TransitionFade::initWithDuration(float t, Scene* scene, const Color3B& color)
{
    if (!TransitionScene::initWithDuration(t, scene)) {
        return false;
    }
    // Alpha starts at 0 so that the outgoing scene is still fully visible when the fade-in begins.
    _color = Color4B(color.r, color.g, color.b, 0);
    return true;
}

void TransitionFade::onEnter()
{
    TransitionScene::onEnter();
    LayerColor* layer = LayerColor::create(_color);
    // Hidden until hideOutShowIn runs between the two fades: with a duration of 2, that is after 1
    // second.
    _inScene->setVisible(false);
    addChild(layer, 2, kSceneFade);
    Node* fader = getChildByTag(kSceneFade);
    const float half = _duration / 2;
    runTransitionAction(fader, Sequence::create(FadeIn::create(half),
                                                transitionCall([this]() { hideOutShowIn(); }),
                                                FadeOut::create(half), finishCall(), nullptr));
}

void TransitionFade::onExit()
{
    TransitionScene::onExit();
    removeChildByTag(kSceneFade, false);
}

} // namespace lyra
