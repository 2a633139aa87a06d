/*
 * Construction sets the unsure threshold while holding the engine's lock.
 */
#include "app_state.h"

namespace varlo::shell {

AppState::AppState() { engine.lock()->unsure_threshold = kUnsureThreshold; }

}  // namespace varlo::shell
