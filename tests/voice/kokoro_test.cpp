// Speech synthesis: sentences, ids, chunks, style rows, speed, pauses and the
// WAV writer, with the stand-in model (every sample = style[0] × speed,
// 240 samples per id) so that each of them shows in the samples.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "support/temp_home.hpp"
#include "util/atomic_write.hpp"
#include "util/utf8.hpp"
#include "voice/g2p.hpp"
#include "voice/kokoro.hpp"
#include "voice/voice_fixtures.hpp"
#include "voice/wav.hpp"

namespace kavra::voice {
namespace {

using testing::lay_standin_pack;

std::vector<int64_t> ids_of(size_t n, int64_t id = 43) { return std::vector<int64_t>(n, id); }

std::vector<size_t> sizes(const std::vector<std::vector<int64_t>>& chunks) {
  std::vector<size_t> out;
  for (auto& c : chunks) out.push_back(c.size());
  return out;
}

TEST(VoiceKokoro, SplitsSentencesAndMapsPhonemes) {
  EXPECT_EQ(split_sentences("Hi. Bye."), (std::vector<std::string>{"Hi.", "Bye."}));
  EXPECT_EQ(split_sentences(" One!Two?\nनमस्ते। rest "), (std::vector<std::string>{"One!", "Two?", "नमस्ते।", "rest"}));
  EXPECT_EQ(kokoro_phoneme_ids("hˈI ɡ#ː"), (std::vector<int64_t>{50, 156, 25, 16, 92, 158}));
}

TEST(VoiceKokoro, GroupsSentencesIntoChunks) {
  // Hi. Bye.: one chunk, joined by one space id.
  auto one = make_chunks({{50, 25, 4}, {44, 25, 4}});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (std::vector<int64_t>{50, 25, 4, 16, 44, 25, 4}));
  // Past 400 ids the next sentence starts a new chunk.
  EXPECT_EQ(sizes(make_chunks({ids_of(200), ids_of(199)})), (std::vector<size_t>{400}));
  EXPECT_EQ(sizes(make_chunks({ids_of(200), ids_of(200)})), (std::vector<size_t>{200, 200}));
  // 1,200 ids without a space: 510, 510, 180.
  EXPECT_EQ(sizes(make_chunks({ids_of(1200)})), (std::vector<size_t>{510, 510, 180}));
  // A long sentence is cut at its last space within 510; the space goes.
  auto spaced = ids_of(600);
  spaced[300] = kSpaceId;
  spaced[301] = kSpaceId;
  auto cut = make_chunks({ids_of(10), spaced});
  EXPECT_EQ(sizes(cut), (std::vector<size_t>{10, 301, 298}));
  EXPECT_NE(cut[2].front(), kSpaceId);
}

TEST(VoiceKokoro, ChoosesStyleRowsAndClampsSpeed) {
  auto style = testing::ramp_style();
  struct Case {
    size_t len;
    float first;
  } cases[] = {{3, 0.003f}, {510, 0.509f}, {0, 0.0f}, {9999, 0.509f}};
  for (auto c : cases) {
    auto row = style_row(style, c.len);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->size(), 256u);
    EXPECT_FLOAT_EQ(row->front(), c.first) << c.len;
  }
  std::vector<float> short_style(255, 1.0f);
  EXPECT_EQ(style_row(short_style, 3).error(), kStyleTooShort);
  EXPECT_EQ(clamp_speed(5), 2.0f);
  EXPECT_EQ(clamp_speed(0.1f), 0.5f);
  EXPECT_EQ(clamp_speed(1.15f), 1.15f);
}

TEST(VoiceKokoro, WritesTheWavHeaderAndClampsSamples) {
  auto bytes = wav_24k_bytes(std::vector<float>{0.0f, 1.5f, -1.5f, 0.5f, NAN, -1.0f});
  ASSERT_TRUE(bytes);
  const unsigned char header[44] = {'R', 'I', 'F', 'F', 48, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                    16,  0,   0,   0,   1,  0, 1, 0, 0xC0, 0x5D, 0, 0, 0x80, 0xBB, 0, 0,
                                    2,   0,   16,  0,   'd', 'a', 't', 'a', 12, 0, 0, 0};
  ASSERT_EQ(bytes->size(), 44u + 12u);
  EXPECT_EQ(std::memcmp(bytes->data(), header, 44), 0);
  int16_t s[6];
  std::memcpy(s, bytes->data() + 44, 12);
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[1], 32767);
  EXPECT_EQ(s[2], -32767);
  EXPECT_EQ(s[3], 16383);  // truncated toward zero
  EXPECT_EQ(s[4], 0);      // not a number
  EXPECT_EQ(s[5], -32767);
}

class VoiceEngineRun : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = lay_standin_pack(dir_.path());
    auto engine = load_kokoro(folder_);
    ASSERT_TRUE(engine) << engine.error();
    engine_ = std::move(*engine);
  }
  test::TempDir dir_;
  std::filesystem::path folder_;
  std::unique_ptr<VoiceEngine> engine_;
};

TEST_F(VoiceEngineRun, SpeaksEachChunkWithItsRowSpeedAndPauses) {
  // "Hi. Bye." = hˈI. bˈI. : 4 + 1 + 4 ids in one chunk, style row 9.
  std::vector<double> progress;
  auto one = synthesize_speech(*engine_, "Hi. Bye.", "af_heart", 1.0f, [&](double p) { progress.push_back(p); });
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(one->size(), 11u * 240u);  // the two padding ids speak too
  EXPECT_FLOAT_EQ(one->front(), 0.009f);
  EXPECT_EQ(progress, (std::vector<double>{100.0}));

  // Speed 5 acts as 2.
  auto fast = synthesize_speech(*engine_, "Hi.", "af_heart", 5.0f, nullptr);
  ASSERT_TRUE(fast);
  EXPECT_FLOAT_EQ(fast->front(), 0.004f * 2.0f);

  // Three chunks of 300 ids: 2,880 zeros between them, none at the ends.
  std::string text;
  for (int s = 0; s < 3; ++s) text += std::string(150, 'x') + ". ";  // "ˈ" + 150 × "ks" + "." = 302 ids
  progress.clear();
  auto three = synthesize_speech(*engine_, text, "hm_psi", 1.0f, [&](double p) { progress.push_back(p); });
  ASSERT_TRUE(three) << three.error();
  const size_t chunk = 304 * 240;
  ASSERT_EQ(three->size(), 3 * chunk + 2 * kChunkPauseSamples);
  EXPECT_FLOAT_EQ((*three)[0], 0.302f);
  EXPECT_EQ((*three)[chunk], 0.0f);
  EXPECT_EQ((*three)[chunk + kChunkPauseSamples - 1], 0.0f);
  EXPECT_FLOAT_EQ((*three)[chunk + kChunkPauseSamples], 0.302f);
  EXPECT_FLOAT_EQ(three->back(), 0.302f);
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(static_cast<int>(progress[0]), 33);
  EXPECT_EQ(static_cast<int>(progress[1]), 66);
  EXPECT_EQ(progress[2], 100.0);
}

TEST_F(VoiceEngineRun, RefusesNothingToSayUnknownVoicesAndShortStyles) {
  EXPECT_EQ(synthesize_speech(*engine_, "", "nobody", 1, nullptr).error(), kNothingToSay);
  EXPECT_EQ(synthesize_speech(*engine_, " *** ", "nobody", 1, nullptr).error(), kNothingToSay);
  EXPECT_EQ(synthesize_speech(*engine_, "Hi.", "Af_heart", 1, nullptr).error(), "We don't know the voice \"Af_heart\".");
  testing::write_floats(folder_ / "bf_emma.bin", std::vector<float>(100, 0.5f));
  EXPECT_EQ(synthesize_speech(*engine_, "Hi.", "bf_emma", 1, nullptr).error(), kStyleTooShort);
  std::filesystem::remove(folder_ / "bm_george.bin");
  auto missing = synthesize_speech(*engine_, "Hi.", "bm_george", 1, nullptr);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("We couldn't read that voice (")) << missing.error();
  // A voice read once is kept: a later change of its file does not matter.
  ASSERT_TRUE(synthesize_speech(*engine_, "Hi.", "hf_beta", 1, nullptr));
  std::filesystem::remove(folder_ / "hf_beta.bin");
  EXPECT_TRUE(synthesize_speech(*engine_, "Hi.", "hf_beta", 1, nullptr));
}

TEST(VoiceKokoroReal, RealStylesGiveTheirOwnRows) {
  if (!std::filesystem::exists(testing::real_voices_dir() / "af_heart.bin"))
    GTEST_SKIP() << "the voice style files are missing: run scripts/fetch-deps";
  test::TempDir dir;
  auto folder = lay_standin_pack(dir.path(), testing::Styles::Real);
  EXPECT_EQ(std::filesystem::file_size(folder / "af_heart.bin"), 522'240u);
  auto engine = load_kokoro(folder);
  ASSERT_TRUE(engine) << engine.error();
  auto style = read_file(folder / "hf_alpha.bin");
  ASSERT_TRUE(style);
  std::vector<float> floats(style->size() / 4);
  std::memcpy(floats.data(), style->data(), style->size());
  auto samples = synthesize_speech(**engine, "Hi.", "hf_alpha", 1.0f, nullptr);
  ASSERT_TRUE(samples) << samples.error();
  EXPECT_EQ(samples->size(), 6u * 240u);
  EXPECT_FLOAT_EQ(samples->front(), floats[4 * 256]);  // row 4 for "hˈI."
}

}  // namespace
}  // namespace kavra::voice

namespace kavra::voice {
namespace {

// Every character the readers make must be one the model knows, or it would be
// dropped without a word: the three sample lines, every Devanagari letter and
// sign the reader knows, and English read letter by letter.
TEST(VoiceKokoro, ReadersSpeakOnlyTheModelsCharacters) {
  const Pronunciations none;
  std::string devanagari;
  for (char32_t c = 0x0901; c <= 0x0972; ++c) {
    if (c == 0x0964 || c == 0x0965) continue;
    append_utf8(devanagari, 0x0915);  // a consonant before each sign
    append_utf8(devanagari, c);
    devanagari += ' ';
  }
  const char* sentences[] = {
      "Hi! This is how I sound in your reel.",
      "नमस्ते! आपकी रील में मेरी आवाज़ ऐसी लगेगी।",
      "नमस्कार! तुमच्या रीलमध्ये माझा आवाज असा वाटेल.",
      "The quick brown fox jumps over 2,500 lazy dogs; WXYZ, thought?",
  };
  std::vector<std::string> texts(std::begin(sentences), std::end(sentences));
  texts.push_back(devanagari);
  for (const auto& text : texts) {
    std::string phonemes = g2p_sentence(none, text);
    size_t characters = 0;
    for (size_t i = 0; i < phonemes.size(); i += code_point_at(phonemes, i).second) ++characters;
    EXPECT_GT(characters, 0u) << text;
    EXPECT_EQ(kokoro_phoneme_ids(phonemes).size(), characters) << text << " -> " << phonemes;
  }
}

}  // namespace
}  // namespace kavra::voice
