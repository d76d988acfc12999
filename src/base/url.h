// URL query texts.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace base {

// Key to its values in the order they came.
using Query = std::multimap<std::string, std::string>;

// "a=1&b=x+y&c=%41": percent-decoding, "+" as a blank; pairs that do not
// decode are skipped.
Query ParseQuery(std::string_view raw);
// Keys in ascending byte order, values percent-encoded, a blank as "+".
std::string EncodeQuery(const Query& q);
std::string QueryEscape(std::string_view s);

}  // namespace base
