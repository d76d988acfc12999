// Version comparison, the choice of package by line, edition and version,
// the manifest's shape and download file names, as tables; the digest on
// each platform's library.
#include "update/update.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "support/tempdir.h"
#include "update/sha256.h"
#include "update/update_internal.h"

namespace update {
namespace {

// Each row fixes one rule of the comparison. A leading CS in any case is ignored, missing parts
// count as 0 and parts compare as numbers ("10" above "9"). Blanks are skipped, and a part that is
// not a number, is empty or overflows counts as 0 ("1.x", "1..2"). A signed part keeps its sign,
// so "1.-1" is below "1.0".
TEST(CompareVersions, Table) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"1.2", "1.2.0", 0},           {"cs2.0", "CS1.9.9", 1},      {"1.x", "1.0", 0},
      {"CS1.0.10", "CS1.0.9", 1},    {"CS1.0.9", "CS1.0.10", -1},  {"CS1.0.5", "CS1.0.5", 0},
      {"2", "10", -1},               {"1. 2 ", "1.2", 0},          {"cS1.0.6", "1.0.6", 0},
      {"CS", "", 0},                 {"C", "0", 0},                {"", "0.0.1", -1},
      {"1.0.0.1", "1", 1},           {"1.-1", "1.0", -1},          {"1.+2", "1.2", 0},
      {"1.99999999999999999999", "1.0", 0},                        {"1..2", "1.0.2", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareVersions(c.a, c.b), c.want) << c.a << " vs " << c.b;
    // Swapping the arguments must negate the result, so every row checks both orders.
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
}

TEST(IsBeta, NeedsTheTwoLetterPrefixInEitherCase) {
  // Only the two letters C and S at the very start, in any case, mark a beta, and nothing need
  // follow them ("Cs"). A leading blank, a lone C or other letters do not.
  for (const char* v : {"CS1.0.5", "cs1", "Cs", "cS9"}) EXPECT_TRUE(IsBeta(v)) << v;
  for (const char* v : {"", "C", "1.0.5", " CS1", "SC1", "CX1"}) EXPECT_FALSE(IsBeta(v)) << v;
}

// Every trailing slash of the base is dropped before the fixed path is appended. A sub-path and a
// port stay, and only the beta flag adds the channel query.
TEST(ManifestURL, TrailingSlashesGoAndBetaAddsTheChannel) {
  EXPECT_EQ(manifestURL("https://u.example.cn///", true),
            "https://u.example.cn/api/projects/latest?channel=beta");
  EXPECT_EQ(manifestURL("https://u.example.cn/sub/", false),
            "https://u.example.cn/sub/api/projects/latest");
  EXPECT_EQ(manifestURL("http://127.0.0.1:8080", false), "http://127.0.0.1:8080/api/projects/latest");
}

// A manifest shared by the offer tests: printer has both editions, storage has only setup, and
// client has a release setup and a beta portable with an empty sha256.
const char kManifest[] = R"({
  "success": true,
  "printer": {"setup":    {"version": "CS1.0.10", "url": "https://d/p-setup.exe", "sha256": "AB", "size": 5},
              "portable": {"version": "CS1.0.11", "url": "https://d/p.exe", "sha256": "cd"}},
  "storage": {"setup":    {"version": "CS2.0", "url": "https://d/s.exe", "sha256": "ef"}},
  "client":  {"setup":    {"version": "3.0", "url": "https://d/c.exe", "sha256": "01"},
              "portable": {"version": "CS3.1", "url": "https://d/c.exe", "sha256": ""}},
  "zerotier":  {"version": "1.12.2", "url": "https://d/ZeroTier%20One.msi", "sha256": "aa", "size": 31457280},
  "zerotier7": {"version": "1.6.6", "url": "https://d/zt7.msi", "sha256": "bb"},
  "published_by": "someone"
})";

// An offer needs a package newer than the running version and of the same kind, beta or release,
// as the running copy. An edition other than setup reads the portable package, and an unknown line
// such as scanner reads the client set.
TEST(ChooseOffer, ByLineEditionAndVersion) {
  auto m = decodeManifest(kManifest);
  ASSERT_TRUE(m);
  struct Case {
    const char* line;
    const char* edition;
    const char* running;
    const char* want;  // "" = nothing offered
  } cases[] = {
      {"printer", "setup", "CS1.0.9", "CS1.0.10"},      // newer beta
      {"printer", "setup", "CS1.0.10", ""},             // the same
      {"printer", "setup", "CS1.0.11", ""},             // older
      {"printer", "setup", "1.0.5", ""},                // beta package, release copy
      {"printer", "portable", "CS1.0.5", "CS1.0.11"},   // the edition's own package
      {"printer", "zip", "CS1.0.5", "CS1.0.11"},        // any other edition: portable
      {"storage", "setup", "cs1.9", "CS2.0"},
      {"storage", "portable", "CS1.0", ""},             // no portable package in the set
      {"client", "setup", "2.9", "3.0"},                // release line
      {"client", "setup", "CS2.9", ""},                 // release package, beta copy
      {"scanner", "setup", "2.9", "3.0"},               // any other line: client
      {"scanner", "portable", "CS3.0", ""},             // empty sha256: not offered
  };
  for (const auto& c : cases) {
    auto got = chooseOffer(*m, c.line, c.edition, c.running);
    std::string name = std::string(c.line) + "/" + c.edition + " at " + c.running;
    if (*c.want) {
      ASSERT_TRUE(got) << name;
      EXPECT_EQ(got->Version, c.want) << name;
    } else {
      EXPECT_FALSE(got) << name << " offered " << got->Version;
    }
  }
  auto setup = chooseOffer(*m, "printer", "setup", "CS1.0.5");
  ASSERT_TRUE(setup);
  // The record is passed through as the manifest gives it: the hash "AB" as written, the size 5
  // and an empty last field.
  EXPECT_EQ(*setup, (Info{"CS1.0.10", "https://d/p-setup.exe", "AB", 5, ""}));

  // A missing set, and a package without an address.
  auto bare = decodeManifest(R"({"success":true,"printer":{"setup":{"version":"CS9","sha256":"aa"}}})");
  ASSERT_TRUE(bare);
  // A package without a url is not offered, even though it is newer and has a hash.
  EXPECT_FALSE(chooseOffer(*bare, "printer", "setup", "CS1.0.5"));
  // A line missing from the manifest gives nothing.
  EXPECT_FALSE(chooseOffer(*bare, "storage", "setup", "CS1.0.5"));
}

TEST(ChooseOffer, ZeroTierByWindowsVersionWithoutComparingVersions) {
  auto m = decodeManifest(kManifest);
  ASSERT_TRUE(m);
  // No running version is given: the flag alone picks zerotier7 (true) or zerotier (false), and
  // the size comes along with the package.
  auto now = chooseZeroTier(*m, false);
  ASSERT_TRUE(now);
  EXPECT_EQ(now->Version, "1.12.2");
  EXPECT_EQ(now->Size, 31457280);
  auto legacy = chooseZeroTier(*m, true);
  ASSERT_TRUE(legacy);
  EXPECT_EQ(legacy->Version, "1.6.6");

  auto none = decodeManifest(R"({"success":true,"zerotier":{"version":"1","url":"u","sha256":""}})");
  ASSERT_TRUE(none);
  // An empty sha256 refuses the package, and the legacy choice does not fall back to zerotier when
  // zerotier7 is absent.
  EXPECT_FALSE(chooseZeroTier(*none, false));
  EXPECT_FALSE(chooseZeroTier(*none, true));
}

TEST(DecodeManifest, WrongTypesFailAndNullLeavesDefaults) {
  const char* bad[] = {
      "",   "<html>404</html>", "[]", "12",
      R"({"success":"yes"})",
      R"({"message":1})",
      R"({"printer":[]})",
      R"({"printer":{"setup":"x"}})",
      R"({"printer":{"setup":{"size":"12"}}})",
      R"({"printer":{"setup":{"size":1.5}}})",
      R"({"zerotier":{"url":false}})",
  };
  // Anything that is neither a JSON object nor null fails, and so does any listed field of the
  // wrong type, including a size that is a string or has a fraction.
  for (const char* text : bad) EXPECT_FALSE(decodeManifest(text)) << text;

  // A null field decodes as a default: success is false, there is no printer set, and the ZeroTier
  // package has an empty version.
  auto m = decodeManifest(R"({"success":null,"message":null,"printer":null,"zerotier":{"version":null}})");
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->success);
  EXPECT_FALSE(m->printer);
  ASSERT_TRUE(m->zerotier);
  EXPECT_EQ(m->zerotier->Version, "");
  auto empty = decodeManifest("null");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->success);
  // Unknown keys with nested values are skipped, and the UTF-8 message comes back unchanged.
  auto failed = decodeManifest(R"({"success":false,"message":"维护中","extra":{"a":[1,2]}})");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->message, "维护中");
}

TEST(DownloadName, LastElementDecoded) {
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {
      {"https://d/pkg/ZeroTier%20One.msi", "ZeroTier One.msi"},
      {"https://d/pkg/print-setup.exe//", "print-setup.exe"},
      {"https://d/pkg/a+b.exe", "a+b.exe"},                 // "+" stays
      {"https://d/pkg/bad%zz.exe", "bad%zz.exe"},           // no valid escape: as written
      {"https://d/pkg/..%2F..%2Fevil.exe", "evil.exe"},     // a decoded slash ends an element
      {"https://d/pkg/..%5Cevil.exe", "evil.exe"},          // and so does a backslash
      {"https://d/pkg\\x.exe", "x.exe"},
      {"https://d/%E6%9B%B4%E6%96%B0.exe", "更新.exe"},
  };
  // The name is the last non-empty path element after percent-decoding. "+" stays a plus and a
  // broken escape is kept as written. A slash or backslash, raw or decoded, splits elements, so
  // "..%2F..%2Fevil.exe" yields only "evil.exe".
  for (const auto& c : cases) EXPECT_EQ(downloadName(c.url), c.want) << c.url;
}

TEST(DetectEdition, LooksForTheUninstallerBesideTheProgram) {
  // unins000.exe beside the running program marks the setup edition. TEST_SetExePath replaces what
  // RunningExe returns, and an empty path restores base::ExePath().
  EXPECT_EQ(DetectEdition(), kPortable);  // the test program's own folder
  testsupport::TempDir dir;
  std::string exe = dir.Join("ombrihost.exe");
  ASSERT_TRUE(base::WriteFile(exe, "MZ"));
  TEST_SetExePath(exe);
  EXPECT_EQ(RunningExe(), exe);
  EXPECT_EQ(DetectEdition(), kPortable);
  ASSERT_TRUE(base::WriteFile(dir.Join("unins000.exe"), "MZ"));
  EXPECT_EQ(DetectEdition(), kSetup);
  TEST_SetExePath("");
  EXPECT_EQ(RunningExe(), base::ExePath());
}

// These are known digests of the empty text, "abc" and a million 'a's. The last is fed in 1000
// pieces, so partial blocks must carry correctly across Update calls.
TEST(Sha256, KnownDigestsInAnyPieces) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 h;
  std::string piece(1000, 'a');
  for (int i = 0; i < 1000; ++i) h.Update(piece);
  EXPECT_EQ(h.HexDigest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
}  // namespace update
