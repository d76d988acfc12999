// Console output decoding: programs print in the console code page (GBK,
// code page 936, on Chinese Windows), in UTF-8, or in UTF-8 with a BOM.
#pragma once

#include <string>
#include <string_view>

namespace gbk {

// Returns the bytes as UTF-8:
// - a leading UTF-8 BOM is removed and the rest returned as it is;
// - plain ASCII and valid UTF-8 come back unchanged;
// - anything else is read as code page 936 (not GB18030): 0x80 alone is
//   the euro sign; 0xFF, and a lead byte not followed by a trail byte
//   (0x40-0x7E, 0x80-0xFE), become U+FFFD for that one byte; a pair with
//   no character becomes U+FFFD. Without a converter the bytes come back
//   unchanged.
// Never fails.
std::string Decode(std::string_view b);

}  // namespace gbk
