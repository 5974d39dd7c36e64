/*
 * Checks the smaller preview copy made of a video: how it is named, how progress is counted, and
 * what the make_proxy command leaves on disk. The command tests encode a short generated clip with
 * real FFmpeg, inside a temporary home whose cache folder is then inspected. A listener collects
 * progress events while the blocking call runs, so a test can compare the reply, the files and the
 * events of the same run. The listener has to exist before the call, or the early percentages are
 * missed.
 */
#include "media/proxy.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "ipc/dispatcher.hpp"
#include "ipc/events.hpp"
#include "media/cache_key.hpp"
#include "media/ffmpeg_tool.hpp"
#include "media/probe.hpp"
#include "media_fixtures.hpp"

namespace kavra::media {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using test::TempHome;

// The stem is 16 lowercase hex digits and depends on both inputs: changing the key's last digit or
// the tone-mapping flag gives another name, while equal inputs repeat it. That repeatability is
// what lets a later call find the finished file.
TEST(ProxyName, DependsOnTheSourceKeyAndOnToneMapping) {
  std::string sdr = proxy_stem("0123456789abcdef", false);
  EXPECT_EQ(sdr.size(), 16u);
  EXPECT_EQ(sdr.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(sdr, proxy_stem("0123456789abcdef", true));
  EXPECT_NE(sdr, proxy_stem("0123456789abcdee", false));
  EXPECT_EQ(sdr, proxy_stem("0123456789abcdef", false));
}

// The percentage is time over duration, held between 0 and 99, so 10 of 10 still gives 99 and 100
// is left for the finished file. Durations of zero or less count as 0.1 s, which avoids a division
// by zero: 0.05 gives 50 and 0.02 gives 20.
TEST(ProxyPercent, StaysBelowAHundredWhileFfmpegRuns) {
  struct Case {
    double t, duration;
    int percent;
  } cases[] = {{0, 10, 0}, {-1, 10, 0}, {5, 10, 50}, {9.94, 10, 99}, {10, 10, 99}, {30, 10, 99},
               {0.05, 0, 50}, {0.1, 0, 99}, {0.02, -3, 20}};
  for (auto c : cases) EXPECT_EQ(proxy_percent(c.t, c.duration), c.percent) << c.t << " of " << c.duration;
}

// The proxy events of one test, for one source path.
class ProxyEvents {
 public:
  ProxyEvents() {
    // Subscribing in the constructor body means the lock and the list already exist when the first
    // event arrives. The callback holds this object's address, so the destructor has to
    // unsubscribe before the members go.
    id_ = events::subscribe([this](const std::string& name, const Json& payload, const std::optional<std::string>&) {
      if (name != "proxy://progress") return;
      std::lock_guard guard(lock_);
      seen_.push_back(payload);
    });
  }
  ~ProxyEvents() { events::unsubscribe(id_); }
  // Filters by path and returns a copy made under the lock, so the caller can walk the result
  // while events still arrive.
  std::vector<int> percents_for(const std::string& path) {
    std::lock_guard guard(lock_);
    std::vector<int> out;
    for (auto& e : seen_)
      if (e["path"] == path) out.push_back(e["percent"].get<int>());
    return out;
  }

 private:
  int id_ = 0;
  std::mutex lock_;
  std::vector<Json> seen_;
};

ipc::CommandResult call_proxy(const fs::path& path, double duration, Json hdr = nullptr) {
  ipc::CommandRequest req;
  req.name = "make_proxy";
  req.payload = Json{{"path", path.string()}, {"durationSec", duration}, {"hdr", hdr}};
  return ipc::call_command_blocking(std::move(req));
}

// A private copy: the proxy's name follows the file's modification time.
fs::path fresh_source(const TempDir& dir, bool sound) {
  // Without sound the second map picks the picture again instead of the tone, so the file holds
  // two video streams and no audio.
  auto out = dir / (sound ? "source.mp4" : "silent.mp4");
  testing::make_media(out, {"-f", "lavfi", "-i", "testsrc2=s=640x480:r=25:d=2", "-f", "lavfi", "-i",
                            "sine=f=440:d=2", "-map", "0:v", "-map", sound ? "1:a" : "0:v", "-c:v", "libx264",
                            "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
  return out;
}

// The 640x480 source comes out 540 high with its 4:3 shape kept: 540 * 4 / 3 = 720 wide.
void expect_good_proxy(const fs::path& proxy, bool sound) {
  auto info = probe_file(proxy);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->height, 540u);
  EXPECT_EQ(info->width, 720u);
  EXPECT_EQ(info->videoCodec, "h264");
  EXPECT_EQ(info->hasAudio, sound);
  if (sound) {
    EXPECT_EQ(info->audioCodec, "aac");
  }
  EXPECT_NEAR(info->durationSec, 2, 0.2);
}

TEST(MakeProxy, ReportsProgressEndingInOneHundredThenAnswersFromTheCacheSilently) {
  TempHome home;
  TempDir dir;
  auto source = fresh_source(dir, true);
  ProxyEvents events;
  auto made = call_proxy(source, 2);
  ASSERT_TRUE(made) << made.error();
  fs::path proxy = made->get<std::string>();
  EXPECT_EQ(proxy, home.cache() / "proxies" / (proxy_stem(*media_cache_key(source), false) + ".mp4"));
  expect_good_proxy(proxy, true);
  // The encode's working name must be gone once the call has answered; only the finished name may
  // remain.
  EXPECT_FALSE(fs::exists(home.cache() / "proxies" / (proxy.stem().string() + ".part.mp4")));

  auto percents = events.percents_for(source.string());
  ASSERT_GE(percents.size(), 2u);
  EXPECT_EQ(percents.back(), 100);
  // Every event but the last stays at 99 or below, so a 100 can be taken to mean that the file is
  // ready.
  for (size_t i = 0; i + 1 < percents.size(); ++i) EXPECT_LE(percents[i], 99) << i;

  auto again = call_proxy(source, 2);
  EXPECT_EQ(again.value_or(Json()), *made);
  // An unchanged event count shows the second call reported nothing, not even another 100.
  EXPECT_EQ(events.percents_for(source.string()).size(), percents.size());
}

TEST(MakeProxy, TwoConcurrentCallsForOneFileShareOneRun) {
  TempHome home;
  TempDir dir;
  auto source = fresh_source(dir, false);
  ProxyEvents events;
  ipc::CommandResult a, b;
  {
    // Both threads join at the end of the block, so the two results are complete before they are
    // read.
    std::jthread first([&] { a = call_proxy(source, 2); });
    std::jthread second([&] { b = call_proxy(source, 2); });
  }
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(*a, *b);
  expect_good_proxy(a->get<std::string>(), false);  // a video-only source keeps working
  auto percents = events.percents_for(source.string());
  // One 100 for two calls means one encode. This holds however the threads are timed: a call that
  // starts late finds the finished file and stays silent.
  EXPECT_EQ(std::count(percents.begin(), percents.end(), 100), 1);
  std::vector<fs::path> left;
  for (auto& entry : fs::directory_iterator(home.cache() / "proxies")) left.push_back(entry.path().filename());
  EXPECT_EQ(left, (std::vector<fs::path>{fs::path(a->get<std::string>()).filename()}));
}

TEST(MakeProxy, AFailedEncodeLeavesNoPartFileAndEditingTheSourceMakesANewProxy) {
  TempHome home;
  TempDir dir;
  auto broken = dir / "broken.mp4";
  { std::ofstream(broken) << "not a video"; }
  ProxyEvents events;
  EXPECT_EQ(call_proxy(broken, 2).error(), "We couldn't make a preview copy of this file.");
  // is_empty throws for a missing folder, so this also requires that the failed run had created
  // the proxies folder.
  EXPECT_TRUE(fs::is_empty(home.cache() / "proxies"));
  EXPECT_EQ(events.percents_for(broken.string()), std::vector<int>{});
  EXPECT_EQ(call_proxy(dir / "missing.mp4", 2).error(), kMissingFile);

  auto source = fresh_source(dir, true);
  auto before = call_proxy(source, 2);
  ASSERT_TRUE(before) << before.error();
  // Moving the file's own time forward by 5 s changes its key without a wait, and the step is
  // large enough for file systems with coarse timestamps.
  fs::last_write_time(source, fs::last_write_time(source) + std::chrono::seconds(5));
  auto after = call_proxy(source, 2);
  ASSERT_TRUE(after) << after.error();
  EXPECT_NE(*before, *after);
  // The proxy of the earlier version is left in place; a new one is added beside it.
  EXPECT_TRUE(fs::exists(before->get<std::string>()));
}

}  // namespace
}  // namespace kavra::media
