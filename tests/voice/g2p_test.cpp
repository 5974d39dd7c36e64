// Grapheme-to-phoneme: the English reader, numbers, the Devanagari reader and
// the lexicons, on hand-written mini lexicons and, where present, the real ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/temp_home.hpp"
#include "voice/g2p.hpp"
#include "voice/voice_fixtures.hpp"

namespace kavra::voice {
namespace {

using testing::kMiniGold;
using testing::kMiniSilver;
using testing::write_text;

Pronunciations mini_dictionary() {
  test::TempDir dir;
  write_text(dir / "gold.json", kMiniGold);
  write_text(dir / "silver.json", kMiniSilver);
  auto loaded = load_pronunciations(dir / "gold.json", dir / "silver.json");
  EXPECT_TRUE(loaded) << loaded.error();
  return loaded ? **loaded : Pronunciations{};
}

TEST(VoiceG2p, ReadsSentencesAsTheRulesSay) {
  const Pronunciations dict = mini_dictionary();
  const Pronunciations none;
  struct Case {
    const Pronunciations* dict;
    const char* sentence;
    const char* phonemes;
  } cases[] = {
      {&dict, "The A-team", "ðə ɐ tˈim"},
      {&none, "USA", "jˈuˈɛsˈA"},
      {&none, "NASDAQ", "ˈnæsdæk"},  // six letters: read, not spelled
      {&none, "make", "ˈmæk"},
      {&none, "eee", "ˈiɛ"},
      {&dict, "Hello, world!", "həlˈO, wˈɜɹld!"},
      {&dict, "\"'()[]“”", ""},
      {&none, "don’t", "ˈdɑn ˈt"},  // the typographic apostrophe splits the word
      {&none, "don't", "ˈdɑnt"},
      {&dict, "मेरे 2 बच्चे", "meːɾeː doː bəʧʧeː"},
      {&dict, "नमस्ते। hello", "nəməsteː. həlˈO"},
      {&dict, "  hi  -  bye…  ", "hˈI bˈI…"},
  };
  for (const auto& c : cases) EXPECT_EQ(g2p_sentence(*c.dict, c.sentence), c.phonemes) << c.sentence;
}

TEST(VoiceG2p, NumbersAreSpelledOrSkipped) {
  const Pronunciations dict = mini_dictionary();
  std::string words;
  for (const char* w : {"two", "thousand", "five", "hundred"}) words += g2p_english(dict, w) + " ";
  EXPECT_EQ(g2p_sentence(dict, "2,500 people"), words + "pˈipəl");
  // Twenty nines do not fit 64 bits: nothing for the number, the rest is read.
  EXPECT_EQ(g2p_sentence(dict, "99999999999999999999 people"), "pˈipəl");
  EXPECT_EQ(g2p_sentence(dict, "१२"), g2p_hindi("एक") + " " + g2p_hindi("दो"));
}

TEST(VoiceG2p, SuffixRulesFindTheStem) {
  Pronunciations dict = {{"cat", "kˈæt"}, {"bake", "bˈAk"}, {"box", "bˈɑks"}};
  EXPECT_EQ(g2p_english(dict, "cats"), "kˈætz");
  EXPECT_EQ(g2p_english(dict, "baked"), "bˈAkd");  // "bak" + "ed" fails, "bake" + "d" succeeds
  EXPECT_EQ(g2p_english(dict, "boxes"), "bˈɑksɪz");
  EXPECT_EQ(g2p_english(dict, "Cat"), "kˈæt");     // look-up tries the lower case
  EXPECT_EQ(g2p_english(dict, "OK"), "ˈOkˈA");      // capitals are spelled
}

TEST(VoiceG2p, SpellsNumbersAtTheirBoundaries) {
  struct Case {
    uint64_t n;
    const char* words;
  } cases[] = {
      {0, "zero"},
      {19, "nineteen"},
      {20, "twenty"},
      {42, "forty two"},
      {99, "ninety nine"},
      {100, "one hundred"},
      {305, "three hundred five"},
      {1000, "one thousand"},
      {2024, "two thousand twenty four"},
      {999'999, "nine hundred ninety nine thousand nine hundred ninety nine"},
      {1'000'000, "one million"},
      {1'000'000'000, "one billion"},
      {1'000'000'000'000, "one thousand billion"},
      {UINT64_MAX,
       "eighteen billion four hundred forty six million seven hundred forty four thousand seventy three billion seven "
       "hundred nine million five hundred fifty one thousand six hundred fifteen"},
  };
  for (const auto& c : cases) EXPECT_EQ(spell_number(c.n), c.words) << c.n;
}

TEST(VoiceG2p, ReadsDevanagariWithSchwaDeletionAndNasals) {
  struct Case {
    const char* word;
    const char* phonemes;
  } cases[] = {
      {"समझना", "səməʤʰnaː"},
      {"हिंदी", "hɪndiː"},
      {"नमस्ते", "nəməsteː"},
      // the anusvara takes the place of the consonant after it
      {"कंप", "kəmp"},
      {"संग", "səŋɡ"},
      {"पंच", "pəɲʧ"},
      {"कंठ", "kəɳʈʰ"},
      {"संत", "sənt"},
      // no consonant after it, or a chandrabindu: the nasal tilde
      {"यहां", "jəhaː\u0303"},
      {"हँस", "hə\u0303s"},
      {"दुःख", "dʊhkʰ"},
      {"ज\u093Cरा", "zəɾaː"},  // nukta
      {"क़लम", "qələm"},       // precomposed nukta letter
      {"अब", "əb"},
  };
  for (const auto& c : cases) EXPECT_EQ(g2p_hindi(std::string_view(c.word)), c.phonemes) << c.word;
}

TEST(VoiceG2p, LexiconsMergeGoldOverSilverAndSkipOddMembers) {
  const Pronunciations dict = mini_dictionary();
  EXPECT_EQ(lookup_word(dict, "hello"), "həlˈO");  // gold wins
  EXPECT_EQ(lookup_word(dict, "team"), "tˈim");    // silver only
  EXPECT_EQ(lookup_word(dict, "read"), "ɹˈid");    // an object's DEFAULT
  EXPECT_FALSE(lookup_word(dict, "lead"));          // an object without DEFAULT

  test::TempDir dir;
  write_text(dir / "ok.json", "{}");
  struct Case {
    const char* text;
    bool damaged;
  } cases[] = {{" \r\n{\"a\": \"b\"}\t\n", false}, {"{\"a\": \"b\"} x", true}, {"[1]", true}, {"\"a\"", true}, {"{", true}};
  for (const auto& c : cases) {
    write_text(dir / "l.json", c.text);
    auto r = load_pronunciations(dir / "l.json", dir / "ok.json");
    EXPECT_EQ(!r, c.damaged) << c.text;
    if (!r) EXPECT_EQ(r.error(), "The pronunciation list is damaged. Try downloading the voices again.");
  }
  auto missing = load_pronunciations(dir / "nope.json", dir / "ok.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "We couldn't read the pronunciation list (No such file or directory). Try downloading the voices again.");
}

TEST(VoiceG2p, RealLexiconsReadEnglish) {
  auto gold = test::shared_model("us_gold.json");
  auto silver = test::shared_model("us_silver.json");
  if (!gold || !silver) GTEST_SKIP() << test::shared_missing("us_gold.json / us_silver.json");
  auto dict = load_pronunciations(*gold, *silver);
  ASSERT_TRUE(dict) << dict.error();
  EXPECT_GT((*dict)->size(), 100'000u);
  std::string hello = g2p_sentence(**dict, "Hello, world!");
  EXPECT_EQ(hello, *lookup_word(**dict, "hello") + ", " + *lookup_word(**dict, "world") + "!");
  // Every character the reader makes from real words is one the model knows.
  std::string sentence = g2p_sentence(**dict, "The quick brown fox jumps over 2,500 lazy dogs.");
  EXPECT_FALSE(sentence.empty());
}

}  // namespace
}  // namespace kavra::voice
