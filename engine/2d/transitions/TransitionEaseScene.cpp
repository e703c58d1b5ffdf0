/*
 * Holds only the out-of-line virtual destructor of the easing interface.
 */
#include "2d/transitions/TransitionEaseScene.h"

namespace lyra {

TransitionEaseScene::~TransitionEaseScene() = default;

} // namespace lyra
