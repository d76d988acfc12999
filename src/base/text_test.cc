#include "base/text.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(EqualFold, MatchesNamesThatDifferOnlyInCase) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"Office Laser 100", "office laser 100", true},
      {"HP LaserJet", "hp laserjet", true},
      {"ÄÖÜ Drucker", "äöü drucker", true},          // Latin-1 letters
      {"ΣΊΣΥΦΟΣ", "σίσυφος", true},                   // Greek with final sigma
      {"Кухня", "КУХНЯ", true},                       // Cyrillic
      {"\u212A", "k", true},                          // Kelvin sign folds to k
      {"打印机", "打印机", true},
      {"打印机1", "打印机2", false},
      {"abc", "abcd", false},
      {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(EqualFold(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST(Text, Utf16RoundTripAndTrim) {
  std::string s = "共享 printer 😀";
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  EXPECT_EQ(Utf8ToUtf16("😀").size(), 2u);
  EXPECT_EQ(TrimSpace(" \t\u3000key\u00A0 \n"), "key");
  EXPECT_EQ(TrimSpace("   "), "");
  EXPECT_EQ(ToLower("ISO_A4_210x297MM"), "iso_a4_210x297mm");
  EXPECT_EQ(JoinList({"a", "b c"}), "[a b c]");
  EXPECT_EQ(JoinList({}), "[]");
  EXPECT_EQ(Sprintf("%d-%s", 5, "x"), "5-x");
}

TEST(Text, CutRunesCountsCodePointsAndNeverSplitsOne) {
  struct Case {
    std::string in;
    size_t max;
    std::string out;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "ab…"},
      {"报表报表", 4, "报表报表"},
      {"报表报表报", 4, "报表报…"},
      {"a😀😀b", 3, "a😀…"},
      {"x\xff\xfe\xfdy", 4, "x\xff\xfe…"},
      {"", 0, ""},
      {"a", 0, ""},
      {"ab", 1, "…"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CutRunes(c.in, c.max), c.out) << c.in << " / " << c.max;
  }
}

TEST(Text, CutBytesKeepsWholeCodePoints) {
  struct Case {
    std::string in;
    size_t max;
    std::string out;
  } cases[] = {
      {"abcdef", 6, "abcdef"},
      {"abcdef", 5, "ab…"},
      {"报表报表", 12, "报表报表"},
      {"报表报表", 11, "报表…"},   // 6 + 3
      {"报表报表", 8, "报…"},      // a second 报 would need 9
      {"a😀b", 5, "a…"},
      {"abcd", 2, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CutBytes(c.in, c.max), c.out) << c.in << " / " << c.max;
  }
}

}  // namespace
}  // namespace base
