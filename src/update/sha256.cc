/*
 * Holds the digest helpers common to both platforms: a one-shot digest of a whole text and
 * lower-case hex encoding.
 */
#include "update/sha256.h"

namespace update {

std::string Sha256Hex(std::string_view data) {
  Sha256 h;
  h.Update(data);
  return h.HexDigest();
}

std::string hexLower(const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    // High nibble first, then the low one: 0xA7 gives "a7".
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

}  // namespace update
