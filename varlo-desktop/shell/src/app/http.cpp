/*
 * Performs one blocking HTTP exchange per call of `send` on a fresh libcurl handle. A Transfer on
 * the stack of `send` goes to both callbacks: the header callback notes when a final head has
 * arrived, and the body callback collects bytes or hands them to `on_piece`. That note later
 * decides whether a failure counts as Connect or Body. Process-wide state is limited to libcurl's
 * one-time set-up and the extra CA path behind its mutex.
 */
#include "app/http.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace varlo::shell::http {
namespace {

std::mutex g_ca_mu;
std::filesystem::path g_extra_ca;

void global_init() {
  static std::once_flag once;
  // Concurrent first callers wait here until one of them has finished the set-up, because
  // curl_global_init is not thread-safe in every libcurl build.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  const Request* request = nullptr;
  CURL* curl = nullptr;
  std::string body;
  bool head_seen = false;
  bool stopped = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view line(data, size * n);
  // The blank line ends a head; an interim "100 Continue" head is followed by the real one.
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    // Status 100 leaves the flag false; 200 and 404 both set it, since an error status is still a
    // received head.
    if (status >= 200) t->head_seen = true;
  }
  return size * n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::string_view piece(data, size * n);
  if (!t->request->on_piece) {
    t->body.append(piece);
    return piece.size();
  }
  curl_off_t length = -1;
  curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  std::optional<std::uint64_t> total;
  // libcurl reports -1 for an unknown length, as with a chunked body, so `on_piece` then gets no
  // total.
  if (length >= 0) total = static_cast<std::uint64_t>(length);
  if (!t->request->on_piece(piece, total)) {
    t->stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return piece.size();
}

}  // namespace

void set_extra_ca_file(std::filesystem::path pem) {
  std::lock_guard l(g_ca_mu);
  g_extra_ca = std::move(pem);
}

std::expected<Response, Failure> send(const Request& request) {
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(Failure{Failure::Stage::Connect, "cannot create an HTTP client"});
  CURL* c = curl.get();
  Transfer t;
  t.request = &request;
  t.curl = c;

  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  for (const std::string& h : request.headers) {
    curl_slist* next = curl_slist_append(headers.get(), h.c_str());
    if (!next) return std::unexpected(Failure{Failure::Stage::Connect, "out of memory"});
    // Appending returns the same list head once the list is non-empty. Without the release,
    // `reset` would free the list it is being given.
    headers.release();
    headers.reset(next);
  }

  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  {
    std::lock_guard l(g_ca_mu);
    if (!g_extra_ca.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, g_extra_ca.c_str());
  }
  if (request.follow_https_redirects) {
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }
  if (request.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so the body must stay unchanged until the
    // transfer ends. The explicit size lets it contain NUL bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (request.timeout_seconds > 0) curl_easy_setopt(c, CURLOPT_TIMEOUT, request.timeout_seconds);
  if (request.low_speed_bytes > 0 && request.low_speed_seconds > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, request.low_speed_bytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, request.low_speed_seconds);
  }
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

  const CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    const auto stage = t.head_seen ? Failure::Stage::Body : Failure::Stage::Connect;
    return std::unexpected(Failure{stage, curl_easy_strerror(rc)});
  }
  // A 404 or 500 also ends up here as a Response; judging the status is left to the caller.
  Response r;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
  r.body = std::move(t.body);
  return r;
}

}  // namespace varlo::shell::http
