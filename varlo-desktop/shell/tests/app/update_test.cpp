#include "app/update.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <random>
#include <sstream>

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

// The answer is 1 when the first version is newer, -1 when it is older and 0 when they rank the
// same. It is empty when one of them is not a full three-part version, so "1.0" is not read as
// "1.0.0".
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

// Everything under `root` (not following links): path → type, mode and content or link target.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  // The iterator does not enter linked folders by default, so bin/varlo-desktop shows up as one
  // link and not as a second copy of what it leads to.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // Asks about the entry itself; status() would follow a link and report its target.
    const auto st = it->symlink_status();
    std::ostringstream mode;
    mode << std::oct << static_cast<unsigned>(st.permissions());
    // Keys are relative to the root and the map is sorted, so two snapshots compare equal whatever
    // order the file system lists its entries in.
    std::string& v = out[it->path().lexically_relative(root).string()];
    if (fs::is_symlink(st)) v = "link " + fs::read_symlink(it->path()).string();
    else if (fs::is_directory(st)) v = "dir " + mode.str();
    else v = "file " + mode.str() + " " + read_file(it->path());
  }
  return out;
}

// The entries of `snap` outside the application folder and its ".previous".
std::map<std::string, std::string> neighbours(std::map<std::string, std::string> snap) {
  // A plain prefix test, so one condition covers the folder, its ".previous" and whatever lies
  // inside them. Any other name in lib that begins the same way is dropped too.
  std::erase_if(snap, [](const auto& e) { return e.first.starts_with("lib/varlo-desktop"); });
  return snap;
}

std::string marker() { return std::string(kAppFolderMarkerLine) + "\nthe updater replaces this folder\n"; }
// A shell script is enough to play the program: it ignores its arguments, so it answers --version
// like anything else.
std::string version_script(const std::string& version) { return "#!/bin/sh\necho " + version + "\n"; }

using Entries = std::vector<std::pair<std::string, std::string>>;  // name → content, "->x": link to x

// A release's content: the marker, a program that answers --version with `version`, a library.
Entries release(const std::string& version) {
  // The version is written into the library's content as well, so a snapshot tells old files from
  // new ones.
  return {{std::string(kAppFolderMarker), marker()},
          {"bin/varlo-desktop", version_script(version)},
          {"lib/libvarlo-pdf.so", "new pdf " + version}};
}

// A release signed at test time: an https server with a throw-away authority, a minisign key pair
// made by the minisign program, an installed application under a home's ~/.local the way the
// installation lays it out (the application folder lib/varlo-desktop, bin/varlo-desktop a link
// into it) among other programs' and the application's own data, and the update commands wired to
// them behind a scripted host.
struct UpdateRig : testing::RecordedHost {
  // Declaration order matters here. The folder comes first because the members below use its path
  // while they are built, and it is destroyed last, after the server and the dispatcher.
  TempDir dir;
  // Runs before the server is built, which looks for its certificate files in the same folder.
  bool tls_ok = varlo::testing::make_test_ca(dir.path());
  LoopbackServer server{dir.path(), dir.path()};
  fs::path prefix = dir.path() / "home" / ".local";
  fs::path root = prefix / "lib" / "varlo-desktop";
  AppState state;
  Dispatcher commands{2};
  App app{host, state, commands};
  std::string pubkey;
  UpdateConfig config;

  UpdateRig() {
    // This setting belongs to the http code and not to the rig, so it outlives the object unless
    // the destructor clears it.
    http::set_extra_ca_file(dir.path() / "ca.pem");
    fs::create_directories(prefix / "bin");
    for (const auto& [name, content] : Entries{{std::string(kAppFolderMarker), marker()},
                                               {"bin/varlo-desktop", version_script("0.9.2")},
                                               {"lib/libvarlo-pdf.so", "old pdf"}}) {
      fs::create_directories((root / name).parent_path());
      write_file(root / name, content);
    }
    // The installed program and the package's program both have to be executable, or the version
    // check could not run them.
    fs::permissions(root / "bin" / "varlo-desktop", fs::perms(0755));
    // A less usual mode, chosen so that a test can see it carried over: after an update the new
    // folder must again show "dir 750".
    fs::permissions(root, fs::perms(0750));
    // The target is relative to prefix/bin, so "../lib/varlo-desktop/bin/varlo-desktop" leads into
    // the application folder and goes on working when that folder is swapped for another of the
    // same name.
    fs::create_symlink("../lib/varlo-desktop/bin/varlo-desktop", prefix / "bin" / "varlo-desktop");
    // These must come through an update untouched. Two of them get their own modes below, so a
    // change of permissions would show as well as a change of content.
    for (const auto& [name, content] : Entries{{"share/other-app/x", "other data"},
                                               {"bin/other-tool", "#!/bin/sh\n"},
                                               {"share/app.varlo.desensitize/settings.json", "{}"},
                                               {"share/app.varlo.desensitize/dict.txt", "张三\n"},
                                               {"state/app.varlo.desensitize/varlo.log", "log\n"}}) {
      fs::create_directories((prefix / name).parent_path());
      write_file(prefix / name, content);
    }
    fs::permissions(prefix / "bin" / "other-tool", fs::perms(0755));
    fs::permissions(prefix / "share" / "other-app" / "x", fs::perms(0600));
    fs::permissions(prefix, fs::perms(0755));
    pubkey = make_key("release");
    // The executable is given as the link, the way a user starts it, so the updater has to follow
    // it to find the application folder.
    config = UpdateConfig{server.url("/update/latest.json"), pubkey, prefix / "bin" / "varlo-desktop"};
    // Two seconds keep the tests with a stalled download or a hanging program short. One expected
    // message names this number, so the two change together.
    config.stall_seconds = 2;
    config.version_check_seconds = 2;
    // The commands ask for the configuration through this function, so a test can change
    // rig.config after construction. It captures this, so the rig must stay where it was built.
    register_update_commands(commands, [this] { return config; });
  }
  // Without this, later tests in the same process would go on using an authority file from a
  // deleted folder.
  ~UpdateRig() { http::set_extra_ca_file({}); }

  // Fatal gtest checks cannot be used in a constructor, so failed set-up is kept as a value and
  // the tests ask for it first.
  bool ready() const { return tls_ok && server.running(); }

  // Makes a key pair named `name`; answers the public key file in Base64.
  std::string make_key(const std::string& name) {
    const auto base = (dir.path() / name).string();
    // -W makes a key without a password, so neither this call nor the later signing stops to ask
    // for one. -f allows files of that name to be replaced.
    run_program({"minisign", "-G", "-W", "-f", "-p", base + ".pub", "-s", base + ".key"});
    return base64_of(base + ".pub");
  }

  // Python does the Base64: one less hand-written encoder to trust.
  std::string base64_of(const fs::path& file) {
    run_program({"/usr/bin/python3", "-c",
                 "import base64,sys;open(sys.argv[2],'w').write(base64.b64encode(open(sys.argv[1],'rb').read()).decode())",
                 file.string(), (dir.path() / "b64.txt").string()});
    // The output file is shared by all calls, so it has to be read before the next call overwrites
    // it.
    return read_file(dir.path() / "b64.txt");
  }

  // The defaults describe a release that installs. A test names just the field it wants wrong,
  // which leaves one reason for a refusal.
  struct Release {
    std::string offered = "0.9.3";       // the manifest's version
    std::string signed_as = "0.9.3";     // "version:" in the trusted comment; empty: none
    std::string key = "release";
    bool legacy = false;
    json route = json::object();         // more of the package's route
  };

  // A .tar.gz holding `entries` in this order, made by Python's tarfile so that hostile names
  // are possible, signed as `r` says, offered by the manifest and served under /pkg.tar.gz.
  // Answers the signature in Base64.
  std::string publish(const Entries& entries, const Release& r) {
    const auto pkg = dir.path() / "pkg.tar.gz";
    json listing = json::array();
    // Each entry becomes a [name, content] pair in an array, because the order has to reach the
    // archive: one test depends on a link standing before the link it goes through.
    for (const auto& [name, content] : entries) listing.push_back({name, content});
    write_file(dir.path() / "files.json", listing.dump());
    // Files are packed with mode 755 whatever they are, which is why the library is expected as
    // "file 755" after an update. Content that begins with "->" becomes a symbolic link to the
    // rest of the text.
    run_program({"/usr/bin/python3", "-c",
                 "import io,json,sys,tarfile\n"
                 "files=json.load(open(sys.argv[1]))\n"
                 "with tarfile.open(sys.argv[2],'w:gz') as t:\n"
                 "  for n,c in files:\n"
                 "    if c.startswith('->'):\n"
                 "      i=tarfile.TarInfo(n);i.type=tarfile.SYMTYPE;i.linkname=c[2:];t.addfile(i);continue\n"
                 "    b=c.encode();i=tarfile.TarInfo(n);i.size=len(b);i.mode=0o755;t.addfile(i,io.BytesIO(b))\n",
                 (dir.path() / "files.json").string(), pkg.string()});
    const auto base = (dir.path() / r.key).string();
    std::vector<std::string> sign = {"minisign", "-S", "-s", base + ".key", "-m", pkg.string(), "-x",
                                     (dir.path() / "pkg.minisig").string()};
    // The trusted comment is itself covered by the signature, so the version in it cannot be
    // changed without the key. When signed_as is empty minisign writes a comment of its own, which
    // has no version.
    if (!r.signed_as.empty()) sign.insert(sign.end(), {"-t", "timestamp:1\tversion:" + r.signed_as});
    if (r.legacy) sign.push_back("-l");
    run_program(sign);
    const std::string sig64 = base64_of(dir.path() / "pkg.minisig");
    json pkg_route = {{"body_file", pkg.string()}};
    // Merged over the plain file route, so a test can add a false length, a stall or an absent
    // length without repeating the file.
    pkg_route.update(r.route);
    serve(r.offered, sig64, pkg_route);
    return sig64;
  }
  std::string publish(const Entries& entries) { return publish(entries, Release{}); }

  void serve(const std::string& version, const std::string& sig64, json pkg_route,
             const std::string& url_path = "/pkg.tar.gz") {
    // The signature is put in as given and not looked at here, so a test of the check alone can
    // pass any text.
    json manifest = {{"version", version},
                     {"platforms", {{"linux-x86_64", {{"url", server.url(url_path)}, {"signature", sig64}}}}}};
    server.set_routes({{"/update/latest.json", {{"body", manifest.dump()}}}, {"/pkg.tar.gz", pkg_route}});
  }

  std::string call(std::string_view name) {
    std::promise<std::string> done;
    auto answer = done.get_future();
    // The answer may come from another thread. The callback refers to a local promise, which is
    // fine because get() below does not return before the answer has been set. A command that
    // never answered would hang the test here.
    commands.dispatch(app, name, json::object(), [&done](const auto& r) {
      done.set_value(r ? "ok " + *r : "err " + r.error());
    });
    return answer.get();
  }

  std::vector<std::string> taken() {
    std::lock_guard l(mu);
    // Takes the lines and leaves an empty list, so each call sees only what the host was told
    // since the last one.
    return std::exchange(lines, {});
  }

  bool package_requested() const {
    // Reads the server's own record, so a download counts even if the client then threw it away.
    for (const auto& r : server.requests())
      if (r["path"] == "/pkg.tar.gz") return true;
    return false;
  }
};

const std::string kNotUpdatable =
    "err 更新下载或安装失败，当前版本不受影响。请检查网络后重试。（这种安装方式不能自动更新，请用安装包更新）";
const std::string kSignature =
    "err 更新包校验失败，已取消安装，当前版本不受影响。请稍后再试，或到官网下载最新版。";
// Ends at the open bracket. Tests append the detail, plus the closing bracket where the whole
// message is fixed, and otherwise compare only the beginning.
const std::string kFailed = "err 更新下载或安装失败，当前版本不受影响。请检查网络后重试。（";

TEST(CheckUpdate, AnswersTheNewerReleaseOrNull) {
  UpdateRig rig;
  ASSERT_TRUE(rig.ready());
  // An equal version is no update. The signature "sig" is not a real one, and the next check still
  // makes its offer: signatures are examined when installing, not when checking.
  rig.serve("0.9.2", "sig", json::object());
  EXPECT_EQ(rig.call("check_update"), "ok null");
  rig.serve("0.9.3", "sig", json::object());
  EXPECT_EQ(rig.call("check_update"), R"(ok {"current":"0.9.2","version":"0.9.3","notes":""})");
  // This is the offer install_update works from.
  EXPECT_NE(rig.state.update.get(), nullptr);
  // A check that finds nothing forgets what an earlier one found.
  rig.server.set_routes({{"/update/latest.json", {{"status", 204}}}});
  EXPECT_EQ(rig.call("check_update"), "ok null");
  EXPECT_EQ(rig.state.update.get(), nullptr);
  // The version is newer, but the only package is for another platform. That is an error and not
  // "no update", so the user learns why nothing is offered.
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
  // No configuration function is given, so the commands fall back on their own source.
  register_update_commands(commands);
  std::promise<std::string> done;
  commands.dispatch(app, "check_update", json::object(), [&done](const auto& r) {
    done.set_value(r ? "ok " + *r : "err " + r.error());
  });
  // rfind with position 0 can only match at the start, which makes this a prefix test. The detail
  // in the bracket depends on the machine and is left open.
  EXPECT_EQ(done.get_future().get().rfind("err 检查更新失败：读不到版本信息（", 0), 0u);
}

// Runs once with minisign's current signature format and once with its legacy one, each on a fresh
// rig.
TEST(InstallUpdate, ReplacesOnlyTheApplicationFolderAndRestarts) {
  for (bool legacy : {false, true}) {
    UpdateRig rig;
    ASSERT_TRUE(rig.ready());
    const auto before = snapshot(rig.prefix);
    rig.publish(release("0.9.3"), {.legacy = legacy});
    // The release is already being served, but without a check there is no offer in the state, and
    // install_update does not look for one itself.
    EXPECT_EQ(rig.call("install_update"), "err 没有可安装的更新，请先检查更新");
    ASSERT_EQ(rig.call("check_update").substr(0, 2), "ok");
    EXPECT_EQ(rig.call("install_update"), "ok null");
    const auto after = snapshot(rig.prefix);
    // Every neighbour byte for byte with its mode; the link still leads into the folder.
    EXPECT_EQ(neighbours(after), neighbours(before));
    // The mode comes from the folder that was replaced, not from the package.
    EXPECT_EQ(after.at("lib/varlo-desktop"), "dir 750");
    EXPECT_EQ(after.at("lib/varlo-desktop/bin/varlo-desktop"), "file 755 " + version_script("0.9.3"));
    EXPECT_EQ(after.at("lib/varlo-desktop/lib/libvarlo-pdf.so"), "file 755 new pdf 0.9.3");
    EXPECT_EQ(after.at("lib/varlo-desktop.previous/lib/libvarlo-pdf.so"), before.at("lib/varlo-desktop/lib/libvarlo-pdf.so"));
    // Exactly the application folder and its ".previous" may remain in lib; an unpacking folder
    // left behind would make three.
    EXPECT_EQ(std::distance(fs::directory_iterator(rig.prefix / "lib"), {}), 2);  // no work left
    const auto lines = rig.taken();
    ASSERT_FALSE(lines.empty());
    // Restart must be the last thing the host hears, after the progress events, because the
    // application is gone once it is obeyed.
    EXPECT_EQ(lines.back(), "restart");
    EXPECT_EQ(lines.front().rfind("event update-progress [", 0), 0u) << lines.front();
    // A successful installation uses the offer up, so the same package cannot be installed twice
    // from one check.
    EXPECT_EQ(rig.call("install_update"), "err 没有可安装的更新，请先检查更新");

    // The new version, once started, lets go of the old one.
    remove_previous_version(rig.prefix / "bin" / "varlo-desktop");
    // Built from the snapshot after the update with just the old folder taken out, so the clean-up
    // may remove that and nothing else.
    auto cleaned = after;
    std::erase_if(cleaned, [](const auto& e) { return e.first.starts_with("lib/varlo-desktop.previous"); });
    EXPECT_EQ(snapshot(rig.prefix), cleaned);
  }
}

TEST(InstallUpdate, AFailedStartPutsThePreviousVersionBack) {
  UpdateRig rig;
  ASSERT_TRUE(rig.ready());
  const auto before = snapshot(rig.prefix);
  // No ".previous" exists before the first installation, and the call must say so without touching
  // the folder.
  EXPECT_FALSE(roll_back_update(rig.root));  // nothing to go back to
  rig.publish(release("0.9.3"));
  ASSERT_EQ(rig.call("check_update").substr(0, 2), "ok");
  ASSERT_EQ(rig.call("install_update"), "ok null");
  ASSERT_TRUE(roll_back_update(rig.root));
  // Compares the whole prefix: the old files and modes are back, and no trace of the new version
  // or of ".previous" is left.
  EXPECT_EQ(snapshot(rig.prefix), before);
}

TEST(InstallUpdate, RefusesAnythingButTheExecutablesOwnApplicationFolder) {
  struct Case {
    const char* name;
    // A function and not a path, because the paths lie in a temporary folder that is new for each
    // rig.
    std::function<fs::path(UpdateRig&)> executable;  // sets up the case, answers the executable
  };
  // Writes a program without any marker in the folder above its bin, which is what makes the first
  // three cases unfit for an update.
  const auto place = [](const fs::path& exe) {
    fs::create_directories(exe.parent_path());
    write_file(exe, version_script("0.9.2"));
    return exe;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"the build folder", [&](UpdateRig& r) { return place(r.dir.path() / "build/varlo-desktop/shell/varlo-desktop"); }},
           {"a copy in a folder without the marker", [&](UpdateRig& r) { return place(r.prefix / "opt/copy/bin/varlo-desktop"); }},
           {"a copy straight in the prefix's bin",  // the parent of bin/ is the whole prefix
            [&](UpdateRig& r) { return place(r.prefix / "bin/varlo-copy"); }},
           {"a marker with other content", [&](UpdateRig& r) {
              write_file(r.root / kAppFolderMarker, "something else\n");
              return r.prefix / "bin/varlo-desktop";
            }},
           {"a marker that is a link", [&](UpdateRig& r) {
              write_file(r.prefix / "share/marker", marker());
              fs::remove(r.root / kAppFolderMarker);
              fs::create_symlink(r.prefix / "share/marker", r.root / kAppFolderMarker);
              return r.prefix / "bin/varlo-desktop";
            }},
           {"a missing executable", [&](UpdateRig& r) { return r.root / "bin/gone"; }},
       }) {
    UpdateRig rig;
    ASSERT_TRUE(rig.ready());
    // Takes effect although the commands are already registered, since they fetch the
    // configuration through the rig's function.
    rig.config.executable = c.executable(rig);
    rig.publish(release("0.9.3"));
    // Covers the whole temporary folder and not just the prefix, as the build folder case lies
    // outside it.
    const auto files = [&rig] {
      auto s = snapshot(rig.dir.path());
      s.erase("requests.jsonl");  // the server's own log of the calls
      return s;
    };
    // Taken after publishing, which writes the package, its signature and the listing into the
    // same folder.
    const auto before = files();
    // The check still tells of the new version; only the installation is refused, before any
    // download, and nothing anywhere has changed.
    EXPECT_EQ(rig.call("check_update"), R"(ok {"current":"0.9.2","version":"0.9.3","notes":""})") << c.name;
    // The full message is compared: it tells the user to use an installation package, since trying
    // again would not help.
    EXPECT_EQ(rig.call("install_update"), kNotUpdatable) << c.name;
    EXPECT_FALSE(rig.package_requested()) << c.name;
    EXPECT_EQ(files(), before) << c.name;
  }
}

TEST(InstallUpdate, RefusedPackagesLeaveEverythingAsItWas) {
  using Release = UpdateRig::Release;
  // Adds at the end, so the extra entries come last in the archive and in the order given.
  const auto with = [](Entries e, Entries more) {
    e.insert(e.end(), more.begin(), more.end());
    return e;
  };
  // A case that swaps the program first removes the good one; otherwise the archive would hold two
  // entries of the same name.
  const auto without = [](Entries e, const std::string& name) {
    std::erase_if(e, [&](const auto& x) { return x.first == name; });
    return e;
  };
  struct Case {
    const char* name;
    Entries entries;
    Release release;
    // Only the beginning, because some messages end with a detail that comes from the system.
    std::string want_prefix;
  };
  const std::string kUnsafeLink = kFailed + "更新包里有不安全的链接：";
  // The links through links need care. Read as text, "l2/.." is the package root. But l2 points to
  // ".", so it already is the root, and ".." from there leads out of it. In the later-link case
  // a-esc is unpacked before l2 exists, so a check made entry by entry would see nothing wrong;
  // links can only be judged once all of them are known.
  for (const Case& c : std::initializer_list<Case>{
           {"signed by another key", release("0.9.3"), {.key = "other"}, kSignature},
           {"signed for an older version", release("0.9.3"), {.signed_as = "0.9.1"}, kSignature},
           {"signed for another version", release("0.9.3"), {.signed_as = "0.9.4"}, kSignature},
           {"signed without a version", release("0.9.3"), {.signed_as = ""}, kSignature},
           {"a name with ..", with(release("0.9.3"), {{"../x", "evil"}}), {}, kFailed + "更新包里有不安全的路径：../x）"},
           {"an absolute name", with(release("0.9.3"), {{"/tmp/x", "evil"}}), {}, kFailed + "更新包里有不安全的路径"},
           {"a link leading outside", with(release("0.9.3"), {{"bin/l", "->../../../etc"}}), {}, kUnsafeLink + "bin/l）"},
           {"a link through a link", with(release("0.9.3"), {{"l2", "->."}, {"z-esc", "->l2/.."}}), {}, kUnsafeLink + "z-esc）"},
           {"a link through a later link", with(release("0.9.3"), {{"a-esc", "->l2/.."}, {"l2", "->."}}), {}, kUnsafeLink + "a-esc）"},
           {"no marker", without(release("0.9.3"), std::string(kAppFolderMarker)), {}, kFailed + "更新包里没有应用目录的标记"},
           {"a program that names another version",
            with(without(release("0.9.3"), "bin/varlo-desktop"), {{"bin/varlo-desktop", version_script("0.9.2")}}), {},
            kFailed + "新版本检查失败：bin/varlo-desktop --version 答的是“0.9.2”，不是 0.9.3）"},
           {"a program that fails",
            with(without(release("0.9.3"), "bin/varlo-desktop"), {{"bin/varlo-desktop", "#!/bin/sh\necho 0.9.3\nexit 1\n"}}), {},
            kFailed + "新版本检查失败：bin/varlo-desktop --version 退出状态 1）"},
           {"a program that hangs",
            with(without(release("0.9.3"), "bin/varlo-desktop"), {{"bin/varlo-desktop", "#!/bin/sh\nexec sleep 60\n"}}), {},
            kFailed + "新版本检查失败：bin/varlo-desktop --version 没有在 2 秒内结束）"},
           {"a program that does not run",
            with(without(release("0.9.3"), "bin/varlo-desktop"), {{"bin/varlo-desktop", "\x7f" "ELF garbage"}}), {},
            kFailed + "新版本检查失败：bin/varlo-desktop --version 启动不了"},
           {"no program", without(release("0.9.3"), "bin/varlo-desktop"), {}, kFailed + "新版本检查失败：bin/varlo-desktop --version 启动不了"},
           // Runs where it was unpacked, fails where the restart would run it: swapped back.
           {"a program that fails once in place",
            with(without(release("0.9.3"), "bin/varlo-desktop"),
                 {{"bin/varlo-desktop", "#!/bin/sh\ncase \"$0\" in *.varlo-new-*) echo 0.9.3 ;; *) exit 3 ;; esac\n"}}), {},
            kFailed + "新版本启动失败：bin/varlo-desktop --version 退出状态 3，已恢复原来的版本）"},
       }) {
    UpdateRig rig;
    ASSERT_TRUE(rig.ready());
    // Makes a second, valid key pair. The configuration still holds the public key of "release",
    // so the signature is well formed but comes from the wrong key.
    if (c.release.key == "other") rig.make_key("other");
    const auto before = snapshot(rig.prefix);
    rig.publish(c.entries, c.release);
    // Even the wrongly signed packages are offered, as the check reads only the manifest. The
    // refusal has to come from install_update.
    ASSERT_EQ(rig.call("check_update").substr(0, 2), "ok") << c.name;
    const std::string got = rig.call("install_update");
    EXPECT_EQ(got.rfind(c.want_prefix, 0), 0u) << c.name << ": " << got;
    // Also catches an unpacking folder or a ".previous" left behind, and in the last case a swap
    // that was not fully undone.
    EXPECT_EQ(snapshot(rig.prefix), before) << c.name;
    EXPECT_FALSE(fs::exists(rig.dir.path() / "x")) << c.name;
  }
}

TEST(InstallUpdate, ALeftoverPreviousFolderIsReplacedOnlyWhenItIsOurs) {
  UpdateRig rig;
  ASSERT_TRUE(rig.ready());
  const fs::path previous = rig.prefix / "lib" / "varlo-desktop.previous";
  fs::create_directories(previous);
  // With no marker the folder could be anyone's, so the updater has to stop and name it instead of
  // deleting it.
  write_file(previous / "keep", "not ours");
  const auto before = snapshot(rig.prefix);
  rig.publish(release("0.9.3"));
  ASSERT_EQ(rig.call("check_update").substr(0, 2), "ok");
  EXPECT_EQ(rig.call("install_update").rfind(kFailed + previous.string() + " 已经存在", 0), 0u);
  EXPECT_EQ(snapshot(rig.prefix), before);

  // The marker is all that changes between the two attempts, so it alone decides whether the
  // folder may be replaced.
  write_file(previous / kAppFolderMarker, marker());
  ASSERT_EQ(rig.call("check_update").substr(0, 2), "ok");
  EXPECT_EQ(rig.call("install_update"), "ok null");
  EXPECT_FALSE(fs::exists(previous / "keep"));
  // The folder now holds the version that was just replaced, not a mixture with what lay there
  // before.
  EXPECT_EQ(read_file(previous / "lib" / "libvarlo-pdf.so"), "old pdf");
}

// Text that gzip cannot shrink much, so the package is as large as the test needs.
std::string noise(std::size_t n) {
  // A fixed seed gives the same text on each run, so the package size does not vary between runs.
  std::mt19937 gen(7);
  std::string s(n, 'a');
  // Gives the characters from '!' (33) to 'z' (122). Ninety equally likely values carry about 6.5
  // of 8 bits, so 600 KiB still takes up roughly 490 KiB when packed.
  for (char& c : s) c = static_cast<char>('!' + gen() % 90);
  return s;
}

Entries with_blob(std::string blob) {
  Entries e = release("0.9.3");
  e.emplace_back("lib/blob", std::move(blob));
  return e;
}

TEST(InstallUpdate, ProgressWithoutALengthAndAStalledDownload) {
  UpdateRig rig;
  ASSERT_TRUE(rig.ready());
  rig.publish(with_blob(std::string(200000, 'n')), {.route = {{"no_length", true}}});
  ASSERT_EQ(rig.call("check_update").substr(0, 2), "ok");
  EXPECT_EQ(rig.call("install_update"), "ok null");
  for (const auto& line : rig.taken())
    if (line.rfind("event update-progress", 0) == 0) {
      // With no length from the server the total is unknown and must be sent as null, not as zero
      // or a guess.
      EXPECT_NE(line.find(",null]"), std::string::npos) << line;
    }

  // The server holds the connection open after 1000 bytes of a far larger package, so only the
  // stall limit of two seconds can end the download.
  rig.publish(with_blob(noise(200000)), {.route = {{"stall_after", 1000}}});
  // 0.9.3 is on disk by now and is still offered, so the version compared is not read from the
  // installed files.
  ASSERT_EQ(rig.call("check_update").substr(0, 2), "ok");
  const std::string stalled = rig.call("install_update");
  EXPECT_EQ(stalled.rfind(kFailed + "下载中断（", 0), 0u) << stalled;
}

// Oversized answers fail while they are read: each is cut off and then held open, so a client
// that only looked once the answer had ended would stall instead.
TEST(InstallUpdate, OversizedAnswersAreRefusedWhileReading) {
  UpdateRig rig;
  ASSERT_TRUE(rig.ready());
  // The body is 4096 bytes over 1 MiB and the server stops 2048 bytes over it. The limit is
  // therefore passed before the stall, and the size message must win over a stall message.
  const std::string big((1u << 20) + 4096, ' ');
  rig.server.set_routes({{"/update/latest.json",
                          {{"body", big}, {"no_length", true}, {"stall_after", (1u << 20) + 2048}}}});
  EXPECT_EQ(rig.call("check_update"), "err 检查更新失败：版本信息超过 1 MiB 的上限");

  const auto before = snapshot(rig.prefix);
  // Announced larger than the built-in limit: refused at the first piece.
  rig.publish(release("0.9.3"), {.route = {{"length", (513ull << 20)}, {"stall_after", 100}}});
  ASSERT_EQ(rig.call("check_update").substr(0, 2), "ok");
  EXPECT_EQ(rig.call("install_update"), kFailed + "更新包超过 512 MiB 的上限）");
  // Without a length, counted as the pieces come.
  rig.config.max_package_bytes = 256 << 10;
  rig.publish(with_blob(noise(600 << 10)), {.route = {{"no_length", true}, {"stall_after", 400 << 10}}});
  ASSERT_EQ(rig.call("check_update").substr(0, 2), "ok");
  EXPECT_EQ(rig.call("install_update"), kFailed + "更新包超过 256 KiB 的上限）");
  EXPECT_EQ(snapshot(rig.prefix), before);
}

TEST(InstallUpdate, APlainHttpPackageAddressIsRefused) {
  UpdateRig rig;
  ASSERT_TRUE(rig.ready());
  const std::string sig = rig.publish(release("0.9.3"));
  // This manifest has its address and signature at the top level instead of under a platform, and
  // the check accepts that form too. The signature is the real one for the package, which leaves
  // the plain http address as the reason for the refusal.
  json manifest = {{"version", "0.9.3"}, {"url", "http://127.0.0.1:1/pkg.tar.gz"}, {"signature", sig}};
  rig.server.set_routes({{"/update/latest.json", {{"body", manifest.dump()}}}});
  ASSERT_EQ(rig.call("check_update").substr(0, 2), "ok");
  // The message gives the address and no connection error, so the refusal comes from its scheme
  // and not from a failed attempt to connect.
  EXPECT_EQ(rig.call("install_update"),
            "err 更新下载或安装失败，当前版本不受影响。请检查网络后重试。（更新包地址不是 https：http://127.0.0.1:1/pkg.tar.gz）");
}

}  // namespace
}  // namespace varlo::shell
