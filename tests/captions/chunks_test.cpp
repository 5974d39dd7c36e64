/*
 * Checks how long audio is cut into overlapping chunks, and how each finished chunk is stored on
 * disk and read back. plan_long_audio gives every chunk a wide window to decode and a narrower one
 * to keep; chunk_peaks and finish_chunk then use the keep window, so neighbours join without gaps
 * or repeats. The cache tests share sample_chunk, turn it into JSON, damage that text in small
 * ways and expect parse_chunk to refuse it. The last test goes through real files, where a chunk
 * counts only if its index and total match the plan that asks for it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "captions/chunk_cache.hpp"
#include "captions/fixtures.hpp"
#include "captions/long.hpp"
#include "util/atomic_write.hpp"

namespace kavra::captions {
namespace {

// The first chunk decodes 180 s and later ones up to 190 s, starting 10 s before the previous one
// stops. A tail under 30 s past a 180 s step joins the chunk before it: 389.9 leaves 29.9 s after
// 360 and gives 2 chunks, while 390 leaves 30 s and gives 3. Zero, negative and NaN lengths still
// give one chunk, so callers always have something to run.
TEST(LongAudioPlan, CutsThreeMinuteChunksWithOverlaps) {
  struct Case {
    double duration;
    size_t chunks;
  } cases[] = {{200, 1}, {390, 3}, {389.9, 2}, {400, 3}, {0, 1}, {-5, 1}, {NAN, 1}, {180, 1}, {210, 2}};
  for (auto c : cases) EXPECT_EQ(plan_long_audio(0, c.duration).size(), c.chunks) << c.duration;

  auto plan = plan_long_audio(100, 500);  // d = 400
  ASSERT_EQ(plan.size(), 3u);
  // Each keep boundary sits in the middle of an overlap: 275 lies between 270 and 280, and 455
  // between 450 and 460. A word near a cut is therefore heard with at least 5 s of sound on both
  // sides. The last keepTo is infinite, so nothing at the very end is lost to rounding.
  const double decode[3][2] = {{100, 280}, {270, 460}, {450, 500}};
  const double keep[3][2] = {{100, 275}, {275, 455}, {455, INFINITY}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(plan[i].decodeFrom, decode[i][0]);
    EXPECT_EQ(plan[i].decodeTo, decode[i][1]);
    EXPECT_EQ(plan[i].keepFrom, keep[i][0]);
    EXPECT_EQ(plan[i].keepTo, keep[i][1]);
  }
  // A merged tail: the second chunk decodes from in + 170 to out.
  plan = plan_long_audio(0, 389.9);
  EXPECT_EQ(plan[1].decodeFrom, 170);
  EXPECT_EQ(plan[1].decodeTo, 389.9);
}

// The rate falls as the range grows, which bounds the joined track: 3600 s at 50 a second is
// 180000 peaks, and 10000 s at 20 is 200000.
TEST(LongAudioPlan, PeaksJoinIntoOneTrack) {
  EXPECT_EQ(peaks_per_second(0, 3600), 50);
  EXPECT_EQ(peaks_per_second(0, 10000), 20);
  EXPECT_EQ(peaks_per_second(0, 60000), 4);
  auto plan = plan_long_audio(0, 3600);
  std::vector<float> samples(16000 * 190, 0.5f);
  samples[16000 * 12] = -1.0f;  // loudest sample, 12 s into chunk 1's window (at 182 s)
  // Chunk 1 decodes from 170 s but keeps 175 to 355 s, so its first peak has index 175 * 50 = 8750
  // and it yields 180 * 50 = 9000 peaks. A peak is the magnitude scaled to a byte: -1.0 gives 255,
  // and 0.5 gives 127.5, rounded to 128.
  auto [from1, peaks1] = chunk_peaks(samples, plan[1], 0, 3600, 50);
  EXPECT_EQ(from1, 8750u);
  EXPECT_EQ(peaks1.size(), 9000u);
  EXPECT_EQ(peaks1[(182 - 175) * 50], 255);
  EXPECT_EQ(peaks1[0], 128);
  uint64_t total = 0, next = 0;
  for (const auto& c : plan) {
    // The buffer is longer than the decode windows of this plan, yet each chunk may only return
    // its own share. Every chunk must start at the index where the last one ended, or the joined
    // track would shift or overlap.
    auto [from, peaks] = chunk_peaks(std::vector<float>(16000 * 200, 0.1f), c, 0, 3600, 50);
    EXPECT_EQ(from, next);
    next = from + peaks.size();
    total += peaks.size();
  }
  EXPECT_EQ(total, 180000u);
}

TEST(LongAudioPlan, FinishedChunksKeepTheirWindowAndDropOverlapRepeats) {
  RawChunkResult raw;
  raw.chunk = {1, 170, 360, 175, 355};
  raw.words = {{"old", 172.0, 172.4},      // midpoint before keepFrom
               {"again", 175.1, 175.5},   // heard by the previous chunk too
               {"new", 176.0, 176.4},
               {"edge", 354.8, 355.2},    // midpoint exactly keepTo: next chunk's
               {"late", 356.0, 356.5}};
  raw.language = CaptionLanguage::of(CaptionLanguage::Kind::Hinglish);
  auto chunk = finish_chunk(raw, TranscriptWord{"again", 175.0, 175.5}, 3, 0, 400, 50);
  ASSERT_EQ(chunk.words.size(), 1u);
  EXPECT_EQ(chunk.words[0].text, "new");
  // The stored times are the keep range, not the decoded 170 to 360.
  EXPECT_EQ(chunk.start, 175);
  EXPECT_EQ(chunk.end, 355);
  EXPECT_EQ(chunk.total, 3u);
  EXPECT_EQ(chunk.language, "hinglish");
  // Without a previous word only the midpoint counts; no language is null.
  raw.language.reset();
  chunk = finish_chunk(raw, std::nullopt, 3, 0, 400, 50);
  EXPECT_EQ(chunk.words.size(), 2u);
  EXPECT_EQ(chunk.language, std::nullopt);
}

TEST(LongAudioPlan, VoicedTimeCountsLoudFrames) {
  std::vector<float> samples(16000 * 2, 0.0f);
  EXPECT_EQ(voiced_seconds(samples), 0.0);
  for (size_t i = 0; i < 16000; ++i) samples[i] = (i % 2) ? 0.1f : -0.1f;  // -20 dB
  // A frame is 30 ms, or 480 samples, so 16000 loud samples fill 33 frames and put 160 into the
  // next. That frame averages about -25 dB, still loud enough to count, which gives 34 * 0.03 =
  // 1.02 s.
  EXPECT_NEAR(voiced_seconds(samples), 34 * 0.03, 1e-9);  // 33 full frames and the one it shares
}

// Index and total are what the cache tests vary. peakFrom agrees with the start: 175 * 50 = 8750.
ChunkResult sample_chunk() {
  ChunkResult c;
  c.index = 3;
  c.total = 5;
  c.start = 175.0;
  c.end = 355.25;
  c.words = {{"hello", 176.5, 177.0}};
  c.peakFrom = 8750;
  c.peaks = {0, 17, 255};
  c.peaksPerSec = 50;
  c.voiced = 12.3;
  c.language = "en";
  return c;
}

TEST(ChunkCache, WritesCompactJsonAndReadsItBack) {
  // The exact text is compared, so key order, the absence of spaces and the ".0" on whole doubles
  // are all part of the format.
  EXPECT_EQ(serialize_chunk(sample_chunk()),
            R"({"index":3,"total":5,"start":175.0,"end":355.25,"words":[{"text":"hello","start":176.5,"end":177.0}],)"
            R"("peakFrom":8750,"peaks":[0,17,255],"peaksPerSec":50.0,"voiced":12.3,"language":"en"})");
  auto back = parse_chunk(serialize_chunk(sample_chunk()));
  ASSERT_TRUE(back);
  // Comparing the text again covers every written field without an equality operator on
  // ChunkResult.
  EXPECT_EQ(serialize_chunk(*back), serialize_chunk(sample_chunk()));
}

TEST(ChunkCache, RefusesInvalidFiles) {
  const std::string good = serialize_chunk(sample_chunk());
  // Replaces the first match only. The text must occur in the good JSON, since replace throws when
  // find returns npos.
  auto with = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {with(R"(,"language":"en")", ""), true},                     // language absent reads as null
      {with(R"("index":3)", R"("extra":[1],"index":3)"), true},     // unknown keys are skipped
      {with(R"("index":3)", R"("index":3.0)"), false},             // not an integer
      {with(R"("index":3)", R"("index":3,"index":3)"), false},     // twice
      {with(R"("total":5,)", ""), false},                          // missing
      {with(R"([0,17,255])", "[0,17,256]"), false},                // not a byte
      {with(R"("text":"hello",)", ""), false},                     // word without text
      {good + " x", false},
      {good + " \n", true},
      {"\xff" + good, false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_chunk(c.text).has_value(), c.valid) << c.text;
  EXPECT_EQ(parse_chunk(with(R"(,"language":"en")", ""))->language, std::nullopt);
}

TEST(ChunkCache, FolderAndFileNames) {
  const std::filesystem::path root = "/cache";
  // Times go into the folder name as whole milliseconds, so 3600.25 becomes 3600250 and another
  // range gets another folder. An empty language leaves two underscores in a row.
  EXPECT_EQ(long_audio_cache_dir("0123456789abcdef", "small-q5_1", "auto", false, 0, 3600.25, root),
            root / "longaudio" / "0123456789abcdef_small-q5_1_auto_0_v2_0_3600250");
  EXPECT_EQ(long_audio_cache_dir("k", "m", "", true, 12.3456, 0.0005, root), root / "longaudio" / "k_m__1_v2_12346_1");
  // Halves round away from zero, NaN becomes 0 and values too large for the type stop at its limit
  // instead of overflowing.
  EXPECT_EQ(to_millis(-0.0005), -1);
  EXPECT_EQ(to_millis(NAN), 0);
  EXPECT_EQ(to_millis(1e300), INT64_MAX);
  EXPECT_EQ(chunk_file_name(0), "chunk-0000.json");
  EXPECT_EQ(chunk_file_name(42, "tmp"), "chunk-0042.tmp");
  // Four digits is a minimum width, so larger indexes grow instead of being cut.
  EXPECT_EQ(chunk_file_name(10000), "chunk-10000.json");
}

TEST(ChunkCache, TrustsOnlyTheChunkOfThisPlan) {
  auto folder = testing::scratch_dir() / "chunk-cache-plan";
  // The scratch folder lives as long as the process, so a repeated run would otherwise find the
  // earlier chunk. Writing must also create the folder.
  std::filesystem::remove_all(folder);
  ChunkResult c = sample_chunk();
  write_cached_chunk(folder, c);
  EXPECT_TRUE(read_cached_chunk(folder, 3, 5));
  EXPECT_FALSE(read_cached_chunk(folder, 3, 6));  // another plan
  EXPECT_FALSE(read_cached_chunk(folder, 2, 5));  // no file
  EXPECT_FALSE(std::filesystem::exists(folder / "chunk-0003.tmp"));
  // A left-over temporary file is never read.
  ASSERT_TRUE(atomic_write(folder / "chunk-0004.tmp", serialize_chunk(c)));
  EXPECT_FALSE(read_cached_chunk(folder, 4, 5));
}

}  // namespace
}  // namespace kavra::captions
