// PDF print options as they travel in a request's query.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/url.h"

namespace rprint {

// A URL query: key to its values in the order they came.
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

// The paper sizes we know, in the order they are matched.
inline constexpr std::array<std::string_view, 6> knownMedia = {"A3", "A4",     "A5",
                                                               "B5", "Letter", "Legal"};

// Each normaliser trims Unicode white space and lower-cases the value first;
// a value it does not accept gives "".
// "a4", "iso_a4_210x297mm", "na_letter_8.5x11in", "jis_b5_…", "a4.…": the
// name as knownMedia writes it.
std::string NormalizeMedia(std::string_view v);
// none/simplex/one-sided, duplexlong/duplexnotumble/two-sided-long-edge,
// duplexshort/duplextumble/two-sided-short-edge.
std::string NormalizeSides(std::string_view v);
// color/rgb/cmyk/auto-color to "color"; monochrome, gray, grey, black,
// bi-level, grayscale, auto-monochrome, process-monochrome to "monochrome".
std::string NormalizeColor(std::string_view v);

// Reads the keys "copies", "sides", "media", "source", "color" and "pages"
// (the first value of each; q may be null). Never fails: a value that is not
// accepted leaves its field empty.
PDFOptions ParsePDFOptions(const Query* q);

// One value for each field that is set ("copies" only above 1), unchanged;
// the receiver parses them again.
Query Values(const PDFOptions& o);

// A source that reads as an integer is a 1-based index into the printer's
// source list: the name at that place, or "" when out of range. Any other
// source names a tray and comes back unchanged.
std::string ResolveSource(std::string_view source, const std::vector<std::string>& sources);

}  // namespace rprint
