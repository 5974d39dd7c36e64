// The sound library's two costs, each against its bare reference in one run:
// - the first build of the fourteen built-in sounds against the same fourteen
//   FFmpeg commands run one after another (goal: at most 1.1 times);
// - a large library download over https from the loopback fake, with its
//   digest check, against curl fetching the same file (goal: at most 1.2 times).
//
//   cmake --build build --target bench_library && ./build/bench_library [megabytes]
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../bench_support.hpp"
#include "account/library.hpp"
#include "account/sounds.hpp"
#include "fakes/library_fake.hpp"
#include "setup_models/download.hpp"
#include "setup_models/fake_model_server.hpp"

namespace {

namespace fs = std::filesystem;

void sounds(const fs::path& home) {
  const fs::path bare = home / "bare";
  fs::create_directories(bare);
  auto start = bench::Clock::now();
  for (const auto& def : kavra::account::sound_defs())
    bench::bare_run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", def.source, "-t",
                     kavra::account::shortest_seconds(def.seconds), "-ac", "2", "-ar", "44100", "-c:a", "aac", "-b:a",
                     "160k", (bare / (std::string(def.id) + ".m4a")).string()});
  const double reference = bench::seconds_since(start);

  fs::create_directories(home / "sounds");  // as the command makes it
  start = bench::Clock::now();
  auto built = kavra::account::build_sound_library(home / "sounds");
  const double subject = bench::seconds_since(start);
  if (!built) {
    std::fprintf(stderr, "sound_library failed: %s\n", built.error().c_str());
    std::exit(1);
  }
  std::printf("built-in sounds: 14 bare FFmpeg commands %.2f s, first sound_library %.2f s, ratio %.2f (goal <= 1.1)\n",
              reference, subject, subject / reference);
}

std::string sha256_of(const fs::path& file) { return *kavra::setup_models::sha256_file(file); }

void fetch(const fs::path& home, size_t megabytes) {
  kavra::testing::LibraryFake server;
  if (!server.ok()) {
    std::fprintf(stderr, "no test certificate (openssl missing?)\n");
    std::exit(1);
  }
  const std::string body = kavra::testing::random_bytes(megabytes << 20, 56);
  server.put("/library/music/big-bed.m4a", body);
  const fs::path copy = home / "curl.m4a";
  {
    std::ofstream(home / "body", std::ios::binary) << body;
  }
  const std::string digest = sha256_of(home / "body");
  fs::remove(home / "body");

  // curl with the same trust and mapping, writing to a file, then the same digest check
  auto start = bench::Clock::now();
  bench::bare_run({"curl", "-sS", "--cacert", server.ca_file(), "--connect-to", server.connect_to(), "-o",
                   copy.string(), server.url("/library/music/big-bed.m4a")});
  const bool same = sha256_of(copy) == digest;
  const double reference = bench::seconds_since(start);
  if (!same) {
    std::fprintf(stderr, "curl's copy differs\n");
    std::exit(1);
  }

  kavra::setup_models::DownloadSettings settings;
  settings.ca_file = server.ca_file();
  settings.connect_to = {server.connect_to()};
  start = bench::Clock::now();
  auto got = kavra::account::fetch_library_sound({server.url("/library/music/big-bed.m4a"), digest, body.size()},
                                                 home / "library", {"library.test"}, [](uint64_t) {}, settings);
  const double subject = bench::seconds_since(start);
  if (!got) {
    std::fprintf(stderr, "library_fetch failed: %s\n", got.error().c_str());
    std::exit(1);
  }
  std::printf("library download of %zu MB: curl + digest %.2f s, library_fetch %.2f s, ratio %.2f (goal <= 1.2)\n",
              megabytes, reference, subject, subject / reference);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
  const fs::path home = bench::bench_home("kavra-bench-library-");
  sounds(home);
  fetch(home, megabytes);
  fs::remove_all(home);
  return 0;
}
