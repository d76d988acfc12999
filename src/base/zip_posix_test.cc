// Reads what ZipWriter writes with the readers people use: Info-ZIP's
// unzip, Python's zipfile and libarchive's bsdtar.
#include <gtest/gtest.h>
#include <zlib.h>

#include "base/file.h"
#include "base/json.h"
#include "base/zip.h"
#include "base/zip_cases_test.h"
#include "support/shell_posix.h"

namespace base {
namespace {

using Output = testsupport::ShellOutput;
using testsupport::Have;
using testsupport::Shell;

class ZipReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = MakeTempDir(TempDir(), "zip-");
    ASSERT_TRUE(d);
    dir_ = *d;
  }
  void TearDown() override { RemoveAll(dir_); }

  std::string Write(const ziptest::Case& c) {
    std::string path = JoinPath(dir_, "t.zip");
    auto f = File::Create(path);
    EXPECT_TRUE(f);
    EXPECT_TRUE(ziptest::WriteCase(c, *f));
    EXPECT_TRUE(f->Close());
    return path;
  }

  std::string dir_;
};

TEST_F(ZipReaders, UnzipTestsEveryArchive) {
  if (!Have("unzip")) GTEST_SKIP() << "unzip is not installed";
  for (const auto& c : ziptest::Cases()) {
    Output r = Shell("unzip -t " + Write(c));
    if (c.entries.empty()) {
      // Info-ZIP warns about an archive without members and says so in its
      // status; the archive is still well formed.
      EXPECT_EQ(r.status, 1) << r.out;
      EXPECT_NE(r.out.find("zipfile is empty"), std::string::npos) << r.out;
      continue;
    }
    EXPECT_EQ(r.status, 0) << c.title << "\n" << r.out.substr(0, 2000);
    EXPECT_NE(r.out.find("No errors detected"), std::string::npos) << c.title;
  }
}

TEST_F(ZipReaders, PythonZipfileReadsEveryMember) {
  std::string script = std::string(OMBRI_SOURCE_DIR) + "/tests/tools/zipcheck.py";
  for (const auto& c : ziptest::Cases()) {
    SCOPED_TRACE(c.title);
    Output r = Shell("python3 " + script + " " + Write(c));
    ASSERT_EQ(r.status, 0) << r.out;
    Json got = Json::parse(r.out, nullptr, false);
    ASSERT_FALSE(got.is_discarded()) << r.out;
    EXPECT_TRUE(got["bad"].is_null()) << got["bad"];
    ASSERT_EQ(got["entries"].size(), c.entries.size());
    for (size_t i = 0; i < c.entries.size(); ++i) {
      const auto& want = c.entries[i];
      const Json& e = got["entries"][i];
      bool folder = want.name.back() == '/';
      EXPECT_EQ(e["name"], want.name);
      EXPECT_EQ(e["dir"], folder);
      EXPECT_EQ(e["method"], folder ? 0 : 8);
      EXPECT_EQ(e["flags"].get<int>() & 0x0800, 0x0800) << "UTF-8 name flag";
      EXPECT_EQ(e["date"], Json::parse("[1980,0,0,0,0,0]"));
      EXPECT_EQ(e["size"], want.data.size());
      EXPECT_EQ(e["len"], want.data.size());
      EXPECT_EQ(e["crc"], crc32(0, reinterpret_cast<const Bytef*>(want.data.data()),
                                static_cast<uInt>(want.data.size())));
    }
  }
}

TEST_F(ZipReaders, BsdtarListsEveryMember) {
  if (!Have("bsdtar")) GTEST_SKIP() << "bsdtar (libarchive-tools) is not installed";
  for (const auto& c : ziptest::Cases()) {
    Output r = Shell("bsdtar -tf " + Write(c));
    EXPECT_EQ(r.status, 0) << c.title << "\n" << r.out.substr(0, 2000);
    std::string want;
    for (const auto& e : c.entries) want += e.name + "\n";
    EXPECT_EQ(r.out, want) << c.title;
  }
}

}  // namespace
}  // namespace base
