/*
 * Finds a newer release in a JSON manifest, downloads its package, verifies the signature, unpacks
 * it and puts it in place of the installed folder. The check command stores the update it found in
 * the app state and the install command takes it from there, so a check has to come first. The
 * signature is verified on the downloaded file before anything is unpacked, and unpacking goes to
 * a new folder beside the installation. Errors travel as text up to the commands, which wrap them
 * in a message for the user.
 */
#include "app/update.h"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <stdlib.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "core/dispatcher.h"
#include "core/host_api.h"
#include "app/http.h"
#include "core/identity.h"
#include "core/platform.h"

#ifndef VARLO_UPDATE_MANIFEST_URL
#define VARLO_UPDATE_MANIFEST_URL "https://update.varlo.invalid/update/latest.json"
#endif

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
// This is 1 GiB. A legacy signature covers the package itself, which verify_minisign then holds in
// memory as a whole; the prehashed form is read in blocks and needs no such limit.
constexpr std::uint64_t kMaxLegacyMessageBytes = 1ull << 30;

std::string user_agent() { return "varlo-updater/" + std::string(kVersion); }

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  // Decoded data is never longer than its Base64 text, so the text's size is room enough, and the
  // string is cut to the real length afterwards.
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
  // The test is <= so that the piece after a final line feed counts as a line: "a\n" gives "a" and
  // an empty line, and empty text gives one empty line. A carriage return is dropped from the last
  // line too.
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
  // Build data is cut off first, since it may contain a dash: 1.0.0+a-b must not be read as a
  // pre-release. It plays no part in ordering, so 1.0.0+5 equals 1.0.0.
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
    // Numbers are compared as text, the longer one being larger, so their size cannot overflow:
    // "9" comes before "10". This relies on there being no leading zeros, which SemVer forbids.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : a.compare(b) > 0;
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0;
}

// A file named uniquely in `folder`, created exclusively.
std::expected<fs::path, std::string> temp_file_in(const fs::path& folder, const std::string& stem) {
  // mkstemp writes the final name over the X's, so it needs a writable buffer, which then becomes
  // the answer. The file stays on disk, and deleting it is up to the caller.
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
  // Counts depth over the normalised path: "a/../b" becomes "b" and passes, while "a/../../b"
  // becomes "../b" and drops to -1. The test is on the text alone and does not look at links on
  // disk.
  for (const auto& part : name.lexically_normal()) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (part != "." && !part.empty()) {
      ++depth;
    }
  }
  return true;
}

}  // namespace

UpdateConfig default_update_config() {
  UpdateConfig c;
  c.manifest_url = VARLO_UPDATE_MANIFEST_URL;
  c.pubkey = std::string(kReleasePublicKey);
  // The root is one level above the executable's folder: for /opt/app/bin it is /opt/app. If that
  // folder cannot be found the field is left alone, and download_and_install refuses an empty
  // root.
  if (auto exe = executable_dir()) c.install_root = exe->parent_path();
  return c;
}

void to_json(nlohmann::ordered_json& j, const UpdateInfo& u) {
  j = nlohmann::ordered_json{{"current", u.current}, {"version", u.version}, {"notes", u.notes}};
}

// Answers -1, 0 or 1, or nothing when either text is not a version, which lets check_for_update
// tell "not newer" from "not understood".
std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  const auto va = parse_semver(a), vb = parse_semver(b);
  if (!va || !vb) return std::nullopt;
  if (va->major != vb->major) return va->major < vb->major ? -1 : 1;
  if (va->minor != vb->minor) return va->minor < vb->minor ? -1 : 1;
  if (va->patch != vb->patch) return va->patch < vb->patch ? -1 : 1;
  // With equal numbers a pre-release is older than the release, so 1.2.0-rc.1 comes before 1.2.0.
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
  auto res = http::send(req);
  if (!res) return std::unexpected("读不到版本信息（" + res.error().message + "）");
  // Status 204 means there is no update. It has to be handled before the parsing, since its empty
  // body is not JSON and would be reported as an error.
  if (res->status == 204) return std::optional<PendingUpdate>();
  if (res->status < 200 || res->status > 299)
    return std::unexpected("版本信息服务器返回状态 " + std::to_string(res->status));
  const auto m = nlohmann::json::parse(res->body, nullptr, /*allow_exceptions=*/false);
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
    // Once a platforms object is present, the top-level url and signature are not consulted, so a
    // manifest made for other systems gives an error and not a package that does not fit.
    return std::unexpected(std::string("没有适合本机（linux-x86_64）的更新包"));
  }
  auto url = text(m, "url"), sig = text(m, "signature");
  if (!url || !sig) return std::unexpected(std::string("版本信息里没有更新包的地址或签名"));
  u.url = *url;
  u.signature = *sig;
  return u;
}

std::expected<void, std::string> verify_minisign(const fs::path& file, std::string_view signature_b64,
                                                 std::string_view pubkey_b64) {
  if (sodium_init() < 0) return std::unexpected(std::string("signature check unavailable"));
  auto pub_file = base64_decode(pubkey_b64);
  if (!pub_file) return std::unexpected(std::string("invalid public key for the signature check"));
  const auto pub_lines = lines_of(*pub_file);
  auto pub = pub_lines.size() >= 2 ? base64_decode(pub_lines[1]) : std::unexpected(std::string());
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of Ed25519 key, hence the offsets 2 and 10
  // used below.
  if (!pub || pub->size() != 42 || pub->substr(0, 2) != "Ed")
    return std::unexpected(std::string("invalid public key for the signature check"));

  auto sig_file = base64_decode(signature_b64);
  if (!sig_file) return std::unexpected(std::string("signature is not Base64"));
  const auto sig_lines = lines_of(*sig_file);
  if (sig_lines.size() < 4) return std::unexpected(std::string("signature file is incomplete"));
  auto sig = base64_decode(sig_lines[1]);
  // The same 10-byte head as in the key is followed by a 64-byte signature: 2 + 8 + 64 = 74.
  if (!sig || sig->size() != 74) return std::unexpected(std::string("signature line is malformed"));
  const std::string alg = sig->substr(0, 2);
  // "ED" signs a BLAKE2b hash of the package, "Ed" the package itself. The public key is marked
  // "Ed" in both cases.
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
    // The last, short read sets the stream's fail state, so gcount is tested as well or the tail
    // would be lost. A file of 100000 bytes is hashed as 65536 and then 34464.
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
  // The global signature covers the 64 signature bytes followed by the trusted comment without its
  // prefix. This ties the comment to the signature, so neither can be exchanged alone.
  std::string signed_global(sig->substr(10, 64));
  signed_global += comment;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_global.data()),
                                  signed_global.size(), pk) != 0)
    return std::unexpected(std::string("global signature does not match the trusted comment"));
  return {};
}

// Streams the entries one by one from the reader to the disk writer, checking name, type, link
// target and declared size before an entry's header is written. A failure leaves what was already
// unpacked, so the caller has to discard the target.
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
    if (const char* hard = archive_entry_hardlink(e)) {
      if (!stays_inside(hard)) return std::unexpected("更新包里有不安全的链接：" + name.string());
      // A hard link names its target by a path from the archive's root, so it gets the same prefix
      // as the entry's own name; otherwise it would be resolved against the process's working
      // directory.
      archive_entry_set_hardlink(e, (target / hard).c_str());
    } else if (type == AE_IFLNK) {
      const char* to = archive_entry_symlink(e);
      // A symlink's target is relative to the folder that holds the link, so lib/x pointing to
      // ../y is tested as lib/../y and passes as y. Joining an absolute target yields that
      // absolute path, which is refused.
      if (!to || !stays_inside(name.parent_path() / to))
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
  // Closing also applies directory permissions and times that libarchive puts off until the
  // contents are written, so errors can still show up here.
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    return std::unexpected("解包失败：" + std::string(archive_error_string(out.get()) ?: ""));
  return {};
}

std::expected<void, std::string> download_and_install(
    const UpdateConfig& config, const PendingUpdate& update,
    const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress) {
  if (update.url.rfind("https://", 0) != 0) return std::unexpected("更新包地址不是 https：" + update.url);
  const fs::path root = config.install_root;
  std::error_code ec;
  if (root.empty() || !fs::is_directory(root, ec)) return std::unexpected("找不到安装目录 " + root.string());
  const fs::path parent = root.parent_path();

  // Temporary files and folders go in the root's parent, because a rename cannot cross file
  // systems and the new folder has to be renamed to the root later. The process therefore needs
  // write access to that parent.
  auto package = temp_file_in(parent, ".varlo-update-");
  if (!package) return std::unexpected(package.error());
  struct Cleanup {
    std::vector<fs::path> paths;
    // Runs on early returns as well, after the download stream has closed its file. Errors in
    // removing are ignored. A folder that was renamed away no longer exists under its listed path,
    // and remove_all treats that as nothing to do.
    ~Cleanup() {
      std::error_code e;
      for (const auto& p : paths) fs::remove_all(p, e);
    }
  } cleanup{{*package}};

  {
    std::ofstream out(*package, std::ios::binary | std::ios::trunc);
    std::uint64_t received = 0;
    http::Request req;
    req.url = update.url;
    req.headers = {"Accept: application/octet-stream", "User-Agent: " + user_agent()};
    req.follow_https_redirects = true;
    req.low_speed_bytes = kLowSpeedBytes;
    req.low_speed_seconds = config.stall_seconds;
    req.on_piece = [&](std::string_view piece, std::optional<std::uint64_t> total) {
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      if (!out) return false;
      received += piece.size();
      progress(received, total);
      return true;
    };
    auto res = http::send(req);
    if (!res) return std::unexpected("下载中断（" + res.error().message + "）");
    if (res->status < 200 || res->status > 299)
      return std::unexpected("下载更新包时服务器返回状态 " + std::to_string(res->status));
    // Closing flushes the buffer, so a full disk may show only now. It also has to come before the
    // signature check, which opens the file by name.
    out.close();
    if (!out) return std::unexpected("写不进 " + package->string());
  }
  if (auto ok = verify_minisign(*package, update.signature, config.pubkey); !ok) return ok;

  auto fresh = temp_dir_in(parent, ".varlo-new-");
  if (!fresh) return std::unexpected(fresh.error());
  cleanup.paths.push_back(*fresh);
  if (auto ok = unpack_package(*package, *fresh); !ok) return ok;

  // Two renames within one folder: the old version stays whole until the new one is in place.
  auto old = temp_dir_in(parent, ".varlo-old-");
  if (!old) return std::unexpected(old.error());
  cleanup.paths.push_back(*old);
  // The destination already exists as the empty folder made by temp_dir_in; POSIX allows a folder
  // to be renamed onto an empty one.
  fs::rename(root, *old, ec);
  if (ec) return std::unexpected("替换不了安装目录（" + ec.message() + "）");
  fs::rename(*fresh, root, ec);
  if (ec) {
    std::error_code back;
    fs::rename(*old, root, back);
    return std::unexpected("替换不了安装目录（" + ec.message() + "）");
  }
  return {};
}

void register_update_commands(Dispatcher& d, std::function<UpdateConfig()> config) {
  d.add("check_update", Mode::Async, [config](App& app) -> Answer {
    const UpdateConfig c = config();
    if (c.manifest_url.empty() || c.pubkey.empty()) return std::unexpected(std::string("没有配置更新来源"));
    auto found = check_for_update(c, kVersion);
    if (!found) return std::unexpected("检查更新失败：" + found.error());
    std::shared_ptr<PendingUpdate> stored;
    if (*found) stored = std::make_shared<PendingUpdate>(**found);
    // Set even when nothing was found, so an earlier find is replaced by null. A failed check
    // returns above and does not touch the stored update.
    app.state.update.set(stored);
    if (!stored) return nullptr;
    return nlohmann::ordered_json(UpdateInfo{stored->current, stored->version, stored->notes});
  });
  d.add("install_update", Mode::Async, [config](App& app) -> Answer {
    const std::shared_ptr<PendingUpdate> taken = app.state.update.take();
    if (!taken) return std::unexpected(std::string("没有可安装的更新，请先检查更新"));
    auto ok = download_and_install(config(), *taken, [&app](std::uint64_t done, std::optional<std::uint64_t> total) {
      // The event carries the pair [done, total], with null as the total when the size is unknown.
      app.host.emit("update-progress", nlohmann::json::array({done, total ? nlohmann::json(*total) : nlohmann::json()}));
    });
    if (!ok) {
      const std::string& e = ok.error();
      // Each error text in verify_minisign contains the word "signature", which selects this
      // message. A new text there without that word would be reported as a failed download or
      // installation.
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
