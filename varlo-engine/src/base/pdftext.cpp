/*
 * Turns the hard-wrapped lines of extracted text back into flowing paragraphs. `reflow` and
 * `reflow_indexed` both split the text into lines, take out letter spacing, and drop blank lines
 * and page numbers. `assemble` then writes the kept lines with the separators that `join_lines`
 * picks, one `decide` per neighbouring pair. The indexed form also records which input character
 * each output character came from. Each pattern is built once, on first use.
 */
#include "base/pdftext.h"

#include <algorithm>

#include "base/regex.h"
#include "base/utf8.h"

namespace varlo::pdftext {
namespace {

const Regex& page_number_re() {
  static const Regex re = Regex::builtin(
      R"(^\s*(?:第\s*\d+\s*页\s*(?:[,，/]?\s*总?共\s*\d+\s*页)?|[-—－]\s*\d+\s*[-—－]|\d+\s*/\s*\d+|Page\s*\d+(?:\s*of\s*\d+)?)\s*$)");
  return re;
}

const Regex& item_re() {
  static const Regex re = Regex::builtin(
      R"(^(?:\d{1,3}\s?[、.．)）]|[（(][一二三四五六七八九十\d]{1,3}[)）]|[一二三四五六七八九十]{1,3}、|第[一二三四五六七八九十\d]+[条章节]|[●•·■□◆]|附件))");
  return re;
}

const Regex& label_re() {
  static const Regex re = Regex::builtin(R"(^[\p{Han}（）()、/A-Za-z]{2,20}[：:])");
  return re;
}

constexpr std::u32string_view kSentenceEnds = U"。！？；：…!?;:";

bool is_cjk(char32_t c) { return utf8::is_han(c); }

bool is_letter_spaced(const std::vector<char32_t>& cs) {
  std::size_t n = 0, e = 0;
  for (std::size_t i = 0; i < cs.size(); ++i) {
    if (!is_cjk(cs[i])) continue;
    ++n;
    if (i + 2 < cs.size() && cs[i + 1] == U' ' && is_cjk(cs[i + 2])) ++e;
  }
  // At least four Han characters, half or more of them followed by one space and another Han
  // character. "合 同 协 议" has n = 4, e = 3 and passes; "合同 协议" has e = 1 and does not.
  return n >= 4 && 2 * e >= n;
}

std::u32string unspace_chars(const std::vector<char32_t>& cs) {
  if (!is_letter_spaced(cs)) return std::u32string(cs.begin(), cs.end());
  std::u32string out;
  for (std::size_t i = 0; i < cs.size();) {
    if (cs[i] != U' ') {
      out.push_back(cs[i++]);
      continue;
    }
    std::size_t run_end = i;
    while (run_end < cs.size() && cs[run_end] == U' ') ++run_end;
    const std::size_t run = run_end - i;
    // In a letter-spaced line a single space is only spacing and goes, unless it parts two ASCII
    // letters. A longer run is a real gap and shrinks to one space: "甲 方  乙 方" becomes "甲方 乙方".
    // Runs at either end of the line vanish.
    if (!out.empty() && run_end < cs.size() &&
        (run >= 2 || (utf8::is_ascii_letter(out.back()) && utf8::is_ascii_letter(cs[run_end])))) {
      out.push_back(U' ');
    }
    i = run_end;
  }
  return out;
}

std::string encode(std::u32string_view cs) {
  std::string out;
  for (char32_t c : cs) utf8::append(out, c);
  return out;
}

std::u32string_view trim_end(std::u32string_view s) {
  while (!s.empty() && utf8::is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::u32string_view trim(std::u32string_view s) {
  s = trim_end(s);
  while (!s.empty() && utf8::is_space(s.front())) s.remove_prefix(1);
  return s;
}

std::size_t width_of(char32_t c) {
  const bool wide = (c >= 0x3000 && c <= 0x303F) || (c >= 0x4E00 && c <= 0x9FFF) ||
                    (c >= 0xFF00 && c <= 0xFFEF);
  return wide ? 2 : 1;
}

Join decide(const std::vector<char32_t>& prev, const std::vector<char32_t>& next,
            std::string_view prev_text, std::string_view next_text, std::size_t typical) {
  const char32_t last = prev.empty() ? U'。' : prev.back();
  std::size_t prev_width = 0;
  for (char32_t c : prev) prev_width += width_of(c);
  // Any one sign of a real line end is enough, and these tests come before the choice between
  // space and glue. The width test takes a line under 85% of the typical width as ended early:
  // with a typical width of 40, 33 columns break and 34 may run on. An empty previous line counts
  // as ending in "。" and so breaks.
  if (label_re().is_match(prev_text) || kSentenceEnds.find(last) != std::u32string_view::npos ||
      item_re().is_match(next_text) || is_table_row(prev_text) || is_table_row(next_text) ||
      prev_width * 100 < typical * 85 || label_re().is_match(next_text)) {
    return Join::Break;
  }
  // Two Latin words or numbers split over lines would fuse without a space; Chinese text needs
  // none.
  if (!next.empty() && utf8::is_ascii_alnum(last) && utf8::is_ascii_alnum(next.front())) {
    return Join::Space;
  }
  return Join::Glue;
}

// Writes kept lines with their separators; `add` receives each character of a line by index.
template <typename AddChar, typename AddInserted>
void assemble(std::span<const std::string> lines, AddChar add_line, AddInserted add_inserted) {
  const std::vector<Join> joins = join_lines(lines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    add_line(i);
    // There is one join fewer than lines, so the last line falls back to a break and non-empty
    // output ends in a newline.
    const Join j = i < joins.size() ? joins[i] : Join::Break;
    if (j == Join::Break) add_inserted('\n');
    if (j == Join::Space) add_inserted(' ');
  }
}

}  // namespace

bool is_page_number(std::string_view line) {
  return page_number_re().is_match(utf8::valid(line) ? std::string(line) : utf8::repair(line));
}

std::string unspace(std::string_view line) {
  const std::vector<char32_t> cs = utf8::decode(line);
  // Returning early hands back an ordinary line byte for byte, without a trip through decoding and
  // encoding.
  if (!is_letter_spaced(cs)) return std::string(line);
  return encode(unspace_chars(cs));
}

bool is_table_row(std::string_view line) {
  if (line.find("  ") != std::string_view::npos || line.find('\t') != std::string_view::npos) {
    return true;
  }
  // Single spaces mark a row only if they part Han characters somewhere and the line has at least
  // four pieces: "甲 乙 丙 丁" is a row, "甲 乙 丙" is not. Letter-spaced text looks the same, so the
  // reflow functions take the spacing out before lines are tested here.
  const std::vector<char32_t> cs = utf8::decode(line);
  bool triple = false;
  for (std::size_t i = 0; i + 2 < cs.size() && !triple; ++i) {
    triple = is_cjk(cs[i]) && cs[i + 1] == U' ' && is_cjk(cs[i + 2]);
  }
  if (!triple) return false;
  std::size_t pieces = 0;
  bool in_piece = false;
  for (char32_t c : cs) {
    if (c == U' ') {
      in_piece = false;
    } else if (!in_piece) {
      in_piece = true;
      ++pieces;
    }
  }
  return pieces > 3;
}

std::size_t display_width(std::string_view line) {
  std::size_t w = 0;
  for (char32_t c : utf8::decode(line)) w += width_of(c);
  return w;
}

std::vector<Join> join_lines(std::span<const std::string> lines) {
  std::vector<Join> out;
  if (lines.empty()) return out;
  std::vector<std::vector<char32_t>> chars;
  std::vector<std::size_t> widths;
  chars.reserve(lines.size());
  for (const std::string& l : lines) {
    chars.push_back(utf8::decode(l));
    std::size_t w = 0;
    for (char32_t c : chars.back()) w += width_of(c);
    widths.push_back(w);
  }
  // Sorting loses the line order, which `chars` still keeps for the pairs below. The typical width
  // sits four fifths of the way up, index 8 of 10 lines, so short closing lines hardly lower it.
  // The floor of 10 keeps very short texts from setting a tiny threshold.
  std::sort(widths.begin(), widths.end());
  const std::size_t at = std::min(lines.size() * 8 / 10, lines.size() - 1);
  const std::size_t typical = std::max<std::size_t>(widths[at], 10);
  out.reserve(lines.size() - 1);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    out.push_back(decide(chars[i], chars[i + 1], lines[i], lines[i + 1], typical));
  }
  return out;
}

std::string reflow(std::string_view text) {
  const std::string owned = utf8::valid(text) ? std::string() : utf8::repair(text);
  // `text` now views `owned`, which must therefore outlive the loop.
  if (!owned.empty()) text = owned;
  std::vector<std::string> kept;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t lf = text.find('\n', pos);
    const bool last = lf == std::string_view::npos;
    std::string_view line = text.substr(pos, last ? std::string_view::npos : lf - pos);
    pos = last ? text.size() : lf + 1;
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::u32string cs = [&] {
      const std::vector<char32_t> d = utf8::decode(line);
      const std::u32string_view v = trim_end(std::u32string_view(d.data(), d.size()));
      return unspace_chars(std::vector<char32_t>(v.begin(), v.end()));
    }();
    // Trimming serves the blank test only; an ordinary line keeps its indentation in the output.
    if (trim(cs).empty()) continue;
    std::string u = encode(cs);
    if (page_number_re().is_match(u)) continue;
    kept.push_back(std::move(u));
  }
  std::string out;
  assemble(
      kept, [&](std::size_t i) { out += kept[i]; }, [&](char c) { out += c; });
  return out;
}

Indexed reflow_indexed(std::string_view text) {
  const std::vector<char32_t> all = utf8::decode(text);
  struct Line {
    std::string text;
    std::vector<std::size_t> positions;
  };
  std::vector<Line> kept;
  std::size_t begin = 0;
  // Runs one step past the end so that a last line without a newline is closed too.
  for (std::size_t i = 0; i <= all.size(); ++i) {
    if (i < all.size() && all[i] != U'\n') continue;
    const std::u32string_view s(all.data() + begin, i - begin);
    const std::size_t line_begin = begin;
    begin = i + 1;
    const std::u32string_view s_end = trim_end(s);
    const std::u32string u = unspace_chars(std::vector<char32_t>(s_end.begin(), s_end.end()));
    const std::u32string_view t = trim(u);
    if (t.empty() || page_number_re().is_match(encode(s))) continue;
    Line line{encode(t), {}};
    line.positions.reserve(t.size());
    std::size_t want = 0;
    // `t` is `s` with characters left out and none moved, so matching greedily from the left finds
    // them all. "甲 方  乙 方" at offset 0 becomes "甲方 乙方" with positions 0, 2, 3, 5, 7; a shortened
    // run maps to its first space. Positions count characters, not bytes.
    for (std::size_t k = 0; k < s.size() && want < t.size(); ++k) {
      if (s[k] == t[want]) {
        line.positions.push_back(line_begin + k);
        ++want;
      }
    }
    kept.push_back(std::move(line));
  }
  std::vector<std::string> texts;
  texts.reserve(kept.size());
  for (const Line& l : kept) texts.push_back(l.text);
  Indexed out;
  assemble(
      texts,
      [&](std::size_t i) {
        out.text += kept[i].text;
        for (std::size_t p : kept[i].positions) out.map.emplace_back(p);
      },
      [&](char c) {
        out.text += c;
        // Inserted separators have no source, yet still take an entry, which keeps `map` at one
        // entry per character of `text`.
        out.map.emplace_back(std::nullopt);
      });
  return out;
}

}  // namespace varlo::pdftext
