// The update check and start of the settings page against a real settings
// server, with the local update server as the update site and a program
// folder that looks installed or not.
#include <gtest/gtest.h>

#include "base/file.h"
#include "printsvc/printsvc.h"
#include "rprint/runtime.h"
#include "support/platform.h"
#include "support/ui_server.h"
#include "support/wait.h"
#include "update_attempt_test.h"

namespace printsvc::testing {
namespace {

using testsupport::HttpAnswer;
using testsupport::WaitUntil;

const char kNotInstalled[] = "这份程序不是用安装包装的，请到下载中心下载安装包覆盖安装";

// The data folder and config.json are the ones the update code reads
// (ProgramData points at the test's folder); the runtime is not started.
class WebUIUpdateTest : public UpdateAttemptTest {
 protected:
  void SetUp() override {
    UpdateAttemptTest::SetUp();
    if (IsSkipped()) return;
    rt.CfgPath = rprint::ConfigPath();
    ui.hooks.spec = s;
    ASSERT_TRUE(ui.Start());
  }
  void TearDown() override {
    ui.Stop();
    UpdateAttemptTest::TearDown();
  }

  void Portable() { (void)base::RemoveFile(base::JoinPath(app, "unins000.exe")); }
  // config.json naming an update server that refuses connections.
  void Unreachable() {
    rprint::Config c;
    c.UpdateServer = "http://127.0.0.1:" + std::to_string(testsupport::FreePort());
    ASSERT_TRUE(rprint::SaveConfig(rprint::ConfigPath(), c));
  }
  std::string CheckUpdate() {
    HttpAnswer a = ui.Post("/api/check-update", "{}");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.Header("content-type"), "application/json; charset=utf-8");
    return a.body;
  }
  std::string PackageJSON(const std::string& version, const std::string& name) {
    std::string body = "package " + version;
    site->Put("pkg/" + name, body);
    return R"({"version":")" + version + R"(","url":")" + site->URL("pkg/" + name) +
           R"(","sha256":")" + update::Sha256Hex(body) + R"("})";
  }
  // Starts an update from the page and waits for its last message.
  std::string UpdateOutcome() {
    HttpAnswer a = ui.Post("/api/update", "{}");
    EXPECT_EQ(a.body, "{\"error\":\"\"}\n");
    std::string msg;
    EXPECT_TRUE(WaitUntil([&] { return (msg = ui.UpdateMessage()) != "正在下载新版本…"; },
                          std::chrono::seconds(60)));
    return msg;
  }

  rprint::Runtime rt;
  testsupport::UIServer ui{rt};
};

TEST_F(WebUIUpdateTest, CheckAnswersByEditionAndWhatTheServerOffers) {
  // The printer line's installer is offered as CS1.0.6, its portable
  // program as CS1.0.7, another line as CS2.0: only the first one counts.
  std::string newer = R"({"success":true,"printer":{"setup":)" + PackageJSON("CS1.0.6", "setup.exe") +
                      R"(,"portable":)" + PackageJSON("CS1.0.7", "portable.exe") +
                      R"(},"client":{"setup":)" + PackageJSON("CS2.0", "client.exe") + "}}";
  std::string same = R"({"success":true,"printer":{"setup":)" + PackageJSON("CS1.0.5", "same.exe") + "}}";
  struct Case {
    const char* title;
    bool installed;
    std::string manifest;  // "" : no update server answers
    std::string answer;
  } cases[] = {
      {"portable copy, newer offered", false, newer,
       std::string(R"({"current":"CS1.0.5","error":")") + kNotInstalled + "\"}\n"},
      {"portable copy, no server", false, "",
       std::string(R"({"current":"CS1.0.5","error":")") + kNotInstalled + "\"}\n"},
      {"installed, newer offered", true, newer,
       R"({"current":"CS1.0.5","available":true,"version":"CS1.0.6"})" "\n"},
      {"installed, this version is the newest", true, same, R"({"current":"CS1.0.5"})" "\n"},
      {"installed, server refuses", true, R"({"success":false,"message":"维护中"})",
       R"({"current":"CS1.0.5","error":"维护中"})" "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    if (c.installed) Installed();
    else Portable();
    if (c.manifest.empty()) {
      Unreachable();
    } else {
      WriteConfig(rprint::Config{});
      site->Put("api/projects/latest", c.manifest);
    }
    size_t asked = site->Requests().size();
    EXPECT_EQ(CheckUpdate(), c.answer);
    // The server is asked whatever the edition.
    if (!c.manifest.empty()) {
      ASSERT_EQ(site->Requests().size(), asked + 1);
      EXPECT_EQ(site->Requests().back(), site->Folder() + "/api/projects/latest?channel=beta");
    }
  }

  // An installed copy that cannot reach the server shows the transfer's
  // own error.
  Installed();
  Unreachable();
  base::Json got = testsupport::UIServer::Object(ui.Post("/api/check-update", "{}"));
  ASSERT_TRUE(got["error"].is_string()) << got.dump();
  EXPECT_NE(got["error"], "");
  EXPECT_NE(got["error"], kNotInstalled);
  EXPECT_FALSE(got.contains("available"));
  // Checking changes nothing that the page shows about updates.
  EXPECT_EQ(ui.UpdateMessage(), "");
}

TEST_F(WebUIUpdateTest, UpdateAnswersAtOnceAndTheStateFollowsTheAttempt) {
  Installed();
  // The package does not match its digest, and the server holds it back
  // until the test lets it go.
  Offer("CS1.0.6", "installer", "print-setup.exe", std::string(64, '0'));
  site->Rule("pkg/print-setup.exe", R"({"hold":true})");

  EXPECT_EQ(ui.UpdateMessage(), "");
  HttpAnswer a = ui.Post("/api/update", "{}");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "{\"error\":\"\"}\n");
  EXPECT_EQ(a.Header("content-type"), "application/json; charset=utf-8");
  // The download is under way and held: the answer did not wait for it.
  ASSERT_TRUE(WaitUntil([&] { return PackageRequests() == 1; }));
  EXPECT_EQ(ui.UpdateMessage(), "正在下载新版本…");

  site->Release("pkg/print-setup.exe");
  EXPECT_TRUE(WaitUntil(
      [&] {
        return ui.UpdateMessage() ==
               "更新失败：下载失败: 校验失败：文件 sha256 与清单不符，已丢弃（可能下载损坏或被篡改）";
      },
      std::chrono::seconds(30)))
      << ui.UpdateMessage();
}

TEST_F(WebUIUpdateTest, UpdateReportsNothingToDoAndAFailedCheck) {
  Offer("CS1.0.6", "installer", "print-setup.exe");
  // A portable copy never updates itself: nothing to do.
  EXPECT_EQ(UpdateOutcome(), "已是最新版本");
  EXPECT_TRUE(site->Requests().empty());

  Installed();
  Offer("CS1.0.5", "installer", "print-setup.exe");
  EXPECT_EQ(UpdateOutcome(), "已是最新版本");

  site->Put("api/projects/latest", R"({"success":false,"message":""})");
  site->Rule("api/projects/latest", R"({"status":503})");
  EXPECT_EQ(UpdateOutcome(), "更新失败：检查失败: HTTP 503");
  EXPECT_EQ(PackageRequests(), 0);
}

// Windows: the installer (a stand-in that records how it was called) is
// launched and the page is told to come back in a minute. Elsewhere the
// Windows script cannot be started, and the page says so.
TEST_F(WebUIUpdateTest, LaunchedInstallationIsReported) {
  Installed();
  std::string package = "installer";
  if (testsupport::WindowsBuild()) {
    auto standIn =
        base::ReadFile(base::JoinPath(base::DirName(base::ExePath()), "ombri_setup.exe"));
    ASSERT_TRUE(standIn);
    package = *standIn;
  }
  Offer("CS1.0.6", package, "print-setup.exe");
  std::string msg = UpdateOutcome();
  if (testsupport::WindowsBuild()) {
    EXPECT_EQ(msg, "正在安装 CS1.0.6，服务马上重启，约 1 分钟后刷新页面");
    // The detached script ran the installer: it wrote its log.
    std::string log = InUpdateDir("setup.log");
    EXPECT_TRUE(WaitUntil([&] { return base::Exists(log); }, std::chrono::seconds(60)));
    EXPECT_TRUE(WaitUntil([&] { return !base::Exists(InUpdateDir("print-setup-CS1.0.6.exe")); },
                          std::chrono::seconds(60)));
  } else {
    EXPECT_TRUE(msg.starts_with("更新失败：启动安装包失败: ")) << msg;
  }
}

}  // namespace
}  // namespace printsvc::testing
