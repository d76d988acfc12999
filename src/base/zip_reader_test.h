// A strict reader of the archives ZipWriter writes, for tests on every
// platform (the outside readers exist on Linux only).
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "base/zip_cases_test.h"

namespace base::ziptest {

// A reader written from the format description, strict where ours must be
// exact: it walks the end records and the central directory, checks each
// local header, inflates the data, and checks the descriptor that follows.
class Archive {
 public:
  explicit Archive(std::string b) : b_(std::move(b)) {}

  uint64_t u(size_t at, int n) const {
    EXPECT_LE(at + n, b_.size());
    if (at + n > b_.size()) return 0;
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b_[at + i]);
    return v;
  }

  void Check(const ziptest::Case& c) {
    SCOPED_TRACE(c.title);
    const ZipLimits& lim = c.limits;
    ASSERT_GE(b_.size(), 22u);
    size_t end = b_.size() - 22;
    ASSERT_EQ(u(end, 4), 0x06054b50u);
    EXPECT_EQ(u(end + 20, 2), 0u) << "no comment";
    uint64_t count = u(end + 10, 2), dirSize = u(end + 12, 4), dirStart = u(end + 16, 4);
    bool has64 = end >= 20 && u(end - 20, 4) == 0x07064b50u;
    EXPECT_EQ(has64, c.zip64End);
    if (has64) {
      size_t at = u(end - 20 + 8, 8);
      ASSERT_EQ(u(at, 4), 0x06064b50u);
      EXPECT_EQ(u(at + 4, 8), 44u);
      EXPECT_EQ(at + 56, end - 20) << "locator follows the ZIP64 end record";
      EXPECT_TRUE(count == 0xFFFF || count == u(at + 32, 8));
      count = u(at + 32, 8);
      dirSize = u(at + 40, 8);
      dirStart = u(at + 48, 8);
      EXPECT_EQ(dirStart + dirSize, at);
    } else {
      EXPECT_EQ(dirStart + dirSize, end);
    }
    ASSERT_EQ(count, c.entries.size());

    size_t at = dirStart, dataEnd = 0;
    for (const ziptest::Entry& want : c.entries) {
      SCOPED_TRACE(want.name);
      ASSERT_EQ(u(at, 4), 0x02014b50u);
      bool folder = want.name.back() == '/';
      uint16_t flags = u(at + 8, 2), method = u(at + 10, 2);
      EXPECT_EQ(flags, folder ? 0x0800 : 0x0808);
      EXPECT_EQ(method, folder ? 0 : 8);
      EXPECT_EQ(u(at + 12, 4), 0u) << "zero time and date";
      uint32_t crc = u(at + 16, 4);
      uint64_t csize = u(at + 20, 4), size = u(at + 24, 4), offset = u(at + 42, 4);
      size_t nameLen = u(at + 28, 2), extraLen = u(at + 30, 2), commentLen = u(at + 32, 2);
      EXPECT_EQ(b_.substr(at + 46, nameLen), want.name);
      // Only the fields marked 0xFFFFFFFF are in the ZIP64 extra, in order.
      size_t x = at + 46 + nameLen;
      bool zip64 = false;
      if (extraLen > 0) {
        EXPECT_EQ(u(x, 2), 1u);
        size_t p = x + 4;
        for (uint64_t* f : {&size, &csize, &offset}) {
          if (*f != 0xFFFFFFFF) continue;
          *f = u(p, 8);
          p += 8;
          zip64 = true;
        }
        EXPECT_EQ(p, x + extraLen);
      }
      EXPECT_EQ(u(at + 6, 2), zip64 ? 45u : 20u) << "version needed";
      EXPECT_EQ(size, want.data.size());
      EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(want.data.data()),
                           static_cast<uInt>(want.data.size())));
      at = x + extraLen + commentLen;

      // The local header, then the data, then the descriptor.
      EXPECT_EQ(offset, dataEnd) << "entries follow each other";
      ASSERT_EQ(u(offset, 4), 0x04034b50u);
      EXPECT_EQ(u(offset + 6, 2), flags);
      EXPECT_EQ(u(offset + 8, 2), method);
      for (size_t f = offset + 14; f < offset + 26; f += 4)
        EXPECT_EQ(u(f, 4), 0u) << "CRC and sizes come in the descriptor";
      size_t lnameLen = u(offset + 26, 2), lextraLen = u(offset + 28, 2);
      EXPECT_EQ(b_.substr(offset + 30, lnameLen), want.name);
      size_t data = offset + 30 + lnameLen + lextraLen;
      if (folder) {
        EXPECT_EQ(csize, 0u);
        dataEnd = data;
        continue;
      }
      std::string got;
      size_t used = Inflate(data, got);
      EXPECT_EQ(got, want.data);
      EXPECT_EQ(used, csize);
      size_t d = data + used;
      EXPECT_EQ(u(d, 4), 0x08074b50u);
      EXPECT_EQ(u(d + 4, 4), crc);
      bool wide = size >= lim.max32 || csize >= lim.max32;
      int w = wide ? 8 : 4;
      EXPECT_EQ(u(d + 8, w), csize);
      EXPECT_EQ(u(d + 8 + w, w), size);
      dataEnd = d + 8 + 2 * w;
    }
    EXPECT_EQ(at, dirStart + dirSize);
    EXPECT_EQ(dataEnd, dirStart);
  }

 private:
  // Inflates raw Deflate data from at; returns the compressed length.
  size_t Inflate(size_t at, std::string& out) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(b_.data() + at);
    z.avail_in = static_cast<uInt>(b_.size() - at);
    char buf[16384];
    int rc;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      rc = inflate(&z, Z_NO_FLUSH);
      out.append(buf, sizeof buf - z.avail_out);
    } while (rc == Z_OK);
    EXPECT_EQ(rc, Z_STREAM_END);
    size_t used = b_.size() - at - z.avail_in;
    inflateEnd(&z);
    return used;
  }

  std::string b_;
};

}  // namespace base::ziptest
