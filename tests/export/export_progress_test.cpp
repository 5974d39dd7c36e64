// A long export's progress as the page sees it over serve mode: the bar moves
// while the sound is measured, before the first picture is encoded, and never
// goes back when encoding takes over.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../media/media_fixtures.hpp"
#include "support/serve_process.hpp"

namespace kavra::exporting {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Keeps one job's payloads out of the shared stream, in the order the stream gives them, since the
// checks on the bar depend on that order.
std::vector<Json> progress_of(test::EventStream& events, const std::string& job) {
  std::vector<Json> out;
  for (auto& p : events.payloads("export://progress"))
    if (p.value("jobId", "") == job) out.push_back(p);
  return out;
}

TEST(ExportProgressOverServe, MeasuringTheSoundMovesTheBarBeforeEncodingStarts) {
  test::ServeProcess server;
  auto events = server.events();
  ASSERT_TRUE(events->open());
  const fs::path clip = media::testing::shared_clip(120, true);
  const fs::path out = server.root() / "out";
  fs::create_directories(out);
  Json request{{"aspect", "9:16"},
               {"quality", "draft"},
               {"fps", 30},
               {"outputPath", (out / "Episode.mp4").string()},
               {"videoClips", Json::array({{{"path", clip.string()}, {"start", 0}, {"end", 120}}})},
               {"audioClips", Json::array({{{"path", clip.string()}, {"start", 0}, {"end", 120}}})}};
  const auto asked = Clock::now();
  auto started = server.call("start_export", {{"request", request}});
  ASSERT_EQ(started.status, 200) << started.body;
  const std::string job = started.body.get<std::string>();

  ASSERT_TRUE(events->wait_for("export://progress", job, std::chrono::seconds(5)));
  // The clock started before the start_export call, so its reply time counts too. The wait above
  // allows 5 s: a first progress after 4 s passes there and fails here.
  EXPECT_LT(Clock::now() - asked, std::chrono::seconds(3)) << "the first progress came late";

  // Until encoding has reported, then stop: the rest is an ordinary encode.
  std::vector<Json> seen;
  // Captures seen by reference, so each call looks at the newest snapshot the loop has stored.
  auto encoding_seen = [&] {
    for (auto& p : seen)
      if (p["stage"] == "encoding") return true;
    return false;
  };
  for (auto give_up = Clock::now() + std::chrono::seconds(60); Clock::now() < give_up && !encoding_seen();) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Takes the whole history again, not just what is new, so the early preparing entries are
    // still there for the checks below.
    seen = progress_of(*events, job);
  }
  // Comes before the assertion: a failed ASSERT returns from the test at once, and a job that
  // never encoded would then not be cancelled.
  server.call("cancel_export", {{"jobId", job}});
  ASSERT_TRUE(encoding_seen()) << "the export never reported encoding";

  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front()["stage"], "preparing");
  EXPECT_EQ(seen.front()["percent"], 0);
  // Starts below 0 so that the opening 0 percent passes; equal neighbours pass too, only a drop
  // fails.
  double last = -1;
  bool measured = false;
  for (auto& p : seen) {
    const double percent = p["percent"].get<double>();
    EXPECT_GE(percent, last) << p.dump();
    last = percent;
    if (p["stage"] == "preparing" && percent > 0) {
      measured = true;
      EXPECT_LE(percent, 10) << "measuring fills only the start of the bar";
      EXPECT_TRUE(p["etaSec"].is_null()) << "measuring says nothing of the time left";
    }
    // Both stages may report exactly 10: 0, 4, 10, 10, 12 passes, while an encoding entry at 9
    // fails.
    if (p["stage"] == "encoding") EXPECT_GE(percent, 10) << "encoding starts where measuring ended";
  }
  EXPECT_TRUE(measured) << "nothing moved while the sound was measured";
  // A cancelled job ends with an error event, so this waits for the job to finish before the
  // server goes out of scope.
  EXPECT_TRUE(events->wait_for("export://error", job, std::chrono::seconds(20)));
}

}  // namespace
}  // namespace kavra::exporting
