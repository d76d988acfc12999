#include "winsys/winsys.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "base/file.h"
#include "base/json.h"
#include "base/proc.h"
#include "base/text.h"
#include "winsys/helpers_test.h"
#include "winsys/netsh.h"

namespace winsys {
namespace {

using namespace std::chrono_literals;
using RunHiddenTest = testing::HelperTest;
using FirewallTest = testing::HelperTest;

std::string Hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) out += base::Sprintf("%02X", c);
  return out;
}

// "拒绝访问。" and "命令成功" as a Chinese console writes them (GBK).
const std::string kDeniedGBK = "\xBE\xDC\xBE\xF8\xB7\xC3\xCE\xCA\xA1\xA3";
const std::string kDoneGBK = "\xC3\xFC\xC1\xEE\xB3\xC9\xB9\xA6";

TEST_F(RunHiddenTest, DecodesTrimsAndReportsTheExitStatus) {
  struct Case {
    const char* title;
    std::vector<std::string> args;
    std::string text;
    long exit;  // 0: no error
  } cases[] = {
      {"GBK", {"out:" + Hex(kDoneGBK)}, "命令成功", 0},
      {"UTF-8 with BOM", {"out:EFBBBF4F4B"}, "OK", 0},
      {"UTF-8", {"out:" + Hex("已删除 1 规则。\r\n确定。\r\n")}, "已删除 1 规则。\r\n确定。", 0},
      {"only white space", {"out:200D0A090D0A"}, "", 0},
      {"nothing at all", {}, "", 0},
      {"trimmed at both ends", {"out:0D0A20" + Hex(kDoneGBK) + "0D0A0D0A"}, "命令成功", 0},
      {"standard error in order", {"out:41", "err:42", "out:43", "err:0A"}, "ABC", 0},
      {"exit status 1 with its message", {"out:" + Hex(kDeniedGBK) + "0D0A", "exit:1"},
       "拒绝访问。", 1},
      {"message on standard error", {"err:" + Hex(kDeniedGBK), "exit:5"}, "拒绝访问。", 5},
      {"exit status without output", {"exit:3"}, "", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    RunResult r = RunHidden(60s, "ombri_echo", c.args);
    EXPECT_EQ(r.text, c.text);
    if (c.exit == 0) {
      EXPECT_FALSE(r.error) << r.error->text();
      continue;
    }
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->kind(), base::ErrKind::kExit);
    EXPECT_EQ(r.error->code(), c.exit);
    EXPECT_EQ(r.error->text(), base::Sprintf("退出码 %ld", c.exit));
  }
}

TEST_F(RunHiddenTest, NoWindowFlagKeepsOutputAndStatus) {
  RunResult r = RunHiddenFlags(60s, "ombri_echo", {"out:" + Hex(kDoneGBK), "exit:2"}, kCreateNoWindow);
  EXPECT_EQ(r.text, "命令成功");
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code(), 2);
}

// The program starts a child that starts a grandchild, and all of them
// sleep past the limit. Each writes its process id once it runs. A slow
// machine may reach the limit before the grandchild has started; the run
// is then repeated with a longer limit rather than judged.
TEST_F(RunHiddenTest, KillsTheWholeTreeAtTheLimit) {
  auto pidOf = [&](const char* name) -> std::optional<int64_t> {
    auto text = base::ReadFile(base::JoinPath(dir_, name));
    int64_t id = 0;
    if (!text || !base::ParseInt64(*text, id)) return std::nullopt;
    return id;
  };
  for (auto limit = std::chrono::milliseconds(3s); limit <= 48s; limit *= 2) {
    base::RemoveFile(base::JoinPath(dir_, "child"));
    base::RemoveFile(base::JoinPath(dir_, "grandchild"));
    RunResult r = RunHidden(limit, "ombri_echo",
                            {"out:" + Hex("部分输出"), "pid:child",
                             "child:pid:grandchild,sleep:60000", "sleep:60000"});
    EXPECT_EQ(r.text, "") << "output gathered before the kill is dropped";
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->kind(), base::ErrKind::kTimeout);
    EXPECT_EQ(r.error->text(), "命令超时: ombri_echo");

    auto child = pidOf("child"), grandchild = pidOf("grandchild");
    if (child) {
      EXPECT_FALSE(base::ProcessAlive(*child)) << "the program outlived the call";
    }
    if (!grandchild) continue;
    // A killed process may take a moment to be gone; a live one never is.
    for (int i = 0; i < 1000 && base::ProcessAlive(*grandchild); ++i)
      std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(base::ProcessAlive(*grandchild)) << "a process the program started survived";
    return;
  }
  FAIL() << "the grandchild never started";
}

TEST_F(RunHiddenTest, MissingProgramFailsAtOnce) {
  // With an hour's limit the test would hang if the call waited.
  for (std::string program : {std::string("ombri-no-such-program"),
                              base::JoinPath(dir_, "missing-program")}) {
    RunResult r = RunHidden(1h, program, {"x"});
    EXPECT_EQ(r.text, "");
    ASSERT_TRUE(r.error) << program;
    EXPECT_EQ(r.error->kind(), base::ErrKind::kNotExist) << r.error->text();
    EXPECT_NE(r.error->text().find(program), std::string::npos) << r.error->text();
  }
}

TEST_F(RunHiddenTest, ConcurrentCallsKeepTheirOwnOutput) {
  std::vector<std::thread> ts;
  std::vector<std::string> got(6);
  for (int i = 0; i < 6; ++i)
    ts.emplace_back([&, i] {
      std::string mine = base::Sprintf("输出 %d", i);
      got[i] = RunHidden(60s, "ombri_echo", {"sleep:" + std::to_string(50 * i), "out:" + Hex(mine)}).text;
    });
  for (auto& t : ts) t.join();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], base::Sprintf("输出 %d", i));
}

std::string Args(std::initializer_list<std::string> args) {
  base::Json a = base::Json::array();
  for (const auto& s : args) a.push_back(s);
  return a.dump();
}

TEST_F(FirewallTest, AddsTheRuleWithTenArgumentsOrElevenWithRemoteip) {
  struct Case {
    std::string remoteip;
    std::string add;
  } cases[] = {
      {"", Args({"advfirewall", "firewall", "add", "rule", "name=Ombri远程打印", "dir=in",
                 "action=allow", "protocol=TCP", "localport=9640", "profile=any"})},
      {"LocalSubnet", Args({"advfirewall", "firewall", "add", "rule", "name=Ombri远程打印",
                            "dir=in", "action=allow", "protocol=TCP", "localport=9640",
                            "profile=any", "remoteip=LocalSubnet"})},
  };
  for (const auto& c : cases) {
    base::RemoveFile(base::JoinPath(dir_, "calls"));
    ASSERT_TRUE(netshEnsureRule("Ombri远程打印", 9640, "TCP", c.remoteip)) << c.remoteip;
    EXPECT_EQ(NetshCalls(),
              (std::vector<std::string>{
                  Args({"advfirewall", "firewall", "delete", "rule", "name=Ombri远程打印"}), c.add}));
  }
}

TEST_F(FirewallTest, RepeatedCallsLeaveOneRuleOfTheName) {
  ASSERT_TRUE(netshEnsureRule("other", 80, "TCP", ""));
  ASSERT_TRUE(netshEnsureRule("Ombri远程打印", 9640, "TCP", "LocalSubnet"));
  ASSERT_TRUE(netshEnsureRule("Ombri远程打印", 9641, "TCP", "LocalSubnet"));
  auto rules = NetshRules();
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_NE(rules[0].find("name=other"), std::string::npos);
  EXPECT_NE(rules[1].find("localport=9641"), std::string::npos);

  netshDeleteRule("Ombri远程打印");
  netshDeleteRule("Ombri远程打印");  // nothing left to delete: netsh fails, nothing comes of it
  EXPECT_EQ(NetshRules().size(), 1u);
}

TEST_F(FirewallTest, ArgumentsPassUnchanged) {
  const std::string name = "Ombri 远程 \"打印\" C:\\dir\\ \\\"x\\\\";
  ASSERT_TRUE(netshEnsureRule(name, 1, "UDP", "10.0.0.0/8,LocalSubnet"));
  auto calls = NetshCalls();
  ASSERT_EQ(calls.size(), 2u);
  base::Json add = base::Json::parse(calls[1]);
  EXPECT_EQ(add[4], "name=" + name);
  EXPECT_EQ(add[10], "remoteip=10.0.0.0/8,LocalSubnet");
}

TEST_F(FirewallTest, FailureCarriesTheErrorAndNetshOutput) {
  base::Setenv("OMBRI_NETSH_FAIL", "在此上下文中找不到下列命令: add");
  auto st = netshEnsureRule("Ombri远程打印", 9640, "TCP", "LocalSubnet");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "添加防火墙规则失败: 退出码 1 (在此上下文中找不到下列命令: add)");
  EXPECT_TRUE(st.error().Is(base::ErrKind::kExit));

  base::Unsetenv("OMBRI_NETSH_FAIL");
  base::Setenv("OMBRI_NETSH_SLEEP", "60000");
  st = netshEnsureRule("Ombri远程打印", 9640, "TCP", "", 1s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "添加防火墙规则失败: 命令超时: netsh ()");
  EXPECT_TRUE(st.error().Is(base::ErrKind::kTimeout));
}

}  // namespace
}  // namespace winsys
