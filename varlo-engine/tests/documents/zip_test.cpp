/*
 * Checks that write turns entries into a reproducible archive and that read restores them or
 * reports which kind of failure stopped it. Written archives are also examined by a small
 * directory parser defined here, so an error shared by write and read cannot hide. Everything
 * happens in memory.
 */
#include "documents/zip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace varlo::zip {
namespace {

// Reads a little-endian value; at + 1 must be inside the string. The casts stop bytes above 0x7F
// from being sign-extended into the upper half.
std::uint16_t u16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    (static_cast<unsigned char>(b[at + 1]) << 8));
}

struct CentralEntry {
  std::string name;
  std::uint16_t method, time, date;
};

// The central directory as written, read without the library under test.
std::vector<CentralEntry> central_directory(const std::string& zip) {
  std::vector<CentralEntry> out;
  // The signature is searched from the first byte, so entry data must not contain it. Adding 46
  // skips the fixed part of a record, and the search resumes at its name.
  for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos;
       at = zip.find("PK\x01\x02", at + 46)) {
    const std::size_t name_len = u16(zip, at + 28);
    out.push_back({zip.substr(at + 46, name_len), u16(zip, at + 10), u16(zip, at + 12), u16(zip, at + 14)});
  }
  return out;
}

TEST(Zip, WritesEntriesInOrderDeflatedAtTheFixedTimeAndReadsThemBack) {
  // The PNG entry passes its length of 11 because it contains zero bytes, at which a plain C
  // string would end.
  const std::vector<Entry> entries{
      {"[Content_Types].xml", "<Types/>"},
      {"word/document.xml", std::string(5000, 'a') + "中文"},
      {"word/media/image1.png", std::string("\x89PNG\r\n\x1a\n\0\0\xff", 11)},
      {"empty.bin", ""},
  };
  auto bytes = write(entries);
  ASSERT_TRUE(bytes) << bytes.error();
  const auto dir = central_directory(*bytes);
  ASSERT_EQ(dir.size(), entries.size());
  for (std::size_t i = 0; i < dir.size(); ++i) {
    EXPECT_EQ(dir[i].name, entries[i].name);
    EXPECT_EQ(dir[i].time, 0) << dir[i].name;
    // The day sits in the low five bits, the month above it and the years since 1980 on top, so 1
    // January 1980 is 32 + 1 = 33.
    EXPECT_EQ(dir[i].date, (1 << 5) | 1) << dir[i].name;  // 1980-01-01
    // An empty entry has nothing to compress, so its method is left open.
    if (!entries[i].data.empty()) {
      EXPECT_EQ(dir[i].method, 8) << dir[i].name;  // Deflate
    }
  }
  EXPECT_LT(bytes->size(), 1000u);  // the long run really was compressed

  auto back = read(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, entries);
  // The same entries always give the same bytes.
  EXPECT_EQ(*write(entries), *bytes);
}

TEST(Zip, RefusesWhatIsNotAnArchiveOrIsDamaged) {
  const std::vector<Entry> entries{{"a.xml", std::string(20000, 'x') + "tail"}};
  const std::string good = *write(entries);

  // The directory is at the end of an archive, so the half file has lost it and fails as a whole,
  // not at an entry.
  for (const std::string& bad : {std::string(), std::string("PK"), std::string("hello world, not a zip"),
                                 good.substr(0, good.size() / 2)}) {
    auto r = read(bad);
    ASSERT_FALSE(r) << bad.size();
    EXPECT_EQ(r.error().code, ReadError::Code::NotArchive);
  }

  // Damage inside the compressed data: the directory is intact, the entry is not.
  std::string damaged = good;
  const std::size_t data_at = 30 + 5 + 10;  // local header, name, a little into the data
  // XOR with a non-zero value is certain to change all eight bytes.
  for (std::size_t i = data_at; i < data_at + 8; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
  auto r = read(damaged);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ReadError::Code::Entry);
  EXPECT_NE(r.error().message.find("a.xml"), std::string::npos) << r.error().message;
}

TEST(Zip, CapsStopHighlyCompressedAndCrowdedArchives) {
  // 4 MiB of zeros compresses to a few KiB: the classic bomb shape.
  const std::string bomb = *write(std::vector<Entry>{{"big.xml", std::string(4 << 20, '\0')}});
  ASSERT_LT(bomb.size(), 10'000u);
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    Limits limits;
  };
  // Limits holds the entry count, the size per entry and the total size. In the second case both
  // entries of 600,000 bytes fit under 1,048,576, but their sum of 1,200,000 does not.
  const std::vector<Case> cases{
      {"one entry over the entry cap", {{"big.xml", std::string(4 << 20, '\0')}},
       Limits{100, 1 << 20, 1 << 30}},
      {"entries together over the total cap",
       {{"a", std::string(600'000, 'a')}, {"b", std::string(600'000, 'b')}},
       Limits{100, 1 << 20, 1 << 20}},
      {"too many entries", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, Limits{2, 1 << 20, 1 << 20}},
  };
  for (const Case& c : cases) {
    const std::string bytes = *write(c.entries);
    auto r = read(bytes, c.limits);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().code, ReadError::Code::TooLarge) << c.what;
    // Just under the caps everything is read.
    Limits roomy = c.limits;
    // Raising all three caps and reading the same bytes again proves that the limits, not the
    // archive, caused the refusal.
    roomy.max_entries = 100;
    roomy.max_entry_size = roomy.max_total_size = 8 << 20;
    EXPECT_TRUE(read(bytes, roomy)) << c.what;
  }
}

}  // namespace
}  // namespace varlo::zip
