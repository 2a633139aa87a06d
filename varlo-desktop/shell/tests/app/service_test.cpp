/*
 * Checks the calls to the online service against a local HTTP server: how answers become values or
 * messages, what the report commands send, and how queued errors are delivered. VARLO_PAY_URL
 * points the code at that server, which records each request so that the tests can read the body
 * back. Commands run through a real Core with a scripted host. The error queue is shared by the
 * whole process, so the tests that use it empty it first.
 */
#include "app/service.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/applog.h"
#include "core/dispatcher.h"
#include "loopback.h"
#include "core/report.h"
#include "scratch.h"
#include "scripted_host.h"
#include "startup.h"

namespace varlo::shell {
namespace {

using nlohmann::json;
using varlo::testing::LoopbackServer;
using varlo::testing::ScopedEnv;
using varlo::testing::TempDir;

// Runs a command and blocks until its answer arrives, on whichever thread that happens, then
// writes it as "ok" with the JSON or "err" with the message. The callback refers to the local
// promise, which stays alive because get waits for it.
std::string call(Core& core, std::string_view name, json args) {
  std::promise<std::string> done;
  auto answer = done.get_future();
  EXPECT_TRUE(core.commands.dispatch(core.app, name, std::move(args), [&done](const auto& r) {
    done.set_value(r ? "ok " + *r : "err " + r.error());
  }));
  return answer.get();
}

TEST(ServiceJson, EveryAnswerBecomesAValueOrOneMessage) {
  TempDir dir;
  LoopbackServer server(dir.path());
  ASSERT_TRUE(server.running());
  server.set_routes({
      {"/500", {{"status", 500}, {"body", R"({"error":"坏了"})"}}},
      {"/503", {{"status", 503}, {"body", "<html>Service Unavailable</html>"}}},
      {"/429", {{"status", 429}, {"body", "{}"}}},
      {"/404", {{"status", 404}, {"body", R"({"error":7})"}}},
      {"/number", {{"status", 200}, {"body", "42"}}},
      {"/empty", {{"status", 200}, {"body", ""}}},
      {"/object", {{"status", 201}, {"body", R"({"no":"E-1","id":1})"}}},
  });
  struct Case { std::string url; std::expected<std::string, std::string> want; };
  // A failure status uses the service's "error" member only when it is a string: "坏了" is passed
  // on, while the number 7 and a missing member give the general busy message. A body that is not
  // JSON, the empty one included, is unreadable whatever the status. The last two addresses give
  // no connection, since names under .invalid never resolve.
  for (const Case& c : std::initializer_list<Case>{
           {server.url("/500"), std::unexpected("坏了")},
           {server.url("/503"), std::unexpected("服务器返回的内容看不懂，请稍后再试")},
           {server.url("/429"), std::unexpected("服务器忙，请稍后再试")},
           {server.url("/404"), std::unexpected("服务器忙，请稍后再试")},
           {server.url("/number"), "42"},
           {server.url("/empty"), std::unexpected("服务器返回的内容看不懂，请稍后再试")},
           // The answer goes to the page unchanged, members in the service's order.
           {server.url("/object"), R"({"no":"E-1","id":1})"},
           {"http://127.0.0.1:1/api/report", std::unexpected("连不上澜栖文鉴服务器，请检查网络后重试")},
           {"https://service.varlo.invalid/api/report", std::unexpected("连不上澜栖文鉴服务器，请检查网络后重试")},
       }) {
    auto got = service_json(c.url, json::object());
    // Turned into text so that the comparison also covers the order of members.
    std::expected<std::string, std::string> text =
        got ? std::expected<std::string, std::string>(got->dump())
            : std::unexpected(got.error());
    EXPECT_EQ(text, c.want) << c.url;
  }
}

TEST(ServiceBase, TheEnvironmentReplacesTheBuiltInAddress) {
  {
    ScopedEnv env("VARLO_PAY_URL", "http://127.0.0.1:9/base/");
    // The value is used as it stands, with its slash at the end.
    EXPECT_EQ(service_base(), "http://127.0.0.1:9/base/");
  }
  ScopedEnv env("VARLO_PAY_URL", std::nullopt);
  EXPECT_EQ(service_base(), "https://service.varlo.invalid");
}

// The order of the members matters: the folder comes before the server that uses it, the server
// before the variable that holds its address, and both variables before the Core. Destruction in
// reverse stops the Core while the server and the settings are still there.
struct ReportRig {
  TempDir dir;
  ScopedEnv data{"XDG_DATA_HOME", (dir.path() / "data").string()};
  LoopbackServer server{dir.path()};
  ScopedEnv base{"VARLO_PAY_URL", server.url()};
  ScriptedHost host{[](const std::string&) {}};
  Core core{host, 2};

  // Needs at least one recorded request, because back on an empty list is undefined.
  json last_body() { return json::parse(server.requests().back()["body"].get<std::string>()); }
};

TEST(ReportError, BuildsTheBodyAsTheServiceExpects) {
  ReportRig rig;
  rig.server.set_routes({{"/api/report", {{"body", R"({"no":"E-3","id":3})"}}}});

  // Only exactly "feedback" is feedback; the capitalised form is an error report with a fingerprint.
  EXPECT_EQ(call(rig.core, "report_error", {{"message", "x"}, {"kind", "Feedback"}}), R"(ok {"no":"E-3","id":3})");
  json body = rig.last_body();
  // The kind that was passed in is not forwarded; anything but the exact word goes out as "error".
  EXPECT_EQ(body["kind"], "error");
  EXPECT_EQ(body["fingerprint"], "c7f6174f3972530b");
  EXPECT_EQ(body["contact"], "");
  EXPECT_EQ(body["version"], "0.9.2");
  EXPECT_EQ(body["system"], report::system_info("电脑版"));
  // Members go out in ascending order of their names.
  const std::string raw = rig.server.requests().back()["body"];
  // rfind with position 0 can only match at the very start, so this says that "arch" is the first
  // member.
  EXPECT_EQ(raw.rfind(R"({"arch":)", 0), 0u) << raw;
  EXPECT_LT(raw.find(R"("contact")"), raw.find(R"("fingerprint")"));

  // Both texts are longer than what may be sent: the message is cut from 5000 to 3000 characters,
  // the contact from 100 to 60.
  const std::string long_message(5000, 'm');
  const std::string long_contact = std::string(99, 'c') + "微";
  EXPECT_EQ(call(rig.core, "report_error",
                 {{"message", long_message}, {"kind", "feedback"}, {"contact", long_contact}})
                .substr(0, 2),
            "ok");
  body = rig.last_body();
  EXPECT_EQ(body["kind"], "feedback");
  EXPECT_EQ(body["fingerprint"], "");
  EXPECT_EQ(body["message"], std::string(3000, 'm'));
  EXPECT_EQ(body["contact"], std::string(60, 'c'));

  // One installation, one identifier, in every request.
  EXPECT_EQ(call(rig.core, "report_status", {{"ids", {1, 2}}}).substr(0, 4), "err ");
  const json status = rig.last_body();
  // Compares the whole body, so any further member sent along would fail the test.
  EXPECT_EQ(status, (json{{"ids", {1, 2}}, {"machine", body["machine"]}}));
  EXPECT_EQ(body["machine"], machine_id(rig.host.data_dir()));
}

TEST(ReportError, FailuresAreTheServiceMessages) {
  ReportRig rig;
  rig.server.set_routes({{"/api/report", {{"status", 500}, {"body", R"({"error":"坏了"})"}}},
                         {"/api/report/status", {{"status", 429}, {"body", "{}"}}}});
  EXPECT_EQ(call(rig.core, "report_error", {{"message", "x"}}), "err 坏了");
  // An empty list is still sent: the message comes from the 429 answer set up above.
  EXPECT_EQ(call(rig.core, "report_status", {{"ids", json::array()}}), "err 服务器忙，请稍后再试");
  EXPECT_EQ(call(rig.core, "report_status", {{"ids", {"a"}}}).rfind("err invalid args `ids`", 0), 0u);
}

TEST(MachineId, IsMadeOnceAndKept) {
  TempDir dir;
  const std::string first = machine_id(dir.path());
  // The length of a UUID in text form, hyphens included.
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(machine_id(dir.path()), first);
  // Content that is not an identifier is replaced by a new one, which is then kept like the first.
  varlo::testing::write_file(dir.path() / "machine-id", "not an id");
  const std::string second = machine_id(dir.path());
  EXPECT_NE(second, first);
  EXPECT_EQ(machine_id(dir.path()), second);
}

TEST(AutoReportSetting, OnUnlessTheFileSaysOff) {
  TempDir dir;
  struct Case { const char* file; bool want; };
  for (const Case& c : std::initializer_list<Case>{
           {nullptr, true},
           {R"({"auto_update":true,"auto_report":false})", false},
           {R"({"auto_update":true,"auto_report":true})", true},
           // Files the settings store cannot read count as the defaults.
           {R"({"auto_report":false})", true},
           {R"({"auto_update":true,"auto_report":"no"})", true},
           {"{broken", true},
       }) {
    // Removes the file of the previous case; otherwise the case without a file would depend on its
    // place in the list.
    std::filesystem::remove(dir.path() / "settings.json");
    if (c.file) varlo::testing::write_file(dir.path() / "settings.json", c.file);
    EXPECT_EQ(auto_report_setting(dir.path()), c.want) << (c.file ? c.file : "(none)");
  }
}

// The process-wide queue, emptied; set to a folder of this test when nothing set it before.
report::ErrorQueue& empty_queue(const std::filesystem::path& dir) {
  report::ERRQ.set(dir / report::kQueueFileName);
  report::ErrorQueue& q = *report::ERRQ.get();
  // clear works on a list of fingerprints, so those still pending are gathered first.
  std::vector<std::string> all;
  for (const auto& e : q.pending()) all.push_back(e.fingerprint);
  q.clear(all);
  return q;
}

TEST(FlushErrors, SendsTheQueueAndKeepsWhatArrivedWhileSending) {
  TempDir dir;
  LoopbackServer server(dir.path());
  ScopedEnv base("VARLO_PAY_URL", server.url());
  const auto release = dir.path() / "release";
  // The server holds back its answer until this file exists, which keeps the request open for as
  // long as the test needs.
  server.set_routes({{"/api/errors", {{"body", "{}"}, {"hold_until", release.string()}}}});
  report::ErrorQueue& q = empty_queue(dir.path());
  q.record("auto", "识别模型加载失败：a");
  q.record("crash", "程序出错 x.cpp:1：b");

  // Sent from a second thread, because the call does not return before the answer. The loop below
  // waits until the server has the request, so the next record is sure to come after the body was
  // built.
  std::future<bool> sent = std::async(std::launch::async, [] {
    return flush_errors_once("m-1", [] { return true; });
  });
  while (server.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  q.record("auto", "while sending");
  // Lets the server answer, and with that the flush finish.
  varlo::testing::write_file(release, "");
  EXPECT_TRUE(sent.get());

  const json body = json::parse(server.requests()[0]["body"].get<std::string>());
  ASSERT_EQ(body["items"].size(), 2u);
  // Items go out in ascending order of fingerprint, not in the order they were recorded.
  EXPECT_LT(body["items"][0]["fingerprint"].get<std::string>(), body["items"][1]["fingerprint"].get<std::string>());
  EXPECT_EQ(body["machine"], "m-1");
  const auto left = q.pending();
  // A successful flush removes only what it sent; emptying the whole queue would lose the entry
  // that came in meanwhile.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].message, "while sending");
}

TEST(FlushErrors, NothingLeavesWhenReportsAreOffOrTheServiceFails) {
  TempDir dir;
  LoopbackServer server(dir.path());
  ScopedEnv base("VARLO_PAY_URL", server.url());
  server.set_routes({{"/api/errors", {{"status", 500}, {"body", "{}"}}}});
  report::ErrorQueue& q = empty_queue(dir.path());
  q.record("auto", "e");
  // With reporting switched off the call stops before any request is made.
  EXPECT_FALSE(flush_errors_once("m", [] { return false; }));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(flush_errors_once("m", [] { return true; }));
  EXPECT_EQ(server.requests().size(), 1u);
  // The 500 answer leaves the entry in the queue, so the later attempt can send it again.
  EXPECT_EQ(q.pending().size(), 1u);
  server.set_routes({{"/api/errors", {{"body", "0"}}}});  // any JSON with a success status
  EXPECT_TRUE(flush_errors_once("m", [] { return true; }));
  EXPECT_TRUE(q.pending().empty());
}

}  // namespace
}  // namespace varlo::shell
