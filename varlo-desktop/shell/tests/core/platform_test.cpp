/*
 * Checks the platform helpers: file URLs to paths and back, the data folder derived from
 * environment variables, starting programs, and showing a file in the file manager. The URL and
 * folder tests are plain tables of input and expected result. The spawn test starts real programs,
 * while the reveal test goes through a recorded host and compares the lines it wrote.
 */
#include "core/platform.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <vector>

#include "recorded_host.h"
#include "scripted_host.h"

namespace varlo::shell {
namespace {

namespace fs = std::filesystem;

TEST(FileUrl, OnlyLocalFileUrlsBecomePaths) {
  struct Case {
    const char* url;
    std::optional<fs::path> want;
  };
  // The host may be empty or localhost in any letter case. Query and fragment are cut off, escapes
  // are decoded and ".." is resolved, so /tmp/dir/../b.txt gives /tmp/b.txt.
  for (const Case& c : std::initializer_list<Case>{
           {"file:///tmp/a%20b.txt", fs::path("/tmp/a b.txt")},
           {"file://localhost/tmp/x.docx", fs::path("/tmp/x.docx")},
           {"FILE://LocalHost/tmp/x.docx", fs::path("/tmp/x.docx")},
           {"file:/tmp/x.docx", fs::path("/tmp/x.docx")},
           {"file:///tmp/%E6%96%87%E4%BB%B6.pdf", fs::path("/tmp/文件.pdf")},
           {"file:///tmp/a.txt?q=1#frag", fs::path("/tmp/a.txt")},
           {"file:///tmp/dir/../b.txt", fs::path("/tmp/b.txt")},
           {"file:///tmp/100%.txt", fs::path("/tmp/100%.txt")},  // not an escape: kept
           {"file://server/share/a.txt", std::nullopt},           // another host
           {"file://", std::nullopt},                             // no path
           {"http://localhost/tmp/a.txt", std::nullopt},
           {"/tmp/a.txt", std::nullopt},
           {"file:///tmp/a%00b.txt", std::nullopt},               // a NUL byte is no path
       }) {
    EXPECT_EQ(file_url_to_path(c.url), c.want) << c.url;
  }
}

// The round trip includes a name with a literal %41: if its percent sign were not escaped, reading
// the URI back would give "A" instead.
TEST(FileUrl, UriOfAPathHoldsNoOptionOrSeparatorCharacters) {
  // The comma matters because dbus-send splits array values at commas, so an unescaped one would
  // turn a single URI into two.
  EXPECT_EQ(file_uri("/tmp/-rf a,b.txt"), "file:///tmp/-rf%20a%2Cb.txt");
  EXPECT_EQ(file_uri("/home/u/报告.docx"), "file:///home/u/%E6%8A%A5%E5%91%8A.docx");
  // The URI reads back as the same path.
  for (const char* p : {"/tmp/-x", "/tmp/a b/c,d;e'f\"g", "/tmp/文 件/%41.txt"})
    EXPECT_EQ(file_url_to_path(file_uri(p)), fs::path(p)) << p;
}

TEST(Folders, DataFolderFollowsXdgWithHomeFallback) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<fs::path> want;
  };
  // An empty or relative XDG_DATA_HOME counts as unset and falls back to HOME. HOME itself must be
  // absolute too, otherwise there is no data folder at all.
  for (const Case& c : std::vector<Case>{
           {{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/h"}}, fs::path("/x/data/app.varlo.desensitize")},
           {{{"HOME", "/h"}}, fs::path("/h/.local/share/app.varlo.desensitize")},
           {{{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}, fs::path("/h/.local/share/app.varlo.desensitize")},
           {{{"XDG_DATA_HOME", "rel/data"}, {"HOME", "/h"}}, fs::path("/h/.local/share/app.varlo.desensitize")},
           {{{"HOME", "relative"}}, std::nullopt},
           {{}, std::nullopt},
       }) {
    // An unset variable gives nullopt and a set but empty one gives an empty string, so the table
    // can test both.
    const auto env = [&](const char* name) -> std::optional<std::string> {
      auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(data_dir_from(env), c.want);
  }
}

TEST(Spawn, RunsTheArgumentVectorWithoutAShell) {
  struct Case {
    std::vector<std::string> argv;
    int want;
  };
  for (const Case& c : std::vector<Case>{
           {{"true"}, 0},
           {{"false"}, 1},
           // A shell would split "a b" and expand "$HOME"; the program sees them as given.
           {{"test", "a b", "=", "a b"}, 0},
           {{"test", "$HOME", "=", "$HOME"}, 0},
           {{"test", "-n", "x;false"}, 0},
       }) {
    EXPECT_EQ(spawn_program(c.argv, true), c.want) << c.argv.front();
  }
  EXPECT_EQ(spawn_program({"true"}, false), 0);
  // A program that cannot be started is an error, unlike one that runs and exits with 1, which is
  // a value. Error number 2 is ENOENT, no such file.
  const auto missing = spawn_program({"varlo-no-such-program"}, true);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
}

using Recorded = testing::RecordedHost;

TEST(Reveal, AsksTheFileManagerAndFallsBackToTheFolderNeverTheFile) {
  const std::string show =
      "spawn dbus-send --session --print-reply --reply-timeout=3000 "
      "--dest=org.freedesktop.FileManager1 --type=method_call /org/freedesktop/FileManager1 "
      "org.freedesktop.FileManager1.ShowItems array:string:file:///tmp/-a%2Cb.txt string:";
  {
    Recorded r;
    ASSERT_TRUE(reveal_file(r.host, "/tmp/-a,b.txt"));
    // Comparing the whole list also proves that no fallback is started after dbus-send succeeded.
    EXPECT_EQ(r.lines, std::vector<std::string>{show});
  }
  {
    Recorded r;
    r.host.set_exit_status("dbus-send", 1);  // no file manager answers on the bus
    ASSERT_TRUE(reveal_file(r.host, "/tmp/-a,b.txt"));
    // The fallback names the parent folder: xdg-open on the file itself would open the document
    // instead of showing where it lies.
    EXPECT_EQ(r.lines, (std::vector<std::string>{show, "spawn xdg-open file:///tmp"}));
  }
}

}  // namespace
}  // namespace varlo::shell
