#include <windows.h>

#include "gbk/convert.h"

namespace gbk {

bool convertPairs(const std::vector<uint16_t>& pairs, std::vector<char32_t>& out) {
  if (!IsValidCodePage(936)) return false;
  out.clear();
  out.reserve(pairs.size());
  for (uint16_t p : pairs) {
    char in[2] = {static_cast<char>(p >> 8), static_cast<char>(p & 0xFF)};
    wchar_t w[2];
    int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, in, 2, w, 2);
    out.push_back(n == 1 ? static_cast<char32_t>(w[0]) : 0);
  }
  return true;
}

}  // namespace gbk
