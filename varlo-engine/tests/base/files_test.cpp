/*
 * Exercises the file helpers against real files in a fresh temporary folder per test. The write
 * tests check the target's content and also count the folder's entries, so a leftover temporary
 * file makes them fail. The comparison and read tests build links, a pipe, a folder and a device
 * link, then run a table of expected answers over them.
 */
#include "base/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "scratch.h"

namespace varlo::files {
namespace {

using varlo::testing::read_file;
using varlo::testing::TempDir;
using varlo::testing::write_file;

// Counts direct children, whatever their type, so stray files show up without knowing their names.
std::size_t entries(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(WriteAtomic, ReplacesTheTargetAndLeavesNothingElse) {
  TempDir dir;
  const auto target = dir.path() / "合同（脱敏）.txt";
  ASSERT_TRUE(write_atomic(target, "旧").has_value());
  // The second write meets an existing file, so replacement is tested as well as creation.
  ASSERT_TRUE(write_atomic(target, "新内容").has_value());
  EXPECT_EQ(read_file(target), "新内容");
  EXPECT_EQ(entries(dir.path()), 1u);
}

TEST(WriteAtomic, APlantedLinkAtTheTargetIsReplacedNotFollowed) {
  TempDir dir;
  const auto source = dir.path() / "source.txt";
  write_file(source, "原文");
  const auto target = dir.path() / "copy.txt";
  std::filesystem::create_symlink(source, target);
  ASSERT_TRUE(write_atomic(target, "脱敏").has_value());
  EXPECT_EQ(read_file(source), "原文");
  EXPECT_FALSE(std::filesystem::is_symlink(target));
  EXPECT_EQ(read_file(target), "脱敏");
}

TEST(WriteAtomic, AFailedWriteLeavesTheOldFileAndNoTemporary) {
  TempDir dir;
  const auto target = dir.path() / "settings.json";
  write_file(target, "old");
  // A folder that cannot be written to: the temporary file cannot even be created.
  ::chmod(dir.path().c_str(), 0500);
  const bool root = ::geteuid() == 0;  // root writes anyway; the failure road needs another user
  // The result is stored and the folder's mode restored before any ASSERT can return early;
  // otherwise a failure would leave the folder read-only.
  const auto r = write_atomic(target, "new");
  ::chmod(dir.path().c_str(), 0700);
  if (!root) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "写不进 " + target.string());
  }
  // Holds for root as well: a successful write also ends with just the target in the folder.
  EXPECT_EQ(entries(dir.path()), 1u);
  EXPECT_EQ(read_file(target), root ? "new" : "old");
  const auto missing = dir.path() / "no-such-folder" / "x.txt";
  EXPECT_FALSE(write_atomic(missing, "x").has_value());
}

TEST(SameFile, SeesLinksAndOtherSpellings) {
  TempDir dir;
  const auto a = dir.path() / "a.docx";
  write_file(a, "x");
  std::filesystem::create_symlink(a, dir.path() / "soft.docx");
  std::filesystem::create_hard_link(a, dir.path() / "hard.docx");
  // Has the same content as a.docx, so a comparison by content would wrongly call the two the same
  // file.
  write_file(dir.path() / "other.docx", "x");
  struct Case { std::filesystem::path b; bool same; };
  for (const Case& c : std::initializer_list<Case>{
           {a, true},
           {dir.path() / "." / "a.docx", true},
           {dir.path() / "soft.docx", true},
           {dir.path() / "hard.docx", true},
           {dir.path() / "other.docx", false},
           {dir.path() / "missing.docx", false},
       }) {
    EXPECT_EQ(same_file(a, c.b), c.same) << c.b;
  }
}

TEST(ReadRegular, RefusesWhatIsNotAnOrdinaryFileOfBoundedSize) {
  TempDir dir;
  write_file(dir.path() / "small.txt", "12345");
  // Opening a pipe for reading normally blocks until a writer appears, so an implementation that
  // opens it plainly would hang here.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.txt").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.path() / "folder.txt");
  // The link leads to a device that never reaches an end, so the type check has to look at what
  // the link points to.
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.txt");
  struct Case { const char* name; std::uintmax_t max; std::expected<std::string, ReadError> want; };
  // The limit is inclusive: five bytes pass with a maximum of 5 and are refused with 4.
  for (const Case& c : std::initializer_list<Case>{
           {"small.txt", 5, std::string("12345")},
           {"small.txt", 4, std::unexpected(ReadError::TooLarge)},
           {"fifo.txt", 100, std::unexpected(ReadError::NotRegular)},
           {"folder.txt", 100, std::unexpected(ReadError::NotRegular)},
           {"zero.txt", 100, std::unexpected(ReadError::NotRegular)},
           {"missing.txt", 100, std::unexpected(ReadError::NotFound)},
       }) {
    EXPECT_EQ(read_regular(dir.path() / c.name, c.max), c.want) << c.name;
  }
}

}  // namespace
}  // namespace varlo::files
