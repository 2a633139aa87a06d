// A batch run over small Word files, as the batch thread does it: open, detect (rules and
// dictionary; no entity model), mask with the session table, write the numbered copy through the
// temporary-file road. The argument is the number of files; items_per_second is files per second.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "commands/batch.h"
#include "scripted_host.h"
#include "startup.h"
#include "documents/zip.h"

namespace {

namespace fs = std::filesystem;
using namespace varlo::shell;

std::string docx(int i) {
  std::string body;
  for (int p = 0; p < 8; ++p)
    body += "<w:p><w:r><w:t>第" + std::to_string(p) + "条：联系人电话1391234" +
            std::to_string(1000 + (i * 8 + p) % 9000) + "，邮箱user" + std::to_string(i) +
            "@example.com，金额人民币" + std::to_string(1000 + p) + "元。</w:t></w:r></w:p>";
  const std::vector<varlo::zip::Entry> entries = {
      {"word/document.xml", "<?xml version=\"1.0\"?><w:document xmlns:w=\"w\"><w:body>" + body +
                                "</w:body></w:document>"}};
  return *varlo::zip::write(entries);
}

void BM_BatchSmallDocx(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  std::string pattern = (fs::temp_directory_path() / "varlo-batch-bench-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  std::vector<BatchJob> jobs;
  for (int i = 0; i < count; ++i) {
    const fs::path p = dir / "in" / ("合同" + std::to_string(i) + ".docx");
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << docx(i);
    jobs.push_back({p.string(), "in"});
  }
  ScriptedHost host([](const std::string&) {});
  std::uint64_t done = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir / "out");
    auto core = std::make_unique<Core>(host, 1);
    state.ResumeTiming();
    const BatchDone summary = run_batch(core->app, jobs, (dir / "out").string());
    done += summary.done;
    state.PauseTiming();
    core.reset();
    state.ResumeTiming();
  }
  if (done != static_cast<std::uint64_t>(count) * state.iterations()) state.SkipWithError("a file failed");
  state.SetItemsProcessed(static_cast<std::int64_t>(count) * state.iterations());
  fs::remove_all(dir);
}
BENCHMARK(BM_BatchSmallDocx)->Arg(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
