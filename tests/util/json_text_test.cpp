#include <gtest/gtest.h>

#include "ipc/events.hpp"
#include "util/json.hpp"

namespace kavra {
namespace {

TEST(JsonText, TextThatIsNotUtf8IsRepairedWhereAPlainDumpWouldThrow) {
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
  events::unsubscribe(sink);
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
  EXPECT_EQ(repeats[1].outer_key, "config");
  EXPECT_EQ(repeats[1].key, "level");
  EXPECT_FALSE(repeats[1].outermost);
  EXPECT_EQ(repeats[2].outer_key, "list");
  EXPECT_EQ(json_read::parse_strict(R"({"a": {"b": 1, "b": 1}})").error(), "duplicate field `b`");
  auto broken = json_read::parse_noting_repeats("{\"a\": \xFF", repeats);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("parse error at line 1")) << broken.error();
}

}  // namespace
}  // namespace kavra
