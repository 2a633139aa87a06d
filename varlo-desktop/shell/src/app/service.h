// service.h — reports to the maker's web service: the automatic upload of the error-report
// queue and the page's "report_error" and "report_status".
//
// Every exchange is one JSON POST to the service's base address followed by a path, answered by
// one JSON value or one of three user-facing messages (or the service's own "error" text). A
// failed exchange affects only the command or upload cycle that made it.
// Thread safety: everything here may run on any thread; nothing is shared but the error-report
// queue (its own lock), the settings file and the log.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_state.h"

namespace varlo::shell {

class Dispatcher;

inline constexpr std::string_view kCannotConnect = "连不上澜栖文鉴服务器，请检查网络后重试";
inline constexpr std::string_view kUnreadableAnswer = "服务器返回的内容看不懂，请稍后再试";
inline constexpr std::string_view kServerBusy = "服务器忙，请稍后再试";

// The environment variable VARLO_PAY_URL when set, unchanged; otherwise the built-in base
// address. Paths are appended without adding or removing a slash.
std::string service_base();

// POSTs `body` (compact JSON) to `url` with a 15-second limit on the whole exchange and answers
// the answer's JSON value (success status) or the one message: kCannotConnect when no answer
// head came, kUnreadableAnswer when the body is not one JSON value, else the answer's string
// member "error", else kServerBusy.
std::expected<nlohmann::ordered_json, std::string> service_json(const std::string& url,
                                                                 const nlohmann::json& body);

// The installation's identifier: a random UUID made on first use and kept in "machine-id" in
// the data folder (a fresh one per process when there is no data folder).
std::string machine_id(const std::optional<std::filesystem::path>& data_dir);

// The members every upload and report carries: version, os, arch, platform, machine, system.
nlohmann::json common_members(const std::string& machine);

// One upload cycle: when the queue is set and holds entries and `auto_report()` is true, sends
// them to "/api/errors" and, on success, removes exactly the entries sent and logs the count.
// Answers whether anything was sent.
bool flush_errors_once(const std::string& machine, const std::function<bool()>& auto_report);

// Runs upload cycles on a thread of its own: the first after `first`, then every `every`, for as
// long as the process lives.
void start_error_uploads(std::string machine, std::function<bool()> auto_report,
                         std::chrono::seconds first = std::chrono::seconds(20),
                         std::chrono::seconds every = std::chrono::seconds(600));

// The "/api/report" body of "report_error".
nlohmann::json report_body(std::string_view message, const std::optional<std::string>& kind,
                           const std::optional<std::string>& contact, const std::string& machine);

// Whether automatic error reports are on, read anew from the data folder at each call.
using AutoReport = std::function<bool(const std::optional<std::filesystem::path>& data_dir)>;

// The setting "auto_report" of "settings.json" in `data_dir`; on (the default) when there is no
// folder or file, or the settings store cannot read the file.
bool auto_report_setting(const std::optional<std::filesystem::path>& data_dir);

// "report_error", "report_status" and the upload task's start-up step.
void register_service_commands(Dispatcher& d, AutoReport auto_report = auto_report_setting);

}  // namespace varlo::shell
