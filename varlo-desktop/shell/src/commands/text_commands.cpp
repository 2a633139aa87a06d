/*
 * Carries a text through detection, preview, masking and restoring, with the mapping table in
 * AppState as the link between calls. Detection yields spans; the page sends spans back,
 * check_spans tests them, and then preview works on a copy of the table while commit passes the
 * shared one to mask::mask. Restore reads a text against that same shared table, so it depends on
 * what earlier commits left there. The remaining commands list, extend or clear the table, handle
 * the dictionary, drop the open document or show a path.
 */
#include "commands/text_commands.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "app/dict_store.h"
#include "core/dispatcher.h"
#include "base/files.h"
#include "core/mapping.h"
#include "core/mask.h"
#include "core/platform.h"
#include "base/utf8.h"

namespace varlo::shell {

namespace fs = std::filesystem;

void to_json(nlohmann::ordered_json& j, const SpanOut& s) {
  j = nlohmann::ordered_json::object();
  j["start"] = s.start;
  j["end"] = s.end;
  j["kind"] = s.kind;
  j["label"] = s.label;
  j["source"] = s.source;
  j["text"] = s.text;
}

std::uint64_t char_count(std::string_view text) {
  std::uint64_t n = 0;
  // Each step advances by the byte length that decode_at reports for the character at i, so "合同a",
  // seven bytes long, counts as 3.
  for (std::size_t i = 0, len = 0; i < text.size(); i += len, ++n) utf8::decode_at(text, i, len);
  return n;
}

std::expected<void, std::string> check_spans(std::string_view text, std::span<const Span> spans) {
  // Counted once for the whole list. The end is exclusive and may equal n: with three characters,
  // 1 to 3 and the empty span 3 to 3 pass, while 2 to 4 is refused.
  const std::uint64_t n = char_count(text);
  for (const Span& s : spans)
    if (s.start > s.end || s.end > n) return std::unexpected(std::string(kSpanOutOfRange));
  return {};
}

std::expected<std::vector<Span>, std::string> detect_spans(AppState& state, std::string_view text) {
  bool plain_text = true;
  {
    auto doc = state.doc.lock();
    // Comparing the whole text keeps an edited copy of a document's text joinable again.
    if (*doc && (*doc)->doc.kind != FileKind::Text && (*doc)->doc.text == text) plain_text = false;
  }
  auto engine = state.engine.lock();
  return engine->detect_with(text, plain_text);
}

namespace {

Answer detect(App& app, std::string text) {
  auto spans = detect_spans(app.state, text);
  if (!spans) return std::unexpected(std::move(spans.error()));
  // Span offsets count characters, not bytes, so the slices are cut through CharText; a byte
  // substring would be wrong as soon as a multi-byte character came before the span.
  const CharText chars(text);
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const Span& s : *spans) {
    out.push_back(SpanOut{s.start, s.end, s.kind, std::string(label(s.kind)), s.source,
                          chars.slice(s.start, s.end)});
  }
  return out;
}

Answer preview(App& app, std::string text, std::vector<Span> spans) {
  if (auto ok = check_spans(text, spans); !ok) return std::unexpected(std::move(ok.error()));
  // Whatever mask::segments enters in the table lands in this copy, which is dropped on return, so
  // repeated previews leave the session's mapping as it was.
  Mapping copy = app.state.mapping.get();
  const std::vector<Segment> segments = mask::segments(text, spans, copy);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  std::string masked;
  masked.reserve(text.size());
  for (const Segment& s : segments) {
    // A segment without a placeholder contributes its own text, so joining the segments in order
    // gives the complete masked text.
    masked += s.placeholder ? *s.placeholder : s.text;
    list.push_back(varlo::to_json(s));
  }
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["segments"] = std::move(list);
  out["masked"] = std::move(masked);
  return out;
}

Answer commit(App& app, std::string text, std::vector<Span> spans) {
  if (auto ok = check_spans(text, spans); !ok) return std::unexpected(std::move(ok.error()));
  // Held until the result is built, so another command sees the table either before or after the
  // whole masking step.
  auto mapping = app.state.mapping.lock();
  return mask::mask(text, spans, *mapping);
}

Answer restore(App& app, std::string text) {
  auto mapping = app.state.mapping.lock();
  return mask::restore(text, *mapping);
}

Answer mapping_rows(App& app) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  auto mapping = app.state.mapping.lock();
  // `entries` is ordered by bytes, so "[人名10]" comes before "[人名2]".
  for (const auto& [placeholder, original] : mapping->entries)
    rows.push_back(nlohmann::ordered_json::array({placeholder, original}));
  return rows;
}

Answer reset_session(App& app) {
  Mapping old;
  {
    auto mapping = app.state.mapping.lock();
    old = std::exchange(*mapping, Mapping{});
  }
  return nullptr;  // `old` is freed outside the lock
}

// The new dictionary is in force for this run even when storing it fails.
Answer save_dict(App& app, std::string text) {
  // The temporary lock handle lives until the end of this statement, so the engine stays locked
  // while its dictionary is changed and is free again before dict_text is locked.
  apply_dict(app.state.engine.lock()->dict, text);
  app.state.dict_text.set(text);
  const auto path = dict_path(app);
  // Without a path there is nowhere to store the dictionary; that counts as success, and the text
  // lasts for this run only.
  if (!path) return nullptr;
  std::error_code ec;
  fs::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected(err(ec));
  if (auto written = files::write_atomic(*path, text); !written)
    return std::unexpected(std::move(written.error()));
  return nullptr;
}

Answer close_file(App& app) {
  // Taken out under the lock, destroyed after it: a large document frees slowly.
  auto dropped = app.state.doc.take();
  return nullptr;
}

// Shows a folder by opening it and anything else selected in its folder, through the host's
// argument-vector spawn: the path is never opened or run itself.
Answer reveal(App& app, std::string path) {
  const fs::path p(path);
  std::error_code ec;
  // With an error code is_directory answers false instead of throwing, so a path that is missing
  // or cannot be examined takes the reveal_file branch.
  auto shown = fs::is_directory(p, ec) ? open_folder(app.host, p) : reveal_file(app.host, p);
  if (!shown) return std::unexpected("无法打开文件夹：" + shown.error());
  return nullptr;
}

}  // namespace

void register_text_commands(Dispatcher& d) {
  d.add("detect", Mode::Sync, {"text"}, detect);
  d.add("preview", Mode::Sync, {"text", "spans"}, preview);
  d.add("commit", Mode::Sync, {"text", "spans"}, commit);
  d.add("restore", Mode::Sync, {"text"}, restore);
  d.add("mapping", Mode::Sync, mapping_rows);
  d.add("set_replacement", Mode::Sync, {"kind", "original", "replacement"},
        [](App& app, Kind kind, std::string original, std::string replacement) -> Answer {
          app.state.mapping.lock()->set_custom(kind, original, replacement);
          return nullptr;
        });
  d.add("reset_session", Mode::Sync, reset_session);
  d.add("get_dict", Mode::Sync, [](App& app) -> Answer { return app.state.dict_text.get(); });
  d.add("save_dict", Mode::Sync, {"text"}, save_dict);
  d.add("close_file", Mode::Sync, close_file);
  d.add("reveal", Mode::Sync, {"path"}, reveal);
}

}  // namespace varlo::shell
