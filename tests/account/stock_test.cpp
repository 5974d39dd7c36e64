/*
 * Downloads stock files from a local fake server and checks the address and name rules, the
 * progress reports, the reuse of files on disk and what is left after a failure. The fake sends
 * its answers slowly in small pieces, which gives parallel downloads time to overlap and lets one
 * be cut off midway. Each test writes to a stock folder inside its own temporary directory. The
 * server's range list serves as the count of requests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "account/stock.hpp"
#include "fakes/library_fake.hpp"
#include "setup_models/fake_model_server.hpp"
#include "support/temp_home.hpp"

namespace kavra::account {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Binary mode keeps the bytes as they are, for comparing with the random bodies.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sends `body` in 32 KiB pieces with a pause between them, so that two
// downloads at once really overlap; `announced` is the Content-Length (0 for
// none) and `cut_at` ends the answer early.
void slow_answer(httplib::Response& res, std::string body, size_t announced, size_t cut_at) {
  // The server calls the provider after this function has returned, so the body must be owned by
  // the lambda and not by this frame.
  auto shared = std::make_shared<std::string>(std::move(body));
  auto piece = [shared, cut_at](size_t offset, httplib::DataSink& sink) {
    // Past the whole body the answer ends properly; at an earlier cut, returning false makes the
    // server drop the connection. With a cut at 200 KiB, six full pieces reach 196608, a seventh
    // of 8192 bytes reaches 204800, and the next call gives up.
    if (offset >= std::min(cut_at, shared->size())) return offset >= shared->size() ? (sink.done(), true) : false;
    std::this_thread::sleep_for(2ms);
    // The smallest of a full piece, what is left of the body and what is left before the cut, so
    // neither end is overrun.
    size_t n = std::min<size_t>({32 * 1024, shared->size() - offset, cut_at - offset});
    sink.write(shared->data() + offset, n);
    return true;
  };
  // A known length goes out as Content-Length. Without one the answer is chunked, and the client
  // can't know the total in advance.
  if (announced)
    res.set_content_provider(announced, "video/mp4",
                             [piece](size_t offset, size_t, httplib::DataSink& sink) { return piece(offset, sink); });
  else
    res.set_chunked_content_provider("video/mp4", piece);
}

class StockDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    settings.ca_file = server.ca_file();
    settings.connect_to = {server.connect_to()};
    // 600 KiB makes 19 pieces and 500 KiB makes 16, so at 2 ms each a download lasts some 30 ms or
    // more. Different contents make a mix-up between the two visible.
    video = testing::random_bytes(600 * 1024, 7);
    photo = testing::random_bytes(500 * 1024, 8);
    server.route("/video", [&](const httplib::Request&, httplib::Response& res) {
      slow_answer(res, video, video.size(), SIZE_MAX);
    });
    server.route("/photo", [&](const httplib::Request&, httplib::Response& res) {
      slow_answer(res, photo, photo.size(), SIZE_MAX);
    });
  }
  std::expected<fs::path, std::string> fetch(const std::string& path, const std::string& name,
                                             std::vector<StockProgress>* seen = nullptr) {
    return fetch_stock_file(server.url(path), name, dir / "Kavra" / "Stock", hosts,
                            [seen](const StockProgress& p) {
                              // Progress is dropped when the caller passes no list.
                              if (seen) seen->push_back(p);
                            },
                            settings);
  }
  fs::path stock() const { return dir / "Kavra" / "Stock"; }

  testing::LibraryFake server;
  std::vector<std::string> hosts = {"library.test"};
  http::Settings settings;
  test::TempDir dir;
  std::string video, photo;
};

TEST_F(StockDownload, RefusesOtherHostsAndNamesBeforeAnyRequest) {
  struct Case {
    std::string url, name, sentence;
  } cases[] = {
      {"http://library.test/video", "a.mp4", kNotFromPexels},
      {"https://library.test:443/video", "a.mp4", kNotFromPexels},
      {"HTTPS://library.test/video", "a.mp4", kNotFromPexels},
      {"https://library.test/video", "../a.mp4", "That file name isn't allowed."},
      {"https://library.test/video", "\xc3\xa9\xc3\xa9.mp4", "That file name isn't allowed."},
  };
  for (const auto& c : cases) {
    // Calls the function directly because these addresses are deliberately not ones the fake would
    // hand out.
    auto r = fetch_stock_file(c.url, c.name, stock(), hosts, [](const StockProgress&) {}, settings);
    ASSERT_FALSE(r) << c.url << " " << c.name;
    EXPECT_EQ(r.error(), c.sentence) << c.url << " " << c.name;
  }
  EXPECT_TRUE(server.ranges().empty());
}

TEST_F(StockDownload, StreamsToTheCleanedNameWithProgressThenAnswersFromDisk) {
  std::vector<StockProgress> seen;
  auto r = fetch("/video", "My clip (1).mp4", &seen);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, stock() / "Myclip1.mp4");
  EXPECT_EQ(read_all(*r), video);
  EXPECT_FALSE(fs::exists(stock() / "Myclip1.mp4.part"));
  ASSERT_FALSE(seen.empty());
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].total, video.size());
    // Strictly rising: a repeated report with no new bytes would fail here too.
    if (i) EXPECT_GT(seen[i].done, seen[i - 1].done);
  }
  EXPECT_EQ(seen.back().done, video.size());

  // The same name from another address: the file on disk, no request, no event.
  seen.clear();
  auto again = fetch("/photo", "My clip (1).mp4", &seen);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *r);
  EXPECT_TRUE(seen.empty());
  // The count covers both fetches, so the one for "/photo" never reached the server.
  EXPECT_EQ(server.ranges().size(), 1u);
}

TEST_F(StockDownload, AcceptsAnAnswerWithoutALengthAndRefusesOneCutShort) {
  server.route("/unsized", [&](const httplib::Request&, httplib::Response& res) { slow_answer(res, video, 0, SIZE_MAX); });
  server.route("/short", [&](const httplib::Request&, httplib::Response& res) {
    // Announces the full 600 KiB but stops after 200, so the client can tell that the body is
    // incomplete.
    slow_answer(res, video, video.size(), 200 * 1024);
  });
  std::vector<StockProgress> seen;
  auto unsized = fetch("/unsized", "unsized.mp4", &seen);
  ASSERT_TRUE(unsized) << unsized.error();
  EXPECT_EQ(read_all(*unsized), video);
  ASSERT_FALSE(seen.empty());
  // A total of 0 stands for an unknown length.
  for (const auto& p : seen) EXPECT_EQ(p.total, 0u);

  auto cut = fetch("/short", "short.mp4");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), kStockDownloadFailed);
  EXPECT_FALSE(fs::exists(stock() / "short.mp4"));
  // A cut download must leave no partial file either, as nothing here resumes it.
  EXPECT_FALSE(fs::exists(stock() / "short.mp4.part"));
}

TEST_F(StockDownload, RefusesErrorStatusesAndRedirectsToHttp) {
  // Each of these gets the same sentence, whatever the status, and the error body "no" must not be
  // saved as a file.
  for (int status : {404, 410, 429, 503}) {
    std::string path = "/status" + std::to_string(status);
    server.route(path, [status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content("no", "text/plain");
    });
    auto r = fetch(path, "s" + std::to_string(status) + ".mp4");
    ASSERT_FALSE(r) << status;
    EXPECT_EQ(r.error(), kStockDownloadFailed) << status;
  }
  server.route("/to-http", [&](const httplib::Request&, httplib::Response& res) {
    // The first address is fine and only the redirect leaves https, so the rule has to hold for
    // each hop and not just for the start.
    res.set_redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/video");
  });
  server.route("/to-https", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server.url("/video"));
  });
  auto down = fetch("/to-http", "down.mp4");
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error(), kStockDownloadFailed);
  auto moved = fetch("/to-https", "moved.mp4");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(read_all(*moved), video);
  // Five fetches were refused before this, and none may leave a finished or partial file beside
  // the one that worked.
  for (const auto& entry : fs::directory_iterator(stock()))
    EXPECT_EQ(entry.path().filename(), "moved.mp4") << "left behind";
}

TEST_F(StockDownload, DownloadsAtOnceNeverShareAPartFile) {
  // One stem, two extensions, plus the same name twice: each arrives intact,
  // and the same name is fetched once.
  auto a_mp4 = std::async(std::launch::async, [&] { return fetch("/video", "a.mp4"); });
  // A partial name built from the stem alone would make this download and the video write to the
  // same file.
  auto a_jpg = std::async(std::launch::async, [&] { return fetch("/photo", "a.jpg"); });
  auto again = std::async(std::launch::async, [&] { return fetch("/video", "a.mp4"); });
  auto mp4 = a_mp4.get(), jpg = a_jpg.get(), twice = again.get();
  ASSERT_TRUE(mp4 && jpg && twice);
  EXPECT_EQ(read_all(*mp4), video);
  EXPECT_EQ(read_all(*jpg), photo);
  EXPECT_EQ(*twice, *mp4);
  // Three calls but two requests: the second call for a.mp4 waits for the first or finds its file,
  // and sends nothing itself.
  EXPECT_EQ(server.ranges().size(), 2u);
}

}  // namespace
}  // namespace kavra::account
