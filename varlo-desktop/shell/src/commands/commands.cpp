// Every module's commands, in one list: a module adds its registration call here.
#include "commands/batch.h"
#include "commands/clipboard.h"
#include "commands/core_commands.h"
#include "app/dict_store.h"
#include "core/dispatcher.h"
#include "commands/doc_commands.h"
#include "app/map_files.h"
#include "commands/rule_checks.h"
#include "app/service.h"
#include "app/settings.h"
#include "commands/text_commands.h"
#include "app/update.h"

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
