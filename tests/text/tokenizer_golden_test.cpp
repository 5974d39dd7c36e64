// Every tokenizer file against the reference library on the whole corpus:
// the same ids with and without special tokens, and the same decoded text.
#include <gtest/gtest.h>

#include "text/tokenizer.hpp"
#include "text/tokenizer_fixtures.hpp"

namespace kavra::text {
namespace {

// Dumping the line as JSON quotes it and escapes control characters, so a failure message stays on
// one row. Text over 120 bytes keeps its first 117 and gains three dots, which makes 120 again.
std::string shown(const std::string& line) {
  std::string out = nlohmann::json(line).dump();
  return out.size() > 120 ? out.substr(0, 117) + "..." : out;
}

class TokenizerGolden : public ::testing::TestWithParam<std::string> {};

TEST_P(TokenizerGolden, MatchesTheReferenceOnTheCorpus) {
  TOKENIZER_FIXTURES_OR_SKIP(fixtures);
  const std::string& name = GetParam();
  // Checked before at() so that a fixture that wasn't made fails with its name and not with an
  // exception.
  ASSERT_TRUE(fixtures.files.contains(name)) << name << " was not made";
  const auto& golden = fixtures.golden.at(name);
  ASSERT_FALSE(golden.contains("error")) << "the reference refused " << name << ": " << golden["error"];
  auto tokenizer = load_tokenizer(fixtures.files.at(name));
  ASSERT_TRUE(tokenizer) << tokenizer.error();

  const auto& lines = golden.at("lines");
  // Lines and corpus are paired by index alone, so their sizes must agree before the loop.
  ASSERT_EQ(lines.size(), fixtures.corpus.size());
  int failures = 0;
  // Stops after five differing lines, so a tokenizer that is wrong throughout doesn't flood the
  // log.
  for (size_t i = 0; i < fixtures.corpus.size() && failures < 5; ++i) {
    const std::string& text = fixtures.corpus[i];
    const auto& want = lines[i];
    auto with = tokenizer->encode(text, true);
    auto without = tokenizer->encode(text, false);
    ASSERT_TRUE(with && without) << shown(text);
    const auto want_with = want["with"].get<std::vector<uint32_t>>();
    const auto want_without = want["without"].get<std::vector<uint32_t>>();
    bool same = *with == want_with && *without == want_without;
    EXPECT_EQ(*with, want_with) << "line " << i << " " << shown(text) << " with special tokens";
    EXPECT_EQ(*without, want_without) << "line " << i << " " << shown(text) << " without special tokens";
    // Decoding starts from the reference ids, not from the ids just encoded, so an encoding
    // mistake doesn't show up again as a decoding one.
    auto decoded_with = tokenizer->decode(want_with);
    auto decoded_without = tokenizer->decode(want_without);
    ASSERT_TRUE(decoded_with && decoded_without) << shown(text);
    same = same && *decoded_with == want["decodedWith"] && *decoded_without == want["decodedWithout"];
    EXPECT_EQ(*decoded_with, want["decodedWith"].get<std::string>()) << "line " << i << " " << shown(text);
    EXPECT_EQ(*decoded_without, want["decodedWithout"].get<std::string>()) << "line " << i << " " << shown(text);
    // A bool adds 0 or 1, so a line with several mismatches still counts once.
    failures += !same;
  }
}

// The last argument names each case after its file. GoogleTest accepts only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(Files, TokenizerGolden,
                         ::testing::Values("llama3", "gemma3", "unigram", "spm_bpe", "writer", "variant_a",
                                           "variant_b", "variant_c"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kavra::text
