#include "app/update.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/applog.h"
#include "core/dispatcher.h"
#include "core/host_api.h"
#include "app/http.h"
#include "core/identity.h"
#include "core/platform.h"

#ifndef VARLO_UPDATE_MANIFEST_URL
#define VARLO_UPDATE_MANIFEST_URL "https://update.varlo.invalid/update/latest.json"
#endif

extern char** environ;

namespace varlo::shell {
namespace {

namespace fs = std::filesystem;

// The public half of the release signing key (Base64 of its minisign public-key file). Not a
// secret; the private half is kept by whoever signs releases and is never in this repository.
constexpr std::string_view kReleasePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOUFGNDNFMjVERjI2Q0FCQwpSV1M4eWliZkpUNzBtdEpQ"
    "RzlHc21vdHAzZzg3WjRGNUp6cHVINmwvV1h6bGhCeWEwS3RRSnY5ago=";

constexpr std::string_view kPlatformKeys[] = {"linux-x86_64-tar.gz", "linux-x86_64"};
// A download slower than this has stalled once it lasts the configured time.
constexpr long kLowSpeedBytes = 1024;
constexpr std::size_t kMaxEntries = 200000;
constexpr std::uint64_t kMaxUnpackedBytes = 8ull << 30;
constexpr std::uint64_t kMaxLegacyMessageBytes = 1ull << 30;

std::string user_agent() { return "varlo-updater/" + std::string(kVersion); }

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), " \r\n\t", &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::unexpected(std::string("not Base64"));
  out.resize(len);
  return out;
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    start = end + 1;
  }
  return out;
}

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;
};

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<SemVer> parse_semver(std::string_view s) {
  if (auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);
  std::string_view pre;
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    pre = s.substr(dash + 1);
    s = s.substr(0, dash);
    if (pre.empty()) return std::nullopt;
  }
  SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    const auto dot = s.find('.');
    const std::string_view num = i < 2 ? s.substr(0, dot) : s;
    if ((i < 2 && dot == std::string_view::npos) || !all_digits(num)) return std::nullopt;
    if (std::from_chars(num.data(), num.data() + num.size(), *parts[i]).ec != std::errc()) return std::nullopt;
    if (i < 2) s = s.substr(dot + 1);
  }
  while (!pre.empty()) {
    const auto dot = pre.find('.');
    std::string id(pre.substr(0, dot));
    if (id.empty()) return std::nullopt;
    v.pre.push_back(std::move(id));
    if (dot == std::string_view::npos) break;
    pre = pre.substr(dot + 1);
    if (pre.empty()) return std::nullopt;
  }
  return v;
}

int compare_ids(const std::string& a, const std::string& b) {
  const bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0;
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0;
}

// A file named uniquely in `folder`, created exclusively.
std::expected<fs::path, std::string> temp_file_in(const fs::path& folder, const std::string& stem) {
  std::string pattern = (folder / (stem + "XXXXXX")).string();
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return std::unexpected("写不进 " + folder.string());
  ::close(fd);
  return fs::path(pattern);
}

std::expected<fs::path, std::string> temp_dir_in(const fs::path& folder, const std::string& stem) {
  std::string pattern = (folder / (stem + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return std::unexpected("写不进 " + folder.string());
  return fs::path(pattern);
}

// Whether `name` (an archive path) stays inside the folder it is unpacked into.
bool stays_inside(const fs::path& name) {
  if (name.empty() || name.is_absolute()) return false;
  int depth = 0;
  for (const auto& part : name.lexically_normal()) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (part != "." && !part.empty()) {
      ++depth;
    }
  }
  return true;
}

// Whether the existing path `p`, every link resolved, lies inside `base` (itself canonical).
// Parts of `p` that do not exist yet are taken as written.
bool resolves_inside(const fs::path& p, const fs::path& base) {
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(p, ec);
  if (ec) return false;  // a loop, or a folder that cannot be read
  const fs::path rel = real.lexically_relative(base);
  return !rel.empty() && *rel.begin() != "..";
}

std::string size_text(std::uint64_t bytes) {
  if (bytes >= (1ull << 20) && bytes % (1ull << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " 字节";
}

// The value of the "version:" item of a trusted comment (items separated by blanks or tabs).
std::optional<std::string> signed_version(std::string_view comment) {
  constexpr std::string_view kKey = "version:";
  std::size_t pos = 0;
  while (pos < comment.size()) {
    const auto start = comment.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos) break;
    auto end = comment.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = comment.size();
    const std::string_view item = comment.substr(start, end - start);
    if (item.starts_with(kKey)) {
      std::string v(item.substr(kKey.size()));
      if (!v.empty() && (v.front() == 'v' || v.front() == 'V')) v.erase(0, 1);
      return v;
    }
    pos = end;
  }
  return std::nullopt;
}

// Runs `program` with `args`, its input empty and its errors discarded, and answers what it wrote
// to its output: at most 4 KiB, within `seconds`, with exit status 0; otherwise the reason.
std::expected<std::string, std::string> program_output(const fs::path& program,
                                                        const std::vector<std::string>& args,
                                                        long seconds) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::string("无法建立管道"));
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> c_argv;
  for (auto& a : argv) c_argv.push_back(a.data());
  c_argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // A group of its own, so that whatever it starts ends with it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, program.c_str(), &fa, &attr, c_argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    return std::unexpected("启动不了（" + std::string(std::strerror(rc)) + "）");
  }
  std::string text;
  bool timed_out = false, too_long = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timed_out = ready == 0;
      break;
    }
    char buf[1024];
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() > 4096) {
      too_long = true;
      break;
    }
  }
  ::close(out[0]);
  int status = 0;
  // Its output has ended; it may still linger, but not past the deadline.
  while (!timed_out && !too_long) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return std::unexpected(std::string("等不到它结束"));
    if (std::chrono::steady_clock::now() >= deadline) timed_out = true;
    else std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (timed_out || too_long) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (timed_out) return std::unexpected("没有在 " + std::to_string(seconds) + " 秒内结束");
  if (too_long) return std::unexpected(std::string("输出太长"));
  if (!WIFEXITED(status)) return std::unexpected(std::string("异常退出"));
  if (WEXITSTATUS(status) != 0) return std::unexpected("退出状态 " + std::to_string(WEXITSTATUS(status)));
  return text;
}

// Whether <folder>/bin/varlo-desktop starts and answers "--version" with `version`.
std::expected<void, std::string> check_version(const fs::path& folder, const std::string& version, long seconds) {
  const auto answered = program_output(folder / "bin" / "varlo-desktop", {"--version"}, seconds);
  if (!answered) return std::unexpected("bin/varlo-desktop --version " + answered.error());
  std::string said = *answered;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
  if (said != version)
    return std::unexpected("bin/varlo-desktop --version 答的是“" + said.substr(0, 40) + "”，不是 " + version);
  return {};
}

fs::path previous_of(const fs::path& folder) { return fs::path(folder.string() + ".previous"); }

std::mutex g_overrides_mu;
std::optional<UpdateConfig> g_overrides;

}  // namespace

UpdateConfig default_update_config() {
  UpdateConfig c;
  c.manifest_url = VARLO_UPDATE_MANIFEST_URL;
  c.pubkey = std::string(kReleasePublicKey);
  std::error_code ec;
  if (fs::path exe = fs::read_symlink("/proc/self/exe", ec); !ec) c.executable = exe;
  std::lock_guard l(g_overrides_mu);
  if (g_overrides) {
    if (!g_overrides->manifest_url.empty()) c.manifest_url = g_overrides->manifest_url;
    if (!g_overrides->pubkey.empty()) c.pubkey = g_overrides->pubkey;
    if (!g_overrides->executable.empty()) c.executable = g_overrides->executable;
  }
  return c;
}

void override_update_config(UpdateConfig overrides) {
  std::lock_guard l(g_overrides_mu);
  g_overrides = std::move(overrides);
}

bool carries_marker(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return false;
  const fs::path marker = folder / kAppFolderMarker;
  if (!fs::is_regular_file(fs::symlink_status(marker, ec))) return false;
  std::ifstream in(marker, std::ios::binary);
  std::string first;
  if (!std::getline(in, first)) return false;
  if (!first.empty() && first.back() == '\r') first.pop_back();
  return first == kAppFolderMarkerLine;
}

std::expected<fs::path, std::string> application_folder(const fs::path& executable) {
  std::error_code ec;
  const fs::path exe = fs::canonical(executable, ec);
  if (ec) return std::unexpected("找不到程序 " + executable.string() + "（" + ec.message() + "）");
  const fs::path bin = exe.parent_path();
  const fs::path folder = bin.parent_path();
  if (bin.filename() != "bin" || folder == bin || folder.parent_path() == folder)
    return std::unexpected("程序 " + exe.string() + " 不在应用目录的 bin 里");
  if (!carries_marker(folder))
    return std::unexpected("目录 " + folder.string() + " 没有应用目录的标记 " + std::string(kAppFolderMarker));
  return folder;
}

void to_json(nlohmann::ordered_json& j, const UpdateInfo& u) {
  j = nlohmann::ordered_json{{"current", u.current}, {"version", u.version}, {"notes", u.notes}};
}

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto va = parse_semver(a), vb = parse_semver(b);
  if (!va || !vb) return std::nullopt;
  if (va->major != vb->major) return va->major < vb->major ? -1 : 1;
  if (va->minor != vb->minor) return va->minor < vb->minor ? -1 : 1;
  if (va->patch != vb->patch) return va->patch < vb->patch ? -1 : 1;
  if (va->pre.empty() != vb->pre.empty()) return va->pre.empty() ? 1 : -1;
  for (std::size_t i = 0; i < std::min(va->pre.size(), vb->pre.size()); ++i)
    if (int c = compare_ids(va->pre[i], vb->pre[i]); c != 0) return c;
  if (va->pre.size() != vb->pre.size()) return va->pre.size() < vb->pre.size() ? -1 : 1;
  return 0;
}

std::expected<std::optional<PendingUpdate>, std::string> check_for_update(const UpdateConfig& config,
                                                                          std::string_view current) {
  http::Request req;
  req.url = config.manifest_url;
  req.headers = {"Accept: application/json", "User-Agent: " + user_agent()};
  req.follow_https_redirects = true;
  req.low_speed_bytes = kLowSpeedBytes;
  req.low_speed_seconds = config.stall_seconds;
  // The answer is collected here so that an oversized one stops as soon as it is too large.
  std::string body;
  bool too_large = false;
  req.on_piece = [&](std::string_view piece, std::optional<std::uint64_t> total) {
    if ((total && *total > config.max_manifest_bytes) ||
        body.size() + piece.size() > config.max_manifest_bytes) {
      too_large = true;
      return false;
    }
    body.append(piece);
    return true;
  };
  auto res = http::send(req);
  if (too_large) return std::unexpected("版本信息超过 " + size_text(config.max_manifest_bytes) + " 的上限");
  if (!res) return std::unexpected("读不到版本信息（" + res.error().message + "）");
  if (res->status == 204) return std::optional<PendingUpdate>();
  if (res->status < 200 || res->status > 299)
    return std::unexpected("版本信息服务器返回状态 " + std::to_string(res->status));
  const auto m = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!m.is_object()) return std::unexpected(std::string("版本信息看不懂"));
  const auto text = [](const nlohmann::json& o, const char* key) -> std::optional<std::string> {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto version = text(m, "version");
  if (!version) version = text(m, "name");
  if (!version) return std::unexpected(std::string("版本信息里没有版本号"));
  if (!version->empty() && (version->front() == 'v' || version->front() == 'V')) version->erase(0, 1);
  const auto newer = compare_versions(*version, current);
  if (!newer) return std::unexpected("版本号看不懂：" + *version);
  if (*newer <= 0) return std::optional<PendingUpdate>();

  PendingUpdate u;
  u.current = std::string(current);
  u.version = *version;
  u.notes = text(m, "notes").value_or("");
  if (auto p = m.find("platforms"); p != m.end() && p->is_object()) {
    for (std::string_view key : kPlatformKeys) {
      auto entry = p->find(key);
      if (entry == p->end() || !entry->is_object()) continue;
      auto url = text(*entry, "url"), sig = text(*entry, "signature");
      if (url && sig) {
        u.url = *url;
        u.signature = *sig;
        return u;
      }
    }
    return std::unexpected(std::string("没有适合本机（linux-x86_64）的更新包"));
  }
  auto url = text(m, "url"), sig = text(m, "signature");
  if (!url || !sig) return std::unexpected(std::string("版本信息里没有更新包的地址或签名"));
  u.url = *url;
  u.signature = *sig;
  return u;
}

std::expected<std::string, std::string> verify_minisign(const fs::path& file, std::string_view signature_b64,
                                                 std::string_view pubkey_b64) {
  if (sodium_init() < 0) return std::unexpected(std::string("signature check unavailable"));
  auto pub_file = base64_decode(pubkey_b64);
  if (!pub_file) return std::unexpected(std::string("invalid public key for the signature check"));
  const auto pub_lines = lines_of(*pub_file);
  auto pub = pub_lines.size() >= 2 ? base64_decode(pub_lines[1]) : std::unexpected(std::string());
  if (!pub || pub->size() != 42 || pub->substr(0, 2) != "Ed")
    return std::unexpected(std::string("invalid public key for the signature check"));

  auto sig_file = base64_decode(signature_b64);
  if (!sig_file) return std::unexpected(std::string("signature is not Base64"));
  const auto sig_lines = lines_of(*sig_file);
  if (sig_lines.size() < 4) return std::unexpected(std::string("signature file is incomplete"));
  auto sig = base64_decode(sig_lines[1]);
  if (!sig || sig->size() != 74) return std::unexpected(std::string("signature line is malformed"));
  const std::string alg = sig->substr(0, 2);
  if (alg != "Ed" && alg != "ED") return std::unexpected(std::string("signature algorithm is unknown"));
  if (sig->substr(2, 8) != pub->substr(2, 8))
    return std::unexpected(std::string("signature was made with another key"));
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (sig_lines[2].rfind(kTrusted, 0) != 0) return std::unexpected(std::string("signature has no trusted comment"));
  auto global = base64_decode(sig_lines[3]);
  if (!global || global->size() != crypto_sign_BYTES)
    return std::unexpected(std::string("global signature is malformed"));

  const auto* pk = reinterpret_cast<const unsigned char*>(pub->data() + 10);
  const auto* sig64 = reinterpret_cast<const unsigned char*>(sig->data() + 10);
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(std::string("downloaded package cannot be read for the signature check"));
  bool ok = false;
  if (alg == "ED") {
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> buf(1 << 16);
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
      crypto_generichash_update(&st, reinterpret_cast<const unsigned char*>(buf.data()),
                                static_cast<unsigned long long>(in.gcount()));
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&st, hash, sizeof hash);
    ok = crypto_sign_verify_detached(sig64, hash, sizeof hash, pk) == 0;
  } else {
    std::error_code ec;
    if (fs::file_size(file, ec) > kMaxLegacyMessageBytes || ec)
      return std::unexpected(std::string("package too large for a legacy signature"));
    const std::string data((std::istreambuf_iterator<char>(in)), {});
    ok = crypto_sign_verify_detached(sig64, reinterpret_cast<const unsigned char*>(data.data()),
                                     data.size(), pk) == 0;
  }
  if (!ok) return std::unexpected(std::string("signature does not match the package"));
  const std::string comment = sig_lines[2].substr(kTrusted.size());
  std::string signed_global(sig->substr(10, 64));
  signed_global += comment;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_global.data()),
                                  signed_global.size(), pk) != 0)
    return std::unexpected(std::string("global signature does not match the trusted comment"));
  return comment;
}

std::expected<void, std::string> unpack_package(const fs::path& archive_path, const fs::path& target) {
  using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
  using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;
  Reader in(archive_read_new(), archive_read_free);
  Writer out(archive_write_disk_new(), archive_write_free);
  if (!in || !out) return std::unexpected(std::string("解包失败：内存不足"));
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Each name is checked, then prefixed with the target folder, so it is absolute when written;
  // the writer still refuses ".." and writing through a link.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME);
  std::error_code ec;
  const fs::path base = fs::canonical(target, ec);
  if (ec) return std::unexpected("解包失败：" + ec.message());
  if (archive_read_open_filename(in.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK)
    return std::unexpected("更新包打不开：" + std::string(archive_error_string(in.get()) ?: ""));
  std::size_t entries = 0;
  std::uint64_t bytes = 0;
  for (;;) {
    archive_entry* e = nullptr;
    const int r = archive_read_next_header(in.get(), &e);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK) return std::unexpected("更新包损坏：" + std::string(archive_error_string(in.get()) ?: ""));
    if (++entries > kMaxEntries) return std::unexpected(std::string("更新包里的文件太多"));
    const char* raw = archive_entry_pathname(e);
    const fs::path name = raw ? fs::path(raw) : fs::path();
    if (!stays_inside(name)) return std::unexpected("更新包里有不安全的路径：" + name.string());
    const auto type = archive_entry_filetype(e);
    // The textual check alone is not enough: "l2 -> ." then "esc -> l2/.." passes it, so each
    // link is also followed through the links already on disk.
    if (const char* hard = archive_entry_hardlink(e)) {
      if (!stays_inside(hard) || !resolves_inside(base / hard, base))
        return std::unexpected("更新包里有不安全的链接：" + name.string());
      archive_entry_set_hardlink(e, (target / hard).c_str());
    } else if (type == AE_IFLNK) {
      const char* to = archive_entry_symlink(e);
      if (!to || fs::path(to).is_absolute() || !stays_inside(name.parent_path() / to) ||
          !resolves_inside(base / name.parent_path() / to, base))
        return std::unexpected("更新包里有不安全的链接：" + name.string());
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return std::unexpected("更新包里有不支持的文件类型：" + name.string());
    }
    bytes += static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(e)));
    if (bytes > kMaxUnpackedBytes) return std::unexpected(std::string("更新包解开后太大"));
    archive_entry_set_pathname(e, (target / name).c_str());
    if (archive_write_header(out.get(), e) != ARCHIVE_OK)
      return std::unexpected("解包失败：" + std::string(archive_error_string(out.get()) ?: ""));
    const void* block;
    size_t size;
    la_int64_t offset;
    for (;;) {
      const int rb = archive_read_data_block(in.get(), &block, &size, &offset);
      if (rb == ARCHIVE_EOF) break;
      if (rb != ARCHIVE_OK) return std::unexpected("更新包损坏：" + std::string(archive_error_string(in.get()) ?: ""));
      if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK)
        return std::unexpected("解包失败：" + std::string(archive_error_string(out.get()) ?: ""));
    }
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return std::unexpected("解包失败：" + std::string(archive_error_string(out.get()) ?: ""));
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    return std::unexpected("解包失败：" + std::string(archive_error_string(out.get()) ?: ""));
  // A later link can change where an earlier one leads ("esc -> l2/.." before "l2 -> ."): every
  // link is followed once more now that all of them exist.
  for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_symlink(ec) && !resolves_inside(it->path(), base))
      return std::unexpected("更新包里有不安全的链接：" + it->path().lexically_relative(base).string());
  }
  if (ec) return std::unexpected("解包失败：" + ec.message());
  return {};
}

std::expected<fs::path, std::string> download_and_install(
    const UpdateConfig& config, const PendingUpdate& update,
    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress) {
  // Before anything is fetched: only the running executable's own application folder is ever
  // replaced. The reason goes to the log; the user reads one sentence.
  const auto folder = application_folder(config.executable);
  if (!folder) {
    applog::log("自动更新不可用：" + folder.error());
    return std::unexpected(std::string(kNotSelfUpdating));
  }
  if (update.url.rfind("https://", 0) != 0) return std::unexpected("更新包地址不是 https：" + update.url);
  const fs::path root = *folder;
  const fs::path parent = root.parent_path();
  std::error_code ec;

  auto package = temp_file_in(parent, ".varlo-update-");
  if (!package) return std::unexpected(package.error());
  struct Cleanup {
    std::vector<fs::path> paths;
    ~Cleanup() {
      std::error_code e;
      for (const auto& p : paths) fs::remove_all(p, e);
    }
  } cleanup{{*package}};

  {
    std::ofstream out(*package, std::ios::binary | std::ios::trunc);
    std::uint64_t received = 0;
    bool too_large = false;
    http::Request req;
    req.url = update.url;
    req.headers = {"Accept: application/octet-stream", "User-Agent: " + user_agent()};
    req.follow_https_redirects = true;
    req.low_speed_bytes = kLowSpeedBytes;
    req.low_speed_seconds = config.stall_seconds;
    req.on_piece = [&](std::string_view piece, std::optional<std::uint64_t> total) {
      if ((total && *total > config.max_package_bytes) || received + piece.size() > config.max_package_bytes) {
        too_large = true;
        return false;
      }
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      if (!out) return false;
      received += piece.size();
      progress(received, total);
      return true;
    };
    auto res = http::send(req);
    if (too_large) return std::unexpected("更新包超过 " + size_text(config.max_package_bytes) + " 的上限");
    if (!res) return std::unexpected("下载中断（" + res.error().message + "）");
    if (res->status < 200 || res->status > 299)
      return std::unexpected("下载更新包时服务器返回状态 " + std::to_string(res->status));
    out.close();
    if (!out) return std::unexpected("写不进 " + package->string());
  }
  auto comment = verify_minisign(*package, update.signature, config.pubkey);
  if (!comment) return std::unexpected(comment.error());
  // The manifest is not signed, its version could be anything; the trusted comment is.
  const auto signed_as = signed_version(*comment);
  if (!signed_as) return std::unexpected(std::string("signature names no version (version:<v> in its trusted comment)"));
  if (*signed_as != update.version)
    return std::unexpected("signature is for version " + *signed_as + ", the source offers " + update.version);
  if (const auto newer = compare_versions(*signed_as, update.current); !newer || *newer <= 0)
    return std::unexpected("signature is for version " + *signed_as + ", not newer than " + update.current);

  auto fresh = temp_dir_in(parent, ".varlo-new-");
  if (!fresh) return std::unexpected(fresh.error());
  cleanup.paths.push_back(*fresh);
  if (auto ok = unpack_package(*package, *fresh); !ok) return std::unexpected(ok.error());
  if (!carries_marker(*fresh))
    return std::unexpected("更新包里没有应用目录的标记 " + std::string(kAppFolderMarker));
  // The new version must at least start and know who it is before the old one steps aside.
  if (auto ok = check_version(*fresh, update.version, config.version_check_seconds); !ok)
    return std::unexpected("新版本检查失败：" + ok.error());
  // mkdtemp made it private; the installed folder keeps the mode it had.
  const auto mode = fs::status(root, ec).permissions();
  if (ec) return std::unexpected("读不了安装目录的权限（" + ec.message() + "）");
  fs::permissions(*fresh, mode, fs::perm_options::replace, ec);
  if (ec) return std::unexpected("设不了新目录的权限（" + ec.message() + "）");

  // Left by an update whose new version never started: it is ours and may go; anything else
  // under that name is not touched.
  const fs::path previous = previous_of(root);
  if (fs::exists(fs::symlink_status(previous, ec))) {
    if (!carries_marker(previous))
      return std::unexpected(previous.string() + " 已经存在，而且不是本应用的目录");
    fs::remove_all(previous, ec);
    if (ec) return std::unexpected("删不掉上次更新留下的 " + previous.string() + "（" + ec.message() + "）");
  }
  // Two renames within one folder: the old version stays whole until the new one is in place.
  fs::rename(root, previous, ec);
  if (ec) return std::unexpected("替换不了安装目录（" + ec.message() + "）");
  fs::rename(*fresh, root, ec);
  if (ec) {
    std::error_code back;
    fs::rename(previous, root, back);
    return std::unexpected("替换不了安装目录（" + ec.message() + "）");
  }
  // The restart runs the program from this very path once the window is gone; whatever keeps it
  // from starting there is found now, while the old version can still go back and say so.
  if (auto ok = check_version(root, update.version, config.version_check_seconds); !ok) {
    const auto back = roll_back_update(root);
    return std::unexpected("新版本启动失败：" + ok.error() + (back ? "，已恢复原来的版本" : "；" + back.error()));
  }
  return root;
}

std::expected<void, std::string> roll_back_update(const fs::path& folder) {
  const fs::path previous = previous_of(folder);
  if (!carries_marker(previous)) return std::unexpected("没有可以恢复的旧版本 " + previous.string());
  auto failed = temp_dir_in(folder.parent_path(), ".varlo-failed-");
  if (!failed) return std::unexpected(failed.error());
  std::error_code ec;
  // Renaming onto the empty folder just made keeps the name unique.
  fs::rename(folder, *failed, ec);
  if (ec) {
    fs::remove(*failed, ec);
    return std::unexpected("恢复不了旧版本（" + ec.message() + "）");
  }
  fs::rename(previous, folder, ec);
  if (ec) {
    std::error_code back;
    fs::rename(*failed, folder, back);
    return std::unexpected("恢复不了旧版本（" + ec.message() + "）");
  }
  fs::remove_all(*failed, ec);
  return {};
}

void remove_previous_version(const fs::path& executable) {
  const auto folder = application_folder(executable);
  if (!folder) return;
  const fs::path previous = previous_of(*folder);
  if (!carries_marker(previous)) return;
  std::error_code ec;
  fs::remove_all(previous, ec);
  if (ec) applog::log("删不掉更新前的旧版本 " + previous.string() + "：" + ec.message());
}

void register_update_commands(Dispatcher& d, std::function<UpdateConfig()> config) {
  d.add("check_update", Mode::Async, [config](App& app) -> Answer {
    const UpdateConfig c = config();
    if (c.manifest_url.empty() || c.pubkey.empty()) return std::unexpected(std::string("没有配置更新来源"));
    auto found = check_for_update(c, kVersion);
    if (!found) return std::unexpected("检查更新失败：" + found.error());
    std::shared_ptr<PendingUpdate> stored;
    if (*found) stored = std::make_shared<PendingUpdate>(**found);
    app.state.update.set(stored);
    if (!stored) return nullptr;
    return nlohmann::ordered_json(UpdateInfo{stored->current, stored->version, stored->notes});
  });
  d.add("install_update", Mode::Async, [config](App& app) -> Answer {
    const std::shared_ptr<PendingUpdate> taken = app.state.update.take();
    if (!taken) return std::unexpected(std::string("没有可安装的更新，请先检查更新"));
    auto ok = download_and_install(config(), *taken, [&app](std::uint64_t done, std::optional<std::uint64_t> total) {
      app.host.emit("update-progress", nlohmann::json::array({done, total ? nlohmann::json(*total) : nlohmann::json()}));
    });
    if (!ok) {
      const std::string& e = ok.error();
      if (e.find("signature") != std::string::npos || e.find("Signature") != std::string::npos)
        return std::unexpected(std::string(
            "更新包校验失败，已取消安装，当前版本不受影响。请稍后再试，或到官网下载最新版。"));
      return std::unexpected("更新下载或安装失败，当前版本不受影响。请检查网络后重试。（" + e + "）");
    }
    app.host.restart();
    return nullptr;
  });
}

}  // namespace varlo::shell
