// Shared set-up of the update attempt tests: a data folder of their own
// whose config.json points at a folder on the local update server, and a
// program folder with a stand-in executable that the attempt takes for the
// running one.
#pragma once

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/proc.h"
#include "base/text.h"
#include "printsvc/autoupdate.h"
#include "rprint/config.h"
#include "support/log_capture.h"
#include "support/tempdir.h"
#include "support/update_site.h"
#include "update/sha256.h"
#include "update/update.h"

namespace printsvc::testing {

class UpdateAttemptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site = testsupport::UpdateSite::Open();
    if (!site) GTEST_SKIP() << testsupport::kNoUpdateServer;
    saved_ = base::Getenv("ProgramData");
    ASSERT_TRUE(base::Setenv("ProgramData", dir.Join("data")));
    WriteConfig(rprint::Config{});
    app = dir.Join("app");
    ASSERT_TRUE(base::MkdirAll(app));
    exe = base::JoinPath(app, "ombrihost.exe");
    ASSERT_TRUE(base::WriteFile(exe, "old program"));
    update::TEST_SetExePath(exe);
    s = spec();
    s.Name = "OmbriUpdTest" + std::to_string(base::ProcessId());
  }
  void TearDown() override {
    if (!site) return;
    update::TEST_SetExePath("");
    if (saved_.empty()) base::Unsetenv("ProgramData");
    else base::Setenv("ProgramData", saved_);
  }

  // config.json with the update server set to this test's folder.
  void WriteConfig(rprint::Config c) {
    c.UpdateServer = site->Base();
    ASSERT_TRUE(rprint::SaveConfig(rprint::ConfigPath(), c));
  }
  // Makes the program folder look installed.
  void Installed() { ASSERT_TRUE(base::WriteFile(base::JoinPath(app, "unins000.exe"), "MZ")); }
  // Offers body as the newest package of the printer line, for the setup
  // and the portable edition, under pkg/<name>.
  void Offer(const std::string& version, const std::string& body, const std::string& name,
             std::string digest = "") {
    site->Put("pkg/" + name, body);
    if (digest.empty()) digest = update::Sha256Hex(body);
    std::string url = site->URL("pkg/" + name);
    for (size_t at; (at = url.find(' ')) != std::string::npos;) url.replace(at, 1, "%20");
    std::string info = R"({"version":")" + version + R"(","url":")" + url + R"(","sha256":")" +
                       digest + R"(","size":)" + std::to_string(body.size()) + "}";
    site->Put("api/projects/latest",
              R"({"success":true,"printer":{"setup":)" + info + R"(,"portable":)" + info + "}}");
  }
  // How many times a package was asked for.
  int PackageRequests() {
    int n = 0;
    for (const auto& r : site->Requests()) n += r.find("/pkg/") != std::string::npos;
    return n;
  }
  std::string InUpdateDir(const std::string& name) { return base::JoinPath(updateDir(), name); }
  std::string Read(const std::string& path) { return base::ReadFile(path).value_or("<missing>"); }

  testsupport::LogCapture log;
  testsupport::TempDir dir;
  std::unique_ptr<testsupport::UpdateSite> site;
  std::string app, exe;
  Spec s;

 private:
  std::string saved_;
};

}  // namespace printsvc::testing
