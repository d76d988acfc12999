#include <iconv.h>

#include "gbk/convert.h"

namespace gbk {

// glibc's CP936 agrees with Windows for every assigned pair; it has no
// characters for the user-defined areas, which Windows maps to the private
// use area, so those pairs come out as U+FFFD here.
bool convertPairs(const std::vector<uint16_t>& pairs, std::vector<char32_t>& out) {
  iconv_t cd = iconv_open("UTF-32LE", "CP936");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  out.reserve(pairs.size());
  for (uint16_t p : pairs) {
    char in[2] = {static_cast<char>(p >> 8), static_cast<char>(p & 0xFF)};
    unsigned char buf[8];
    char* ip = in;
    char* op = reinterpret_cast<char*>(buf);
    size_t inLeft = 2, outLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t rc = iconv(cd, &ip, &inLeft, &op, &outLeft);
    if (rc == static_cast<size_t>(-1) || inLeft != 0 || sizeof buf - outLeft != 4) {
      out.push_back(0);
      continue;
    }
    out.push_back(static_cast<char32_t>(buf[0] | buf[1] << 8 | buf[2] << 16 |
                                        static_cast<uint32_t>(buf[3]) << 24));
  }
  iconv_close(cd);
  return true;
}

}  // namespace gbk
