#include <gtest/gtest.h>

#include "gbk/gbk.h"

namespace gbk {
namespace {

// Windows maps the user-defined areas of code page 936 to the private use
// area, and the decoder passes that on.
TEST(Decode, UserDefinedPairIsPrivateUseOnWindows) {
  EXPECT_EQ(Decode("\xAA\xA1" "A"), "\uE000A");
}

}  // namespace
}  // namespace gbk
