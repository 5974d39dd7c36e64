/*
 * Checks how sound becomes the row of peak bytes drawn as a waveform. Small tests cover the window
 * size, the byte scale and the reducer that turns PCM chunks into peaks; the command tests then
 * run the whole path from a decoded file to the cache. The command's duration argument only picks
 * the window size, while the number of peaks comes from the samples really decoded. Each command
 * test has its own temporary home, so no result can come from another test's cache.
 */
#include "media/waveform.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "ipc/dispatcher.hpp"
#include "media/cache_key.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media_fixtures.hpp"

namespace kavra::media {
namespace {

namespace fs = std::filesystem;
using testing::NoFfmpeg;
using testing::TempDir;
using test::TempHome;

TEST(WaveformRate, FollowsTheDurationWithinFourToFiftyPeaksASecond) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double duration;
    uint32_t samples_per_peak;
    double peaks_per_sec;
  } cases[] = {
      {0, 160, 50},          {-3, 160, 50},     {nan, 160, 50},         {inf, 160, 50}, {4000, 160, 50},
      {5000, 200, 40},       {6000, 240, 8000.0 / 240}, {10000, 400, 20}, {10800, 432, 8000.0 / 432},
      {50000, 2000, 4},      {1e300, 2000, 4},
  };
  for (auto c : cases) {
    auto r = waveform_rate(c.duration);
    EXPECT_EQ(r.samples_per_peak, c.samples_per_peak) << c.duration;
    EXPECT_DOUBLE_EQ(r.peaks_per_sec, c.peaks_per_sec) << c.duration;
  }
  EXPECT_NEAR(waveform_rate(10800).pps, 18.5185, 1e-4);
}

TEST(PeakByte, LiftsQuietPassagesWithASquareRoot) {
  // The byte is floor(sqrt(m / 32768) * 255): 128 gives 0.0625 * 255 = 15.9, so 15. The input is
  // wider than 16 bits because the magnitude of -32768 doesn't fit in an int16_t.
  const std::pair<uint32_t, int> cases[] = {{0, 0}, {1, 1}, {128, 15}, {32767, 254}, {32768, 255}};
  for (auto [m, want] : cases) EXPECT_EQ(peak_byte(m), want) << m;
}

std::vector<uint8_t> s16le(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out;
  for (int16_t s : samples) {
    // Going through uint16_t first makes the split well defined for negative samples: -32768
    // becomes 0x8000 and is written as 00 80.
    out.push_back(static_cast<uint8_t>(uint16_t(s) & 0xFF));
    out.push_back(static_cast<uint8_t>(uint16_t(s) >> 8));
  }
  return out;
}

TEST(PeakReducer, JoinsSamplesSplitAcrossChunksAndClosesThePartialWindow) {
  // Windows of 2: [0, -32768] [100, 32767] [5]; every chunk boundary splits a sample.
  auto bytes = s16le({0, -32768, 100, 32767, 5});
  std::vector<uint8_t> peaks;
  PeakReducer r(2, peaks);
  // Ten bytes go in as 3, 3, 3 and 1. The cuts at 3 and 9 fall inside a sample, the one at 6
  // between two, so the reducer has to carry an odd byte from call to call.
  for (size_t i = 0; i < bytes.size(); i += 3)
    r.feed(std::span<const uint8_t>(bytes).subspan(i, std::min<size_t>(3, bytes.size() - i)));
  // An empty chunk changes nothing, even in the middle of a window.
  r.feed({});
  // Only finish writes the last window, which holds the single sample 5; without it there would be
  // two peaks.
  r.finish();
  EXPECT_EQ(peaks, (std::vector<uint8_t>{255, 254, peak_byte(5)}));

  // A byte-by-byte feed gives the same peaks as one whole chunk.
  std::vector<uint8_t> whole, single;
  PeakReducer a(2, whole), b(2, single);
  a.feed(bytes);
  for (uint8_t byte : bytes) b.feed(std::span<const uint8_t>(&byte, 1));
  a.finish();
  b.finish();
  EXPECT_EQ(whole, single);
}

// 1.01 s of tone as 8 kHz PCM: exactly 8,080 samples after decoding.
fs::path tone_101() {
  return testing::shared_media("tone101.wav",
                               {"-f", "lavfi", "-i", "sine=f=440:d=1.01:sample_rate=8000", "-c:a", "pcm_s16le"});
}

ipc::CommandResult call_waveform(const fs::path& path, double duration) {
  ipc::CommandRequest req;
  req.name = "media_waveform";
  req.payload = Json{{"path", path.string()}, {"durationSec", duration}};
  return ipc::call_command_blocking(std::move(req));
}

TEST(MediaWaveform, DecodesOnceThenAnswersFromTheCacheWithoutFfmpeg) {
  TempHome home;
  auto r = call_waveform(tone_101(), 1.01);
  ASSERT_TRUE(r) << r.error();
  // Sorted keys would put "peaks" first, so this pins the order of the reply's own fields.
  EXPECT_EQ(r->begin().key(), "peaksPerSec");
  EXPECT_EQ((*r)["peaksPerSec"], 50.0);
  ASSERT_EQ((*r)["peaks"].size(), 51u);  // 50 full windows of 160 and one of 80
  EXPECT_EQ((*r)["peaks"][10], 90);  // a sine at 1/8 of full scale: floor(sqrt(1/8) * 255)

  auto cache = home.cache() / "waveforms" / (*media_cache_key(tone_101()) + ".bin");
  // The cache file is 8 bytes of header and then one byte per peak.
  ASSERT_EQ(fs::file_size(cache), 8u + 51u);
  // With FFmpeg hidden, an equal answer can only come from the cache file.
  NoFfmpeg gone;
  auto again = call_waveform(tone_101(), 1.01);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *r);
}

TEST(MediaWaveform, CountsACacheFileOfEightBytesAsAbsent) {
  TempHome home;
  auto cache = home.cache() / "waveforms" / (*media_cache_key(tone_101()) + ".bin");
  // The home is new, so the folder has to be made before a file can be planted in it.
  fs::create_directories(cache.parent_path());
  { std::ofstream(cache, std::ios::binary) << std::string(8, '\x01'); }
  auto r = call_waveform(tone_101(), 1.01);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["peaks"].size(), 51u);
  // The planted file has a header's length but no peaks, so the sound is decoded again and the
  // file replaced.
  EXPECT_EQ(fs::file_size(cache), 8u + 51u);
}

TEST(MediaWaveform, AHugeDurationSizesNoAllocation) {
  TempHome home;
  auto r = call_waveform(tone_101(), 1e300);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["peaksPerSec"], 4.0);
  // 8,080 / 2,000 is 4.04, so four full windows and a partial one; nothing is sized from the
  // duration itself.
  EXPECT_EQ((*r)["peaks"].size(), 5u);  // 8,080 samples in windows of 2,000
}

TEST(MediaWaveform, FailsWithOneSentence) {
  TempHome home;
  EXPECT_EQ(call_waveform("/nonexistent/a.wav", 5).error(), kMissingFile);
  EXPECT_EQ(call_waveform(testing::shared_clip(1, false), 1).error(), "This file has no sound we can draw.");
  const fs::path tone = tone_101();  // made before FFmpeg is hidden
  {
    NoFfmpeg gone;
    EXPECT_EQ(call_waveform(tone, 1.01).error(), kMissingFfmpeg);
  }
  // A failed call must leave no cache file, or a later call would take it for an answer.
  EXPECT_FALSE(fs::exists(home.cache() / "waveforms" / (*media_cache_key(tone) + ".bin")));
}

}  // namespace
}  // namespace kavra::media
