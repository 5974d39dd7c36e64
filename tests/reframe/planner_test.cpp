// The crop planner through serve mode: analyses written into the program's
// reframe cache, plans asked over HTTP as the web UI asks them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "reframe/record.hpp"
#include "reframe/reframe_fixtures.hpp"
#include "support/serve_process.hpp"

namespace kavra::reframe {
namespace {

namespace fs = std::filesystem;

// The server is shared by the whole suite, so each test removes only its own cache files and
// leaves the server running. `put` writes an analysis where the server looks for it, and `plan`
// asks for a plan by its id.
class CropPlanner : public test::ServedSuite<CropPlanner> {
 protected:
  void TearDown() override {
    std::error_code ec;
    for (const auto& f : written_) fs::remove(f, ec);
  }

  // Must be the folder the running server reads, below its own root: a file put elsewhere would
  // look like an analysis that was never made.
  static fs::path cache() { return server_->root() / "cache" / "com.razozadud.kavra.rozovav" / "reframe"; }

  // Saves the analysis under a fresh id and answers the id.
  std::string put(ReframeAnalysis a) {
    // The counter is shared by all tests of the process, so no two analyses get the same id and no
    // plan is made from another test's file. The id avoids dots and slashes, which the server
    // refuses.
    static int counter = 0;
    a.analysisId = "plan_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    fs::create_directories(cache());
    fs::path file = cache() / (a.analysisId + ".json");
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // server is asked to read it.
    std::ofstream(file) << analysis_to_json(a).dump();
    written_.push_back(file);
    return a.analysisId;
  }

  static test::ServeProcess::Answer plan(const std::string& id, const std::string& aspect, const std::string& mode,
                                         const Json& options = nullptr) {
    // A null `options` is left out of the request altogether, which tests the defaults; anything
    // else is sent as it stands, even in a wrong form.
    Json args{{"analysisId", id}, {"aspect", aspect}, {"mode", mode}};
    if (!options.is_null()) args["options"] = options;
    return server_->call("plan_crop", args);
  }

  std::vector<fs::path> written_;
};

// No speakers, faces or speech: each test adds what it needs. Times are in seconds, and 8 samples
// a second match the 0.125 s step of the face tracks.
ReframeAnalysis analysis(double in, double out, uint32_t width = 1920, uint32_t height = 1080) {
  ReframeAnalysis a;
  a.sourcePath = "/talk.mp4";
  a.sourceWidth = width;
  a.sourceHeight = height;
  a.inPoint = in;
  a.outPoint = out;
  a.sampleFps = 8;
  return a;
}

// A face seen every sampled frame from `from` to `to`, centred on (cx, cy).
FaceTrack face(uint32_t id, uint32_t speaker, double from, double to, double cx, double cy, double size = 0.1,
               float score = 0.9f) {
  FaceTrack t{id, speaker, {}};
  // Boxes hold the top left corner and the size as shares of the picture: a centre of 0.3 with
  // size 0.1 gives x = 0.25. The small tolerance keeps the last sample at `to` in.
  for (double s = from; s <= to + 1e-9; s += 0.125)
    t.boxes.push_back({s, cx - size / 2, cy - size / 2, size, size, score});
  return t;
}

void add_speakers(ReframeAnalysis& a, std::initializer_list<uint32_t> ids) {
  for (uint32_t id : ids) a.speakers.push_back({id, "Speaker " + std::to_string(id), std::nullopt, 1.0, std::nullopt});
}

// The reference points into `key`, so the plan must outlive it.
const Json& first_rect(const Json& key) { return key["rects"][0]; }

// The time of the first keyframe whose first rectangle differs from the plan's first one.
double first_change(const Json& plan) {
  // Only x is compared, which is enough here because the subjects differ sideways. A plan that
  // never moves gives -1, a time no keyframe can have.
  double x0 = first_rect(plan["keyframes"][0])["x"];
  for (const auto& k : plan["keyframes"])
    if (std::abs(first_rect(k)["x"].get<double>() - x0) > 1e-9) return k["t"];
  return -1;
}

TEST_F(CropPlanner, CentreFramesTheMiddleInTheAskedShape) {
  std::string id = put(analysis(2, 12));
  // Spaces in the shape are accepted, but the answer repeats the text as it was asked. A
  // full-height 9:16 crop of 1920 × 1080 is 607.5 pixels wide: 607.5 / 1920 = 0.31640625, and (1 -
  // 0.31640625) / 2 = 0.341796875 is its left edge.
  for (const std::string aspect : {"9:16", " 9 : 16 "}) {
    auto r = plan(id, aspect, "centre");
    ASSERT_EQ(r.status, 200) << r.body.dump();
    EXPECT_EQ(r.body["mode"], "centre");
    EXPECT_EQ(r.body["aspect"], aspect);
    EXPECT_EQ(r.body["layout"], "single");
    ASSERT_EQ(r.body["keyframes"].size(), 2u);
    EXPECT_EQ(r.body["keyframes"][0]["t"], 2.0);
    EXPECT_EQ(r.body["keyframes"][1]["t"], 12.0);
    for (const auto& k : r.body["keyframes"])
      EXPECT_EQ(k["rects"], (Json{{{"x", 0.341796875}, {"y", 0.0}, {"w", 0.31640625}, {"h", 1.0}}}));
  }
  // Start and end coincide, so a second keyframe would repeat the time of the first.
  auto still = plan(put(analysis(5, 5)), "9:16", "centre");
  EXPECT_EQ(still.body["keyframes"].size(), 1u);
  // No faces at all: a centred hold from start to end.
  auto empty = plan(id, "9:16", "follow_subject");
  ASSERT_EQ(empty.body["keyframes"].size(), 2u);
  EXPECT_DOUBLE_EQ(first_rect(empty.body["keyframes"][1])["x"], 0.341796875);
  EXPECT_EQ(empty.body["keyframes"][1]["t"], 12.0);
}

TEST_F(CropPlanner, RefusesBadIdsShapesAndArguments) {
  std::string id = put(analysis(0, 4));
  // Valid JSON with a number where the id's text belongs: it parses but isn't an analysis, so it
  // must be reported as damaged and not as missing.
  std::ofstream(cache() / "broken_1.json") << "{\"analysisId\": 3}";
  written_.push_back(cache() / "broken_1.json");
  // A planted 300 MiB file (sparse) is refused before it is read.
  fs::copy_file(cache() / (id + ".json"), cache() / "planted_1.json");
  // Growing the file changes its length without writing 300 MiB. Its start is still a good
  // analysis, so the size is what gets it refused.
  fs::resize_file(cache() / "planted_1.json", 300ull << 20);
  written_.push_back(cache() / "planted_1.json");
  struct Case {
    std::string id, aspect, mode;
    Json options;
    std::string sentence;
  };
  // The id is judged before the file is looked up: a dot or a slash could lead out of the cache
  // folder. A shape without a colon gets its own sentence; one with a colon needs two finite
  // numbers above zero, so the texts `inf` and `nan` fail too.
  const Case cases[] = {
      {"", "9:16", "centre", nullptr, "That speaker result isn't valid."},
      {id + ".json", "9:16", "centre", nullptr, "That speaker result isn't valid."},
      {"a/b", "9:16", "centre", nullptr, "That speaker result isn't valid."},
      {"a\\b", "9:16", "centre", nullptr, "That speaker result isn't valid."},
      {"nothing_here", "9:16", "centre", nullptr, "Find speakers again: we couldn't find the earlier results."},
      {"broken_1", "9:16", "centre", nullptr, "Find speakers again: the earlier results are damaged."},
      {"planted_1", "9:16", "centre", nullptr, "Find speakers again: the earlier results are too large to read."},
      {id, "9/16", "centre", nullptr, "We don't know the shape \"9/16\"."},
      {id, "0:16", "centre", nullptr, "Bad shape."},
      {id, "9:x", "centre", nullptr, "Bad shape."},
      {id, "inf:16", "centre", nullptr, "Bad shape."},
      {id, "9:nan", "centre", nullptr, "Bad shape."},
      {id, "9:-16", "centre", nullptr, "Bad shape."},
  };
  for (const auto& c : cases) {
    auto r = plan(c.id, c.aspect, c.mode, c.options);
    EXPECT_EQ(r.status, 400) << c.id << " " << c.aspect;
    EXPECT_EQ(r.body, c.sentence) << c.id << " " << c.aspect;
  }
  auto mode = plan(id, "9:16", "zoom_in");
  EXPECT_EQ(mode.status, 400);
  // Only the telling part of the message is compared, so the rest of its wording may change.
  EXPECT_NE(mode.body.get<std::string>().find("unknown variant `zoom_in`, expected one of `centre`"), std::string::npos)
      << mode.body;
  auto wrong = plan(id, "9:16", "centre", Json{{"locked", "yes"}});
  EXPECT_EQ(wrong.status, 400);
  EXPECT_NE(wrong.body.get<std::string>().find("invalid args `options`"), std::string::npos) << wrong.body;
  // One value more than the seven options there are: zoom, smoothness, switchSpeed, locked,
  // transition, speakerId and speakerIds.
  auto too_long = plan(id, "9:16", "centre", Json{1, 0.2, 0.4, false, "pan", nullptr, nullptr, 1});
  EXPECT_EQ(too_long.status, 400);
  auto transition = plan(id, "9:16", "centre", Json{{"transition", "fade"}});
  EXPECT_NE(transition.body.get<std::string>().find("unknown variant `fade`"), std::string::npos) << transition.body;
}

TEST_F(CropPlanner, OptionsAsAnObjectOrAnArrayPlanTheSame) {
  ReframeAnalysis a = analysis(0, 12);
  add_speakers(a, {1, 2});
  a.faceTracks = {face(1, 1, 0, 12, 0.3, 0.4), face(2, 2, 0, 12, 0.7, 0.4)};
  a.speechSegments = {{0, 5, 1}, {5, 12, 2}};
  std::string id = put(a);
  auto as_object = plan(id, "9:16", "follow_speaker",
                        Json{{"zoom", 1.2}, {"smoothness", 0.7}, {"switchSpeed", 1}, {"locked", true},
                             {"transition", "cut"}, {"speakerId", 2}, {"unknown", "ignored"}});
  // The array gives the options by position, in the same order as the object above; the last one,
  // speakerIds, may be left off. Reordering the option fields would break this form without
  // touching the other.
  auto as_array = plan(id, "9:16", "follow_speaker", Json{1.2, 0.7, 1, true, "cut", 2});
  ASSERT_EQ(as_object.status, 200) << as_object.body.dump();
  EXPECT_EQ(as_object.body, as_array.body);
  EXPECT_EQ(as_object.body["mode"], "follow_speaker");
  // Zoom divides the width of the crop: 0.31640625 / 1.2 is about 0.2637.
  EXPECT_NEAR(first_rect(as_object.body["keyframes"][0])["w"].get<double>(), 0.31640625 / 1.2, 1e-12);
  // Without a speaker, following one person means following whoever talks.
  EXPECT_EQ(plan(id, "9:16", "follow_speaker").body["mode"], "active_speaker");
}

TEST_F(CropPlanner, SplitTwoStacksOrSitsSideBySideByShape) {
  ReframeAnalysis two = analysis(0, 6);
  add_speakers(two, {4, 9});
  two.faceTracks = {face(1, 4, 0, 6, 0.25, 0.4), face(2, 9, 0, 6, 0.75, 0.4)};
  std::string id = put(two);
  auto tall = plan(id, "9:16", "split_two");
  ASSERT_EQ(tall.status, 200);
  EXPECT_EQ(tall.body["layout"], "stacked");
  EXPECT_EQ(tall.body["mode"], "split_two");
  // Stops the test on a missing rectangle, because both are indexed below.
  for (const auto& k : tall.body["keyframes"]) ASSERT_EQ(k["rects"].size(), 2u);
  const Json& top = tall.body["keyframes"][0]["rects"];
  EXPECT_LT(top[0]["x"].get<double>(), top[1]["x"].get<double>()) << "the first speaker's rectangle comes first";
  // Two equal cells stacked in 9:16 are 9:8 each, which at full height would be 1215 / 1920 =
  // 0.633 wide. Holding them to half the picture keeps each person out of the other's rectangle.
  EXPECT_LE(top[0]["w"].get<double>(), 0.5 + 1e-12);
  // The order of the ids is the order of the rectangles. Speaker 9 sits at 0.75, so a rectangle of
  // width 0.5 around that face starts at 0.5.
  auto swapped = plan(id, "9:16", "split_two", Json{{"speakerIds", {9, 4}}});
  EXPECT_NEAR(swapped.body["keyframes"][0]["rects"][0]["x"].get<double>(), 0.5, 1e-9);
  EXPECT_EQ(plan(id, "16:9", "split_two").body["layout"], "side_by_side");

  ReframeAnalysis one = analysis(0, 6);
  add_speakers(one, {1});
  one.faceTracks = {face(1, 1, 0, 6, 0.5, 0.4)};
  // With one speaker there is nothing to split, and the answer names the mode that was really
  // used, not the one asked for.
  auto fallback = plan(put(one), "9:16", "split_two");
  EXPECT_EQ(fallback.body["mode"], "follow_subject");
  EXPECT_EQ(fallback.body["layout"], "single");
}

// Two faces far apart; the first talks (or is bigger) until `change`, then the other.
ReframeAnalysis handover(double change, double second_x = 0.8) {
  // The second face appears at `change` and is bigger (0.12 against 0.08), so it wins by size as
  // well as by speech. The first talker stops half a second earlier, which the speech search
  // bridges, so the talk passes over without a gap.
  ReframeAnalysis a = analysis(0, 20);
  add_speakers(a, {1, 2});
  a.faceTracks = {face(1, 1, 0, 20, 0.2, 0.4, 0.08), face(2, 2, change, 20, second_x, 0.4, 0.12)};
  a.speechSegments = {{0, change - 0.5, 1}, {change, 20, 2}};
  return a;
}

TEST_F(CropPlanner, SwitchesOnlyAfterTheNewSubjectProvedItselfAndTheShotHeld) {
  struct Case {
    const char* mode;
    double change, expected;
  };
  // The speech search looks 0.5 s past a segment's end, so a talker is a
  // candidate from the first sample after that.
  const Case cases[] = {
      {"active_speaker", 6.0, 7.5},    // 6.125 + 1.36 s
      {"active_speaker", 1.5, 4.25},   // waits for 4.2 s after the first shot
      {"follow_subject", 10.0, 12.25}, // seen from 9.5 s (half a second of lookup tolerance) + 2.72 s
      {"follow_subject", 1.0, 8.5},    // 8.4 s after the first shot
  };
  // A switch needs both waits to be over, and lands on the next 0.125 s sample. For the first case
  // 6.125 + 1.36 = 7.485, so 7.5; in the second the new talker is confirmed at 2.985, but the
  // first shot must hold for 4.2 s, so 4.25.
  for (const auto& c : cases) {
    auto r = plan(put(handover(c.change)), "9:16", c.mode);
    ASSERT_EQ(r.status, 200) << r.body.dump();
    EXPECT_EQ(r.body["mode"], c.mode);
    EXPECT_DOUBLE_EQ(first_change(r.body), c.expected) << c.mode << " " << c.change;
  }
}

TEST_F(CropPlanner, CutsWritePairsAndPansGlide) {
  // The new face is 0.4 crop widths away: outside the dead zone, inside the snap distance.
  std::string id = put(handover(6.0, 0.2 + 0.4 * 0.31640625));
  // A cut is written as the old rectangle and, 0.001 s later, the new one, because a player blends
  // between keyframes. This collects the time of the second of each such pair.
  auto pairs = [](const Json& plan) {
    std::vector<double> times;
    const auto& k = plan["keyframes"];
    for (size_t i = 1; i < k.size(); ++i)
      if (std::abs(k[i]["t"].get<double>() - k[i - 1]["t"].get<double>() - 0.001) < 1e-9) times.push_back(k[i]["t"]);
    return times;
  };
  auto cut = plan(id, "9:16", "active_speaker", Json{{"transition", "cut"}});
  EXPECT_EQ(pairs(cut.body), std::vector<double>{7.5});
  auto pan = plan(id, "9:16", "active_speaker", Json{{"transition", "pan"}});
  EXPECT_TRUE(pairs(pan.body).empty());
  EXPECT_GT(pan.body["keyframes"].size(), 6u) << "a glide writes a keyframe per moving sample";

  // Locked: a slow drift is never glided, every change is an old/new pair.
  ReframeAnalysis drift = analysis(0, 12);
  add_speakers(drift, {1});
  FaceTrack t{1, 1, {}};
  // The face moves 0.04 a second, 0.48 over the clip, which is about one and a half crop widths:
  // too far for a single framing to hold it.
  for (double s = 0; s <= 12; s += 0.125) t.boxes.push_back({s, 0.2 + 0.04 * s, 0.3, 0.1, 0.1, 0.9f});
  drift.faceTracks = {t};
  auto locked = plan(put(drift), "9:16", "follow_subject", Json{{"locked", true}});
  const Json& k = locked.body["keyframes"];
  int changes = 0;
  for (size_t i = 1; i < k.size(); ++i) {
    if (first_rect(k[i])["x"] == first_rect(k[i - 1])["x"]) continue;
    ++changes;
    EXPECT_NEAR(k[i]["t"].get<double>() - k[i - 1]["t"].get<double>(), 0.001, 1e-9) << k.dump();
  }
  // Without this the loop above would also pass on a plan that never moves.
  EXPECT_GE(changes, 2);
}

TEST_F(CropPlanner, UnsureAndLostFacesHoldTheFrame) {
  ReframeAnalysis a = analysis(0, 10);
  add_speakers(a, {1});
  FaceTrack t = face(1, 1, 0, 4, 0.3, 0.4);
  // Unsure boxes elsewhere, then nothing at all.
  for (const auto& b : face(1, 1, 4.125, 7, 0.8, 0.4, 0.1, 0.5f).boxes) t.boxes.push_back(b);
  a.faceTracks = {t};
  // Out-of-order speech from a hand-edited file still plans.
  a.speechSegments = {{5, 9, 1}, {0, 4, 1}};
  // Both modes must keep the crop around 0.3: the boxes at 0.8 have a score of 0.5 and belong to
  // the same track, so their score alone can rule them out, and from 7 s on there is no box to
  // follow.
  for (const char* mode : {"follow_subject", "active_speaker"}) {
    auto r = plan(put(a), "9:16", mode);
    ASSERT_EQ(r.status, 200) << r.body.dump();
    for (const auto& k : r.body["keyframes"])
      EXPECT_NEAR(first_rect(k)["x"].get<double>(), 0.3 - 0.31640625 / 2, 1e-9) << mode << " " << k.dump();
  }
}

}  // namespace
}  // namespace kavra::reframe

namespace kavra::reframe {
namespace {

using namespace testing;

// The rectangles of a plan at a time, linear between keyframes.
std::array<double, 4> rect_at(const Json& keys, double t) {
  // Expects at least one keyframe, sorted by time. Before the first and after the last the nearest
  // rectangle holds.
  auto of = [](const Json& k) {
    const Json& r = k["rects"][0];
    return std::array<double, 4>{r["x"], r["y"], r["w"], r["h"]};
  };
  if (t <= keys.front()["t"].get<double>()) return of(keys.front());
  for (size_t i = 1; i < keys.size(); ++i) {
    double b = keys[i]["t"];
    if (t > b) continue;
    double a = keys[i - 1]["t"];
    auto ra = of(keys[i - 1]), rb = of(keys[i]);
    // The lower bound avoids a division by zero when two keyframes share a time.
    double s = (t - a) / std::max(1e-9, b - a);
    for (int c = 0; c < 4; ++c) ra[c] += (rb[c] - ra[c]) * s;
    return ra;
  }
  return of(keys.back());
}

// The real analysis of the two-speaker clip, made by the running program, planned as the UI plans it.
TEST(CropPlannerOnARealAnalysis, KeepsTheTalkerInFrame) {
  REFRAME_NEEDS(astronaut_photo(), "the shared face photo");
  REFRAME_NEEDS(jfk_speech(), "the speech sample (run scripts/setup)");
  REFRAME_NEEDS(silero_model(), "the voice finder (run scripts/setup)");
  auto yunet = test::shared_model("face_detection_yunet_2023mar.onnx");
  if (!yunet) GTEST_SKIP() << test::shared_missing("face_detection_yunet_2023mar.onnx");
  fs::path clip = two_speaker_clip();
  test::ServeProcess server;
  ASSERT_TRUE(server.started());
  fs::path models = server.root() / "data" / "com.razozadud.kavra.rozovav" / "models" / "reframe";
  fs::create_directories(models);
  fs::copy_file(*yunet, models / "face_detection_yunet_2023mar.onnx");
  fs::copy_file(silero_model(), models / "silero_vad_v5.1.2.onnx");
  fs::copy_file(standin_model("matcher"), models / "face_recognition_sface_2021dec.onnx");
  // Opened before the job starts, so that its end can't be missed.
  auto events = server.events();
  ASSERT_TRUE(events->open());
  auto job = server.call("analyze_reframe", {{"path", clip.string()}, {"inPoint", 0}, {"outPoint", 24}});
  ASSERT_EQ(job.status, 200) << job.body.dump();
  auto done = events->wait_for("reframe://done", job.body.get<std::string>(), std::chrono::minutes(5));
  ASSERT_TRUE(done) << "the analysis did not finish";
  const Json& a = (*done)["analysis"];
  ASSERT_EQ(a["speakers"].size(), 2u);

  auto plan = server.call("plan_crop", {{"analysisId", a["analysisId"]}, {"aspect", "9:16"}, {"mode", "active_speaker"}});
  ASSERT_EQ(plan.status, 200) << plan.body.dump();
  auto centre = server.call("plan_crop", {{"analysisId", a["analysisId"]}, {"aspect", "9:16"}, {"mode", "centre"}});
  const Json& keys = plan.body["keyframes"];
  ASSERT_GE(keys.size(), 2u);

  // Inside the picture, and never faster than the camera's top speed except at cuts.
  const double top_speed = 0.35 + 1.25 * 0.2, confirm_time = 2.0 - 1.6 * 0.4;
  for (size_t i = 0; i < keys.size(); ++i) {
    auto r = rect_at(keys, keys[i]["t"]);
    EXPECT_GE(r[0], 0);
    EXPECT_GE(r[1], 0);
    EXPECT_LE(r[0] + r[2], 1 + 1e-9);
    EXPECT_LE(r[1] + r[3], 1 + 1e-9);
    if (i == 0) continue;
    double dt = keys[i]["t"].get<double>() - keys[i - 1]["t"].get<double>();
    // Cut pairs are 0.001 s apart, and a jump over so short a time would break any speed limit.
    if (dt < 0.0015) continue;  // a cut
    auto p = rect_at(keys, keys[i - 1]["t"]);
    EXPECT_LE(std::abs(r[0] - p[0]) / dt, top_speed * r[2] + 1e-9) << keys[i].dump();
    EXPECT_LE(std::abs(r[1] - p[1]) / dt, top_speed * r[3] + 1e-9) << keys[i].dump();
  }

  // The talker's face centre at every sample, against the plan and a centre crop.
  auto talker_box = [&](uint32_t speaker, double t) -> std::optional<std::array<double, 2>> {
    std::optional<std::array<double, 2>> best;
    // Starts as the furthest a box may be in time and shrinks with each closer one, so the nearest
    // box within half a second wins; with none, the sample is left out.
    double gap = 0.5;
    for (const auto& track : a["faceTracks"]) {
      if (track["speakerId"] != speaker) continue;
      for (const auto& b : track["boxes"])
        if (double d = std::abs(b["t"].get<double>() - t); d <= gap) {
          gap = d;
          best = std::array<double, 2>{b["x"].get<double>() + b["w"].get<double>() / 2,
                                       b["y"].get<double>() + b["h"].get<double>() / 2};
        }
    }
    return best;
  };
  auto inside = [](const std::array<double, 4>& r, const std::array<double, 2>& c) {
    return c[0] >= r[0] && c[0] <= r[0] + r[2] && c[1] >= r[1] && c[1] <= r[1] + r[3];
  };
  int counted = 0, framed = 0, centred = 0;
  std::optional<uint32_t> talker;
  // Far enough in the past that the first talker counts from the start, with no grace time.
  double changed = -100;
  for (double t = 0; t <= 24; t += 0.125) {
    std::optional<uint32_t> now;
    // Where segments overlap, the last one in the list wins. Speech without a known speaker counts
    // as silence, and silence doesn't reset the talker, so the same person going on is no change.
    for (const auto& s : a["speechSegments"])
      if (s["start"].get<double>() <= t && t <= s["end"].get<double>() && !s["speakerId"].is_null()) now = s["speakerId"];
    if (!now) continue;
    if (talker && *now != *talker) changed = t;
    talker = now;
    auto box = talker_box(*now, t);
    // After a change the plan may still show the previous talker for the confirmation time and one
    // sample more, so these samples count neither for nor against it.
    if (!box || t < changed + confirm_time + 0.125) continue;
    ++counted;
    if (inside(rect_at(keys, t), *box)) ++framed;
    else ADD_FAILURE() << "talker " << *now << " outside the crop at " << t;
    if (inside(rect_at(centre.body["keyframes"], t), *box)) ++centred;
  }
  // The loop takes 193 samples; enough must remain for the shares to mean something, and the
  // division below needs a count above zero. Each miss has already failed the test, so the shares
  // are only for comparison with a centre crop.
  ASSERT_GT(counted, 100);
  double share = double(framed) / counted, centre_share = double(centred) / counted;
  std::cout << "framed talker share: " << share << " (centre crop: " << centre_share << ")\n";
  ::testing::Test::RecordProperty("framed_talker_share", std::to_string(share));
  ::testing::Test::RecordProperty("centre_crop_share", std::to_string(centre_share));
}

}  // namespace
}  // namespace kavra::reframe
