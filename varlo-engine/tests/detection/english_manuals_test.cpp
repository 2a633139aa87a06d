// Pages of two English technical manuals as Debian ships them (the ASN.1 library manual of
// libtasn1-doc and the MIME database guide of shared-mime-info), as the application's
// PDF reader extracts them: headings in capitals, ASN.1 type names, code identifiers, a hex
// dump and a list of references with addresses at the line ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "base/utf8.h"
#include "detection/engine.h"

namespace varlo {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(VARLO_FIXTURES) / "manuals" / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool word_char(char32_t c) { return utf8::is_ascii_alnum(c) || c == U'_'; }

struct Manual {
  std::string file;
  std::set<std::string> people;  // the real people the pages name
};

// What a user masking such a manual for an assistant expects: its authors found, its terms,
// identifiers and addresses left whole.
TEST(EnglishManuals, OnlyTheirPeopleAreNamesAndNoFindingCutsAWordOrALine) {
  for (const Manual& m : {Manual{"asn1-library-manual.txt", {"Fabio Fiorina", "Simon Josefsson", "Nikos Mavrogiannopoulos"}},
                          Manual{"mime-database-guide.txt", {"Thomas Leonard"}}}) {
    const std::string text = fixture(m.file);
    ASSERT_GT(text.size(), 1000u) << m.file;
    const CharText ct(text);
    for (bool plain_text : {true, false}) {  // pasted into the window, or opened as a document
      Engine e;
      const auto found = e.detect_with(text, plain_text);
      ASSERT_TRUE(found.has_value()) << m.file;
      std::size_t urls = 0;
      for (const Span& s : *found) {
        const std::string what = ct.slice(s.start, s.end);
        const std::string where = m.file + (plain_text ? " (plain) " : " (document) ") + what;
        if (s.kind == Kind::Person) {
          EXPECT_TRUE(m.people.contains(what)) << where;
        }
        // A word of Latin text or code is never cut; a letter beside a digit is a boundary.
        const char32_t first = ct.chars[s.start], last = ct.chars[s.end - 1];
        if (s.start > 0 && word_char(first)) {
          const char32_t before = ct.chars[s.start - 1];
          EXPECT_FALSE(before == U'_' || (utf8::is_ascii_letter(before) && utf8::is_ascii_letter(first)) ||
                       (utf8::is_ascii_digit(before) && utf8::is_ascii_digit(first)))
              << where;
        }
        if (s.end < ct.size() && word_char(last)) {
          const char32_t after = ct.chars[s.end];
          EXPECT_FALSE(after == U'_' || (utf8::is_ascii_letter(after) && utf8::is_ascii_letter(last)) ||
                       (utf8::is_ascii_digit(after) && utf8::is_ascii_digit(last)))
              << where;
        }
        if (s.kind == Kind::Url || s.kind == Kind::Email) {
          ++urls;
          EXPECT_EQ(what.find('\n'), std::string::npos) << where;
        }
        EXPECT_NE(s.kind, Kind::BankCard) << where;  // the hex dump's rows
        EXPECT_NE(s.kind, Kind::Landline) << where;
      }
      EXPECT_GE(urls, 3u) << m.file;  // the addresses are still found, only whole
    }
  }
}

}  // namespace
}  // namespace varlo
