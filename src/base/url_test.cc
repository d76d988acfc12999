#include "base/url.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace base {
namespace {

TEST(ParseQuery, DecodesLikeAFormSubmission) {
  struct Case {
    const char* raw;
    Query want;
  } cases[] = {
      {"", {}},
      {"printer=HP+LaserJet&doc=%E6%8A%A5%E5%91%8A.pdf",
       {{"doc", "报告.pdf"}, {"printer", "HP LaserJet"}}},
      {"copies=3&copies=5&copies", {{"copies", "3"}, {"copies", "5"}, {"copies", ""}}},
      {"a=1&&b=2&", {{"a", "1"}, {"b", "2"}}},                 // empty pairs
      {"=x&k==v", {{"", "x"}, {"k", "=v"}}},                    // split at the first "="
      {"a=%2B%26%3D&b=%zz&c=%4&d=ok", {{"a", "+&="}, {"d", "ok"}}},  // bad escapes skip the pair
      {"a=1;b=2&c=3", {{"c", "3"}}},                            // ";" is not a separator
      {"%E6%89%93=%e5%8d%b0", {{"打", "印"}}},                 // lower-case hex
  };
  for (const auto& c : cases) EXPECT_EQ(ParseQuery(c.raw), c.want) << c.raw;
}

TEST(EncodeQuery, SortsKeysAndEscapes) {
  struct Case {
    Query q;
    const char* want;
  } cases[] = {
      {{}, ""},
      {{{"printer", "财务 HP"}, {"doc", "a&b=c/d?.txt"}, {"from", "pc-1_x.y~z"}},
       "doc=a%26b%3Dc%2Fd%3F.txt&from=pc-1_x.y~z&printer=%E8%B4%A2%E5%8A%A1+HP"},
      {{{"b", "2"}, {"a", "1"}, {"b", "1"}, {"B", "0"}}, "B=0&a=1&b=2&b=1"},
      {{{"k", "+%"}}, "k=%2B%25"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeQuery(c.q), c.want);
}

TEST(EncodeQuery, RoundTripsEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  Query q{{all, all}, {"x y", ""}};
  EXPECT_EQ(ParseQuery(EncodeQuery(q)), q);
}

TEST(QueryFirst, TakesTheEarliestValue) {
  Query q = ParseQuery("k=first&j=0&k=second");
  EXPECT_EQ(QueryFirst(q, "k"), "first");
  EXPECT_EQ(QueryFirst(q, "missing"), "");
}

TEST(ParseInt64, ReadsSignedDecimalThatFits) {
  struct Case {
    const char* s;
    bool ok;
    int64_t v;
  } cases[] = {
      {"0", true, 0},         {"+2", true, 2},          {"-3", true, -3},
      {"007", true, 7},       {"", false, 0},           {"+", false, 0},
      {" 2", false, 0},       {"2 ", false, 0},         {"1_000", false, 0},
      {"0x10", false, 0},     {"+-1", false, 0},        {"1e3", false, 0},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, 0},
      {"-9223372036854775808", true, INT64_MIN},
      {"-9223372036854775809", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    int64_t v = -42;
    EXPECT_EQ(ParseInt64(c.s, v), c.ok) << c.s;
    if (c.ok) {
      EXPECT_EQ(v, c.v) << c.s;
    }
  }
}

}  // namespace
}  // namespace base
