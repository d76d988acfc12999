#include "base/console.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(ConsolePieces, SplitsOnlyBetweenWholeCharacters) {
  struct Case {
    std::string in;
    size_t max;
    std::vector<std::u16string> want;
  } cases[] = {
      {"", 4, {}},
      {"设置网页", 4, {u"设置网页"}},
      {"设置网页 ok", 4, {u"设置网页", u" ok"}},
      {"ab😀", 3, {u"ab", u"😀"}},  // the pair would straddle the cut
      {"a😀b", 3, {u"a😀", u"b"}},
      {"😀😀", 2, {u"😀", u"😀"}},
      {"x\xffy", 8, {u"x\uFFFDy"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ConsolePieces(c.in, c.max), c.want) << c.in;

  std::string big;
  for (int i = 0; i < 10000; ++i) big += "中😀";
  auto pieces = ConsolePieces(big);
  std::u16string joined;
  for (const auto& p : pieces) {
    EXPECT_LE(p.size(), kConsolePiece);
    EXPECT_FALSE(p.back() >= 0xD800 && p.back() <= 0xDBFF);
    joined += p;
  }
  EXPECT_EQ(joined.size(), 30000u);
}

}  // namespace
}  // namespace base
