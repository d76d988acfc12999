// /v1/driver against a test driver folder, on both platforms (Windows is the
// one that really sends drivers), read back with the strict zip reader.
#include <gtest/gtest.h>

#include "base/zip_reader_test.h"
#include "support/driver_host.h"
#include "support/http_client.h"
#include "support/platform.h"

namespace rprint {
namespace {

using DriverTest = testsupport::DriverHostTest;

TEST_F(DriverTest, FolderArrivesAsAZip) {
  auto a = testsupport::Get(host->Port(), "/v1/driver?printer=shop");
  ASSERT_EQ(a.status, 200) << a.error;
  EXPECT_EQ(a.Header("x-ombriprint-driver"), "ABC Laser");
  EXPECT_EQ(a.Header("x-ombriprint-env"), "Windows x64");
  EXPECT_EQ(a.Header("x-ombriprint-inf"), "abc.inf");
  EXPECT_EQ(a.Header("content-type"), "application/zip");
  // Files only, each under its path in the folder with "/" between names;
  // the empty folder leaves no trace.
  base::ziptest::Case want{"driver folder", {}, {}, false};
  for (auto& [name, data] : files) want.entries.push_back({name, data});
  base::ziptest::Archive(a.body).Check(want);
}

TEST_F(DriverTest, AnswersBeforeTheArchive) {
  struct Case {
    const char* target;
    int status;
    const char* body;
  } cases[] = {
      {"/v1/driver?printer=Inbox", 204, ""},
      {"/v1/driver?printer=Gone", 500,
       "{\"ok\":false,\"job\":0,\"error\":\"读取驱动失败: 本机找不到驱动「Removed Driver」\"}\n"},
      {"/v1/driver?printer=Hidden", 404, "{\"ok\":false,\"job\":0,\"error\":\"共享端没有共享打印机「Hidden」\"}\n"},
  };
  for (const auto& c : cases) {
    auto a = testsupport::Get(host->Port(), c.target);
    EXPECT_EQ(a.status, c.status) << c.target;
    EXPECT_EQ(a.body, c.body) << c.target;
    if (c.status == 204) {
      EXPECT_EQ(a.Header("x-ombriprint-driver"), "Microsoft PS Class Driver");
      EXPECT_EQ(a.Header("x-ombriprint-env"), "Windows x64");
      EXPECT_EQ(a.Header("x-ombriprint-inf"), "");
    }
  }
  ShareConfig c = host->config();
  c.Key = "k";
  host->SetConfig(c);
  EXPECT_EQ(testsupport::Get(host->Port(), "/v1/driver?printer=Shop").status, 401);
}

TEST_F(DriverTest, UnreadableFileCutsTheAnswerOff) {
  auto held = testsupport::MakeUnreadable(base::JoinPath(drv, "amd64/broken.dll"));
  ASSERT_TRUE(held);
  auto a = testsupport::Get(host->Port(), "/v1/driver?printer=Shop");
  EXPECT_EQ(a.status, 0);  // no complete answer
  EXPECT_EQ(a.body.find("\"error\""), std::string::npos);
  EXPECT_EQ(testsupport::Get(host->Port(), "/v1/info").status, 200);  // still serving
}

}  // namespace
}  // namespace rprint
