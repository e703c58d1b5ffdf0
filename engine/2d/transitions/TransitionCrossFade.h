// The outgoing scene's picture fades out over the incoming scene's picture. Both scenes are
// captured into render textures once, when the transition starts, so what moves in them
// afterwards shows only after the hand-over. The pictures sit on a layer that is a child of
// the transition (z order 2, tag TransitionFade::kSceneFade); neither scene is visited while
// the transition runs.
//
// When a render texture cannot be made, the transition hands over at once without the effect.
#pragma once

#include "2d/transitions/TransitionScene.h"

namespace lyra {

class TransitionCrossFade : public TransitionScene
{
public:
    // Autoreleased; null when initialisation fails.
    static TransitionCrossFade* create(float t, Scene* scene);

    ~TransitionCrossFade() override;

    // Draws nothing: only the children of the transition are drawn.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Node::draw;
    void onEnter() override;
    void onExit() override;

protected:
    TransitionCrossFade();
};

} // namespace lyra
