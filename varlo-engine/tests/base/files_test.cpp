#include "base/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include <gtest/gtest.h>

#include "scratch.h"

namespace varlo::files {
namespace {

using varlo::testing::read_file;
using varlo::testing::TempDir;
using varlo::testing::write_file;

std::size_t entries(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(WriteAtomic, ReplacesTheTargetAndLeavesNothingElse) {
  TempDir dir;
  const auto target = dir.path() / "合同（脱敏）.txt";
  ASSERT_TRUE(write_atomic(target, "旧").has_value());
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
  const auto r = write_atomic(target, "new");
  ::chmod(dir.path().c_str(), 0700);
  if (!root) {
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Permission denied (os error 13)");
  }
  EXPECT_EQ(entries(dir.path()), 1u);
  EXPECT_EQ(read_file(target), root ? "new" : "old");
  const auto missing = dir.path() / "no-such-folder" / "x.txt";
  EXPECT_FALSE(write_atomic(missing, "x").has_value());
}

TEST(WriteAtomic, FailuresAnswerTheSystemsReason) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "a-folder");
  struct Case { const char* what; std::filesystem::path target; std::string want; };
  for (const Case& c : std::initializer_list<Case>{
           {"missing folder", dir.path() / "none" / "x.txt", "No such file or directory (os error 2)"},
           {"a folder in the way", dir.path() / "a-folder", "Is a directory (os error 21)"},
           {"name over the limit", dir.path() / (std::string(252, 'a') + ".txt"),
            "File name too long (os error 36)"},
       }) {
    const auto r = write_atomic(c.target, "x");
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error(), c.want) << c.what;
    EXPECT_EQ(entries(dir.path()), 1u) << c.what;  // no temporary file left behind
  }
}

TEST(WriteAtomic, ANameJustUnderTheLimitFits) {
  TempDir dir;
  // 80 three-byte characters and ".txt": 244 bytes, within 255 only without a long temporary name.
  std::string name;
  for (int i = 0; i < 80; ++i) name += "长";
  for (const std::string& n : {name + ".txt", std::string(255, 'b')}) {
    ASSERT_TRUE(write_atomic(dir.path() / n, "x").has_value()) << n.size();
    EXPECT_EQ(read_file(dir.path() / n), "x");
  }
}

TEST(WriteAtomic, PermissionsFollowTheReplacedFileOrTheCallersChoice) {
  TempDir dir;
  const mode_t old_mask = ::umask(022);
  struct Case {
    const char* what;
    std::optional<mode_t> existing;  // mode of a file already at the target
    Perms perms;
    mode_t want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"new file, defaults", std::nullopt, Perms{}, 0644},
           {"new private file", std::nullopt, kPrivate, 0600},
           {"replacing a private file keeps it private", 0600, Perms{}, 0600},
           {"replacing a shared file keeps it shared", 0664, kPrivate, 0664},
           {"replacing within a limit", 0644, Perms{0600, 0600}, 0600},
           {"a stricter replaced file stays stricter", 0400, Perms{0600, 0600}, 0400},
       }) {
    const auto target = dir.path() / "f.txt";
    std::filesystem::remove(target);
    if (c.existing) {
      write_file(target, "old");
      ::chmod(target.c_str(), *c.existing);
    }
    ASSERT_TRUE(write_atomic(target, "new", c.perms).has_value()) << c.what;
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.want) << c.what;
  }
  ::umask(old_mask);
}

TEST(CreatePrivateDirs, NewFoldersArePrivateOldOnesUntouched) {
  TempDir dir;
  const auto old = dir.path() / "old";
  std::filesystem::create_directory(old);
  ::chmod(old.c_str(), 0755);
  ASSERT_TRUE(create_private_dirs(old / "a" / "b").has_value());
  for (const auto& [p, want] : std::initializer_list<std::pair<std::filesystem::path, mode_t>>{
           {old, 0755}, {old / "a", 0700}, {old / "a" / "b", 0700}}) {
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, want) << p;
  }
  write_file(dir.path() / "file", "x");
  EXPECT_EQ(create_private_dirs(dir.path() / "file" / "x"), std::unexpected(std::string("Not a directory (os error 20)")));
}

TEST(SameFile, SeesLinksAndOtherSpellings) {
  TempDir dir;
  const auto a = dir.path() / "a.docx";
  write_file(a, "x");
  std::filesystem::create_symlink(a, dir.path() / "soft.docx");
  std::filesystem::create_hard_link(a, dir.path() / "hard.docx");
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
  ASSERT_EQ(::mkfifo((dir.path() / "fifo.txt").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.path() / "folder.txt");
  std::filesystem::create_symlink("/dev/zero", dir.path() / "zero.txt");
  struct Case { const char* name; std::uintmax_t max; std::expected<std::string, ReadError> want; };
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
