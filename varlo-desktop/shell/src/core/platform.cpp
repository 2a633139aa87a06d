/*
 * Turns environment values, file URLs and paths into one another, and starts programs. Decoding a
 * URL and building one are separate passes over bytes, neither of which checks that the file
 * exists. Showing a file goes through the Host's spawn rather than calling spawn_program directly,
 * so the host decides how the helper programs run; a failed attempt to select the file falls
 * through to opening its folder.
 */
#include "core/platform.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/host_api.h"

namespace varlo::shell {

namespace fs = std::filesystem;

EnvLookup process_env() {
  // The value is copied out because getenv's pointer may be invalidated by a later change to the
  // environment.
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

namespace {

// $<var>/<id> when the variable holds an absolute path, else $HOME/<fallback>/<id>.
std::optional<fs::path> xdg_dir(const EnvLookup& env, const char* var, const char* fallback) {
  const fs::path id{"app.varlo.desensitize"};
  if (auto v = env(var); v && !v->empty() && fs::path(*v).is_absolute()) return fs::path(*v) / id;
  if (auto home = env("HOME"); home && !home->empty() && fs::path(*home).is_absolute())
    return fs::path(*home) / fallback / id;
  return std::nullopt;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folds only ASCII letters, so the result does not depend on the locale.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::optional<fs::path> data_dir_from(const EnvLookup& env) {
  return xdg_dir(env, "XDG_DATA_HOME", ".local/share");
}

std::optional<fs::path> executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

std::optional<fs::path> file_url_to_path(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || !iequals(url.substr(0, colon), "file")) return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const auto end = rest.find_first_of("/?#");
    const std::string_view host = rest.substr(0, end);
    if (!host.empty() && !iequals(host, "localhost")) return std::nullopt;
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  }
  // Query and fragment are cut before decoding, so an encoded "%3F" or "%23" stays part of the
  // file name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (rest.empty() || rest.front() != '/') return std::nullopt;

  std::string decoded;
  decoded.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // "%20" gives 2 * 16 + 0 = 32, a blank; an incomplete or non-hex escape such as "%4" or "%zz"
    // is kept literally.
    if (rest[i] == '%' && i + 2 < rest.size() &&
        hex_value(rest[i + 1]) >= 0 && hex_value(rest[i + 2]) >= 0) {
      decoded.push_back(static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2])));
      i += 2;
    } else {
      decoded.push_back(rest[i]);
    }
  }
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  // Normalising after decoding also resolves dots written as "%2E"; it works on the text alone and
  // follows no symbolic links.
  return fs::path(decoded).lexically_normal();
}

std::string file_uri(const fs::path& p) {
  std::error_code ec;
  fs::path abs = p.is_absolute() ? p : fs::absolute(p, ec);
  if (ec) abs = p;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  // Bytes must be unsigned here: a negative char would make c >> 4 index outside kHex. A comma,
  // 0x2C, gives digits 2 and 12, hence "%2C".
  for (unsigned char c : abs.string()) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::expected<int, std::string> spawn_program(const std::vector<std::string>& argv, bool wait) {
  if (argv.empty()) return std::unexpected(std::string("没有要启动的程序"));
  // The pointers borrow the strings of argv, which outlive the spawn call; the array must end with
  // a null pointer.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so errno is not consulted.
  if (const int rc = ::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ); rc != 0)
    return std::unexpected(std::system_category().message(rc) + " (os error " + std::to_string(rc) + ")");
  // The pid is captured by value because the detached thread can outlive this call. A wait
  // interrupted by a signal is retried.
  auto reap = [pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  };
  if (!wait) {
    // Without this wait an ended child would stay a zombie for as long as this process runs.
    std::thread([reap] { reap(); }).detach();
    return 0;
  }
  const int status = reap();
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A program killed by signal 9 answers 137, as shells report it.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Success means only that xdg-open started; its exit status is not seen.
std::expected<void, std::string> open_folder(Host& host, const fs::path& folder) {
  // A URI, not a path: a folder whose name begins with "-" cannot become an option.
  auto started = host.spawn({"xdg-open", file_uri(folder)}, false);
  if (!started) return std::unexpected(started.error());
  return {};
}

std::expected<void, std::string> reveal_file(Host& host, const fs::path& file) {
  // dbus-send splits array elements at commas; file_uri leaves none.
  auto shown = host.spawn({"dbus-send", "--session", "--print-reply", "--reply-timeout=3000",
                           "--dest=org.freedesktop.FileManager1", "--type=method_call",
                           "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                           "array:string:" + file_uri(file), "string:"},
                          true);
  // Because --print-reply waits for the answer, a refused call shows up as a nonzero status, which
  // leads to the fallback just as a failed start does.
  if (shown && *shown == 0) return {};
  return open_folder(host, file.parent_path().empty() ? fs::path("/") : file.parent_path());
}

}  // namespace varlo::shell
