/*
 * Checks how a media file becomes a MediaInfo record, at three levels. The Probe cases run
 * probe_file on small generated files, or send the probe_media command through the dispatcher and
 * look at its JSON. The ProbeReport cases skip FFprobe and feed handwritten reports to the
 * reduction, which reaches fallbacks and malformed values that real files seldom produce. The last
 * case covers the frame rate parser alone.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "assets/local_scope.hpp"
#include "ipc/dispatcher.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/probe.hpp"
#include "media_fixtures.hpp"

namespace kavra::media {
namespace {

using testing::NoFfmpeg;
using testing::TempDir;

// The media the probe tests read (shared across test processes).
class Probe : public ::testing::Test {
 protected:
  // Turns a short name into a path. Generated media is made on first use and shared between test
  // processes, so it must not be changed, and its real file name carries a digest. Names not
  // listed here point into this test's own folder, where nothing is created: the caller makes the
  // file or relies on its absence.
  std::filesystem::path at(const std::string& name) const {
    if (name == "clip.mp4") return testing::shared_clip(2, true);
    if (name == "silent.mp4") return testing::shared_clip(1, false);
    // Adds a single 64x64 frame marked attached_pic, so FFprobe reports a video stream that is
    // only cover art.
    if (name == "tone.mp3")
      return testing::shared_media(name, {"-f", "lavfi", "-i", "sine=d=0.5", "-f", "lavfi", "-i",
                                          "color=c=red:s=64x64:d=0.04", "-map", "0:a", "-map", "1:v", "-c:a",
                                          "libmp3lame", "-c:v", "mjpeg", "-frames:v", "1", "-disposition:v",
                                          "attached_pic", "-id3v2_version", "3"});
    // The 10-bit pixel format and the arib-std-b67 transfer give the probe its two facts: bit
    // depth 10 and "hlg".
    if (name == "hlg.mp4")
      return testing::shared_media(name, {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=0.4", "-c:v", "libx264",
                                          "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-color_trc",
                                          "arib-std-b67", "-color_primaries", "bt2020", "-colorspace", "bt2020nc"});
    if (name == "alpha.webm")
      return testing::shared_media(name, {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=0.4,format=yuva420p", "-c:v",
                                          "libvpx-vp9", "-pix_fmt", "yuva420p", "-deadline", "realtime"});
    if (name == "subs.mkv") {
      // The text must exist before FFmpeg reads it. The result is a valid Matroska file whose only
      // stream is a subtitle.
      auto srt = testing::shared_text("subs.srt", "1\n00:00:00,000 --> 00:00:01,000\nhello\n");
      return testing::shared_media(name, {"-i", srt.string()});
    }
    if (name == "notes.mp4") return testing::shared_text(name, "these are my notes, not a video\n");
    return dir_.path() / name;
  }
  TempDir dir_;
};

TEST_F(Probe, ReadsTheFieldsOfVideoWithAndWithoutSoundAndOfSoundOnly) {
  auto clip = probe_file(at("clip.mp4"));
  ASSERT_TRUE(clip) << clip.error();
  // Compared with the path's own file name, not "clip.mp4", because the shared file has a digest
  // in its name.
  EXPECT_EQ(clip->fileName, at("clip.mp4").filename().string());
  EXPECT_EQ(clip->sizeBytes, std::filesystem::file_size(at("clip.mp4")));
  EXPECT_NEAR(clip->durationSec, 2.0, 0.1);
  EXPECT_EQ(clip->width, 320u);
  EXPECT_EQ(clip->height, 240u);
  EXPECT_EQ(clip->fps, 25.0);
  EXPECT_EQ(clip->videoCodec, "h264");
  EXPECT_EQ(clip->audioCodec, "aac");
  EXPECT_TRUE(clip->hasVideo && clip->hasAudio);
  EXPECT_EQ(clip->bitDepth, 8);
  EXPECT_EQ(clip->hdr, std::nullopt);

  auto silent = probe_file(at("silent.mp4"));
  ASSERT_TRUE(silent) << silent.error();
  EXPECT_TRUE(silent->hasVideo);
  EXPECT_FALSE(silent->hasAudio);
  EXPECT_EQ(silent->audioCodec, std::nullopt);

  // The cover picture of an MP3 is not its video.
  auto tone = probe_file(at("tone.mp3"));
  ASSERT_TRUE(tone) << tone.error();
  EXPECT_FALSE(tone->hasVideo);
  EXPECT_TRUE(tone->hasAudio);
  EXPECT_EQ(tone->audioCodec, "mp3");
  // The cover stream does have a size of 64x64, so an empty width shows that the attached picture
  // was passed over.
  EXPECT_EQ(tone->width, std::nullopt);
  EXPECT_EQ(tone->fps, std::nullopt);
  EXPECT_EQ(tone->bitDepth, std::nullopt);
  // MP3 stores sound in whole frames, so the length need not be exactly half a second.
  EXPECT_NEAR(tone->durationSec, 0.5, 0.1);
}

TEST_F(Probe, TellsHdrAndBitDepthAndReadsVp9WithAlpha) {
  auto hlg = probe_file(at("hlg.mp4"));
  ASSERT_TRUE(hlg) << hlg.error();
  EXPECT_EQ(hlg->bitDepth, 10);
  EXPECT_EQ(hlg->hdr, "hlg");

  auto alpha = probe_file(at("alpha.webm"));
  ASSERT_TRUE(alpha) << alpha.error();
  EXPECT_EQ(alpha->videoCodec, "vp9");
  EXPECT_EQ(alpha->width, 160u);
  EXPECT_EQ(alpha->fps, 25.0);
  EXPECT_FALSE(alpha->hasAudio);
  EXPECT_NEAR(alpha->durationSec, 0.4, 0.05);
}

TEST_F(Probe, FailsWithOneSentencePerCause) {
  auto notes = probe_file(at("notes.mp4"));
  ASSERT_FALSE(notes);
  // The sentence is fixed, and FFprobe's own message follows in the brackets, so the start and end
  // are checked apart.
  const std::string prefix = "That file doesn't look like a video or audio file we can open. (";
  EXPECT_TRUE(notes.error().starts_with(prefix)) << notes.error();
  EXPECT_TRUE(notes.error().ends_with("Invalid data found when processing input)")) << notes.error();

  // FFprobe reads this file without trouble; it fails because no stream is video or audio.
  EXPECT_EQ(probe_file(at("subs.mkv")).error(), "That file has no video or sound we can use.");
  EXPECT_EQ(probe_file(dir_.path()).error(), kMissingFile);
  EXPECT_EQ(probe_file(at("gone.mp4")).error(), kMissingFile);
  EXPECT_EQ(probe_file("").error(), kMissingFile);

  // A FIFO would hold FFprobe forever: it is not a media file.
  ASSERT_EQ(::mkfifo(at("pipe.mp4").c_str(), 0600), 0);
  EXPECT_EQ(probe_file(at("pipe.mp4")).error(), kMissingFile);

  const auto clip = at("clip.mp4");  // made before FFmpeg is hidden
  // PATH stays changed until the end of the scope, so this step comes last: any probe after it
  // would fail for want of FFprobe. The clip exists, so the error can only be about the tool.
  NoFfmpeg gone;
  EXPECT_EQ(probe_file(clip).error(), kMissingFfmpeg);
}

TEST_F(Probe, ANameThatIsNotUtf8IsProbedAndAnsweredAsValidText) {
  auto odd = at("caf\xE9.mp4");
  std::filesystem::copy_file(at("silent.mp4"), odd, std::filesystem::copy_options::overwrite_existing);
  auto info = probe_file(odd);
  ASSERT_TRUE(info) << info.error();
  // The record keeps the raw byte, so the name still matches the file on disk. Only the JSON form
  // replaces it.
  EXPECT_EQ(info->fileName, "caf\xE9.mp4");
  Json j = media_info_to_json(*info);
  EXPECT_EQ(j["fileName"], "caf\xEF\xBF\xBD.mp4");
  EXPECT_NO_THROW(j.dump());
}

TEST_F(Probe, CommandAnswersTheRecordInOrderAndOpensTheFileToThePage) {
  // Clears the scope first, so that finding the clip in it below can only be the work of this
  // command.
  assets::reset_asset_scope_for_tests();
  ipc::CommandRequest r{.name = "probe_media", .payload = Json{{"path", at("clip.mp4").string()}}};
  auto answer = ipc::call_command_blocking(r);
  ASSERT_TRUE(answer) << answer.error();
  std::vector<std::string> keys;
  for (auto& [k, v] : answer->items()) keys.push_back(k);
  // Twelve keys in this exact order, which is not alphabetical. There is no hdr key because this
  // clip is not HDR.
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "fileName", "sizeBytes", "durationSec", "width", "height", "fps",
                                            "videoCodec", "audioCodec", "hasVideo", "hasAudio", "bitDepth"}));
  EXPECT_TRUE(assets::in_asset_scope(at("clip.mp4")));

  // Sound only: no bitDepth or hdr key at all, not null.
  r.payload = Json{{"path", at("tone.mp3").string()}};
  auto tone = ipc::call_command_blocking(r);
  ASSERT_TRUE(tone) << tone.error();
  EXPECT_FALSE(tone->contains("bitDepth"));
  EXPECT_FALSE(tone->contains("hdr"));
  // Absent values are written in two ways: width stays as a null key, while bitDepth and hdr are
  // left out.
  EXPECT_TRUE((*tone)["width"].is_null());

  r.payload = Json{{"path", at("gone.mp4").string()}};
  EXPECT_EQ(ipc::call_command_blocking(r).error(), kMissingFile);
  // A failed probe must not open its path to the page.
  EXPECT_FALSE(assets::in_asset_scope(at("gone.mp4")));
}

// The reduction of FFprobe's report, on reports written by hand.
std::expected<MediaInfo, std::string> reduce(const std::string& report, uint64_t fs_size = 777) {
  // The default of 777 stands for the size on disk, so a case that expects 777 shows that the
  // report's own size was missing or refused.
  return media_info_from_report("/m/x.mp4", report, fs_size);
}

TEST(ProbeReport, DurationSizeRateAndDepthFollowTheirFallbacks) {
  // Left without its closing brace so that each case can add fields to the video stream.
  const std::string v = R"({"codec_type":"video","pix_fmt":"yuv420p")";
  struct Case {
    std::string report;
    double duration;
    uint64_t size;
    std::optional<double> fps;
  } cases[] = {
      {R"({"streams":[)" + v + R"(,"avg_frame_rate":"0/0","r_frame_rate":"30000/1001"}]})", 0, 777, 29.97},
      {R"({"streams":[)" + v + R"(,"duration":"4.5"},{"codec_type":"audio","duration":"9"}]})", 4.5, 777, {}},
      {R"({"streams":[)" + v + R"(},{"codec_type":"audio","duration":"9"}]})", 9, 777, {}},
      {R"({"streams":[)" + v + R"(,"duration":"4"}],"format":{"duration":"N/A"}})", 0, 777, {}},
      {R"({"streams":[)" + v + R"(}],"format":{"duration":"12.25","size":"+1024"}})", 12.25, 1024, {}},
      {R"({"streams":[)" + v + R"(}],"format":{"size":"-5"}})", 0, 777, {}},
      {R"({"streams":[)" + v + R"(}],"format":{"size":"12kB"}})", 0, 777, {}},
      {R"({"streams":[)" + v + R"(}],"format":{"size":"18446744073709551616"}})", 0, 777, {}},
      {R"({"streams":[)" + v + R"(}],"format":null})", 0, 777, {}},
  };
  // Without a container duration, the video stream's 4.5 wins over the audio's 9, which serves
  // only when the video has none. A container duration of "N/A" gives 0 and does not fall back to
  // the stream's 4. For size, "+1024" is read, but "-5", "12kB" and 18446744073709551616, one more
  // than a u64 holds, give way to 777. A rate of "0/0" falls back to r_frame_rate, where
  // 30000/1001 becomes 29.97.
  for (auto& c : cases) {
    auto info = reduce(c.report);
    ASSERT_TRUE(info) << c.report << ": " << info.error();
    EXPECT_EQ(info->durationSec, c.duration) << c.report;
    EXPECT_EQ(info->sizeBytes, c.size) << c.report;
    EXPECT_EQ(info->fps, c.fps) << c.report;
  }

  // The depth is taken from the pixel format's name, and a plain name such as yuv420p means 8. A
  // null format leaves it unknown.
  const std::pair<const char*, std::optional<uint8_t>> depths[] = {
      {R"("pix_fmt":"yuv420p12le")", 12}, {R"("pix_fmt":"yuv420p10le")", 10}, {R"("pix_fmt":"yuv420p")", 8},
      {R"("pix_fmt":null)", std::nullopt}};
  for (auto [field, depth] : depths)
    EXPECT_EQ(reduce(std::string(R"({"streams":[{"codec_type":"video",)") + field + "}]}")->bitDepth, depth) << field;

  auto pq = reduce(R"({"streams":[{"codec_type":"video","color_transfer":"smpte2084"}]})");
  EXPECT_EQ(pq->hdr, "pq");
  EXPECT_FALSE(media_info_to_json(*pq).contains("bitDepth"));
  EXPECT_EQ(reduce(R"({"streams":[{"codec_type":"video","color_transfer":"bt709"}]})")->hdr, std::nullopt);

  // A non-finite duration is written as null.
  auto inf = reduce(R"({"streams":[{"codec_type":"audio"}],"format":{"duration":"inf"}})");
  // "inf" is read as a number, unlike "N/A" above, which gives 0. JSON has no way to write
  // infinity.
  EXPECT_TRUE(media_info_to_json(*inf)["durationSec"].is_null());
}

TEST(ProbeReport, AReportOfTheWrongShapeIsUnreadable) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"streams":null})", "invalid type: null, expected a sequence"},
      {R"({"streams":[{"codec_type":"video","width":"wide"}]})", "invalid type: string \"wide\", expected u32"},
      {R"({"streams":[{"codec_type":"video","width":-1}]})", "invalid value: integer `-1`, expected u32"},
      {R"({"streams":[{"codec_type":5}]})", "invalid type: integer `5`, expected a string"},
      {R"({"streams":[{"codec_type":"video","disposition":{"attached_pic":300}}]})",
       "invalid value: integer `300`, expected u8"},
  };
  // One bad field spoils the whole report instead of being skipped. A wrong type and a number out
  // of range are worded differently: 300 is an integer, but a u8 ends at 255.
  for (auto [report, reason] : cases)
    EXPECT_EQ(reduce(report).error(), std::string("We couldn't read the file details (") + reason + ").") << report;
  // Only the start is compared, which leaves the JSON parser free in how it words a syntax error.
  EXPECT_TRUE(reduce("{not json").error().starts_with("We couldn't read the file details ("));
  // Keys nobody asked for are ignored at every level.
  EXPECT_TRUE(reduce(R"({"x":[1],"streams":[{"codec_type":"audio","tags":{"a":1}}],"format":{"tags":{}}})"));
}

TEST(ParseFrameRate, ReadsRatiosToThreeDecimals) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"30000/1001", 29.97}, {"25/1", 25.0},         {" 24 / 1 ", 24.0},     {"2997/125", 23.976},
      {"0/0", std::nullopt}, {"30", std::nullopt},    {"abc/1", std::nullopt}, {"-30/1", std::nullopt},
      {"30/0", std::nullopt}, {"1/3", 0.333},        {"nan/1", std::nullopt}, {"+50/2", 25.0}};
  // Rates are rounded to three decimals, so 1/3 gives 0.333. Spaces and a plus sign are accepted;
  // a missing slash, a zero denominator, a negative value or "nan" gives no rate.
  for (auto [text, rate] : cases) EXPECT_EQ(parse_frame_rate(text), rate) << text;
}

}  // namespace
}  // namespace kavra::media
