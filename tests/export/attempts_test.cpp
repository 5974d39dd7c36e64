// The export's encoder attempts: HEVC for ultra, the H.264 list, and when a
// single untouched clip may be copied instead of encoded (with a real probe).
#include <gtest/gtest.h>

#include <cmath>

#include "../media/media_fixtures.hpp"
#include "export/attempts.hpp"
#include "media/encoders.hpp"

namespace kavra::exporting {
namespace {

using media::testing::ScopedEnv;

// A rate needs two numbers with a slash between them and a denominator above zero. A bare number,
// a colon form, a word or missing text gives 0 instead of an error. "-5/-1" also gives 0, although
// its quotient would be 5.
TEST(ExportAttempts, ParseRatio) {
  struct Case {
    std::optional<std::string> text;
    double value;
  } cases[] = {{"30000/1001", 30000.0 / 1001}, {"30/1", 30}, {"30", 0}, {"1:1", 0}, {"30/0", 0},
               {"x/2", 0},                     {std::nullopt, 0}, {"-5/-1", 0}};
  for (auto& c : cases) EXPECT_DOUBLE_EQ(parse_ratio(c.text), c.value) << c.text.value_or("none");
}

// Ultra puts the first HEVC name in front of the H.264 list and drops the second, so 1 + 2 = 3
// attempts. Of the values tried, only "1" switches HEVC off; "true" still gives 3.
TEST(ExportAttempts, UltraTriesOneHevcEncoderFirst) {
  ExportRequest r;
  r.quality = Quality::Ultra;
  const std::vector<std::string> hevc{"hevc_qsv", "hevc_nvenc"}, h264{"h264_nvenc", "libx264"};
  struct Case {
    std::optional<std::string> disable;
    size_t count;
  } cases[] = {{std::nullopt, 3}, {"1", 2}, {"true", 3}};
  for (auto& c : cases) {
    ScopedEnv env;
    env.set("KAVRA_DISABLE_HEVC", c.disable);
    auto attempts = assemble_attempts(r, hevc, h264, std::nullopt);
    // A mismatch has to stop the test here, because calling front() on an empty list is undefined.
    ASSERT_EQ(attempts.size(), c.count) << c.disable.value_or("unset");
    EXPECT_EQ(attempts.front().encoder, c.count == 3 ? "hevc_qsv" : "h264_nvenc");
  }
  // High leaves out HEVC even though the names are passed in, so just the two H.264 attempts
  // remain.
  r.quality = Quality::High;
  EXPECT_EQ(assemble_attempts(r, hevc, h264, std::nullopt).size(), 2u);
  EXPECT_EQ(codec_family("libx265"), "hevc");
  EXPECT_EQ(codec_family("libx264"), "h264");
  EXPECT_EQ(codec_family("mpeg4"), "mpeg4");
}

// Unlike assemble_attempts, build_export_attempts is given no encoder names, so this result
// depends on the machine that runs the test.
TEST(ExportAttempts, UltraUsesSoftwareHevcWithoutHardware) {
  ExportRequest r;
  r.quality = Quality::Ultra;
  auto attempts = build_export_attempts(r);
  ASSERT_TRUE(attempts) << attempts.error();
  EXPECT_EQ(attempts->front().encoder, "libx265");  // no HEVC hardware here
  EXPECT_EQ(attempts->at(1).encoder, "libx264");
  r.quality = Quality::High;
  EXPECT_EQ(build_export_attempts(r)->front().encoder, "libx264");
}

class StreamCopy : public testing::Test {
 protected:
  // gtest calls this once before the suite's first test, so the source isn't encoded again for
  // each one. It has to be static, and so does the member it fills.
  static void SetUpTestSuite() {
    source_ = media::testing::shared_media(
        "copy-source.mp4", {"-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=30:d=2", "-c:v", "libx264", "-preset",
                            "ultrafast", "-pix_fmt", "yuv420p"});
  }
  // The baseline agrees with the source made above: 16:9, 30 frames per second, and 0 to 2 s,
  // which is its whole length. Changing one side without the other makes the "untouched" row fail.
  static ExportRequest untouched() {
    ExportRequest r;
    r.aspect = Aspect::Landscape16x9;
    r.quality = Quality::Standard;
    r.fps = 30;
    VideoClip c;
    c.path = source_.string();
    c.start = 0;
    c.end = 2;
    r.videoClips.push_back(c);
    return r;
  }
  static inline std::filesystem::path source_;
};

TEST_F(StreamCopy, OnlyAnUntouchedMatchingClipIsCopied) {
  auto probe = probe_copy_source(source_.string());
  ASSERT_TRUE(probe);
  // This refers into probe, which must stay alive and unchanged; the stream cases further down
  // alter copies.
  const ProbeStream& s = probe->streams.front();
  EXPECT_EQ(s.codec_name, "h264");

  // The defaults describe the usual row, a hardware H.264 encoder and no copy, so most rows give
  // just a name and a change.
  struct Case {
    const char* name;
    std::function<void(ExportRequest&)> change;
    std::string encoder = "h264_nvenc";
    bool copy = false;
  };
  // An empty Look still allows the copy, but a default Mask, ClipColor or CropPath refuses it
  // merely by being set. "starts late" keeps the length at 2 s (0.5 to 2.5), so the shifted
  // position is what counts. The mpeg4 row changes nothing in the request, so there the encoder
  // alone rules the copy out.
  const Case cases[] = {
      {"untouched", [](ExportRequest&) {}, "h264_nvenc", true},
      {"software H.264 counts as H.264", [](ExportRequest&) {}, "libx264", true},
      {"other frame rate", [](ExportRequest& r) { r.fps = 25; }},
      {"other shape", [](ExportRequest& r) { r.aspect = Aspect::Portrait9x16; }},
      {"fade in", [](ExportRequest& r) { r.videoClips[0].fadeIn = 0.5; }},
      {"captions", [](ExportRequest& r) { r.captions.push_back({"hi", 0, 1, {}, {}, {}}); }},
      {"shape", [](ExportRequest& r) { r.shapes.push_back(ShapeOverlay{}); }},
      {"clip mask", [](ExportRequest& r) { r.videoClips[0].mask = Mask{}; }},
      {"a look that draws nothing", [](ExportRequest& r) { r.look = Look{}; }, "h264_nvenc", true},
      {"vignette look", [](ExportRequest& r) { r.look = Look{.vignette = 0.5}; }},
      {"grain look", [](ExportRequest& r) { r.look = Look{.grain = 0.5}; }},
      {"letterbox look", [](ExportRequest& r) { r.look = Look{.letterbox = "2.39"}; }},
      {"dip look", [](ExportRequest& r) { r.look = Look{.dip = 0.5}; }},
      {"light leak", [](ExportRequest& r) { r.look = Look{.leak = Leak{"", 0.5, {}}}; }},
      {"lens flare", [](ExportRequest& r) { r.look = Look{.flare = Flare{"", 0.5}}; }},
      {"colour grade", [](ExportRequest& r) { r.videoClips[0].color = ClipColor{}; }},
      {"static zoom", [](ExportRequest& r) { r.videoClips[0].zoom = 1.5; }},
      {"push-in", [](ExportRequest& r) { r.videoClips[0].push = 0.2; }},
      {"punch-in", [](ExportRequest& r) { r.videoClips[0].zoomKeys = {{0.5, 1.5}}; }},
      {"rotation", [](ExportRequest& r) { r.videoClips[0].rotationKeys = {{0, 90}}; }},
      {"crop path", [](ExportRequest& r) { r.videoClips[0].cropPath = CropPath{}; }},
      {"region blur", [](ExportRequest& r) { r.videoClips[0].blurs = {{{0, 0, 0, 0.5, 0.5}}}; }},
      {"text overlay", [](ExportRequest& r) { r.textOverlays.push_back(TextOverlay{"hi", 0, 1}); }},
      {"longer than the source", [](ExportRequest& r) { r.videoClips[0].end = 5; }},
      {"starts late", [](ExportRequest& r) { r.videoClips[0].start = 0.5, r.videoClips[0].end = 2.5; }},
      {"last-resort encoder", [](ExportRequest&) {}, "mpeg4"},
  };
  for (const Case& c : cases) {
    // A fresh request for each row keeps one change from leaking into the next, so a wrong answer
    // points at the row named in the message.
    ExportRequest r = untouched();
    c.change(r);
    EXPECT_EQ(copy_eligible(r, r.videoClips[0], s, probe->format, c.encoder), c.copy) << c.name;
  }

  // Streams that would play differently are never copied.
  struct StreamCase {
    const char* name;
    std::function<void(ProbeStream&, std::optional<ProbeFormat>&)> change;
  };
  const StreamCase streams[] = {
      {"non-square pixels", [](ProbeStream& p, auto&) { p.sample_aspect_ratio = "4:3"; }},
      {"rotation tag", [](ProbeStream& p, auto&) { p.tags = Json{{"rotate", "90"}}; }},
      {"rotation side data", [](ProbeStream& p, auto&) { p.side_data_list = {Json{{"rotation", -90}}}; }},
      {"unknown average rate", [](ProbeStream& p, auto&) { p.avg_frame_rate = "0/0"; }},
      {"no duration", [](ProbeStream&, auto& f) { f = ProbeFormat{}; }},
      {"10-bit", [](ProbeStream& p, auto&) { p.pix_fmt = "yuv420p10le"; }},
  };
  // Here the request stays untouched and the encoder fits, so the altered stream or format is the
  // reason for each refusal.
  for (const StreamCase& c : streams) {
    ProbeStream stream = s;
    std::optional<ProbeFormat> format = probe->format;
    c.change(stream, format);
    ExportRequest r = untouched();
    EXPECT_FALSE(copy_eligible(r, r.videoClips[0], stream, format, "h264_nvenc")) << c.name;
  }

  // The copy goes in front and carries the first encoder's name; two clips never copy.
  ExportRequest r = untouched();
  // One copy plus the two encoders makes 3: the copy is added to the list and doesn't replace the
  // encode of the same name.
  auto attempts = assemble_attempts(r, {}, {"libx264", "mpeg4"}, probe);
  ASSERT_EQ(attempts.size(), 3u);
  EXPECT_TRUE(attempts[0].copy);
  EXPECT_EQ(attempts[0].encoder, "libx264");
  // The second clip duplicates the copyable one on the layer above. The probe still matches, so
  // the extra clip is what rules the copy out.
  r.videoClips.push_back(r.videoClips[0]);
  r.videoClips[1].layer = 1;
  EXPECT_FALSE(assemble_attempts(r, {}, {"libx264"}, probe).front().copy);
  EXPECT_FALSE(probe_copy_source("/no/such/file.mp4"));
}

}  // namespace
}  // namespace kavra::exporting
