// A damaged gzip stream is a fault of the data, whatever the size of the
// document: the header opens, and reading ends with the data's error.
#include <gtest/gtest.h>

#include <random>

#include "base/gzip.h"

namespace base {
namespace {

std::string Compress(const std::string& data) {
  StringWriter out;
  GzipWriter w(out);
  EXPECT_TRUE(w.Write(data.data(), data.size()));
  EXPECT_TRUE(w.Close());
  return out.s;
}

// Hands out the whole stream at once, as a fast link does.
class Whole : public Reader {
 public:
  explicit Whole(std::string s) : s_(std::move(s)) {}
  Result<size_t> Read(char* p, size_t n) override {
    size_t m = std::min(n, s_.size() - at_);
    std::copy_n(s_.data() + at_, m, p);
    at_ += m;
    return m;
  }

 private:
  std::string s_;
  size_t at_ = 0;
};

TEST(GzipDamage, DataFaultsOpenAndFailOnReadAtEverySize) {
  std::mt19937 rng(11);
  enum Damage { kNone, kChecksum, kLength, kMiddle };
  struct Kind {
    Damage d;
    const char* name;
    const char* error;  // nullptr: any error
  } kinds[] = {{kNone, "intact", ""},
               {kChecksum, "wrong checksum", "校验和不对"},
               {kLength, "wrong length", nullptr},
               {kMiddle, "damaged in the middle", nullptr}};
  for (size_t size : {size_t{0}, size_t{1000}, size_t{200000}, size_t{256 * 1024 - 1},
                      size_t{256 * 1024 + 1}, size_t{300000}, size_t{2 << 20}}) {
    // Half text, half noise: both deflate's coded and its stored blocks.
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i)
      data[i] = i < size / 2 ? "abcdefgh\n"[i % 9] : static_cast<char>(rng());
    std::string good = Compress(data);
    for (const Kind& k : kinds) {
      if (k.d == kMiddle && size == 0) continue;
      std::string gz = good;
      if (k.d == kChecksum) gz[gz.size() - 6] ^= 1;
      if (k.d == kLength) gz[gz.size() - 2] ^= 1;
      if (k.d == kMiddle) gz[10 + (gz.size() - 18) / 2] ^= 0x55;
      SCOPED_TRACE(std::string(k.name) + ", " + std::to_string(size) + " bytes");

      Whole src(gz);
      GzipReader r(src);
      auto opened = r.Open();
      ASSERT_TRUE(opened) << opened.error().text();
      StringWriter out;
      int64_t n = 0;
      auto st = Copy(out, r, n, -1);
      if (k.d == kNone) {
        EXPECT_TRUE(st);
        EXPECT_EQ(out.s, data);
        continue;
      }
      ASSERT_FALSE(st);
      if (k.error) {
        EXPECT_EQ(st.error().text(), k.error);
      }
      // Reading on after the fault repeats it, never a clean end.
      char c;
      EXPECT_FALSE(r.Read(&c, 1));
    }
  }
}

}  // namespace
}  // namespace base
