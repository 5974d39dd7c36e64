#include <gtest/gtest.h>

#include "captions/fixtures.hpp"
#include "captions/job.hpp"
#include "captions/segment.hpp"
#include "ipc/dispatcher.hpp"
#include "media/ffmpeg_tool.hpp"

namespace kavra::captions {
namespace {

using namespace testing;

Json transcribe_args(const std::string& path, double in, double out, const std::string& language = "en") {
  return Json{{"path", path}, {"inPoint", in}, {"outPoint", out}, {"language", language}, {"modelId", kTinyModelId}};
}

// Ids are "cap" and a number: "cap12" gives 12. An id without digits after the third character
// makes std::stoi throw.
int id_number(const std::string& id) { return std::stoi(id.substr(3)); }

using TranscribeCommand = CaptionJobTest;

TEST_F(TranscribeCommand, HearsAClipAndSendsProgressLiveLinesAndSegments) {
  auto id = call("transcribe", transcribe_args(jfk_clip().string(), 0, 11));
  ASSERT_TRUE(id) << id.error();
  ASSERT_TRUE(id->is_string());
  auto [event, payload] = log.wait_end(*id);
  ASSERT_EQ(event, "captions://done") << payload.dump();

  auto progress = log.all("captions://progress", *id);
  ASSERT_GE(progress.size(), 3u);
  // Progress opens at 0 while the model loads, goes to 5 next and closes at 97 while the result is
  // written. In between it may stand still but never fall.
  EXPECT_EQ(progress.front()["percent"], 0);
  EXPECT_EQ(progress.front()["stage"], "loading");
  EXPECT_EQ(progress[1]["percent"], 5);
  EXPECT_EQ(progress.back()["percent"], 97);
  EXPECT_EQ(progress.back()["stage"], "writing");
  for (size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i]["percent"], progress[i - 1]["percent"]);

  auto live = log.all("captions://live", *id);
  ASSERT_FALSE(live.empty());
  EXPECT_TRUE(live[0]["line"].is_string());

  const Json& segments = payload["segments"];
  ASSERT_FALSE(segments.empty());
  // Kept outside both loops, so a word may not start before the last word of the previous segment
  // either.
  double last_start = -1;
  for (const auto& segment : segments) {
    // Looks at the order of the members in the JSON, which a comparison of values would not show.
    EXPECT_EQ(segment.begin().key(), "start");
    for (const auto& word : segment["words"]) {
      double start = word["start"], end = word["end"];
      EXPECT_GE(start, last_start);
      EXPECT_GE(end, start);
      EXPECT_GE(start, 0.0);
      // The clip range ends at 11 seconds; a word may run over by a tenth of a second.
      EXPECT_LE(end, 11.1);
      last_start = start;
    }
  }
}

TEST_F(TranscribeCommand, CancelEndsTheJobAsStopped) {
  auto id = call("transcribe", transcribe_args(jfk_clip().string(), 0, 11));
  ASSERT_TRUE(id) << id.error();
  ASSERT_TRUE(call("cancel_transcription", Json{{"jobId", *id}}));
  auto [event, payload] = log.wait_end(*id);
  EXPECT_EQ(event, "captions://error");
  EXPECT_EQ(payload, (Json{{"jobId", *id}, {"message", "Captions stopped."}, {"cancelled", true}}));
  // A job has one end: after the error event there must be no done event as well.
  EXPECT_TRUE(log.all("captions://done", *id).empty());
  // An id that is not running is ignored.
  EXPECT_TRUE(call("cancel_transcription", Json{{"jobId", "cap999999"}}));
}

TEST_F(TranscribeCommand, ClipsWithoutSoundOrFileEndWithTheirSentence) {
  auto silent = scratch_dir() / "no-sound.mp4";
  // Makes a one-second video with no audio stream at all, which is not the same as a silent track.
  ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=32x32:r=5:d=1", "-c:v", "libx264", "-preset", "ultrafast",
          silent.string()});
  const std::pair<std::string, std::string> cases[] = {
      {silent.string(), "This clip has no sound we can listen to."},
      {(scratch_dir() / "gone.mp4").string(), media::kMissingFile},
  };
  // Both problems are found only once the job runs, so the call succeeds and the sentence comes in
  // the event. transcribe_long differs for a missing file, which it refuses in the reply.
  for (const auto& [path, sentence] : cases) {
    auto id = call("transcribe", transcribe_args(path, 0, 1));
    ASSERT_TRUE(id) << id.error();
    auto [event, payload] = log.wait_end(*id);
    EXPECT_EQ(event, "captions://error");
    EXPECT_EQ(payload["message"], sentence);
    EXPECT_EQ(payload["cancelled"], false);
  }
}

TEST_F(TranscribeCommand, RefusesBeforeStartingAndUsesNoJobNumber) {
  // This job's number is the mark to measure from: the calls refused after it must not use up a
  // number, so the next accepted job gets exactly one more.
  auto first = call("transcribe", transcribe_args(jfk_clip().string(), 0, 2));
  ASSERT_TRUE(first) << first.error();
  Json bad_language = transcribe_args(jfk_clip().string(), 0, 2, "EN");
  Json unknown_model = transcribe_args(jfk_clip().string(), 0, 2);
  unknown_model["modelId"] = "huge";
  Json not_downloaded = transcribe_args(jfk_clip().string(), 0, 2);
  // A model the catalogue knows but that isn't in the folder, unlike "huge" above, so it gets a
  // different sentence.
  not_downloaded["modelId"] = "base-q5_1";
  const std::pair<Json, std::string> refused[] = {
      {bad_language, "We don't support the language \"EN\" yet."},
      {unknown_model, "We don't know the captions AI pack \"huge\"."},
      {not_downloaded, "Download the captions AI pack first. It only takes a minute, once."},
  };
  for (const auto& [args, sentence] : refused) {
    auto r = call("transcribe", args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), sentence);
    // Both commands have to refuse the same arguments with the same words.
    r = call("transcribe_long", args);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), sentence);
  }
  auto missing = call("transcribe_long", transcribe_args((scratch_dir() / "gone.mp4").string(), 0, 2));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), media::kMissingFile);
  Json with_fillers = transcribe_args(jfk_clip().string(), 0, 2);
  // A null keepFillers is accepted like one that was left out.
  with_fillers["keepFillers"] = nullptr;
  auto second = call("transcribe", with_fillers);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(id_number(*second), id_number(*first) + 1);
  // both jobs must have ended before the test goes: one still running would outlive its event log
  for (const auto* job : {&*first, &*second}) {
    auto [event, payload] = log.wait_end(*job);
    EXPECT_EQ(event, "captions://done") << payload.dump();
  }
  auto wrong_type = call("transcribe", Json{{"path", 3}});
  ASSERT_FALSE(wrong_type);
  EXPECT_TRUE(wrong_type.error().starts_with("invalid args `path` for command `transcribe`")) << wrong_type.error();
}

TEST_F(TranscribeCommand, AnAutomaticJobAnnouncesItsLanguageOnce) {
  auto id = call("transcribe", transcribe_args(jfk_clip().string(), 0, 11, "auto"));
  ASSERT_TRUE(id) << id.error();
  auto [event, payload] = log.wait_end(*id);
  ASSERT_EQ(event, "captions://done") << payload.dump();
  size_t announcements = 0;
  for (const auto& live : log.all("captions://live", *id))
    if (live.contains("language")) ++announcements;
  // None is allowed too: the test only rules out a second announcement.
  EXPECT_LE(announcements, 1u);
}

TEST_F(TranscribeCommand, HinglishJobsWriteDevanagariWordsInRomanLetters) {
  ASSERT_FALSE(devanagari_model().empty());
  // Adds a second model next to the tiny one, for jobs that ask for kDevanagariModelId.
  install_tiny_model(folders.whisper_dir(), devanagari_model());
  // Gathers the text of the segments and of the live lines, so letters that slip through in either
  // place are found. It uses EXPECT because a failed ASSERT returns without a value, which a
  // lambda returning a string can't do.
  auto words_of = [&](const std::string& language) {
    Json args = transcribe_args(jfk_clip().string(), 0, 11, language);
    args["modelId"] = kDevanagariModelId;
    auto id = call("transcribe", args);
    EXPECT_TRUE(id) << id.error();
    auto [event, payload] = log.wait_end(*id);
    EXPECT_EQ(event, "captions://done") << payload.dump();
    std::string text;
    for (const auto& segment : payload["segments"]) text += segment["text"].get<std::string>() + " ";
    for (const auto& live : log.all("captions://live", *id))
      if (live.contains("line")) text += live["line"].get<std::string>() + " ";
    return text;
  };
  std::string hinglish = words_of("hinglish");
  ASSERT_FALSE(hinglish.empty());
  EXPECT_FALSE(has_devanagari(hinglish)) << hinglish;
  EXPECT_NE(hinglish.find("kamal"), std::string::npos) << hinglish;
  // The same clip and model with "hi" keep the Devanagari letters. Without this half, the check
  // above could pass on a model that never wrote any.
  std::string hindi = words_of("hi");
  EXPECT_TRUE(has_devanagari(hindi)) << hindi;
}

TEST(CaptionJobRegistry, RegistersCancelsAndRefusesATakenId) {
  CancelRegistry registry;
  auto flag = register_caption_job(registry, "a");
  set_cancel_flag(registry, "a");
  // "b" was never registered; setting its flag must neither fail nor touch "a".
  set_cancel_flag(registry, "b");
  EXPECT_TRUE(flag->load());
  // A cancelled job still holds its id. Only unregister frees it, as the last line shows.
  EXPECT_FALSE(try_register(registry, "a"));
  unregister(registry, "a");
  EXPECT_TRUE(try_register(registry, "a"));
}

}  // namespace
}  // namespace kavra::captions
