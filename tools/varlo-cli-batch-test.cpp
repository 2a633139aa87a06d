// The batch commands through the built varlo-cli, on folders and files each test makes: the input
// list of a picked folder, a run into an output folder with a taken name, the refusals, files
// that fail alone, sub-folders that would lead out of the output folder, and a cancelled run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "documents/zip.h"

namespace varlo::cli_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// `args` goes behind the `--home <folder>` pair that run_cli puts first, and the two model
// variables replace inherited ones of the same name, so a developer's own model settings do not
// reach the program under test.
CliRun run(const Home& home, const std::vector<std::string>& args, const std::string& script = "") {
  return run_cli(VARLO_CLI, home, args,
                 {{"VARLO_NER_MODELS", VARLO_TEST_NER_MODEL}, {"VARLO_OCR_MODELS", VARLO_TEST_OCR_MODELS}},
                 script);
}

// One script line. dump() without an indent writes the object on one line and escapes line breaks
// inside strings, so the newline added here is what ends the command.
std::string cmd(const std::string& name, const json& args = json::object()) {
  return json{{"cmd", name}, {"args", args}}.dump() + "\n";
}
// A script line with "meta" in place of "cmd". The tests put it after batch_start because that
// command answers while its batch is still working; the lines after it can then rely on the event
// having come.
std::string wait_for(const std::string& event) { return json{{"meta", "wait"}, {"event", event}}.dump() + "\n"; }

// The parent folders are made first, so a test can name a nested path such as `out/in/a.txt`
// directly. The stream is a temporary, closed at the end of its statement, so the bytes are on
// disk before the program is started.
void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Builds a package with a single entry, the document body. The paragraph goes into the XML as it
// is, so callers have to keep `<` and `&` out of it.
std::string docx(std::string_view paragraph) {
  const std::vector<zip::Entry> entries = {
      {"word/document.xml",
       "<?xml version=\"1.0\"?><w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t>" +
           std::string(paragraph) + "</w:t></w:r></w:p></w:body></w:document>"}};
  return *zip::write(entries);
}

// The dictionary the start-up step reads.
void dictionary(const Home& home, const std::string& text) {
  // Has to be called before run(), since each run is a new process that reads the file as it
  // starts. A line of `text` is the value, a comma and its kind, as in `13912345678,手机号`.
  put(home.dir() / "data" / "app.varlo.desensitize" / "dict.txt", text);
}

// The lines after start-up, the model thread's event left out.
std::vector<std::string> after_start(const CliRun& r) {
  // That event comes from another thread, so its place among the lines can differ from run to run;
  // without it the tests can index and count lines. The comparison is exact, so a model-status
  // event with another payload stays in and shows up as an extra line.
  std::vector<std::string> out;
  for (const auto& l : r.lines)
    if (l != "event model-status null") out.push_back(l);
  return out;
}

// The command answers and the event lines, each in their own order. The batch thread starts
// before "batch_start" has answered, so its first event may come out before that answer.
std::vector<std::string> answers_of(const std::vector<std::string>& lines) {
  // Filters by what a line is not, rather than by "ok " and "err ", so an unexpected line of
  // output also lands here and fails the comparison.
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (!l.starts_with("event ") && !l.starts_with("dialog ")) out.push_back(l);
  return out;
}
std::vector<std::string> events_of(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines)
    if (l.starts_with("event ")) out.push_back(l);
  return out;
}

// The blank at the end of `head` keeps an event from matching a longer name that begins the same
// way. For "batch-done" the head has 17 characters and the JSON starts right behind them. A line
// of another kind is recorded as a failure and gives a null value instead of a parse error.
json payload(const std::string& line, const std::string& event) {
  const std::string head = "event " + event + " ";
  EXPECT_TRUE(line.starts_with(head)) << line;
  return line.starts_with(head) ? json::parse(line.substr(head.size())) : json();
}

// A file that is worked on shows up twice, first as "running" and then with its result, so callers
// that want one entry per file have to drop the running ones.
std::vector<json> items(const std::vector<std::string>& lines) {
  std::vector<json> out;
  for (const auto& l : lines)
    if (l.starts_with("event batch-item ")) out.push_back(payload(l, "batch-item"));
  return out;
}

// Returns the first batch-done, so with several runs in one script it speaks for the first run
// that ended.
json done_of(const std::vector<std::string>& lines) {
  for (const auto& l : lines)
    if (l.starts_with("event batch-done ")) return payload(l, "batch-done");
  ADD_FAILURE() << "no batch-done";
  return json();
}

// A text long enough that detecting and masking it keeps the batch busy for a while.
std::string long_text() {
  std::string text;
  // The running number is part of the mail address, which gives 20000 different addresses, while
  // the name and the phone number repeat on each line.
  for (int i = 0; i < 20000; ++i) text += "第" + std::to_string(i) + "行：张伟的电话13912345678，邮箱a" + std::to_string(i) + "@example.com。\n";
  return text;
}

// `root` has to exist, because the iterator throws on a missing folder. The order of a directory
// walk is unspecified, hence the sort; the paths are relative so that expectations need not know
// the temporary folder.
std::vector<fs::path> files_below(const fs::path& root) {
  std::vector<fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) out.push_back(e.path().lexically_relative(root));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CliBatch, ExpandListsAPickedFolderInScanOrderWithItsSubFolders) {
  Home home("batch-expand");
  const fs::path report = home.dir() / "报告";
  // Ten files, of which four are to be listed. Names starting with `~$` or a dot, the masked and
  // restored copies, the zip and the content of `.git` drop out; the blacked-out PDF stays in.
  for (const char* name : {"B.docx", "a.docx", "~$合同.docx", ".hidden.docx", "合同（脱敏）.docx",
                           "合同（还原）.docx", "合同（涂黑）.pdf", "x.zip", ".git/z.txt", "附件/y.png"})
    put(report / name, "x");
  // Here the command and its JSON arguments are given on the command line instead of through a
  // script, so there is one answer line and nothing to wait for.
  const auto r = run(home, {"batch_expand", json{{"paths", {report.string()}}}.dump()});
  const auto lines = after_start(r);
  ASSERT_EQ(lines.size(), 1u) << r.stderr_text;
  ASSERT_TRUE(lines[0].starts_with("ok ")) << lines[0];
  const json list = json::parse(lines[0].substr(3));
  std::vector<std::tuple<std::string, std::string, std::string>> got;
  for (const auto& f : list) got.emplace_back(f["name"], f["rel"], f["kind"]);
  // `B.docx` stands before `a.docx`, so the order is not a case-blind alphabet, and the
  // sub-folder's file follows the folder's own files. `rel` starts with the name of the picked
  // folder itself, which gives `报告/附件` one level down.
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, std::string, std::string>>{
                     {"B.docx", "报告", "Word"},
                     {"a.docx", "报告", "Word"},
                     {"合同（涂黑）.pdf", "报告", "PDF"},
                     {"y.png", "报告/附件", "图片"}}));
  EXPECT_EQ(list[3]["path"], (report / "附件" / "y.png").string());
  EXPECT_EQ(list[3]["size"], 1);
  // The keys come in their record order.
  EXPECT_TRUE(lines[0].starts_with(R"(ok [{"path":)")) << lines[0];
}

TEST(CliBatch, PickersAnswerEmptyOrNullWhenCancelledAndListPickedFilesWhateverTheirName) {
  Home home("batch-pick");
  const fs::path report = home.dir() / "报告";
  put(report / "合同（脱敏）.docx", "x");
  put(report / "x.zip", "x");
  put(report / "附件" / "y.png", "x");
  // The six `--dialog` values are used up in order, one for each picker command of the script:
  // three cancelled, then two files joined by `|`, a folder and an output folder. Adding or moving
  // a command means moving its value too.
  const auto r = run(home,
                     {"--dialog", "cancel", "--dialog", "cancel", "--dialog", "cancel", "--dialog",
                      (report / "合同（脱敏）.docx").string() + "|" + (report / "x.zip").string(),
                      "--dialog", (report / "附件").string(), "--dialog", (home.dir() / "out").string(),
                      "--script", "-"},
                     cmd("batch_pick_files") + cmd("batch_pick_folder") + cmd("batch_pick_output") +
                         cmd("batch_pick_files") + cmd("batch_pick_folder") + cmd("batch_pick_output"));
  const std::vector<std::string> answers = answers_of(after_start(r));
  ASSERT_EQ(answers.size(), 6u) << r.stderr_text;
  EXPECT_EQ(answers[0], "ok []");
  EXPECT_EQ(answers[1], "ok null");
  EXPECT_EQ(answers[2], "ok null");
  const json files = json::parse(answers[3].substr(3));
  // The zip is dropped even when picked by hand, but the masked copy is kept, unlike in a folder
  // scan. A file picked alone has an empty `rel`, so it belongs to no sub-folder.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["name"], "合同（脱敏）.docx");
  EXPECT_EQ(files[0]["rel"], "");
  const json folder = json::parse(answers[4].substr(3));
  ASSERT_EQ(folder.size(), 1u);
  // `rel` begins at the picked folder, so the parent `报告` does not appear in it.
  EXPECT_EQ(folder[0]["rel"], "附件");
  EXPECT_EQ(answers[5], "ok " + json((home.dir() / "out").string()).dump());
  EXPECT_FALSE(fs::exists(home.dir() / "out"));  // nothing is created by picking
}

TEST(CliBatch, RunWritesANumberedCopyBesideATakenNameWithTheDictionarysKind) {
  Home home("batch-run");
  // The entry fixes the kind of this number. The same word comes back in the `kinds` list of the
  // result and in the placeholder `[手机号1]`.
  dictionary(home, "13912345678,手机号\n");
  const fs::path in = home.dir() / "in" / "a.txt", out = home.dir() / "out";
  put(in, "电话13912345678。");
  // Takes the name the copy would get. `rel` is "in", so the copy belongs in `out/in`, and the new
  // one has to become `a（脱敏）2.txt`.
  put(out / "in" / "a（脱敏）.txt", "earlier copy");
  const json files = json::array({{{"path", in.string()}, {"rel", "in"}}});
  const auto r = run(home, {"--script", "-"},
                     cmd("batch_start", {{"files", files}, {"outDir", out.string()}}) + wait_for("batch-done"));
  const auto written = (out / "in" / "a（脱敏）2.txt").string();
  EXPECT_EQ(answers_of(after_start(r)), std::vector<std::string>{"ok null"});
  // Whole lines are compared, so the order of the keys and the nulls of the running item are
  // checked as well as the values.
  EXPECT_EQ(events_of(after_start(r)),
            (std::vector<std::string>{
                R"(event batch-item {"index":0,"status":"running","count":0,"out":null,"message":null,"page":null,"kinds":[]})",
                R"(event batch-item {"index":0,"status":"done","count":1,"out":")" + written +
                    R"(","message":null,"page":null,"kinds":[["手机号",1]]})",
                R"(event batch-done {"done":1,"failed":0,"cancelled":false,"total_spans":1,"out_dir":")" +
                    out.string() + R"("})"}))
      << r.stderr_text;
  EXPECT_EQ(slurp(written), "电话[手机号1]。");
  EXPECT_EQ(slurp(out / "in" / "a（脱敏）.txt"), "earlier copy");
  EXPECT_EQ(slurp(in), "电话13912345678。");
}

TEST(CliBatch, StartRefusesAnEmptyListAndASecondRunWhileOneRuns) {
  Home home("batch-refuse");
  // The first run has to be still busy when the third command is read; a short file could be
  // finished by then, and the refusal would not come.
  put(home.dir() / "long.txt", long_text());
  const json files = json::array({{{"path", (home.dir() / "long.txt").string()}, {"rel", ""}}});
  // Five starts in a row: an empty list, a real run, a second one on top of it, a run after the
  // first has ended, and a malformed file. The fourth gives its file as an array `[path, rel]`
  // instead of an object and is accepted too. The fifth lacks `rel`, which is the error reported
  // although its `path` is a number.
  const auto r = run(home, {"--script", "-"},
                     cmd("batch_start", {{"files", json::array()}}) + cmd("batch_start", {{"files", files}}) +
                         cmd("batch_start", {{"files", files}}) + wait_for("batch-done") +
                         cmd("batch_start", {{"files", json::array({json::array({"/nowhere.txt", ""})})}}) +
                         wait_for("batch-done") + cmd("batch_start", {{"files", json::array({{{"path", 1}}})}}));
  const auto lines = after_start(r);
  // Once the first run is over, the next one starts (and fails alone on its missing file).
  EXPECT_EQ(answers_of(lines),
            (std::vector<std::string>{
                "err 还没有添加文件", "ok null", "err 上一批还在处理中", "ok null",
                "err invalid args `files` for command `batch_start`: missing field `rel`"}))
      << r.stderr_text;
  // A refused start emits no batch-done, so five starts leave two of these events.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("event batch-done "); }),
            2);
}

TEST(CliBatch, FailuresStayWithTheirFilesAndNothingIsWrittenOutsideTheOutputFolder) {
  Home home("batch-fail");
  const fs::path src = home.dir() / "src", out = home.dir() / "out";
  put(src / "good.docx", docx("张伟的电话13912345678"));
  put(src / "corrupt.docx", "PK\x03\x04 this is no package");
  put(src / "b.txt", "邮箱a@example.com");
  auto job = [](const fs::path& p, const std::string& rel) { return json{{"path", p.string()}, {"rel", rel}}; };
  // Three of the `rel` values lead out of the output folder: one climbs at once, one is absolute,
  // and `src/sub/../../../y` goes down two levels and up three, ending beside the folder. The last
  // job uses the same `b.txt` with an empty `rel`, which shows that the file itself was not the
  // reason for the refusals.
  const json files = json::array({job(src / "corrupt.docx", "src"), job(src / "good.docx", "src"),
                                  job(src / "b.txt", "../x"), job(src / "b.txt", "/etc"),
                                  job(src / "b.txt", "src/sub/../../../y"), job(src / "b.txt", "")});
  const auto r = run(home, {"--script", "-"},
                     cmd("batch_start", {{"files", files}, {"outDir", out.string()}}) + wait_for("batch-done"));
  const auto lines = after_start(r);
  std::vector<json> finished;
  // Without the running entries one result per job is left, in the order of the jobs, so the
  // indices below match the list above.
  for (const json& i : items(lines))
    if (i["status"] != "running") finished.push_back(i);
  ASSERT_EQ(finished.size(), 6u) << r.stderr_text;
  std::vector<std::string> statuses;
  for (const json& i : finished) statuses.push_back(i["status"]);
  EXPECT_EQ(statuses, (std::vector<std::string>{"error", "done", "error", "error", "error", "done"}));
  EXPECT_FALSE(finished[0]["message"].get<std::string>().empty());
  EXPECT_EQ(finished[2]["message"], "子文件夹必须在输出文件夹之内：../x");
  EXPECT_EQ(finished[3]["message"], "子文件夹必须在输出文件夹之内：/etc");
  const json done = done_of(lines);
  EXPECT_EQ(done["done"], 2);
  EXPECT_EQ(done["failed"], 4);
  // Only the two copies, inside the output folder; no temporary file is left anywhere.
  EXPECT_EQ(files_below(out), (std::vector<fs::path>{"b（脱敏）.txt", "src/good（脱敏）.docx"}));
  // `x` and `y` beside the output folder are where the climbing values would have ended up.
  EXPECT_FALSE(fs::exists(home.dir() / "x"));
  EXPECT_FALSE(fs::exists(home.dir() / "y"));
  EXPECT_FALSE(fs::exists("/etc/b（脱敏）.txt"));
  EXPECT_EQ(files_below(src), (std::vector<fs::path>{"b.txt", "corrupt.docx", "good.docx"}));
}

TEST(CliBatch, CancelStopsBeforeTheNextFile) {
  Home home("batch-cancel");
  const fs::path src = home.dir() / "src", out = home.dir() / "out";
  json files = json::array();
  // The first file is long and the other 19 are short, so the cancel should arrive while the first
  // one is in work.
  for (int i = 0; i < 20; ++i) {
    std::string name = "f";
    name += std::to_string(i);
    const fs::path p = src / (name + ".txt");
    put(p, i == 0 ? long_text() : "电话13912345678");
    files.push_back({{"path", p.string()}, {"rel", ""}});
  }
  // The wait ends with the first batch-item, which is the running event of the first file, so the
  // cancel is sent once the batch is under way.
  const auto r = run(home, {"--script", "-"},
                     cmd("batch_start", {{"files", files}, {"outDir", out.string()}}) +
                         wait_for("batch-item") + cmd("batch_cancel") + wait_for("batch-done"));
  const auto lines = after_start(r);
  // The second "ok null" answers the cancel (the first one the start).
  auto cancel = std::find(lines.begin(), lines.end(), "ok null");
  // The search below starts at `cancel + 1`, which would be past the end if no answer had been
  // found.
  ASSERT_NE(cancel, lines.end()) << r.stderr_text;
  cancel = std::find(cancel + 1, lines.end(), "ok null");
  ASSERT_NE(cancel, lines.end()) << r.stderr_text;
  // After the cancel only the file under way finishes: at most its own running item (when the
  // thread had just passed the test) and its result, then the end.
  std::size_t started_after = 0;
  for (auto it = cancel; it != lines.end(); ++it)
    if (it->starts_with("event batch-item ") && payload(*it, "batch-item")["status"] == "running")
      ++started_after;
  EXPECT_LE(started_after, 1u);
  const json done = done_of(lines);
  EXPECT_EQ(done["cancelled"], true);
  // How many files finish depends on timing, so the test asks for fewer than all 20 and then for
  // exactly one written copy per file reported as done.
  EXPECT_LT(done["done"].get<int>(), 20);
  EXPECT_EQ(files_below(out).size(), done["done"].get<std::size_t>());
}

// A cancel sent while nothing runs must not stay set, or the batch started right after it would
// end as cancelled before its file was done.
TEST(CliBatch, CancelWithNoRunAnswersNullAndDoesNotStopTheNextRun) {
  Home home("batch-cancel-idle");
  put(home.dir() / "a.txt", "x");
  const json files = json::array({{{"path", (home.dir() / "a.txt").string()}, {"rel", ""}}});
  const auto r = run(home, {"--script", "-"},
                     cmd("batch_cancel") + cmd("batch_start", {{"files", files}}) + wait_for("batch-done"));
  const auto lines = after_start(r);
  EXPECT_EQ(answers_of(lines), (std::vector<std::string>{"ok null", "ok null"})) << r.stderr_text;
  EXPECT_EQ(done_of(lines)["done"], 1);
  EXPECT_EQ(done_of(lines)["cancelled"], false);
  // The start gave no `outDir`, and the closing event says so with a null instead of naming a
  // folder.
  EXPECT_EQ(done_of(lines)["out_dir"], nullptr);
}

}  // namespace
}  // namespace varlo::cli_test
