/*
 * Builds lookup tables from a vocabulary text and splits characters into tokens with ids.
 * Vocab::parse fills a hash map of all tokens, then derives from it a character tree for ASCII
 * words and a direct table for single characters. tokenize sends ASCII runs through word_pieces,
 * which walks the tree, and looks up other non-space characters one by one. The derived tables
 * hold copies of the ids, so they must be rebuilt if the map ever changes.
 */
#include "models/ner_tokenizer.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>

#include "base/utf8.h"

namespace varlo::ner {
namespace {

char ascii_lower(char32_t c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
}

// The full lower-case mapping of one character as UTF-8 (one to three characters). Root
// locale: the result must not depend on the user's language settings.
std::string lower(char32_t c) {
  if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_LOWERCASED))
    return utf8::encode(c);
  UChar src[2];
  int32_t len = 0;
  // U16_APPEND sets this for a value beyond the Unicode range; the character is then encoded as it
  // came.
  UBool bad = false;
  U16_APPEND(src, len, 2, static_cast<UChar32>(c), bad);
  UChar dst[16];
  UErrorCode err = U_ZERO_ERROR;
  const int32_t n = u_strToLower(dst, 16, src, len, "", &err);
  if (bad || U_FAILURE(err)) return utf8::encode(c);
  std::string out;
  for (int32_t i = 0; i < n;) {
    UChar32 cp;
    U16_NEXT(dst, i, n, cp);
    utf8::append(out, static_cast<char32_t>(cp));
  }
  return out;
}

// Index of an ASCII digit or lower-case letter among the 36; -1 for any other byte.
int piece_char(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return 10 + (c - 'a');
  return -1;
}

// Splits one lower-cased ASCII word (characters [first, first + word.size()) of the text) into
// vocabulary pieces, longest first.
void word_pieces(std::string_view word, std::uint64_t first, const Vocab& vocab, std::int64_t unk,
                 std::vector<Token>& out) {
  const std::size_t m = word.size();
  for (std::size_t s = 0; s < m;) {
    // The word is ASCII, so byte lengths are also character counts. With "play" and "##ing" in the
    // vocabulary, "playing" at character 10 gives [10, 14) and [14, 17).
    const auto piece = vocab.longest_prefix(word.substr(s), s > 0);
    // Pieces already found stay in out; only the remainder becomes unknown. Without "##ing", the
    // example keeps "play" and adds unk over [14, 17).
    if (!piece) {
      out.push_back({unk, first + s, first + m});
      return;
    }
    out.push_back({piece->second, first + s, first + s + piece->first});
    s += piece->first;
  }
}

}  // namespace

Vocab Vocab::parse(std::string_view text) {
  Vocab v;
  std::int64_t line = 0;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view token = text.substr(0, nl);
    if (nl != std::string_view::npos && token.ends_with('\r')) token.remove_suffix(1);
    // A repeated token still uses up a line number, so the ids of the tokens after it keep
    // matching their lines.
    v.ids_.insert_or_assign(std::string(token), line++);
    v.longest_ = std::max(v.longest_, token.size());
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  // Both roots exist before any child, so they keep indices 0 and 1 even for an empty vocabulary.
  v.pieces_.resize(2);
  for (const auto& [token, id] : v.ids_) {
    const bool continuing = token.starts_with("##");
    const std::string_view rest = std::string_view(token).substr(continuing ? 2 : 0);
    // Tokens with other characters, capitals included, stay reachable through find alone. A bare
    // "##" is skipped too, or its root would carry an id for an empty piece.
    if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return piece_char(c) >= 0; }))
      continue;
    std::size_t node = continuing ? 1 : 0;
    for (const char c : rest) {
      const auto k = static_cast<std::size_t>(piece_char(c));
      if (v.pieces_[node].next[k] < 0) {
        // The child's index is the size before it is appended. Nodes are addressed by index
        // because emplace_back may move the whole vector.
        v.pieces_[node].next[k] = static_cast<std::int32_t>(v.pieces_.size());
        v.pieces_.emplace_back();
      }
      node = static_cast<std::size_t>(v.pieces_[node].next[k]);
    }
    v.pieces_[node].id = id;
  }
  v.bmp_ids_.assign(0x10000, -1);
  for (const auto& [token, id] : v.ids_) {
    const std::vector<char32_t> chars = utf8::decode(token);
    // A token that is not valid UTF-8 decodes to U+FFFD but is not that character's token.
    if (chars.size() == 1 && chars[0] < 0x10000 && utf8::encode(chars[0]) == token &&
        id <= INT32_MAX)
      v.bmp_ids_[chars[0]] = static_cast<std::int32_t>(id);
  }
  return v;
}

std::optional<std::pair<std::size_t, std::int64_t>> Vocab::longest_prefix(std::string_view word,
                                                                          bool continuing) const {
  std::optional<std::pair<std::size_t, std::int64_t>> best;
  // A default-constructed Vocab has no root nodes to start from.
  if (pieces_.empty()) return best;
  std::size_t node = continuing ? 1 : 0;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const int c = piece_char(word[i]);
    if (c < 0) break;
    const std::int32_t next = pieces_[node].next[static_cast<std::size_t>(c)];
    if (next < 0) break;
    node = static_cast<std::size_t>(next);
    // A match is noted but the walk goes on, since a longer token may follow. With "un" and
    // "undo", the word "undone" first records length 2, then 4, and stops at the missing "n".
    if (pieces_[node].id >= 0) best.emplace(i + 1, pieces_[node].id);
  }
  return best;
}

std::optional<std::int64_t> Vocab::find_char(char32_t c) const {
  // A miss here is not final: characters beyond the table and ids too large for 32 bits are found
  // only through the map.
  if (c < bmp_ids_.size() && bmp_ids_[c] >= 0) return bmp_ids_[c];
  return find(utf8::encode(c));
}

std::optional<std::int64_t> Vocab::find(std::string_view token) const {
  const auto it = ids_.find(token);
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

std::vector<Token> tokenize(std::span<const char32_t> chars, const Vocab& vocab, std::int64_t unk) {
  std::vector<Token> out;
  std::string word;
  for (std::size_t i = 0; i < chars.size();) {
    const char32_t c = chars[i];
    if (utf8::is_space(c)) {
      ++i;
    } else if (utf8::is_ascii_alnum(c)) {
      std::size_t j = i;
      word.clear();
      while (j < chars.size() && utf8::is_ascii_alnum(chars[j])) word += ascii_lower(chars[j++]);
      word_pieces(word, i, vocab, unk, out);
      i = j;
    } else if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_LOWERCASED)) {
      // The lower-case form is the character itself here, so the table can be asked directly.
      out.push_back({vocab.find_char(c).value_or(unk), i, i + 1});
      ++i;
    } else {
      // The mapping may be longer than its source: U+0130 becomes "i" plus a combining dot. It is
      // still looked up as one token and covers the one original character.
      out.push_back({vocab.find(lower(c)).value_or(unk), i, i + 1});
      ++i;
    }
  }
  return out;
}

}  // namespace varlo::ner
