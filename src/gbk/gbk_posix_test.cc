#include <gtest/gtest.h>

#include "gbk/gbk.h"

namespace gbk {
namespace {

// glibc has no characters for the user-defined areas of code page 936:
// such a pair is well formed but has no character.
TEST(Decode, UserDefinedPairHasNoCharacterInIconv) {
  EXPECT_EQ(Decode("\xAA\xA1" "A\xFE\xFE"), "\uFFFDA\uFFFD");
}

}  // namespace
}  // namespace gbk
