#include "media/filmstrip.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "ipc/dispatcher.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/readers.hpp"
#include "media_fixtures.hpp"

namespace kavra::media {
namespace {

namespace fs = std::filesystem;
using testing::NoFfmpeg;
using test::TempHome;

TEST(PlanFilmstrip, SpreadsPicturesOverTheFileAndClampsCountAndHeight) {
  struct Case {
    double duration;
    uint32_t count, height;
    std::vector<double> times;  // empty: only the count is checked
    size_t n;
    uint32_t clamped;
    std::string tag;
  } cases[] = {
      {10, 0, 96, {5}, 1, 96, "strip:1:96:10.000"},
      {10, 2, 96, {2.5, 7.5}, 2, 96, "strip:2:96:10.000"},
      {1, 1, 96, {0.5}, 1, 96, "strip:1:96:1.000"},
      {0.3, 1, 96, {0.15}, 1, 96, "strip:1:96:0.300"},
      {0.06, 1, 96, {0.01}, 1, 96, "strip:1:96:0.060"},  // the middle falls in the last 0.05 s
      {0.04, 2, 96, {0, 0}, 2, 96, "strip:2:96:0.040"},
      {0, 12, 96, {0}, 1, 96, "strip:1:96:0.000"},
      {-4, 12, 96, {0}, 1, 96, "strip:1:96:0.000"},
      {std::numeric_limits<double>::quiet_NaN(), 12, 96, {0}, 1, 96, "strip:1:96:0.000"},
      {36.5, 12, 96, {}, 12, 96, "strip:12:96:36.500"},
      {100, 100, 10, {}, 48, 32, "strip:48:32:100.000"},
      {100, 3, 4000, {}, 3, 720, "strip:3:720:100.000"},
  };
  for (const auto& c : cases) {
    auto plan = plan_filmstrip(c.duration, c.count, c.height);
    EXPECT_EQ(plan.times.size(), c.n) << c.tag;
    EXPECT_EQ(plan.height, c.clamped) << c.tag;
    EXPECT_EQ(plan.tag, c.tag);
    for (size_t i = 0; i < c.times.size() && i < plan.times.size(); ++i)
      EXPECT_NEAR(plan.times[i], c.times[i], 1e-9) << c.tag << " picture " << i;
  }
}

ipc::CommandResult call_filmstrip(const fs::path& path, double duration, uint32_t count, uint32_t height) {
  ipc::CommandRequest req;
  req.name = "media_filmstrip";
  req.payload = Json{{"path", path.string()}, {"durationSec", duration}, {"count", count}, {"height", height}};
  return ipc::call_command_blocking(std::move(req));
}

std::vector<std::string> names(const Json& answer) {
  std::vector<std::string> out;
  for (auto& p : answer) out.push_back(fs::path(p.get<std::string>()).filename().string());
  return out;
}

TEST(MediaFilmstrip, MakesThePicturesThenResumesAPartialRunWithTheMissingOnesOnly) {
  TempHome home;
  auto clip = testing::shared_clip(2, true);
  auto first = call_filmstrip(clip, 2, 5, 48);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(names(*first), (std::vector<std::string>{"00.jpg", "01.jpg", "02.jpg", "03.jpg", "04.jpg"}));
  fs::path strip = fs::path((*first)[0].get<std::string>()).parent_path();
  EXPECT_EQ(strip.parent_path(), home.cache() / "filmstrips");
  auto frame = grab_rgb_frame((*first)[2].get<std::string>(), 0, 48);  // the picture decodes
  EXPECT_TRUE(frame);

  // An interrupted run: two pictures missing, one left as it was.
  fs::remove(strip / "01.jpg");
  fs::remove(strip / "04.jpg");
  { std::ofstream(strip / "00.jpg", std::ios::binary | std::ios::trunc) << "kept"; }
  auto resumed = call_filmstrip(clip, 2, 5, 48);
  ASSERT_TRUE(resumed) << resumed.error();
  EXPECT_EQ(*resumed, *first);
  EXPECT_EQ(fs::file_size(strip / "00.jpg"), 4u);  // not made again
  EXPECT_GT(fs::file_size(strip / "04.jpg"), 100u);
  EXPECT_FALSE(fs::exists(strip / "04.part.jpg"));

  // Complete: answered from disk. With pictures missing and no FFmpeg, the
  // ones that exist are answered and the failures are not reported.
  NoFfmpeg gone;
  EXPECT_EQ(call_filmstrip(clip, 2, 5, 48).value_or(Json()), *first);
  fs::remove(strip / "03.jpg");
  auto partial = call_filmstrip(clip, 2, 5, 48);
  ASSERT_TRUE(partial) << partial.error();
  EXPECT_EQ(names(*partial), (std::vector<std::string>{"00.jpg", "01.jpg", "02.jpg", "04.jpg"}));
}

TEST(MediaFilmstrip, FailsWithTheFirstPicturesSentenceWhenNoneCanBeMade) {
  TempHome home;
  EXPECT_EQ(call_filmstrip("/nonexistent/clip.mp4", 2, 4, 96).error(), kMissingFile);
  auto sound_only = testing::shared_media("sound_only.m4a", {"-f", "lavfi", "-i", "sine=d=1", "-c:a", "aac"});
  EXPECT_EQ(call_filmstrip(sound_only, 1, 4, 96).error(), "We couldn't make a preview picture for this clip.");
  auto clip = testing::shared_clip(2, true);  // made while FFmpeg is still there
  NoFfmpeg gone;
  EXPECT_EQ(call_filmstrip(clip, 2, 3, 96).error(), kMissingFfmpeg);
}

}  // namespace
}  // namespace kavra::media
