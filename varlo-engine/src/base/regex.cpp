#include "base/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <string.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/utf8.h"

namespace varlo {
namespace {

// With JIT the match limit bounds the work at one start position (a scan without matches does
// not accumulate it), so one limit serves short and multi-megabyte texts alike. Built-in
// patterns are ours and well-behaved; the limits only stop a pathological position.
constexpr uint32_t kBuiltinMatchLimit = 1'000'000;
constexpr uint32_t kBuiltinDepthLimit = 10'000'000;
// User patterns can be anything: a failing search must end within a few tens of milliseconds.
constexpr uint32_t kUserMatchLimit = 1'000'000;
constexpr uint32_t kUserDepthLimit = 100'000;
constexpr uint32_t kHeapLimitKiB = 64 * 1024;
// After a built-in search fails, start positions are tried one by one until this many in a row
// ran cleanly; then a plain search resumes. One bad position cannot hide the rest of the text.
constexpr int kAnchoredWalk = 64;
// After this many positions in a row that exceeded the limits, the rest of a run of ASCII letters
// and digits is skipped.
constexpr int kFailedRunSkipsWord = 16;

// One match context and JIT stack per thread: a compiled pattern is shared, its scratch is not.
struct ThreadContext {
  pcre2_match_context* mctx;
  pcre2_jit_stack* jit;
  ThreadContext()
      : mctx(pcre2_match_context_create(nullptr)),
        jit(pcre2_jit_stack_create(64 * 1024, 16 * 1024 * 1024, nullptr)) {
    if (!mctx || !jit) std::abort();
    pcre2_jit_stack_assign(mctx, nullptr, jit);
    pcre2_set_heap_limit(mctx, kHeapLimitKiB);
  }
  ~ThreadContext() {
    pcre2_jit_stack_free(jit);
    pcre2_match_context_free(mctx);
  }
  // The limits are set only when they change: most searches in a row are built-in and unlimited.
  pcre2_match_context* get(bool user, PCRE2_SIZE offset_limit) {
    if (user != user_ || !set_) {
      pcre2_set_match_limit(mctx, user ? kUserMatchLimit : kBuiltinMatchLimit);
      pcre2_set_depth_limit(mctx, user ? kUserDepthLimit : kBuiltinDepthLimit);
      user_ = user;
      set_ = true;
    }
    if (offset_limit != offset_limit_) {
      pcre2_set_offset_limit(mctx, offset_limit);
      offset_limit_ = offset_limit;
    }
    return mctx;
  }

 private:
  bool user_ = false;
  bool set_ = false;
  PCRE2_SIZE offset_limit_ = PCRE2_UNSET;
};

// `offset_limit` other than PCRE2_UNSET needs a pattern compiled with PCRE2_USE_OFFSET_LIMIT.
pcre2_match_context* context(bool user, PCRE2_SIZE offset_limit = PCRE2_UNSET) {
  thread_local ThreadContext ctx;
  return ctx.get(user, offset_limit);
}

// Match data for one search, borrowed from a per-thread block that grows to the largest pattern
// seen: a search cannot nest inside another on the same thread (the result is copied out before
// the next search), and hot patterns are searched hundreds of thousands of times per text.
struct MatchData {
  pcre2_match_data* md;
  explicit MatchData(std::size_t captures) : md(block(static_cast<uint32_t>(captures + 1))) {}
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;

 private:
  struct Block {
    pcre2_match_data* md = nullptr;
    uint32_t pairs = 0;
    ~Block() { pcre2_match_data_free(md); }
  };
  static pcre2_match_data* block(uint32_t pairs) {
    thread_local Block b;
    if (b.pairs < pairs) {
      pcre2_match_data_free(b.md);
      b.pairs = std::max<uint32_t>(pairs, 16);
      b.md = pcre2_match_data_create(b.pairs, nullptr);
      if (!b.md) std::abort();
    }
    return b.md;
  }
};

std::string error_text(int code) {
  PCRE2_UCHAR buf[256];
  int n = pcre2_get_error_message(code, buf, sizeof buf);
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

std::size_t next_char(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return text.size() + 1;
  return pos + utf8::seq_len(static_cast<unsigned char>(text[pos]));
}

// The byte offset `chars` characters before `pos` (or 0).
std::size_t back_chars(std::string_view text, std::size_t pos, std::size_t chars) {
  while (chars > 0 && pos > 0) {
    --pos;
    while (pos > 0 && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
    --chars;
  }
  return pos;
}

// Finds the first occurrence of any of a prefilter's literals. One literal: memmem. Several
// literals of two bytes or more: one pass over the text in the manner of Wu and Manber. With m
// the length of the shortest literal, the pass looks at the two bytes that end the first m bytes
// of a possible occurrence; a table says how far the occurrence can start further on for those
// two bytes to fall inside one literal's first m, and the pass moves on that far at once. Where
// it cannot move, the literals whose first m bytes end in that pair are compared. Chinese
// literals of two characters or more move it several bytes at a time, and the cost does not
// grow with the number of literals. Otherwise memmem per literal, in chunks that double in
// size. Each way, the cost follows the distance to the hit, not the text length, so callers that
// search again and again from increasing offsets stay linear.
class LiteralSet {
 public:
  explicit LiteralSet(std::vector<std::string> literals) : literals_(std::move(literals)) {
    bool two_bytes = literals_.size() > 1;
    shortest_ = literals_.empty() ? 0 : literals_[0].size();
    for (const std::string& lit : literals_) {
      longest_ = std::max(longest_, lit.size());
      shortest_ = std::min(shortest_, lit.size());
      two_bytes = two_bytes && lit.size() >= 2;
    }
    if (two_bytes) {
      const std::size_t last = shortest_ - 2;  // where the pair looked at starts
      const std::size_t most = std::min<std::size_t>(last + 1, 255);
      shift_.assign(1 << 16, static_cast<unsigned char>(most));
      for (std::size_t k = 0; k < literals_.size(); ++k) {
        for (std::size_t j = 0; j <= last; ++j) {
          unsigned char& sh = shift_[pair_at(literals_[k].data() + j)];
          sh = static_cast<unsigned char>(std::min<std::size_t>(sh, last - j));
        }
        by_key_.push_back({pair_at(literals_[k].data() + last), static_cast<uint32_t>(k)});
      }
      // Stable: among literals with one key, the earlier listed is compared first.
      std::stable_sort(by_key_.begin(), by_key_.end(),
                       [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    }
  }

  // First occurrence at or after `pos` (npos if none).
  std::size_t find(std::string_view text, std::size_t pos) const {
    if (pos >= text.size()) return std::string_view::npos;
    if (literals_.size() == 1) return find_one(text, pos, literals_[0]);
    if (!shift_.empty()) return find_by_pairs(text, pos);
    return find_in_chunks(text, pos);
  }

 private:
  struct Keyed {
    unsigned key;
    uint32_t literal;
  };

  static unsigned pair_at(const char* p) {
    return static_cast<unsigned>(static_cast<unsigned char>(p[0])) << 8 |
           static_cast<unsigned char>(p[1]);
  }

  static std::size_t find_one(std::string_view text, std::size_t pos, const std::string& lit) {
    const void* hit = memmem(text.data() + pos, text.size() - pos, lit.data(), lit.size());
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data())
               : std::string_view::npos;
  }

  std::size_t find_by_pairs(std::string_view text, std::size_t pos) const {
    const char* data = text.data();
    const unsigned char* shift = shift_.data();
    const std::size_t last = shortest_ - 2;
    // No shift skips an occurrence: a pair that ends the first m bytes of one at i + s lies in
    // them at offset last - s, and the table holds at most that for it.
    for (std::size_t i = pos; i + shortest_ <= text.size();) {
      const unsigned key = pair_at(data + i + last);
      if (const unsigned char s = shift[key]; s != 0) {
        i += s;
        continue;
      }
      auto it = std::lower_bound(by_key_.begin(), by_key_.end(), key,
                                 [](const Keyed& a, unsigned k) { return a.key < k; });
      for (; it != by_key_.end() && it->key == key; ++it) {
        const std::string& lit = literals_[it->literal];
        if (text.size() - i >= lit.size() && memcmp(data + i, lit.data(), lit.size()) == 0)
          return i;
      }
      ++i;
    }
    return std::string_view::npos;
  }

  std::size_t find_in_chunks(std::string_view text, std::size_t pos) const {
    std::size_t chunk = 512;
    while (pos < text.size()) {
      const std::size_t end = std::min(text.size(), pos + chunk);
      const std::size_t window_end = std::min(text.size(), end + longest_ - 1);
      std::size_t best = std::string_view::npos;
      for (const std::string& lit : literals_) {
        const std::size_t limit =
            best == std::string_view::npos ? window_end : std::min(window_end, best + lit.size());
        if (limit < pos + lit.size()) continue;
        const void* hit = memmem(text.data() + pos, limit - pos, lit.data(), lit.size());
        if (hit != nullptr)
          best = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
      }
      // An occurrence starting at or after `end` may be preceded by one that begins before
      // `end` but does not fit this window; only a hit before `end` is sure to be the first.
      if (best < end) return best;
      pos = end;
      chunk = std::min<std::size_t>(chunk * 2, 1 << 20);
    }
    return std::string_view::npos;
  }

  std::vector<std::string> literals_;
  std::size_t longest_ = 0;
  std::size_t shortest_ = 0;
  std::vector<unsigned char> shift_;  // by the pair at offset shortest_ - 2 of a window
  std::vector<Keyed> by_key_;
};

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
std::vector<Regex::PrefilteredPattern>& registry() {
  static std::vector<Regex::PrefilteredPattern> r;
  return r;
}

// --- dialect translation -------------------------------------------------------------------

// Copies the escape starting at p[i] (a backslash) in translated form; answers the index after it.
std::size_t translate_escape(std::string_view p, std::size_t i, std::string& out) {
  if (i + 1 >= p.size()) {
    out.push_back('\\');
    return i + 1;
  }
  const char c = p[i + 1];
  if ((c == 'p' || c == 'P') && p.substr(i + 2).starts_with("{Han}")) {
    out.append(c == 'p' ? "\\p{sc:Han}" : "\\P{sc:Han}");
    return i + 7;
  }
  if (c == 'u' && i + 2 < p.size() && p[i + 2] == '{') {
    const std::size_t close = p.find('}', i + 3);
    if (close != std::string_view::npos) {
      out.append("\\x{").append(p.substr(i + 3, close - i - 3)).push_back('}');
      return close + 1;
    }
  }
  if ((c == 'p' || c == 'P' || c == 'x') && i + 2 < p.size() && p[i + 2] == '{') {
    const std::size_t close = p.find('}', i + 3);
    if (close != std::string_view::npos) {
      out.append(p.substr(i, close + 1 - i));
      return close + 1;
    }
  }
  // Keep multi-byte characters whole after a backslash.
  const std::size_t len = utf8::seq_len(static_cast<unsigned char>(c));
  out.append(p.substr(i, 1 + len));
  return i + 1 + len;
}

// Translates the character class that starts at p[i] ('['); answers the index after it.
std::size_t translate_class(std::string_view p, std::size_t i, std::string& out) {
  std::size_t j = i + 1;
  bool negated = false;
  if (j < p.size() && p[j] == '^') {
    negated = true;
    ++j;
  }
  std::string body;
  if (j < p.size() && p[j] == ']') {  // a leading ] is literal
    body.append("\\]");
    ++j;
  }
  std::string subtract;
  bool has_subtract = false;
  while (j < p.size() && p[j] != ']') {
    if (p[j] == '\\') {
      j = translate_escape(p, j, body);
    } else if (p.substr(j).starts_with("[:")) {
      const std::size_t close = p.find(":]", j + 2);
      if (close == std::string_view::npos) {
        body.append("\\[");
        ++j;
      } else {
        body.append(p.substr(j, close + 2 - j));
        j = close + 2;
      }
    } else if (p.substr(j).starts_with("--[")) {
      has_subtract = true;
      j = translate_class(p, j + 2, subtract);
    } else if (p[j] == '[') {
      body.append("\\[");
      ++j;
    } else {
      body.push_back(p[j]);
      ++j;
    }
  }
  const std::size_t after = j < p.size() ? j + 1 : j;  // an unclosed class is left to PCRE2
  const std::string base = std::string("[") + (negated ? "^" : "") + body + (j < p.size() ? "]" : "");
  if (!has_subtract) {
    out.append(base);
  } else if (!negated) {
    out.append("(?:(?!").append(subtract).append(")").append(base).append(")");
  } else {
    // Not (X without Y) is (not X) or Y.
    out.append("(?:").append(base).append("|").append(subtract).append(")");
  }
  return after;
}

// --- alternation factoring -----------------------------------------------------------------

// PCRE2 tries the branches of an alternation one after another, so a list of a few hundred plain
// words (provinces and cities, label words) costs a few hundred comparisons at every start
// position. Branches made only of literal characters are regrouped by their first character,
// recursively, into a trie of non-capturing groups: "工行|建行|农行|农商行" becomes
// "工行|建行|农(?:行|商行)". The matches stay the same: branches that begin with different
// literal characters can never both match at one position, so their order does not matter, and
// branches that share a first character keep their order. Anything else in a branch (an escape,
// a class, a group, a quantifier, an empty branch) makes it a fence no branch is moved across.
// Caseless and extended patterns are left alone (a literal letter may then match more than
// itself, white space may mean nothing), and so are lookbehinds (their branches must keep a
// fixed length each), conditionals and branch-reset groups.
class Factorer {
 public:
  explicit Factorer(std::string_view p) : p_(p) {}

  // The factored pattern, or `p` unchanged when it holds something this parser leaves alone.
  std::string run() {
    if (!eligible(p_)) return std::string(p_);
    std::size_t i = 0;
    std::string out = sequence(i, true);
    if (!ok_ || i != p_.size()) return std::string(p_);
    return out;
  }

  // False for caseless and extended patterns, conditionals and branch-reset groups.
  static bool eligible(std::string_view p) {
    if (p.find("(?(") != std::string_view::npos || p.find("(?|") != std::string_view::npos)
      return false;
    // Inline option settings: (?i), (?x), (?xx), (?-i:...) and the like.
    for (std::size_t at = p.find("(?"); at != std::string_view::npos; at = p.find("(?", at + 2)) {
      for (std::size_t j = at + 2; j < p.size(); ++j) {
        const char c = p[j];
        if (c == 'i' || c == 'x') return false;
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '^')) break;
      }
    }
    return true;
  }

 private:
  struct Branch {
    std::string text;
    bool literal = true;
  };

  static std::string_view head(std::string_view s) {
    return s.substr(0, std::min(s.size(), utf8::seq_len(static_cast<unsigned char>(s[0]))));
  }

  // Copies from p_[i] through the next `close` (inclusive); false when there is none.
  bool copy_through(std::size_t& i, std::string_view close, std::string& out) {
    const std::size_t e = p_.find(close, i);
    if (e == std::string_view::npos) return ok_ = false;
    out.append(p_.substr(i, e + close.size() - i));
    i = e + close.size();
    return true;
  }

  void escape(std::size_t& i, std::string& out) {
    if (i + 1 >= p_.size()) {
      ok_ = false;
      return;
    }
    if (p_[i + 1] == 'Q') {
      if (p_.find("\\E", i + 2) == std::string_view::npos) {
        out.append(p_.substr(i));
        i = p_.size();
      } else {
        copy_through(i, "\\E", out);
      }
      return;
    }
    const std::size_t len = 1 + utf8::seq_len(static_cast<unsigned char>(p_[i + 1]));
    out.append(p_.substr(i, len));
    i += len;
  }

  void klass(std::size_t& i, std::string& out) {
    std::size_t j = i + 1;
    if (j < p_.size() && p_[j] == '^') ++j;
    if (j < p_.size() && p_[j] == ']') ++j;
    while (j < p_.size() && p_[j] != ']') {
      if (p_[j] == '\\') {
        if (j + 1 < p_.size() && p_[j + 1] == 'Q') {
          const std::size_t e = p_.find("\\E", j + 2);
          if (e == std::string_view::npos) break;
          j = e + 2;
        } else {
          j += 2;
        }
      } else if (p_.substr(j).starts_with("[:")) {
        const std::size_t e = p_.find(":]", j + 2);
        j = e == std::string_view::npos ? j + 1 : e + 2;
      } else {
        ++j;
      }
    }
    if (j >= p_.size()) {
      ok_ = false;
      i = p_.size();
      return;
    }
    out.append(p_.substr(i, j + 1 - i));
    i = j + 1;
  }

  // A group starting at p_[i] ('(').
  void group(std::size_t& i, bool factorable, std::string& out) {
    std::size_t body = i + 1;
    bool inner = factorable;
    const std::string_view rest = p_.substr(i);
    if (rest.starts_with("(*") || rest.starts_with("(?#")) {
      copy_through(i, ")", out);
      return;
    }
    if (rest.starts_with("(?<=") || rest.starts_with("(?<!")) {
      body = i + 4;
      inner = false;
    } else if (rest.starts_with("(?:") || rest.starts_with("(?>") || rest.starts_with("(?=") ||
               rest.starts_with("(?!")) {
      body = i + 3;
    } else if (rest.starts_with("(?<") || rest.starts_with("(?P<") || rest.starts_with("(?'")) {
      const std::size_t e = p_.find_first_of(">'", i + 3);
      if (e == std::string_view::npos) {
        ok_ = false;
        i = p_.size();
        return;
      }
      body = e + 1;
    } else if (rest.starts_with("(?")) {
      // Option settings with a body ("(?s:"), or a setting, call or back reference that ends at
      // its own ")".
      std::size_t j = i + 2;
      while (j < p_.size() && ((p_[j] >= 'a' && p_[j] <= 'z') || (p_[j] >= 'A' && p_[j] <= 'Z') ||
                               p_[j] == '-' || p_[j] == '^'))
        ++j;
      if (j < p_.size() && p_[j] == ':' && j > i + 2) {
        body = j + 1;
      } else {
        copy_through(i, ")", out);
        return;
      }
    }
    out.append(p_.substr(i, body - i));
    i = body;
    out.append(sequence(i, inner));
    if (i >= p_.size() || p_[i] != ')') {
      ok_ = false;
      i = p_.size();
      return;
    }
    out.push_back(')');
    ++i;
  }

  // Branches up to the ")" that closes the enclosing group (left unread) or the end.
  std::string sequence(std::size_t& i, bool factorable) {
    std::vector<Branch> branches(1);
    while (ok_ && i < p_.size() && p_[i] != ')') {
      Branch& b = branches.back();
      const char c = p_[i];
      if (c == '|') {
        branches.emplace_back();
        ++i;
      } else if (c == '\\') {
        b.literal = false;
        escape(i, b.text);
      } else if (c == '[') {
        b.literal = false;
        klass(i, b.text);
      } else if (c == '(') {
        b.literal = false;
        group(i, factorable, b.text);
      } else if (std::string_view("^$.?*+{}]#").find(c) != std::string_view::npos ||
                 static_cast<unsigned char>(c) <= ' ') {
        b.literal = false;
        b.text.push_back(c);
        ++i;
      } else {
        const std::size_t len = utf8::seq_len(static_cast<unsigned char>(c));
        b.text.append(p_.substr(i, len));
        i += len;
      }
    }
    return factorable ? factor(branches) : join(branches);
  }

  static std::string join(const std::vector<Branch>& branches) {
    std::string out;
    for (std::size_t k = 0; k < branches.size(); ++k) {
      if (k > 0) out.push_back('|');
      out.append(branches[k].text);
    }
    return out;
  }

  static std::string factor(const std::vector<Branch>& branches) {
    std::string out;
    bool first = true;
    const auto emit = [&](std::string_view s) {
      if (!first) out.push_back('|');
      out.append(s);
      first = false;
    };
    const auto movable = [](const Branch& b) { return b.literal && !b.text.empty(); };
    for (std::size_t k = 0; k < branches.size();) {
      if (!movable(branches[k])) {
        emit(branches[k].text);
        ++k;
        continue;
      }
      std::size_t e = k;
      while (e < branches.size() && movable(branches[e])) ++e;
      std::vector<bool> used(e - k, false);
      for (std::size_t a = k; a < e; ++a) {
        if (used[a - k]) continue;
        const std::string_view h = head(branches[a].text);
        std::vector<Branch> tails;
        for (std::size_t b = a; b < e; ++b) {
          if (used[b - k] || head(branches[b].text) != h) continue;
          used[b - k] = true;
          tails.push_back({branches[b].text.substr(h.size()), true});
        }
        if (tails.size() == 1) {
          emit(branches[a].text);
        } else {
          emit(std::string(h) + "(?:" + factor(tails) + ")");
        }
      }
      k = e;
    }
    return out;
  }

  std::string_view p_;
  bool ok_ = true;
};

// Words one of which every match of the translated pattern `p` begins with: the branches of a
// leading group of plain words ("(?:工行|建行)..."). None when that cannot be told that simply
// (a top-level alternation, an optional first group, caseless or extended matching), and none
// when a word is a single character or plain ASCII (such words turn up so often that stopping
// at each costs more than PCRE2's own scan) or when the words begin with fewer than four
// different characters: PCRE2 looks for so few with vector instructions, faster than a table.
std::vector<std::string> leading_words(std::string_view p) {
  if (!Factorer::eligible(p) || p.find("\\G") != std::string_view::npos) return {};
  const auto literal = [](char c) {
    return static_cast<unsigned char>(c) >= ' ' &&
           std::string_view("\\^$.|?*+{}[]()#").find(c) == std::string_view::npos;
  };
  const auto quantifier = [](std::size_t i, std::string_view s) {
    return i < s.size() && (s[i] == '?' || s[i] == '*' || s[i] == '{');
  };
  // Any top-level '|' lets a match begin some other way.
  int depth = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 < p.size() && p[i + 1] == 'Q') return {};
      ++i;
    } else if (c == '[') {
      std::size_t j = i + 1;
      if (j < p.size() && p[j] == '^') ++j;
      if (j < p.size() && p[j] == ']') ++j;
      while (j < p.size() && p[j] != ']') {
        if (p[j] == '\\') {
          if (j + 1 < p.size() && p[j + 1] == 'Q') return {};
          j += 2;
        } else if (p.substr(j).starts_with("[:")) {
          const std::size_t e = p.find(":]", j + 2);
          j = e == std::string_view::npos ? j + 1 : e + 2;
        } else {
          ++j;
        }
      }
      i = j;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == '|' && depth == 0) {
      return {};
    }
  }
  std::vector<std::string> words;
  std::size_t body = 0;
  if (p.starts_with("(?:")) body = 3;
  else if (p.starts_with("(") && !p.starts_with("(?") && !p.starts_with("(*")) body = 1;
  if (body == 0) return {};
  const std::size_t close = p.find(')', body);
  if (close == std::string_view::npos || quantifier(close + 1, p)) return {};
  std::size_t from = body;
  for (std::size_t i = body; i <= close; ++i) {
    if (i < close && p[i] != '|') {
      if (!literal(p[i])) return {};
      continue;
    }
    const std::string_view word = p.substr(from, i - from);
    if (utf8::count(word) < 2 || std::all_of(word.begin(), word.end(), [](char c) {
          return static_cast<unsigned char>(c) < 0x80;
        }))
      return {};
    words.emplace_back(word);
    from = i + 1;
  }
  std::vector<std::string_view> heads;
  for (const std::string& w : words) {
    const std::string_view h(w.data(), utf8::seq_len(static_cast<unsigned char>(w[0])));
    if (std::find(heads.begin(), heads.end(), h) == heads.end()) heads.push_back(h);
  }
  if (heads.size() < 4) return {};
  return words;
}

}  // namespace

std::string Regex::translate(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 16);
  std::size_t i = 0;
  while (i < p.size()) {
    if (p[i] == '\\') {
      if (p.substr(i).starts_with("\\Q")) {  // quoted literal: copy through \E untouched
        const std::size_t e = p.find("\\E", i + 2);
        const std::size_t stop = e == std::string_view::npos ? p.size() : e + 2;
        out.append(p.substr(i, stop - i));
        i = stop;
      } else {
        i = translate_escape(p, i, out);
      }
    } else if (p[i] == '[') {
      i = translate_class(p, i, out);
    } else {
      out.push_back(p[i]);
      ++i;
    }
  }
  return out;
}

struct Regex::Impl {
  pcre2_code* code = nullptr;
  bool user = false;
  std::size_t captures = 0;
  std::size_t size = 0;
  // Set for a prefiltered built-in: its literals and how far before one a match may start.
  std::optional<LiteralSet> literals;
  std::size_t max_chars_before = 0;
  ~Impl() { pcre2_code_free(code); }

  // One pcre2_match call; answers its return code. Matches may start at `limit` at the latest.
  int run(std::string_view text, std::size_t offset, uint32_t flags, MatchData& md,
          std::size_t limit = PCRE2_UNSET) const {
    return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), offset,
                       flags | PCRE2_NO_UTF_CHECK, md.md, context(user, limit));
  }

  RegexMatch to_match(MatchData& md) const {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.md);
    RegexMatch m(captures + 1);
    for (std::size_t g = 0; g <= captures; ++g) {
      if (ov[2 * g] != PCRE2_UNSET) m.set(g, ByteRange{ov[2 * g], ov[2 * g + 1]});
    }
    return m;
  }

  // Leftmost match starting at or after `offset`. A user pattern's limit failure is answered as
  // the error, unless `skipped` is given: then the failing position is skipped as a built-in's
  // is, and the first failure's text is kept in `*skipped`.
  std::expected<std::optional<RegexMatch>, std::string> search(std::string_view text,
                                                                std::size_t offset, MatchData& md,
                                                                std::string* skipped = nullptr) const {
    if (!literals) return search_until(text, offset, PCRE2_UNSET, md, skipped);
    // Any match contains a literal at most max_chars_before characters after its start, so
    // the starts worth trying are the few characters before each literal occurrence, in order.
    while (offset <= text.size()) {
      const std::size_t hit = literals->find(text, offset);
      if (hit == std::string_view::npos) return std::nullopt;
      const std::size_t from = std::max(offset, back_chars(text, hit, max_chars_before));
      auto found = search_until(text, from, hit, md, skipped);
      if (!found || *found) return found;
      offset = next_char(text, hit);
    }
    return std::nullopt;
  }

  // Leftmost match starting in [offset, limit]; PCRE2_UNSET means no limit.
  std::expected<std::optional<RegexMatch>, std::string> search_until(std::string_view text,
                                                                      std::size_t offset,
                                                                      std::size_t limit,
                                                                      MatchData& md,
                                                                      std::string* skipped) const {
    const std::size_t last = std::min(text.size(), limit);
    while (offset <= last) {
      int rc = run(text, offset, 0, md, limit);
      if (rc >= 0) return to_match(md);
      if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
      if (user) {
        if (!skipped) return std::unexpected(error_text(rc));
        if (skipped->empty()) *skipped = error_text(rc);
      }
      // Find the failing position by trying start positions one at a time; past it (or after
      // a short walk without failure) a plain search resumes with a fresh budget.
      for (int clean = 0, failed = 0; clean < kAnchoredWalk && offset <= last;) {
        rc = run(text, offset, PCRE2_ANCHORED, md, limit);
        if (rc >= 0) return to_match(md);
        const auto alnum_at = [&text](std::size_t i) {
          return i < text.size() && utf8::is_ascii_alnum(static_cast<unsigned char>(text[i]));
        };
        if (rc == PCRE2_ERROR_NOMATCH) {
          ++clean;
          failed = 0;
        } else {
          clean = 0;
          if (++failed >= kFailedRunSkipsWord && alnum_at(offset)) {
            // Every position of a long run (a megabyte of digits) can exhaust the budget, each
            // at the cost of the whole limit, so walking it one position at a time never ends;
            // the rest of the run of ASCII letters and digits is given up instead.
            while (alnum_at(offset)) ++offset;
            failed = 0;
            continue;
          }
        }
        offset = next_char(text, offset);
      }
    }
    return std::nullopt;
  }
};

Regex::Regex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

std::expected<Regex, std::string> Regex::compile(std::string_view pattern, Options opts) {
  return compile_impl(pattern, opts, 0, false);
}

std::string Regex::factor_alternations(std::string_view translated) {
  return Factorer(translated).run();
}

std::expected<Regex, std::string> Regex::compile_impl(std::string_view pattern, Options opts,
                                                     unsigned extra_flags, bool factor) {
  std::string translated = translate(pattern);
  if (factor && !opts.caseless) translated = factor_alternations(translated);
  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  if (!cctx) std::abort();
  pcre2_set_newline(cctx, PCRE2_NEWLINE_LF);
  uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY | PCRE2_NEVER_BACKSLASH_C | extra_flags;
  if (opts.caseless) flags |= PCRE2_CASELESS;
  int err = 0;
  PCRE2_SIZE err_off = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.data()),
                                   translated.size(), flags, &err, &err_off, cctx);
  pcre2_compile_context_free(cctx);
  if (!code) return std::unexpected(error_text(err));

  auto impl = std::make_unique<Impl>();
  impl->code = code;
  impl->user = opts.user;
  uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  impl->captures = captures;
  std::size_t size = 0;
  pcre2_pattern_info(code, PCRE2_INFO_SIZE, &size);
  impl->size = size;
  if (opts.max_compiled_size && size > opts.max_compiled_size) {
    return std::unexpected("compiled pattern exceeds size limit of " +
                           std::to_string(opts.max_compiled_size) + " bytes");
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter if JIT fails
  return Regex(std::move(impl));
}

Regex Regex::builtin(std::string_view pattern, bool caseless) {
  // Searches of a pattern that begins with a few plain words run only where one of them is.
  if (!caseless) {
    std::vector<std::string> words = leading_words(translate(pattern));
    if (!words.empty()) return builtin(pattern, Prefilter{std::move(words), 0}, caseless);
  }
  Options opts;
  opts.caseless = caseless;
  auto re = compile_impl(pattern, opts, 0, true);
  if (!re) {
    std::fprintf(stderr, "built-in pattern does not compile: %s\n  %.*s\n", re.error().c_str(),
                 static_cast<int>(pattern.size()), pattern.data());
    std::abort();
  }
  return std::move(*re);
}

Regex Regex::builtin(std::string_view pattern, Prefilter prefilter, bool caseless) {
  bool usable = !prefilter.literals.empty() && pattern.find("\\G") == std::string_view::npos;
  for (const std::string& lit : prefilter.literals) {
    usable = usable && !lit.empty() && utf8::valid(lit);
    if (caseless)
      usable = usable && std::none_of(lit.begin(), lit.end(), [](char c) {
                 return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
               });
  }
  if (!usable) {
    std::fprintf(stderr, "built-in pattern has an unusable prefilter:\n  %.*s\n",
                 static_cast<int>(pattern.size()), pattern.data());
    std::abort();
  }
  Options opts;
  opts.caseless = caseless;
  auto re = compile_impl(pattern, opts, PCRE2_USE_OFFSET_LIMIT, true);
  if (!re) {
    std::fprintf(stderr, "built-in pattern does not compile: %s\n  %.*s\n", re.error().c_str(),
                 static_cast<int>(pattern.size()), pattern.data());
    std::abort();
  }
  re->impl_->literals.emplace(prefilter.literals);
  re->impl_->max_chars_before = prefilter.max_chars_before;
  {
    std::lock_guard<std::mutex> lock(registry_mutex());
    registry().push_back({std::string(pattern), std::move(prefilter), caseless});
  }
  return std::move(*re);
}

std::vector<Regex::PrefilteredPattern> Regex::prefiltered_builtins() {
  std::lock_guard<std::mutex> lock(registry_mutex());
  return registry();
}

std::size_t Regex::capture_count() const { return impl_->captures; }
std::size_t Regex::compiled_size() const { return impl_->size; }

std::expected<std::optional<RegexMatch>, std::string> Regex::search(std::string_view text,
                                                                     std::size_t offset) const {
  MatchData md(impl_->captures);
  return impl_->search(text, offset, md);
}

std::optional<RegexMatch> Regex::find(std::string_view text, std::size_t offset) const {
  auto r = search(text, offset);
  if (!r) return std::nullopt;
  return std::move(*r);
}

bool Regex::full_match(std::string_view text) const {
  MatchData md(impl_->captures);
  return impl_->run(text, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED, md) >= 0;
}

Regex::Scanner::Scanner(const Regex& re, std::string_view text) : re_(&re), text_(text) {}

std::optional<RegexMatch> Regex::Scanner::next() {
  while (!done_ && pos_ <= text_.size()) {
    MatchData md(re_->impl_->captures);
    // With somewhere to note a failure, a search never answers one: it skips the position.
    auto r = re_->impl_->search(text_, pos_, md, &error_);
    if (!r || !*r) {
      done_ = true;
      return std::nullopt;
    }
    RegexMatch m = std::move(**r);
    if (m.empty() && m.begin() == last_end_) {
      pos_ = next_char(text_, m.begin());
      continue;
    }
    last_end_ = m.end();
    pos_ = m.empty() ? next_char(text_, m.end()) : m.end();
    return m;
  }
  done_ = true;
  return std::nullopt;
}

std::vector<RegexMatch> Regex::find_all(std::string_view text) const {
  std::vector<RegexMatch> out;
  Scanner s(*this, text);
  while (auto m = s.next()) out.push_back(std::move(*m));
  return out;
}

std::optional<RegexMatch> match_at(const Regex& re, std::string_view text, std::size_t at,
                                   std::size_t window) {
  std::size_t end = std::min(text.size(), at + window);
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  auto m = re.find(text.substr(0, end), at);
  if (m && m->begin() != at) return std::nullopt;
  return m;
}

}  // namespace varlo
