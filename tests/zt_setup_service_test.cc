// The ZeroTier setup behind the settings page: the state with its hint, and
// the background setup with its progress sentences, against the stand-ins
// for zerotier-cli, msiexec and the ZeroTier service, and the local update
// server offering the ZeroTier packages. The data folder (config.json, the
// update folder) is the test's own.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <tuple>

#include "base/file.h"
#include "base/proc.h"
#include "base/text.h"
#include "printsvc/zt.h"
#include "rprint/config.h"
#include "rprint/paths.h"
#include "rprint/runtime.h"
#include "support/platform.h"
#include "support/tempdir.h"
#include "support/ui_server.h"
#include "support/update_site.h"
#include "support/wait.h"
#include "support/zt_service.h"
#include "support/ztcli.h"
#include "update/sha256.h"
#include "winsys/netif.h"
#include "ztsetup/ztsetup.h"

namespace printsvc {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testsupport::WaitUntil;
using testsupport::ZeroTierService;
using testsupport::ZeroTierStandIn;
using Form = ZeroTierStandIn::Form;
using SvcState = ZeroTierService::State;

const char kID[] = "8056c2e21c000001";
const char kBadID[] = "网络 ID 不对，应该是 16 位（0-9、a-f），在 ZeroTier 管理页面能看到";
const char kNoPackage[] = "网站上还没有放这个系统能用的 ZeroTier 安装包，请联系管理员";
const char kNotJoined[] = "已装 ZeroTier，但还没加入网络。填上网络 ID 点「加入网络」。";

std::string joined(const std::string& id) {
  return "已加入网络 " + id + "，等待管理员授权后会自动分配 IP。";
}

struct Message {
  std::string msg;
  bool busy, ok;
  bool operator==(const Message&) const = default;
};

void PrintTo(const Message& m, std::ostream* os) {
  *os << "{" << m.msg << (m.busy ? " busy" : "") << (m.ok ? " ok" : "") << "}";
}

class ZTSetupServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!winsys::ZeroTierAddrs().empty()) GTEST_SKIP() << "this machine has a ZeroTier adapter";
    saved_ = base::Getenv("ProgramData");
    ASSERT_TRUE(base::Setenv("ProgramData", dir.Join("data")));
    ASSERT_TRUE(base::MkdirAll(rprint::DataDir()));
    site = testsupport::UpdateSite::Open();
    rprint::Config c;
    if (site) c.UpdateServer = site->Base();
    ASSERT_TRUE(rprint::SaveConfig(rprint::ConfigPath(), c));

    svc = ZeroTierService::Make(dir.path());
    cli = std::make_unique<ZeroTierStandIn>(dir.Join("zt"), Form::kNone);
    if (ZeroTierStandIn::RealToolPresent()) GTEST_SKIP() << "a real zerotier-cli is installed";
    msiexec = std::make_unique<testsupport::MsiexecStandIn>(dir.Join("msiexec"));
    ztsetup::Timing t;
    t.pause = [this](milliseconds d) { Pause(d); };
    ztsetup::TEST_SetTiming(t);
    TEST_OnMessage([this](const std::string& msg, bool busy, bool ok) {
      std::lock_guard<std::mutex> l(mu_);
      messages_.push_back({msg, busy, ok});
    });
  }
  void TearDown() override {
    if (saved_.empty() && !svc) return;
    // A setup still running belongs to this test: let it end first.
    Release();
    EXPECT_TRUE(WaitUntil([] { return !ZTState("").Busy; }, 120s));
    TEST_OnMessage(nullptr);
    ztsetup::TEST_SetTiming(ztsetup::Timing{});
    msiexec.reset();
    cli.reset();
    svc.reset();
    if (saved_.empty()) (void)base::Unsetenv("ProgramData");
    else (void)base::Setenv("ProgramData", saved_);
  }

  // The client as installed: the tool, and the service running.
  void Installed(const base::Json& state = base::Json::object()) {
    cli->Add(Form::kBatAndExe, ZeroTierStandIn::Where::kProgramFilesX86);
    cli->SetState(state);
    ASSERT_TRUE(svc->Set(SvcState::kRunning)) << "registering a service needs administrator rights";
  }

  // The tasks' pauses: held while Hold() is on, so that a test can look at
  // a setup that runs.
  void Pause(milliseconds) {
    std::unique_lock<std::mutex> l(mu_);
    ++pauses_;
    cv_.notify_all();
    cv_.wait(l, [&] { return !hold_; });
  }
  void Hold() {
    std::lock_guard<std::mutex> l(mu_);
    hold_ = true;
  }
  void Release() {
    std::lock_guard<std::mutex> l(mu_);
    hold_ = false;
    cv_.notify_all();
  }
  bool Paused() {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, 60s, [&] { return pauses_ > 0; });
  }

  std::vector<Message> Messages() {
    std::lock_guard<std::mutex> l(mu_);
    return messages_;
  }
  // The state once the setup has ended.
  ZTView Finished() {
    ZTView v;
    EXPECT_TRUE(WaitUntil([&] { return !(v = ZTState("")).Busy; }, 120s));
    return v;
  }
  std::string Saved() {
    auto c = rprint::LoadConfig(rprint::ConfigPath());
    return c ? c->ZTNetwork : "<unreadable>";
  }
  std::string UpdateDir() { return base::JoinPath(rprint::DataDir(), "update"); }
  std::vector<std::string> UpdateFiles() {
    std::vector<std::string> out;
    if (auto entries = base::ReadDir(UpdateDir()))
      for (const auto& e : *entries) out.push_back(e.name);
    return out;
  }

  testsupport::TempDir dir;
  std::unique_ptr<testsupport::UpdateSite> site;
  std::unique_ptr<ZeroTierService> svc;
  std::unique_ptr<ZeroTierStandIn> cli;
  std::unique_ptr<testsupport::MsiexecStandIn> msiexec;

 private:
  std::string saved_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool hold_ = false;               // guarded by mu_
  int pauses_ = 0;                  // guarded by mu_
  std::vector<Message> messages_;   // guarded by mu_
};

TEST_F(ZTSetupServiceTest, StateAndItsHints) {
  const std::string notInstalled =
      ztsetup::CanInstall()
          ? std::string("本机还没装 ZeroTier。填上网络 ID 点「安装并加入」，会自动下载安装") +
                (BelowWin10() ? "（Win7 用 1.6 版）" : "") + "。"
          : ztsetup::ManualInstallAdvice();

  // Nothing installed: no address, and the list of addresses is there,
  // empty. The saved ID is used when none is given.
  rprint::Config c = *rprint::LoadConfig(rprint::ConfigPath());
  c.ZTNetwork = kID;
  ASSERT_TRUE(rprint::SaveConfig(rprint::ConfigPath(), c));
  ZTView v = ZTState("");
  EXPECT_EQ(v.NetworkID, kID);
  EXPECT_FALSE(v.Installed);
  EXPECT_EQ(v.Hint, notInstalled);
  EXPECT_EQ(v.Legacy, BelowWin10());
  EXPECT_EQ(base::EncodeJSON(v.ToJson()),
            std::string(R"({"installed":false,"joined":false,"ready":false,"networkId":")") + kID +
                R"(","ips":[],"address":"","hint":")" + notInstalled + R"(","legacy":)" +
                (BelowWin10() ? "true" : "false") + R"(,"busy":false,"msg":"","msgOk":false})");
  EXPECT_EQ(ZTState(" 1111AAAA2222BBBB ").NetworkID, "1111aaaa2222bbbb");

  // Installed, not in the network.
  Installed({{"networks", base::Json::array()}});
  v = ZTState(kID);
  EXPECT_TRUE(v.Installed);
  EXPECT_FALSE(v.Joined);
  EXPECT_EQ(v.Address, "89e92ceeff");
  EXPECT_EQ(v.Hint, kNotJoined);

  // Asked to join, waiting for the administrator: the node address is in
  // the hint. Without an ID the waiting network counts too.
  cli->SetState({{"info", "200 info 0123456789 1.6.6 ONLINE"},
                 {"networks", {{{"nwid", kID}, {"status", "ACCESS_DENIED"}}}}});
  for (const char* id : {kID, ""}) {
    SCOPED_TRACE(id);
    v = ZTState(id);
    EXPECT_TRUE(v.Joined);
    EXPECT_FALSE(v.Ready);
    EXPECT_EQ(v.Hint, "已加入网络，正在等管理员在 ZeroTier 网络里授权本机（节点地址 0123456789）。授权后会自动分到 IP。");
  }

  // Only the service, stopped, and no tool: installed, nothing known.
  cli.reset();
  cli = std::make_unique<ZeroTierStandIn>(dir.Join("zt2"), Form::kNone);
  ASSERT_TRUE(svc->Set(SvcState::kStopped));
  v = ZTState(kID);
  EXPECT_TRUE(v.Installed);
  EXPECT_EQ(v.Address, "");
  EXPECT_EQ(v.Hint, kNotJoined);
}

TEST_F(ZTSetupServiceTest, StartChecksTheIDRefusesASecondSetupAndSavesTheID) {
  // A bad ID changes nothing, not even config.json.
  std::string before = *base::ReadFile(rprint::ConfigPath());
  for (const char* bad : {"8056c2e21c00000", "8056c2e21c00000g", ""}) {
    auto st = StartZTSetup(bad);
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().text(), kBadID);
  }
  EXPECT_FALSE(ZTState("").Busy);
  EXPECT_EQ(*base::ReadFile(rprint::ConfigPath()), before);
  EXPECT_TRUE(Messages().empty());

  // Installed, service not yet running: the join waits for it, held here.
  Installed();
  ASSERT_TRUE(svc->Set(SvcState::kStopped));
  Hold();
  ASSERT_TRUE(StartZTSetup(" 8056C2E21C000001 "));
  ASSERT_TRUE(Paused());
  auto again = StartZTSetup(kID);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().text(), "正在安装，请稍等");
  ZTView running = ZTState("");
  EXPECT_TRUE(running.Busy);
  EXPECT_EQ(running.Msg, "正在加入网络 8056c2e21c000001…");
  EXPECT_FALSE(running.MsgOK);
  EXPECT_EQ(running.NetworkID, kID);
  EXPECT_EQ(Saved(), kID);

  ASSERT_TRUE(svc->Set(SvcState::kRunning));
  Release();
  ZTView done = Finished();
  EXPECT_EQ(done.Msg, joined(kID));
  EXPECT_TRUE(done.MsgOK);
  EXPECT_EQ(Messages(), (std::vector<Message>{{"正在准备…", true, false},
                                              {"正在加入网络 8056c2e21c000001…", true, false},
                                              {joined(kID), false, true}}));

  // Now in the list: a new setup ends at once.
  ASSERT_TRUE(StartZTSetup(kID));
  done = Finished();
  EXPECT_EQ(done.Msg, "本机已经加入这个网络。");
  EXPECT_TRUE(done.MsgOK);
  EXPECT_EQ(done.Hint, "已加入网络，正在等管理员在 ZeroTier 网络里授权本机（节点地址 89e92ceeff）。授权后会自动分到 IP。");
}

TEST_F(ZTSetupServiceTest, FailedJoinEndsWithItsError) {
  Installed({{"joinFailures", 100}, {"joinFailText", "400 join failed"}});
  ASSERT_TRUE(StartZTSetup(kID));
  ZTView done = Finished();
  EXPECT_EQ(done.Msg, "加入网络失败: 400 join failed");
  EXPECT_FALSE(done.MsgOK);
  EXPECT_FALSE(done.Busy);
}

TEST_F(ZTSetupServiceTest, MissingClientOnLinuxEndsWithTheAdvice) {
  if (ztsetup::CanInstall()) GTEST_SKIP() << "this system installs ZeroTier itself";
  ASSERT_TRUE(StartZTSetup(kID));
  ZTView done = Finished();
  EXPECT_EQ(done.Msg, ztsetup::ManualInstallAdvice());
  EXPECT_FALSE(done.MsgOK);
  // Nothing was fetched or run.
  if (site) {
    EXPECT_TRUE(site->Requests().empty());
  }
  EXPECT_TRUE(msiexec->Calls().empty());
}

// The manifest offers both packages; the one for this Windows version is
// the one fetched.
class ZTInstallTest : public ZTSetupServiceTest {
 protected:
  void SetUp() override {
    ZTSetupServiceTest::SetUp();
    if (IsSkipped()) return;
    if (!ztsetup::CanInstall()) GTEST_SKIP() << "only Windows installs ZeroTier itself";
    if (!site) GTEST_SKIP() << testsupport::kNoUpdateServer;
    legacy = BelowWin10();
    version = legacy ? "1.6.6" : "1.14.2";
    msiName = legacy ? "ZeroTierOne-1.6.6.msi" : "ZeroTier One.msi";
  }
  // The manifest: "zerotier" and "zerotier7", the one this system takes
  // with the given digest and a size of 30 MB.
  void Offer(const std::string& digest = "") {
    const std::string body = "MSI " + version;
    site->Put("pkg/" + msiName, body);
    site->Put("pkg/other.msi", "other");
    auto info = [&](const std::string& v, const std::string& name, const std::string& sha,
                    int64_t size) {
      std::string url = site->URL("pkg/" + name);
      for (size_t at; (at = url.find(' ')) != std::string::npos;) url.replace(at, 1, "%20");
      return base::Json{{"version", v}, {"url", url}, {"sha256", sha}, {"size", size}};
    };
    base::Json mine = info(version, msiName, digest.empty() ? update::Sha256Hex(body) : digest,
                           31457280);
    base::Json other = info(legacy ? "1.14.2" : "1.6.6", "other.msi",
                            update::Sha256Hex("other"), 1000);
    base::Json m = {{"success", true},
                    {"zerotier", legacy ? other : mine},
                    {"zerotier7", legacy ? mine : other}};
    site->Put("api/projects/latest", base::EncodeJSON(m));
  }
  std::string MsiPath() { return base::JoinPath(UpdateDir(), msiName); }

  bool legacy = false;
  std::string version, msiName;
};

TEST_F(ZTInstallTest, WholeSetupFromDownloadToJoin) {
  EXPECT_EQ(ZTState("").Hint, std::string("本机还没装 ZeroTier。填上网络 ID 点「安装并加入」，会自动下载安装") +
                                  (legacy ? "（Win7 用 1.6 版）" : "") + "。");
  Offer();
  // Each step waits for the test: the manifest and the package are held by
  // the server, msiexec waits for a file.
  site->Rule("api/projects/latest", R"({"hold":true})");
  site->Rule("pkg/" + msiName, R"({"hold":true})");
  const std::string go = dir.Join("msiexec-go");
  base::Json m = {{"waitFor", go}, {"exitCode", 0}};
  msiexec->SetState(m);

  ASSERT_TRUE(StartZTSetup("  8056C2E21C000001\t"));
  auto shows = [&](const std::string& msg) {
    ZTView v;
    bool seen = WaitUntil([&] { return (v = ZTState("")).Msg == msg; }, 60s);
    EXPECT_TRUE(seen) << "wanted " << msg << ", last " << v.Msg;
    EXPECT_TRUE(v.Busy);
    EXPECT_FALSE(v.MsgOK);
    EXPECT_FALSE(v.Installed);
  };
  shows("正在获取 ZeroTier 安装包…");
  site->Release("api/projects/latest");
  shows("正在下载 ZeroTier " + version + "（约 30 MB）…");
  site->Release("pkg/" + msiName);
  shows("正在安装 ZeroTier " + version + "，可能要一两分钟…");
  // What the package does: the tool and the service, started.
  EXPECT_TRUE(WaitUntil([&] { return msiexec->Calls().size() == 1; }));
  EXPECT_TRUE(base::Exists(MsiPath()));
  Installed();
  ASSERT_TRUE(base::WriteFile(go, "go"));

  ZTView done = Finished();
  EXPECT_EQ(done.Msg, "已安装 ZeroTier " + version + "。" + joined(kID));
  EXPECT_TRUE(done.MsgOK);
  EXPECT_EQ(msiexec->Calls(), (std::vector<base::Json>{{"/i", MsiPath(), "/qn", "/norestart"}}));
  std::vector<base::Json> joins;
  for (const auto& c : cli->Calls())
    if (c["argv"][0] == "join") joins.push_back(c["argv"]);
  EXPECT_EQ(joins, (std::vector<base::Json>{{"join", kID}}));
  EXPECT_FALSE(base::Exists(MsiPath()));
  EXPECT_TRUE(UpdateFiles().empty());
  EXPECT_EQ(Saved(), kID);
  EXPECT_EQ(Messages(),
            (std::vector<Message>{{"正在准备…", true, false},
                                  {"正在获取 ZeroTier 安装包…", true, false},
                                  {"正在下载 ZeroTier " + version + "（约 30 MB）…", true, false},
                                  {"正在安装 ZeroTier " + version + "，可能要一两分钟…", true, false},
                                  {"已安装 ZeroTier " + version + "。" + joined(kID), false, true}}));
  // Only the package for this Windows version was fetched.
  int fetched = 0;
  for (const auto& r : site->Requests()) {
    EXPECT_EQ(r.find("other.msi"), std::string::npos) << r;
    fetched += r.find("/pkg/") != std::string::npos;
  }
  EXPECT_EQ(fetched, 1);
}

TEST_F(ZTInstallTest, FailuresEndTheSetupAndLeaveNoInstaller) {
  struct Case {
    const char* title;
    std::function<void()> prepare;
    std::string want;
    bool prefix;  // want is the start of the message
    size_t installs;
  } cases[] = {
      {"no usable package",
       [&] { site->Put("api/projects/latest", R"({"success":true,"zerotier":{"version":"1","url":"u","sha256":""}})"); },
       kNoPackage, false, 0},
      {"manifest refused",
       [&] { site->Put("api/projects/latest", R"({"success":false,"message":"维护中"})"); },
       "获取 ZeroTier 安装包失败: 维护中", false, 0},
      {"wrong digest", [&] { Offer(std::string(64, '0')); }, "下载 ZeroTier 失败: ", true, 0},
      {"msiexec fails",
       [&] {
         Offer();
         msiexec->SetState({{"exitCode", 1603}, {"output", "安装出错了\r\n"}});
       },
       "静默安装失败（msiexec 退出码 1603）: 安装出错了", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    (void)base::RemoveFile(base::JoinPath(msiexec->Dir(), "calls"));
    c.prepare();
    ASSERT_TRUE(StartZTSetup(kID));
    ZTView done = Finished();
    if (c.prefix) EXPECT_TRUE(done.Msg.starts_with(c.want)) << done.Msg;
    else EXPECT_EQ(done.Msg, c.want);
    EXPECT_FALSE(done.MsgOK);
    EXPECT_EQ(msiexec->Calls().size(), c.installs);
    EXPECT_TRUE(UpdateFiles().empty()) << (UpdateFiles().empty() ? "" : UpdateFiles()[0]);
  }
}


// The two ZeroTier calls of the settings page against the real settings
// server.
class ZTPageAPITest : public ZTSetupServiceTest {
 protected:
  void SetUp() override {
    ZTSetupServiceTest::SetUp();
    if (IsSkipped()) return;
    rt.CfgPath = rprint::ConfigPath();
    ASSERT_TRUE(ui.Start());
  }
  void TearDown() override {
    ui.Stop();
    ZTSetupServiceTest::TearDown();
  }
  std::string Setup(const std::string& body) {
    testsupport::HttpAnswer a = ui.Post("/api/zt-setup", body);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.Header("content-type"), "application/json; charset=utf-8");
    return a.body;
  }

  rprint::Runtime rt;
  testsupport::UIServer ui{rt};
};

TEST_F(ZTPageAPITest, StateForTheTypedOrTheSavedID) {
  Installed({{"networks", {{{"nwid", kID}, {"status", "REQUESTING_CONFIGURATION"}}}}});
  rprint::Config c = *rprint::LoadConfig(rprint::ConfigPath());
  c.ZTNetwork = "1111aaaa2222bbbb";
  ASSERT_TRUE(rprint::SaveConfig(rprint::ConfigPath(), c));
  const std::string waiting =
      "已加入网络，正在等管理员在 ZeroTier 网络里授权本机（节点地址 89e92ceeff）。授权后会自动分到 IP。";
  struct Case {
    std::string method, target;
    std::string networkId, hint;
  } cases[] = {
      {"GET", "/api/zt", "1111aaaa2222bbbb", kNotJoined},
      {"GET", "/api/zt?nwid=", "1111aaaa2222bbbb", kNotJoined},
      {"GET", "/api/zt?nwid=+8056C2E21C000001+&nwid=1111aaaa2222bbbb", kID, waiting},
      {"POST", "/api/zt?nwid=8056c2e21c000001", kID, waiting},  // any method, no header needed
  };
  // The last setup of this process (an earlier test's) shows as it ended.
  ZTView last = ZTState("");
  std::string lastSetup = R"(,"busy":false,"msg":)" + base::EncodeJSON(base::Json(last.Msg)) +
                          R"(,"msgOk":)" + (last.MsgOK ? "true" : "false") + "}\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    testsupport::HttpAnswer a = ui.Call(c.method, c.target);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.Header("content-type"), "application/json; charset=utf-8");
    bool joined = c.hint == waiting;
    EXPECT_EQ(a.body, std::string(R"({"installed":true,"joined":)") + (joined ? "true" : "false") +
                          R"(,"ready":false,"networkId":")" + c.networkId +
                          R"(","ips":[],"address":"89e92ceeff","hint":")" + c.hint +
                          R"(","legacy":)" + (BelowWin10() ? "true" : "false") + lastSetup);
  }
}

TEST_F(ZTPageAPITest, SetupStartsOnceAndRefusesBadBodies) {
  Installed();
  std::string before = *base::ReadFile(rprint::ConfigPath());
  const std::string badID = std::string(R"({"error":")") + kBadID + "\"}\n";
  // Refused before anything starts: wrong method or header, a bad ID, a
  // body that is no JSON or too long (read as an empty ID).
  for (const char* method : {"GET", "PUT"})
    EXPECT_EQ(ui.Call(method, "/api/zt-setup", {{"X-OmbriPrint-UI", "1"}}, R"({"nwid":"8056c2e21c000001"})").status, 403);
  EXPECT_EQ(ui.Call("POST", "/api/zt-setup", {}, R"({"nwid":"8056c2e21c000001"})").status, 403);
  EXPECT_EQ(ui.Call("POST", "/api/zt-setup", {{"X-OmbriPrint-UI", "true"}}, R"({"nwid":"8056c2e21c000001"})").status, 403);
  std::string tooLong = R"({"nwid":"8056c2e21c000001","pad":")" + std::string(4096, 'x') + "\"}";
  for (const std::string& body : {std::string("nwid=8056c2e21c000001"), std::string(""),
                                  std::string(R"({"nwid":"8056c2e21c00000"})"),
                                  std::string(R"({"nwid":8056})"), std::string(R"(["8056c2e21c000001"])"),
                                  tooLong}) {
    SCOPED_TRACE(body.substr(0, 40));
    EXPECT_EQ(Setup(body), badID);
  }
  EXPECT_EQ(*base::ReadFile(rprint::ConfigPath()), before);
  EXPECT_FALSE(ZTState("").Busy);

  // Started, held while it waits for the service: a second start is
  // refused, and the page's poll shows the progress.
  ASSERT_TRUE(svc->Set(SvcState::kStopped));
  Hold();
  std::string justFits = R"({"NWID":" 8056C2E21C000001 ","pad":")";
  justFits += std::string(4096 - justFits.size() - 2, 'x') + "\"}";
  ASSERT_EQ(justFits.size(), 4096u);
  EXPECT_EQ(Setup(justFits), "{\"error\":\"\"}\n");
  ASSERT_TRUE(Paused());
  EXPECT_EQ(Setup(R"({"nwid":"8056c2e21c000001"})"), "{\"error\":\"正在安装，请稍等\"}\n");
  base::Json st = testsupport::UIServer::Object(ui.Call("GET", "/api/zt"));
  EXPECT_EQ(st["busy"], true);
  EXPECT_EQ(st["msg"], "正在加入网络 8056c2e21c000001…");
  EXPECT_EQ(st["networkId"], kID);
  ASSERT_TRUE(svc->Set(SvcState::kRunning));
  Release();
  EXPECT_TRUE(WaitUntil([&] {
    st = testsupport::UIServer::Object(ui.Call("GET", "/api/zt"));
    return st["busy"] == false;
  }, 120s));
  EXPECT_EQ(st["msg"], joined(kID));
  EXPECT_EQ(st["msgOk"], true);
  EXPECT_EQ(Saved(), kID);
}

// tests/e2e/ztsetup.sh runs this under Wine set to report Windows 7 and
// Windows 10, with the answer it expects.
TEST(ZTWindowsVersion, BelowWin10AsTheSystemReports) {
  std::string want = base::Getenv("OMBRI_EXPECT_BELOW_WIN10");
  if (want.empty()) GTEST_SKIP() << "run by tests/e2e/ztsetup.sh with a Windows version set";
  EXPECT_EQ(BelowWin10(), want == "1");
}

}  // namespace
}  // namespace printsvc
