// URL query strings, read and written the way browsers and HTTP libraries
// do for application/x-www-form-urlencoded data.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

// A URL query: key to its values, each key's values in the order they came.
using Query = std::multimap<std::string, std::string>;

// Splits at "&", then each pair at its first "=" (a pair without one has an
// empty value), and decodes both sides with QueryUnescape. Empty pairs are
// skipped, and so are pairs holding ";" or a bad "%" escape; the rest of the
// query is still read.
Query ParseQuery(std::string_view raw);

// "k=v&k2=v2": keys in ascending byte order, each key's values in their
// order, both sides escaped with QueryEscape. An empty query gives "".
std::string EncodeQuery(const Query& q);

// Keeps A-Z a-z 0-9 - _ . ~, writes a blank as "+" and every other byte as
// "%XX" (upper-case hex).
std::string QueryEscape(std::string_view s);
// "+" becomes a blank and "%XX" the byte; "%" without two hex digits fails.
Result<std::string> QueryUnescape(std::string_view s);

// Decodes "%XX" escapes of one URL path element; "+" stays "+". "%"
// without two hex digits fails.
Result<std::string> PathUnescape(std::string_view s);

// The first value of key, or "" when the key is missing.
std::string QueryFirst(const Query& q, const std::string& key);

}  // namespace base
