// Small tokenizer files that each show one rule the reference library
// follows, with the ids worked out by hand (and checked against it).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

#include "text/tokenizer.hpp"

namespace kavra::text {
namespace {

using nlohmann::json;

json added(uint32_t id, const std::string& content, json flags = json::object()) {
  json t = {{"id", id},         {"content", content}, {"single_word", false}, {"lstrip", false},
            {"rstrip", false}, {"normalized", false}, {"special", true}};
  t.update(flags);
  return t;
}

json bpe(json vocab, json merges, json options = json::object()) {
  json m = {{"type", "BPE"}, {"vocab", std::move(vocab)}, {"merges", std::move(merges)}};
  m.update(options);
  return m;
}

json file(json model, json pre = nullptr, json tokens = json::array(), json decoder = nullptr) {
  return {{"version", "1.0"},     {"truncation", nullptr}, {"padding", nullptr},
          {"added_tokens", tokens}, {"normalizer", nullptr}, {"pre_tokenizer", pre},
          {"post_processor", nullptr}, {"decoder", decoder}, {"model", model}};
}

// Letters a, b, c, a space and merges; "<m>" is an added token (id 7) where a row adds one.
json abc(json options = json::object()) {
  return bpe({{"a", 0}, {"b", 1}, {"c", 2}, {"ab", 3}, {"bc", 4}, {"abc", 5}, {" ", 6}}, {"b c", "a b"}, options);
}

json metaspace_file(const std::string& scheme) {
  json vocab = {{"\u2581", 0}, {"a", 1}, {"\u2581a", 2}, {"<t>", 3}};
  return file(bpe(vocab, {"\u2581 a"}), {{"type", "Metaspace"}, {"replacement", "\u2581"}, {"prepend_scheme", scheme}},
              {added(3, "<t>")});
}

struct Row {
  const char* name;
  json tokenizer;
  std::string text;
  std::vector<uint32_t> ids;
};

TEST(TokenizerEdgeCases, FollowTheReferenceRules) {
  json space_words = {{"type", "WhitespaceSplit"}};
  json bytes = {{"a", 0}, {"<unk>", 1}, {"<0xE2>", 2}, {"<0x82>", 3}, {"<0xAC>", 4}};
  const Row rows[] = {
      // A word that is a token itself skips the merges when asked to.
      {"ignore_merges on", file(abc({{"ignore_merges", true}})), "abc", {5}},
      {"ignore_merges off", file(abc()), "abc", {0, 4}},
      // An unknown character becomes its bytes when every byte has a token, else the unknown token.
      {"byte fallback", file(bpe(bytes, json::array(), {{"unk_token", "<unk>"}, {"byte_fallback", true}})), "a€", {0, 2, 3, 4}},
      {"no byte fallback", file(bpe(bytes, json::array(), {{"unk_token", "<unk>"}})), "a€", {0, 1}},
      {"fused unknowns", file(bpe(bytes, json::array(), {{"unk_token", "<unk>"}, {"fuse_unk", true}})), "a€€a", {0, 1, 0}},
      {"unknowns apart", file(bpe(bytes, json::array(), {{"unk_token", "<unk>"}})), "a€€a", {0, 1, 1, 0}},
      // single_word: only between non-word characters.
      {"single_word alone", file(abc(), space_words, {added(7, "<m>", {{"single_word", true}})}), "a <m> b", {0, 7, 1}},
      {"single_word inside a word", file(abc(), space_words, {added(7, "<m>", {{"single_word", true}})}), "a<m>", {0}},
      {"without single_word", file(abc(), space_words, {added(7, "<m>")}), "a<m>", {0, 7}},
      // lstrip takes the spaces before the token into it; rstrip those after.
      {"lstrip", file(abc(), nullptr, {added(7, "<m>", {{"lstrip", true}})}), "a  <m>", {0, 7}},
      {"no lstrip", file(abc(), nullptr, {added(7, "<m>")}), "a  <m>", {0, 6, 6, 7}},
      {"rstrip", file(abc(), nullptr, {added(7, "<m>", {{"rstrip", true}})}), "<m>  a", {7, 0}},
      // "first" adds the metaspace only where the input starts; "always" before every stretch.
      {"prepend first", metaspace_file("first"), "<t>a", {3, 1}},
      {"prepend always", metaspace_file("always"), "<t>a", {3, 2}},
      {"prepend first at the start", metaspace_file("first"), "a<t>a", {2, 3, 1}},
      {"prepend never", metaspace_file("never"), "a", {1}},
  };
  for (const Row& row : rows) {
    auto t = parse_tokenizer(row.tokenizer.dump());
    ASSERT_TRUE(t) << row.name << ": " << t.error();
    auto ids = t->encode(row.text, false);
    ASSERT_TRUE(ids) << row.name;
    EXPECT_EQ(*ids, row.ids) << row.name;
  }
}

TEST(TokenizerEdgeCases, DecodeSkipsSpecialTokensAndRefusesUnknownIds) {
  json tokens = {added(7, "<m>"), added(8, "<n>", {{"special", false}})};
  auto t = parse_tokenizer(file(abc(), nullptr, tokens).dump());
  ASSERT_TRUE(t) << t.error();
  // No decoder: the tokens joined by single spaces; the special one left out.
  EXPECT_EQ(t->decode(std::vector<uint32_t>{0, 7, 4, 8}).value(), "a bc <n>");
  auto unknown = t->decode(std::vector<uint32_t>{0, 99});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "the id 99 is not in the vocabulary");
  // Added tokens in the raw text are one id with and without special tokens.
  EXPECT_EQ(t->encode("ab<m>c", false).value(), (std::vector<uint32_t>{3, 7, 2}));
  EXPECT_EQ(t->encode("ab<m>c", true).value(), (std::vector<uint32_t>{3, 7, 2}));
  auto bad = t->encode("a\xFF", false);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "the text is not valid UTF-8");
  EXPECT_EQ(t->encode("", true).value(), std::vector<uint32_t>{});
}

TEST(TokenizerEdgeCases, OneTokenizerServesManyThreadsAtOnce) {
  json pre = {{"type", "ByteLevel"}, {"add_prefix_space", false}, {"use_regex", true}};
  json vocab = json::object();
  const std::u32string alphabet = U"abcdefghijklmnopqrstuvwxyzĠ";
  for (char32_t c : alphabet) {
    std::string s;
    if (c < 0x80) s.push_back(static_cast<char>(c));
    else s = "Ġ";
    vocab[s] = vocab.size();
  }
  vocab["Ġa"] = vocab.size();
  vocab["Ġab"] = vocab.size();
  const std::string json_text = file(bpe(vocab, {"Ġ a", "Ġa b"}), pre).dump();
  auto t = parse_tokenizer(json_text);
  ASSERT_TRUE(t) << t.error();
  std::string text;
  for (int i = 0; i < 2000; ++i) text += i % 3 ? " ab" : " abc" + std::string(1, static_cast<char>('a' + i % 26));
  const auto expected = t->encode(text, false).value();
  std::vector<std::thread> threads;
  std::atomic<int> same = 0;
  for (int k = 0; k < 4; ++k)
    threads.emplace_back([&] {
      try {
        // Loading (which compiles patterns) and encoding, shared and not, all at once.
        auto own = parse_tokenizer(json_text);
        for (int r = 0; r < 10; ++r) {
          same += t->encode(text, false).value() == expected;
          same += own && own->encode(text, false).value() == expected;
        }
      } catch (...) {
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(same.load(), 80);
}

}  // namespace
}  // namespace kavra::text
