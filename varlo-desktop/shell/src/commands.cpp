// Every module's commands, in one list: a module adds its registration call here.
#include "batch.h"
#include "clipboard.h"
#include "core_commands.h"
#include "dict_store.h"
#include "dispatcher.h"
#include "doc_commands.h"
#include "map_files.h"
#include "rule_checks.h"
#include "service.h"
#include "settings.h"
#include "text_commands.h"
#include "update.h"

namespace varlo::shell {

void register_commands(Dispatcher& d) {
  register_core_commands(d);
  register_settings_commands(d);  // before the dictionary: start-up reads the settings first
  register_text_commands(d);
  register_clipboard(d);
  register_dict_commands(d);
  register_rule_commands(d);
  register_map_file_commands(d);
  register_doc_commands(d);
  register_batch_commands(d);
  register_service_commands(d);
  register_update_commands(d);
}

}  // namespace varlo::shell
