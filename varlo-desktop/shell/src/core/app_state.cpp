/*
 * Sets the engine's threshold on construction and, on destruction, raises batch_cancel before
 * joining the batch thread.
 */
#include "core/app_state.h"

namespace varlo::shell {

AppState::AppState() { engine.lock()->unsure_threshold = kUnsureThreshold; }

AppState::~AppState() {
  batch_cancel.store(true);
  std::thread batch = batch_thread.take();
  if (batch.joinable()) batch.join();
}

}  // namespace varlo::shell
