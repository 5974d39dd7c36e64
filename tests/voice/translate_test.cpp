// Translation: the language codes and directions, the decoding rules, and the
// `translate` command through the dispatcher with stand-in packs whose answer
// is known ([10, 11, 12] for every prompt).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/temp_home.hpp"
#include "text/tokenizer.hpp"
#include "util/utf8.hpp"
#include "voice/packs.hpp"
#include "voice/translate.hpp"
#include "voice/translator_fixtures.hpp"
#include "voice/voice_fixtures.hpp"

namespace kavra::voice {
namespace {

namespace fs = std::filesystem;
using testing::voice_call;

// The tests also use -kNaN, because the token choice tells a NaN with its sign bit set from one
// without.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// An empty list of texts still becomes a JSON array, so the command sees a present but empty
// "texts" key.
Json args(std::vector<std::string> texts, const std::string& from, const std::string& to) {
  return {{"texts", texts}, {"from", from}, {"to", to}};
}

TEST(TranslateRules, CodesAndDirectionsWithoutPacks) {
  test::TempHome home;
  reset_translators_for_tests();
  // The rows pin the order of the checks. Equal codes return the texts untouched, spaces included,
  // even when the code is unknown. Next an unknown code is named, so "mr" to "xx" complains about
  // "xx" and not about the pair. Then comes the direction, and the missing pack is reported last.
  struct Case {
    std::vector<std::string> texts;
    std::string from, to;
    std::expected<std::vector<std::string>, std::string> answer;
  } cases[] = {
      {{"  as typed ", ""}, "xx", "xx", std::vector<std::string>{"  as typed ", ""}},
      {{"a"}, "hi", "hi", std::vector<std::string>{"a"}},
      {{"a"}, "hi", "mr", std::unexpected("Translate between English and an Indian language (Hindi ↔ Marathi isn't supported yet).")},
      {{"a"}, "mr", "xx", std::unexpected("We can't translate \"xx\" yet.")},
      {{"a"}, "xx", "en", std::unexpected("We can't translate \"xx\" yet.")},
      {{"a"}, "EN", "hi", std::unexpected("We can't translate \"EN\" yet.")},
      {{"a"}, "en", "hinglish", std::unexpected("Download \"Translate from English\" first. It works offline after that.")},
      {{"a"}, "hinglish", "en", std::unexpected("Download \"Translate to English\" first. It works offline after that.")},
  };
  for (const auto& c : cases) {
    auto got = voice_call("translate", args(c.texts, c.from, c.to));
    SCOPED_TRACE(c.from + " -> " + c.to);
    if (c.answer) {
      ASSERT_TRUE(got) << got.error();
      EXPECT_EQ(got->get<std::vector<std::string>>(), *c.answer);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), c.answer.error());
    }
  }
  // A missing pack has to be noticed before any engine is loaded, so none of the rows may raise
  // the count.
  EXPECT_EQ(translator_loads_for_tests(), 0);
}

TEST(TranslateRules, DecodingLimitsAndTokenChoice) {
  // The limit is three times the prompt length, kept between 16 and 256: 5 gives 15 and is raised
  // to 16, 6 gives 18, 85 gives 255, and 86 gives 258 and is cut to 256.
  for (auto [prompt, limit] : {std::pair<size_t, size_t>{0, 16}, {5, 16}, {6, 18}, {85, 255}, {86, 256}, {400, 256}})
    EXPECT_EQ(decode_limit(prompt), limit) << prompt;

  // The choice follows a total order in which the sign of NaN and of zero counts. A plain > would
  // be false for each comparison with NaN and would treat the two zeros as a tie. The row {0.0f,
  // -0.0f} shows the difference: a tie would pick index 1, the order picks 0.
  struct Case {
    std::vector<float> row;
    std::optional<size_t> pick;
  } cases[] = {
      {{}, std::nullopt},
      {{1, 3, 3, 2}, 2},                       // ties: the highest index
      {{kInf, kNaN, 5}, 1},                    // a positive NaN ranks above +inf
      {{-kNaN, -kInf, -1e30f}, 2},             // a negative NaN below -inf
      {{-kNaN, -kInf}, 1},
      {{kInf, kInf, 1}, 1},
      {{0.0f, -0.0f}, 0},                      // +0 above -0
      {{-0.0f, 0.0f}, 1},
      {{-3, -2, -7}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_next_token(c.row), c.pick) << ::testing::PrintToString(c.row);

  // Ids outside the vocabulary, negative ones included, become 3. The same list is used for both
  // sizes: 32321 is the last id that English keeps, while 122671 still passes for the Indic one.
  const int64_t ids[] = {10, 32321, 32322, 122671, -1};
  EXPECT_EQ(clamp_token_ids(ids, kEnglishVocabulary), (std::vector<uint32_t>{10, 32321, 3, 3, 3}));
  EXPECT_EQ(clamp_token_ids(ids, kIndicVocabulary), (std::vector<uint32_t>{10, 32321, 32322, 122671, 3}));
}

class TranslateStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_translators_for_tests();
    const auto& f = text::testing::tokenizer_fixtures();
    // Missing fixture files skip the test, while files that are there but failed to prepare make
    // it fail. TearDown still runs after a skip.
    if (!f.missing.empty()) GTEST_SKIP() << f.missing;
    ASSERT_TRUE(f.failure.empty()) << f.failure;
    word_list_ = f.files.at("unigram");
    auto loaded = text::load_tokenizer(word_list_);
    ASSERT_TRUE(loaded) << loaded.error();
    tokenizer_ = *loaded;
    root_ = *voice_models_dir();
  }
  void TearDown() override { reset_translators_for_tests(); }
  void lay(const std::string& pack, const std::string& variant = "chain") {
    testing::lay_translator_pack(root_, pack, word_list_, variant);
  }
  std::string decoded(const std::vector<uint32_t>& ids) {
    auto text = tokenizer_.decode(ids);
    // ASSERT can't be used in a function that returns a value, so a failed decode is recorded here
    // and value_or lets the helper go on with an empty string.
    EXPECT_TRUE(text) << text.error();
    return std::string(kavra::trim_unicode_space(text.value_or("")));
  }
  size_t prompt_ids(const std::string& prompt) { return tokenizer_.encode(prompt, true)->size(); }

  test::TempHome home_;
  fs::path word_list_, root_;
  text::Tokenizer tokenizer_;
};

TEST_F(TranslateStandIn, TranslatesEachTextWithProgressAndKeepsTheEngine) {
  lay("mt_en_indic");
  testing::VoiceProgressLog log;
  auto got = voice_call("translate", args({"Hello there", "  \t ", "Good morning"}, "en", "hi"));
  ASSERT_TRUE(got) << got.error();
  const std::string answer = decoded({10, 11, 12});
  // The blank text must come back as "", so an empty answer would make the comparison below unable
  // to tell a translated text from a skipped one.
  ASSERT_FALSE(answer.empty());
  EXPECT_EQ(got->get<std::vector<std::string>>(), (std::vector<std::string>{answer, "", answer}));
  std::vector<double> percents;
  for (auto& e : log.of("translate", "hi")) {
    EXPECT_EQ(e["stage"], "translating");
    percents.push_back(e["percent"].get<double>());
  }
  // The blank text counts as a step too: 1 of 3 is 33.3 and 2 of 3 is 66.7, both rounded down,
  // then 100.
  EXPECT_EQ(percents, (std::vector<double>{33, 66, 100}));

  // English into Hinglish is the same direction and engine, tagged hin_Deva;
  // an empty list still needs the engine and sends nothing.
  auto again = voice_call("translate", args({"Bye"}, "en", "hinglish"));
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->get<std::vector<std::string>>(), std::vector<std::string>{answer});
  auto none = voice_call("translate", args({}, "en", "mr"));
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
  EXPECT_EQ(log.of("translate", "mr").size(), 0u);
  // Hindi, Hinglish and Marathi as targets share one engine, so the three calls load it once.
  EXPECT_EQ(translator_loads_for_tests(), 1);
}

TEST_F(TranslateStandIn, ModelVariantsAndBrokenFiles) {
  lay("mt_indic_en", "endless");
  // Never a 2: the loop runs to its limit, 10 11 12 repeating.
  auto endless = translate_texts(root_, {"नमस्ते दोस्तों"}, "hi", "en", nullptr);
  ASSERT_TRUE(endless) << endless.error();
  std::vector<uint32_t> repeating;
  // The prompt is the source tag, the target tag and the text, and the limit is worked out from
  // the ids of all three.
  const size_t limit = decode_limit(prompt_ids("hin_Deva eng_Latn नमस्ते दोस्तों"));
  // One id fewer than the limit is produced. With a limit of 18 that is 17 ids, ending at k = 16
  // with 10 + 16 % 3 = 11.
  for (size_t k = 0; k + 1 < limit; ++k) repeating.push_back(10 + static_cast<uint32_t>(k % 3));
  EXPECT_EQ((*endless)[0], decoded(repeating));

  struct Case {
    std::string variant, answer;
  } cases[] = {
      {"nan", decoded({10, 11, 12})},
      {"flat", "The translator stopped unexpectedly (unexpected output shape)."},
  };
  for (const auto& c : cases) {
    // Without the reset, the engine kept from the previous variant would answer, and the newly
    // laid files would not be read.
    reset_translators_for_tests();
    lay("mt_indic_en", c.variant);
    auto got = translate_texts(root_, {"a", "b"}, "hi", "en", nullptr);
    SCOPED_TRACE(c.variant);
    // The expected string is either a translation or an error, so one field serves both outcomes.
    // A variant that took the wrong branch would fail on the text.
    if (got) EXPECT_EQ((*got)[0], c.answer);
    else EXPECT_EQ(got.error(), c.answer);
  }

  // A word list the library can't read: said, nothing kept, the next call loads again.
  reset_translators_for_tests();
  lay("mt_indic_en");
  // Only the target word list is spoilt. The file is valid JSON, so the refusal has to come from
  // the tokenizer library rejecting its content.
  testing::write_text(root_ / "mt_indic_en" / "tokenizer_tgt.json", R"({"model": {"type": "WordPiece"}})");
  auto broken = translate_texts(root_, {"a"}, "hi", "en", nullptr);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("We couldn't read the translator's word list (")) << broken.error();
  EXPECT_TRUE(broken.error().ends_with("). Try downloading it again.")) << broken.error();
  // Laying the pack again restores the word list. There is no reset in between, so the success
  // below shows that the failed load left nothing behind.
  lay("mt_indic_en");
  auto fixed = translate_texts(root_, {"a"}, "hi", "en", nullptr);
  ASSERT_TRUE(fixed) << fixed.error();
  // The failed attempt is not counted, and the reset above cleared the loads of the earlier
  // variants.
  EXPECT_EQ(translator_loads_for_tests(), 1);
}

TEST_F(TranslateStandIn, AHolderThatDiesBreaksTheTranslatorUntilRestart) {
  lay("mt_en_indic");
  // The progress callback runs while the translator is held, so throwing from it ends the call in
  // the middle of its work.
  auto dies = [](double) { throw std::runtime_error("cut short"); };
  // The exception must reach the caller as it was thrown, not be turned into an error sentence.
  EXPECT_THROW((void)translate_texts(root_, {"Hello"}, "en", "hi", dies), std::runtime_error);
  auto got = voice_call("translate", args({"Hello"}, "en", "hi"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "The translator is busy. Try again.");
  // Equal codes never reach the lock.
  EXPECT_TRUE(voice_call("translate", args({"Hello"}, "hi", "hi")));
}

}  // namespace
}  // namespace kavra::voice
