/*
 * Covers the small decisions made around a transcription run: which language to use, what prompt
 * and engine code it leads to, how many threads a worker gets and how the user's word list becomes
 * prompt text. Most tests are tables of inputs and expected results, with the cases placed around
 * each limit. Only the last one touches shared state, the process-wide vocabulary, and it leaves
 * that empty.
 */
#include <gtest/gtest.h>

#include "captions/engine.hpp"
#include "captions/language.hpp"
#include "captions/vocabulary.hpp"

namespace kavra::captions {
namespace {

using K = CaptionLanguage::Kind;

// Matching is exact, with no trimming or change of case, so " en" and "EN" are refused. Length
// doesn't decide either: "yue" and "haw" are known codes while "hin" is not. An empty text means
// auto and is written back as "auto", so a round trip needn't return the same text.
TEST(CaptionLanguages, ParseAndWriteBack) {
  struct Case {
    std::string text;
    K kind;
    std::string written;
  } cases[] = {{"", K::Auto, "auto"},         {"auto", K::Auto, "auto"}, {"en", K::English, "en"},
               {"hi", K::Hindi, "hi"},        {"mr", K::Marathi, "mr"},  {"hinglish", K::Hinglish, "hinglish"},
               {"yue", K::Other, "yue"},      {"ur", K::Other, "ur"},    {"haw", K::Other, "haw"}};
  for (const auto& c : cases) {
    auto parsed = parse_language(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->kind, c.kind) << c.text;
    EXPECT_EQ(language_text(*parsed), c.written);
  }
  for (std::string bad : {"EN", " en", "hin", "xx", "Auto"}) {
    auto parsed = parse_language(bad);
    ASSERT_FALSE(parsed) << bad;
    EXPECT_EQ(parsed.error(), "We don't support the language \"" + bad + "\" yet.");
  }
  EXPECT_EQ(engine_language_codes().size(), 100u);
  for (const auto& code : engine_language_codes()) EXPECT_TRUE(parse_language(code)) << code;
}

// Votes for Urdu count as Hindi: 0.25 + 0.20 = 0.45 beside 0.30 English gives Hinglish, and Urdu
// alone at 0.60 gives Hindi. Strong shares of both English and Hindi mean Hinglish, even when they
// come from separate detections. A weak leader such as French at 0.35 decides nothing.
TEST(CaptionLanguages, DecideFromSummedDetections) {
  struct Case {
    std::vector<std::vector<LanguageProbability>> detections;
    std::optional<std::string> decided;
  } cases[] = {
      {{{{"en", 0.55f}, {"hi", 0.30f}}}, "hinglish"},
      {{{{"en", 0.85f}, {"hi", 0.10f}}}, "en"},
      {{{{"hi", 0.25f}, {"ur", 0.20f}, {"en", 0.30f}}}, "hinglish"},
      {{{{"fr", 0.35f}, {"en", 0.30f}, {"de", 0.20f}}}, std::nullopt},
      {{{{"ur", 0.60f}, {"en", 0.10f}}}, "hi"},
      {{{{"en", 0.9f}}, {{"hi", 0.9f}}}, "hinglish"},
      {{{{"fr", 0.70f}, {"en", 0.25f}}}, "fr"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    LanguageVotes votes;
    for (const auto& d : c.detections) add_language_votes(votes, d);
    auto picked = pick_chunk_language(votes);
    EXPECT_EQ(picked ? std::optional(language_text(*picked)) : std::nullopt, c.decided);
  }
  // A language already decided wins over later votes, even a certain one, so chunks don't change
  // language halfway.
  LanguageVotes preset;
  preset.decided = CaptionLanguage::of(K::Marathi);
  add_language_votes(preset, {{"en", 1.0f}});
  EXPECT_EQ(pick_chunk_language(preset), CaptionLanguage::of(K::Marathi));
}

TEST(CaptionLanguages, EngineCodeAndPrompt) {
  const std::string hinglish_prompt =
      "Hello dosto, aaj ka video bahut special hai. Kya aapko pata hai? Chalo shuru karte hain, let's go!";
  const std::string fillers = "Um, so, uh, I mean, like, you know, hmm. Erm, okay, uh, yeah.";
  // Hinglish isn't a language the engine knows. It runs as English, and the prompt below steers
  // the spelling.
  EXPECT_EQ(engine_language_code(CaptionLanguage::of(K::Hinglish)), "en");
  EXPECT_EQ(engine_language_code(CaptionLanguage::auto_()), "auto");
  EXPECT_EQ(engine_language_code(CaptionLanguage{K::Other, "ta"}), "ta");
  // The flag asks for the filler words and the last argument is the vocabulary. For English and
  // auto the two are joined by a space and the vocabulary gets a full stop; with neither, there is
  // no prompt. Hindi keeps its own sentence even with the flag set, and French gets nothing, as
  // English fillers would pull the text towards English.
  EXPECT_EQ(initial_prompt(CaptionLanguage::of(K::Hinglish), false, ""), hinglish_prompt);
  EXPECT_EQ(initial_prompt(CaptionLanguage::of(K::English), false, ""), std::nullopt);
  EXPECT_EQ(initial_prompt(CaptionLanguage::of(K::English), true, ""), fillers);
  EXPECT_EQ(initial_prompt(CaptionLanguage::of(K::English), false, "Rozovav"), "Rozovav.");
  EXPECT_EQ(initial_prompt(CaptionLanguage::auto_(), true, "Rozovav, Kavra"), fillers + " Rozovav, Kavra.");
  EXPECT_EQ(initial_prompt(CaptionLanguage::of(K::Hindi), true, ""),
            "नमस्ते दोस्तों, आज का वीडियो बहुत खास है। चलिए शुरू करते हैं!");
  EXPECT_EQ(initial_prompt(CaptionLanguage{K::Other, "fr"}, true, ""), std::nullopt);
}

TEST(CaptionLanguages, DetectionWindowsFollowTheLength) {
  // The lengths sit on both sides of a limit: 74 s gives one window and 76 s gives two. Ten
  // minutes still gives three, so detection doesn't grow with long audio.
  const std::pair<int, int> cases[] = {{0, 1}, {74, 1}, {76, 2}, {136, 3}, {600, 3}};
  for (auto [seconds, windows] : cases) EXPECT_EQ(detection_windows(seconds * 16000u), windows) << seconds;
}

// Reserved threads are taken off first and the rest is divided among the workers, rounding down:
// 16 / 3 gives 5. The result is at least 1, as with (4 - 2) / 3. With 0 processors and 2 reserved,
// the unsigned subtraction must not wrap round to a huge count.
TEST(SpeechEngineThreads, WorkersOfOneJobShareTheProcessorThreads) {
  using perf::PerfLevel;
  struct Case {
    PerfLevel level;
    uint32_t reserve, processors;
    unsigned share;
    int threads;
  } cases[] = {
      {PerfLevel::Balanced, 0, 8, 1, 8}, {PerfLevel::Balanced, 0, 8, 2, 4}, {PerfLevel::Fast, 0, 16, 3, 5},
      {PerfLevel::Quiet, 2, 2, 1, 1},    {PerfLevel::Fast, 2, 4, 3, 1},     {PerfLevel::Balanced, 2, 0, 2, 1},
  };
  for (const auto& c : cases) {
    perf::PerfConfig config;
    config.level = c.level;
    config.reserveThreads = c.reserve;
    EXPECT_EQ(run_threads(config, c.processors, c.share), c.threads) << c.processors << "/" << c.share;
  }
}

TEST(CaptionVocabulary, BuildsTheTextFromTheList) {
  // Repeats are dropped whatever their case; the algorithm keeps "podcast".
  EXPECT_EQ(build_vocabulary({" Rozovav ", "podcast", "ROZOVAV"}), "Rozovav, podcast");
  std::vector<std::string> fifty;
  std::string first40;
  // Builds the expected "w0, w1, ..." up to w39, since only the first 40 of the 50 words are kept.
  for (int i = 0; i < 50; ++i) {
    fifty.push_back("w" + std::to_string(i));
    if (i < 40) first40 += (i ? ", w" : "w") + std::to_string(i);
  }
  EXPECT_EQ(build_vocabulary(fifty), first40);
  std::string a(200, 'a'), b(200, 'b'), c(10, 'c');
  // An entry that doesn't fit is skipped and the search goes on: a and b would need 402
  // characters, but a, the separator and c take 200 + 2 + 10 = 212.
  EXPECT_EQ(build_vocabulary({a, b, c}), a + ", " + c);
  EXPECT_EQ(build_vocabulary({a, b, c}).size(), 212u);
  EXPECT_EQ(build_vocabulary({"", "  ", "\t"}), "");
  // Blank entries don't count towards the 40; a skipped repeat does.
  std::vector<std::string> blanks(45, " ");
  // Placed after 45 blanks, so it would be lost if blank entries used up the 40 places.
  blanks.push_back("late");
  EXPECT_EQ(build_vocabulary(blanks), "late");
  // The engine's prompt is zero-terminated: such an entry can't reach it.
  EXPECT_EQ(build_vocabulary({std::string("bad\0word", 8), "good"}), "good");
}

TEST(CaptionVocabulary, ReplacesTheProcessWideText) {
  set_caption_vocabulary(build_vocabulary({"Kavra"}));
  EXPECT_EQ(caption_vocabulary(), "Kavra");
  // An empty list clears the text, which also keeps it out of later tests in this process.
  set_caption_vocabulary(build_vocabulary({}));
  EXPECT_EQ(caption_vocabulary(), "");
}

}  // namespace
}  // namespace kavra::captions
