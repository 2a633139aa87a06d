// regex.h — regular expressions for the engine: PCRE2 (UTF, UCP, JIT) behind a small RAII type.
//
// Patterns are written in the engine's dialect and translated before compiling:
//   \p{Han} / \P{Han}   the Han script (PCRE2's bare \p{Han} would also take 、 and 。)
//   [X--[Y]]            class subtraction: X without Y
//   \u{XXXX}            a code point by its hex value
// Everything else is PCRE2 syntax, compiled with UTF, UCP (so \d, \w, \s and \b are Unicode),
// `$` matching only at the very end (as `\z`, unless (?m) is set) and LF as the only newline.
//
// All offsets are byte offsets into the subject. Subjects must be valid UTF-8 and offsets must
// lie on character boundaries (CharText guarantees both); they are not re-checked per call.
//
// Searches are bounded: every match runs with PCRE2 match, depth and heap limits. A built-in
// pattern that hits a limit skips the failing start position and the scan goes on; after 16
// failing positions in a row inside a run of ASCII letters and digits it skips the rest of that
// run (a megabyte-long run of digits would otherwise cost the whole limit at each position). A
// pattern compiled with `Options::user` runs with tighter limits; a single search (`search`)
// reports its failure, and a scan (`Scanner`, `find_all`) skips the failing positions as for a
// built-in pattern and notes that it did, so one bad place never costs the pattern its other
// matches.
//
// Literal prefilter: a built-in pattern may declare literals that every match must contain near
// its start (see `Prefilter`). Its searches then look for those literals first (a memory scan)
// and run PCRE2 only on the few start positions that could reach one, which makes a pattern that
// rarely matches almost free on long texts. The matches are exactly those of the plain pattern;
// `Regex::prefiltered_builtins` lists every such pattern so tests can prove it.
//
// Thread safety: a compiled Regex is immutable and may be used by any number of threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varlo {

struct ByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// One match: group 0 is the whole match; a group that did not take part is absent. Patterns
// with few groups keep them inline: matches are made by the hundred thousand per text.
class RegexMatch {
 public:
  // `groups` slots, all absent until set.
  explicit RegexMatch(std::size_t groups) : size_(groups) {
    if (groups > kInline) heap_.resize(groups);
  }
  void set(std::size_t i, ByteRange r) { slot(i) = r; }

  std::size_t begin() const { return group(0)->begin; }
  std::size_t end() const { return group(0)->end; }
  bool empty() const { return begin() == end(); }
  // Number of groups including group 0.
  std::size_t size() const { return size_; }
  bool took_part(std::size_t i) const { return group(i).has_value(); }
  std::optional<ByteRange> group(std::size_t i) const {
    if (i >= size_) return std::nullopt;
    return size_ > kInline ? heap_[i] : inline_[i];
  }
  std::string_view str(std::string_view subject, std::size_t i = 0) const {
    auto g = group(i);
    return g ? subject.substr(g->begin, g->end - g->begin) : std::string_view{};
  }

 private:
  static constexpr std::size_t kInline = 6;
  std::optional<ByteRange>& slot(std::size_t i) { return size_ > kInline ? heap_[i] : inline_[i]; }
  std::size_t size_;
  std::array<std::optional<ByteRange>, kInline> inline_{};
  std::vector<std::optional<ByteRange>> heap_;
};

class Regex {
 public:
  // A promise about a built-in pattern: wherever it matches, starting at character s of any
  // subject, one of `literals` starts at some character p with s <= p <= s + max_chars_before
  // (inside the match or in a look-ahead, never only in a look-behind). Literals are non-empty
  // UTF-8; a caseless pattern's literals may not hold ASCII letters. Patterns using \G cannot
  // take a prefilter (a search may begin later than asked).
  struct Prefilter {
    std::vector<std::string> literals;
    std::size_t max_chars_before = 0;
  };

  struct Options {
    // Refuse patterns whose compiled form is larger than this many bytes (0: no limit).
    std::size_t max_compiled_size = 0;
    // User-supplied pattern: tighter limits; `search` reports a limit failure, scans skip it.
    bool user = false;
    bool caseless = false;
  };

  // Translates and compiles `pattern`. The error is the compiler's message, one line.
  static std::expected<Regex, std::string> compile(std::string_view pattern, Options opts);
  static std::expected<Regex, std::string> compile(std::string_view pattern) {
    return compile(pattern, Options{});
  }
  // For built-in patterns: a pattern that does not compile is a programming error and aborts.
  static Regex builtin(std::string_view pattern, bool caseless = false);
  static Regex builtin(std::string_view pattern, Prefilter prefilter, bool caseless = false);

  // Every built-in pattern compiled so far with a prefilter, for the tests that check each
  // prefilter against the plain pattern.
  struct PrefilteredPattern {
    std::string pattern;
    Prefilter prefilter;
    bool caseless = false;
  };
  static std::vector<PrefilteredPattern> prefiltered_builtins();

  // The dialect translation alone (exposed for tests and for error positions).
  static std::string translate(std::string_view pattern);
  // Built-in patterns are compiled from the translation with their alternations of plain words
  // regrouped by shared beginnings ("ab|ac|d" as "a(?:b|c)|d"), which leaves every match as it
  // was but spares PCRE2 trying each word in turn. Answers `translated` itself when the pattern
  // is caseless or extended or holds a construct the regrouping leaves alone. Exposed for tests.
  static std::string factor_alternations(std::string_view translated);

  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  // Number of capture groups, not counting group 0.
  std::size_t capture_count() const;
  std::size_t compiled_size() const;

  // Leftmost match starting at or after `offset`, or none. For user patterns a limit failure
  // is the error text; built-in patterns never answer an error (they skip the failing position).
  std::expected<std::optional<RegexMatch>, std::string> search(std::string_view text,
                                                                std::size_t offset = 0) const;
  // `search` for callers that treat a failure as "no match from here on".
  std::optional<RegexMatch> find(std::string_view text, std::size_t offset = 0) const;
  bool is_match(std::string_view text) const { return find(text).has_value(); }
  // True when the pattern matches the whole of `text` (anchored at both ends).
  bool full_match(std::string_view text) const;

  // Successive non-overlapping matches from the start of `text`: each search continues where the
  // previous match ended, and an empty match right after the previous match is skipped.
  // Start positions where the pattern exceeds its limits are skipped, for user patterns too
  // (a long run of ASCII letters and digits that keeps failing is given up, see above);
  // `failed()` is then the first failure's text, and empty while every position ran cleanly.
  class Scanner {
   public:
    Scanner(const Regex& re, std::string_view text);
    std::optional<RegexMatch> next();
    const std::string& failed() const { return error_; }

   private:
    const Regex* re_;
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t last_end_ = static_cast<std::size_t>(-1);
    bool done_ = false;
    std::string error_;
  };
  Scanner scan(std::string_view text) const { return Scanner(*this, text); }

  // All non-overlapping matches (see Scanner), failing positions skipped.
  std::vector<RegexMatch> find_all(std::string_view text) const;

 private:
  struct Impl;
  explicit Regex(std::unique_ptr<Impl> impl);
  static std::expected<Regex, std::string> compile_impl(std::string_view pattern, Options opts,
                                                        unsigned extra_flags, bool factor);
  std::unique_ptr<Impl> impl_;
};

// A match of `re` that begins exactly at byte `at`, searched on a window of the text long enough
// for any match (`window` bytes from `at`, widened to a character boundary); none otherwise.
// The window keeps a failing attempt from scanning the rest of the text for a required
// character, so callers that try many start positions stay linear.
std::optional<RegexMatch> match_at(const Regex& re, std::string_view text, std::size_t at,
                                   std::size_t window);

}  // namespace varlo
