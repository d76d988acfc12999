// Archives that the zip tests build and then read back, with our own
// reader on every platform and with outside readers where they exist.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/zip.h"

namespace base::ziptest {

struct Entry {
  std::string name;
  std::string data;
};

struct Case {
  std::string title;
  std::vector<Entry> entries;
  ZipLimits limits;
  bool zip64End = false;  // the archive must carry the ZIP64 end records
};

inline std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Text made of words, which Deflate shrinks to about a third.
inline std::string Words(size_t n, uint32_t seed) {
  static const char* words[] = {"printer ", "driver ", "打印机 ", "queue\r\n", "port ",
                                "spool ",   "纸盒 ",   "duplex ", "color\n",   "A4 "};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += words[rng() % 10];
  s.resize(n);
  return s;
}

inline std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"empty archive", {}, {}, false});
  cases.push_back({"empty file", {{"empty.txt", ""}}, {}, false});
  cases.push_back({"folders",
                   {{"drivers/", ""},
                    {"drivers/x64/oem12.inf", Words(3000, 1)},
                    {"drivers/x64/oem12.cat", RandomBytes(700, 2)},
                    {"readme.txt", "hello\n"}},
                   {},
                   false});
  cases.push_back({"non-ASCII names",
                   {{"驱动程序/", ""}, {"驱动程序/打印机 说明.txt", "中文内容\r\n"}},
                   {},
                   false});
  cases.push_back({"larger than one buffer", {{"big.txt", Words(1500000, 3)}}, {}, false});
  cases.push_back({"incompressible", {{"random.bin", RandomBytes(300000, 4)}}, {}, false});

  // ZIP64 on a small archive: with the size limit lowered to 1000 bytes,
  // big.bin needs ZIP64 sizes, every later entry a ZIP64 offset, and the
  // directory a ZIP64 end record.
  cases.push_back({"zip64 sizes and offsets",
                   {{"a.txt", Words(100, 5)},
                    {"big.bin", RandomBytes(5000, 6)},
                    {"c.txt", Words(50, 7)},
                    {"d/", ""},
                    {"d/e.txt", ""}},
                   {1000, 0xFFFF},
                   true});
  cases.push_back({"zip64 entry count",
                   {{"1", "a"}, {"2", "b"}, {"3", "c"}, {"4", "d"}},
                   {0xFFFFFFFF, 3},
                   true});
  // The real entry limit: 65535 entries no longer fit the classic count.
  Case many{"65535 entries", {}, {}, true};
  for (int i = 0; i < 65535; ++i) many.entries.push_back({"f/" + std::to_string(i), ""});
  cases.push_back(std::move(many));
  return cases;
}

// Writes the case's archive; data goes in uneven pieces so that the writer
// sees small and large writes.
inline Status WriteCase(const Case& c, Writer& out) {
  ZipWriter z(out, c.limits);
  static const size_t pieces[] = {1, 7, 4096, 65536, 100000, 1 << 20};
  for (const Entry& e : c.entries) {
    if (auto st = z.Begin(e.name); !st) return st;
    size_t at = 0;
    for (int i = 0; at < e.data.size(); ++i) {
      size_t n = std::min(pieces[i % 6], e.data.size() - at);
      if (auto st = z.Write(e.data.data() + at, n); !st) return st;
      at += n;
    }
  }
  return z.Finish();
}

}  // namespace base::ziptest
