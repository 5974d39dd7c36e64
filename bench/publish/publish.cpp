// Publishing: a 1 GiB sparse video uploaded in pieces to the fake Kestrow on
// loopback (kavra-fakes, its own process), beside `curl -T` sending the same
// pieces to the same fake, in one run; the peak memory of this process; and
// one enqueue on a queue of 1,000 Jobs.
#include <sys/resource.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "../bench_support.hpp"
#include "kestrow/queue.hpp"
#include "kestrow/queue_ops.hpp"
#include "kestrow/timing.hpp"
#include "kestrow/uploads.hpp"
#include "shell/secret_store.hpp"
#include "util/http.hpp"

using namespace kavra;

namespace {

constexpr uint64_t kSize = uint64_t(1) << 30;
constexpr uint64_t kPiece = 8'000'000;
const char* kKey = "kstlive_fake0workspace0key";  // made up; the fake's

std::string post(const std::string& url, const Json& body) {
  http::Request r{.method = "POST", .url = url};
  r.set_json(body);
  r.headers.emplace_back("Authorization", std::string("Bearer ") + kKey);
  auto a = http::send(r);
  if (!a) {
    std::fprintf(stderr, "%s failed\n", url.c_str());
    std::exit(1);
  }
  return a->body;
}

long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

int main() {
  auto dir = bench::fs::temp_directory_path() / ("kavra-bench-publish-" + std::to_string(getpid()));
  bench::fs::create_directories(dir);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  auto store = std::make_shared<shell::MemorySecretStore>();
  (void)store->write("kestrow-token", kKey);
  shell::use_secret_store_for_tests(store);

  // the fake in a process of its own, keeping no bytes
  SubprocessOptions fake_options;
  fake_options.argv = {std::string(KAVRA_SOURCE_DIR) + "/build/tests/kavra-fakes"};
  fake_options.caller_reads_stdout = true;
  auto fake = Subprocess::start(std::move(fake_options));
  if (!fake) {
    std::fprintf(stderr, "build kavra-fakes first\n");
    return 1;
  }
  std::string ports_line;
  char c;
  while (ports_line.find('\n') == std::string::npos && ::read((*fake)->stdout_fd(), &c, 1) == 1) ports_line += c;
  Json ports = Json::parse(ports_line.substr(0, ports_line.find('\n')));
  std::string base = "http://127.0.0.1:" + std::to_string(ports["kestrow"].get<int>());
  std::string control = "http://127.0.0.1:" + std::to_string(ports["control"].get<int>());
  post(control + "/kestrow/data", {{"keepBytes", false}});

  auto video = dir / "big.mp4";
  { std::ofstream(video) << ""; }
  bench::fs::resize_file(video, kSize);
  auto piece = dir / "piece.bin";
  { std::ofstream(piece) << ""; }
  bench::fs::resize_file(piece, kPiece);  // the same zeros as every piece of the sparse video

  long rss_before = peak_rss_kib();
  kestrow::Job job;
  job.id = "jobbench";
  job.base = base;
  job.created_at = 0;
  job.state = "queued";
  job.package.video_path = video.string();
  {
    kestrow::QueueLock lock;
    (void)kestrow::save_queue({job});
  }

  auto t0 = bench::Clock::now();
  auto ours = kestrow::upload_media_chunked(job, video.string());
  double ours_s = std::chrono::duration<double>(bench::Clock::now() - t0).count();
  if (!ours) {
    std::fprintf(stderr, "upload failed: %s\n", ours.error().message.c_str());
    return 1;
  }
  long rss_after = peak_rss_kib();

  // the reference: one upload started, then curl -T per piece
  Json started = Json::parse(post(base + "/v1/media/uploads", {{"filename", "big.mp4"}, {"size", kSize}, {"mime", "video/mp4"}}));
  std::string id = started["upload"]["id"];
  auto t1 = bench::Clock::now();
  for (uint64_t at = 0; at < kSize; at += kPiece) {
    uint64_t len = std::min(kPiece, kSize - at);
    std::string range = "Content-Range: bytes " + std::to_string(at) + "-" + std::to_string(at + len - 1) + "/" + std::to_string(kSize);
    std::string source = piece.string();
    if (len != kPiece) {
      source = (dir / "last.bin").string();
      { std::ofstream(source) << ""; }
      bench::fs::resize_file(source, len);
    }
    bench::bare_run({"curl", "-s", "-T", source, "-X", "PUT", "-H", std::string("Authorization: Bearer ") + kKey, "-H",
                     "Content-Type: application/octet-stream", "-H", range, "-H", "Expect:",
                     base + "/v1/media/uploads/" + id});
  }
  double curl_s = std::chrono::duration<double>(bench::Clock::now() - t1).count();

  // an enqueue on a queue of 1,000 Jobs
  std::vector<kestrow::Job> many(1000, job);
  for (size_t i = 0; i < many.size(); ++i) many[i].id = "job" + std::to_string(i);
  {
    kestrow::QueueLock lock;
    (void)kestrow::save_queue(many);
  }
  kestrow::set_publishing_stopped(true);  // no worker: only the enqueue is timed
  auto t2 = bench::Clock::now();
  auto queued = kestrow::enqueue_job(base, job.package);
  double enqueue_ms = std::chrono::duration<double, std::milli>(bench::Clock::now() - t2).count();

  std::printf("chunked upload of 1 GiB: %.2f s; curl -T, same pieces: %.2f s; ratio %.2f (goal <= 1.2)\n", ours_s, curl_s,
              ours_s / curl_s);
  std::printf("peak RSS: %ld KiB before, %ld KiB after the upload (+%ld KiB; two pieces are %llu KiB)\n", rss_before,
              rss_after, rss_after - rss_before, static_cast<unsigned long long>(2 * kPiece / 1024));
  std::printf("enqueue on 1,000 Jobs: %.1f ms (goal < 100 ms)%s\n", enqueue_ms, queued ? "" : " FAILED");
  (*fake)->kill();
  (void)(*fake)->wait();
  bench::fs::remove_all(dir);
  return 0;
}
