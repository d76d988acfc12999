#include "base/json.h"

#include <gtest/gtest.h>

namespace base {
namespace {

std::string Nested(int depth, char open, char close) {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(ParseJSON, RefusesNestingPastTheLimitWithoutParsingIt) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {Nested(64, '[', ']'), true},
      {Nested(65, '[', ']'), false},
      {"{\"a\":" + Nested(63, '[', ']') + "}", true},
      {"{\"a\":" + Nested(64, '[', ']') + "}", false},
      // Brackets inside texts are no nesting, escaped quotes do not end a text.
      {"[\"" + std::string(1000, '[') + "\"]", true},
      {"[\"\\\"" + std::string(1000, '{') + "\"]", true},
      {Nested(60000, '[', ']'), false},
      {std::string(200000, '['), false},
      {"not json", false},
      {"", false},
      {"{\"a\":1}", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseJSON(c.text).has_value(), c.ok) << c.text.substr(0, 80);
}

}  // namespace
}  // namespace base
