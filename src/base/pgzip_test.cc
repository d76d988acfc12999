#include "base/pgzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "base/pgzip_cases_test.h"

namespace base {
namespace {

using pgztest::Compress;

std::string Serial(const std::string& data) {
  StringWriter out;
  GzipWriter w(out);
  EXPECT_TRUE(w.Write(data.data(), data.size()));
  EXPECT_TRUE(w.Close());
  return out.s;
}

std::string ReadOurs(const std::string& gz, std::string& error) {
  StringReader src(gz);
  GzipReader r(src);
  StringWriter out;
  int64_t n = 0;
  auto st = r.Open();
  if (st) st = Copy(out, r, n);
  if (!st) error = st.error().text();
  return out.s;
}

// zlib's inflate over the whole stream, which must be exactly one gzip
// member: one header, one deflate stream, one trailer whose CRC and length
// zlib checks, and nothing after it.
std::string ReadOneMember(const std::string& gz, std::string& error) {
  z_stream z{};
  inflateInit2(&z, 16 + MAX_WBITS);
  std::string out;
  std::vector<char> buf(1 << 20);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf.data());
    z.avail_out = static_cast<uInt>(buf.size());
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf.data(), buf.size() - z.avail_out);
  } while (rc == Z_OK);
  if (rc != Z_STREAM_END) error = "inflate: " + std::to_string(rc) + (z.msg ? z.msg : "");
  else if (z.avail_in != 0) error = std::to_string(z.avail_in) + " bytes after the member";
  inflateEnd(&z);
  return out;
}

TEST(ParallelGzip, RoundTripsEverySize) {
  for (const auto& c : pgztest::Cases()) {
    SCOPED_TRACE(c.title);
    auto got = Compress(c.data);
    EXPECT_EQ(got.parallel, c.parallel);
    std::string e1, e2;
    EXPECT_TRUE(ReadOurs(got.gz, e1) == c.data) << e1;
    EXPECT_TRUE(ReadOneMember(got.gz, e2) == c.data) << e2;
    // Up to one block the stream is the serial writer's, byte for byte.
    if (!c.parallel) {
      EXPECT_TRUE(got.gz == Serial(c.data));
    }
  }
}

// Blocks go to whichever thread is free, yet the stream depends only on
// the data: block boundaries and dictionaries are fixed by the input.
TEST(ParallelGzip, SameBytesWhateverTheThreadsAndWrites) {
  std::string data = testsupport::PrinterData(3 << 20, 9);
  auto want = Compress(data, 2).gz;
  struct Case {
    int threads;
    size_t piece;
  } cases[] = {{2, 1}, {4, 4099}, {3, 128 * 1024}, {4, 3 << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.threads) + " threads, writes of " + std::to_string(c.piece));
    std::string part = c.piece == 1 ? data.substr(0, 300000) : data;
    auto got = Compress(part, c.threads, c.piece);
    EXPECT_TRUE(got.parallel);
    if (c.piece == 1) {
      std::string e;
      EXPECT_TRUE(ReadOneMember(got.gz, e) == part) << e;
    } else {
      EXPECT_TRUE(got.gz == want);
    }
  }
}

// The Linux and the Windows build send the same bytes for the same job:
// the header names no platform, and both link the same zlib, whose deflate
// gives the same output everywhere. The sums were taken from the Linux
// build; a change of the block size or of zlib's version renews them.
TEST(ParallelGzip, SameBytesOnEveryPlatform) {
  if (std::string(zlibVersion()) != "1.2.13") GTEST_SKIP() << "sums taken with zlib 1.2.13";
  struct Case {
    const char* title;
    std::string data;
    uint32_t crc;  // of the compressed stream
  } cases[] = {
      {"printer data", testsupport::PrinterData(20 * pgztest::kBlock + 12345, 2), 0x48f6551au},
      {"random", pgztest::RandomBytes(3 << 20, 5), 0x95cb07d8u},
  };
  for (const auto& c : cases) {
    auto got = Compress(c.data);
    EXPECT_TRUE(got.parallel) << c.title;
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(got.gz.data()), static_cast<uInt>(got.gz.size())),
              c.crc)
        << c.title;
  }
}

TEST(ParallelGzip, RatioWithinOnePercentOfOneCompressor) {
  for (const auto& c : pgztest::Cases()) {
    if (c.title.find("many blocks") == std::string::npos) continue;
    double serial = static_cast<double>(Serial(c.data).size());
    double parallel = static_cast<double>(Compress(c.data).gz.size());
    EXPECT_LE(parallel, serial * 1.01) << c.title;
  }
}

// A destination that fails as a broken connection does: at the k-th
// write and on every write after it.
class BrokenAt : public Writer {
 public:
  explicit BrokenAt(int k) : k_(k) {}
  Status Write(const char* p, size_t n) override {
    ++writes;
    if (writes >= k_) return Fail(Error("连接被对方重置", ErrKind::kClosed, 104));
    return {};
  }
  int writes = 0;

 private:
  int k_;
};

TEST(ParallelGzip, DestinationErrorEndsTheStream) {
  std::string data = testsupport::PrinterData(40 * pgztest::kBlock, 3);
  struct Case {
    const char* title;
    int fail_at;
  } cases[] = {{"the first write", 1}, {"a middle write", 7}, {"the last write", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    int fail_at = c.fail_at;
    if (fail_at == 0) {
      BrokenAt count(1 << 30);
      ParallelGzipWriter w(count, {.threads = pgztest::kThreads});
      ASSERT_TRUE(w.Write(data.data(), data.size()));
      ASSERT_TRUE(w.Close());
      fail_at = count.writes;
    }
    BrokenAt dst(fail_at);
    ParallelGzipWriter w(dst, {.threads = pgztest::kThreads});
    Status st;
    for (size_t at = 0; at < data.size() && st; at += 65536) st = w.Write(data.data() + at, 65536);
    if (st) st = w.Close();
    ASSERT_FALSE(st);
    // The destination's own error, as the serial writer would return it.
    EXPECT_EQ(st.error().text(), "连接被对方重置");
    EXPECT_TRUE(st.error().Is(ErrKind::kClosed));
    EXPECT_EQ(st.error().code(), 104);
    // Nothing more is written, and every later call gives the same error.
    EXPECT_EQ(dst.writes, fail_at);
    auto again = w.Write("x", 1);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "连接被对方重置");
    auto closed = w.Close();
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().text(), "连接被对方重置");
    EXPECT_EQ(dst.writes, fail_at);
  }
}

// The forwarder stops feeding the writer once the remote has answered and
// drops it without Close: its threads end, and what went out is no
// complete stream.
TEST(ParallelGzip, DroppedWithoutCloseLeavesNoCompleteStream) {
  std::string data = testsupport::PrinterData(12 * pgztest::kBlock, 4);
  StringWriter out;
  {
    ParallelGzipWriter w(out, {.threads = pgztest::kThreads});
    ASSERT_TRUE(w.Write(data.data(), data.size()));
    EXPECT_TRUE(w.Parallel());
  }
  std::string e;
  std::string got = ReadOurs(out.s, e);
  EXPECT_EQ(e, "数据意外结束");
  EXPECT_EQ(got, data.substr(0, got.size()));
}

}  // namespace
}  // namespace base
