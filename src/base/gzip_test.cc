#include "base/gzip.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace base {
namespace {

std::string Compress(const std::string& data, int level = -1) {
  StringWriter out;
  GzipWriter w(out, level);
  EXPECT_TRUE(w.Write(data.data(), data.size()));
  EXPECT_TRUE(w.Close());
  return out.s;
}

// A reader that hands out at most k bytes per call, like a slow socket.
class Trickle : public Reader {
 public:
  Trickle(std::string s, size_t k) : s_(std::move(s)), k_(k) {}
  Result<size_t> Read(char* p, size_t n) override {
    size_t m = std::min({n, k_, s_.size() - at_});
    std::memcpy(p, s_.data() + at_, m);
    at_ += m;
    return m;
  }

 private:
  std::string s_;
  size_t k_, at_ = 0;
};

struct Outcome {
  bool opened;
  bool read_ok;
  std::string data;
  std::string error;
};

Outcome Decompress(const std::string& gz, size_t trickle = 1 << 20) {
  Trickle src(gz, trickle);
  GzipReader r(src);
  Outcome o{};
  if (auto st = r.Open(); !st) {
    o.error = st.error().text();
    return o;
  }
  o.opened = true;
  StringWriter out;
  int64_t n = 0;
  auto st = Copy(out, r, n, -1, 1000);
  o.read_ok = st.has_value();
  if (!st) o.error = st.error().text();
  o.data = out.s;
  return o;
}

TEST(Gzip, RoundTripsAndJoinsMembers) {
  std::mt19937 rng(7);
  std::string random(700000, '\0');
  for (auto& c : random) c = static_cast<char>(rng());
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + " of the document\n";
  for (const std::string& data : {std::string(), std::string("x"), text, random}) {
    for (size_t trickle : {size_t{1}, size_t{7}, size_t{1 << 20}}) {
      if (trickle == 1 && data.size() > 1000) continue;
      auto o = Decompress(Compress(data), trickle);
      EXPECT_TRUE(o.opened && o.read_ok) << o.error;
      EXPECT_EQ(o.data, data);
    }
  }
  // Concatenated members read as one stream, an empty member included.
  auto o = Decompress(Compress("abc") + Compress("") + Compress(text), 5);
  EXPECT_TRUE(o.read_ok) << o.error;
  EXPECT_EQ(o.data, "abc" + text);
}

TEST(Gzip, BrokenStreams) {
  std::string good = Compress(std::string(100000, 'a') + "tail");
  std::string bad_crc = good;
  bad_crc[bad_crc.size() - 6] ^= 1;
  struct Case {
    const char* name;
    std::string input;
    bool opens;
    const char* error;
  } cases[] = {
      {"empty body", "", false, "没有收到数据"},
      {"plain printer data", "\x1b%-12345X@PJL JOB\r\n", false, "不是 gzip 格式"},
      {"only part of a header", good.substr(0, 5), false, "数据意外结束"},
      {"cut off", good.substr(0, good.size() / 2), true, "数据意外结束"},
      {"cut before the trailer", good.substr(0, good.size() - 3), true, "数据意外结束"},
      {"wrong checksum", bad_crc, true, "校验和不对"},
      {"garbage after the member", good + "garbage!!!!", true, "不是 gzip 格式"},
  };
  for (const auto& c : cases) {
    auto o = Decompress(c.input, 3);
    EXPECT_EQ(o.opened, c.opens) << c.name;
    EXPECT_FALSE(o.opened && o.read_ok) << c.name;
    EXPECT_EQ(o.error, c.error) << c.name;
  }
}

}  // namespace
}  // namespace base
