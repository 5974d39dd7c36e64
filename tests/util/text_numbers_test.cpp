// Words read as decimal numbers, and Unicode white space around and between words.
#include <gtest/gtest.h>

#include <cmath>

#include "util/json.hpp"
#include "util/utf8.hpp"

namespace kavra {
namespace {

TEST(ParseDecimal, Words) {
  const double inf = INFINITY;
  struct Case {
    const char* word;
    std::optional<double> value;
  } cases[] = {
      {"1.5", 1.5},     {"+1.5", 1.5},        {"-2e3", -2000}, {".5", 0.5},     {"1.", 1},
      {"inf", inf},     {"-Infinity", -inf},  {"1e999", inf},  {"1e-999", 0},   {"0x10", std::nullopt},
      {"+-1", std::nullopt}, {"", std::nullopt}, {"1a", std::nullopt}, {"e5", std::nullopt}, {" 1", std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(parse_decimal(c.word), c.value) << c.word;
  auto nan = parse_decimal("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(UnicodeSpace, TrimAndWords) {
  EXPECT_EQ(trim_unicode_space("\xC2\xA0\t a b\xE3\x80\x80 \r"), "a b");
  EXPECT_EQ(trim_unicode_space("\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");  // a byte-order mark is no space
  EXPECT_EQ(unicode_words("DOMAIN_MIN\xE2\x80\x83" "0  1\t2"),
            (std::vector<std::string_view>{"DOMAIN_MIN", "0", "1", "2"}));
  EXPECT_TRUE(unicode_words(" \xE2\x80\xA8 ").empty());
}

TEST(LossyUtf8, EachBrokenSequenceBecomesOneMark) {
  const std::string mark = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"ok \xE2\x82\xAC", "ok \xE2\x82\xAC"},                    // valid text stays
      {"a\xE2\x82" "b", "a" + mark + "b"},                      // a sequence cut short: one mark
      {"\xF0\x9F\x8E", mark},                                 // the same at the end
      {"\xFF\xFE", mark + mark},                               // bytes that start nothing: one each
      {"\xC0\xAF", mark + mark},                               // an overlong form
      {"\xED\xA0\x80", mark + mark + mark},                    // a surrogate
      {"\xE2\x82\xE2\x82\xAC", mark + "\xE2\x82\xAC"},          // a cut sequence before a whole one
  };
  for (const Case& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace kavra
