/*
 * Takes batch masking from the picked paths to the finished copies: listing files, reading the
 * jobs, finding a folder and a free name for a copy, and running the jobs. The helper functions
 * are checked alone on temporary folders, and the run_batch tests then show their combined effect
 * in the files on disk and in the events sent. Those events are collected by EventHost, which is
 * handed to the Core and declared before it so that it outlives it. The flags batch_running and
 * batch_cancel in the shared state decide whether a run may start and when it ends.
 */
#include "commands/batch.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "scratch.h"
#include "scripted_host.h"
#include "startup.h"

namespace varlo::shell {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Creates the parent folders first, so a nested name such as "a/inner.txt" needs no setup of its
// own.
void touch(const fs::path& p, const std::string& bytes = "x") {
  fs::create_directories(p.parent_path());
  write_file(p, bytes);
}

// Keeps the order of the paths, so that comparing the result checks the scan order as well as the
// selection.
std::vector<std::string> names_below(const fs::path& root, const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.lexically_relative(root).string());
  return out;
}

TEST(ScanDir, SkipsHiddenLockAndOwnCopiesAndWalksInByteOrder) {
  TempDir dir;
  const fs::path f = dir.path() / "F";
  // Each name stands for one rule. The （脱敏） and （还原） copies are left out but the （涂黑） PDF is kept,
  // and the tag counts on files only: the folder 旧版（脱敏） is still entered.
  for (const char* name :
       {"B.docx", "a.docx", "a.DOCX", "~$合同.docx", ".hidden.docx", ".DS_Store", "合同（脱敏）.docx",
        "合同（还原）.docx", "合同（涂黑）.pdf", "x.zip", "README", "x.doc.bak", ".git/z.txt",
        "a/inner.txt", "b.docx", "旧版（脱敏）/old.txt", "附件/y.png"})
    touch(f / name);
  std::vector<fs::path> out;
  scan_dir(f, 0, out);
  // Order goes by bytes, folders and files mixed: "B" (0x42) comes before "a" (0x61), the folder
  // "a" before "a.DOCX" because it is a prefix of it, and "a.DOCX" before "a.docx". A folder's
  // files appear at the place of the folder's name.
  EXPECT_EQ(names_below(f, out),
            (std::vector<std::string>{"B.docx", "a/inner.txt", "a.DOCX", "a.docx", "b.docx",
                                      "合同（涂黑）.pdf", "旧版（脱敏）/old.txt", "附件/y.png"}));
}

// The picked folder is depth 0, so folder "6" is the last one entered: six.txt directly in it is
// listed, while folder "7" is one level too deep.
TEST(ScanDir, EntersSixLevelsBelowThePickedFolder) {
  TempDir dir;
  const fs::path f = dir.path() / "F";
  touch(f / "1/2/3/4/5/6/six.txt");
  touch(f / "1/2/3/4/5/6/7/seven.txt");
  std::vector<fs::path> out;
  scan_dir(f, 0, out);
  EXPECT_EQ(names_below(f, out), std::vector<std::string>{"1/2/3/4/5/6/six.txt"});
}

TEST(BatchExpand, StopsEachPickedFolderAtTheFileLimit) {
  TempDir dir;
  for (const char* folder : {"one", "two"}) {
    fs::create_directories(dir.path() / folder);
    for (int i = 0; i < 2500; ++i) {
      char name[16];
      // Zero padding makes byte order equal to number order, which is why the last file kept can
      // be named exactly: 0000 to 1999 are the first 2000 of 2500.
      std::snprintf(name, sizeof name, "%04d.txt", i);
      write_file(dir.path() / folder / name, "");
    }
  }
  const std::vector<std::string> one{(dir.path() / "one").string()};
  const auto listed = batch_expand(one);
  ASSERT_EQ(listed.size(), kScanMaxFiles);
  EXPECT_EQ(listed.back().name, "1999.txt");  // the first 2000 in scan order
  const std::vector<std::string> both{(dir.path() / "one").string(), (dir.path() / "two").string()};
  // The limit counts for each picked folder separately, so two folders of 2500 files give 4000
  // entries and not 2000.
  EXPECT_EQ(batch_expand(both).size(), 2 * kScanMaxFiles);
}

TEST(BatchExpand, NamesTheFolderOfEachEntryBelowThePickedFoldersParent) {
  TempDir dir;
  const fs::path report = dir.path() / "报告";
  touch(report / "x.pdf", "12345");
  touch(report / "附件/y.png");
  touch(dir.path() / "合同（脱敏）.docx");
  // The folder is passed with a trailing slash, which must not turn its name into an empty one:
  // rel is still 报告. The last two paths were not created and drop out without an error, leaving
  // three entries.
  const std::vector<std::string> paths{(report.string() + "/"), (dir.path() / "合同（脱敏）.docx").string(),
                                       (dir.path() / "gone.docx").string(),
                                       (dir.path() / "x.zip").string()};
  const auto listed = batch_expand(paths);
  ASSERT_EQ(listed.size(), 3u);
  // rel starts with the name of the picked folder itself, so copies from two picked folders stay
  // apart in the output. The size 5 is the byte count of "12345".
  EXPECT_EQ(listed[0], (BatchFile{(report / "x.pdf").string(), "x.pdf", "报告", "PDF", 5}));
  EXPECT_EQ(listed[1].rel, "报告/附件");
  EXPECT_EQ(listed[1].kind, "图片");
  // A file given directly is listed whatever its name, with an empty rel.
  EXPECT_EQ(listed[2].name, "合同（脱敏）.docx");
  EXPECT_EQ(listed[2].rel, "");
}

TEST(BatchExpand, ListsAFileWhoseSizeCannotBeReadWithSizeZero) {
  TempDir dir;
  // Reading the size follows the link and fails because the target does not exist. The entry is
  // kept all the same, and its kind comes from the extension.
  fs::create_symlink(dir.path() / "missing.docx", dir.path() / "dangling.docx");
  auto f = batch_file(dir.path() / "dangling.docx", std::nullopt);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->size, 0u);
  EXPECT_EQ(f->kind, "Word");
}

TEST(BatchJob, ReadsObjectsAndPairsAndRefusesOtherShapes) {
  struct Case {
    const char* json;
    std::optional<BatchJob> want;
    const char* error;
  };
  // A job may come as an object or as an array of exactly path and rel. Unknown fields such as
  // size are ignored, while a missing or mistyped one gives an error that names it.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"path":"/a.docx","rel":"r","size":3})", BatchJob{"/a.docx", "r"}, ""},
           {R"(["/a.docx",""])", BatchJob{"/a.docx", ""}, ""},
           {R"({"path":"/a.docx"})", std::nullopt, "missing field `rel`"},
           {R"({"path":1,"rel":""})", std::nullopt, "invalid type: number for `path`, expected a string"},
           {R"(["/a.docx"])", std::nullopt, "invalid length 1, expected struct BatchJob with 2 elements"},
           {R"("/a.docx")", std::nullopt, "invalid type: string, expected struct BatchJob"},
       }) {
    auto read = detail::read<BatchJob>(nlohmann::json::parse(c.json));
    if (c.want) {
      ASSERT_TRUE(read) << c.json << ": " << read.error();
      EXPECT_EQ(*read, *c.want) << c.json;
    } else {
      ASSERT_FALSE(read) << c.json;
      EXPECT_EQ(read.error(), c.error) << c.json;
    }
  }
}

TEST(CountKinds, MostFrequentFirstTiesInOrderOfFirstAppearance) {
  // The spans all have the same offsets, since only the kind matters for the count.
  auto span = [](Kind k) { return Span{0, 1, k, Source::Rule}; };
  const std::vector<Span> spans{span(Kind::Person), span(Kind::Org),   span(Kind::Person),
                                span(Kind::Phone),  span(Kind::Org),   span(Kind::Person),
                                span(Kind::Email),  span(Kind::Custom)};
  // 人名 leads with 3 and 机构 follows with 2. The three kinds found once stay in the order Phone,
  // Email, Custom in which they first appear.
  EXPECT_EQ(count_kinds(spans), (std::vector<std::pair<std::string, std::uint64_t>>{
                                    {"人名", 3}, {"机构", 2}, {"手机号", 1}, {"邮箱", 1}, {"自定义", 1}}));
}

TEST(OutputFolder, KeepsEveryCopyInsideTheOutputFolder) {
  TempDir dir;
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  fs::create_directories(dir.path() / "elsewhere");
  fs::create_directory_symlink(dir.path() / "elsewhere", out / "link");
  const fs::path source = dir.path() / "in" / "a.docx";
  struct Case {
    const char* rel;
    std::optional<fs::path> want;
  };
  // "a/.." would lead back to the output folder itself and is refused too. For "link/new" only the
  // first part exists, so the check has to resolve the existing part of a path and cannot rely on
  // its text. The first case wants out / "" because path comparison goes by element, and a
  // trailing separator adds an empty one.
  for (const Case& c : std::initializer_list<Case>{
           {"", out / ""},
           {"报告/附件", out / "报告/附件"},
           {"../x", std::nullopt},
           {"a/../../x", std::nullopt},
           {"a/..", std::nullopt},
           {"/etc", std::nullopt},
           {"link", std::nullopt},  // an existing link out of the folder
           {"link/new", std::nullopt},
       }) {
    auto folder = output_folder(source, out, c.rel);
    if (c.want) {
      ASSERT_TRUE(folder) << c.rel << ": " << folder.error();
      EXPECT_EQ(*folder, *c.want) << c.rel;
    } else {
      ASSERT_FALSE(folder) << c.rel;
      // The message quotes rel as the caller gave it, not the resolved path.
      EXPECT_EQ(folder.error(), "子文件夹必须在输出文件夹之内：" + std::string(c.rel));
    }
  }
  // Without an output folder the copy goes beside its source and rel is not used.
  EXPECT_EQ(output_folder(source, std::nullopt, "/etc"), dir.path() / "in");
}

TEST(ChooseOutput, NumbersAfterTheTagWhenTheNameIsTakenOnDiskOrInThisRun) {
  TempDir dir;
  write_file(dir.path() / "合同（脱敏）.docx", "old");
  // fs::exists follows links and would report this name as free, so the link itself has to be
  // noticed. Otherwise number 3 would be handed out.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "合同（脱敏）3.docx");  // dangling
  std::set<fs::path> used;
  // Nothing is written between these calls. The first finds the plain name on disk and takes 2;
  // the second gets past 2 only because `used` remembers it, skips the link at 3 and takes 4.
  EXPECT_EQ(choose_output(dir.path(), "合同（脱敏）.docx", used), dir.path() / "合同（脱敏）2.docx");
  EXPECT_EQ(choose_output(dir.path(), "合同（脱敏）.docx", used), dir.path() / "合同（脱敏）4.docx");
  EXPECT_EQ(choose_output(dir.path(), "b（脱敏）.txt", used), dir.path() / "b（脱敏）.txt");
  EXPECT_EQ(read_file(dir.path() / "合同（脱敏）.docx"), "old");
}

// A host that keeps the emitted events as "name payload" lines.
class EventHost {
 public:
  // "event " has six characters, so substr(6) leaves the name and the payload. Other lines the
  // host writes are dropped.
  EventHost()
      : host([this](const std::string& line) {
          std::lock_guard l(mu);
          if (line.starts_with("event ")) events.push_back(line.substr(6));
        }) {}
  // Members are destroyed in reverse order, so the host, whose callback uses mu and events, must
  // stay the last one declared.
  std::mutex mu;
  std::vector<std::string> events;
  ScriptedHost host;
};

TEST(GuardFile, AFaultFailsOnlyThatFileAndLeavesTheLocksUsable) {
  EventHost h;
  Core core(h.host, 1);
  auto item = guard_file([&]() -> std::expected<BatchItem, std::string> {
    // Both guards are alive when the exception is thrown. Unwinding releases them before
    // guard_file turns the exception into an error, so the two lock() calls further down can
    // succeed; with a lock left behind they would hang.
    auto engine = core.state.engine.lock();
    auto mapping = core.state.mapping.lock();
    throw std::out_of_range("reader fault");
  });
  ASSERT_FALSE(item);
  EXPECT_EQ(item.error(), kFileFault);
  EXPECT_TRUE(core.state.engine.lock()->detect_with("电话13912345678", true));
  EXPECT_EQ(core.state.mapping.lock()->entries.size(), 0u);
}

TEST(RunBatch, ReportsEachFileAndGoesOnAfterFailures) {
  TempDir dir;
  EventHost h;
  Core core(h.host, 1);
  write_file(dir.path() / "a.txt", "电话13912345678。");
  write_file(dir.path() / "bad.docx", "not a zip");
  const fs::path out = dir.path() / "out";
  // Two jobs that work surround one with an unreadable file and one whose rel leaves the output
  // folder. The first and last are identical, so the last also needs a numbered name.
  std::vector<BatchJob> jobs{{(dir.path() / "a.txt").string(), "in"},
                             {(dir.path() / "bad.docx").string(), ""},
                             {(dir.path() / "a.txt").string(), "../x"},
                             {(dir.path() / "a.txt").string(), "in"}};
  // Set by hand because run_batch is called directly. The run itself has to clear the flag before
  // it returns.
  core.state.batch_running = true;
  const BatchDone done = run_batch(core.app, jobs, out.string());
  EXPECT_EQ(done.done, 2u);
  EXPECT_EQ(done.failed, 2u);
  EXPECT_FALSE(done.cancelled);
  EXPECT_EQ(done.total_spans, 2u);
  EXPECT_FALSE(core.state.batch_running);
  // The same value gets the same placeholder in both copies.
  EXPECT_EQ(read_file(out / "in" / "a（脱敏）.txt"), "电话[手机号1]。");
  EXPECT_EQ(read_file(out / "in" / "a（脱敏）2.txt"), "电话[手机号1]。");
  // "../x" below out would be this folder, so it must not even be created for the refused job.
  EXPECT_FALSE(fs::exists(dir.path() / "x"));
  // Nothing but the two copies is left in the output folder (no temporary files).
  std::size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(out)) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);

  // Each of the four jobs sends "running" and then its outcome, and batch-done closes the run: 4 *
  // 2 + 1 = 9. The events of job k are at 2k and 2k + 1, which gives the positions used below.
  ASSERT_EQ(h.events.size(), 9u);
  EXPECT_EQ(h.events[0],
            R"(batch-item {"index":0,"status":"running","count":0,"out":null,"message":null,"page":null,"kinds":[]})");
  EXPECT_EQ(h.events[1], R"(batch-item {"index":0,"status":"done","count":1,"out":")" +
                             (out / "in" / "a（脱敏）.txt").string() +
                             R"(","message":null,"page":null,"kinds":[["手机号",1]]})");
  EXPECT_TRUE(h.events[3].starts_with(R"(batch-item {"index":1,"status":"error","count":0,"out":null,"message":")"))
      << h.events[3];
  EXPECT_EQ(h.events[5],
            R"(batch-item {"index":2,"status":"error","count":0,"out":null,"message":"子文件夹必须在输出文件夹之内：../x","page":null,"kinds":[]})");
  EXPECT_EQ(h.events[8], R"(batch-done {"done":2,"failed":2,"cancelled":false,"total_spans":2,"out_dir":")" +
                             out.string() + R"("})");
}

TEST(RunBatch, WritesBesideTheSourceWithoutAnOutputFolderAndNeverOverIt) {
  TempDir dir;
  EventHost h;
  Core core(h.host, 1);
  write_file(dir.path() / "合同（脱敏）.txt", "无");
  // An empty string counts as no output folder, just like nullopt, and rel is ignored in both
  // rounds. The source already carries the tag, so the name for its copy is its own name; it is
  // taken on disk, and the copies become 2 and then 3.
  for (std::optional<std::string> out_dir : {std::optional<std::string>(), std::optional<std::string>("")}) {
    const BatchDone done = run_batch(core.app, {{(dir.path() / "合同（脱敏）.txt").string(), "报告"}}, out_dir);
    EXPECT_EQ(done.done, 1u);
    EXPECT_EQ(done.out_dir, std::nullopt);
  }
  EXPECT_EQ(read_file(dir.path() / "合同（脱敏）.txt"), "无");
  EXPECT_EQ(read_file(dir.path() / "合同（脱敏）2.txt"), "无");
  EXPECT_EQ(read_file(dir.path() / "合同（脱敏）3.txt"), "无");
}

TEST(RunBatch, ACancelBeforeTheFirstFileEndsTheRunAtOnce) {
  TempDir dir;
  EventHost h;
  Core core(h.host, 1);
  write_file(dir.path() / "a.txt", "x");
  // Set before the call, so run_batch must not reset the flag when it starts. The file gets no
  // "running" event; batch-done is the only one.
  core.state.batch_cancel = true;
  const BatchDone done = run_batch(core.app, {{(dir.path() / "a.txt").string(), ""}}, std::nullopt);
  EXPECT_TRUE(done.cancelled);
  EXPECT_EQ(done.done + done.failed, 0u);
  EXPECT_EQ(h.events, std::vector<std::string>{
                          R"(batch-done {"done":0,"failed":0,"cancelled":true,"total_spans":0,"out_dir":null})"});
}

TEST(BatchStart, RefusesAnEmptyListAndASecondRun) {
  EventHost h;
  Core core(h.host, 1);
  EXPECT_EQ(batch_start(core.app, {}, std::nullopt), std::unexpected(std::string(kNoFiles)));
  // A refused empty list must leave the flag down, or the next start would be turned away as busy.
  EXPECT_FALSE(core.state.batch_running);
  core.state.batch_running = true;  // as while a run is under way
  EXPECT_EQ(batch_start(core.app, {{"/nowhere.txt", ""}}, std::nullopt),
            std::unexpected(std::string(kBatchBusy)));
  // The refusal must not clear the flag either, because it belongs to the run under way.
  EXPECT_TRUE(core.state.batch_running);
}

}  // namespace
}  // namespace varlo::shell
