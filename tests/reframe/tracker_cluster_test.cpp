/*
 * Follows faces from detection boxes to numbered speakers: the tracker gives boxes lasting ids,
 * clustering joins tracks of one person, and speech spans go to the mouth that moves most. The
 * tracker keeps state between update calls, so the order of calls in its tests matters. The
 * clustering tests skip the tracker and build their tracks with face() and unit(). The last test
 * covers the helpers around decoding, pruning and progress.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "reframe/cluster.hpp"
#include "reframe/track_faces.hpp"
#include "reframe/tracker.hpp"

namespace kavra::reframe {
namespace {

TEST(FaceTracker, MatchesByOverlapThenByDistance) {
  struct Case {
    const char* what;
    // For equal boxes shifted by s widths the overlap is (1 - s) / (1 + s): 0.59 gives 0.41 /
    // 1.59, about 0.26, and 0.7 gives 0.3 / 1.7, about 0.18.
    double shift;  // in widths, sideways
    bool same_track;
  } cases[] = {
      {"IoU 0.25 matches by overlap", 0.59, true},
      {"IoU 0.18 still matches by distance", 0.7, true},
      {"two widths away does not", 2.1, false},
  };
  for (const auto& c : cases) {
    // A fresh tracker for each case, since tracks left from the case before could take the new
    // box.
    FaceTracker t;
    auto first = t.update({{0.1, 0.1, 0.1, 0.1}});
    auto second = t.update({{0.1 + c.shift * 0.1, 0.1, 0.1, 0.1}});
    EXPECT_EQ(first[0] == second[0], c.same_track) << c.what;
  }
  FaceTracker t;
  t.update({{0.1, 0.1, 0.1, 0.1}});
  EXPECT_EQ(t.update({{0.25, 0.1, 0.2, 0.1}})[0], 2u) << "twice as wide without overlap starts a new track";
}

// The face is 0.02 wide and moves 0.01, half its width, with each update.
TEST(FaceTracker, VelocityFollowsAMovingFaceAndTracksExpireAfterEightMisses) {
  FaceTracker t;
  double x = 0.1;
  uint32_t id = t.update({{x, 0.2, 0.02, 0.02}})[0];
  for (int i = 0; i < 30; ++i) {
    x += 0.01;
    ASSERT_EQ(t.update({{x, 0.2, 0.02, 0.02}})[0], id) << "frame " << i;
  }
  // With its velocity the track expects the face one step further on: a box
  // there beats one at the old place.
  auto ids = t.update({{x, 0.2, 0.02, 0.02}, {x + 0.01, 0.2, 0.02, 0.02}});
  EXPECT_EQ(ids[1], id);
  EXPECT_NE(ids[0], id);
  x += 0.01;
  // A face far away keeps the updates from being empty while the followed track misses eight
  // times.
  for (int i = 0; i < 8; ++i) t.update({{0.9, 0.9, 0.02, 0.02}});
  EXPECT_EQ(t.update({{x + 0.01, 0.2, 0.02, 0.02}})[0], id) << "8 misses: still there";
  // An update without boxes still counts as a miss for the live tracks, so callers must pass
  // frames without faces too.
  for (int i = 0; i < 9; ++i) t.update({});
  EXPECT_NE(t.update({{x + 0.01, 0.2, 0.02, 0.02}})[0], id) << "9 misses: gone, a new id";
  FaceTracker empty;
  EXPECT_TRUE(empty.update({}).empty());
}

// end_tracks drops the tracks but not the id counter; reusing ids 1 and 2 would join faces from
// different shots.
TEST(FaceTracker, AShotChangeEndsEveryTrack) {
  FaceTracker t;
  auto before = t.update({{0.3, 0.2, 0.2, 0.3}, {0.6, 0.2, 0.2, 0.3}});
  t.end_tracks();
  auto after = t.update({{0.3, 0.2, 0.2, 0.3}, {0.6, 0.2, 0.2, 0.3}});
  EXPECT_EQ(after, (std::vector<uint32_t>{3, 4})) << "the same places after a cut are new tracks, ids go on";
  EXPECT_EQ(t.update({{0.31, 0.2, 0.2, 0.3}})[0], 3u);
}

TEST(FaceTracker, TheLargerOverlapTakesTheTrack) {
  FaceTracker t;
  t.update({{0.1, 0.1, 0.1, 0.1}});
  // The box listed first overlaps the old one by 0.04 / 0.16 = 0.25, the second by 0.09 / 0.11,
  // about 0.82. The better pair wins whatever the input order, and the ids come back in the order
  // of the boxes.
  auto ids = t.update({{0.16, 0.1, 0.1, 0.1}, {0.11, 0.1, 0.1, 0.1}});
  EXPECT_EQ(ids[1], 1u);
  EXPECT_EQ(ids[0], 2u);
}

// Places one box every 0.125 s with both ends included, so 0 to 1 s gives 9 boxes. The small slack
// keeps rounding from losing the last one.
TrackedFace face(double from, double to, double x, std::vector<std::vector<float>> embeddings = {},
                 std::vector<MouthSample> mouth = {}) {
  TrackedFace f;
  for (double t = from; t <= to + 1e-9; t += 0.125) f.boxes.push_back({t, x, 0.2, 0.1, 0.1, 0.9f});
  f.embeddings = std::move(embeddings);
  f.mouth = std::move(mouth);
  return f;
}

// With length 1, the dot with unit(1, 0) is simply the first value, which lets the cases name
// their dot directly. a and b must not both be 0, as the length divides them.
std::vector<float> unit(float a, float b) {
  float n = std::sqrt(a * a + b * b);
  return {a / n, b / n};
}

// When both tracks have vectors the face decides, even on the same spot; place counts when one has
// none. More than 0.5 s on screen together keeps two tracks apart even with equal vectors.
TEST(SpeakerClustering, MergesByFaceThenPlaceWithATimeVeto) {
  struct Case {
    const char* what;
    TrackMap tracks;
    size_t clusters;
  } cases[] = {
      {"dot 0.399 stays apart on the same spot", {{1, face(0, 2, 0.1, {unit(1, 0)})}, {2, face(3, 5, 0.1, {unit(0.399f, 0.917f)})}}, 2},
      {"dot 0.401 after a cut merges", {{1, face(0, 2, 0.1, {unit(1, 0)})}, {2, face(3, 5, 0.7, {unit(0.401f, 0.916f)})}}, 1},
      {"no vector: the same place merges", {{1, face(0, 2, 0.1)}, {2, face(3, 5, 0.11, {unit(1, 0)})}}, 1},
      {"together for 2 s: two people", {{1, face(10, 12, 0.1, {unit(1, 0)})}, {2, face(10, 12, 0.5, {unit(1, 0)})}}, 2},
      {"together for exactly 0.5 s merges", {{1, face(10, 12, 0.1, {unit(1, 0)})}, {2, face(11.5, 13, 0.5, {unit(1, 0)})}}, 1},
  };
  for (auto& c : cases) {
    auto clusters = cluster_face_tracks(c.tracks);
    std::set<uint32_t> keys;
    for (auto& [id, key] : clusters) keys.insert(key);
    EXPECT_EQ(keys.size(), c.clusters) << c.what;
  }
  // Transitive merging keeps the veto for every member.
  TrackMap three{{1, face(0, 2, 0.1, {unit(1, 0)})}, {2, face(3, 5, 0.5, {unit(1, 0)})}, {3, face(1, 4, 0.9, {unit(1, 0)})}};
  auto clusters = cluster_face_tracks(three);
  EXPECT_EQ(clusters[1], clusters[2]);
  EXPECT_NE(clusters[3], clusters[1]);
}

TEST(SpeakerClustering, SpeechGoesToTheMovingMouthAndSpeakersAreOrderedByTalk) {
  // Mouth 2 moves strongly until 2.5 s and then hardly at all. Mouth 1 is slightly livelier in
  // 4–4.4 s, 0.05 against 0.01, which is enough to win that span.
  std::vector<MouthSample> busy, still;
  for (double t = 0; t < 6; t += 0.125) {
    busy.push_back({t, t < 2.5 ? 0.5f : 0.01f});
    still.push_back({t, t >= 4 && t < 4.4 ? 0.05f : 0.02f});
  }
  TrackMap tracks{{1, face(0, 6, 0.1, {}, still)}, {2, face(0, 6, 0.6, {}, busy)}, {3, face(0, 1, 0.9)}};
  auto result = cluster_speakers(tracks, {{0, 2.5}, {4, 4.4}, {7, 7}});
  ASSERT_EQ(result.order.size(), 3u);
  EXPECT_EQ(result.order[0], 2u) << "the talker first";
  EXPECT_EQ(result.order[1], 1u) << "then the one who talks in 4–4.4 (still mouth beats the quiet busy one)";
  EXPECT_EQ(result.order[2], 3u) << "a silent face comes last";
  EXPECT_DOUBLE_EQ(result.talk[2], 2.5);
  // Screen time is the number of boxes times the sample step.
  EXPECT_DOUBLE_EQ(result.screen[3], 9 * 0.125);
  // 2.5 s span: three pieces of 0.8333 s, joined again; 0.4 s: one piece; an empty span: no speaker.
  ASSERT_EQ(result.speech_segments.size(), 3u);
  // Speaker ids are places in the order, counted from 1, not track ids: track 2 talks most and
  // becomes speaker 1, so track 1 becomes speaker 2.
  EXPECT_EQ(result.speech_segments[0], (SpeechSegment{0, 2.5, 1}));
  EXPECT_EQ(result.speech_segments[1].speakerId, 2u);
  EXPECT_EQ(result.speech_segments[2].speakerId, std::nullopt);
  ASSERT_EQ(result.face_tracks.size(), 3u);
  EXPECT_EQ(result.face_tracks[0].speakerId, 2u);

  // Without faces the speech span is still reported, only without a speaker.
  auto empty = cluster_speakers({}, {{1, 2}});
  EXPECT_TRUE(empty.order.empty());
  ASSERT_EQ(empty.speech_segments.size(), 1u);
  EXPECT_EQ(empty.speech_segments[0].speakerId, std::nullopt);
}

TEST(FaceTrackingPieces, GeometryAttemptsAndPruning) {
  struct Geo {
    uint32_t sw, sh, w, h;
  } geos[] = {{1920, 1080, 640, 360}, {1080, 1920, 640, 1138}, {321, 241, 320, 240}, {360, 640, 360, 640}, {3, 1, 2, 2}};
  // Width is capped at 640 and smaller pictures are not enlarged. Both sides come out even and at
  // least 2: 1920 × 640 / 1080 = 1137.8 becomes 1138, and 3 × 1 becomes 2 × 2.
  for (auto g : geos) {
    auto got = frame_geometry(g.sw, g.sh);
    EXPECT_EQ(got.width, g.w) << g.sw << "x" << g.sh;
    EXPECT_EQ(got.height, g.h) << g.sw << "x" << g.sh;
  }
  auto cpu_only = decode_attempts(std::nullopt, {640, 360}, 3);
  ASSERT_EQ(cpu_only.size(), 1u);
  EXPECT_EQ(cpu_only[0].label, "cpu");
  // fps=8 is the 0.125 s step that face() uses for its boxes.
  EXPECT_EQ(cpu_only[0].filter, "fps=8,scale=640:360:flags=bilinear");
  EXPECT_EQ(cpu_only[0].input_options, (std::vector<std::string>{"-skip_frame:v", "noref", "-threads", "3"}));
  auto nvidia = decode_attempts("NVIDIA GeForce", {640, 360}, 3);
  ASSERT_EQ(nvidia.size(), 3u);
  EXPECT_EQ(nvidia[0].filter, "fps=8,scale_cuda=640:360:format=nv12,hwdownload,format=nv12");
  EXPECT_EQ(nvidia[1].label, "vaapi");
  EXPECT_EQ(decode_attempts("AMD Radeon", {640, 360}, 3).size(), 2u);
  // The results fit the first number less the second, halved when the flag is set and at least 1:
  // 8 - 2 = 6, halved 3. Where the second is larger, the result must not wrap below zero.
  EXPECT_EQ(decoder_threads(8, 2, false), 6u);
  EXPECT_EQ(decoder_threads(8, 2, true), 3u);
  EXPECT_EQ(decoder_threads(2, 4, false), 1u);
  EXPECT_EQ(decoder_threads(0, 2, true), 1u);

  // Three boxes are too few to keep a track, four are enough.
  TrackMap tracks{{1, face(0, 0.25, 0.1)}, {2, face(0, 0.375, 0.5)}};
  prune_short_tracks(tracks);
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_TRUE(tracks.contains(2));

  std::vector<std::pair<double, std::string>> sent;
  // Starts at -1 so that even a first value of 0 differs from the last one sent.
  ProgressState p{-1.0, "", [&](double v, const std::string& s) { sent.push_back({v, s}); }};
  // Values are cut to whole numbers: 41.7 is sent as 41, 41.2 with the same text brings nothing
  // new, and a changed text is sent even at the same number.
  step_progress(p, 41.7, "a");
  step_progress(p, 41.2, "a");
  step_progress(p, 41.2, "b");
  EXPECT_EQ(sent, (std::vector<std::pair<double, std::string>>{{41, "a"}, {41, "b"}}));
}

}  // namespace
}  // namespace kavra::reframe
