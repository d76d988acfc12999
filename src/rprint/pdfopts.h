// PDF print options as they travel in a request's query.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/url.h"

namespace rprint {

using Query = base::Query;

struct PDFOptions {
  int64_t Copies = 0;   // 0 (one copy) or 2..999
  std::string Sides;    // "", "one-sided", "two-sided-long-edge", "two-sided-short-edge"
  std::string Media;    // "" or a name of knownMedia
  std::string Source;   // "" or a tray name or a 1-based index
  std::string Color;    // "", "color", "monochrome"
  std::string Pages;    // "" or 1..200 bytes of 0-9 , -
  bool operator==(const PDFOptions&) const = default;
};

}  // namespace rprint
