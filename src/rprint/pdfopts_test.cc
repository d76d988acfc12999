#include "rprint/pdfopts.h"

#include <gtest/gtest.h>

namespace rprint {
namespace {

PDFOptions opts(int64_t copies, const char* sides, const char* media, std::string source,
                const char* color, std::string pages) {
  return PDFOptions{copies, sides, media, std::move(source), color, std::move(pages)};
}

TEST(NormalizePDF, MediaSidesAndColor) {
  struct Case {
    std::string (*fn)(std::string_view);
    const char* in;
    const char* want;
  } cases[] = {
      {NormalizeMedia, "a4", "A4"},
      {NormalizeMedia, " A4 ", "A4"},
      {NormalizeMedia, "iso_a4_210x297mm", "A4"},
      {NormalizeMedia, "ISO_A4_210x297mm", "A4"},
      {NormalizeMedia, "na_letter_8.5x11in", "Letter"},
      {NormalizeMedia, "na_legal_8.5x14in", "Legal"},
      {NormalizeMedia, "jis_b5_182x257mm", "B5"},
      {NormalizeMedia, "iso_b5_176x250mm", "B5"},
      {NormalizeMedia, "letter", "Letter"},
      {NormalizeMedia, "b5", "B5"},
      {NormalizeMedia, "A3.Transverse", "A3"},
      {NormalizeMedia, "\u3000a5\u00A0", "A5"},  // Unicode white space
      {NormalizeMedia, "A4_extra", ""},
      {NormalizeMedia, "iso_a4", ""},
      {NormalizeMedia, "na_a4", ""},
      {NormalizeMedia, "A6", ""},
      {NormalizeMedia, "tabloid", ""},
      {NormalizeMedia, "", ""},
      {NormalizeSides, "DuplexLong", "two-sided-long-edge"},
      {NormalizeSides, " duplexnotumble ", "two-sided-long-edge"},
      {NormalizeSides, "Two-Sided-Short-Edge", "two-sided-short-edge"},
      {NormalizeSides, "DuplexTumble", "two-sided-short-edge"},
      {NormalizeSides, "duplexshort", "two-sided-short-edge"},
      {NormalizeSides, "Simplex", "one-sided"},
      {NormalizeSides, "none", "one-sided"},
      {NormalizeSides, "one-sided", "one-sided"},
      {NormalizeSides, "duplex", ""},
      {NormalizeSides, "", ""},
      {NormalizeColor, "Grey", "monochrome"},
      {NormalizeColor, "CMYK", "color"},
      {NormalizeColor, "RGB", "color"},
      {NormalizeColor, "auto-color", "color"},
      {NormalizeColor, "Process-Monochrome", "monochrome"},
      {NormalizeColor, "bi-level", "monochrome"},
      {NormalizeColor, "GRAYSCALE", "monochrome"},
      {NormalizeColor, "black", "monochrome"},
      {NormalizeColor, "auto", ""},
      {NormalizeColor, "colour", ""},
      {NormalizeColor, "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fn(c.in), c.want) << "'" << c.in << "'";
}

TEST(ParsePDFOptions, ReadsEachKeyWithinItsBounds) {
  std::string name64(64, 'T'), name65(65, 'T');
  std::string digits200(200, '1'), digits201(201, '1');
  struct Case {
    std::string query;
    PDFOptions want;
  } cases[] = {
      {"", {}},
      {"copies=1", {}},
      {"copies=0", {}},
      {"copies=-3", {}},
      {"copies=abc", {}},
      {"copies=+2+", {}},           // "+" is a blank in a query: ' 2 '
      {"copies=%202", {}},          // ' 2'
      {"copies=99999999999999999999", {}},
      {"copies=2", opts(2, "", "", "", "", "")},
      {"copies=%2B2", opts(2, "", "", "", "", "")},
      {"copies=999", opts(999, "", "", "", "", "")},
      {"copies=1000", opts(999, "", "", "", "", "")},
      {"copies=5000", opts(999, "", "", "", "", "")},
      {"copies=3&copies=5", opts(3, "", "", "", "", "")},
      {"sides=DuplexLong&media=ISO_A4_210x297mm&color=Grey",
       opts(0, "two-sided-long-edge", "A4", "", "monochrome", "")},
      {"sides=duplex&media=A4_extra&color=auto", {}},
      {"source=AUTO", {}},
      {"source=auto", {}},
      {"source=+Auto%09", {}},
      {"source=++Tray+2+", opts(0, "", "", "Tray 2", "", "")},
      {"source=%E6%89%8B%E5%8A%A8%E8%BF%9B%E7%BA%B8", opts(0, "", "", "手动进纸", "", "")},
      {"source=3", opts(0, "", "", "3", "", "")},
      {"source=" + name64, opts(0, "", "", name64, "", "")},
      {"source=" + name65, {}},
      {"pages=1+-+3,+5", opts(0, "", "", "", "", "1-3,5")},
      {"pages=3-1", opts(0, "", "", "", "", "3-1")},
      {"pages=1,,2", opts(0, "", "", "", "", "1,,2")},
      {"pages=-", opts(0, "", "", "", "", "-")},
      {"pages=1-3;5", {}},
      {"pages=1-3%3B5", {}},
      {"pages=1%092", {}},          // only U+0020 is removed
      {"pages=" + digits200, opts(0, "", "", "", "", digits200)},
      {"pages=" + digits201, {}},
      {"pages=++++", {}},
      {"pages=%EF%BC%91", {}},       // a full-width digit is not a digit
  };
  for (const auto& c : cases) {
    Query q = base::ParseQuery(c.query);
    EXPECT_EQ(ParsePDFOptions(&q), c.want) << c.query;
  }
  EXPECT_EQ(ParsePDFOptions(nullptr), PDFOptions{});
}

TEST(PDFOptionValues, HoldOneValuePerSetField) {
  struct Case {
    PDFOptions o;
    Query want;
  } cases[] = {
      {{}, {}},
      {opts(1, "", "", "", "", ""), {}},
      {opts(3, "one-sided", "", "", "", ""), {{"copies", "3"}, {"sides", "one-sided"}}},
      {opts(7, "two-sided-short-edge", "Letter", "Tray 2", "color", "1-3,5"),
       {{"copies", "7"}, {"sides", "two-sided-short-edge"}, {"media", "Letter"},
        {"source", "Tray 2"}, {"color", "color"}, {"pages", "1-3,5"}}},
      // No bounds are applied here; the receiver parses again.
      {opts(5000, "", "", "", "", "x"), {{"copies", "5000"}, {"pages", "x"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Values(c.o), c.want) << base::EncodeQuery(c.want);
}

TEST(PDFOptionValues, SurviveTheTripThroughAURL) {
  PDFOptions o{12, "two-sided-long-edge", "A3", "纸盒 2 & 3", "monochrome", "2-4,9"};
  Query sent = Values(o);
  sent.emplace("printer", "HP");
  Query got = base::ParseQuery(base::EncodeQuery(sent));
  EXPECT_EQ(ParsePDFOptions(&got), o);
}

TEST(ResolveSource, NumbersIndexTheSourceList) {
  std::vector<std::string> list = {"Auto", "Tray 1", "Tray 2"};
  struct Case {
    const char* source;
    std::vector<std::string> list;
    const char* want;
  } cases[] = {
      {"2", list, "Tray 1"},   {"1", list, "Auto"},   {"3", list, "Tray 2"},
      {"+3", list, "Tray 2"},  {"0", list, ""},       {"4", list, ""},
      {"-1", list, ""},        {"Tray 2", list, "Tray 2"},
      {"2", {}, ""},           {"Tray 9", {}, "Tray 9"},
      {"99999999999999999999", list, "99999999999999999999"},  // does not read as an integer
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveSource(c.source, c.list), c.want) << c.source;
}

}  // namespace
}  // namespace rprint
