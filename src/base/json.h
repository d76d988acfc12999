// JSON as both servers and the data files write it: "<", ">" and "&" inside
// texts as \u003c, \u003e, \u0026, other characters as UTF-8.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace base {

using Json = nlohmann::ordered_json;

// The deepest nesting of arrays and objects accepted from outside.
inline constexpr int kMaxJSONDepth = 64;

// Parses JSON that came from outside (a file, a peer, a request body).
// Absent when the text is not JSON or nests arrays and objects deeper than
// maxDepth, so that hostile input can never exhaust a thread's stack.
std::optional<Json> ParseJSON(std::string_view text, int maxDepth = kMaxJSONDepth);

// indent < 0: compact, no blanks between tokens.
std::string EncodeJSON(const Json& v, int indent = -1);

// Reads an integer JSON value the way a strict decoder does: whole numbers
// that fit, nothing else. Returns false on a wrong type.
bool JsonInt64(const Json& v, long long& out);

}  // namespace base
