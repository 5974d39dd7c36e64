// The `dub` command through the dispatcher with the stand-in voice, whose line
// length is set by its id count (n ids speak n / 100 s) and whose level is the
// style file's value: the timing rules, mixing, refusals, progress, and two
// jobs at once.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <thread>

#include "support/temp_home.hpp"
#include "voice/dub.hpp"
#include "voice/engine_slot.hpp"
#include "voice/translate.hpp"
#include "voice/translator_fixtures.hpp"
#include "voice/voice_fixtures.hpp"

namespace kavra::voice {
namespace {

namespace fs = std::filesystem;
using testing::voice_call;

// Words of the mini lexicons that speak exactly `ids` ids with the two padding
// ids: "hi" is 3 phonemes and "team" 4, each word after the first one more for
// its space, so a words of "hi" and c of "team" give 4a + 5c + 1.
std::string text_of_ids(int ids) {
  for (int c = 0; c < 4; ++c)
    if ((ids - 1 - 5 * c) % 4 == 0) {
      std::string text;
      for (int k = 0; k < c; ++k) text += "team ";
      for (int k = 0; k < (ids - 1 - 5 * c) / 4; ++k) text += "hi ";
      return text;
    }
  return "";
}

Json segment(double start, double end, const std::string& text) { return {{"start", start}, {"end", end}, {"text", text}}; }

Json dub_args(Json segments, const std::string& from = "hi", const std::string& to = "hi") {
  return {{"segments", std::move(segments)}, {"from", from}, {"to", to}, {"voiceId", "hf_alpha"}};
}

// Seconds from the track's start to just after its last sample above `level`.
double sounding_until(const std::vector<float>& track, float level = 0.02f) {
  for (size_t i = track.size(); i-- > 0;)
    if (std::fabs(track[i]) > level) return static_cast<double>(i + 1) / 24000.0;
  return 0;
}

class Dub : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_voice_engine_for_tests();
    reset_translators_for_tests();
    root_ = *voice_models_dir();
    folder_ = testing::lay_standin_pack(root_);
    level(0.25f);
  }
  void TearDown() override {
    reset_voice_engine_for_tests();
    reset_translators_for_tests();
  }
  // Every sample the voice speaks.
  void level(float value) {
    reset_voice_engine_for_tests();  // style files are read once per engine
    testing::write_floats(folder_ / "hf_alpha.bin", std::vector<float>(510 * 256, value));
  }
  std::vector<float> dub(Json segments) {
    auto made = voice_call("dub", dub_args(std::move(segments)));
    EXPECT_TRUE(made) << made.error();
    if (!made) return {};
    return testing::read_wav_samples(made->get<std::string>());
  }
  test::TempHome home_;
  fs::path root_, folder_;
};

TEST_F(Dub, TextsOfAKnownLength) {
  for (int ids : {150, 180, 300, 37}) {
    auto track = dub(Json::array({segment(0, 10, text_of_ids(ids))}));
    EXPECT_NEAR(sounding_until(track), ids / 100.0, 1e-4) << ids;
  }
}

TEST_F(Dub, EachLineIsTimedToItsSlot) {
  struct Case {
    const char* what;
    Json segments;
    double sounding;   // seconds of sound from the track's start
    size_t samples;    // the track: last end - first start + 2 s
  } cases[] = {
      {"1.5 s in a 2.0 s slot stays as spoken", Json::array({segment(0, 2, text_of_ids(150))}), 1.5, 96'000},
      {"1.8 s is stretched to 2.0 s", Json::array({segment(0, 2, text_of_ids(180))}), 2.0, 96'000},
      {"3.0 s is squeezed to 2.4 s, the last line running 1 s past its end",
       Json::array({segment(0, 2, text_of_ids(300))}), 2.4, 96'000},
      {"3.0 s with the next line 4 s later keeps 2.4 s",
       Json::array({segment(0, 2, text_of_ids(300)), segment(4, 4.2, text_of_ids(5))}), 4.05, 148'800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto track = dub(c.segments);
    EXPECT_EQ(track.size(), c.samples);
    EXPECT_NEAR(sounding_until(track), c.sounding, 0.03);
    EXPECT_NEAR(track[24'000], 0.25f, 0.03f);  // the voice's level, retimed or not
  }
  // The squeezed line before a line 2.0 s later: cut at 2.0 s after a 40 ms fade.
  auto track = dub(Json::array({segment(0, 2, text_of_ids(300)), segment(2, 2.5, text_of_ids(5))}));
  EXPECT_NEAR(track[48'000 - 960], 0.25f, 0.03f);
  EXPECT_NEAR(track[48'000 - 480], 0.125f, 0.02f);
  EXPECT_LT(std::fabs(track[48'000 - 1]), 0.01f);
  EXPECT_NEAR(track[48'000 + 10], 0.25f, 0.001f);  // the next line, as spoken
}

TEST_F(Dub, MixesSortsAndRefuses) {
  // Overlapping lines are summed and held within -1..1.
  level(0.7f);
  auto both = dub(Json::array({segment(0, 2, text_of_ids(150)), segment(0.5, 2, text_of_ids(100))}));
  EXPECT_NEAR(both[6'000], 0.7f, 0.001f);
  EXPECT_NEAR(both[18'000], 1.0f, 0.001f);
  // Out of order, and in the list form: dubbed in start order from the earliest start.
  level(0.25f);
  auto sorted = dub(Json::array({Json::array({3.0, 3.5, text_of_ids(21)}), segment(1, 1.5, text_of_ids(21))}));
  ASSERT_EQ(sorted.size(), static_cast<size_t>(4.5 * 24'000));
  EXPECT_NEAR(sorted[10], 0.25f, 0.001f);
  EXPECT_NEAR(sorted[48'000 + 10], 0.25f, 0.001f);
  EXPECT_NEAR(sounding_until(sorted), 2.21, 1e-3);

  struct Case {
    Json args;
    std::string sentence;
  } cases[] = {
      {dub_args(Json::array({segment(1, 1, "hi"), segment(2, 1, "hi"), segment(0, 1, " \n ")})),
       "Write captions first: dubbing follows your caption lines."},
      {dub_args(Json::array({segment(0, 1, "hi")}), "../x", "../x"), "We can't translate \"../x\" yet."},
      {dub_args(Json::array({segment(0, 1, "hi")}), "hi", "../../x"), "We can't translate \"../../x\" yet."},
      {dub_args(Json::array({segment(0, 1e9, "hi")})), "This dub is too long. Dub up to 4 hours at a time."},
      {dub_args(Json::array({segment(0, 1e300, "hi")})), "This dub is too long. Dub up to 4 hours at a time."},
      {dub_args(Json::array({segment(-1e300, 1, "hi")})), "This dub is too long. Dub up to 4 hours at a time."},
      {dub_args(Json::array({Json{{"start", 0}, {"text", "hi"}}})),
       "invalid args `segments` for command `dub`: a segment is missing `end`"},
  };
  for (const auto& c : cases) {
    auto made = voice_call("dub", c.args);
    ASSERT_FALSE(made) << c.args.dump();
    EXPECT_EQ(made.error(), c.sentence);
  }
  size_t files = 0;
  for (const auto& e : fs::recursive_directory_iterator(voice_cache_dir()->parent_path())) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);  // the two dubs above, nothing from the refused ones
  EXPECT_FALSE(fs::exists(voice_cache_dir()->parent_path() / "x"));
}

TEST_F(Dub, ProgressAndNames) {
  testing::VoiceProgressLog log;
  auto made = voice_call("dub", dub_args(Json::array({segment(0, 1, "hi"), segment(1, 2, "bye")})));
  ASSERT_TRUE(made) << made.error();
  fs::path path = made->get<std::string>();
  EXPECT_EQ(path.parent_path(), *voice_cache_dir());
  EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex(R"(dub-hi-\d{13}\.\d+-\d+\.wav)"))) << path;
  std::vector<std::pair<double, std::string>> seen;
  for (auto& e : log.of("dub", "hi")) seen.emplace_back(e["percent"].get<double>(), e["stage"].get<std::string>());
  EXPECT_EQ(seen, (std::vector<std::pair<double, std::string>>{{65, "speaking"}, {100, "speaking"}}));
  // Only the finished track is left behind.
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(*voice_cache_dir())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST_F(Dub, TranslatesFirstWhenTheLanguagesDiffer) {
  const auto& f = text::testing::tokenizer_fixtures();
  if (!f.missing.empty()) GTEST_SKIP() << f.missing;
  ASSERT_TRUE(f.failure.empty()) << f.failure;
  testing::lay_translator_pack(root_, "mt_indic_en", f.files.at("unigram"));
  testing::VoiceProgressLog log;
  auto made = voice_call("dub", dub_args(Json::array({segment(0, 1, "नमस्ते"), segment(1, 2, "kya haal hai")}),
                                         "hinglish", "en"));
  ASSERT_TRUE(made) << made.error();
  std::vector<std::pair<double, std::string>> seen;
  for (auto& e : log.of("dub", "en")) seen.emplace_back(e["percent"].get<double>(), e["stage"].get<std::string>());
  EXPECT_EQ(seen, (std::vector<std::pair<double, std::string>>{
                      {15, "translating"}, {30, "translating"}, {65, "speaking"}, {100, "speaking"}}));
}

TEST_F(Dub, TwoAtOnceMakeTwoWholeFiles) {
  ipc::CommandResult a, b;
  auto lines = Json::array({segment(0, 1.5, text_of_ids(150)), segment(1.5, 3.3, text_of_ids(180))});
  std::thread one([&] { a = voice_call("dub", dub_args(lines)); });
  std::thread two([&] { b = voice_call("dub", dub_args(lines)); });
  one.join();
  two.join();
  ASSERT_TRUE(a && b) << (a ? "" : a.error()) << (b ? "" : b.error());
  ASSERT_NE(*a, *b);
  auto first = testing::read_wav_samples(a->get<std::string>());
  auto second = testing::read_wav_samples(b->get<std::string>());
  ASSERT_EQ(first.size(), static_cast<size_t>(5.3 * 24'000));
  EXPECT_EQ(first, second);
  EXPECT_NEAR(sounding_until(first), 3.3, 0.03);
}

TEST(DubMix, HeldWithinOneAndCutAtTheTrackEnd) {
  std::vector<float> track(5, 0.5f);
  const std::vector<float> line = {0.9f, -2.0f, 0.1f, 0.1f};
  mix_into_track(track, line, 3);
  EXPECT_EQ(track, (std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f, -1.0f}));
  mix_into_track(track, line, 5);
  mix_into_track(track, line, UINT64_MAX);
  EXPECT_EQ(track[4], -1.0f);
}

}  // namespace
}  // namespace kavra::voice
