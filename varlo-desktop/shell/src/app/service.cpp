/*
 * Exchanges error reports, feedback and report status with the web service. The page commands and
 * a background upload thread each build a JSON body carrying the machine identifier and pass it to
 * `service_json`, which boils transport, parsing and status down to a JSON value or one message
 * for the user. The upload thread is started in the Settings phase and drains the shared error
 * queue in cycles; entries leave the queue only after the service has accepted them.
 */
#include "app/service.h"

#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

#include "core/applog.h"
#include "core/dispatcher.h"
#include "base/files.h"
#include "core/host_api.h"
#include "app/http.h"
#include "core/identity.h"
#include "core/report.h"
#include "app/settings.h"
#include "base/utf8.h"

#ifndef VARLO_SERVICE_BASE_URL
// A build can define its own address, which then wins over this one; at run time VARLO_PAY_URL
// wins over both.
#define VARLO_SERVICE_BASE_URL "https://service.varlo.invalid"
#endif

namespace varlo::shell {
namespace {

constexpr long kTimeoutSeconds = 15;
// Both character limits count code points, not bytes: 3000 Chinese characters of three bytes each
// take 9000 bytes.
constexpr std::size_t kMaxMessageChars = 3000;
constexpr std::size_t kMaxContactChars = 60;
constexpr std::size_t kLogLines = 40;

// The first `n` code points of `text`.
std::string first_chars(std::string_view text, std::size_t n) {
  // The walk below trusts each lead byte to be followed by its whole sequence, so the text is
  // repaired before it is cut.
  const std::string valid = utf8::repair(text);
  std::size_t i = 0;
  std::size_t count = 0;
  while (i < valid.size() && count < n) {
    const auto lead = static_cast<unsigned char>(valid[i]);
    // The lead byte alone gives the sequence length. For "a中b" with n = 2, `i` goes from 0 to 1 to
    // 4, and the first four bytes are returned.
    i += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    ++count;
  }
  return valid.substr(0, std::min(i, valid.size()));
}

// Accepts lower-case hex only, as `random_uuid` writes it, and does not check the version or
// variant digits. An upper-case identifier in the file would therefore be replaced by a new one.
bool looks_like_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

std::string random_uuid() {
  std::random_device rd;
  unsigned char b[16];
  for (unsigned char& x : b) x = static_cast<unsigned char>(rd());
  // The masks keep the random low bits and fix the high ones: 0xAB in byte 6 becomes 0x4B, and
  // 0xFF in byte 8 becomes 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 1
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    // Hyphens before these bytes land at text positions 8, 13, 18 and 23, which `looks_like_uuid`
    // requires.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[b[i] >> 4];
    out += kHex[b[i] & 0x0F];
  }
  return out;
}

}  // namespace

std::string service_base() {
  // A value that is not valid UTF-8 is ignored in favour of the built-in address.
  if (const char* v = std::getenv("VARLO_PAY_URL"); v && utf8::valid(v)) return v;
  return VARLO_SERVICE_BASE_URL;
}

std::expected<nlohmann::ordered_json, std::string> service_json(const std::string& url,
                                                                 const nlohmann::json& body) {
  http::Request req;
  req.method = "POST";
  req.url = url;
  req.headers = {"Content-Type: application/json"};
  // User text and log lines may hold invalid bytes; `replace` keeps them from making dump throw.
  req.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  req.timeout_seconds = kTimeoutSeconds;
  auto res = http::send(req);
  if (!res) {
    return std::unexpected(std::string(res.error().stage == http::Failure::Stage::Connect
                                           ? kCannotConnect
                                           : kUnreadableAnswer));
  }
  // Parsing comes before the status check, so a 502 with an HTML page gives kUnreadableAnswer,
  // while a 500 with {} gives kServerBusy.
  auto value = nlohmann::ordered_json::parse(res->body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::unexpected(std::string(kUnreadableAnswer));
  if (res->status >= 200 && res->status <= 299) return value;
  if (value.is_object()) {
    auto it = value.find("error");
    if (it != value.end() && it->is_string()) return std::unexpected(it->get<std::string>());
  }
  return std::unexpected(std::string(kServerBusy));
}

std::string machine_id(const std::optional<std::filesystem::path>& data_dir) {
  static std::mutex mu;
  // Held across read, creation and write. Otherwise two threads on first use could each make an
  // identifier, and one would go on using an identifier the file does not hold.
  std::lock_guard l(mu);
  if (!data_dir) return random_uuid();
  const auto path = *data_dir / "machine-id";
  // A file over 256 bytes fails the read and, like a malformed one, is replaced with a new
  // identifier.
  if (auto text = files::read_regular(path, 256)) {
    std::string id = *text;
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r' || id.back() == ' ')) id.pop_back();
    if (looks_like_uuid(id)) return id;
  }
  std::string id = random_uuid();
  std::error_code ec;
  // The error code is not looked at, because a missing folder makes the write below fail, and that
  // is logged. The caller still gets an identifier then, but it is not kept.
  std::filesystem::create_directories(*data_dir, ec);
  if (!files::write_atomic(path, id + "\n")) applog::log("安装标识写不进 " + path.string());
  return id;
}

nlohmann::json common_members(const std::string& machine) {
  // nlohmann::json keeps its members sorted by name, which is the order the service expects.
  return {
      {"version", std::string(kVersion)},
      {"os", std::string(os_name())},
      {"arch", std::string(arch_name())},
      {"platform", std::string(os_name())},
      {"machine", machine},
      {"system", report::system_info("电脑版")},
  };
}

bool flush_errors_once(const std::string& machine, const std::function<bool()>& auto_report) {
  report::ErrorQueue* queue = report::ERRQ.get();
  if (!queue) return false;
  std::vector<report::QueuedError> items = queue->pending();
  // The setting is asked only when something is waiting, which spares idle cycles a file read.
  // When it is off, the entries stay queued.
  if (items.empty() || !auto_report()) return false;
  nlohmann::json body = common_members(machine);
  nlohmann::json list = nlohmann::json::array();
  std::vector<std::string> sent;
  for (const auto& e : items) {
    list.push_back({{"fingerprint", e.fingerprint}, {"kind", e.kind}, {"message", e.message}, {"count", e.count}});
    sent.push_back(e.fingerprint);
  }
  body["items"] = std::move(list);
  // Nothing has been cleared yet, so after a failure the same entries are tried again in the next
  // cycle.
  if (!service_json(service_base() + "/api/errors", body)) return false;
  // Only what went out: an error recorded while the request was in flight waits for the next cycle.
  queue->clear(sent);
  applog::log("已自动发送错误报告 " + std::to_string(items.size()) +
              " 类（不含你的文字和文件，可在「关于」里关闭）");
  return true;
}

void start_error_uploads(std::string machine, std::function<bool()> auto_report,
                         std::chrono::seconds first, std::chrono::seconds every) {
  // The thread is detached and outlives this call, so it must own what it uses; captured
  // references would dangle.
  std::thread([machine = std::move(machine), auto_report = std::move(auto_report), first, every] {
    std::this_thread::sleep_for(first);
    for (;;) {
      flush_errors_once(machine, auto_report);
      // The pause starts when a cycle ends: with the default 600 seconds, a cycle that takes 15
      // puts the next start 615 seconds after the last.
      std::this_thread::sleep_for(every);
    }
  }).detach();
}

nlohmann::json report_body(std::string_view message, const std::optional<std::string>& kind,
                           const std::optional<std::string>& contact, const std::string& machine) {
  // Only the exact word "feedback" selects feedback; a missing or different kind is sent as
  // "error".
  const bool feedback = kind && *kind == "feedback";
  const std::string cut = first_chars(message, kMaxMessageChars);
  nlohmann::json body = common_members(machine);
  body["kind"] = feedback ? "feedback" : "error";
  // Computed from the shortened text, so messages that differ only after the 3000th character feed
  // it the same input. Feedback gets an empty fingerprint.
  body["fingerprint"] = feedback ? std::string() : report::fingerprint("error", report::scrub(cut));
  body["contact"] = contact ? first_chars(*contact, kMaxContactChars) : std::string();
  body["message"] = cut;
  body["log"] = report::scrub(applog::tail(kLogLines));
  return body;
}

bool auto_report_setting(const std::optional<std::filesystem::path>& data_dir) {
  if (!data_dir) return true;
  auto text = files::read_regular(*data_dir / "settings.json", 1 << 20);
  if (!text) return true;
  // The settings store's own reader: a file it cannot read counts as the defaults.
  auto settings = settings_from_text(*text);
  return !settings || settings->auto_report;
}

void register_service_commands(Dispatcher& d, AutoReport auto_report) {
  // Static, so the key names outlive this function however the dispatcher holds them.
  static const char* const kReportKeys[] = {"message", "kind", "contact"};
  d.add("report_error", Mode::Async, kReportKeys,
        [](App& app, std::string message, std::optional<std::string> kind,
           std::optional<std::string> contact) -> Answer {
          const bool feedback = kind && *kind == "feedback";
          const auto body = report_body(message, kind, contact, machine_id(app.host.data_dir()));
          auto answer = service_json(service_base() + "/api/report", body);
          if (!answer) return std::unexpected(answer.error());
          // Used just for the log line: an answer without a string "no" still counts as sent and
          // is returned whole.
          std::string no;
          if (answer->is_object()) {
            auto it = answer->find("no");
            if (it != answer->end() && it->is_string()) no = it->get<std::string>();
          }
          applog::log(std::string("已发送") + (feedback ? "反馈" : "错误报告") + " " + no);
          return *answer;
        });
  static const char* const kStatusKeys[] = {"ids"};
  d.add("report_status", Mode::Async, kStatusKeys,
        [](App& app, std::vector<std::int64_t> ids) -> Answer {
          const nlohmann::json body = {{"machine", machine_id(app.host.data_dir())}, {"ids", ids}};
          auto answer = service_json(service_base() + "/api/report/status", body);
          if (!answer) return std::unexpected(answer.error());
          return *answer;
        });
  d.add_start_step(StartPhase::Settings, [auto_report = std::move(auto_report)](App& app) {
    // The task outlives nothing it needs: it keeps its own copies, never the application handle.
    const auto data = app.host.data_dir();
    // Binding the folder here gives the upload loop a callback without arguments that asks for the
    // setting anew, so a change by the user applies without a restart.
    start_error_uploads(machine_id(data), [auto_report, data] { return auto_report(data); });
  });
}

}  // namespace varlo::shell
