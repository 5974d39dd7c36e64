// The clean-up's pure parts: the filter chains, the result names and the
// failure sentences.
#include <gtest/gtest.h>

#include <set>

#include "enhance/options.hpp"
#include "enhance/voice_clean.hpp"

namespace kavra::enhance {
namespace {

// Spelled out here so that a change to the echo filters shows up as a failing comparison. It has
// no comma at either end; each expected chain adds its own.
constexpr const char* kEcho =
    "dynaudnorm=f=1000:g=31:p=0.9:m=10,agate=threshold=0.1:ratio=4:attack=1:release=40:range=0.1:knee=2,"
    "equalizer=f=350:t=q:w=1.2:g=-4";
const std::optional<std::string> kModel = "sh.rnnn";
const std::optional<std::string> kNoModel;

// Leaves the voice form empty, so strength and the top-level echo decide the chain.
EnhanceOptions strength(VoiceStrength s, bool echo = false) { return {s, std::nullopt, echo}; }
// The echo argument goes into the voice form, while the top-level echo stays false. An echo filter
// in these cases can therefore come from the voice form alone.
EnhanceOptions voice(bool clean, bool level, bool echo) { return {VoiceStrength::Normal, VoiceOptions{clean, level, echo}, false}; }

TEST(VoiceCleanChain, StrengthAndVoiceFormsReadAsWritten) {
  struct Case {
    EnhanceOptions options;
    double length;
    std::optional<std::string> model;
    std::string chain;
  };
  const std::string comp = "acompressor=threshold=-20dB:ratio=3:attack=10:release=150:makeup=2";
  // Levelling in the voice form uses the same compressor as Normal strength, with dynaudnorm in
  // front of it.
  const std::string level = "dynaudnorm=f=200:g=11:p=0.9:m=8," + comp;
  // With a model, one second of padding goes in before arnndn and atrim cuts the sound back to the
  // requested length afterwards, written with three decimals: 12.5 becomes 12.500. Without one,
  // afftdn takes its place and neither step appears. Echo filters sit between the high-pass and
  // the noise remover. The voice form has no deesser, and with all its switches off, or with noise
  // removal off, the model goes unused even though it is available.
  const Case cases[] = {
      {strength(VoiceStrength::Normal), 12.5, kModel,
       "apad=pad_dur=1,highpass=f=80,arnndn=m=sh.rnnn:mix=0.8,atrim=end=12.500,deesser=i=0.4,"
       "acompressor=threshold=-20dB:ratio=3:attack=10:release=150:makeup=2"},
      {strength(VoiceStrength::Light), 3, kModel,
       "apad=pad_dur=1,highpass=f=70,arnndn=m=sh.rnnn:mix=0.5,atrim=end=3.000,deesser=i=0.2,"
       "acompressor=threshold=-22dB:ratio=2:attack=10:release=150:makeup=2"},
      {strength(VoiceStrength::Strong), 3, kNoModel,
       "highpass=f=100,afftdn=nr=20:nf=-30,deesser=i=0.6,"
       "acompressor=threshold=-18dB:ratio=4:attack=10:release=150:makeup=2"},
      {strength(VoiceStrength::Light), 3, kNoModel,
       "highpass=f=70,afftdn=nr=6:nf=-30,deesser=i=0.2,acompressor=threshold=-22dB:ratio=2:attack=10:release=150:makeup=2"},
      {strength(VoiceStrength::Normal, true), 2.25, kModel,
       std::string("apad=pad_dur=1,highpass=f=80,") + kEcho + ",arnndn=m=sh.rnnn:mix=0.8,atrim=end=2.250,deesser=i=0.4," + comp},
      {strength(VoiceStrength::Normal, true), 2.25, kNoModel,
       std::string("highpass=f=80,") + kEcho + ",afftdn=nr=12:nf=-30,deesser=i=0.4," + comp},
      // The voice form: strength and the top-level echo don't shape it.
      {voice(false, false, false), 5, kModel, "highpass=f=80"},
      {{VoiceStrength::Strong, VoiceOptions{}, true}, 5, kModel, "highpass=f=80"},
      {voice(true, false, false), 5, kModel, "apad=pad_dur=1,highpass=f=80,arnndn=m=sh.rnnn:mix=0.8,atrim=end=5.000"},
      {voice(true, false, false), 5, kNoModel, "highpass=f=80,afftdn=nr=12:nf=-30"},
      {voice(false, true, false), 5, kModel, "highpass=f=80," + level},
      {voice(false, false, true), 5, kModel, std::string("highpass=f=80,") + kEcho},
      {voice(true, true, false), 5, kNoModel, "highpass=f=80,afftdn=nr=12:nf=-30," + level},
      {voice(true, false, true), 5, kModel,
       std::string("apad=pad_dur=1,highpass=f=80,") + kEcho + ",arnndn=m=sh.rnnn:mix=0.8,atrim=end=5.000"},
      {voice(false, true, true), 5, kNoModel, std::string("highpass=f=80,") + kEcho + "," + level},
      {voice(true, true, true), 5, kModel,
       std::string("apad=pad_dur=1,highpass=f=80,") + kEcho + ",arnndn=m=sh.rnnn:mix=0.8,atrim=end=5.000," + level},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_voice_filters(c.options, c.length, c.model), c.chain);
}

TEST(VoiceCleanChain, TheLoudnessStageGainsToTheTargetBeforeTamingPeaks) {
  const std::string loudnorm = "loudnorm=I=-14:TP=-1.5:LRA=11";
  // Without a measurement there is no gain to work out, so the stage is loudnorm alone.
  EXPECT_EQ(loudness_stage(std::nullopt), loudnorm);
  // The gain is the target minus the measured level: -14 - (-19.74) = 5.74 dB. The fast limiting
  // compressor follows the gain because its -8 dB threshold is meant for sound already at its new
  // level.
  EXPECT_EQ(loudness_stage(-19.74),
            "volume=5.74dB,acompressor=threshold=-8dB:ratio=20:attack=0.1:release=20:knee=1," + loudnorm);
  // A recording louder than the target is turned down: -14 - (-9.5) = -4.50 dB. The prefix
  // compared is 15 characters long, up to and including the comma.
  EXPECT_EQ(loudness_stage(-9.5).substr(0, 15), "volume=-4.50dB,");
}

TEST(VoiceCleanName, EveryInputThatShapesTheResultChangesTheName) {
  const std::string key = "0123456789abcdef";
  const EnhanceOptions normal = strength(VoiceStrength::Normal);
  // A worked value: the bytes and the hasher are part of the cache's format.
  EXPECT_EQ(enhance_cache_name(key, normal, true, 0, 12.5), "be0d305fdca2b664");

  // The first name is the reference, and the others change the echo, the strength, the voice form,
  // whether the model is used, the start, the end or the source key. A voice form with everything
  // off must also differ from plain Normal, since the two produce different chains.
  std::vector<std::string> names = {
      enhance_cache_name(key, normal, true, 0, 12.5),
      enhance_cache_name(key, strength(VoiceStrength::Normal, true), true, 0, 12.5),
      enhance_cache_name(key, strength(VoiceStrength::Light), true, 0, 12.5),
      enhance_cache_name(key, strength(VoiceStrength::Strong), true, 0, 12.5),
      enhance_cache_name(key, voice(false, false, false), true, 0, 12.5),
      enhance_cache_name(key, voice(true, false, false), true, 0, 12.5),
      enhance_cache_name(key, voice(false, true, false), true, 0, 12.5),
      enhance_cache_name(key, voice(false, false, true), true, 0, 12.5),
      enhance_cache_name(key, normal, false, 0, 12.5),
      enhance_cache_name(key, normal, true, 0.5, 12.5),
      enhance_cache_name(key, normal, true, 0, 12.0),
      enhance_cache_name("fedcba9876543210", normal, true, 0, 12.5),
  };
  // A set drops duplicates, so equal sizes mean that no two names collide.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  for (auto& n : names) EXPECT_EQ(n.find_first_not_of("0123456789abcdef"), std::string::npos) << n;
  for (auto& n : names) EXPECT_EQ(n.size(), 16u);
}

TEST(VoiceCleanFailure, ClassifiesFfmpegsWordsAndPicksTheDetailLine) {
  using Kind = CleanFailure::Kind;
  struct Case {
    // The signal is 0 when the process ended by itself.
    int exit_code, signal;
    std::string err;
    Kind kind;
    std::string detail;
  };
  // 206 characters long, to show that the detail is cut at 160.
  const std::string long_line = "Error " + std::string(200, 'x');
  // A signal or an exit code of -1 counts as a crash whatever the text says, even when it is
  // empty. Otherwise the words decide. "Invalid data found" means unreadable sound, while "Invalid
  // option" is a general failure, so the word "Invalid" alone isn't enough. For general failures
  // the first line mentioning an error in either letter case is kept, trimmed of spaces and
  // carriage returns: the arnndn line wins over the "later error" after it.
  const Case cases[] = {
      {0, 11, "anything", Kind::NoiseRemoverCrashed, ""},
      {-1, 0, "", Kind::NoiseRemoverCrashed, ""},
      {1, 0, "Output file #0 does not contain any stream\n", Kind::NoSoundInRange, ""},
      {1, 0, "Stream map '0:a' matches no streams.\n", Kind::NoSoundInRange, ""},
      {1, 0, "Output file is empty, nothing was encoded\n", Kind::NoSoundInRange, ""},
      {1, 0, "x.mp4: Invalid data found when processing input\n", Kind::UnreadableSound, ""},
      {1, 0, "[mov,mp4] moov atom not found\n", Kind::UnreadableSound, ""},
      {1, 0, "Error while decoding stream #0:1\n", Kind::UnreadableSound, ""},
      {1, 0, "Input #0\r\n  Duration: 1\r\n  [arnndn] ERROR reading model  \r\nlater error\n", Kind::FfmpegFailed,
       "[arnndn] ERROR reading model"},
      {1, 0, "ok\nInvalid option -x\n", Kind::FfmpegFailed, "Invalid option -x"},
      {1, 0, "nothing useful\n", Kind::FfmpegFailed, "no details"},
      {1, 0, long_line, Kind::FfmpegFailed, long_line.substr(0, 160)},
  };
  for (const auto& c : cases) {
    CleanFailure f = classify_ffmpeg_failure(c.exit_code, c.signal, c.err);
    EXPECT_EQ(f.kind, c.kind) << c.err;
    // The detail is compared for general failures alone; the empty details in the other rows are
    // placeholders and say nothing about the text returned.
    if (c.kind == Kind::FfmpegFailed) {
      EXPECT_EQ(f.text, c.detail) << c.err;
    }
  }
  // The detail is placed inside the sentence's brackets as it is, without a full stop of its own.
  EXPECT_EQ(enhance_error_text({Kind::FfmpegFailed, "bad"}),
            "Clean voice didn't finish (FFmpeg said: bad). Try again; if it keeps happening, send a report from Settings.");
  EXPECT_EQ(enhance_error_text({Kind::StartFailed, "no"}),
            "We couldn't start FFmpeg to clean the sound (no). Reinstalling Kavra usually fixes this.");
}

TEST(VoiceCleanOptions, ReadsByFieldNameAndRefusesUnknownStrengths) {
  // The voice object leaves out level, which must then read as false and not cause a refusal.
  auto full = read_enhance_options(Json{{"strength", "Strong"}, {"echo", true}, {"voice", {{"clean", true}}}});
  ASSERT_TRUE(full) << full.error();
  EXPECT_EQ(full->strength, VoiceStrength::Strong);
  EXPECT_TRUE(full->echo);
  ASSERT_TRUE(full->voice);
  EXPECT_TRUE(full->voice->clean);
  EXPECT_FALSE(full->voice->level);
  // A null voice means the same as a missing one: no voice form, so the strength applies.
  auto plain = read_enhance_options(Json{{"strength", "Light"}, {"voice", nullptr}});
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->voice);
  EXPECT_FALSE(plain->echo);
  // Letter case matters in the strength, and the strength is required. A field of the wrong type,
  // such as a number for echo or a boolean for voice, is refused and not converted.
  for (const Json& bad : {Json{{"strength", "normal"}}, Json::object(), Json{{"strength", "Normal"}, {"echo", 1}},
                          Json{{"strength", "Normal"}, {"voice", true}}})
    EXPECT_FALSE(read_enhance_options(bad)) << bad.dump();
}

}  // namespace
}  // namespace kavra::enhance
