// Every module's commands, in one list: a module adds its registration call here.
#include "core_commands.h"
#include "dispatcher.h"
#include "service.h"
#include "update.h"

namespace varlo::shell {

void register_commands(Dispatcher& d) {
  register_core_commands(d);
  register_service_commands(d);
  register_update_commands(d);
}

}  // namespace varlo::shell
