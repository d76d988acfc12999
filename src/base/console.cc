#include "base/console.h"

#include "base/text.h"

namespace base {

std::vector<std::u16string> ConsolePieces(std::string_view utf8, size_t max) {
  std::u16string all = Utf8ToUtf16(utf8);
  std::vector<std::u16string> out;
  for (size_t at = 0; at < all.size();) {
    size_t n = std::min(max, all.size() - at);
    // A high surrogate at the end of the piece goes with its partner.
    if (n < all.size() - at && n > 1 && all[at + n - 1] >= 0xD800 && all[at + n - 1] <= 0xDBFF) --n;
    out.push_back(all.substr(at, n));
    at += n;
  }
  return out;
}

}  // namespace base
