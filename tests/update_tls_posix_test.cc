// HTTPS trusts only what it is told to: without the test CA the local
// update server's certificate is refused.
#include <gtest/gtest.h>

#include "base/file.h"
#include "support/update_site.h"
#include "update/httpget.h"

namespace update {
namespace {

TEST(UpdateTLS, UntrustedCertificateIsRefused) {
  auto site = testsupport::UpdateSite::Open();
  if (!site) GTEST_SKIP() << testsupport::kNoUpdateServer;
  site->Put("f", "x");
  ASSERT_TRUE(HttpGet(site->URL("f", true), std::chrono::seconds(10), {}));
  TEST_SetCAFile("");
  auto got = HttpGet(site->URL("f", true), std::chrono::seconds(10), {});
  testsupport::TrustTestCA(base::Getenv("OMBRI_UPDATE_CA"));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().text().find("服务器的 HTTPS 证书不可信") != std::string::npos)
      << got.error().text();
}

}  // namespace
}  // namespace update
