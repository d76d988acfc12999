// libFuzzer target: the request parser under the HTTP server. The input is
// what a peer sends on a connection: empty lines, a head, then a body, fed
// to the parser in small pieces as the server reads them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/http_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  base::HttpLimits limits;
  limits.max_head = 64 * 1024;
  limits.max_field = 8 * 1024;
  limits.max_line = 8 * 1024;
  in.remove_prefix(base::BlankLinesBefore(in));
  size_t end = base::HeadEnd(in.substr(0, limits.max_head + 1));
  if (end == 0) return 0;
  base::RequestParser p(limits);
  if (p.ParseHead(in.substr(0, end)) != 0) return 0;
  (void)p.Field("Expect");
  (void)p.RawField("X-OmbriPrint-Key");

  std::string_view rest = in.substr(end);
  std::string pending;
  char out[97];
  const size_t piece = 1 + size % 13;
  while (!p.BodyDone()) {
    size_t produced = 0;
    auto used = p.PutBody(pending, out, sizeof out, produced);
    if (!used) break;
    pending.erase(0, *used);
    if (*used == 0 && produced == 0) {
      if (rest.empty()) {
        (void)p.PutEOF();
        break;
      }
      size_t k = std::min(piece, rest.size());
      pending.append(rest.substr(0, k));
      rest.remove_prefix(k);
    }
  }
  return 0;
}
