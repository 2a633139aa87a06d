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

// Splits one lower-cased ASCII word (characters [first, first + word.size()) of the text) into
// vocabulary pieces, longest first.
void word_pieces(std::string_view word, std::uint64_t first, const Vocab& vocab, std::int64_t unk,
                 std::vector<Token>& out) {
  const std::size_t m = word.size();
  std::string candidate;
  for (std::size_t s = 0; s < m;) {
    const std::size_t prefix = s > 0 ? 2 : 0;
    // Candidates longer than the longest vocabulary entry cannot match; skipping them keeps
    // long runs (encoded blobs) linear instead of quadratic in their length.
    const std::size_t room = vocab.longest() > prefix ? vocab.longest() - prefix : 0;
    std::size_t e = std::min(m, s + room);
    bool found = false;
    for (; e > s; --e) {
      candidate.assign(s > 0 ? "##" : "");
      candidate.append(word.substr(s, e - s));
      if (const auto id = vocab.find(candidate)) {
        out.push_back({*id, first + s, first + e});
        found = true;
        break;
      }
    }
    if (!found) {
      out.push_back({unk, first + s, first + m});
      return;
    }
    s = e;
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
    v.ids_.insert_or_assign(std::string(token), line++);
    v.longest_ = std::max(v.longest_, token.size());
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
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

std::optional<std::int64_t> Vocab::find_char(char32_t c) const {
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
      out.push_back({vocab.find_char(c).value_or(unk), i, i + 1});
      ++i;
    } else {
      out.push_back({vocab.find(lower(c)).value_or(unk), i, i + 1});
      ++i;
    }
  }
  return out;
}

}  // namespace varlo::ner
