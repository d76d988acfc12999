// JSON as both servers and the data files write it: "<", ">" and "&" inside
// texts as \u003c, \u003e, \u0026, other characters as UTF-8.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace base {

using Json = nlohmann::ordered_json;

// indent < 0: compact, no blanks between tokens.
std::string EncodeJSON(const Json& v, int indent = -1);

// Reads an integer JSON value the way a strict decoder does: whole numbers
// that fit, nothing else. Returns false on a wrong type.
bool JsonInt64(const Json& v, long long& out);

}  // namespace base
