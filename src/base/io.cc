#include "base/io.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace base {

Status Copy(Writer& w, Reader& r, int64_t& written, int64_t limit, size_t buffer) {
  std::vector<char> buf(buffer);
  written = 0;
  for (;;) {
    size_t want = buf.size();
    if (limit >= 0) {
      if (written >= limit) return {};
      want = static_cast<size_t>(std::min<int64_t>(want, limit - written));
    }
    auto n = r.Read(buf.data(), want);
    if (!n) return Fail(n.error());
    if (*n == 0) return {};
    if (auto st = w.Write(buf.data(), *n); !st) return st;
    written += static_cast<int64_t>(*n);
  }
}

Result<size_t> StringReader::Read(char* p, size_t n) {
  size_t k = std::min(n, s_.size() - at_);
  std::memcpy(p, s_.data() + at_, k);
  at_ += k;
  return k;
}

}  // namespace base
