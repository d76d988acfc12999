// Reads what ParallelGzipWriter writes with the readers people use: GNU
// gzip and Python's gzip module, on generated data and on PCL XL that
// ghostscript renders; and shows that its threads end with it.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/file.h"
#include "base/pgzip.h"
#include "base/pgzip_cases_test.h"
#include "support/shell_posix.h"
#include "support/tempdir.h"

namespace base {
namespace {

using testsupport::Shell;

// PCL XL of a dozen office pages as ghostscript's driver renders them,
// repeated to the length of the longest case; empty without ghostscript.
std::string GhostscriptPCLXL(const testsupport::TempDir& dir, size_t n) {
  if (!testsupport::Have("gs")) return "";
  std::string path = dir.Join("pages.pxl");
  auto r = Shell("python3 " + std::string(OMBRI_SOURCE_DIR) + "/tests/tools/pxl.py " + path + " 12");
  EXPECT_EQ(r.status, 0) << r.out;
  auto pages = ReadFile(path);
  if (!pages || pages->empty()) return "";
  std::string s;
  while (s.size() < n) s += *pages;
  return s;
}

TEST(ParallelGzipReaders, GzipAndPythonReadEverySize) {
  testsupport::TempDir dir;
  std::vector<std::pair<std::string, std::string>> extra;
  std::string pxl = GhostscriptPCLXL(dir, 21 * pgztest::kBlock);
  if (pxl.empty()) ADD_FAILURE() << "ghostscript is missing (scripts/deps.sh installs it)";
  else extra.emplace_back("PCL XL from ghostscript", pxl);
  auto cases = pgztest::Cases(extra);
  std::string python = "python3 " + std::string(OMBRI_SOURCE_DIR) + "/tests/tools/gzcheck.py";
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].title);
    auto got = pgztest::Compress(cases[i].data);
    EXPECT_EQ(got.parallel, cases[i].parallel);
    std::string gz = dir.Join(std::to_string(i) + ".gz");
    ASSERT_TRUE(WriteFile(gz, got.gz));
    auto r = Shell("gzip -dc " + gz + " > " + gz + ".gzip");
    EXPECT_EQ(r.status, 0) << r.out;
    python += " " + gz + " " + gz + ".python";
  }
  // Python once for all the files, since it starts slowly.
  auto r = Shell(python);
  EXPECT_EQ(r.status, 0) << r.out;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].title);
    for (const char* reader : {"gzip", "python"}) {
      auto back = ReadFile(dir.Join(std::to_string(i) + ".gz." + reader));
      ASSERT_TRUE(back) << reader;
      EXPECT_TRUE(*back == cases[i].data) << reader << " read " << back->size() << " bytes";
    }
  }
}

size_t Threads() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

class Broken : public Writer {
 public:
  explicit Broken(bool broken) : broken_(broken) {}
  Status Write(const char*, size_t) override {
    if (broken_) return Fail(Error("管道已关闭", ErrKind::kClosed));
    return {};
  }

 private:
  bool broken_;
};

// Closed, failed on its destination or dropped halfway: the pool's threads
// are gone once the writer is.
TEST(ParallelGzipThreads, EndWithTheWriter) {
  std::string data = testsupport::PrinterData(6 * pgztest::kBlock, 6);
  enum class End { kClose, kBrokenDestination, kDrop };
  for (End end : {End::kClose, End::kBrokenDestination, End::kDrop}) {
    SCOPED_TRACE(static_cast<int>(end));
    size_t before = Threads();
    Broken dst(end == End::kBrokenDestination);
    {
      ParallelGzipWriter w(dst, {.threads = 4});
      auto st = w.Write(data.data(), data.size());
      EXPECT_TRUE(w.Parallel());
      if (end == End::kBrokenDestination) {
        // The failure shows at a write that reaches the destination, at
        // the latest at Close; the threads are gone by then.
        if (st) st = w.Close();
        EXPECT_FALSE(st);
        EXPECT_EQ(Threads(), before);
      } else {
        EXPECT_TRUE(st);
        EXPECT_EQ(Threads(), before + 4);
      }
      if (end == End::kClose) {
        EXPECT_TRUE(w.Close());
        EXPECT_EQ(Threads(), before);
      }
    }
    EXPECT_EQ(Threads(), before);
  }
}

}  // namespace
}  // namespace base
