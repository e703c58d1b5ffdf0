#include "base/EventListenerController.h"

namespace lyra {

const std::string EventListenerController::LISTENER_ID = "__ly_controller";

} // namespace lyra
