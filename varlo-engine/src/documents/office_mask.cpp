// Masked and restored copies: the edit lists over the flat text and the text functions for
// what lies outside the runs (link targets, field codes, tooltips).
#include <algorithm>

#include "core/mapping.h"
#include "core/mask.h"
#include "documents/office.h"
#include "recognisers/rules.h"
#include "base/utf8.h"

namespace varlo {
namespace {

bool is_cut(char32_t c) { return c == '\t' || c == '\n' || c == '\r'; }

// One edit per line of each kept span, without the blanks at the line's ends.
std::vector<Edit> mask_edits(const std::vector<char32_t>& chars, std::span<const Span> spans,
                             Mapping& table) {
  std::vector<Edit> edits;
  for (const Span& s : mask::kept_spans(spans, chars.size())) {
    std::size_t piece = s.start;
    // The loop runs one step past the span's last character so that the final line is flushed as
    // well; `i < s.end` is tested first, so `chars` is not read at the span's end. A span over
    // "张三\t 李四", [0, 6), gives the edits [0, 2) and [4, 6).
    for (std::size_t i = s.start; i <= s.end; ++i) {
      if (i < s.end && !is_cut(chars[i])) continue;
      std::size_t b = piece, e = i;
      while (b < e && utf8::is_space(chars[b])) ++b;
      while (e > b && utf8::is_space(chars[e - 1])) --e;
      // A piece of blanks alone gives no edit and takes no placeholder from the table.
      if (b < e) {
        const std::string original = utf8::encode(chars, b, e);
        edits.push_back({b, e, table.placeholder(s.kind, original)});
      }
      piece = i + 1;
    }
  }
  return edits;
}

// `from` must not be empty, or the search would never advance. It resumes behind each match in the
// source text, so a `to` that contains `from` is not expanded again.
std::string replace_every(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t last = 0;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, last)) {
    out.append(text, last, at - last);
    out += to;
    last = at + from.size();
  }
  out.append(text, last, std::string::npos);
  return out;
}

bool is_contact_or_identity(Kind k) {
  return k == Kind::Phone || k == Kind::Landline || k == Kind::IdNumber || k == Kind::BankCard ||
         k == Kind::Email || k == Kind::Passport;
}

}  // namespace

namespace office {

std::vector<std::pair<std::string, std::string>> replacement_pairs(const CharText& text,
                                                                   std::span<const Edit> edits) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const Edit& e : edits)
    if (e.end >= e.start + 2) pairs.emplace_back(text.slice(e.start, e.end), e.replacement);
  // Longer originals go first so that "张三丰" is replaced whole before "张三" could break it up. Equal
  // lengths stay in text order.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    return utf8::count(a.first) > utf8::count(b.first);
  });
  // This drops neighbouring repeats only; equal pairs with another original of the same length
  // between them both stay.
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

}  // namespace office

std::expected<WrittenCopy, DocError> OfficeDoc::write_masked(std::span<const Span> spans,
                                                             Mapping& table) const {
  const CharText ct(text);
  const std::vector<Edit> edits = mask_edits(ct.chars, spans, table);
  const auto pairs = office::replacement_pairs(ct, edits);
  const TextFunction fn = [&](std::string_view t) {
    std::string out(t);
    for (const auto& [original, masked] : pairs)
      if (out.find(original) != std::string::npos) out = replace_every(std::move(out), original, masked);
    // Detection runs on the text after the known originals are replaced, so the offsets in `found`
    // belong to `out`.
    const CharText found_in(out);
    std::vector<Span> found = rules::detect(found_in);
    std::erase_if(found, [](const Span& s) { return !is_contact_or_identity(s.kind); });
    if (!found.empty()) out = mask::mask(out, found, table);
    return out;
  };
  // `fn` borrows `pairs` and `table`, so it is valid only during this call.
  return apply(edits, fn);
}

std::expected<WrittenCopy, DocError> OfficeDoc::write_restored(const Mapping& table) const {
  const CharText ct(text);
  std::vector<Edit> edits;
  // Placeholders are located by byte, while edits count characters: after "姓名：" one begins at byte
  // 9 but character 3.
  for (const mask::KnownPlaceholder& p : mask::known_placeholders(ct.text, table))
    edits.push_back({ct.char_at(p.begin), ct.char_at(p.end), *p.original});
  return apply(edits, [&](std::string_view t) { return mask::restore(t, table); });
}

}  // namespace varlo
