#include "base/zip.h"

#include <gtest/gtest.h>

#include "base/zip_cases_test.h"
#include "base/zip_reader_test.h"

namespace base {
namespace {

using ziptest::Archive;

TEST(ZipWriter, ArchivesReadBackWithTheFormatReader) {
  for (const auto& c : ziptest::Cases()) {
    StringWriter out;
    ASSERT_TRUE(ziptest::WriteCase(c, out)) << c.title;
    Archive(out.s).Check(c);
  }
}

TEST(ZipWriter, DeflateShrinksTextAndWrittenCountsEveryByte) {
  std::string text = ziptest::Words(200000, 9);
  StringWriter out;
  ZipWriter z(out);
  ASSERT_TRUE(z.Begin("t.txt"));
  ASSERT_TRUE(z.Write(text.data(), text.size()));
  ASSERT_TRUE(z.Finish());
  EXPECT_LT(out.s.size(), text.size() / 2);
  EXPECT_EQ(z.written(), out.s.size());
}

TEST(ZipWriter, RefusesMisuse) {
  struct Case {
    const char* title;
    void (*steps)(ZipWriter&, std::vector<bool>&);
  } cases[] = {
      {"write before begin",
       [](ZipWriter& z, std::vector<bool>& r) { r.push_back(bool(z.Write("x", 1))); }},
      {"data into a folder",
       [](ZipWriter& z, std::vector<bool>& r) {
         r.push_back(bool(z.Begin("dir/")));
         r.push_back(bool(z.Write("x", 1)));
       }},
      {"empty name", [](ZipWriter& z, std::vector<bool>& r) { r.push_back(bool(z.Begin(""))); }},
      {"begin after finish",
       [](ZipWriter& z, std::vector<bool>& r) {
         r.push_back(bool(z.Finish()));
         r.push_back(bool(z.Begin("a")));
       }},
      {"finish twice",
       [](ZipWriter& z, std::vector<bool>& r) {
         r.push_back(bool(z.Finish()));
         r.push_back(bool(z.Finish()));
       }},
  };
  for (const auto& c : cases) {
    StringWriter out;
    ZipWriter z(out);
    std::vector<bool> results;
    c.steps(z, results);
    ASSERT_FALSE(results.empty());
    EXPECT_FALSE(results.back()) << c.title;
    for (size_t i = 0; i + 1 < results.size(); ++i) EXPECT_TRUE(results[i]) << c.title;
  }
}

// Accepts a number of bytes, then fails every write.
class BrokenWriter : public Writer {
 public:
  explicit BrokenWriter(size_t room) : room_(room) {}
  Status Write(const char* p, size_t n) override {
    if (n > room_) return Fail("磁盘已满");
    room_ -= n;
    return {};
  }

 private:
  size_t room_;
};

TEST(ZipWriter, AFailedWriteSticks) {
  std::string data = ziptest::RandomBytes(200000, 10);
  for (size_t room : {size_t(0), size_t(40), size_t(100000), size_t(200100)}) {
    BrokenWriter out(room);
    ZipWriter z(out);
    std::vector<Status> results = {z.Begin("a.bin"), z.Write(data.data(), data.size()),
                                   z.Begin("b.txt"), z.Write("b", 1), z.Finish()};
    size_t first = 0;
    while (first < results.size() && results[first]) ++first;
    ASSERT_LT(first, results.size()) << "room " << room;
    for (size_t i = first; i < results.size(); ++i) {
      ASSERT_FALSE(results[i]) << "room " << room << " call " << i;
      EXPECT_EQ(results[i].error().text(), "磁盘已满");
    }
  }
}

}  // namespace
}  // namespace base
