#include "base/json.h"

namespace base {

std::string EncodeJSON(const Json& v, int indent) {
  std::string s = v.dump(indent, ' ', false, Json::error_handler_t::replace);
  // These characters can only appear inside strings, so a plain replace is
  // safe and keeps the output readable by anything that reads JSON.
  std::string out;
  out.reserve(s.size() + 16);
  for (char c : s) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

// The deepest nesting in the text, counted without parsing: brackets inside
// strings do not count. Stops counting once past limit.
int NestingDepth(std::string_view s, int limit) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > deepest) deepest = depth;
        if (deepest > limit) return deepest;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
    }
  }
  return deepest;
}

}  // namespace

std::optional<Json> ParseJSON(std::string_view text, int maxDepth) {
  if (NestingDepth(text, maxDepth) > maxDepth) return std::nullopt;
  Json v = Json::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

bool JsonInt64(const Json& v, long long& out) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      auto u = v.get<unsigned long long>();
      if (u > static_cast<unsigned long long>(INT64_MAX)) return false;
      out = static_cast<long long>(u);
    } else {
      out = v.get<long long>();
    }
    return true;
  }
  return false;
}

}  // namespace base
