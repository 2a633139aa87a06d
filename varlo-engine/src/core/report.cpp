/*
 * Turns error messages into anonymous, countable entries in a small JSON queue file. A message
 * entering through `record` is scrubbed, cut and fingerprinted, then merged into the map that
 * `load` reads and `save` writes back, all under one lock. `pending` hands the entries out and
 * `clear` takes their fingerprints back once they are sent. The terminate hook feeds the same path
 * with the text `crash_text` builds, so `ERRQ` has to be set before a crash for that crash to be
 * queued.
 */
#include "core/report.h"

#include <cxxabi.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/json_util.h"
#include "base/regex.h"
#include "base/utf8.h"

namespace varlo::report {
namespace {

// The first `n` code points of valid UTF-8 `s`.
std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < s.size(); ++k) i += utf8::seq_len(static_cast<unsigned char>(s[i]));
  // A sequence cut short at the end could carry `i` past the text, hence the clamp.
  return s.substr(0, std::min(i, s.size()));
}

// Every match of `re` in `text` replaced by what `with` makes of it, left to right, without
// overlapping.
template <typename F>
std::string replace_each(const Regex& re, std::string_view text, F with) {
  std::string out;
  std::size_t at = 0;
  for (const RegexMatch& m : re.find_all(text)) {
    out.append(text.substr(at, m.begin() - at));
    with(out, m);
    at = m.end();
  }
  out.append(text.substr(at));
  return out;
}

std::string replace_all(const Regex& re, std::string_view text, std::string_view by) {
  return replace_each(re, text, [by](std::string& out, const RegexMatch&) { out.append(by); });
}

// `what` must not be empty: an empty text is found again at the same place and the loop would not
// advance.
std::string replace_literal(std::string_view text, std::string_view what, std::string_view by) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find(what, at)) != std::string_view::npos; at = hit + what.size())
    out.append(text.substr(at, hit - at)).append(by);
  out.append(text.substr(at));
  return out;
}

// A count must be an integer that fits a signed 64-bit number (a float such as 2.0 is not one).
std::optional<std::int64_t> count_from_json(const nlohmann::json& v) {
  if (!v.is_number_integer()) return std::nullopt;
  // Values from 9223372036854775808 up are held as unsigned and would turn negative in the
  // conversion below.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max())
    return std::nullopt;
  return v.get<std::int64_t>();
}

std::optional<QueuedError> entry_from_json(const nlohmann::json& v) {
  // The array form is positional: fingerprint, kind, message, count. The object form below finds
  // its fields by name, so their order is free and extra keys are ignored.
  if (v.is_array()) {
    if (v.size() != 4 || !v[0].is_string() || !v[1].is_string() || !v[2].is_string()) return std::nullopt;
    const auto count = count_from_json(v[3]);
    if (!count) return std::nullopt;
    return QueuedError{v[0].get<std::string>(), v[1].get<std::string>(), v[2].get<std::string>(), *count};
  }
  if (!v.is_object()) return std::nullopt;
  QueuedError e;
  const auto text = [&v](const char* key, std::string& out) {
    const auto it = v.find(key);
    if (it == v.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
  };
  if (!text("fingerprint", e.fingerprint) || !text("kind", e.kind) || !text("message", e.message))
    return std::nullopt;
  const auto it = v.find("count");
  const auto count = it == v.end() ? std::nullopt : count_from_json(*it);
  if (!count) return std::nullopt;
  e.count = *count;
  return e;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return {};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// From the source tree's top folder on, so reports do not carry the build machine's folders.
std::string_view source_file(std::string_view file) {
  // The tops are tried in this order and the first one present wins, at its last occurrence:
  // "/b/varlo-engine/tools/x.cpp" gives "varlo-engine/tools/x.cpp", not "tools/x.cpp".
  for (std::string_view top : {"varlo-engine/", "varlo-desktop/", "tools/"}) {
    const std::size_t at = file.rfind(top);
    if (at != std::string_view::npos) return file.substr(at);
  }
  return file;
}

std::string demangled(const std::type_info* type) {
  if (type == nullptr) return "unknown";
  int status = 0;
  char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name != nullptr ? name : type->name();
  // The demangler allocates its result with malloc, so it is released here, after the copy;
  // freeing null does nothing.
  std::free(name);
  return out;
}

std::terminate_handler crash_predecessor = nullptr;

[[noreturn]] void crash_hook() {
  try {
    if (ErrorQueue* q = ERRQ.get()) q->record("crash", crash_text(std::current_exception()));
  } catch (...) {
    // Queuing must never keep the failure from reaching the log and the default handler.
  }
  if (crash_predecessor != nullptr) crash_predecessor();
  // A terminate handler must not return, so this ends the process if the predecessor is missing or
  // comes back.
  std::abort();
}

}  // namespace

std::map<std::string, QueuedError> ErrorQueue::load() const {
  std::map<std::string, QueuedError> queue;
  const auto doc = json_parse_strict(read_file(path_));
  if (!doc || !doc->is_object()) return {};
  for (const auto& [key, value] : doc->items()) {
    auto e = entry_from_json(value);
    // One unreadable entry empties the whole result, so the next `save` writes a file without the
    // old entries.
    if (!e) return {};
    // The map is keyed by the object's key, not the entry's fingerprint field. `record` writes
    // both equal, and `clear` relies on that when it erases by the fingerprints `pending` gave
    // out.
    queue.emplace(key, std::move(*e));
  }
  return queue;
}

void ErrorQueue::save(const std::map<std::string, QueuedError>& queue) const {
  std::error_code ec;
  if (queue.empty()) {
    std::filesystem::remove(path_, ec);
    return;
  }
  std::filesystem::create_directories(path_.parent_path(), ec);
  // The ordered type keeps the fields as listed below; the plain json type would sort them by
  // name.
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  for (const auto& [key, e] : queue) {
    doc[key] = nlohmann::ordered_json{
        {"fingerprint", e.fingerprint}, {"kind", e.kind}, {"message", e.message}, {"count", e.count}};
  }
  // Texts that came from outside were repaired on entry; a stray invalid byte in an entry read
  // back from the file is replaced rather than failing the whole write.
  const std::string text = doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // A failed write keeps the old file; the queue is written again on the next change.
  (void)files::write_atomic(path_, text);
}

void ErrorQueue::record(std::string_view kind, std::string_view message) {
  try {
    // Scrubbing comes before the cut: a cut through a long number or an e-mail address could leave
    // a piece the patterns no longer recognise.
    const std::string cut(first_chars(scrub(message), kMaxMessageChars));
    if (utf8::is_blank(cut)) return;
    const std::string fp = fingerprint(kind, cut);
    // Held from the read to the write, so that two threads cannot each load the same queue and
    // lose the other's entry. `load` itself must not lock, as this mutex is not recursive.
    const std::scoped_lock hold(lock_);
    auto queue = load();
    // Known errors are looked up before the size limit is tested, so they go on counting when the
    // queue is full.
    if (auto it = queue.find(fp); it != queue.end()) {
      if (it->second.count < std::numeric_limits<std::int64_t>::max()) ++it->second.count;
    } else if (queue.size() < kMaxEntries) {
      queue.emplace(fp, QueuedError{fp, std::string(kind), cut, 1});
    }
    save(queue);
  } catch (...) {
    // Recording is best effort and runs inside crash handling: nothing may escape.
  }
}

std::vector<QueuedError> ErrorQueue::pending() {
  std::vector<QueuedError> out;
  try {
    const std::scoped_lock hold(lock_);
    for (auto& [key, e] : load()) out.push_back(std::move(e));
  } catch (...) {
    // A failure halfway gives an empty list rather than a partial one.
    out.clear();
  }
  return out;
}

void ErrorQueue::clear(std::span<const std::string> sent) {
  try {
    const std::scoped_lock hold(lock_);
    auto queue = load();
    for (const std::string& fp : sent) queue.erase(fp);
    save(queue);
  } catch (...) {
  }
}

bool QueueCell::set(std::filesystem::path path) {
  auto* q = new ErrorQueue(std::move(path));
  ErrorQueue* expected = nullptr;
  // The strong form is needed because a weak exchange may fail with the cell still empty. The
  // winning queue is never deleted, so pointers from `get` stay valid; the release half lets other
  // threads see it fully built.
  if (queue_.compare_exchange_strong(expected, q, std::memory_order_acq_rel)) return true;
  delete q;
  return false;
}

std::string fingerprint(std::string_view kind, std::string_view message) {
  // The opening and closing marks need not be of the same kind.
  static const Regex quoted = Regex::builtin("[\"“'「（(][^\"”'」）)]{0,80}[\"”'」）)]");
  static const Regex digits = Regex::builtin("\\d+");
  const std::string repaired = utf8::repair(message);
  const std::string unquoted = replace_all(quoted, repaired, "");
  const std::string zeroed = replace_all(digits, unquoted, "0");

  std::string squeezed;
  // Counts code points, not bytes, after white space is skipped: `open "a" failed 12 times`
  // becomes "openfailed0times", which counts 16.
  std::size_t kept = 0;
  for (std::size_t i = 0, len = 0; i < zeroed.size() && kept < 120; i += len) {
    const char32_t c = utf8::decode_at(zeroed, i, len);
    if (utf8::is_space(c)) continue;
    squeezed.append(zeroed.substr(i, len));
    ++kept;
  }

  std::uint64_t h = 14695981039346656037ull;
  for (std::string_view part : {kind, std::string_view(squeezed)}) {
    for (const char b : part) {
      // Without the cast, bytes from 0x80 up would be sign-extended where char is signed, giving
      // other fingerprints than those already in the file.
      h ^= static_cast<unsigned char>(b);
      h *= 1099511628211ull;
    }
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

std::string scrub(std::string_view text) {
  static const Regex user_folder =
      Regex::builtin("(?i)(/Users/|/home/|[A-Z]:\\\\Users\\\\)[^/\\\\\\s:：，,]+");
  static const Regex file_name = Regex::builtin(
      "(?i)[^\\s/\\\\:：，,“”\\x22'<>|]+\\.(docx?|docm|xlsx?|xlsm|pptx?|pptm|pdf|txt|md|csv|png|"
      "jpe?g|tiff?|bmp|webp|vlmap|vlscheme)\\b");
  static const Regex email = Regex::builtin("[\\w.+-]+@[\\w-]+(\\.[\\w-]+)+");
  static const Regex long_number = Regex::builtin("\\d{6,}");

  std::string s = utf8::repair(text);
  const char* home = std::getenv("HOME");
  if (home == nullptr) home = std::getenv("USERPROFILE");
  if (home != nullptr) {
    const std::string folder = utf8::repair(home);
    // The minimum length keeps a very short home such as "/" from turning every slash into "~".
    if (folder.size() >= 4) s = replace_literal(s, folder, "~");
  }
  s = replace_all(user_folder, s, "~");
  // The matches hold positions in the old `s`, which stays unchanged until `replace_each` has
  // returned. Group 1 is the extension: "/tmp/plan.docx" becomes "/tmp/[文件].docx".
  s = replace_each(file_name, s, [&s](std::string& out, const RegexMatch& m) {
    out.append("[文件].").append(m.str(s, 1));
  });
  // Runs before the long numbers: an all-digit local part would otherwise become "#", which this
  // pattern does not accept.
  s = replace_all(email, s, "[邮箱]");
  return replace_all(long_number, s, "#");
}

std::string system_info(std::string_view edition) {
  std::string os = "unknown", arch = "unknown";
  if (utsname u{}; ::uname(&u) == 0) {
    os = u.sysname;
    arch = u.machine;
  }
  // Only the system name is lowercased; the machine name stays as reported. The lambda takes
  // unsigned char because tolower is undefined for negative values.
  std::transform(os.begin(), os.end(), os.begin(), [](unsigned char c) { return std::tolower(c); });
  return os + " " + arch + "｜" + std::string(edition);
}

std::string crash_text(const std::exception_ptr& e) {
  std::string where = "terminate", message;
  if (e) {
    where = demangled(e.__cxa_exception_type());
    // Rethrowing gives access to the message. `Panic` is caught before its base std::exception,
    // which would otherwise hide its location. A type without a handler of its own, such as a
    // thrown int, keeps its type name and an empty message.
    try {
      std::rethrow_exception(e);
    } catch (const Panic& p) {
      where = std::string(source_file(p.where().file_name())) + ":" + std::to_string(p.where().line());
      message = p.what();
    } catch (const std::exception& x) {
      message = x.what();
    } catch (const std::string& s) {
      where = "std::string";
      message = s;
    } catch (const char* s) {
      where = "const char*";
      message = s != nullptr ? s : "";
    } catch (...) {
    }
  }
  // The text is repaired but not scrubbed here; `record` does that before queuing.
  return "程序出错 " + where + "：" + utf8::repair(message);
}

void install_crash_hook() {
  // A second call would store `crash_hook` as its own predecessor, and a crash would then call it
  // without end.
  crash_predecessor = std::get_terminate();
  std::set_terminate(crash_hook);
}

}  // namespace varlo::report
