// Writes a zip archive with ZipWriter from generated data, for tests and
// benchmarks:
//   ombri_zipgen OUT.zip NAME:SIZE:KIND...
// KIND is zero, random or words. Prints the archive size and the rate to
// standard error.
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/file.h"
#include "base/proc.h"
#include "base/text.h"
#include "base/zip.h"

namespace {

int fail(const std::string& msg) {
  base::WriteStderr("ombri_zipgen: " + msg + "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = base::Args(argc, argv);
  if (args.size() < 2) return fail("usage: ombri_zipgen OUT.zip NAME:SIZE:KIND...");
  auto f = base::File::Create(args[1]);
  if (!f) return fail(f.error().text());
  auto start = std::chrono::steady_clock::now();
  base::ZipWriter z(*f);
  std::mt19937_64 rng(1);
  std::string buf(1 << 20, '\0');
  uint64_t total = 0;
  for (size_t i = 2; i < args.size(); ++i) {
    size_t c2 = args[i].rfind(':'), c1 = c2 == 0 ? std::string::npos : args[i].rfind(':', c2 - 1);
    if (c1 == std::string::npos || c2 == std::string::npos) return fail("bad entry " + args[i]);
    std::string name = args[i].substr(0, c1), kind = args[i].substr(c2 + 1);
    int64_t size;
    if (!base::ParseInt64(args[i].substr(c1 + 1, c2 - c1 - 1), size) || size < 0)
      return fail("bad size in " + args[i]);
    if (auto st = z.Begin(name); !st) return fail(st.error().text());
    for (int64_t left = size; left > 0;) {
      size_t n = left < static_cast<int64_t>(buf.size()) ? static_cast<size_t>(left) : buf.size();
      if (kind == "random") {
        for (size_t k = 0; k + 8 <= n; k += 8) {
          uint64_t v = rng();
          std::memcpy(&buf[k], &v, 8);
        }
      } else if (kind == "words") {
        for (size_t k = 0; k < n; ++k) buf[k] = "printer driver spool\n"[(k + left) % 21];
      } else if (kind != "zero") {
        return fail("unknown kind " + kind);
      }
      if (auto st = z.Write(buf.data(), n); !st) return fail(st.error().text());
      left -= static_cast<int64_t>(n);
      total += n;
    }
  }
  if (auto st = z.Finish(); !st) return fail(st.error().text());
  if (auto st = f->Close(); !st) return fail(st.error().text());
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  base::WriteStderr(base::Sprintf("%s: %llu bytes of data, archive %llu bytes, %.1f s, %.0f MB/s\n",
                                  args[1].c_str(), static_cast<unsigned long long>(total),
                                  static_cast<unsigned long long>(z.written()), secs,
                                  secs > 0 ? total / secs / 1e6 : 0.0));
  return 0;
}
