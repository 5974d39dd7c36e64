// Render windows: where a timeline is cut into runs, what each run draws, and
// one rich timeline exported in one run and in many small windows, compared
// frame by frame and by loudness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "../media/media_fixtures.hpp"
#include "../support/temp_home.hpp"
#include "export/graph.hpp"
#include "export/request.hpp"
#include "export/sound_stems.hpp"
#include "export/support.hpp"
#include "export/windows.hpp"
#include "export_events.hpp"
#include "export_media.hpp"
#include "ipc/dispatcher.hpp"
#include "media/ffmpeg_tool.hpp"
#include "util/subprocess.hpp"

namespace kavra::exporting {
namespace {

namespace fs = std::filesystem;

VideoClip clip(double start, double end, uint32_t layer = 0) {
  VideoClip c;
  c.path = "/media/" + std::to_string(start) + ".mp4";
  c.start = start;
  c.end = end;
  c.layer = layer;
  return c;
}

VideoClip with_transition(VideoClip c, double seconds) {
  c.transitionIn = Transition{TransitionKind::Fade, seconds, std::nullopt, std::nullopt};
  return c;
}

ExportRequest request_of(std::vector<VideoClip> clips) {
  ExportRequest r;
  r.fps = 30;
  r.videoClips = std::move(clips);
  return r;
}

std::vector<std::pair<int64_t, int64_t>> frames_of(const std::vector<RenderWindow>& windows) {
  std::vector<std::pair<int64_t, int64_t>> out;
  for (auto& w : windows) out.emplace_back(w.first, w.first + w.count);
  return out;
}

using Frames = std::vector<std::pair<int64_t, int64_t>>;

TEST(RenderWindows, EdgesFallOnlyWhereNothingCrosses) {
  const std::vector<VideoClip> six{clip(0, 2), clip(2, 4), clip(4, 6), clip(6, 8), clip(8, 10), clip(10, 12)};
  struct Case {
    const char* name;
    std::vector<VideoClip> clips;
    size_t max_inputs;
    Frames expected;
  };
  const Case cases[] = {
      {"two sources a window", six, 2, {{0, 120}, {120, 240}, {240, 360}}},
      {"one source a window", six, 1, {{0, 60}, {60, 120}, {120, 180}, {180, 240}, {240, 300}, {300, 360}}},
      {"no limit: one run", six, 0, {{0, 360}}},
      {"everything fits: one run", six, 10, {{0, 360}}},
      // The transition joins the clips at 2 s: the first window takes all three.
      {"transition across a cut", {clip(0, 2), with_transition(clip(2, 4), 0.5), clip(4, 6)}, 1, {{0, 120}, {120, 180}}},
      // The upper layer covers 1..3 s: no edge at 2 s.
      {"layer across a cut", {clip(0, 2), clip(2, 4), clip(4, 6), clip(1, 3, 1)}, 1, {{0, 120}, {120, 180}}},
      // A cut between frames: the edge is the first frame after it.
      {"cut between frames", {clip(0, 2.017), clip(2.017, 4)}, 1, {{0, 61}, {61, 120}}},
      // Overlapping clips on one layer without a transition cross each other's ends.
      {"overlap on one layer", {clip(0, 2.03), clip(2, 4)}, 1, {{0, 120}}},
      // A gap goes with the window before it.
      {"gap", {clip(0, 2), clip(3, 5)}, 1, {{0, 90}, {90, 150}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(frames_of(plan_windows(request_of(c.clips), c.max_inputs)), c.expected) << c.name;
}

TEST(RenderWindows, WindowDrawsOnlyItsOwnPieces) {
  ExportRequest r = request_of({clip(0, 2), clip(2, 4), clip(4, 6)});
  VideoClip grade = clip(1, 5, 0);
  grade.adjust = true;
  grade.path.clear();
  r.videoClips.push_back(grade);
  r.graphics.push_back({"/g/%03d.png", 1.5, 30, 30, std::nullopt});   // 1.5..2.5 s
  r.graphics.push_back({"/g/%03d.png", 4.5, 15, 30, std::nullopt});   // 4.5..5 s
  r.shapes.push_back({ShapeKind::Rect, 5, 6, 0, 0, 0.5, 0.5, "#fff", 1, std::nullopt});

  const ExportRequest second = window_request(r, {60, 60});  // 2..4 s
  ASSERT_EQ(second.videoClips.size(), 2u);
  EXPECT_EQ(second.videoClips[0].start, 2);
  EXPECT_TRUE(second.videoClips[1].adjust);
  ASSERT_EQ(second.graphics.size(), 1u);  // the one across the edge at 2 s
  EXPECT_EQ(second.graphics[0].start, 1.5);
  EXPECT_TRUE(second.shapes.empty());

  // The window's canvas starts at its first frame and holds exactly its frames;
  // there is no sound half.
  auto graph = build_filter_graph(second, std::nullopt, RenderWindow{60, 60});
  ASSERT_TRUE(graph) << graph.error();
  EXPECT_TRUE(graph->filter.starts_with("color=c=black:s=1080x1920:r=30,trim=end_frame=60,setpts=PTS+60[base]"))
      << graph->filter;
  EXPECT_EQ(graph->filter.find("[aout]"), std::string::npos);
  EXPECT_FALSE(graph->audio_filter);
  EXPECT_EQ(std::count(graph->inputs.begin(), graph->inputs.end(), "-i"), 2);  // one clip, one graphic
}

// ---- one rich timeline, exported whole and in windows ------------------------------------

constexpr int kFps = 15;

// Per-frame PSNR of `b` against `a` (the average over the planes), in frame order.
std::vector<double> frame_psnr(const fs::path& a, const fs::path& b, const fs::path& stats) {
  SubprocessOptions o = media::ffmpeg_command("ffmpeg");
  o.argv.insert(o.argv.end(), {"-hide_banner", "-loglevel", "error", "-i", a.string(), "-i", b.string(), "-lavfi",
                               "[0:v][1:v]psnr=stats_file=" + filter_escape(stats.string()), "-f", "null", "-"});
  auto r = run_subprocess(std::move(o));
  std::vector<double> out;
  if (!r || !r->ok()) return out;
  std::ifstream in(stats);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t at = text.find("psnr_avg:"); at != std::string::npos; at = text.find("psnr_avg:", at + 1)) {
    const std::string v = text.substr(at + 9, text.find(' ', at) - at - 9);
    out.push_back(v == "inf" ? 99.0 : std::stod(v));
  }
  return out;
}

struct Measured {
  int64_t frames = 0;
  double duration = 0, sound_duration = 0, loudness = 0;
};

Measured measure(const fs::path& file) {
  Measured m;
  SubprocessOptions probe = media::ffmpeg_command("ffprobe");
  probe.argv.insert(probe.argv.end(), {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                       "stream=nb_read_frames:format=duration", "-of", "default=nw=1:nk=1",
                                       file.string()});
  if (auto r = run_subprocess(std::move(probe)); r && r->ok()) {
    std::istringstream in(r->out);
    in >> m.frames >> m.duration;
  }
  SubprocessOptions sound = media::ffmpeg_command("ffprobe");
  sound.argv.insert(sound.argv.end(), {"-v", "error", "-select_streams", "a:0", "-show_entries", "stream=duration",
                                       "-of", "default=nw=1:nk=1", file.string()});
  if (auto r = run_subprocess(std::move(sound)); r && r->ok()) std::istringstream(r->out) >> m.sound_duration;
  m.loudness = export_loudness(file);
  return m;
}

// The job's progress percentages, or the failure.
std::expected<std::vector<double>, std::string> export_once(const Json& request, ExportEvents& events) {
  auto id = ipc::call_command_blocking({.name = "start_export", .payload = Json{{"request", request}}});
  if (!id) return std::unexpected(id.error());
  const std::string job = id->get<std::string>();
  auto [name, payload] = events.final_of(job);
  if (name != "export://done") return std::unexpected(payload.dump());
  std::vector<double> percent;
  for (auto& p : events.progress_of(job)) percent.push_back(p["percent"].get<double>());
  return percent;
}

TEST(RenderWindows, WindowedExportMatchesTheSingleRun) {
  test::TempHome home;
  ExportEvents events;
  const fs::path dir = home.root();
  // Moving pictures, so a frame out of place shows; two looks to tell clips apart.
  const fs::path a = dir / "a.mp4", b = dir / "b.mp4", still = dir / "still.png", bed = dir / "bed.m4a";
  media::testing::make_media(a, {"-f", "lavfi", "-i", "testsrc2=s=360x640:r=30:d=8", "-f", "lavfi", "-i",
                                 "sine=f=440:d=8:sample_rate=48000", "-c:v", "libx264", "-preset", "ultrafast",
                                 "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
  media::testing::make_media(b, {"-f", "lavfi", "-i", "testsrc2=s=640x360:r=25:d=8,hue=h=120", "-f", "lavfi", "-i",
                                 "sine=f=660:d=8:sample_rate=48000", "-c:v", "libx264", "-preset", "ultrafast",
                                 "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
  media::testing::make_media(still, {"-f", "lavfi", "-i", "testsrc=s=320x480", "-frames:v", "1"});
  media::testing::make_media(bed, {"-f", "lavfi", "-i", "anoisesrc=color=pink:d=12:amplitude=0.3:sample_rate=48000",
                                   "-c:a", "aac"});
  // A graphics sequence: 24 numbered frames with transparency.
  fs::create_directories(dir / "gfx");
  media::testing::make_media(dir / "gfx" / "f%03d.png", {"-f", "lavfi", "-i",
                                                         "testsrc=s=200x120:r=12:d=2,format=rgba,colorchannelmixer=aa=0.7",
                                                         "-start_number", "0"});

  auto video = [](const fs::path& p, double start, double end, double in, Json more = Json::object()) {
    Json c = {{"path", p.string()}, {"start", start}, {"end", end}, {"inPoint", in}};
    c.update(more);
    return c;
  };
  auto sound = [](const fs::path& p, double start, double end, double in) {
    return Json{{"path", p.string()}, {"start", start}, {"end", end}, {"inPoint", in}};
  };
  const Json clips = Json::array({
      video(a, 0, 2.5, 1, {{"fadeIn", 0.5}}),
      video(b, 2.5, 4, 0, {{"speed", 1.5}}),
      // A crossfade over the cut at 4 s: the two clips stay in one window.
      video(a, 4, 6, 2, {{"transitionIn", {{"kind", "fade"}, {"duration", 0.6}}}}),
      {{"path", ""}, {"still", still.string()}, {"start", 6}, {"end", 7.23}},  // a cut between frames at 7.23 s
      video(b, 7.23, 9.5, 1, {{"speedRamp", Json::array({{{"t", 0}, {"speed", 0.5}}, {{"t", 1}, {"speed", 2}}})}}),
      video(a, 9.5, 12, 3, {{"speed", 0.5}, {"fadeOut", 0.5}}),
      // Upper layers: one inside a clip, one across the cut at 9.5 s.
      video(b, 4.5, 5.5, 0, {{"layer", 1}, {"opacity", 0.6}}),
      video(a, 8.5, 10, 0, {{"layer", 1}, {"zoom", 0.5}}),
  });
  const Json request = {
      {"aspect", "9:16"},
      {"quality", "draft"},
      {"fps", kFps},
      {"loudness", -16},
      {"duck", 12},
      {"videoClips", clips},
      {"audioClips", Json::array({sound(a, 0, 2.5, 1), sound(b, 2.5, 4, 0), sound(a, 4, 6, 2), sound(a, 9.5, 12, 3),
                                  {{"path", bed.string()}, {"start", 0}, {"end", 12}, {"bus", "music"}}})},
      {"captions", Json::array({{{"text", "across the first cuts"}, {"start", 1.5}, {"end", 4.5}},
                                {{"text", "and the last ones"}, {"start", 8}, {"end", 11}}})},
      {"graphics", Json::array({{{"pattern", (dir / "gfx" / "f%03d.png").string()},
                                 {"start", 2},
                                 {"frames", 24},
                                 {"fps", 12}}})},
  };

  Json probe = request;
  probe["outputPath"] = (dir / "plan.mp4").string();
  auto decoded = decode_export_request(probe);
  ASSERT_TRUE(decoded) << decoded.error();
  const std::vector<RenderWindow> windows = plan_windows(*decoded, 2);
  ASSERT_GE(windows.size(), 4u);

  const fs::path whole = dir / "whole.mp4", windowed = dir / "windowed.mp4";
  {
    ScopedWindowInputs one_run(0);
    Json r = request;
    r["outputPath"] = whole.string();
    auto done = export_once(r, events);
    ASSERT_TRUE(done) << done.error();
  }
  {
    ScopedWindowInputs small(2);
    Json r = request;
    r["outputPath"] = windowed.string();
    auto done = export_once(r, events);
    ASSERT_TRUE(done) << done.error();
    // Progress runs across the windows as across one run (the encoder reports
    // twice a second, so a short export gives few steps).
    EXPECT_TRUE(std::is_sorted(done->begin(), done->end()));
    EXPECT_EQ(done->back(), 100);
    EXPECT_GT(std::count_if(done->begin(), done->end(), [](double p) { return p > 10 && p < 100; }), 0);
  }

  const Measured m1 = measure(whole), m2 = measure(windowed);
  EXPECT_EQ(m1.frames, 12 * kFps);
  EXPECT_EQ(m2.frames, m1.frames);
  EXPECT_NEAR(m2.duration, m1.duration, 0.05);
  // The mix keeps its level and length.
  EXPECT_GT(m1.sound_duration, 11.9);
  EXPECT_NEAR(m2.sound_duration, m1.sound_duration, 0.05);
  EXPECT_NEAR(m2.loudness, m1.loudness, 0.3);

  // Both are lossy encodes of the same pictures: every frame, at every cut,
  // transition and window edge, agrees well above what one frame out of
  // place on moving pictures gives (under 20 dB).
  const std::vector<double> psnr = frame_psnr(whole, windowed, dir / "psnr.log");
  ASSERT_EQ(static_cast<int64_t>(psnr.size()), m1.frames);
  std::printf("windows %zu, lowest frame PSNR %.1f dB, loudness %.2f / %.2f LUFS\n", windows.size(),
              *std::min_element(psnr.begin(), psnr.end()), m1.loudness, m2.loudness);
  std::string below;
  for (size_t i = 0; i < psnr.size(); ++i)
    if (!(psnr[i] > 32)) below += " " + std::to_string(i) + " (" + std::to_string(psnr[i]) + " dB)";
  EXPECT_EQ(below, "") << "frames under 32 dB";
}

}  // namespace
}  // namespace kavra::exporting

namespace kavra::exporting {
namespace {

// Bottom-layer clips that follow one another on frame boundaries are joined
// end to end instead of laid over the canvas one by one: the picture must be
// the same, in one run and in windows, with fades, a speed change, a
// transition, a still, a source that ends before its clip, a layer above,
// captions and the canvas after the last clip.
TEST(RenderWindows, JoinedBottomRowMatchesTheLayeredPicture) {
  test::TempHome home;
  ExportEvents events;
  const fs::path dir = home.root();
  const fs::path a = dir / "a.mp4", b = dir / "b.mp4", shorter = dir / "short.mp4", still = dir / "still.png";
  media::testing::make_media(a, {"-f", "lavfi", "-i", "testsrc2=s=360x640:r=30:d=6", "-c:v", "libx264", "-preset",
                                 "ultrafast", "-pix_fmt", "yuv420p"});
  media::testing::make_media(b, {"-f", "lavfi", "-i", "testsrc2=s=640x360:r=25:d=6,hue=h=120", "-c:v", "libx264",
                                 "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  media::testing::make_media(shorter, {"-f", "lavfi", "-i", "testsrc2=s=360x640:r=30:d=1,hue=h=240", "-c:v",
                                       "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  media::testing::make_media(still, {"-f", "lavfi", "-i", "testsrc=s=320x480", "-frames:v", "1"});

  auto video = [](const fs::path& p, double start, double end, double in, Json more = Json::object()) {
    Json c = {{"path", p.string()}, {"start", start}, {"end", end}, {"inPoint", in}};
    c.update(more);
    return c;
  };
  const Json clips = Json::array({
      video(a, 0, 2, 1, {{"fadeIn", 0.4}}),
      video(b, 2, 3.6, 0, {{"speed", 1.5}}),
      video(a, 3.6, 5, 2, {{"transitionIn", {{"kind", "fade"}, {"duration", 0.6}}}}),
      {{"path", ""}, {"still", still.string()}, {"start", 5}, {"end", 6}},
      video(shorter, 6, 7, 0.5),  // half a second of source, then the canvas colour
      video(b, 1.5, 2.5, 0, {{"layer", 1}, {"opacity", 0.6}}),
  });
  Json request = {{"aspect", "9:16"},
                  {"quality", "draft"},
                  {"fps", kFps},
                  {"background", "#204060"},
                  {"videoClips", clips},
                  // The last caption outlasts the clips: the canvas shows after them.
                  {"captions", Json::array({{{"text", "across a cut"}, {"start", 1}, {"end", 3}},
                                            {{"text", "after the clips"}, {"start", 6.5}, {"end", 7.6}}})}};
  // An adjustment clip without a grade draws nothing, but the bottom layer no
  // longer starts with a clip: this one is laid over the canvas clip by clip.
  Json layered = request;
  layered["videoClips"].insert(layered["videoClips"].begin(),
                               Json{{"path", ""}, {"adjust", true}, {"start", 0}, {"end", 0.5}});

  // The two ways are really taken: no canvas under the joined row, in one run
  // or in windows; the canvas under the layered one.
  auto decoded = [&](Json r) {
    r["outputPath"] = (dir / "plan.mp4").string();
    return decode_export_request(r);
  };
  auto row_request = decoded(request), layered_request = decoded(layered);
  ASSERT_TRUE(row_request && layered_request);
  auto canvas_under = [](const ExportRequest& r, std::optional<RenderWindow> w) {
    auto graph = build_filter_graph(w ? window_request(r, *w) : r, std::nullopt, w);
    return graph && graph->filter.find("[base]") != std::string::npos;
  };
  EXPECT_TRUE(canvas_under(*layered_request, std::nullopt));
  EXPECT_FALSE(canvas_under(*row_request, std::nullopt));
  const std::vector<RenderWindow> windows = plan_windows(*row_request, 1);
  EXPECT_EQ(windows.size(), 3u);
  for (const RenderWindow& w : windows) EXPECT_FALSE(canvas_under(*row_request, w)) << w.first;

  const fs::path reference = dir / "layered.mp4", joined = dir / "joined.mp4", windowed = dir / "windowed.mp4";
  auto run = [&](Json r, const fs::path& out, size_t inputs) {
    ScopedWindowInputs limit(inputs);
    r["outputPath"] = out.string();
    auto done = export_once(r, events);
    ASSERT_TRUE(done) << done.error();
  };
  run(layered, reference, 0);
  run(request, joined, 0);
  run(request, windowed, 1);

  const Measured m = measure(reference);
  EXPECT_EQ(m.frames, 114);  // 7.6 s
  for (const fs::path& out : {joined, windowed}) {
    EXPECT_EQ(measure(out).frames, m.frames) << out.filename();
    const std::vector<double> psnr = frame_psnr(reference, out, dir / "psnr.log");
    ASSERT_EQ(static_cast<int64_t>(psnr.size()), m.frames);
    std::string below;
    for (size_t i = 0; i < psnr.size(); ++i)
      if (!(psnr[i] > 40)) below += " " + std::to_string(i) + " (" + std::to_string(psnr[i]) + " dB)";
    EXPECT_EQ(below, "") << out.filename() << ": frames under 40 dB";
  }
}

}  // namespace
}  // namespace kavra::exporting

namespace kavra::exporting {
namespace {

// A cancel while the windows are drawn ends
// every FFmpeg child and leaves no partial file or work folder behind.
TEST(RenderWindows, CancelMidExportLeavesNoChildAndNoPart) {
  test::TempHome home;
  ExportEvents events;
  const fs::path clip = export_test_clip();
  Json video = Json::array(), sound = Json::array();
  for (int i = 0; i < 6; ++i) {
    const Json item = {{"path", clip.string()}, {"start", i * 5}, {"end", i * 5 + 5}, {"inPoint", i % 3}};
    video.push_back(item);
    sound.push_back(item);
  }
  const fs::path out = home.root() / "out.mp4";
  const Json request = {{"aspect", "9:16"}, {"quality", "standard"}, {"fps", 30},         {"loudness", -14},
                        {"outputPath", out.string()}, {"videoClips", video}, {"audioClips", sound}};
  ScopedWindowInputs one(1);
  const size_t children_before = live_child_count();  // other tests' children may still be ending
  auto id = ipc::call_command_blocking({.name = "start_export", .payload = Json{{"request", request}}});
  ASSERT_TRUE(id) << id.error();
  const std::string job = id->get<std::string>();
  auto encoding_past = [&](double percent) {
    for (auto& p : events.progress_of(job))
      if (p["stage"] == "encoding" && p["percent"].get<double>() > percent) return true;
    return false;
  };
  for (int i = 0; i < 1200 && !encoding_past(25); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(encoding_past(25)) << "the export never reached its second window";
  ASSERT_TRUE(ipc::call_command_blocking({.name = "cancel_export", .payload = Json{{"jobId", job}}}));
  auto [name, payload] = events.final_of(job);
  EXPECT_EQ(name, "export://error");
  EXPECT_EQ(payload["cancelled"], true);
  EXPECT_LE(live_child_count(), children_before);
  EXPECT_FALSE(fs::exists(out));
  for (auto& e : fs::directory_iterator(home.root())) EXPECT_EQ(e.path().string().find(".part."), std::string::npos) << e.path();
  for (auto& e : fs::directory_iterator(fs::temp_directory_path()))
    EXPECT_NE(e.path().filename().string().rfind("kavra-" + job, 0), 0u) << e.path();
}

}  // namespace
}  // namespace kavra::exporting

namespace kavra::exporting {
namespace {

// Decoded stereo samples of a file's sound, as floats.
std::vector<float> decoded_sound(const fs::path& file) {
  SubprocessOptions o = media::ffmpeg_command("ffmpeg");
  o.argv.insert(o.argv.end(), {"-hide_banner", "-loglevel", "error", "-i", file.string(), "-map", "0:a", "-ac", "2",
                               "-ar", "48000", "-f", "f32le", "-"});
  auto r = run_subprocess(std::move(o));
  std::vector<float> out;
  if (!r || !r->ok()) return out;
  out.resize(r->out.size() / sizeof(float));
  std::memcpy(out.data(), r->out.data(), out.size() * sizeof(float));
  return out;
}

// Many sound clips are mixed from stems of a few files each: voice clips with
// fades, a speed change, a lead-in and volume keys, a music bed ducked under
// them, and a built-in effect. The export sounds as the one mixed from the
// clips, and leaves no stem behind.
TEST(SoundStems, MixFromStemsSoundsLikeTheMixFromClips) {
  test::TempHome home;
  ExportEvents events;
  const fs::path dir = home.root();
  const fs::path voice = dir / "voice.m4a", bed = dir / "bed.m4a", picture = dir / "picture.mp4";
  media::testing::make_media(picture, {"-f", "lavfi", "-i", "color=c=0x203040:s=180x320:r=15:d=12", "-c:v",
                                       "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
  media::testing::make_media(voice, {"-f", "lavfi", "-i",
                                     "sine=f=220:d=20:sample_rate=48000,volume='0.4+0.3*sin(2*PI*t)':eval=frame",
                                     "-c:a", "aac"});
  media::testing::make_media(bed, {"-f", "lavfi", "-i", "anoisesrc=color=pink:d=12:amplitude=0.3:sample_rate=48000",
                                   "-c:a", "aac"});
  Json sounds = Json::array();
  for (int i = 0; i < 8; ++i) {
    Json c = {{"path", voice.string()}, {"start", 0.7 + i * 1.3}, {"end", 1.9 + i * 1.3}, {"inPoint", 1.0 + i}};
    if (i == 1) c.update({{"fadeIn", 0.3}, {"fadeOut", 0.4}});
    if (i == 3) c["speed"] = 1.5;
    if (i == 5) c["leadIn"] = 0.35;
    if (i == 6) c["volumeKeys"] = Json::array({{{"t", 0}, {"v", 1}}, {{"t", 0.8}, {"v", 0.2}}});
    sounds.push_back(c);
  }
  sounds.push_back({{"path", bed.string()}, {"start", 0}, {"end", 12}, {"bus", "music"}, {"volume", 0.5}});
  sounds.push_back({{"path", ""}, {"sfx", "ding"}, {"start", 3}, {"end", 4.4}, {"bus", "sfx"}});
  const Json request = {{"aspect", "9:16"},
                        {"quality", "draft"},
                        {"fps", 15},
                        {"loudness", -16},
                        {"duck", 12},
                        {"videoClips", Json::array({{{"path", picture.string()}, {"start", 0}, {"end", 12}}})},
                        {"audioClips", sounds}};
  Json probe = request;
  probe["outputPath"] = (dir / "plan.mp4").string();
  auto decoded = decode_export_request(probe);
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(plan_stems(*decoded, 3).size(), 4u);  // three voice stems and the bed's own

  const fs::path clips = dir / "clips.mp4", stems = dir / "stems.mp4";
  // The export's own temporary folder, to see that the stems go with it.
  fs::create_directories(dir / "tmp");
  home.env().set("TMPDIR", (dir / "tmp").string());
  for (auto [limit, out] : {std::pair{size_t{0}, clips}, std::pair{size_t{3}, stems}}) {
    ScopedStemInputs scoped(limit);
    Json r = request;
    r["outputPath"] = out.string();
    auto done = export_once(r, events);
    ASSERT_TRUE(done) << done.error();
    EXPECT_TRUE(std::is_sorted(done->begin(), done->end()));
  }
  for (auto& e : fs::directory_iterator(dir / "tmp")) ADD_FAILURE() << "left behind: " << e.path();

  const Measured m1 = measure(clips), m2 = measure(stems);
  EXPECT_NEAR(m2.sound_duration, m1.sound_duration, 0.03);
  EXPECT_NEAR(m2.loudness, m1.loudness, 0.1);
  const std::vector<float> a = decoded_sound(clips), b = decoded_sound(stems);
  ASSERT_GT(a.size(), 48000u * 2 * 11);
  ASSERT_EQ(a.size(), b.size());
  double signal = 0, noise = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    signal += double(a[i]) * a[i];
    noise += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  }
  const double snr = 10 * std::log10(signal / std::max(noise, 1e-20));
  std::printf("stems against clips: %.1f dB\n", snr);
  // A clip a millisecond out of place or a lost fade gives well under 30 dB.
  EXPECT_GT(snr, 45);
}

}  // namespace
}  // namespace kavra::exporting
