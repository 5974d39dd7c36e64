// Files the library can't tokenise as the reference would are refused when
// they are loaded, with a reason that names what is wrong.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>

#include "support/temp_home.hpp"
#include "text/tokenizer.hpp"
#include "util/atomic_write.hpp"

namespace kavra::text {
namespace {

using nlohmann::json;

// Builds a small file that loads, afresh on each call, so a test can damage its own copy. The
// vocabulary uses ids 0 to 3 and the added token `<s>` takes 4, the next one; the damaged cases
// below rely on that numbering.
json good() {
  return {{"version", "1.0"},
          {"truncation", nullptr},
          {"padding", nullptr},
          {"added_tokens", {{{"id", 4}, {"content", "<s>"}, {"special", true}, {"normalized", false}}}},
          {"normalizer", {{"type", "NFC"}}},
          {"pre_tokenizer", {{"type", "Whitespace"}}},
          {"post_processor",
           {{"type", "TemplateProcessing"},
            {"single", {{{"SpecialToken", {{"id", "<s>"}, {"type_id", 0}}}}, {{"Sequence", {{"id", "A"}, {"type_id", 0}}}}}},
            {"special_tokens", {{"<s>", {{"id", "<s>"}, {"ids", {4}}, {"tokens", {"<s>"}}}}}}}},
          {"decoder", {{"type", "Fuse"}}},
          {"model", {{"type", "BPE"}, {"vocab", {{"a", 0}, {"b", 1}, {"ab", 2}, {"ba", 3}}}, {"merges", {"a b", "b a"}}}}};
}

TEST(TokenizerLoad, AGoodFileLoadsAndEncodes) {
  auto t = parse_tokenizer(good().dump());
  ASSERT_TRUE(t) << t.error();
  // The pre-tokenizer splits the text into `ab` and `ba`, and one merge turns each into a single
  // token, 2 and 3. The template then puts 4 in front; with the flag false that step is left out.
  EXPECT_EQ(t->encode("ab ba", true).value(), (std::vector<uint32_t>{4, 2, 3}));
  EXPECT_EQ(t->encode("ab ba", false).value(), (std::vector<uint32_t>{2, 3}));
}

// Every case changes a fresh good file and expects the exact reason, so a refusal for some other
// cause fails the test too.
TEST(TokenizerLoad, RefusalsNameWhatIsWrong) {
  struct Case {
    const char* name;
    std::function<void(json&)> damage;
    std::string reason;
  };
  // Some cases depend on the numbers in good(). The hole comes from giving `ab` and `ba` both id
  // 3, which leaves nothing at 2. The merge of `b` and `b` has known parts, but `bb` isn't a
  // token. `<s>` is missing from the vocabulary, so its place is 4, and 9 is refused. The
  // template's 12 lies beyond the last id, 4. The Punctuation case sits inside a Sequence, so the
  // reason must name the inner step and not the wrapper.
  const Case cases[] = {
      {"unknown normalizer", [](json& f) { f["normalizer"] = {{"type", "BertNormalizer"}}; },
       "unsupported normalizer `BertNormalizer`"},
      {"unknown model", [](json& f) { f["model"]["type"] = "WordPiece"; }, "unsupported model `WordPiece`"},
      {"unknown pre-tokenizer", [](json& f) { f["pre_tokenizer"] = {{"type", "Sequence"}, {"pretokenizers", {{{"type", "Punctuation"}}}}}; },
       "unsupported pre-tokenizer `Punctuation`"},
      {"unknown decoder", [](json& f) { f["decoder"] = {{"type", "WordPiece"}}; }, "unsupported decoder `WordPiece`"},
      {"unknown post-processor", [](json& f) { f["post_processor"] = {{"type", "BertProcessing"}}; },
       "unsupported post-processor `BertProcessing`"},
      {"a merge naming an unknown token", [](json& f) { f["model"]["merges"].push_back("a zz"); },
       "a merge names the token `zz`, which is not in the vocabulary"},
      {"a merge making an unknown token", [](json& f) { f["model"]["merges"].push_back("b b"); },
       "the merge of `b` and `b` makes a token that is not in the vocabulary"},
      {"a vocabulary with a hole", [](json& f) { f["model"]["vocab"]["ba"] = 3; f["model"]["vocab"]["ab"] = 3; },
       "the vocabulary has no token with id 2"},
      {"an id out of range", [](json& f) { f["model"]["vocab"]["ba"] = 70000; }, "the vocabulary's id for `ba` is out of range"},
      {"an added token with another id", [](json& f) { f["added_tokens"][0]["id"] = 9; },
       "the added token `<s>` has id 9 but the vocabulary gives it 4"},
      {"a template id out of range",
       [](json& f) { f["post_processor"]["special_tokens"]["<s>"]["ids"] = {12}; },
       "the post-processor adds the id 12, which is out of range"},
      {"a bad expression", [](json& f) { f["pre_tokenizer"] = {{"type", "Split"}, {"pattern", {{"Regex", "(a"}}}, {"behavior", "Isolated"}}; },
       "the Split pre-tokenizer's pattern is not a valid expression (end pattern with unmatched parenthesis)"},
      {"truncation", [](json& f) { f["truncation"] = {{"max_length", 8}}; }, "unsupported truncation"},
      {"a model without a type", [](json& f) { f["model"].erase("type"); }, "the model has no `type`"},
  };
  for (const Case& c : cases) {
    json f = good();
    c.damage(f);
    // The damaged object goes back through text, so the case takes the same way in as a real
    // file's content.
    auto t = parse_tokenizer(f.dump());
    ASSERT_FALSE(t) << c.name;
    EXPECT_EQ(t.error(), c.reason) << c.name;
  }
}

TEST(TokenizerLoad, DamagedOrMissingFilesAreRefusedWithTheirReason) {
  test::TempDir home;
  const auto folder = home.path();
  const std::string text = good().dump();
  // The closing brace of the outer object is the last character, so half of the text can't be
  // complete JSON.
  ASSERT_TRUE(atomic_write(folder / "cut.json", text.substr(0, text.size() / 2)));
  auto cut = load_tokenizer(folder / "cut.json");
  ASSERT_FALSE(cut);
  // The comparison ends before the column number, which shifts whenever good() changes length.
  EXPECT_TRUE(cut.error().starts_with("the file is not valid JSON (parse error at line 1, column ")) << cut.error();

  auto missing = load_tokenizer(folder / "none.json");
  ASSERT_FALSE(missing);
  // This is the system's own text for a file that doesn't exist.
  EXPECT_EQ(missing.error(), "No such file or directory");

  // The 600 open brackets are both too deep and never closed. Expecting the depth reason shows
  // that the limit of 512 trips before the missing ends are noticed.
  std::string deep(600, '[');
  auto nested = parse_tokenizer(deep);
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error(), "the file nests deeper than 512 levels");
}

}  // namespace
}  // namespace kavra::text
