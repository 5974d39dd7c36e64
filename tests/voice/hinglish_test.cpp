// Romanised Hindi rewritten in Devanagari before translation, with and
// without the English word set of the voice pack.
#include <gtest/gtest.h>

#include "support/temp_home.hpp"
#include "voice/engine_slot.hpp"
#include "voice/hinglish.hpp"
#include "voice/packs.hpp"
#include "voice/voice_fixtures.hpp"

namespace kavra::voice {
namespace {

TEST(Hinglish, WordsInDevanagari) {
  const Pronunciations english = {{"hello", "həlˈO"}, {"yaar", "jˈɑɹ"}, {"main", "mˈAn"}, {"bro", "bɹˈO"}};
  struct Case {
    const char* word;
    const char* written;
  } cases[] = {
      {"hindi", "हिंदी"}, {"kya", "क्या"},      {"hai", "है"},   {"main", "मैन"},  {"accha", "अक्चा"},
      {"namaste", "नमस्ते"}, {"yaar", "यार"}, {"Hello", "Hello"}, {"KYA", "क्या"}, {"bro", "bro"},
      {"chhota", "छोता"}, {"zara", "ज़रा"},   {"aap", "आप"},  {"nahi", "नही"},
  };
  for (const auto& c : cases) EXPECT_EQ(transliterate_hinglish(c.word, &english), c.written) << c.word;
  // Without a word set every word is rewritten, English ones included.
  EXPECT_EQ(transliterate_hinglish("Hello", nullptr), "हेल्लो");
  EXPECT_EQ(transliterate_hinglish("bro", nullptr), "ब्रो");
}

TEST(Hinglish, TextsKeepEverythingButTheWords) {
  const Pronunciations english = {{"bro", "bɹˈO"}};
  EXPECT_EQ(transliterate_hinglish_text("kya, bro?! 2 baar hai...", &english), "क्या, bro?! 2 बार है...");
  EXPECT_EQ(transliterate_hinglish_text("नमस्ते दोस्तों, 2024!", &english), "नमस्ते दोस्तों, 2024!");
  EXPECT_EQ(transliterate_hinglish_text("", &english), "");
}

TEST(Hinglish, EnglishWordsComeFromTheVoicePack) {
  test::TempHome home;
  reset_voice_engine_for_tests();
  auto root = *voice_models_dir();
  EXPECT_EQ(hinglish_english_words(root), nullptr);
  testing::lay_standin_pack(root);
  auto words = hinglish_english_words(root);
  ASSERT_NE(words, nullptr);
  EXPECT_TRUE(words->contains("people") && words->contains("hello"));
  EXPECT_EQ(transliterate_hinglish_text("hello team", words.get()), "hello team");
  // A damaged lexicon gives no word set rather than a failure.
  testing::write_text(root / "voice" / "us_gold.json", "[1, 2");
  EXPECT_EQ(hinglish_english_words(root), nullptr);
}

}  // namespace
}  // namespace kavra::voice
