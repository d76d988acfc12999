// The streams the parallel gzip tests compress and read back: with our
// own reader on every platform and with outside readers where they exist.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/gzip.h"
#include "base/pgzip.h"
#include "support/printer_data.h"

namespace base::pgztest {

constexpr size_t kBlock = 128 * 1024;  // the writer's own block size
constexpr int kThreads = 3;            // a pool even on a machine of one core

struct Case {
  std::string title;
  std::string data;
  bool parallel;  // whether the stream must have gone to the pool
};

inline std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Every size that matters, for each kind of data: a block is the unit the
// writer hands to its threads, and a stream of one block or less stays on
// the caller's thread. extra_kinds adds data of other sources (title, a
// source long enough for the longest size).
inline std::vector<Case> Cases(std::vector<std::pair<std::string, std::string>> extra_kinds = {}) {
  const size_t many = 20 * kBlock + 12345;
  std::vector<std::pair<std::string, std::string>> kinds = {
      {"random", RandomBytes(many, 5)},
      {"printer data", testsupport::PrinterData(many, 2)},
  };
  for (auto& k : extra_kinds) kinds.push_back(std::move(k));
  struct Size {
    const char* title;
    size_t n;
  } sizes[] = {{"empty", 0}, {"1 byte", 1}, {"one block", kBlock}, {"one block + 1", kBlock + 1},
               {"many blocks", many}};
  std::vector<Case> cases;
  for (const auto& [kind, source] : kinds)
    for (const auto& s : sizes)
      cases.push_back({kind + ", " + s.title, source.substr(0, s.n), s.n > kBlock});
  return cases;
}

struct Compressed {
  std::string gz;
  bool parallel = false;
};

// Writes data in pieces of `piece` bytes, as the forwarder's copier does.
inline Compressed Compress(const std::string& data, int threads = kThreads,
                           size_t piece = 256 * 1024) {
  StringWriter out;
  ParallelGzipWriter w(out, {.threads = threads});
  for (size_t at = 0; at < data.size(); at += piece)
    EXPECT_TRUE(w.Write(data.data() + at, std::min(piece, data.size() - at)));
  EXPECT_TRUE(w.Close());
  return {out.s, w.Parallel()};
}

}  // namespace base::pgztest
