/*
 * Checks the ways of pulling data out of a video with FFmpeg: one RGB frame in memory, a stream of
 * decoded bytes for a time range, and a small JPEG on disk. Most tests read the same clip, red for
 * its first second and blue for its second, so a pixel's colour tells whether the right moment was
 * decoded. Tests that hide FFmpeg make the clip first, because making it needs FFmpeg too. The
 * JPEG tests also look for leftover part files after success, failure and simultaneous calls.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "media/ffmpeg_tool.hpp"
#include "media/probe.hpp"
#include "media/readers.hpp"
#include "media_fixtures.hpp"

namespace kavra::media {
namespace {

using testing::NoFfmpeg;
using testing::TempDir;

// Part files are found by their ending alone, so the check works whatever unique name each writer
// chose.
bool holds_part_files(const std::filesystem::path& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().ends_with(".part.jpg")) return true;
  return false;
}

// One second of red, then one second of blue, with a 1 kHz tone throughout.
std::filesystem::path red_then_blue() {
  return testing::shared_media(
      "redblue.mp4", {"-f", "lavfi", "-i", "color=c=red:s=320x240:r=25:d=1[a];color=c=blue:s=320x240:r=25:d=1[b];"
                                           "[a][b]concat=n=2:v=1:a=0",
                      "-f", "lavfi", "-i", "sine=f=1000:d=2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                      "yuv420p", "-c:a", "aac", "-shortest"});
}

TEST(GrabRgbFrame, ReadsTheFrameAtTheTimeAsked) {
  auto file = red_then_blue();
  // Both times lie in the middle of a colour, half a second from the cut at 1.0, so a small seek
  // error can't change the answer.
  const std::pair<double, std::array<int, 3>> cases[] = {{0.5, {255, 0, 0}}, {1.5, {0, 0, 255}}};
  for (auto [time, rgb] : cases) {
    auto frame = grab_rgb_frame(file, time, 180);
    ASSERT_TRUE(frame) << time;
    // The source is 320x240, yet the frame is 320x180: the width doesn't shrink with the height,
    // as 4:3 would make it 240.
    EXPECT_EQ(frame->width, 320u);
    EXPECT_EQ(frame->height, 180u);
    ASSERT_EQ(frame->pixels.size(), 320u * 180 * 3);
    // Pixels are packed rows of three bytes, so the centre starts at (90 * 320 + 160) * 3 =
    // 86,880. The tolerance of 12 allows for the loss in H.264 and in the colour conversion.
    size_t middle = (90 * 320 + 160) * 3;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(frame->pixels[middle + c], rgb[c], 12) << time << " channel " << c;
  }
}

TEST(GrabRgbFrame, AnswersNothingPastTheEndOrWithoutFfmpegAndAnEmptyFrameForHeightZero) {
  auto file = red_then_blue();
  EXPECT_EQ(grab_rgb_frame(file, 30, 180), std::nullopt);
  EXPECT_EQ(grab_rgb_frame("/nonexistent/clip.mp4", 0, 180), std::nullopt);
  // Height zero is a success with no pixels, unlike a time past the end, which gives no frame at
  // all.
  auto empty = grab_rgb_frame(file, 0.5, 0);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->height, 0u);
  EXPECT_TRUE(empty->pixels.empty());
  NoFfmpeg gone;
  EXPECT_EQ(grab_rgb_frame(file, 0.5, 180), std::nullopt);
}

// Reads the decoder's whole output in blocks of `block` bytes.
size_t drain(RangeDecoder& dec, size_t block) {
  std::vector<uint8_t> buf(block);
  size_t total = 0;
  for (;;) {
    auto got = dec.read_full(buf);
    // EXPECT rather than ASSERT, because ASSERT can't return from a function that has a value; the
    // next line leaves the loop instead.
    EXPECT_TRUE(got);
    if (!got) return total;
    total += *got;
    if (*got < block) return total;
  }
}

TEST(RangeDecoder, DecodesExactlyTheRangeAskedAsSoundOrPictures) {
  auto file = red_then_blue();
  // Mono at 16,000 samples a second and two bytes each makes 32,000 bytes per second, the figure
  // the table uses.
  const std::vector<std::string> mono16k{"-vn", "-ac", "1", "-ar", "16000", "-f", "s16le"};
  // Start and length decide how much comes out: 1 s from 0.5, and the 0.5 s left after 1.5.
  const std::tuple<double, double, size_t> cases[] = {{0.5, 1.0, 32000}, {1.5, 1.0, 16000}};
  for (auto [start, length, bytes] : cases) {
    auto dec = spawn_range_decoder(file, start, length, {}, mono16k);
    ASSERT_TRUE(dec) << dec.error();
    // The tolerance of 800 bytes is 400 samples, or 25 ms.
    EXPECT_NEAR(static_cast<double>(drain(**dec, 3200)), static_cast<double>(bytes), 800) << start;  // AAC pads its last frame
    EXPECT_TRUE((*dec)->finish().ok());
  }

  // Pictures: 25 small frames for one second, blue after the cut.
  auto dec = spawn_range_decoder(file, 1.0, 1.0, {}, {"-an", "-vf", "scale=32:24", "-f", "rawvideo", "-pix_fmt",
                                                      "rgb24"});
  ASSERT_TRUE(dec) << dec.error();
  std::vector<uint8_t> frame(32 * 24 * 3);
  size_t frames = 0;
  // A short read and an error both end the loop; the count after it tells an early end from a full
  // second.
  while ((*dec)->read_full(frame).value_or(0) == frame.size()) {
    ++frames;
    // Blue is the third byte of the centre pixel: (12 * 32 + 16) * 3 + 2 = 1,202 of 2,304.
    EXPECT_GT(frame[(12 * 32 + 16) * 3 + 2], 200) << "frame " << frames;
  }
  EXPECT_EQ(frames, 25u);
  (*dec)->finish();
}

TEST(RangeDecoder, StopEndsALongDecodeAndMissingFfmpegHasItsSentence) {
  auto file = red_then_blue();
  // Two seconds are 50 frames of 230,400 bytes, about 11.5 MB. Reading only 1,000 of them leaves
  // nearly all the output pending when the decode is stopped.
  auto dec = spawn_range_decoder(file, 0, 2, {}, {"-an", "-f", "rawvideo", "-pix_fmt", "rgb24"});
  ASSERT_TRUE(dec);
  std::vector<uint8_t> block(1000);
  ASSERT_EQ((*dec)->read_full(block).value_or(0), block.size());
  (*dec)->stop();
  // finish is still called after stop, and it reports the interrupted run as not ok.
  auto result = (*dec)->finish();
  EXPECT_FALSE(result.ok());

  NoFfmpeg gone;
  EXPECT_EQ(spawn_range_decoder(file, 0, 1, {}, {"-f", "s16le"}).error(), kMissingFfmpeg);
}

TEST(FilmstripFrame, WritesAWholeJpegOrNothing) {
  TempDir dir;
  auto out = dir / "7.jpg";
  ASSERT_TRUE(grab_filmstrip_frame(red_then_blue(), 1.5, out, 90));
  auto info = probe_file(out);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->videoCodec, "mjpeg");
  EXPECT_EQ(info->width, 120u);  // the source's shape at 90 high
  EXPECT_EQ(info->height, 90u);
  EXPECT_FALSE(holds_part_files(dir.path()));

  // An unreadable source leaves no picture and no part file.
  auto notes = testing::shared_text("notes.mp4", "these are my notes, not a video\n");
  auto bad = dir / "8.jpg";
  EXPECT_EQ(grab_filmstrip_frame(notes, 0, bad, 90).error(), "We couldn't make a preview picture for this clip.");
  EXPECT_FALSE(std::filesystem::exists(bad));
  EXPECT_FALSE(holds_part_files(dir.path()));
}

TEST(FilmstripFrame, TwoCallersForOnePictureEachWriteTheirOwnPartFile) {
  TempDir dir;
  auto source = red_then_blue();
  auto out = dir / "5.jpg";
  std::expected<void, std::string> results[4];
  {
    std::vector<std::jthread> callers;
    // Each callback captures a reference to its own array element, so the four threads don't share
    // a result. Leaving the block destroys the vector and joins them before the results are read.
    for (auto& result : results) callers.emplace_back([&] { result = grab_filmstrip_frame(source, 0.5, out, 90); });
  }
  for (const auto& result : results) EXPECT_TRUE(result) << result.error();
  // With four writers aiming at one name, the picture must still be whole enough to probe.
  auto info = probe_file(out);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->height, 90u);
  EXPECT_FALSE(holds_part_files(dir.path()));
}

TEST(FilmstripFrame, AnExistingPictureIsKeptWithoutRunningFfmpeg) {
  TempDir dir;
  auto out = dir / "3.jpg";
  // The text isn't a JPEG, so the success below shows that the existing file is accepted without a
  // look at its content.
  std::ofstream(out) << "already here";
  auto source = red_then_blue();  // made while FFmpeg is still there
  NoFfmpeg gone;
  EXPECT_TRUE(grab_filmstrip_frame(dir / "source-gone.mp4", 1, out, 90));
  // A picture that doesn't exist yet does fail here, which proves that FFmpeg really is hidden and
  // the call above didn't need it.
  EXPECT_EQ(grab_filmstrip_frame(source, 1, dir / "4.jpg", 90).error(), kMissingFfmpeg);
}

}  // namespace
}  // namespace kavra::media
