/*
 * Fills the engine's dictionary from disk during the Settings start-up phase.
 */
#include "app/dict_store.h"

#include <string>

#include "core/dispatcher.h"
#include "base/files.h"
#include "base/utf8.h"

namespace varlo::shell {

std::optional<std::filesystem::path> dict_path(App& app) {
  auto dir = app.host.data_dir();
  if (!dir) return std::nullopt;
  return *dir / kDictFileName;
}

void apply_dict(Dict& dict, std::string_view text) { dict = dict_from_text(text); }

void load_dict(App& app) {
  const auto path = dict_path(app);
  if (!path) return;
  auto text = files::read_regular(*path, kDictMaxBytes);
  if (!text || !utf8::valid(*text)) return;
  // The temporary engine lock ends with this statement, before dict_text is set. The text must be
  // parsed first, since the next line moves it away.
  apply_dict(app.state.engine.lock()->dict, *text);
  app.state.dict_text.set(std::move(*text));
}

void register_dict_commands(Dispatcher& d) { d.add_start_step(StartPhase::Settings, load_dict); }

}  // namespace varlo::shell
