#include "app/update.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <random>

#include "core/dispatcher.h"
#include "app/http.h"
#include "loopback.h"
#include "scratch.h"
#include "recorded_host.h"
#include "scripted_host.h"

namespace varlo::shell {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using varlo::testing::LoopbackServer;
using varlo::testing::read_file;
using varlo::testing::run_program;
using varlo::testing::TempDir;
using varlo::testing::write_file;

TEST(CompareVersions, FollowsSemanticVersionOrder) {
  struct Case { const char* a; const char* b; std::optional<int> want; };
  for (const Case& c : std::initializer_list<Case>{
           {"0.9.3", "0.9.2", 1},
           {"0.9.2", "0.9.2", 0},
           {"0.10.0", "0.9.9", 1},
           {"1.0.0-rc.1", "1.0.0", -1},
           {"1.0.0-alpha", "1.0.0-alpha.1", -1},
           {"1.0.0-alpha.beta", "1.0.0-alpha.1", 1},   // alphanumeric after numeric
           {"1.0.0-rc.11", "1.0.0-rc.2", 1},           // numeric identifiers as numbers
           {"1.0.0+build.5", "1.0.0", 0},
           {"1.0", "1.0.0", std::nullopt},
           {"x.y.z", "1.0.0", std::nullopt},
       }) {
    EXPECT_EQ(compare_versions(c.a, c.b), c.want) << c.a << " vs " << c.b;
  }
}

// A release signed at test time: an https server with a throw-away authority, a minisign key pair
// made by the minisign program, an installed application folder, and the update commands wired
// to them behind a scripted host.
struct UpdateRig : testing::RecordedHost {
  TempDir dir;
  bool tls_ok = varlo::testing::make_test_ca(dir.path());
  LoopbackServer server{dir.path(), dir.path()};
  fs::path root = dir.path() / "install" / "varlo";
  AppState state;
  Dispatcher commands{2};
  App app{host, state, commands};
  std::string pubkey;

  UpdateRig() {
    http::set_extra_ca_file(dir.path() / "ca.pem");
    fs::create_directories(root / "bin");
    write_file(root / "bin" / "varlo-desktop", "old program");
    write_file(root / "version.txt", "0.9.2");
    pubkey = make_key("release");
    register_update_commands(commands, [this] {
      return UpdateConfig{server.url("/update/latest.json"), pubkey, root, 2};
    });
  }
  ~UpdateRig() { http::set_extra_ca_file({}); }

  bool ready() const { return tls_ok && server.running(); }

  // Makes a key pair named `name`; answers the public key file in Base64.
  std::string make_key(const std::string& name) {
    const auto base = (dir.path() / name).string();
    run_program({"minisign", "-G", "-W", "-f", "-p", base + ".pub", "-s", base + ".key"});
    const std::string pub = read_file(base + ".pub");
    std::string out;
    static constexpr char kTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < pub.size(); i += 3) {
      unsigned v = static_cast<unsigned char>(pub[i]) << 16;
      if (i + 1 < pub.size()) v |= static_cast<unsigned char>(pub[i + 1]) << 8;
      if (i + 2 < pub.size()) v |= static_cast<unsigned char>(pub[i + 2]);
      out += kTable[(v >> 18) & 63];
      out += kTable[(v >> 12) & 63];
      out += i + 1 < pub.size() ? kTable[(v >> 6) & 63] : '=';
      out += i + 2 < pub.size() ? kTable[v & 63] : '=';
    }
    return out;
  }

  // A .tar.gz holding `files` (name → content), made by Python's tarfile so that hostile names
  // are possible; signed with key `key` (legacy form when `legacy`). Answers the signature in
  // Base64 and serves the package under /pkg.tar.gz.
  std::string publish(const std::map<std::string, std::string>& files, const std::string& key = "release",
                      bool legacy = false, json extra_route = json::object()) {
    const auto pkg = dir.path() / "pkg.tar.gz";
    json spec = json::object();
    for (const auto& [name, content] : files) spec[name] = content;
    write_file(dir.path() / "files.json", spec.dump());
    run_program({"/usr/bin/python3", "-c",
                 "import io,json,sys,tarfile\n"
                 "files=json.load(open(sys.argv[1]))\n"
                 "with tarfile.open(sys.argv[2],'w:gz') as t:\n"
                 "  for n,c in files.items():\n"
                 "    if c.startswith('->'):\n"
                 "      i=tarfile.TarInfo(n);i.type=tarfile.SYMTYPE;i.linkname=c[2:];t.addfile(i);continue\n"
                 "    b=c.encode();i=tarfile.TarInfo(n);i.size=len(b);i.mode=0o755;t.addfile(i,io.BytesIO(b))\n",
                 (dir.path() / "files.json").string(), pkg.string()});
    const auto base = (dir.path() / key).string();
    std::vector<std::string> sign = {"minisign", "-S", "-s", base + ".key", "-m", pkg.string(), "-x",
                                     (dir.path() / "pkg.minisig").string()};
    if (legacy) sign.push_back("-l");
    run_program(sign);
    const std::string sig = read_file(dir.path() / "pkg.minisig");
    std::string sig64;
    {
      // Python does the Base64 of the signature file too: one less hand-written encoder to trust.
      write_file(dir.path() / "sig.raw", sig);
      run_program({"/usr/bin/python3", "-c",
                   "import base64,sys;open(sys.argv[2],'w').write(base64.b64encode(open(sys.argv[1],'rb').read()).decode())",
                   (dir.path() / "sig.raw").string(), (dir.path() / "sig.b64").string()});
      sig64 = read_file(dir.path() / "sig.b64");
    }
    json pkg_route = {{"body_file", pkg.string()}};
    pkg_route.update(extra_route);
    serve("0.9.3", sig64, pkg_route);
    return sig64;
  }

  void serve(const std::string& version, const std::string& sig64, json pkg_route,
             const std::string& url_path = "/pkg.tar.gz") {
    json manifest = {{"version", version},
                     {"platforms", {{"linux-x86_64", {{"url", server.url(url_path)}, {"signature", sig64}}}}}};
    server.set_routes({{"/update/latest.json", {{"body", manifest.dump()}}}, {"/pkg.tar.gz", pkg_route}});
  }

  std::string call(std::string_view name) {
    std::promise<std::string> done;
    auto answer = done.get_future();
    commands.dispatch(app, name, json::object(), [&done](const auto& r) {
      done.set_value(r ? "ok " + *r : "err " + r.error());
    });
    return answer.get();
  }

  std::vector<std::string> taken() {
    std::lock_guard l(mu);
    return std::exchange(lines, {});
  }

  // Every file under the install folder with its content.
  std::map<std::string, std::string> installed() {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = read_file(e.path());
    return out;
  }
};

TEST(CheckUpdate, AnswersTheNewerReleaseOrNull) {
  UpdateRig rig;
  ASSERT_TRUE(rig.ready());
  rig.serve("0.9.2", "sig", json::object());
  EXPECT_EQ(rig.call("check_update"), "ok null");
  rig.serve("0.9.3", "sig", json::object());
  EXPECT_EQ(rig.call("check_update"), R"(ok {"current":"0.9.2","version":"0.9.3","notes":""})");
  EXPECT_NE(rig.state.update.get(), nullptr);
  // A check that finds nothing forgets what an earlier one found.
  rig.server.set_routes({{"/update/latest.json", {{"status", 204}}}});
  EXPECT_EQ(rig.call("check_update"), "ok null");
  EXPECT_EQ(rig.state.update.get(), nullptr);
  rig.server.set_routes({{"/update/latest.json", {{"body", R"({"version":"1.0.0","notes":"新","platforms":{"darwin-aarch64":{"url":"https://x","signature":"s"}}})"}}}});
  EXPECT_EQ(rig.call("check_update"), "err 检查更新失败：没有适合本机（linux-x86_64）的更新包");
  rig.server.set_routes({{"/update/latest.json", {{"status", 500}, {"body", "{}"}}}});
  EXPECT_EQ(rig.call("check_update"), "err 检查更新失败：版本信息服务器返回状态 500");
}

TEST(CheckUpdate, TheBuiltInSourceFailsFastWithTheCheckMessage) {
  ScriptedHost host{[](const std::string&) {}};
  AppState state;
  Dispatcher commands{1};
  App app{host, state, commands};
  register_update_commands(commands);
  std::promise<std::string> done;
  commands.dispatch(app, "check_update", json::object(), [&done](const auto& r) {
    done.set_value(r ? "ok " + *r : "err " + r.error());
  });
  EXPECT_EQ(done.get_future().get().rfind("err 检查更新失败：读不到版本信息（", 0), 0u);
}

TEST(InstallUpdate, ASignedPackageReplacesTheFolderAndRestarts) {
  for (bool legacy : {false, true}) {
    UpdateRig rig;
    ASSERT_TRUE(rig.ready());
    rig.publish({{"bin/varlo-desktop", "new program"}, {"lib/libvarlo-pdf.so", "pdf"}}, "release", legacy);
    EXPECT_EQ(rig.call("install_update"), "err 没有可安装的更新，请先检查更新");
    ASSERT_EQ(rig.call("check_update").substr(0, 2), "ok");
    EXPECT_EQ(rig.call("install_update"), "ok null");
    EXPECT_EQ(rig.installed(), (std::map<std::string, std::string>{
                                   {"bin/varlo-desktop", "new program"}, {"lib/libvarlo-pdf.so", "pdf"}}));
    const auto lines = rig.taken();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "restart");
    EXPECT_EQ(lines.front().rfind("event update-progress [", 0), 0u) << lines.front();
    // Nothing of the work is left beside the installed folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(rig.root.parent_path()), {}), 1);
    EXPECT_EQ(rig.call("install_update"), "err 没有可安装的更新，请先检查更新");
  }
}

TEST(InstallUpdate, RefusedPackagesLeaveTheInstalledFolderAsItWas) {
  const std::string kSignature =
      "err 更新包校验失败，已取消安装，当前版本不受影响。请稍后再试，或到官网下载最新版。";
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    const char* key;
    const char* want_prefix;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"signed by another key", {{"bin/varlo-desktop", "evil"}}, "other", kSignature.c_str()},
           {"a name with ..", {{"../x", "evil"}}, "release",
            "err 更新下载或安装失败，当前版本不受影响。请检查网络后重试。（更新包里有不安全的路径：../x）"},
           {"an absolute name", {{"/tmp/x", "evil"}}, "release", "err 更新下载或安装失败"},
           {"a link leading outside", {{"bin/l", "->../../../etc"}}, "release",
            "err 更新下载或安装失败，当前版本不受影响。请检查网络后重试。（更新包里有不安全的链接：bin/l）"},
       }) {
    UpdateRig rig;
    ASSERT_TRUE(rig.ready());
    if (std::string(c.key) == "other") rig.make_key("other");
    const auto before = rig.installed();
    rig.publish(c.files, c.key);
    ASSERT_EQ(rig.call("check_update").substr(0, 2), "ok") << c.name;
    EXPECT_EQ(rig.call("install_update").rfind(c.want_prefix, 0), 0u) << c.name;
    EXPECT_EQ(rig.installed(), before) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(rig.root.parent_path()), {}), 1) << c.name;
    EXPECT_FALSE(fs::exists(rig.dir.path() / "x")) << c.name;
  }
}

// Text that gzip cannot shrink much, so the package is as large as the test needs.
std::string noise(std::size_t n) {
  std::mt19937 gen(7);
  std::string s(n, 'a');
  for (char& c : s) c = static_cast<char>('!' + gen() % 90);
  return s;
}

TEST(InstallUpdate, ProgressWithoutALengthAndAStalledDownload) {
  UpdateRig rig;
  ASSERT_TRUE(rig.ready());
  rig.publish({{"bin/varlo-desktop", std::string(200000, 'n')}}, "release", false, {{"no_length", true}});
  ASSERT_EQ(rig.call("check_update").substr(0, 2), "ok");
  EXPECT_EQ(rig.call("install_update"), "ok null");
  for (const auto& line : rig.taken())
    if (line.rfind("event update-progress", 0) == 0) {
      EXPECT_NE(line.find(",null]"), std::string::npos) << line;
    }

  rig.publish({{"bin/varlo-desktop", noise(200000)}}, "release", false, {{"stall_after", 1000}});
  ASSERT_EQ(rig.call("check_update").substr(0, 2), "ok");
  const std::string stalled = rig.call("install_update");
  EXPECT_EQ(stalled.rfind("err 更新下载或安装失败，当前版本不受影响。请检查网络后重试。（下载中断（", 0), 0u) << stalled;
}

TEST(InstallUpdate, APlainHttpPackageAddressIsRefused) {
  UpdateRig rig;
  ASSERT_TRUE(rig.ready());
  const std::string sig = rig.publish({{"bin/varlo-desktop", "x"}});
  json manifest = {{"version", "0.9.3"}, {"url", "http://127.0.0.1:1/pkg.tar.gz"}, {"signature", sig}};
  rig.server.set_routes({{"/update/latest.json", {{"body", manifest.dump()}}}});
  ASSERT_EQ(rig.call("check_update").substr(0, 2), "ok");
  EXPECT_EQ(rig.call("install_update"),
            "err 更新下载或安装失败，当前版本不受影响。请检查网络后重试。（更新包地址不是 https：http://127.0.0.1:1/pkg.tar.gz）");
}

}  // namespace
}  // namespace varlo::shell
