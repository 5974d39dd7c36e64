/*
 * Checks that nesting depth is measured on raw text, so parse_strict returns an error for 300000
 * open brackets.
 */
#include <gtest/gtest.h>

#include "util/json.hpp"

namespace kavra::json_read {
namespace {

TEST(JsonDepth, DeepNestingIsRefusedBeforeParsing) {
  std::string deep(300000, '[');
  EXPECT_FALSE(nesting_within(deep));
  auto parsed = parse_strict(deep);
  ASSERT_FALSE(parsed);
  EXPECT_NE(parsed.error().find("nests deeper than 512"), std::string::npos);
  EXPECT_TRUE(nesting_within(std::string(512, '[') + std::string(512, ']')));
  // Unclosed text is enough: the 513th opening bracket already passes the limit of 512.
  EXPECT_FALSE(nesting_within(std::string(513, '{')));
  // Brackets inside strings do not count.
  EXPECT_TRUE(nesting_within("{\"a\":\"" + std::string(1000, '[') + "\\\"\"}"));
}

}  // namespace
}  // namespace kavra::json_read
