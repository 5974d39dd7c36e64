// Preview media as the page meets it: commands and events over serve mode's
// HTTP, and the pictures loaded through the local-file route.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstring>
#include <csignal>
#include <mutex>
#include <regex>
#include <thread>
#include <unistd.h>

#include "media_fixtures.hpp"
#include "util/json.hpp"

namespace kavra::media {
namespace {

namespace fs = std::filesystem;
using test::TempHome;

// `kavra-podcast --serve 127.0.0.1:0` in a private home, stopped with SIGTERM.
class ServeProcess {
 public:
  ServeProcess() {
    SubprocessOptions o;
    o.argv = {KAVRA_EXE, "--serve", "127.0.0.1:0"};
    o.caller_reads_stdout = true;
    auto started = Subprocess::start(std::move(o));
    if (!started) throw std::runtime_error(started.error());
    child_ = std::move(*started);
    std::string seen;
    std::smatch m;
    static const std::regex ready(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+))");
    char buf[512];
    while (!std::regex_search(seen, m, ready)) {
      ssize_t n = ::read(child_->stdout_fd(), buf, sizeof buf);
      if (n <= 0) throw std::runtime_error("serve mode ended before it was ready: " + seen);
      seen.append(buf, static_cast<size_t>(n));
    }
    port = std::stoi(m[1]);
    token = m[2];
  }
  ~ServeProcess() {
    ::kill(child_->pid(), SIGTERM);
    child_->wait();
  }
  httplib::Client client() const {
    httplib::Client c("127.0.0.1", port);
    c.set_default_headers({{"X-Kavra-Token", token}});
    c.set_read_timeout(std::chrono::minutes(2));
    return c;
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
  // POST /ipc/<name>: the status and the JSON answer.
  std::pair<int, Json> call(const std::string& name, const Json& args) const {
    auto res = client().Post("/ipc/" + name, args.dump(), "application/json");
    if (!res) return {0, Json()};
    return {res->status, Json::parse(res->body)};
  }

  int port = 0;
  std::string token;

 private:
  std::unique_ptr<Subprocess> child_;
};

// As the page's encodeURIComponent writes a path.
std::string percent_encoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || std::strchr("-_.!~*'()", c)) out += static_cast<char>(c);
    else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

TEST(PreviewMediaOverHttp, AnswersPeaksPicturesAndAProxyWithItsProgressEvents) {
  TempHome home;
  ServeProcess serve;

  auto tone = testing::shared_media("tone101.wav",
                                    {"-f", "lavfi", "-i", "sine=f=440:d=1.01:sample_rate=8000", "-c:a", "pcm_s16le"});
  auto [wave_status, wave] = serve.call("media_waveform", {{"path", tone.string()}, {"durationSec", 1.01}});
  ASSERT_EQ(wave_status, 200) << wave;
  EXPECT_EQ(wave["peaksPerSec"], 50.0);
  EXPECT_EQ(wave["peaks"].size(), 51u);
  auto [bad_status, bad] = serve.call("media_waveform", {{"path", "/nonexistent.wav"}, {"durationSec", 1}});
  EXPECT_EQ(bad_status, 400);
  EXPECT_EQ(bad, "We couldn't find that file. It may have been moved or deleted.");

  auto clip = testing::shared_clip(2, true);
  auto [strip_status, strip] =
      serve.call("media_filmstrip", {{"path", clip.string()}, {"durationSec", 2}, {"count", 3}, {"height", 64}});
  ASSERT_EQ(strip_status, 200) << strip;
  ASSERT_EQ(strip.size(), 3u);
  // The page loads each picture through the local-file route, with the
  // headers a media element marked crossOrigin="anonymous" needs.
  auto picture = serve.client().Get("/asset/" + percent_encoded(strip[1].get<std::string>()),
                                    {{"Origin", serve.origin()}});
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  EXPECT_EQ(picture->get_header_value("Content-Type"), "image/jpeg");
  EXPECT_EQ(picture->get_header_value("Access-Control-Allow-Origin"), serve.origin());

  // The proxy's progress arrives as events; the last one is the single 100.
  std::mutex lock;
  std::string stream;
  httplib::Client sse = serve.client();
  std::jthread events([&] {
    sse.Get("/events?label=main", [&](const char* data, size_t n) {
      std::lock_guard guard(lock);
      stream.append(data, n);
      return true;
    });
  });
  struct CloseStream {
    httplib::Client& c;
    ~CloseStream() { c.stop(); }  // before the reader is joined, also on a failed assertion
  } close_stream{sse};
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the stream is open
  auto [proxy_status, proxy] = serve.call("make_proxy", {{"path", clip.string()}, {"durationSec", 2}, {"hdr", nullptr}});
  ASSERT_EQ(proxy_status, 200) << proxy;
  EXPECT_TRUE(fs::is_regular_file(proxy.get<std::string>()));
  std::vector<int> percents;
  for (int waited = 0; waited < 100; ++waited) {
    {
      std::lock_guard guard(lock);
      percents.clear();
      static const std::regex event(R"(data: (\{.*\}))");
      for (std::sregex_iterator it(stream.begin(), stream.end(), event), end; it != end; ++it) {
        Json e = Json::parse((*it)[1].str());
        if (e["event"] == "proxy://progress" && e["payload"]["path"] == clip.string())
          percents.push_back(e["payload"]["percent"].get<int>());
      }
    }
    if (!percents.empty() && percents.back() == 100) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(percents.empty());
  EXPECT_EQ(percents.back(), 100);
  EXPECT_EQ(std::count(percents.begin(), percents.end(), 100), 1);
}

}  // namespace
}  // namespace kavra::media
