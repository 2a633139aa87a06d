/*
 * Replaces chosen spans of a text with masked forms from a Mapping and turns masked text back.
 * Masking and preview segments take the same path: kept_spans picks spans that do not overlap, a
 * ByteCursor converts their character positions to bytes, and the table supplies each masked form,
 * which may add to the table. Restoring first looks up bracketed placeholders in entries, then
 * runs a matcher over the result for the user replacements. Text between replaced parts is copied
 * unchanged.
 */
#include "core/mask.h"

#include <algorithm>
#include <functional>

#include "base/matcher.h"
#include "base/regex.h"
#include "base/utf8.h"

namespace varlo {

nlohmann::ordered_json to_json(const Segment& s) {
  nlohmann::ordered_json j;
  j["text"] = s.text;
  j["placeholder"] = s.placeholder ? nlohmann::ordered_json(*s.placeholder) : nullptr;
  j["kind"] = s.kind ? nlohmann::ordered_json(std::string(name(*s.kind))) : nullptr;
  return j;
}

namespace mask {
namespace {

// Byte offsets of character positions in valid UTF-8, for positions that only ever grow: each
// call walks on from the previous one, so a whole pass over the spans stays linear.
class ByteCursor {
 public:
  explicit ByteCursor(std::string_view text) : text_(text) {}
  // Positions must not go down from call to call, as an earlier one would return the current
  // offset. They must also not exceed the character count, which kept_spans ensures by dropping
  // spans past the end.
  std::size_t at(std::size_t ch) {
    while (ch_ < ch) {
      byte_ += utf8::seq_len(static_cast<unsigned char>(text_[byte_]));
      ++ch_;
    }
    return byte_;
  }

 private:
  std::string_view text_;
  std::size_t ch_ = 0;
  std::size_t byte_ = 0;
};

// Calls `piece(start, end, span)` for every kept span, in text order.
void for_each_kept(const CharText& ct, std::span<const Span> spans,
                   const std::function<void(std::size_t, std::size_t, const Span&)>& piece) {
  for (const Span& s : kept_spans(spans, ct.size())) piece(s.start, s.end, s);
}

std::string_view between(std::string_view text, std::size_t begin, std::size_t end) {
  return text.substr(begin, end - begin);
}

// Matches are found in the input before any output is built, so a restored original that itself
// looks like a placeholder is not expanded again.
std::string restore_placeholders(std::string_view text, const Mapping& table) {
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  for (const KnownPlaceholder& p : known_placeholders(text, table)) {
    out.append(between(text, done, p.begin)).append(*p.original);
    done = p.end;
  }
  out.append(text.substr(done));
  return out;
}

std::string restore_replacements(std::string_view text, const Mapping& table) {
  std::vector<const CustomReplacement*> order;
  order.reserve(table.custom.size());
  for (const CustomReplacement& r : table.custom) order.push_back(&r);
  // Longest first, so that among identical texts the earliest in the list decides; the matcher
  // already prefers the longer of two overlapping texts.
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
    return utf8::count(a->replacement) > utf8::count(b->replacement);
  });
  std::vector<std::string_view> words;
  words.reserve(order.size());
  for (const CustomReplacement* r : order) words.push_back(r->replacement);
  const Matcher matcher(words, Matcher::Case::Sensitive);

  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  for (const Match& m : matcher.find_all(text)) {
    // m.pattern counts in the sorted order, so it must index order and not table.custom.
    out.append(between(text, done, m.begin)).append(order[m.pattern]->original);
    done = m.end;
  }
  out.append(text.substr(done));
  return out;
}

}  // namespace

std::vector<KnownPlaceholder> known_placeholders(std::string_view text, const Mapping& table) {
  // "[" + one placeholder label + a number + "]", with any of the three bracket forms on each
  // side and white space allowed inside.
  static const Regex pattern =
      Regex::builtin(R"([\[【［]\s*([\p{Han}A-Za-z]+?)\s*(\d+)\s*[\]】］])");
  std::vector<KnownPlaceholder> out;
  for (auto scan = pattern.scan(text); auto m = scan.next();) {
    // The key is rebuilt without spaces and with plain brackets, so "【人名 1】" finds "[人名1]". The
    // digits are taken as written, so "[人名01]" is a different key.
    auto it = table.entries.find(placeholder_key(m->str(text, 1), m->str(text, 2)));
    // The pointer leads into the map node, so the result must not be used after that entry is
    // erased or the table is gone.
    if (it != table.entries.end()) out.push_back({m->begin(), m->end(), &it->second});
  }
  return out;
}

std::vector<Span> kept_spans(std::span<const Span> spans, std::uint64_t length) {
  std::vector<const Span*> order;
  order.reserve(spans.size());
  for (const Span& s : spans) order.push_back(&s);
  std::stable_sort(order.begin(), order.end(),
                   [](const Span* a, const Span* b) { return a->start < b->start; });
  std::vector<Span> kept;
  std::uint64_t cursor = 0;
  for (const Span* s : order) {
    // With length 10 and spans 2–5, 4–8 and 5–7, the first is kept, the second starts before 5 and
    // is dropped, and the third is kept. A dropped span does not move the cursor.
    if (s->start < cursor || s->start >= s->end || s->end > length) continue;
    kept.push_back(*s);
    cursor = s->end;
  }
  return kept;
}

std::string mask(std::string_view text, std::span<const Span> spans, Mapping& table) {
  const CharText ct(text);
  ByteCursor bytes(ct.text);
  std::string out;
  out.reserve(ct.text.size());
  std::size_t done = 0;
  for_each_kept(ct, spans, [&](std::size_t start, std::size_t end, const Span& s) {
    // The start is converted before the end because the cursor only moves forward.
    const std::size_t b = bytes.at(start), e = bytes.at(end);
    out.append(between(ct.text, done, b));
    out.append(table.placeholder(s.kind, between(ct.text, b, e)));
    done = e;
  });
  out.append(ct.text.substr(done));
  return out;
}

std::string restore(std::string_view text, const Mapping& table) {
  // Declared outside the block because text becomes a view of it and is read until the end of the
  // function.
  std::string repaired;
  if (!utf8::valid(text)) {
    repaired = utf8::repair(text);
    text = repaired;
  }
  std::string out = restore_placeholders(text, table);
  if (table.custom.empty()) return out;
  return restore_replacements(out, table);
}

std::vector<Segment> segments(std::string_view text, std::span<const Span> spans, Mapping& table) {
  const CharText ct(text);
  ByteCursor bytes(ct.text);
  std::vector<Segment> out;
  std::size_t done = 0;
  for_each_kept(ct, spans, [&](std::size_t start, std::size_t end, const Span& s) {
    const std::size_t b = bytes.at(start), e = bytes.at(end);
    // Adjacent spans, or a span at the very start, leave nothing between them, and no empty piece
    // is added.
    if (done < b) out.push_back({std::string(between(ct.text, done, b)), std::nullopt, std::nullopt});
    std::string original(between(ct.text, b, e));
    // Must run before original is moved into the segment, because the table call reads it.
    std::string masked = table.placeholder(s.kind, original);
    out.push_back({std::move(original), std::move(masked), s.kind});
    done = e;
  });
  if (done < ct.text.size())
    out.push_back({std::string(ct.text.substr(done)), std::nullopt, std::nullopt});
  return out;
}

}  // namespace mask
}  // namespace varlo
