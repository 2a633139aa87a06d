// The self-update end to end through the driver: the application installed by `cmake --install`
// under a fake ~/.local among other programs and data, a release made from that install by
// scripts/update-package and served over https by a loopback server with a throw-away authority
// and key, and varlo-cli's --update-source, --update-key, --ca-file and --as-executable.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "loopback.h"
#include "varlo-cli-test-support.h"

namespace varlo_cli_test {
namespace {

using varlo::testing::LoopbackServer;

// Everything under `root` (not following links), down to `depth` folders below it: path → type,
// mode and content checksum or link target.
std::map<std::string, std::string> listing(const fs::path& root, int depth = 1000) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it.depth() >= depth) it.disable_recursion_pending();
    const auto st = it->symlink_status();
    std::ostringstream mode;
    mode << std::oct << static_cast<unsigned>(st.permissions());
    std::string& v = out[it->path().lexically_relative(root).string()];
    if (fs::is_symlink(st)) v = "link " + fs::read_symlink(it->path()).string();
    else if (fs::is_directory(st)) v = "dir " + mode.str();
    else v = "file " + mode.str() + " " + std::to_string(std::hash<std::string>{}(read_file(it->path())));
  }
  return out;
}

std::map<std::string, std::string> outside_the_application(std::map<std::string, std::string> l) {
  std::erase_if(l, [](const auto& e) { return e.first.starts_with("lib/varlo-desktop"); });
  return l;
}

// A test's folder: a home whose ~/.local gets the installation, a key pair, an https server.
struct Rig {
  Home home{"update"};
  fs::path prefix = home.dir() / ".local";
  fs::path www = home.dir() / "www";
  bool tls_ok = fs::create_directories(www) && varlo::testing::make_test_ca(www);
  LoopbackServer server{www, www};
  std::string pubkey;

  Rig() {
    const auto key = (home.dir() / "release").string();
    varlo::testing::run_program({"minisign", "-G", "-W", "-f", "-p", key + ".pub", "-s", key + ".key"});
    varlo::testing::run_program({"/usr/bin/python3", "-c",
                                 "import base64,sys;open(sys.argv[2],'w').write(base64.b64encode(open(sys.argv[1],'rb').read()).decode())",
                                 key + ".pub", (home.dir() / "pub.b64").string()});
    pubkey = read_file(home.dir() / "pub.b64");
  }
  bool ready() const { return tls_ok && server.running() && !pubkey.empty(); }

  // Installs the build under ~/.local as a user would, among other programs' and the
  // application's own files.
  bool install() {
    if (varlo::testing::run_program({VARLO_CMAKE, "--install", VARLO_BUILD_DIR, "--prefix", prefix.string()}) != 0)
      return false;
    for (const auto& [name, content] : std::map<std::string, std::string>{
             {"share/other-app/x", "other data"},
             {"bin/other-tool", "#!/bin/sh\n"},
             {"share/app.varlo.desensitize/settings.json", "{\"mode\":\"tag\"}"},
             {"share/app.varlo.desensitize/dict.txt", "张三\n"},
             {"state/app.varlo.desensitize/varlo.log", "启动\n"}}) {
      fs::create_directories((prefix / name).parent_path());
      std::ofstream(prefix / name, std::ios::binary) << content;
    }
    fs::permissions(prefix / "bin" / "other-tool", fs::perms(0755));
    fs::permissions(prefix / "share" / "other-app" / "x", fs::perms(0600));
    return true;
  }

  // Release 0.9.3: the installed folder with the version text in a copy of its program changed,
  // packed, signed and offered by the manifest.
  bool publish_next_version() {
    const fs::path staging = home.dir() / "staging";
    fs::copy(prefix / "lib" / "varlo-desktop", staging, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const int patched = varlo::testing::run_program(
        {"/usr/bin/python3", "-c",
         "import sys;p=sys.argv[1];b=open(p,'rb').read();assert b.count(b'0.9.2\\0')>=1;"
         "open(p,'wb').write(b.replace(b'0.9.2\\0',b'0.9.3\\0'))",
         (staging / "bin" / "varlo-desktop").string()});
    if (patched != 0) return false;
    if (varlo::testing::run_program({VARLO_SOURCE_DIR "/scripts/update-package", staging.string(), "0.9.3",
                                     (home.dir() / "release.key").string(), server.url(""), www.string()}) != 0)
      return false;
    server.set_routes({{"/update/latest.json", {{"body_file", (www / "latest.json").string()}}},
                       {"/varlo-desktop-0.9.3.tar.gz", {{"body_file", (www / "varlo-desktop-0.9.3.tar.gz").string()}}}});
    return true;
  }

  // The driver with the update options aimed at this rig, acting as `executable`: a check, then
  // an installation.
  CliRun update(const fs::path& executable) {
    return run_cli(home,
                   {"--models", "none", "--update-source", server.url("/update/latest.json"), "--update-key",
                    pubkey, "--ca-file", (www / "ca.pem").string(), "--as-executable", executable.string(),
                    "--script", "-"},
                   {}, "{\"cmd\":\"check_update\"}\n{\"cmd\":\"install_update\"}\n");
  }

  bool package_requested() const {
    for (const auto& r : server.requests())
      if (r["path"] == "/varlo-desktop-0.9.3.tar.gz") return true;
    return false;
  }
};

std::string version_of(const fs::path& program) {
  Home scratch{"version"};
  const CliRun r = run_program(scratch, {program.string(), "--version"});
  return r.status == 0 && r.lines.size() == 1 ? r.lines[0] : "status " + std::to_string(r.status);
}

const std::string kOffered = R"(ok {"current":"0.9.2","version":"0.9.3","notes":""})";

TEST(UpdateThroughTheDriver, ReplacesTheInstalledApplicationAndNothingElse) {
  Rig rig;
  ASSERT_TRUE(rig.ready());
  ASSERT_TRUE(rig.install());
  const fs::path command = rig.prefix / "bin" / "varlo-desktop";
  EXPECT_EQ(fs::read_symlink(command), "../lib/varlo-desktop/bin/varlo-desktop");
  EXPECT_EQ(version_of(command), "0.9.2");
  ASSERT_TRUE(rig.publish_next_version());
  const auto before = listing(rig.prefix);

  const CliRun r = rig.update(command);
  EXPECT_EQ(r.lines.size() >= 3 ? r.lines[0] : "", kOffered) << r.stderr_text;
  ASSERT_GE(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[r.lines.size() - 2], "restart");
  EXPECT_EQ(r.lines.back(), "ok null");

  const auto after = listing(rig.prefix);
  EXPECT_EQ(outside_the_application(after), outside_the_application(before));
  EXPECT_EQ(after.at("lib/varlo-desktop"), before.at("lib/varlo-desktop"));  // its mode too
  EXPECT_EQ(version_of(command), "0.9.3");
  // The old version waits beside it until the new one has started.
  EXPECT_EQ(version_of(rig.prefix / "lib" / "varlo-desktop.previous" / "bin" / "varlo-desktop"), "0.9.2");
}

TEST(UpdateThroughTheDriver, RefusesTheBuildFolderAndACopyWithoutTheMarker) {
  Rig rig;
  ASSERT_TRUE(rig.ready());
  // Any release will do: nothing may be downloaded.
  rig.server.set_routes({{"/update/latest.json",
                          {{"body", nlohmann::json{{"version", "0.9.3"},
                                                   {"url", rig.server.url("/varlo-desktop-0.9.3.tar.gz")},
                                                   {"signature", "c2ln"}}.dump()}}}});
  const fs::path copy = rig.home.dir() / "apps" / "copy" / "bin" / "varlo-desktop";
  fs::create_directories(copy.parent_path());
  fs::copy_file(VARLO_DESKTOP, copy);
  // The build folder's own files (its object files below are not worth reading twice), and the
  // copy's whole folder.
  for (const auto& [executable, watched, depth] : {std::tuple{fs::path(VARLO_DESKTOP), fs::path(VARLO_DESKTOP).parent_path(), 0},
                                                   std::tuple{copy, copy.parent_path().parent_path(), 1000}}) {
    const auto before = listing(watched, depth);
    const CliRun r = rig.update(executable);
    ASSERT_EQ(r.lines.size(), 2u) << executable << r.stderr_text;
    EXPECT_EQ(r.lines[0], kOffered);
    EXPECT_EQ(r.lines[1], "err 更新下载或安装失败，当前版本不受影响。请检查网络后重试。（这种安装方式不能自动更新，请用安装包更新）");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(rig.package_requested());
    EXPECT_EQ(listing(watched, depth), before) << executable;
  }
}

TEST(UpdateOptions, EachNeedsAValue) {
  Home home{"update-options"};
  for (const char* option : {"--update-source", "--update-key", "--ca-file", "--as-executable"}) {
    for (const std::vector<std::string>& rest : {std::vector<std::string>{}, {""}}) {
      std::vector<std::string> args{option};
      args.insert(args.end(), rest.begin(), rest.end());
      const CliRun r = run_cli(home, args);
      EXPECT_EQ(r.status, 2) << option;
      EXPECT_NE(r.stderr_text.find(std::string(option) + " needs a value"), std::string::npos) << r.stderr_text;
    }
  }
}

}  // namespace
}  // namespace varlo_cli_test
