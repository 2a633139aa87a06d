/*
 * Checks a multi-word search that reports leftmost, longest, non-overlapping matches as byte
 * ranges plus the index of the word. Small tables fix the rules by hand. Two generated tests then
 * compare the matcher with a brute-force scan that applies the same rules, one with a few
 * overlapping words and one with a very large list. The generators start from fixed seeds, so a
 * failure repeats on the next run.
 */
#include "base/matcher.h"

#include <gtest/gtest.h>

namespace varlo {
namespace {

// Turns the byte ranges back into text, so the tables can list words instead of offsets.
std::vector<std::string> found(const Matcher& m, std::string_view text) {
  std::vector<std::string> out;
  for (const Match& x : m.find_all(text)) out.emplace_back(text.substr(x.begin, x.end - x.begin));
  return out;
}

TEST(Matcher, LeftmostLongestNonOverlapping) {
  struct Case {
    std::vector<std::string> words;
    std::string_view text;
    std::vector<std::string> want;
  };
  // In "ababc", the match at 0 is "ab" because "abc" does not fit there; the search resumes at 2
  // and finds "abc". An empty word yields nothing.
  for (const Case& c : std::vector<Case>{
           {{"北京", "北京大学"}, "我在北京大学读书", {"北京大学"}},
           {{"abc", "bcd"}, "abcd", {"abc"}},            // leftmost wins over longer later
           {{"bcd", "abcde"}, "abcd", {"bcd"}},          // abcde absent: bcd at 1
           {{"a", "ab", "abc"}, "ababc", {"ab", "abc"}},
           {{"he", "she", "hers"}, "ushers", {"she"}},
           {{"中", "中国", "国人"}, "中国人", {"中国"}},
           {{""}, "abc", {}},
           {{"aa"}, "aaaaa", {"aa", "aa"}},
       }) {
    Matcher m(c.words, Matcher::Case::Sensitive);
    EXPECT_EQ(found(m, c.text), c.want) << c.text;
  }
}

TEST(Matcher, IdenticalWordsReportTheFirstAdded) {
  std::vector<std::string> words{"张三", "李四", "张三"};
  Matcher m(words, Matcher::Case::Sensitive);
  auto all = m.find_all("李四和张三");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].pattern, 1u);
  EXPECT_EQ(all[1].pattern, 0u);
}

TEST(Matcher, FoldsOnlyAsciiCaseWhenAsked) {
  std::vector<std::string> words{"Tencent", "ÄB"};
  Matcher fold(words, Matcher::Case::FoldAscii);
  Matcher exact(words, Matcher::Case::Sensitive);
  // Only the B of "ÄB" is ASCII. Ä and ä differ in their bytes and are not folded, so "äb" stays
  // unmatched.
  EXPECT_EQ(found(fold, "TENCENT tencent äb"), (std::vector<std::string>{"TENCENT", "tencent"}));
  EXPECT_EQ(found(exact, "TENCENT tencent Tencent"), (std::vector<std::string>{"Tencent"}));
}

// The reference answer: at each byte it tries every word, takes the longest, and jumps past it.
std::vector<Match> naive_scan(const std::vector<std::string>& words, std::string_view text) {
  std::vector<Match> naive;
  for (std::size_t i = 0; i < text.size();) {
    // Starting at zero with a strict comparison keeps empty words out and lets the first of
    // several identical words win, as the matcher must.
    std::size_t best = 0, which = 0;
    for (std::size_t w = 0; w < words.size(); ++w)
      if (text.compare(i, words[w].size(), words[w]) == 0 && words[w].size() > best)
        best = words[w].size(), which = w;
    if (best) {
      naive.push_back({i, i + best, which});
      i += best;
    } else {
      ++i;
    }
  }
  return naive;
}

TEST(Matcher, AgreesWithANaiveScanOnGeneratedInput) {
  // The words are prefixes, suffixes and inner parts of one another, so nearly every position has
  // competing candidates.
  std::vector<std::string> words{"ab", "abab", "bab", "b", "aab", "ba"};
  Matcher m(words, Matcher::Case::Sensitive);
  unsigned seed = 7;
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int i = 0; i < 30; ++i) {
      seed = seed * 1103515245 + 12345;
      // The higher bits are used because the low bits of such a generator repeat after a short
      // period. About one letter in three is a b.
      text.push_back((seed >> 16) % 3 == 0 ? 'b' : 'a');
    }
    EXPECT_EQ(m.find_all(text), naive_scan(words, text)) << text;
  }
}

TEST(Matcher, ALargeWordListAgreesWithANaiveScan) {
  // Thousands of words over most printable bytes: too many nodes times byte kinds for the
  // transition table, so the search walks edges and failure links instead.
  unsigned seed = 11;
  const auto next = [&seed](unsigned n) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 16) % n;
  };
  std::vector<std::string> words;
  for (int w = 0; w < 10000; ++w) {
    std::string word;
    // Words are 2 to 8 characters long, drawn from '!' to 'z'. The length is fixed once, before
    // the loop starts.
    for (unsigned len = 2 + next(7); word.size() < len;) word.push_back(static_cast<char>('!' + next(90)));
    words.push_back(word);
  }
  std::string text;
  while (text.size() < 4000) {
    // Half of the steps add the beginning of a listed word, often cut short, so the search goes
    // deep into the word tree and then has to fall back.
    if (next(2) == 0) text += words[next(static_cast<unsigned>(words.size()))].substr(0, 1 + next(8));
    else text.push_back(static_cast<char>('!' + next(90)));
  }
  Matcher m(words, Matcher::Case::Sensitive);
  EXPECT_EQ(m.find_all(text), naive_scan(words, text));
}

}  // namespace
}  // namespace varlo
