// The config loader on any config.json: a text that decodes must encode
// and decode again to the same settings.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "rprint/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto c = rprint::DecodeConfig(text);
  if (!c) return 0;
  auto again = rprint::DecodeConfig(rprint::EncodeConfig(*c));
  if (!again || !(*again == *c)) std::abort();
  return 0;
}
