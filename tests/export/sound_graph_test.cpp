// The sound half of the render graph as text: clip timing, effects, buses,
// ducking and the mix into "[aout]".
#include <gtest/gtest.h>

#include "export/graph.hpp"
#include "export/keyframe_expr.hpp"

namespace kavra::exporting {
namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Start and end are seconds on the timeline. Fields not set here keep the AudioClip defaults, and
// the expected texts below depend on them, for example volume=1 and no tempo change.
AudioClip sound(double start, double end, const std::string& path = "/m/a.wav") {
  AudioClip a;
  a.path = path;
  a.start = start;
  a.end = end;
  return a;
}

ExportRequest request_with(std::vector<AudioClip> clips, double duck = 0) {
  ExportRequest r;
  r.outputPath = "/tmp/out.mp4";
  r.audioClips = std::move(clips);
  r.duck = duck;
  return r;
}

// A failed build is recorded but does not stop the caller, and a graph without sound also gives an
// empty text. An EXPECT_FALSE on the result would pass on that empty text, so pair it with a
// positive check on the same text.
std::string audio_of(const ExportRequest& r) {
  auto g = build_filter_graph(r, std::nullopt);
  EXPECT_TRUE(g) << (g ? "" : g.error());
  return g && g->audio_filter ? *g->audio_filter : "";
}

TEST(SoundGraph, EffectIsSynthesisedWithoutAnInput) {
  AudioClip whoosh = sound(3, 5, "");
  whoosh.sfx = "whoosh";
  whoosh.volume = 0.8;
  ExportRequest r = request_with({whoosh});
  auto g = build_filter_graph(r, std::nullopt);
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->inputs.empty());
  // The effect lasts 0.7 s although the clip spans 2 s, and sin(PI*t/0.7) is zero at both ends, so
  // it swells from silence and returns to it. The start of 3 s becomes a delay of 3000 ms, and
  // apad with atrim fills the rest up to 5 s.
  EXPECT_EQ(*g->audio_filter,
            "aevalsrc='(random(0)*2-1)*pow(sin(PI*t/0.7),2)*0.7':s=48000:d=0.7,lowpass=f=2500,highpass=f=400,"
            "aformat=sample_fmts=fltp:channel_layouts=stereo,volume=0.8,adelay=3000:all=1[a0];"
            "[a0]amix=inputs=1:duration=longest:normalize=0,apad,atrim=duration=5[aout]");
}

// An effect name without a recipe does not fail the export: the clip falls back to its path and is
// read like an ordinary sound.
TEST(SoundGraph, UnknownEffectKeyIsReadFromItsFile) {
  AudioClip clip = sound(0, 2);
  clip.sfx = "boing";
  auto g = build_filter_graph(request_with({clip}), std::nullopt);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->inputs, (std::vector<std::string>{"-ss", "0", "-t", "2", "-i", "/m/a.wav"}));
}

TEST(SoundGraph, ClipTimingSpeedsGainAndFades) {
  struct Case {
    const char* name;
    AudioClip clip;
    std::vector<std::string> expected_parts;
  };
  AudioClip fast = sound(0, 2), slow = sound(0, 2), lead = sound(0.3, 2.3), loud = sound(0, 2), keyed = sound(1, 3);
  // At speed 5 a clip of 2 s uses 10 s of its file, hence "-t 10". The tempo is reached in factors
  // from 0.5 to 2 whose product is the speed: 2*2*1.25 = 5, and 0.5*0.5*0.8 = 0.2.
  fast.speed = 5;
  slow.speed = 0.2;
  // Only 0.3 s of the 1 s lead fits before the clip's start, so reading begins at 5 - 0.3 = 4.7
  // and lasts 2 + 0.3 = 2.3 s. The fade-out then begins at 2.3 - 1 = 1.3.
  lead.leadIn = 1, lead.inPoint = 5, lead.fadeIn = 0.5, lead.fadeOut = 1;
  loud.volume = 3;
  // Key times count from the clip's start, because the gain is applied before the delay of 1000 ms
  // moves the sound along the timeline.
  keyed.volumeKeys = {{0, 1}, {1, -1}};
  // A hex escape swallows all hex digits after it, so the literals are split behind \x1f; written
  // in one piece, the digits of "10" would become part of the escape.
  const Case cases[] = {
      {"speed 5", fast, {"atempo=2,atempo=2,atempo=1.25,aresample", "-t\x1f" "10"}},
      {"speed 0.2", slow, {"atempo=0.5,atempo=0.5,atempo=0.8,aresample"}},
      // The lead starts the sound at 0 on the timeline from 4.7 s of the file;
      // fades run over the clip plus its lead.
      {"lead-in", lead, {"-ss\x1f" "4.7\x1f-t\x1f" "2.3", "afade=t=in:st=0:d=0.5", "afade=t=out:st=1.3:d=1", "adelay=0:all=1"}},
      {"volume clamp", loud, {"volume=1.5,"}},
      {"volume keys clamp and shift", keyed, {"volume='", "':eval=frame", "adelay=1000:all=1"}},
  };
  for (const Case& c : cases) {
    auto g = build_filter_graph(request_with({c.clip}), std::nullopt);
    ASSERT_TRUE(g) << c.name;
    std::string inputs;
    // Ending each argument with a separator lets an expected part match an option and its value
    // only as neighbours.
    for (auto& a : g->inputs) inputs += a + "\x1f";
    for (auto& part : c.expected_parts) EXPECT_TRUE(has(*g->audio_filter + "\n" + inputs, part)) << c.name << ": " << part
                                                                                                 << "\n" << *g->audio_filter;
  }
  auto plain = audio_of(request_with({sound(0, 2)}));
  EXPECT_FALSE(has(plain, "atempo"));
  EXPECT_TRUE(has(plain, "[0:a]atrim=duration=2,asetpts=PTS-STARTPTS,aresample=48000,"
                         "aformat=sample_fmts=fltp:channel_layouts=stereo,volume=1,adelay=0:all=1[a0]"));
  // A volume key of -1 is silence, never a negative gain.
  EXPECT_TRUE(has(audio_of(request_with({keyed})), "volume='" + lerp_expr({{0, 1}, {1, 0}}, "t") + "':eval=frame"));
}

TEST(SoundGraph, RampedClipPlaysItsSourceInTwentyFourSteps) {
  AudioClip ramp = sound(0, 4);
  ramp.speedRamp = {{0, 1}, {1, 2}};
  const std::string a = audio_of(request_with({ramp}));
  // A filter output can be read only once, so the input is split into 24 labelled copies, s0 to
  // s23, before the pieces are trimmed and joined.
  EXPECT_TRUE(has(a, "[ai0]asplit=24[qa0s0]")) << a;
  EXPECT_TRUE(has(a, "concat=n=24:v=0:a=1[ar0];[ar0]aresample=48000")) << a;
  EXPECT_TRUE(has(a, "[qa0s23]atrim=start=")) << a;
}

TEST(SoundGraph, MusicIsDuckedUnderTheVoice) {
  AudioClip voice = sound(0, 10), music = sound(0, 10, "/m/bed.mp3"), ding = sound(2, 3, "");
  music.bus = "music";
  ding.sfx = "ding";
  const std::string a = audio_of(request_with({voice, music, ding}, 12));
  EXPECT_TRUE(has(a, "[a0]anull[vbus];[vbus]apad=whole_dur=10,asplit=2[vmix][vkey];[a1]anull[mbus]")) << a;
  // The duck of 12 acts as decibels: 1 - 10^(-12/20) = 0.74881 is the compressed share of the
  // music.
  EXPECT_TRUE(has(a, "sidechaincompress=threshold=0.003:ratio=20:attack=15:release=350:mix=0.74881[mduck]")) << a;
  // The effect enters the last mix directly as [a2], so it is not ducked with the music.
  EXPECT_TRUE(has(a, "[vmix][mduck][a2]amix=inputs=3:duration=longest:normalize=0,apad,atrim=duration=10[aout]")) << a;

  // A duck of 60 would give 1 - 10^(-3) = 0.999, so this shows the cap at 0.99.
  EXPECT_TRUE(has(audio_of(request_with({voice, music}, 60)), "mix=0.99[mduck]"));
  // Without a music clip nothing is ducked.
  const std::string undocked = audio_of(request_with({voice, sound(0, 5)}, 12));
  EXPECT_FALSE(has(undocked, "sidechaincompress"));
  EXPECT_TRUE(has(undocked, "[a0][a1]amix=inputs=2"));
}

TEST(SoundGraph, NoSoundGivesSilenceOfTheTimelineAndNothingToMeasure) {
  ExportRequest r = request_with({sound(2, 2)});  // zero length: skipped
  Caption c;
  c.text = "hi";
  c.start = 0;
  c.end = 6;
  r.captions.push_back(c);
  auto g = build_filter_graph(r, std::nullopt);
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->audio_filter);
  // With the only sound skipped, the caption's end at 6 s sets the length of the silence.
  EXPECT_TRUE(has(g->filter, "anullsrc=r=48000:cl=stereo,atrim=duration=6[aout]"));
}

}  // namespace
}  // namespace kavra::exporting
