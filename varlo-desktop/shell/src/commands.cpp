// Every module's commands, in one list: a module adds its registration call here.
#include "clipboard.h"
#include "core_commands.h"
#include "dict_store.h"
#include "dispatcher.h"
#include "text_commands.h"

namespace varlo::shell {

void register_commands(Dispatcher& d) {
  register_core_commands(d);
  register_text_commands(d);
  register_clipboard(d);
  register_dict_commands(d);
}

}  // namespace varlo::shell
