// Preview media as the page meets it: commands and events over serve mode's
// HTTP, and the pictures loaded through the local-file route.
#include <gtest/gtest.h>

#include "support/percent_encoded.hpp"

#include <cstring>

#include "media_fixtures.hpp"
#include "support/serve_process.hpp"

namespace kavra::media {
namespace {

namespace fs = std::filesystem;
using test::ServeProcess;

using test::percent_encoded;

TEST(PreviewMediaOverHttp, AnswersPeaksPicturesAndAProxyWithItsProgressEvents) {
  ServeProcess serve;
  const std::string origin = "http://127.0.0.1:" + std::to_string(serve.port());

  auto tone = testing::shared_media("tone101.wav",
                                    {"-f", "lavfi", "-i", "sine=f=440:d=1.01:sample_rate=8000", "-c:a", "pcm_s16le"});
  auto wave = serve.call("media_waveform", {{"path", tone.string()}, {"durationSec", 1.01}});
  ASSERT_EQ(wave.status, 200) << wave.body << wave.error;
  EXPECT_EQ(wave.body["peaksPerSec"], 50.0);
  EXPECT_EQ(wave.body["peaks"].size(), 51u);
  auto bad = serve.call("media_waveform", {{"path", "/nonexistent.wav"}, {"durationSec", 1}});
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "We couldn't find that file. It may have been moved or deleted.");

  auto clip = testing::shared_clip(2, true);
  auto strip = serve.call("media_filmstrip", {{"path", clip.string()}, {"durationSec", 2}, {"count", 3}, {"height", 64}});
  ASSERT_EQ(strip.status, 200) << strip.body << strip.error;
  ASSERT_EQ(strip.body.size(), 3u);
  // The page loads each picture through the local-file route, with the
  // headers a media element marked crossOrigin="anonymous" needs.
  httplib::Client client("127.0.0.1", serve.port());
  auto picture = client.Get("/asset/" + percent_encoded(strip.body[1].get<std::string>()),
                            {{"X-Kavra-Token", serve.token()}, {"Origin", origin}});
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_EQ(picture->get_header_value("Access-Control-Allow-Origin"), origin);

  // The proxy's progress arrives as events; the last one is the single 100.
  auto events = serve.events();
  ASSERT_TRUE(events->open());
  auto proxy = serve.call("make_proxy", {{"path", clip.string()}, {"durationSec", 2}, {"hdr", nullptr}});
  ASSERT_EQ(proxy.status, 200) << proxy.body << proxy.error;
  EXPECT_TRUE(fs::is_regular_file(proxy.body.get<std::string>()));
  std::vector<int> percents;
  for (int waited = 0; waited < 100 && (percents.empty() || percents.back() != 100); ++waited) {
    if (waited) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    percents.clear();
    for (auto& p : events->payloads("proxy://progress"))
      if (p["path"] == clip.string()) percents.push_back(p["percent"].get<int>());
  }
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  EXPECT_EQ(std::count(percents.begin(), percents.end(), 100), 1);
}

}  // namespace
}  // namespace kavra::media
