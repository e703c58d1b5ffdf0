/*
 * Defines the destructor out of line, so the header only declares it.
 */
#include "2d/TransitionEaseScene.h"

namespace lyra {

TransitionEaseScene::~TransitionEaseScene() = default;

} // namespace lyra
