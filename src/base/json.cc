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
