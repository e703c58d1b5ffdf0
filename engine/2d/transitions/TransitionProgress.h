// A picture of one scene, captured into a render texture when the transition starts, shown
// through a ProgressTimer (a child of the transition, z order 2, tag kSceneRadial) whose
// percentage runs from `from` to `to` over the duration. The kinds choose the timer's shape;
// the base class has none ("override me - abstract class") and hands over at once, as does
// every kind when its render texture cannot be made.
#pragma once

#include <functional>

#include "2d/transitions/TransitionScene.h"

namespace lyra {

class ProgressTimer;
class RenderTexture;

class TransitionProgress : public TransitionScene
{
public:
    // The tag of the progress timer (hexadecimal C001).
    static const int kSceneRadial;

    // Autoreleased; null when initialisation fails.
    static TransitionProgress* create(float t, Scene* scene);

    ~TransitionProgress() override;

    void onEnter() override;
    void onExit() override;

    float getFrom() const { return _from; }
    float getTo() const { return _to; }
    Scene* getSceneToBeModified() const { return _sceneToBeModified; }

protected:
    TransitionProgress();

    // The incoming scene is drawn under the outgoing one.
    void sceneOrder() override;
    // The timer over the texture's sprite; the base reports and returns null.
    virtual ProgressTimer* progressTimerNodeWithRenderTexture(RenderTexture* texture);
    // The scene to picture and the percentages: the outgoing scene, 100 to 0.
    virtual void setupTransition();

    // What the kinds share: the timer of the type over the texture's sprite (flipped: the
    // texture holds the picture upside down), given the kind's settings, then the start
    // percentage, centred on the window.
    ProgressTimer* centredTimer(RenderTexture* texture, int type,
                                const std::function<void(ProgressTimer*)>& settings, float percentage);

    float _to;
    float _from;
    // The incoming or the outgoing scene; not owned.
    Scene* _sceneToBeModified;
};

} // namespace lyra
