#include "app/dict_store.h"

#include <string>
#include <system_error>

#include "core/applog.h"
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

namespace {

// Keeps a dictionary file that cannot be used under the backup name, so that the next save does
// not overwrite the user's words (saved in another encoding, say).
void move_aside(const std::filesystem::path& path, std::string_view reason) {
  std::error_code ec;
  std::filesystem::rename(path, path.parent_path() / kDictBackupName, ec);
  if (ec) {
    applog::log("词典文件" + std::string(reason) + "，也无法改名保留（" + err(ec) + "）；词典为空");
    return;
  }
  applog::log("词典文件" + std::string(reason) + "，已改名为 " + std::string(kDictBackupName) +
              "，词典为空");
}

}  // namespace

void load_dict(App& app) {
  const auto path = dict_path(app);
  if (!path) return;
  auto text = files::read_regular(*path, kDictMaxBytes);
  if (!text) {
    if (text.error() == files::ReadError::TooLarge) move_aside(*path, "过大");
    return;
  }
  if (!utf8::valid(*text)) {
    move_aside(*path, "不是 UTF-8 文本");
    return;
  }
  apply_dict(app.state.engine.lock()->dict, *text);
  app.state.dict_text.set(std::move(*text));
}

void register_dict_commands(Dispatcher& d) { d.add_start_step(StartPhase::Settings, load_dict); }

}  // namespace varlo::shell
