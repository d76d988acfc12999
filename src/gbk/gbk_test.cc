#include "gbk/gbk.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace gbk {
namespace {

// The same cases hold for the iconv build and the Windows build.
TEST(Decode, FollowsTheConsoleOutputRules) {
  struct Case {
    const char* title;
    std::string in;
    std::string want;
  } cases[] = {
      {"BOM then ASCII", "\xEF\xBB\xBFOK", "OK"},
      {"BOM alone", "\xEF\xBB\xBF", ""},
      {"rest after a BOM is not looked at", "\xEF\xBB\xBF\xC8\xB7\xFF", "\xC8\xB7\xFF"},
      {"two bytes of a BOM are GBK", "\xEF\xBB", "锘"},
      {"empty", "", ""},
      {"ASCII", "Ok.\r\n  \t", "Ok.\r\n  \t"},
      {"valid UTF-8", "已删除 1 规则。\r\n确定。", "已删除 1 规则。\r\n确定。"},
      {"UTF-8 replacement character is valid UTF-8", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
      {"GBK", "\xC8\xB7\xB6\xA8\xA1\xA3", "确定。"},
      {"GBK message",
       "\r\n\xC3\xBB\xD3\xD0\xD3\xEB\xD6\xB8\xB6\xA8\xB1\xEA\xD7\xBC\xCF\xE0\xC6\xA5\xC5\xE4\xB5"
       "\xC4\xB9\xE6\xD4\xF2\xA1\xA3\r\n",
       "\r\n没有与指定标准相匹配的规则。\r\n"},
      {"GBK punctuation as code page 936 has it", "\xA1\xA4\xA1\xAA", "·—"},
      {"trail byte below 0x80", "\x81\x40\x81\x7E", "丂亊"},
      {"trail byte 0x80", "\x81\x80", "亐"},
      {"0x80 alone is the euro sign", "\x80", "€"},
      {"euro sign among GBK", "5\x80\xC3\xFC\xC1\xEE", "5€命令"},
      {"0xFF", "A\xFF" "B", "A\uFFFDB"},
      {"lead byte before a digit", "\x81\x30", "\uFFFD0"},
      {"lead byte before 0x7F", "\x81\x7F", "\uFFFD\x7F"},
      {"lead byte before 0xFF", "\x81\xFF", "\uFFFD\uFFFD"},
      {"lead byte at the end", "\xC3\xFC\xC1", "命\uFFFD"},
      {"a lead byte pairs with the next byte", "\x81\xC3\xFC", "伱\uFFFD"},
      {"not GB18030 four-byte", "\x81\x30\x81\x30", "\uFFFD0\uFFFD0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Decode(c.in), c.want) << c.title;
}

TEST(Decode, ReadsEveryWellFormedPairAsOneCharacter) {
  // Every lead byte with every trail byte: no pair may swallow or leave
  // behind a byte of its neighbour.
  std::string all;
  size_t pairs = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead)
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F) continue;
      all += static_cast<char>(lead);
      all += static_cast<char>(trail);
      ++pairs;
    }
  ASSERT_EQ(pairs, 23940u);
  std::string out = Decode(all + "\x80");
  EXPECT_EQ(base::RuneCount(out), pairs + 1);
  EXPECT_TRUE(out.ends_with("€"));
}

}  // namespace
}  // namespace gbk
