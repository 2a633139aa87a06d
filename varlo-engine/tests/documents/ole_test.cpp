#include "documents/ole.h"

#include <gtest/gtest.h>

#include "legacy_writer.h"

namespace varlo {
namespace {

using testing::CfbEntry;
using testing::le16;
using testing::le32;
using testing::make_cfb;
using testing::patch32;

std::string pattern(std::size_t n, char seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i % 251);
  return s;
}

TEST(Ole, ReadsStreamsFromRegularAndMiniSectors) {
  for (const unsigned shift : {9u, 12u}) {
    SCOPED_TRACE(shift);
    const std::vector<CfbEntry> entries = {
        {"Small", pattern(100, 'a')},
        {"Cutoff minus one", pattern(4095, 'b')},  // the last size that lives in the mini stream
        {"Cutoff", pattern(4096, 'c')},            // the first size in regular sectors
        {"Big", pattern(20000, 'd')},
        {"Empty", ""},
        {"中文名", "x"},
    };
    const auto cfb = make_cfb(entries, shift);
    const auto ole = Ole::open(cfb.bytes);
    ASSERT_TRUE(ole) << ole.error();
    EXPECT_EQ(ole->sector_size(), std::size_t{1} << shift);
    for (const CfbEntry& e : entries) EXPECT_EQ(ole->stream(e.name), e.data) << e.name;
    EXPECT_EQ(ole->stream("small"), std::unexpected(std::string("文件里缺少 small")));
  }
}

TEST(Ole, RefusesWhatIsNoCompoundFile) {
  const std::string good = make_cfb({{"A", "x"}}).bytes;
  struct Case {
    std::string bytes, error;
  };
  std::string bad_shift = good, huge_shift = good, no_root = good;
  bad_shift.replace(30, 2, le16(6));
  huge_shift.replace(30, 2, le16(17));
  no_root[512 + 512 + 66] = 1;  // the root entry (first in the directory) made a storage
  for (const Case& c : std::vector<Case>{
           {good.substr(0, 511), "不是 Office 97-2003 文件"},
           {"PK\x03\x04" + good.substr(4), "不是 Office 97-2003 文件"},
           {bad_shift, "文件头已损坏"},
           {huge_shift, "文件头已损坏"},
           {no_root, "文件目录已损坏"},
       }) {
    EXPECT_EQ(Ole::open(c.bytes).error(), c.error);
  }
}

TEST(Ole, DirectoryEntryFields) {
  auto cfb = make_cfb({{"Stream", pattern(5000, 'x')}, {"Sub", "", 1}, {"Stream", "second"}});
  // Name lengths: 0 and 1 give empty names, odd lengths drop the last byte, and more than 64
  // bytes are cut to 31 units.
  std::string bytes = cfb.bytes;
  const std::size_t sub = cfb.dir_entry(2);
  bytes.replace(sub, 64, testing::utf16(std::string(32, 'N')));
  bytes.replace(sub + 64, 2, le16(200));
  // The high half of the size is ignored with 512-byte sectors.
  patch32(bytes, cfb.dir_entry(1) + 124, 7);
  const auto ole = Ole::open(bytes);
  ASSERT_TRUE(ole);
  ASSERT_EQ(ole->entries().size(), 4u);
  EXPECT_EQ(ole->entries()[2].name, std::string(31, 'N'));
  EXPECT_EQ(ole->entries()[1].size, 5000u);
  // The first stream of a name wins, wherever later ones sit.
  EXPECT_EQ(ole->stream("Stream")->size(), 5000u);

  for (const auto& [len, want] : std::vector<std::pair<int, std::string>>{
           {0, ""}, {1, ""}, {2, ""}, {5, "S"}, {6, "St"}}) {
    std::string b = cfb.bytes;
    b.replace(cfb.dir_entry(1) + 64, 2, le16(len));
    EXPECT_EQ(Ole::open(b)->entries()[1].name, want) << len;
  }
}

TEST(Ole, SizesAreSixtyFourBitWithLargerSectors) {
  auto cfb = make_cfb({{"S", pattern(5000, 'x')}}, 12);
  patch32(cfb.bytes, cfb.dir_entry(1) + 124, 1);
  const auto ole = Ole::open(cfb.bytes);
  ASSERT_TRUE(ole);
  EXPECT_EQ(ole->entries()[1].size, (1ull << 32) + 5000);
  // A declared size far beyond the file gives what the chain holds, no more.
  EXPECT_EQ(ole->stream("S")->size(), 8192u);
}

TEST(Ole, RootMayComeLaterInTheDirectory) {
  auto cfb = make_cfb({{"S", "abc"}});
  // Swap the root (entry 0) and the stream (entry 1).
  const std::string root = cfb.bytes.substr(cfb.dir_entry(0), 128);
  const std::string stream = cfb.bytes.substr(cfb.dir_entry(1), 128);
  cfb.bytes.replace(cfb.dir_entry(0), 128, stream);
  cfb.bytes.replace(cfb.dir_entry(1), 128, root);
  const auto ole = Ole::open(cfb.bytes);
  ASSERT_TRUE(ole) << ole.error();
  EXPECT_EQ(ole->stream("S"), "abc");
}

// Damaged chains give short streams, never an error, a hang or an allocation beyond the file.
TEST(Ole, DamagedChainsEndEarly) {
  const std::string data = pattern(7000, 'q');  // 14 regular sectors
  const auto cfb = make_cfb({{"S", data}});
  const std::uint32_t first = cfb.starts[1];
  struct Case {
    const char* what;
    std::uint32_t sector, value;
    std::size_t want;
  };
  for (const Case& c : std::vector<Case>{
           {"points past the FAT", first + 1, 0x00FFFFFF, 1024},
           {"ends early", first + 3, 0xFFFFFFFE, 2048},
           {"free marker", first + 4, 0xFFFFFFFF, 2560},
       }) {
    std::string bytes = cfb.bytes;
    patch32(bytes, cfb.fat_entry(c.sector), c.value);
    const auto ole = Ole::open(bytes);
    ASSERT_TRUE(ole) << c.what;
    const auto s = ole->stream("S");
    ASSERT_TRUE(s) << c.what;
    EXPECT_EQ(*s, data.substr(0, c.want)) << c.what;
  }
}

// A chain that meets a sector again would repeat data as if it were content: damage, not text.
TEST(Ole, LoopingChainIsDamage) {
  const auto cfb = make_cfb({{"S", pattern(7000, 'q')}});
  const std::uint32_t first = cfb.starts[1];
  for (const std::uint32_t back_to : {first, first + 2}) {
    std::string bytes = cfb.bytes;
    patch32(bytes, cfb.fat_entry(first + 2), back_to);
    patch32(bytes, cfb.dir_entry(1) + 120, 0xFFFFFFF0);  // declared size far beyond the file
    const auto s = Ole::open(bytes)->stream("S");
    EXPECT_EQ(s, std::unexpected(std::string("文件已损坏：扇区链出现循环"))) << back_to;
  }
  // The directory's own chain looping on itself fails the open.
  std::string bytes = cfb.bytes;
  patch32(bytes, cfb.fat_entry(cfb.dir_start), cfb.dir_start);
  EXPECT_EQ(Ole::open(bytes).error(), "文件已损坏：扇区链出现循环");
}

TEST(Ole, TruncatedFileGivesShortStream) {
  const std::string data = pattern(10000, 'z');
  const auto cfb = make_cfb({{"S", data}});
  const std::string cut = cfb.bytes.substr(0, cfb.bytes.size() - 3000);
  const auto ole = Ole::open(cut);
  ASSERT_TRUE(ole);
  const auto s = ole->stream("S");
  ASSERT_TRUE(s);
  EXPECT_LT(s->size(), data.size());
  EXPECT_EQ(*s, data.substr(0, s->size()));
}

TEST(Ole, MiniChainLoopsAndBadSectorsEndEarly) {
  const std::string data = pattern(300, 'm');  // 5 mini sectors
  const auto cfb = make_cfb({{"S", data}});
  // The mini FAT is the chain right after the directory.
  const std::size_t mini_fat_at = (cfb.dir_start + 1 + 1) * 512;
  for (const auto& [entry, value, want] : std::vector<std::tuple<std::uint32_t, std::uint32_t, std::size_t>>{
           {1, 0, 0},              // loop: damage
           {2, 0xFFFFFFFE, 192},   // chain ends early
           {0, 500, 64},           // beyond the mini stream
       }) {
    std::string bytes = cfb.bytes;
    patch32(bytes, mini_fat_at + 4 * entry, value);
    const auto s = Ole::open(bytes)->stream("S");
    if (want == 0) {
      EXPECT_EQ(s, std::unexpected(std::string("文件已损坏：扇区链出现循环"))) << entry;
      continue;
    }
    ASSERT_TRUE(s);
    EXPECT_EQ(s->size(), want) << entry;
  }
}

// A FAT whose DIFAT names the same sector over and over, and a DIFAT chain that loops on itself,
// must not make the tables grow with the loop.
TEST(Ole, RepeatedTableSectorsAreBounded) {
  auto cfb = make_cfb({{"S", pattern(6000, 'r')}}, 16);  // 64 KiB sectors
  std::string& b = cfb.bytes;
  b += std::string(cfb.sector_size, '\0');  // room for a DIFAT sector
  for (std::size_t i = 0; i < 109; ++i) patch32(b, 76 + 4 * i, 0);  // every entry: FAT sector 0
  // DIFAT sector: the last sector of the file, pointing at itself.
  const std::uint32_t last = static_cast<std::uint32_t>(b.size() / cfb.sector_size - 2);
  const std::size_t at = (last + 1) * cfb.sector_size;
  for (std::size_t i = 0; i + 1 < cfb.sector_size / 4; ++i) patch32(b, at + 4 * i, 0);
  patch32(b, at + cfb.sector_size - 4, last);
  patch32(b, 68, last);
  const auto ole = Ole::open(b);
  ASSERT_TRUE(ole);
  EXPECT_EQ(ole->stream("S")->size(), 6000u);
}

}  // namespace
}  // namespace varlo
