// The Linux service against a stand-in systemctl (tests/helpers, first on
// PATH) that records its calls and keeps the units' state as systemd
// would. The unit folder and the "systemd runs" test point into the
// test's folder; the real systemd is asked nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/file.h"
#include "base/json.h"
#include "base/proc.h"
#include "printsvc/service.h"
#include "printsvc/service_posix.h"
#include "printsvc/systemd_unit.h"
#include "winsys/helpers_test.h"
#include "winsys/winsys.h"

namespace printsvc {
namespace {

using base::Json;

class LinuxServiceTest : public winsys::testing::HelperTest {
 protected:
  void SetUp() override {
    HelperTest::SetUp();
    units = base::JoinPath(dir_, "system");
    booted = base::JoinPath(dir_, "run-systemd-system");
    ASSERT_TRUE(base::MkdirAll(units));
    ASSERT_TRUE(base::MkdirAll(booted));
    base::Setenv("OMBRI_SYSTEMCTL_UNIT_DIR", units);
    TEST_SetSystemdPlaces(units, booted);
  }
  void TearDown() override {
    TEST_SetSystemdPlaces("", "");
    base::Unsetenv("OMBRI_SYSTEMCTL_UNIT_DIR");
    HelperTest::TearDown();
  }

  std::vector<Json> Calls() {
    std::vector<Json> out;
    for (const auto& l : Lines("calls"))
      if (!l.empty()) out.push_back(Json::parse(l));
    return out;
  }
  void ForgetCalls() { (void)base::RemoveFile(base::JoinPath(dir_, "calls")); }
  Json Unit() {
    auto text = base::ReadFile(base::JoinPath(dir_, "units"));
    if (!text) return Json::object();
    Json all = Json::parse(*text);
    return all.contains(kUnit) ? all[kUnit] : Json::object();
  }
  void SetUnit(const Json& props) {
    Json all = Json::object();
    if (auto text = base::ReadFile(base::JoinPath(dir_, "units"))) all = Json::parse(*text);
    for (auto& [k, v] : props.items()) all[kUnit][k] = v;
    ASSERT_TRUE(base::WriteFile(base::JoinPath(dir_, "units"), all.dump()));
  }
  std::string UnitFile() { return base::JoinPath(units, kUnit); }

  static constexpr char kUnit[] = "OmbriRemotePrint.service";
  Spec s = spec();
  std::string units, booted;
};

TEST_F(LinuxServiceTest, InstallWritesTheUnitEnablesAndStartsIt) {
  EXPECT_EQ(State(s), "未安装");
  ForgetCalls();

  auto st = Install(s);
  ASSERT_TRUE(st) << st.error().text();
  auto want = renderUnit(base::ExePath());
  ASSERT_TRUE(want);
  EXPECT_EQ(base::ReadFile(UnitFile()).value_or(""), *want);
  EXPECT_EQ(Calls(), (std::vector<Json>{
                         {"daemon-reload"},
                         {"enable", kUnit},
                         {"show", "--property=LoadState,ActiveState", "--", kUnit},
                         {"start", kUnit},
                     }));
  EXPECT_EQ(Unit()["UnitFileState"], "enabled");
  EXPECT_EQ(Unit()["ExecStart"], "\"" + base::ExePath() + "\" -service");
  EXPECT_EQ(State(s), "运行中");

  // Again while it runs: the unit is written again and not restarted.
  ForgetCalls();
  ASSERT_TRUE(Install(s));
  EXPECT_EQ(Calls(), (std::vector<Json>{
                         {"daemon-reload"},
                         {"enable", kUnit},
                         {"show", "--property=LoadState,ActiveState", "--", kUnit},
                     }));
  EXPECT_EQ(Unit()["ActiveState"], "active");
}

TEST_F(LinuxServiceTest, InstallOverAStoppedUnitRepointsAndStartsIt) {
  ASSERT_TRUE(base::WriteFile(UnitFile(), "[Service]\nExecStart=/old/place/ombrihost -service\n"));
  SetUnit({{"LoadState", "loaded"}, {"ActiveState", "failed"}, {"UnitFileState", "disabled"}});
  EXPECT_EQ(State(s), "已停止");
  ASSERT_TRUE(Install(s));
  EXPECT_EQ(Unit()["ExecStart"], "\"" + base::ExePath() + "\" -service");
  EXPECT_EQ(Unit()["UnitFileState"], "enabled");
  EXPECT_EQ(State(s), "运行中");
}

TEST_F(LinuxServiceTest, InstallFailuresSayWhatWentWrong) {
  // A unit that systemd cannot start: the error carries systemctl's words.
  ASSERT_TRUE(base::WriteFile(UnitFile(), "x"));
  SetUnit({{"LoadState", "loaded"}, {"ActiveState", "inactive"}, {"FailStart", "yes"}});
  auto st = Install(s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(),
            "启动服务失败: 退出码 1: Job for OmbriRemotePrint.service failed because the control "
            "process exited with error code.");
  EXPECT_EQ(State(s), "已停止");

  // A unit folder that cannot be written (here: a file is in its way).
  TEST_SetSystemdPlaces(base::JoinPath(UnitFile(), "sub"), booted);
  ForgetCalls();
  st = Install(s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text().rfind("写入服务配置失败（需要 root 权限）: ", 0), 0u)
      << st.error().text();
  EXPECT_TRUE(Calls().empty());
}

// Where systemd is not the init system (a container, a chroot) nothing is
// written and systemctl is not asked: the program says so and fails.
TEST_F(LinuxServiceTest, WithoutSystemdNothingPretends) {
  ASSERT_TRUE(base::RemoveAll(booted));
  const std::string noSystemd = "本机没有运行 systemd，无法管理系统服务（可以用 -console 在前台运行）";
  auto st = Install(s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), noSystemd);
  EXPECT_FALSE(base::Exists(UnitFile()));
  st = Uninstall(s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), noSystemd);
  EXPECT_EQ(State(s), "未知");
  EXPECT_TRUE(Calls().empty());
}

TEST_F(LinuxServiceTest, UninstallStopsDisablesAndRemovesTheUnit) {
  ASSERT_TRUE(Install(s));
  ForgetCalls();
  auto st = Uninstall(s);
  ASSERT_TRUE(st) << st.error().text();
  EXPECT_FALSE(base::Exists(UnitFile()));
  EXPECT_EQ(Calls(), (std::vector<Json>{
                         {"stop", kUnit},
                         {"disable", kUnit},
                         {"daemon-reload"},
                         {"reset-failed", kUnit},
                     }));
  EXPECT_EQ(Unit()["ActiveState"], "inactive");
  EXPECT_EQ(Unit()["UnitFileState"], "disabled");
  EXPECT_EQ(State(s), "未安装");

  // Nothing left to remove.
  ForgetCalls();
  st = Uninstall(s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "服务未安装");
  EXPECT_TRUE(Calls().empty());
}

TEST_F(LinuxServiceTest, StateInTheWordsOfTheWindowsService) {
  ASSERT_TRUE(base::WriteFile(UnitFile(), "x"));
  struct Case {
    const char* active;
    const char* want;
  } cases[] = {
      {"active", "运行中"},   {"activating", "正在启动"}, {"deactivating", "正在停止"},
      {"inactive", "已停止"}, {"failed", "已停止"},       {"maintenance", "未知"},
  };
  for (const auto& c : cases) {
    SetUnit({{"LoadState", "loaded"}, {"ActiveState", c.active}});
    EXPECT_EQ(State(s), c.want) << c.active;
  }
  // systemctl itself failing: nothing is known.
  SetUnit({{"LoadState", "loaded"}, {"ActiveState", "active"}});
  ASSERT_TRUE(base::WriteFile(base::JoinPath(dir_, "units"), R"({"booted": false})"));
  EXPECT_EQ(State(s), "未知");
}

// The unit as systemd itself reads it: systemd-analyze verify parses the
// file, resolves ExecStart (blanks, a doubled "%") to the program and
// checks that it can be run. No running systemd is needed for that.
TEST(SystemdUnitTest, SystemdAcceptsTheUnitWeWrite) {
  if (!base::Exists("/usr/bin/systemd-analyze") && !base::Exists("/bin/systemd-analyze"))
    FAIL() << "systemd-analyze is missing (Debian package systemd)";
  auto tmp = base::MakeTempDir(base::TempDir(), "unit-");
  ASSERT_TRUE(tmp);
  std::string dir = base::JoinPath(*tmp, "Ombri 程序 100%");
  ASSERT_TRUE(base::MkdirAll(dir));
  std::string exe = base::JoinPath(dir, "ombrihost");
  auto self = base::ReadFile("/bin/true");
  ASSERT_TRUE(self);
  ASSERT_TRUE(base::WriteFile(exe, *self));
  ASSERT_EQ(::chmod(exe.c_str(), 0755), 0);
  auto unit = renderUnit(exe);
  ASSERT_TRUE(unit) << unit.error().text();
  std::string path = base::JoinPath(*tmp, "OmbriRemotePrint.service");
  ASSERT_TRUE(base::WriteFile(path, *unit));

  winsys::RunResult r =
      winsys::RunHidden(std::chrono::seconds(60), "systemd-analyze", {"verify", path});
  EXPECT_TRUE(r.ok()) << r.text;
  EXPECT_EQ(r.text, "");

  // The same unit pointing at a program that is not there is refused, so
  // the check above did find our program.
  ASSERT_TRUE(base::RemoveFile(exe));
  r = winsys::RunHidden(std::chrono::seconds(60), "systemd-analyze", {"verify", path});
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.text.find("is not executable"), std::string::npos) << r.text;
  (void)base::RemoveAll(*tmp);
}

}  // namespace
}  // namespace printsvc
