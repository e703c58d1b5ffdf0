#include "2d/transitions/TransitionCrossFade.h"

#include <GLES2/gl2.h>

#include "2d/LayerColor.h"
#include "2d/drawing/RenderTexture.h"
#include "2d/sprites/Sprite.h"
#include "2d/transitions/TransitionFade.h"
#include "actions/ActionComposite.h"
#include "actions/ActionInstants.h"
#include "actions/ActionProperty.h"
#include "base/Director.h"
#include "base/NumericCasts.h"

namespace lyra {

TransitionCrossFade::TransitionCrossFade() = default;

TransitionCrossFade::~TransitionCrossFade() = default;

TransitionCrossFade* TransitionCrossFade::create(float t, Scene* scene)
{
    auto* transition = new TransitionCrossFade();
    transition->autorelease();
    return transition->initWithDuration(t, scene) ? transition : nullptr;
}

void TransitionCrossFade::draw(Renderer* /*renderer*/, const Mat4& /*transform*/, uint32_t /*flags*/) {}

void TransitionCrossFade::onEnter()
{
    TransitionScene::onEnter();
    const Size size = Director::getInstance()->getWinSize();
    LayerColor* layer = LayerColor::create(Color4B(0, 0, 0, 0));

    // A picture of the scene, centred on the window.
    auto capture = [&size](Scene* scene) -> RenderTexture* {
        // A window a script gave no number or a huge one: the render texture refuses the sides.
        RenderTexture* texture =
            RenderTexture::create(truncateSaturating<int>(size.width), truncateSaturating<int>(size.height));
        if (texture == nullptr) {
            return nullptr;
        }
        texture->getSprite()->setAnchorPoint(Vec2(0.5f, 0.5f));
        texture->setPosition(Vec2(size.width / 2, size.height / 2));
        texture->setAnchorPoint(Vec2(0.5f, 0.5f));
        texture->begin();
        scene->visit();
        texture->end();
        return texture;
    };
    RenderTexture* inTexture = capture(_inScene);
    RenderTexture* outTexture = inTexture ? capture(_outScene) : nullptr;
    if (layer == nullptr || outTexture == nullptr) {
        // Without its pictures the transition has nothing to show: it hands over at once
        // rather than leaving input switched off for good.
        hideOutShowIn();
        finish();
        return;
    }

    inTexture->getSprite()->setBlendFunc(BlendFunc{GL_ONE, GL_ONE});
    outTexture->getSprite()->setBlendFunc(BlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA});

    // The outgoing picture is drawn on top.
    layer->addChild(inTexture);
    layer->addChild(outTexture);
    inTexture->getSprite()->setOpacity(255);
    outTexture->getSprite()->setOpacity(255);

    runTransitionAction(outTexture->getSprite(),
                        Sequence::create(FadeTo::create(_duration, 0),
                                         transitionCall([this]() { hideOutShowIn(); }), finishCall(), nullptr));
    addChild(layer, 2, TransitionFade::kSceneFade);
}

void TransitionCrossFade::onExit()
{
    removeChildByTag(TransitionFade::kSceneFade, false);
    TransitionScene::onExit();
}

} // namespace lyra
