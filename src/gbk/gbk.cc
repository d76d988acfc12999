#include "gbk/gbk.h"

#include <algorithm>

#include "base/text.h"
#include "gbk/convert.h"

namespace gbk {
namespace {

bool isLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool isTrail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFE); }

}  // namespace

std::string Decode(std::string_view b) {
  if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") return std::string(b.substr(3));
  if (std::all_of(b.begin(), b.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(b);
  if (base::ValidUtf8(b)) return std::string(b);

  // The platform converters do not follow these rules for bad input (Wine
  // turns 0xFF into a private-use character and swallows a bad trail
  // byte), so the bytes are split here and only well-formed pairs are
  // handed over.
  std::vector<uint16_t> pairs;
  auto at = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
  for (size_t i = 0; i < b.size(); ++i)
    if (isLead(at(i)) && i + 1 < b.size() && isTrail(at(i + 1))) {
      pairs.push_back(static_cast<uint16_t>(at(i) << 8 | at(i + 1)));
      ++i;
    }
  std::vector<char32_t> chars;
  if (!pairs.empty() && !convertPairs(pairs, chars)) return std::string(b);

  std::string out;
  out.reserve(b.size() * 3 / 2);
  size_t next = 0;
  for (size_t i = 0; i < b.size(); ++i) {
    unsigned char c = at(i);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c == 0x80) {
      base::AppendRune(out, 0x20AC);
    } else if (isLead(c) && i + 1 < b.size() && isTrail(at(i + 1))) {
      char32_t r = chars[next++];
      base::AppendRune(out, r ? r : 0xFFFD);
      ++i;
    } else {
      base::AppendRune(out, 0xFFFD);
    }
  }
  return out;
}

}  // namespace gbk
