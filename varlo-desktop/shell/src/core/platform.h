// platform.h — the Linux side of folders, file URLs and showing files: pure functions that both
// the desktop host and the headless driver use, so both behave alike.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varlo::shell {

class Host;

// Reads an environment variable; none when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_env();

// The per-user application-data folder: $XDG_DATA_HOME/app.varlo.desensitize, or
// $HOME/.local/share/app.varlo.desensitize when XDG_DATA_HOME is unset, empty or relative.
// None when neither gives an absolute folder. (The log folder is applog::folder.)
std::optional<std::filesystem::path> data_dir_from(const EnvLookup& env);

// The folder of the running executable; none when /proc cannot tell.
std::optional<std::filesystem::path> executable_dir();

// The local path of a file URL handed over by the desktop: the scheme must be "file" and the
// host empty or "localhost" (any case); the path is percent-decoded and its "." and ".."
// segments resolved. None for any other URL, a URL without a path, or one whose path decodes to
// a NUL byte.
std::optional<std::filesystem::path> file_url_to_path(std::string_view url);

// "file://" and the absolute form of `p` with every byte except ASCII letters, digits, "-._~"
// and "/" percent-encoded, so the URI holds no blank, comma or quote and never starts with "-".
std::string file_uri(const std::filesystem::path& p);

// Starts `argv` (argv[0] looked up on PATH) with this exact argument vector, never through a
// shell, with the process's environment. With `wait`, answers its exit status (128 + the signal
// when a signal ended it); without, answers 0 once it has started and reaps it in the background.
// The error is the system's message when it cannot be started. What real hosts use for
// Host::spawn.
std::expected<int, std::string> spawn_program(const std::vector<std::string>& argv, bool wait);

// Shows `file` selected in the file manager (the FileManager1 D-Bus call, waited for); when
// that fails, opens the folder that holds it. Neither opens nor runs the file itself. The
// error is the system's message when not even the folder can be opened.
std::expected<void, std::string> reveal_file(Host& host, const std::filesystem::path& file);
// Opens a folder in the file manager.
std::expected<void, std::string> open_folder(Host& host, const std::filesystem::path& folder);

}  // namespace varlo::shell
