// The frame pipeline's settled values and command lines.
#include <gtest/gtest.h>

#include <algorithm>

#include "background/pipeline.hpp"
#include "media/ffmpeg_tool.hpp"

namespace kavra::background {
namespace {

// Work sizes are capped and even, and masks are derived from the work size, not from the source
// size.
TEST(BackgroundPipelineValues, SizesRatesAndRanges) {
  struct Case { uint32_t w, h; Size work, mask; };
  // 3840x2160 is halved to fit. For 1000x563 the height becomes the even 564; its mask is 480
  // wide, where 270.72 settles on the even 270. Small pictures are not enlarged, and 1x1 still
  // gets 2x2.
  const Case cases[] = {
      {3840, 2160, {1920, 1080}, {480, 270}},
      {1000, 563, {1000, 564}, {480, 270}},
      {1080, 1920, {1080, 1920}, {270, 480}},
      {320, 240, {320, 240}, {320, 240}},
      {1, 1, {2, 2}, {2, 2}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(working_size(c.w, c.h), c.work) << c.w << "x" << c.h;
    EXPECT_EQ(mask_size(c.work), c.mask) << c.w << "x" << c.h;
  }
  EXPECT_EQ(fps_text(settle_fps(25.0)), "25.00000");
  // Rates of 240 and 1 count as unusable, like an absent one, and fall back to 30.
  for (auto odd : {std::optional<double>(240.0), std::optional<double>(1.0), std::optional<double>()})
    EXPECT_EQ(settle_fps(odd), 30.0);
  EXPECT_EQ(decoder_output_args(25, {1000, 564})[2], "fps=25.00000,scale=1000:564:flags=bicubic");

  // A quarter turn swaps width and height; 180 does not. Surrounding blanks and newlines are
  // ignored, and text that is no number means no turn.
  for (auto [text, turn] : {std::pair{"-90\n", true}, {"270", true}, {" 90 \n", true}, {"180", false}, {"", false},
                            {"\n", false}, {"sideways", false}})
    EXPECT_EQ(quarter_turn(text), turn) << "'" << text << "'";

  // This is the factor blur_background shrinks by: at 16, a 1920 wide frame becomes 120 wide.
  // Strength 0 still gives 2.
  EXPECT_EQ(blur_factor(BackgroundMode::Blur, {1920, 1080}, 0.6), 16u);
  EXPECT_EQ(blur_factor(BackgroundMode::Studio, {1920, 1080}, 0.6), 15u);
  EXPECT_EQ(blur_factor(BackgroundMode::Blur, {100, 60}, 0.0), 2u) << "at least 2";

  // Without an out point the range runs to the duration, here leaving only 0.02 s.
  EXPECT_EQ(settle_range(9.98, std::nullopt, 10).error(), kTooShort);
  EXPECT_EQ(settle_range(2, 30, 10).value(), (std::pair{2.0, 10.0})) << "an out point past the end";
  EXPECT_EQ(settle_range(-1, 3, 10).value(), (std::pair{0.0, 3.0}));
  EXPECT_EQ(settle_range(1, 4, std::nan("")).value(), (std::pair{1.0, 4.0})) << "no duration: the out point bounds it";
  // With neither an out point nor a duration, nothing bounds the range.
  EXPECT_EQ(settle_range(1, std::nullopt, std::nan("")).error(), kTooShort);
}

TEST(BackgroundPipelineValues, EncoderCommandLines) {
  const std::vector<std::string> h264 = {"-c:v", "libx264", "-crf", "18", "-pix_fmt", "yuv420p", "-g", "60", "-r", "30"};
  // The flag goes together with its value, and the other arguments keep their order.
  EXPECT_EQ(without_rate(h264), (std::vector<std::string>{"-c:v", "libx264", "-crf", "18", "-pix_fmt", "yuv420p", "-g", "60"}));
  const std::filesystem::path part = "/c/k.bg-3.part.mp4";
  auto with_sound = encoder_command(BackgroundMode::Blur, {640, 360}, 30, "/v/a.mp4", true, 1.5, 2, h264, part);
  // FFmpeg applies input options to the next -i. Raw frames carry no header, so size, format and
  // rate must precede pipe:0, while -ss and -t trim only the sound file.
  const std::vector<std::string> head = {"-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24",
                                         "-s", "640x360", "-framerate", "30.00000", "-i", "pipe:0",
                                         "-ss", "1.500", "-t", "2.000", "-i", media::media_path_arg("/v/a.mp4"),
                                         "-map", "0:v", "-map", "1:a:0"};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), with_sound.begin()));
  EXPECT_EQ(std::count(with_sound.begin(), with_sound.end(), "-r"), 0);
  EXPECT_NE(std::find(with_sound.begin(), with_sound.end(), "aac"), with_sound.end());
  EXPECT_EQ(with_sound.back(), "/c/k.bg-3.part.mp4");
  // Output options have to stand before the output path, which comes last.
  EXPECT_EQ(with_sound[with_sound.size() - 2], "-shortest");

  // Remove needs transparency, so frames go in as rgba and are encoded as yuva420p. With one input
  // there is nothing to map.
  auto silent = encoder_command(BackgroundMode::Remove, {640, 360}, 30, "/v/a.mp4", false, 0, 2, {}, "/c/k.part.webm");
  EXPECT_EQ(std::count(silent.begin(), silent.end(), "-i"), 1) << "one input";
  EXPECT_EQ(std::count(silent.begin(), silent.end(), "-map"), 0);
  EXPECT_NE(std::find(silent.begin(), silent.end(), "rgba"), silent.end());
  EXPECT_NE(std::find(silent.begin(), silent.end(), "yuva420p"), silent.end());
  EXPECT_EQ(std::find(silent.begin(), silent.end(), "libopus"), silent.end());

  // The job id keeps the part files of two jobs apart, and the extension stays last, where FFmpeg
  // reads the container type from it.
  EXPECT_EQ(part_path("/c/0123456789abcdef.webm", "bg-12"), "/c/0123456789abcdef.bg-12.part.webm");
}

}  // namespace
}  // namespace kavra::background
