// A colour layer covers the window in the first half, the scenes swap under it while it is
// opaque, and it clears again in the second half. The layer is a child of the transition
// (z order 2, tag kSceneFade) made when the transition starts and removed when it exits.
#pragma once

#include "2d/transitions/TransitionScene.h"
#include "base/Types.h"

namespace lyra {

class TransitionFade : public TransitionScene
{
public:
    // The tag of the colour layer (hexadecimal FADEFADE; negative in a signed tag).
    static const int kSceneFade;

    // Fades through the colour. Autoreleased; null when initialisation fails.
    static TransitionFade* create(float t, Scene* scene, const Color3B& color);
    // Fades through black.
    static TransitionFade* create(float t, Scene* scene);

    ~TransitionFade() override;

    using TransitionScene::initWithDuration;
    // The fade colour is (r, g, b, 0).
    bool initWithDuration(float t, Scene* scene, const Color3B& color);

    void onEnter() override;
    void onExit() override;

protected:
    TransitionFade();

    Color4B _color;
};

} // namespace lyra
