// The update check and verified downloads against the local update server
// (tests/env/update_server.py), over HTTP and HTTPS: libcurl and libcrypto
// on Linux, WinHTTP and BCrypt under Wine.
#include <gtest/gtest.h>

#include "base/file.h"
#include "base/text.h"
#include "support/tempdir.h"
#include "support/update_site.h"
#include "support/wait.h"
#include "update/httpget.h"
#include "update/sha256.h"
#include "update/update.h"

namespace update {
namespace {

using namespace std::chrono_literals;

// Each test gets a fresh folder on the local update server and is skipped when no server runs.
class UpdateServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site = testsupport::UpdateSite::Open();
    if (!site) GTEST_SKIP() << testsupport::kNoUpdateServer;
  }
  // Lists the entries of a folder, or none if it cannot be read. The download cases use it to show
  // that no partial files remain.
  std::vector<std::string> Files(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : base::ReadDir(dir).value_or(std::vector<base::DirEntry>{}))
      out.push_back(e.name);
    return out;
  }
  // Wraps a package object as the printer line's setup entry of a successful manifest.
  std::string Manifest(const std::string& printerSetup) {
    return R"({"success":true,"printer":{"setup":)" + printerSetup + "}}";
  }

  std::unique_ptr<testsupport::UpdateSite> site;
};

TEST_F(UpdateServerTest, CheckEdgeCases) {
  // Version and digest are filled in with Sprintf. The URL is never fetched by Check, so it can
  // point anywhere.
  const std::string pkg = R"({"version":"%s","url":"https://d/p.exe","sha256":"%s"})";
  auto offer = [&](const char* v, const char* sha = "ab") {
    return Manifest(base::Sprintf(pkg.c_str(), v, sha));
  };
  // One version check per case. Each case sets what the server holds and returns, and what Check
  // should ask for and report.
  struct Case {
    const char* name;
    std::string manifest;  // "" = no manifest: the server's 404 page
    std::string rule;      // for the manifest; "redirect": to api/projects/moved.json
    std::string suffix;    // after the base URL
    bool tls;
    std::string running;
    std::string wantRequest;  // below the site's folder
    std::string wantOffer;    // "" = none
    std::string wantError;    // "" = none; a text ending in "…" is a prefix
  } cases[] = {
      {"trailing slashes, beta query, https", offer("CS1.0.10"), "", "///", true, "CS1.0.9",
       "/api/projects/latest?channel=beta", "CS1.0.10", ""},
      {"release copy: no query", offer("1.0.6"), "", "", false, "1.0.5", "/api/projects/latest",
       "1.0.6", ""},
      {"the same version", offer("CS1.0.5"), "", "", false, "CS1.0.5",
       "/api/projects/latest?channel=beta", "", ""},
      {"release package for a beta copy", offer("1.0.6"), "", "", false, "CS1.0.5",
       "/api/projects/latest?channel=beta", "", ""},
      {"empty sha256", offer("CS1.0.6", ""), "", "", true, "CS1.0.5",
       "/api/projects/latest?channel=beta", "", ""},
      {"503 with success false", R"({"success":false,"message":""})", R"({"status":503})", "", false,
       "CS1.0.5", "/api/projects/latest?channel=beta", "", "HTTP 503"},
      {"the server's message", R"({"success":false,"message":"服务器维护中"})", "", "", false,
       "CS1.0.5", "/api/projects/latest?channel=beta", "", "服务器维护中"},
      {"404 page", "", "", "", false, "CS1.0.5", "/api/projects/latest?channel=beta", "",
       "HTTP 404，返回不是JSON"},
      {"redirect followed", "", "redirect", "", false, "CS1.0.5",
       "/api/projects/latest?channel=beta", "CS1.0.7", ""},
      {"body cut off", offer("CS1.0.6"), R"({"cut":true})", "", false, "CS1.0.5",
       "/api/projects/latest?channel=beta", "", "访问 …"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new site per case keeps Requests() and any rules from leaking between cases.
    site = testsupport::UpdateSite::Open();
    if (!c.manifest.empty()) site->Put("api/projects/latest", c.manifest);
    const std::string& folder = site->Folder();
    if (c.rule == "redirect")
      site->Rule("api/projects/latest", R"({"redirect":")" + folder + R"(/api/projects/moved.json"})");
    else if (!c.rule.empty())
      site->Rule("api/projects/latest", c.rule);
    // moved.json is always present but is reached only by the redirect case. That is why only that
    // case offers CS1.0.7.
    site->Put("api/projects/moved.json", offer("CS1.0.7"));
    // The suffix is appended to the base, so "///" checks that extra slashes collapse into a
    // single path.
    auto got = Check(site->Base(c.tls) + c.suffix, "printer", "setup", c.running, 10s);
    ASSERT_FALSE(site->Requests().empty());
    // Only the first request is compared; in the redirect case the second one is moved.json.
    EXPECT_EQ(site->Requests()[0], folder + c.wantRequest);
    if (c.wantError.empty()) {
      ASSERT_TRUE(got) << got.error().text();
      // A successful check may still offer nothing, and that empty result is compared as "".
      EXPECT_EQ(*got ? (*got)->Version : "", c.wantOffer);
    } else if (c.wantError.ends_with("…")) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().text().starts_with(c.wantError.substr(0, c.wantError.size() - 3)))
          << got.error().text();
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text(), c.wantError);
    }
  }
}

// ZeroTier packages are checked without a channel query. The boolean picks between the "zerotier"
// entry (false) and the "zerotier7" entry (true).
TEST_F(UpdateServerTest, ZeroTierPackageWithoutChannel) {
  site->Put("api/projects/latest",
            R"({"success":true,"zerotier":{"version":"1.12.2","url":"u10","sha256":"aa","size":31457280},
                "zerotier7":{"version":"1.6.6","url":"u7","sha256":"bb"}})");
  // Base with a trailing "/" over HTTPS, then without one over HTTP. Both must request the same
  // path.
  auto now = CheckZeroTierFor(site->Base(true) + "/", false, 10s);
  ASSERT_TRUE(now) << now.error().text();
  ASSERT_TRUE(*now);
  EXPECT_EQ((*now)->URL, "u10");
  // The size is read from the manifest as it stands.
  EXPECT_EQ((*now)->Size, 31457280);
  auto legacy = CheckZeroTierFor(site->Base(), true, 10s);
  ASSERT_TRUE(legacy && *legacy);
  EXPECT_EQ((*legacy)->URL, "u7");
  const std::string& folder = site->Folder();
  EXPECT_EQ(site->Requests(), (std::vector<std::string>{folder + "/api/projects/latest",
                                                        folder + "/api/projects/latest"}));
}

// The hang rule accepts the request but never answers. The one-second limit must cover this wait
// and fail with a timeout kind.
TEST_F(UpdateServerTest, TimeLimitCoversTheWaitForAnAnswer) {
  site->Put("api/projects/latest", "{}");
  site->Rule("api/projects/latest", R"({"hang":true})");
  auto got = Check(site->Base(), "printer", "setup", "CS1.0.5", 1s);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(base::ErrKind::kTimeout)) << got.error().text();
}

// Downloads into a folder that already holds a file of the package's name. Success replaces that
// file, and any failure must leave it untouched and leave no other file.
TEST_F(UpdateServerTest, DownloadEdgeCases) {
  std::string body = "installer bytes ";
  // The 16-byte string doubled 16 times gives 16 × 65,536 = 1,048,576 bytes.
  for (int i = 0; i < 16; ++i) body += body;  // 1 MiB: several pieces
  std::string sha = Sha256Hex(body), upper = sha;
  // The manifest digest is matched regardless of hex letter case.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* name;
    std::string urlPath;     // below the site's folder
    std::string rule;        // for the package file "pkg/ZeroTier One.msi"
    std::string digest;      // what the manifest says
    bool tls;
    std::chrono::milliseconds limit;
    std::string wantError;   // "" = success; a text ending in "…" is a prefix
    base::ErrKind wantKind;
  } cases[] = {
      {"%20 in the name, https", "pkg/ZeroTier%20One.msi", "", sha, true, 30s, "", {}},
      {"digest in upper case", "pkg/ZeroTier%20One.msi", "", upper, false, 30s, "", {}},
      {"302 to the package", "pkg/old/ZeroTier%20One.msi", "", sha, false, 30s, "", {}},
      {"302 to a 403", "pkg/gone/ZeroTier%20One.msi", R"({"status":403})", sha, false, 30s,
       "下载失败 HTTP 403", {}},
      {"404", "pkg/missing/ZeroTier%20One.msi", "", sha, false, 30s, "下载失败 HTTP 404", {}},
      {"wrong digest", "pkg/ZeroTier%20One.msi", "", std::string(64, '0'), true, 30s,
       "校验失败：文件 sha256 与清单不符，已丢弃（可能下载损坏或被篡改）", {}},
      {"cut off halfway", "pkg/ZeroTier%20One.msi", R"({"cut":true})", sha, false, 30s, "访问 …",
       base::ErrKind::kUnexpectedEOF},
      {"stalled past the limit", "pkg/ZeroTier%20One.msi", R"({"stall":true})", sha, false, 1s,
       "访问 …", base::ErrKind::kTimeout},
      {"trickling past the limit", "pkg/ZeroTier%20One.msi", R"({"trickle":true})", sha, true, 1s,
       "访问 …", base::ErrKind::kTimeout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    site = testsupport::UpdateSite::Open();
    site->Put("pkg/ZeroTier One.msi", body);
    const std::string& folder = site->Folder();
    // Both the old and gone paths redirect to the real package. The gone case also puts a 403 rule
    // on the package, so the redirect lands on an error.
    site->Rule("pkg/old/ZeroTier One.msi", R"({"redirect":")" + folder + R"(/pkg/ZeroTier%20One.msi"})");
    site->Rule("pkg/gone/ZeroTier One.msi", R"({"redirect":")" + folder + R"(/pkg/ZeroTier%20One.msi"})");
    // A case's rule is applied to the package file itself.
    if (!c.rule.empty()) site->Rule("pkg/ZeroTier One.msi", c.rule);

    // An earlier download of the same name is replaced only by a verified
    // one.
    testsupport::TempDir dir;
    std::string target = dir.Join("update");
    ASSERT_TRUE(base::MkdirAll(target));
    std::string final = base::JoinPath(target, "ZeroTier One.msi");
    ASSERT_TRUE(base::WriteFile(final, "earlier download"));

    // The version and size fields are fixed across cases; only the URL and digest vary.
    Info info{"1.12.2", site->URL(c.urlPath, c.tls), c.digest, 1, ""};
    auto got = Download(info, target, c.limit);
    // This runs before the outcome is checked, so every case, failing ones included, leaves just
    // the final name.
    EXPECT_EQ(Files(target), (std::vector<std::string>{"ZeroTier One.msi"}));
    if (c.wantError.empty()) {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(*got, final);
      EXPECT_TRUE(base::ReadFile(final).value_or("") == body);
      continue;
    }
    ASSERT_FALSE(got);
    if (c.wantError.ends_with("…"))
      EXPECT_TRUE(got.error().text().starts_with(c.wantError.substr(0, c.wantError.size() - 3)))
          << got.error().text();
    else
      EXPECT_EQ(got.error().text(), c.wantError);
    // Only cases that name an error kind check it. Both the cut-off and the timeout cases also
    // check the text prefix.
    if (c.wantKind != base::ErrKind::kPlain) {
      EXPECT_TRUE(got.error().Is(c.wantKind)) << got.error().text();
    }
    // The earlier file survives every failure, including a wrong digest on a complete download.
    EXPECT_EQ(base::ReadFile(final).value_or(""), "earlier download");
  }
}

// Download creates missing parent folders. The file is named after the last segment of the URL
// path.
TEST_F(UpdateServerTest, DownloadCreatesItsFolder) {
  site->Put("a/pkg.exe", "x");
  testsupport::TempDir dir;
  std::string target = dir.Join("data/update");
  auto got = Download({"1", site->URL("a/pkg.exe"), Sha256Hex("x"), 1, ""}, target, 10s);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, base::JoinPath(target, "pkg.exe"));
}

// The port was free a moment ago, so connecting to it is refused. The error starts with the URL
// and a Chinese reason.
TEST_F(UpdateServerTest, ClientReportsWhatWentWrongInChinese) {
  // Nothing listens on a port that was just free.
  std::string url = "http://127.0.0.1:" + std::to_string(testsupport::FreePort()) + "/x";
  auto refused = HttpGet(url, 5s, {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("访问 " + url + " 失败: 连不上服务器"))
      << refused.error().text();
  // A scheme other than http or https fails as an invalid URL before any connection is made.
  auto bad = HttpGet("ftp://127.0.0.1/x", 5s, {});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().text().starts_with("访问 ftp://127.0.0.1/x 失败: 网址无效")) << bad.error().text();
}

}  // namespace
}  // namespace update
