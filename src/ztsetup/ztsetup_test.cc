// The ZeroTier state and the setup tasks against stand-ins: zerotier-cli
// (tests/helpers/ombri_ztcli.cc, where the platform looks for the tool),
// msiexec (tests/helpers/ombri_msiexec.cc) and the ZeroTier service
// (a test service under the Windows service manager; on Linux the systemd
// unit as a stand-in systemctl shows it). Pauses are recorded instead of
// slept, so no test waits the real seconds.
#include "ztsetup/ztsetup.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "base/file.h"
#include "base/text.h"
#include "support/platform.h"
#include "support/tempdir.h"
#include "support/zt_service.h"
#include "support/ztcli.h"
#include "winsys/netif.h"

namespace ztsetup {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testsupport::ZeroTierService;
using testsupport::ZeroTierStandIn;
using SvcState = ZeroTierService::State;

// The exact error text for an ID that IsNWID rejects; tests compare it verbatim, so the message in
// the code under test and this copy must change together.
const char kBadID[] = "网络 ID 无效（应为 16 位十六进制）";
// Returned by WaitService, and by the join and install paths, when the service is not running
// within its limit; a stopped service and an absent one both end here.
const char kLate[] = "ZeroTier 服务未能在预期时间内启动，请重启电脑后再试";
// The join error when all six attempts fail and the tool printed nothing to quote.
const char kSilent[] = "加入网络失败：zerotier-cli 无响应（服务可能尚未就绪）";
// The form every accepted ID must reach before zerotier-cli sees it: lowercase, 16 hex digits, no
// surrounding whitespace.
const char kID[] = "8056c2e21c000001";

// Built around the normalised ID, so expecting joined(kID) for the input " 8056C2E21C000001 " also
// checks that the message carries the lowercased, trimmed ID.
std::string joined(const std::string& id) {
  return "已加入网络 " + id + "，等待管理员授权后会自动分配 IP。";
}

// Every test starts with a running service, an executable tool in its own folder and an msiexec in
// another, all under dir, with Timing whose pauses are recorded by Paused.
class ZTSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    svc = ZeroTierService::Make(dir.path());
    // Set can fail without administrator rights; the ASSERT ends SetUp, and gtest then skips the
    // test body.
    ASSERT_TRUE(svc->Set(SvcState::kRunning)) << "registering a service needs administrator rights";
    Tool(ZeroTierStandIn::Form::kExe);
    msiexec = std::make_unique<testsupport::MsiexecStandIn>(dir.Join("msiexec"));
    Timing t;
    // Only pause is overridden; the limits keep their Timing defaults until a test calls Limits.
    t.pause = [this](milliseconds d) { Paused(d); };
    TEST_SetTiming(t);
  }
  void TearDown() override {
    // Default Timing goes back first, so no later pause reaches a lambda that captures this
    // destroyed fixture.
    TEST_SetTiming(Timing{});
    // Members are released in the reverse of their creation in SetUp.
    msiexec.reset();
    cli.reset();
    svc.reset();
  }

  // The tool in a fresh folder of its own (kNone: no tool at all).
  void Tool(ZeroTierStandIn::Form form) {
    // The previous tool is destroyed before the next one is made, so at most one ZeroTierStandIn
    // exists at a time.
    cli.reset();
    // ++tools_ gives zt1, zt2 and so on, so calls recorded in an earlier folder never appear in
    // the new tool's Calls().
    cli = std::make_unique<ZeroTierStandIn>(dir.Join("zt" + std::to_string(++tools_)), form);
    // GTEST_SKIP here only marks the test skipped and returns from Tool; a caller that loops must
    // check IsSkipped() itself, as the query test does.
    if (form == ZeroTierStandIn::Form::kNone && ZeroTierStandIn::RealToolPresent())
      GTEST_SKIP() << "a real zerotier-cli is installed on this machine";
  }
  // extra is taken by value, so the caller's object is left untouched; its other keys go into the
  // tool state beside "networks".
  void Networks(const base::Json& networks, base::Json extra = base::Json::object()) {
    extra["networks"] = networks;
    cli->SetState(extra);
  }
  // Keeps only calls whose first argument is "join" and returns their whole argv, e.g. {"join",
  // kID}; status or listnetworks calls are ignored.
  std::vector<base::Json> JoinCalls() {
    std::vector<base::Json> out;
    for (const auto& c : cli->Calls())
      if (!c["argv"].empty() && c["argv"][0] == "join") out.push_back(c["argv"]);
    return out;
  }
  // Timing with these limits, pausing through the recorder (which may also
  // act on a pause).
  void Limits(milliseconds joinWait, milliseconds installWait, milliseconds msiexecLimit = 360s) {
    Timing t;
    t.joinServiceWait = joinWait;
    t.installServiceWait = installWait;
    t.msiexecLimit = msiexecLimit;
    // TEST_SetTiming replaces the whole Timing, so the recording pause has to be set again here.
    t.pause = [this](milliseconds d) { Paused(d); };
    TEST_SetTiming(t);
  }
  void Paused(milliseconds d) {
    // A moment, so that a loop of pauses does not spin.
    std::this_thread::sleep_for(1ms);
    // The action is taken out under the lock but run after it is released, so it may call
    // AtNextPause or Pauses without deadlocking on mu_.
    std::function<void()> act;
    {
      std::lock_guard<std::mutex> l(mu_);
      pauses_.push_back(d);
      act = std::move(onPause_);
      // Clearing it makes the action one-shot: the following pause finds nothing to run.
      onPause_ = nullptr;
    }
    // The action runs on whichever thread paused, in the middle of the code under test.
    if (act) act();
  }
  std::vector<milliseconds> Pauses() {
    std::lock_guard<std::mutex> l(mu_);
    // Returns a copy, so callers can compare it without holding mu_.
    return pauses_;
  }
  void ClearPauses() {
    std::lock_guard<std::mutex> l(mu_);
    pauses_.clear();
  }
  // Done once, at the next pause.
  void AtNextPause(std::function<void()> f) {
    std::lock_guard<std::mutex> l(mu_);
    // Replaces any action still pending, so only the most recent one runs.
    onPause_ = std::move(f);
  }
  std::string Package() {
    // The file holds three bytes, enough for the existence check in InstallMSI; msiexec here only
    // records its arguments.
    std::string p = dir.Join("ZeroTier One.msi");
    EXPECT_TRUE(base::WriteFile(p, "msi"));
    return p;
  }
  // The query test's expected Status values hold only when this finds no ZeroTier adapter on the
  // machine.
  bool NoZeroTierAdapters() { return winsys::ZeroTierAddrs().empty(); }

  // Declared first, so it is destroyed last, after svc, cli and msiexec, which live inside it.
  testsupport::TempDir dir;
  std::unique_ptr<ZeroTierService> svc;
  std::unique_ptr<ZeroTierStandIn> cli;
  std::unique_ptr<testsupport::MsiexecStandIn> msiexec;

 private:
  std::mutex mu_;
  std::vector<milliseconds> pauses_;  // guarded by mu_
  std::function<void()> onPause_;     // guarded by mu_
  int tools_ = 0;
};

// Each case checks IsNWID directly, then runs the same input through Do; a refused ID must stop
// before the tool or any service program runs.
TEST_F(ZTSetupTest, NetworkIDIsNormalisedOrRefusedBeforeAnythingRuns) {
  struct Case {
    std::string given;
    bool valid;
  } cases[] = {
      {" 8056C2E21C000001 ", true},
      {"\t8056c2e21c000001\r\n", true},
      {"8056c2e21c000001", true},
      {"8056c2e21c00000", false},     // 15 characters
      {"8056c2e21c00000g", false},    // not hexadecimal
      {"8056c2e21c0000011", false},   // 17 characters
      {"8056c2e21c00000１", false},   // a full-width digit
      {"8056c2e2 1c000001", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(IsNWID(c.given), c.valid);
    // Resets the count, so ProgramRuns() reflects only this case.
    svc->ClearProgramRuns();
    Networks(base::Json::array());
    (void)base::RemoveFile(base::JoinPath(cli->Dir(), "calls"));
    auto got = Do("zt-join", {c.given});
    if (!c.valid) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text(), kBadID);
      // No recorded call at all proves the refusal came before zerotier-cli was started.
      EXPECT_TRUE(cli->Calls().empty());
      EXPECT_EQ(svc->ProgramRuns(), 0);
      continue;
    }
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, joined(kID));
    // Exactly one join, with the normalised ID, whatever case or whitespace the input had.
    EXPECT_EQ(JoinCalls(), (std::vector<base::Json>{{"join", kID}}));
  }
}

// joinFailures N makes the first N join calls fail; e.g. 2 gives three calls and two 3 s pauses,
// while 100 exhausts the six attempts.
TEST_F(ZTSetupTest, JoinTriesSixTimesThreeSecondsApart) {
  struct Case {
    const char* title;
    base::Json state;
    std::string want;  // the message, or the error
    bool ok;
    size_t attempts;
  } cases[] = {
      {"third attempt", {{"joinFailures", 2}}, joined(kID), true, 3},
      {"first attempt", base::Json::object(), joined(kID), true, 1},
      {"never, silent", {{"joinFailures", 100}}, kSilent, false, 6},
      {"never, with words",
       {{"joinFailures", 100}, {"joinFailText", "  400 join failed: network not found\r\nsecond line"}},
       "加入网络失败: 400 join failed: network not found",
       false,
       6},
      {"ok only inside a word",
       {{"joinFailures", 100},
        {"joinFailText", "zerotier-cli: authtoken.secret not found or readable"}},
       "加入网络失败: zerotier-cli: authtoken.secret not found or readable",
       false,
       6},
      {"service not answering",
       {{"installed", false}},
       "加入网络失败: Error connecting to the ZeroTier service: connection failed",
       false,
       6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // A fresh tool per case, so JoinCalls() counts only this case's attempts.
    Tool(ZeroTierStandIn::Form::kExe);
    cli->SetState(c.state);
    ClearPauses();
    auto got = Do("zt-join", {kID});
    // Success text and error text are compared as one string; the next line checks which of the
    // two it was.
    EXPECT_EQ(got ? *got : got.error().text(), c.want);
    EXPECT_EQ(got.has_value(), c.ok);
    EXPECT_EQ(JoinCalls().size(), c.attempts);
    // A pause after every failed attempt, the last one too.
    size_t failed = c.ok ? c.attempts - 1 : c.attempts;
    EXPECT_EQ(Pauses(), std::vector<milliseconds>(failed, 3s));
  }
}

TEST_F(ZTSetupTest, JoinWaitsForTheService) {
  // Started while the join waits: read at once, then every 2 s.
  ASSERT_TRUE(svc->Set(SvcState::kStopped));
  // The first 2 s pause starts the service, so the single recorded pause shows one read while
  // stopped, one after, and a join that worked at once with no 3 s pause.
  AtNextPause([&] { ASSERT_TRUE(svc->Set(SvcState::kRunning)); });
  auto got = Do("zt-join", {kID});
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, joined(kID));
  EXPECT_EQ(Pauses(), std::vector<milliseconds>{2s});

  // Never running within the limit: no join is tried.
  for (SvcState s : {SvcState::kStopped, SvcState::kAbsent}) {
    ASSERT_TRUE(svc->Set(s));
    Tool(ZeroTierStandIn::Form::kExe);
    // A 200 ms join wait keeps these failing cases short.
    Limits(200ms, 90s);
    got = Do("zt-join", {kID});
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), kLate);
    // The join is never tried when the wait ends with kLate.
    EXPECT_TRUE(JoinCalls().empty());
  }
}

TEST_F(ZTSetupTest, WaitServiceReadsBeforeItLooksAtTheClock) {
  // With no time at all a running service still counts.
  EXPECT_TRUE(WaitService(0ms));
  EXPECT_TRUE(Pauses().empty());
  ASSERT_TRUE(svc->Set(SvcState::kStopped));
  auto late = WaitService(0ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text(), kLate);
}

TEST_F(ZTSetupTest, InstallMSIByExitCode) {
  const bool windows = testsupport::WindowsBuild();
  const std::string pkg = Package();
  struct Case {
    const char* title;
    base::Json state;
    SvcState service;  // before msiexec runs
    bool installerStartsService;
    std::string want;  // "" for success
    bool windowsOnly;  // exit codes above 255 do not survive a POSIX exit status
  } cases[] = {
      {"0", {{"exitCode", 0}}, SvcState::kRunning, false, "", false},
      {"1641 restart started", {{"exitCode", 1641}}, SvcState::kRunning, false, "", true},
      {"3010 restart needed, then the service wait",
       {{"exitCode", 3010}}, SvcState::kStopped, true, "", true},
      {"3010 but the service never runs", {{"exitCode", 3010}}, SvcState::kStopped, false, kLate, true},
      {"1603 without output", {{"exitCode", 1603}}, SvcState::kRunning, false,
       "静默安装失败（msiexec 退出码 1603）", true},
      {"1603 with output",
       {{"exitCode", 1603}, {"output", "\r\n  安装出错了 \r\n详细信息在日志里\r\n"}},
       SvcState::kRunning, false, "静默安装失败（msiexec 退出码 1603）: 安装出错了", true},
      {"1 with output", {{"exitCode", 1}, {"output", "bad\npackage"}}, SvcState::kRunning, false,
       "静默安装失败（msiexec 退出码 1）: bad", false},
      {"hangs past the limit", {{"hang", true}}, SvcState::kRunning, false,
       "静默安装失败: 命令超时: " + msiexec->Program(), false},
  };
  for (auto& c : cases) {
    if (c.windowsOnly && !windows) continue;
    SCOPED_TRACE(c.title);
    ASSERT_TRUE(svc->Set(c.service));
    (void)base::RemoveFile(base::JoinPath(msiexec->Dir(), "calls"));
    if (c.installerStartsService) svc->StartedByInstaller(c.state);
    msiexec->SetState(c.state);
    // The service wait is 60 s only where the installer starts the service; otherwise 300 ms lets
    // "never runs" fail quickly, and a 1 s msiexec limit ends the hang case.
    Limits(60s, c.installerStartsService ? 60s : 300ms, c.state.contains("hang") ? 1s : 360s);
    auto st = InstallMSI(pkg);
    EXPECT_EQ(st ? "" : st.error().text(), c.want);
    // Every case, failures and the hang included, runs msiexec exactly once, quiet and without
    // restart.
    EXPECT_EQ(msiexec->Calls(), (std::vector<base::Json>{{"/i", pkg, "/qn", "/norestart"}}));
  }

  // A missing package is never handed to msiexec.
  (void)base::RemoveFile(base::JoinPath(msiexec->Dir(), "calls"));
  // The existence check comes first, so a missing package fails before msiexec is started.
  auto missing = InstallMSI(dir.Join("nothing.msi"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "安装包不存在: " + dir.Join("nothing.msi"));
  EXPECT_TRUE(msiexec->Calls().empty());
}

TEST_F(ZTSetupTest, TasksAndTheirArguments) {
  const std::string pkg = Package();
  // msiexec exits 0 in every case, so only arguments and the package's existence decide the
  // outcome.
  msiexec->SetState({{"exitCode", 0}});
  struct Case {
    const char* title;
    std::string task;
    std::vector<std::string> args;
    std::string want;
    bool ok;
    size_t installs, joins;
  } cases[] = {
      {"install and join", "zt-install", {pkg, " 8056C2E21C000001 "}, joined(kID), true, 1, 1},
      {"install only", "zt-install", {pkg, "  "}, "已安装 ZeroTier。", true, 1, 0},
      {"install without an ID", "zt-install", {pkg}, "已安装 ZeroTier。", true, 1, 0},
      {"install, bad ID", "zt-install", {pkg, "xyz"}, kBadID, false, 1, 0},
      {"install fails: no join", "zt-install", {dir.Join("none.msi"), kID},
       "安装包不存在: " + dir.Join("none.msi"), false, 0, 0},
      {"join without arguments", "zt-join", {}, "加网任务参数不全", false, 0, 0},
      {"install without arguments", "zt-install", {}, "安装任务参数不全", false, 0, 0},
      {"unknown task", "zt-leave", {kID}, "未知任务: zt-leave", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // A fresh tool per case, so JoinCalls() counts this case alone.
    Tool(ZeroTierStandIn::Form::kExe);
    (void)base::RemoveFile(base::JoinPath(msiexec->Dir(), "calls"));
    auto got = Do(c.task, c.args);
    EXPECT_EQ(got ? *got : got.error().text(), c.want);
    EXPECT_EQ(got.has_value(), c.ok);
    EXPECT_EQ(msiexec->Calls().size(), c.installs);
    EXPECT_EQ(JoinCalls().size(), c.joins);
  }
}

TEST_F(ZTSetupTest, QueryReadsServiceToolAndNetworkList) {
  // Adapters present on the host would make the expected Status values wrong.
  if (!NoZeroTierAdapters()) GTEST_SKIP() << "this machine has a ZeroTier adapter of its own";
  using Form = ZeroTierStandIn::Form;
  // One network entry as listnetworks state expects it.
  auto net = [](const char* nwid, const char* status) {
    return base::Json{{"nwid", nwid}, {"status", status}};
  };
  struct Case {
    const char* title;
    SvcState service;
    Form tool;
    base::Json networks;
    std::string nwid;
    Status want;
    size_t toolRuns;
  } cases[] = {
      {"ID waiting for authorisation", SvcState::kRunning, Form::kBatAndExe,
       {net(kID, "ACCESS_DENIED")}, " 8056C2E21C000001 ", {true, true, false, {}}, 1},
      {"ID in the list with OK", SvcState::kRunning, Form::kBatAndExe,
       {net("1111111111111111", "OK"), net(kID, "OK")}, kID, {true, true, false, {}}, 1},
      {"ID not in the list", SvcState::kRunning, Form::kBatAndExe,
       {net("1111111111111111", "ACCESS_DENIED")}, kID, {true, false, false, {}}, 1},
      {"part of an ID is never found", SvcState::kRunning, Form::kBatAndExe,
       {net(kID, "OK")}, "8056c2", {true, false, false, {}}, 0},
      {"no ID, only network OK", SvcState::kRunning, Form::kBatAndExe,
       {net(kID, "OK")}, "", {true, false, false, {}}, 1},
      {"no ID, a network requesting", SvcState::kRunning, Form::kBatAndExe,
       {net("1111111111111111", "NOT_FOUND"), net(kID, "REQUESTING_CONFIGURATION")}, "",
       {true, true, false, {}}, 1},
      {"no ID, authentication required", SvcState::kRunning, Form::kBatAndExe,
       {net(kID, "AUTHENTICATION_REQUIRED")}, "", {true, true, false, {}}, 1},
      {"no ID, port error", SvcState::kRunning, Form::kBatAndExe,
       {net(kID, "PORT_ERROR")}, "", {true, false, false, {}}, 1},
      {"stopped service, no tool", SvcState::kStopped, Form::kNone, {}, kID,
       {true, false, false, {}}, 0},
      {"no service, tool present", SvcState::kAbsent, Form::kBatAndExe, {}, "",
       {true, false, false, {}}, 1},
      {"nothing at all", SvcState::kAbsent, Form::kNone, {}, "", {false, false, false, {}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    ASSERT_TRUE(svc->Set(c.service));
    Tool(c.tool);
    // Tool skips with Form::kNone when a real tool is installed; returning ends the whole test.
    if (IsSkipped()) return;
    // The {} cases hold JSON null; the tool gets an empty list instead.
    if (c.tool != Form::kNone) Networks(c.networks.is_null() ? base::Json::array() : c.networks);
    EXPECT_EQ(Query(c.nwid), c.want);
    // With no tool there is nothing recorded to count.
    if (c.tool != Form::kNone) {
      EXPECT_EQ(cli->Calls().size(), c.toolRuns);
    }
  }
}

TEST_F(ZTSetupTest, SystemMsiexecIsNeverLookedUpOnThePath) {
  std::string m = systemMsiexec();
  // Where CanInstall() is false the msiexec path is empty and InstallMSI fails with
  // ManualInstallAdvice() even though the package exists.
  if (!CanInstall()) {
    EXPECT_EQ(m, "");
    // Without a stand-in there is nothing to run: the user is told what
    // to install.
    msiexec.reset();
    auto st = InstallMSI(Package());
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().text(), ManualInstallAdvice());
    EXPECT_NE(ManualInstallAdvice().find("zerotier-one"), std::string::npos);
    return;
  }
  // ToLower makes the match independent of the folder's case, e.g.
  // C:\Windows\System32\msiexec.exe.
  EXPECT_TRUE(base::ToLower(m).ends_with("\\system32\\msiexec.exe")) << m;
  // A drive letter, a colon and a backslash prove the path is absolute and was not found through
  // the search path.
  EXPECT_TRUE(m.size() > 3 && m[1] == ':' && m[2] == '\\') << m;
}

TEST(ZTSetupText, ParseAddress) {
  struct Case {
    const char* out;
    const char* want;
  } cases[] = {
      {"200 info 89E92CEEFF 1.6.6 ONLINE", "89e92ceeff"},
      {"200 info 89e92ceeff 1.14.2 OFFLINE\r\n", "89e92ceeff"},
      {"some banner\n  200   info\t89e92ceeff 1.6.6 ONLINE  \nmore", "89e92ceeff"},
      {"200 info 89e92ceef 1.6.6 ONLINE", ""},    // 9 characters
      {"200 info 89e92ceeff0 1.6.6 ONLINE", ""},  // 11
      {"200 listnetworks <nwid> <name>", ""},
      {"info", ""},
      {"200 INFO 89e92ceeff 1.6.6 ONLINE", ""},
      {"", ""},
  };
  // The ID must follow "200 info" exactly, on any line and with any spacing; it is lowercased, 9
  // or 11 digits give "", and "INFO" is not recognised.
  for (const auto& c : cases) EXPECT_EQ(ParseAddress(c.out), c.want) << c.out;
}

TEST(ZTSetupText, FirstLineStatusTokenAndJoinAnswer) {
  // firstLine trims spaces and the trailing \r; input starting with "\r\n" gives "".
  EXPECT_EQ(firstLine("  one \r\ntwo"), "one");
  EXPECT_EQ(firstLine("one\ntwo"), "one");
  EXPECT_EQ(firstLine("\r\none"), "");
  EXPECT_EQ(firstLine("  only  "), "only");

  struct Token {
    const char* line;
    const char* token;
    bool waiting;
  } tokens[] = {
      {"200 listnetworks 8056c2e21c000001 home 02:11 OK PRIVATE ztk 10.147.17.5/24", "OK", false},
      {"200 listnetworks 8056c2e21c000001 OK ACCESS_DENIED PRIVATE", "OK", false},  // first wins
      {"200 listnetworks x - mac ACCESS_DENIED PRIVATE", "ACCESS_DENIED", true},
      {"200 listnetworks x - mac REQUESTING_CONFIGURATION PRIVATE", "REQUESTING_CONFIGURATION", true},
      {"200 listnetworks x - mac AUTHENTICATION_REQUIRED", "AUTHENTICATION_REQUIRED", true},
      {"200 listnetworks x - mac NOT_FOUND", "NOT_FOUND", false},
      {"200 listnetworks x - mac PORT_ERROR", "PORT_ERROR", false},
      {"200 listnetworks x - mac access_denied", "", false},
      {"200 listnetworks <nwid> <name> <mac> <status>", "", false},
  };
  for (const auto& t : tokens) {
    EXPECT_EQ(statusToken(t.line), t.token) << t.line;
    // Only the uppercase tokens are recognised; ACCESS_DENIED, REQUESTING_CONFIGURATION and
    // AUTHENTICATION_REQUIRED count as waiting, while NOT_FOUND and PORT_ERROR do not.
    EXPECT_EQ(isWaitingStatus(statusToken(t.line)), t.waiting) << t.line;
  }

  struct Answer {
    const char* out;
    bool ok;
  } answers[] = {
      {"200 join OK", true},       {"200 join ok", true},  {"OK", true},
      {"joined: ok.", true},       {"", false},            {"400 join failed", false},
      {"authtoken.secret not found", false},               {"token", false},
      {"okay", false},
  };
  // "ok" counts only as a whole word, in any case: "joined: ok." passes, but "token" and "okay" do
  // not.
  for (const auto& a : answers) EXPECT_EQ(joinConfirmed(a.out), a.ok) << a.out;
  // 1641 and 3010 count as success like 0; every other code tried, 3011 and -1 included, is a
  // failure.
  for (int code : {0, 1641, 3010}) EXPECT_TRUE(MsiexecOK(code)) << code;
  for (int code : {1, 1602, 1603, 1618, 1619, 3011, -1}) EXPECT_FALSE(MsiexecOK(code)) << code;
}

}  // namespace
}  // namespace ztsetup
