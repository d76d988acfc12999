// Text bound for a console window, which takes UTF-16 rather than bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace base {

// The most UTF-16 units handed to the console in one call: older consoles
// refuse a single large write.
inline constexpr size_t kConsolePiece = 8192;

// The UTF-8 text as UTF-16 pieces of at most max units each (max >= 2),
// never splitting a surrogate pair. Invalid bytes become U+FFFD.
std::vector<std::u16string> ConsolePieces(std::string_view utf8, size_t max = kConsolePiece);

}  // namespace base
