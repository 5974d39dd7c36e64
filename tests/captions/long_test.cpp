#include <gtest/gtest.h>

#include "captions/fixtures.hpp"
#include "captions/long.hpp"
#include "ipc/dispatcher.hpp"
#include "media/cache_key.hpp"
#include "util/atomic_write.hpp"

namespace kavra::captions {
namespace {

using namespace testing;

// keepFillers is left out on purpose of the defaults. Tests that need another member, such as a
// later inPoint, overwrite it in the returned object.
Json long_args(double out, const std::string& language = "en") {
  return Json{{"path", long_jfk_audio().string()},
              {"inPoint", 0},
              {"outPoint", out},
              {"language", language},
              {"modelId", kTinyModelId}};
}

using LongTranscription = CaptionJobTest;

TEST_F(LongTranscription, StreamsChunksInOrderAndResumesFromTheCache) {
  use_one_engine_thread(perf::PerfLevel::Fast);  // three workers: one per chunk
  auto id = call("transcribe_long", long_args(420));
  // ASSERT rather than EXPECT, because the lines below dereference id and may not run without one.
  ASSERT_TRUE(id) << id.error();
  auto [event, payload] = log.wait_end(*id);
  ASSERT_EQ(event, "longaudio://done") << payload.dump();
  EXPECT_EQ(payload, (Json{{"jobId", *id}}));

  auto chunks = log.all("longaudio://chunk", *id);
  ASSERT_EQ(chunks.size(), 3u);
  // These two carry the end of one chunk into the check of the next. Chunk i has to start exactly
  // where chunk i - 1 ended, and its peakFrom has to equal the number of peaks sent so far, so a
  // gap, an overlap or a swapped pair fails.
  double last_start = -1, expected_start = 0;
  uint64_t next_peak = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const Json& c = chunks[i]["chunk"];
    EXPECT_EQ(c["index"], i);
    EXPECT_EQ(c["total"], 3);
    EXPECT_EQ(c["start"], expected_start);
    expected_start = c["end"];
    EXPECT_EQ(c["peakFrom"], next_peak);
    next_peak += c["peaks"].size();
    EXPECT_EQ(c["language"], "en");
    EXPECT_GT(c["voiced"].get<double>(), 1.0);
    ASSERT_FALSE(c["words"].empty()) << "chunk " << i;
    for (const auto& w : c["words"]) {
      double start = w["start"];
      // last_start is declared outside the chunk loop, so the order of words is checked across
      // chunk borders too.
      EXPECT_GE(start, last_start);
      // A word on a border may begin up to one second before its chunk does.
      EXPECT_GE(start, c["start"].get<double>() - 1.0);
      EXPECT_LE(w["end"].get<double>(), 420.0);
      last_start = start;
    }
  }
  EXPECT_EQ(expected_start, 420.0);
  // 50 peaks for each of 420 seconds make 21,000, with none lost or sent twice at the borders.
  EXPECT_EQ(next_peak, 420u * 50);
  // Words have to turn up both in the first 30 seconds and in the last minute of the range, so a
  // job that stops listening early fails.
  EXPECT_LT(chunks[0]["chunk"]["words"][0]["start"].get<double>(), 30.0);
  EXPECT_GE(last_start, 360.0);
  auto progress = log.all("captions://progress", *id);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front()["percent"], 5);
  EXPECT_EQ(progress.back()["percent"], 95);
  EXPECT_TRUE(log.all("captions://live", *id).empty());

  // The same request again: every chunk from the cache, no engine loaded.
  const uint64_t loads = long_audio_engine_loads();
  auto again = call("transcribe_long", long_args(420));
  ASSERT_TRUE(again) << again.error();
  auto [event2, payload2] = log.wait_end(*again, std::chrono::seconds(20));
  ASSERT_EQ(event2, "longaudio://done") << payload2.dump();
  EXPECT_EQ(long_audio_engine_loads(), loads);
  auto cached = log.all("longaudio://chunk", *again);
  ASSERT_EQ(cached.size(), 3u);
  // Whole chunk objects are compared, words and peaks included: the cache has to give back exactly
  // what was first sent.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(cached[i]["chunk"], chunks[i]["chunk"]);
  EXPECT_EQ(log.all("captions://progress", *again).back()["percent"], 95);
}

TEST_F(LongTranscription, CancelRightAfterTheReplySendsNoChunk) {
  auto id = call("transcribe_long", long_args(419));
  ASSERT_TRUE(id) << id.error();
  // Sent straight after the id arrives. Even then the job has to finish with an end event, and no
  // chunk may slip out first.
  ASSERT_TRUE(call("cancel_transcription", Json{{"jobId", *id}}));
  auto [event, payload] = log.wait_end(*id);
  EXPECT_EQ(event, "captions://error");
  EXPECT_EQ(payload["message"], "Captions stopped.");
  EXPECT_EQ(payload["cancelled"], true);
  EXPECT_TRUE(log.all("longaudio://chunk", *id).empty());
}

TEST_F(LongTranscription, CancelWhileTheWorkerIsBusyAndTheQueueIsFullEndsEveryThread) {
  // Once the queue is full, whatever feeds it has to wait. The cancel must end that wait as well
  // as the worker's own work, or the end event below would never come.
  use_one_engine_thread(perf::PerfLevel::Quiet);  // one worker, a queue of one chunk
  auto id = call("transcribe_long", long_args(418));
  ASSERT_TRUE(id) << id.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));  // chunk 0 heard, chunk 1 queued, 2 waiting
  ASSERT_TRUE(call("cancel_transcription", Json{{"jobId", *id}}));
  // The end event goes out only after every thread of the job was joined.
  auto [event, payload] = log.wait_end(*id, std::chrono::seconds(60));
  EXPECT_EQ(event, "captions://error");
  EXPECT_EQ(payload["message"], "Captions stopped.");
  EXPECT_EQ(payload["cancelled"], true);
}

TEST_F(LongTranscription, ARangeWithoutSoundFails) {
  Json args = long_args(10000);
  // The range 9000 to 10000 passes the checks made before the reply, so the call still answers
  // with an id and the failure arrives as an event. cancelled is false there, which tells it apart
  // from a stopped job.
  args["inPoint"] = 9000;
  auto id = call("transcribe_long", args);
  ASSERT_TRUE(id) << id.error();
  auto [event, payload] = log.wait_end(*id);
  EXPECT_EQ(event, "captions://error");
  EXPECT_EQ(payload["message"], "This clip has no sound we can listen to.");
  EXPECT_EQ(payload["cancelled"], false);
}

TEST_F(LongTranscription, QuietChunksAreSentWithoutWords) {
  auto quiet = scratch_dir() / "quiet-40s.wav";
  ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono", "-t", "40", quiet.string()});
  const uint64_t loads = long_audio_engine_loads();
  auto id = call("transcribe_long", Json{{"path", quiet.string()},
                                         {"inPoint", 0},
                                         {"outPoint", 40},
                                         {"language", "auto"},
                                         {"modelId", kTinyModelId},
                                         {"keepFillers", false}});
  ASSERT_TRUE(id) << id.error();
  auto [event, payload] = log.wait_end(*id);
  ASSERT_EQ(event, "longaudio://done") << payload.dump();
  auto chunks = log.all("longaudio://chunk", *id);
  ASSERT_EQ(chunks.size(), 1u);
  const Json& c = chunks[0]["chunk"];
  EXPECT_TRUE(c["words"].empty());
  // With "auto" and nothing heard there is no language to report, so the field is null.
  EXPECT_TRUE(c["language"].is_null());
  EXPECT_EQ(c["voiced"], 0.0);
  // Peaks cover the whole range even in silence: 40 seconds at 50 a second are 2,000.
  EXPECT_EQ(c["peaks"].size(), 40u * 50);
  EXPECT_EQ(long_audio_engine_loads(), loads);
}

TEST_F(LongTranscription, TakesOnlyTheFirstCachedChunksAndRewritesTheRest) {
  auto quiet = scratch_dir() / "quiet-400s.wav";
  ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono", "-t", "400", quiet.string()});
  auto key = media::media_cache_key_tagged(quiet, "longaudio");
  ASSERT_TRUE(key) << key.error();
  // The model, language and range have to match the request below, or the job would look in
  // another folder and chunk 0 would not come back as "cached".
  auto cache = long_audio_cache_dir(*key, kTinyModelId, "auto", false, 0, 400, folders.cache_dir());
  auto plan = plan_long_audio(0, 400);
  ASSERT_EQ(plan.size(), 3u);
  for (uint64_t i : {0u, 2u}) {  // chunk 1 is missing: chunk 2 must be heard again
    ChunkResult c;
    c.index = i;
    c.total = 3;
    c.start = plan[i].keepFrom;
    // The end is capped at 400, the end of the range, in case the plan's keepTo for the last chunk
    // lies beyond it.
    c.end = std::min(plan[i].keepTo, 400.0);
    c.words = {{"cached", c.start + 1, c.start + 2}};
    c.peaksPerSec = 50;
    c.language = "hi";
    write_cached_chunk(cache, c);
  }
  const uint64_t loads = long_audio_engine_loads();
  auto id = call("transcribe_long", Json{{"path", quiet.string()},
                                         {"inPoint", 0},
                                         {"outPoint", 400},
                                         {"language", "auto"},
                                         {"modelId", kTinyModelId}});
  ASSERT_TRUE(id) << id.error();
  auto [event, payload] = log.wait_end(*id);
  ASSERT_EQ(event, "longaudio://done") << payload.dump();
  auto chunks = log.all("longaudio://chunk", *id);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0]["chunk"]["words"][0]["text"], "cached");
  EXPECT_TRUE(chunks[1]["chunk"]["words"].empty());
  // The seeded word "cached" is gone from chunk 2: the file was on disk, but it follows a gap and
  // so was not used.
  EXPECT_TRUE(chunks[2]["chunk"]["words"].empty());
  // Asks for index 2 of 3. The file seeded above must now hold the new, wordless result.
  auto rewritten = read_cached_chunk(cache, 2, 3);
  ASSERT_TRUE(rewritten);
  EXPECT_TRUE(rewritten->words.empty());
  EXPECT_TRUE(read_cached_chunk(cache, 1, 3));
  EXPECT_EQ(long_audio_engine_loads(), loads);  // silence never reaches the engine
}

}  // namespace
}  // namespace kavra::captions
