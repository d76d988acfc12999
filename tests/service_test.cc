// The service body as both platforms run it (Execute), the service log,
// and what is handed to the service manager: the command line and the
// systemd unit.
#include "printsvc/service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <regex>
#include <thread>

#include "base/file.h"
#include "base/log.h"
#include "printsvc/systemd_unit.h"
#include "support/fake_spool.h"
#include "support/http_client.h"
#include "support/log_capture.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace printsvc {
namespace {

using namespace std::chrono_literals;
using testsupport::WaitUntil;

// A runtime on a fake spooler that shares "HP" on a free port, and a
// record of what the tasks saw.
class ExecuteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = testsupport::FreePort();
    ASSERT_TRUE(base::WriteFile(
        dir.Join("config.json"),
        "{\"share\":{\"enabled\":true,\"port\":" + std::to_string(port) + ",\"printers\":[\"HP\"]}}"));
    parts.newRuntime = [this](const Spec& s) {
      auto rt = std::make_shared<rprint::Runtime>();
      auto spool = std::make_shared<testsupport::FakeSpooler>();
      spool->SetPrinters({{"HP", "drv", "p", "就绪", true, 0, true}});
      rt->CfgPath = dir.Join("config.json");
      rt->Spool = spool;
      rt->Name = "PC";
      rt->Version = s.Version;
      runtime = rt;
      return rt;
    };
    parts.updateLoop = [this](rprint::Runtime* rt, base::StopSignal& stop, const Spec& s) {
      updateGot = rt == runtime.get() && s.Name == "OmbriRemotePrint";
      stop.Wait();
      updateEnded = true;
    };
  }

  std::vector<svcState> Reports() {
    std::lock_guard<std::mutex> l(mu);
    return reports;
  }
  bool Serves() { return testsupport::Get(port, "/v1/info").status == 200; }
  void TearDown() override {
    requests.Close();
    if (body.joinable()) body.join();
  }

  testsupport::TempDir dir;
  testsupport::LogCapture log;
  int port = 0;
  serviceParts parts;
  controlQueue requests;
  std::shared_ptr<rprint::Runtime> runtime;
  std::atomic<bool> updateGot{false}, updateEnded{false}, returned{false};
  std::mutex mu;
  std::vector<svcState> reports;  // guarded by mu
  std::thread body;
};

// A stop request ends the service in order: the settings task and the
// update loop see the stop signal while the share host still serves, and
// only then is the runtime stopped.
TEST_F(ExecuteTest, StopsTheTasksFirstThenTheRuntime) {
  std::atomic<bool> extraGotRuntime{false}, hostUpAtStop{false};
  std::atomic<bool> extraEnded{false};
  // Execute runs on its own thread, as under the dispatcher.
  body = std::thread([&] {
    Execute(
        spec(),
        [&](rprint::Runtime& rt, base::StopSignal& stop) {
          extraGotRuntime = &rt == runtime.get();
          stop.Wait();
          hostUpAtStop = Serves();
          extraEnded = true;
        },
        requests,
        [&](svcState st) {
          std::lock_guard<std::mutex> l(mu);
          reports.push_back(st);
        },
        parts);
    returned = true;
  });

  ASSERT_TRUE(WaitUntil([&] { return log.Count("服务启动 vCS1.0.5") == 1; }, 30s));
  EXPECT_TRUE(Serves());
  EXPECT_EQ(Reports(), (std::vector<svcState>{svcState::kStartPending, svcState::kRunning}));

  // Anything but stop, shut-down and interrogate is ignored; interrogate
  // reports the state again.
  requests.Push(svcControl::kOther);
  requests.Push(svcControl::kInterrogate);
  ASSERT_TRUE(WaitUntil([&] { return Reports().size() == 3; }));
  EXPECT_EQ(Reports().back(), svcState::kRunning);
  EXPECT_FALSE(returned);

  requests.Push(svcControl::kStop);
  body.join();
  EXPECT_TRUE(extraGotRuntime);
  EXPECT_TRUE(updateGot);
  EXPECT_TRUE(hostUpAtStop) << "the runtime was stopped before the tasks saw the stop signal";
  EXPECT_TRUE(extraEnded);
  EXPECT_TRUE(updateEnded);
  EXPECT_FALSE(Serves());
  EXPECT_EQ(Reports(), (std::vector<svcState>{svcState::kStartPending, svcState::kRunning,
                                              svcState::kRunning, svcState::kStopPending}));
  auto lines = log.Lines();
  auto at = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  EXPECT_LT(at("服务正在停止"), at("设置网页已关闭"));
  EXPECT_LT(at("设置网页已关闭"), at("共享和转发已停止"));
  EXPECT_LT(at("共享和转发已停止"), at("服务已停止"));
  EXPECT_LT(at("服务已停止"), static_cast<long>(lines.size()));
}

// Shut-down ends the service like stop; so does the end of the request
// stream, without a settings task.
TEST_F(ExecuteTest, ShutdownAndTheEndOfRequestsStopItToo) {
  for (bool shutdown : {true, false}) {
    SCOPED_TRACE(shutdown ? "shut-down" : "end of requests");
    controlQueue q;
    returned = false;
    updateEnded = false;
    std::thread t([&] {
      Execute(spec(), nullptr, q, [](svcState) {}, parts);
      returned = true;
    });
    ASSERT_TRUE(WaitUntil([&] { return Serves(); }, 30s));
    if (shutdown) q.Push(svcControl::kShutdown);
    else q.Close();
    t.join();
    EXPECT_TRUE(updateEnded);
    EXPECT_FALSE(Serves());
  }
}

class ServiceLogTest : public ::testing::Test {
 protected:
  void TearDown() override { base::SetLogFile(nullptr); }
  std::string Log() { return dir.Join("data/service.log"); }
  testsupport::TempDir dir;
};

// The log is rotated only when it is larger than 5 MiB at service start.
TEST_F(ServiceLogTest, RotatesOnlyAboveFiveMebibytes) {
  struct Case {
    int64_t size;
    bool rotated;
  } cases[] = {{kServiceLogLimit, false}, {kServiceLogLimit + 1, true}, {0, false}};
  ASSERT_TRUE(base::MkdirAll(dir.Join("data")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    std::string old(static_cast<size_t>(c.size), 'x');
    ASSERT_TRUE(base::WriteFile(Log(), old));
    ASSERT_TRUE(base::WriteFile(Log() + ".1", "older"));
    ASSERT_TRUE(setupLogIn(dir.Join("data")));
    base::Log("共享已关闭");
    base::SetLogFile(nullptr);

    std::string now = base::ReadFile(Log()).value_or("");
    std::string kept = c.rotated ? "" : old;
    ASSERT_GT(now.size(), kept.size());
    EXPECT_EQ(now.substr(0, kept.size()), kept);
    // "2024/03/05 08:07:09 共享已关闭" and a line break.
    EXPECT_TRUE(std::regex_match(now.substr(kept.size()),
                                 std::regex("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d 共享已关闭\n")))
        << now.substr(kept.size());
    EXPECT_EQ(base::ReadFile(Log() + ".1").value_or(""), c.rotated ? old : "older");
  }
}

TEST_F(ServiceLogTest, MakesTheDataFolderAndKeepsTheLogWhereItWasOnFailure) {
  ASSERT_TRUE(setupLogIn(dir.Join("new/data")));
  base::Log("一行");
  EXPECT_TRUE(base::Exists(dir.Join("new/data/service.log")));
  base::SetLogFile(nullptr);

  // A folder where the log file should be: it cannot be opened.
  ASSERT_TRUE(base::MkdirAll(dir.Join("bad/service.log")));
  testsupport::LogCapture log;
  EXPECT_FALSE(setupLogIn(dir.Join("bad")));
  base::Log("还在");
  EXPECT_EQ(log.Count("还在"), 1);
}

TEST(ServiceCommandLineTest, QuotesThePathWhenItHasBlanks) {
  struct Case {
    const char* exe;
    const char* created;
    const char* repointed;
  } cases[] = {
      {"C:\\Program Files\\Ombri\\ombrihost.exe", "\"C:\\Program Files\\Ombri\\ombrihost.exe\" -service",
       "\"C:\\Program Files\\Ombri\\ombrihost.exe\" -service"},
      {"C:\\Ombri\\ombrihost.exe", "C:\\Ombri\\ombrihost.exe -service",
       "\"C:\\Ombri\\ombrihost.exe\" -service"},
      {"D:\\打印\\ombrihost.exe", "D:\\打印\\ombrihost.exe -service", "\"D:\\打印\\ombrihost.exe\" -service"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serviceCommandLine(c.exe), c.created);
    EXPECT_EQ(repointCommandLine(c.exe), c.repointed);
  }
}

TEST(SystemdUnitTest, RunsTheGivenProgramWithTheTemplatesSettings) {
  struct Case {
    const char* exe;
    const char* execStart;  // nullptr: refused
  } cases[] = {
      {"/usr/bin/ombrihost", "ExecStart=\"/usr/bin/ombrihost\" -service\n"},
      {"/opt/Ombri 程序/ombrihost", "ExecStart=\"/opt/Ombri 程序/ombrihost\" -service\n"},
      {"/opt/100%/ombrihost", "ExecStart=\"/opt/100%%/ombrihost\" -service\n"},
      {"/opt/$HOME/ombrihost", "ExecStart=\"/opt/$HOME/ombrihost\" -service\n"},
      {"/opt/a\"b/ombrihost", nullptr},
      {"/opt/a\\b/ombrihost", nullptr},
      {"/opt/a\nExecStartPre=/bin/sh/ombrihost", nullptr},
  };
  std::string tmpl = unitTemplate();
  ASSERT_NE(tmpl.find("ExecStart=/usr/bin/ombrihost -service\n"), std::string::npos);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    auto unit = renderUnit(c.exe);
    if (!c.execStart) {
      ASSERT_FALSE(unit);
      EXPECT_NE(unit.error().text().find("systemd 不接受的字符"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(unit) << unit.error().text();
    // Only the ExecStart line differs from the template.
    size_t at = unit->find(c.execStart);
    ASSERT_NE(at, std::string::npos) << *unit;
    EXPECT_EQ(unit->substr(0, at), tmpl.substr(0, at));
    EXPECT_EQ(unit->substr(at + strlen(c.execStart)),
              tmpl.substr(tmpl.find("ExecStart=") + strlen("ExecStart=/usr/bin/ombrihost -service\n")));
  }
}

// Restart on failure after 5 s, and never give up (the Windows service's
// last restart repeats for every further failure).
TEST(SystemdUnitTest, RestartsLikeTheWindowsService) {
  std::string u = unitTemplate();
  size_t unit = u.find("[Unit]\n"), service = u.find("[Service]\n"), install = u.find("[Install]\n");
  ASSERT_TRUE(unit < service && service < install && install != std::string::npos);
  auto in = [&](const std::string& line, size_t from, size_t to) {
    size_t at = u.find("\n" + line + "\n");
    return at != std::string::npos && at > from && at < to;
  };
  EXPECT_TRUE(in("StartLimitIntervalSec=0", unit, service));
  EXPECT_TRUE(in("Restart=on-failure", service, install));
  EXPECT_TRUE(in("RestartSec=5", service, install));
  EXPECT_TRUE(in("WantedBy=multi-user.target", install, u.size()));
  EXPECT_EQ(serviceRecovery().restarts.front(), 5s);
}

}  // namespace
}  // namespace printsvc
