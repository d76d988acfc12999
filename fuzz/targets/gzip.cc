// The gzip reader on any body a peer may send: it must end, with data or
// an error, without touching memory it does not own.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/gzip.h"
#include "base/io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  base::StringReader src(std::string(reinterpret_cast<const char*>(data), size));
  base::GzipReader gz(src);
  if (!gz.Open()) return 0;
  // Bounded, so that a small bomb costs little time.
  char buf[4096];
  for (size_t total = 0; total < (1u << 20);) {
    auto n = gz.Read(buf, sizeof buf);
    if (!n || *n == 0) break;
    total += *n;
  }
  return 0;
}
