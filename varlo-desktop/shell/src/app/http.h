// http.h — the one HTTP client of the application (libcurl with its OpenSSL TLS).
//
// Every request checks TLS certificates against the system's store, takes proxies from the usual
// environment variables (http_proxy, https_proxy, no_proxy), speaks only http and https, and never
// follows a redirect to anything but https. A request either fails before the answer's head
// arrived (Stage::Connect: no connection, name resolution, TLS, a time-out) or after it
// (Stage::Body: the body was cut off or timed out), which callers tell apart in their messages.
// Thread safety: `send` may run on any number of threads at once; each call uses its own handle.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varlo::shell::http {

struct Request {
  std::string method = "GET";         // "GET" or "POST"
  std::string url;
  std::vector<std::string> headers;   // "Name: value"
  std::string body;                   // sent with POST
  long timeout_seconds = 0;           // the whole exchange; 0: none
  bool follow_https_redirects = false;
  // A transfer slower than this many bytes per second for `low_speed_seconds` fails (0: off).
  long low_speed_bytes = 0;
  long low_speed_seconds = 0;
  // When set, the body is handed over piece by piece instead of being collected, together with
  // the size the answer's head announced (Content-Length), if any. Answering false stops the
  // transfer (a Body failure).
  std::function<bool(std::string_view piece, std::optional<std::uint64_t> total)> on_piece;
};

struct Response {
  long status = 0;
  std::string body;  // empty when `on_piece` took it
};

struct Failure {
  enum class Stage { Connect, Body };
  Stage stage;
  std::string message;  // the client's own description, for logs and wrapped messages
};

std::expected<Response, Failure> send(const Request& request);

// Tests only: an extra certificate authority file trusted besides the system's store (empty path:
// none). Production never sets it.
void set_extra_ca_file(std::filesystem::path pem);

}  // namespace varlo::shell::http
