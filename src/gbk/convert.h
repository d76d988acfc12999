// The platform's code page 936 converter, used only for pairs already
// checked to be a lead byte and a trail byte.
#pragma once

#include <cstdint>
#include <vector>

namespace gbk {

// Fills out with one character per pair (lead << 8 | trail), 0 for a pair
// that has none. False when no converter is available.
bool convertPairs(const std::vector<uint16_t>& pairs, std::vector<char32_t>& out);

}  // namespace gbk
