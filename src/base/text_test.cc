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

}  // namespace
}  // namespace base
