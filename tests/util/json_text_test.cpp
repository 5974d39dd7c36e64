/*
 * Checks how JSON text is written, read and quoted in messages. On the way out, bytes that are not
 * UTF-8 are replaced, in dump_lossy and in event payloads alike. On the way in,
 * parse_noting_repeats lists repeated keys for its caller where parse_strict refuses them, and
 * both hand back failures as error text. Values echoed in messages are shortened.
 */
#include <gtest/gtest.h>

#include "ipc/events.hpp"
#include "util/json.hpp"

namespace kavra {
namespace {

TEST(JsonText, TextThatIsNotUtf8IsRepairedWhereAPlainDumpWouldThrow) {
  // FF is one bad byte and gives one mark; C0 AF gives two, one for each byte.
  Json value = {{"name\xFF", {"ok", "clip\xC0\xAF.mp4"}}, {"n", 1}};
  EXPECT_THROW((void)value.dump(), Json::type_error);
  EXPECT_EQ(dump_lossy(value), "{\"name\xEF\xBF\xBD\":[\"ok\",\"clip\xEF\xBF\xBD\xEF\xBF\xBD.mp4\"],\"n\":1}");
  EXPECT_EQ(dump_lossy(Json{{"a", "é"}}), "{\"a\":\"é\"}");

  // Events carry the repaired text to every window.
  Json seen;
  int sink = events::subscribe([&](const std::string&, const Json& payload, const std::optional<std::string>&) {
    seen = payload;
  });
  events::emit("test://utf8", value);
  // The handler writes to a local by reference, so it must be gone before this test returns.
  events::unsubscribe(sink);
  // The plain dump throws on bad bytes, so this also proves the payload arrived already repaired.
  EXPECT_EQ(seen.dump(), dump_lossy(value));
}

TEST(JsonText, RepeatedKeysAreNotedWithTheOutermostKeyTheySitUnder) {
  std::vector<json_read::RepeatedKey> repeats;
  auto value = json_read::parse_noting_repeats(
      R"({"a": 1, "a": 2, "config": {"x": {"level": 1, "level": 2}}, "list": [{"k": 1, "k": 2}]})", repeats);
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["a"], 2);  // the later value wins
  ASSERT_EQ(repeats.size(), 3u);
  EXPECT_TRUE(repeats[0].outermost);
  EXPECT_EQ(repeats[0].key, "a");
  // The key repeats inside "x", but the outermost key above it is reported.
  EXPECT_EQ(repeats[1].outer_key, "config");
  EXPECT_EQ(repeats[1].key, "level");
  EXPECT_FALSE(repeats[1].outermost);
  EXPECT_EQ(repeats[2].outer_key, "list");
  EXPECT_EQ(json_read::parse_strict(R"({"a": {"b": 1, "b": 1}})").error(), "duplicate field `b`");
  auto broken = json_read::parse_noting_repeats("{\"a\": \xFF", repeats);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("parse error at line 1")) << broken.error();
}

TEST(JsonText, NumbersNoDoubleHoldsAreAParseFailureNotAnException) {
  // The largest double is about 1.8e308, so even 1e309 overflows, at the top level or nested.
  for (const char* text : {"1e999", "-1e400", "[1e309]", R"({"memoryMb": 1e999})"}) {
    std::vector<json_read::RepeatedKey> repeats;
    auto parsed = json_read::parse_noting_repeats(text, repeats);
    ASSERT_FALSE(parsed) << text;
    EXPECT_TRUE(parsed.error().starts_with("number overflow parsing")) << parsed.error();
    EXPECT_FALSE(json_read::parse_strict(text)) << text;
  }
  EXPECT_EQ(*json_read::parse_strict("1e-400"), Json(0.0));  // too small is zero, as it reads
}

TEST(JsonText, EchoedValuesAreCutAtACharacterAndNumbersStayShort) {
  EXPECT_EQ(json_read::describe(Json("short")), "string \"short\"");
  EXPECT_EQ(json_read::describe(Json(std::string(100, 'x'))), "string \"" + std::string(80, 'x') + "\u2026\"");
  // A two-byte character across the cut is left out whole.
  EXPECT_EQ(json_read::describe(Json(std::string(79, 'x') + "\u00e9" + std::string(30, 'y'))),
            "string \"" + std::string(79, 'x') + "\u2026\"");
  // Large and tiny values switch to an exponent: 1e308 written out would take 309 digits.
  const std::vector<std::pair<double, std::string>> numbers = {
      {1e308, "floating point `1e+308`"}, {30.0, "floating point `30.0`"}, {29.97, "floating point `29.97`"},
      {1e21, "floating point `1000000000000000000000.0`"}, {1e-9, "floating point `1e-09`"}, {0.0, "floating point `0.0`"}};
  for (auto& [value, shown] : numbers) EXPECT_EQ(json_read::describe(Json(value)), shown);
  // The 1000-character name must be cut for the whole message to stay under 130 bytes.
  EXPECT_LT(json_read::unknown_variant(std::string(1000, 'v'), {"a"}).size(), 130u);
}

}  // namespace
}  // namespace kavra
